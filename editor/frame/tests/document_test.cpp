#include "editor/frame/bitmapops.h"
#include "editor/frame/document.h"
#include "editor/frame/pixelops.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::editor;

namespace {

// A w x h 24-bit image whose pixel (x, y) is (r = x, g = y, b = 7).
TImageBitmap Ramp(int w, int h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = 7;
            p[1] = uint8_t(y);
            p[2] = uint8_t(x);
        }
    return b;
}

} // namespace

TEST(DocumentModel, UndoAndRedoWalkTheHistory)
{
    DocumentModel d;
    d.bitmap = Ramp(4, 3);
    d.dpiX = d.dpiY = 72;
    const TImageBitmap original = d.bitmap;
    EXPECT_FALSE(d.Undo());
    d.Snapshot();
    ops::Negative(d.bitmap);
    const TImageBitmap negative = d.bitmap;
    d.Snapshot();
    ops::Resample(d.bitmap, 8, 6, ops::Filter::Nearest);
    d.dpiX = d.dpiY = 300;
    const TImageBitmap resampled = d.bitmap;
    ASSERT_TRUE(d.Undo());
    EXPECT_TRUE(d.bitmap == negative);
    EXPECT_EQ(d.dpiX, 72); // the resolution comes back with the pixels
    ASSERT_TRUE(d.Undo());
    EXPECT_TRUE(d.bitmap == original);
    EXPECT_FALSE(d.UndoAvailable());
    ASSERT_TRUE(d.Redo());
    ASSERT_TRUE(d.Redo());
    EXPECT_TRUE(d.bitmap == resampled);
    EXPECT_EQ(d.dpiX, 300);
    EXPECT_FALSE(d.Redo());
    // A new change drops what could be redone.
    ASSERT_TRUE(d.Undo());
    d.Snapshot();
    ops::FlipVertical(d.bitmap);
    EXPECT_FALSE(d.RedoAvailable());
}

// The history keeps many steps, but within its memory budget the oldest
// go first and the newest always stays.
TEST(DocumentModel, HistoryKeepsStepsWithinTheBudget)
{
    DocumentModel d;
    d.bitmap = Ramp(64, 64); // 12 KB a whole step
    for (int i = 0; i < 30; ++i) {
        d.Snapshot();
        ops::Negative(d.bitmap);
    }
    EXPECT_EQ(d.history.UndoCount(), 30u);
    const size_t before = UndoHistory::TotalBytes();
    UndoHistory::SetBudget(before - d.history.Bytes() + 5 * 13000);
    d.Snapshot();
    EXPECT_LE(d.history.UndoCount(), 5u);
    EXPECT_GE(d.history.UndoCount(), 4u);
    UndoHistory::SetBudget(1); // even then the newest step stays
    d.Snapshot();
    EXPECT_EQ(d.history.UndoCount(), 1u);
    UndoHistory::SetBudget(0);
    EXPECT_TRUE(d.Undo());
}

TEST(DocumentModel, WorkAreaIsTheSelectionOrTheWholeImage)
{
    DocumentModel d;
    d.bitmap = Ramp(6, 4);
    EXPECT_EQ(d.WorkRect(), (SelRect{0, 0, 6, 4}));
    d.Select(SelRect{4, 2, 10, 10}); // clipped to the image
    EXPECT_EQ(d.selection, (SelRect{4, 2, 2, 2}));
    ASSERT_TRUE(d.ApplyToWorkArea(ops::Negative));
    EXPECT_EQ(d.bitmap.PixelRGB(4, 2), MakeRGB(255 - 4, 255 - 2, 255 - 7));
    EXPECT_EQ(d.bitmap.PixelRGB(3, 2), MakeRGB(3, 2, 7)); // outside: untouched
    d.Select(SelRect{10, 10, 3, 3});
    EXPECT_FALSE(d.HasSelection());
}

TEST(DocumentModel, CopySelectionKeepsOneBitImages)
{
    DocumentModel d;
    d.bitmap.Allocate(20, 2, TPixelFormat::Bilevel1);
    d.bitmap.ScanLine(1)[1] = 0x80; // pixel (8, 1) white
    d.Select(SelRect{8, 0, 9, 2});
    TImageBitmap part;
    ASSERT_TRUE(d.CopySelection(part));
    EXPECT_EQ(part.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_EQ(part.Width(), 9);
    EXPECT_EQ(part.ScanLine(1)[0], 0x80);
    EXPECT_EQ(part.ScanLine(0)[0], 0x00);
}

// A shaped selection: the 3 x 2 box at (1, 1) with its top-left and
// bottom-right pixels left out.
void SelectNotch(DocumentModel& d) { d.SelectShape(SelRect{1, 1, 3, 2}, {0, 1, 1, 1, 1, 0}); }

TEST(DocumentModel, ShapedSelectionChangesOnlyItsPixels)
{
    DocumentModel d;
    d.bitmap = Ramp(6, 4);
    const TImageBitmap original = d.bitmap;
    SelectNotch(d);
    EXPECT_EQ(d.selection, (SelRect{1, 1, 3, 2}));
    ASSERT_TRUE(d.ApplyToWorkArea(ops::Negative));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const TRGB o = original.PixelRGB(x, y);
            const TRGB expected = d.IsSelected(x, y) ? MakeRGB(255 - o.r, 255 - o.g, 255 - o.b) : o;
            EXPECT_EQ(d.bitmap.PixelRGB(x, y), expected) << x << "," << y;
        }
    EXPECT_FALSE(d.IsSelected(1, 1));
    EXPECT_TRUE(d.IsSelected(2, 1));
    EXPECT_FALSE(d.IsSelected(3, 2));

    // The bounding box is what a crop takes; a copy keeps the shape.
    TImageBitmap box, shape;
    ASSERT_TRUE(d.CopySelection(box));
    EXPECT_EQ(box.Width(), 3);
    EXPECT_FALSE(box.HasAlpha());
    EXPECT_EQ(box.PixelRGB(0, 0), original.PixelRGB(1, 1));
    ASSERT_TRUE(d.CopySelectionShape(shape));
    ASSERT_TRUE(shape.HasAlpha());
    EXPECT_EQ(shape.AlphaLine(0)[0], 0);
    EXPECT_EQ(shape.AlphaLine(0)[1], 255);
    EXPECT_EQ(shape.AlphaLine(1)[2], 0);
}

TEST(DocumentModel, ShapedSelectionOnOneBitImages)
{
    DocumentModel d;
    d.bitmap.Allocate(8, 3, TPixelFormat::Bilevel1); // all black
    SelectNotch(d);
    ASSERT_TRUE(d.ApplyToWorkArea(ops::Negative));
    EXPECT_EQ(d.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    // Row 1: pixels 2 and 3 turned white, 1 (left out) stayed black.
    EXPECT_EQ(d.bitmap.ScanLine(1)[0], 0x30);
    EXPECT_EQ(d.bitmap.ScanLine(2)[0], 0x60);
}

TEST(DocumentModel, ShapeSelectionEdgeCases)
{
    DocumentModel d;
    d.bitmap = Ramp(6, 4);
    d.SelectShape(SelRect{0, 0, 2, 1}, {1, 1}); // covers its box: a rectangle
    EXPECT_TRUE(d.selectionMask.empty());
    d.SelectShape(SelRect{5, 3, 2, 2}, {1, 0, 0, 1}); // off the image: cut to it
    EXPECT_EQ(d.selection, (SelRect{5, 3, 1, 1}));
    EXPECT_TRUE(d.selectionMask.empty());
    d.SelectShape(SelRect{0, 0, 2, 2}, {1}); // wrong mask size: the box
    EXPECT_TRUE(d.selectionMask.empty());
    // Undo to an image of the same size keeps the shape.
    SelectNotch(d);
    d.Snapshot();
    ops::Negative(d.bitmap);
    ASSERT_TRUE(d.Undo());
    EXPECT_FALSE(d.selectionMask.empty());
    d.Deselect();
    EXPECT_TRUE(d.selectionMask.empty());
    EXPECT_TRUE(d.IsSelected(5, 3));
}

TEST(PixelOps, RotationsAreCounterClockwise)
{
    TImageBitmap b = Ramp(3, 2);
    ASSERT_TRUE(ops::RotateRight(b, 90));
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 3);
    // Counter-clockwise: the top-right corner comes to the top-left.
    EXPECT_EQ(b.PixelRGB(0, 0), MakeRGB(2, 0, 7));
    EXPECT_EQ(b.PixelRGB(0, 2), MakeRGB(0, 0, 7));
    TImageBitmap c = Ramp(3, 2);
    ops::RotateRight(c, 270);
    EXPECT_EQ(c.PixelRGB(0, 0), MakeRGB(0, 1, 7));
    TImageBitmap e = Ramp(3, 2);
    ops::RotateRight(e, 180);
    EXPECT_EQ(e.PixelRGB(0, 0), MakeRGB(2, 1, 7));
    TImageBitmap f = Ramp(3, 2);
    ASSERT_TRUE(ops::RotateAny(f, 90, false, TRGB{}));
    EXPECT_EQ(f, b);
}

TEST(PixelOps, OneBitImagesStayOneBit)
{
    TImageBitmap b;
    b.Allocate(10, 3, TPixelFormat::Bilevel1);
    b.ScanLine(0)[0] = 0x80; // (0, 0) white
    ASSERT_TRUE(ops::FlipVertical(b));
    EXPECT_EQ(b.ScanLine(2)[0], 0x80);
    ASSERT_TRUE(ops::RotateRight(b, 90));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_EQ(b.Width(), 3);
    ASSERT_TRUE(ops::Resample(b, 20, 6, ops::Filter::None));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_EQ(b.Width(), 20);
    ASSERT_TRUE(ops::To24Bit(b));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::Rgb24);
}

TEST(PixelOps, SplitChannelsGivesThreeGreyImages)
{
    TImageBitmap b;
    b.Allocate(1, 1, TPixelFormat::Rgb24);
    uint8_t* p = b.ScanLine(0);
    p[0] = 30; p[1] = 20; p[2] = 10; // blue, green, red
    std::array<TImageBitmap, 3> rgb;
    ASSERT_TRUE(ops::SplitRgb(b, rgb));
    EXPECT_EQ(rgb[0].PixelRGB(0, 0), MakeRGB(10, 10, 10));
    EXPECT_EQ(rgb[1].PixelRGB(0, 0), MakeRGB(20, 20, 20));
    EXPECT_EQ(rgb[2].PixelRGB(0, 0), MakeRGB(30, 30, 30));
    p[0] = 0; p[1] = 0; p[2] = 255; // pure red: hue 0, saturation and value full
    std::array<TImageBitmap, 3> hsv;
    ASSERT_TRUE(ops::SplitHsv(b, hsv));
    EXPECT_EQ(hsv[0].PixelRGB(0, 0).r, 0);
    EXPECT_EQ(hsv[1].PixelRGB(0, 0).r, 255);
    EXPECT_EQ(hsv[2].PixelRGB(0, 0).r, 255);
}

TEST(PixelOps, EffectsWithNeutralValuesKeepTheImage)
{
    const TImageBitmap ramp = Ramp(8, 8);
    const struct { ops::Effect e; std::vector<int> v; } neutral[] = {
        {ops::Effect::Contrast, {0, 0}},
        {ops::Effect::Rgb, {0, 0, 0}},
        {ops::Effect::UserFilter, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
    };
    for (const auto& c : neutral) {
        TImageBitmap b = ramp;
        ASSERT_TRUE(ops::ApplyEffect(c.e, c.v, b)) << ops::EffectTitle(c.e);
        EXPECT_TRUE(b == ramp) << ops::EffectTitle(c.e);
    }
    TImageBitmap b = ramp;
    ASSERT_TRUE(ops::ApplyEffect(ops::Effect::Rgb, {10, 0, -10}, b));
    EXPECT_GT(b.PixelRGB(3, 2).r, 3);
    EXPECT_EQ(b.PixelRGB(3, 2).g, 2);
    EXPECT_EQ(b.PixelRGB(3, 2).b, 0);
    // Every page has values that the apply accepts; 1-bit images are refused.
    for (int i = 0; i < ops::kEffectCount; ++i) {
        std::vector<int> v;
        for (const auto& c : ops::EffectControls(ops::Effect(i)))
            v.push_back(c.initial);
        TImageBitmap x = ramp;
        EXPECT_TRUE(ops::ApplyEffect(ops::Effect(i), v, x)) << i;
        TImageBitmap one;
        one.Allocate(4, 4, TPixelFormat::Bilevel1);
        EXPECT_FALSE(ops::ApplyEffect(ops::Effect(i), v, one)) << i;
    }
}
