/*
 * Checks the command rules against fixed inputs. Each test builds a PollInput, usually through
 * Doc, and changes one or two fields. It then compares the CommandStates from PollCommands, or the
 * exact value of a zoom, caption, status or crop-panel helper.
 */
#include "editor/frame/commandrules.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::editor;

namespace {

// Builds input for an open document of the given format. Every other field keeps PollInput's
// default, so undo and selection start off.
PollInput Doc(TPixelFormat f = TPixelFormat::Rgb24)
{
    PollInput in;
    in.documentActive = true;
    in.pixelFormat = f;
    return in;
}

} // namespace

TEST(PollCommands, NoDocumentDisablesEverythingButTheAlwaysOnCommands)
{
    PollInput in;
    in.tool = Tool::Brush; // a tool left down when the last window closed
    in.undoAvailable = in.selectionPresent = true;
    // Without an active document, the tool and flags set above have no effect: only the always-on
    // group and raising the tools stay enabled.
    const CommandStates s = PollCommands(in);
    EXPECT_TRUE(s.alwaysOn);
    EXPECT_TRUE(s.raiseTools);
    EXPECT_FALSE(s.toolButtons);
    EXPECT_EQ(s.panel, OptionPanel::None);
    EXPECT_FALSE(s.mouseMode.has_value());
    for (bool on : {s.print, s.undo, s.copyAll, s.copySelection, s.pasteAsNew, s.pasteToSelection, s.clear,
                    s.zoomIn, s.zoomOut, s.zoomFit, s.zoomWindow, s.zoomCombo, s.cropToSelection, s.deselect,
                    s.duplicate, s.flipHorizontal, s.flipVertical, s.rotate, s.paperSize, s.resample,
                    s.documentMenus, s.landscapeToggle})
        EXPECT_FALSE(on);
}

TEST(PollCommands, UndoAndSelectionCommandsFollowTheFlags)
{
    PollInput in = Doc();
    CommandStates s = PollCommands(in);
    // pasteToSelection is on even without a selection, while copySelection, crop, deselect and the
    // orientation toggle wait for selectionPresent.
    EXPECT_TRUE(s.copyAll && s.pasteAsNew && s.pasteToSelection && s.documentMenus && s.toolButtons && s.zoomCombo);
    EXPECT_FALSE(s.undo);
    EXPECT_FALSE(s.copySelection || s.cropToSelection || s.deselect || s.landscapeToggle);
    in.undoAvailable = in.selectionPresent = true;
    s = PollCommands(in);
    EXPECT_TRUE(s.undo);
    EXPECT_TRUE(s.copySelection && s.pasteToSelection && s.cropToSelection && s.deselect && s.landscapeToggle);
}

TEST(PollCommands, ZoomLimits)
{
    // Zoom in turns off at 1600 and above and zoom out at 25 and below; 1200 and 26 keep both on.
    const struct { int zoom; bool in, out; } cases[] = {
        {1600, false, true}, {2400, false, true}, {1200, true, true}, {25, true, false}, {15, true, false}, {26, true, true},
    };
    for (const auto& c : cases) {
        PollInput in = Doc();
        in.zoomPercent = c.zoom;
        const CommandStates s = PollCommands(in);
        EXPECT_EQ(s.zoomIn, c.in) << c.zoom;
        EXPECT_EQ(s.zoomOut, c.out) << c.zoom;
    }
}

TEST(PollCommands, ModeItemsFollowThePixelFormat)
{
    // Rgb24 allows splitting and both reductions but not RGB mode, Bilevel1 allows only RGB mode,
    // and Gray8 allows only splitting.
    const struct { TPixelFormat f; bool split, bw, gray, rgb; } cases[] = {
        {TPixelFormat::Rgb24, true, true, true, false},
        {TPixelFormat::Bilevel1, false, false, false, true},
        {TPixelFormat::Gray8, true, false, false, false},
    };
    for (const auto& c : cases) {
        const CommandStates s = PollCommands(Doc(c.f));
        EXPECT_EQ(s.splitChannels, c.split) << int(c.f);
        EXPECT_EQ(s.modeBlackWhite, c.bw) << int(c.f);
        EXPECT_EQ(s.modeGray, c.gray) << int(c.f);
        EXPECT_EQ(s.modeRgb, c.rgb) << int(c.f);
    }
}

TEST(PollCommands, ToolsShowTheirPanelAndSetTheMouseMode)
{
    // Line, rectangle and ellipse share the Draw panel, and Crop uses RectSelect whatever the
    // select kind, here Lasso. Select takes its mode from the kind, while Text and None leave
    // mouseMode empty rather than MouseMode::None.
    const struct { Tool tool; SelectKind kind; OptionPanel panel; std::optional<MouseMode> mode; } cases[] = {
        {Tool::Line, SelectKind::Rectangle, OptionPanel::Draw, MouseMode::None},
        {Tool::Rectangle, SelectKind::Rectangle, OptionPanel::Draw, MouseMode::None},
        {Tool::Ellipse, SelectKind::Rectangle, OptionPanel::Draw, MouseMode::None},
        {Tool::ArtDraw, SelectKind::Rectangle, OptionPanel::ArtDraw, MouseMode::None},
        {Tool::Brush, SelectKind::Rectangle, OptionPanel::Brush, MouseMode::None},
        {Tool::Spray, SelectKind::Rectangle, OptionPanel::Brush, MouseMode::None},
        {Tool::Fill, SelectKind::Rectangle, OptionPanel::Fill, MouseMode::None},
        {Tool::Crop, SelectKind::Lasso, OptionPanel::Crop, MouseMode::RectSelect},
        {Tool::Select, SelectKind::Rectangle, OptionPanel::Select, MouseMode::RectSelect},
        {Tool::Select, SelectKind::Polygon, OptionPanel::Select, MouseMode::PolygonSelect},
        {Tool::Select, SelectKind::Ellipse, OptionPanel::Select, MouseMode::EllipseSelect},
        {Tool::Select, SelectKind::Lasso, OptionPanel::Select, MouseMode::LassoSelect},
        {Tool::Select, SelectKind::MagicWand, OptionPanel::Select, MouseMode::MagicWand},
        {Tool::Eraser, SelectKind::Rectangle, OptionPanel::None, MouseMode::None},
        {Tool::EyeDropper, SelectKind::Rectangle, OptionPanel::None, MouseMode::None},
        {Tool::Text, SelectKind::Rectangle, OptionPanel::None, std::nullopt},
        {Tool::None, SelectKind::Rectangle, OptionPanel::None, std::nullopt},
    };
    for (const auto& c : cases) {
        PollInput in = Doc();
        in.tool = c.tool;
        in.selectKind = c.kind;
        const CommandStates s = PollCommands(in);
        EXPECT_EQ(s.panel, c.panel) << int(c.tool);
        EXPECT_EQ(s.mouseMode, c.mode) << int(c.tool) << "/" << int(c.kind);
    }
}

TEST(ZoomRules, StepsTestTheCurrentZoom)
{
    // Targets double or halve the current zoom truncated to an integer, so 100.9 gives 200 and 75
    // gives 37. Only the current value is limited: 1200 still reaches 2400, and 25.5 halves to 12.
    EXPECT_EQ(ZoomInTarget(1200), 2400);
    EXPECT_EQ(ZoomInTarget(100.9), 200);
    EXPECT_EQ(ZoomInTarget(1600), std::nullopt);
    EXPECT_EQ(ZoomOutTarget(30), 15);
    EXPECT_EQ(ZoomOutTarget(75), 37);
    EXPECT_EQ(ZoomOutTarget(25), std::nullopt);
    EXPECT_EQ(ZoomOutTarget(25.5), 12);
}

TEST(ZoomRules, FitUsesTheSmallerRatio)
{
    // The result is 100 times the smaller of width over width and height over height, truncated:
    // (300, 100) against (300, 300) gives min(100, 33) = 33. A zero size gives nothing, and a
    // large ratio is capped at kMaxZoom.
    EXPECT_EQ(ZoomFitPercent(400, 300, 200, 150), 200); // equal ratios
    EXPECT_EQ(ZoomFitPercent(400, 300, 800, 300), 50);
    EXPECT_EQ(ZoomFitPercent(300, 100, 300, 300), 33);
    EXPECT_EQ(ZoomFitPercent(400, 300, 0, 0), std::nullopt);
    EXPECT_EQ(ZoomFitPercent(400, 300, 1, 1), kMaxZoom); // not beyond the zoom range
}

TEST(PollCommands, RedoFollowsTheHistoryAndDuplicateNeedsAnImage)
{
    // Built without Doc, so the pixel format is PollInput's default. Redo follows redoAvailable
    // alone, and duplicate goes off once imageEmpty is set.
    PollInput in;
    in.documentActive = true;
    in.redoAvailable = true;
    EXPECT_TRUE(PollCommands(in).redo);
    EXPECT_TRUE(PollCommands(in).duplicate);
    in.redoAvailable = false;
    in.imageEmpty = true;
    EXPECT_FALSE(PollCommands(in).redo);
    EXPECT_FALSE(PollCommands(in).duplicate);
}

TEST(ZoomRules, ComboTextMatchesAnItemOrKeepsTheZoom)
{
    // ZoomText puts a space before the percent sign. ZoomFromComboText accepts only that exact
    // form and otherwise returns the zoom it was given, so "400%" and "banana" both keep 75.
    EXPECT_EQ(ZoomText(25), "25 %");
    EXPECT_EQ(ZoomFromComboText("400 %", 100), 400);
    EXPECT_EQ(ZoomFromComboText("1600 %", 100), 1600);
    EXPECT_EQ(ZoomFromComboText("400%", 75), 75);
    EXPECT_EQ(ZoomFromComboText("banana", 75), 75);
}

TEST(Captions, UntitledFollowsTheChildCount)
{
    // UntitledCaption numbers one past the given count, so 0 gives Untitled1. SplitCaptions
    // appends a space and one channel name per part to the caption as given.
    EXPECT_EQ(UntitledCaption(0), "Untitled1");
    EXPECT_EQ(UntitledCaption(2), "Untitled3");
    EXPECT_EQ(SplitCaptions("/tmp/a.ppm", SplitKind::Rgb),
              (std::vector<std::string>{"/tmp/a.ppm Red", "/tmp/a.ppm Green", "/tmp/a.ppm Blue"}));
    EXPECT_EQ(SplitCaptions("Untitled1", SplitKind::Hsv),
              (std::vector<std::string>{"Untitled1 Hue", "Untitled1 Saturation", "Untitled1 Value"}));
}

TEST(StatusTexts, ExactForms)
{
    // The forms are exact: two spaces come before the resolution, and a missing selection gives a
    // single space rather than empty text.
    EXPECT_EQ(SizeStatus(640, 480, 72), "640x480 pixels  72 dpi");
    EXPECT_EQ(SizeOnlyStatus(3, 4), "3x4 pixels");
    EXPECT_EQ(PositionStatus(5, -1), "Position: X=5, Y=-1");
    EXPECT_EQ(SelectionStatus(std::pair{20, 10}), "Selected: 20x10");
    EXPECT_EQ(SelectionStatus(std::nullopt), " ");
}

TEST(CropPanel, SelectionAndOrientationToggle)
{
    // Position and size become inclusive corners, x2 = 10 + 30 - 1 = 39 and y2 = 20 + 40 - 1 = 59,
    // and a zero width or height is refused. The toggle keeps the top-left and swaps the sizes, so
    // 30 x 40 becomes 40 x 30 with x2 = 49 and y2 = 49.
    EXPECT_EQ(CropPanelSelection(10, 20, 30, 40), (Corners{10, 20, 39, 59}));
    EXPECT_EQ(CropPanelSelection(10, 20, 0, 40), std::nullopt);
    EXPECT_EQ(CropPanelSelection(10, 20, 30, 0), std::nullopt);
    const Corners t = ToggleOrientation(Corners{10, 20, 39, 59});
    EXPECT_EQ(t, (Corners{10, 20, 49, 49}));
    EXPECT_EQ(t.x2 - t.x1 + 1, 40);
    EXPECT_EQ(t.y2 - t.y1 + 1, 30);
}
