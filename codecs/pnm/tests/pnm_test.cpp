/*
 * Tests the PNM reader and writer on in-memory streams. ReadBytes feeds raw bytes to ReadPnm and
 * gathers the bitmap, the parameter record, the abort flag and the error text in one Read value.
 * Write runs WritePnm and returns the produced bytes as a string, so a test can compare headers
 * and pixel bytes directly. The tests cover header parsing and comments, sample rescaling, the six
 * P variants, how the writer picks a variant, a round trip through TImageIO files, refused and
 * truncated input, and format detection.
 */
#include "imageio/imageio.h"
#include "pnm/pnm.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace vt {
namespace {

// Outcome of one read. The reader reports failure only by setting aborting and filling error
// through the ProgressRecord pointers that ReadBytes wires to these fields.
struct Read {
    TImageBitmap bitmap;
    TImageParams params;
    bool aborting = false;
    std::string error;
};

// With preview set, the reader is asked for the header only; PreviewFillsOnlyTheRecord checks that
// the bitmap then stays empty.
Read ReadBytes(const std::string& bytes, bool preview = false)
{
    Read r;
    TMemoryStream s(bytes.data(), bytes.size());
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    ReadPnm(s, r.bitmap, r.params, preview, p);
    return r;
}

// Checks inside the helper that the writer did not abort, so each caller only compares the
// returned bytes; target defaults to Gray.
std::string Write(TImageBitmap& bmp, TImageParams& params, TPnmTarget target = TPnmTarget::Gray)
{
    TMemoryStream out;
    bool aborting = false;
    ProgressRecord p;
    p.Aborting = &aborting;
    WritePnm(out, bmp, params, p, target);
    EXPECT_FALSE(aborting);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

TEST(Pnm, P6WithCommentOnMagicLine)
{
    // The comment sits on the magic line itself, and width, height and maximum share one line; 12
    // bytes are 2 x 2 pixels of 3 samples.
    const std::string file = std::string("P6 # made by x\n2 2 255\n") + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
    Read r = ReadBytes(file);
    ASSERT_FALSE(r.aborting) << r.error;
    // The reader keeps the comment text without the leading "# ".
    ASSERT_EQ(r.params.PxmComments, std::vector<std::string>{"made by x"});
    EXPECT_EQ(r.params.Width, 2);
    EXPECT_EQ(r.params.SamplesPerPixel, 3);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(1, 2, 3));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 1), MakeRGB(10, 11, 12));
}

// A maximum of 15 must stretch to 0..255: each step is 255 / 15 = 17, so sample 15 reads as 255.
TEST(Pnm, P5MaximumValueIsRescaled)
{
    std::string file = "P5 16 1 15\n";
    for (int i = 0; i < 16; ++i)
        file.push_back(char(i));
    Read r = ReadBytes(file);
    ASSERT_FALSE(r.aborting);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.bitmap.PixelRGB(i, 0).g, 17 * i) << i;
}

TEST(Pnm, SixteenBitSamplesRoundToEightBits)
{
    // 0x1234 of 65535 is 18.6 of 255, so 0x12; a sample reads as two bytes.
    Read r = ReadBytes(std::string("P6 1 1 65535\n\x12\x34\x00\x00\xff\xff", 19));
    // The second and third samples are 0x0000 and 0xffff, which must map to 0 and 255.
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(0x12, 0, 0xff));
}

TEST(Pnm, AsciiVariants)
{
    // P1 digits on separate lines, no spaces; "0" is white.
    Read p1 = ReadBytes("P1\n3 2\n0\n1\n0\n1\n1\n0\n");
    // Width 3, height 2: six digits in row order, so (1,0) is the only "1" in the first row and
    // (2,1) is "0".
    ASSERT_FALSE(p1.aborting);
    EXPECT_EQ(p1.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_EQ(p1.bitmap.PixelRGB(0, 0).r, 255);
    EXPECT_EQ(p1.bitmap.PixelRGB(1, 0).r, 0);
    EXPECT_EQ(p1.bitmap.PixelRGB(2, 1).r, 255);

    // The comment follows the maximum on the header line; samples are read as decimal numbers
    // scaled by 255 / 100.
    Read p2 = ReadBytes("P2 2 1 100 # c\n50 100\n");
    ASSERT_FALSE(p2.aborting);
    EXPECT_EQ(p2.bitmap.PixelRGB(0, 0).r, 128); // 50 / 100 * 255 = 127.5, rounded
    EXPECT_EQ(p2.bitmap.PixelRGB(1, 0).b, 255);

    // No newline after the header or the last sample: whitespace alone separates the numbers, and
    // end of data ends the last one.
    Read p3 = ReadBytes("P3 1 1 255 10 20 30");
    ASSERT_FALSE(p3.aborting);
    EXPECT_EQ(p3.bitmap.PixelRGB(0, 0), MakeRGB(10, 20, 30));
}

TEST(Pnm, P4BitsAreInverted)
{
    // Width 9 needs two bytes a row; 0x80 sets only the leftmost bit of each byte, so pixels 0 and
    // 8 are black and 1 to 7 white.
    Read r = ReadBytes(std::string("P4 9 1\n\x80\x80", 9));
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0).r, 0);   // 1 bit in the file = black
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0).r, 255);
    EXPECT_EQ(r.bitmap.PixelRGB(8, 0).r, 0);
}

// The bitmap stores blue, green, red; the first pixel is pure red and the second white, and the
// writer emits red, green, blue.
TEST(Pnm, WriterChoosesVariantFromParams)
{
    TImageBitmap bmp;
    bmp.Allocate(2, 1, TPixelFormat::Rgb24);
    uint8_t* row = bmp.ScanLine(0);
    row[0] = 0; row[1] = 0; row[2] = 255;     // red
    row[3] = 255; row[4] = 255; row[5] = 255; // white
    TImageParams params;
    // Default params with the Gray target still give P6 for 3 samples.
    EXPECT_EQ(Write(bmp, params), std::string("P6 2 1 255\n\xff\x00\x00\xff\xff\xff", 17));
    params.SamplesPerPixel = 1;
    // One sample a pixel gives P5: red becomes 0x35 and white stays 0xff.
    EXPECT_EQ(Write(bmp, params), std::string("P5 2 1 255\n\x35\xff", 13)); // 21 * 255 / 100 = 53
    params.BitsPerSample = 1;
    // One bit gives P4 with no maximum in the header; the dark red pixel sets the first bit (0x80)
    // and white leaves the second clear.
    EXPECT_EQ(Write(bmp, params), std::string("P4 2 1\n\x80", 8)); // red is dark: black

    // Asked for nothing in particular (a palette picture read as 8 bits,
    // 1 sample, saved as ".ppm" or to a stream), a picture in colour stays
    // P6; a gray one is P5, a black and white one P4.
    for (int bits : {8, 1}) {
        // With Auto the 8 and 1 bit settings are both ignored while the picture has colour.
        params.BitsPerSample = bits;
        EXPECT_EQ(Write(bmp, params, TPnmTarget::Auto).substr(0, 2), "P6") << bits;
    }
    // Both bytes of the first pixel set to 128 make it mid gray; the second pixel stays white, so
    // Auto writes P5 with 0x80 and 0xff.
    row[2] = 128, row[1] = 128, row[0] = 128;
    EXPECT_EQ(Write(bmp, params, TPnmTarget::Auto), std::string("P5 2 1 255\n\x80\xff", 13));
    row[2] = 0, row[1] = 0, row[0] = 0;
    params.BitsPerSample = 8;
    // Black and white with 8 bits still gives P5; only BitsPerSample 1 turns the same picture into
    // P4.
    EXPECT_EQ(Write(bmp, params, TPnmTarget::Auto).substr(0, 2), "P5");
    params.BitsPerSample = 1;
    EXPECT_EQ(Write(bmp, params, TPnmTarget::Auto), std::string("P4 2 1\n\x80", 8));
}

TEST(Pnm, PaletteGifSavedAsPpmKeepsItsColours)
{
    // A colour GIF reads as 8 bits, 1 sample; its ".ppm" copy is P6.
    test::TempDir dir;
    TImageIO io;
    io.Bitmap()->Allocate(3, 1, TPixelFormat::Rgb24);
    uint8_t* row = io.Bitmap()->ScanLine(0);
    // Blue, green, red byte order: pixel 0 is red, pixel 1 green, pixel 2 blue.
    const uint8_t bgr[9] = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    std::copy(bgr, bgr + 9, row);
    io.Params.BitsPerSample = 8;
    io.Params.SamplesPerPixel = 1;
    io.SaveImage(dir / "c.ppm");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;
    // The same picture asked for as ".pgm" is written gray.
    io.SaveImage(dir / "c.pgm");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;
    // The second byte of the file is the variant digit of the magic number.
    EXPECT_EQ(test::ReadFile(dir / "c.ppm").at(1), '6');
    EXPECT_EQ(test::ReadFile(dir / "c.pgm").at(1), '5');
    TImageIO back;
    back.LoadImage(dir / "c.ppm");
    ASSERT_FALSE(back.Aborting) << back.ErrorText;
    EXPECT_EQ(back.Bitmap()->PixelRGB(0, 0), MakeRGB(255, 0, 0));
    EXPECT_EQ(back.Bitmap()->PixelRGB(2, 0), MakeRGB(0, 0, 255));
}

// A 640 x 480 black picture with two comments; only the header is compared byte for byte.
TEST(Pnm, CommentsAreWrittenAndReadBack)
{
    TImageBitmap bmp;
    bmp.Allocate(640, 480, TPixelFormat::Rgb24);
    TImageParams params;
    params.PxmComments = {"a", "b"};
    const std::string file = Write(bmp, params);
    // The header is 25 bytes: the magic line, each comment line followed by an empty line, then
    // the size and maximum line.
    EXPECT_EQ(file.substr(0, 25), "P6 \n# a\n\n# b\n640 480 255\n");
    // P6 data is 3 bytes a pixel with no padding after the header.
    EXPECT_EQ(file.size(), 25u + 640 * 480 * 3);
    Read r = ReadBytes(file);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.params.PxmComments, (std::vector<std::string>{"a", "b"}));
}

// Width 13 is not a multiple of 8, so each row ends in a partly used byte; the diagonal pattern
// sets bits where (x + y) is a multiple of 3.
TEST(Pnm, BilevelRoundTrip)
{
    TImageBitmap bmp;
    bmp.Allocate(13, 3, TPixelFormat::Bilevel1);
    // Sets bit x of row y, most significant bit first, the order the writer and reader use.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x)
            if ((x + y) % 3 == 0)
                bmp.ScanLine(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
    TImageParams params;
    Read r = ReadBytes(Write(bmp, params));
    ASSERT_FALSE(r.aborting);
    // A Bilevel1 bitmap with default params is written as P4 and must read back as the same format
    // and bits.
    EXPECT_TRUE(r.bitmap == bmp);
}

TEST(Pnm, PreviewFillsOnlyTheRecord)
{
    // Only a header and no pixel data: a preview must neither abort nor need the samples.
    Read r = ReadBytes("P5 300 200 255\n", true);
    EXPECT_FALSE(r.aborting);
    EXPECT_EQ(r.params.Width, 300);
    EXPECT_EQ(r.params.Height, 200);
    EXPECT_EQ(r.params.BitsPerSample, 8);
    EXPECT_EQ(r.params.SamplesPerPixel, 1);
    EXPECT_TRUE(r.bitmap.Empty());
}

// Each case must set the abort flag and leave a non-empty message; the empty input and the huge
// size are refused before any pixel is read.
TEST(Pnm, BadInputIsRefused)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"zero width", "P6 0 2 255\n"},
        {"letters for height", "P6 2 x 255\n"},
        {"no header", ""},
        {"unknown magic", "P7 2 2 255\n"},
        {"zero maximum", "P5 2 2 0\n\x01\x02\x03\x04"},
        {"maximum above 16 bits", "P5 1 1 70000\n\x01\x02"},
        {"huge size", "P6 100000 100000 255\n"},
        {"truncated raw", "P6 4 4 255\n\x01\x02\x03"},
        {"truncated ascii", "P2 3 3 255 1 2 3"},
    };
    // A fresh Read per case, so no flag or message carries over.
    for (const auto& c : cases) {
        Read r = ReadBytes(c.bytes);
        EXPECT_TRUE(r.aborting) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
    }
}

TEST(Pnm, TruncatedDataKeepsRowsRead)
{
    // A 2 x 2 gray picture with three of four bytes: row 0 is complete and row 1 lacks its last
    // pixel.
    Read r = ReadBytes(std::string("P5 2 2 255\n\x10\x20\x30", 14));
    EXPECT_TRUE(r.aborting);
    ASSERT_FALSE(r.bitmap.Empty());
    // The read aborts, yet the bitmap keeps the samples that arrived.
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0).r, 0x20);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 1).r, 0x30);
}

// Detection must accept a leading comment, refuse a zero width, an unknown digit, other formats
// and long binary data, and leave the stream where it started.
TEST(Pnm, Detection)
{
    const struct {
        std::string bytes;
        bool pnm;
    } cases[] = {
        {"P6 2 2 255\n", true},
        {"# lead\nP1\n1 1\n1", true},
        {"P4 0 3\n", false},
        {"P9 2 2\n", false},
        {"BM", false},
        {std::string(200000, '\xff'), false},
    };
    for (const auto& c : cases) {
        TMemoryStream s(c.bytes.data(), c.bytes.size());
        s.Seek(0);
        EXPECT_EQ(IsPnm(s), c.pnm) << c.bytes.substr(0, 10);
        EXPECT_EQ(s.Position(), 0);
    }
}

} // namespace
} // namespace vt
