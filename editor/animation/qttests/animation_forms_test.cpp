// The animation and video windows wired to the editor frame: commands
// through their buttons, files written and read back by FFmpeg's and
// ImageMagick's tools, captured frames into documents and the animation.
#include "editor/animation/animationform.h"
#include "editor/animation/videoplayerform.h"
#include "editor/dialogs/saveprmform.h"
#include "editor/frame/editform.h"
#include "editor/frame/frameform.h"
#include "editor/frame/prompts.h"

#include "runtool.h"

#include <deque>

#include <QApplication>
#include <QFileInfo>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vt;
using namespace vt::editor;
using vt::test::RunTool;

namespace {

// Replaces every user dialog: messages and questions are recorded in order, and answers come from
// fields that each test sets before clicking.
class RecordingPrompts : public Prompts {
public:
    QStringList told;      // warnings and errors, as the user read them
    QStringList asked;     // confirmations
    // Returned by every Confirm; tests set it to false to check a refusal.
    bool confirmAnswer = true;
    QString openAnswer, saveAnswer;
    void Warning(QWidget*, const QString& text) override { told << text; }
    void Error(QWidget*, const QString&, const QString& text) override { told << text; }
    bool Confirm(QWidget*, const QString& text) override
    {
        asked << text;
        return confirmAnswer;
    }
    QString openFilter; // the last open dialog's filter
    QString OpenFileName(QWidget*, const QString&, const QString& filter) override
    {
        openFilter = filter;
        return openAnswer;
    }
    QStringList openAnswers; // several files; |openAnswer| alone when empty
    QStringList OpenFileNames(QWidget*, const QString&, const QString& filter) override
    {
        openFilter = filter;
        // Falls back to |openAnswer| as a one-item list when no list is set, so single-file tests
        // only need to set |openAnswer|.
        return openAnswers.isEmpty() && !openAnswer.isEmpty() ? QStringList{openAnswer} : openAnswers;
    }
    std::deque<SaveAnswer> saveAnswers; // Discard when none is left
    SaveAnswer SaveChanges(QWidget*, const QString& text) override
    {
        asked << text;
        if (saveAnswers.empty())
            return SaveAnswer::Discard;
        // Answers are used up in order, one per question.
        const SaveAnswer a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return saveAnswer; }
    // The colour picker always yields blue.
    std::optional<QColor> PickColor(QWidget*, const QColor&) override { return QColor(0, 0, 255); }
    // Modal dialogs are shown, handed to |onModal| and closed with its answer.
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Accepted); };
    // Shows the dialog so its widgets are live, lets |onModal| inspect or change it, then closes
    // it with that result and returns the same result, all without a blocking event loop.
    int RunModal(QDialog& d) override
    {
        d.show();
        const int r = onModal(d);
        d.done(r);
        return r;
    }
};

// The tool's exit status is dropped; only the output RunTool captured is returned.
std::string ToolOutput(const std::vector<std::string>& argv)
{
    std::string out;
    RunTool(argv, &out);
    return out;
}

} // namespace

// init() gives each test a fresh frame, prompts and both windows; the clip made once in
// initTestCase is shared by the video tests.
class AnimationFormsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString clip;
    // Deleted after the frame in cleanup(), since the windows use it until they are gone.
    RecordingPrompts* prompts = nullptr;
    TFrameForm* frame = nullptr;
    // Both windows are created with |frame| as parent, so deleting the frame deletes them.
    TAnimationForm* animation = nullptr;
    TVideoPlayerForm* video = nullptr;

    QString Path(const QString& name) const { return dir.filePath(name); }
    void Click(const QString& name) { QTest::mouseClick(animation->button(name), Qt::LeftButton); }
    void ClickVideo(const QString& name) { QTest::mouseClick(video->button(name), Qt::LeftButton); }

private slots:
    void initTestCase()
    {
        // A 3-second, 25 fps, 320 by 240 test pattern gives 75 frames; with a keyframe every 12
        // frames, frame 40 is not a keyframe.
        clip = Path("clip.avi");
        QCOMPARE(RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=320x240:rate=25:duration=3", "-c:v", "mpeg4", "-g", "12",
                          clip.toStdString()}),
                 0);
    }

    void init()
    {
        prompts = new RecordingPrompts;
        frame = new TFrameForm(prompts);
        animation = new TAnimationForm(frame, *prompts, frame);
        video = new TVideoPlayerForm(frame, animation, *prompts, frame);
        frame->setAuxWindows(video, animation);
    }

    void cleanup()
    {
        // Deleting the frame takes its child windows with it; the prompts go last because the
        // windows use them up to that point.
        delete frame;
        delete prompts;
    }

    void menuShowsTheWindows()
    {
        frame->Animation1Click();
        QVERIFY(animation->isVisible());
        QCOMPARE(animation->windowTitle(), QString("Animation"));
        frame->Import1Click();
        QVERIFY(video->isVisible());
        QCOMPARE(video->windowTitle(), QString("Video"));
        // Both belong to the frame as tool windows: above its documents,
        // never above its modal dialogs (no stay-on-top hint).
        for (QWidget* w : {static_cast<QWidget*>(animation), static_cast<QWidget*>(video)}) {
            QCOMPARE(w->windowType(), Qt::Tool);
            QVERIFY(!w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QCOMPARE(w->parentWidget(), static_cast<QWidget*>(frame));
        }
        // Before a file is open only "Open AVI" works.
        QVERIFY(video->button("SpeedButton57")->isEnabled());
        for (const char* name : {"SpeedButton59", "SpeedButton58", "SpeedButton63", "Play", "Button1"})
            QVERIFY2(!video->button(name)->isEnabled(), name);
        // Closing the animation only hides it; its frames stay.
        Click("SpeedButton10");
        animation->close();
        QVERIFY(!animation->isVisible());
        QCOMPARE(animation->model().Count(), 1);
    }

    void editingCommandsThroughTheButtons()
    {
        Click("SpeedButton10"); // Add empty image
        Click("SpeedButton10");
        QCOMPARE(animation->CheckList->count(), 2);
        QCOMPARE(animation->CheckList->item(1)->text(), QString("Image 2"));
        QCOMPARE(animation->CheckList->item(1)->checkState(), Qt::Checked);
        QCOMPARE(animation->findChild<QSpinBox*>("SpinEdit2")->value(), 10);
        // Paste needs a picture on the clipboard.
        QApplication::clipboard()->setText("words");
        Click("SpeedButton13");
        QCOMPARE(prompts->told.value(0), QString("Clipboard does not contain graphic objects"));
        QImage red(30, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        QApplication::clipboard()->setImage(red);
        Click("SpeedButton13");
        QCOMPARE(animation->model().AnimWidth, 30);
        QCOMPARE(animation->shownImage().pixelColor(5, 5), QColor(Qt::red));
        // A transition of step 10 inserts 11 frames.
        animation->CheckList->setCurrentRow(0);
        QTest::mouseClick(animation->findChild<QToolButton*>("SpeedButton14"), Qt::LeftButton);
        // The 2 frames already there plus 11 inserted make 13.
        QCOMPARE(animation->CheckList->count(), 13);
        // Delete all asks first; Cancel keeps everything.
        prompts->confirmAnswer = false;
        Click("SpeedButton5");
        QCOMPARE(prompts->asked.value(0), QString("All images will be deleted. Are you sure?"));
        QCOMPARE(animation->CheckList->count(), 13);
        prompts->confirmAnswer = true;
        Click("SpeedButton5");
        QCOMPARE(animation->CheckList->count(), 0);
        // With the list empty, the counter falls back to 0.
        QCOMPARE(animation->findChild<QSpinBox*>("SpinEdit2")->value(), 0);
    }

    void frameOpensAsDocument()
    {
        QImage blue(12, 9, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        Click("SpeedButton10");
        QApplication::clipboard()->setImage(blue);
        Click("SpeedButton13");
        animation->CheckList->setCurrentRow(0);
        // Double-clicking the selected frame opens it in the frame as an editor document named
        // after it.
        animation->CheckListDblClick();
        TEditForm* doc = frame->ActiveEditForm();
        QVERIFY(doc);
        QCOMPARE(doc->caption(), QString("Image1"));
        QVERIFY(doc->isWindowModified()); // never saved
    }

    void savesGifAndAvi()
    {
        for (int i = 0; i < 4; ++i)
            Click("SpeedButton10");
        // Checked below as the GIF delay (250 ms, stored as 25 hundredths) and the AVI frame time
        // (200 ms, that is 5 frames a second).
        animation->findChild<QLineEdit*>("Edit7")->setText("250");
        animation->findChild<QLineEdit*>("Edit1")->setText("200");
        // The unchecked frame is left out of both files, so 4 frames give 3.
        animation->CheckList->item(1)->setCheckState(Qt::Unchecked);
        prompts->saveAnswer = Path("anim.gif");
        Click("SpeedButton2");
        QVERIFY2(prompts->told.isEmpty(), qPrintable(prompts->told.join("; ")));
        QCOMPARE(ToolOutput({"identify", "-format", "%T ", prompts->saveAnswer.toStdString()}), std::string("25 25 25 "));
        prompts->saveAnswer = Path("anim.avi");
        Click("SpeedButton15");
        QVERIFY2(prompts->told.isEmpty(), qPrintable(prompts->told.join("; ")));
        QCOMPARE(ToolOutput({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=nb_read_frames,r_frame_rate", "-of", "csv=p=0", prompts->saveAnswer.toStdString()}),
                 std::string("5/1,3\n"));
        // The GIF comes back in through Import GIF.
        prompts->openAnswer = Path("anim.gif");
        Click("SpeedButton8");
        // The 4 frames already there plus 3 imported make 7, and the last one keeps its 250 ms
        // delay.
        QCOMPARE(animation->CheckList->count(), 7);
        QCOMPARE(animation->model().GifFrameDelay(6), 250);
    }

    // "Add image" offers the animation editor's own list first and then
    // the newer formats, and takes a WebP as a frame.
    void addImageTakesTheNewerFormats()
    {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(picture.save(Path("frame.png")));
        if (RunTool({"cwebp", "-quiet", "-lossless", Path("frame.png").toStdString(), "-o",
                     Path("frame.webp").toStdString()}) != 0)
            QSKIP("cwebp is not installed");
        prompts->openAnswer = Path("frame.webp");
        Click("SpeedButton9");
        QVERIFY2(prompts->told.isEmpty(), qPrintable(prompts->told.join("; ")));
        QVERIFY(prompts->openFilter.startsWith("All graphics (*.jpg *.jpeg *.gif *.tif *.tiff *.pcx *.png"));
        for (const char* ext : {"*.webp", "*.avif", "*.heic", "*.jxl"})
            QVERIFY2(prompts->openFilter.section(";;", 0, 0).contains(ext), ext);
        QCOMPARE(animation->CheckList->count(), 1);
        QCOMPARE(animation->model().Frame(0).bitmap.Width(), 40);
    }

    // Add image takes several files at once in name order and appends
    // each after the selected frame (at the end when none is selected), so
    // that f1 ... f5 play in that order.
    void addImageAppendsInNameOrder()
    {
        QStringList files;
        // Saved in mixed order; f10 coming after f4 in the result shows the order is numeric, not
        // plain text order.
        for (int k : {3, 1, 10, 2, 4}) {
            QImage picture(16, 8, QImage::Format_RGB32);
            // The red channel is 20 times k, so |reds| recovers k from pixel (0, 0).
            picture.fill(QColor(k * 20, 0, 0));
            QVERIFY(picture.save(Path(QString("f%1.png").arg(k))));
            files << Path(QString("f%1.png").arg(k));
        }
        const auto reds = [&] {
            QList<int> r;
            for (int i = 0; i < animation->model().Count(); ++i)
                r << animation->model().Frame(i).bitmap.PixelRGB(0, 0).r / 20;
            return r;
        };
        prompts->openAnswers = files;
        Click("SpeedButton9");
        QVERIFY2(prompts->told.isEmpty(), qPrintable(prompts->told.join("; ")));
        QCOMPARE(reds(), QList<int>({1, 2, 3, 4, 10}));
        QCOMPARE(animation->CheckList->count(), 5);
        // After the selected frame, one at a time as well.
        animation->CheckList->clearSelection();
        animation->CheckList->item(1)->setSelected(true);
        animation->CheckListClick();
        prompts->openAnswers = {Path("f4.png")};
        Click("SpeedButton9");
        prompts->openAnswers = {Path("f3.png")};
        Click("SpeedButton9");
        // f4 goes in after frame 1, and f3 then goes in after f4, which shows that an inserted
        // frame becomes the selected one: 1, 2, 4, 3, 3, 4, 10.
        QCOMPARE(reds(), QList<int>({1, 2, 4, 3, 3, 4, 10}));
    }

    // Quitting asks for a changed animation like for a changed document;
    // a saved one asks no more.
    void exitAsksForAChangedAnimation()
    {
        // frame->close() asks this guard, so a changed animation can hold back the close.
        frame->setAnimationGuard([this] { return animation->MaySaveChanges(); });
        frame->show();
        QVERIFY(!animation->Modified());
        Click("SpeedButton10");
        QVERIFY(animation->Modified());
        prompts->saveAnswers = {SaveAnswer::Cancel};
        QVERIFY(!frame->close());
        QCOMPARE(prompts->asked, QStringList({"Save changes to the animation?"}));
        QCOMPARE(animation->model().Count(), 1);
        // Save writes the GIF and lets the program end.
        prompts->saveAnswers = {SaveAnswer::Save};
        prompts->saveAnswer = Path("exit.gif");
        // Save takes |saveAnswer| as the file name, and the close then goes ahead.
        QVERIFY(frame->close());
        QVERIFY(QFileInfo(Path("exit.gif")).size() > 0);
        QVERIFY(!animation->Modified());
    }

    void videoOpensPlaysAndCaptures()
    {
        QVERIFY(video->OpenFile(clip));
        QCOMPARE(video->frameCount(), 75);
        QCOMPARE(video->windowTitle(), QString("clip.avi"));
        QCOMPARE(video->findChild<QLineEdit*>("FrameSize")->text(), QString("320 x 240 pixels"));
        // Opening a file starts playback at once.
        QVERIFY(video->isPlaying());
        // Waits up to 10 s for playback to move past frame 3.
        QTRY_VERIFY_WITH_TIMEOUT(video->position() > 3, 10000);
        ClickVideo("Pause");
        QVERIFY(!video->isPlaying());
        video->SeekTo(40);
        QTRY_COMPARE_WITH_TIMEOUT(video->shownFrame(), 40, 10000);
        // Frames count from 0 in code but show from 1: frame 40 reads 41 / 75, at 40 / 25 = 1.6 s.
        QCOMPARE(video->findChild<QLineEdit*>("FramesCount")->text(), QString("41 / 75"));
        QCOMPARE(video->findChild<QLineEdit*>("TimeLength")->text(), QString("1.6 / 3.0 s"));
        ClickVideo("Button1"); // Snapshot
        QVERIFY(frame->ActiveEditForm());
        // The snapshot document is named by the shown, 1-based frame number.
        QCOMPARE(frame->ActiveEditForm()->caption(), QString("Frame41"));
        QVERIFY(frame->ActiveEditForm()->isWindowModified()); // never saved

        // Range rules, then a capture of frames 10 to 14.
        video->findChild<QRadioButton*>("FramesRange")->setChecked(true);
        video->findChild<QSpinBox*>("StartingFrame")->setValue(20);
        video->findChild<QSpinBox*>("FinalFrame")->setValue(10);
        ClickVideo("SpeedButton59");
        QCOMPARE(prompts->told.value(0), QString("Check a range of the selected frames"));
        video->findChild<QSpinBox*>("StartingFrame")->setValue(10);
        video->findChild<QSpinBox*>("FinalFrame")->setValue(14);
        ClickVideo("SpeedButton59");
        // 10 to 14 inclusive is 5 frames.
        QCOMPARE(video->lbAVI->count(), 5);
        QCOMPARE(video->lbAVI->item(0)->text(), QString("Frame 10"));
        QVERIFY(video->button("SpeedButton58")->isEnabled());
        // VT_SCREENSHOTS=folder keeps pictures of the two windows for a look.
        const QString shots = qEnvironmentVariable("VT_SCREENSHOTS");
        if (!shots.isEmpty()) {
            // Two captures go into the animation only for the pictures; DeleteAll removes them, so
            // the counts below do not change.
            animation->InsertFrames({video->capturedFrames()[2], video->capturedFrames()[3]}, {});
            animation->show();
            video->show();
            animation->CheckList->setCurrentRow(0);
            QTest::qWait(300);
            video->grab().save(shots + "/video.png");
            animation->grab().save(shots + "/animation.png");
            animation->model().DeleteAll();
        }

        // Copy into the animation at its current position, in order.
        animation->model().AddImage(video->capturedFrames()[0]);
        ClickVideo("SpeedButton63");
        // One frame was already there and five were copied, making 6; Frame(4) matching capture 4
        // shows the copies went in at position 0, ahead of that frame.
        QCOMPARE(animation->model().Count(), 6);
        QVERIFY(animation->model().Frame(0).bitmap == video->capturedFrames()[0]);
        QVERIFY(animation->model().Frame(4).bitmap == video->capturedFrames()[4]);

        // Save into a folder, named by frame number, with the options the
        // save-parameters dialog shows for the chosen format.
        video->FolderPicker = [this](QWidget*) { return dir.path(); };
        ClickVideo("SpeedButton58");
        // The one message expected is the range warning from earlier.
        QVERIFY2(prompts->told.size() == 1, qPrintable(prompts->told.join("; ")));
        for (int n = 10; n <= 14; ++n)
            QVERIFY(QFileInfo::exists(Path(QString("frame%1.bmp").arg(n))));
        // BMP frames are written at the video's full size.
        QCOMPARE(ToolOutput({"identify", "-format", "%wx%h", Path("frame12.bmp").toStdString()}), std::string("320x240"));
        video->findChild<QComboBox*>("SaveFormat")->setCurrentText("JPG");
        SavePage shown = SavePage::BMP;
        // Records which page the dialog opened on and sets the JPEG quality to 93, which
        // identify's %Q must then read back from every file.
        prompts->onModal = [&shown](QDialog& d) {
            auto& dialog = dynamic_cast<TSAVEparam&>(d);
            shown = dialog.page();
            dialog.rules().ctl.jpegQuality = 93;
            return int(QDialog::Accepted);
        };
        ClickVideo("SpeedButton58");
        QCOMPARE(int(shown), int(SavePage::JPEG));
        for (int n = 10; n <= 14; ++n)
            QCOMPARE(ToolOutput({"identify", "-format", "%Q", Path(QString("frame%1.jpg").arg(n)).toStdString()}),
                     std::string("93"));
        // Cancelling the dialog writes nothing.
        prompts->onModal = [](QDialog&) { return int(QDialog::Rejected); };
        video->findChild<QComboBox*>("SaveFormat")->setCurrentText("PNG");
        ClickVideo("SpeedButton58");
        QVERIFY(!QFileInfo::exists(Path("frame10.png")));
        prompts->onModal = [](QDialog&) { return int(QDialog::Accepted); };

        ClickVideo("SpeedButton61"); // Clear results
        QCOMPARE(video->lbAVI->count(), 0);
        QVERIFY(!video->button("SpeedButton58")->isEnabled());
    }

    void videoRefusesBrokenFilesAndLongRanges()
    {
        const QString empty = Path("empty.mp4");
        QFile(empty).open(QIODevice::WriteOnly);
        // A zero-byte file fails to open; the window keeps its plain title and capture stays
        // disabled.
        QVERIFY(!video->OpenFile(empty));
        QVERIFY(prompts->told.value(0).startsWith("Failed to open AVI file"));
        QCOMPARE(video->windowTitle(), QString("Video"));
        QVERIFY(!video->button("SpeedButton59")->isEnabled());
        QVERIFY(video->OpenFile(clip));
        // 75 frames fit; the 200-frame limit is checked before any work.
        video->SetRange(1, 75);
        // 1 to 201 is 201 frames, one over the limit.
        QVERIFY(CheckCaptureRange(1, 201) == videotext::kRangeTooLong);
        // Too many captured frames for the animation: refused, nothing added.
        for (int i = 0; i < 254; ++i)
            animation->model().AddEmpty();
        video->SetRange(1, 3);
        ClickVideo("SpeedButton59");
        ClickVideo("SpeedButton63");
        QCOMPARE(prompts->told.last(), QString("Quantity of images for a animation window no more than 256."));
        QCOMPARE(animation->model().Count(), 254);
    }
};

// Builds the QApplication that the clipboard and widgets need, and runs each private slot as a
// test.
QTEST_MAIN(AnimationFormsTest)
#include "animation_forms_test.moc"
