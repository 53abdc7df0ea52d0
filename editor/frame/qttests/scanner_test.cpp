// File > Acquire Image against SANE's test backend: no hardware is used.
#include "editor/frame/frameform.h"
#include "platform/scanner.h"
#include "testprompts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vt;
using namespace vt::editor;
using vt::editor::test::TestPrompts;

class ScannerTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

private slots:
    void initTestCase()
    {
        // A private configuration that loads only the test backend; it must
        // be in place before SANE starts.
        QVERIFY(config_.isValid());
        QFile dll(config_.filePath("dll.conf"));
        QVERIFY(dll.open(QIODevice::WriteOnly));
        dll.write("test\n");
        dll.close();
        QFile test(config_.filePath("test.conf"));
        QVERIFY(test.open(QIODevice::WriteOnly));
        test.write("number_of_devices 2\n");
        test.close();
        qputenv("SANE_CONFIG_DIR", config_.path().toLocal8Bit());
    }

    void listsTheTestDevices()
    {
        std::string error;
        const auto devices = platform::ListScanners(&error);
        QVERIFY2(devices.size() >= 1, error.c_str());
        QCOMPARE(QString::fromStdString(devices[0].name).left(5), QString("test:"));
    }

    void acquireMakesADocumentWithTheScannersResolution()
    {
        TestPrompts p;
        p.chooseAnswer = 0;
        TFrameForm frame(&p);
        frame.AcquireImage1Click();
        TEditForm* doc = frame.ActiveEditForm();
        QVERIFY(doc);
        QVERIFY2(p.warnings.isEmpty(), qPrintable(p.warnings.join("; ")));
        QVERIFY(p.chosenFrom.size() >= 1);
        QCOMPARE(doc->caption(), QString("Untitled1"));
        QVERIFY(!doc->model().bitmap.Empty());
        QVERIFY(doc->model().dpiX > 0);
        QVERIFY(doc->statusText(1).endsWith(QString("  %1 dpi").arg(doc->model().dpiX)));
        QCOMPARE(frame.state.DocDpiX, doc->model().dpiX);
    }

    void cancelledSourceChoiceLeavesNoWindow()
    {
        TestPrompts p;
        p.chooseAnswer = -1;
        TFrameForm frame(&p);
        frame.AcquireImage1Click();
        QVERIFY(frame.EditForms().isEmpty());
        QVERIFY(p.warnings.isEmpty());
    }
};

QTEST_MAIN(ScannerTest)
#include "scanner_test.moc"
