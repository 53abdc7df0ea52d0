// The paint tools, the changed mark and the frame's commands driven through
// real windows with the mouse.
#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/textform.h"
#include "editor/frame/frameform.h"
#include "testprompts.h"
#include "views/imageview.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

using namespace vt;
using namespace vt::editor;
using vt::editor::test::TestPrompts;

class PaintTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // A white w x h PPM.
    QString WriteWhite(const QString& name, int w, int h)
    {
        QByteArray data = QString("P6\n%1 %2\n255\n").arg(w).arg(h).toLatin1();
        data += QByteArray(w * h * 3, char(255));
        const QString path = dir_.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    static QPoint At(TImageView* v, int x, int y) { return v->bitmapToView(QPointF(x + 0.5, y + 0.5)).toPoint(); }

private slots:
    void brushStrokeWithTheMouseIsOneUndoStep()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        frame.resize(1000, 700);
        frame.show();
        TEditForm* doc = frame.OpenFile(WriteWhite("white.ppm", 40, 30));
        QVERIFY(doc);
        QVERIFY(!doc->isWindowModified());
        doc->SetZoom(400);
        frame.pressTool(Tool::Brush);
        frame.Timer1Timer();
        QCOMPARE(doc->mouseMode(), MouseMode::None);
        QVERIFY(frame.optionPanel(OptionPanel::Brush)->isVisibleTo(&frame));
        TImageView* v = doc->ImageView1;
        QWidget* vp = v->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, At(v, 2, 5));
        for (int x = 3; x <= 12; ++x)
            QTest::mouseMove(vp, At(v, x, 5));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, At(v, 12, 5));
        const TImageBitmap& b = doc->model().bitmap;
        for (int x = 2; x < 12; ++x)
            QCOMPARE(b.PixelRGB(x, 5), MakeRGB(0, 0, 0));
        QCOMPARE(b.PixelRGB(2, 6), MakeRGB(255, 255, 255));
        QCOMPARE(doc->statusText(2), QString("Position: X=12, Y=5"));
        QVERIFY(doc->isWindowModified());
        QCOMPARE(doc->model().history.UndoCount(), size_t(1));

        // A rectangle with the right modifiers, then undo and redo.
        frame.pressTool(Tool::Rectangle);
        frame.Timer1Timer();
        QTest::mousePress(vp, Qt::LeftButton, {}, At(v, 20, 10));
        QTest::mouseMove(vp, At(v, 30, 14));
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::ShiftModifier, At(v, 30, 14));
        QCOMPARE(b.PixelRGB(29, 10), MakeRGB(0, 0, 0)); // square 10 x 10
        QCOMPARE(b.PixelRGB(20, 19), MakeRGB(0, 0, 0));
        frame.Timer1Timer();
        frame.action("Undo1")->trigger();
        QCOMPARE(b.PixelRGB(20, 19), MakeRGB(255, 255, 255));
        frame.Timer1Timer();
        QVERIFY(frame.action("Redo1")->isEnabled());
        frame.action("Undo1")->trigger();
        QVERIFY(!doc->isWindowModified());
        frame.action("Redo1")->trigger();
        QCOMPARE(b.PixelRGB(5, 5), MakeRGB(0, 0, 0));

        // The eye dropper's right button takes the background colour.
        frame.pressTool(Tool::EyeDropper);
        frame.Timer1Timer();
        QTest::mouseClick(vp, Qt::RightButton, {}, At(v, 5, 5));
        QCOMPARE(frame.AddColor->color(), QColor(Qt::black));
        QCOMPARE(frame.BasicColor->color(), QColor(Qt::black));
    }

    void textToolPlacesTheTypedText()
    {
        TestPrompts p;
        p.onModal = [](QDialog& d) {
            auto& t = static_cast<TTextForm&>(d);
            t.SizeList->setCurrentText("12");
            t.Edit1->setText("Hi");
            t.Italic->setChecked(true);
            t.Bold->setChecked(true); // releases italic
            if (t.Italic->isChecked() || t.areaText() != QString("%1 x %2").arg(t.textWidth()).arg(t.textHeight()))
                return int(QDialog::Rejected);
            return int(QDialog::Accepted);
        };
        TFrameForm frame(&p);
        frame.show();
        TEditForm* doc = frame.OpenFile(WriteWhite("text.ppm", 120, 60));
        frame.pressTool(Tool::Text);
        frame.Timer1Timer();
        TImageView* v = doc->ImageView1;
        const QPoint click = At(v, 10, 50);
        const QPoint at = v->viewToBitmap(click);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, click);
        const TTextForm& t = *frame.TextForm;
        QCOMPARE(t.renderedBitmap().Width(), t.textWidth() + 15);
        QVERIFY(doc->model().HasSelection());
        const SelRect box = *doc->model().selection;
        QVERIFY2(box == (SelRect{at.x(), at.y() - t.textHeight(), t.textWidth() + 15, t.textHeight()}),
                 qPrintable(QString("%1 %2 %3 %4 / %5 %6").arg(box.x).arg(box.y).arg(box.w).arg(box.h).arg(t.textWidth()).arg(t.textHeight())));
        QCOMPARE(doc->mouseMode(), MouseMode::RectSelect);
        int dark = 0;
        for (int y = box.y; y < box.y + box.h; ++y)
            for (int x = box.x; x < box.x + box.w; ++x)
                dark += doc->model().bitmap.PixelRGB(x, y) != MakeRGB(255, 255, 255);
        QVERIFY(dark > 5);
        // Pressing the Text button again commits the text as one step.
        frame.toolButton(Tool::Text)->click();
        QVERIFY(!doc->model().HasSelection());
        QCOMPARE(doc->model().history.UndoCount(), size_t(1));
        doc->Undo();
        QCOMPARE(doc->model().bitmap.PixelRGB(box.x + 2, box.y + box.h / 2), MakeRGB(255, 255, 255));
    }

    void textEntryBoxRendersOneLine()
    {
        TTextForm t;
        QCOMPARE(t.FontList->currentIndex(), 0);
        QCOMPARE(t.SizeList->currentText(), QString("8"));
        QCOMPARE(t.renderedBitmap().Width(), 15); // empty text: the margin only
        QCOMPARE(t.areaText(), QString("0 x %1").arg(t.textHeight()));
        t.setText("Wide text");
        const int narrow = t.textWidth();
        t.SizeList->setCurrentText("72");
        QVERIFY(t.textWidth() > 4 * narrow);
        QCOMPARE(t.renderedBitmap().Height(), t.textHeight());
        t.Bold->setChecked(true);
        t.Underline->setChecked(true);
        QVERIFY(!t.Bold->isChecked());
        QVERIFY(t.chosenFont().underline() && !t.chosenFont().bold());
        // The text is drawn in the given colour on a transparent ground.
        t.setColor(QColor(255, 0, 0));
        bool red = false;
        const TImageBitmap& b = t.renderedBitmap();
        QVERIFY(b.HasAlpha());
        for (int y = 0; y < b.Height() && !red; ++y)
            for (int x = 0; x < b.Width() && !red; ++x)
                red = b.PixelRGB(x, y) == MakeRGB(255, 0, 0) && b.AlphaLine(y)[x] == 255;
        QVERIFY(red);
        QCOMPARE(int(b.AlphaLine(0)[b.Width() - 1]), 0);
    }

    // Antialiased text on a dark photo: its edges blend with the photo, so
    // no pixel comes out lighter than both the text and the photo under it
    // (a white key colour would leave a light halo). White text shows too.
    void textBlendsWithThePhotoUnderIt()
    {
        TTextForm t;
        t.SizeList->setCurrentText("36");
        t.setText("Ag&W");
        DocumentModel doc;
        doc.bitmap.Allocate(400, 80, TPixelFormat::Rgb24);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 400; ++x) {
                uint8_t* px = doc.bitmap.ScanLine(y) + 3 * x;
                px[0] = uint8_t(x % 60), px[1] = uint8_t(20 + y / 2), px[2] = uint8_t(40 + (x + y) % 50);
            }
        const TImageBitmap photo = doc.bitmap;
        for (const QColor& ink : {QColor(90, 30, 10), QColor(255, 255, 255)}) {
            t.setColor(ink);
            doc.bitmap = photo;
            PaintSession paint(doc);
            paint.PlaceText(t.renderedBitmap(), 5, 70);
            paint.Commit();
            int changed = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 400; ++x) {
                    const TRGB p = photo.PixelRGB(x, y), r = doc.bitmap.PixelRGB(x, y);
                    changed += !(p == r);
                    QVERIFY2(r.r <= std::max<int>(p.r, ink.red()) && r.g <= std::max<int>(p.g, ink.green()) &&
                                 r.b <= std::max<int>(p.b, ink.blue()),
                             qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
                }
            QVERIFY(changed > 100);
        }
    }

    void changedDocumentsAskBeforeClosing()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        frame.show();
        const QString path = WriteWhite("ask.ppm", 20, 20);
        TEditForm* doc = frame.OpenFile(path);
        doc->Negative();
        QVERIFY(doc->isWindowModified());
        // Maximised, the frame's title names the program once and the document.
        frame.mdiArea()->subWindowList().first()->showMaximized();
        QCoreApplication::processEvents();
        QCOMPARE(frame.windowTitle().count("Ostravia 5.5"), 1);
        frame.Timer1Timer();
        QVERIFY(frame.isWindowModified()); // "[*]" shows as "*"
        QMdiSubWindow* sub = frame.mdiArea()->subWindowList().first();
        p.answers = {SaveAnswer::Cancel};
        QVERIFY(!sub->close());
        QCOMPARE(p.questions, QStringList({"Save changes to ask.ppm?"}));
        // Cancel on the frame keeps it and the document open.
        p.answers = {SaveAnswer::Cancel};
        QVERIFY(!frame.close());
        QCOMPARE(frame.EditForms().size(), 1);
        // Save writes the file under its own name and format.
        p.answers = {SaveAnswer::Save};
        QVERIFY(sub->close());
        QCoreApplication::processEvents();
        QCOMPARE(frame.EditForms().size(), 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().endsWith(QByteArray(3, char(0))));
        // An unchanged document closes without a question.
        p.questions.clear();
        frame.OpenFile(path);
        QVERIFY(frame.close());
        QVERIFY(p.questions.isEmpty());
    }

    // Exit with three documents, two changed: the first Cancel stops the
    // whole exit and every document stays open, the unchanged one too; a
    // Save followed by a Cancel keeps them all as well.
    void exitCancelKeepsEveryDocument()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        frame.show();
        TEditForm* a = frame.OpenFile(WriteWhite("a.ppm", 10, 10));
        TEditForm* b = frame.OpenFile(WriteWhite("b.ppm", 10, 10));
        frame.OpenFile(WriteWhite("c.ppm", 10, 10));
        a->Negative();
        b->Negative();
        p.answers = {SaveAnswer::Cancel};
        frame.Exit1Click();
        QCoreApplication::processEvents();
        QCOMPARE(p.questions, QStringList({"Save changes to a.ppm?"}));
        QCOMPARE(frame.EditForms().size(), 3);

        p.questions.clear();
        p.answers = {SaveAnswer::Save, SaveAnswer::Cancel};
        frame.Exit1Click();
        QCoreApplication::processEvents();
        QCOMPARE(p.questions, QStringList({"Save changes to a.ppm?", "Save changes to b.ppm?"}));
        QCOMPARE(frame.EditForms().size(), 3);
        QVERIFY(!a->isWindowModified()); // saved, still open
        QVERIFY(b->isWindowModified());

        // Discard closes everything, asking each changed document once.
        p.questions.clear();
        p.answers = {SaveAnswer::Discard};
        QVERIFY(frame.close());
        QCoreApplication::processEvents();
        QCOMPARE(p.questions, QStringList({"Save changes to b.ppm?"}));
        QCOMPARE(frame.EditForms().size(), 0);
    }

    // Documents whose content exists nowhere else (pasted, captured frames,
    // split channels) carry the changed mark from the start, in the window
    // and in the caption a capture gives them; a blank new image does not.
    void newContentShowsTheChangedMarkFromTheStart()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        frame.show();
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QApplication::clipboard()->setImage(image);
        frame.NewFromClipboard1Click();
        TEditForm* pasted = frame.ActiveEditForm();
        QVERIFY(pasted);
        pasted->setCaption("Frame12"); // as the video window names a snapshot
        auto* sub = qobject_cast<QMdiSubWindow*>(pasted->parentWidget());
        QVERIFY(pasted->isWindowModified() && sub->isWindowModified());
        QVERIFY(sub->windowTitle().contains("Frame12"));
        frame.RGB2Click();
        for (TEditForm* f : frame.EditForms())
            QVERIFY2(f->isWindowModified(), qPrintable(f->caption()));
        frame.CreateDocument(DocumentOrigin::Blank);
        QVERIFY(!frame.ActiveEditForm()->isWindowModified());
        for (TEditForm* f : frame.EditForms())
            f->commands().MarkSaved();
    }

    // Files named on the command line: several are cascaded so that none
    // hides another, and a missing one is named.
    void commandLineDocumentsCascadeAndMissingOnesAreNamed()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        frame.resize(1000, 700);
        frame.show();
        const QString missing = dir_.filePath("gone.png");
        frame.OpenCommandLine({WriteWhite("one.ppm", 30, 20), missing, WriteWhite("two.ppm", 30, 20)});
        QCOMPARE(frame.EditForms().size(), 2);
        const auto subs = frame.mdiArea()->subWindowList();
        QVERIFY(subs[0]->pos() != subs[1]->pos());
        QCOMPARE(p.warnings, QStringList({QString("Cannot open \"%1\": there is no such file.").arg(missing)}));
    }

    // One click on the palette: left sets the foreground, right the background.
    void paletteSetsTheSwatchesInOneClick()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        frame.show();
        QWidget* palette = frame.findChild<QWidget*>("ColorPalette");
        QVERIFY(palette && palette->isVisible());
        const int cell = palette->width() / 4;
        QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(cell / 2, cell + cell / 2)); // red
        QCOMPARE(frame.BasicColor->color(), QColor(255, 0, 0));
        QTest::mouseClick(palette, Qt::RightButton, {}, QPoint(cell * 3 + cell / 2, cell * 3 + cell / 2)); // purple
        QCOMPARE(frame.AddColor->color(), QColor(128, 0, 128));
        QCOMPARE(frame.BasicColor->color(), QColor(255, 0, 0));
        // Clear then fills with that background colour.
        TEditForm* doc = frame.OpenFile(WriteWhite("clear.ppm", 8, 8));
        doc->SelectCorners(2, 2, 3, 3);
        frame.Clear1Click();
        QCOMPARE(doc->model().bitmap.PixelRGB(2, 2), MakeRGB(128, 0, 128));
        QCOMPARE(doc->model().bitmap.PixelRGB(4, 4), MakeRGB(255, 255, 255));
        doc->commands().MarkSaved();
    }

    void whatANewUserTripsOver()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        QVERIFY(frame.windowFlags() & Qt::WindowMaximizeButtonHint);
        frame.resize(900, 600);
        frame.show();
        // Commands other parts provide say so.
        for (const char* name : {"Import1", "Animation1"}) {
            p.shown.clear();
            frame.action(name)->setEnabled(true);
            frame.action(name)->trigger();
            QCOMPARE(p.shown.size(), 1);
            QVERIFY2(p.shown[0].endsWith("is not available in this version yet."), qPrintable(p.shown[0]));
        }
        // A file whose extension lies is read by its content.
        const QString ppm = WriteWhite("lying.png", 8, 4);
        TEditForm* doc = frame.OpenFile(ppm);
        QVERIFY2(doc, qPrintable(p.warnings.join("; ")));
        QCOMPARE(doc->model().bitmap.Width(), 8);
        // Zoom Fit on a tiny image stays in the zoom range.
        doc->ZoomFit();
        QCOMPARE(doc->ImageView1->zoom(), double(kMaxZoom));
        // A large image opens whole.
        TEditForm* big = frame.OpenFile(WriteWhite("big.ppm", 3000, 2000));
        QVERIFY(big->ImageView1->zoom() < 100.0);
        // Seventeen tiled windows stay in the workspace.
        for (int i = 0; i < 15; ++i)
            frame.CreateDocument(std::nullopt);
        frame.Tile1Click();
        const QRect area = frame.mdiArea()->viewport()->rect();
        for (QMdiSubWindow* w : frame.mdiArea()->subWindowList())
            QVERIFY2(area.contains(w->geometry()), qPrintable(w->windowTitle()));
        // Duplicate in a window without an image does nothing.
        frame.mdiArea()->setActiveSubWindow(frame.mdiArea()->subWindowList().last());
        const int before = int(frame.EditForms().size());
        frame.Timer1Timer();
        QVERIFY(!frame.action("Duplicate1")->isEnabled());
        frame.Duplicate1Click();
        QCOMPARE(int(frame.EditForms().size()), before);
        // Help without a browser opens in the program.
        p.openUrlWorks = false;
        frame.action("Contents1")->trigger();
        auto* help = frame.findChild<QTextBrowser*>("HelpBrowser");
        QVERIFY(help);
        QVERIFY(!help->toPlainText().isEmpty());
        // Real icons and shortcuts.
        QVERIFY(!frame.action("Open1")->icon().isNull());
        QVERIFY(!frame.toolButton(Tool::Brush)->icon().isNull());
        QCOMPARE(frame.action("Undo1")->shortcut(), QKeySequence(QKeySequence::Undo));
    }
};

QTEST_MAIN(PaintTest)
#include "paint_test.moc"
