/*
 * Checks where an image sits on a sheet of paper, how ComposePaper crops or fills around it, and
 * the reduced paper preview. PaperOrigin gives the image's top-left corner in paper coordinates,
 * which is negative on an axis where the image is larger than the paper. ComposePaper copies the
 * covered part at that origin and fills the rest with the paper colour.
 */
#include "helpers.h"
#include "imaging/imaging.h"

#include <gtest/gtest.h>

namespace vt::imaging {
namespace {

TEST(Paper, OriginOfEveryPlacement)
{
    // For a 100 x 50 image on 60 x 60 paper the spare room is -40 across and 10 down: left and top
    // give 0, centre gives half (-20 or 5), and right and bottom give all of it.
    struct { TPlacement p; int x, y; } cases[] = {
        {TPlacement::TopLeft, 0, 0},        {TPlacement::TopCenter, -20, 0},      {TPlacement::TopRight, -40, 0},
        {TPlacement::CenterLeft, 0, 5},     {TPlacement::Centered, -20, 5},       {TPlacement::CenterRight, -40, 5},
        {TPlacement::BottomLeft, 0, 10},    {TPlacement::BottomCenter, -20, 10},  {TPlacement::BottomRight, -40, 10},
    };
    for (const auto& c : cases) {
        int32_t x = 0, y = 0;
        PaperOrigin(60, 60, 100, 50, c.p, x, y); // a 100 x 50 image on a 60 x 60 paper
        EXPECT_EQ(x, c.x) << int(c.p);
        EXPECT_EQ(y, c.y) << int(c.p);
    }
    int32_t x = 0, y = 0;
    PaperOrigin(10, 10, 7, 13, TPlacement::Centered, x, y); // 1.5 and -1.5 truncate toward zero
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, -1);
}

TEST(Paper, ComposeCropsAndFills)
{
    const TImageBitmap src = test::Numbered(100, 50);
    const TRGB paper = MakeRGB(1, 2, 3);
    TImageBitmap out;
    ASSERT_TRUE(ComposePaper(src, 60, 60, paper, TPlacement::Centered, out));
    ASSERT_EQ(out.Width(), 60);
    ASSERT_EQ(out.Height(), 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            // Centered puts the image at (-20, 5). Every column is covered because the image is
            // wider, but only rows 5 to 54 are, and paper (x, y) shows source (x + 20, y - 5).
            const bool covered = y >= 5 && y < 55;
            ASSERT_EQ(out.PixelRGB(x, y), covered ? src.PixelRGB(x + 20, y - 5) : paper) << x << "," << y;
        }
    // On 130 x 40 paper BottomRight gives origin (30, -10): column 29 is bare paper, paper (30, 0)
    // shows source row 10, and the bottom-right corners coincide.
    ASSERT_TRUE(ComposePaper(src, 130, 40, paper, TPlacement::BottomRight, out));
    EXPECT_EQ(out.PixelRGB(29, 0), paper);
    EXPECT_EQ(out.PixelRGB(30, 0), src.PixelRGB(0, 10));
    EXPECT_EQ(out.PixelRGB(129, 39), src.PixelRGB(99, 49));
    // Entirely off the paper is impossible by the placement rule; same size is a copy.
    ASSERT_TRUE(ComposePaper(src, 100, 50, paper, TPlacement::TopRight, out));
    EXPECT_TRUE(out == src);

    // Twelve black 1-bit pixels centred on 20 x 5 paper land at origin (4, 1), covering columns 4
    // to 15 of rows 1 to 3. With white paper the result stays Bilevel1 and is white elsewhere.
    const TImageBitmap bits = test::Bilevel(12, 3, [](int, int) { return false; });
    ASSERT_TRUE(ComposePaper(bits, 20, 5, MakeRGB(255, 255, 255), TPlacement::Centered, out));
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_TRUE(test::White(out, 3, 2));
    EXPECT_FALSE(test::White(out, 4, 1));
    EXPECT_FALSE(test::White(out, 15, 3));
    EXPECT_TRUE(test::White(out, 16, 3));
    EXPECT_TRUE(test::White(out, 10, 0));
}

TEST(Paper, Preview)
{
    // A white 636 x 175 image gives a 318 x 87 preview, matching a scale of 0.5 with truncation.
    // The outermost pixels at two corners are black while those one step inside stay white.
    const TImageBitmap white = test::MakeRgb(636, 175, [](int, int) { return MakeRGB(255, 255, 255); });
    TImageBitmap prev;
    ASSERT_TRUE(PaperPreview(white, kPaperPreviewWidth, kPaperPreviewHeight, prev));
    EXPECT_EQ(prev.Width(), 318);
    EXPECT_EQ(prev.Height(), 87); // 175 x 0.5 truncated
    EXPECT_EQ(prev.PixelRGB(0, 0), MakeRGB(0, 0, 0));
    EXPECT_EQ(prev.PixelRGB(317, 86), MakeRGB(0, 0, 0));
    EXPECT_EQ(prev.PixelRGB(1, 1), MakeRGB(255, 255, 255));
    EXPECT_EQ(prev.PixelRGB(316, 85), MakeRGB(255, 255, 255));
}

} // namespace
} // namespace vt::imaging
