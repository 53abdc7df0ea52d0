// The main window's state and procedures that need no widgets: the program
// values, the settings record and its file, the format tables, the options
// of Dialog1, the status text, the hand-over file and the exit steps.
#pragma once

#include "prompts.h"
#include "settings.h"

#include "converter/conversion/formattables.h"
#include "converter/conversion/options.h"
#include "converter/conversion/presets.h"

#include <functional>
#include <optional>
#include <string>

namespace vt::converter {

struct ProgramValues {
    std::string ProductName = "Velotrope ";
    std::string VersionText = "v5.0";
    int BuildNumber = 30601;
    std::string BuildLabel() const { return "( Build " + std::to_string(BuildNumber) + " )"; }
    std::string ProgramFolder;
    // The user's own files (see ConverterFolders).
    std::string ConfigFolder;
    std::string CacheFolder;
    std::string PicturesFolder;
    std::string DesktopFolder;
    std::string DocumentsFolder;
    std::string HelpFile;
    int CaptureWidth = 64;
    int CaptureHeight = 64;
    int JpegQuality = 60;
    int32_t TransparentColour = -1;
};

// Names of the converter's files in the program folder.
inline constexpr char kSettingsFileName[] = "vt50.cfg";
inline constexpr char kFormatDataFileName[] = "Formatsdata.dat";
inline constexpr char kHandoverFileName[] = "Openfile.src";
inline constexpr char kAssociateUpdateFileName[] = "associateupdate.src";
inline constexpr int kHandoverSize = 200;
inline constexpr char kHandoverMarker[] = "/////";

// Writes the hand-over file: the path, "/////", blanks to 200 bytes. False
// when the path does not fit or the file cannot be written.
bool WriteHandoverFile(const std::string& programFolder, const std::string& path);
// The path in the hand-over file, or nullopt without a file or a marker.
std::optional<std::string> ReadHandoverFile(const std::string& programFolder);

class ConverterShell {
public:
    explicit ConverterShell(const ConverterFolders& folders);
    // Every file in |programFolder| (portable use, tests).
    explicit ConverterShell(const std::string& programFolder) : ConverterShell(ConverterFolders::InOne(programFolder)) {}

    ProgramValues Values;
    SettingsRecord Settings;
    SlideRecord Slide;
    FormatTables Tables;
    OptionsModel Options;
    SettingsFile File;
    std::string StatusText;
    bool StartupFlag = false;
    bool HandoverPending = false;
    bool Closing = false;
    // Set when the last load found an unreadable settings file (its new name).
    std::string KeptAsideSettings;
    // Whether the last Savedefault found the file list filter or an import
    // flag changed.
    bool ListChanged = false;

    std::string ProgramFile(const std::string& name) const;
    std::string ConfigFile(const std::string& name) const;
    std::string CacheFile(const std::string& name) const;

    // Reads Formatsdata.dat and builds both tables.
    void LoadFormatTables();
    // With |load| reads the settings file (creating it with defaults when
    // missing); in every mode, once start-up is over, pushes the settings
    // into Dialog1; then rebuilds the status text.
    void Getdefault(bool load);
    // Takes Dialog1's values into the settings record; returns whether the
    // file list must be rebuilt. With |save| writes block 1.
    bool Savedefault(bool save);
    void SaveGefault00();
    // The output options of the settings file's block 4 (JPEG quality and
    // flags, no transparent colour) as the dialog holds them, and back.
    OutputOptionsRecord OutputOptions() const;
    void SetOutputOptions(const OutputOptionsRecord& options);
    // The dialog's options as a preset (target formats, JPEG and GIF
    // options, resize, name pattern, output folder, overwrite policy), and a
    // preset put into the dialog.
    Preset CurrentPreset() const;
    void ApplyPreset(const Preset& preset);
    const std::string& PrintNote();
    // The start folder the browser opens at (the pictures folder when the
    // stored one is gone).
    std::string StartFolder() const;

    // Hand-over receiver: the file to show, or nullopt. The hand-over file is
    // deleted either way (unless start-up is still in progress). A valid
    // hand-over, with a file or without one (a second start without
    // arguments), sets RaiseRequested: the window comes to the front.
    std::optional<std::string> DispExpFile();
    bool RaiseRequested = false;

    // Writes block 1 and deletes the scratch files.
    void Exit();

    // Browse the folder tree there (set by the window).
    std::function<void(const std::string& folder)> OnBrowse;
    // "Load Default" read the settings again: the dialog shows them before
    // it says so.
    std::function<void()> OnOptionsReloaded;

    // Dialog1's buttons by index: 0 "Convert Now", 1 "Load Default",
    // 2 "Save as Default", 3 "OK" (or "Exit"), 4 "Save as Default".
    enum class ButtonOutcome { StayOpen, Close, Accepted };
    ButtonOutcome PressOptionsButton(int index, Prompts& prompts, int tickedCount);
    // Closing the dialog, whatever the way: keeps the JPEG and capture values.
    void CloseOptions();
    // Ticking "Automatically use the last folder" with the browser's folder.
    void SetUseLastFolder(bool on, const std::string& browsedFolder);
    // The list filter option, set the moment it changes.
    void SetListFilter(ListFilter filter);

private:
    void CopySettingsIntoTables();
};

} // namespace vt::converter
