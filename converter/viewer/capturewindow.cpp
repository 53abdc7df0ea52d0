/*
 * Connects CaptureState and the capture geometry to Qt. FormIcoRealSize is a separate top-level
 * tool window that shows the live picture and signals Ctrl presses and closing. CaptureController
 * owns that window, a QTimer and a CaptureState. ToggleCapture shows the window, minimises the
 * main window and starts the timer, and each tick grabs the area around the pointer into the
 * window. Ctrl, whether seen by the window, the main window's event filter or a tick, calls Grasp,
 * which asks for confirmation, saves the BMP into the program folder, hands the picture to the
 * host and restores the main window. CaptureEntireScreen follows a separate path through the
 * grabber.
 */
#include "capturewindow.h"

#include "converter/conversion/imagecomponent.h"
#include "views/bitmapimage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <filesystem>

namespace vt::converter {

namespace {

constexpr int kMinimiseSettleMs = 400;

TRectI ScreenRectOf(QWidget* w)
{
    // When no screen is available, a 1024 by 768 rectangle is used.
    QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return TRectI{0, 0, 1024, 768};
    const QRect g = screen->availableGeometry();
    // QRect's right and bottom edges are inclusive, so 1 is added to make them exclusive edges for
    // TRectI.
    return TRectI{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}

} // namespace

FormIcoRealSize::FormIcoRealSize(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName("FormIcoRealSize");
    picture1_ = new QLabel(this);
    picture1_->setObjectName("Picture1");
    image1_ = new QLabel(this);
    image1_->setObjectName("Image1");
    image1_->hide();
    // The window needs strong focus so that it receives the Ctrl key presses.
    setFocusPolicy(Qt::StrongFocus);
}

void FormIcoRealSize::Prepare(int captureWidth, int captureHeight)
{
    image1_->hide();
    const CaptureWindowGeometry g = PrepareCaptureWindow(captureWidth, captureHeight, ScreenRectOf(this));
    setFixedSize(g.Width, g.Height);
    move(g.X, g.Y);
    setWindowTitle(QString::fromStdString(CaptureCaption(captureWidth, captureHeight)));
    // Picture1 is sized to the capture itself, at least 1 by 1, and placed at the offset the
    // geometry computed.
    picture1_->setGeometry(g.PictureX, g.PictureY, std::max(1, captureWidth), std::max(1, captureHeight));
    picture1_->show();
}

void FormIcoRealSize::SetPicture(const QImage& picture)
{
    // The image is kept so that Grasp and GetGraspPict can read it back through Picture().
    picture_ = picture;
    picture1_->setPixmap(QPixmap::fromImage(picture));
}

void FormIcoRealSize::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control) {
        emit CtrlPressed();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FormIcoRealSize::closeEvent(QCloseEvent* event)
{
    emit Closed();
    QWidget::closeEvent(event);
}

CaptureController::CaptureController(CaptureHost host, Prompts& prompts, std::string programFolder, QObject* parent)
    : QObject(parent), host_(std::move(host)), prompts_(prompts), programFolder_(std::move(programFolder))
{
    timer_.setInterval(kCaptureTimerMs);
    // Ctrl in the main window grabs as well.
    if (host_.MainWindow)
        host_.MainWindow->installEventFilter(this);
    // The tick reads the live modifier state rather than key events, so Ctrl is noticed even when
    // neither window has focus.
    connect(&timer_, &QTimer::timeout, this, [this] {
        Tick(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
    });
}

CaptureController::~CaptureController()
{
    // The window has no parent, so the controller deletes it here.
    delete window_;
}

bool CaptureController::eventFilter(QObject* watched, QEvent* event)
{
    // Only while the timer runs does Ctrl grab; the key press is then consumed.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control && state_.TimerOn) {
        Grasp();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

std::string CaptureController::CaptureFile() const
{
    return (std::filesystem::path(programFolder_) / kCaptureFileName).string();
}

void CaptureController::ToggleCapture()
{
    // This check applies only when starting; ending a capture always goes through.
    if (!state_.CaptureMode && !grabber_.CanFollowPointer()) {
        prompts_.Message(kFollowNeedsX11, PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
        return;
    }
    bool hint = false;
    if (state_.Toggle(hint) == CaptureState::Press::Ended) {
        // The capture window stays open until it is closed.
        timer_.stop();
        return;
    }
    if (host_.SaveUndo)
        host_.SaveUndo();
    if (hint)
        prompts_.Message(kCaptureHint, PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
    // A size of 64 is used when the host supplies no callback, and the value is clamped to at
    // least 1.
    width_ = std::max(1, host_.CaptureWidth ? host_.CaptureWidth() : 64);
    height_ = std::max(1, host_.CaptureHeight ? host_.CaptureHeight() : 64);
    if (!window_) {
        // A window of its own, not the main window's child: the main
        // window is minimised while capture runs, and window managers hide
        // the children of a minimised window.
        window_ = new FormIcoRealSize(nullptr);
        if (host_.MainWindow)
            window_->setWindowIcon(host_.MainWindow->windowIcon());
        connect(window_, &FormIcoRealSize::CtrlPressed, this, &CaptureController::Grasp);
        // A close by the user while the timer runs ends capture and restores the main window.
        // CloseWindow clears TimerOn first, so a close by the program skips this.
        connect(window_, &FormIcoRealSize::Closed, this, [this] {
            if (state_.TimerOn) {
                EndCaptureMode();
                RestoreMain();
            }
        });
    }
    window_->Prepare(width_, height_);
    // The old picture is cleared so that a grab before the first successful tick fails the isNull
    // check in Grasp.
    window_->SetPicture(QImage());
    lastError_.clear();
    // StartCaptureWindow recomputes the position over the main window's screen, replacing the
    // place Prepare chose.
    const CaptureWindowGeometry g = StartCaptureWindow(width_, height_, ScreenRectOf(host_.MainWindow));
    window_->move(g.X, g.Y);
    window_->show();
    if (host_.MainWindow)
        mainState_ = host_.MainWindow->windowState();
    window_->raise();
    // The capture window takes the keys (Ctrl grabs).
    window_->activateWindow();
    timer_.start();
    if (host_.MainWindow)
        host_.MainWindow->showMinimized();
}

void CaptureController::Tick(bool ctrlDown)
{
    const CaptureState::Tick t = state_.OnTick(ctrlDown);
    // OnTick returns an all-false Tick when the timer is off, and the function then does nothing.
    if (!state_.TimerOn)
        return;
    if (host_.ButtonPicture)
        host_.ButtonPicture(t.HoverPicture);
    if (t.RaiseWindow && window_)
        window_->raise();
    const QPoint pointer = PointerPosition ? PointerPosition() : QCursor::pos();
    QImage picture;
    QString error;
    if (window_) {
        if (grabber_.GrabArea(CaptureArea(pointer.x(), pointer.y(), width_, height_), picture, error)) {
            window_->SetPicture(picture);
            lastError_.clear();
        } else {
            // A failed read keeps the previous picture but records the error, which makes Grasp
            // refuse to offer that picture.
            lastError_ = error;
        }
    }
    if (t.Grab)
        Grasp();
}

void CaptureController::Grasp()
{
    if (!state_.TimerOn)
        return;
    if (OnBeep)
        OnBeep();
    else
        QApplication::beep();
    if (!state_.BeginGrab())
        return;
    // The timer is stopped so that no ticks run while the modal question is open.
    timer_.stop();
    if (!lastError_.isEmpty() || !window_ || window_->Picture().isNull()) {
        // Nothing real was read from the screen: say why instead of
        // offering an empty or black picture.
        state_.EndMode();
        CloseWindow();
        RestoreMain();
        if (host_.ButtonPicture)
            host_.ButtonPicture(false);
        prompts_.Message((lastError_.isEmpty() ? QString(QT_TRANSLATE_NOOP("Messages", "The screen could not be read.")) : lastError_).toLocal8Bit().toStdString(),
                         PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
        state_.EndGrab();
        return;
    }
    const PromptAnswer answer = prompts_.Message(kCaptureQuestion, PromptIcon::Question, PromptButtons::YesNo, kPromptTitle);
    // The mode ends before the answer is acted on, so the Closed signal raised by CloseWindow sees
    // the timer off and does not restore the main window a second time.
    state_.EndMode();
    if (answer == PromptAnswer::Yes)
        GetGraspPict();
    else
        CloseWindow();
    RestoreMain();
    if (host_.ButtonPicture)
        host_.ButtonPicture(false);
    state_.EndGrab();
}

void CaptureController::GetGraspPict()
{
    // The picture on a white ground (the parts off the screen stay white).
    QImage scratch(width_, height_, QImage::Format_RGB32);
    scratch.fill(Qt::white);
    if (window_ && !window_->Picture().isNull()) {
        QPainter painter(&scratch);
        painter.drawImage(0, 0, window_->Picture());
    }
    TImageComponent file;
    TImageBitmap bitmap;
    std::string saved;
    if (FromQImage(scratch, bitmap)) {
        file.SetBitmap(std::move(bitmap));
        // saved stays empty if the conversion or the save fails, yet the host still receives the
        // image.
        if (file.SaveBMP(CaptureFile()))
            saved = CaptureFile();
    }
    if (host_.TakePicture)
        host_.TakePicture(saved, scratch);
    CloseWindow();
}

void CaptureController::EndCaptureMode()
{
    timer_.stop();
    state_.EndMode();
}

void CaptureController::CloseWindow()
{
    if (window_) {
        // Closing by the program does not count as the user ending capture.
        const bool on = state_.TimerOn;
        state_.TimerOn = false;
        window_->close();
        state_.TimerOn = on;
    }
}

void CaptureController::RestoreMain()
{
    if (!host_.MainWindow)
        return;
    // The recorded state is reused with the minimised flag cleared, so a main window that was
    // maximised before comes back maximised.
    host_.MainWindow->setWindowState(mainState_ & ~Qt::WindowMinimized);
    host_.MainWindow->show();
}

void CaptureController::CaptureEntireScreen()
{
    if (grabber_.Backend() == CaptureBackend::Unsupported) {
        prompts_.Message(kCaptureNeedsX11, PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
        return;
    }
    if (host_.SaveUndo)
        host_.SaveUndo();
    QWidget* main = host_.MainWindow;
    if (main)
        main->showMinimized();
    // The window manager needs a moment to take the main window off the
    // screen before the screen is read.
    QTimer::singleShot(main ? kMinimiseSettleMs : 0, this, [this, main] {
        // The main window is maximised again before the error or the picture is handled, whatever
        // its earlier state was. Without a main window the delay is 0.
        grabber_.GrabWholeScreen([this, main](const QImage& picture, const QString& error) {
            if (main)
                main->showMaximized();
            if (!error.isEmpty()) {
                prompts_.Message(error.toLocal8Bit().toStdString(), PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
                return;
            }
            if (host_.TakeScreen)
                host_.TakeScreen(picture);
        });
    });
}

} // namespace vt::converter
