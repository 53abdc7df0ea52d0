// The viewer windows on the offscreen platform: stepping, zoom, delete,
// the slide show with bad files in it, the slide options dialog.
#include "converter/conversion/imagewidget.h"
#include "converter/shell/tests/fakeprompts.h"
#include "converter/viewer/importviewer.h"
#include "converter/viewer/screengrab.h"
#include "converter/viewer/slideoptdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>

using namespace vt;
using namespace vt::converter;

namespace {

// Writes a width by height RGB24 BMP whose pixel bytes encode row, column and the given red value,
// so a shown picture can be identified by reading one pixel. It returns an empty string only when
// allocation fails.
std::string WriteBmp(const QTemporaryDir& dir, const std::string& name, int width, int height, uint8_t red)
{
    TImageBitmap b;
    if (!b.Allocate(width, height, TPixelFormat::Rgb24))
        return {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Three bytes per pixel in RGB24, so column x starts at byte 3x of the scan line.
            uint8_t* p = b.ScanLine(y) + 3 * x;
            // uint8_t wraps, so in pictures wider or taller than 256 pixels these bytes repeat;
            // only the red channel identifies the file.
            p[0] = uint8_t(y);
            p[1] = uint8_t(x);
            p[2] = red;
        }
    TImageComponent c;
    c.SetBitmap(std::move(b));
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    c.SaveBMP(path);
    return path;
}

// Reads the red value of the top-left pixel, which WriteBmp set to the file's number.
uint8_t ShownRed(FormviewImport& viewer)
{
    return viewer.View()->Component().Bitmap().PixelRGB(0, 0).r;
}

} // namespace

// Each test drives FormviewImport or FormviewExport directly against fixtures owned by the class.
// The temporary directory, list, main image, slide options and prompts outlive each test, and init
// resets what must start fresh.
class ViewerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    VectorViewerList list_;
    TImageComponent mainImport_;
    SlideRecord slide_;
    test::FakePrompts prompts_;

    // Builds files f1..fN, where file i is (40 + i) by 30 with red i and unticked, and selects the
    // first, one-based.
    void MakeList(int files)
    {
        list_.Items.clear();
        for (int i = 1; i <= files; ++i)
            list_.Items.push_back({WriteBmp(dir_, "f" + std::to_string(i) + ".bmp", 40 + i, 30, uint8_t(i)), false});
        list_.Selected = 1;
    }

private slots:
    void init()
    {
        slide_ = SlideRecord{};
        // Auto slide off by default, so shows advance only when a test calls AdvanceSlide or
        // presses a key, unless a test switches it back on.
        slide_.SlideAuto = 0;
        prompts_.Messages.clear();
        prompts_.Answers.clear();
    }

    void stepsThroughTheListAndZooms()
    {
        MakeList(3);
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        viewer.ShowImportViewer(list_.PathAt(1));
        // The title is the path followed by three spaces and the one-based position over the
        // count.
        QCOMPARE(viewer.windowTitle(), QString::fromStdString(list_.PathAt(1) + "   [1/3]"));
        QCOMPARE(viewer.SizeText(), QString("Size: 41 x 30"));
        QVERIFY(!viewer.Button(kPreviousButton)->isEnabled());
        // At the first picture there is nothing before it, and the normal-view button is off in
        // windowed mode.
        QVERIFY(!viewer.Button(kNormalShowButton)->isEnabled());
        viewer.Button(kNextButton)->trigger();
        viewer.Button(kNextButton)->trigger();
        QCOMPARE(viewer.Model().CurrentIndex, 3);
        QCOMPARE(ShownRed(viewer), uint8_t(3));
        QCOMPARE(list_.Shown, 3);
        QVERIFY(!viewer.Button(kNextButton)->isEnabled());
        viewer.Button(kPreviousButton)->trigger();
        QCOMPARE(ShownRed(viewer), uint8_t(2));

        // Eight zoom-out steps reach the 5 % floor, where the button is disabled.
        for (int i = 0; i < 8; ++i)
            viewer.Button(kZoomOutButton)->trigger();
        QCOMPARE(viewer.ZoomText(), QString("Zoom: 5%"));
        QVERIFY(!viewer.Button(kZoomOutButton)->isEnabled());
        QCOMPARE(viewer.View()->zoom(), 5.0);
        // A new picture starts at 100 % again.
        viewer.Button(kNextButton)->trigger();
        QCOMPARE(viewer.ZoomText(), QString("Zoom: 100%"));
        for (int i = 0; i < 3; ++i)
            viewer.Button(kZoomInButton)->trigger();
        QCOMPARE(viewer.ZoomText(), QString("Zoom: 300%"));
        QCOMPARE(viewer.View()->zoom(), 300.0);
        QVERIFY(!viewer.Button(kZoomInButton)->isEnabled());
    }

    void badFilesShowTheReasonAndOddSizesShow()
    {
        MakeList(1);
        const std::string junk = dir_.filePath("junk.png").toStdString();
        // A file with a picture extension but text inside makes the decoder fail, so the status
        // line carries the decoder's reason.
        std::ofstream(junk) << "no picture here";
        // An extreme aspect ratio, 20000 by 200. At 5 % it displays 1000 pixels wide, as checked
        // below.
        const std::string thin = WriteBmp(dir_, "thin.bmp", 20000, 200, 7);
        const std::string dot = WriteBmp(dir_, "dot.bmp", 1, 1, 9);
        list_.Items.push_back({junk, false});
        // This path is never written, so DecodePicture reports the file as gone.
        list_.Items.push_back({dir_.filePath("gone.bmp").toStdString(), false});
        list_.Items.push_back({thin, false});
        list_.Items.push_back({dot, false});
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        viewer.ShowImportViewer(list_.PathAt(1));
        viewer.Next();
        // After a failed load the view is empty and zoom is disabled.
        QVERIFY(viewer.View()->isEmpty());
        QVERIFY2(viewer.StatusText().startsWith("Cannot show junk.png: "), qPrintable(viewer.StatusText()));
        QVERIFY(!viewer.Button(kZoomInButton)->isEnabled());
        viewer.Next();
        QCOMPARE(viewer.StatusText(), QString("Cannot show gone.bmp: the file is not there any more"));
        viewer.Next();
        QCOMPARE(viewer.SizeText(), QString("Size: 20000 x 200"));
        // A good picture clears the previous error text.
        QVERIFY(viewer.StatusText().isEmpty());
        for (int i = 0; i < 8; ++i)
            viewer.ZoomOut();
        QCOMPARE(viewer.View()->Component().DisplayWidth(), 1000);
        viewer.Next();
        QCOMPARE(viewer.SizeText(), QString("Size: 1 x 1"));
        for (int i = 0; i < 3; ++i)
            viewer.ZoomIn();
        // A 1 by 1 picture zoomed to 300 % displays 3 pixels wide.
        QCOMPARE(viewer.View()->Component().DisplayWidth(), 3);
    }

    void imageWithoutFileShowsTheMainImage()
    {
        MakeList(2);
        TImageBitmap b;
        QVERIFY(b.Allocate(5, 4, TPixelFormat::Rgb24));
        mainImport_.SetBitmap(b);
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        // An empty path makes the viewer show the main window's import image (5 by 4) instead of a
        // list file. The title then has no path, only the position.
        viewer.ShowImportViewer("");
        QCOMPARE(viewer.windowTitle(), QString("   [1/2]"));
        QCOMPARE(viewer.SizeText(), QString("Size: 5 x 4"));
    }

    void deleteAsksAndRemovesFromDisk()
    {
        MakeList(3);
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        viewer.ShowImportViewer(list_.PathAt(3));
        const std::string third = list_.PathAt(3);
        // Yes to the disk question removes the file itself as well as the row.
        prompts_.Answers.push_back(PromptAnswer::Yes);
        viewer.Button(kDeleteButton)->trigger();
        QCOMPARE(prompts_.Last(),
                 std::string("This file has been deleted from the Current List.\n\nDo you want to delete it from your disk?"));
        QVERIFY(!std::filesystem::exists(third));
        QCOMPARE(list_.Count(), 2);
        // The last file went: nothing new is shown, the index stays in the list.
        QCOMPARE(viewer.Model().CurrentIndex, 2);
        QCOMPARE(ShownRed(viewer), uint8_t(3));

        // Previous moves to the first file. Deleting it with No keeps the file on disk and shows
        // the file now at index 1 (red 2).
        viewer.Previous();
        const std::string first = list_.PathAt(1);
        prompts_.Answers.push_back(PromptAnswer::No);
        viewer.Delete();
        QVERIFY(std::filesystem::exists(first));
        QCOMPARE(list_.Count(), 1);
        QCOMPARE(ShownRed(viewer), uint8_t(2));
        QCOMPARE(viewer.windowTitle(), QString::fromStdString(list_.PathAt(1) + "   [1/1]"));
    }

    void slideShowSkipsBadFilesAndEnds()
    {
        MakeList(5);
        // Ticked: 1, 2, 3 (unreadable), 4 (removed during the show), 5.
        for (auto& item : list_.Items)
            item.Ticked = true;
        // Truncating file 3 and writing text into it makes it unreadable while it stays in the
        // list.
        std::ofstream(list_.Items[2].Path, std::ios::trunc) << "broken";
        // Non-circular, so the show ends after the last ticked file instead of wrapping.
        slide_.SlideCircular = 0;
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        viewer.ShowImportViewer(list_.PathAt(1));
        viewer.ToggleSlideShow();
        QVERIFY(viewer.Model().SlideActive);
        QCOMPARE(viewer.Button(kSlideShowButton)->toolTip(), QString("Stop Slide Show"));
        // While the show runs, the stepping, options, zoom and delete buttons are all disabled.
        for (int b : {kPreviousButton, kNextButton, kSlideOptionsButton, kZoomOutButton, kZoomInButton, kDeleteButton})
            QVERIFY(!viewer.Button(b)->isEnabled());
        QVERIFY(!viewer.SlideTimerActive()); // auto slide off
        viewer.AdvanceSlide();
        QCOMPARE(ShownRed(viewer), uint8_t(2));
        std::filesystem::remove(list_.Items[3].Path);
        // One advance skips past the unreadable and the missing file and lands on 5. Being the
        // last, the show then ends, so either status text may be the one left showing.
        viewer.AdvanceSlide(); // 3 is unreadable, 4 is gone: 5 is shown
        QCOMPARE(ShownRed(viewer), uint8_t(5));
        QVERIFY2(viewer.StatusText().startsWith("The slide show has ended.") || viewer.StatusText().startsWith("Skipped"),
                 qPrintable(viewer.StatusText()));
        QVERIFY(!viewer.Model().SlideActive);
        QCOMPARE(viewer.Button(kSlideShowButton)->toolTip(), QString("Slide Show"));
        // The test expects a count of two slides, which excludes the skipped files.
        QCOMPARE(viewer.SlidesShown(), 2);
    }

    void slideShowKeysClicksAndTickedFiles()
    {
        MakeList(4);
        // Only files 2 and 4 are ticked, and the show visits only those.
        list_.Items[1].Ticked = true;
        list_.Items[3].Ticked = true;
        // In reverse order from file 1 the show wraps to 4. The mouse click then steps to 2 and
        // the A key back to 4.
        slide_.SlideSequence = 1; // reverse, circular
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        viewer.ShowImportViewer(list_.PathAt(1));
        viewer.ToggleSlideShow();
        QTest::keyClick(&viewer, Qt::Key_Space);
        QCOMPARE(ShownRed(viewer), uint8_t(4));
        QTest::mouseClick(viewer.View()->viewport(), Qt::LeftButton);
        QCOMPARE(ShownRed(viewer), uint8_t(2));
        QTest::keyClick(&viewer, Qt::Key_A);
        QCOMPARE(ShownRed(viewer), uint8_t(4));
        QCOMPARE(viewer.windowTitle(), QString::fromStdString(list_.PathAt(4) + "   [4/4]"));
        // Escape stops the show.
        QTest::keyClick(&viewer, Qt::Key_Escape);
        QVERIFY(!viewer.Model().SlideActive);
    }

    void randomShowVisitsEveryFileOnce()
    {
        MakeList(6);
        // Random order without wrapping. The loop bound of 10 only stops a show that never ends;
        // the set reaching six shows no file came twice.
        slide_.SlideSequence = 2;
        slide_.SlideCircular = 0;
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        viewer.ShowImportViewer(list_.PathAt(1));
        viewer.ToggleSlideShow();
        std::set<int> seen;
        while (viewer.Model().SlideActive && seen.size() < 10) {
            viewer.AdvanceSlide();
            seen.insert(ShownRed(viewer));
        }
        QCOMPARE(viewer.SlidesShown(), 6);
        QCOMPARE(int(seen.size()), 6);
    }

    void timerDrivenFullScreenShowAndOneFileList()
    {
        MakeList(1);
        // Auto slide on with the interval at 1, full screen and resize, so the timer advances the
        // show without calls from the test.
        slide_.SlideAuto = 1;
        slide_.SlideInterval = 1;
        slide_.SlideFullScreen = 1;
        slide_.SlideResize = 1;
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        viewer.ShowImportViewer(list_.PathAt(1));
        viewer.ToggleSlideShow();
        QVERIFY(viewer.Model().FullScreen);
        // QTRY_VERIFY lets the event loop run the timer until three slides have been shown or the
        // wait times out.
        QTRY_VERIFY(viewer.SlidesShown() >= 3); // one file, circular: shown again and again
        QCOMPARE(viewer.ZoomText(), QString("Zoom: 100%"));
        // Closing the window stops the show and its timer and leaves full screen.
        viewer.close();
        QVERIFY(!viewer.Model().SlideActive);
        QVERIFY(!viewer.SlideTimerActive());
        QVERIFY(!viewer.Model().FullScreen);
    }

    void emptyListHasNoShow()
    {
        list_.Items.clear();
        list_.Selected = 0;
        FormviewImport viewer(list_, mainImport_, slide_, prompts_);
        // With an empty list and no path, the title shows 0/0. The show refuses to start, and the
        // stepping and delete calls below must do nothing, not even prompt.
        viewer.ShowImportViewer("");
        QCOMPARE(viewer.windowTitle(), QString("   [0/0]"));
        viewer.ToggleSlideShow();
        QVERIFY(!viewer.Model().SlideActive);
        QCOMPARE(viewer.StatusText(), QString("The list holds no file for a slide show."));
        viewer.Next();
        viewer.Previous();
        viewer.Delete();
        QVERIFY(prompts_.Messages.empty());
    }

    void exportViewerMirrors()
    {
        TImageComponent mainExport;
        TImageBitmap b;
        QVERIFY(b.Allocate(7, 3, TPixelFormat::Rgb24));
        mainExport.SetBitmap(b);
        FormviewExport viewer(mainExport);
        bool f6 = false;
        // F6 in the export viewer calls OnShowImportViewer.
        viewer.OnShowImportViewer = [&] { f6 = true; };
        viewer.ShowExportViewer();
        QCOMPARE(viewer.windowTitle(), QString("Export Image"));
        QCOMPARE(viewer.View()->Component().ImageWidth(), 7);
        QVERIFY(b.Allocate(9, 9, TPixelFormat::Rgb24));
        mainExport.SetBitmap(b);
        // Mirror re-reads the main export image, so the width follows the new 9 by 9 bitmap.
        viewer.Mirror();
        QCOMPARE(viewer.View()->Component().ImageWidth(), 9);
        QTest::keyClick(&viewer, Qt::Key_F6);
        QVERIFY(f6);
    }

    void captureBackendForSession()
    {
        struct Case {
            const char* platform;
            bool wayland, x11, portal;
            CaptureBackend expected;
        } cases[] = {
            {"xcb", false, true, true, CaptureBackend::Direct},
            {"offscreen", false, false, false, CaptureBackend::Direct},
            {"wayland", true, false, true, CaptureBackend::Portal},
            {"wayland", true, true, false, CaptureBackend::Unsupported},
            {"xcb", true, false, true, CaptureBackend::Portal}, // WAYLAND_DISPLAY without DISPLAY
            {"xcb", true, true, true, CaptureBackend::Direct},  // X11 programs under Wayland: black check
        };
        for (const Case& c : cases) {
            SessionFacts s{c.platform, c.wayland, c.x11, c.portal};
            QCOMPARE(int(CaptureBackendFor(s)), int(c.expected));
        }
        QImage black(4, 4, QImage::Format_RGB32);
        black.fill(Qt::black);
        QVERIFY(AllBlack(black));
        // One unit of blue is enough to make the image not all black.
        black.setPixel(3, 3, qRgb(0, 0, 1));
        QVERIFY(!AllBlack(black));
        // A null image counts as all black.
        QVERIFY(AllBlack(QImage()));
    }

    void slideOptionsDialog()
    {
        SlideRecord r;
        DialogSlideOpt dialog(r);
        int beeps = 0;
        dialog.OnBeep = [&] { ++beeps; };
        auto* box = dialog.findChild<QLineEdit*>("IntervalBox");
        auto* bar = dialog.findChild<QScrollBar*>("IntervalBar");
        auto* seconds = dialog.findChild<QLabel*>("SecondsLabel");
        QVERIFY(box && bar && seconds);
        QCOMPARE(seconds->text(), QString("(2 Seconds)"));
        box->clear();
        QTest::keyClicks(box, "45000");
        // Typing 45000 is clamped to 30000, stored in the record and mirrored on the bar, with one
        // beep.
        QCOMPARE(box->text(), QString("30000"));
        QCOMPARE(r.SlideInterval, 30000);
        QCOMPARE(bar->value(), 30000);
        QCOMPARE(beeps, 1);
        bar->setValue(1499);
        // The label uses the singular at one second.
        QCOMPARE(seconds->text(), QString("(1 Second)"));
        QCOMPARE(box->text(), QString("1499"));
        // A non-digit is rejected, leaving the text unchanged, and beeps a second time.
        QTest::keyClicks(box, "x");
        QCOMPARE(box->text(), QString("1499"));
        QCOMPARE(beeps, 2);
        auto boxes = dialog.findChildren<QCheckBox*>();
        for (QCheckBox* c : boxes)
            if (c->text() == "Auto Slide")
                c->setChecked(false);
        QCOMPARE(int(r.SlideAuto), 0);
        // Unticking Auto Slide clears SlideAuto and disables the interval box and bar.
        QVERIFY(!bar->isEnabled());
        QVERIFY(!box->isEnabled());
        SlideRecord saved;
        // SaveDefault is replaced by a hook that captures the record, so the button can be checked
        // without writing anything.
        dialog.SaveDefault = [&](const SlideRecord& s) {
            saved = s;
            return true;
        };
        for (QPushButton* p : dialog.findChildren<QPushButton*>())
            if (p->text() == "Save as Default")
                p->click();
        QCOMPARE(saved, r);
    }
};

QTEST_MAIN(ViewerTest)
#include "viewer_test.moc"
