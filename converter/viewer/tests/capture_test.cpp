#include "converter/viewer/capturelogic.h"

#include <gtest/gtest.h>

using namespace vt::converter;
using vt::TRectI;

TEST(CaptureArea, CentredOnThePointerAndClampedToTheScreen)
{
    const TRectI screen{0, 0, 1400, 900};
    struct Case {
        int x, y, w, h;
        TRectI area;
        TRectI source;
        int targetX, targetY;
    } cases[] = {
        // The area reaches past the top-left corner: the part on the screen
        // goes to the picture's lower right.
        {10, 10, 64, 64, {-22, -22, 42, 42}, {0, 0, 42, 42}, 22, 22},
        {700, 450, 64, 64, {668, 418, 732, 482}, {668, 418, 732, 482}, 0, 0},
        {1399, 899, 64, 32, {1367, 883, 1431, 915}, {1367, 883, 1400, 900}, 0, 0},
        {5, 450, 1, 1, {5, 450, 6, 451}, {5, 450, 6, 451}, 0, 0},
        {0, 0, 0, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 0}, // a size of 0 still copies a pixel
        {700, 450, 2000, 2000, {-300, -550, 1700, 1450}, {0, 0, 1400, 900}, 300, 550},
    };
    for (const Case& c : cases) {
        const TRectI area = CaptureArea(c.x, c.y, c.w, c.h);
        EXPECT_EQ(area, c.area) << c.x << "," << c.y;
        const ClampedArea clamped = ClampToScreen(area, screen);
        EXPECT_EQ(clamped.Source, c.source) << c.x << "," << c.y;
        EXPECT_EQ(clamped.Target.x, c.targetX);
        EXPECT_EQ(clamped.Target.y, c.targetY);
    }
    // Entirely off the screen (a pointer on another monitor): nothing to copy.
    EXPECT_TRUE(ClampToScreen(CaptureArea(-500, -500, 64, 64), screen).Source.Empty());
    // A second screen to the right keeps its own origin.
    const ClampedArea right = ClampToScreen(CaptureArea(1410, 5, 64, 64), TRectI{1400, 0, 2680, 1024});
    EXPECT_EQ(right.Source, (TRectI{1400, 0, 1442, 37}));
    EXPECT_EQ(right.Target.x, 22);
    EXPECT_EQ(right.Target.y, 27);
}

TEST(CaptureWindow, SizeAndPlace)
{
    const TRectI screen{0, 0, 1400, 900};
    CaptureWindowGeometry g = PrepareCaptureWindow(64, 64, screen);
    EXPECT_EQ(g.Width, 84 + 6); // 1260 twips is below the 1350 minimum
    EXPECT_EQ(g.Height, 104);
    EXPECT_EQ(g.X, 1400 - 90); // top right corner
    EXPECT_EQ(g.Y, 0);
    EXPECT_EQ(g.PictureX, 13);
    EXPECT_EQ(g.PictureY, 10);
    EXPECT_EQ(PrepareCaptureWindow(20, 20, screen).Width, 1350 / 15);
    EXPECT_EQ(PrepareCaptureWindow(200, 100, screen).Width, 220);

    // Wider than the screen: centred across it.
    g = PrepareCaptureWindow(1500, 64, screen);
    EXPECT_EQ(g.Width, 1520);
    EXPECT_EQ(g.X, -60);

    g = StartCaptureWindow(64, 64, screen);
    EXPECT_EQ(g.X, (1400 - 90) / 2);
    EXPECT_EQ(g.Y, (900 - 104) / 2 - 104);
    EXPECT_EQ(g.PictureX, 10);
    // Too tall for the rule: kept on the screen.
    g = StartCaptureWindow(64, 500, screen);
    EXPECT_EQ(g.Y, 0);
    EXPECT_EQ(CaptureCaption(64, 48), "64 x 48");
}

TEST(CaptureState, HintBlinkRaiseAndCtrlGrab)
{
    CaptureState s;
    bool hint = false;
    for (int start = 1; start <= 3; ++start) {
        EXPECT_EQ(s.Toggle(hint), CaptureState::Press::Started);
        EXPECT_EQ(hint, start <= 2) << "start " << start;
        EXPECT_TRUE(s.TimerOn);
        EXPECT_EQ(s.Toggle(hint), CaptureState::Press::Ended);
        EXPECT_FALSE(hint);
        EXPECT_FALSE(s.CaptureMode);
        EXPECT_FALSE(s.TimerOn);
    }

    s.Toggle(hint);
    std::vector<bool> hover, raise;
    for (int i = 0; i < 12; ++i) {
        const auto t = s.OnTick(false);
        hover.push_back(t.HoverPicture);
        raise.push_back(t.RaiseWindow);
        EXPECT_FALSE(t.Grab);
    }
    EXPECT_EQ(hover, (std::vector<bool>{false, false, false, false, true, true, true, true, false, false, false, false}));
    EXPECT_EQ(raise, (std::vector<bool>{false, false, false, false, false, true, false, false, false, false, false, true}));

    // Ctrl grabs when it goes down, not while it is held.
    EXPECT_TRUE(s.OnTick(true).Grab);
    EXPECT_FALSE(s.OnTick(true).Grab);
    EXPECT_FALSE(s.OnTick(false).Grab);

    EXPECT_TRUE(s.BeginGrab());
    EXPECT_FALSE(s.TimerOn);
    EXPECT_FALSE(s.BeginGrab()); // the question is open
    EXPECT_FALSE(s.OnTick(true).Grab);
    s.EndGrab();
    s.EndMode();
    EXPECT_FALSE(s.BeginGrab()); // timer off
}

TEST(CaptureState, CtrlHeldWhileStartingDoesNotGrab)
{
    CaptureState s;
    bool hint = false;
    s.Toggle(hint);
    EXPECT_FALSE(s.OnTick(true).Grab);
    EXPECT_FALSE(s.OnTick(false).Grab);
    EXPECT_TRUE(s.OnTick(true).Grab);
}
