// Screen capture without a window: where the copied area lies around the
// pointer and which part of it is on the screen, the capture window's size
// and place, and the capture mode's counters and decisions (the hint, the
// blinking button, raising the window, the Ctrl grab).
#pragma once

#include "views/viewtypes.h"

#include <string>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace vt::converter {

inline constexpr int kCaptureTwipsPerPixel = 15;
inline constexpr int kCaptureTimerMs = 50;
inline constexpr char kCaptureFileName[] = "QuillmarkCapture.bmp";
inline constexpr char kCaptureHint[] = QT_TRANSLATE_NOOP("Messages", "Press Ctrl key to capture the picture selected.");
inline constexpr char kCaptureQuestion[] = QT_TRANSLATE_NOOP("Messages", "Paste the image captured?");

// The area copied: capture size, centred on the pointer (it may reach past
// the screen's edges).
TRectI CaptureArea(int pointerX, int pointerY, int width, int height);

// The part of |area| that is on |screen|, and where that part goes in the
// picture (whose pixels off the screen stay white).
struct ClampedArea {
    TRectI Source;  // screen pixels to copy; empty when nothing is on screen
    TPointI Target; // top-left of the copy inside the picture
};
ClampedArea ClampToScreen(const TRectI& area, const TRectI& screen);

// Size and place of the capture window, in pixels.
struct CaptureWindowGeometry {
    int Width = 0;
    int Height = 0;
    int X = 0;
    int Y = 0;
    int PictureX = 0; // Picture1 inside the window
    int PictureY = 0;
};
// Prepared: width = capture width + 20 (at least 90), height = capture
// height + 40, at the top right corner of |screen| or centred in a direction
// it does not fit; the picture centred horizontally.
CaptureWindowGeometry PrepareCaptureWindow(int captureWidth, int captureHeight, const TRectI& screen);
// Shown at the start of capture: centred horizontally, its top at (screen
// height - height) / 2 - height, kept on the screen; the picture 3 pixels
// left of the middle.
CaptureWindowGeometry StartCaptureWindow(int captureWidth, int captureHeight, const TRectI& screen);
// "64 x 64".
std::string CaptureCaption(int captureWidth, int captureHeight);

class CaptureState {
public:
    bool CaptureMode = false;
    bool TimerOn = false;
    bool GrabInProgress = false;
    int Starts = 0;
    int Blink = 0;
    int Topmost = 0;

    enum class Press { Ended, Started };
    // The capture button: ends a running capture, or starts one (|showHint|
    // on the first two starts of the run).
    Press Toggle(bool& showHint);

    struct Tick {
        bool HoverPicture = false; // the button shows its second picture
        bool RaiseWindow = false;  // make the capture window topmost again
        bool Grab = false;         // Ctrl went down since the last tick
    };
    Tick OnTick(bool ctrlDown);

    // Starting a grab: false while the timer is off or a grab runs; else
    // the timer stops and the confirmation is asked.
    bool BeginGrab();
    void EndGrab() { GrabInProgress = false; }
    // Ends capture mode (timer off), as most commands of the window do.
    void EndMode();

private:
    bool ctrlWasDown_ = false;
};

} // namespace vt::converter
