// The progress window on a real run: counts, failures, the Ask question on
// the interface thread, and the button that turns from "Cancel" to "Done".
#include "converter/batch/progresswindow.h"
#include "converter/conversion/exportwriters.h"
#include "converter/shell/tests/fakeprompts.h"

#include "codecs/imageio/stream.h"
#include "codecs/lzw/lzw.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using namespace vt;
using namespace vt::converter;

// Drives a real Dialogprogress and ConversionRun through the Qt event loop; the window's accessors
// expose its labels, bars, list and buttons, so each case reads back what a user would see.
class ProgressWindowTest : public QObject {
    Q_OBJECT
private:
    // One temporary folder serves the whole class, so outputs written into "out" by one case are
    // still there for the next; askOnTheInterfaceThread counts on the a.gif and a.png left by
    // countsFailuresAndDone, so the cases depend on running in their declared order.
    QTemporaryDir dir_;

    // With |valid| false the stream is opened and closed with nothing written, leaving an empty
    // file that cannot be decoded; a valid file is a 16 x 12 RGB picture encoded as PNG.
    std::string Make(const std::string& name, bool valid)
    {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(path, std::ios::binary);
        if (valid) {
            TImageBitmap b;
            b.Allocate(16, 12, TPixelFormat::Rgb24);
            TMemoryStream s;
            std::string error;
            EncodeNative(NativeFormat::Png, b, {}, s, error);
            out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
        }
        return path;
    }

    std::unique_ptr<ConversionRun> NewRun(const std::vector<std::string>& sources, int policy)
    {
        RunSettings s;
        s.OutputFolder = dir_.filePath("out").toStdString();
        s.OverwriteMode = policy;
        // The tables come from the file named by VT_FORMATSDATA, which initTestCase requires to be
        // set.
        s.Tables = BuildFormatTables(ReadFormatData(qgetenv("VT_FORMATSDATA").toStdString()));
        s.Tables.ExportEntry(2)->Checked = kTrue; // GIF
        s.Tables.ExportEntry(4)->Checked = kTrue; // PNG
        // The entries are ticked in table order, and the list texts name each source's outputs in
        // that order, e.g. "converted to a.gif, a.png".
        auto run = std::make_unique<ConversionRun>(std::move(s));
        run->SetSources(sources);
        return run;
    }

private slots:
    void initTestCase()
    {
        // The coders are registered once, before any run encodes or decodes.
        InstallDefaultCoders();
        QVERIFY(!qgetenv("VT_FORMATSDATA").isEmpty());
    }

    void countsFailuresAndDone()
    {
        test::FakePrompts prompts;
        Dialogprogress window(prompts);
        QSignalSpy finished(&window, &Dialogprogress::Finished);
        // Four sources and two ticked formats: Bar(0) counts sources (maximum 4) and Bar(1)
        // outputs (4 x 2 = 8); the empty broken.png fails, so three sources convert and 3 x 2 = 6
        // files are created, leaving the second bar at 6 rather than at its maximum.
        window.Begin(NewRun({Make("a.png", true), Make("b.png", true), Make("broken.png", false), Make("c.png", true)},
                            kOverwriteAsk));
        QCOMPARE(window.windowTitle(), QString("Converting ..."));
        QCOMPARE(window.Button()->text(), QString("Cancel"));
        QCOMPARE(window.Bar(0)->maximum(), 4);
        QCOMPARE(window.Bar(1)->maximum(), 8);
        // QSignalSpy::wait spins the event loop, which is what delivers the run's reports from its
        // threads to the window; without it the labels would never change. The 20 seconds are only
        // an upper bound.
        QVERIFY(finished.wait(20000));
        QCOMPARE(window.Label(0)->text(), QString("3 files converted."));
        QCOMPARE(window.Label(1)->text(), QString("6 files created."));
        QCOMPARE(window.Label(2)->text(), QString("1 file could not be converted."));
        // Every file's fate, in list order.
        QCOMPARE(window.FileList()->topLevelItemCount(), 4);
        QCOMPARE(window.FileList()->topLevelItem(0)->text(1), QString("converted to a.gif, a.png"));
        QCOMPARE(window.FileList()->topLevelItem(2)->text(0), QString("broken.png"));
        QVERIFY(window.FileList()->topLevelItem(2)->text(1).startsWith("failed: "));
        QVERIFY(window.OpenFolderButton()->isVisible());
        QCOMPARE(window.Bar(1)->value(), 6);
        QCOMPARE(window.Button()->text(), QString("Done"));
        // Once the run has ended, the button reads "Done" and clicking it hides the window.
        QTest::mouseClick(window.Button(), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    void askOnTheInterfaceThread()
    {
        test::FakePrompts prompts;
        // One answer per existing output: "Yes" replaces a.gif and "No" keeps a.png, so one file
        // is created, and the singular text ends with "!" instead of a full stop.
        prompts.Answers = {PromptAnswer::Yes, PromptAnswer::No};
        Dialogprogress window(prompts);
        QSignalSpy finished(&window, &Dialogprogress::Finished);
        // Both outputs of a.png exist from the test above.
        window.Begin(NewRun({Make("a.png", true)}, kOverwriteAsk));
        QVERIFY(finished.wait(20000));
        // Two questions, one for each output of a.png; the first names the full path of a.gif.
        QCOMPARE(prompts.Messages.size(), size_t(2));
        QCOMPARE(QString::fromStdString(prompts.Messages[0].Text),
                 "File " + dir_.filePath("out/a.gif") + " already exists.\n\nDo you want to replace it?");
        QCOMPARE(window.Label(0)->text(), QString("1 file converted."));
        QCOMPARE(window.Label(1)->text(), QString("1 file created!"));
    }

    // A source in the output folder under the name of its own output is
    // never written over, whether replacing or asking.
    void outputOverItsOwnSource_data()
    {
        QTest::addColumn<int>("policy");
        QTest::newRow("replace") << int(kOverwriteReplace);
        QTest::newRow("ask") << int(kOverwriteAsk);
    }

    void outputOverItsOwnSource()
    {
        QFETCH(int, policy);
        // The source sits inside the output folder, so its PNG output would have the very path of
        // the source.
        QDir().mkpath(dir_.filePath("out"));
        const std::string source = Make("out/self.png", true);
        std::ifstream before(source, std::ios::binary);
        // The source's bytes before the run, compared with its bytes after the run to show it was
        // left untouched.
        const std::string bytes((std::istreambuf_iterator<char>(before)), {});
        test::FakePrompts prompts;
        // Both answers are "Yes", so under ask nothing but the run's own check keeps the source;
        // the loop below also requires that no question mentions self.png.
        prompts.Answers = {PromptAnswer::Yes, PromptAnswer::Yes};
        Dialogprogress window(prompts);
        QSignalSpy finished(&window, &Dialogprogress::Finished);
        window.Begin(NewRun({source}, policy));
        QVERIFY(finished.wait(20000));
        QCOMPARE(window.Label(2)->text(), QString("1 file could not be converted."));
        QCOMPARE(window.FileList()->topLevelItemCount(), 1);
        QVERIFY(window.FileList()->topLevelItem(0)->text(1).contains("the output would replace its own source"));
        std::ifstream after(source, std::ios::binary);
        QCOMPARE(std::string((std::istreambuf_iterator<char>(after)), {}), bytes);
        for (const auto& message : prompts.Messages)
            QVERIFY(message.Text.find("self.png") == std::string::npos);
        // The source and its GIF output are removed so that later cases reading the output folder
        // do not see them.
        QFile::remove(QString::fromStdString(source));
        QFile::remove(dir_.filePath("out/self.gif"));
    }

    // One question answers the run: "Yes to All" replaces every existing
    // output, "No to All" keeps them all, "Cancel" ends the run at once and
    // keeps what was written.
    void askAnswersForAll_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("created");
        QTest::addColumn<bool>("ranToEnd");
        QTest::newRow("Yes to All") << int(PromptAnswer::YesToAll) << 4 << true;
        QTest::newRow("No to All") << int(PromptAnswer::NoToAll) << 0 << true;
        QTest::newRow("Cancel") << int(PromptAnswer::Cancel) << 0 << false;
    }

    void askAnswersForAll()
    {
        QFETCH(int, answer);
        QFETCH(int, created);
        QFETCH(bool, ranToEnd);
        // p.png and q.png have two outputs each, so "Yes to All" replaces 2 x 2 = 4 files after a
        // single question.
        const std::vector<std::string> sources = {Make("p.png", true), Make("q.png", true)};
        {
            // The outputs exist first.
            test::FakePrompts quiet;
            Dialogprogress first(quiet);
            QSignalSpy done(&first, &Dialogprogress::Finished);
            first.Begin(NewRun(sources, kOverwriteReplace));
            QVERIFY(done.wait(20000));
        }
        const QString gif = dir_.filePath("out/p.gif");
        // The modification time before the second run is the only sign of whether p.gif was
        // written again.
        const QDateTime before = QFileInfo(gif).lastModified();
        test::FakePrompts prompts;
        prompts.Answers = {PromptAnswer(answer)};
        Dialogprogress window(prompts);
        QSignalSpy finished(&window, &Dialogprogress::Finished);
        bool endedNormally = false;
        // OnFinished receives ranToEnd, which is false only in the "Cancel" row.
        window.OnFinished = [&](bool toEnd) { endedNormally = toEnd; };
        QTest::qWait(20); // a later modification time shows a replaced file
        window.Begin(NewRun(sources, kOverwriteAsk));
        QVERIFY(finished.wait(20000));
        QCOMPARE(prompts.Messages.size(), size_t(1));
        QCOMPARE(prompts.Messages[0].Buttons, PromptButtons::YesNoAll);
        QCOMPARE(window.Run()->Counters().Created, created);
        QCOMPARE(endedNormally, ranToEnd);
        QVERIFY(QFileInfo::exists(gif)); // nothing written before is lost
        // A new modification time is expected exactly when files were created: replaced under "Yes
        // to All", left alone under "No to All" and "Cancel".
        QCOMPARE(QFileInfo(gif).lastModified() != before, created > 0);
    }

    // The window lists what became of every file: renamed, skipped (after
    // "No to All", without reading it), converted; with the counts, the
    // times and "Open Output Folder" at the end.
    void everyFilesFate()
    {
        QDir(dir_.path()).mkpath("x");
        QDir(dir_.path()).mkpath("y");
        // x/s.png and y/s.png share a file name from different folders, so in one run their
        // outputs would collide on the stem "s".
        const std::string xs = Make("x/s.png", true), ys = Make("y/s.png", true), t = Make("t.png", true);
        const auto runIn = [&](const std::vector<std::string>& sources, int policy) {
            auto run = NewRun(sources, policy);
            return run;
        };
        {
            test::FakePrompts quiet;
            Dialogprogress first(quiet);
            QSignalSpy done(&first, &Dialogprogress::Finished);
            // Only x/s.png is converted first, so out/s.gif and out/s.png exist before the second
            // run.
            first.Begin(runIn({xs}, kOverwriteReplace));
            QVERIFY(done.wait(20000));
        }
        test::FakePrompts prompts;
        // A single "No to All" answers the first question, the one for x/s.png's outputs, and no
        // other question follows.
        prompts.Answers = {PromptAnswer::NoToAll};
        Dialogprogress window(prompts);
        QString opened;
        window.OpenFolder = [&](const QString& folder) { opened = folder; };
        QSignalSpy finished(&window, &Dialogprogress::Finished);
        QVERIFY(!window.OpenFolderButton()->isVisible());
        window.Begin(runIn({xs, ys, t}, kOverwriteAsk));
        QVERIFY(finished.wait(20000));
        QCOMPARE(prompts.Messages.size(), size_t(1));
        QTreeWidget* list = window.FileList();
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("s.png"));
        QCOMPARE(list->topLevelItem(0)->text(1), QString("skipped: s.gif, s.png are already there"));
        // y/s.png gets the numbered stem "s-1" instead of writing over the outputs of x/s.png.
        QCOMPARE(list->topLevelItem(1)->text(1), QString("renamed to s-1.gif, s-1.png"));
        // Both rows read "s.png", so the tooltip holds the full source path that tells them apart.
        QVERIFY(list->topLevelItem(1)->toolTip(1).startsWith(QString::fromStdString(ys)));
        QCOMPARE(list->topLevelItem(2)->text(1), QString("converted to t.gif, t.png"));
        QCOMPARE(window.SummaryLabel()->text(), QString("Skipped: 1 file. Renamed: 1 file. Failed: 0 files."));
        QCOMPARE(window.Run()->Counters().Decoded, 2); // the skipped file was not read
        // A "0:0" start in the m:ss form of DurationText means the run took less than ten seconds.
        QVERIFY(window.TimeLabel()->text().startsWith("Elapsed: 0:0"));
        QCOMPARE(window.CurrentLabel()->text(), QString("Finished."));
        QVERIFY(window.OpenFolderButton()->isVisible());
        QTest::mouseClick(window.OpenFolderButton(), Qt::LeftButton);
        // The click reaches the replaceable OpenFolder instead of the desktop, and it passes the
        // run's output folder.
        QCOMPARE(opened, dir_.filePath("out"));
    }

    // Seconds are cut off, not rounded: 6500 ms gives "0:06"; from one hour on the form is
    // h:mm:ss, e.g. 1 h 29 min 6 s gives "1:29:06".
    void durations()
    {
        QCOMPARE(DurationText(0), QString("0:00"));
        QCOMPARE(DurationText(6500), QString("0:06"));
        QCOMPARE(DurationText(61000), QString("1:01"));
        QCOMPARE(DurationText(3600000 + 29 * 60000 + 6000), QString("1:29:06"));
    }

    // Centred across the screen; the top is the lower of the height that
    // ends the window 60 pixels (900 twips) above the screen's bottom and
    // the export preview's top, and the window never leaves the screen.
    void placement_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("previewTop");
        QTest::addColumn<QPoint>("place");
        // The expected points agree with tops measured from QRect::bottom(), which is top + height
        // - 1: on 1400 x 900 with a 300 x 120 window, x = (1400 - 300) / 2 = 550 and the
        // bottom-gap top is 899 - 60 - 120 = 719.
        const QRect screen(0, 0, 1400, 900);
        const QSize small(300, 120);
        QTest::newRow("preview higher: the bottom gap") << screen << small << 200 << QPoint(550, 719);
        // The preview at 760 is lower than 719, so the top follows the preview.
        QTest::newRow("preview lower: level with it") << screen << small << 760 << QPoint(550, 760);
        // At 850 the window would run past the screen, so its top is held at 899 - 120 = 779.
        QTest::newRow("preview near the bottom: kept on the screen") << screen << small << 850 << QPoint(550, 779);
        // On a screen at (1400, 100): x = 1400 + (1024 - 300) / 2 = 1762, and with bottom 867 the
        // top is 867 - 60 - 120 = 687.
        QTest::newRow("second screen") << QRect(1400, 100, 1024, 768) << small << 0 << QPoint(1762, 687);
        // A window grown by its failure list, with a title bar, on a
        // 1000-pixel screen whose preview starts low: it ends on the screen.
        QTest::newRow("grown window, 1280 x 1000") << QRect(0, 0, 1280, 1000) << QSize(680, 420) << 839 << QPoint(300, 579);
        // The bottom is 767, so the gap top is 767 - 60 - 420 = 287; the preview's 600 is lower
        // and wins, and the window is then held at 767 - 420 = 347.
        QTest::newRow("panel at the top, 1024 x 768") << QRect(0, 28, 1024, 740) << QSize(680, 420) << 600 << QPoint(172, 347);
        // A window taller than its screen is pinned to the screen's top; x = (800 - 680) / 2 = 60.
        QTest::newRow("window taller than the screen") << QRect(0, 0, 800, 300) << QSize(680, 420) << 200 << QPoint(60, 0);
        // x would be (640 - 700) / 2 = -30, so it is held at the left edge 0; the top is 479 - 60
        // - 200 = 219, below the preview's 100.
        QTest::newRow("window wider than the screen") << QRect(0, 0, 640, 480) << QSize(700, 200) << 100 << QPoint(0, 219);
    }

    void placement()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, window);
        QFETCH(int, previewTop);
        QFETCH(QPoint, place);
        // ProgressWindowPlace is a free function, so placement is checked without showing a
        // window; the rows whose window is larger than the screen skip the containment check
        // below.
        const QPoint at = ProgressWindowPlace(screen, window, previewTop);
        QCOMPARE(at, place);
        // Wholly on the screen whenever it fits.
        if (window.height() <= screen.height() && window.width() <= screen.width())
            QVERIFY(screen.contains(QRect(at, window)));
    }
};

QTEST_MAIN(ProgressWindowTest)
#include "progresswindow_test.moc"
