/*
 * Tests the JPEG adapter by writing pictures with WriteJpeg into memory and reading them back with
 * ReadJpeg, ReadJpegPlanes420 and TImageIO, then checking pixels, parameters, markers and
 * metadata. Gradient makes the source pictures. Write and ReadBytes wrap each call with a
 * ProgressRecord whose abort flag and error text the tests inspect, and ParsePpm reads the
 * reference decoder's output. Tests that need djpeg, cjpeg or ImageMagick's convert are skipped
 * when a tool is missing. Hand-built EXIF blocks and byte edits exercise the density, resolution,
 * orientation and broken-input rules.
 */
#include "imageio/exif.h"
#include "imageio/imageio.h"
#include "jpeg/jpeg.h"
#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace vt {
namespace {

// Builds a w x h Rgb24 picture. Red rises from 0 to 255 left to right and green from 0 to 255 top
// to bottom, so (0, 0) is black. Blue is (x + y) * 2 cut to 8 bits, which wraps once x + y reaches
// 128. The max(1, ...) keeps a width or height of 1 from dividing by zero.
TImageBitmap Gradient(int32_t w, int32_t h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = uint8_t((x + y) * 2);
        }
    return b;
}

// Encodes |bmp| into memory. A failure counts as a test failure that shows the error text, but the
// bytes written so far are still returned.
std::vector<uint8_t> Write(TImageBitmap& bmp, TImageParams& params)
{
    TMemoryStream out;
    bool aborting = false;
    std::string error;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &error;
    WriteJpeg(out, bmp, params, p);
    EXPECT_FALSE(aborting) << error;
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// Everything one ReadJpeg call leaves behind: the picture, its parameters, and the abort flag and
// error text that its ProgressRecord points at.
struct Read {
    TImageBitmap bitmap;
    TImageParams params;
    bool aborting = false;
    std::string error;
};

// |params| comes in by value as the request the reader starts from; AutomaticScale puts JpegScale
// and the wanted size there. |preview| is passed to ReadJpeg unchanged.
Read ReadBytes(const std::vector<uint8_t>& bytes, bool preview = false, TImageParams params = TImageParams())
{
    Read r;
    r.params = params;
    TMemoryStream s(bytes.data(), bytes.size());
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    ReadJpeg(s, r.bitmap, r.params, preview, p);
    return r;
}

// Largest difference of any one byte between two Rgb24 bitmaps over |a|'s size. |b| must be at
// least as large, because rows of both are read by |a|'s width and height.
int MaxDiff(const TImageBitmap& a, const TImageBitmap& b)
{
    int worst = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width() * 3; ++x)
            worst = std::max(worst, std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x])));
    return worst;
}

// P6 from djpeg: header then RGB triples.
bool ParsePpm(const std::string& ppm, int& w, int& h, std::string& rgb)
{
    std::istringstream in(ppm);
    std::string magic;
    int max = 0;
    in >> magic >> w >> h >> max;
    // Swallows the single whitespace byte after the maximum value, so the pixel bytes begin at
    // tellg().
    in.get();
    if (magic != "P6" || max != 255)
        return false;
    rgb = ppm.substr(size_t(in.tellg()));
    // The body must hold exactly 3 bytes a pixel; for example, 61 x 37 needs 2257 x 3 = 6771
    // bytes.
    return rgb.size() == size_t(w) * size_t(h) * 3;
}

// Baseline and progressive files with optimised Huffman tables must decode to exactly djpeg's
// integer-DCT pixels, stay within 24 of the source, report the progressive flag and fall back to
// the screen resolution.
TEST(Jpeg, DecodesLikeDjpegAndRoundTrips)
{
    if (!test::HaveTool("djpeg"))
        GTEST_SKIP() << "djpeg is not installed";
    test::TempDir dir;
    TImageBitmap src = Gradient(61, 37);
    for (const bool progressive : {false, true}) {
        TImageParams params;
        params.JpegQuality = 90;
        params.JpegProgressive = progressive;
        params.JpegOptimalHuffman = true;
        const std::vector<uint8_t> file = Write(src, params);
        const std::string path = dir / "a.jpg";
        test::WriteFile(path, file);
        std::string ppm;
        ASSERT_EQ(test::RunTool({"djpeg", "-dct", "int", path}, &ppm), 0);
        int w = 0, h = 0;
        std::string rgb;
        ASSERT_TRUE(ParsePpm(ppm, w, h, rgb));
        Read r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << r.error;
        EXPECT_EQ(r.params.JpegProgressive, progressive);
        ASSERT_EQ(w, r.params.Width);
        ASSERT_EQ(h, r.params.Height);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TRGB c = r.bitmap.PixelRGB(x, y);
                // Offset of (x, y) in the P6 body: rows in order, 3 bytes a pixel.
                const uint8_t* d = reinterpret_cast<const uint8_t*>(rgb.data()) + (size_t(y) * w + x) * 3;
                ASSERT_EQ(c, MakeRGB(d[0], d[1], d[2])) << x << "," << y;
            }
        EXPECT_LE(MaxDiff(src, r.bitmap), 24);
        EXPECT_EQ(r.params.DpiX, ScreenDpi());
    }
}

// The planes reader takes YCbCr 4:2:0 files only, whatever their coding
// (progressive, restart markers, odd sizes); every other sampling, grey and
// CMYK go the usual way. Its planes are the stored ones: repeated to full
// size and converted as libjpeg converts, they give the reference decoder's
// pixels without smoothing (djpeg -nosmooth).
TEST(Jpeg, PlanesOf420FilesMatchTheReferenceDecoder)
{
    // Each tool is needed by some case, so the whole test is skipped when any one is missing.
    for (const char* tool : {"djpeg", "cjpeg", "convert"})
        if (!test::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> make; // with IN and OUT appended
        bool planes;
    };
    const Case cases[] = {
        {"4:2:0", {"cjpeg", "-sample", "2x2", "-outfile"}, true},
        {"4:2:0 progressive", {"cjpeg", "-sample", "2x2", "-progressive", "-outfile"}, true},
        {"4:2:0 restarts", {"cjpeg", "-sample", "2x2", "-restart", "1", "-optimize", "-outfile"}, true},
        {"4:2:0 ImageMagick", {"convert", "-sampling-factor", "2x2", "-quality", "70"}, true},
        {"4:2:2", {"cjpeg", "-sample", "2x1", "-outfile"}, false},
        {"4:4:0", {"cjpeg", "-sample", "1x2", "-outfile"}, false},
        {"4:4:4", {"cjpeg", "-sample", "1x1", "-outfile"}, false},
        {"grey", {"cjpeg", "-grayscale", "-outfile"}, false},
        {"CMYK", {"convert", "-colorspace", "CMYK"}, false},
    };
    // 41 x 23 leaves partial 16 x 16 units at the right and bottom edges; 64 x 48 is made of whole
    // ones.
    for (const auto& [w, h] : {std::pair{41, 23}, std::pair{64, 48}}) {
        const TImageBitmap src = Gradient(w, h);
        // The source is written as a P6 file for the tools to read.
        std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const TRGB c = src.PixelRGB(x, y);
                ppm += {char(c.r), char(c.g), char(c.b)};
            }
        const std::string in = dir / "in.ppm", path = dir / "a.jpg";
        test::WriteFile(in, ppm);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << w << " x " << h);
            std::vector<std::string> make = c.make;
            // cjpeg takes -outfile OUT followed by the input, so both go at the end. convert takes
            // IN first and OUT last, so IN goes right after the tool name.
            if (make[0] == "cjpeg") {
                make.insert(make.end(), {path, in});
            } else {
                make.insert(make.begin() + 1, in);
                make.push_back(path);
            }
            ASSERT_EQ(test::RunTool(make), 0);
            const std::vector<uint8_t> file = test::ReadFile(path);
            TMemoryStream stream(file.data(), file.size());
            TYuv420Planes planes;
            bool aborting = false;
            std::string error;
            ProgressRecord p;
            p.Aborting = &aborting;
            p.ErrorText = &error;
            // For the cases that are not 4:2:0, false must come without a failure, which the next
            // check confirms.
            ASSERT_EQ(ReadJpegPlanes420(stream, planes, p), c.planes) << error;
            EXPECT_FALSE(aborting) << error;
            if (!c.planes)
                continue;
            ASSERT_EQ(planes.Width, w);
            ASSERT_EQ(planes.Height, h);
            std::string out;
            ASSERT_EQ(test::RunTool({"djpeg", "-nosmooth", "-dct", "int", path}, &out), 0);
            int rw = 0, rh = 0;
            std::string rgb;
            ASSERT_TRUE(ParsePpm(out, rw, rh, rgb));
            int worst = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const double luma = planes.Planes[0][size_t(y) * planes.Stride[0] + size_t(x)];
                    // Nearest chroma sample: pixel (x, y) uses (x/2, y/2), the replication that
                    // -nosmooth asks of djpeg. For example, pixel (40, 22) of 41 x 23 uses chroma
                    // (20, 11).
                    const size_t at = size_t(y / 2) * planes.Stride[1] + size_t(x / 2);
                    const double cb = planes.Planes[1][at] - 128.0, cr = planes.Planes[2][at] - 128.0;
                    // JFIF YCbCr to RGB, with Cb and Cr centred on 128. Each result is rounded and
                    // clamped to 0 ... 255 before it is compared.
                    const double mine[3] = {luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr, luma + 1.772 * cb};
                    for (int k = 0; k < 3; ++k) {
                        const int v = std::clamp(int(std::lround(mine[k])), 0, 255);
                        const int ref = uint8_t(rgb[(size_t(y) * w + size_t(x)) * 3 + size_t(k)]);
                        worst = std::max(worst, std::abs(v - ref));
                    }
                }
            // Allows 1 for rounding differences between this floating-point conversion and the
            // reference decoder's arithmetic.
            EXPECT_LE(worst, 1);
        }
    }
}

// Each JpegColorSpace value written must come back unchanged with the expected samples per pixel.
// The tolerance of 255 for value 1 lets its single grey sample differ from the coloured source by
// any amount; that case only checks that R, G and B come out equal.
TEST(Jpeg, ColourSpacesRoundTrip)
{
    struct Case { uint8_t space; int samples; int tolerance; };
    const Case cases[] = {{0, 3, 24}, {1, 1, 255}, {2, 3, 24}, {3, 4, 24}, {4, 4, 24}};
    TImageBitmap src = Gradient(32, 24);
    for (const Case& c : cases) {
        TImageParams params;
        params.JpegQuality = 95;
        params.JpegColorSpace = c.space;
        Read r = ReadBytes(Write(src, params));
        ASSERT_FALSE(r.aborting) << int(c.space) << r.error;
        EXPECT_EQ(r.params.JpegColorSpace, c.space);
        EXPECT_EQ(r.params.SamplesPerPixel, c.samples);
        EXPECT_LE(MaxDiff(src, r.bitmap), c.tolerance) << int(c.space);
        if (c.space == 1) {
            const TRGB p = r.bitmap.PixelRGB(5, 5);
            EXPECT_TRUE(p.r == p.g && p.g == p.b);
        }
    }
}

TEST(Jpeg, DensityInDotsPerCentimetre)
{
    TImageBitmap src = Gradient(8, 8);
    TImageParams params;
    std::vector<uint8_t> file = Write(src, params);
    // APP0 JFIF: units at offset 13, X and Y density at 14 and 16 (big-endian).
    ASSERT_EQ(std::memcmp(file.data() + 6, "JFIF", 4), 0);
    // Unit 2 is dots per centimetre. 28 dots a centimetre are 28 x 2.54 = 71.12 dots an inch,
    // expected as 71.
    file[13] = 2;
    file[14] = 0, file[15] = 28, file[16] = 0, file[17] = 28;
    Read r = ReadBytes(file, true);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.params.DpiX, 71);
    EXPECT_EQ(r.params.DpiY, 71);

    // Unit 0 gives an aspect ratio only: without an EXIF resolution the
    // resolution is unknown, the screen's (it once read as 1 dpi).
    for (uint8_t density : {1, 3}) {
        // Unit 0 with densities 1 x 1 and then 3 x 3: after JpegAfterRead, both must report the
        // screen resolution.
        file[13] = 0;
        file[15] = density, file[17] = density;
        r = ReadBytes(file, true);
        ASSERT_FALSE(r.aborting);
        JpegAfterRead(r.params);
        EXPECT_EQ(r.params.DpiX, ScreenDpi()) << int(density);
        EXPECT_EQ(r.params.DpiY, ScreenDpi()) << int(density);
    }
}

// The cases expect that, with JpegScale 0 and a wanted size, the reduction keeps both sides at
// least as large as asked. 1600 x 1200 for 100 x 100 uses 8 (200 x 150). 300 x 300 uses 2, since 4
// would give 75. No wanted size means no reduction, and JpegScale 3 gives a reduction of 4.
TEST(Jpeg, AutomaticScale)
{
    struct Case { int w, h; uint8_t scale; int reqW, reqH; int outW, outH, used; };
    const Case cases[] = {
        {1600, 1200, 0, 100, 100, 200, 150, 8},
        {300, 300, 0, 100, 100, 150, 150, 2},
        {300, 300, 0, 0, 0, 300, 300, 1},
        {300, 300, 3, 0, 0, 75, 75, 4},
    };
    for (const Case& c : cases) {
        TImageBitmap src = Gradient(c.w, c.h);
        TImageParams wp;
        const std::vector<uint8_t> file = Write(src, wp);
        TImageParams rp;
        rp.JpegScale = c.scale;
        rp.Width = c.reqW;
        rp.Height = c.reqH;
        // The header-only and the full read must report the same size; only the full read has a
        // bitmap to check.
        for (const bool preview : {true, false}) {
            Read r = ReadBytes(file, preview, rp);
            ASSERT_FALSE(r.aborting);
            EXPECT_EQ(r.params.Width, c.outW) << c.w;
            EXPECT_EQ(r.params.Height, c.outH) << c.w;
            EXPECT_EQ(r.params.JpegScaleUsed, c.used);
            // JpegOriginalWidth keeps the stored width whatever the reduction.
            EXPECT_EQ(r.params.JpegOriginalWidth, c.w);
            if (!preview)
                EXPECT_EQ(r.bitmap.Width(), c.outW);
        }
    }
}

// A minimal EXIF block: IFD0 (Make, X/YResolution, ResolutionUnit, EXIF
// pointer), the EXIF IFD (ExposureTime, UserComment), IFD1 with a thumbnail.
std::vector<uint8_t> ExifBlock(uint32_t xNum, uint32_t xDen, uint16_t unit, const std::vector<uint8_t>& thumb)
{
    // Little-endian ("II") throughout: u16 and u32 write the low byte first. entry writes one
    // 12-byte IFD entry: tag, type, count, then the value or an offset.
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) { u16(tag), u16(type), u32(count), u32(value); };
    // Layout: header 8, IFD0 at 8 (6 entries: 2 + 72 + 4 = 78) -> 86,
    // EXIF IFD at 86 (2 entries: 2 + 24 + 4 = 30) -> 116, IFD1 at 116
    // (2 entries: 30) -> 146, data area from 146.
    const uint32_t data = 146;
    b.insert(b.end(), {'I', 'I', 42, 0});
    u32(8);
    u16(6);
    // Values longer than 4 bytes live in the data area: Make at 146, the two resolutions at 154
    // and 162, ExposureTime at 170, UserComment at 178 and the thumbnail at 194.
    entry(271, 2, 6, data);            // Make "Maker\0"
    entry(282, 5, 1, data + 8);        // XResolution
    entry(283, 5, 1, data + 16);       // YResolution
    // A short fits in the entry itself, so the unit and the orientation are stored inline.
    entry(296, 3, 1, unit);            // ResolutionUnit
    entry(34665, 4, 1, 86);            // EXIF IFD
    entry(274, 3, 1, 6);               // Orientation
    // IFD0's next-directory offset points at IFD1 at 116; the EXIF IFD and IFD1 end their chains
    // with 0.
    u32(116);
    u16(2);
    entry(33434, 5, 1, data + 24);     // ExposureTime
    // Count 13 is the 8-byte character code "ASCII" with its padding plus the 5 letters of
    // "hello"; the data area gives it 16 bytes.
    entry(37510, 7, 13, data + 32);    // UserComment
    u32(0);
    u16(2);
    // JPEGInterchangeFormat and JPEGInterchangeFormatLength: the thumbnail's offset and its byte
    // count.
    entry(513, 4, 1, data + 48);
    entry(514, 4, 1, uint32_t(thumb.size()));
    u32(0);
    EXPECT_EQ(b.size(), data);
    b.insert(b.end(), {'M', 'a', 'k', 'e', 'r', 0, 0, 0});
    // X and Y resolution are both xNum / xDen; ExposureTime is 1 / 250.
    u32(xNum), u32(xDen), u32(xNum), u32(xDen);
    u32(1), u32(250);
    b.insert(b.end(), {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0});
    b.insert(b.end(), thumb.begin(), thumb.end());
    return b;
}

TEST(Jpeg, MarkersExifAndResolution)
{
    TImageBitmap thumbSrc = Gradient(16, 12);
    TImageParams tp;
    const std::vector<uint8_t> thumb = Write(thumbSrc, tp);

    // |dpi| is the expected result. 72/1 per inch gives 72. 2835/100 per centimetre gives 28.35 x
    // 2.54 = 72.009, so 72. The last case must clamp to INT32_MAX.
    struct Case { uint32_t num, den; uint16_t unit; int dpi; };
    // The last: 2^32 - 1 dots a centimetre, more than an int holds.
    const Case cases[] = {{72, 1, 2, 72}, {2835, 100, 3, 72}, {0xFFFFFFFF, 1, 3, INT32_MAX}};
    for (const Case& c : cases) {
        TImageBitmap src = Gradient(20, 10);
        TImageParams params;
        params.DpiX = params.DpiY = 1; // JFIF without a real resolution
        std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
        const std::vector<uint8_t> block = ExifBlock(c.num, c.den, c.unit, thumb);
        exif.insert(exif.end(), block.begin(), block.end());
        // An APP1 (0xE1) carrying the Exif block and a COM (0xFE) comment, in that order.
        params.JpegMarkers = {{0xE1, exif}, {0xFE, {'h', 'i'}}};
        const std::vector<uint8_t> file = Write(src, params);
        // The new JFIF header comes first, then the markers in order.
        ASSERT_EQ(file[3], 0xE0);

        Read r = ReadBytes(file, true);
        ASSERT_FALSE(r.aborting);
        ASSERT_EQ(r.params.JpegMarkers.size(), 2u); // the JFIF APP0 is left out
        EXPECT_EQ(r.params.JpegMarkers[0].Marker, 0xE1);
        EXPECT_EQ(r.params.JpegMarkers[0].Data, exif);
        EXPECT_EQ(r.params.JpegMarkers[1].Marker, 0xFE);
        // JpegAfterRead turns the kept APP1 into ExifTags and takes its resolution, since the JFIF
        // header here carries 1 x 1.
        JpegAfterRead(r.params);
        const TExifBlock& x = r.params.ExifTags;
        EXPECT_TRUE(x.ExifHasExif);
        EXPECT_EQ(x.ExifMake, "Maker");
        EXPECT_EQ(x.ExifOrientation, 6);
        EXPECT_DOUBLE_EQ(x.ExifExposureTime, 1.0 / 250);
        EXPECT_EQ(x.ExifUserCommentCode, "ASCII");
        EXPECT_EQ(x.ExifUserComment, "hello");
        EXPECT_EQ(r.params.DpiX, c.dpi);
        EXPECT_EQ(r.params.DpiY, c.dpi);
        ASSERT_TRUE(x.ExifThumbnail);
        // The thumbnail is decoded from IFD1's bytes, the 16 x 12 JPEG made above.
        EXPECT_EQ(x.ExifThumbnail->Width(), 16);
    }
}

// The bad blocks are: empty; a byte order only; an IFD offset far past the end; a big-endian
// directory claiming 0xFFFF entries; an unknown byte order. Each must be refused and leave
// ExifHasExif false.
TEST(Jpeg, ExifThatDoesNotParseIsIgnored)
{
    const std::vector<std::vector<uint8_t>> bad = {
        {}, {'I', 'I'}, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF},
        {'X', 'X', 42, 0, 8, 0, 0, 0},
    };
    for (const auto& b : bad) {
        TExifBlock x;
        EXPECT_FALSE(ParseExifTiff(b.data(), b.size(), x));
        EXPECT_FALSE(x.ExifHasExif);
    }
    // A directory pointing at itself as EXIF and next directory ends.
    std::vector<uint8_t> loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0};
    TExifBlock x;
    // The entry at offset 10 is tag 0x8769 (EXIF IFD pointer) of type 4, whose value 8 is IFD0
    // itself, and IFD0's next offset is 8 too. Parsing must end instead of following the loop.
    EXPECT_TRUE(ParseExifTiff(loop.data(), loop.size(), x));
    // A negative (signed short) EXIF directory offset is no offset.
    std::vector<uint8_t> negative = loop;
    // Byte 12 changes the type to 8 (signed short), and bytes 18 and 19 make the value 0xFFFB,
    // which is -5.
    negative[12] = 8, negative[18] = 0xFB, negative[19] = 0xFF;
    EXPECT_TRUE(ParseExifTiff(negative.data(), negative.size(), x));
}

TEST(Jpeg, IptcRoundTrip)
{
    std::vector<TIptcRecord> records = {
        {2, 0, std::string("\x00\x04", 2)}, // version: never written
        {2, 5, "Title"},
        {2, 25, "keyword"},
        {2, 120, std::string(40000, 'c')}, // extended length form
    };
    const std::vector<uint8_t> bytes = SerializeIptc(records);
    // A Photoshop image resource: "Photoshop 3.0" with its zero (14 bytes), 8BIM, resource ID
    // 0x0404 and an empty name of two zeros, 22 bytes in all. "\0008BIM" is the octal escape \000
    // followed by the characters 8BIM.
    ASSERT_EQ(std::memcmp(bytes.data(), "Photoshop 3.0\0008BIM\x04\x04\0\0", 22), 0);
    std::vector<TIptcRecord> back;
    ASSERT_TRUE(ParseIptc(bytes.data(), bytes.size(), back));
    // Three records come back, not four, because record 2:0 is not written.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].Value, "Title");
    EXPECT_EQ(back[2].Value.size(), 40000u);

    // Through a JPEG: IptcInfo becomes APP13 and comes back.
    TImageBitmap src = Gradient(8, 8);
    TImageParams params;
    params.IptcInfo = {{2, 5, "Title"}};
    // JpegBeforeWrite must run before WriteJpeg for IptcInfo to reach the file, and JpegAfterRead
    // after ReadJpeg to bring it back.
    JpegBeforeWrite(params);
    Read r = ReadBytes(Write(src, params), true);
    JpegAfterRead(r.params);
    ASSERT_EQ(r.params.IptcInfo.size(), 1u);
    EXPECT_EQ(r.params.IptcInfo[0].Value, "Title");
    // Broken resource data yield nothing.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 30);
    std::vector<TIptcRecord> none;
    EXPECT_FALSE(ParseIptc(cut.data(), cut.size(), none));
}

TEST(Jpeg, BrokenFilesAbort)
{
    TImageBitmap src = Gradient(64, 64);
    TImageParams params;
    const std::vector<uint8_t> good = Write(src, params);
    std::vector<uint8_t> flipped = good;
    // Every seventh byte from the middle on is changed; the last two bytes stay as written.
    for (size_t i = good.size() / 2; i < good.size() - 2; i += 7)
        flipped[i] ^= 0x5A;
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"start only", {0xFF, 0xD8, 0xFF}},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"scan cut", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() * 2 / 3))},
        {"not jpeg", std::vector<uint8_t>(200, 0x41)},
    };
    for (const auto& [name, bytes] : cases) {
        Read r = ReadBytes(bytes);
        // Each of these inputs must set the abort flag.
        EXPECT_TRUE(r.aborting) << name;
    }
    // Flipped entropy bits decode with warnings but never crash.
    Read f = ReadBytes(flipped);
    // Damaged data may either fail or decode with warnings counted in JpegWarningCount.
    EXPECT_TRUE(f.aborting || f.params.JpegWarningCount > 0);
}

// With 99 zero bytes in front, FindJpegStart and ReadJpeg must both still find the file; with 100
// in front, both must fail.
TEST(Jpeg, LeadingBytesUpToNinetyNine)
{
    TImageBitmap src = Gradient(8, 8);
    TImageParams params;
    const std::vector<uint8_t> good = Write(src, params);
    for (const size_t lead : {size_t(99), size_t(100)}) {
        std::vector<uint8_t> bytes(lead, 0);
        bytes.insert(bytes.end(), good.begin(), good.end());
        TMemoryStream s(bytes.data(), bytes.size());
        EXPECT_EQ(FindJpegStart(s) >= 0, lead < 100);
        Read r = ReadBytes(bytes);
        EXPECT_EQ(r.aborting, lead >= 100);
    }
}

// The IptcInfo round trip here relies on SaveImage and LoadImage doing what JpegBeforeWrite and
// JpegAfterRead do in IptcRoundTrip; the file type must come back as ftJpeg.
TEST(Jpeg, ThroughImageIO)
{
    test::TempDir dir;
    TImageIO io;
    *io.Bitmap() = Gradient(40, 30);
    io.Params.JpegQuality = 80;
    io.Params.IptcInfo = {{2, 80, "Author"}};
    io.SaveImage(dir / "X.JPG");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;
    TImageIO in;
    in.LoadImage(dir / "X.JPG");
    ASSERT_FALSE(in.Aborting) << in.ErrorText;
    EXPECT_EQ(in.Params.FileType, ftJpeg);
    ASSERT_EQ(in.Params.IptcInfo.size(), 1u);
    EXPECT_EQ(in.Params.IptcInfo[0].Value, "Author");
    EXPECT_EQ(in.Bitmap()->Width(), 40);
}

TEST(Jpeg, ExifOrientationTurnsThePictureUpright)
{
    // Stored 40 x 20 with orientation 6 (row 0 belongs on the right): shown
    // 20 x 40, and the EXIF saved again says 1, so no program turns it twice.
    test::TempDir dir;
    TImageIO io;
    *io.Bitmap() = Gradient(40, 20);
    io.Params.JpegQuality = 95;
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    // No thumbnail; the block carries orientation 6.
    const std::vector<uint8_t> block = ExifBlock(72, 1, 2, {});
    exif.insert(exif.end(), block.begin(), block.end());
    io.Params.JpegMarkers = {{0xE1, exif}};
    io.SaveImage(dir / "phone.jpg");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;

    TImageIO upright;
    upright.LoadImage(dir / "phone.jpg");
    ASSERT_FALSE(upright.Aborting) << upright.ErrorText;
    EXPECT_EQ(upright.Bitmap()->Width(), 20);
    EXPECT_EQ(upright.Bitmap()->Height(), 40);
    // The stored top-left corner (dark) is now the top-right one.
    const TRGB corner = upright.Bitmap()->PixelRGB(19, 0);
    EXPECT_LT(corner.r + corner.g + corner.b, 60);
    // With the orientation applied, the EXIF kept in the parameters reads 1.
    EXPECT_EQ(upright.Params.ExifTags.ExifOrientation, 1);
    upright.SaveImage(dir / "again.jpg");
    ASSERT_FALSE(upright.Aborting) << upright.ErrorText;
    TImageIO again;
    again.LoadImage(dir / "again.jpg");
    ASSERT_FALSE(again.Aborting) << again.ErrorText;
    EXPECT_EQ(again.Bitmap()->Width(), 20);
    TExifBlock x;
    ASSERT_FALSE(again.Params.JpegMarkers.empty());
    const auto& data = again.Params.JpegMarkers[0].Data;
    // Skips the 6-byte "Exif\0\0" header in front of the TIFF data.
    ASSERT_TRUE(ParseExifTiff(data.data() + 6, data.size() - 6, x));
    EXPECT_EQ(x.ExifOrientation, 1);

    // Turned off, the picture comes as stored.
    TImageIO stored;
    // JpegApplyOrientation is set before LoadImage; the EXIF value then stays 6.
    stored.Params.JpegApplyOrientation = false;
    stored.LoadImage(dir / "phone.jpg");
    ASSERT_FALSE(stored.Aborting) << stored.ErrorText;
    EXPECT_EQ(stored.Bitmap()->Width(), 40);
    EXPECT_EQ(stored.Params.ExifTags.ExifOrientation, 6);
}

} // namespace
} // namespace vt
