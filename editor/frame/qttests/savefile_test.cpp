// File > Save as through the save-parameters dialog: the confirmed options
// reach the file, camera data survive, and failed saves leave the old file
// as it was and say why.
#include "editor/dialogs/printform.h"
#include "editor/dialogs/saveprmform.h"
#include "editor/frame/editform.h"
#include "editor/frame/frameform.h"
#include "testprompts.h"

#include "codecs/imageio/imageio.h"
#include "runtool.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace vt;
using namespace vt::editor;
using vt::editor::test::TestPrompts;

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

std::string Identify(const QString& format, const QString& path)
{
    std::string out;
    vt::test::RunTool({"identify", "-format", format.toStdString(), path.toStdString()}, &out);
    return out;
}

} // namespace

class SaveFileTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(dir_.isValid());
        // A camera picture: JPEG with an EXIF block (Make "Maker").
        const std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                           0x0F, 0x01, 2, 0, 6, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                                           'M', 'a', 'k', 'e', 'r', 0};
        TImageBitmap b;
        b.Allocate(120, 90, TPixelFormat::Rgb24);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                uint8_t* px = b.ScanLine(y) + 3 * x;
                px[0] = uint8_t(x * 2), px[1] = uint8_t(y * 2), px[2] = uint8_t(x + y);
            }
        TImageIO io;
        io.SetAttachedBitmap(&b);
        io.Params.JpegMarkers = {{0xE1, exif}};
        camera_ = dir_.filePath("camera.jpg");
        io.SaveJpegFile(camera_.toStdString());
        QVERIFY(!io.Aborting);
    }

    void jpegWithTheDialogsQualityKeepsExif()
    {
        TestPrompts p;
        p.openAnswer = camera_;
        TFrameForm frame(&p);
        frame.show();
        frame.Open1Click();
        QVERIFY(frame.ActiveEditForm());
        const QString out = dir_.filePath("edited.jpg");
        p.saveAnswer = out;
        QString shownBytes;
        p.onModal = [&](QDialog& d) {
            auto& dlg = static_cast<TSAVEparam&>(d);
            dlg.findChild<QSlider*>("QualityBar")->setValue(85);
            dlg.findChild<QComboBox*>("JpegColorSpace")->setCurrentIndex(2);
            dlg.waitForPreview();
            shownBytes = dlg.CompressedSize->text();
            return int(QDialog::Accepted);
        };
        frame.SaveAs(SaveFormat::JPG);
        QVERIFY2(p.warnings.isEmpty(), qPrintable(p.warnings.join("\n")));
        QCOMPARE(frame.saveSettings.jpeg.Quality, 85);
        QCOMPARE(shownBytes, QString("%1 bytes").arg(QFileInfo(out).size()));
        if (vt::test::HaveTool("identify"))
            QCOMPARE(Identify("%Q|%[colorspace]|%[EXIF:Make]", out), std::string("85|sRGB|Maker"));

        // Cancel writes nothing.
        p.onModal = [](QDialog&) { return int(QDialog::Rejected); };
        p.saveAnswer = dir_.filePath("cancelled.jpg");
        frame.SaveAs(SaveFormat::JPG);
        QVERIFY(!QFile::exists(p.saveAnswer));
    }

    // A bad name or a failing disk: a message, the old file unchanged, no
    // temporary file left behind.
    void failedSavesKeepTheOldFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("sizeLimit");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong extension") << "keep.png" << 0 << "the extension does not match the chosen format";
        QTest::newRow("file size limit") << "keep.bmp" << 4096 << "Cannot save";
        QTest::newRow("read-only folder") << "/proc/keep.bmp" << 0 << "Cannot save";
    }
    void failedSavesKeepTheOldFile()
    {
        QFETCH(QString, name);
        QFETCH(int, sizeLimit);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = name.startsWith('/') ? name : dir.filePath(name);
        const QByteArray old = "the old file";
        if (!name.startsWith('/'))
            Write(path, old);
        TestPrompts p;
        AnswerSave(p, path);
        TFrameForm frame(&p);
        frame.Open1Click();
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (sizeLimit) {
            rlimit small = saved;
            small.rlim_cur = rlim_t(sizeLimit);
            QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        }
        frame.SaveAs(SaveFormat::BMP);
        if (sizeLimit)
            QVERIFY(setrlimit(RLIMIT_FSIZE, &saved) == 0);
        QCOMPARE(p.warnings.size(), 1);
        QVERIFY2(p.warnings[0].contains(message), qPrintable(p.warnings[0]));
        QVERIFY2(p.warnings[0].contains(path), qPrintable(p.warnings[0]));
        if (!name.startsWith('/')) {
            QCOMPARE(Read(path), old);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({name}));
        }
        QVERIFY(frame.ActiveEditForm());
    }

    void nameWithoutExtensionTakesTheFormats()
    {
        QTemporaryDir dir;
        TestPrompts p;
        AnswerSave(p, dir.filePath("picture"));
        TFrameForm frame(&p);
        frame.Open1Click();
        frame.SaveAs(SaveFormat::PNG);
        QVERIFY(p.warnings.isEmpty());
        QVERIFY(QFile::exists(dir.filePath("picture.png")));
        TImageIO io;
        io.LoadImage(dir.filePath("picture.png").toStdString());
        QVERIFY(!io.Aborting);
        QCOMPARE(io.Params.FileType, int32_t(ftPng));
    }

    // The added extension may name a file that exists: it is replaced only
    // after the user agreed.
    void addedExtensionAsksBeforeReplacing()
    {
        struct AskingPrompts : TestPrompts {
            QStringList questions;
            bool answer = false;
            bool Confirm(QWidget*, const QString& text) override
            {
                questions << text;
                return answer;
            }
        } p;
        QTemporaryDir dir;
        Write(dir.filePath("picture.png"), "the old file");
        AnswerSave(p, dir.filePath("picture"));
        TFrameForm frame(&p);
        frame.Open1Click();
        frame.SaveAs(SaveFormat::PNG);
        QCOMPARE(p.questions, QStringList({QString("\"%1\" already exists.\nDo you want to replace it?").arg(dir.filePath("picture.png"))}));
        QCOMPARE(Read(dir.filePath("picture.png")), QByteArray("the old file"));
        p.answer = true;
        frame.SaveAs(SaveFormat::PNG);
        QVERIFY(Read(dir.filePath("picture.png")).startsWith("\x89PNG"));
    }

    // File > Save writes the document to its own name and format: the
    // parameters page asks once for a file opened here, then the options
    // confirmed for it are used again without a question. A document
    // without a name goes through Save As.
    void saveWritesToTheOwnNameWithTheConfirmedOptions()
    {
        QTemporaryDir dir;
        const QString own = dir.filePath("own.jpg");
        QVERIFY(QFile::copy(camera_, own));
        TestPrompts p;
        p.openAnswer = own;
        TFrameForm frame(&p);
        frame.Open1Click();
        frame.Timer1Timer(); // the poll enables the document's commands
        TEditForm* doc = frame.ActiveEditForm();
        QVERIFY(doc);
        int pages = 0;
        p.onModal = [&](QDialog& d) {
            ++pages;
            d.findChild<QSlider*>("QualityBar")->setValue(90);
            d.findChild<QComboBox*>("JpegColorSpace")->setCurrentIndex(2);
            return int(QDialog::Accepted);
        };
        doc->Negative();
        QVERIFY(doc->isWindowModified());
        frame.action("Save1")->trigger();
        QCOMPARE(pages, 1);
        QVERIFY(!doc->isWindowModified());
        QCOMPARE(doc->caption(), own);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"own.jpg"}));
        if (vt::test::HaveTool("identify"))
            QCOMPARE(Identify("%Q|%[colorspace]", own), std::string("90|sRGB"));
        // Another dialog's choice does not change this document's options.
        frame.saveSettings.jpeg.Quality = 20;
        doc->MirrorHor();
        frame.action("Save1")->trigger();
        QCOMPARE(pages, 1);
        if (vt::test::HaveTool("identify"))
            QCOMPARE(Identify("%Q", own), std::string("90"));

        // A new document asks for a name first.
        frame.CreateDocument(DocumentOrigin::Blank);
        TEditForm* blank = frame.ActiveEditForm();
        blank->Negative();
        p.saveAnswer = dir.filePath("fresh.png");
        QVERIFY(QKeySequence(Qt::CTRL | Qt::Key_S) == frame.action("Save1")->shortcut());
        frame.action("Save1")->trigger();
        QCOMPARE(pages, 2);
        QCOMPARE(blank->caption(), dir.filePath("fresh.png"));
        QVERIFY(!blank->isWindowModified());
        QVERIFY(Read(dir.filePath("fresh.png")).startsWith("\x89PNG"));
        QVERIFY(p.warnings.isEmpty());
    }

    // Ctrl+S on an opened JPEG keeps its own encoding: the page opens with
    // the file's colour space, subsampling and the quality its tables were
    // made with, and Enter writes that. A new picture keeps the defaults.
    void saveKeepsTheOpenedJpegsEncoding_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("subsampling");
        QTest::addColumn<QString>("factors");
        QTest::newRow("q50 4:2:0") << 50 << 2 << "2x2,1x1,1x1";
        QTest::newRow("q75 4:2:2") << 75 << 1 << "2x1,1x1,1x1";
        QTest::newRow("q90 4:2:0") << 90 << 2 << "2x2,1x1,1x1";
        QTest::newRow("q100 4:4:4") << 100 << 0 << "1x1,1x1,1x1";
    }
    void saveKeepsTheOpenedJpegsEncoding()
    {
        QFETCH(int, quality);
        QFETCH(int, subsampling);
        QFETCH(QString, factors);
        QTemporaryDir dir;
        const QString photo = dir.filePath("photo.jpg");
        {
            TImageIO io;
            io.LoadJpegFile(camera_.toStdString());
            QVERIFY(!io.Aborting);
            io.Params.JpegColorSpace = 2;
            io.Params.JpegQuality = quality;
            io.Params.JpegSubsampling = subsampling;
            io.SaveJpegFile(photo.toStdString());
            QVERIFY(!io.Aborting);
        }
        TestPrompts p;
        p.openAnswer = photo;
        TFrameForm frame(&p);
        frame.Open1Click();
        frame.Timer1Timer(); // the poll enables the document's commands
        TEditForm* doc = frame.ActiveEditForm();
        QVERIFY(doc);
        int shownQuality = -1, shownSpace = -1, shownChroma = -1;
        p.onModal = [&](QDialog& d) {
            shownQuality = d.findChild<QSlider*>("QualityBar")->value();
            shownSpace = d.findChild<QComboBox*>("JpegColorSpace")->currentIndex();
            shownChroma = d.findChild<QComboBox*>("JpegSubsampling")->currentIndex();
            return int(QDialog::Accepted);
        };
        doc->Negative();
        frame.action("Save1")->trigger();
        QVERIFY2(std::abs(shownQuality - quality) <= 2, qPrintable(QString::number(shownQuality)));
        QCOMPARE(shownSpace, 2);
        QCOMPARE(shownChroma, subsampling);
        TImageIO back;
        back.LoadJpegFile(photo.toStdString());
        QVERIFY(!back.Aborting);
        QCOMPARE(int(back.Params.JpegColorSpace), 2);
        QVERIFY2(std::abs(back.Params.JpegQuality - quality) <= 2, qPrintable(QString::number(back.Params.JpegQuality)));
        QCOMPARE(back.Params.JpegSubsampling, subsampling);
        if (vt::test::HaveTool("identify")) {
            const QStringList got = QString::fromStdString(Identify("%Q|%[colorspace]|%[jpeg:sampling-factor]", photo)).split('|');
            QCOMPARE(got.size(), 3);
            QVERIFY2(std::abs(got[0].toInt() - quality) <= 2, qPrintable(got[0]));
            QCOMPARE(got[1], QString("sRGB"));
            QCOMPARE(got[2], factors);
        }
        // Save As > JPEG of a new picture opens with the page's defaults.
        frame.CreateDocument(DocumentOrigin::Blank);
        p.saveAnswer = dir.filePath("new.jpg");
        frame.SaveAs(SaveFormat::JPG);
        QCOMPARE(shownQuality, 50);
        QCOMPARE(shownSpace, 4);
    }

    // The live compressed size is the size of the file the save writes:
    // the colour profile and the EXIF block count; until the first real
    // figure the dialog says "estimating...".
    void liveSizeCountsProfileAndMetadata()
    {
        QFile icc("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
        if (!icc.open(QIODevice::ReadOnly))
            QSKIP("icc-profiles-free is not installed");
        const QByteArray profile = icc.readAll();
        QTemporaryDir dir;
        const QString photo = dir.filePath("profiled.jpg");
        {
            TImageIO io;
            io.LoadJpegFile(camera_.toStdString());
            QVERIFY(!io.Aborting);
            QVERIFY(!io.Params.ExifRaw.empty() || !io.Params.JpegMarkers.empty());
            io.Params.IccProfile.assign(profile.begin(), profile.end());
            io.SaveJpegFile(photo.toStdString());
            QVERIFY(!io.Aborting);
        }
        TestPrompts p;
        p.openAnswer = photo;
        TFrameForm frame(&p);
        frame.Open1Click();
        frame.Timer1Timer();
        TEditForm* doc = frame.ActiveEditForm();
        QVERIFY(doc);
        QVERIFY(!doc->ImageIO1.Params.IccProfile.empty());
        QString firstText, shown;
        p.onModal = [&](QDialog& d) {
            auto* dlg = static_cast<TSAVEparam*>(&d);
            firstText = dlg->CompressedSize->text();
            dlg->waitForPreview();
            shown = dlg->CompressedSize->text();
            return int(QDialog::Accepted);
        };
        p.saveAnswer = dir.filePath("out.jpg");
        frame.SaveAs(SaveFormat::JPG);
        QCOMPARE(firstText, QString::fromUtf8("estimating\u2026"));
        QCOMPARE(shown, QString("%1 bytes").arg(QFileInfo(p.saveAnswer).size()));
        QVERIFY(QFileInfo(p.saveAnswer).size() > profile.size());
    }

    // File > Save As asks for the name first, takes the format from its
    // extension and then shows that format's page; the caption and the
    // changed mark follow the new file. The Save as > format items do too.
    void saveAsTakesTheNameFirstAndTheCaptionFollows()
    {
        QTemporaryDir dir;
        TestPrompts p;
        p.openAnswer = camera_;
        TFrameForm frame(&p);
        frame.Open1Click();
        frame.Timer1Timer();
        TEditForm* doc = frame.ActiveEditForm();
        QStringList order;
        p.onModal = [&](QDialog& d) {
            order << "page " + static_cast<TSAVEparam&>(d).findChild<QTabWidget*>()->tabText(
                                    static_cast<TSAVEparam&>(d).findChild<QTabWidget*>()->currentIndex());
            return int(QDialog::Accepted);
        };
        struct Case {
            const char* answer;
            const char* written;
            const char* page; // empty: no page
        };
        const Case cases[] = {
            {"copy.png", "copy.png", "PNG"},
            {"copy.tiff", "copy.tiff", "TIFF"},
            {"plain", "plain.tif", "TIFF"}, // no extension: the current format
            {"grey.pgm", "grey.pgm", ""},
        };
        for (const Case& c : cases) {
            order.clear();
            doc->Negative();
            p.saveAnswer = dir.filePath(c.answer);
            QVERIFY(frame.action("SaveAs1")->shortcut() == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
            frame.action("SaveAs1")->trigger();
            QCOMPARE(order, *c.page ? QStringList({QString("page ") + c.page}) : QStringList());
            QCOMPARE(doc->caption(), dir.filePath(c.written));
            QVERIFY(!doc->isWindowModified());
            QVERIFY(QFile::exists(dir.filePath(c.written)));
        }
        // An extension of no format the editor writes: said, nothing written.
        doc->Negative();
        p.saveAnswer = dir.filePath("odd.xyz");
        frame.action("SaveAs1")->trigger();
        QCOMPARE(p.warnings.size(), 1);
        QVERIFY2(p.warnings[0].contains("the extension names no format"), qPrintable(p.warnings[0]));
        QVERIFY(!QFile::exists(p.saveAnswer));
        QVERIFY(doc->isWindowModified());
        QCOMPARE(doc->caption(), dir.filePath("grey.pgm"));
        // Save as > PNG: the page first, then the name; the caption follows.
        p.saveAnswer = dir.filePath("os.png");
        frame.SaveAs(SaveFormat::PNG);
        QCOMPARE(doc->caption(), dir.filePath("os.png"));
        QVERIFY(!doc->isWindowModified());
    }

    // File > Print and Printer Setup reach the print dialog; without a
    // printer the page becomes a PDF file and the user is told.
    void printCommandsWithoutPrinter()
    {
        if (TPrintForm::HavePrinter())
            QSKIP("a printer is installed here");
        TestPrompts p;
        p.openAnswer = camera_;
        TFrameForm frame(&p);
        frame.Open1Click();
        QStringList shown;
        p.onModal = [&](QDialog& d) {
            shown << d.windowTitle();
            return int(d.objectName() == "PrintForm" ? QDialog::Accepted : QDialog::Rejected);
        };
        frame.PrinterSetup1Click();
        QCOMPARE(p.warnings.size(), 1);
        QVERIFY(p.warnings[0].startsWith("No printer is installed."));
        p.saveAnswer = dir_.filePath("printed.pdf");
        frame.Print1Click();
        QCOMPARE(shown.last(), QString("Print"));
        QCOMPARE(p.warnings.last(), QString("No printer is installed. The page is printed to a PDF file instead."));
        QVERIFY(QFileInfo(p.saveAnswer).size() > 0);
    }

private:
    // The user opens the camera picture, confirms every dialog and saves
    // under |saveAs|.
    void AnswerSave(TestPrompts& p, const QString& saveAs) const
    {
        p.openAnswer = camera_;
        p.saveAnswer = saveAs;
        p.onModal = [](QDialog&) { return int(QDialog::Accepted); };
    }

    QTemporaryDir dir_;
    QString camera_;
};

QTEST_MAIN(SaveFileTest)
#include "savefile_test.moc"
