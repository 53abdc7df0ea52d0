/*
 * Checks that TColorQuantizer picks the method the image and colour count call for (exact colours,
 * gray ramp, box splitting below 128 colours, NeuQuant from 128) and that its palettes and lookups
 * hold up. MakeImage fills an Rgb24 bitmap from a colour function, and Photo gives a textured
 * field with far more than 256 colours. Quality is measured as PSNR through ColorIndex, and
 * dithering as block-average bias, so both the palette and the lookup paths run after each
 * constructor call.
 */
#include "quantizer/quantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace vt {
namespace {

using Method = TColorQuantizer::TMethod;

// Writes each colour in blue, green, red byte order, the layout of an Rgb24 scan line, so PixelRGB
// reads back the colour the function gave.
TImageBitmap MakeImage(int w, int h, const std::function<TRGB(int, int)>& colour)
{
    TImageBitmap bmp;
    EXPECT_TRUE(bmp.Allocate(w, h, TPixelFormat::Rgb24));
    for (int y = 0; y < h; ++y) {
        uint8_t* p = bmp.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const TRGB c = colour(x, y);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
    return bmp;
}

// A smooth colour field with some texture: far more than 256 colours.
TImageBitmap Photo(int w, int h)
{
    return MakeImage(w, h, [&](int x, int y) {
        const double fx = double(x) / w, fy = double(y) / h;
        // A hash of the position gives a repeatable offset of -6 to 6 per pixel, enough to break
        // up flat areas without a random generator.
        const int noise = int((x * 7919u + y * 104729u) % 13u) - 6;
        auto clip = [](double v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 255)); };
        return MakeRGB(clip(255 * fx + noise), clip(200 * fy + 40 * std::sin(fx * 9) + noise),
                       clip(128 + 120 * std::cos((fx + fy) * 5) + noise));
    });
}

// Maps every pixel through ColorIndex, sums the squared errors over the three channels and divides
// by 3 x pixel count. An MSE of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB; a perfect match
// returns 99 rather than dividing by zero.
double Psnr(const TImageBitmap& bmp, const TColorQuantizer& q, const std::vector<TRGB>& palette)
{
    double se = 0;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            const TRGB c = bmp.PixelRGB(x, y);
            const int i = q.ColorIndex(c);
            EXPECT_GE(i, 0);
            EXPECT_LT(i, int(palette.size()));
            const TRGB p = palette[size_t(i)];
            se += double(c.r - p.r) * (c.r - p.r) + double(c.g - p.g) * (c.g - p.g) + double(c.b - p.b) * (c.b - p.b);
        }
    const double mse = se / (3.0 * bmp.Width() * bmp.Height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(Quantizer, GrayImageAt256ColoursKeepsExactLevels)
{
    // 300 columns of x % 256 make every gray level present, some twice, so the 256-colour request
    // takes the GrayRamp path and the palette must be the identity ramp.
    TImageBitmap gray = MakeImage(300, 2, [](int x, int) { const uint8_t v = uint8_t(x % 256); return MakeRGB(v, v, v); });
    std::vector<TRGB> palette;
    TColorQuantizer q(gray, 256, palette);
    EXPECT_EQ(q.Method(), Method::GrayRamp);
    ASSERT_EQ(palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[size_t(i)], MakeRGB(uint8_t(i), uint8_t(i), uint8_t(i)));
        EXPECT_EQ(q.ColorIndex(MakeRGB(uint8_t(i), uint8_t(i), uint8_t(i))), i);
    }
}

TEST(Quantizer, FewColoursAreKeptExactly)
{
    // Pure primaries would lose their top bits if a palette entry were a
    // 5-bit cell times 8.
    const TRGB colours[3] = {MakeRGB(255, 0, 0), MakeRGB(3, 250, 7), MakeRGB(255, 255, 255)};
    // (x + y) % 3 puts all three colours in the image. Sizes 3, 16, 200 and 256 reach into the
    // box-splitting and NeuQuant ranges, yet each must keep the colours exact, with entries past
    // the third black.
    TImageBitmap bmp = MakeImage(31, 17, [&](int x, int y) { return colours[(x + y) % 3]; });
    for (int n : {3, 16, 200, 256}) {
        std::vector<TRGB> palette;
        TColorQuantizer q(bmp, n, palette);
        ASSERT_EQ(palette.size(), size_t(n));
        for (const TRGB& c : colours)
            EXPECT_EQ(palette[size_t(q.ColorIndex(c))], c) << "n=" << n;
        for (size_t i = 3; i < palette.size(); ++i)
            EXPECT_EQ(palette[i], TRGB{}) << "unused entries are black";
    }
}

TEST(Quantizer, BoxSplittingStopsWhenBoxesCannotBeSplit)
{
    // 48 distinct colours, but all inside three 5-bit cells.
    const TRGB base[3] = {MakeRGB(16, 32, 64), MakeRGB(200, 8, 96), MakeRGB(120, 240, 0)};
    // Red adds 0 to 7 and green 0 to 4 to each base, so every colour stays inside its base's 5-bit
    // cell in each channel (red 16..23 and green 32..36 for the first). Asking for 16 colours can
    // then split no further than the three occupied cells.
    TImageBitmap bmp = MakeImage(48, 4, [&](int x, int y) {
        const TRGB b = base[x % 3];
        return MakeRGB(uint8_t(b.r + x / 3 % 8), uint8_t(b.g + x / 24 + y), b.b);
    });
    std::vector<TRGB> palette;
    TColorQuantizer q(bmp, 16, palette);
    EXPECT_EQ(q.Method(), Method::BoxSplit);
    EXPECT_EQ(q.BoxCount(), 3);
    ASSERT_EQ(palette.size(), 16u);
    // Each box colour is the true mean of its pixels, in its own cell.
    std::set<int> used;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            const TRGB c = bmp.PixelRGB(x, y);
            const TRGB p = palette[size_t(q.ColorIndex(c))];
            // Shifting by 3 gives the 5-bit cell: the palette colour must lie in the same cell as
            // the pixel, as the mean of that cell's pixels does.
            EXPECT_EQ(p.r >> 3, c.r >> 3);
            EXPECT_EQ(p.g >> 3, c.g >> 3);
            EXPECT_EQ(p.b >> 3, c.b >> 3);
            used.insert(q.ColorIndex(c));
        }
    // Three boxes mean exactly three palette entries are in use.
    EXPECT_EQ(used.size(), 3u);
}

struct QualityCase {
    int colors;
    Method method;
    double minPsnr;
};

// Runs once per colour count: 127 and 128 sit on either side of the switch from box splitting to
// NeuQuant, and the PSNR floors rise with the colour count.
class QuantizerQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QuantizerQuality, PhotoReducesWithUsefulQuality)
{
    const QualityCase c = GetParam();
    TImageBitmap photo = Photo(320, 240);
    std::vector<TRGB> palette;
    TColorQuantizer q(photo, c.colors, palette);
    EXPECT_EQ(q.Method(), c.method);
    ASSERT_EQ(palette.size(), size_t(c.colors));
    EXPECT_GT(Psnr(photo, q, palette), c.minPsnr);
    // Colours outside the image still map to a valid, near entry.
    const TRGB probe = MakeRGB(1, 254, 3);
    const int i = q.ColorIndex(probe);
    ASSERT_GE(i, 0);
    ASSERT_LT(i, c.colors);
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuantizerQuality,
                         ::testing::Values(QualityCase{2, Method::BoxSplit, 12}, QualityCase{16, Method::BoxSplit, 19},
                                           QualityCase{127, Method::BoxSplit, 27}, QualityCase{128, Method::NeuQuant, 29.3},
                                           QualityCase{256, Method::NeuQuant, 31.5}));

// Every size asks for 256 colours so NeuQuant runs. For 320 x 240: (998400 - 26000) / 148000 + 2 =
// 8.57, rounded to 9; a million pixels exceed the cap of 30.
TEST(Quantizer, NeuQuantSamplingFactor)
{
    struct Case {
        int w, h, factor;
    } cases[] = {
        {40, 25, 1},      // 1000 pixels: every pixel learned
        {50, 39, 1},      // 1950
        {320, 240, 9},    // Round((76800 * 13 - 26000) / 148000 + 2)
        {1000, 1000, 30}, // limited to 30
    };
    for (const Case& c : cases) {
        TImageBitmap bmp = Photo(c.w, c.h);
        std::vector<TRGB> palette;
        TColorQuantizer q(bmp, 256, palette);
        ASSERT_EQ(q.Method(), Method::NeuQuant) << c.w << "x" << c.h;
        EXPECT_EQ(q.SamplingFactor(), c.factor) << c.w << "x" << c.h;
    }
}

// Error diffusion keeps the average colour of an area where the nearest
// colour alone bands; it changes nothing where the palette holds every
// colour; hidden pixels take their index and spread no error.
TEST(Quantizer, FloydSteinbergDithering)
{
    // Smooth ramps, where the nearest colour alone leaves bands.
    const int w = 256, h = 64;
    const TImageBitmap photo =
        MakeImage(w, h, [](int x, int y) { return MakeRGB(uint8_t(255 - x), uint8_t(x / 2 + y), uint8_t(x)); });
    // Mean error of 16 x 16 block averages against the source's.
    auto blockError = [&](const std::vector<uint8_t>& indices, const std::vector<TRGB>& palette) {
        double total = 0;
        for (int by = 0; by < h; by += 16)
            for (int bx = 0; bx < w; bx += 16) {
                double d[3] = {};
                for (int y = by; y < by + 16; ++y)
                    for (int x = bx; x < bx + 16; ++x) {
                        const TRGB c = photo.PixelRGB(x, y);
                        const TRGB p = palette[indices[size_t(y) * w + size_t(x)]];
                        d[0] += c.r - p.r;
                        d[1] += c.g - p.g;
                        d[2] += c.b - p.b;
                    }
                total += (std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2])) / 256;
            }
        return total / ((w / 16) * (h / 16));
    };
    // A dense palette leaves less to gain.
    for (const auto& [colours, factor] : {std::pair{16, 0.5}, std::pair{256, 0.75}}) {
        std::vector<TRGB> palette;
        TColorQuantizer q(photo, colours, palette);
        std::vector<uint8_t> nearest(size_t(w) * h), dithered(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                nearest[size_t(y) * w + size_t(x)] = uint8_t(q.ColorIndex(photo.PixelRGB(x, y)));
        q.Dither(photo, dithered.data(), size_t(w));
        EXPECT_LT(blockError(dithered, palette), blockError(nearest, palette) * factor) << colours << " colours";
    }

    // Red takes four levels (0, 60, 120, 180) and blue nine (0..8): 36 colours, within 64. The
    // Exact method is chosen and the palette holds every pixel's colour, leaving no error to
    // diffuse.
    const TImageBitmap few = MakeImage(40, 9, [](int x, int y) { return MakeRGB(uint8_t(x / 10 * 60), 9, uint8_t(y)); });
    std::vector<TRGB> palette;
    TColorQuantizer exact(few, 64, palette);
    ASSERT_EQ(exact.Method(), Method::Exact);
    TImageMask hide;
    ASSERT_TRUE(hide.Allocate(40, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 40; ++x)
            hide.ScanLine(y)[x] = x == 5 ? 0 : 255;
    std::vector<uint8_t> indices(40 * 9, 0);
    // Index 63 lies past the 36 colours in use. Every other pixel must still map to its exact
    // colour, which would fail if the hidden column spread any error.
    exact.Dither(few, indices.data(), 40, &hide, 128, 63);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t index = indices[size_t(y) * 40 + size_t(x)];
            if (x == 5)
                EXPECT_EQ(index, 63);
            else
                EXPECT_EQ(palette[index], few.PixelRGB(x, y)) << x << "," << y;
        }
}

TEST(Quantizer, AcceptsBilevelAndTinyImages)
{
    TImageBitmap bilevel;
    ASSERT_TRUE(bilevel.Allocate(9, 3, TPixelFormat::Bilevel1));
    // 0xF0 sets four pixels of row 1, so the image holds only black and white, and each must map
    // to itself.
    bilevel.ScanLine(1)[0] = 0xF0;
    std::vector<TRGB> palette;
    TColorQuantizer q(bilevel, 16, palette);
    EXPECT_EQ(palette[size_t(q.ColorIndex(MakeRGB(255, 255, 255)))], MakeRGB(255, 255, 255));
    EXPECT_EQ(palette[size_t(q.ColorIndex(MakeRGB(0, 0, 0)))], MakeRGB(0, 0, 0));

    // One pixel of many kinds at every method boundary: no crash, valid index.
    TImageBitmap one = MakeImage(1, 1, [](int, int) { return MakeRGB(9, 8, 7); });
    // 1, 2, 127, 128 and 256 each touch a method boundary with a single-colour image.
    for (int n : {1, 2, 127, 128, 256}) {
        TColorQuantizer q1(one, n, palette);
        EXPECT_EQ(palette[size_t(q1.ColorIndex(MakeRGB(9, 8, 7)))], MakeRGB(9, 8, 7));
    }
    // A bitmap that was never allocated still yields a full 16-entry palette, and lookups return
    // index 0.
    TImageBitmap empty;
    TColorQuantizer q2(empty, 16, palette);
    EXPECT_EQ(palette.size(), 16u);
    EXPECT_EQ(q2.ColorIndex(MakeRGB(1, 2, 3)), 0);
}

} // namespace
} // namespace vt
