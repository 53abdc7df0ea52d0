// The effect dialog driven through its controls: a slider moves, "Apply"
// changes the export image, "Undo" brings it back; dragging with the drag
// box ticked shows the quick preview over the export view and applies on
// release.
#include "converter/adjust/dialog2.h"
#include "converter/adjust/previewoverlay.h"
#include "converter/adjust/trcoldialog.h"
#include "converter/conversion/imagewidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace vt::converter;

namespace {

// Every pixel of this 120 x 80 picture is known: byte 0 = 2x, byte 1 = 3y and byte 2 = 255 - x.
// For example, pixel (10, 5) holds the bytes 20, 15, 245.
vt::TImageBitmap Picture()
{
    vt::TImageBitmap b;
    b.Allocate(120, 80, vt::TPixelFormat::Rgb24);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = uint8_t(x * 2);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t(255 - x);
        }
    return b;
}

// With VT_SHOT_DIR set, the widget's picture is saved there for a reviewer.
void Shot(QWidget* w, const char* name)
{
    const QByteArray dir = qgetenv("VT_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// The members are built in declaration order, and that order must stay. The temporary directory
// comes first for the undo files, then the view, then the history bound to the view's component,
// and last the dialog that uses them all.
struct Window {
    QTemporaryDir dir;
    TImageComponentWidget view{1};
    UndoHistory undo{dir.path().toStdString(), view.Component()};
    SettingsRecord settings;
    WorkProgress progress;
    int32_t transparent = -1;
    Dialog2 dialog{&view, undo, settings, progress, transparent};
    Window()
    {
        view.resize(300, 200);
        view.show();
        view.Component().SetBitmap(Picture());
        undo.UndoCommand("KILL");
        undo.ImageDirty = true;
    }
};

// Opens the transparent-colour dialog on the window's picture.
bool Shown(DialogTrcol& dialog, Window& w)
{
    // No effect dialog is passed here. The wait for exposure makes the later isVisible checks
    // meaningful.
    dialog.OpenDialog(w.view.Component(), nullptr);
    dialog.show();
    return QTest::qWaitForWindowExposed(&dialog);
}

} // namespace

class Dialog2Test : public QObject {
    Q_OBJECT
private slots:
    void moveApplyUndo()
    {
        Window w;
        // Code 205 is Tweak Gamma. It has one slider, the middle one, with a range of 1 to 30 and
        // a start value of 15.
        QVERIFY(w.dialog.OpenFor(*FindEffect(205)));
        w.dialog.show();
        QCOMPARE(w.dialog.windowTitle(), QString("Filters - Color - Tweak Gamma"));
        QVERIFY(!w.dialog.Slider1[0]->isVisible());
        QVERIFY(w.dialog.Slider1[1]->isVisible());
        QCOMPARE(w.dialog.LabelName[1]->text(), QString("Gamma:"));
        QCOMPARE(w.dialog.Slider1[1]->minimum(), 1);
        QCOMPARE(w.dialog.Slider1[1]->maximum(), 30);
        QCOMPARE(w.dialog.TextValue[1]->text(), QString("+15"));
        QVERIFY(!w.dialog.ButtonUndo->isEnabled());

        // With the drag box unticked, moving the slider only updates the value text and label. The
        // image stays unchanged until Apply.
        w.dialog.Slider1[1]->setValue(24);
        QCOMPARE(w.dialog.TextValue[1]->text(), QString("+24"));
        QCOMPARE(w.dialog.LabelValue->text(), QString("24 %"));
        QVERIFY(w.view.Component().Bitmap() == Picture()); // no drag box: nothing ran

        QTest::mouseClick(w.dialog.ButtonApply, Qt::LeftButton);
        QVERIFY(!(w.view.Component().Bitmap() == Picture()));
        QVERIFY(w.dialog.ButtonUndo->isEnabled());
        QVERIFY(w.undo.ImageDirty);

        // Undo restores the picture, returns the history to position 1 and disables Undo again.
        QTest::mouseClick(w.dialog.ButtonUndo, Qt::LeftButton);
        QVERIFY(w.view.Component().Bitmap() == Picture());
        QCOMPARE(w.dialog.LabelValue->text(), QString("1 %"));
        QCOMPARE(int(w.undo.UndoPosition), 1);
        QVERIFY(!w.dialog.ButtonUndo->isEnabled());

        // Quit with the default box ticked stores the effect.
        w.dialog.Slider1[1]->setValue(20);
        w.dialog.CheckDefault->setChecked(true);
        QTest::mouseClick(w.dialog.ButtonQuit, Qt::LeftButton);
        QVERIFY(!w.dialog.isVisible());
        // The stored second parameter is the middle slider's value.
        QCOMPARE(w.settings.DefaultEffectCode, int16_t(205));
        QCOMPARE(w.settings.DefaultEffectParam2, int16_t(20));
        QCOMPARE(w.settings.HasDefaultEffect, kTrue);
    }

    void typedValuesOutsideTheRangeTakeTheLimit()
    {
        Window w;
        // Code 204 shows all three sliders. Its first slider tops out at 250, so a typed 400 takes
        // that limit and is shown with a "+".
        QVERIFY(w.dialog.OpenFor(*FindEffect(204)));
        w.dialog.show();
        w.dialog.TextValue[0]->setText("400");
        // The signal is emitted by hand because setText alone does not emit editingFinished.
        emit w.dialog.TextValue[0]->editingFinished();
        QCOMPARE(w.dialog.Slider1[0]->value(), 250);
        QCOMPARE(w.dialog.TextValue[0]->text(), QString("+250"));
        QVERIFY(w.dialog.Slider1[2]->isVisible());
        QVERIFY(w.dialog.CheckDefault->isVisible());
        QCOMPARE(w.dialog.CheckDrag->text(), QString("Apply when sliders being dragged"));
    }

    void dragShowsThePreviewAndReleaseApplies()
    {
        Window w;
        QVERIFY(w.dialog.OpenFor(*FindEffect(20))); // Night
        w.dialog.show();
        // For this effect the default box stays hidden.
        QVERIFY(!w.dialog.CheckDefault->isVisible());
        w.dialog.CheckDrag->setChecked(true);
        QSlider* slider = w.dialog.Slider1[1];
        // A held slider with the drag box ticked only shows the overlay, and the image stays as it
        // was. Releasing the slider hides the overlay and applies the effect to the full image.
        slider->setSliderDown(true);
        slider->setValue(170);
        auto* overlay = w.view.viewport()->findChild<PreviewOverlay*>();
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());
        QVERIFY(!overlay->Image().isNull());
        QVERIFY(w.view.Component().Bitmap() == Picture());
        Shot(&w.dialog, "dialog2");
        Shot(&w.view, "dialog2_preview");
        slider->setSliderDown(false); // released: the full image
        QVERIFY(!overlay->isVisible());
        QVERIFY(!(w.view.Component().Bitmap() == Picture()));
        QVERIFY(w.dialog.ButtonUndo->isEnabled());
        QTest::mouseClick(w.dialog.ButtonUndo, Qt::LeftButton);
        QVERIFY(w.view.Component().Bitmap() == Picture());
    }

    void transparentColourIsPickedFromThePicture()
    {
        Window w;
        int32_t colour = -1;
        DialogTrcol dialog(colour);
        QVERIFY(Shown(dialog, w));
        QCOMPARE(dialog.windowTitle(), QString("Select transparent color"));
        QCOMPARE(dialog.Swatch->text(), QString(" Not Yet Selected"));
        Shot(&dialog, "trcol");
        // A click on the picture's pixel (10, 5).
        dialog.Picture->setZoom(100);
        dialog.Picture->setScrollPosition({0, 0});
        const QPoint at = dialog.Picture->bitmapToView(QPointF(10.2, 5.2)).toPoint();
        QTest::mouseClick(dialog.Picture->viewport(), Qt::LeftButton, {}, at);
        // The pixel's bytes are 20, 15, 245, and the expected value takes them in reverse, with
        // byte 2 as the first argument.
        QCOMPARE(colour, int32_t(RgbValue(255 - 10, 15, 20)));
        QCOMPARE(dialog.Swatch->text(), QString());
        dialog.accept();
        // Accepting the dialog empties its own picture component.
        QCOMPARE(dialog.Picture->Component().ImageWidth(), 0);
    }

    // "No transparent colour" shows only when bound to the options, starts
    // from their value and writes clicks back.
    void noTransparentColourBox()
    {
        Window w;
        int32_t colour = -1;
        DialogTrcol dialog(colour);
        QVERIFY(Shown(dialog, w));
        // The box stays hidden until BindNoColour. It then starts from the bound value, which is
        // true here, and a click writes false back.
        QVERIFY(!dialog.NoColourBox->isVisible());
        bool none = true;
        dialog.BindNoColour(&none);
        QVERIFY(dialog.NoColourBox->isVisible());
        QCOMPARE(dialog.NoColourBox->text(), QString("No transparent colour"));
        QVERIFY(dialog.NoColourBox->isChecked());
        QTest::mouseClick(dialog.NoColourBox, Qt::LeftButton);
        QVERIFY(!none);
        Shot(&dialog, "trcol-nocolour");
        dialog.accept();
    }
};

QTEST_MAIN(Dialog2Test)
#include "dialog2_test.moc"
