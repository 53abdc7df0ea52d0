// Screen capture on screen: the capture window (FormIcoRealSize) that shows
// the area around the pointer at real size, and the controller that runs
// the capture mode on the main window's behalf (50 ms timer, Ctrl grab,
// confirmation, captured picture file, whole-screen capture). The rules are
// CaptureState's; the host hooks connect it to the main window.
#pragma once

#include "capturelogic.h"
#include "screengrab.h"

#include "converter/shell/prompts.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

namespace vt::converter {

class FormIcoRealSize : public QWidget {
    Q_OBJECT
public:
    explicit FormIcoRealSize(QWidget* parent = nullptr);

    void Prepare(int captureWidth, int captureHeight);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

signals:
    void CtrlPressed();
    void Closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* picture1_ = nullptr;
    QLabel* image1_ = nullptr;
    QImage picture_;
};

// What the capture needs of the main window.
struct CaptureHost {
    QWidget* MainWindow = nullptr;
    std::function<int()> CaptureWidth;
    std::function<int()> CaptureHeight;
    std::function<void()> SaveUndo;
    // The grabbed picture file becomes the current image in both previews.
    std::function<void(const std::string& file, const QImage& picture)> TakePicture;
    // The whole screen becomes the current image.
    std::function<void(const QImage& picture)> TakeScreen;
    // The capture button's two pictures (blinking while capture runs).
    std::function<void(bool hover)> ButtonPicture;
};

class CaptureController : public QObject {
    Q_OBJECT
public:
    CaptureController(CaptureHost host, Prompts& prompts, std::string programFolder, QObject* parent = nullptr);
    ~CaptureController() override;

    // Toolbar button 11 and "Capture Screen".
    void ToggleCapture();
    // Grasp: the Ctrl key.
    void Grasp();
    // Most commands of the main window end the capture mode first.
    void EndCaptureMode();
    void CaptureEntireScreen();

    const CaptureState& State() const { return state_; }
    FormIcoRealSize* Window() const { return window_; }
    ScreenGrabber& Grabber() { return grabber_; }
    // One timer step (tests call it with the key state they want).
    void Tick(bool ctrlDown);
    // Where the pointer is; QCursor::pos() unless a test sets it.
    std::function<QPoint()> PointerPosition;
    // Called instead of the beep of a grab.
    std::function<void()> OnBeep;
    std::string CaptureFile() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GetGraspPict();
    void CloseWindow();
    void RestoreMain();

    CaptureHost host_;
    Prompts& prompts_;
    std::string programFolder_;
    CaptureState state_;
    ScreenGrabber grabber_;
    QTimer timer_;
    QPointer<FormIcoRealSize> window_;
    Qt::WindowStates mainState_ = Qt::WindowNoState;
    QString lastError_;
    int width_ = 64;
    int height_ = 64;
};

} // namespace vt::converter
