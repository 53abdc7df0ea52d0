/*
 * Checks ImportViewerModel without a window: zoom stepping to both ends of the table and its
 * button states, Previous and Next kept inside a list that may shrink, the caption for empty and
 * one-item lists, and which toolbar buttons slide mode, full screen and removal switch on or off.
 */
#include "converter/viewer/viewermodel.h"

#include <gtest/gtest.h>

using namespace vt::converter;

TEST(ImportViewerModel, ZoomTableEndsDisableTheirButtons)
{
    ImportViewerModel m;
    m.Open(1, 3);
    // Loaded resets to level 0, so the eight ZoomOut steps walk from 0 down to the lowest level,
    // -8 (5 %).
    m.Loaded(1000, 500);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(m.ZoomOut());
    EXPECT_EQ(m.ZoomLabel(), "Zoom: 5%");
    EXPECT_FALSE(m.Enabled[kZoomOutButton]);
    EXPECT_TRUE(m.Enabled[kZoomInButton]);
    EXPECT_FALSE(m.ZoomOut());
    // 1000 x 5 / 100 = 50.
    EXPECT_EQ(m.ZoomedWidth(), 50);

    // Loading again puts the level back to 0 (100 %) whatever the zoom was before.
    m.Loaded(1000, 500);
    EXPECT_EQ(m.ZoomLabel(), "Zoom: 100%");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m.ZoomIn());
    EXPECT_EQ(m.ZoomLabel(), "Zoom: 300%");
    EXPECT_FALSE(m.Enabled[kZoomInButton]);
    // 500 x 300 / 100 = 1500.
    EXPECT_EQ(m.ZoomedHeight(), 1500);

    const int percents[] = {5, 7, 10, 15, 20, 30, 50, 70, 100, 150, 200, 300};
    for (int level = kMinZoomLevel; level <= kMaxZoomLevel; ++level)
        EXPECT_EQ(ZoomPercentOf(level), percents[level - kMinZoomLevel]);
    // Halves go to the even neighbour; nothing shrinks below one pixel.
    EXPECT_EQ(ZoomedSide(10, -8), 1);                          // 0.5 -> 0, at least 1
    EXPECT_EQ(ZoomedSide(30, -8), 2);                          // 1.5 -> 2
    EXPECT_EQ(ZoomedSide(50, -8), 2);                          // 2.5 -> 2
    // 1 x 300 / 100 = 3, so growth needs no rounding.
    EXPECT_EQ(ZoomedSide(1, 3), 3);
}

TEST(ImportViewerModel, PreviousAndNextStayInsideTheList)
{
    ImportViewerModel m;
    m.Open(1, 3);
    EXPECT_FALSE(m.Enabled[kPreviousButton]);
    EXPECT_TRUE(m.Enabled[kNextButton]);
    EXPECT_FALSE(m.Enabled[kNormalShowButton]);
    // At index 1 there is nothing before, so the index stays and the call reports no move.
    EXPECT_FALSE(m.Previous(3));
    EXPECT_EQ(m.CurrentIndex, 1);
    EXPECT_TRUE(m.Next(3));
    EXPECT_TRUE(m.Enabled[kPreviousButton]);
    EXPECT_TRUE(m.Next(3));
    EXPECT_EQ(m.CurrentIndex, 3);
    EXPECT_FALSE(m.Enabled[kNextButton]);
    EXPECT_FALSE(m.Next(3));
    // The caption puts three spaces between the path and the bracketed index and count.
    EXPECT_EQ(m.Caption("/p/c.png", 3), "/p/c.png   [3/3]");

    // The list shrank under the viewer: stepping back lands inside it.
    EXPECT_TRUE(m.Previous(1));
    // From index 3 with a count of 1, the step lands on min(2, 1) = 1; it still counts as a move.
    EXPECT_EQ(m.CurrentIndex, 1);

    ImportViewerModel empty;
    empty.Open(0, 0);
    EXPECT_FALSE(empty.Enabled[kPreviousButton]);
    EXPECT_FALSE(empty.Enabled[kNextButton]);
    // With an empty list both the path and the index read as empty and 0.
    EXPECT_EQ(empty.Caption("", 0), "   [0/0]");

    ImportViewerModel one;
    one.Open(1, 1);
    EXPECT_FALSE(one.Enabled[kPreviousButton]);
    EXPECT_FALSE(one.Enabled[kNextButton]);
}

TEST(ImportViewerModel, SlideModeAndFullScreenSwitchButtons)
{
    ImportViewerModel m;
    m.Open(2, 4);
    m.Loaded(10, 10);
    m.StartSlide();
    EXPECT_EQ(m.SlideToolTip(), "Stop Slide Show");
    for (int b : {kPreviousButton, kNextButton, kSlideOptionsButton, kZoomOutButton, kZoomInButton, kDeleteButton})
        EXPECT_FALSE(m.Enabled[size_t(b)]) << b;
    EXPECT_TRUE(m.Enabled[kSlideShowButton]);
    // An index past the list, as after files vanished during the show.
    m.CurrentIndex = 5; // one past the end
    m.StopSlide(4);
    // Stopping puts an out-of-range index back on the first file, which also turns Previous off.
    EXPECT_EQ(m.CurrentIndex, 1);
    EXPECT_EQ(m.SlideToolTip(), "Slide Show");
    for (int b : {kNextButton, kSlideOptionsButton, kZoomOutButton, kZoomInButton, kDeleteButton})
        EXPECT_TRUE(m.Enabled[size_t(b)]) << b;
    EXPECT_FALSE(m.Enabled[kPreviousButton]);

    m.SetFullScreen(true);
    EXPECT_TRUE(m.Enabled[kNormalShowButton]);
    EXPECT_FALSE(m.Enabled[kFullScreenButton]);
    m.SetFullScreen(false);
    EXPECT_FALSE(m.Enabled[kNormalShowButton]);

    m.CurrentIndex = 4;
    m.Removed(3); // the last file left the list
    // Removing leaves the index clamped to the new count, 4 to 3, and at the end Next goes off.
    EXPECT_EQ(m.CurrentIndex, 3);
    EXPECT_FALSE(m.Enabled[kNextButton]);
    m.Removed(0);
    EXPECT_EQ(m.CurrentIndex, 0);
    // With nothing left the index is 0 and Delete goes off.
    EXPECT_FALSE(m.Enabled[kDeleteButton]);
}
