/*
 * Tests the geometric operations. Flips and quarter turns are checked pixel for pixel against a
 * table that maps each result position to its source. The checks run on a colour image with alpha
 * and on 1-bit images wider than a byte. Quarter turns must compose back to the original image.
 * Arbitrary rotation is checked for output size, background fill, turning direction, mirror
 * symmetry, keeping the 1-bit format, and giving the same result on any worker thread count.
 */
#include "helpers.h"
#include "imaging/imaging.h"

#include <gtest/gtest.h>

namespace vt::imaging {
namespace {

using test::Bilevel;
using test::MaxDiff;
using test::Numbered;
using test::White;

// Each operation as the source pixel it puts at (x, y) of the result, for a
// W x H source; checked on colour, 1-bit (wider than a byte) and alpha.
struct GeometryCase {
    const char* name;
    bool (*op)(TImageBitmap&);
    // True when the result is H x W instead of W x H.
    bool swapsSides;
    // Gives the source pixel that lands at result (x, y) for a source W wide and H high.
    std::pair<int, int> (*from)(int x, int y, int W, int H);
};

const GeometryCase kGeometryCases[] = {
    {"FlipHorizontal", FlipHorizontal, false, [](int x, int y, int W, int) { return std::pair{W - 1 - x, y}; }},
    {"FlipVertical", FlipVertical, false, [](int x, int y, int, int H) { return std::pair{x, H - 1 - y}; }},
    // Counter-clockwise: the right column becomes the top row.
    {"Rotate90", Rotate90, true, [](int x, int y, int W, int) { return std::pair{W - 1 - y, x}; }},
    {"Rotate180", Rotate180, false, [](int x, int y, int W, int H) { return std::pair{W - 1 - x, H - 1 - y}; }},
    {"Rotate270", Rotate270, true, [](int x, int y, int, int H) { return std::pair{y, H - 1 - x}; }},
};

TEST(Geometry, FlipsAndQuarterTurnsMovePixelsExactly)
{
    const TImageBitmap src = Numbered(5, 3);
    TImageBitmap alphaSrc = src;
    alphaSrc.CreateAlpha();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            alphaSrc.AlphaLine(y)[x] = uint8_t(x * 10 + y);
    // Width 11 makes each row span two bytes, so bits must move correctly across the byte
    // boundary.
    const TImageBitmap bitsSrc = Bilevel(11, 3, [](int x, int y) { return (x * 3 + y * 5) % 7 < 3; });
    for (const auto& c : kGeometryCases) {
        SCOPED_TRACE(c.name);
        TImageBitmap b = alphaSrc, bits = bitsSrc;
        ASSERT_TRUE(c.op(b));
        ASSERT_TRUE(c.op(bits));
        ASSERT_EQ(b.Width(), c.swapsSides ? 3 : 5);
        ASSERT_EQ(b.Height(), c.swapsSides ? 5 : 3);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const auto [sx, sy] = c.from(x, y, 5, 3);
                ASSERT_EQ(b.PixelRGB(x, y), src.PixelRGB(sx, sy)) << x << "," << y;
                ASSERT_EQ(b.AlphaLine(y)[x], sx * 10 + sy);
            }
        ASSERT_EQ(bits.PixelFormat(), TPixelFormat::Bilevel1);
        ASSERT_EQ(bits.Width(), c.swapsSides ? 3 : 11);
        for (int y = 0; y < bits.Height(); ++y)
            for (int x = 0; x < bits.Width(); ++x) {
                const auto [sx, sy] = c.from(x, y, 11, 3);
                ASSERT_EQ(White(bits, x, y), White(bitsSrc, sx, sy)) << x << "," << y;
            }
    }
}

TEST(Geometry, QuarterTurnsComposeToIdentity)
{
    const TImageBitmap src = Numbered(67, 131); // more than one tile
    TImageBitmap b = src;
    ASSERT_TRUE(Rotate90(b));
    ASSERT_TRUE(Rotate270(b));
    EXPECT_TRUE(b == src);
    // A turn by 90 and back restores the source. Then 540 degrees is one and a half turns and must
    // equal Rotate180.
    ASSERT_TRUE(Rotate(b, 90, true, {}));
    ASSERT_TRUE(Rotate(b, -90, true, {}));
    EXPECT_TRUE(b == src);
    ASSERT_TRUE(Rotate(b, 540, false, {}));
    TImageBitmap half = src;
    Rotate180(half);
    EXPECT_TRUE(b == half);
    TImageBitmap gray;
    gray.Allocate(9, 4, TPixelFormat::Gray8);
    // The top-right value at (8,0) must reach (0,0), the same counter-clockwise mapping as for
    // colour.
    gray.ScanLine(0)[8] = 200;
    ASSERT_TRUE(Rotate90(gray));
    EXPECT_EQ(gray.ScanLine(0)[0], 200);
    TImageBitmap empty;
    // An empty bitmap is refused.
    EXPECT_FALSE(Rotate90(empty));
}

TEST(Geometry, ArbitraryRotationSizeAndBackground)
{
    int32_t w = 0, h = 0;
    RotatedSize(100, 50, 30, w, h);
    EXPECT_EQ(w, 112); // 100 cos 30 + 50 sin 30 = 111.6
    EXPECT_EQ(h, 94);  // 100 sin 30 + 50 cos 30 = 93.3
    RotatedSize(100, 50, 90, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);

    const TRGB red = MakeRGB(255, 0, 0), bg = MakeRGB(0, 0, 255);
    for (bool aa : {false, true}) {
        TImageBitmap b = test::MakeRgb(100, 50, [&](int, int) { return red; });
        ASSERT_TRUE(Rotate(b, 30, aa, bg));
        EXPECT_EQ(b.Width(), 112);
        EXPECT_EQ(b.Height(), 94);
        EXPECT_EQ(b.PixelFormat(), TPixelFormat::Rgb24);
        // The corners of the larger canvas lie outside the turned rectangle and take the
        // background colour, while the centre (56,47) stays red, with and without aa.
        EXPECT_EQ(b.PixelRGB(0, 0), bg);
        EXPECT_EQ(b.PixelRGB(111, 93), bg);
        EXPECT_EQ(b.PixelRGB(56, 47), red);
    }
    // Counter-clockwise: the top-right corner of a wide image rises to the top.
    TImageBitmap mark = test::MakeRgb(60, 20, [](int x, int y) {
        return x >= 50 && y < 10 ? MakeRGB(0, 255, 0) : MakeRGB(0, 0, 0);
    });
    ASSERT_TRUE(Rotate(mark, 45, false, MakeRGB(255, 255, 255)));
    int topGreen = mark.Height(), bottomGreen = 0;
    for (int y = 0; y < mark.Height(); ++y)
        for (int x = 0; x < mark.Width(); ++x)
            if (mark.PixelRGB(x, y) == MakeRGB(0, 255, 0)) {
                topGreen = std::min(topGreen, y);
                bottomGreen = std::max(bottomGreen, y);
            }
    // All green must stay in the upper half and reach row 0.
    EXPECT_LT(bottomGreen, mark.Height() / 2);
    EXPECT_EQ(topGreen, 0);
}

TEST(Geometry, RotationIsMirrorSymmetric)
{
    // Turning by a and mirroring equals mirroring and turning by -a.
    const TImageBitmap src = test::Photo(41, 23);
    for (bool aa : {false, true}) {
        TImageBitmap a = src, b = src;
        Rotate(a, 33, aa, MakeRGB(9, 9, 9));
        FlipHorizontal(a);
        FlipHorizontal(b);
        Rotate(b, -33, aa, MakeRGB(9, 9, 9));
        // With aa the two results may differ by at most 1 per channel. Without aa the per-channel
        // limit is lifted, but fewer than 1 pixel in 50 may differ.
        EXPECT_LE(MaxDiff(a, b), aa ? 1 : 255) << aa;
        if (!aa) {
            // Nearest sampling may round half-way points differently on the
            // mirrored side; nearly all pixels still agree.
            int differ = 0;
            for (int y = 0; y < a.Height(); ++y)
                for (int x = 0; x < a.Width(); ++x)
                    differ += !(a.PixelRGB(x, y) == b.PixelRGB(x, y));
            EXPECT_LT(differ, a.Width() * a.Height() / 50);
        }
    }
}

TEST(Geometry, OneBitRotationStaysOneBit)
{
    // An all-black 20x10 image on a white background. After turning, the corner must be white, the
    // centre black, and the format still Bilevel1.
    TImageBitmap b = Bilevel(20, 10, [](int, int) { return false; });
    ASSERT_TRUE(Rotate(b, 20, true, MakeRGB(255, 255, 255)));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_TRUE(White(b, 0, 0));
    EXPECT_FALSE(White(b, b.Width() / 2, b.Height() / 2));
}

TEST(Geometry, ThreadCountDoesNotChangeResults)
{
    // Odd sizes of 301x157. Both the arbitrary rotation and Rotate90 must give equal images on one
    // and two threads, and the original count is restored at the end.
    const TImageBitmap src = test::Photo(301, 157);
    TImageBitmap one = src, two = src;
    const int old = SetWorkerThreads(1);
    Rotate(one, 17.5, true, MakeRGB(1, 2, 3));
    SetWorkerThreads(2);
    Rotate(two, 17.5, true, MakeRGB(1, 2, 3));
    EXPECT_TRUE(one == two);
    one = src; two = src;
    SetWorkerThreads(1);
    Rotate90(one);
    SetWorkerThreads(2);
    Rotate90(two);
    EXPECT_TRUE(one == two);
    SetWorkerThreads(old);
}

} // namespace
} // namespace vt::imaging
