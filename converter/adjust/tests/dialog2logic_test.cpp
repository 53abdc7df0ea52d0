/*
 * Tests the effect dialog logic against a 40 x 30 colour picture held in an export image with a
 * freshly cleared undo history. Each test builds its own Fixture, opens the dialog for one effect
 * code taken from the effect table, then drives sliders, value boxes, Apply, Undo, live dragging
 * or Close. It checks the export image, the undo counters, the settings record and how often
 * OnImageChanged fired. A recurring rule is that Apply always works on the picture taken at
 * opening, so repeated applies give equal results and Undo goes back past them.
 */
#include "converter/adjust/dialog2logic.h"
#include "converter/conversion/imagecomponent.h"

#include "testutil.h"

#include <gtest/gtest.h>

using namespace vt::converter;
using vt::TImageBitmap;
using vt::TPixelFormat;

namespace {

// Each channel is a plain function of x and y, so almost any effect changes some byte. A second
// call gives an equal bitmap, which the tests use as the "opening picture" to compare against.
TImageBitmap Picture(int32_t w = 40, int32_t h = 30)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = uint8_t(x * 6);
            p[1] = uint8_t(100 + y * 3);
            p[2] = uint8_t(250 - x * 2 - y);
        }
    return b;
}

// Members are built in declaration order, so dir exists before undo takes its path, and every
// object the dialog references exists before dialog is built; reordering them would hand the
// dialog unconstructed objects.
struct Fixture {
    vt::test::TempDir dir;
    TImageComponent image{1};
    UndoHistory undo{dir.path().string(), image};
    SettingsRecord settings;
    WorkProgress progress;
    int32_t transparent = -1;
    Dialog2Logic dialog{image, undo, settings, progress, transparent};
    int changes = 0;
    Fixture()
    {
        // The picture is loaded, the history cleared with KILL and the image marked dirty, as
        // after loading a file. Undo positions therefore start at 0, and the first snapshot a test
        // takes is position 1.
        image.SetBitmap(Picture());
        undo.UndoCommand("KILL");
        undo.ImageDirty = true;
        dialog.OnImageChanged = [this] { ++changes; };
    }
    // FindEffect returns nullptr for codes not in the table (kNoEffect, for example), and the
    // result is dereferenced, so only codes present in the table may be passed here.
    bool Open(int code) { return dialog.Open(*FindEffect(code)); }
};

// Table driven: for each effect code, the caption, the three slider labels and box texts, the
// value label, the drag-box text, whether SaveDefault is shown, and the help anchor appended to
// "2-1.htm#".
TEST(Dialog2Logic, ControlsFollowTheEffectTable)
{
    struct Case {
        int code;
        const char* caption;
        const char* labels[3];
        const char* boxes[3];
        const char* valueLabel;
        const char* drag;
        bool saveDefault;
        const char* help;
    };
    const char* const kOne = "Apply when slider being dragged";
    const char* const kMany = "Apply when sliders being dragged";
    const Case cases[] = {
        {200, "Filters - Color - Colorize", {"Hue", "Saturation", "Luminance"}, {"0", "0", "0"}, "", kMany, true, "co1"},
        {1, "Filters - Color - Contrast / Brightness", {"Brightness", "Contrast", ""}, {"0", "0", "0"}, "", kMany, true, "co1"},
        {205, "Filters - Color - Tweak Gamma", {"", "Gamma:", ""}, {"0", "+15", "0"}, "15 %", kOne, true, "co1"},
        {9, "Filters - Outline - Blur", {"", "Depth:", ""}, {"0", "1", "0"}, "1", kOne, true, "ou1"},
        {220, "Filters - Distort - Textured Glass", {"Scale", "Chaos", ""}, {"+10", "+10", "0"}, "", kMany, true, "di3"},
        {212, "Filters - Distort - Ripple : Random", {"", "", ""}, {"0", "1", "0"}, "1", kOne, true, "di1"},
        {12, "Filters - Stylize - Diffuse", {"", "", ""}, {"0", "5", "0"}, "5", kOne, false, "st1"},
        {30, "Filters - Stylize - Black and White", {"", " Depth:", ""}, {"0", "125", "0"}, "125 %", kMany, false, "st2"},
        {21, "Filters - Stylize - Ice", {"", " Depth:", ""}, {"0", "75", "0"}, "75 %", kMany, false, "st3"},
        {243, "Filters - Buttonize - Buttonize : Ellipse1", {"Depth", "Weight", ""}, {"+40", "+40", "0"}, "", kMany, true, "bu2"},
        {28, "Filters - Others - Comic", {"", "", ""}, {"0", "100", "0"}, "100 %", kMany, false, "ot1"},
        {107, "Effects - Arbitrary Rotate", {"", "Angle:", ""}, {"0", "0", "0"}, "Degree 0", kOne, true, "e3"},
        {114, "Effects - Wave", {"", "", ""}, {"0", "100", "0"}, "100 %", kMany, false, "e3"},
        {117, "Effects - Add Noise", {"", "Percent:", ""}, {"0", "30", "0"}, "30 %", kOne, true, "e3"},
    };
    // A fresh fixture per case keeps slider values and settings from one effect out of the next.
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.Open(c.code)) << c.code;
        EXPECT_EQ(f.dialog.Caption(), c.caption);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.dialog.Sliders[i].label, c.labels[i]) << c.code << " " << i;
            EXPECT_EQ(f.dialog.Sliders[i].box, c.boxes[i]) << c.code << " " << i;
        }
        EXPECT_EQ(f.dialog.ValueLabel(), c.valueLabel) << c.code;
        EXPECT_EQ(f.dialog.DragText, c.drag) << c.code;
        EXPECT_FALSE(f.dialog.Drag);
        EXPECT_EQ(f.dialog.SaveDefaultVisible, c.saveDefault) << c.code;
        EXPECT_EQ(f.dialog.HelpTopic(), std::string("2-1.htm#") + c.help) << c.code;
        // Only Add Noise (117) shows the tick box, and its text is then checked too.
        EXPECT_EQ(f.dialog.TickVisible, c.code == 117);
        if (c.code == 117)
            EXPECT_EQ(f.dialog.TickText, "Monochromatic");
    }
    // One-shot items, Resize and Mask Ellipse have no effect dialog.
    Fixture f;
    // Code 1036 is one of the one-shot items the comment above refers to; Open returns false and
    // nothing is set up.
    EXPECT_FALSE(f.Open(1036));
    EXPECT_FALSE(f.Open(kResizeCode));
    // Nor has an empty export image.
    f.image.ClearImage();
    // The image was cleared just before, so even a slider effect that opens normally (20, used by
    // the live-mode test) is refused.
    EXPECT_FALSE(f.Open(20));
}

// With code 204, boxes show a leading "+" on positive values and "-" on negative ones. A typed
// value outside the slider range is clamped (900 becomes +250, -251 becomes -250) and BoxTyped
// returns false because it replaced the text. " +12", with a space and a sign, is accepted
// unchanged.
TEST(Dialog2Logic, ValueBoxesShowSignsAndKeepTheirRange)
{
    Fixture f;
    ASSERT_TRUE(f.Open(204));
    f.dialog.SliderChanged(0, -17);
    f.dialog.SliderChanged(2, 33);
    EXPECT_EQ(f.dialog.Sliders[0].box, "-17");
    EXPECT_EQ(f.dialog.Sliders[2].box, "+33");
    EXPECT_FALSE(f.dialog.BoxTyped(1, "900"));
    EXPECT_EQ(f.dialog.Sliders[1].value, 250);
    EXPECT_EQ(f.dialog.Sliders[1].box, "+250");
    EXPECT_FALSE(f.dialog.BoxTyped(1, "-251"));
    EXPECT_EQ(f.dialog.Sliders[1].value, -250);
    EXPECT_TRUE(f.dialog.BoxTyped(1, " +12"));
    EXPECT_EQ(f.dialog.Sliders[1].value, 12);
    // Nothing ran: the drag box is not ticked.
    EXPECT_EQ(f.changes, 0);
}

// Blur at depth 3 applied twice gives the same bitmap. If the second Apply started from the first
// result, the picture would be blurred twice and differ. Three applies give three OnImageChanged
// calls, and the progress bar is hidden afterwards.
TEST(Dialog2Logic, ApplyStartsFromTheOpeningPictureEveryTime)
{
    Fixture f;
    ASSERT_TRUE(f.Open(9)); // Blur, depth 1
    f.dialog.SliderChanged(1, 3);
    EXPECT_EQ(f.dialog.Apply(), TRunResult::Done);
    const TImageBitmap once = f.image.Bitmap();
    EXPECT_FALSE(once == Picture());
    EXPECT_EQ(f.dialog.Apply(), TRunResult::Done);
    EXPECT_TRUE(f.image.Bitmap() == once);
    // Depth 0 gives the opening picture back.
    f.dialog.SliderChanged(1, 0);
    EXPECT_EQ(f.dialog.Apply(), TRunResult::Done);
    EXPECT_TRUE(f.image.Bitmap() == Picture());
    EXPECT_TRUE(f.undo.ImageDirty);
    EXPECT_EQ(f.changes, 3);
    EXPECT_FALSE(f.progress.Visible());
}

// UndoEnabled stays false until an Apply has taken a snapshot at position 1. Undo first saves the
// current state as position 2 and then loads position 1, which is why UndoTop is 2 while
// UndoPosition stays 1. After Undo the value label reads "1 %", not the "15 %" shown at opening.
TEST(Dialog2Logic, ApplyThenUndoRestoresAndResetsTheColourBoxes)
{
    Fixture f;
    ASSERT_TRUE(f.Open(205));
    f.dialog.SliderChanged(1, 25);
    EXPECT_FALSE(f.dialog.UndoEnabled());
    f.dialog.Apply();
    EXPECT_TRUE(f.dialog.UndoEnabled());
    EXPECT_FALSE(f.image.Bitmap() == Picture());
    EXPECT_EQ(f.undo.UndoPosition, 1);
    f.dialog.Undo();
    EXPECT_TRUE(f.image.Bitmap() == Picture());
    EXPECT_EQ(f.undo.UndoPosition, 1);
    EXPECT_EQ(f.undo.UndoTop, 2);
    EXPECT_FALSE(f.dialog.UndoEnabled());
    EXPECT_EQ(f.dialog.ValueLabel(), "1 %");
    // Redo from the main window brings the effect back.
    f.undo.UndoCommand("REDO");
    EXPECT_FALSE(f.image.Bitmap() == Picture());
}

// SetPreviewBox(20, 20) fits the 40 x 30 picture into a 20 x 15 preview, keeping its proportions.
// While the third argument of SliderChanged is true, only the preview is recomputed and OnPreview
// fires. Releasing at 160 drops the preview and runs the effect once on the export image. The
// result must equal a direct RunEffectCode with p2 = 160 on a fresh copy.
TEST(Dialog2Logic, LiveModePreviewsWhileDraggingAndAppliesOnRelease)
{
    Fixture f;
    ASSERT_TRUE(f.Open(20)); // Night
    f.dialog.SetPreviewBox(20, 20);
    int previews = 0;
    f.dialog.OnPreview = [&] { ++previews; };
    f.dialog.SetDrag(true);
    EXPECT_EQ(f.undo.UndoPosition, 1); // ticking took a snapshot
    f.dialog.SliderChanged(1, 150, true);
    f.dialog.SliderChanged(1, 160, true);
    EXPECT_EQ(previews, 2);
    // The preview is a screen-sized copy; the export image is untouched.
    EXPECT_EQ(f.dialog.Preview().Width(), 20);
    EXPECT_EQ(f.dialog.Preview().Height(), 15);
    EXPECT_TRUE(f.image.Bitmap() == Picture());
    EXPECT_EQ(f.changes, 0);
    f.dialog.SliderChanged(1, 160, false);
    EXPECT_TRUE(f.dialog.Preview().Empty());
    TImageComponent expected(1);
    expected.SetBitmap(Picture());
    ASSERT_EQ(RunEffectCode(expected, 20, {0, 160, 0}), TRunResult::Done);
    EXPECT_TRUE(f.image.Bitmap() == expected.Bitmap());
    EXPECT_EQ(f.changes, 1);
    // Undo returns to the picture before the live changes.
    f.dialog.Undo();
    EXPECT_TRUE(f.image.Bitmap() == Picture());
}

// OnProgress returns false once done reaches 10, which stops the run. The image is left as opened,
// the progress bar is hidden and not busy, and the snapshot taken before the run stays at position
// 1. Clearing the callback lets the next Apply finish, and Undo still returns to the opening
// picture.
TEST(Dialog2Logic, AStoppedRunLeavesTheOpeningPictureAndAConsistentHistory)
{
    Fixture f;
    ASSERT_TRUE(f.Open(19));
    f.dialog.OnProgress = [](int32_t done, int32_t) { return done < 10; };
    EXPECT_EQ(f.dialog.Apply(), TRunResult::Cancelled);
    EXPECT_TRUE(f.image.Bitmap() == Picture());
    EXPECT_FALSE(f.progress.Visible());
    EXPECT_FALSE(f.progress.Busy());
    EXPECT_EQ(f.undo.UndoPosition, 1);
    f.dialog.OnProgress = nullptr;
    EXPECT_EQ(f.dialog.Apply(), TRunResult::Done);
    EXPECT_FALSE(f.image.Bitmap() == Picture());
    f.dialog.Undo();
    EXPECT_TRUE(f.image.Bitmap() == Picture());
}

// Closing with SaveDefault ticked stores the effect code and all three slider values, sets
// HasDefaultEffect and leaves UseDefaultEffect untouched. EffectCode returns kNoEffect once the
// dialog is closed.
TEST(Dialog2Logic, ClosingStoresTheDefaultEffectWhenAllowedAndAsked)
{
    {
        Fixture f;
        ASSERT_TRUE(f.Open(200));
        f.dialog.SliderChanged(0, 10);
        f.dialog.SliderChanged(1, -20);
        f.dialog.SliderChanged(2, 30);
        f.dialog.SaveDefault = true;
        f.dialog.Close();
        EXPECT_EQ(f.settings.HasDefaultEffect, kTrue);
        EXPECT_EQ(f.settings.UseDefaultEffect, 0); // left as the user set it
        EXPECT_EQ(f.settings.DefaultEffectCode, 200);
        EXPECT_EQ(f.settings.DefaultEffectParam1, 10);
        EXPECT_EQ(f.settings.DefaultEffectParam2, -20);
        EXPECT_EQ(f.settings.DefaultEffectParam3, 30);
        EXPECT_EQ(f.dialog.EffectCode(), kNoEffect);
    }
    {
        Fixture f; // a pixel effect cannot be the default
        ASSERT_TRUE(f.Open(20));
        f.dialog.SaveDefault = true;
        f.dialog.Close();
        EXPECT_EQ(f.settings.HasDefaultEffect, 0);
    }
    {
        // Tick is the Add Noise option, not SaveDefault, so Close stores nothing.
        Fixture f; // not ticked
        ASSERT_TRUE(f.Open(117));
        f.dialog.Tick = true;
        f.dialog.Close();
        EXPECT_EQ(f.settings.HasDefaultEffect, 0);
    }
}

} // namespace
