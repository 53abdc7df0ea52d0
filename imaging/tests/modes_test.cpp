/*
 * Checks the mode commands of the imaging library on small hand-built bitmaps whose expected
 * pixels can be worked out by hand. The commands covered are thresholding to 1 bit, gray
 * conversion, negatives, bit-depth changes, colour reduction and channel splitting. Each test
 * builds its input with the shared helpers, runs one command and compares pixels or return values.
 * Selections, wrong formats and wrong sizes show when a command refuses and leaves its target as
 * it was.
 */
#include "helpers.h"
#include "imaging/imaging.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace vt::imaging {
namespace {

using test::MakeRgb;
using test::White;

TEST(Modes, ThresholdRule)
{
    const TImageBitmap grays = MakeRgb(5, 1, [](int x, int) {
        const uint8_t v[] = {0, 127, 128, 254, 255};
        return MakeRGB(v[x], v[x], v[x]);
    });
    // Each row gives a threshold and which of the five grays come out white. A pixel is white when
    // its value is at least T, so T = 128 makes 128 white but 127 black, and T = 0 makes every
    // gray white.
    struct { int t; bool white[5]; } cases[] = {
        {0, {true, true, true, true, true}},
        {128, {false, false, true, true, true}},
        {129, {false, false, false, true, true}},
        {255, {false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        TImageBitmap out;
        // The result is allocated at the source's size and in 1-bit format before the call, since
        // a result of another size is refused (see small below).
        out.Allocate(5, 1, TPixelFormat::Bilevel1);
        ASSERT_TRUE(ThresholdInto(grays, c.t, out));
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(White(out, x, 0), c.white[x]) << "T=" << c.t << " x=" << x;
    }
    // The sum of the channels decides: (255, 0, 129) has sum 384 = 3 x 128.
    const TImageBitmap mixed = MakeRgb(1, 1, [](int, int) { return MakeRGB(255, 0, 129); });
    TImageBitmap out;
    out.Allocate(1, 1, TPixelFormat::Bilevel1);
    ThresholdInto(mixed, 128, out);
    EXPECT_TRUE(White(out, 0, 0));
    // At T = 129 the bound is 3 x 129 = 387, above the sum of 384, so the same pixel turns black.
    ThresholdInto(mixed, 129, out);
    EXPECT_FALSE(White(out, 0, 0));

    // Gray8 input compares its single byte with T directly: 99 falls below 100 and 100 reaches it.
    TImageBitmap gray;
    gray.Allocate(2, 1, TPixelFormat::Gray8);
    gray.ScanLine(0)[0] = 99;
    gray.ScanLine(0)[1] = 100;
    ThresholdInto(gray, 100, out = {});
    out.Allocate(2, 1, TPixelFormat::Bilevel1);
    ASSERT_TRUE(ThresholdInto(gray, 100, out));
    EXPECT_FALSE(White(out, 0, 0));
    EXPECT_TRUE(White(out, 1, 0));

    // Other formats leave the result alone; a result of the wrong size is refused.
    TImageBitmap pal;
    pal.Allocate(2, 1, TPixelFormat::Palette8);
    // 0x40 is a marker byte; finding it unchanged proves the refused Palette8 call wrote nothing.
    out.ScanLine(0)[0] = 0x40;
    EXPECT_FALSE(ThresholdInto(pal, 100, out));
    EXPECT_EQ(out.ScanLine(0)[0], 0x40);
    TImageBitmap small;
    small.Allocate(1, 1, TPixelFormat::Bilevel1);
    // small is 1 x 1 while gray is 2 x 1, so the size check refuses it.
    EXPECT_FALSE(ThresholdInto(gray, 100, small));
}

TEST(Modes, GrayNegativeAndBitDepths)
{
    TImageBitmap b = MakeRgb(3, 1, [](int x, int) {
        const TRGB c[] = {MakeRGB(255, 0, 0), MakeRGB(0, 255, 0), MakeRGB(10, 20, 30)};
        return c[x];
    });
    // ConvertToGray keeps Rgb24 and writes the luminance into all three channels, using weights
    // 0.299, 0.587 and 0.114 rounded to the nearest byte.
    TImageBitmap g = b;
    ASSERT_TRUE(ConvertToGray(g));
    EXPECT_EQ(g.PixelFormat(), TPixelFormat::Rgb24);
    EXPECT_EQ(g.PixelRGB(0, 0), MakeRGB(76, 76, 76));    // 0.299 x 255 = 76.2
    EXPECT_EQ(g.PixelRGB(1, 0), MakeRGB(150, 150, 150)); // 0.587 x 255 = 149.7
    EXPECT_EQ(g.PixelRGB(2, 0), MakeRGB(18, 18, 18));    // 2.99 + 11.74 + 3.42 = 18.15

    // Negative takes each channel from 255, so (10, 20, 30) becomes (245, 235, 225), and applying
    // it twice must give back exactly the original.
    TImageBitmap n = b;
    ASSERT_TRUE(Negative(n));
    EXPECT_EQ(n.PixelRGB(2, 0), MakeRGB(245, 235, 225));
    Negative(n);
    EXPECT_TRUE(n == b);

    // White where x + y is a multiple of 3; nine pixels at one bit each need more than one byte,
    // so the inversion is checked past the first byte.
    TImageBitmap bits = test::Bilevel(9, 2, [](int x, int y) { return (x + y) % 3 == 0; });
    TImageBitmap inv = bits;
    ASSERT_TRUE(Negative(inv));
    for (int x = 0; x < 9; ++x)
        EXPECT_NE(White(inv, x, 1), White(bits, x, 1));
    EXPECT_FALSE(ConvertToGray(inv)); // colour commands leave 1-bit images alone

    // Pixel (0, 0) is white and (1, 0) black in bits; going to 24 bits and back to 1 bit with the
    // default arguments must restore exactly the original bits.
    TImageBitmap rgb = bits;
    ASSERT_TRUE(ConvertTo24Bit(rgb));
    EXPECT_EQ(rgb.PixelFormat(), TPixelFormat::Rgb24);
    EXPECT_EQ(rgb.PixelRGB(0, 0), MakeRGB(255, 255, 255));
    EXPECT_EQ(rgb.PixelRGB(1, 0), MakeRGB(0, 0, 0));
    ASSERT_TRUE(ConvertTo1Bit(rgb));
    EXPECT_TRUE(rgb == bits);

    // Error diffusion of 50 % gray gives about half white pixels.
    TImageBitmap mid = MakeRgb(64, 64, [](int, int) { return MakeRGB(128, 128, 128); });
    // Floyd-Steinberg passes each pixel's rounding error to its neighbours, so flat 128 gray gives
    // about 2048 of 4096 pixels white, within 128.
    ASSERT_TRUE(ConvertTo1Bit(mid, 128, TBilevelMethod::FloydSteinberg));
    int whites = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            whites += White(mid, x, y);
    EXPECT_NEAR(whites, 64 * 32, 64 * 2);
}

TEST(Modes, SelectionLimitsTheChange)
{
    const TImageBitmap src = test::Photo(20, 10);
    TImageBitmap r = src;
    // TRect{5, 2, 8, 4} covers columns 5 to 7 of rows 2 and 3, as the inRect test below shows:
    // right and bottom are excluded.
    ASSERT_TRUE(Negative(r, TSelection{TRect{5, 2, 8, 4}, nullptr}));
    TImageMask mask;
    // The mask starts at 0 everywhere; 255 at (3, 7) selects that pixel fully and 128 at (4, 7)
    // about half.
    mask.Allocate(20, 10, 0);
    mask.ScanLine(7)[3] = 255;
    mask.ScanLine(7)[4] = 128;
    TImageBitmap m = src;
    ASSERT_TRUE(ConvertToGray(m, TSelection{{}, &mask}));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inRect = x >= 5 && x < 8 && y >= 2 && y < 4;
            const TRGB s = src.PixelRGB(x, y);
            EXPECT_EQ(r.PixelRGB(x, y), inRect ? MakeRGB(255 - s.r, 255 - s.g, 255 - s.b) : s);
            // The two masked pixels are skipped here and checked separately below.
            if (y != 7 || (x != 3 && x != 4)) {
                EXPECT_EQ(m.PixelRGB(x, y), s);
            }
        }
    const uint8_t l = Luminance(src.PixelRGB(3, 7).r, src.PixelRGB(3, 7).g, src.PixelRGB(3, 7).b);
    EXPECT_EQ(m.PixelRGB(3, 7), MakeRGB(l, l, l));
    // A half-selected pixel lands between.
    const TRGB s4 = src.PixelRGB(4, 7);
    const uint8_t l4 = Luminance(s4.r, s4.g, s4.b);
    // A mask value of 128 blends about halfway between the source and its gray; the tolerance of 1
    // allows for rounding.
    EXPECT_NEAR(m.PixelRGB(4, 7).r, (s4.r + l4) / 2, 1);
    // A mask of the wrong size or a rectangle off the image changes nothing.
    TImageMask wrong;
    wrong.Allocate(3, 3);
    TImageBitmap w = src;
    EXPECT_FALSE(Negative(w, TSelection{{}, &wrong}));
    // This rectangle lies wholly outside the 20 x 10 image; both refused calls must leave w equal
    // to src.
    EXPECT_FALSE(Negative(w, TSelection{TRect{30, 30, 40, 40}, nullptr}));
    EXPECT_TRUE(w == src);
}

TEST(Modes, ReduceColors)
{
    const TImageBitmap src = test::Photo(40, 30);
    TImageBitmap b = src;
    ASSERT_TRUE(ReduceColors(b, 16));
    // Distinct colours are counted as 24-bit keys, so any result with 16 or fewer colours passes.
    std::set<uint32_t> colours;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TRGB c = b.PixelRGB(x, y);
            colours.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    EXPECT_LE(colours.size(), 16u);
    TImageBitmap pal;
    // The palette result's index bytes must all be below the 16 colours asked for.
    ASSERT_TRUE(ReduceToPalette(src, 16, pal, true));
    EXPECT_EQ(pal.PixelFormat(), TPixelFormat::Palette8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_LT(pal.ScanLine(y)[x], 16);
    // 16 colours are accepted while 1 and 257 are refused.
    EXPECT_FALSE(ReduceColors(b, 1));
    EXPECT_FALSE(ReduceColors(b, 257));
}

TEST(Channels, SplitRgbAndHsv)
{
    const TImageBitmap src = MakeRgb(2, 1, [](int x, int) { return x ? MakeRGB(10, 20, 30) : MakeRGB(255, 0, 0); });
    TImageBitmap a, b, c;
    // Each channel comes back as a gray Rgb24 image carrying the channel value in all three bytes.
    ASSERT_TRUE(SplitChannels(src, TChannelSpace::RGB, a, b, c));
    EXPECT_EQ(a.PixelRGB(1, 0), MakeRGB(10, 10, 10));
    EXPECT_EQ(b.PixelRGB(1, 0), MakeRGB(20, 20, 20));
    EXPECT_EQ(c.PixelRGB(1, 0), MakeRGB(30, 30, 30));
    ASSERT_TRUE(SplitChannels(src, TChannelSpace::HSV, a, b, c));
    EXPECT_EQ(a.PixelRGB(0, 0), MakeRGB(0, 0, 0));       // hue 0
    EXPECT_EQ(b.PixelRGB(0, 0), MakeRGB(255, 255, 255)); // fully saturated
    EXPECT_EQ(c.PixelRGB(0, 0), MakeRGB(255, 255, 255)); // full value
    // (10, 20, 30) has hue 210 degrees; scaled to a byte that is 210 / 360 x 255 = 148.75, stored
    // as 149, and its value is the maximum, 30.
    EXPECT_EQ(a.PixelRGB(1, 0).r, 149);                  // 210 degrees
    EXPECT_EQ(c.PixelRGB(1, 0).r, 30);
    EXPECT_EQ(a.Width(), 2);
    const TImageBitmap bits = test::Bilevel(2, 2, [](int, int) { return true; });
    // An all-white 1-bit image is refused, as the other colour commands refuse 1-bit input.
    EXPECT_FALSE(SplitChannels(bits, TChannelSpace::RGB, a, b, c));

    // Colour space round trips.
    for (int v = 0; v < 256; v += 15) {
        // r rises, g falls and b = 7v mod 256 jumps around, so the samples cover many hues; both
        // round trips must return the exact bytes.
        const uint8_t r = uint8_t(v), g = uint8_t(255 - v), bl = uint8_t((v * 7) & 255);
        double h, s, l;
        uint8_t r2, g2, b2;
        RgbToHsv(r, g, bl, h, s, l);
        HsvToRgb(h, s, l, r2, g2, b2);
        EXPECT_EQ(std::tie(r, g, bl), std::tie(r2, g2, b2));
        RgbToHsl(r, g, bl, h, s, l);
        HslToRgb(h, s, l, r2, g2, b2);
        EXPECT_EQ(std::tie(r, g, bl), std::tie(r2, g2, b2));
    }
}

} // namespace
} // namespace vt::imaging
