// The editor's frame and document windows driven through their widgets.
#include "editor/dialogs/dialogs.h"
#include "editor/frame/frameform.h"
#include "testprompts.h"
#include "views/imageview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vt;
using namespace vt::editor;
using vt::editor::test::TestPrompts;

// Drives TFrameForm through its actions, slots and view widgets, with TestPrompts standing in for
// every dialog. Each test builds its own frame and prompts. Only the ramp image, written once
// before any test runs, is shared between tests.
class FrameTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The ramp's pixel values encode their coordinates, so an expected colour can be computed from
    // a position.
    QString rampPath_;

    // A 64 x 32 PPM whose pixel (x, y) is (x, y, 200).
    QString WriteRamp()
    {
        // A binary PPM header (P6, width and height, maximum 255), followed by raw RGB bytes row
        // by row from the top.
        QByteArray data = "P6\n64 32\n255\n";
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                data += char(x), data += char(y), data += char(200);
        const QString path = dir_.filePath("ramp.ppm");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    // Where the image's top-left corner is in the view's viewport.
    static QPoint ImageOrigin(TImageView* v) { return v->bitmapToView(QPointF(0, 0)).toPoint(); }

    // The move to the midpoint gives the view motion between press and release, as a real drag
    // would.
    static void Drag(TImageView* v, QPoint from, QPoint to)
    {
        QWidget* vp = v->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QTest::mouseMove(vp, (from + to) / 2);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Runs once before every other slot; the tests that open rampPath_ depend on it.
        rampPath_ = WriteRamp();
    }

    void noDocumentLeavesOnlyTheAlwaysOnCommands()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        frame.pressTool(Tool::Brush);
        // The tests call Timer1Timer directly and read enabled states only after it has run.
        frame.Timer1Timer();
        // With no document open, every document command stays off even after a tool has been
        // pressed.
        for (const char* off : {"Print1", "Undo1", "all1", "Selection1", "Asnew1", "Toselection1", "Clear1", "ZoomIn1",
                                "ZoomOut1", "ZoomFit1", "ZoomWindow1", "ToolButton21", "Deselect1", "Duplicate1",
                                "Horizontal2", "Vertical2", "Rotate2", "Papersize1", "Imagesize2"})
            QVERIFY2(!frame.action(off)->isEnabled(), off);
        for (const char* on : {"New1", "Open1", "Contents1", "About1"})
            QVERIFY2(frame.action(on)->isEnabled(), on);
        QVERIFY(!frame.ComboBox1->isEnabled());
        // Pressing a tool without a document leaves no tool current and keeps its option panel
        // hidden.
        QCOMPARE(frame.currentTool(), Tool::None);
        QVERIFY(!frame.toolButton(Tool::Select)->isEnabled());
        QVERIFY(!frame.optionPanel(OptionPanel::Brush)->isVisibleTo(&frame));
        QVERIFY(frame.findChild<QWidget*>("VideoButton")->isEnabled());
        QCOMPARE(frame.windowTitle(), QString("Ostravia 5.5"));
    }

    void openSelectCropUndo()
    {
        TestPrompts p;
        // TestPrompts hands this path back from the open-file question, so Open1Click loads the
        // ramp without showing a dialog.
        p.openAnswer = rampPath_;
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        TEditForm* doc = frame.ActiveEditForm();
        QVERIFY(doc);
        QCOMPARE(doc->caption(), rampPath_);
        QCOMPARE(doc->model().bitmap.Width(), 64);
        QVERIFY(doc->statusText(1).startsWith("64x32 pixels  "));
        QVERIFY(doc->statusText(1).endsWith(" dpi"));
        QVERIFY(p.warnings.isEmpty());

        frame.pressTool(Tool::Select);
        frame.Timer1Timer();
        QVERIFY(frame.optionPanel(OptionPanel::Select)->isVisibleTo(&frame));
        QCOMPARE(doc->mouseMode(), MouseMode::RectSelect);
        QVERIFY(!frame.action("ToolButton21")->isEnabled());
        const QPoint o = ImageOrigin(doc->ImageView1);
        // Corners are inclusive: x from 10 to 29 is 20 pixels wide and y from 5 to 20 is 16 tall,
        // matching the status text.
        Drag(doc->ImageView1, o + QPoint(10, 5), o + QPoint(29, 20));
        QCOMPARE(doc->statusText(3), QString("Selected: 20x16"));
        frame.Timer1Timer();
        QVERIFY(frame.action("ToolButton21")->isEnabled());
        QVERIFY(frame.action("Deselect1")->isEnabled());

        // Crop keeps the selected 20 x 16 block, whose first pixel is ramp pixel (10, 5), and also
        // places it on the clipboard.
        frame.action("ToolButton21")->trigger();
        QCOMPARE(doc->model().bitmap.Width(), 20);
        QCOMPARE(doc->model().bitmap.Height(), 16);
        QCOMPARE(doc->model().bitmap.PixelRGB(0, 0), MakeRGB(10, 5, 200));
        QVERIFY(doc->statusText(1).startsWith("20x16 pixels"));
        // With the selection gone, status field 3 is reset to a single space, not to an empty
        // string.
        QCOMPARE(doc->statusText(3), QString(" "));
        const QImage clip = QApplication::clipboard()->image();
        QCOMPARE(clip.size(), QSize(20, 16));
        frame.Timer1Timer();
        QVERIFY(frame.action("Undo1")->isEnabled());
        QVERIFY(!frame.action("ToolButton21")->isEnabled());

        // After this one undo nothing is left to undo.
        frame.action("Undo1")->trigger();
        QCOMPARE(doc->model().bitmap.Width(), 64);
        frame.Timer1Timer();
        QVERIFY(!frame.action("Undo1")->isEnabled());

        // Crop without a selection changes nothing, not even the undo state.
        frame.action("ToolButton21")->trigger();
        QCOMPARE(doc->model().bitmap.Width(), 64);
        QVERIFY(!doc->model().UndoAvailable());
    }

    void untitledCaptionsFollowTheChildCount()
    {
        TestPrompts p;
        // Accepting the new-image dialog unchanged gives the defaults checked below: 320 x 240,
        // white, 72 dpi.
        p.onModal = [](QDialog&) { return int(QDialog::Accepted); };
        TFrameForm frame(&p);
        frame.show();
        for (int i = 0; i < 3; ++i)
            frame.New1Click();
        QStringList titles;
        for (QMdiSubWindow* w : frame.mdiArea()->subWindowList())
            titles << static_cast<TEditForm*>(w->widget())->caption();
        QCOMPARE(titles, QStringList({"Untitled1", "Untitled2", "Untitled3"}));
        TEditForm* doc = frame.ActiveEditForm();
        QCOMPARE(doc->model().bitmap.Width(), 320);
        QCOMPARE(doc->model().bitmap.PixelRGB(5, 5), MakeRGB(255, 255, 255));
        QCOMPARE(doc->statusText(1), QString("320x240 pixels  72 dpi"));
        frame.mdiArea()->subWindowList().first()->close();
        // Lets the close finish before the next document is made.
        QCoreApplication::processEvents();
        frame.New1Click();
        // Untitled1 is closed and Untitled2 and Untitled3 remain, yet the new window is also named
        // Untitled3: the number follows the count of open windows plus one.
        QCOMPARE(frame.ActiveEditForm()->caption(), QString("Untitled3"));
    }

    void splitChannelsMakesThreeWindows()
    {
        TestPrompts p;
        p.openAnswer = rampPath_;
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        // Splitting appends three grey windows after the source, giving four forms.
        frame.action("RGB2")->trigger();
        const auto forms = frame.EditForms();
        QCOMPARE(forms.size(), 4);
        QCOMPARE(forms[1]->caption(), rampPath_ + " Red");
        QCOMPARE(forms[2]->caption(), rampPath_ + " Green");
        QCOMPARE(forms[3]->caption(), rampPath_ + " Blue");
        // Ramp pixel (7, 3) is (7, 3, 200), so each channel window repeats one of those values in
        // all three components.
        QCOMPARE(forms[1]->model().bitmap.PixelRGB(7, 3), MakeRGB(7, 7, 7));
        QCOMPARE(forms[2]->model().bitmap.PixelRGB(7, 3), MakeRGB(3, 3, 3));
        QCOMPARE(forms[3]->model().bitmap.PixelRGB(7, 3), MakeRGB(200, 200, 200));
        // The channel windows' status shows the size with no resolution after it.
        QCOMPARE(forms[3]->statusText(1), QString("64x32 pixels"));
    }

    void blackAndWhiteThroughTheDialog()
    {
        TestPrompts p;
        p.openAnswer = rampPath_;
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        TEditForm* doc = frame.ActiveEditForm();
        frame.Timer1Timer();
        QVERIFY(frame.action("BW1bit")->isEnabled());
        QVERIFY(!frame.action("Conv24bit")->isEnabled());
        // The threshold is typed in and Timer1Timer is run before the dialog is accepted.
        p.onModal = [](QDialog& d) {
            auto& bw = static_cast<TConvertBW&>(d);
            // By that rule, pixel (0, 0) sums to 200 and turns black, and pixel (63, 31) sums to
            // 294 and turns white.
            bw.setThresholdText("90"); // (x + y + 200) < 270 is black
            bw.Timer1Timer();
            return int(QDialog::Accepted);
        };
        frame.BW1bitClick();
        QCOMPARE(doc->model().bitmap.PixelFormat(), TPixelFormat::Bilevel1);
        QCOMPARE(doc->model().bitmap.PixelRGB(0, 0), MakeRGB(0, 0, 0));
        QCOMPARE(doc->model().bitmap.PixelRGB(63, 31), MakeRGB(255, 255, 255));
        QVERIFY(frame.ConvertBWForm->result().Empty()); // freed after the dialog
        frame.Timer1Timer();
        // Once the image is 1-bit, the 1-bit and grey conversions and channel splitting are off,
        // and conversion to 24-bit is on.
        QVERIFY(!frame.action("BW1bit")->isEnabled());
        QVERIFY(!frame.action("Gray8bit")->isEnabled());
        QVERIFY(frame.action("Conv24bit")->isEnabled());
        QVERIFY(!frame.findChild<QMenu*>("SplitChannelsTo1")->menuAction()->isEnabled());
    }

    void unreadableFileSaysWhyAndLeavesNoWindow()
    {
        const QString bad = dir_.filePath("broken.ppm");
        QFile f(bad);
        f.open(QIODevice::WriteOnly);
        // The header asks for 99999 x 99999 pixels but only two bytes follow, so the open has to
        // fail.
        f.write("P6\n99999 99999\n255\nxx");
        f.close();
        TestPrompts p;
        p.openAnswer = bad;
        TFrameForm frame(&p);
        frame.Open1Click();
        QVERIFY(frame.EditForms().isEmpty());
        QCOMPARE(p.warnings.size(), 1);
        // The warning starts with the quoted path and a colon, followed by the reason.
        QVERIFY2(p.warnings[0].startsWith("Cannot open \"" + bad + "\": "), qPrintable(p.warnings[0]));
    }

    void clipboardCommands()
    {
        TestPrompts p;
        p.openAnswer = rampPath_;
        TFrameForm frame(&p);
        frame.show();
        // Cleared first, so New from clipboard finds no image and gives its warning.
        QApplication::clipboard()->clear();
        frame.NewFromClipboard1Click();
        QCOMPARE(p.warnings, QStringList({"Clipboard does not contain graphic objects"}));
        QVERIFY(frame.EditForms().isEmpty());

        frame.Open1Click();
        frame.Timer1Timer();
        // Duplicate opens a copy named Untitled2, puts the whole image on the clipboard, and
        // leaves the source without a selection.
        frame.action("Duplicate1")->trigger();
        QCOMPARE(frame.EditForms().size(), 2);
        TEditForm* copy = frame.ActiveEditForm();
        QCOMPARE(copy->caption(), QString("Untitled2"));
        QCOMPARE(copy->model().bitmap.PixelRGB(63, 31), MakeRGB(63, 31, 200));
        QCOMPARE(copy->statusText(1), QString("64x32 pixels  96 dpi"));
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(64, 32));
        QVERIFY(!frame.EditForms()[0]->model().HasSelection());

    }

    // Ctrl+C copies the selection, Ctrl+V pastes it into another document
    // at its own size as a floating picture that a drag moves with its
    // pixels until it is dropped; Ctrl+X cuts; Ctrl+V without a document
    // makes one.
    void copyAndPasteASelectionBetweenDocuments()
    {
        TestPrompts p;
        p.openAnswer = rampPath_;
        TFrameForm frame(&p);
        frame.resize(900, 700);
        frame.show();
        frame.Open1Click();
        TEditForm* source = frame.ActiveEditForm();
        // Corners are inclusive: 10..29 by 4..15 is 20 x 12.
        source->SelectCorners(10, 4, 29, 15); // 20 x 12
        frame.Timer1Timer();
        frame.action("CopyKey")->trigger();
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(20, 12));

        // Setting the frame's state fields and calling CreateDocument makes a 50 x 40 white
        // document without the new-image dialog.
        frame.state.NewWidth = 50;
        frame.state.NewHeight = 40;
        frame.state.NewFillColor = MakeRGB(255, 255, 255);
        frame.CreateDocument(DocumentOrigin::Blank);
        TEditForm* target = frame.ActiveEditForm();
        QVERIFY(target != source);
        QVERIFY(!target->model().HasSelection());
        frame.Timer1Timer();
        // Paste into selection is on with a clipboard image, though the target has no selection.
        QVERIFY(frame.action("Toselection1")->isEnabled());
        frame.action("PasteKey")->trigger();
        QCOMPARE(frame.EditForms().size(), 2);
        // The paste floats at (0, 0) at its own 20 x 12 size, so target pixel (0, 0) is source
        // pixel (10, 4).
        QVERIFY(target->commands().Floating());
        QCOMPARE(target->model().selection->w, 20);
        QCOMPARE(target->model().selection->h, 12);
        QCOMPARE(target->model().bitmap.Width(), 50);
        QCOMPARE(target->model().bitmap.PixelRGB(0, 0), MakeRGB(10, 4, 200));
        QCOMPARE(target->model().bitmap.PixelRGB(19, 11), MakeRGB(29, 15, 200));
        QCOMPARE(frame.currentTool(), Tool::Select);

        // A drag inside the marquee takes the pixels along.
        frame.Timer1Timer();
        TImageView* v = target->ImageView1;
        const QPoint o = ImageOrigin(v);
        // zoom() is a percentage, and at() turns an image point into a viewport point.
        const double z = v->zoom() / 100.0;
        const auto at = [&](double x, double y) { return o + QPoint(int(x * z), int(y * z)); };
        // The drag moves the float by (15, 10). Its corner lands at (15, 10) holding (10, 4, 200),
        // and 15 + 19 = 34, 10 + 11 = 21 holds (29, 15, 200). Vacated pixels (0, 0) and (14, 10)
        // show the white underneath again.
        Drag(v, at(10.5, 6.5), at(25.5, 16.5));
        QVERIFY(target->commands().Floating());
        QCOMPARE(target->model().selection->x, 15);
        QCOMPARE(target->model().selection->y, 10);
        QCOMPARE(target->model().bitmap.PixelRGB(15, 10), MakeRGB(10, 4, 200));
        QCOMPARE(target->model().bitmap.PixelRGB(34, 21), MakeRGB(29, 15, 200));
        QCOMPARE(target->model().bitmap.PixelRGB(0, 0), MakeRGB(255, 255, 255));
        QCOMPARE(target->model().bitmap.PixelRGB(14, 10), MakeRGB(255, 255, 255));
        // Deselect drops it there; one undo takes the whole paste back.
        target->DeSelect();
        QVERIFY(!target->commands().Floating());
        QCOMPARE(target->model().bitmap.PixelRGB(15, 10), MakeRGB(10, 4, 200));
        // One undo removes the paste and the move together.
        target->Undo();
        QCOMPARE(target->model().bitmap.PixelRGB(15, 10), MakeRGB(255, 255, 255));

        // Ctrl+X copies and fills with the background colour.
        frame.setFocus();
        source->SelectCorners(0, 0, 7, 7);
        // Making the source's window active is what makes Cut act on the source.
        frame.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(source->parentWidget()));
        frame.Timer1Timer();
        QVERIFY(frame.action("Cut1")->isEnabled());
        frame.action("Cut1")->trigger();
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(8, 8));
        QCOMPARE(source->model().bitmap.PixelRGB(3, 3), MakeRGB(255, 255, 255));

        // With no document Ctrl+V makes one of the clipboard's size.
        for (TEditForm* f : frame.EditForms())
            f->setCloseAnswered();
        frame.mdiArea()->closeAllSubWindows();
        // The closed forms are deleted later; delivering deferred deletes now lets EditForms
        // report none.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(frame.EditForms().isEmpty());
        frame.Timer1Timer();
        // The clipboard still holds the 8 x 8 cut, so the new document is 8 x 8.
        frame.action("PasteKey")->trigger();
        QCOMPARE(frame.EditForms().size(), 1);
        QCOMPARE(frame.ActiveEditForm()->model().bitmap.Width(), 8);
        QCOMPARE(frame.ActiveEditForm()->model().bitmap.Height(), 8);
    }

    // File > Open Recent keeps the last 10 files opened or saved, newest
    // first, in its file; a file that went away is named and dropped.
    void openRecentKeepsTheLastTen()
    {
        QTemporaryDir dir;
        // The list file sits inside this test's own temporary folder.
        const QString list = dir.filePath("config/ostravia/recent");
        QStringList files;
        // Twelve copies, two more than the ten entries the list keeps.
        for (int i = 0; i < 12; ++i) {
            files << dir.filePath(QString("r%1.ppm").arg(i));
            QVERIFY(QFile::copy(rampPath_, files.last()));
        }
        {
            TestPrompts p;
            TFrameForm frame(&p);
            frame.EnableRecentFiles(list);
            // With no entries yet, the Open Recent menu is disabled.
            QVERIFY(!frame.findChild<QMenu*>("OpenRecent1")->menuAction()->isEnabled());
            for (const QString& f : files)
                QVERIFY(frame.OpenFile(f));
            // After twelve opens the list runs r11 down to r2. Reopening r5 gives r5, r11, r10,
            // r9, r8, r7, r6, r4, r3, r2, still ten entries.
            QVERIFY(frame.OpenFile(files[5])); // again: it moves to the top
            QCOMPARE(frame.recentFiles().size(), 10);
            QCOMPARE(frame.recentFiles().first(), files[5]);
            QCOMPARE(frame.recentFiles()[1], files[11]);
            QVERIFY(!frame.recentFiles().contains(files[0]));
            QVERIFY(!frame.recentFiles().contains(files[1]));
        }
        // The first frame is gone, so the second frame reads the list back from the file; r11 is
        // removed before that.
        QVERIFY(QFile::remove(files[11]));
        TestPrompts p;
        TFrameForm frame(&p);
        frame.EnableRecentFiles(list);
        QCOMPARE(frame.recentFiles().first(), files[5]);
        QMenu* menu = frame.findChild<QMenu*>("OpenRecent1");
        // The menu entries are built when it is about to show.
        emit menu->aboutToShow();
        QCOMPARE(menu->actions().size(), 10);
        // An entry shows an accelerator number and the file name only, not the folder.
        QCOMPARE(menu->actions()[0]->text(), QString("&1 r5.ppm"));
        menu->actions()[0]->trigger();
        QCOMPARE(frame.ActiveEditForm()->caption(), files[5]);
        // The second entry names the removed r11, so it warns and drops that entry from the list.
        menu->actions()[1]->trigger();
        QCOMPARE(p.warnings.value(0), QString("Cannot open \"%1\": there is no such file.").arg(files[11]));
        QVERIFY(!frame.recentFiles().contains(files[11]));
    }

    void zoomCommands()
    {
        TestPrompts p;
        p.openAnswer = rampPath_;
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        TEditForm* doc = frame.ActiveEditForm();
        // The combo's text, such as "400 %", sets both the frame's zoom state and the active
        // view's zoom.
        frame.ComboBox1->setCurrentText("400 %");
        QCOMPARE(frame.state.ZoomPercent, 400);
        QCOMPARE(doc->ImageView1->zoom(), 400.0);
        doc->SetZoom(1200);
        frame.Timer1Timer();
        // Zoom In doubles 1200 to 2400, and after that Zoom In is off; at 25 % Zoom Out is off.
        frame.action("ZoomIn1")->trigger();
        QCOMPARE(doc->ImageView1->zoom(), 2400.0);
        QCOMPARE(frame.ComboBox1->currentText(), QString("2400 %"));
        frame.Timer1Timer();
        QVERIFY(!frame.action("ZoomIn1")->isEnabled());
        frame.ZoomTo(25);
        QCOMPARE(frame.ComboBox1->currentText(), QString("25 %"));
        frame.Timer1Timer();
        QVERIFY(!frame.action("ZoomOut1")->isEnabled());
    }

    void cropPanelSelectsAndToggles()
    {
        TestPrompts p;
        p.openAnswer = rampPath_;
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        TEditForm* doc = frame.ActiveEditForm();
        // The four crop spins are x, y, width and height; no selection exists until the height is
        // non-zero as well.
        frame.cropSpin(0)->setValue(2);
        frame.cropSpin(1)->setValue(3);
        frame.cropSpin(2)->setValue(10);
        QVERIFY(!doc->model().HasSelection()); // height still 0
        frame.cropSpin(3)->setValue(4);
        QCOMPARE(*doc->model().selection, (SelRect{2, 3, 10, 4}));
        QCOMPARE(doc->statusText(3), QString("Selected: 10x4"));
        // The swap button exchanges width and height at the same x and y, and the spins follow.
        frame.SpeedButton56Click();
        QCOMPARE(*doc->model().selection, (SelRect{2, 3, 4, 10}));
        QCOMPARE(doc->statusText(3), QString("Selected: 4x10"));
        QCOMPARE(frame.cropSpin(2)->value(), 4);
        QCOMPARE(frame.cropSpin(3)->value(), 10);
    }

    void resampleInMillimetres()
    {
        TestPrompts p;
        // Only the resample dialog is set up; the new-image dialog fails the cast and is accepted
        // with its defaults.
        p.onModal = [](QDialog& d) {
            if (auto* r = qobject_cast<TResampleForm*>(&d)) {
                r->findChild<QSpinBox*>("ResampleResolution")->setValue(300);
                // Index 1 is millimetres: 100 mm at 300 dpi is 100 / 25.4 x 300 = 1181.1, giving
                // 1181 pixels, and 10 mm gives 118.
                r->findChild<QComboBox*>("ResampleUnit")->setCurrentIndex(1);
                r->findChild<QCheckBox*>("ResampleAspect")->setChecked(false);
                r->findChild<QSpinBox*>("ResampleWidth")->setValue(100);
                r->findChild<QSpinBox*>("ResampleHeight")->setValue(10);
            }
            return int(QDialog::Accepted);
        };
        TFrameForm frame(&p);
        frame.show();
        frame.New1Click();
        frame.Imagesize2Click();
        TEditForm* doc = frame.ActiveEditForm();
        QCOMPARE(doc->model().bitmap.Width(), 1181);
        QCOMPARE(doc->model().bitmap.Height(), 118);
        QCOMPARE(doc->statusText(1), QString("1181x118 pixels  300 dpi"));
        QVERIFY(doc->model().UndoAvailable());
    }

    void effectAppliesToTheSelection()
    {
        TestPrompts p;
        p.openAnswer = rampPath_;
        p.onModal = [](QDialog& d) {
            auto& dlg = static_cast<TPreviewsDialog&>(d);
            // 20 % of 255 is 51, so inside the selection pixel (9, 9) goes from red 9 to 60; pixel
            // (10, 9) lies outside and keeps 10.
            dlg.setValue(0, 20); // red + 20 % of full scale
            return int(QDialog::Accepted);
        };
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        TEditForm* doc = frame.ActiveEditForm();
        doc->SelectCorners(0, 0, 9, 9);
        frame.action("RGB1")->trigger();
        // The dialog's title is the effect's title.
        QCOMPARE(frame.PreviewsDialog->windowTitle(), QString("RGB"));
        QCOMPARE(doc->model().bitmap.PixelRGB(9, 9), MakeRGB(60, 9, 200));
        QCOMPARE(doc->model().bitmap.PixelRGB(10, 9), MakeRGB(10, 9, 200));
        frame.Timer1Timer();
        frame.action("Undo1")->trigger();
        QCOMPARE(doc->model().bitmap.PixelRGB(9, 9), MakeRGB(9, 9, 200));
    }

    // Ellipse, lasso and polygon selections drawn with the mouse on the real
    // view: an effect changes exactly the pixels inside the shape, Negative
    // as well, and Crop takes the shape's bounding box.
    void shapedSelectionsThroughTheView_data()
    {
        QTest::addColumn<QString>("kindButton");
        QTest::addColumn<int>("gesture"); // 0 drag a box, 1 drag an outline, 2 click corners
        QTest::newRow("ellipse") << "Make a ellipse selection" << 0;
        QTest::newRow("lasso") << "Make a lasso selection" << 1;
        QTest::newRow("polygon") << "Make a polygon selection" << 2;
    }

    void shapedSelectionsThroughTheView()
    {
        QFETCH(QString, kindButton);
        QFETCH(int, gesture);
        TestPrompts p;
        p.openAnswer = rampPath_;
        p.onModal = [](QDialog& d) {
            static_cast<TPreviewsDialog&>(d).setValue(0, 20); // red + 20 % of full scale
            return int(QDialog::Accepted);
        };
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        TEditForm* doc = frame.ActiveEditForm();
        TImageView* view = doc->ImageView1;
        // At 400 % each image pixel spans four viewport pixels, so pixel-centre points stay
        // distinct.
        doc->SetZoom(400);
        frame.pressTool(Tool::Select);
        QToolButton* kind = nullptr;
        // The selection-kind button is found by its tooltip text.
        for (QToolButton* b : frame.optionPanel(OptionPanel::Select)->findChildren<QToolButton*>())
            if (b->toolTip() == kindButton)
                kind = b;
        QVERIFY(kind);
        kind->setChecked(true);
        frame.Timer1Timer();

        // Image point (x, y) in viewport pixels, at the centre of the pixel.
        const auto at = [&](double x, double y) { return view->bitmapToView(QPointF(x + 0.5, y + 0.5)).toPoint(); };
        QWidget* vp = view->viewport();
        const QPointF triangle[] = {{8, 4}, {48, 4}, {28, 28}};
        if (gesture == 0) {
            Drag(view, at(8, 4), at(40, 28));
        } else if (gesture == 1) {
            QTest::mousePress(vp, Qt::LeftButton, {}, at(8, 4));
            // The lasso presses at the first corner, moves eight steps along each side back to the
            // start, and releases there.
            for (int side = 0; side < 3; ++side) {
                const QPointF a = triangle[side], b = triangle[(side + 1) % 3];
                for (int step = 1; step <= 8; ++step) {
                    const QPointF q = a + (b - a) * (step / 8.0);
                    QTest::mouseMove(vp, at(q.x(), q.y()));
                }
            }
            QTest::mouseRelease(vp, Qt::LeftButton, {}, at(8, 4));
        } else {
            // The polygon clicks each corner, then clicks the first corner again to close it.
            for (const QPointF& c : triangle)
                QTest::mouseClick(vp, Qt::LeftButton, {}, at(c.x(), c.y()));
            QTest::mouseClick(vp, Qt::LeftButton, {}, at(8, 4)); // on the first corner: closed
        }
        QVERIFY(view->hasSelection());
        const QRect box = view->selectionRect();
        QVERIFY2(box.width() > 20 && box.height() > 15, qPrintable(QString("%1x%2").arg(box.width()).arg(box.height())));
        QCOMPARE(doc->statusText(3), QString("Selected: %1x%2").arg(box.width()).arg(box.height()));
        QCOMPARE(*doc->model().selection, (SelRect{box.x(), box.y(), box.width(), box.height()}));
        // Part of the box lies outside the shape.
        QVERIFY(!view->selection().Contains(box.left(), box.bottom()) ||
                !view->selection().Contains(box.right(), box.bottom()));
        frame.Timer1Timer();
        QVERIFY(frame.action("ToolButton21")->isEnabled());

        const TImageBitmap before = doc->model().bitmap;
        frame.action("RGB1")->trigger();
        const TImageBitmap& after = doc->model().bitmap;
        int inside = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool selected = view->selection().Contains(x, y);
                inside += selected;
                // Inside the shape red gains 51, capped at 255, while green and blue stay
                // unchanged.
                const TRGB expected = selected ? MakeRGB(uint8_t(std::min(255, x + 51)), uint8_t(y), 200)
                                               : before.PixelRGB(x, y);
                QVERIFY2(after.PixelRGB(x, y) == expected, qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
            }
        // At least one pixel changed, but fewer than the whole bounding box.
        QVERIFY(inside > 0 && inside < box.width() * box.height());

        const TImageBitmap tinted = after;
        frame.Timer1Timer();
        frame.action("NegativeImage1")->trigger();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const TRGB t = tinted.PixelRGB(x, y);
                // Negative inverts each component only inside the shape.
                const TRGB expected = view->selection().Contains(x, y) ? MakeRGB(255 - t.r, 255 - t.g, 255 - t.b) : t;
                QVERIFY2(after.PixelRGB(x, y) == expected, qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
            }

        // Crop keeps the whole bounding box, the pixels outside the shape too.
        frame.Timer1Timer();
        frame.action("Undo1")->trigger();
        // Undo takes back just the negative, leaving the tinted image.
        QVERIFY(doc->model().bitmap == tinted);
        // Crop keeps the whole bounding box, including the unselected pixels, and clears the
        // selection in both the model and the view.
        frame.action("ToolButton21")->trigger();
        const TImageBitmap& cropped = doc->model().bitmap;
        QCOMPARE(cropped.Width(), box.width());
        QCOMPARE(cropped.Height(), box.height());
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x)
                QVERIFY2(cropped.PixelRGB(x, y) == tinted.PixelRGB(box.x() + x, box.y() + y),
                         qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        QVERIFY(!doc->model().HasSelection());
        QVERIFY(!view->hasSelection());
        QCOMPARE(doc->statusText(3), QString(" "));
    }

    void saveWritesTheNamedFormat()
    {
        TestPrompts p;
        p.openAnswer = rampPath_;
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        // With no extension the format's own is appended, so the file is grey.pgm, whose first two
        // bytes are P5.
        p.saveAnswer = dir_.filePath("grey"); // no extension: the format's is added
        frame.SaveAs(SaveFormat::PGM);
        QVERIFY(p.warnings.isEmpty());
        QFile f(dir_.filePath("grey.pgm"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(2) == "P5");
        // A folder that does not exist gives exactly one "Cannot save" warning.
        p.saveAnswer = dir_.filePath("missing-folder/x.ppm");
        frame.SaveAs(SaveFormat::PPM);
        QCOMPARE(p.warnings.size(), 1);
        QVERIFY(p.warnings[0].startsWith("Cannot save \""));
    }

    void helpOpensTheProgramsPage()
    {
        TestPrompts p;
        TFrameForm frame(&p);
        // Help goes through Prompts::OpenUrl, and the test reads the recorded URL from
        // p.openedUrls; the help page has to exist on disk.
        frame.action("Contents1")->trigger();
        QCOMPARE(p.openedUrls.size(), 1);
        QVERIFY(p.openedUrls[0].isLocalFile());
        QVERIFY(p.openedUrls[0].toLocalFile().endsWith("/help/index.html"));
        QVERIFY(QFile::exists(p.openedUrls[0].toLocalFile()));
    }
};

// Creates the application and runs every private slot in turn.
QTEST_MAIN(FrameTest)
#include "frame_test.moc"
