/*
 * Implements the zoom table lookups and the state changes of ImportViewerModel. Levels -8..3 index
 * two parallel tables through level - kMinZoomLevel, with out-of-range levels clamped to the ends.
 * Each change of the index or of slide mode ends in UpdateSteps, which recomputes Previous and
 * Next from CurrentIndex, the count and SlideActive. Loaded resets the zoom level and sets the
 * zoom buttons by whether a picture arrived. StartSlide turns the stepping, zooming and deleting
 * buttons off, and StopSlide turns them back on from the current state.
 */
#include "viewermodel.h"

#include <algorithm>
#include <cmath>

namespace vt::converter {

namespace {

// Twelve factors for levels -8..3; kZoomPercent below must keep the same order and length.
constexpr double kZoomTable[] = {0.05, 0.07, 0.1, 0.15, 0.2, 0.3, 0.5, 0.7, 1.0, 1.5, 2.0, 3.0};
constexpr int kZoomPercent[] = {5, 7, 10, 15, 20, 30, 50, 70, 100, 150, 200, 300};
// Indexed by the ViewerButton values, so the order must follow that enum.
const char* const kToolTips[kViewerButtonCount] = {"Previous",    "Next",    "Slide show", "Slide options", "Normal show",
                                                   "Zoom out",    "Zoom in", "Delete",     "Full screen"};

} // namespace

const char* ViewerToolTip(int button)
{
    return button >= 0 && button < kViewerButtonCount ? kToolTips[button] : "";
}

double ZoomFactorOf(int level)
{
    // Clamping maps any level outside the table to its ends; for example level 7 reads 3.0.
    return kZoomTable[std::clamp(level, kMinZoomLevel, kMaxZoomLevel) - kMinZoomLevel];
}

int ZoomPercentOf(int level)
{
    return kZoomPercent[std::clamp(level, kMinZoomLevel, kMaxZoomLevel) - kMinZoomLevel];
}

int ZoomedSide(int loaded, int level)
{
    // nearbyint rounds halves to even in the default rounding mode.
    return std::max(1, int(std::nearbyint(double(loaded) * ZoomPercentOf(level) / 100.0)));
}

void ImportViewerModel::Open(int selected, int count)
{
    // Keeps the index within 0..count; a negative count is treated as 0.
    CurrentIndex = std::clamp(selected, 0, std::max(0, count));
    Enabled.fill(true);
    UpdateSteps(count);
    // The window opens in normal mode, so Normal show stays off until SetFullScreen(true).
    Enabled[kNormalShowButton] = false;
    FullScreen = false;
    SlideActive = false;
    ZoomLevel = 0;
}

void ImportViewerModel::UpdateSteps(int count)
{
    // Previous needs an index above 1 in a non-empty list, and neither step button works during a
    // show.
    Enabled[kPreviousButton] = !SlideActive && CurrentIndex > 1 && count > 0;
    Enabled[kNextButton] = !SlideActive && CurrentIndex < count;
}

bool ImportViewerModel::Previous(int count)
{
    const int before = CurrentIndex;
    // Taking the minimum with count brings an index from a shrunk list back inside it: index 3
    // with count 1 becomes 1.
    if (CurrentIndex >= 2)
        CurrentIndex = std::min(CurrentIndex - 1, count);
    UpdateSteps(count);
    return CurrentIndex != before;
}

bool ImportViewerModel::Next(int count)
{
    const int before = CurrentIndex;
    if (CurrentIndex < count)
        CurrentIndex = CurrentIndex + 1;
    UpdateSteps(count);
    return CurrentIndex != before;
}

void ImportViewerModel::Loaded(int width, int height)
{
    LoadedWidth = width;
    LoadedHeight = height;
    ZoomLevel = 0;
    const bool image = width > 0 && height > 0;
    // A load with no size, such as a failed read, leaves both zoom buttons off.
    Enabled[kZoomOutButton] = image && !SlideActive;
    Enabled[kZoomInButton] = image && !SlideActive;
}

bool ImportViewerModel::ZoomOut()
{
    if (ZoomLevel <= kMinZoomLevel)
        return false;
    --ZoomLevel;
    Enabled[kZoomInButton] = true;
    // The button goes off only when the lowest level is reached; the opposite button always comes
    // back on.
    Enabled[kZoomOutButton] = ZoomLevel > kMinZoomLevel;
    return true;
}

bool ImportViewerModel::ZoomIn()
{
    if (ZoomLevel >= kMaxZoomLevel)
        return false;
    ++ZoomLevel;
    Enabled[kZoomOutButton] = true;
    Enabled[kZoomInButton] = ZoomLevel < kMaxZoomLevel;
    return true;
}

std::string ImportViewerModel::SizeLabel() const
{
    return "Size: " + std::to_string(LoadedWidth) + " x " + std::to_string(LoadedHeight);
}

std::string ImportViewerModel::Caption(const std::string& path, int count) const
{
    // The index reads 0 when the list is empty, whatever CurrentIndex holds.
    return path + "   [" + std::to_string(count > 0 ? CurrentIndex : 0) + "/" + std::to_string(count) + "]";
}

void ImportViewerModel::StartSlide()
{
    SlideActive = true;
    for (int b : {kPreviousButton, kNextButton, kSlideOptionsButton, kZoomOutButton, kZoomInButton, kDeleteButton})
        Enabled[size_t(b)] = false;
}

void ImportViewerModel::StopSlide(int count)
{
    SlideActive = false;
    // Only a non-empty list resets an index that has left it, and the reset is to the first file.
    if (count > 0 && (CurrentIndex < 1 || CurrentIndex > count))
        CurrentIndex = 1;
    for (int b : {kSlideOptionsButton, kDeleteButton})
        Enabled[size_t(b)] = true;
    // The zoom buttons follow the current level rather than all coming on, so a zoom at a table
    // end keeps that side off.
    Enabled[kZoomOutButton] = LoadedWidth > 0 && ZoomLevel > kMinZoomLevel;
    Enabled[kZoomInButton] = LoadedWidth > 0 && ZoomLevel < kMaxZoomLevel;
    UpdateSteps(count);
}

void ImportViewerModel::SetFullScreen(bool on)
{
    FullScreen = on;
    Enabled[kNormalShowButton] = on;
    Enabled[kFullScreenButton] = !on;
}

void ImportViewerModel::Removed(int count)
{
    // The lower bound is 1 while files remain and 0 when none do; for example index 4 with count 3
    // becomes 3.
    CurrentIndex = std::clamp(CurrentIndex, count > 0 ? 1 : 0, count);
    Enabled[kDeleteButton] = count > 0 && !SlideActive;
    UpdateSteps(count);
}

} // namespace vt::converter
