/*
 * Backs the conversion options dialog. It builds the export and import format rows from
 * FormatTables and keeps each row's tick in step with its table entry. It checks folders and names
 * by actually creating and removing them. OptionsModel holds the dialog state: Open fills it from
 * the context and settings, the setters clamp their values, and Validate checks the fields in a
 * fixed order, moving to the tab of the first one that fails.
 */
#include "options.h"

#include "outputplan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace vt::converter {

namespace fs = std::filesystem;

const std::vector<std::string>& OptionsTabCaptions()
{
    static const std::vector<std::string> captions{"Convert ", "List    ", "Capture ", "JPG     ", "Transparent", "Slide Show"};
    return captions;
}

const std::vector<std::string>& ExportHeaders()
{
    static const std::vector<std::string> h{"Index", "  Extension", "   Formats"};
    return h;
}

const std::vector<std::string>& ImportHeaders()
{
    static const std::vector<std::string> h{"Index", " Extension", " Formats", "Exportable", " Remark"};
    return h;
}

const std::vector<double>& ExportColumnShares()
{
    // There is one share per header column: three for export and five for import. The export
    // shares add up to about 0.88.
    static const std::vector<double> s{1.0 / 8, 1.0 / 5, 1.0 / 1.8};
    return s;
}

const std::vector<double>& ImportColumnShares()
{
    static const std::vector<double> s{1.0 / 9, 1.0 / 6, 1.0 / 2, 1.0 / 6, 1.0 / 4};
    return s;
}

namespace {

std::string ThreeDigits(int n)
{
    char buf[16];
    // Zero padding makes a text sort of the Index column follow numeric order up to 999; for
    // example, 7 becomes "007".
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

std::string KeyExtension(const std::string& key)
{
    // Keys are built as extension + "##" + number, and this returns the extension part. A key with
    // no "##" is returned whole.
    const size_t at = key.find("##");
    return at == std::string::npos ? key : key.substr(0, at);
}

} // namespace

namespace {

ExportAvailability& Availability()
{
    // The check starts empty, and BuildExportRows then treats every format as available.
    static ExportAvailability check;
    return check;
}

} // namespace

void SetExportAvailability(ExportAvailability check)
{
    Availability() = std::move(check);
}

std::vector<FormatRow> BuildExportRows(const FormatTables& tables)
{
    std::vector<FormatRow> rows;
    // The count is bounded by both the declared count and the table size, so a declared count
    // larger than the table reads no further than the table.
    const int count = std::min<int>(tables.ExportFormatCount, int(tables.Export.size()));
    for (int n = 1; n <= count; ++n) {
        const ExportFormat& e = tables.Export[size_t(n - 1)];
        FormatRow row;
        row.Number = n;
        // The number keeps keys unique when two formats share an extension, for example "PNG##3".
        row.Key = e.Extension + "##" + std::to_string(n);
        row.Cells = {ThreeDigits(n), "  " + e.Extension, "   " + e.FormatName};
        row.Ticked = e.Checked != kFalse;
        // A format the check refuses stays listed, but it is unticked and marked in its Formats
        // cell.
        if (Availability() && !Availability()(n, e)) {
            row.Unavailable = true;
            row.Ticked = false;
            row.Cells[2] += " (unavailable)";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<FormatRow> BuildImportRows(const FormatTables& tables)
{
    std::vector<FormatRow> rows;
    const int count = std::min<int>(tables.ImportFormatCount, int(tables.Import.size()));
    for (int n = 1; n <= count; ++n) {
        const ImportFormat& e = tables.Import[size_t(n - 1)];
        FormatRow row;
        row.Number = n;
        row.Key = e.Extension + "##" + std::to_string(n);
        row.Cells = {ThreeDigits(n), " " + e.Extension, " " + e.FormatName, e.Exportable ? "Yes " : "", " " + e.Remark};
        row.Ticked = e.Enabled != kFalse;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string LoadingCaption(int rowsDone, int rowsTotal)
{
    // There is one 'o' per ten rows done and one '.' per ten rows left. For example, 35 of 100
    // gives "ooo" followed by six dots.
    const int done = rowsDone / 10;
    const int left = std::max(0, rowsTotal - rowsDone) / 10;
    return "Loading format data " + std::string(size_t(done), 'o') + std::string(size_t(left), '.');
}

void SortRows(std::vector<FormatRow>& rows, int column, bool ascending)
{
    // A row without the column sorts as empty text. The stable sort keeps rows with equal text in
    // their previous order, and descending order swaps the arguments.
    auto text = [column](const FormatRow& r) { return size_t(column) < r.Cells.size() ? r.Cells[size_t(column)] : std::string(); };
    std::stable_sort(rows.begin(), rows.end(), [&](const FormatRow& a, const FormatRow& b) {
        return ascending ? text(a) < text(b) : text(b) < text(a);
    });
}

void TickExportRow(std::vector<FormatRow>& rows, FormatTables& tables, size_t row, bool ticked)
{
    if (row >= rows.size())
        return;
    // An unavailable row can never be ticked, in the row or in the table.
    if (rows[row].Unavailable)
        ticked = false;
    rows[row].Ticked = ticked;
    // The format number is read back from the three-digit first cell: "007" gives 7. A row with no
    // cells uses 0.
    const int n = std::atoi(rows[row].Cells.empty() ? "0" : rows[row].Cells[0].c_str());
    if (ExportFormat* e = tables.ExportEntry(n))
        e->Checked = ticked ? kTrue : kFalse;
}

void TickImportRow(std::vector<FormatRow>& rows, FormatTables& tables, size_t row, bool ticked)
{
    if (row >= rows.size())
        return;
    // Ticking one import row sets every row with the same extension, so all readers of one
    // extension change together.
    const std::string ext = KeyExtension(rows[row].Key);
    for (FormatRow& r : rows) {
        if (KeyExtension(r.Key) != ext)
            continue;
        r.Ticked = ticked;
        if (ImportFormat* e = tables.ImportEntry(r.Number))
            e->Enabled = ticked ? kTrue : kFalse;
    }
}

void SetAllImportRows(std::vector<FormatRow>& rows, FormatTables& tables, bool ticked)
{
    for (FormatRow& r : rows) {
        r.Ticked = ticked;
        if (ImportFormat* e = tables.ImportEntry(r.Number))
            e->Enabled = ticked ? kTrue : kFalse;
    }
}

bool FolderCheck(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return true;
    // Try to create it, then remove it again: the run creates it when needed.
    const fs::path p(path);
    // A path that is not yet a folder is created and removed again. A failed create still passes
    // when errno is EEXIST, EACCES or EPERM; any other error, such as a missing parent folder,
    // fails.
    if (::mkdir(p.c_str(), 0777) == 0) {
        return ::rmdir(p.c_str()) == 0;
    }
    return errno == EEXIST || errno == EACCES || errno == EPERM;
}

bool NameCheck(const std::string& programFolder, const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    // The name is probed as a folder "temp" + name + "1" in the program folder; for example, "out"
    // gives "tempout1". An existing probe counts as invalid.
    const fs::path probe = fs::path(programFolder) / ("temp" + name + "1");
    std::error_code ec;
    if (fs::exists(probe, ec))
        return false;
    if (::mkdir(probe.c_str(), 0777) != 0)
        return false;
    return ::rmdir(probe.c_str()) == 0;
}

void OptionsModel::Open(const OptionsContext& context, const SettingsRecord& settings)
{
    OptionsAccepted = false;
    OpenedWith = settings;
    Caption = "Conversion Options";
    const SplitName split = SplitFileName(context.SelectedFile);
    FileNameBox = split.BaseName;
    ExampleSource = !context.FirstTicked.empty() ? context.FirstTicked : context.SelectedFile;
    OutputNameOverride = split.BaseName;
    // Capture mode opens on the List tab, and any other mode on Convert.
    Tab = context.CaptureMode ? OptionsTab::List : OptionsTab::Convert;
    CaptureLimit = context.ScreenLimit;
    DefaultEffectEnabled = settings.HasDefaultEffect == kTrue;
    DefaultEffectTicked = DefaultEffectEnabled && settings.UseDefaultEffect == 1;
    // Scope is 0 when the list has items but none are ticked, and 1 otherwise; SelectScope allows
    // 0 to 2.
    if (context.ListHasItems && context.TickedCount == 0)
        Scope = 0;
    else
        Scope = 1;
    // Ticked files are a conversion's input on their own: "Convert Now" is
    // offered for them whether or not a picture is shown.
    DontShowVisible = context.ForConversion && (context.ImageLoaded || context.TickedCount > 0);
    ConvertNowVisible = DontShowVisible;
}

void OptionsModel::SelectScope(int scope)
{
    Scope = std::clamp(scope, 0, 2);
}

void OptionsModel::SetFileName(const std::string& name)
{
    FileNameBox = name;
    OutputNameOverride = name;
}

void OptionsModel::SetCaptureWidth(int value)
{
    // The value is clamped to 0 through CaptureLimit, and a negative limit counts as 0. For
    // example, with limit 1920 and Square set, 2500 gives 1920 for both sides.
    CaptureWidth = std::clamp(value, 0, std::max(0, CaptureLimit));
    if (Square)
        CaptureHeight = CaptureWidth;
}

void OptionsModel::SetCaptureHeight(int value)
{
    CaptureHeight = std::clamp(value, 0, std::max(0, CaptureLimit));
    if (Square)
        CaptureWidth = CaptureHeight;
}

bool OptionsModel::Validate(const std::string& programFolder, Prompts& prompts)
{
    // Each failure shows a warning, switches to the tab holding the field and returns false. Only
    // the first failing check in the order below is reported.
    auto fail = [&](const std::string& text, OptionsTab tab) {
        prompts.Message(text, PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
        Tab = tab;
        return false;
    };
    if (OutputFolderBox.empty())
        return fail("No Target Folder selected.", OptionsTab::Convert);
    if (FileNameEnabled() && FileNameBox.empty())
        return fail("No File Name selected.", OptionsTab::Convert);
    if (!FolderCheck(OutputFolderBox))
        return fail("Target Folder invalid.", OptionsTab::Convert);
    // The name matters only while it is used (current file only).
    if (FileNameEnabled() && !NameCheck(programFolder, FileNameBox))
        return fail("File Name invalid.", OptionsTab::Convert);
    // FolderCheck refuses an empty path, so an empty start folder fails here.
    if (!FolderCheck(StartFolderBox))
        return fail("Start Folder invalid.", OptionsTab::List);
    std::string why;
    if (!NamePattern.empty() && !CheckNamePattern(NamePattern, why))
        return fail(why, OptionsTab::Convert);
    return true;
}

std::string OptionsModel::NameExample(const FormatTables& tables) const
{
    if (ExampleSource.empty())
        return {};
    std::string why;
    if (!NamePattern.empty() && !CheckNamePattern(NamePattern, why))
        return why;
    std::string extension;
    // The first export format whose Checked equals kTrue gives the lowercased extension. The
    // export rows count any value other than kFalse as ticked.
    for (int e = 1; e <= tables.ExportFormatCount && e <= int(tables.Export.size()) && extension.empty(); ++e)
        if (tables.Export[size_t(e - 1)].Checked == kTrue)
            extension = ToLowerAscii(tables.Export[size_t(e - 1)].Extension);
    const SplitName split = SplitPictureName(tables, ExampleSource);
    const std::string pattern = NamePattern.empty() ? "{name}" : NamePattern;
    // The example is built as the first file of a run, with sequence number 1.
    const NameFacts facts = GatherNameFacts(ExampleSource, split.BaseName, split.Extension, 1, pattern, Resize);
    const std::string stem = ExpandNamePattern(pattern, facts, KeepCase);
    // With no export format checked, the example shows only the expanded stem.
    return extension.empty() ? stem : FillFormatField(stem, extension) + "." + extension;
}

void OptionsModel::ConfirmDefaultEffect(Prompts& prompts, int tickedCount)
{
    if (!DefaultEffectTicked)
        return;
    const std::string text = tickedCount < 2 ? "Do you want to use the Default Effect/Filter Option?"
                                             : "Do you want to use the Default Effect/Filter Option for all selected files?";
    // Any answer other than Yes turns the default effect off.
    if (prompts.Message(text, PromptIcon::Question, PromptButtons::YesNo, kPromptTitle) != PromptAnswer::Yes)
        DefaultEffectTicked = false;
}

bool OptionsModel::CheckStartFolder(Prompts& prompts)
{
    if (FolderCheck(StartFolderBox))
        return true;
    // Unlike Validate, this warns without switching tabs.
    prompts.Message("Start Folder invalid.", PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
    return false;
}

} // namespace vt::converter
