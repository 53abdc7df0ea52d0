// The options dialog's size and name controls, its presets, the lists under
// a dark palette, and the dialogs on a small scaled screen: a 2560 x 1440
// screen at scale 2 (1280 x 720 logical), set up before the application.
#include "converter/batch/progresswindow.h"
#include "converter/conversion/dialog1.h"
#include "converter/conversion/exportwriters.h"
#include "converter/conversion/presets.h"
#include "converter/shell/filelistview.h"
#include "converter/shell/folderbrowser.h"
#include "converter/shell/shellstate.h"
#include "converter/shell/tests/fakeprompts.h"

#include "codecs/imageio/stream.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QSignalSpy>
#include <QUrl>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <fstream>
#include <memory>

using namespace vt;
using namespace vt::converter;

namespace {

// Does the same as in the other options test: writes a Formatsdata.dat with one record per fixed
// export extension and both counts at 10, before any shell is built over |folder|.
void WriteData(const QString& folder)
{
    FormatData data;
    for (const std::string& ext : FixedExportExtensions()) {
        FormatRecord r;
        r.ImportExtension = FixedField(ext, 6);
        r.ExportFlagA = -1;
        r.ComponentFormatName = FixedField(ext, 6);
        r.FormatName = FixedField(ext + " image", 50, "//");
        r.Remark = FixedField("", 100, "//");
        data.Records.push_back(r);
    }
    data.ImportCount = 10;
    data.ExportCount = 10;
    const auto bytes = EncodeFormatData(data);
    QFile f(folder + "/Formatsdata.dat");
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

// Holds a temporary program folder with the format data, and a shell that has loaded its tables
// and defaults. The folder lives as long as the fixture.
struct ShellFixture {
    QTemporaryDir dir;
    std::unique_ptr<ConverterShell> shell;
    ShellFixture()
    {
        WriteData(dir.path());
        shell = std::make_unique<ConverterShell>(dir.path().toStdString());
        shell->LoadFormatTables();
        shell->Getdefault(true);
    }
};

// WCAG contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b)
{
    // Computes relative luminance as WCAG defines it. Each channel in 0..1 is linearised (divided
    // by 12.92 up to 0.03928, else raised to the power 2.4), then weighted 0.2126, 0.7152 and
    // 0.0722. The ratio (lighter + 0.05) / (darker + 0.05) runs from 1 to 21. For example, white
    // on (53, 53, 53) gives about 1.05 / 0.086, roughly 12.3.
    const auto lum = [](const QColor& c) {
        const auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// A dark palette: grey window, base and button colours with white text. A list that paints its own
// light background fails the contrast checks below.
QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    return p;
}

// Writes a |w| x |h| Rgb24 bitmap as PNG to |folder|/|name| through the native encoder and returns
// the path. The pixels are whatever Allocate leaves; only size and name are used.
std::string WritePng(const QString& folder, const QString& name, int w, int h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    TMemoryStream s;
    std::string error;
    EncodeNative(NativeFormat::Png, b, {}, s, error);
    const std::string path = (folder + "/" + name).toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    return path;
}

} // namespace

class SizeNameDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The screen is set up in main. 2560 x 1440 physical pixels at factor 2 give 1280 x 720
    // logical pixels and a device pixel ratio of 2.
    void theScreenIsSmallAndScaled()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(screen->geometry().size(), QSize(1280, 720));
        QCOMPARE(screen->devicePixelRatio(), 2.0);
    }

    // Every page of the options dialog and the run window fit the screen,
    // and the buttons under the pages can be reached.
    void dialogsFitTheScreen()
    {
        ShellFixture f;
        test::FakePrompts prompts;
        QWidget owner;
        // The owner covers the primary screen's available area, so the dialog is placed against a
        // window on that small screen.
        owner.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        Dialog1 dialog(*f.shell, prompts, &owner);
        OptionsContext context;
        context.ForConversion = true;
        context.ImageLoaded = true;
        dialog.Prepare(context);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect area = dialog.screen()->availableGeometry();
        // Only pages 0 to 3 are checked. Events are processed after each switch, so any resize the
        // page causes is done before the geometry is read.
        for (int tab : {0, 1, 2, 3}) {
            dialog.Tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            QVERIFY2(area.contains(dialog.geometry()),
                     qPrintable(QString("tab %1: %2 x %3").arg(tab).arg(dialog.width()).arg(dialog.height())));
            for (QPushButton* button : {dialog.CommandButtons[0], dialog.CommandButtons[3]}) {
                // Each button's rectangle is mapped into dialog coordinates and must lie inside
                // the dialog, so buttons 0 and 3 stay reachable on every page.
                const QRect inDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
                QVERIFY2(dialog.rect().contains(inDialog), qPrintable(button->text()));
            }
        }

        Dialogprogress progress(prompts);
        // The run window is placed in the same area and must stay inside it.
        progress.SetPlacement(area, 0);
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        QVERIFY(area.contains(progress.geometry()));
    }

    // Under a dark palette every list keeps the palette's text on a
    // background of the palette: no light grey behind white text.
    void listsTakeThePalettesColours()
    {
        const QPalette before = QApplication::palette();
        // The dark palette is set before any widget is built, so each widget starts from it. The
        // previous palette is put back at the end.
        QApplication::setPalette(DarkPalette());
        ShellFixture f;
        test::FakePrompts prompts;
        Dialog1 dialog(*f.shell, prompts);
        FileListView files;
        FolderBrowser browser(prompts);
        for (QWidget* list : std::initializer_list<QWidget*>{dialog.ExportList, dialog.ImportList, &files}) {
            const QPalette p = list->palette();
            // 7:1 is the WCAG enhanced contrast level. Each list's base must also equal the
            // application's Window colour, not a lighter shade of its own.
            QVERIFY2(Contrast(p.color(QPalette::Base), p.color(QPalette::Text)) >= 7.0, qPrintable(list->objectName()));
            QCOMPARE(p.color(QPalette::Base), QApplication::palette().color(QPalette::Window));
        }
        // The path box, drawn: its background is dark where the text is white.
        browser.resize(300, 400);
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        const QImage shot = browser.PathBox()->grab().toImage();
        // The pixel 40 from the right edge at half height is taken as the box's background.
        const QColor background = shot.pixelColor(shot.width() - 40, shot.height() / 2);
        QVERIFY2(Contrast(background, Qt::white) >= 7.0, qPrintable(background.name()));
        QApplication::setPalette(before);
    }

    // Resize and name controls edit the options; the example follows them.
    void sizeAndNameControls()
    {
        ShellFixture f;
        test::FakePrompts prompts;
        const std::string photo = WritePng(f.dir.path(), "Photo.png", 40, 30);
        Dialog1 dialog(*f.shell, prompts);
        OptionsContext context;
        context.FirstTicked = photo;
        dialog.Prepare(context);
        // KeepCase starts off, so the example name is lower case: Photo.png becomes photo.gif.
        QVERIFY(!dialog.KeepCaseBox->isChecked());
        // GIF and JPG are ticked by default: the example is the first of them.
        QCOMPARE(dialog.NameExampleLabel->text(), QString("photo.gif"));
        // Percent mode shows the percent box and hides the width box.
        dialog.ResizeModeBox->setCurrentIndex(int(ResizeMode::Percent));
        QVERIFY(dialog.ResizePercentBox->isVisibleTo(&dialog));
        QVERIFY(!dialog.ResizeWidthBox->isVisibleTo(&dialog));
        dialog.ResizePercentBox->setValue(50);
        // The 40 x 30 photo at 50 % is 20 x 15. With {format} as gif and {name} as photo, the
        // example reads gif/photo-20x15.gif.
        QTest::keyClicks(dialog.NamePatternBox, "{format}/{name}-{width}x{height}");
        QCOMPARE(dialog.NameExampleLabel->text(), QString("gif/photo-20x15.gif"));
        dialog.KeepCaseBox->setChecked(true);
        QCOMPARE(dialog.NameExampleLabel->text(), QString("gif/Photo-20x15.gif"));
        QCOMPARE(f.shell->Options.Resize.Mode, ResizeMode::Percent);
        QCOMPARE(f.shell->Options.Resize.Percent, 50);
        QCOMPARE(f.shell->Options.NamePattern, std::string("{format}/{name}-{width}x{height}"));
        // A broken pattern says why in the example and stops "OK".
        dialog.NamePatternBox->setText("{size}");
        // An unknown field puts the reason into the example text.
        QVERIFY(dialog.NameExampleLabel->text().contains("unknown field {size}"));
        // Both folders are set so the folder checks pass. Button 3 then stops at the pattern,
        // keeps the dialog open and names {size} in its message.
        f.shell->Options.OutputFolderBox = f.dir.path().toStdString();
        f.shell->Options.StartFolderBox = f.dir.path().toStdString();
        QCOMPARE(f.shell->PressOptionsButton(3, prompts, 1), ConverterShell::ButtonOutcome::StayOpen);
        QVERIFY(QString::fromStdString(prompts.Last()).contains("{size}"));
        // Saved with the defaults and read back at the next start.
        dialog.NamePatternBox->setText("{n:3}");
        f.shell->Savedefault(true);
        ConverterShell again(f.dir.path().toStdString());
        again.LoadFormatTables();
        again.Getdefault(true);
        QCOMPARE(again.Options.NamePattern, std::string("{n:3}"));
        QCOMPARE(again.Options.Resize.Percent, 50);
        QVERIFY(again.Options.KeepCase);
    }

    // Files and folders dropped from a file manager reach the window; rows
    // of other folders can be added to the list.
    void dropOnTheList()
    {
        QTemporaryDir dir;
        const std::string a = WritePng(dir.path(), "a.png", 4, 4);
        QDir(dir.path()).mkpath("other");
        const std::string b = WritePng(dir.path() + "/other", "b.png", 4, 4);
        FileListView list;
        list.resize(400, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QSignalSpy dropped(&list, &FileListView::PathsDropped);
        QMimeData data;
        // The drag carries one file and one folder as local-file URLs. The enter event must be
        // accepted for the drop to follow.
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(dir.path() + "/other")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &drop);
        // A single PathsDropped signal carries both paths as one string list, in the order
        // dropped.
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped[0][0].toStringList(), QStringList({QString::fromStdString(a), dir.path() + "/other"}));
        // Text without files is not taken.
        QMimeData text;
        text.setText("hello");
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &refused);
        QVERIFY(!refused.isAccepted());

        // AddFiles returns how many rows it added. a and b are added but the missing none.png is
        // not, so the result is 2.
        QCOMPARE(list.Model().AddFiles({QString::fromStdString(a), QString::fromStdString(b), dir.path() + "/none.png"}), 2);
        // b is listed already, so nothing is added and b keeps row 1, after a.
        QCOMPARE(list.Model().AddFiles({QString::fromStdString(b)}), 0); // listed already
        QCOMPARE(list.Model().RowOf(QString::fromStdString(b)), 1);
    }

    // A preset is saved under the name typed, listed, and picking it puts
    // its formats and options back.
    void presetsSavedAndPicked()
    {
        ShellFixture f;
        test::FakePrompts prompts;
        Dialog1 dialog(*f.shell, prompts);
        // Uses a default context. The fresh program folder holds no presets yet, so the preset box
        // starts empty.
        dialog.Prepare({});
        QCOMPARE(dialog.PresetBox->count(), 0);
        dialog.ResizeModeBox->setCurrentIndex(int(ResizeMode::LongEdge));
        dialog.ResizeLongEdgeBox->setValue(1200);
        dialog.NamePatternBox->setText("{date}/{name}");
        // The text in the box's edit field is the name saved, and the file appears as
        // presets/web.preset under the program folder.
        dialog.PresetBox->setEditText("web");
        QTest::mouseClick(dialog.SavePresetButton, Qt::LeftButton);
        QCOMPARE(dialog.PresetBox->count(), 1);
        QVERIFY(QFile::exists(f.dir.path() + "/presets/web.preset"));

        // Other options, then the preset again.
        dialog.ResizeModeBox->setCurrentIndex(int(ResizeMode::None));
        dialog.NamePatternBox->clear();
        for (auto& format : f.shell->Tables.Export)
            format.Checked = kFalse;
        dialog.PresetBox->setCurrentIndex(0);
        // Qt emits textActivated only for a user's pick, not for setCurrentIndex, so the test
        // emits it by hand.
        emit dialog.PresetBox->textActivated("web");
        QCOMPARE(dialog.ResizeModeBox->currentIndex(), int(ResizeMode::LongEdge));
        QCOMPARE(dialog.ResizeLongEdgeBox->value(), 1200);
        QCOMPARE(dialog.NamePatternBox->text(), QString("{date}/{name}"));
        // The preset puts back exactly the two default ticks, GIF and JPG, both in the table and
        // in the list.
        QCOMPARE(f.shell->Tables.ExportEntry(2)->Checked, kTrue); // GIF
        QCOMPARE(f.shell->Tables.ExportEntry(3)->Checked, kTrue); // JPG
        int ticked = 0;
        for (int r = 0; r < dialog.ExportList->topLevelItemCount(); ++r)
            ticked += dialog.ExportList->topLevelItem(r)->checkState(0) == Qt::Checked;
        QCOMPARE(ticked, 2);

        // A bad name is refused with the reason.
        dialog.PresetBox->setEditText("../up");
        QTest::mouseClick(dialog.SavePresetButton, Qt::LeftButton);
        QVERIFY(QString::fromStdString(prompts.Last()).contains("preset name"));
        QCOMPARE(int(ListPresets(f.dir.path().toStdString()).size()), 1);
    }
};

int main(int argc, char** argv)
{
    // A 2560 x 1440 screen at scale 2 is 1280 x 720 logical pixels.
    QTemporaryDir config;
    // The screen layout goes into a JSON file that the offscreen platform reads through its
    // configfile option. dpr is 1 there; the factor 2 comes from QT_SCALE_FACTOR.
    const QString file = config.path() + "/screens.json";
    QFile json(file);
    json.open(QIODevice::WriteOnly);
    json.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 2560, "height": 1440,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    json.close();
    // Both variables are read when QApplication starts, so they are set before it is built.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    SizeNameDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sizename_dialog_test.moc"
