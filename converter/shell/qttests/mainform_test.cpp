// The main window clicked through as a person would: open a folder of real
// files, tick some, pick one and see it in both previews, crop a selection
// into the export preview and undo it, meet broken files, delete to the
// wastebasket, drop a file on the window.
#include "converter/conversion/dialog1.h"
#include "converter/conversion/imagewidget.h"
#include "converter/shell/filelistview.h"
#include "converter/shell/folderbrowser.h"
#include "codecs/lzw/lzw.h"
#include "converter/batch/extformats.h"
#include "converter/batch/progresswindow.h"
#include "converter/shell/mainform.h"
#include "converter/shell/shellstate.h"
#include "converter/shell/startup.h"
#include "converter/shell/tests/fakeprompts.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

using namespace vt::converter;
using vt::converter::test::FakePrompts;

namespace {

// Returns the first action anywhere under root whose text equals text exactly, its & mnemonic
// included, or null when none does.
QAction* FindAction(QWidget* root, const QString& text)
{
    for (QAction* a : root->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Reads a status label by object name; a missing label gives "<no name>", so a comparison fails
// with a readable value instead of crashing.
QString Panel(MainForm& form, const char* name)
{
    auto* label = form.findChild<QLabel*>(name);
    return label ? label->text() : QString("<no %1>").arg(name);
}

} // namespace

// Each private slot is one scenario, and QtTest runs them in declaration order. They all share the
// temporary home that initTestCase builds once, so files written by one scenario are still there
// for the ones after it.
class MainFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    // The one folder MainForm is built on; every file the window looks for is put here.
    QString program_;
    // Holds the test pictures; the space and the non-ASCII letters in its name go through the
    // local 8-bit path conversions.
    QString pictures_;

    // Saves a w by h gradient in the format the name's suffix picks: red grows with x and green
    // with y, e.g. x 320 of 640 gives red 127. A failed save ends only this helper, through
    // QVERIFY.
    void WriteImage(const QString& name, int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
        QVERIFY(image.save(pictures_ + "/" + name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        // Installed before any window is built; the Photoshop preview check later relies on it.
        UseExtLibrary(&MagickExtLibrary());
        // Home and the XDG data and config folders point into the temporary folder, so whatever
        // the windows write under them, the wastebasket included, stays there.
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home_.path() + "/.local/share").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toLocal8Bit());
        program_ = home_.path() + "/program";
        pictures_ = home_.path() + "/Pictures ÄÖ";
        QVERIFY(QDir().mkpath(program_));
        QVERIFY(QDir().mkpath(pictures_ + "/sub folder"));
        // Copied in because the one-folder constructor looks for every program file in program_.
        QVERIFY(QFile::copy(VT_FORMATSDATA_FILE, program_ + "/Formatsdata.dat"));
        // Not the first run: no associations or update dialog at start-up.
        const std::string flags = (program_ + "/associateupdate.src").toStdString();
        // Both flags are written into the program folder at their fixed offsets before any start.
        QVERIFY(WriteAssociateUpdateFlag(flags, kUpdateFlagOffset, 0));
        QVERIFY(WriteAssociateUpdateFlag(flags, kFirstRunFlagOffset, 1));
        // The names sort a, b, c, so list order can be checked; the spaces and the two dots in a
        // name test how names and suffixes are read.
        WriteImage("b photo.bmp", 640, 400);
        WriteImage("a small.png", 40, 30);
        WriteImage("c.two.dots.png", 20, 20);
        // A zero-byte JPEG name, a PNG cut to its first 60 bytes and a text file give two
        // unreadable pictures and one non-picture.
        QFile empty(pictures_ + "/empty.jpg");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QFile png(pictures_ + "/a small.png");
        QVERIFY(png.open(QIODevice::ReadOnly));
        QFile truncated(pictures_ + "/truncated.png");
        QVERIFY(truncated.open(QIODevice::WriteOnly));
        truncated.write(png.read(60));
        truncated.close();
        QFile text(pictures_ + "/notes.txt");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        // QFile::link takes the target first: broken.png becomes a link to missing.png, which
        // never exists, so the row is listed but cannot be read.
        QVERIFY(QFile::link(pictures_ + "/missing.png", pictures_ + "/broken.png"));
    }

    void browsesTicksPreviewsCropsAndUndoes()
    {
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        // false: no hand-over is pending.
        QVERIFY(form.Start(false));
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // At start no image command can be used.
        QVERIFY(!FindAction(&form, "Convert &current image")->isEnabled());

        // GoToFolder must move the tree's current item and the path box too, not just the list.
        form.GoToFolder(pictures_);
        QCOMPARE(form.CurrentFolder(), pictures_);
        auto* tree = form.findChild<QTreeWidget*>("TreeViewS");
        QVERIFY(tree->currentItem());
        QCOMPARE(tree->currentItem()->text(0), QFileInfo(pictures_).fileName());
        QCOMPARE(form.findChild<QComboBox*>("ImageComboPath")->currentText(), pictures_);

        // The graphics filter lists the pictures (broken ones too) in name order.
        QStringList names;
        for (const QString& p : form.ListedPaths())
            names << QFileInfo(p).fileName();
        // Six names: notes.txt is left out by the graphics filter, and "sub folder" is not a file.
        QCOMPARE(names, (QStringList{"a small.png", "b photo.bmp", "broken.png", "c.two.dots.png", "empty.jpg",
                                     "truncated.png"}));
        auto* list = form.findChild<FileListView*>("ListViewFile");
        // The type column fills in after the listing, so the test waits until no type is pending.
        QTRY_VERIFY(!list->Model().TypesPending());
        QCOMPARE(list->Model().index(0, 1).data().toString(), QString("PNG image"));
        QVERIFY(list->model()->headerData(0, Qt::Horizontal).toString().contains("File Name"));
        QVERIFY(Panel(form, "StatusBarSfile0").startsWith("Total 6 Files ("));

        // Ticks drive the summary and the commands.
        QVERIFY(list->model()->setData(list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(list->model()->setData(list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(form.TickedPaths(), (QStringList{pictures_ + "/a small.png", pictures_ + "/b photo.bmp"}));
        QVERIFY(Panel(form, "StatusBarSfile1").startsWith(" 2 Files Selected ("));
        QVERIFY(FindAction(&form, "Delete &Files")->isEnabled());
        // Select All ticks all six rows and then has nothing left to do, so its action is
        // disabled.
        FindAction(&form, "Select &All")->trigger();
        QCOMPARE(form.TickedCount(), 6);
        QVERIFY(!FindAction(&form, "Select &All")->isEnabled());
        QVERIFY(!form.findChild<QAction*>("Imagetool12")->isEnabled());
        FindAction(&form, "&Cancel Selection")->trigger();
        QCOMPARE(form.TickedCount(), 0);

        // Picking a file shows it in both previews.
        QVERIFY(list->SelectPath(pictures_ + "/b photo.bmp"));
        QCOMPARE(form.CurrentFilePath(), pictures_ + "/b photo.bmp");
        QCOMPARE(form.ImportImage()->Component().ImageWidth(), 640);
        QCOMPARE(form.ExportImage()->Component().ImageHeight(), 400);
        QCOMPARE(Panel(form, "LabelSize"), QString("Size : 640 x 400"));
        QCOMPARE(Panel(form, "StatusBarSfile2"), QString("Current File = b photo.bmp"));
        QVERIFY(FindAction(&form, "Convert &current image")->isEnabled());
        QVERIFY(FindAction(&form, "&Copy to Clipboard")->isEnabled());

        // A drag in the import preview crops the export preview, and the
        // user's clipboard is left alone.
        QApplication::clipboard()->setText("the user's own text");
        TImageComponentWidget* import = form.ImportImage();
        import->setZoom(100);
        import->setScrollPosition(QPoint(0, 0));
        // A fixed zoom and scroll origin keep bitmapToView stable. The drag spans bitmap x 10 to
        // 49, 40 pixels, and the width check allows one pixel of rounding.
        const QPoint from = import->bitmapToView(QPointF(10, 20)).toPoint() + QPoint(1, 1);
        const QPoint to = import->bitmapToView(QPointF(49, 59)).toPoint() + QPoint(1, 1);
        QTest::mousePress(import->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(import->viewport(), to);
        QTest::mouseRelease(import->viewport(), Qt::LeftButton, {}, to);
        const int cropW = form.ExportImage()->Component().ImageWidth();
        QVERIFY(std::abs(cropW - 40) <= 1);
        // The crop goes through the window's own board, so the text put on the system clipboard is
        // still there.
        QCOMPARE(QApplication::clipboard()->text(), QString("the user's own text"));
        QVERIFY(form.findChild<QAction*>("Imagetool8")->isEnabled());

        // Undo brings the whole picture back.
        FindAction(&form, "Undo")->trigger();
        // One undo step brings back the full 640-pixel width in the export preview.
        QCOMPARE(form.ExportImage()->Component().ImageWidth(), 640);

        // A truncated file and an empty one say why and enable nothing.
        for (const char* broken : {"truncated.png", "empty.jpg", "broken.png"}) {
            // Three kinds of failure: cut-off data, no data and a dangling link. Each must empty
            // the import preview, write "name: reason" to the status text and leave the image
            // commands disabled.
            QVERIFY(list->SelectPath(pictures_ + "/" + broken));
            QCOMPARE(form.ImportImage()->Component().ImageWidth(), 0);
            QVERIFY2(form.StatusText().startsWith(QString(broken) + ": "), qPrintable(form.StatusText()));
            // More characters than the name plus ": " means an actual reason follows.
            QVERIFY(form.StatusText().size() > int(strlen(broken)) + 2);
            QVERIFY(!FindAction(&form, "Convert &current image")->isEnabled());
            QVERIFY(!FindAction(&form, "&Reload")->isEnabled());
        }
        // A file that goes away between listing and loading.
        QVERIFY(QFile::copy(pictures_ + "/a small.png", pictures_ + "/vanishing.png"));
        form.RefreshCommandStates();
        FindAction(&form, "Refresh")->trigger();
        QVERIFY(QFile::remove(pictures_ + "/vanishing.png"));
        QVERIFY(list->SelectPath(pictures_ + "/vanishing.png"));
        QVERIFY2(form.StatusText().startsWith("vanishing.png: "), qPrintable(form.StatusText()));
        QVERIFY(!FindAction(&form, "Convert &current image")->isEnabled());
        // Load failures are reported only in the status bar; none of the cases above opened a
        // message box.
        QVERIFY(prompts.Messages.empty()); // no dialog storm

        // Collapse empties the list; choosing the folder again lists it.
        FindAction(&form, "&Collapse")->trigger();
        // After Collapse the list is empty; making the folder's tree item current again lists its
        // six pictures.
        QVERIFY(form.ListedPaths().isEmpty());
        // MatchRecursive also searches below the top level, where the pictures folder sits.
        tree->setCurrentItem(tree->findItems(QFileInfo(pictures_).fileName(), Qt::MatchExactly | Qt::MatchRecursive).value(0));
        QCOMPARE(form.ListedPaths().size(), 6);

        // The list filter shows every file; the folder menu item goes back.
        FindAction(&form, "List All Files")->trigger();
        // "List All Files" shows the text file; "List All Graphics Files" hides it again.
        QVERIFY(form.ListedPaths().contains(pictures_ + "/notes.txt"));
        FindAction(&form, "List All Graphics Files")->trigger();
        QVERIFY(!form.ListedPaths().contains(pictures_ + "/notes.txt"));
        // close goes through the window's closeEvent before form is destroyed at the end of the
        // scope.
        form.close();
    }

    void pasteFillsBothPreviewsAndLeavesOnlyCurrentConversion()
    {
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        form.GoToFolder(pictures_);
        // A red 33 by 22 image is put on the system clipboard.
        QImage picture(33, 22, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QApplication::clipboard()->setImage(picture);
        // Refreshed by hand so the paste command's enabled state is read after the clipboard
        // changed.
        form.RefreshCommandStates();
        QAction* paste = form.findChild<QAction*>("Imagetool7");
        QVERIFY(paste->isEnabled());
        paste->trigger();
        QCOMPARE(form.ImportImage()->Component().ImageWidth(), 33);
        QCOMPARE(form.ExportImage()->Component().ImageWidth(), 33);
        QVERIFY(FindAction(&form, "Convert &current image")->isEnabled());
        // A pasted image has no file, so only the current-image conversion is offered and
        // CurrentFilePath is empty.
        QVERIFY(!FindAction(&form, "Convert &all graphics files")->isEnabled());
        QVERIFY(form.CurrentFilePath().isEmpty());

        // "Copy to Clipboard" puts the export image there.
        QApplication::clipboard()->clear();
        FindAction(&form, "&Copy to Clipboard")->trigger();
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(33, 22));
        form.close();
    }

    void deletingGoesToTheWastebasketAndNoOnlyTakesRowsOff()
    {
        // Two fresh 8 by 8 files are used, so deleting them leaves the earlier pictures for the
        // later scenarios.
        WriteImage("to trash.png", 8, 8);
        WriteImage("keep.png", 8, 8);
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        form.GoToFolder(pictures_);
        auto* list = form.findChild<FileListView*>("ListViewFile");
        // RowOf gives a negative row for a path that is not listed; the tick is set on the model
        // directly, without a click.
        auto tick = [&](const QString& name) {
            const int row = list->Model().RowOf(pictures_ + "/" + name);
            QVERIFY(row >= 0);
            list->Model().SetTicked(row, true);
        };

        tick("keep.png");
        // The fake answers the delete question with No: the row goes, the file stays on disk, and
        // the user is told so.
        prompts.Answers = {PromptAnswer::No};
        form.findChild<QAction*>("Imagetool5")->trigger();
        QCOMPARE(prompts.Messages.at(0).Text, std::string("Do you want to delete the selected file from your disk?"));
        QCOMPARE(prompts.Last(), std::string("The selected file has been deleted from above File List."));
        QVERIFY(QFile::exists(pictures_ + "/keep.png"));
        QVERIFY(!form.ListedPaths().contains(pictures_ + "/keep.png"));

        prompts.Messages.clear();
        tick("to trash.png");
        // Yes moves the ticked file to the wastebasket and takes its row out of the list.
        prompts.Answers = {PromptAnswer::Yes};
        FindAction(&form, "Delete &Files")->trigger();
        QCOMPARE(prompts.Messages.at(0).Text, std::string("Move the files selected to the Trash?"));
        QVERIFY(!QFile::exists(pictures_ + "/to trash.png"));
        // Under the freedesktop trash layout the moved file lands in Trash/files below
        // XDG_DATA_HOME, which initTestCase pointed into the temporary home.
        QVERIFY(QFile::exists(home_.path() + "/.local/share/Trash/files/to trash.png"));
        QVERIFY(!form.ListedPaths().contains(pictures_ + "/to trash.png"));
        form.close();
    }

    void droppedFileBecomesCurrentFolderAndFile()
    {
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(pictures_ + "/a small.png")});
        // A drag carrying one file URL must be accepted on enter; the drop then makes the file's
        // folder and the file current, and it loads at 40 pixels wide.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        QCOMPARE(form.CurrentFolder(), pictures_);
        QCOMPARE(form.CurrentFilePath(), pictures_ + "/a small.png");
        QCOMPARE(form.ImportImage()->Component().ImageWidth(), 40);
        form.close();
    }

    // A second start without arguments leaves a hand-over without a file;
    // the running window comes back from the task bar by itself.
    void secondStartRaisesTheRunningWindow()
    {
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        form.showMinimized();
        QTRY_VERIFY(form.isMinimized());
        // A hand-over with an empty file name only asks the running window to come forward; up to
        // 10 s is allowed for the window to notice it.
        QVERIFY(WriteHandoverFile(form.Shell().Values.CacheFolder, ""));
        QTRY_VERIFY_WITH_TIMEOUT(!form.isMinimized(), 10000);
        QVERIFY(form.isVisible());
        QVERIFY(prompts.Messages.empty());
        form.close();
    }

    void typedPathNewFolderAndHistoryAcrossStarts()
    {
        {
            FakePrompts prompts;
            MainForm form(program_.toStdString(), prompts);
            QVERIFY(form.Start(false));
            auto* box = form.findChild<QComboBox*>("ImageComboPath");
            // The trailing slash is dropped: the current folder becomes ".../sub folder".
            box->setEditText(pictures_ + "/sub folder/");
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            QCOMPARE(form.CurrentFolder(), pictures_ + "/sub folder");
            // An unknown path is reported, and the current folder stays as it was.
            box->setEditText("/no/such/folder");
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            QCOMPARE(prompts.Last(), std::string("Cannot switch to /no/such/folder"));
            QCOMPARE(form.CurrentFolder(), pictures_ + "/sub folder");

            // A new folder must get a name of its own.
            auto* tree = form.findChild<QTreeWidget*>("TreeViewS");
            // The new folder starts with a placeholder name open for editing; pressing Return
            // keeps that name, which is refused, and the editor opens again.
            form.CreateNewFolder();
            QTreeWidgetItem* item = tree->currentItem();
            QCOMPARE(item->text(0), QString("New Folder ???"));
            auto* editor = tree->findChild<QLineEdit*>();
            QVERIFY(editor);
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_COMPARE(prompts.Last(), std::string("Folder Name has existed or invalid."));
            // The assignment inside QTRY_VERIFY waits until a fresh editor exists and keeps it for
            // the next step.
            QTRY_VERIFY(editor = tree->findChild<QLineEdit*>());
            editor->setText("Made Here");
            QTest::keyClick(editor, Qt::Key_Return);
            // A proper name creates the folder on disk and makes it the current folder.
            QTRY_VERIFY(QFileInfo(pictures_ + "/sub folder/Made Here").isDir());
            QCOMPARE(form.CurrentFolder(), pictures_ + "/sub folder/Made Here");
            form.close();
        }
        // The next start opens the last folder and remembers the path box.
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        // The second start comes back to the last folder, and the path box still lists the folder
        // typed earlier.
        QCOMPARE(form.CurrentFolder(), pictures_ + "/sub folder/Made Here");
        auto* box = form.findChild<QComboBox*>("ImageComboPath");
        QVERIFY(box->findText(pictures_ + "/sub folder") >= 0);
        form.close();
    }

    void filesWrittenIntoTheFolderAppearWithoutLosingTheWork()
    {
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        form.GoToFolder(pictures_);
        auto* list = form.findChild<FileListView*>("ListViewFile");
        list->Model().SetTicked(list->Model().RowOf(pictures_ + "/a small.png"), true);
        QVERIFY(list->SelectPath(pictures_ + "/b photo.bmp"));
        QVERIFY(form.ExportImage()->Component().Negative());
        // Marks the image as changed, so the check afterwards can see that the flag survives the
        // relisting.
        form.Undo().MarkChanged();
        WriteImage("written later.png", 12, 12);
        // No manual refresh: the poll waits for the folder watch to list the new file. Ticks,
        // current file, export width and the dirty flag must all stay as they were.
        QTRY_VERIFY(form.ListedPaths().contains(pictures_ + "/written later.png"));
        QCOMPARE(form.TickedPaths(), QStringList{pictures_ + "/a small.png"});
        QCOMPARE(form.CurrentFilePath(), pictures_ + "/b photo.bmp");
        QCOMPARE(form.ExportImage()->Component().ImageWidth(), 640);
        QVERIFY(form.Undo().ImageDirty);
        form.close();
    }

    // The most common road: tick files without clicking a row, press
    // "Convert", then "Convert Now"; the ticked files are converted, and a
    // file whose name lies about its content is read by its content.
    void tickedFilesConvertWithoutARowClicked()
    {
        vt::InstallDefaultCoders(); // GIF's LZW coder, as the program installs it
        // A folder of its own, so only these files take part in the run.
        const QString folder = home_.path() + "/ticked only";
        const QString out = home_.path() + "/converted here";
        QVERIFY(QDir().mkpath(folder));
        for (const char* name : {"one.png", "two.bmp", "three.png", "not ticked.png"}) {
            QImage image(24, 16, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(folder + "/" + name));
        }
        // A GIF under a PNG name: 1 x 1, a two-colour global palette, one
        // LZW-coded pixel.
        const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                                     0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
        // The GIF bytes go under a .png name; the file is not ticked, so only the later preview
        // reads it.
        QFile lying(folder + "/actually_gif.png");
        QVERIFY(lying.open(QIODevice::WriteOnly));
        lying.write(reinterpret_cast<const char*>(gif), sizeof gif);
        lying.close();

        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        form.GoToFolder(folder);
        auto* list = form.findChild<FileListView*>("ListViewFile");
        for (const char* name : {"one.png", "three.png", "two.bmp"})
            list->Model().SetTicked(list->Model().RowOf(folder + "/" + name), true);
        // No row was clicked: nothing is current and nothing is loaded, so Convert must work from
        // the ticks alone.
        QVERIFY(form.CurrentFilePath().isEmpty());
        QVERIFY(!form.ImageLoaded);

        bool convertNowShown = false;
        // Queued before the click, it checks the dialog and its scope, sets the output folder and
        // presses "Convert Now". When that button is hidden it presses button 3 instead, and the
        // check on convertNowShown after the click then fails.
        QTimer::singleShot(0, [&] {
            auto* dialog = form.findChild<Dialog1*>("Dialog1");
            QVERIFY(dialog && dialog->isVisible());
            convertNowShown = dialog->CommandButtons[0]->isVisible();
            QCOMPARE(dialog->ScopeGroup->checkedId(), 1); // "Selected Files"
            dialog->OutputFolderBox->setText(out);
            dialog->PressButton(convertNowShown ? 0 : 3);
        });
        QTest::mouseClick(form.findChild<QPushButton*>("CommandConvert"), Qt::LeftButton);
        QVERIFY(convertNowShown);
        auto* progress = form.findChild<Dialogprogress*>("Dialogprogress");
        QVERIFY(progress);
        // Waits up to 20 s for the run to end, which shows as the button reading "Done".
        QTRY_COMPARE_WITH_TIMEOUT(progress->Button()->text(), QString("Done"), 20000);
        // Three ticked files times two targets: 3 converted and 6 created, one, two and three each
        // as .gif and .jpg.
        QCOMPARE(progress->Label(0)->text(), QString("3 files converted."));
        QCOMPARE(progress->Label(1)->text(), QString("6 files created."));
        for (const char* name : {"one", "two", "three"})
            for (const char* ext : {".gif", ".jpg"})
                QVERIFY2(QFileInfo::exists(out + "/" + name + ext), name);
        QVERIFY(!QFileInfo::exists(out + "/not ticked.gif"));
        // The progress window lies wholly on the screen of the main window.
        QVERIFY(form.screen()->availableGeometry().contains(progress->frameGeometry()));
        progress->close();

        // The preview reads the lying name by its content, as the run does.
        QVERIFY(list->SelectPath(folder + "/actually_gif.png"));
        QCOMPARE(form.ImportImage()->Component().ImageWidth(), 1);
        QVERIFY2(form.StatusText().isEmpty(), qPrintable(form.StatusText()));

        // A format only the extended library reads (Photoshop) previews too.
        if (!QStandardPaths::findExecutable("convert").isEmpty()) {
            QCOMPARE(QProcess::execute("convert", {"-size", "30x20", "xc:orange", folder + "/layers.psd"}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(list->SelectPath(folder + "/layers.psd"), 10000);
            QCOMPARE(form.ImportImage()->Component().ImageWidth(), 30);
            QCOMPARE(form.ImportImage()->Component().ImageHeight(), 20);
            QVERIFY2(form.StatusText().isEmpty(), qPrintable(form.StatusText()));
        }

        // With nothing ticked and no picture shown the user is told so.
        FindAction(&form, "&Cancel Selection")->trigger();
        // With the ticks cleared and the home folder shown, nothing is ticked or current when
        // Convert is pressed.
        form.GoToFolder(home_.path());
        prompts.Messages.clear();
        prompts.Answers = {PromptAnswer::No};
        QTest::mouseClick(form.findChild<QPushButton*>("CommandConvert"), Qt::LeftButton);
        QCOMPARE(prompts.Last(), std::string("No graphics file selected.\n\nContinue any way?"));
        form.close();
    }

    // A change in the parent of the folder shown (a file or folder made
    // there by another program, or a conversion into it) refreshes the
    // tree; the folder shown, its ticks and the picture stay.
    void changeInTheParentFolderKeepsTheFolderShown()
    {
        const QString parent = home_.path() + "/par";
        // pics sits inside par, and the changes are made in par while pics is shown.
        const QString shown = parent + "/pics";
        QVERIFY(QDir().mkpath(shown));
        for (const char* name : {"a.png", "b.png"}) {
            QImage image(30, 20, QImage::Format_RGB32);
            image.fill(Qt::blue);
            QVERIFY(image.save(shown + "/" + name));
        }
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        form.GoToFolder(shown);
        auto* list = form.findChild<FileListView*>("ListViewFile");
        list->Model().SetTicked(list->Model().RowOf(shown + "/b.png"), true);
        QVERIFY(list->SelectPath(shown + "/a.png"));
        QVERIFY(form.ImageLoaded);

        // A file and a folder are made in the parent, not in pics, as another program would.
        QFile download(parent + "/download.part");
        QVERIFY(download.open(QIODevice::WriteOnly));
        download.write("data");
        download.close();
        QVERIFY(QDir().mkdir(parent + "/new sibling"));
        auto* tree = form.findChild<QTreeWidget*>("TreeViewS");
        // The tree refresh counts as done once the new sibling folder shows up in it.
        QTRY_VERIFY(!tree->findItems("new sibling", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        // Half a second lets the list's own refresh settle before the checks that nothing was
        // lost.
        QTest::qWait(500); // the list's own refresh settles
        QCOMPARE(form.CurrentFolder(), shown);
        QCOMPARE(tree->currentItem()->text(0), QString("pics"));
        QCOMPARE(form.TickedPaths(), QStringList{shown + "/b.png"});
        QCOMPARE(form.CurrentFilePath(), shown + "/a.png");
        QVERIFY(form.ImageLoaded);
        QVERIFY(FindAction(&form, "&Reload")->isEnabled());
        form.close();
    }

    void everyCommandOfTheOtherPartsAnswers()
    {
        FakePrompts prompts;
        MainForm form(program_.toStdString(), prompts);
        QVERIFY(form.Start(false));
        form.GoToFolder(pictures_);
        auto* list = form.findChild<FileListView*>("ListViewFile");
        QVERIFY(list->SelectPath(pictures_ + "/a small.png"));
        // Each command opens a window of its own (closed here at once).
        // (Convert current image is tested on its own below.)
        const QStringList commands = {"&File Associations", "&Live Update", "View Import Image in a New Window",
                                      "Re&size", "Colorize"};
        // Each command must open some top-level window: a 20 ms timer closes any visible one
        // except the form, menus and the splash, and marks it as seen.
        for (const QString& text : commands) {
            prompts.Messages.clear();
            QAction* a = FindAction(&form, text);
            QVERIFY2(a, qPrintable(text));
            bool opened = false;
            QTimer closer;
            connect(&closer, &QTimer::timeout, [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != &form && w->isVisible() && !w->inherits("QMenu") && w->objectName() != "ConverterSplash") {
                        opened = true;
                        w->close();
                    }
            });
            closer.start(20);
            a->trigger();
            // A busy machine may take a while to show the window.
            QTRY_VERIFY2_WITH_TIMEOUT(opened, qPrintable(text), 10000);
            closer.stop();
        }
        // The conversion commands work: the current image goes to the
        // ticked targets (GIF and JPG by default) in the output folder.
        vt::InstallDefaultCoders(); // GIF's LZW coder, as the program installs it
        // "a small.png" is current, so the run converts that one file to the two default targets:
        // 1 converted, 2 created.
        FindAction(&form, "Convert &current image")->trigger();
        auto* progress = form.findChild<Dialogprogress*>("Dialogprogress");
        QVERIFY(progress);
        QTRY_COMPARE_WITH_TIMEOUT(progress->Button()->text(), QString("Done"), 20000);
        QCOMPARE(progress->FileList()->topLevelItemCount(), 1);
        QVERIFY2(progress->FileList()->topLevelItem(0)->text(1).startsWith("converted to "),
                 qPrintable(progress->FileList()->topLevelItem(0)->text(1)));
        QCOMPARE(progress->Label(0)->text(), QString("1 file converted."));
        QCOMPARE(progress->Label(1)->text(), QString("2 files created."));
        // The toolbar carries 13 actions, and each must have an icon; a failure names the action
        // by its tooltip.
        QCOMPARE(form.findChild<QToolBar*>("ImagetoolStrip")->actions().size(), 13);
        for (QAction* a : form.findChild<QToolBar*>("ImagetoolStrip")->actions())
            QVERIFY2(!a->icon().isNull(), qPrintable(a->toolTip()));
        form.close();
    }
};

// QTEST_MAIN builds the QApplication the windows need and runs the slots above in order.
QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
