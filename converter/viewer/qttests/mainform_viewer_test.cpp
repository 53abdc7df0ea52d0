// The viewer commands of the main window: the viewers open on its images
// and follow them, the slide show and capture commands answer.
#include "converter/conversion/imagewidget.h"
#include "converter/shell/mainform.h"
#include "converter/shell/tests/fakeprompts.h"
#include "converter/viewer/importviewer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace vt;
using namespace vt::converter;

class MainFormViewerTest : public QObject {
    Q_OBJECT

private slots:
    void viewersFollowTheMainWindow()
    {
        QTemporaryDir home;
        test::FakePrompts prompts;
        MainForm form(home.path().toStdString(), prompts);
        TImageComponent writer;
        TImageBitmap b;
        QVERIFY(b.Allocate(30, 20, TPixelFormat::Rgb24));
        writer.SetBitmap(b);
        const std::string file = home.filePath("picture.bmp").toStdString();
        QVERIFY(writer.SaveBMP(file));
        QVERIFY(form.LoadPict(file));

        form.ViewImportImage();
        auto* import = form.findChild<FormviewImport*>("FormviewImport");
        QVERIFY(import && import->isVisible());
        QCOMPARE(import->View()->Component().ImageWidth(), 30);
        QVERIFY(import->windowTitle().startsWith(QString::fromStdString(file)));

        form.ViewExportImage();
        auto* exported = form.findChild<FormviewExport*>("FormviewExport");
        QVERIFY(exported && exported->isVisible());
        QCOMPARE(exported->View()->Component().ImageWidth(), 30);

        // A new picture in the previews reaches both viewers.
        QVERIFY(b.Allocate(8, 6, TPixelFormat::Rgb24));
        writer.SetBitmap(b);
        QVERIFY(writer.SaveBMP(file));
        QVERIFY(form.LoadPict(file));
        QCOMPARE(import->View()->Component().ImageWidth(), 8);
        QCOMPARE(exported->View()->Component().ImageWidth(), 8);

        // No list yet: the show has nothing to run over and says so.
        form.StartSlideShow();
        QVERIFY(!import->Model().SlideActive);
        QCOMPARE(form.StatusText(), QString("The list holds no file for a slide show."));
        import->close();
        exported->close();
    }

    void wholeScreenCaptureBecomesTheCurrentImage()
    {
        QTemporaryDir home;
        test::FakePrompts prompts;
        MainForm form(home.path().toStdString(), prompts);
        form.show();
        form.CaptureEntireScreen();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QTRY_COMPARE(form.ImportImage()->Component().ImageWidth(), screen.width());
        QCOMPARE(form.ExportImage()->Component().ImageHeight(), screen.height());
        QVERIFY(form.CurrentFile.empty());
        QVERIFY(form.ImageLoaded);
    }
};

QTEST_MAIN(MainFormViewerTest)
#include "mainform_viewer_test.moc"
