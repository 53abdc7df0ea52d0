/*
 * Captures the screen in one of two ways, chosen from facts about the session: Qt's direct screen
 * grab, or the desktop portal over D-Bus; where neither applies, it refuses with a message.
 * CurrentSession reads the platform name and display variables, and CaptureBackendFor maps those
 * facts to a backend that ScreenGrabber fixes at construction. GrabArea assembles a rectangle
 * spanning several screens and returns at once. GrabWholeScreen reports through a callback:
 * immediately on the direct route, or later from a self-deleting PortalRequest. When
 * WAYLAND_DISPLAY is set, an all-black picture is taken to mean a hidden screen and is refused.
 */
#include "screengrab.h"

#include "capturelogic.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#ifdef VT_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>
#endif

namespace vt::converter {

SessionFacts CurrentSession()
{
    SessionFacts s;
    s.PlatformName = QGuiApplication::platformName();
    s.WaylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    s.X11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
#ifdef VT_HAVE_QTDBUS
    // The portal counts as available only in builds with Qt D-Bus, whatever the running desktop
    // offers.
    s.PortalBuiltIn = true;
#endif
    return s;
}

CaptureBackend CaptureBackendFor(const SessionFacts& s)
{
    // For example, platform "xcb" with WAYLAND_DISPLAY set and DISPLAY unset counts as Wayland and
    // goes to the portal. With both variables set it stays Direct.
    const bool wayland = s.PlatformName == "wayland" || (s.WaylandDisplay && !s.X11Display);
    if (wayland)
        return s.PortalBuiltIn ? CaptureBackend::Portal : CaptureBackend::Unsupported;
    return CaptureBackend::Direct;
}

bool BlackMeansHidden(const SessionFacts& s)
{
    // This depends only on WAYLAND_DISPLAY, so X11 programs under a Wayland session, which take
    // the Direct route, still get the black check.
    return s.WaylandDisplay;
}

bool AllBlack(const QImage& image)
{
    if (image.isNull())
        return true;
    // Converting to RGB32 makes every pixel one QRgb, and the mask below drops the alpha byte so
    // opaque black counts as black.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((row[x] & 0xFFFFFF) != 0)
                return false;
    }
    return true;
}

ScreenGrabber::ScreenGrabber(QObject* parent) : ScreenGrabber(CurrentSession(), parent) {}

ScreenGrabber::ScreenGrabber(const SessionFacts& session, QObject* parent)
    : QObject(parent), session_(session), backend_(CaptureBackendFor(session))
{
}

bool ScreenGrabber::Refuse(const QImage& picture, QString& error) const
{
    if (picture.isNull()) {
        error = "The screen could not be read.";
        return true;
    }
    if (BlackMeansHidden(session_) && AllBlack(picture)) {
        error = kScreenHidden;
        return true;
    }
    return false;
}

bool ScreenGrabber::GrabArea(const TRectI& area, QImage& picture, QString& error) const
{
    if (backend_ != CaptureBackend::Direct) {
        error = kFollowNeedsX11;
        return false;
    }
    // The picture covers the requested area. A size too large to allocate yields a null image.
    picture = QImage(area.Width(), area.Height(), QImage::Format_RGB32);
    if (picture.isNull()) {
        error = "The capture size is too large.";
        return false;
    }
    // White fill, so any part of the area outside every screen shows white.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    bool any = false;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // The area is cut to this screen. Source is used in global coordinates, made screen-local
        // for the grab, and Target is where the cut lands in the picture.
        const ClampedArea part = ClampToScreen(area, TRectI{g.left(), g.top(), g.right() + 1, g.bottom() + 1});
        if (part.Source.Empty())
            continue;
        const QPixmap shot = screen->grabWindow(0, part.Source.left - g.left(), part.Source.top - g.top(),
                                                part.Source.Width(), part.Source.Height());
        if (shot.isNull())
            continue;
        // Screens with a device pixel ratio give more pixels: draw at real size.
        painter.drawPixmap(QRect(part.Target.x, part.Target.y, part.Source.Width(), part.Source.Height()), shot);
        any = true;
    }
    painter.end();
    if (!any) {
        // The pointer is off every screen: nothing to show but white.
        if (QGuiApplication::screens().isEmpty()) {
            error = "There is no screen to capture.";
            return false;
        }
        // An area off every screen gives an all-white picture and success, as long as some screen
        // exists.
        return true;
    }
    if (BlackMeansHidden(session_) && AllBlack(picture)) {
        error = kScreenHidden;
        return false;
    }
    return true;
}

#ifdef VT_HAVE_QTDBUS
namespace {

// One screenshot request to the desktop portal; deletes itself when the
// answer came.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    explicit PortalRequest(std::function<void(const QImage&, const QString&)> done) : done_(std::move(done)) {}

    void Start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            Finish({}, kCaptureNeedsX11);
            return;
        }
        // A random token keeps the request paths of concurrent requests apart.
        const QString token = QString("velotrope%1").arg(QRandomGenerator::global()->generate());
        // The portal answers on a request object whose path it derives from
        // our bus name and the token; listen there before asking.
        QString sender = bus.baseService().mid(1);
        sender.replace('.', '_');
        const QString path = QString("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        // The Response handler is connected before the call, so an answer arriving early is not
        // missed.
        bus.connect("org.freedesktop.portal.Desktop", path, "org.freedesktop.portal.Request", "Response", this,
                    SLOT(Response(uint, QVariantMap)));
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                           "org.freedesktop.portal.Screenshot", "Screenshot");
        QVariantMap options;
        options.insert("handle_token", token);
        // Asks the portal to take the shot without a selection dialog.
        options.insert("interactive", false);
        // An empty parent window identifier, followed by the options.
        call << QString() << options;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        // This watcher only handles a failed call. A successful reply merely names the request,
        // and the picture arrives later through Response.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            w->deleteLater();
            if (reply.isError())
                Finish({}, QString(kCaptureNeedsX11) + " (" + reply.error().message() + ")");
        });
    }

private slots:
    void Response(uint code, const QVariantMap& results)
    {
        // Any nonzero response code is reported as a cancel.
        if (code != 0) {
            Finish({}, "The screen capture was cancelled.");
            return;
        }
        // The portal returns a file URI, and the picture is read from that local file.
        const QString file = QUrl(results.value("uri").toString()).toLocalFile();
        QImage picture(file);
        if (picture.isNull())
            Finish({}, "The screen picture of the desktop portal could not be read.");
        else
            Finish(picture, {});
    }

private:
    void Finish(const QImage& picture, const QString& error)
    {
        if (done_) {
            // The callback is moved out and cleared before it is called, so a second Finish, from
            // the call watcher or from Response, calls nothing.
            auto done = std::move(done_);
            done_ = nullptr;
            done(picture, error);
        }
        deleteLater();
    }

    std::function<void(const QImage&, const QString&)> done_;
};

} // namespace
#endif

void ScreenGrabber::GrabWholeScreen(std::function<void(const QImage&, const QString&)> done)
{
    if (backend_ == CaptureBackend::Direct) {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Direct route: the whole primary screen, or a null image when there is none, which Refuse
        // then reports.
        QImage picture = screen ? screen->grabWindow(0).toImage() : QImage();
        QString error;
        if (Refuse(picture, error))
            done({}, error);
        else
            done(picture, {});
        return;
    }
#ifdef VT_HAVE_QTDBUS
    if (backend_ == CaptureBackend::Portal) {
        auto* request = new PortalRequest(std::move(done));
        // Parenting to the grabber deletes a pending request together with it when no answer has
        // come.
        request->setParent(this);
        request->Start();
        return;
    }
#endif
    // Any backend not handled above ends here with the message that capture needs X11.
    done({}, kCaptureNeedsX11);
}

} // namespace vt::converter

#ifdef VT_HAVE_QTDBUS
#include "screengrab.moc"
#endif
