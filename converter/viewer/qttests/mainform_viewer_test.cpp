// The viewer commands of the main window: the viewers open on its images
// and follow them, the slide show and capture commands answer.
#include "converter/conversion/imagewidget.h"
#include "converter/shell/mainform.h"
#include "converter/shell/startup.h"
#include "converter/shell/tests/fakeprompts.h"
#include "converter/viewer/importviewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace vt;
using namespace vt::converter;

// Builds a real MainForm on FakePrompts inside a temporary directory. It checks that the viewer
// windows show the form's images, follow a reload, drop deleted rows from the list and receive a
// screen capture.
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
        // A known 30 by 20 picture is saved as BMP and loaded through the form, so the viewers'
        // image width can be compared with a number.
        QVERIFY(b.Allocate(30, 20, TPixelFormat::Rgb24));
        writer.SetBitmap(b);
        const std::string file = home.filePath("picture.bmp").toStdString();
        QVERIFY(writer.SaveBMP(file));
        QVERIFY(form.LoadPict(file));

        form.ViewImportImage();
        auto* import = form.findChild<FormviewImport*>("FormviewImport");
        QVERIFY(import && import->isVisible());
        QCOMPARE(import->View()->Component().ImageWidth(), 30);
        // The title begins with the file path; whatever follows it is not checked here.
        QVERIFY(import->windowTitle().startsWith(QString::fromStdString(file)));

        form.ViewExportImage();
        auto* exported = form.findChild<FormviewExport*>("FormviewExport");
        QVERIFY(exported && exported->isVisible());
        QCOMPARE(exported->View()->Component().ImageWidth(), 30);

        // A new picture in the previews reaches both viewers.
        QVERIFY(b.Allocate(8, 6, TPixelFormat::Rgb24));
        writer.SetBitmap(b);
        QVERIFY(writer.SaveBMP(file));
        // The same path is loaded again with an 8 by 6 picture. Both open viewers must then report
        // width 8 without being reopened.
        QVERIFY(form.LoadPict(file));
        QCOMPARE(import->View()->Component().ImageWidth(), 8);
        QCOMPARE(exported->View()->Component().ImageWidth(), 8);

        // No list yet: the show has nothing to run over and says so.
        form.StartSlideShow();
        // With no list the show does not start, and the form's own status line gives the reason.
        QVERIFY(!import->Model().SlideActive);
        QCOMPARE(form.StatusText(), QString("The list holds no file for a slide show."));
        import->close();
        exported->close();
    }

    void deleteInTheViewerTakesTheRowOutOfTheMainList()
    {
        QTemporaryDir home;
        // HOME and the XDG variables point into the temporary directory, so per-user paths derived
        // from them during Start fall inside it.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        const QString program = home.filePath("program"), pictures = home.filePath("Pictures");
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(pictures));
        // VT_FORMATSDATA_FILE is a path supplied to the build. The form's program folder needs
        // this data file beside it.
        QVERIFY(QFile::copy(VT_FORMATSDATA_FILE, program + "/Formatsdata.dat"));
        // Not a first run, and no update check: no dialogs at start.
        const std::string flags = (program + "/" + kAssociateUpdateFileName).toStdString();
        QVERIFY(WriteAssociateUpdateFlag(flags, kUpdateFlagOffset, 0));
        QVERIFY(WriteAssociateUpdateFlag(flags, kFirstRunFlagOffset, 1));
        TImageComponent writer;
        TImageBitmap b;
        QVERIFY(b.Allocate(4, 4, TPixelFormat::Rgb24));
        writer.SetBitmap(b);
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            QVERIFY(writer.SaveBMP((pictures + "/" + name).toStdString()));

        test::FakePrompts prompts;
        MainForm form(program.toStdString(), prompts);
        QVERIFY(form.Start(false));
        // Opens the folder with b.bmp as the current file; three files are listed.
        form.GoToFolder(pictures, pictures + "/b.bmp");
        QCOMPARE(form.ListedPaths().size(), 3);
        form.ViewImportImage();
        auto* import = form.findChild<FormviewImport*>("FormviewImport");
        QVERIFY(import);
        // The index is one-based: a, b, c puts b at 2.
        QCOMPARE(import->Model().CurrentIndex, 2);
        // Answering No to the disk question removes only the list row, which is why b.bmp still
        // exists below.
        prompts.Answers.push_back(PromptAnswer::No);
        import->Delete();
        QCOMPARE(form.ListedPaths(), QStringList({pictures + "/a.bmp", pictures + "/c.bmp"}));
        QVERIFY(QFileInfo::exists(pictures + "/b.bmp"));
        // The viewer moved on to the file now at its place.
        QVERIFY(import->windowTitle().startsWith(pictures + "/c.bmp"));
        import->close();
    }

    void wholeScreenCaptureBecomesTheCurrentImage()
    {
        QTemporaryDir home;
        test::FakePrompts prompts;
        MainForm form(home.path().toStdString(), prompts);
        form.show();
        // QTRY_COMPARE polls because the capture may report back later through the event loop.
        form.CaptureEntireScreen();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QTRY_COMPARE(form.ImportImage()->Component().ImageWidth(), screen.width());
        QCOMPARE(form.ExportImage()->Component().ImageHeight(), screen.height());
        // A capture has no file behind it, yet it counts as a loaded image.
        QVERIFY(form.CurrentFile.empty());
        QVERIFY(form.ImageLoaded);
    }
};

QTEST_MAIN(MainFormViewerTest)
#include "mainform_viewer_test.moc"
