/*
 * Checks the resampling filters: kernel values at sample points, exact output size, that flat
 * colour survives every filter, and identity at the same size for the interpolating filters. It
 * also checks simple averaging and replication, 1-bit input, and that results do not change with
 * the worker thread count. The size helpers for percentages, millimetres and DPI adjustment are
 * tested last.
 */
#include "helpers.h"
#include "imaging/imaging.h"

#include <gtest/gtest.h>

namespace vt::imaging {
namespace {

using test::MaxDiff;

// The ten filters that the flat-colour and thread-count tests loop over; a filter left out of this
// list is not covered by them.
constexpr TResampleFilter kAllFilters[] = {
    TResampleFilter::None,    TResampleFilter::Triangle, TResampleFilter::Hermite, TResampleFilter::Bell,
    TResampleFilter::BSpline, TResampleFilter::Lanczos3, TResampleFilter::Mitchell, TResampleFilter::Nearest,
    TResampleFilter::Linear,  TResampleFilter::FastLinear,
};

TEST(Resample, KernelsMatchTheirPublishedValues)
{
    // Each case gives a kernel value at distance x. The triangle 1 - |x| gives 0.75 at 0.25, and
    // Lanczos3 at 0.5 is sinc(0.5) x sinc(0.5 / 3) = 0.6366 x 0.9549 = 0.6079. Nearest is 1 below
    // 0.5 and 0 at 0.5.
    struct { TResampleFilter f; double x, v; } cases[] = {
        {TResampleFilter::Triangle, 0.25, 0.75},   {TResampleFilter::Hermite, 0.5, 0.5},
        {TResampleFilter::Bell, 0.0, 0.75},        {TResampleFilter::Bell, 1.0, 0.125},
        {TResampleFilter::BSpline, 0.0, 2.0 / 3},  {TResampleFilter::BSpline, 1.0, 1.0 / 6},
        {TResampleFilter::Lanczos3, 0.0, 1.0},     {TResampleFilter::Lanczos3, 2.0, 0.0},
        {TResampleFilter::Lanczos3, 0.5, 0.6079271018540267},
        {TResampleFilter::Mitchell, 0.0, 8.0 / 9}, {TResampleFilter::Mitchell, 1.0, 1.0 / 18},
        {TResampleFilter::Nearest, 0.49, 1.0},     {TResampleFilter::Nearest, 0.5, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(FilterKernel(c.f, c.x), c.v, 1e-9) << int(c.f) << " at " << c.x;
}

TEST(Resample, EveryFilterGivesTheSizeAndKeepsFlatColour)
{
    const TImageBitmap flat = test::MakeRgb(37, 23, [](int, int) { return MakeRGB(200, 100, 7); });
    // Sizes cover the same size, shrinking, enlarging, a single pixel, and one axis stretched
    // while the other is squeezed. A flat colour must come out exact, so the weights of every
    // output pixel must sum to one, edges included.
    const std::pair<int, int> sizes[] = {{37, 23}, {10, 6}, {100, 61}, {1, 1}, {74, 5}};
    for (TResampleFilter f : kAllFilters)
        for (auto [w, h] : sizes) {
            TImageBitmap b = flat;
            ASSERT_TRUE(Resample(b, w, h, f)) << int(f);
            ASSERT_EQ(b.Width(), w);
            ASSERT_EQ(b.Height(), h);
            EXPECT_EQ(b.PixelFormat(), TPixelFormat::Rgb24);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(b.PixelRGB(x, y), MakeRGB(200, 100, 7)) << int(f) << " " << w << "x" << h;
        }
}

TEST(Resample, InterpolatingFiltersAreIdentityAtTheSameSize)
{
    const TImageBitmap src = test::Photo(31, 17);
    // These seven must reproduce the picture byte for byte at the same size. BSpline, whose kernel
    // is still 1/6 at distance 1 per the table above, mixes in neighbours and so changes it.
    for (TResampleFilter f : {TResampleFilter::None, TResampleFilter::Triangle, TResampleFilter::Hermite,
                              TResampleFilter::Lanczos3, TResampleFilter::Nearest, TResampleFilter::Linear,
                              TResampleFilter::FastLinear}) {
        TImageBitmap b = src;
        ASSERT_TRUE(Resample(b, 31, 17, f));
        EXPECT_TRUE(b == src) << int(f);
    }
    // The smoothing ones blur even at the same size, but stay close.
    TImageBitmap b = src;
    Resample(b, 31, 17, TResampleFilter::BSpline);
    EXPECT_FALSE(b == src);
}

TEST(Resample, HalvingAveragesAndDoublingReplicates)
{
    // Columns 0, 100, 0, 100 ...: halving with the box or tent filter averages pairs.
    const TImageBitmap stripes =
        test::MakeRgb(8, 2, [](int x, int) { return x % 2 ? MakeRGB(100, 100, 100) : MakeRGB(0, 0, 0); });
    // Nearest halving 8 columns to 4 averages one black and one 100 column into 50 for each output
    // pixel.
    TImageBitmap b = stripes;
    Resample(b, 4, 2, TResampleFilter::Nearest);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(b.PixelRGB(x, 0).r, 50);
    TImageBitmap r = test::Numbered(3, 2);
    const TImageBitmap src = r;
    // Doubling 3 x 2 to 6 x 4 with None copies each source pixel into a 2 x 2 block, so output (x,
    // y) takes source (x / 2, y / 2).
    Resample(r, 6, 4, TResampleFilter::None);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(r.PixelRGB(x, y), src.PixelRGB(x / 2, y / 2));
}

TEST(Resample, OneBitImages)
{
    // Columns 0 to 4 are white. None keeps Bilevel1, so at double size the white ends at column 9.
    // Triangle gives Rgb24, whose outer columns stay pure white and pure black.
    TImageBitmap bits = test::Bilevel(10, 4, [](int x, int) { return x < 5; });
    TImageBitmap kept = bits;
    ASSERT_TRUE(Resample(kept, 20, 8, TResampleFilter::None));
    EXPECT_EQ(kept.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_TRUE(test::White(kept, 9, 7));
    EXPECT_FALSE(test::White(kept, 10, 0));
    ASSERT_TRUE(Resample(bits, 5, 2, TResampleFilter::Triangle));
    EXPECT_EQ(bits.PixelFormat(), TPixelFormat::Rgb24);
    EXPECT_EQ(bits.PixelRGB(0, 0), MakeRGB(255, 255, 255));
    EXPECT_EQ(bits.PixelRGB(4, 0), MakeRGB(0, 0, 0));
}

TEST(Resample, ThreadCountDoesNotChangeResults)
{
    // 211 x 173 to 97 x 301 shrinks one axis and enlarges the other, and the byte-exact comparison
    // means splitting the work between threads must not change any rounding.
    const TImageBitmap src = test::Photo(211, 173);
    for (TResampleFilter f : kAllFilters) {
        TImageBitmap one = src, two = src;
        // SetWorkerThreads returns the previous count, which is restored so that later tests run
        // with it.
        const int old = SetWorkerThreads(1);
        Resample(one, 97, 301, f);
        SetWorkerThreads(2);
        Resample(two, 97, 301, f);
        SetWorkerThreads(old);
        EXPECT_TRUE(one == two) << int(f);
    }
}

TEST(Resample, SizeRules)
{
    EXPECT_EQ(PercentOf(101, 50), 50); // 50.5 rounds to even
    EXPECT_EQ(PercentOf(51, 50), 26);  // 25.5 rounds to even
    EXPECT_EQ(PercentOf(200, 150), 300);
    // 100 mm at 300 dpi is 100 / 25.4 x 300 = 1181.1, giving 1181. 640 px at 72 dpi is 640 / 72 x
    // 25.4 = 225.8, giving 225, so the pixels-to-millimetres direction truncates.
    EXPECT_EQ(MillimetresToPixels(100, 300), 1181);
    // A DPI of 0 falls back to kFallbackDpi, and 25.4 mm, one inch, then gives exactly that many
    // pixels.
    EXPECT_EQ(MillimetresToPixels(25.4, 0), kFallbackDpi);
    EXPECT_EQ(PixelsToMillimetres(640, 72), 225);

    TDpiAdjustment a;
    // Equal DPIs need no adjustment and a zero DPI is refused; both return false.
    EXPECT_FALSE(AdjustDpiSize(100, 50, 72, 72, a));
    EXPECT_FALSE(AdjustDpiSize(100, 50, 0, 72, a));
    // 100 x 50 at 200 x 100 dpi: the height doubles to 100 and dpiY becomes 200.
    ASSERT_TRUE(AdjustDpiSize(100, 50, 200, 100, a)); // wide: the height follows
    EXPECT_EQ(a.width, 100);
    EXPECT_EQ(a.height, 100);
    EXPECT_EQ(a.dpiY, 200);
    // 50 x 100 at 200 x 100 dpi: the width halves to 25 and dpiX drops to 100.
    ASSERT_TRUE(AdjustDpiSize(50, 100, 200, 100, a)); // tall: the width follows
    EXPECT_EQ(a.width, 25);
    EXPECT_EQ(a.dpiX, 100);

    TImageBitmap b = test::Bilevel(10, 5, [](int x, int) { return x & 1; });
    TImageMask mask;
    mask.Allocate(10, 5, 77);
    int32_t dx = 100, dy = 50;
    // At 100 x 50 dpi the image and its mask both double in height to 10. The image stays
    // Bilevel1, the new mask rows carry 77, and dy comes back as 100.
    ASSERT_TRUE(AutoAdjustDpi(b, &mask, dx, dy, false));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_EQ(b.Height(), 10);
    EXPECT_EQ(mask.Height(), 10);
    EXPECT_EQ(mask.ScanLine(9)[9], 77);
    EXPECT_EQ(dy, 100);
}

} // namespace
} // namespace vt::imaging
