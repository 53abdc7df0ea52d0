// Dialog1's widgets are bound to the shell's options.
#include "converter/conversion/dialog1.h"
#include "converter/shell/shellstate.h"

#include <QButtonGroup>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace vt::converter;

namespace {

// Stands in for the user in every message box. Each text is appended to Texts in order, so a test
// checks the latest with Texts.back(), and every message is answered with Ok.
class NoPrompts : public Prompts {
public:
    std::vector<std::string> Texts;
    PromptAnswer Message(const std::string& text, PromptIcon, PromptButtons, const std::string&) override
    {
        Texts.push_back(text);
        return PromptAnswer::Ok;
    }
    // The folder and save-file pickers both return an empty path.
    std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
    std::string SaveFileName(const std::string&, const std::string&, const std::string&, const std::string&, int) override
    {
        return {};
    }
};

// Writes Formatsdata.dat into |folder|, with one record per fixed export extension, each named
// after its extension, and both counts set to 10. The dialog's lists below expect exactly those 10
// rows.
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

// A shell over a fresh program folder holding the format data.
struct ShellFixture {
    QTemporaryDir dir;
    std::unique_ptr<ConverterShell> shell;
    // The data file is written before the shell is built and loads its tables. Getdefault(true)
    // then sets the options, so each test starts from the default ticks, with GIF checked.
    ShellFixture()
    {
        WriteData(dir.path());
        shell = std::make_unique<ConverterShell>(dir.path().toStdString());
        shell->LoadFormatTables();
        shell->Getdefault(true);
    }
};

} // namespace

class Dialog1Test : public QObject {
    Q_OBJECT
private slots:
    // Builds the shell by hand, the same way ShellFixture does. The dialog is prepared for a
    // conversion with an image loaded and a 1024-pixel screen limit.
    void tabsListsAndButtons()
    {
        QTemporaryDir dir;
        WriteData(dir.path());
        ConverterShell shell(dir.path().toStdString());
        shell.LoadFormatTables();
        shell.Getdefault(true);
        NoPrompts prompts;
        Dialog1 dialog(shell, prompts);
        OptionsContext context;
        context.ForConversion = true;
        context.ImageLoaded = true;
        context.ScreenLimit = 1024;
        dialog.Prepare(context);

        // Tab captions are padded with spaces to eight characters, hence "Convert " and "JPG
        // ".
        QCOMPARE(dialog.Tabs->count(), 6);
        QCOMPARE(dialog.Tabs->tabText(0), QString("Convert "));
        QCOMPARE(dialog.Tabs->tabText(3), QString("JPG     "));
        QCOMPARE(dialog.ExportList->topLevelItemCount(), 10);
        // Column 1 holds the extension after two spaces. Row 1 is GIF, ticked by the defaults.
        QCOMPARE(dialog.ExportList->topLevelItem(1)->text(1), QString("  GIF"));
        QCOMPARE(dialog.ExportList->topLevelItem(1)->checkState(0), Qt::Checked);
        QCOMPARE(dialog.CommandButtons[3]->text(), QString("Exit"));

        // Ticking BMP in the list checks the table's entry.
        dialog.ExportList->topLevelItem(0)->setCheckState(0, Qt::Checked);
        // A ticked entry reads -1 in the shell's table, so the tick in the list goes straight
        // through to Tables.Export.
        QCOMPARE(shell.Tables.Export[0].Checked, int16_t(-1));

        // The import list fills when its page is first shown.
        QCOMPARE(dialog.ImportList->topLevelItemCount(), 0);
        // Switching to page 1 is what fills the import list; before that it has no rows.
        dialog.Tabs->setCurrentIndex(1);
        QCOMPARE(dialog.ImportList->topLevelItemCount(), 10);
        QCOMPARE(dialog.windowTitle(), QString("Conversion Options"));

        // An empty target folder keeps the dialog open on the Convert page.
        dialog.OutputFolderBox->setText("");
        // Button 2 with an empty target folder shows a warning and returns to page 0 instead of
        // saving.
        dialog.PressButton(2);
        QCOMPARE(prompts.Texts.back(), std::string("No Target Folder selected."));
        QCOMPARE(dialog.Tabs->currentIndex(), 0);

        dialog.OutputFolderBox->setText(dir.path());
        // With a folder set, the same button saves the defaults. The BMP tick made above now shows
        // in Settings.ExportChecked.
        dialog.PressButton(2);
        QCOMPARE(prompts.Texts.back(), std::string("Save as Default successfully."));
        QCOMPARE(shell.Settings.ExportChecked[0], int16_t(-1));
    }

    // A 2560 screen limit lets 1700 through but cuts a typed 5000 down to 2560. Each box then
    // shows the same value the shell holds.
    void typedCaptureSizesAreTakenWholeAndKeptWithinTheScreen()
    {
        ShellFixture fixture;
        ConverterShell& shell = *fixture.shell;
        NoPrompts prompts;
        Dialog1 dialog(shell, prompts);
        OptionsContext context;
        context.ScreenLimit = 2560;
        dialog.Prepare(context);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Selects the box's text, types over it and commits with Return. keyClicks sends one digit
        // at a time, so the value checked is the whole number, not a partial one such as 1 or 17.
        auto type = [&](QSpinBox* box, const char* text) {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, text);
            QTest::keyClick(box, Qt::Key_Return);
        };
        type(dialog.WidthBox, "1700");
        QCOMPARE(shell.Options.CaptureWidth, 1700);
        QCOMPARE(dialog.WidthBox->value(), 1700);
        type(dialog.HeightBox, "5000");
        QCOMPARE(shell.Options.CaptureHeight, 2560);
        QCOMPARE(dialog.HeightBox->value(), 2560);
    }

    void loadDefaultShowsTheStoredTicksBeforeSayingSo()
    {
        ShellFixture fixture;
        ConverterShell& shell = *fixture.shell;
        // Watching runs Seen just before the message is recorded, so the test can look at the list
        // at the moment the message appears.
        class Watching : public NoPrompts {
        public:
            std::function<void()> Seen;
            PromptAnswer Message(const std::string& text, PromptIcon i, PromptButtons b, const std::string& t) override
            {
                if (Seen)
                    Seen();
                return NoPrompts::Message(text, i, b, t);
            }
        } prompts;
        Dialog1 dialog(shell, prompts);
        OptionsContext context;
        context.ForConversion = true;
        context.ImageLoaded = true;
        context.ScreenLimit = 1024;
        dialog.Prepare(context);
        QTreeWidgetItem* gif = dialog.ExportList->topLevelItem(1);
        QCOMPARE(gif->checkState(0), Qt::Checked);
        // GIF is unticked, then button 1 loads the defaults. The tick must already be back on
        // screen when the success message is shown.
        gif->setCheckState(0, Qt::Unchecked);
        Qt::CheckState shown = Qt::Unchecked;
        prompts.Seen = [&] { shown = dialog.ExportList->topLevelItem(1)->checkState(0); };
        dialog.PressButton(1);
        QCOMPARE(prompts.Texts.back(), std::string("Load Default successfully."));
        QCOMPARE(shown, Qt::Checked);
    }
};

QTEST_MAIN(Dialog1Test)
#include "dialog1_test.moc"
