/*
 * Checks the rule objects behind several editor dialogs without any widgets: new-image presets,
 * sizes and canvas colour, paper-size placement and composition, resampling sizes, custom rotation
 * angles and thresholding to one bit a pixel. Each test sets public fields or calls setters on a
 * rules object, then calls Recompute or a conversion where the object needs one. It then compares
 * the derived fields against hand-worked numbers. The new-image tests show the order the rules
 * need: fields first, then Recompute, then read sizes and texts. Table-driven tests stream each
 * row's input into the failure message so a failing row can be told apart.
 */
#include "editor/dialogs/dialogrules.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::editor;
using RU = NewImageRules::ResolutionUnit;

namespace {
// Gives the preset's position in PresetNames, or the list's size when the name is absent; callers
// catch that by asserting the index is below 18.
int PresetIndex(const std::string& name)
{
    const auto& n = NewImageRules::PresetNames();
    return int(std::find(n.begin(), n.end(), name) - n.begin());
}
} // namespace

TEST(NewImage, PresetSizes)
{
    // Sizes in inches or cm are truncated to whole pixels. A4 at 72 pixels an inch is 21 / 2.54 x
    // 72 = 595.3 by 29.7 / 2.54 x 72 = 841.9, giving 595 x 841. Four by six inches at 10 pixels a
    // cm is 101.6 x 152.4, giving 101 x 152. Pixel presets ignore the resolution and its unit.
    const struct { const char* preset; int r; RU unit; int w, h; } cases[] = {
        {"A4  21 x 29.7 Cm", 72, RU::PixelsPerInch, 595, 841},
        {"Photo Size  3.5 x 5 Inches", 72, RU::PixelsPerInch, 252, 360},
        {"Letter  8.5 x 11 Inches", 300, RU::PixelsPerInch, 2550, 3300},
        {"A5  14.8 x 21.5 Cm", 10, RU::PixelsPerCm, 148, 215},
        {"Photo Size  4 x 6 Inches", 10, RU::PixelsPerCm, 101, 152},
        {"320 x 240 Pixels", 600, RU::PixelsPerCm, 320, 240},
        {"1280 x 1024 Pixels", 1, RU::PixelsPerInch, 1280, 1024},
    };
    // The count is pinned so that a misspelt name, which PresetIndex turns into 18, fails the
    // index check below.
    ASSERT_EQ(NewImageRules::PresetNames().size(), 18u);
    for (const auto& c : cases) {
        const int i = PresetIndex(c.preset);
        ASSERT_LT(i, 18) << c.preset;
        EXPECT_EQ(NewImageRules::PresetPixels(i, c.r, c.unit), std::pair(c.w, c.h)) << c.preset << " @" << c.r;
    }
}

TEST(NewImage, FileSizeText)
{
    // Bytes are width x height x bits / 8, shown in whole units that step at 1024 and are
    // truncated. For example, 1000 x 1000 x 3 = 3,000,000 bytes is 2.86 MB, shown as "2 MB". At
    // one bit, 32 x 32 is 128 bytes, and 10000 x 10000 x 3 is 286.1 MB.
    const struct { int w, h, bpp; const char* text; } cases[] = {
        {1000, 1000, 24, "2 MB"}, {32, 32, 1, "128 Bytes"}, {320, 240, 24, "225 kB"},
        {1, 1023, 8, "1023 Bytes"}, {1, 1024, 8, "1 kB"}, {1024, 1023, 8, "1023 kB"}, {1024, 1024, 8, "1 MB"},
        {10000, 10000, 24, "286 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewImageRules::FileSizeText(c.w, c.h, c.bpp), c.text) << c.w << "x" << c.h;
}

TEST(NewImage, DefaultsAndCustomSizes)
{
    // A fresh object, once recomputed, stands on the 320 x 240 pixel preset with a white canvas;
    // 320 x 240 x 3 bytes is exactly 225 kB.
    NewImageRules r;
    r.Recompute();
    EXPECT_EQ(r.ImageSizeText(), "320 x 240 Pixels");
    EXPECT_EQ(r.FileSizeText(), "225 kB");
    EXPECT_EQ(r.FillColor(), MakeRGB(255, 255, 255));

    r.preset = PresetIndex("A4  21 x 29.7 Cm");
    r.Recompute();
    r.SetStandard(false); // copies the size in, in pixels
    EXPECT_EQ(r.customWidth, 595);
    EXPECT_EQ(r.customUnit, NewImageRules::Unit::Pixels);
    EXPECT_EQ(r.width, 595);
    // SwapOrientation exchanges the derived width and height, here turning 595 x 841 into 841 x
    // 595.
    r.SwapOrientation();
    EXPECT_EQ(std::pair(r.width, r.height), std::pair(841, 595));

    r.customWidth = 2;
    r.customHeight = 3;
    r.customUnit = NewImageRules::Unit::Inches;
    r.resolution = 100;
    // Custom 2 x 3 inches at 100 pixels an inch gives 200 x 300.
    r.Recompute();
    EXPECT_EQ(std::pair(r.width, r.height), std::pair(200, 300));
    r.resolutionUnit = RU::PixelsPerCm;
    // The same 100 now counts per cm, which is 254 per inch, so 2 inches become 508 pixels and 3
    // become 762.
    r.Recompute();
    EXPECT_EQ(std::pair(r.width, r.height), std::pair(508, 762));
    r.customUnit = NewImageRules::Unit::Cm;
    // Cm against pixels a cm needs no inch conversion: 2 cm x 100 = 200.
    r.Recompute();
    EXPECT_EQ(std::pair(r.width, r.height), std::pair(200, 300));
    EXPECT_EQ(r.DocumentDpi(), 254); // 100 pixels a cm
}

TEST(NewImage, CanvasAndPreview)
{
    NewImageRules r;
    // With the white canvas off, the fill comes from the swatch colour.
    r.whiteCanvas = false;
    r.swatchColor = MakeRGB(1, 2, 3);
    EXPECT_EQ(r.FillColor(), MakeRGB(1, 2, 3));
    EXPECT_EQ(r.CustomRadioCaption(), "Custom color");
    // Black and white overrides the swatch: the fill is black, the radio reads "Black", the swatch
    // hides and the format drops to one bit a pixel.
    r.blackAndWhite = true;
    EXPECT_EQ(r.FillColor(), MakeRGB(0, 0, 0));
    EXPECT_EQ(r.CustomRadioCaption(), "Black");
    EXPECT_FALSE(r.SwatchVisible());
    EXPECT_EQ(r.PixelFormat(), TPixelFormat::Bilevel1);

    r.standardSize = true;
    r.preset = PresetIndex("1280 x 1024 Pixels");
    r.screen = NewImageRules::kDefaultScreen; // 1024 x 768
    r.Recompute();
    // The preview keeps the image's aspect: 200 x 160 for 1280 x 1024 and 160 x 120 for 1024 x
    // 768, the same 5:4 and 4:3 ratios.
    EXPECT_TRUE(r.ExceedsScreen());
    EXPECT_EQ(r.PreviewSize(), std::pair(200, 160));
    r.preset = PresetIndex("1024 x 768 Pixels");
    r.Recompute();
    EXPECT_FALSE(r.ExceedsScreen());
    EXPECT_EQ(r.PreviewSize(), std::pair(160, 120));
}

TEST(PaperSize, PlacementOffsets)
{
    using P = PaperSizeRules;
    const struct { P::Placement p; int x, y; } cases[] = {
        {P::TopLeft, 0, 0}, {P::TopCenter, -20, 0}, {P::TopRight, -40, 0},
        {P::CenterLeft, 0, 5}, {P::Centered, -20, 5}, {P::CenterRight, -40, 5},
        {P::BottomLeft, 0, 10}, {P::BottomCenter, -20, 10}, {P::BottomRight, -40, 10},
    };
    // On each axis the offset is the first size minus the second, halved when centred. Here (60 -
    // 100) / 2 = -20 and (60 - 50) / 2 = 5; a negative offset means the image reaches past that
    // edge. In the odd case, (10 - 13) / 2 = -1.5 becomes -1 and (10 - 7) / 2 = 1.5 becomes 1.
    for (const auto& c : cases)
        EXPECT_EQ(P::Offset(c.p, 60, 60, 100, 50), std::pair(c.x, c.y)) << int(c.p);
    // Truncation goes toward zero for odd differences.
    EXPECT_EQ(P::Offset(P::Centered, 10, 10, 13, 7), std::pair(-1, 1));
}

TEST(PaperSize, ComposeDrawsTheImageOnThePaper)
{
    TImageBitmap src;
    src.Allocate(100, 50, TPixelFormat::Rgb24); // black
    PaperSizeRules r;
    r.Reset(100, 50, 72);
    // With the aspect free, setting the height to 60 leaves the width at 60, so the 100 x 50 image
    // lands on a 60 x 60 page.
    r.keepAspect = false;
    r.SetWidth(60);
    r.SetHeight(60);
    TImageBitmap out;
    ASSERT_TRUE(r.Compose(src, out));
    ASSERT_EQ(std::pair(out.Width(), out.Height()), std::pair(60, 60));
    // Vertically the image sits centred: (60 - 50) / 2 = 5 rows of paper above, image rows 5 to
    // 54, and paper again from row 55. Horizontally it is wider than the page, so column 0 is
    // image.
    EXPECT_EQ(out.PixelRGB(30, 4), MakeRGB(255, 255, 255)); // paper above
    EXPECT_EQ(out.PixelRGB(30, 5), MakeRGB(0, 0, 0));       // image from row 5
    EXPECT_EQ(out.PixelRGB(0, 54), MakeRGB(0, 0, 0));
    EXPECT_EQ(out.PixelRGB(0, 55), MakeRGB(255, 255, 255));

    TImageBitmap preview;
    // The square page gives a square 175 x 175 preview, with a black border around the white
    // paper.
    ASSERT_TRUE(PaperSizeRules::PreviewPicture(out, preview));
    EXPECT_EQ(std::pair(preview.Width(), preview.Height()), std::pair(175, 175));
    EXPECT_EQ(preview.PixelRGB(0, 100), MakeRGB(0, 0, 0)); // border
    EXPECT_EQ(preview.PixelRGB(80, 2), MakeRGB(255, 255, 255));

    TImageBitmap bw;
    bw.Allocate(8, 8, TPixelFormat::Bilevel1);
    // A one-bit source keeps its pixel format through Compose.
    ASSERT_TRUE(r.Compose(bw, out));
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::Bilevel1);
}

TEST(PaperSize, AspectAndMillimetres)
{
    PaperSizeRules r;
    // With resolution 0 only the pixel fields matter. Halving the width to 320 halves the height
    // to 240, and a height of 101 gives 101 x 640 / 480 = 134.67, rounded to 135.
    r.Reset(640, 480, 0); // no resolution known
    r.SetWidth(320);
    EXPECT_EQ(r.heightField, 240);
    r.SetHeight(101);
    EXPECT_EQ(r.widthField, 135); // 134.67
    r.Reset(300, 200, 300);
    // At 300 dpi, 300 pixels are 25.4 mm, shown as 25, and 200 pixels are 16.9 mm, shown as 16.
    // ResultSize works back from those whole-millimetre fields: 25 / 25.4 x 300 = 295.3 gives 295
    // and 16 / 25.4 x 300 = 188.98 gives 188. Returning to pixels restores 300 x 200 rather than
    // that round trip.
    r.SetUnit(SizeUnit::Millimeters);
    EXPECT_EQ(std::pair(r.widthField, r.heightField), std::pair(25, 16));
    EXPECT_EQ(r.currentWidth, 25);
    EXPECT_EQ(r.ResultSize(), std::pair(295, 188));
    r.SetUnit(SizeUnit::Pixels);
    EXPECT_EQ(r.ResultSize(), std::pair(300, 200));
    // A resolution of 0 is taken as the fallback, never divided by.
    r.Reset(96, 96, 0);
    r.SetUnit(SizeUnit::Millimeters);
    EXPECT_EQ(r.widthField, 25);
}

TEST(Resample, WidthChangeKeepsTheAspect)
{
    ResampleRules r;
    r.Activate(640, 480, 72);
    // The width halves, so the height, held to the aspect, halves too and both percents read 50.
    r.SetWidth(320);
    EXPECT_EQ(r.heightField, 240);
    EXPECT_EQ(r.widthPercent, 50);
    EXPECT_EQ(r.heightPercent, 50);
    r.keepAspect = false;
    // With the aspect free only the height moves: 960 is 200 percent of 480 and the width stays at
    // 320.
    r.SetHeight(960);
    EXPECT_EQ(r.widthField, 320);
    EXPECT_EQ(r.heightPercent, 200);
    EXPECT_EQ(r.NewSize(), std::pair(320, 960));
    // Ties go to the even neighbour: 5 / 10 x 5 = 2.5 gives 2.
    r.Activate(10, 5, 72);
    r.keepAspect = true;
    r.SetWidth(5);
    EXPECT_EQ(r.heightField, 2);
}

TEST(Resample, Millimetres)
{
    // 100 mm at 300 dpi is 100 / 25.4 x 300 = 1181.1 pixels, so 1181; in pixels the numbers pass
    // through unchanged.
    EXPECT_EQ(ResampleRules::NewPixelSize(100, 100, SizeUnit::Millimeters, 300), std::pair(1181, 1181));
    EXPECT_EQ(ResampleRules::NewPixelSize(100, 50, SizeUnit::Pixels, 300), std::pair(100, 50));
    ResampleRules r;
    r.Activate(1181, 591, 300);
    // 1181 pixels are 99.99 mm, shown as 99, and 591 are 50.04, shown as 50, yet the percent still
    // reads 100. Going back to pixels gives the original 1181 x 591, not a size worked back from
    // 99 mm.
    r.SetUnit(SizeUnit::Millimeters);
    EXPECT_EQ(std::pair(r.currentWidth, r.currentHeight), std::pair(99, 50));
    EXPECT_EQ(r.widthPercent, 100);
    r.SetUnit(SizeUnit::Pixels);
    EXPECT_EQ(std::pair(r.widthField, r.heightField), std::pair(1181, 591));
    // A resolution of 0 is replaced with kFallbackDpi.
    r.Activate(100, 100, 0);
    EXPECT_EQ(r.resolution, kFallbackDpi);
}

TEST(RotateCustom, AngleText)
{
    // Angles outside -359 to 359 are clamped to the nearer end. Text that is not wholly an
    // integer, including an empty string or a lone minus, gives 0.
    const struct { const char* text; int angle; } cases[] = {
        {"45", 45}, {"-359", -359}, {"400", 359}, {"-1000", -359}, {"abc", 0}, {"", 0}, {"12x", 0}, {"-", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseAngle(c.text), c.angle) << c.text;
}

TEST(Threshold, RgbPixels)
{
    TImageBitmap src;
    src.Allocate(3, 1, TPixelFormat::Rgb24);
    uint8_t* p = src.ScanLine(0);
    // Three RGB pixels: grey 128, pure white, and white with blue at 254.
    const uint8_t px[9] = {128, 128, 128, 255, 255, 255, 255, 255, 254};
    std::copy(px, px + 9, p);
    // Pixels pack from the byte's high bit, and a set bit marks a pixel at or above the threshold.
    // At 128 all three pass (0xE0), at 129 the grey one fails (0x60), and at 255 only the pure
    // white one passes (0x40).
    const struct { int t; uint8_t bits; } cases[] = {
        {0, 0xE0}, {128, 0xE0}, {129, 0x60}, {255, 0x40},
    };
    for (const auto& c : cases) {
        TImageBitmap out;
        ThresholdToBilevel(src, c.t, out);
        ASSERT_EQ(out.PixelFormat(), TPixelFormat::Bilevel1);
        EXPECT_EQ(out.ScanLine(0)[0], c.bits) << c.t;
    }
}

TEST(Threshold, GreyAndOtherFormats)
{
    TImageBitmap grey;
    grey.Allocate(9, 1, TPixelFormat::Gray8);
    for (int x = 0; x < 9; ++x)
        grey.ScanLine(0)[x] = uint8_t(x * 30);
    TImageBitmap out;
    ThresholdToBilevel(grey, 100, out);
    // 0, 30, 60, 90 black; 120 ... 240 white; the ninth pixel is the next byte's MSB.
    EXPECT_EQ(out.ScanLine(0)[0], 0x0F);
    EXPECT_EQ(out.ScanLine(0)[1], 0x80);

    TImageBitmap pal;
    pal.Allocate(4, 4, TPixelFormat::Palette8);
    TImageBitmap kept;
    kept.Allocate(2, 2, TPixelFormat::Bilevel1);
    kept.ScanLine(0)[0] = 0x40;
    // A palette source is not converted: the output keeps its earlier 2 x 2 size and its 0x40
    // byte.
    ThresholdToBilevel(pal, 128, kept);
    EXPECT_EQ(kept.Width(), 2);
    EXPECT_EQ(kept.ScanLine(0)[0], 0x40);
}

TEST(Threshold, EditEntries)
{
    // The accepted range includes both ends, 0 and 255.
    EXPECT_EQ(ParseThreshold("128").value, 128);
    EXPECT_EQ(ParseThreshold("0").value, 0);
    EXPECT_EQ(ParseThreshold("255").value, 255);
    // Numbers past either end leave the value empty with the range message; text that is not an
    // integer gets a message quoting it instead.
    for (const char* bad : {"300", "-1", "256"}) {
        const ThresholdEntry e = ParseThreshold(bad);
        EXPECT_FALSE(e.value) << bad;
        EXPECT_EQ(e.message, "Incorrect value. Threshold range: 0...255.") << bad;
    }
    const ThresholdEntry e = ParseThreshold("12a");
    EXPECT_FALSE(e.value);
    EXPECT_EQ(e.message, "'12a' is not a valid integer value.");
}
