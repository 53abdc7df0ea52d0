/*
 * Tests ConverterShell against a temporary program folder that holds a generated format data file
 * but no settings file at the start. The Shell fixture writes that data file and loads the format
 * tables. Each test then calls Getdefault, or builds a second shell on the same folder, before
 * checking the result. The tests cover creating vt50.cfg on the first load and rebuilding the
 * counts from the data file. They also cover the status note, Savedefault's change report, the
 * one-time handover file, the order in which the options buttons validate, and output options that
 * survive a restart.
 */
#include "converter/shell/shellstate.h"

#include "fakeprompts.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vt::converter;
using vt::converter::test::FakePrompts;
using vt::test::ReadFile;
using vt::test::TempDir;
using vt::test::WriteFile;

namespace {

// A data file with the ten fixed exports and two more import records.
void WriteFormatData(const std::string& folder)
{
    // The ten fixed export records come first, each with ExportFlagA set to -1. Two import-only
    // records follow, so ImportCount becomes 12 and ExportCount 10. Both figures recur in the
    // tests below.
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
    for (const char* ext : {"PCX", "JPEG"}) {
        FormatRecord r;
        r.ImportExtension = FixedField(ext, 6);
        r.ComponentFormatName = FixedField(ext, 6);
        data.Records.push_back(r);
    }
    // ImportCount counts every record, 10 + 2 = 12, and is not limited to the import-only ones.
    data.ImportCount = int32_t(data.Records.size());
    data.ExportCount = 10;
    WriteFile(std::filesystem::path(folder) / "Formatsdata.dat", EncodeFormatData(data));
}

// TempDir is declared before the shell because members are built in declaration order, so its path
// already exists when ConverterShell is constructed with it. Every test starts with tables loaded
// and no vt50.cfg.
struct Shell {
    TempDir dir;
    ConverterShell shell{dir.path().string()};
    Shell()
    {
        WriteFormatData(dir.path().string());
        shell.LoadFormatTables();
    }
};

} // namespace

TEST(ConverterShell, FirstLoadCreatesDefaultsAndTheFile)
{
    Shell s;
    // With StartupFlag set and no settings file, Getdefault creates the file and reports the
    // program folder through OnBrowse.
    s.shell.StartupFlag = true;
    std::string browsed;
    s.shell.OnBrowse = [&](const std::string& f) { browsed = f; };
    s.shell.Getdefault(true);
    // The newly written settings file has a fixed size of 2808 bytes.
    EXPECT_EQ(ReadFile(s.dir / "vt50.cfg").size(), 2808u);
    EXPECT_EQ(browsed, s.dir.path().string());
    EXPECT_EQ(s.shell.StatusText, "Current Options : Convert Selected Files to GIF, JPG images.");
    EXPECT_EQ(s.shell.Settings.ImportFormatCount, 12);
    EXPECT_EQ(s.shell.Tables.Export[1].Checked, -1);
}

TEST(ConverterShell, LoadTakesCountsFromDataFileAndKeepsEntriesBeyondThem)
{
    Shell s;
    // The stored record is built with a start folder that does not exist, so loading has to fall
    // back to the program folder.
    SettingsRecord stored = DefaultSettings(12, 10, "/nowhere/at/all");
    stored.ImportFormatCount = 400; // never trusted
    stored.ImportEnabled[1] = 0;    // GIF import off
    stored.ImportEnabled[300] = 77; // beyond the count: kept as it is
    stored.ExportChecked[0] = -1;
    stored.ExportChecked[50] = -1;
    stored.ConvertScope = 2;
    // WriteNew with an empty SlideRecord puts the prepared settings on disk before the shell loads
    // anything.
    SettingsFile(s.dir / "vt50.cfg").WriteNew(stored, SlideRecord{});

    // Loading replaces the stored count of 400 with the data file's 12. Entries past that count
    // never reach the tables, yet they stay in Settings.
    s.shell.Getdefault(true);
    EXPECT_EQ(s.shell.Settings.ImportFormatCount, 12);
    EXPECT_EQ(s.shell.Tables.Import[1].Enabled, 0);
    EXPECT_EQ(s.shell.Tables.Export[0].Checked, -1);
    // The missing start folder opens the program folder.
    EXPECT_EQ(s.shell.StartFolder(), s.dir.path().string());
    // Scope 2 gives "All Graphics", and ticking export 0 adds BMP ahead of the default GIF and
    // JPG.
    EXPECT_EQ(s.shell.StatusText, "Current Options : Convert All Graphics to BMP, GIF, JPG images.");

    // Exit writes Settings back, so the entries beyond the count (index 300 and index 50) come
    // back unchanged.
    s.shell.Exit();
    const SettingsRecord back = DecodeSettings(ReadFile(s.dir / "vt50.cfg").data());
    EXPECT_EQ(back.ImportEnabled[300], 77);
    EXPECT_EQ(back.ExportChecked[50], -1);
    EXPECT_EQ(back.ImportFormatCount, 12);
}

TEST(ConverterShell, StatusTextForEachScopeAndNoFormat)
{
    Shell s;
    s.shell.Getdefault(true);
    // Scope 0 selects the "current file" wording.
    s.shell.Settings.ConvertScope = 0;
    EXPECT_EQ(s.shell.PrintNote(), "Current Options : Convert current file to GIF, JPG images.");
    // With no export entry checked, the list of formats reads "no format".
    for (auto& e : s.shell.Tables.Export)
        e.Checked = 0;
    EXPECT_EQ(s.shell.PrintNote(), "Current Options : Convert current file to no format images.");
}

TEST(ConverterShell, SavedefaultReportsListChanges)
{
    Shell s;
    s.shell.Getdefault(true);
    // SaveGefault00 followed by copying Settings into OpenedWith sets the baseline, so an
    // unchanged table makes Savedefault return false.
    s.shell.SaveGefault00();
    s.shell.Options.OpenedWith = s.shell.Settings;
    EXPECT_FALSE(s.shell.Savedefault(false));
    // A single import toggle counts as a change, and Savedefault copies it into
    // Settings.ImportEnabled.
    s.shell.Tables.Import[3].Enabled = 0;
    EXPECT_TRUE(s.shell.Savedefault(false));
    EXPECT_EQ(s.shell.Settings.ImportEnabled[3], 0);
    s.shell.Options.Filter = ListFilter::AllFiles;
    // Savedefault(true) writes the file. The AllFiles filter is stored as -1, and the output
    // folder is stored as the program folder.
    EXPECT_TRUE(s.shell.Savedefault(true));
    const SettingsRecord onDisk = DecodeSettings(ReadFile(s.dir / "vt50.cfg").data());
    EXPECT_EQ(onDisk.ListAllFiles, -1);
    EXPECT_EQ(FolderFieldValue(onDisk.OutputFolder), s.dir.path().string());
}

TEST(ConverterShell, HandoverFileIsReceivedOnceAfterStartup)
{
    Shell s;
    const std::string picture = s.dir / "photo.ppm";
    WriteFile(picture, std::string("P3 1 1 255 0 0 0\n"));
    // The handover file is exactly 200 bytes: the path, the "/////" marker, then spaces up to the
    // end.
    ASSERT_TRUE(WriteHandoverFile(s.dir.path().string(), picture));
    const auto bytes = ReadFile(s.dir / "Openfile.src");
    ASSERT_EQ(bytes.size(), 200u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(picture.size()) + 5), picture + "/////");
    EXPECT_EQ(bytes.back(), ' ');

    // During startup DispExpFile reports nothing and leaves the file alone. Afterwards it returns
    // the path once, deletes the file, and finds nothing on the next call.
    s.shell.StartupFlag = true;
    EXPECT_FALSE(s.shell.DispExpFile());
    EXPECT_TRUE(std::filesystem::exists(s.dir / "Openfile.src"));
    s.shell.StartupFlag = false;
    EXPECT_EQ(s.shell.DispExpFile(), picture);
    EXPECT_FALSE(std::filesystem::exists(s.dir / "Openfile.src"));
    EXPECT_FALSE(s.shell.DispExpFile());

    // Without the marker, or naming a missing file: deleted, nothing shown.
    for (const std::string& text : {std::string(200, ' '), (s.dir / "gone.bmp") + "/////"}) {
        // A file with no marker, or one naming a missing picture, is still deleted.
        WriteFile(s.dir / "Openfile.src", text);
        EXPECT_FALSE(s.shell.DispExpFile());
        EXPECT_FALSE(std::filesystem::exists(s.dir / "Openfile.src"));
    }
}

TEST(ConverterShell, OptionsButtonsValidateInOrder)
{
    Shell s;
    s.shell.Getdefault(true);
    s.shell.SaveGefault00();
    OptionsModel& m = s.shell.Options;
    // Each case fills the boxes and expects exactly one warning, and the tab switched to where the
    // bad field lives.
    struct Case {
        const char* output;
        int scope;
        const char* name;
        const char* start;
        const char* message;
        OptionsTab tab;
    };
    const std::string ok = s.dir.path().string();
    const std::string missingParent = ok + "/no/such/parent";
    // The checks run in this order: empty target, empty name while scope is 0, a target whose
    // parent is missing, a name containing a slash, and finally the start folder. Scope 1 with an
    // empty name gets past the name checks and reaches the start folder check.
    const Case cases[] = {
        {"", 0, "", "/", "No Target Folder selected.", OptionsTab::Convert},
        {"x", 0, "", "/", "No File Name selected.", OptionsTab::Convert},
        {missingParent.c_str(), 0, "a", "/", "Target Folder invalid.", OptionsTab::Convert},
        {ok.c_str(), 0, "a/b", "/", "File Name invalid.", OptionsTab::Convert},
        {ok.c_str(), 1, "", missingParent.c_str(), "Start Folder invalid.", OptionsTab::List},
    };
    for (const Case& c : cases) {
        FakePrompts prompts;
        m.OutputFolderBox = c.output;
        m.Scope = c.scope;
        m.FileNameBox = c.name;
        m.StartFolderBox = c.start;
        // The tab is reset to Jpeg before each case so the test can see validation move it.
        m.Tab = OptionsTab::Jpeg;
        EXPECT_EQ(s.shell.PressOptionsButton(3, prompts, 0), ConverterShell::ButtonOutcome::StayOpen) << c.message;
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Last(), c.message);
        EXPECT_EQ(prompts.Messages[0].Icon, PromptIcon::Warning);
        EXPECT_EQ(m.Tab, c.tab);
    }
    // A target folder that can be created passes and is left absent.
    FakePrompts prompts;
    // The parent of this path exists, so validation passes. The folder is not created, but its
    // path is stored in Settings.OutputFolder.
    const std::string creatable = ok + "/new-target";
    m.OutputFolderBox = creatable;
    m.StartFolderBox = ok;
    m.Scope = 1;
    EXPECT_EQ(s.shell.PressOptionsButton(3, prompts, 0), ConverterShell::ButtonOutcome::Accepted);
    EXPECT_TRUE(prompts.Messages.empty());
    EXPECT_FALSE(std::filesystem::exists(creatable));
    EXPECT_TRUE(m.OptionsAccepted);
    EXPECT_EQ(FolderFieldValue(s.shell.Settings.OutputFolder), creatable);
}

TEST(ConverterShell, OptionsButtonsMessagesAndDefaultEffectQuestion)
{
    Shell s;
    s.shell.Getdefault(true);
    s.shell.SaveGefault00();
    OptionsModel& m = s.shell.Options;
    m.StartFolderBox = s.dir.path().string();
    {
        FakePrompts prompts;
        // Button 2 saves the defaults and button 1 loads them. Both keep the dialog open and
        // report success with an information icon.
        EXPECT_EQ(s.shell.PressOptionsButton(2, prompts, 0), ConverterShell::ButtonOutcome::StayOpen);
        EXPECT_EQ(prompts.Last(), "Save as Default successfully.");
        EXPECT_EQ(prompts.Messages[0].Icon, PromptIcon::Information);
    }
    {
        FakePrompts prompts;
        EXPECT_EQ(s.shell.PressOptionsButton(1, prompts, 0), ConverterShell::ButtonOutcome::StayOpen);
        EXPECT_EQ(prompts.Last(), "Load Default successfully.");
    }
    // The third argument picks the question's wording: 1 gives the single-file form and 2 the "all
    // selected files" form. Answering No unticks the option and stores UseDefaultEffect as 0.
    for (int ticked : {1, 2}) {
        FakePrompts prompts;
        prompts.Answers = {PromptAnswer::No};
        m.StartFolderBox = s.dir.path().string();
        m.DefaultEffectEnabled = true;
        m.DefaultEffectTicked = true;
        EXPECT_EQ(s.shell.PressOptionsButton(0, prompts, ticked), ConverterShell::ButtonOutcome::Accepted);
        EXPECT_EQ(prompts.Last(), ticked < 2 ? "Do you want to use the Default Effect/Filter Option?"
                                             : "Do you want to use the Default Effect/Filter Option for all selected files?");
        EXPECT_FALSE(m.DefaultEffectTicked);
        EXPECT_EQ(s.shell.Settings.UseDefaultEffect, 0);
    }
    // "Exit" takes nothing and asks nothing.
    FakePrompts prompts;
    // When ConvertNowVisible is set, button 3 closes the dialog without validating, even with an
    // empty target folder.
    m.ConvertNowVisible = true;
    m.OutputFolderBox.clear();
    EXPECT_EQ(s.shell.PressOptionsButton(3, prompts, 0), ConverterShell::ButtonOutcome::Close);
    EXPECT_TRUE(prompts.Messages.empty());
}

// "Save as Default" stores the JPEG options and the transparent-colour
// choice; the next start (and --batch) reads them back.
TEST(ConverterShell, OutputOptionsSurviveARestart)
{
    Shell s;
    s.shell.Getdefault(true);
    // These are the defaults on a first load: quality 60 and transparency kept.
    EXPECT_EQ(s.shell.Options.JpegQuality, 60);
    EXPECT_FALSE(s.shell.Options.NoTransparentColour);
    s.shell.Options.JpegQuality = 88;
    s.shell.Options.JpegGrayscale = true;
    s.shell.Options.NoTransparentColour = true;
    s.shell.Options.GifDither = true;
    s.shell.Savedefault(true);

    // A second shell on the same folder, with tables loaded before Getdefault, reads the saved
    // options into both Options and Values.
    ConverterShell next(s.dir.path().string());
    next.LoadFormatTables();
    next.Getdefault(true);
    EXPECT_EQ(next.Options.JpegQuality, 88);
    EXPECT_EQ(next.Values.JpegQuality, 88);
    EXPECT_TRUE(next.Options.JpegGrayscale);
    EXPECT_FALSE(next.Options.JpegProgressive);
    EXPECT_TRUE(next.Options.NoTransparentColour);
    EXPECT_TRUE(next.Options.GifDither);
}
