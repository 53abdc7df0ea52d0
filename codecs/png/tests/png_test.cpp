/*
 * Exercises the PNG reader and writer through in-memory streams. ReadBytes and Write wrap ReadPng
 * and WritePng with a ProgressRecord whose Aborting flag and ErrorText carry the outcome. Most
 * tests build a picture, write it, read it back and compare pixels, params or chunk order. Where
 * the convert tool is installed, the same file is decoded by it as well and compared. Corpus tests
 * skip when test::CorpusDir is empty. SetPngBlockRows changes state shared by every later write,
 * so the block test puts the old value back after each pair of writes.
 */
#include "imageio/imageio.h"
#include "png/png.h"
#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace vt {
namespace {

// Everything one ReadPng call fills. aborting and error are wired into the ProgressRecord, so a
// refused file shows up as aborting set to true with the reason in error.
struct Read {
    TImageBitmap bitmap;
    TImageParams params;
    TImageMask mask;
    // Starts false so that only the reader can set it; the tests read true as "the file was
    // refused".
    bool aborting = false;
    std::string error;
};

// Decodes bytes held in memory; compose and preview go through as composeOnBackground and preview.
// The stream reads straight from bytes, which outlives the call, and the Read returned holds the
// bitmap, params and mask.
Read ReadBytes(const std::vector<uint8_t>& bytes, bool compose = false, bool preview = false)
{
    Read r;
    TMemoryStream s(bytes.data(), bytes.size());
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    ReadPng(s, r.bitmap, r.params, compose, r.mask, preview, p);
    return r;
}

// Encodes into a memory stream and returns its bytes. An aborted write fails the current test with
// its error text, but whatever bytes were written are still returned. threads is passed as
// ProgressRecord::Threads; the block test compares 1 and 2.
std::vector<uint8_t> Write(TImageBitmap& bmp, TImageParams& params, const TImageMask* mask = nullptr, int threads = 0)
{
    TMemoryStream out;
    bool aborting = false;
    std::string error;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &error;
    p.Threads = threads;
    WritePng(out, bmp, params, mask, p);
    EXPECT_FALSE(aborting) << error;
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// Deterministic RGB picture: red is 7x, green 11y and blue x*y, each wrapped to 8 bits; pixel
// (3,2), for example, is (21, 22, 6).
TImageBitmap Pattern(int32_t w, int32_t h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 11), p[2] = uint8_t(x * y);
        }
    return b;
}

// ImageMagick's PAM output (8 bits, 1 to 4 channels) as RGBA.
bool PamToRgba(const std::string& pam, int& w, int& h, std::vector<uint8_t>& rgba)
{
    // The header runs from after the "P7" line up to ENDHDR; the pixel bytes start 7 characters
    // past end, just after "ENDHDR" and its newline.
    const size_t end = pam.find("ENDHDR\n");
    if (pam.compare(0, 3, "P7\n") != 0 || end == std::string::npos)
        return false;
    int depth = 0, max = 0;
    // Tokens are read as key and value pairs. An unknown key such as TUPLTYPE has its value read
    // into key and dropped, so the loop stays aligned.
    std::istringstream header(pam.substr(3, end - 3));
    std::string key;
    while (header >> key) {
        if (key == "WIDTH") header >> w;
        else if (key == "HEIGHT") header >> h;
        else if (key == "DEPTH") header >> depth;
        else if (key == "MAXVAL") header >> max;
        else header >> key;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(pam.data()) + end + 7;
    // Only 8-bit samples with 1 to 4 channels are taken, and the pixel bytes must match
    // width*height*depth exactly; a 4x2 image at depth 2, for example, needs 16 bytes after
    // ENDHDR.
    if (max != 255 || depth < 1 || depth > 4 || pam.size() - end - 7 != size_t(w) * h * depth)
        return false;
    rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i, p += depth) {
        // Depth 1 or 2 is gray, so its one sample fills red, green and blue. Alpha is the second
        // sample at depth 2, the fourth at depth 4, and otherwise 255; bytes (80, 200) at depth 2
        // become (80, 80, 80, 200).
        const bool gray = depth <= 2;
        rgba[i * 4] = p[0];
        rgba[i * 4 + 1] = gray ? p[0] : p[1];
        rgba[i * 4 + 2] = gray ? p[0] : p[2];
        rgba[i * 4 + 3] = depth == 2 ? p[1] : depth == 4 ? p[3] : 255;
    }
    return true;
}

// Our reader and ImageMagick's (which unfilters the rows on its own) give
// back every pixel of |picture| and every value of |mask| (opaque without).
void ExpectDecodesTo(const std::vector<uint8_t>& file, const TImageBitmap& picture, const TImageMask* mask,
                     const test::TempDir& dir)
{
    const int32_t w = picture.Width(), h = picture.Height();
    // Our reader is checked first. Only the width is compared, because the loops take their height
    // from picture, and the mask is compared only when one was written.
    Read r = ReadBytes(file);
    ASSERT_FALSE(r.aborting) << r.error;
    ASSERT_EQ(r.bitmap.Width(), w);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            ASSERT_EQ(r.bitmap.PixelRGB(x, y), picture.PixelRGB(x, y)) << x << "," << y;
            if (mask) {
                ASSERT_EQ(r.mask.ScanLine(y)[x], mask->ScanLine(y)[x]) << x << "," << y;
            }
        }
    // The external check is optional; without convert, only our reader's result is asserted.
    if (!test::HaveTool("convert"))
        return;
    test::WriteFile(dir / "f.png", file);
    std::string rgba;
    // "rgba:-" makes convert write raw 8-bit RGBA to standard output, four bytes per pixel in row
    // order, and RunTool captures that output.
    ASSERT_EQ(test::RunTool({"convert", dir / "f.png", "rgba:-"}, &rgba), 0);
    ASSERT_EQ(rgba.size(), size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TRGB p = picture.PixelRGB(x, y);
            // Pixel (2,1) of a 5-wide picture, for example, starts at byte (1*5+2)*4 = 28.
            const uint8_t* q = reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(y) * w + x) * 4;
            ASSERT_EQ(q[0], p.r) << x << "," << y;
            ASSERT_EQ(q[1], p.g) << x << "," << y;
            ASSERT_EQ(q[2], p.b) << x << "," << y;
            // Without a mask, every pixel is expected to be fully opaque.
            ASSERT_EQ(q[3], mask ? mask->ScanLine(y)[x] : 255) << x << "," << y;
        }
}

// Every valid file of the suite decodes to ImageMagick's 8-bit output (which
// rounds where libpng strips 16-bit samples, hence one level of slack);
// every deliberately broken file ("x...") is refused.
TEST(Png, ConformanceSuite)
{
    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the conformance corpus (VT_CORPUS) is not there";
    if (!test::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    int checked = 0;
    // Walks the png folder of the corpus; entries without a .png extension are skipped.
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "png")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png")
            continue;
        Read r = ReadBytes(test::ReadFile(entry.path()));
        // Names that begin with 'x' are the broken files. The reader only has to abort on them,
        // and nothing else is compared.
        if (name[0] == 'x') {
            EXPECT_TRUE(r.aborting) << name;
            continue;
        }
        ASSERT_FALSE(r.aborting) << name << ": " << r.error;
        std::string pam;
        // "-depth 8 pam:-" makes convert emit 8-bit PAM, whatever the file's depth; PamToRgba then
        // widens it to RGBA.
        ASSERT_EQ(test::RunTool({"convert", entry.path().string(), "-depth", "8", "pam:-"}, &pam), 0) << name;
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(PamToRgba(pam, w, h, rgba)) << name;
        ASSERT_EQ(w, r.bitmap.Width()) << name;
        ASSERT_EQ(h, r.bitmap.Height()) << name;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* ref = rgba.data() + (size_t(y) * w + x) * 4;
                const TRGB c = r.bitmap.PixelRGB(x, y);
                // The reader's mask is compared with convert's alpha for every file, opaque ones
                // included, so the reader must give back a filled mask even when the file has no
                // transparency.
                const int alpha = r.mask.ScanLine(y)[x];
                ASSERT_NEAR(alpha, ref[3], 1) << name << " " << x << "," << y;
                if (ref[3] == 0)
                    continue; // colour under full transparency is not compared
                ASSERT_NEAR(c.r, ref[0], 1) << name << " " << x << "," << y;
                ASSERT_NEAR(c.g, ref[1], 1) << name << " " << x << "," << y;
                ASSERT_NEAR(c.b, ref[2], 1) << name << " " << x << "," << y;
            }
        ++checked;
    }
    // More than 100 files must pass, so an empty or wrong corpus folder cannot count as success.
    EXPECT_GT(checked, 100);
}

TEST(Png, ReportedDepthAndLayout)
{
    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the conformance corpus (VT_CORPUS) is not there";
    // bits and samples are what the reader reports from the file, format is the bitmap it builds,
    // and colors is ColorMapCount, 0 where no palette is expected.
    struct Case { const char* file; int bits, samples; TPixelFormat format; bool interlaced; int colors; };
    // In the table, everything is widened to Rgb24 except 1-bit gray, which stays Bilevel1, while
    // params keep the file's own depth and sample count; gray plus alpha reports 2 samples.
    const Case cases[] = {
        {"basn2c16.png", 16, 3, TPixelFormat::Rgb24, false, 0},
        {"basn0g01.png", 1, 1, TPixelFormat::Bilevel1, false, 0},
        {"basn4a08.png", 8, 2, TPixelFormat::Rgb24, false, 0},
        {"basn6a16.png", 16, 4, TPixelFormat::Rgb24, false, 0},
        {"basn3p04.png", 4, 1, TPixelFormat::Rgb24, false, 15},
        {"basi0g08.png", 8, 1, TPixelFormat::Rgb24, true, 0},
    };
    for (const Case& c : cases) {
        Read r = ReadBytes(test::ReadFile(corpus / "png" / c.file));
        ASSERT_FALSE(r.aborting) << c.file;
        EXPECT_EQ(r.params.BitsPerSample, c.bits) << c.file;
        EXPECT_EQ(r.params.SamplesPerPixel, c.samples) << c.file;
        EXPECT_EQ(r.bitmap.PixelFormat(), c.format) << c.file;
        EXPECT_EQ(r.params.PngInterlaced, c.interlaced) << c.file;
        EXPECT_EQ(r.params.ColorMapCount, c.colors) << c.file;
    }
}

TEST(Png, ComposesOnTheFileBackground)
{
    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the conformance corpus (VT_CORPUS) is not there";
    // bgyn6a16 carries a yellow bKGD; its top-left pixel is fully transparent.
    Read r = ReadBytes(test::ReadFile(corpus / "png" / "bgyn6a16.png"), true);
    ASSERT_FALSE(r.aborting);
    // With compose set, PngBackground reports the bKGD colour, and the fully transparent pixel is
    // painted with it.
    EXPECT_EQ(r.params.PngBackground, MakeRGB(255, 255, 0));
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(255, 255, 0));
}

TEST(Png, WriteOptionsRoundTripAndImageMagickAgrees)
{
    // filter is a raw PngFilter code (0 to 3) and level is PngCompression; the cases cover both
    // interlace modes, every filter and levels 0, 1, 6 and 9.
    struct Case { bool interlaced; uint8_t filter; int level; };
    const Case cases[] = {{false, 0, 6}, {true, 1, 9}, {false, 2, 0}, {false, kPngFilterAdaptive, 6},
                          {true, kPngFilterAdaptive, 1}};
    test::TempDir dir;
    // 37 by 23 gives odd interlace pass sizes and rows of 111 bytes.
    TImageBitmap src = Pattern(37, 23);
    for (const Case& c : cases) {
        TImageParams params;
        params.PngInterlaced = c.interlaced;
        params.PngFilter = c.filter;
        params.PngCompression = c.level;
        // Unequal DPI values check that the two axes are stored and read back separately.
        params.DpiX = 300;
        params.DpiY = 150;
        const std::vector<uint8_t> file = Write(src, params);
        Read r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << r.error;
        EXPECT_TRUE(r.bitmap == src);
        EXPECT_EQ(r.params.DpiX, 300);
        EXPECT_EQ(r.params.DpiY, 150);
        EXPECT_EQ(r.params.PngInterlaced, c.interlaced);
        if (test::HaveTool("convert")) {
            test::WriteFile(dir / "a.png", file);
            std::string rgb;
            ASSERT_EQ(test::RunTool({"convert", dir / "a.png", "rgb:-"}, &rgb), 0);
            ASSERT_EQ(rgb.size(), size_t(37 * 23 * 3));
            // Pixel (9,5) is spot-checked in convert's output: red at byte (5*37+9)*3 = 582 and
            // blue at 584.
            EXPECT_EQ(uint8_t(rgb[(5 * 37 + 9) * 3]), src.PixelRGB(9, 5).r);
            EXPECT_EQ(uint8_t(rgb[(5 * 37 + 9) * 3 + 2]), src.PixelRGB(9, 5).b);
        }
    }
}

// Each row below follows a rule that makes one filter's output all zeros
// (or one byte repeated), while the rows between are noise: the adaptive
// choice must find that filter, and every coding must decode to the same
// pixels, here and in ImageMagick. 67 pixels make rows that are not a whole
// number of 16-byte blocks.
TEST(Png, AdaptiveRowsTakeTheFilterDeflatePacksBest)
{
    constexpr int32_t kWidth = 67;
    // 67 pixels of 3 bytes each make 201 bytes per row.
    constexpr size_t kBytes = kWidth * 3;
    // These values equal PNG's filter type bytes 0 to 4, so they can be compared directly with the
    // byte that opens each filtered row.
    enum { kNone, kSub, kUp, kAverage, kPaeth };
    const int planted[] = {kUp, kSub, kAverage, kPaeth, kNone, kPaeth, kAverage};
    // Noise rows sit at even y and planted rows at odd y; 7 planted rows give a height of 15, with
    // noise first and last.
    const int32_t height = int32_t(std::size(planted)) * 2 + 1;
    TImageBitmap src;
    src.Allocate(kWidth, height, TPixelFormat::Rgb24);
    uint32_t seed = 7;
    // Linear congruential step whose top byte is the noise; the fixed seed makes the picture the
    // same on every run.
    auto noise = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = src.ScanLine(y);
        if (y % 2 == 0) {
            for (size_t i = 0; i < kBytes; ++i)
                row[i] = noise();
            continue;
        }
        // Planted row y follows noise row y-1, and planted[y/2] picks its rule; y = 3, for
        // example, takes planted[1], Sub.
        const uint8_t* up = src.ScanLine(y - 1);
        for (size_t i = 0; i < kBytes; ++i) {
            // a, b and c are the left, up and upper-left bytes of the same channel (3 bytes back
            // for RGB); off the left edge they are zero, as the PNG filters treat them.
            const int a = i >= 3 ? row[i - 3] : 0, b = up[i], c = i >= 3 ? up[i - 3] : 0;
            // pa, pb and pc are the distances from the Paeth estimate a+b-c to a, b and c, written
            // without forming the estimate; ties go to a, then to b.
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            switch (planted[y / 2]) {
            case kNone: row[i] = 9; break;
            // Each byte is its left neighbour plus 5 (40, 41, 42, then 45, 46, 47...), so Sub
            // leaves 5 everywhere after the first pixel.
            case kSub: row[i] = uint8_t(i < 3 ? 40 + i : a + 5); break;
            case kUp: row[i] = up[i]; break;
            // Each byte is the floor of the mean of left and up, exactly Average's prediction, so
            // Average leaves all zeros.
            case kAverage: row[i] = uint8_t((a + b) / 2); break;
            // From a copy of the row above, Paeth would go on copying it
            // (then Up does as well): the row starts elsewhere.
            case kPaeth: row[i] = i < 3 ? noise() : uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c); break;
            }
        }
    }
    TImageParams params;
    params.PngFilter = kPngFilterAdaptive;
    params.PngCompression = 6;
    const std::vector<uint8_t> file = Write(src, params);

    std::vector<uint8_t> idat;
    // Walks the chunks after the 8-byte signature. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, its data and a 4-byte CRC, hence the step of 12+length. The IDAT data are
    // joined into one zlib stream.
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0)
            idat.insert(idat.end(), file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + length));
        at += 12 + length;
    }
    // After inflating, each row is one filter-type byte followed by kBytes filtered bytes, 202
    // bytes per row.
    std::vector<uint8_t> raw((kBytes + 1) * size_t(height));
    uLongf rawLength = uLongf(raw.size());
    // The stream must inflate to exactly the expected size. uncompress fails with Z_BUF_ERROR if
    // there is more, and the length check below catches less.
    ASSERT_EQ(uncompress(raw.data(), &rawLength, idat.data(), uLong(idat.size())), Z_OK);
    ASSERT_EQ(rawLength, raw.size());
    // The filter byte of planted row 2k+1 sits at offset (2k+1)*202; for k = 0 it is byte 202,
    // which must hold Up.
    for (size_t k = 0; k < std::size(planted); ++k)
        EXPECT_EQ(raw[(2 * k + 1) * (kBytes + 1)], planted[k]) << "row " << 2 * k + 1;

    Read r = ReadBytes(file);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_TRUE(r.bitmap == src);
    if (test::HaveTool("convert")) {
        test::TempDir dir;
        test::WriteFile(dir / "f.png", file);
        std::string rgb;
        ASSERT_EQ(test::RunTool({"convert", dir / "f.png", "rgb:-"}, &rgb), 0);
        ASSERT_EQ(rgb.size(), kBytes * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const TRGB p = src.PixelRGB(x, y);
                const size_t at = (size_t(y) * kWidth + size_t(x)) * 3;
                ASSERT_EQ(uint8_t(rgb[at]), p.r) << x << "," << y;
                ASSERT_EQ(uint8_t(rgb[at + 1]), p.g) << x << "," << y;
                ASSERT_EQ(uint8_t(rgb[at + 2]), p.b) << x << "," << y;
            }
    }
}

// The adaptive filter on every layout the writer makes (one byte per pixel
// for the palette and bilevel rows, three or four otherwise) and on rows
// shorter than a pixel's bytes, than 16 bytes and than both together: our
// reader and ImageMagick's give back every pixel and alpha value.
TEST(Png, AdaptiveFilterKeepsEveryLayoutAndWidth)
{
    test::TempDir dir;
    uint32_t seed = 3;
    auto noise = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    // Widths 1 and 2 give RGB rows of 3 and 6 bytes, under 16, and bilevel rows of a single byte;
    // 130 pixels give 390-byte RGB rows.
    for (const int32_t width : {1, 2, 5, 6, 17, 61, 130}) {
        constexpr int32_t kHeight = 9;
        TImageBitmap rgb, bilevel, few;
        TImageMask mask;
        rgb.Allocate(width, kHeight, TPixelFormat::Rgb24);
        few.Allocate(width, kHeight, TPixelFormat::Rgb24);
        bilevel.Allocate(width, kHeight, TPixelFormat::Bilevel1);
        mask.Allocate(width, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < width * 3; ++x) {
                // Smooth areas and noise, so that several filters win.
                rgb.ScanLine(y)[x] = y % 3 == 0 ? noise() : uint8_t(x * 2 + y);
                // Four levels per channel (0, 60, 120, 180) allow at most 64 colours, so the
                // palette case is expected to decode exactly.
                few.ScanLine(y)[x] = uint8_t((noise() & 3) * 60);
            }
            // Bilevel rows are (width+7)/8 bytes, so the padding bits after the last pixel are
            // filled with noise as well.
            for (int32_t x = 0; x < (width + 7) / 8; ++x)
                bilevel.ScanLine(y)[x] = noise();
            for (int32_t x = 0; x < width; ++x)
                mask.ScanLine(y)[x] = x % 4 ? uint8_t(y * 20) : 255;
        }
        // samples and bits are the layout asked of the writer: 3 and 8 give RGB, 1 and 8 a
        // palette, 1 and 1 bilevel; a mask adds alpha to RGB.
        struct Case { const char* name; TImageBitmap* picture; int samples; int bits; const TImageMask* mask; };
        const Case cases[] = {{"rgb", &rgb, 3, 8, nullptr},
                              {"rgba", &rgb, 3, 8, &mask},
                              {"palette", &few, 1, 8, nullptr},
                              {"bilevel", &bilevel, 1, 1, nullptr}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " " << width << " pixels wide");
            TImageParams params;
            params.PngFilter = kPngFilterAdaptive;
            params.PngCompression = 5;
            params.SamplesPerPixel = c.samples;
            params.BitsPerSample = c.bits;
            ExpectDecodesTo(Write(*c.picture, params, c.mask), *c.picture, c.mask, dir);
        }
    }
}

// Grain compresses badly, so the image data spans several IDAT chunks; every
// level gives the same pixels, here and in ImageMagick, and "NONE" stores.
TEST(Png, LevelsAndImageDataOverManyChunks)
{
    test::TempDir dir;
    TImageBitmap src;
    // 400 by 300 RGB is 360000 bytes of noise, enough to spread the image data over several IDAT
    // chunks.
    src.Allocate(400, 300, TPixelFormat::Rgb24);
    uint32_t seed = 1;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 1200; ++x) {
            seed = seed * 1103515245u + 12345u;
            src.ScanLine(y)[x] = uint8_t(seed >> 24);
        }
    size_t stored = 0;
    for (const int level : {0, 1, 6, 9}) {
        SCOPED_TRACE(level);
        TImageParams params;
        params.PngFilter = kPngFilterAdaptive;
        params.PngCompression = level;
        const std::vector<uint8_t> file = Write(src, params);
        // Level 0 stores the data, and its size is the baseline. Noise may not shrink at the other
        // levels, but it must not grow by more than 100 bytes past the stored size.
        if (level == 0)
            stored = file.size();
        else
            EXPECT_LT(file.size(), stored + 100);
        int idat = 0;
        // Counts IDAT chunks by stepping 12+length from the signature; at least two are expected.
        for (size_t at = 8; at + 8 <= file.size(); at += 12 + (size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 |
                                                                size_t(file[at + 2]) << 8 | file[at + 3]))
            idat += std::string(file.begin() + std::ptrdiff_t(at + 4), file.begin() + std::ptrdiff_t(at + 8)) == "IDAT";
        EXPECT_GE(idat, 2);
        Read r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << r.error;
        EXPECT_TRUE(r.bitmap == src);
        test::WriteFile(dir / "n.png", file);
        std::string rgb;
        ASSERT_EQ(test::RunTool({"convert", dir / "n.png", "rgb:-"}, &rgb), 0);
        ASSERT_EQ(rgb.size(), size_t(400 * 300 * 3));
        // The last pixel, (399,299), has its red byte at (299*400+399)*3 = 359997.
        EXPECT_EQ(uint8_t(rgb[(299 * 400 + 399) * 3]), src.PixelRGB(399, 299).r);
    }
}

// The image data go in blocks of rows, each packed on its own and joined
// into one zlib stream: pictures of one, two and seven blocks, on one thread
// and two, in every layout and filter, give the same pixels in our reader and
// in ImageMagick, and the threads do not change a byte.
TEST(Png, BlocksOfRowsJoinIntoOneStream)
{
    constexpr int32_t kWidth = 61, kHeight = 42;
    uint32_t seed = 5;
    auto noise = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    TImageBitmap rgb, few, bilevel;
    TImageMask mask;
    rgb.Allocate(kWidth, kHeight, TPixelFormat::Rgb24);
    few.Allocate(kWidth, kHeight, TPixelFormat::Rgb24);
    bilevel.Allocate(kWidth, kHeight, TPixelFormat::Bilevel1);
    mask.Allocate(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth * 3; ++x) {
            rgb.ScanLine(y)[x] = uint8_t(x + y * 3 + (noise() & 15)); // gradient and grain
            few.ScanLine(y)[x] = uint8_t((noise() & 3) * 60);
        }
        for (int32_t x = 0; x < (kWidth + 7) / 8; ++x)
            bilevel.ScanLine(y)[x] = noise();
        for (int32_t x = 0; x < kWidth; ++x)
            mask.ScanLine(y)[x] = uint8_t(x * 4 + y);
    }
    struct Layout { const char* name; TImageBitmap* picture; int samples; int bits; const TImageMask* mask; };
    const Layout layouts[] = {{"rgb", &rgb, 3, 8, nullptr},
                              {"rgba", &rgb, 3, 8, &mask},
                              {"palette", &few, 1, 8, nullptr},
                              {"bilevel", &bilevel, 1, 1, nullptr}};
    struct Blocks { int count; uint32_t rows; };
    // Rows 0 restores the default, which gives one block for these 42 rows. 21 rows split them
    // into 2 blocks and 6 rows into 7.
    const Blocks blocks[] = {{1, 0}, {2, 21}, {7, 6}};
    test::TempDir dir;
    for (const Blocks& b : blocks)
        for (const Layout& l : layouts)
            for (const uint8_t filter : {kPngFilterNone, kPngFilterSub, kPngFilterPaeth, kPngFilterAdaptive}) {
                SCOPED_TRACE(testing::Message() << b.count << " blocks, " << l.name << ", filter " << int(filter));
                // The block size is set before both writes and the old value put back after them,
                // so the other cases and tests keep the default.
                const uint32_t before = SetPngBlockRows(b.rows);
                TImageParams params;
                params.PngFilter = filter;
                // Adaptive filtering runs at level 9 and the fixed filters at level 5.
                params.PngCompression = filter == kPngFilterAdaptive ? 9 : 5;
                params.SamplesPerPixel = l.samples;
                params.BitsPerSample = l.bits;
                const std::vector<uint8_t> one = Write(*l.picture, params, l.mask, 1);
                const std::vector<uint8_t> two = Write(*l.picture, params, l.mask, 2);
                SetPngBlockRows(before);
                // One thread and two must produce identical bytes, block boundaries included.
                EXPECT_EQ(one, two);
                ExpectDecodesTo(two, *l.picture, l.mask, dir);
            }
}

// EXIF goes out once, before the image data, on either way of writing.
TEST(Png, ExifChunkWrittenOnce)
{
    TImageBitmap src = Pattern(20, 10);
    // Passed through unchanged as ExifRaw; the reader must hand back these very bytes.
    const std::vector<uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    for (const bool interlaced : {false, true}) {
        TImageParams params;
        params.PngInterlaced = interlaced;
        params.ExifRaw = exif;
        const std::vector<uint8_t> file = Write(src, params);
        std::vector<std::string> chunks;
        // Collects the chunk types in file order, using the same length, type and CRC walk as
        // above.
        for (size_t at = 8; at + 12 <= file.size();) {
            const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
            chunks.emplace_back(file.begin() + std::ptrdiff_t(at + 4), file.begin() + std::ptrdiff_t(at + 8));
            at += 12 + length;
        }
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "eXIf"), 1) << interlaced;
        // Comparing the two find iterators checks that eXIf comes before the first IDAT.
        EXPECT_LT(std::find(chunks.begin(), chunks.end(), "eXIf"), std::find(chunks.begin(), chunks.end(), "IDAT"));
        EXPECT_EQ(chunks.back(), "IEND");
        EXPECT_EQ(ReadBytes(file).params.ExifRaw, exif);
    }
}

TEST(Png, AlphaMaskRoundTrip)
{
    TImageBitmap src = Pattern(16, 8);
    TImageMask mask;
    mask.Allocate(16, 8);
    for (int32_t x = 0; x < 16; ++x)
        mask.ScanLine(3)[x] = uint8_t(x * 16);
    TImageParams params;
    Read r = ReadBytes(Write(src, params, &mask));
    ASSERT_FALSE(r.aborting);
    // A mask makes the writer emit RGBA, which the reader reports as 4 samples.
    EXPECT_EQ(r.params.SamplesPerPixel, 4);
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(r.mask.ScanLine(3)[x], x * 16);
    EXPECT_TRUE(r.bitmap == src);
}

TEST(Png, PaletteWithTransparentBackgroundEntry)
{
    TImageBitmap src = Pattern(64, 64);
    TImageMask mask;
    mask.Allocate(64, 64);
    mask.ScanLine(0)[0] = 0;
    mask.ScanLine(0)[1] = 128; // partly transparent becomes transparent
    TImageParams params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 8;
    // The background colour becomes palette entry 0, and transparent pixels are mapped to that
    // entry.
    params.PngBackground = MakeRGB(1, 2, 3);
    Read r = ReadBytes(Write(src, params, &mask));
    ASSERT_FALSE(r.aborting) << r.error;
    // At 8 bits the palette has all 256 entries.
    EXPECT_EQ(r.params.ColorMapCount, 256);
    EXPECT_EQ(r.params.ColorMap[0], MakeRGB(1, 2, 3));
    EXPECT_EQ(r.mask.ScanLine(0)[0], 0);
    EXPECT_EQ(r.mask.ScanLine(0)[1], 0);
    EXPECT_EQ(r.mask.ScanLine(0)[2], 255);

    // Four bits: 16 quantizer colours after the background.
    params.BitsPerSample = 4;
    // Written again without the mask; the background entry still comes first.
    Read r4 = ReadBytes(Write(src, params));
    EXPECT_EQ(r4.params.ColorMapCount, 17);
}

TEST(Png, PaletteKeepsEveryColourOfAPictureThatFits)
{
    // 256 and 255 distinct colours: every pixel comes back as it was.
    for (int colours : {256, 255}) {
        TImageBitmap src;
        src.Allocate(32, 16, TPixelFormat::Rgb24);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                // k cycles through the colours over 512 pixels, so each colour occurs at least
                // twice; red is k, green 7k and blue 255-k.
                const int k = (y * 32 + x) % colours;
                uint8_t* p = src.ScanLine(y) + 3 * x;
                p[0] = uint8_t(k), p[1] = uint8_t(k * 7), p[2] = uint8_t(255 - k);
            }
        TImageParams params;
        params.SamplesPerPixel = 1;
        params.BitsPerSample = 8;
        params.PngBackground = MakeRGB(255, 0, 0); // a colour of the picture
        const std::vector<uint8_t> file = Write(src, params);
        Read r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << r.error;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(r.bitmap.PixelRGB(x, y), src.PixelRGB(x, y)) << colours << " at " << x << "," << y;
    }
}

TEST(Png, BilevelWritesOneBitGray)
{
    TImageBitmap src;
    src.Allocate(10, 3, TPixelFormat::Bilevel1);
    // Row 1 gets 0xA0 as its first byte; pixel 0 is expected to read white (255) and pixel 1
    // black.
    src.ScanLine(1)[0] = 0xA0;
    TImageParams params;
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    Read r = ReadBytes(Write(src, params));
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.params.BitsPerSample, 1);
    EXPECT_EQ(r.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 1).r, 255);
    EXPECT_EQ(r.bitmap.PixelRGB(1, 1).r, 0);
}

TEST(Png, TruncatedAndPreview)
{
    TImageBitmap src = Pattern(50, 50);
    TImageParams params;
    const std::vector<uint8_t> good = Write(src, params);
    // Cuts at 0 bytes, at the end of the signature, inside IHDR, halfway, and one byte into the
    // chunk before the 12-byte IEND; every one must abort.
    for (const size_t n : {size_t(0), size_t(8), size_t(30), good.size() / 2, good.size() - 13}) {
        Read r = ReadBytes(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        EXPECT_TRUE(r.aborting) << n;
    }
    // A preview fills params such as Width but leaves the bitmap empty.
    Read p = ReadBytes(good, false, true);
    EXPECT_FALSE(p.aborting);
    EXPECT_EQ(p.params.Width, 50);
    EXPECT_TRUE(p.bitmap.Empty());
}

// A chunk declaring far more bytes than the file holds (a fuzzer's find: a
// 332-byte PNG inside an icon, its tEXt chunk declaring 1.6 GB) costs
// nothing: the library allocated the declared length before reading. The
// read runs in a child whose peak address space is measured.
TEST(Png, HugeDeclaredChunkIsNotAllocated)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own reservations hide the figure";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's own reservations hide the figure";
#endif
#endif
    TImageBitmap src = Pattern(8, 8);
    TImageParams params;
    const std::vector<uint8_t> good = Write(src, params);
    // Signature and IHDR, then a tEXt chunk of 1.6 GB that ends with the file.
    std::vector<uint8_t> bytes(good.begin(), good.begin() + 33);
    for (const uint8_t b : {0x61, 0x00, 0x00, 0x25})
        bytes.push_back(b);
    // The explicit length of 24 keeps the NUL that separates keyword and text; the file ends long
    // before the declared length.
    for (const char c : std::string("tEXtComment\0a few words", 24))
        bytes.push_back(uint8_t(c));
    // Reads VmPeak, the peak virtual memory size in kB from Linux /proc; returns -1 if the line is
    // missing.
    auto peakKb = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmPeak:", 0) == 0)
                return std::stol(line.substr(7));
        return -1L;
    };
    for (const bool preview : {false, true}) {
        // Each read runs in a forked child so its peak is measured apart from the test process.
        // The child reports success only if the read aborted and the peak grew by less than
        // 256*1024 kB, that is 256 MB.
        const pid_t pid = fork();
        if (pid == 0) {
            const long before = peakKb();
            const Read r = ReadBytes(bytes, false, preview);
            const long grown = peakKb() - before;
            // _exit ends the child without running the copied test framework's teardown or static
            // destructors; only the exit status goes back to the parent.
            _exit(before > 0 && r.aborting && grown < 256 * 1024 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Both the full read and the preview read must pass.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "preview " << preview;
    }
}

} // namespace
} // namespace vt
