/*
 * Holds the converter window's widget-free state and moves the settings between three places: the
 * settings file, the SettingsRecord, and the dialog model with the format tables. Getdefault loads
 * or creates the file and, through SaveGefault00, pushes the record into the dialog. Savedefault
 * pulls the dialog back into the record and can write it. PrintNote rebuilds the status line after
 * either. Getdefault takes the format counts from Tables, so LoadFormatTables runs before it; a
 * fixed 200-byte hand-over file carries a path from a second start to the running copy, which
 * DispExpFile consumes and deletes.
 */
#include "shellstate.h"

#include "files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace vt::converter {

namespace fs = std::filesystem;

bool WriteHandoverFile(const std::string& programFolder, const std::string& path)
{
    const std::string marker = kHandoverMarker;
    // The path and marker must fit together: with the 5-byte marker, a 195-character path fills
    // exactly 200 bytes, and a 196-character one is refused.
    if (path.size() + marker.size() > size_t(kHandoverSize))
        return false;
    std::string text = path + marker;
    // Padding with blanks gives the file a fixed size; an empty path still writes "/////" followed
    // by 195 blanks.
    text.resize(kHandoverSize, ' ');
    return WriteWholeFile((fs::path(programFolder) / kHandoverFileName).string(),
                          std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::string> ReadHandoverFile(const std::string& programFolder)
{
    const auto bytes = ReadWholeFile((fs::path(programFolder) / kHandoverFileName).string());
    if (!bytes)
        return std::nullopt;
    // Only the first 200 bytes are searched, so a marker further on is not found.
    const std::string text(bytes->begin(), bytes->begin() + std::min<size_t>(bytes->size(), kHandoverSize));
    const size_t at = text.find(kHandoverMarker);
    if (at == std::string::npos)
        return std::nullopt;
    // Everything before the first marker is the path; an empty path comes back as an empty string,
    // not as nullopt.
    return text.substr(0, at);
}

ConverterShell::ConverterShell(const ConverterFolders& folders)
    : File((fs::path(folders.Config) / kSettingsFileName).string())
{
    Values.ProgramFolder = folders.Program;
    Values.ConfigFolder = folders.Config;
    Values.CacheFolder = folders.Cache;
    // With no pictures folder given, the program folder stands in as the browse and default-start
    // folder.
    Values.PicturesFolder = folders.Pictures.empty() ? folders.Program : folders.Pictures;
    Values.HelpFile = ProgramFile("Velotrope.chm");
}

std::string ConverterShell::ProgramFile(const std::string& name) const
{
    return (fs::path(Values.ProgramFolder) / name).string();
}

std::string ConverterShell::ConfigFile(const std::string& name) const
{
    return (fs::path(Values.ConfigFolder) / name).string();
}

std::string ConverterShell::CacheFile(const std::string& name) const
{
    return (fs::path(Values.CacheFolder) / name).string();
}

void ConverterShell::LoadFormatTables()
{
    Tables = BuildFormatTables(ReadFormatData(ProgramFile(kFormatDataFileName)));
}

void ConverterShell::CopySettingsIntoTables()
{
    // The loop bound is the smallest of the format-data count, the fixed maximum and the table's
    // real size, so neither array is indexed past its end. For example, a count of 30, a maximum
    // of 40 and 28 table rows give 28.
    const int imports = std::min<int>({Tables.ImportFormatCount, kMaxImportFormats, int(Tables.Import.size())});
    for (int i = 0; i < imports; ++i)
        Tables.Import[size_t(i)].Enabled = Settings.ImportEnabled[size_t(i)];
    const int exports = std::min<int>({Tables.ExportFormatCount, kMaxExportFormats, int(Tables.Export.size())});
    for (int i = 0; i < exports; ++i)
        Tables.Export[size_t(i)].Checked = Settings.ExportChecked[size_t(i)];
}

std::string ConverterShell::StartFolder() const
{
    const auto value = FolderFieldValue(Settings.InputFolder);
    // An unreadable field, an empty value or a folder that no longer exists all fall back to the
    // pictures folder.
    if (!value || value->empty() || !FolderExists(*value))
        return Values.PicturesFolder;
    return *value;
}

void ConverterShell::Getdefault(bool load)
{
    if (load) {
        // The counts always come from the format data file, never from the
        // settings file.
        const int32_t imports = Tables.ImportFormatCount;
        const int32_t exports = Tables.ExportFormatCount;
        KeptAsideSettings.clear();
        // The load overwrites the whole record, counts included; the two counts saved just above
        // are put back afterwards.
        const auto result = File.Load(Settings, Slide);
        if (result == SettingsFile::LoadResult::Loaded) {
            Settings.ImportFormatCount = imports;
            Settings.ExportFormatCount = exports;
            CopySettingsIntoTables();
            if (OnBrowse)
                OnBrowse(StartFolder());
        } else {
            // On any result other than Loaded, defaults replace the record, and WriteNew writes a
            // fresh file. KeptAside also remembers where the unreadable file went.
            if (result == SettingsFile::LoadResult::KeptAside)
                KeptAsideSettings = File.KeptAsidePath();
            Settings = DefaultSettings(imports, exports, Values.PicturesFolder);
            Slide = SlideRecord{};
            CopySettingsIntoTables();
            if (OnBrowse)
                OnBrowse(Values.PicturesFolder);
            File.WriteNew(Settings, Slide);
        }
        // The output options are read in both branches, so the dialog gets them from the file that
        // now exists.
        SetOutputOptions(File.ReadOutputOptions());
    }
    // While start-up is still running, the dialog model is left alone; PressOptionsButton's "Load
    // Default" calls SaveGefault00 itself.
    if (!StartupFlag)
        SaveGefault00();
    PrintNote();
}

void ConverterShell::SaveGefault00()
{
    // ListAllFiles takes precedence over ListImportOnly; with neither set, all graphics are
    // listed.
    if (Settings.ListAllFiles == kTrue)
        Options.Filter = ListFilter::AllFiles;
    else if (Settings.ListImportOnly == kTrue)
        Options.Filter = ListFilter::ImportOnly;
    else
        Options.Filter = ListFilter::AllGraphics;
    // Stored values above 2 are clamped to 2, so the dialog only sees choices 0 to 2.
    Options.Scope = std::min<int>(Settings.ConvertScope, 2);
    Options.Overwrite = std::min<int>(Settings.OverwriteMode, 2);
    Options.OutputFolderBox = FolderFieldValue(Settings.OutputFolder).value_or("");
    Options.StartFolderBox = FolderFieldValue(Settings.InputFolder).value_or("");
    Options.UseLastFolderBox = Settings.UseLastFolder == kTrue;
}

bool ConverterShell::Savedefault(bool save)
{
    bool listChanged = false;
    const int16_t allFiles = Options.Filter == ListFilter::AllFiles ? kTrue : kFalse;
    // Changes are compared against the OpenedWith snapshot and, for the import flags, against the
    // record before it is overwritten, so each comparison has to precede its assignment. Export
    // ticks never mark the list as changed.
    if (allFiles != Options.OpenedWith.ListAllFiles)
        listChanged = true;
    Settings.ListAllFiles = allFiles;
    const int imports = std::min<int>({Tables.ImportFormatCount, kMaxImportFormats, int(Tables.Import.size())});
    for (int i = 0; i < imports; ++i) {
        if (Tables.Import[size_t(i)].Enabled != Settings.ImportEnabled[size_t(i)])
            listChanged = true;
        Settings.ImportEnabled[size_t(i)] = Tables.Import[size_t(i)].Enabled;
    }
    Settings.ConvertScope = uint8_t(Options.Scope);
    const int exports = std::min<int>({Tables.ExportFormatCount, kMaxExportFormats, int(Tables.Export.size())});
    for (int i = 0; i < exports; ++i)
        Settings.ExportChecked[size_t(i)] = Tables.Export[size_t(i)].Checked;
    // A folder too long for its field keeps the value the field had.
    if (auto field = MakeFolderField(Options.StartFolderBox))
        Settings.InputFolder = *field;
    if (auto field = MakeFolderField(Options.OutputFolderBox))
        Settings.OutputFolder = *field;
    Settings.OverwriteMode = uint8_t(Options.Overwrite);
    Settings.UseDefaultEffect = Options.DefaultEffectTicked ? 1 : 0;
    // Without |save|, only the in-memory record changes; the file keeps its old block 1 until a
    // later save or Exit.
    if (save) {
        File.WriteSettings(Settings);
        File.WriteOutputOptions(OutputOptions());
    }
    PrintNote();
    ListChanged = listChanged;
    return listChanged;
}

OutputOptionsRecord ConverterShell::OutputOptions() const
{
    OutputOptionsRecord options;
    options.JpegQuality = Options.JpegQuality;
    options.JpegProgressive = Options.JpegProgressive;
    options.JpegGrayscale = Options.JpegGrayscale;
    options.NoTransparentColour = Options.NoTransparentColour;
    options.GifDither = Options.GifDither;
    options.Resize = Options.Resize;
    options.NamePattern = Options.NamePattern;
    options.KeepCase = Options.KeepCase;
    return options;
}

void ConverterShell::SetOutputOptions(const OutputOptionsRecord& options)
{
    // Also updates the program-wide JPEG quality, so the value loaded from the file takes effect
    // before the dialog is ever closed.
    Options.JpegQuality = Values.JpegQuality = options.JpegQuality;
    Options.JpegProgressive = options.JpegProgressive;
    Options.JpegGrayscale = options.JpegGrayscale;
    Options.NoTransparentColour = options.NoTransparentColour;
    Options.Resize = options.Resize;
    Options.NamePattern = options.NamePattern;
    Options.KeepCase = options.KeepCase;
    Options.GifDither = options.GifDither;
}

const std::string& ConverterShell::PrintNote()
{
    std::string text = "Current Options : ";
    // Scope 0 means the current file and 2 means all graphics; 1 and any other value read as
    // selected files. For example, scope 1 with JPG and PNG ticked gives "Current Options :
    // Convert Selected Files to JPG, PNG images."
    switch (Settings.ConvertScope) {
    case 0: text += "Convert current file to "; break;
    case 2: text += "Convert All Graphics to "; break;
    default: text += "Convert Selected Files to "; break;
    }
    std::string names;
    // Every chosen target, the formats past the first ten (WebP, AVIF, ...) too.
    const int count = std::min<int>({Tables.ExportFormatCount, kMaxExportFormats, int(Tables.Export.size())});
    for (int i = 0; i < count; ++i) {
        if (Tables.Export[size_t(i)].Checked == kFalse)
            continue;
        if (!names.empty())
            names += ", ";
        names += Tables.Export[size_t(i)].Extension;
    }
    // With none of the ten chosen the sentence still has to read.
    text += names.empty() ? "no format" : names;
    text += " images.";
    StatusText = text;
    // Returns a reference to the member, which stays valid until the next PrintNote replaces it.
    return StatusText;
}

std::optional<std::string> ConverterShell::DispExpFile()
{
    const std::string handover = CacheFile(kHandoverFileName);
    // During start-up, or when there is no file, nothing is read or deleted; the file waits for a
    // later call.
    if (StartupFlag || !FileExists(handover))
        return std::nullopt;
    std::optional<std::string> shown;
    const auto path = ReadHandoverFile(Values.CacheFolder);
    // A valid hand-over with an empty path (a plain second start) still raises the window, but
    // FileExists fails, so nothing is shown.
    RaiseRequested = path.has_value();
    if (path && FileExists(*path)) {
        const SplitName split = SplitFileName(*path);
        if (OnBrowse)
            OnBrowse(split.Folder.empty() ? Values.PicturesFolder : split.Folder);
        shown = *path;
    }
    // The file is removed whether or not its path was usable, so one hand-over is acted on once.
    RemoveFile(handover);
    HandoverPending = false;
    return shown;
}

ConverterShell::ButtonOutcome ConverterShell::PressOptionsButton(int index, Prompts& prompts, int tickedCount)
{
    // As "Exit", button 3 closes the dialog without validating or saving anything.
    if (index == 3 && Options.ConvertNowVisible)
        return ButtonOutcome::Close; // "Exit": nothing is taken
    // Every remaining index, unknown ones included, must pass validation first.
    if (!Options.Validate(Values.CacheFolder, prompts))
        return ButtonOutcome::StayOpen;
    switch (index) {
    case 0:
    case 3:
        if (index == 0)
            Options.ConfirmDefaultEffect(prompts, tickedCount);
        // Updates the record without writing the file.
        Savedefault(false);
        Options.OptionsAccepted = true;
        return ButtonOutcome::Accepted;
    case 1:
        Getdefault(true);
        // Called explicitly because Getdefault skips it while StartupFlag is set; the window is
        // told before the message box appears.
        SaveGefault00();
        if (OnOptionsReloaded)
            OnOptionsReloaded();
        prompts.Message("Load Default successfully.", PromptIcon::Information, PromptButtons::Ok, kPromptTitle);
        return ButtonOutcome::StayOpen;
    case 2:
    case 4:
        Savedefault(true);
        prompts.Message("Save as Default successfully.", PromptIcon::Information, PromptButtons::Ok, kPromptTitle);
        return ButtonOutcome::StayOpen;
    default:
        return ButtonOutcome::StayOpen;
    }
}

Preset ConverterShell::CurrentPreset() const
{
    Preset preset;
    // Extensions are lower-cased, so presets compare the same whatever the table's case.
    for (int e = 1; e <= Tables.ExportFormatCount && e <= int(Tables.Export.size()); ++e)
        if (Tables.Export[size_t(e - 1)].Checked == kTrue)
            preset.Formats.push_back(ToLowerAscii(Tables.Export[size_t(e - 1)].Extension));
    preset.Options = OutputOptions();
    preset.OutputFolder = Options.OutputFolderBox;
    preset.OverwriteMode = Options.Overwrite;
    return preset;
}

void ConverterShell::ApplyPreset(const Preset& preset)
{
    // The first entry of each extension, as the command line takes it.
    for (auto& format : Tables.Export)
        format.Checked = kFalse;
    // A format that is not in the table is ignored. Entries beyond the format count were cleared
    // above and stay cleared.
    for (const auto& wanted : preset.Formats)
        for (int e = 1; e <= Tables.ExportFormatCount && e <= int(Tables.Export.size()); ++e)
            if (ToLowerAscii(Tables.Export[size_t(e - 1)].Extension) == ToLowerAscii(wanted)) {
                Tables.Export[size_t(e - 1)].Checked = kTrue;
                break;
            }
    SetOutputOptions(preset.Options);
    // An empty folder or a negative overwrite mode in the preset keeps the dialog's current value.
    if (!preset.OutputFolder.empty())
        Options.OutputFolderBox = preset.OutputFolder;
    if (preset.OverwriteMode >= 0)
        Options.Overwrite = preset.OverwriteMode;
}

void ConverterShell::CloseOptions()
{
    Values.JpegQuality = Options.JpegQuality;
    Values.CaptureWidth = Options.CaptureWidth;
    Values.CaptureHeight = Options.CaptureHeight;
}

void ConverterShell::SetUseLastFolder(bool on, const std::string& browsedFolder)
{
    Options.UseLastFolderBox = on;
    // Turning the option off leaves StartFolderBox as it was.
    Settings.UseLastFolder = on ? kTrue : kFalse;
    if (on)
        Options.StartFolderBox = browsedFolder;
}

void ConverterShell::SetListFilter(ListFilter filter)
{
    Options.Filter = filter;
    // Only ListImportOnly is written here; ListAllFiles waits for Savedefault.
    Settings.ListImportOnly = filter == ListFilter::ImportOnly ? kTrue : kFalse;
}

void ConverterShell::Exit()
{
    // Only the record's block 1 and the output options are written; the scratch files are in the
    // cache folder.
    Closing = true;
    File.WriteSettings(Settings);
    File.WriteOutputOptions(OutputOptions());
    RemoveFile(CacheFile("xptemp.ico"));
    RemoveFile(CacheFile("extusetemp.bmp"));
}

} // namespace vt::converter
