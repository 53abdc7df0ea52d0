/*
 * Works out capture geometry and capture-mode state with no window involved. CaptureArea centres
 * the copied rectangle on the pointer, and ClampToScreen crops it to the screen and gives the
 * offset of the part that remains. The window size is computed in twips, at kCaptureTwipsPerPixel
 * per pixel, and converted back to pixels. CaptureState expects Toggle to start capture, OnTick on
 * each timer tick, BeginGrab and EndGrab around the confirmation, and EndMode to stop.
 */
#include "capturelogic.h"

#include <algorithm>

namespace vt::converter {

namespace {

constexpr int kMinWindowTwips = 1350;
constexpr int kWindowExtraWidthTwips = 300;
constexpr int kWindowExtraHeightTwips = 600;
constexpr int kPictureMarginTwips = 300;
constexpr int kPictureShiftTwips = 45;
constexpr int kBlinkPeriod = 8;
constexpr int kBlinkHoverFrom = 5;
constexpr int kTopmostPeriod = 5;
constexpr int kHintedStarts = 2;

// If the window is wider than the screen it is centred, giving a negative offset. Otherwise it
// sits at the start or the end. For example, size 90 with atEnd on a screen from 0 to 1024 gives
// 934.
int Place(int size, int screenStart, int screenSize, bool atEnd)
{
    if (size > screenSize)
        return screenStart + (screenSize - size) / 2;
    return atEnd ? screenStart + screenSize - size : screenStart;
}

} // namespace

TRectI CaptureArea(int pointerX, int pointerY, int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    // A width of 64 at pointer x 500 gives left 468 and right 532. An odd width of 5 puts 2 pixels
    // left of the pointer and 3 to the right.
    const int left = pointerX - width / 2;
    const int top = pointerY - height / 2;
    return TRectI{left, top, left + width, top + height};
}

ClampedArea ClampToScreen(const TRectI& area, const TRectI& screen)
{
    ClampedArea out;
    out.Source = area.Intersected(screen);
    // When nothing overlaps, Source is reset to a default rectangle and Target keeps its default.
    if (out.Source.Empty()) {
        out.Source = TRectI{};
        return out;
    }
    // For an area starting at x -10 on a screen starting at 0, Source starts at 0 and Target.x is
    // 10, so the copy lands 10 pixels into the picture.
    out.Target = TPointI{out.Source.left - area.left, out.Source.top - area.top};
    return out;
}

CaptureWindowGeometry PrepareCaptureWindow(int captureWidth, int captureHeight, const TRectI& screen)
{
    CaptureWindowGeometry g;
    captureWidth = std::max(1, captureWidth);
    captureHeight = std::max(1, captureHeight);
    // For a 64 by 64 capture, the width is 960 + 300 = 1260 twips, raised to 1350, giving 90 px.
    // The height is 960 + 600 = 1560 twips, giving 104 px. PictureX is then 13 and PictureY is
    // (104 - 64 - 20) / 2 = 10.
    const int widthTwips = std::max(captureWidth * kCaptureTwipsPerPixel + kWindowExtraWidthTwips, kMinWindowTwips);
    const int heightTwips = captureHeight * kCaptureTwipsPerPixel + kWindowExtraHeightTwips;
    g.Width = widthTwips / kCaptureTwipsPerPixel;
    g.Height = heightTwips / kCaptureTwipsPerPixel;
    g.X = Place(g.Width, screen.left, screen.Width(), true);
    g.Y = Place(g.Height, screen.top, screen.Height(), false);
    g.PictureX = (g.Width - captureWidth) / 2;
    g.PictureY = (g.Height - captureHeight - kPictureMarginTwips / kCaptureTwipsPerPixel) / 2;
    return g;
}

CaptureWindowGeometry StartCaptureWindow(int captureWidth, int captureHeight, const TRectI& screen)
{
    CaptureWindowGeometry g = PrepareCaptureWindow(captureWidth, captureHeight, screen);
    g.X = screen.left + (screen.Width() - g.Width) / 2;
    // On a screen 768 high, a window 104 high gets (768 - 104) / 2 - 104 = 228.
    g.Y = screen.top + (screen.Height() - g.Height) / 2 - g.Height;
    // A window taller than a third of the screen would start above it.
    g.Y = std::clamp(g.Y, screen.top, std::max(screen.top, screen.bottom - g.Height));
    g.X = std::max(g.X, screen.left);
    // 45 twips is 3 pixels, and the result never goes below 0.
    g.PictureX = std::max(0, (g.Width - std::max(1, captureWidth)) / 2 - kPictureShiftTwips / kCaptureTwipsPerPixel);
    return g;
}

std::string CaptureCaption(int captureWidth, int captureHeight)
{
    return std::to_string(captureWidth) + " x " + std::to_string(captureHeight);
}

CaptureState::Press CaptureState::Toggle(bool& showHint)
{
    showHint = false;
    if (CaptureMode) {
        EndMode();
        return Press::Ended;
    }
    ++Starts;
    // Starts is never reset, so the hint shows only on the first two starts in this object's life.
    showHint = Starts <= kHintedStarts;
    CaptureMode = true;
    TimerOn = true;
    Blink = 0;
    Topmost = 0;
    // A Ctrl held while starting does not grab at once.
    ctrlWasDown_ = true;
    return Press::Started;
}

CaptureState::Tick CaptureState::OnTick(bool ctrlDown)
{
    Tick tick;
    if (!TimerOn)
        return tick;
    // After the increment Blink runs 1 to 8 and then 0, a cycle of nine ticks. The hover picture
    // shows on 5 to 8, four ticks of the nine.
    if (++Blink > kBlinkPeriod)
        Blink = 0;
    tick.HoverPicture = Blink >= kBlinkHoverFrom;
    // The window is raised on every sixth tick, when Topmost passes 5 and resets.
    if (++Topmost > kTopmostPeriod) {
        Topmost = 0;
        tick.RaiseWindow = true;
    }
    // Only a rising edge grabs, so holding Ctrl down gives a single grab.
    tick.Grab = ctrlDown && !ctrlWasDown_;
    ctrlWasDown_ = ctrlDown;
    return tick;
}

bool CaptureState::BeginGrab()
{
    // BeginGrab refuses to start again while the confirmation from an earlier grab is still open.
    if (!TimerOn || GrabInProgress)
        return false;
    GrabInProgress = true;
    TimerOn = false;
    return true;
}

void CaptureState::EndMode()
{
    TimerOn = false;
    CaptureMode = false;
}

} // namespace vt::converter
