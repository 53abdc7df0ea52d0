/*
 * Tests the Targa reader and writer through in-memory streams. Written files are checked byte by
 * byte at fixed header offsets, then read back and compared pixel for pixel with the source.
 * Reader tests build headers by hand to cover run-length packets crossing rows, origin bits,
 * 16-bit and gray-with-alpha pixels, and older 1-bit and 4-bit layouts. Result bundles the bitmap,
 * params and mask with the abort flag and error text that ReadTga reports through a
 * ProgressRecord. Where Pillow, ImageMagick or the conformance corpus is present, files are also
 * cross-checked against them; otherwise those parts are skipped.
 */
#include "../../bmp/tests/rastertest.h"
#include "imageio/imageio.h"
#include "testutil.h"
#include "tga/tga.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::ExpectSamePixels;
using Bytes = std::vector<uint8_t>;

struct Result {
    TImageBitmap bitmap;
    TImageParams params;
    TImageMask mask;
    bool aborting = false;
    std::string error;
};

// Seeks to |offset| first so a file preceded by other data is read from its own start. The
// progress record points at r's abort flag and error text, which callers check before trusting the
// bitmap.
Result ReadBytes(const Bytes& file, size_t offset = 0)
{
    Result r;
    TMemoryStream s(file.data(), file.size());
    s.Seek(int64_t(offset));
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    ReadTga(s, r.bitmap, r.params, false, r.mask, false, p);
    return r;
}

// Writes |junk| 0xEE bytes before the image so the writer runs at a non-zero stream position. The
// params go by reference because WriteTga may change them, as the alpha test shows with
// TgaCompressed.
Bytes Write(TImageBitmap& bmp, TImageParams& params, const TImageMask* mask = nullptr, size_t junk = 0)
{
    TMemoryStream out;
    out.WriteAll(Bytes(junk, 0xEE).data(), junk);
    bool aborting = false;
    std::string error;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &error;
    WriteTga(out, bmp, params, mask, p);
    EXPECT_FALSE(aborting) << error;
    return Bytes(out.data(), out.data() + out.size());
}

// Colour k steps every four columns and three per row, cycling through |colours| values. Above 256
// colours the blue byte also adds x (modulo 256), so the picture holds more colours than a palette
// can.
TImageBitmap Pattern(int w, int h, int colours)
{
    TImageBitmap bmp;
    bmp.Allocate(w, h, TPixelFormat::Rgb24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (x / 4 + y * 3) % colours;
            uint8_t* p = bmp.ScanLine(y) + 3 * x;
            p[0] = uint8_t(k * 41 + (colours > 256 ? x : 0));
            p[1] = uint8_t(k * 3);
            p[2] = uint8_t(250 - k * 9);
        }
    return bmp;
}

TEST(TgaWrite, RunLengthPackets)
{
    Bytes out;
    // Run packets have the top bit set and count - 1 in the low seven bits; raw packets carry
    // count - 1 alone. So 0x82 is three 1s, 0x00 one raw 2, and 0x81 two 3s.
    const Bytes px = {1, 1, 1, 2, 3, 3}; // one-byte pixels
    EncodeTgaRow(px.data(), px.size(), 1, out);
    EXPECT_EQ(out, (Bytes{0x82, 1, 0x00, 2, 0x81, 3}));
    out.clear();
    const Bytes same(200, 9);
    EncodeTgaRow(same.data(), same.size(), 1, out);
    // A run holds at most 128 pixels: 200 equal bytes become 0xFF (128) and 0x80 + 71 (72).
    EXPECT_EQ(out, (Bytes{0xFF, 9, 0x80 + 71, 9}));
}

TEST(TgaWrite, EveryDepthReadsBackTheSame)
{
    // type is the expected image type byte (1 colour-mapped, 2 true colour, 9 and 10 their
    // run-length forms) and depth the expected pixel depth byte.
    struct Case {
        const char* name;
        int bits, samples;
        bool rle, gray;
        int colours, type, depth;
    } cases[] = {
        {"24 rle", 8, 3, true, false, 5000, 10, 24},  {"24 raw", 8, 3, false, false, 5000, 2, 24},
        {"8 mapped rle", 8, 1, true, false, 200, 9, 8}, {"8 mapped raw", 8, 1, false, false, 200, 1, 8},
        // 4-bit pictures go out as 8-bit colour-mapped data with 16 entries.
        {"4 mapped", 4, 1, true, false, 16, 9, 8},
    };
    for (const Case& c : cases) {
        TImageBitmap src = Pattern(29, 6, c.colours);
        TImageParams params;
        params.BitsPerSample = c.bits;
        params.SamplesPerPixel = c.samples;
        params.TgaCompressed = c.rle;
        params.TgaDescriptor = "made by a test";
        const Bytes file = Write(src, params);
        // Byte 0 is the ID length, byte 2 the image type and byte 16 the pixel depth. An ID length
        // of 15 is one more than the 14 characters of the descriptor.
        EXPECT_EQ(file[2], c.type) << c.name;
        EXPECT_EQ(file[16], c.depth) << c.name;
        EXPECT_EQ(file[0], 15) << c.name;
        Result r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << c.name << ": " << r.error;
        ExpectSamePixels(src, r.bitmap, c.name);
        EXPECT_EQ(r.params.TgaDescriptor, "made by a test");
        // Only types 9 and above are run-length among these cases, so the flag read back follows
        // the type.
        EXPECT_EQ(r.params.TgaCompressed, c.type >= 9) << c.name;
    }
}

TEST(TgaWrite, GrayBilevelAndAlpha)
{
    // A gray-level 256-colour image is written as type 3 luminance.
    TImageBitmap gray;
    gray.Allocate(16, 16, TPixelFormat::Rgb24);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            std::fill_n(gray.ScanLine(y) + 3 * x, 3, uint8_t(16 * y + x));
    TImageParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 1;
    params.TgaGrayLevel = true;
    Bytes file = Write(gray, params);
    // Type 11 is run-length gray, and byte 1 of 0 says no colour map is stored.
    EXPECT_EQ(file[2], 11);
    EXPECT_EQ(file[1], 0);
    Result r = ReadBytes(file);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_TRUE(r.params.TgaGrayLevel);
    ExpectSamePixels(gray, r.bitmap, "gray");

    // 1-bit: an 8-bit image mapped to black and white, read back as 1-bit.
    TImageBitmap bilevel;
    bilevel.Allocate(11, 3, TPixelFormat::Bilevel1);
    bilevel.ScanLine(0)[0] = 0xC3;
    bilevel.ScanLine(2)[1] = 0x20;
    params = TImageParams();
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    params.TgaCompressed = true;
    file = Write(bilevel, params);
    // The 1-bit picture is written as run-length colour-mapped 8-bit data (type 9, depth 8) with a
    // two-entry colour map, the count held little-endian in bytes 5 and 6.
    EXPECT_EQ(file[1], 1);
    EXPECT_EQ(file[2], 9);
    EXPECT_EQ(file[16], 8);
    EXPECT_EQ(file[5] | file[6] << 8, 2);
    r = ReadBytes(file);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.params.BitsPerSample, 1);
    EXPECT_EQ(r.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    ExpectSamePixels(bilevel, r.bitmap, "bilevel");

    // A partly transparent mask gives uncompressed 32-bit data with alpha.
    TImageBitmap colour = Pattern(7, 5, 9);
    TImageMask mask;
    mask.Allocate(7, 5, 255);
    mask.ScanLine(1)[2] = 0;
    mask.ScanLine(4)[6] = 77;
    params = TImageParams();
    params.TgaCompressed = true;
    file = Write(colour, params, &mask);
    // With a partly transparent mask the writer clears TgaCompressed in the caller's params and
    // stores 32-bit pixels.
    EXPECT_FALSE(params.TgaCompressed);
    EXPECT_EQ(file[16], 32);
    r = ReadBytes(file);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_FALSE(r.params.TgaCompressed);
    ExpectSamePixels(colour, r.bitmap, "alpha");
    ASSERT_FALSE(r.mask.Empty());
    EXPECT_EQ(r.mask.ScanLine(1)[2], 0);
    EXPECT_EQ(r.mask.ScanLine(4)[6], 77);
    // Opaque pixels come back as 255, and an intermediate value such as 77 survives unchanged.
    EXPECT_EQ(r.mask.ScanLine(0)[0], 255);
}

TEST(TgaWrite, TransparencyIsNeverDropped)
{
    // Pictures read from gray-with-alpha and from palette files with
    // transparency keep it: gray as 16-bit gray and alpha pixels, palettes
    // as 32-bit pixels (colour maps carry no opacity for most readers).
    TImageBitmap gray;
    gray.Allocate(9, 4, TPixelFormat::Rgb24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            std::fill_n(gray.ScanLine(y) + 3 * x, 3, uint8_t(25 * x + y));
    TImageBitmap colour = Pattern(9, 4, 12);
    TImageMask mask;
    mask.Allocate(9, 4, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            mask.ScanLine(y)[x] = uint8_t(x * 31 + y);
    struct Case {
        const char* name;
        TImageBitmap* picture;
        int bits, samples;
        bool compressed;
        int depth, type;
    } cases[] = {
        {"gray and alpha", &gray, 8, 2, false, 16, 3},
        {"gray and alpha, run-length", &gray, 8, 2, true, 16, 11},
        {"8-bit palette", &colour, 8, 1, true, 32, 2},
        {"4-bit palette", &colour, 4, 1, false, 32, 2},
        {"1-bit", &colour, 1, 1, false, 32, 2},
    };
    // Pillow reads the alpha of every Targa layout (ImageMagick drops that
    // of 16-bit gray).
    bool pillow = false;
    // Pillow counts as available only if importing it succeeds; otherwise the external comparison
    // below is skipped.
    test::RunCapture({"/usr/bin/python3", "-c", "import PIL"}, pillow);
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImageParams params;
        params.BitsPerSample = c.bits;
        params.SamplesPerPixel = c.samples;
        params.TgaCompressed = c.compressed;
        const Bytes file = Write(*c.picture, params, &mask);
        EXPECT_EQ(file[16], c.depth);
        EXPECT_EQ(file[2], c.type);
        // The low four bits of the descriptor byte (17) give the alpha bits per pixel.
        EXPECT_EQ(file[17] & 15, 8) << "8 alpha bits";
        Result r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << r.error;
        ExpectSamePixels(*c.picture, r.bitmap, c.name);
        ASSERT_FALSE(r.mask.Empty());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(r.mask.ScanLine(y)[x], mask.ScanLine(y)[x]) << x << "," << y;
        if (!pillow)
            continue;
        test::WriteFile(dir / "a.tga", file);
        bool ok = false;
        // Pillow decodes the file and writes its alpha channel as raw bytes, one per pixel in row
        // order, so 9 x 4 = 36 bytes are expected.
        const std::string alpha = test::RunCapture(
            {"/usr/bin/python3", "-c",
             "import sys\nfrom PIL import Image\nsys.stdout.buffer.write(Image.open(sys.argv[1]).getchannel('A').tobytes())",
             dir / "a.tga"},
            ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(alpha.size(), 36u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(uint8_t(alpha[size_t(y) * 9 + x]), mask.ScanLine(y)[x]) << "Pillow at " << x << "," << y;
    }
}

TEST(TgaExtension, FieldsRoundTripAtAnyStreamPosition)
{
    TImageBitmap src = Pattern(3, 2, 4);
    TImageParams params;
    params.TgaAuthor = "A. Author";
    params.TgaImageName = "Job 7";
    params.TgaBackground = MakeRGB(10, 20, 30);
    params.TgaGamma = 2.2;
    params.TgaAspectRatio = 1.0;
    params.TgaDate = 36526 + 0.5; // 2000-01-01 12:00
    // The five junk bytes before the file check that the extension area is located relative to the
    // file's start, not the stream's.
    const Bytes file = Write(src, params, nullptr, 5);
    // Gamma 2.2 is stored as 22000 / 10000, aspect 1 as 10000 / 10000.
    const size_t ext = file.size() - 26 - 495;
    EXPECT_EQ(file[ext + 478] | file[ext + 479] << 8, 22000);
    EXPECT_EQ(file[ext + 480] | file[ext + 481] << 8, 10000);
    EXPECT_EQ(file[ext + 474] | file[ext + 475] << 8, 10000);
    Result r = ReadBytes(file, 5);
    ASSERT_FALSE(r.aborting) << r.error;
    ExpectSamePixels(src, r.bitmap, "at offset 5");
    EXPECT_EQ(r.params.TgaAuthor, "A. Author");
    EXPECT_EQ(r.params.TgaImageName, "Job 7");
    EXPECT_EQ(r.params.TgaBackground, MakeRGB(10, 20, 30));
    EXPECT_DOUBLE_EQ(r.params.TgaGamma, 2.2);
    EXPECT_DOUBLE_EQ(r.params.TgaDate, 36526.5);

    // Month 13, or 31 February, keep today's date.
    for (auto [month, day] : {std::pair{13, 1}, std::pair{2, 31}}) {
        // Bytes 367 and 369 of the extension area are the month and day of the date stamp; an
        // impossible date makes the reader fall back to TodayAsDateTime.
        Bytes bad = file;
        bad[ext + 367] = uint8_t(month);
        bad[ext + 369] = uint8_t(day);
        r = ReadBytes(bad, 5);
        EXPECT_DOUBLE_EQ(r.params.TgaDate, TodayAsDateTime()) << month << "/" << day;
    }
}

TEST(TgaRead, DetectionOrientationAndPackets)
{
    // These PPM bytes carry 24 at offset 16, where a Targa header keeps its pixel depth, and must
    // still not be detected as Targa.
    Bytes ppm = {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3, 0, 0, 24, 0, 0, 0};
    ppm[2] = '\n';
    ppm[16] = 24;
    TMemoryStream s(ppm.data(), ppm.size());
    EXPECT_FALSE(IsTga(s));

    // A 2 x 2 true-colour image, bottom row first, with one run packet
    // running on from the first row into the second.
    Bytes f(18, 0);
    // Type 10 is run-length true colour. Bytes 12 and 14 give width and height 2, byte 16 depth
    // 24, and descriptor 0 puts the origin at the bottom left.
    f[2] = 10;
    f[12] = 2;
    f[14] = 2;
    f[16] = 24;
    // 0x82 repeats the BGR pixel 1,2,3 three times, filling the bottom row (y = 1) and the first
    // pixel of the top row. 0x00 is then a raw packet of the single pixel 9,8,7.
    f.insert(f.end(), {0x82, 1, 2, 3, 0x00, 9, 8, 7});
    TMemoryStream t(f.data(), f.size());
    EXPECT_TRUE(IsTga(t));
    Result r = ReadBytes(f);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(0, 1), MakeRGB(3, 2, 1));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 1), MakeRGB(3, 2, 1));
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(3, 2, 1));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(7, 8, 9));

    // Right to left alone keeps the bottom row first and mirrors each row.
    f[17] = 0x10;
    r = ReadBytes(f);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(7, 8, 9));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(3, 2, 1));

    // Truncated data and unknown types abort.
    Bytes cut(f.begin(), f.end() - 3);
    EXPECT_TRUE(ReadBytes(cut).aborting);
    Bytes type5 = f;
    type5[2] = 5;
    EXPECT_TRUE(ReadBytes(type5).aborting);
    Bytes huge = f;
    // A width and height of 65535 each are expected to abort reading.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    EXPECT_TRUE(ReadBytes(huge).aborting);
}

TEST(TgaRead, NarrowPixelsAndOlderFiles)
{
    // Header of a w x 1 image, top row first.
    auto header = [](int type, int depth, int w, uint8_t descriptor) {
        Bytes f(18, 0);
        f[2] = uint8_t(type);
        f[12] = uint8_t(w);
        f[14] = 1;
        f[16] = uint8_t(depth);
        f[17] = uint8_t(0x20 | descriptor);
        return f;
    };
    // 16-bit colour: 5-bit channels repeat their high bits (31 -> 255).
    Bytes c16 = header(2, 16, 2, 0);
    // 0x7FFF is 31 in each 5-bit channel, which is white. 0x4210 is 16 in each, and 16 becomes (16
    // << 3) | (16 >> 2) = 132.
    c16.insert(c16.end(), {0xFF, 0x7F, 0x10, 0x42}); // white; 16,16,16
    Result r = ReadBytes(c16);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(255, 255, 255));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(132, 132, 132));

    // 16-bit gray with 8 alpha bits: a gray byte, then an alpha byte.
    Bytes ga = header(3, 16, 2, 8);
    // Alpha 0 makes the second pixel fully transparent in the mask.
    ga.insert(ga.end(), {200, 255, 17, 0});
    r = ReadBytes(ga);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(200, 200, 200));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(17, 17, 17));
    ASSERT_FALSE(r.mask.Empty());
    EXPECT_EQ(r.mask.ScanLine(0)[0], 255);
    EXPECT_EQ(r.mask.ScanLine(0)[1], 0);

    // Files of earlier versions of the writer: type 3 with 1-bit pixels and
    // type 1 with 4-bit pixels.
    Bytes b1 = header(3, 1, 10, 0);
    // Bits are read high first with 1 as white: 0xA0 makes pixels 0 and 2 white, and 0x40 sets
    // pixel 9.
    b1.insert(b1.end(), {0xA0, 0x40});
    r = ReadBytes(b1);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(255, 255, 255));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(0, 0, 0));
    EXPECT_EQ(r.bitmap.PixelRGB(9, 0), MakeRGB(255, 255, 255));
    Bytes b4 = header(1, 4, 3, 0);
    // Byte 1 marks a colour map, and bytes 5 and 7 give it 16 entries of 24 bits. Entry i is
    // stored BGR as i, 2i, 3i, so it reads as RGB (3i, 2i, i).
    b4[1] = 1;
    b4[5] = 16;
    b4[7] = 24;
    for (int i = 0; i < 16; ++i)
        b4.insert(b4.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
    // Nibbles are taken high first: indices 2, 15 and 7 give (6,4,2), (45,30,15) and (21,14,7),
    // and the fourth nibble lies past the width.
    b4.insert(b4.end(), {0x2F, 0x70});
    r = ReadBytes(b4);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(6, 4, 2));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(45, 30, 15));
    EXPECT_EQ(r.bitmap.PixelRGB(2, 0), MakeRGB(21, 14, 7));
}

TEST(TgaRead, CorpusMatchesImageMagickInEveryOrigin)
{
    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "conformance corpus not found";
    const auto dir = corpus / "tga" / "testsuite";
    // top_left.tga is the reference the other origin files are compared against, and it must carry
    // alpha.
    Result first = ReadBytes(test::ReadFile(dir / "top_left.tga"));
    ASSERT_FALSE(first.aborting) << first.error;
    ASSERT_FALSE(first.mask.Empty());
    // The four files store the same rows and differ only in their origin
    // bits, so each decodes to the top-left picture flipped and/or mirrored.
    struct Origin {
        const char* name;
        bool flip, mirror;
    } origins[] = {{"bottom_left.tga", true, false}, {"bottom_right.tga", true, true}, {"top_right.tga", false, true}};
    for (const Origin& o : origins) {
        Result r = ReadBytes(test::ReadFile(dir / o.name));
        ASSERT_FALSE(r.aborting) << o.name << ": " << r.error;
        const int w = r.bitmap.Width(), h = r.bitmap.Height();
        ASSERT_EQ(w, first.bitmap.Width());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // In a flipped file row y matches row h - 1 - y of the reference, and in a
                // mirrored one column x matches w - 1 - x; mask and colour must both agree.
                const int fx = o.mirror ? w - 1 - x : x, fy = o.flip ? h - 1 - y : y;
                ASSERT_EQ(r.mask.ScanLine(y)[x], first.mask.ScanLine(fy)[fx]) << o.name << " " << x << "," << y;
                ASSERT_EQ(r.bitmap.PixelRGB(x, y), first.bitmap.PixelRGB(fx, fy)) << o.name << " " << x << "," << y;
            }
    }
    if (!test::HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // ImageMagick keeps the origin of these as a note and does not apply
        // it to the pixels; it refuses b5-unused-cmap.tga.
        const std::string leaf = entry.path().filename().string();
        if (entry.path().extension() != ".tga" || leaf == "b5-cmap.tga" || leaf == "b5-unused-cmap.tga" ||
            leaf.find("bottom_") == 0 || leaf.find("top_") == 0)
            continue;
        Result r = ReadBytes(test::ReadFile(entry.path()));
        ASSERT_FALSE(r.aborting) << entry.path().filename() << ": " << r.error;
        int w = 0, h = 0;
        // MagickRgb returns ImageMagick's decoding as packed RGB and reports its size;
        // MaxDifference compares it with our bitmap and is passed the decoded mask.
        const std::string rgb = test::MagickRgb(entry.path().string(), w, h);
        // 5-bit channels: ImageMagick rounds v * 255 / 31 where we repeat
        // the high bits; the two differ by at most 1.
        EXPECT_LE(test::MaxDifference(r.bitmap, rgb, &r.mask), 1) << entry.path().filename();
    }
}

TEST(TgaWrite, OtherProgramsReadOurFiles)
{
    if (!test::HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    test::TempDir dir;
    TImageIO io;
    *io.Bitmap() = Pattern(31, 7, 300);
    // The 300-colour pattern saved as 8-bit mapped data must be quantized. Since ImageMagick's
    // decoding is compared with our own reload rather than the source, zero difference is
    // required.
    for (auto [name, bits, samples] : {std::tuple{"c24.tga", 8, 3}, std::tuple{"c8.tga", 8, 1}}) {
        io.Params.BitsPerSample = bits;
        io.Params.SamplesPerPixel = samples;
        io.Params.TgaCompressed = true;
        io.SaveImage(dir / name);
        ASSERT_FALSE(io.Aborting) << io.ErrorText;
        TImageIO back;
        back.LoadImage(dir / name);
        ASSERT_FALSE(back.Aborting) << back.ErrorText;
        int w = 0, h = 0;
        EXPECT_EQ(test::MaxDifference(*back.Bitmap(), test::MagickRgb(dir / name, w, h)), 0) << name;
    }
}

} // namespace
} // namespace vt
