// File > Acquire Image against SANE's test backend: no hardware is used.
#include "editor/dialogs/scanform.h"
#include "editor/frame/frameform.h"
#include "platform/scanner.h"
#include "testprompts.h"

#include <QComboBox>
#include <QDoubleSpinBox>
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

    // The device's options as its driver describes them; values are set,
    // refused with the driver's reason, and a preview puts the settings back.
    void sessionReadsAndSetsTheDevicesOptions()
    {
        platform::ScannerSession s;
        std::string error;
        QVERIFY2(s.Open("test:0", &error), error.c_str());
        const platform::ScannerOption* res = s.Find("resolution");
        QVERIFY(res && res->hasRange && res->unit == "dpi");
        const platform::ScannerOption* mode = s.Find("mode");
        QVERIFY(mode && mode->strings == std::vector<std::string>({"Gray", "Color"}));
        QVERIFY(!s.SetText("mode", "Purple", &error));
        QVERIFY2(QString::fromStdString(error).contains("refused"), error.c_str());
        QVERIFY(s.SetText("mode", "Color"));
        QVERIFY(s.SetText("test-picture", "Color pattern"));
        QVERIFY(s.SetNumber("resolution", 100));
        const auto full = s.FullArea();
        QVERIFY(full && full->unit == "mm" && full->right > 100);
        QVERIFY(s.SetArea({10, 20, 50.8, 45.4, "mm"}, &error));
        const platform::ScanResult r = s.Scan();
        QVERIFY2(r.ok, r.error.c_str());
        QCOMPARE(r.dpi, 100);
        // 40.8 x 25.4 mm at 100 dpi; the test driver rounds its line count
        // down a little.
        QVERIFY(std::abs(r.bitmap.Width() - 161) <= 1);
        QVERIFY2(std::abs(r.bitmap.Height() - 100) <= 3, qPrintable(QString::number(r.bitmap.Height())));
        bool colour = false;
        for (int x = 0; x < r.bitmap.Width() && !colour; ++x) {
            const TRGB c = r.bitmap.PixelRGB(x, r.bitmap.Height() / 2);
            colour = c.r != c.g || c.g != c.b;
        }
        QVERIFY(colour);
        const platform::ScanResult look = s.Preview();
        QVERIFY2(look.ok, look.error.c_str());
        QVERIFY(look.bitmap.Width() > r.bitmap.Width() / 2); // the whole area, at a low resolution
        QCOMPARE(s.Find("resolution")->number, 100.0);
        QCOMPARE(s.Area()->left, 10.0);
    }

    // File > Acquire Image: the options form is built from the driver's
    // descriptors; resolution, mode and an area dragged on the preview
    // reach the scan.
    void optionsFormSetsResolutionModeAndArea()
    {
        TestPrompts p;
        p.chooseAnswer = 0;
        QStringList seen;
        bool previewShown = false;
        p.onModal = [&](QDialog& d) {
            auto* form = qobject_cast<TScanForm*>(&d);
            if (!form)
                return int(QDialog::Rejected);
            for (const char* name : {"resolution", "mode", "tl-x", "br-y"})
                if (form->control(name))
                    seen << name;
            qobject_cast<QDoubleSpinBox*>(form->control("resolution"))->setValue(100);
            QCoreApplication::processEvents();
            auto* mode = qobject_cast<QComboBox*>(form->control("mode"));
            emit mode->activated(mode->findText("Color"));
            QCoreApplication::processEvents();
            form->PreviewClick();
            previewShown = !form->previewImage().isNull();
            // The top-left quarter of the whole area (0 ... 200 mm both ways).
            auto* pane = form->findChild<QWidget*>("ScanPreview");
            const int side = std::min(pane->width(), pane->height());
            form->SelectOnPreview(QRectF(0, 0, side / 2.0, side / 2.0));
            QCoreApplication::processEvents();
            return int(QDialog::Accepted);
        };
        TFrameForm frame(&p);
        frame.AcquireImage1Click();
        QCOMPARE(seen, QStringList({"resolution", "mode", "tl-x", "br-y"}));
        QVERIFY(previewShown);
        TEditForm* doc = frame.ActiveEditForm();
        QVERIFY2(doc, qPrintable(p.warnings.join("; ")));
        QCOMPARE(doc->model().dpiX, 100);
        QVERIFY2(std::abs(doc->model().bitmap.Width() - 394) <= 2, qPrintable(QString::number(doc->model().bitmap.Width())));
        QVERIFY(std::abs(doc->model().bitmap.Height() - 394) <= 2);
        doc->commands().MarkSaved();

        // Cancel in the form scans nothing and leaves no window.
        p.onModal = [](QDialog&) { return int(QDialog::Rejected); };
        frame.AcquireImage1Click();
        QCOMPARE(frame.EditForms().size(), 1);
    }

    // The preview's rectangles and the device's area map onto each other.
    void previewRectanglesMapToTheScanArea()
    {
        const platform::ScanArea full{0, 0, 200, 300, "mm"};
        const QSizeF pane(100, 150);
        const platform::ScanArea a = AreaFromPreview(QRectF(QPointF(50, 30), QPointF(10, 90)), pane, full);
        QCOMPARE(a.left, 20.0);
        QCOMPARE(a.right, 100.0);
        QCOMPARE(a.top, 60.0);
        QCOMPARE(a.bottom, 180.0);
        QCOMPARE(PreviewRectOfArea(a, pane, full), QRectF(QPointF(10, 30), QPointF(50, 90)));
        // A drag past the page is cut to it.
        QCOMPARE(AreaFromPreview(QRectF(-20, -20, 500, 500), pane, full).right, 200.0);
    }

    void acquireMakesADocumentWithTheScannersResolution()
    {
        TestPrompts p;
        p.chooseAnswer = 0;
        p.onModal = [](QDialog&) { return int(QDialog::Accepted); };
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
