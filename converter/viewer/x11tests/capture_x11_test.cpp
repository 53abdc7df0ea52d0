// Screen capture on a real X server (run under xvfb-run by CTest): the
// whole screen and the area around the pointer are read back from windows
// showing known pictures, and the Ctrl grab writes the captured file.
#include "converter/shell/tests/fakeprompts.h"
#include "converter/viewer/capturewindow.h"
#include "converter/viewer/screengrab.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace vt;
using namespace vt::converter;

namespace {

// Opaque ARGB colours; Pixel forces full alpha on read pixels so they compare equal to these.
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kYellow = 0xFFFFFF00;
constexpr QRgb kWhite = 0xFFFFFFFF;

// 200 x 100: left half red, right half blue, a green 10 x 10 square at
// (150, 40).
QImage KnownPicture()
{
    // RGB32 carries no meaningful alpha, so the drawn colours are the only content.
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 100, 100, QColor(kRed));
    p.fillRect(100, 0, 100, 100, QColor(kBlue));
    p.fillRect(150, 40, 10, 10, QColor(kGreen));
    return image;
}

QLabel* ShowPicture(const QImage& image, const QPoint& at)
{
    // Frameless and outside the window manager, so the label lands exactly at the requested spot
    // with no decoration shifting the picture.
    auto* label = new QLabel(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    label->setPixmap(QPixmap::fromImage(image));
    label->setContentsMargins(0, 0, 0, 0);
    // The label's size equals the image, so label pixel (x, y) is picture pixel (x, y).
    label->setFixedSize(image.size());
    label->move(at);
    label->show();
    return label;
}

QRgb Pixel(const QImage& image, int x, int y)
{
    // Sets the alpha byte to 0xFF so comparisons ignore whatever alpha the captured image carries.
    return image.pixel(x, y) | 0xFF000000;
}

} // namespace

class CaptureX11Test : public QObject {
    Q_OBJECT

    QLabel* picture_ = nullptr;
    // A 40 x 40 yellow window at the screen origin, used to check the top-left corner.
    QLabel* corner_ = nullptr;

private slots:
    void initTestCase()
    {
        // Screen reading is exercised only on Qt's xcb platform; elsewhere the whole suite is
        // skipped.
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server");
        picture_ = ShowPicture(KnownPicture(), QPoint(300, 200));
        QImage yellow(40, 40, QImage::Format_RGB32);
        yellow.fill(kYellow);
        corner_ = ShowPicture(yellow, QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(picture_));
        QVERIFY(QTest::qWaitForWindowExposed(corner_));
        // Give the server time to paint both windows.
        QTest::qWait(300);
    }

    void cleanupTestCase()
    {
        // Both labels were created without a parent, so they are deleted here.
        delete picture_;
        delete corner_;
    }

    void wholeScreen()
    {
        ScreenGrabber grabber;
        // Under X the grabber must pick the direct backend.
        QCOMPARE(int(grabber.Backend()), int(CaptureBackend::Direct));
        QImage shot;
        QString error;
        bool answered = false;
        grabber.GrabWholeScreen([&](const QImage& picture, const QString& why) {
            shot = picture;
            error = why;
            answered = true;
        });
        // Checked right after the call, so the callback must have run before GrabWholeScreen
        // returned.
        QVERIFY(answered);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(shot.size(), QGuiApplication::primaryScreen()->geometry().size());
        // The label's real screen position, in case the server placed it other than requested.
        const QPoint at = picture_->mapToGlobal(QPoint(0, 0));
        // One point in each region: (10, 10) in the red half, (120, 90) in the blue half, (155,
        // 45) in the green square, and (5, 5) in the yellow corner window.
        QCOMPARE(Pixel(shot, at.x() + 10, at.y() + 10), kRed);
        QCOMPARE(Pixel(shot, at.x() + 120, at.y() + 90), kBlue);
        QCOMPARE(Pixel(shot, at.x() + 155, at.y() + 45), kGreen);
        QCOMPARE(Pixel(shot, 5, 5), kYellow);
    }

    void areaAroundThePointerAtRealSize()
    {
        ScreenGrabber grabber;
        const QPoint at = picture_->mapToGlobal(QPoint(0, 0));
        // 32 x 32 around the green square's corner: green, blue around it.
        QImage area;
        QString error;
        // The area is centred on the given point, so area pixel (16, 16) is the green square's
        // corner. Pixel (25, 25) is 9 pixels in and still green, (26, 26) is 10 in at picture x
        // 160 and blue, and (2, 2) lands on picture (136, 26), which is blue.
        QVERIFY(grabber.GrabArea(CaptureArea(at.x() + 150, at.y() + 40, 32, 32), area, error));
        QCOMPARE(area.size(), QSize(32, 32));
        QCOMPARE(Pixel(area, 16, 16), kGreen);
        QCOMPARE(Pixel(area, 25, 25), kGreen);
        QCOMPARE(Pixel(area, 26, 26), kBlue);
        QCOMPARE(Pixel(area, 2, 2), kBlue);

        // At the top-left corner of the screen the part off it stays white.
        QVERIFY(grabber.GrabArea(CaptureArea(2, 2, 16, 16), area, error));
        // Centred on (2, 2), the area starts at screen (-6, -6). Pixels off the screen, such as
        // (0, 0) and (5, 15) with screen x -1, stay white, while (6, 6) at the screen origin and
        // (15, 15) at (9, 9) are yellow.
        QCOMPARE(Pixel(area, 0, 0), kWhite);
        QCOMPARE(Pixel(area, 5, 15), kWhite);
        QCOMPARE(Pixel(area, 6, 6), kYellow);
        QCOMPARE(Pixel(area, 15, 15), kYellow);
    }

    void ctrlGrabWritesTheCapturedPicture()
    {
        QTemporaryDir folder;
        test::FakePrompts prompts;
        CaptureHost host;
        // The capture size comes from the host callbacks; here it is 20 x 20, which the window
        // title echoes.
        host.CaptureWidth = [] { return 20; };
        host.CaptureHeight = [] { return 20; };
        std::string takenFile;
        QImage taken;
        host.TakePicture = [&](const std::string& file, const QImage& picture) {
            takenFile = file;
            taken = picture;
        };
        // The controller writes its file into the temporary folder, which is removed when the
        // folder object goes out of scope.
        CaptureController capture(host, prompts, folder.path().toStdString());
        // Keeps any beep from reaching the real display.
        capture.OnBeep = [] {};
        const QPoint at = picture_->mapToGlobal(QPoint(0, 0));
        // Centred on the pointer, the 20-pixel area starts 10 to the left, so its column 5 is
        // picture x 95 (red) and column 15 is picture x 105 (blue).
        QCursor::setPos(at + QPoint(100, 45)); // red | blue border
        // Moving the pointer is asynchronous under X; this retries until the server reports the
        // new position.
        QTRY_COMPARE(QCursor::pos(), at + QPoint(100, 45));

        capture.ToggleCapture();
        // The first start of capture mode shows the hint.
        QCOMPARE(prompts.Last(), std::string(kCaptureHint));
        QVERIFY(capture.Window() && capture.Window()->isVisible());
        QCOMPARE(capture.Window()->windowTitle(), QString("20 x 20"));
        // A tick without Ctrl reads the screen around the pointer into the window.
        capture.Tick(false);
        QImage shown = capture.Window()->Picture();
        QCOMPARE(shown.size(), QSize(20, 20));
        QCOMPARE(Pixel(shown, 5, 10), kRed);
        QCOMPARE(Pixel(shown, 15, 10), kBlue);

        // The answer is queued before the Ctrl tick, because that tick asks the question and reads
        // the answer at once.
        prompts.Answers.push_back(PromptAnswer::Yes);
        capture.Tick(true); // Ctrl went down
        QCOMPARE(prompts.Last(), std::string(kCaptureQuestion));
        QVERIFY(!capture.State().CaptureMode);
        QVERIFY(!capture.Window() || !capture.Window()->isVisible());
        QCOMPARE(takenFile, folder.filePath(kCaptureFileName).toStdString());
        // Reads back the file written to disk, not just the image handed to TakePicture.
        QImage file(QString::fromStdString(takenFile));
        QCOMPARE(file.size(), QSize(20, 20));
        QCOMPARE(Pixel(file, 5, 10), kRed);
        QCOMPARE(Pixel(file, 15, 10), kBlue);

        // A refusal leaves the images alone and closes the window.
        takenFile.clear();
        capture.ToggleCapture();
        capture.Tick(false);
        prompts.Answers.push_back(PromptAnswer::No);
        capture.Grasp();
        QVERIFY(takenFile.empty());
        QVERIFY(!capture.Window() || !capture.Window()->isVisible());
        // The third start shows no hint; a grab before anything was read
        // from the screen says so and pastes nothing.
        const size_t asked = prompts.Messages.size();
        capture.ToggleCapture();
        QCOMPARE(prompts.Messages.size(), asked);
        // No tick has read the screen since this start, so the grab reports it and leaves capture
        // mode with nothing taken.
        capture.Grasp();
        QCOMPARE(prompts.Last(), std::string("The screen could not be read."));
        QVERIFY(takenFile.empty() && !capture.State().CaptureMode);
        capture.ToggleCapture();
        // Two toggles from off turn capture mode on and then off again.
        capture.ToggleCapture();
        QVERIFY(!capture.State().CaptureMode);
    }
};

QTEST_MAIN(CaptureX11Test)
#include "capture_x11_test.moc"
