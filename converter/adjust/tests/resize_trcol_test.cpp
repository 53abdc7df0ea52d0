/*
 * Tests the resize dialog rules and the transparent-colour helpers. ResizeLogic is driven through
 * Open, sliders, typed boxes, unit switching, Apply, Undo and Close on known picture sizes.
 * TrcolLogic picks a colour from a picture whose bytes encode the pixel position, and is checked
 * with the GIF and ICO colour rules and the dialog placement.
 */
#include "converter/adjust/effects.h"
#include "converter/adjust/resizelogic.h"
#include "converter/adjust/trcollogic.h"
#include "converter/conversion/imagecomponent.h"

#include "testutil.h"

#include <gtest/gtest.h>

using namespace vt::converter;
using vt::TImageBitmap;
using vt::TPixelFormat;

namespace {

// Each byte is set from the position, so the colour at (x, y) is red x + y, green y, blue x, and a
// pick can be checked by arithmetic.
TImageBitmap Picture(int32_t w, int32_t h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = uint8_t(x);     // blue
            p[1] = uint8_t(y);     // green
            p[2] = uint8_t(x + y); // red
        }
    return b;
}

// As in the other suites, the image is loaded, the history cleared and the image marked dirty
// before the dialog opens.
struct Fixture {
    vt::test::TempDir dir;
    TImageComponent image{1};
    UndoHistory undo{dir.path().string(), image};
    SettingsRecord settings;
    ResizeLogic dialog{image, undo, settings};
    explicit Fixture(int32_t w, int32_t h)
    {
        image.SetBitmap(Picture(w, h));
        undo.UndoCommand("KILL");
        undo.ImageDirty = true;
    }
};

// For 200 x 100 the pixel limit is 5 x 200 = 1000 and the large step is 1000 / 8 = 125. Both
// sliders top out at that limit.
TEST(ResizeLogic, OpensWithTheImageSizeInPixels)
{
    Fixture f(200, 100);
    ASSERT_TRUE(f.dialog.Open());
    EXPECT_EQ(f.dialog.PixelLimit, 1000);
    EXPECT_EQ(f.dialog.LargeStep(), 125);
    EXPECT_EQ(f.dialog.Sides[0].box, "200");
    EXPECT_EQ(f.dialog.Sides[1].box, "100");
    EXPECT_EQ(f.dialog.Sides[0].unit, "Pixels");
    EXPECT_EQ(f.dialog.Sides[1].maximum, 1000);
    EXPECT_TRUE(f.dialog.Constrain);
    EXPECT_TRUE(f.dialog.Pixel);
    Fixture empty(1, 1);
    empty.image.ClearImage();
    EXPECT_FALSE(empty.dialog.Open());
}

// With the lock on, width 300 gives height 300 x 100 / 200 = 150, and height 33 gives width 66.
// For 3 x 4, height 2 gives width 1.5, rounded half to even to 2. In percent mode the other side
// simply copies the percentage.
TEST(ResizeLogic, ProportionsFollowInPixelsAndPercent)
{
    Fixture f(200, 100);
    ASSERT_TRUE(f.dialog.Open());
    f.dialog.SliderChanged(0, 300);
    EXPECT_EQ(f.dialog.Sides[1].value, 150);
    f.dialog.SliderChanged(1, 33); // 66 exactly
    EXPECT_EQ(f.dialog.Sides[0].value, 66);
    Fixture g(3, 4); // halves to even: 3 / 4 x 2 = 1.5 -> 2; 5 / 4 x 3 = 3.75
    ASSERT_TRUE(g.dialog.Open());
    g.dialog.SliderChanged(1, 2);
    EXPECT_EQ(g.dialog.Sides[0].value, 2);
    f.dialog.SetPercent(true);
    f.dialog.SliderChanged(0, 50);
    EXPECT_EQ(f.dialog.Sides[1].value, 50);
    EXPECT_EQ(f.dialog.Sides[1].unit, "Percent");
    // Without the lock the other side stays.
    f.dialog.Constrain = false;
    f.dialog.SliderChanged(0, 70);
    EXPECT_EQ(f.dialog.Sides[1].value, 50);
}

// 320 of 640 is 50 %, and 240 of 480 also, so both percent values read 50 with a slider maximum of
// 500. Back in pixels, the values return to 320 x 240 and the maximum is 5 x 640 = 3200. A width
// of 3200 is 500 %, the percent slider's top.
TEST(ResizeLogic, SwitchingUnitsConvertsTheValues)
{
    Fixture f(640, 480);
    ASSERT_TRUE(f.dialog.Open());
    f.dialog.SliderChanged(0, 320);
    EXPECT_EQ(f.dialog.Sides[1].value, 240);
    f.dialog.SetPercent(true);
    EXPECT_EQ(f.dialog.Sides[0].value, 50);
    EXPECT_EQ(f.dialog.Sides[1].value, 50);
    EXPECT_EQ(f.dialog.Sides[0].maximum, 500);
    f.dialog.SetPercent(false);
    EXPECT_EQ(f.dialog.Sides[0].value, 320);
    EXPECT_EQ(f.dialog.Sides[1].value, 240);
    EXPECT_EQ(f.dialog.Sides[0].maximum, 3200);
    // Above 500 % the slider stops at 500.
    f.dialog.SliderChanged(0, 3200);
    f.dialog.SetPercent(true);
    EXPECT_EQ(f.dialog.Sides[0].value, 500);
}

// "5000" exceeds the 1000 limit, so the box is rewritten to "1000" and the locked height follows
// to 500. "-3" becomes "0" and pulls the width to 0. "120" is kept and the height follows to 60.
TEST(ResizeLogic, TypedValuesAreLimited)
{
    Fixture f(200, 100);
    ASSERT_TRUE(f.dialog.Open());
    EXPECT_FALSE(f.dialog.BoxTyped(0, "5000"));
    EXPECT_EQ(f.dialog.Sides[0].box, "1000");
    EXPECT_EQ(f.dialog.Sides[0].value, 1000);
    EXPECT_EQ(f.dialog.Sides[1].value, 500);
    EXPECT_FALSE(f.dialog.BoxTyped(1, "-3"));
    EXPECT_EQ(f.dialog.Sides[1].box, "0");
    EXPECT_EQ(f.dialog.Sides[0].value, 0);
    EXPECT_TRUE(f.dialog.BoxTyped(0, "120"));
    EXPECT_EQ(f.dialog.Sides[1].value, 60);
}

// Each Apply snapshots the export image, then resamples the opening picture, so two 50 % applies
// still give 100 x 50. The first Undo returns the first Apply's result; the second returns the
// original picture.
TEST(ResizeLogic, ApplyResizesTheStartingPictureAndUndoReturns)
{
    Fixture f(200, 100);
    ASSERT_TRUE(f.dialog.Open());
    f.dialog.SetPercent(true);
    f.dialog.SliderChanged(0, 50);
    EXPECT_TRUE(f.dialog.Apply());
    EXPECT_TRUE(f.dialog.Apply()); // half of the start, not a quarter
    EXPECT_EQ(f.image.ImageWidth(), 100);
    EXPECT_EQ(f.image.ImageHeight(), 50);
    f.dialog.Undo();
    EXPECT_EQ(f.image.ImageWidth(), 100); // the first Apply's result
    f.dialog.Undo();
    EXPECT_TRUE(f.image.Bitmap() == Picture(200, 100));
    // Zero is refused; the export image shows the starting picture.
    f.dialog.SliderChanged(0, 0);
    EXPECT_FALSE(f.dialog.Apply());
    EXPECT_TRUE(f.image.Bitmap() == Picture(200, 100));
}

// Closing with SaveDefault stores code 1060, percent mode (ResizeByPixel 0) and 50 x 50.
// ApplyDefaultResize then replays it on 101 x 51, giving 50 x 26 by rounding halves to even.
TEST(ResizeLogic, ClosingStoresTheDefaultResize)
{
    Fixture f(200, 100);
    ASSERT_TRUE(f.dialog.Open());
    f.dialog.SetPercent(true);
    f.dialog.SliderChanged(0, 50);
    f.dialog.SaveDefault = true;
    f.dialog.Close();
    EXPECT_EQ(f.settings.DefaultEffectCode, 1060);
    EXPECT_EQ(f.settings.HasDefaultEffect, kTrue);
    EXPECT_EQ(f.settings.UseDefaultEffect, 0); // left as the user set it
    EXPECT_EQ(f.settings.ResizeByPixel, 0);
    EXPECT_EQ(f.settings.ResizeWidth, 50);
    EXPECT_EQ(f.settings.ResizeHeight, 50);
    // Replayed on a 101 x 51 image: 50 x 26.
    TImageComponent other(1);
    other.SetBitmap(Picture(101, 51));
    ASSERT_TRUE(ApplyDefaultResize(other, f.settings));
    EXPECT_EQ(other.ImageWidth(), 50);
    EXPECT_EQ(other.ImageHeight(), 26);
}

// Colour -1 shows " Not Yet Selected" on a white swatch. Pick writes the picked colour into the
// variable the dialog was built with. Picks outside the 10 x 8 picture, at x = 10 or x = -1,
// return false and keep the colour. A new dialog on the same variable then shows that colour.
TEST(Trcol, PickShowsAndKeepsTheColour)
{
    int32_t colour = -1;
    TImageComponent image(1);
    image.SetBitmap(Picture(10, 8));
    TrcolLogic dialog(colour);
    ASSERT_TRUE(dialog.Open(image));
    EXPECT_EQ(dialog.SwatchText(), " Not Yet Selected");
    EXPECT_EQ(dialog.SwatchColour(), kWhite);
    ASSERT_TRUE(dialog.Pick(3, 5)); // red 8, green 5, blue 3
    EXPECT_EQ(colour, int32_t(RgbValue(8, 5, 3)));
    EXPECT_EQ(dialog.SwatchText(), "");
    EXPECT_FALSE(dialog.Pick(10, 0));
    EXPECT_FALSE(dialog.Pick(-1, 0));
    EXPECT_EQ(colour, int32_t(RgbValue(8, 5, 3)));
    dialog.Close();
    // Reopened: the colour is shown.
    TrcolLogic again(colour);
    ASSERT_TRUE(again.Open(image));
    EXPECT_EQ(again.SwatchColour(), RgbValue(8, 5, 3));
}

// Each case gives the stored colour, the GIF colour expected and the stored value afterwards,
// since GifTransparentColour may rewrite its argument, -1 becoming white. It also says whether
// IcoTransparentColour reports a colour, and which one.
TEST(Trcol, GifAndIconRules)
{
    struct Case {
        int32_t before;
        uint32_t gif;
        int32_t after;
        bool ico;
        uint32_t icoColour;
    };
    const Case cases[] = {
        {-1, kWhite, int32_t(kWhite), false, 0},
        {0, kWhite, int32_t(kWhite), true, kWhite},
        {0x123456, 0x123456, 0x123456, true, 0x123456},
    };
    for (const Case& c : cases) {
        uint32_t ico = 0;
        EXPECT_EQ(IcoTransparentColour(c.before, ico), c.ico);
        if (c.ico)
            EXPECT_EQ(ico, c.icoColour);
        int32_t t = c.before;
        EXPECT_EQ(GifTransparentColour(t), c.gif);
        EXPECT_EQ(t, c.after);
    }
}

// Without an effect dialog the window is centred on the screen and then shifted 28 left. Given the
// effect dialog's rectangle, it is placed beneath that rectangle at the expected point.
TEST(Trcol, Placement)
{
    const TrcolRect screen{0, 0, 1400, 900};
    const TrcolRect centred = TrcolPlacement(screen, nullptr, 400, 300);
    EXPECT_EQ(centred.x, 500 - 28);
    EXPECT_EQ(centred.y, 300);
    const TrcolRect effect{100, 50, 500, 200};
    const TrcolRect under = TrcolPlacement(screen, &effect, 400, 300);
    EXPECT_EQ(under.x, 150);
    EXPECT_EQ(under.y, 255);
}

} // namespace
