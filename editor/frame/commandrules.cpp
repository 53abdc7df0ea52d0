/*
 * Rules for the editor frame's commands, free of widgets. The rules map a tool to its option panel
 * and mouse mode. PollCommands turns a PollInput snapshot of the active document into the
 * CommandStates the caller applies. Other functions give zoom steps and limits, status, caption
 * and zoom-combo texts, and corner arithmetic for crop selections.
 */
#include "commandrules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt::editor {

// The remaining tools, among them Eraser, EyeDropper and Text, have no option panel.
OptionPanel PanelForTool(Tool tool)
{
    switch (tool) {
    case Tool::Line:
    case Tool::Rectangle:
    case Tool::Ellipse: return OptionPanel::Draw;
    case Tool::ArtDraw: return OptionPanel::ArtDraw;
    case Tool::Brush:
    case Tool::Spray: return OptionPanel::Brush;
    case Tool::Select: return OptionPanel::Select;
    case Tool::Crop: return OptionPanel::Crop;
    case Tool::Fill: return OptionPanel::Fill;
    default: return OptionPanel::None;
    }
}

// Rectangle, and any kind not listed, uses a plain rectangle drag.
static MouseMode SelectMode(SelectKind kind)
{
    switch (kind) {
    case SelectKind::Polygon: return MouseMode::PolygonSelect;
    case SelectKind::Ellipse: return MouseMode::EllipseSelect;
    case SelectKind::Lasso: return MouseMode::LassoSelect;
    case SelectKind::MagicWand: return MouseMode::MagicWand;
    case SelectKind::Rectangle: break;
    }
    return MouseMode::RectSelect;
}

CommandStates PollCommands(const PollInput& in)
{
    CommandStates s;
    // With no document, the states stay at their defaults apart from raiseTools.
    if (!in.documentActive) {
        // Everything but New, Open, Help, About, Video and Animation is off.
        s.raiseTools = true;
        return s;
    }
    s.print = s.copyAll = s.pasteAsNew = s.clear = true;
    s.zoomFit = s.zoomWindow = s.zoomCombo = true;
    s.duplicate = s.flipHorizontal = s.flipVertical = s.rotate = s.paperSize = s.resample = true;
    s.toolButtons = true;
    s.documentMenus = true;

    s.undo = in.undoAvailable;
    s.redo = in.redoAvailable;
    // Nothing to duplicate in a window without an image.
    s.duplicate = !in.imageEmpty;
    // Pasting places a floating picture and needs no selection.
    s.pasteToSelection = true;
    // These commands act on the current selection and follow whether one exists.
    s.copySelection = s.cropToSelection = s.deselect = s.landscapeToggle = in.selectionPresent;

    // Zoom in and out follow the limits kMaxZoom and kMinZoom, matching ZoomInTarget and
    // ZoomOutTarget.
    s.zoomIn = in.zoomPercent < kMaxZoom;
    s.zoomOut = in.zoomPercent > kMinZoom;

    // Mode changes are offered only from 1-bit to RGB and from RGB to black-and-white or grey;
    // other formats offer none of the three.
    const bool oneBit = in.pixelFormat == TPixelFormat::Bilevel1;
    const bool rgb = in.pixelFormat == TPixelFormat::Rgb24;
    s.splitChannels = !oneBit;
    s.modeBlackWhite = rgb;
    s.modeGray = rgb;
    s.modeRgb = oneBit;

    s.panel = PanelForTool(in.tool);
    switch (in.tool) {
    case Tool::Line:
    case Tool::Rectangle:
    case Tool::Ellipse:
    case Tool::ArtDraw:
    case Tool::Fill:
    case Tool::Brush:
    case Tool::Spray:
    // The eraser and the eye dropper act on the pixels, not on a selection.
    case Tool::Eraser:
    case Tool::EyeDropper: s.mouseMode = MouseMode::None; break;
    // Crop sets its area with a rectangle drag.
    case Tool::Crop: s.mouseMode = MouseMode::RectSelect; break;
    case Tool::Select: s.mouseMode = SelectMode(in.selectKind); break;
    default: break; // Text keeps the mode it has (a placed text's box).
    }
    s.copyTolerance = true;
    return s;
}

std::optional<int> ZoomInTarget(double zoom)
{
    // The test is on the current zoom, so 1200 % still doubles to 2400 %.
    if (!(zoom < kMaxZoom))
        return std::nullopt;
    // The zoom is truncated before doubling: 150.7 becomes 150 and then 300.
    return static_cast<int>(std::trunc(zoom)) * 2;
}

std::optional<int> ZoomOutTarget(double zoom)
{
    if (!(zoom > kMinZoom))
        return std::nullopt;
    // Integer halving truncates: 75 gives 37.
    return static_cast<int>(std::trunc(zoom)) / 2;
}

std::optional<int> ZoomFitPercent(int clientWidth, int clientHeight, int bitmapWidth, int bitmapHeight)
{
    if (bitmapWidth <= 0 || bitmapHeight <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return std::nullopt;
    const float rx = float(clientWidth) / float(bitmapWidth);
    const float ry = float(clientHeight) / float(bitmapHeight);
    // The smaller ratio makes both sides fit. For example, an 800x600 client and a 1600x1600
    // bitmap give 0.5 and 0.375, so 37 %.
    const float ratio = rx < ry ? rx : ry;
    // A tiny image fits at the largest zoom the view offers, no further.
    return std::clamp(static_cast<int>(std::trunc(100.0f * ratio)), 1, kMaxZoom);
}

const std::vector<int>& ZoomSteps()
{
    // These are the only zoom values the combo text maps back to.
    static const std::vector<int> steps{25, 50, 100, 200, 400, 800, 1600};
    return steps;
}

std::string ZoomText(int percent) { return std::to_string(percent) + " %"; }

// Only an exact "N %" match of a step counts; any other text, such as "300 %", keeps the current
// zoom.
int ZoomFromComboText(const std::string& text, int current)
{
    for (int step : ZoomSteps())
        if (text == ZoomText(step))
            return step;
    return current;
}

// The number counts from one: with no children the caption is "Untitled1".
std::string UntitledCaption(int childCount) { return "Untitled" + std::to_string(childCount + 1); }

std::vector<std::string> SplitCaptions(const std::string& caption, SplitKind kind)
{
    if (kind == SplitKind::Rgb)
        return {caption + " Red", caption + " Green", caption + " Blue"};
    // Any kind other than Rgb gets the hue, saturation and value names.
    return {caption + " Hue", caption + " Saturation", caption + " Value"};
}

std::string SizeOnlyStatus(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height) + " pixels";
}

std::string SizeStatus(int width, int height, int dpi)
{
    return SizeOnlyStatus(width, height) + "  " + std::to_string(dpi) + " dpi";
}

std::string PositionStatus(int x, int y)
{
    return "Position: X=" + std::to_string(x) + ", Y=" + std::to_string(y);
}

std::string SelectionStatus(std::optional<std::pair<int, int>> size)
{
    // With no selection the status text is a single space.
    if (!size)
        return " ";
    return "Selected: " + std::to_string(size->first) + "x" + std::to_string(size->second);
}

std::optional<Corners> CropPanelSelection(int offsetX, int offsetY, int width, int height)
{
    // A zero width or height yields no selection. Corners are inclusive: offset 10,20 with size
    // 5x3 gives 10,20 to 14,22.
    if (width == 0 || height == 0)
        return std::nullopt;
    return Corners{offsetX, offsetY, offsetX + width - 1, offsetY + height - 1};
}

Corners ToggleOrientation(const Corners& c)
{
    // The width and height swap about the top-left corner: 0,0,99,49 becomes 0,0,49,99.
    return Corners{c.x1, c.y1, c.x1 + (c.y2 - c.y1), c.y1 + (c.x2 - c.x1)};
}

} // namespace vt::editor
