#include "imaging/pixeleffects.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vt::imaging {
namespace {

using test::MakeRgb;
using test::Photo;

// FNV-1a over the visible pixel bytes, row by row from the top.
uint64_t Checksum(const TImageBitmap& b)
{
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 0; y < b.Height(); ++y) {
        const uint8_t* row = b.ScanLine(y);
        for (int32_t i = 0; i < 3 * b.Width(); ++i) {
            h ^= row[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

TImageBitmap Solid(uint8_t r, uint8_t g, uint8_t b, int32_t w = 1, int32_t h = 1)
{
    return MakeRgb(w, h, [=](int32_t, int32_t) { return MakeRGB(r, g, b); });
}

TRGB After(int code, double depth, TImageBitmap image, int32_t x = 0, int32_t y = 0)
{
    EXPECT_TRUE(PixelEffect(image, code, depth));
    return image.PixelRGB(x, y);
}

// One checksum per effect code and depth on a 23 x 19 photo-like fixture.
// Generated once; the pictures were looked at enlarged (VT_DUMP_GOLDEN=dir
// writes them as PPM) before the sums were taken.
struct Golden {
    int code;
    double depth;
    uint64_t sum;
};

const Golden kGolden[] = {
    {19, 1.00, 0x8cf5faba7e9c9526ull}, // Heat
    {20, 1.00, 0x56c67b6acd8f5ecfull}, // Night
    {21, 0.75, 0x13e52fefe334f182ull}, // Ice
    {22, 1.00, 0x3a7daf84b9d5a703ull}, // Aqua
    {23, 1.00, 0x7c330b9d113d0564ull}, // Strange
    {24, 1.00, 0x4e34dbb498821c12ull}, // Darkness
    {25, 1.00, 0x549cdca443bcee9full}, // Africa
    {27, 1.00, 0xa11c4f2cae0a92b2ull}, // Rects
    {28, 1.00, 0x98fafe8a7376c438ull}, // Comic
    {29, 1.00, 0x6c995a97d4926b8full}, // Crazy Lines
    {30, 1.25, 0xd888d63348a7bb13ull}, // Black and White
    {114, 1.00, 0x8e501595efcb172bull}, // Wave
    {114, 0.37, 0xf3bc6a44c74b2688ull}, // Wave squeezed: several rows land on one
    {19, 0.40, 0x1478b26656cdc5bbull},
    {28, 2.00, 0x9a0f732da2615845ull},
};

void DumpPpm(const TImageBitmap& b, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", b.Width(), b.Height());
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const TRGB c = b.PixelRGB(x, y);
            const uint8_t px[3] = {c.r, c.g, c.b};
            std::fwrite(px, 1, 3, f);
        }
    std::fclose(f);
}

TEST(PixelEffects, GoldenChecksumPerCode)
{
    const char* dump = std::getenv("VT_DUMP_GOLDEN");
    for (const Golden& g : kGolden) {
        TImageBitmap image = Photo(23, 19);
        ASSERT_TRUE(PixelEffect(image, g.code, g.depth));
        if (dump)
            DumpPpm(image, std::string(dump) + "/" + std::to_string(g.code) + "_" + std::to_string(int(g.depth * 100)) +
                               ".ppm");
        EXPECT_EQ(Checksum(image), g.sum) << "code " << g.code << " depth " << g.depth << " got 0x" << std::hex
                                          << Checksum(image);
    }
}

TEST(PixelEffects, DepthZeroAndUnknownCodesChangeNothing)
{
    const TImageBitmap original = Photo(9, 7);
    for (int code : {19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 114}) {
        TImageBitmap image = original;
        EXPECT_TRUE(PixelEffect(image, code, 0.0));
        EXPECT_TRUE(image == original) << code;
    }
    for (int code : {0, 17, 18, 26, 31, 113, 200}) {
        TImageBitmap image = original;
        EXPECT_FALSE(IsPixelEffect(code));
        PixelEffect(image, code, 1.0);
        EXPECT_TRUE(image == original) << code;
    }
}

TEST(PixelEffects, ChannelArithmetic)
{
    // Black and White at 125: 150 x 1.25 = 187.5.
    EXPECT_EQ(After(30, 1.25, Solid(187, 187, 187)), MakeRGB(0, 0, 0));
    EXPECT_EQ(After(30, 1.25, Solid(188, 188, 188)), MakeRGB(255, 255, 255));
    EXPECT_EQ(After(30, 1.25, Solid(10, 10, 188)), MakeRGB(255, 255, 255));
    // Night at 1: 255 x 255 / 256 = 254.00390625.
    EXPECT_EQ(After(20, 1.0, Solid(255, 16, 0)), MakeRGB(254, 1, 0));
    // Night at 2: 24 x 24 / 256 / 2 = 1.125; 40 -> 3.125; 32 -> 2.0
    EXPECT_EQ(After(20, 2.0, Solid(24, 40, 32)), MakeRGB(1, 3, 2));
    // Strange with G = 0 computes with G = B = 1: R' = (sin(atan 1) 125 + 20)
    // = 108.388; G' = sin(atan 108.388) 125 + 20 = 144.995; B' = sin(atan
    // (108.388 / 144.995)) 125 + 20 = 94.87.
    EXPECT_EQ(After(23, 1.0, Solid(77, 0, 200)), MakeRGB(108, 145, 95));
    EXPECT_EQ(After(23, 1.0, Solid(77, 1, 1)), MakeRGB(108, 145, 95));
    // Darkness at 1: R' = |100 - 64| = 36, G' = B' = |36 - 64| = 28.
    EXPECT_EQ(After(24, 1.0, Solid(100, 200, 50)), MakeRGB(36, 28, 28));
    // Ice at 0.5 (d = 1): R' = 1.5 |10 - 20 - 30| = 60, G' = 1.5 |20 - 30 - 60|
    // = 105, B' = 1.5 |30 - 60 - 105| = 202.5 -> 202 (halves to even).
    EXPECT_EQ(After(21, 0.5, Solid(10, 20, 30)), MakeRGB(60, 105, 202));
    // Aqua at 1: R' = (100 - 50)^2 / 125 = 20, G' = (20 - 50)^2 / 125 = 7.2,
    // B' = (20 - 7.2)^2 / 125 = 1.31.
    EXPECT_EQ(After(22, 1.0, Solid(0, 100, 50)), MakeRGB(20, 7, 1));
    // Africa at 1: R' = 128 x 64 / 256 = 32, G' = 32 x 64 / 256 = 8,
    // B' = 8 x 32 / 256 = 1.
    EXPECT_EQ(After(25, 1.0, Solid(5, 128, 64)), MakeRGB(32, 8, 1));
    // Heat at 1: R' = 128 x 100 / 12 = 1066.7, B' = 0, G' = 128 / 1076.7:
    // clamped to 255, 0, 0.
    EXPECT_EQ(After(19, 1.0, Solid(10, 1, 1)), MakeRGB(255, 0, 0));
    // Heat at 2 (d = 0.5): R' = 128 x 4 / 12 = 42.67 -> 21.33, B' = 0, G' =
    // 128 x 4 / 52.67 = 9.72 -> 4.86.
    EXPECT_EQ(After(19, 2.0, Solid(2, 2, 0)), MakeRGB(21, 5, 0));
    // Comic at 1 on gray 100: R' = 200 x 100 / 256 = 78.125; G' = 78.125 x
    // 178.125 / 256 = 54.36; B' = 54.36 x 223.77 / 256 = 47.52; the mean of
    // 78, 54 and 48 is 60.
    EXPECT_EQ(After(28, 1.0, Solid(100, 100, 100)), MakeRGB(60, 60, 60));
}

TEST(PixelEffects, HeatWrapsEveryValueAbove32767)
{
    // R' = 128 x 255^2 / 10 = 832320 loses 25 x 32767 = 819175, leaving
    // 13145; then times 1 / 100 (depth 100): 131.45 -> 131.
    EXPECT_EQ(After(19, 100.0, Solid(255, 0, 0)), MakeRGB(131, 0, 0));
}

TEST(PixelEffects, NeighbourEffectsUseWholeColourValues)
{
    // 3 x 3 of colour value 0x000102 (R 2, G 1, B 0) with a centre of 0x000100.
    TImageBitmap image = MakeRgb(3, 3, [](int32_t x, int32_t y) {
        return x == 1 && y == 1 ? MakeRGB(0, 1, 0) : MakeRGB(2, 1, 0);
    });
    // Crazy Lines at the centre: 8 x 258 / 8 / 1 = 258 -> R 2, G 1.
    // At the corner (0, 0): neighbours 258 + 256 + 258 and five outside
    // (-1 each): 767 / 8 = 95.875 -> 96.
    TImageBitmap crazy = image;
    ASSERT_TRUE(PixelEffect(crazy, 29, 1.0));
    EXPECT_EQ(crazy.PixelRGB(1, 1), MakeRGB(2, 1, 0));
    EXPECT_EQ(crazy.PixelRGB(0, 0), MakeRGB(96, 0, 0));
    // Rects at the centre, d = 1: 256 - 4 x 258 / 4 = -2, whose low 24 bits
    // are 0xFFFFFE. At (0, 1): 258 - |256 - 1 + 258 + 258| / 4 = 65.25 -> 65.
    TImageBitmap rects = image;
    ASSERT_TRUE(PixelEffect(rects, 27, 1.0));
    EXPECT_EQ(rects.PixelRGB(1, 1), MakeRGB(0xFE, 0xFF, 0xFF));
    EXPECT_EQ(rects.PixelRGB(0, 1), MakeRGB(65, 0, 0));
}

TEST(PixelEffects, WaveMovesPixelsAlongItsSineAndKeepsTheRest)
{
    // Column 0: sin 0 = 0, so row y goes to y - 3; the last three rows are
    // not written and keep the source.
    const TImageBitmap source = test::Numbered(4, 12);
    TImageBitmap image = source;
    ASSERT_TRUE(PixelEffect(image, 114, 1.0));
    for (int32_t y = 0; y < 9; ++y)
        EXPECT_EQ(image.PixelRGB(0, y), source.PixelRGB(0, y + 3)) << y;
    for (int32_t y = 9; y < 12; ++y)
        EXPECT_EQ(image.PixelRGB(0, y), source.PixelRGB(0, y)) << y;
    // Column 1: shift -3 + 6 sin 1 = 2.05; row 0 -> 2 (rounded).
    EXPECT_EQ(image.PixelRGB(1, 2), source.PixelRGB(1, 0));
}

TEST(PixelEffects, ResultDoesNotDependOnThreadCount)
{
    const TImageBitmap original = Photo(57, 203);
    for (int code : {19, 23, 27, 29, 114}) {
        for (double depth : {1.0, 0.37, -0.5, 1e-300}) {
            const int before = SetWorkerThreads(1);
            TImageBitmap one = original;
            PixelEffect(one, code, depth);
            SetWorkerThreads(2);
            TImageBitmap two = original;
            PixelEffect(two, code, depth);
            SetWorkerThreads(before);
            EXPECT_TRUE(one == two) << code << " " << depth;
        }
    }
}

TEST(PixelEffects, TablesOfBigPicturesGiveThePixelByPixelResult)
{
    // Above 131072 pixels Aqua, Strange and Africa look their results up in a
    // table of every green and blue; a one-pixel picture is computed directly.
    const TImageBitmap big = Photo(420, 320);
    for (int code : {22, 23, 25}) {
        for (double depth : {1.0, 0.37}) {
            TImageBitmap image = big;
            ASSERT_TRUE(PixelEffect(image, code, depth));
            for (int32_t y = 0; y < big.Height(); y += 7)
                for (int32_t x = 0; x < big.Width(); x += 5) {
                    const TRGB c = big.PixelRGB(x, y);
                    ASSERT_EQ(image.PixelRGB(x, y), After(code, depth, Solid(c.r, c.g, c.b))) << code << " " << x << "," << y;
                }
        }
    }
}

TEST(PixelEffects, ProgressCanStopTheRun)
{
    const TImageBitmap source = Photo(16, 100);
    for (int code : {20, 114}) {
        TImageBitmap target = source;
        int calls = 0;
        int32_t lastTotal = 0;
        const bool done = RunPixelEffect(source, target, code, 1.0, [&](int32_t, int32_t total) {
            lastTotal = total;
            return ++calls < 5;
        });
        EXPECT_FALSE(done);
        EXPECT_EQ(calls, 5);
        EXPECT_EQ(lastTotal, code == 114 ? 200 : 100);
    }
    TImageBitmap target = source;
    int32_t last = 0;
    EXPECT_TRUE(RunPixelEffect(source, target, 20, 1.0, [&](int32_t done, int32_t) {
        last = done;
        return true;
    }));
    EXPECT_EQ(last, 100);
}

TEST(PixelEffects, RefusesPicturesThatDoNotFit)
{
    TImageBitmap gray;
    gray.Allocate(4, 4, TPixelFormat::Gray8);
    const TImageBitmap grayBefore = gray;
    EXPECT_FALSE(PixelEffect(gray, 20, 1.0));
    EXPECT_TRUE(gray == grayBefore);
    TImageBitmap empty;
    EXPECT_FALSE(PixelEffect(empty, 20, 1.0));
    const TImageBitmap source = Photo(4, 4);
    TImageBitmap smaller = Photo(3, 4);
    const TImageBitmap smallerBefore = smaller;
    EXPECT_FALSE(RunPixelEffect(source, smaller, 20, 1.0));
    EXPECT_TRUE(smaller == smallerBefore);
    // One pixel: neighbours are all outside.
    TImageBitmap one = Solid(1, 2, 3);
    for (int code : {19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 114})
        EXPECT_TRUE(PixelEffect(one, code, 1.0)) << code;
}

} // namespace
} // namespace vt::imaging
