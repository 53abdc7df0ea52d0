/*
 * Tests the image effects through one shared table of runners. Every effect must keep the size and
 * the Rgb24 format, and must change only pixels inside both the selection rectangle and the mask.
 * It must refuse a 1-bit image and leave it untouched, and give the same output on one thread, on
 * two threads and on a repeat. Further tests check that neutral parameters change nothing, and
 * check hand-computed results for several effects. They also compare the in-place convolution with
 * a direct per-pixel reference. Tests that change the worker count keep the value SetWorkerThreads
 * returns and pass it back afterwards.
 */
#include "helpers.h"
#include "imaging/imaging.h"

#include <gtest/gtest.h>

#include <string>

namespace vt::imaging {
namespace {

using test::MakeRgb;
using test::MaxDiff;
using test::Photo;

// Every effect with the parameters a user would pick.
struct EffectCase {
    // Label shown by SCOPED_TRACE and in failure messages.
    const char* name;
    // Runs the effect in place on the bitmap, limited to the selection; the tests pass an empty
    // selection {} for the whole image.
    std::function<bool(TImageBitmap&, const TSelection&)> run;
};

// Builds a fresh table on each call. Every entry uses parameters that visibly change a photo-like
// image, because the first test requires a nonzero difference for each one.
std::vector<EffectCase> AllEffects()
{
    return {
        {"Blur", [](TImageBitmap& b, const TSelection& s) { return Blur(b, 2, s); }},
        {"Soften", [](TImageBitmap& b, const TSelection& s) { return Soften(b, 1, s); }},
        {"Sharpen", [](TImageBitmap& b, const TSelection& s) { return Sharpen(b, 1, s); }},
        {"Emboss", [](TImageBitmap& b, const TSelection& s) { return Emboss(b, 1, s); }},
        {"EmbossColor", [](TImageBitmap& b, const TSelection& s) { return EmbossColor(b, 1, s); }},
        {"HighPass", [](TImageBitmap& b, const TSelection& s) { return HighPass(b, s); }},
        {"AntiAlias", [](TImageBitmap& b, const TSelection& s) { return AntiAlias(b, s); }},
        {"FindEdges", [](TImageBitmap& b, const TSelection& s) { return FindEdges(b, s); }},
        {"EnhanceEdge", [](TImageBitmap& b, const TSelection& s) { return EnhanceEdge(b, s); }},
        {"NeonTrace", [](TImageBitmap& b, const TSelection& s) { return NeonTrace(b, s); }},
        {"Diffuse", [](TImageBitmap& b, const TSelection& s) { return Diffuse(b, 5, s); }},
        {"Median", [](TImageBitmap& b, const TSelection& s) { return Morph(b, TMorphFilter::Median, 1, s); }},
        {"Open", [](TImageBitmap& b, const TSelection& s) { return Morph(b, TMorphFilter::Open, 2, s); }},
        {"RippleSine", [](TImageBitmap& b, const TSelection& s) { return Ripple(b, TRippleKind::Sine, 3, s); }},
        {"RippleRandom", [](TImageBitmap& b, const TSelection& s) { return Ripple(b, TRippleKind::Random, 3, s); }},
        {"Shake", [](TImageBitmap& b, const TSelection& s) { return Shake(b, TShakeDirection::UpDown, 0.05, s); }},
        {"Stretch", [](TImageBitmap& b, const TSelection& s) { return Stretch(b, TStretchCorner::DownRight, s); }},
        {"Wind", [](TImageBitmap& b, const TSelection& s) { return Wind(b, 20, s); }},
        {"Swirl", [](TImageBitmap& b, const TSelection& s) { return Swirl(b, 120, s); }},
        {"FishEye", [](TImageBitmap& b, const TSelection& s) { return FishEye(b, 1.5, s); }},
        {"TexturedGlass", [](TImageBitmap& b, const TSelection& s) { return TexturedGlass(b, 2, 5, s); }},
        {"Wave", [](TImageBitmap& b, const TSelection& s) { return Wave(b, TWaveOptions{4, 20, 30, true}, s); }},
        {"Lens", [](TImageBitmap& b, const TSelection& s) { return Lens(b, TLensOptions{}, s); }},
        {"BumpMap", [](TImageBitmap& b, const TSelection& s) { return BumpMap(b, TBumpMapOptions{}, s); }},
        {"ButtonSmooth", [](TImageBitmap& b, const TSelection& s) { return Buttonize(b, TButtonKind::Smooth, 40, 0, s); }},
        {"ButtonEllipse3", [](TImageBitmap& b, const TSelection& s) { return Buttonize(b, TButtonKind::Ellipse3, 40, 40, s); }},
        {"Tile2", [](TImageBitmap& b, const TSelection& s) { return Tile(b, 30, true, s); }},
        {"Mosaic", [](TImageBitmap& b, const TSelection& s) { return Mosaic(b, 5, 3, s); }},
        {"AddNoise", [](TImageBitmap& b, const TSelection& s) { return AddNoise(b, 30, false, s); }},
        {"ReflectLeftRight", [](TImageBitmap& b, const TSelection& s) { return ReflectLeftRight(b, s); }},
        {"MaskEllipse", [](TImageBitmap& b, const TSelection& s) { return MaskEllipse(b, MakeRGB(1, 2, 3), s); }},
        {"Colorize", [](TImageBitmap& b, const TSelection& s) { return Colorize(b, 100, -50, 20, s); }},
        {"ColorBalance", [](TImageBitmap& b, const TSelection& s) { return ColorBalance(b, 100, 0, -100, s); }},
        {"HSV", [](TImageBitmap& b, const TSelection& s) { return AdjustHSV(b, 40, 10, -10, s); }},
        {"Equalize", [](TImageBitmap& b, const TSelection& s) { return AutoEqualize(b, s); }},
        {"Posterize", [](TImageBitmap& b, const TSelection& s) { return Posterize(b, 2, s); }},
        {"Solarize", [](TImageBitmap& b, const TSelection& s) { return Solarize(b, 100, s); }},
        {"Gamma", [](TImageBitmap& b, const TSelection& s) { return TweakGamma(b, 1.5, s); }},
        {"UserFilter", [](TImageBitmap& b, const TSelection& s) {
             // A 5x5 kernel of ones with divisor 25 and offset 0, in the field order the
             // convolution reference below relies on, so each pixel becomes the average of its 25
             // neighbours.
             return UserFilter(b, TKernel{5, std::vector<int>(25, 1), 25, 0}, s);
         }},
    };
}

// For each effect there are three checks. The whole-image run must keep 48x36 Rgb24 and alter
// something. The run with a selection must leave every unselected pixel untouched. A 1-bit image
// must be refused and stay equal to its copy.
TEST(Effects, ChangeOnlyTheSelectionAndKeepSizeAndFormat)
{
    const TImageBitmap src = Photo(48, 36);
    // Read below as left, top, right, bottom with right and bottom exclusive, so this covers x
    // 7..39 and y 5..29.
    const TRect rect{7, 5, 40, 30};
    TImageMask mask;
    // The mask starts all zero, and only the block x 12..29, y 10..19 becomes 255. That block lies
    // wholly inside rect, so it is the whole effective selection; pixels inside rect but masked 0
    // must stay unchanged.
    mask.Allocate(48, 36, 0);
    for (int y = 10; y < 20; ++y)
        for (int x = 12; x < 30; ++x)
            mask.ScanLine(y)[x] = 255;
    for (const auto& e : AllEffects()) {
        SCOPED_TRACE(e.name);
        TImageBitmap whole = src;
        ASSERT_TRUE(e.run(whole, {}));
        EXPECT_EQ(whole.Width(), 48);
        EXPECT_EQ(whole.Height(), 36);
        EXPECT_EQ(whole.PixelFormat(), TPixelFormat::Rgb24);
        EXPECT_GT(MaxDiff(whole, src), 0) << "the effect did nothing";

        TImageBitmap part = src;
        ASSERT_TRUE(e.run(part, TSelection{rect, &mask}));
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 48; ++x) {
                // A pixel is selected only when it is inside the half-open rectangle and its mask
                // value is exactly 255. Selected pixels are not checked, since the effect may or
                // may not change them.
                const bool selected = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom &&
                                      mask.ScanLine(y)[x] == 255;
                if (!selected) {
                    // ASSERT ends the whole test at the first changed pixel, with its coordinates
                    // in the message.
                    ASSERT_EQ(part.PixelRGB(x, y), src.PixelRGB(x, y)) << x << "," << y;
                }
            }

        // 1-bit images are refused and left alone.
        TImageBitmap bits = test::Bilevel(9, 9, [](int x, int y) { return (x ^ y) & 1; });
        const TImageBitmap bitsBefore = bits;
        EXPECT_FALSE(e.run(bits, {}));
        // Relies on TImageBitmap equality, so format, size and pixels must all be unchanged after
        // the refusal.
        EXPECT_TRUE(bits == bitsBefore);
    }
}

// Each effect runs on three copies: one with one thread, one with two threads, and a second
// two-thread run. All three must match, so neither the splitting of work nor state left by an
// earlier call may change the output. This holds for the random effects too.
TEST(Effects, SameResultOnOneAndTwoThreadsAndOnRepeat)
{
    const TImageBitmap src = Photo(90, 70);
    for (const auto& e : AllEffects()) {
        TImageBitmap one = src, two = src, again = src;
        // The previous count is restored after the three runs so later tests see the original
        // setting.
        const int old = SetWorkerThreads(1);
        e.run(one, {});
        SetWorkerThreads(2);
        e.run(two, {});
        e.run(again, {});
        SetWorkerThreads(old);
        EXPECT_TRUE(one == two) << e.name;
        EXPECT_TRUE(two == again) << e.name;
    }
}

// Each parameter value here should act as an identity. The run must succeed and the image must
// match the source exactly, except for two 180-degree hue turns, which are allowed a difference of
// 1.
TEST(Effects, NeutralParametersChangeNothing)
{
    const TImageBitmap src = Photo(40, 30);
    const std::pair<const char*, std::function<bool(TImageBitmap&)>> cases[] = {
        {"Blur 0", [](TImageBitmap& b) { return Blur(b, 0); }},
        {"Sharpen 0", [](TImageBitmap& b) { return Sharpen(b, 0); }},
        {"Emboss 0", [](TImageBitmap& b) { return Emboss(b, 0); }},
        {"Diffuse 0", [](TImageBitmap& b) { return Diffuse(b, 0); }},
        {"Brightness/Contrast 0", [](TImageBitmap& b) { return BrightnessContrast(b, 0, 0); }},
        {"Gamma 1", [](TImageBitmap& b) { return TweakGamma(b, 1.0); }},
        {"Colorize 0", [](TImageBitmap& b) { return Colorize(b, 0, 0, 0); }},
        {"ColorBalance 0", [](TImageBitmap& b) { return ColorBalance(b, 0, 0, 0); }},
        {"RGB 0", [](TImageBitmap& b) { return AdjustRGB(b, 0, 0, 0); }},
        {"HSV 0", [](TImageBitmap& b) { return AdjustHSV(b, 0, 0, 0); }},
        {"HSL 0", [](TImageBitmap& b) { return AdjustHSL(b, 0, 0, 0); }},
        {"HSL hue 360", [](TImageBitmap& b) { return AdjustHSL(b, 180, 0, 0) && AdjustHSL(b, 180, 0, 0); }},
        {"Posterize 8", [](TImageBitmap& b) { return Posterize(b, 8); }},
        {"Solarize 255", [](TImageBitmap& b) { return Solarize(b, 255); }},
        {"Identity kernel", [](TImageBitmap& b) { return Convolve(b, TKernel{3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 0}); }},
        {"Swirl 0", [](TImageBitmap& b) { return Swirl(b, 0); }},
        {"FishEye 0", [](TImageBitmap& b) { return FishEye(b, 0); }},
        {"Wave 0", [](TImageBitmap& b) { return Wave(b, TWaveOptions{0, 50, 0, false}); }},
        {"Lens 1", [](TImageBitmap& b) { return Lens(b, TLensOptions{-1, -1, -1, 1.0}); }},
        {"BumpMap 0", [](TImageBitmap& b) { return BumpMap(b, TBumpMapOptions{135, 45, 0}); }},
        {"Buttonize 0", [](TImageBitmap& b) { return Buttonize(b, TButtonKind::Simple, 0, 40); }},
        {"Tile 100", [](TImageBitmap& b) { return Tile(b, 100, true); }},
        {"Noise 0", [](TImageBitmap& b) { return AddNoise(b, 0, false); }},
        {"Shake 0", [](TImageBitmap& b) { return Shake(b, TShakeDirection::LeftRight, 0.0); }},
        {"Mosaic 1", [](TImageBitmap& b) { return Mosaic(b, 1, 1); }},
    };
    for (const auto& [name, run] : cases) {
        TImageBitmap b = src;
        ASSERT_TRUE(run(b)) << name;
        EXPECT_LE(MaxDiff(b, src), std::string(name) == "HSL hue 360" ? 1 : 0) << name;
    }
}

TEST(Effects, KnownValues)
{
    // A single white dot on black: the blur spreads it with weights 1 2 1.
    TImageBitmap dot = MakeRgb(5, 5, [](int x, int y) { return x == 2 && y == 2 ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0); });
    // Radius 1 acts as weights 1 2 1 in each direction, 16 in all, rounded to nearest. The centre
    // gets 2x2 = 4, an edge neighbour 2x1 = 2 and a corner 1x1 = 1.
    Blur(dot, 1);
    EXPECT_EQ(dot.PixelRGB(2, 2).r, 64);  // 255 x 4 / 16 = 63.75
    EXPECT_EQ(dot.PixelRGB(1, 2).r, 32);  // 255 x 2 / 16 = 31.875
    EXPECT_EQ(dot.PixelRGB(1, 1).r, 16);  // 255 / 16 = 15.9
    // (0,0) is two pixels from the dot, outside the 3x3 reach, so it stays black.
    EXPECT_EQ(dot.PixelRGB(0, 0).r, 0);
    // Blur and the other symmetric kernels keep mirror symmetry.
    const TImageBitmap src = Photo(33, 21);
    // Each operation must commute with a horizontal flip to within 1. The unary + turns each
    // captureless lambda into a plain function pointer, so the braced list has a single element
    // type.
    for (auto f : {+[](TImageBitmap& b) { return Blur(b, 2); }, +[](TImageBitmap& b) { return Sharpen(b, 1); },
                   +[](TImageBitmap& b) { return Morph(b, TMorphFilter::Median, 1); },
                   +[](TImageBitmap& b) { return Swirl(b, 0) && FishEye(b, 1.0); }}) {
        TImageBitmap a = src, m = src;
        f(a);
        FlipHorizontal(a);
        FlipHorizontal(m);
        f(m);
        EXPECT_LE(MaxDiff(a, m), 1);
    }
    // Mosaic blocks hold their average.
    TImageBitmap stripes = MakeRgb(4, 2, [](int x, int) { return MakeRGB(uint8_t(x * 10), 0, 0); });
    // The columns have red 0, 10, 20, 30, and the 2x2 blocks average to (0+10)/2 = 5 and (20+30)/2
    // = 25 in both rows.
    Mosaic(stripes, 2, 2);
    EXPECT_EQ(stripes.PixelRGB(0, 1).r, 5);
    EXPECT_EQ(stripes.PixelRGB(3, 0).r, 25);
    // Reflect copies the left half mirrored onto the right half.
    TImageBitmap row = MakeRgb(5, 1, [](int x, int) { return MakeRGB(uint8_t(x), 0, 0); });
    // The reds 0 1 2 3 4 become 0 1 2 1 0, that is min(x, 4 - x).
    ReflectLeftRight(row);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(row.PixelRGB(x, 0).r, std::min(x, 4 - x));
    // Noise depends on the seed only.
    TImageBitmap n1 = src, n2 = src, n3 = src;
    // The fourth argument {} selects the whole image and the fifth is the seed. Equal seeds must
    // give equal images, and seed 2 must give a different one.
    AddNoise(n1, 50, true, {}, 1);
    AddNoise(n2, 50, true, {}, 1);
    AddNoise(n3, 50, true, {}, 2);
    EXPECT_TRUE(n1 == n2);
    EXPECT_FALSE(n1 == n3);
    // Solarize inverts above the threshold; posterize to one bit gives 0 or 255.
    TImageBitmap levels = MakeRgb(3, 1, [](int x, int) { return MakeRGB(uint8_t(x * 100), 127, 128); });
    TImageBitmap sol = levels;
    // With threshold 100, red 100 stays 100 because it is not above the threshold, and red 200
    // becomes 255 - 200 = 55.
    Solarize(sol, 100);
    EXPECT_EQ(sol.PixelRGB(1, 0).r, 100);
    EXPECT_EQ(sol.PixelRGB(2, 0).r, 55);
    // One bit per channel splits at the middle. At pixel 0, red 0 and green 127 go to 0, while
    // blue 128 goes to 255.
    Posterize(levels, 1);
    EXPECT_EQ(levels.PixelRGB(0, 0), MakeRGB(0, 0, 255));
    // Out-of-range parameters are refused.
    TImageBitmap b = src;
    // Every call here must fail and leave b unchanged, which the last check confirms. They are
    // Diffuse 21, Ripple 0, a Mosaic block of 0, an even 4x4 kernel, and a 3x3 kernel with only
    // two coefficients.
    EXPECT_FALSE(Diffuse(b, 21));
    EXPECT_FALSE(Ripple(b, TRippleKind::Sine, 0));
    EXPECT_FALSE(Mosaic(b, 0, 5));
    EXPECT_FALSE(Convolve(b, TKernel{4, std::vector<int>(16, 1), 1, 0}));
    EXPECT_FALSE(Convolve(b, TKernel{3, {1, 2}, 1, 0}));
    EXPECT_TRUE(b == src);
}

TEST(Effects, EqualizeSpreadsTheHistogram)
{
    TImageBitmap narrow = MakeRgb(16, 16, [](int x, int y) {
        // Gray levels 100..149 repeat over the 256 pixels. After equalization the darkest must map
        // to 0 and the brightest to 255.
        const uint8_t v = uint8_t(100 + (x + y * 16) % 50);
        return MakeRGB(v, v, v);
    });
    ASSERT_TRUE(AutoEqualize(narrow));
    int lo = 255, hi = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            lo = std::min<int>(lo, narrow.PixelRGB(x, y).r);
            hi = std::max<int>(hi, narrow.PixelRGB(x, y).r);
        }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    // Contrast -100 flattens to mid-gray; 100 thresholds at the middle.
    TImageBitmap c = Photo(10, 10);
    // Contrast -100 must turn any pixel into 128. Contrast 100 must send 125 to 0 and 130 to 255.
    Contrast(c, -100);
    EXPECT_EQ(c.PixelRGB(3, 3), MakeRGB(128, 128, 128));
    TImageBitmap t = MakeRgb(2, 1, [](int x, int) { return x ? MakeRGB(130, 130, 130) : MakeRGB(125, 125, 125); });
    Contrast(t, 100);
    EXPECT_EQ(t.PixelRGB(0, 0).r, 0);
    EXPECT_EQ(t.PixelRGB(1, 0).r, 255);
}

} // namespace
} // namespace vt::imaging

namespace vt::imaging {
namespace {

// The in-place convolution against a plain one that reads a separate copy,
// for every kernel size, with rectangles that start and end inside the image,
// on one to three threads.
TEST(Effects, ConvolutionMatchesAPlainReference)
{
    const TImageBitmap src = Photo(37, 53);
    for (int size : {3, 5, 7})
        for (int threads : {1, 2, 3})
            for (const TRect rect : {TRect{}, TRect{3, 4, 30, 50}, TRect{0, 20, 37, 22}}) {
                // Divisor 7, offset 3. The coefficients (i*5)%9-3 run from -3 to 5, so sums can
                // fall outside 0..255 and must be clamped.
                TKernel k{size, {}, 7, 3};
                for (int i = 0; i < size * size; ++i)
                    k.coefficients.push_back((i * 5) % 9 - 3);
                TImageBitmap b = src;
                const int old = SetWorkerThreads(threads);
                ASSERT_TRUE(Convolve(b, k, TSelection{rect, nullptr}));
                SetWorkerThreads(old);
                // An empty rectangle stands for the whole 37x53 image.
                const TRect r = rect.Empty() ? TRect{0, 0, 37, 53} : rect;
                const int rad = size / 2;
                for (int y = 0; y < 53; ++y)
                    for (int x = 0; x < 37; ++x) {
                        const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                        TRGB want = src.PixelRGB(x, y);
                        if (in) {
                            int sum[3] = {0, 0, 0};
                            for (int dy = -rad; dy <= rad; ++dy)
                                for (int dx = -rad; dx <= rad; ++dx) {
                                    // Neighbours past the border repeat the edge pixel through
                                    // clamped coordinates. All reads come from the untouched src,
                                    // so the in-place result must equal a convolution of a copy.
                                    const TRGB p = src.PixelRGB(std::clamp(x + dx, 0, 36), std::clamp(y + dy, 0, 52));
                                    const int c = k.coefficients[size_t((dy + rad) * size + dx + rad)];
                                    sum[0] += c * p.b; sum[1] += c * p.g; sum[2] += c * p.r;
                                }
                            // The sum is divided by 7, offset by 3, rounded half up with floor(x +
                            // 0.5) and clamped to a byte. For example, -10 gives floor(-1.43 + 3 +
                            // 0.5) = 2.
                            auto v = [&](int s) { return ClampByte(std::floor(double(s) / 7 + 3 + 0.5)); };
                            want = TRGB{v(sum[0]), v(sum[1]), v(sum[2])};
                        }
                        ASSERT_EQ(b.PixelRGB(x, y), want) << size << " " << threads << " " << x << "," << y;
                    }
            }
}

} // namespace
} // namespace vt::imaging
