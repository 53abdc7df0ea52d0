/*
 * Tests for the PCX writer and reader, run over in-memory streams. ReadBytes and Write wrap a byte
 * vector or bitmap with a progress record whose abort flag and error text end up in a Result or
 * are checked by the test. Header builds a 128-byte header by hand so reader cases can be laid out
 * byte by byte, and Pattern makes an RGB picture with a chosen number of distinct colours.
 * Round-trip tests check header fields and pixels, and reader tests check plane layouts, palettes
 * and that bad input aborts. Two tests compare against ImageMagick and skip when it or the corpus
 * is absent.
 */
#include "../../bmp/tests/rastertest.h"
#include "imageio/imageio.h"
#include "pcx/pcx.h"
#include "quantizer/bilevel.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::ExpectSamePixels;
using Bytes = std::vector<uint8_t>;

// One read's outputs. The progress record points at aborting and error, so the reader's failure
// shows up here.
struct Result {
    TImageBitmap bitmap;
    TImageParams params;
    bool aborting = false;
    std::string error;
};

// The size passed is the whole vector, so the reader sees exactly the file's bytes and nothing
// past them.
Result ReadBytes(const Bytes& file, bool preview = false)
{
    Result r;
    TMemoryStream s(file.data(), file.size());
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    ReadPcx(s, r.bitmap, r.params, preview, p, int64_t(file.size()));
    return r;
}

// A writer abort fails the calling test but still returns whatever bytes were written, so callers
// may go on to inspect a partial file.
Bytes Write(TImageBitmap& bmp, TImageParams& params)
{
    TMemoryStream out;
    bool aborting = false;
    std::string error;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &error;
    WritePcx(out, bmp, params, p);
    EXPECT_FALSE(aborting) << error;
    return Bytes(out.data(), out.data() + out.size());
}

TImageBitmap Pattern(int w, int h, int colours)
{
    TImageBitmap bmp;
    bmp.Allocate(w, h, TPixelFormat::Rgb24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // k stays below colours: with 2 it is 0 or 1, with 16 it is 0 to 15. Pixel (0,0) gets
            // k = 0 and pixel (2,0) gets 1 + 0 + 0 = 1, which the 1-bit case relies on.
            const int k = (x / 2 + y * 3 + (x * y) % 5) % colours;
            uint8_t* p = bmp.ScanLine(y) + 3 * x;
            // Above 256 colours, x is added to red, so pixels with the same k still differ along
            // the row and the 24-bit cases get more colours than a 256-entry palette holds.
            p[0] = uint8_t(k * 29 + (colours > 256 ? x : 0));
            p[1] = uint8_t(200 - k * 7);
            p[2] = uint8_t(k * 13 + 1);
        }
    return bmp;
}

// A PCX header with the given layout; palette entry i of the header is
// (i, 2i, 3i) unless set afterwards.
Bytes Header(int w, int h, int bits, int planes, int bytesPerLine, int encoding)
{
    Bytes f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = uint8_t(encoding);
    f[3] = uint8_t(bits);
    // The window runs from (0,0) to (w-1,h-1) in little-endian order; bytes 4 to 7 stay zero, so
    // width 8 is stored as 7.
    f[8] = uint8_t(w - 1);
    f[9] = uint8_t((w - 1) >> 8);
    f[10] = uint8_t(h - 1);
    f[11] = uint8_t((h - 1) >> 8);
    f[12] = 0; // no horizontal resolution
    f[14] = 44;
    f[15] = 1; // 300
    for (int i = 0; i < 16; ++i) {
        f[size_t(16 + 3 * i)] = uint8_t(i);
        f[size_t(17 + 3 * i)] = uint8_t(2 * i);
        f[size_t(18 + 3 * i)] = uint8_t(3 * i);
    }
    f[65] = uint8_t(planes);
    // Only the low byte of bytes per line is set, so cases here keep it at 255 or below.
    f[66] = uint8_t(bytesPerLine);
    return f;
}

TEST(PcxWrite, RunLengthLines)
{
    Bytes out;
    const Bytes hundred(100, 7);
    EncodePcxLine(hundred.data(), hundred.size(), 1, out);
    // The 100 equal bytes split into runs of 63 and 37, since a count byte is 0xC0 plus at most
    // 63.
    EXPECT_EQ(out, (Bytes{0xC0 + 63, 7, 0xC0 + 37, 7}));
    out.clear();
    const Bytes high = {200, 5, 5, 6};
    EncodePcxLine(high.data(), high.size(), 1, out);
    // The lone 200 is at least 0xC0, so it needs a count of one before it; 6 is below 0xC0 and
    // goes as a plain byte.
    EXPECT_EQ(out, (Bytes{0xC1, 200, 0xC2, 5, 6}));
    out.clear();
    const Bytes odd = {1, 2, 3};
    EncodePcxLine(odd.data(), odd.size(), 1, out);
    // Three bytes is an odd count, so a zero byte is added.
    EXPECT_EQ(out, (Bytes{1, 2, 3, 0}));
}

TEST(PcxWrite, EveryDepthReadsBackTheSame)
{
    struct Case {
        const char* name;
        int bits, samples;
        bool rle;
        int colours;
        int headerBits, headerPlanes;
    } cases[] = {
        {"24-bit rle", 8, 3, true, 5000, 8, 3},  {"24-bit raw", 8, 3, false, 5000, 8, 3},
        {"8-bit rle", 8, 1, true, 200, 8, 1},    {"8-bit raw", 8, 1, false, 200, 8, 1},
        {"4-bit", 4, 1, true, 16, 4, 1},         {"1-bit two colours", 1, 1, true, 2, 1, 1},
        {"15-bit asks 24", 5, 3, true, 5000, 8, 3},
    };
    for (const Case& c : cases) {
        for (int width : {13, 17, 64}) {
            TImageBitmap src = Pattern(width, 7, c.colours);
            TImageParams params;
            params.BitsPerSample = c.bits;
            params.SamplesPerPixel = c.samples;
            params.PcxCompression = c.rle;
            params.DpiX = 200;
            params.DpiY = 100;
            const Bytes file = Write(src, params);
            EXPECT_EQ(file[3], c.headerBits) << c.name;
            EXPECT_EQ(file[65], c.headerPlanes) << c.name;
            // Bytes per line, read as a 16-bit little-endian value, must come out even.
            EXPECT_EQ((file[66] | file[67] << 8) % 2, 0) << c.name;
            Result r = ReadBytes(file);
            ASSERT_FALSE(r.aborting) << c.name << ": " << r.error;
            const std::string what = std::string(c.name) + " width " + std::to_string(width);
            if (c.bits == 1) {
                // Two colours come back as their 1-bit image.
                ASSERT_EQ(r.bitmap.PixelFormat(), TPixelFormat::Bilevel1) << what;
                const TRGB a = src.PixelRGB(0, 0), b = src.PixelRGB(2, 0);
                ASSERT_FALSE(a == b);
                // The lighter of the two colours is expected to read back as white (r of 255), and
                // the other as black.
                const TRGB light = Luminance(a) > Luminance(b) ? a : b;
                for (int x = 0; x < width; ++x)
                    EXPECT_EQ(r.bitmap.PixelRGB(x, 0).r == 255, src.PixelRGB(x, 0) == light) << what;
                continue;
            }
            ExpectSamePixels(src, r.bitmap, what);
            EXPECT_EQ(r.params.DpiX, 200);
            EXPECT_EQ(r.params.PcxCompression, c.rle);
        }
    }
}

TEST(PcxWrite, OneBitBytesPerLine)
{
    // A width of 13 bits needs 2 bytes, already even. A width of 17 needs 3 bytes, rounded up to
    // 4.
    for (auto [width, bpl] : {std::pair{13, 2}, std::pair{17, 4}}) {
        TImageBitmap bilevel;
        ASSERT_TRUE(bilevel.Allocate(width, 2, TPixelFormat::Bilevel1));
        // 0x81 sets pixels 0 and 7 of row 1; row 0 is left as the allocation leaves it.
        bilevel.ScanLine(1)[0] = 0x81;
        TImageParams params;
        params.BitsPerSample = 1;
        const Bytes file = Write(bilevel, params);
        EXPECT_EQ(file[66], bpl);
        Result r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << r.error;
        ExpectSamePixels(bilevel, r.bitmap, "bilevel");
    }
}

TEST(PcxRead, LayoutsAndPalettes)
{
    // Four 1-bit planes build a 16-colour index; header resolution 0 x 300
    // gives the screen resolution.
    Bytes f = Header(8, 1, 1, 4, 2, 0);
    // Each plane line is 2 bytes. Bit 7 is set in all four planes, so pixel 0 is 1+2+4+8 = 15 and
    // maps to header entry (15, 30, 45).
    const Bytes planes = {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0}; // pixel 0 = index 15
    f.insert(f.end(), planes.begin(), planes.end());
    Result r = ReadBytes(f);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.params.BitsPerSample, 4);
    EXPECT_EQ(r.params.SamplesPerPixel, 1);
    EXPECT_EQ(r.params.DpiX, ScreenDpi());
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(15, 30, 45));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(0, 0, 0));

    // 256 colours: the last 768 bytes are the palette, marker or not; a run
    // carries over from one line into the next.
    f = Header(2, 2, 8, 1, 2, 1);
    // 0xC3 gives three 1s: row 0 becomes 1,1 and row 1 gets its first 1, then the literal 2. With
    // entry 1 = (10,20,30) and entry 2 = (40,50,60), this matches the checks below.
    f.insert(f.end(), {0xC3, 1, 2});
    Bytes pal(768, 0);
    pal[3] = 10, pal[4] = 20, pal[5] = 30, pal[6] = 40, pal[7] = 50, pal[8] = 60;
    f.push_back(0); // not the marker 12
    f.insert(f.end(), pal.begin(), pal.end());
    r = ReadBytes(f);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(10, 20, 30));
    EXPECT_EQ(r.bitmap.PixelRGB(0, 1), MakeRGB(10, 20, 30));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 1), MakeRGB(40, 50, 60));
    EXPECT_EQ(r.params.ColorMapCount, 256);
}

TEST(PcxRead, BadInputAborts)
{
    Bytes good = Header(4, 4, 8, 3, 4, 0);
    // Three planes of 4 bytes make a raw row 12 bytes long, so 24 bytes past the header fill rows
    // 0 and 1 and leave rows 2 and 3 missing.
    good.resize(128 + 2 * 12, 0x55); // two of four rows
    Result r = ReadBytes(good);
    EXPECT_TRUE(r.aborting);
    // The rows read before the abort stay in the bitmap.
    EXPECT_EQ(r.bitmap.PixelRGB(0, 1), MakeRGB(0x55, 0x55, 0x55));

    std::vector<std::pair<std::string, Bytes>> bad = {
        {"encoding 2", Header(4, 4, 8, 3, 4, 2)},
        {"manufacturer", [] { Bytes b = Header(4, 4, 8, 3, 4, 1); b[0] = 11; return b; }()},
        {"bits 16", Header(4, 4, 16, 1, 8, 1)},
        {"short header", Bytes(60, 10)},
        {"bytes per line too small", Header(40, 4, 8, 3, 4, 1)},
        {"2 planes of 8 bits", Header(4, 4, 8, 2, 4, 1)},
        {"palette missing", Header(4, 4, 8, 1, 4, 1)},
        {"huge", Header(65535, 65535, 8, 3, 255, 1)},
    };
    for (auto& [name, file] : bad) {
        // Every case is padded to at least 140 bytes, so each file has bytes after its header.
        file.resize(std::max<size_t>(file.size(), 140), 0xC1);
        Result b = ReadBytes(file);
        EXPECT_TRUE(b.aborting) << name;
    }
    // An uncompressed header and not one byte of pixels.
    EXPECT_TRUE(ReadBytes(Header(4, 4, 8, 3, 4, 0)).aborting);
}

TEST(PcxRead, CorpusMatchesImageMagick)
{
    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "conformance corpus not found";
    if (!test::HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    int decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "pcx" / "1")) {
        const Bytes file = test::ReadFile(entry.path());
        Result r = ReadBytes(file);
        if (r.aborting)
            continue; // layouts this reader refuses (2 planes, 32 bits)
        ++decoded;
        int w = 0, h = 0;
        const std::string rgb = test::MagickRgb(entry.path().string(), w, h);
        if (rgb.empty())
            continue;
        EXPECT_EQ(test::MaxDifference(r.bitmap, rgb), 0) << entry.path().filename();
    }
    // At least nine corpus files must decode, so a reader that refuses everything cannot pass.
    EXPECT_GE(decoded, 9);
}

TEST(PcxWrite, OtherProgramsReadOurFiles)
{
    if (!test::HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    test::TempDir dir;
    TImageIO io;
    *io.Bitmap() = Pattern(33, 9, 100);
    for (auto [name, bits, samples] : {std::tuple{"c24.pcx", 8, 3}, std::tuple{"c8.pcx", 8, 1}, std::tuple{"c4.pcx", 4, 1}}) {
        io.Params.BitsPerSample = bits;
        io.Params.SamplesPerPixel = samples;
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
