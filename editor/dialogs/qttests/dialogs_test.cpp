// The editor's dialogs through their controls.
#include "editor/dialogs/dialogs.h"
#include "editor/frame/prompts.h"
#include "views/imageview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

using namespace vt;
using namespace vt::editor;

namespace {

// Keeps each warning instead of showing it, so the tests can check the exact wording.
class RecordingPrompts : public Prompts {
public:
    QStringList warnings;
    void Warning(QWidget*, const QString& text) override { warnings << text; }
};

// Setting every colour byte of every row to v gives a uniform grey of level v.
TImageBitmap Grey(int w, int h, uint8_t v)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int y = 0; y < h; ++y)
        std::fill(b.ScanLine(y), b.ScanLine(y) + 3 * w, v);
    return b;
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void blackAndWhiteThreshold()
    {
        RecordingPrompts p;
        TConvertBW dlg(p);
        dlg.Prepare(Grey(40, 30, 128));
        dlg.show();
        QCOMPARE(dlg.findChild<QLineEdit*>("ThresholdEdit")->text(), QString("128"));
        // A pixel turns black only when its level is below the threshold, so grey 128 at threshold
        // 128 stays white.
        QCOMPARE(dlg.result().PixelRGB(0, 0), MakeRGB(255, 255, 255)); // 128 is not below 128
        dlg.setThresholdText("129");
        QCOMPARE(dlg.threshold(), 129);
        // Typing only starts the pause timer; the result stays unchanged until Timer1Timer runs.
        QVERIFY(dlg.recomputePending());
        dlg.Timer1Timer();
        QCOMPARE(dlg.result().PixelRGB(0, 0), MakeRGB(0, 0, 0));

        // An out-of-range value warns and keeps the last good threshold, and so does the text that
        // is not a number below.
        dlg.setThresholdText("300");
        QCOMPARE(p.warnings, QStringList({"Incorrect value. Threshold range: 0...255."}));
        QCOMPARE(dlg.threshold(), 129);
        dlg.setThresholdText("abc");
        QCOMPARE(p.warnings.last(), QString("'abc' is not a valid integer value."));
        QCOMPARE(dlg.threshold(), 129);

        // Reset brings back 128 and recomputes at once, so the pixel is white again without
        // waiting for the timer.
        dlg.findChild<QPushButton*>("Reset")->click();
        QCOMPARE(dlg.threshold(), 128);
        QCOMPARE(dlg.result().PixelRGB(0, 0), MakeRGB(255, 255, 255));
    }

    void blackAndWhiteRecomputesOncePerPause()
    {
        RecordingPrompts p;
        TConvertBW dlg(p);
        dlg.Prepare(Grey(8, 8, 100));
        dlg.show();
        const int before = dlg.recomputeCount();
        auto* slider = dlg.findChild<QSlider*>("Threshold");
        // Twenty slider moves within one pause must not recompute; when the timer fires, a single
        // recompute uses the last value, 109.
        for (int v = 90; v < 110; ++v)
            slider->setValue(v);
        QCOMPARE(dlg.recomputeCount(), before);
        // Waits up to two seconds for that one pending recompute.
        QTRY_COMPARE_WITH_TIMEOUT(dlg.recomputeCount(), before + 1, 2000);
        QCOMPARE(dlg.result().PixelRGB(0, 0), MakeRGB(0, 0, 0)); // 100 < 109
        QCOMPARE(dlg.findChild<QLineEdit*>("ThresholdEdit")->text(), QString("109"));
    }

    // The source and result views follow each other's zoom and scrolling,
    // and a new threshold keeps the place the user scrolled to.
    void blackAndWhiteViewsMoveTogether()
    {
        RecordingPrompts p;
        TConvertBW dlg(p);
        dlg.Prepare(Grey(900, 700, 60));
        dlg.show();
        auto* source = dlg.findChild<TImageView*>("SourceView");
        auto* result = dlg.findChild<TImageView*>("ResultView");
        QVERIFY(source && result);
        QCOMPARE(result->imageWidth(), 900);
        QCOMPARE(result->bitmap().PixelFormat(), TPixelFormat::Bilevel1);

        // Zoom and scroll are mirrored both ways, from the source view to the result view and
        // back.
        source->setZoom(200);
        QCOMPARE(result->zoom(), 200.0);
        source->setScrollPosition(QPoint(300, 250));
        QCOMPARE(result->scrollPosition(), QPoint(300, 250));
        result->setScrollPosition(QPoint(120, 40));
        QCOMPARE(source->scrollPosition(), QPoint(120, 40));

        // A recompute replaces the result's bitmap, yet the zoom and scroll set before it remain.
        dlg.setThresholdText("50");
        dlg.Timer1Timer();
        QCOMPARE(result->bitmap().PixelRGB(10, 10), MakeRGB(255, 255, 255)); // 60 is not below 50
        QCOMPARE(result->scrollPosition(), QPoint(120, 40));
        QCOMPARE(result->zoom(), 200.0);
    }

    // The before and after previews show the same place at the same zoom;
    // changing a control redraws the after picture only.
    void previewsFollowEachOther()
    {
        TPreviewsDialog dlg;
        dlg.Prepare(ops::Effect::Rgb, Grey(1024, 768, 100));
        dlg.show();
        auto* before = dlg.findChild<TImageView*>("PreviewBefore");
        auto* after = dlg.findChild<TImageView*>("PreviewAfter");
        QVERIFY(before && after);
        // The 1024 x 768 sample is shrunk to fit, and both views start at the same zoom.
        QVERIFY(before->zoom() < 100.0); // shrunk to fit
        QCOMPARE(after->zoom(), before->zoom());
        after->setZoom(400);
        after->setScrollPosition(QPoint(500, 300));
        QCOMPARE(before->zoom(), 400.0);
        QCOMPARE(before->scrollPosition(), QPoint(500, 300));

        // 20 % of full scale is 51 levels, so red 100 becomes 151 while green and blue stay at
        // 100.
        dlg.setValue(0, 20); // red + 20 % of full scale
        QCOMPARE(after->bitmap().PixelRGB(5, 5), MakeRGB(151, 100, 100));
        // The before view keeps the original pixels, and the after view keeps its scroll place
        // after redrawing.
        QCOMPARE(before->bitmap().PixelRGB(5, 5), MakeRGB(100, 100, 100));
        QCOMPARE(after->scrollPosition(), QPoint(500, 300));
        QCOMPARE(dlg.previewResult().PixelRGB(5, 5), MakeRGB(151, 100, 100));
    }

    void resampleKeepsTheAspect()
    {
        TResampleForm dlg;
        dlg.Prepare(640, 480, 72);
        dlg.show();
        // With the aspect kept, 320 is half of 640, so the height follows to half of 480.
        dlg.findChild<QSpinBox*>("ResampleWidth")->setValue(320);
        QCOMPARE(dlg.findChild<QSpinBox*>("ResampleHeight")->value(), 240);
        QCOMPARE(dlg.findChild<QLabel*>("WidthPercent")->text(), QString("50"));
        QCOMPARE(dlg.findChild<QComboBox*>("ResampleFilter")->currentText(), QString(" None"));
        dlg.findChild<QComboBox*>("ResampleUnit")->setCurrentIndex(1);
        // 225 matches 640 / 72 × 25.4 = 225.8 truncated, the width in millimetres.
        QCOMPARE(dlg.findChild<QLabel*>("CurrentWidth")->text(), QString("225"));
        QCOMPARE(dlg.findChild<QSpinBox*>("ResampleWidth")->value(), 225);
    }

    void paperSizeResetAndPreview()
    {
        TResizeForm dlg;
        dlg.Prepare(Grey(100, 50, 0), 100, 50, 72);
        dlg.show();
        QCOMPARE(dlg.findChild<QComboBox*>("Placement")->currentText(), QString(" Centered"));
        dlg.findChild<QCheckBox*>("PaperAspect")->setChecked(false);
        // With the aspect unchecked, the 100 x 50 image gets a 60 x 60 sheet; centred, it starts
        // (60 − 50) / 2 = 5 rows down, so row 4 is white paper and row 5 is black image.
        dlg.findChild<QSpinBox*>("PaperWidth")->setValue(60);
        dlg.findChild<QSpinBox*>("PaperHeight")->setValue(60);
        // done with Accepted builds the result and the preview without any button being clicked.
        dlg.done(QDialog::Accepted);
        QCOMPARE(dlg.result().Width(), 60);
        QCOMPARE(dlg.result().PixelRGB(0, 4), MakeRGB(255, 255, 255));
        QCOMPARE(dlg.result().PixelRGB(0, 5), MakeRGB(0, 0, 0));
        QVERIFY(!dlg.findChild<QLabel*>("PaperPreview")->pixmap().isNull());
        // Showing the dialog again resets the sizes to the document's, but the aspect box keeps
        // the state the user left it in.
        dlg.show(); // activation resets
        QCOMPARE(dlg.findChild<QSpinBox*>("PaperWidth")->value(), 100);
        QVERIFY(dlg.findChild<QCheckBox*>("PaperAspect")->isChecked() == false);
    }

    void newImageControls()
    {
        Prompts p;
        TNew dlg(p);
        auto* size = dlg.findChild<QLabel*>("ImageSizeValue");
        // 320 × 240 × 3 bytes is 230400, which is 225 kB at 1024 bytes per kB.
        QCOMPARE(size->text(), QString("320 x 240 Pixels"));
        QCOMPARE(dlg.findChild<QLabel*>("FileSizeValue")->text(), QString("225 kB"));
        QVERIFY(!dlg.findChild<QSpinBox*>("CustomWidth")->isEnabled());
        dlg.findChild<QComboBox*>("Presets")->setCurrentText("A4  21 x 29.7 Cm");
        // A4's 21 × 29.7 cm at 72 dpi gives 595.3 × 841.9, truncated to 595 × 841 pixels.
        QCOMPARE(size->text(), QString("595 x 841 Pixels"));
        dlg.findChild<QRadioButton*>("Custom")->setChecked(true);
        QVERIFY(dlg.findChild<QSpinBox*>("CustomWidth")->isEnabled());
        // Switching to a custom size carries over the preset's width.
        QCOMPARE(dlg.findChild<QSpinBox*>("CustomWidth")->value(), 595);
        dlg.findChild<QPushButton*>("Orientation")->click();
        QCOMPARE(size->text(), QString("841 x 595 Pixels"));
        dlg.findChild<QComboBox*>("ImageType")->setCurrentIndex(1);
        QCOMPARE(dlg.findChild<QRadioButton*>("CustomColor")->text(), QString("Black"));
        QCOMPARE(dlg.rules().PixelFormat(), TPixelFormat::Bilevel1);
        dlg.findChild<QSpinBox*>("CustomWidth")->setValue(32);
        dlg.findChild<QSpinBox*>("CustomHeight")->setValue(32);
        // At one bit per pixel, 32 × 32 pixels take 1024 bits, which is 128 bytes.
        QCOMPARE(dlg.findChild<QLabel*>("FileSizeValue")->text(), QString("128 Bytes"));
    }

    void rotateTakesLettersAsZero()
    {
        TRotateForm dlg;
        dlg.Prepare(Grey(60, 30, 50));
        dlg.show();
        dlg.setAngleText("90");
        QCOMPARE(dlg.angle(), 90);
        // A 90° turn of the wide 60 × 30 copy makes the preview taller than wide; "abc" counts as
        // 0 and gives back the wide shape.
        QVERIFY(dlg.previewImage().Height() > dlg.previewImage().Width());
        dlg.setAngleText("abc");
        QCOMPARE(dlg.angle(), 0);
        QVERIFY(dlg.previewImage().Width() > dlg.previewImage().Height());
    }
};

// QTEST_MAIN supplies main, which creates the application object the widgets need and runs every
// private slot.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
