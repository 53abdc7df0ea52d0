// The progress window on a real run: counts, failures, the Ask question on
// the interface thread, and the button that turns from "Cancel" to "Done".
#include "converter/batch/progresswindow.h"
#include "converter/conversion/exportwriters.h"
#include "converter/shell/tests/fakeprompts.h"

#include "codecs/imageio/stream.h"
#include "codecs/lzw/lzw.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using namespace vt;
using namespace vt::converter;

class ProgressWindowTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;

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
        s.Tables = BuildFormatTables(ReadFormatData(qgetenv("VT_FORMATSDATA").toStdString()));
        s.Tables.ExportEntry(2)->Checked = kTrue; // GIF
        s.Tables.ExportEntry(4)->Checked = kTrue; // PNG
        auto run = std::make_unique<ConversionRun>(std::move(s));
        run->SetSources(sources);
        return run;
    }

private slots:
    void initTestCase()
    {
        InstallDefaultCoders();
        QVERIFY(!qgetenv("VT_FORMATSDATA").isEmpty());
    }

    void countsFailuresAndDone()
    {
        test::FakePrompts prompts;
        Dialogprogress window(prompts);
        QSignalSpy finished(&window, &Dialogprogress::Finished);
        window.Begin(NewRun({Make("a.png", true), Make("b.png", true), Make("broken.png", false), Make("c.png", true)},
                            kOverwriteAsk));
        QCOMPARE(window.windowTitle(), QString("Converting ..."));
        QCOMPARE(window.Button()->text(), QString("Cancel"));
        QCOMPARE(window.Bar(0)->maximum(), 4);
        QCOMPARE(window.Bar(1)->maximum(), 8);
        QVERIFY(finished.wait(20000));
        QCOMPARE(window.Label(0)->text(), QString("3 files converted."));
        QCOMPARE(window.Label(1)->text(), QString("6 files created."));
        QCOMPARE(window.Label(2)->text(), QString("1 file could not be converted."));
        QCOMPARE(window.FailureList()->count(), 1);
        QVERIFY(window.FailureList()->item(0)->text().contains("broken.png: "));
        QCOMPARE(window.Bar(1)->value(), 6);
        QCOMPARE(window.Button()->text(), QString("Done"));
        QTest::mouseClick(window.Button(), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    void askOnTheInterfaceThread()
    {
        test::FakePrompts prompts;
        prompts.Answers = {PromptAnswer::Yes, PromptAnswer::No};
        Dialogprogress window(prompts);
        QSignalSpy finished(&window, &Dialogprogress::Finished);
        // Both outputs of a.png exist from the test above.
        window.Begin(NewRun({Make("a.png", true)}, kOverwriteAsk));
        QVERIFY(finished.wait(20000));
        QCOMPARE(prompts.Messages.size(), size_t(2));
        QCOMPARE(QString::fromStdString(prompts.Messages[0].Text),
                 "File " + dir_.filePath("out/a.gif") + " already exists.\n\nDo you want to replace it?");
        QCOMPARE(window.Label(0)->text(), QString("1 file converted."));
        QCOMPARE(window.Label(1)->text(), QString("1 file created!"));
    }

    // Centred across the screen; the top is the lower of the height that
    // ends the window 60 pixels (900 twips) above the screen's bottom and
    // the export preview's top, and the window never leaves the screen.
    void placement_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<int>("previewTop");
        QTest::addColumn<QPoint>("place");
        const QRect screen(0, 0, 1400, 900);
        QTest::newRow("preview higher: the bottom gap") << screen << 200 << QPoint(550, 719);
        QTest::newRow("preview lower: level with it") << screen << 760 << QPoint(550, 760);
        QTest::newRow("preview near the bottom: kept on the screen") << screen << 850 << QPoint(550, 779);
        QTest::newRow("second screen") << QRect(1400, 100, 1024, 768) << 0 << QPoint(1762, 687);
    }

    void placement()
    {
        QFETCH(QRect, screen);
        QFETCH(int, previewTop);
        QFETCH(QPoint, place);
        QCOMPARE(ProgressWindowPlace(screen, QSize(300, 120), previewTop), place);
    }
};

QTEST_MAIN(ProgressWindowTest)
#include "progresswindow_test.moc"
