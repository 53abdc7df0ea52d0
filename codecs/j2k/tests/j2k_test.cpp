/*
 * Checks the JPEG 2000 reader and writer by round trips in memory and against the OpenJPEG
 * command-line tools and ImageMagick's convert, skipping a test when its tool is not installed.
 * Write and ReadBytes point a ProgressRecord at local flags, so every failure shows up as an
 * aborting flag plus error text. The cases cover lossless colour and gray files, files made by
 * opj_compress, the component transform with opacity, palettes, encoder options, bilevel and
 * 12-bit samples, and damaged or hostile input.
 */
#include "imageio/imageio.h"
#include "j2k/j2k.h"
#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace vt {
namespace {

// Each pixel is three bytes with blue first, the order ReadJ2000 writes. The three channels follow
// different formulas (x * 9 wraps, so x = 30 gives 14), so a swapped or shifted channel changes
// the result.
TImageBitmap Pattern(int32_t w, int32_t h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = uint8_t(x * 9), p[1] = uint8_t(y * 5), p[2] = uint8_t(x ^ y);
        }
    return b;
}

// The bytes are returned even after a failure; EXPECT_FALSE only records it. params is passed by
// reference because WriteJ2000 may rewrite BitsPerSample and J2000ColorSpace for a bilevel bitmap.
std::vector<uint8_t> Write(TImageBitmap& bmp, TImageParams& params, int32_t format)
{
    TMemoryStream out;
    bool aborting = false;
    std::string error;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &error;
    WriteJ2000(out, bmp, params, format, p);
    EXPECT_FALSE(aborting) << error;
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// Holds all that ReadJ2000 fills, plus the flag and text that the ProgressRecord points at while
// the call runs.
struct Read {
    TImageBitmap bitmap;
    TImageParams params;
    TImageMask mask;
    bool aborting = false;
    std::string error;
};

// A mask is always passed, so a picture with opacity fills it. With preview set, only the header
// is read: params are filled and the bitmap stays unallocated.
Read ReadBytes(const std::vector<uint8_t>& bytes, bool preview = false)
{
    Read r;
    TMemoryStream s(bytes.data(), bytes.size());
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    ReadJ2000(s, r.bitmap, r.params, preview, p, &r.mask);
    return r;
}

// PPM/PGM as written by opj_decompress (with a comment line), expanded to
// RGB triples.
bool ParsePnm(const std::string& pnm, int& w, int& h, std::string& rgb)
{
    // After the maxval token, pos rests on the single whitespace byte that ends the header, so the
    // body starts at pos + 1. Only maxval 255 is accepted.
    size_t pos = 0;
    // Skips whitespace and whole '#' comment lines before each token.
    auto token = [&]() {
        while (pos < pnm.size()) {
            if (pnm[pos] == '#')
                pos = pnm.find('\n', pos);
            else if (std::isspace(static_cast<unsigned char>(pnm[pos])))
                ++pos;
            else
                break;
        }
        const size_t start = pos;
        while (pos < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[pos])))
            ++pos;
        return pnm.substr(start, pos - start);
    };
    const std::string magic = token();
    w = std::atoi(token().c_str());
    h = std::atoi(token().c_str());
    const int max = std::atoi(token().c_str());
    if (max != 255 || pos >= pnm.size())
        return false;
    const std::string body = pnm.substr(pos + 1);
    if (magic == "P6" && body.size() == size_t(w) * h * 3) {
        rgb = body;
        return true;
    }
    // Gray bytes are tripled so that both PNM kinds are compared in the same red, green, blue
    // order.
    if (magic == "P5" && body.size() == size_t(w) * h) {
        rgb.clear();
        for (char c : body)
            rgb.append(3, c);
        return true;
    }
    return false;
}

TEST(J2k, LosslessFilesDecodeWithOpjDecompress)
{
    if (!test::HaveTool("opj_decompress"))
        GTEST_SKIP() << "opj_decompress is not installed";
    test::TempDir dir;
    struct Case { int32_t format; uint8_t space; const char* ext; const char* out; };
    // Space 1 writes three sRGB components and space 0 writes one gray component. Only the colour
    // files can match the source exactly, because the gray conversion drops colour.
    const Case cases[] = {{ftJp2, 1, ".jp2", ".ppm"}, {ftJ2k, 1, ".j2k", ".ppm"}, {ftJp2, 0, ".jp2", ".pgm"}};
    TImageBitmap src = Pattern(45, 29);
    for (const Case& c : cases) {
        TImageParams params;
        params.J2000ColorSpace = c.space;
        const std::vector<uint8_t> file = Write(src, params, c.format);
        TMemoryStream s(file.data(), file.size());
        EXPECT_EQ(c.format == ftJp2 ? IsJp2(s) : IsJ2k(s), true);
        const std::string in = dir / (std::string("a") + c.ext), out = dir / (std::string("a") + c.out);
        test::WriteFile(in, file);
        ASSERT_EQ(test::RunTool({"opj_decompress", "-quiet", "-i", in, "-o", out}), 0);
        int w = 0, h = 0;
        std::string rgb;
        const std::vector<uint8_t> pnm = test::ReadFile(out);
        ASSERT_TRUE(ParsePnm(std::string(pnm.begin(), pnm.end()), w, h, rgb));
        ASSERT_EQ(w, 45);
        ASSERT_EQ(h, 29);
        Read r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << r.error;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto* d = reinterpret_cast<const uint8_t*>(rgb.data()) + (size_t(y) * w + x) * 3;
                ASSERT_EQ(r.bitmap.PixelRGB(x, y), MakeRGB(d[0], d[1], d[2])) << x << "," << y;
                // Lossless colour must also equal the source pixel for pixel, not just agree with
                // opj_decompress.
                if (c.space == 1)
                    ASSERT_EQ(r.bitmap.PixelRGB(x, y), src.PixelRGB(x, y));
            }
    }
}

TEST(J2k, ReadsFilesMadeByOpjCompress)
{
    if (!test::HaveTool("opj_compress"))
        GTEST_SKIP() << "opj_compress is not installed";
    test::TempDir dir;
    TImageBitmap src = Pattern(40, 24);
    // PPM stores red, green, blue, which is the reverse of the bitmap's byte order.
    std::string ppm = "P6\n40 24\n255\n";
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const TRGB c = src.PixelRGB(x, y);
            ppm += char(c.r), ppm += char(c.g), ppm += char(c.b);
        }
    test::WriteFile(dir / "in.ppm", ppm);
    for (const char* name : {"o.jp2", "o.j2k"}) {
        // "-n 3" asks for three resolution levels instead of the tool's default. The default
        // encoding is lossless, so the bitmap must come back unchanged.
        ASSERT_EQ(test::RunTool({"opj_compress", "-i", dir / "in.ppm", "-o", dir / name, "-n", "3"}), 0);
        Read r = ReadBytes(test::ReadFile(dir / name));
        ASSERT_FALSE(r.aborting) << name << r.error;
        EXPECT_EQ(r.params.SamplesPerPixel, 3);
        EXPECT_EQ(r.params.BitsPerSample, 8);
        EXPECT_TRUE(r.bitmap == src) << name;
    }
}

TEST(J2k, ComponentTransformAlphaAndPaletteMatchOpjDecompress)
{
    if (!test::HaveTool("opj_decompress") || !test::HaveTool("convert"))
        GTEST_SKIP() << "opj_decompress or ImageMagick is not installed";
    test::TempDir dir;
    // Four components through the reversible colour transform (the fourth
    // is opacity), as a code stream and as a JP2; and a palette JP2.
    struct Case { const char* file; bool alpha; } cases[] = {
        {"rgba-mct.j2k", true}, {"rgba-mct.jp2", true}, {"palette.jp2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = test::DataDir() / c.file;
        const std::string png = dir / "ref.png";
        ASSERT_EQ(test::RunTool({"opj_decompress", "-quiet", "-i", path.string(), "-o", png}), 0);
        std::string rgb, alpha;
        // "-alpha off" drops opacity, so the reference holds exactly three bytes per pixel.
        ASSERT_EQ(test::RunTool({"convert", png, "-alpha", "off", "-depth", "8", "rgb:-"}, &rgb), 0);
        Read r = ReadBytes(test::ReadFile(path));
        ASSERT_FALSE(r.aborting) << r.error;
        ASSERT_EQ(rgb.size(), size_t(r.bitmap.Width()) * r.bitmap.Height() * 3);
        size_t i = 0;
        for (int y = 0; y < r.bitmap.Height(); ++y)
            for (int x = 0; x < r.bitmap.Width(); ++x, i += 3)
                ASSERT_EQ(r.bitmap.PixelRGB(x, y), MakeRGB(uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])))
                    << x << "," << y;
        // The palette file must give no mask, since a looked-up picture never takes an alpha
        // component, and must report its 16 entries.
        if (!c.alpha) {
            EXPECT_TRUE(r.mask.Empty());
            EXPECT_EQ(r.params.ColorMapCount, 16);
            continue;
        }
        ASSERT_EQ(test::RunTool({"convert", png, "-alpha", "extract", "-depth", "8", "gray:-"}, &alpha), 0);
        ASSERT_EQ(r.mask.Width(), r.bitmap.Width());
        for (int y = 0; y < r.mask.Height(); ++y)
            for (int x = 0; x < r.mask.Width(); ++x)
                ASSERT_EQ(r.mask.ScanLine(y)[x], uint8_t(alpha[size_t(y) * r.mask.Width() + x])) << x << "," << y;
    }
}

// With SamplesPerPixel 1 and colour output, WriteJ2000 uses max(8, 4) = 8 bits per channel. At 4
// bits a channel value of 200 would be stored as 200 * 15 / 255 = 11 and come back changed.
TEST(J2k, PalettePictureKeepsItsColours)
{
    // A picture read from a 4-bit palette file, saved in colour: each
    // channel needs 8 bits, not the 4 of the indices.
    TImageBitmap src;
    ASSERT_TRUE(src.Allocate(32, 8, TPixelFormat::Rgb24));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = src.ScanLine(y) + 3 * x;
            // k takes 16 values, so the picture has exactly the 16 colours that a 4-bit palette
            // can hold.
            const int k = (x + y) % 16;
            p[0] = uint8_t(k * 13 + 7), p[1] = uint8_t(250 - k * 9), p[2] = uint8_t(k * 17);
        }
    TImageParams params;
    params.BitsPerSample = 4;
    params.SamplesPerPixel = 1;
    params.ColorMapCount = 16;
    params.J2000ColorSpace = 1;
    Read r = ReadBytes(Write(src, params, ftJp2));
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.params.BitsPerSample, 8);
    EXPECT_TRUE(r.bitmap == src);
}

TEST(J2k, OptionsText)
{
    TImageParams params;
    // The default rate of 1 prints in shortest form as "1", with no decimals.
    EXPECT_EQ(J2000Options(params), "rate=1 prg=lrcp");
    params.J2000Rate = 0.5;
    EXPECT_EQ(J2000Options(params), "rate=0.5 prg=lrcp");
    params.J2000Rate = 0.125;
    params.J2000ProgressionOrder = 1;
    EXPECT_EQ(J2000Options(params), "rate=0.125 prg=rlcp");

    // A lower rate gives a smaller file.
    TImageBitmap src = Pattern(64, 64);
    TImageParams lossless, lossy;
    lossy.J2000Rate = 0.1;
    // ApplyOptions turns rate 0.1 into a compression ratio of 10, while the default rate of 1
    // stays lossless.
    EXPECT_LT(Write(src, lossy, ftJ2k).size(), Write(src, lossless, ftJ2k).size());
}

TEST(J2k, BilevelAndSixteenBits)
{
    TImageBitmap bw;
    bw.Allocate(20, 10, TPixelFormat::Bilevel1);
    // Sets the bits for pixels 8 to 15 of row 4.
    bw.ScanLine(4)[1] = 0xFF;
    TImageParams params;
    Read r = ReadBytes(Write(bw, params, ftJp2));
    // WriteJ2000 forces one gray 1-bit component for a Bilevel1 bitmap. Reading one 1-bit
    // component then gives Bilevel1 again.
    EXPECT_EQ(params.BitsPerSample, 1);
    EXPECT_EQ(params.J2000ColorSpace, 0);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_TRUE(r.bitmap == bw);

    TImageBitmap src = Pattern(16, 16);
    TImageParams deep;
    deep.BitsPerSample = 12;
    // With 12 bits, m is 4095, so a value of 1 is written as 4095 / 255 = 16 after truncation.
    Read d = ReadBytes(Write(src, deep, ftJ2k));
    ASSERT_FALSE(d.aborting);
    EXPECT_EQ(d.params.BitsPerSample, 12);
    // Both conversions truncate: a sample may come back one level lower.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const int diff = int(src.ScanLine(y)[x]) - int(d.bitmap.ScanLine(y)[x]);
            ASSERT_TRUE(diff == 0 || diff == 1) << x << "," << y;
        }
}

TEST(J2k, BrokenStreamsAbort)
{
    TImageBitmap src = Pattern(64, 64);
    TImageParams params;
    const std::vector<uint8_t> good = Write(src, params, ftJ2k);
    std::vector<uint8_t> garbled = good;
    // Every third byte from offset 60 onward is overwritten, which damages the coded data and not
    // the main header at its start.
    for (size_t i = 60; i < garbled.size(); i += 3)
        garbled[i] = 0xFF;
    // "empty" and "not j2k" fail the signature check. "signature only" passes that check but has
    // no header to read. "cut" ends partway through the data.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"signature only", {255, 79, 255, 81}},
        {"cut", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"not j2k", std::vector<uint8_t>(100, 7)},
    };
    for (const auto& [name, bytes] : cases) {
        Read r = ReadBytes(bytes);
        EXPECT_TRUE(r.aborting) << name;
    }
    ReadBytes(garbled); // may decode to noise, must not crash
    // A preview of a sound file reads the header alone, yet reports the full width.
    Read p = ReadBytes(good, true);
    EXPECT_FALSE(p.aborting);
    EXPECT_EQ(p.params.Width, 64);

    // 186 bytes declaring 21847 tiles (the fuzzer's find): refused before the
    // decoder sets up hundreds of megabytes of tile records, also for a
    // header-only read.
    const std::vector<uint8_t> tiles = test::ReadFile(test::DataDir() / "fuzz" / "many-tiles-tiny-file.j2k");
    ASSERT_EQ(tiles.size(), 186u);
    // TilesFitTheData runs before the header is read, so a preview is refused too. The 186 bytes
    // can hold at most 186 / 14 = 13 tile-parts, and the error text names the declared count.
    for (bool preview : {true, false}) {
        Read r = ReadBytes(tiles, preview);
        EXPECT_TRUE(r.aborting);
        EXPECT_NE(r.error.find("21847 tiles"), std::string::npos) << r.error;
    }
}

} // namespace
} // namespace vt
