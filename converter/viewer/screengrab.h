// Reading the screen. On X11 (and the offscreen platform of the tests) the
// screen is read at once through QScreen::grabWindow; a Wayland session lets
// no program read other windows, so there the whole screen is asked of the
// desktop portal (org.freedesktop.portal.Screenshot over D-Bus) when the
// program was built with Qt D-Bus, and the pointer-following capture is
// refused with a plain message. A picture that comes back all black from a
// session that hides the screen is refused, never shown as a capture.
#pragma once

#include "views/viewtypes.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace vt::converter {

enum class CaptureBackend { Direct, Portal, Unsupported };

struct SessionFacts {
    QString PlatformName;        // QGuiApplication::platformName()
    bool WaylandDisplay = false; // WAYLAND_DISPLAY set
    bool X11Display = false;     // DISPLAY set
    bool PortalBuiltIn = false;  // built with Qt D-Bus
};
SessionFacts CurrentSession();
CaptureBackend CaptureBackendFor(const SessionFacts& session);
// Whether an all-black picture from this session means the screen was
// hidden from the program (X11 programs under a Wayland compositor).
bool BlackMeansHidden(const SessionFacts& session);
bool AllBlack(const QImage& image);

inline constexpr char kCaptureNeedsX11[] = QT_TRANSLATE_NOOP(
    "Messages",
    "Screen capture needs an X11 session: this Wayland session does not let programs read the screen.");
inline constexpr char kFollowNeedsX11[] = QT_TRANSLATE_NOOP(
    "Messages",
    "Capturing the area around the pointer needs an X11 session: this Wayland session does not let programs read "
      "the screen. Use \"Capture Entire Screen\" instead.");
inline constexpr char kScreenHidden[] = QT_TRANSLATE_NOOP(
    "Messages",
    "The screen could not be read: this session gives programs a black picture instead of the screen. Screen "
      "capture needs an X11 session.");

class ScreenGrabber : public QObject {
    Q_OBJECT
public:
    explicit ScreenGrabber(QObject* parent = nullptr);
    ScreenGrabber(const SessionFacts& session, QObject* parent = nullptr);

    CaptureBackend Backend() const { return backend_; }
    bool CanFollowPointer() const { return backend_ == CaptureBackend::Direct; }

    // The area in global screen pixels at real size; the parts off every
    // screen stay white. Direct backend only.
    bool GrabArea(const TRectI& area, QImage& picture, QString& error) const;
    // The primary screen; |done| gets the picture or the reason (the portal
    // answers later, after the event loop ran).
    void GrabWholeScreen(std::function<void(const QImage&, const QString&)> done);

private:
    bool Refuse(const QImage& picture, QString& error) const;

    SessionFacts session_;
    CaptureBackend backend_;
};

} // namespace vt::converter
