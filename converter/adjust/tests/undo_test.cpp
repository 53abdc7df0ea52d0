/*
 * Tests UndoHistory, which writes numbered snapshot files into a folder and moves UndoPosition and
 * UndoTop for the commands SAVE, UNDO, REDO and KILL. It reports through OnButtons whether Undo
 * and Redo are possible. The History fixture repeats the call order callers use: an effect is
 * SAVE, change, MarkChanged; the Undo button is SAVE then UNDO, so the current picture is stored
 * for a later REDO. WorkProgress is checked separately.
 */
#include "converter/adjust/undo.h"
#include "converter/conversion/imagecomponent.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vt::converter;
using vt::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A one-pixel image of |grey|.
vt::TImageBitmap Pixel(uint8_t grey)
{
    vt::TImageBitmap b;
    b.Allocate(1, 1, vt::TPixelFormat::Rgb24);
    b.ScanLine(0)[0] = b.ScanLine(0)[1] = b.ScanLine(0)[2] = grey;
    return b;
}

// All three channels hold the same grey, so the red channel alone identifies which snapshot is
// shown.
uint8_t Shown(const TImageComponent& image) { return image.Bitmap().PixelRGB(0, 0).r; }

struct History {
    TempDir dir;
    TImageComponent image{1};
    UndoHistory undo{dir.path().string(), image};
    bool undoButton = false;
    bool redoButton = false;
    History()
    {
        // The last OnButtons call wins, so undoButton and redoButton always reflect the most
        // recent state reported.
        undo.OnButtons = [this](bool u, bool r) {
            undoButton = u;
            redoButton = r;
        };
        undo.Startup = true;
        undo.UndoCommand("KILL");
        undo.Startup = false;
        // A file is loaded: history cleared, image marked changed.
        image.SetBitmap(Pixel(10));
        undo.UndoCommand("kill");
        undo.ImageDirty = true;
    }
    // An effect as callers run it: snapshot before, mark after.
    void Effect(uint8_t grey)
    {
        undo.UndoCommand("SAVE");
        image.SetBitmap(Pixel(grey));
        undo.MarkChanged();
    }
    // The Undo button.
    void PressUndo()
    {
        undo.UndoCommand("SAVE");
        undo.UndoCommand("UNDO");
    }
};

} // namespace

// Effect(20) snapshots grey 10 as 1. PressUndo saves grey 20 as 2 and loads 1, so 10 is shown at
// position 1 with top 2, Redo on and Undo off. REDO loads 2 and reverses both buttons.
TEST(Undo, EffectUndoRedo)
{
    History h;
    h.Effect(20);
    h.PressUndo();
    EXPECT_TRUE(fs::exists(h.undo.SnapshotPath(1)));
    EXPECT_TRUE(fs::exists(h.undo.SnapshotPath(2)));
    EXPECT_EQ(h.undo.UndoPosition, 1);
    EXPECT_EQ(h.undo.UndoTop, 2);
    EXPECT_EQ(Shown(h.image), 10);
    EXPECT_TRUE(h.redoButton);
    EXPECT_FALSE(h.undoButton);
    h.undo.UndoCommand("REDO");
    EXPECT_EQ(Shown(h.image), 20);
    EXPECT_EQ(h.undo.UndoPosition, 2);
    EXPECT_FALSE(h.redoButton);
    EXPECT_TRUE(h.undoButton);
}

// Two effects fill snapshots 1 and 2. PressUndo stores 30 as 3 and shows 20, so top is 3. A new
// effect then cuts the history to the current position, which drops the redo of 30. Two further
// undos walk back through 20 to 10.
TEST(Undo, NewChangeAfterUndoDropsRedo)
{
    History h;
    h.Effect(20);
    h.Effect(30);
    h.PressUndo(); // back to 20
    EXPECT_EQ(Shown(h.image), 20);
    EXPECT_EQ(h.undo.UndoTop, 3);
    h.Effect(40);
    EXPECT_EQ(h.undo.UndoTop, h.undo.UndoPosition);
    EXPECT_FALSE(h.redoButton);
    h.undo.UndoCommand("REDO");
    EXPECT_EQ(Shown(h.image), 40);
    h.PressUndo();
    EXPECT_EQ(Shown(h.image), 20);
    h.PressUndo();
    EXPECT_EQ(Shown(h.image), 10);
}

// UNDO at position 1 and a second REDO at the top change nothing, and an unknown command is
// ignored.
TEST(Undo, EndsOfTheHistoryDoNothing)
{
    History h;
    h.Effect(20);
    h.PressUndo();
    ASSERT_EQ(h.undo.UndoPosition, 1);
    h.undo.UndoCommand("UNDO");
    EXPECT_EQ(h.undo.UndoPosition, 1);
    EXPECT_EQ(Shown(h.image), 10);
    h.undo.UndoCommand("REDO");
    h.undo.UndoCommand("REDO");
    EXPECT_EQ(h.undo.UndoPosition, 2);
    EXPECT_EQ(Shown(h.image), 20);
    h.undo.UndoCommand("bogus");
    EXPECT_EQ(h.undo.UndoPosition, 2);
}

// KILL deletes every snapshot file, resets both counters to 0 and turns both buttons off.
TEST(Undo, LoadingAnotherFileClearsEverything)
{
    History h;
    h.Effect(20);
    h.PressUndo();
    h.undo.UndoCommand("KILL");
    EXPECT_TRUE(fs::is_empty(h.undo.Folder()));
    EXPECT_EQ(h.undo.UndoPosition, 0);
    EXPECT_EQ(h.undo.UndoTop, 0);
    EXPECT_FALSE(h.undoButton);
    EXPECT_FALSE(h.redoButton);
}

// With a file in place of the folder, every snapshot write fails, yet SAVE and UNDO still move the
// counters. UNDO then has no file to load, so the image keeps grey 20.
TEST(Undo, SnapshotFailuresStillMoveTheCounters)
{
    History h;
    fs::remove_all(h.undo.Folder());
    // A file where the folder should be: no snapshot can be written.
    vt::test::WriteFile(h.undo.Folder(), std::string("x"));
    h.Effect(20);
    h.PressUndo();
    EXPECT_EQ(h.undo.UndoPosition, 1);
    EXPECT_EQ(Shown(h.image), 20); // nothing to load: the image stays
}

// ShowWorkProgress turns on the busy pointer and the bar with the given row range.
// HideWorkProgress turns both off.
TEST(WorkProgress, BarAndPointer)
{
    WorkProgress p;
    bool busy = false, visible = false;
    int range = -1;
    p.OnBusy = [&](bool b) { busy = b; };
    p.OnBar = [&](bool v, int rows) {
        visible = v;
        range = rows;
    };
    p.ShowWorkProgress(480);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(visible);
    EXPECT_EQ(range, 480);
    p.HideWorkProgress();
    EXPECT_FALSE(busy);
    EXPECT_FALSE(visible);
}
