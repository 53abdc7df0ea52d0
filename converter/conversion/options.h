// The logic of the "Conversion Options" dialog (Dialog1): the values its
// controls hold, the rows of its two format lists, the validation of its
// buttons and what each button does to the settings. The widget binds its
// controls to an OptionsModel and forwards the events.
#pragma once

#include "formattables.h"

#include "converter/shell/prompts.h"
#include "converter/shell/settings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::converter {

enum class OptionsTab { Convert = 0, List = 1, Capture = 2, Jpeg = 3, Transparent = 4, Slide = 5 };
// Captions of the six tabs, padded as shown.
const std::vector<std::string>& OptionsTabCaptions();

enum class ListFilter { AllFiles = 0, AllGraphics = 1, ImportOnly = 2 };

// One row of a format list as shown.
struct FormatRow {
    int Number = 0;
    std::string Key; // extension + "##" + number
    std::vector<std::string> Cells;
    bool Ticked = false;
    // The format cannot be written here: shown, greyed, never ticked.
    bool Unavailable = false;
};

// Decides whether export entry |entry| can be written on this host (the
// extended entries depend on the extended-format library). Until one is
// set every entry can.
using ExportAvailability = std::function<bool(int entry, const ExportFormat& format)>;
void SetExportAvailability(ExportAvailability check);

// Export list: "Index", "  Extension", "   Formats".
std::vector<FormatRow> BuildExportRows(const FormatTables& tables);
// Import list: "Index", " Extension", " Formats", "Exportable", " Remark".
std::vector<FormatRow> BuildImportRows(const FormatTables& tables);
const std::vector<std::string>& ExportHeaders();
const std::vector<std::string>& ImportHeaders();
// Width of each column as a share of the list width.
const std::vector<double>& ExportColumnShares();
const std::vector<double>& ImportColumnShares();
// The caption while the import list fills: "Loading format data " then one
// "o" per ten rows done and one "." per ten rows left.
std::string LoadingCaption(int rowsDone, int rowsTotal);
// Sorts rows by |column| text, ascending or descending.
void SortRows(std::vector<FormatRow>& rows, int column, bool ascending);

// Ticking a row of the export list sets Checked of the entry numbered in
// its first column.
void TickExportRow(std::vector<FormatRow>& rows, FormatTables& tables, size_t row, bool ticked);
// Ticking a row of the import list sets Enabled of its entry, then gives
// every row of the same extension the same tick and flag.
void TickImportRow(std::vector<FormatRow>& rows, FormatTables& tables, size_t row, bool ticked);
// "Select All" / "Cancel All".
void SetAllImportRows(std::vector<FormatRow>& rows, FormatTables& tables, bool ticked);

// A folder is valid when it exists, or when it can be created and removed
// again, or when creating it fails because it exists or cannot be accessed.
bool FolderCheck(const std::string& path);
// Creating and removing <program folder>/temp<name>1 must both succeed.
bool NameCheck(const std::string& programFolder, const std::string& name);

// What the main window tells the dialog when it opens.
struct OptionsContext {
    bool ForConversion = false;
    bool ImageLoaded = false;
    bool CaptureMode = false;
    bool ListHasItems = false;
    int TickedCount = 0;
    std::string SelectedFile; // path of the file selected in the main list
    std::string FirstTicked;  // path of the first ticked file, for the name example
    int ScreenLimit = 0;      // larger of the screen's width and height
};

class OptionsModel {
public:
    // Control values.
    ListFilter Filter = ListFilter::AllGraphics;
    int Scope = 1;     // 0 current file, 1 selected, 2 all
    int Overwrite = 0; // 0 ask, 1 replace, 2 skip
    std::string OutputFolderBox;
    std::string StartFolderBox;
    std::string FileNameBox;
    bool UseLastFolderBox = true;
    bool DefaultEffectEnabled = false;
    bool DefaultEffectTicked = false;
    int JpegQuality = 60;
    bool JpegProgressive = false;
    bool JpegGrayscale = false;
    // Transparent tab: GIF output makes no colour transparent.
    bool NoTransparentColour = false;
    bool GifDither = false;
    bool KeepMetadata = true;
    // Resize and output names (settings block 5).
    ResizeOptions Resize;
    std::string NamePattern;
    bool KeepCase = false;
    // The file the name example is made for.
    std::string ExampleSource;
    int CaptureWidth = 64;
    int CaptureHeight = 64;
    bool Square = true;
    int CaptureLimit = 0;
    bool DontShowNextTime = false;
    bool DontShowVisible = false;
    bool ConvertNowVisible = false;
    OptionsTab Tab = OptionsTab::Convert;
    std::string Caption = "Conversion Options";

    // Results kept after the dialog closes.
    bool OptionsAccepted = false;
    std::string OutputNameOverride;
    // Whole settings record when the dialog opened.
    SettingsRecord OpenedWith;

    bool FileNameEnabled() const { return Scope == 0; }
    std::string OkCaption() const { return ConvertNowVisible ? "Exit" : "OK"; }
    // Height in twips for the current page.
    int PageHeight() const { return Tab == OptionsTab::Capture || Tab == OptionsTab::Jpeg ? 3700 : 8340; }
    std::string QualityLabel() const { return "Image Quality (1-100): " + std::to_string(JpegQuality); }

    // Steps of opening the dialog that do not concern the settings record
    // (those come through SaveGefault00 of the shell).
    void Open(const OptionsContext& context, const SettingsRecord& settings);
    void SelectScope(int scope);
    void SetFileName(const std::string& name);
    // Capture boxes: a negative number puts 0, one above the limit the limit;
    // with Square ticked the other size follows.
    void SetCaptureWidth(int value);
    void SetCaptureHeight(int value);
    // The spin bars run inverted: bar value = limit - size.
    int BarValue(int size) const { return CaptureLimit - size; }
    void SetFromWidthBar(int bar) { SetCaptureWidth(CaptureLimit - bar); }
    void SetFromHeightBar(int bar) { SetCaptureHeight(CaptureLimit - bar); }

    // The checks of "OK", "Convert Now" and both "Save as Default", in
    // order; on a failure the box is shown, the named tab selected and false
    // returned.
    bool Validate(const std::string& programFolder, Prompts& prompts);
    // "Convert Now" with the default-effect box ticked asks whether to use
    // it; any answer but Yes clears the box.
    void ConfirmDefaultEffect(Prompts& prompts, int tickedCount);
    // The output name the first ticked file (else the selected one) gets
    // for the first ticked target format: "photo.png"; empty without a
    // source; the reason when the pattern is not valid.
    std::string NameExample(const FormatTables& tables) const;
    // Leaving an edited start-folder box that fails the check.
    bool CheckStartFolder(Prompts& prompts);
};

} // namespace vt::converter
