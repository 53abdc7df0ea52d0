// The print dialog's rules: typed numbers, the image's place on the page and
// the gamma correction.
#include "editor/dialogs/printrules.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::editor;

TEST(PrintRules, DecimalsWithCommaOrPoint)
{
    struct Case {
        const char* text;
        double fallback, want;
    } cases[] = {
        {"12,5", 0, 12.5}, {"12.5", 0, 12.5}, {" 20 ", 0, 20}, {"abc", 0, 0}, {"", 1, 1}, {"1,2,3", 1, 1}, {"0", 1, 0},
    };
    // A comma or a point serves as the decimal mark and surrounding spaces are ignored. Text that
    // does not parse, such as "1,2,3" or an empty string, returns the fallback, while "0" parses
    // to 0 rather than the fallback.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ParseDecimal(c.text, c.fallback), c.want) << c.text;
}

TEST(PrintRules, ImagePlacedOnThePage)
{
    // A4 portrait (8.27 x 11.69 in) with 20 mm margins; a 400 x 200 image at 100 dpi.
    const double W = 210 / 25.4, H = 297 / 25.4, m = 20 / 25.4;
    // A and B are the printable width and height inside the margins, in inches; the 400 x 200
    // image at 100 dpi is 4 x 2 inches.
    const double A = W - 2 * m, B = H - 2 * m;
    struct Case {
        PrintSizeMode mode;
        // h and v take 0, 1 or 2 for left, centre, right and for top, middle, bottom.
        int h, v;
        double x, y, w, hgt;
    } cases[] = {
        // Fit fills the area's width and is centred in the middle row.
        {PrintSizeMode::FitToPage, 1, 1, m, m + (B - A / 2) / 2, A, A / 2},
        {PrintSizeMode::FitToPage, 0, 0, m, m, A, A / 2},
        {PrintSizeMode::FitToPage, 2, 2, m, m + B - A / 2, A, A / 2},
        {PrintSizeMode::Normal, 0, 0, m, m, 4, 2},
        {PrintSizeMode::Normal, 2, 1, m + A - 4, m + (B - 2) / 2, 4, 2},
        {PrintSizeMode::StretchToPage, 1, 1, m, m, A, B},
        {PrintSizeMode::SpecifiedSize, 0, 2, m, m + B - 100 / 25.4, 100 / 25.4, 100 / 25.4},
    };
    for (const Case& c : cases) {
        PrintParams p;
        p.mode = c.mode;
        p.horizontal = c.h;
        p.vertical = c.v;
        // Page sizes go in as inches and the image as pixels with its two resolutions; the
        // rectangle comes back in inches.
        const PrintRect r = LayoutImage(p, W, H, 400, 200, 100, 100);
        EXPECT_NEAR(r.x, c.x, 1e-9) << int(c.mode) << c.h << c.v;
        EXPECT_NEAR(r.y, c.y, 1e-9) << int(c.mode) << c.h << c.v;
        EXPECT_NEAR(r.w, c.w, 1e-9) << int(c.mode) << c.h << c.v;
        EXPECT_NEAR(r.h, c.hgt, 1e-9) << int(c.mode) << c.h << c.v;
    }
    // Without a resolution the image counts as 96 dpi.
    PrintParams p;
    p.mode = PrintSizeMode::Normal;
    // 192 pixels at 96 dpi make 2 inches.
    EXPECT_NEAR(LayoutImage(p, W, H, 192, 96, 0, 0).w, 2.0, 1e-9);
}

TEST(PrintRules, GammaCorrectsOnlyWhenItMeansSomething)
{
    TImageBitmap b;
    b.Allocate(2, 1, TPixelFormat::Rgb24);
    uint8_t* p = b.ScanLine(0);
    p[0] = 0, p[1] = 64, p[2] = 128, p[3] = 255, p[4] = 200, p[5] = 10;
    // A gamma of 1, of 0 or below it returns false and leaves the pixels as they were.
    for (double g : {1.0, 0.0, -2.0})
        EXPECT_FALSE(ApplyPrintGamma(b, g)) << g;
    EXPECT_EQ(p[1], 64);
    ASSERT_TRUE(ApplyPrintGamma(b, 2.0));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 128);  // 255 * sqrt(64 / 255) = 127.75
    // Each channel becomes 255 x (v / 255)^(1 / gamma): 128 gives 180.7, rounded to 181, while 0
    // and 255 stay fixed.
    EXPECT_EQ(p[2], 181);
    EXPECT_EQ(p[3], 255);
    TImageBitmap bw;
    bw.Allocate(8, 1, TPixelFormat::Bilevel1);
    // A one-bit image is not corrected and returns false.
    EXPECT_FALSE(ApplyPrintGamma(bw, 2.0));
}
