// The frame's rules without widgets: which commands are enabled for the
// active document, zoom steps, captions of new windows and status texts.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <optional>
#include <string>
#include <vector>

namespace vt::editor {

// The tool buttons of the tool panel, in panel order; None when all are up.
enum class Tool { None, Select, ArtDraw, Brush, Fill, Eraser, Spray, EyeDropper, Text, Line, Rectangle, Ellipse, Crop };
inline constexpr int kToolCount = 12;

// The selection-kind buttons of the select sub-panel.
enum class SelectKind { Rectangle, Polygon, Ellipse, Lasso, MagicWand };

// What the left mouse button does in a document view.
enum class MouseMode { None, RectSelect, PolygonSelect, EllipseSelect, LassoSelect, MagicWand, ZoomRect };

// The option sub-panels of the tool panel.
enum class OptionPanel { None, Brush, Draw, ArtDraw, Select, Crop, Fill };

inline constexpr int kMaxZoom = 1600;
inline constexpr int kMinZoom = 25;

// What the 200 ms poll looks at.
struct PollInput {
    bool documentActive = false;
    bool undoAvailable = false;
    bool redoAvailable = false;
    // The document window holds no image.
    bool imageEmpty = false;
    bool selectionPresent = false;
    int zoomPercent = 100;
    TPixelFormat pixelFormat = TPixelFormat::None;
    Tool tool = Tool::None;
    SelectKind selectKind = SelectKind::Rectangle;
};

// What the poll sets. Fields are the enabled states of the named commands
// (toolbar button and menu item alike).
struct CommandStates {
    bool print = false, undo = false, redo = false, copyAll = false, copySelection = false;
    bool pasteAsNew = false, pasteToSelection = false, clear = false;
    bool zoomIn = false, zoomOut = false, zoomFit = false, zoomWindow = false, zoomCombo = false;
    bool cropToSelection = false, deselect = false, duplicate = false;
    bool flipHorizontal = false, flipVertical = false, rotate = false, paperSize = false, resample = false;
    bool landscapeToggle = false;
    bool toolButtons = false;
    // True when every tool button must be raised (no document).
    bool raiseTools = false;
    // The Save as, Printer Setup, Print, Edit, Image, Color, Effects, View
    // and Window menus.
    bool documentMenus = false;
    bool splitChannels = false, modeBlackWhite = false, modeGray = false, modeRgb = false;
    // Always on: New, Open, Help, About, Video, Animation.
    bool alwaysOn = true;
    OptionPanel panel = OptionPanel::None;
    // The mouse mode to give the active view; empty leaves it as it is.
    std::optional<MouseMode> mouseMode;
    // Whether the magic wand tolerance is copied into the view.
    bool copyTolerance = false;
};

CommandStates PollCommands(const PollInput& in);

// The sub-panel shown while |tool| is down.
OptionPanel PanelForTool(Tool tool);

// Zoom In / Zoom Out: the next zoom, or nothing when the step is not taken.
std::optional<int> ZoomInTarget(double zoom);
std::optional<int> ZoomOutTarget(double zoom);
// Zoom Fit: the zoom that fits the bitmap into the client area; empty for
// an empty bitmap or client area.
std::optional<int> ZoomFitPercent(int clientWidth, int clientHeight, int bitmapWidth, int bitmapHeight);

// The zoom combo's items, "25 %" ... "1600 %".
const std::vector<int>& ZoomSteps();
std::string ZoomText(int percent);
// The zoom a combo text selects: the matching item's number, else |current|.
int ZoomFromComboText(const std::string& text, int current);

// Caption of a window not opened from a file, given the number of document
// windows open before it is created.
std::string UntitledCaption(int childCount);

enum class SplitKind { Rgb, Hsv };
// Captions of the three channel windows split from a document.
std::vector<std::string> SplitCaptions(const std::string& caption, SplitKind kind);

// Status bar texts of a document window.
std::string SizeStatus(int width, int height, int dpi);
std::string SizeOnlyStatus(int width, int height);
std::string PositionStatus(int x, int y);
// " " when there is no selection.
std::string SelectionStatus(std::optional<std::pair<int, int>> size);

// A rectangle of the crop sub-panel and the landscape/portrait toggle, as
// inclusive corners.
struct Corners {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    friend bool operator==(const Corners&, const Corners&) = default;
};
// The rectangle the crop up-downs select, empty when width or height is 0.
std::optional<Corners> CropPanelSelection(int offsetX, int offsetY, int width, int height);
// The toggled selection: top-left kept, width and height swapped.
Corners ToggleOrientation(const Corners& c);

} // namespace vt::editor
