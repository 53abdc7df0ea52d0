// The settings file vt50.cfg: fixed fields, little-endian, no padding.
//   block 1  SettingsRecord  bytes 0..1758, read and written whole
//   block 4  OutputOptionsRecord bytes 1759..1774 (below)
//   block 5  its resize and naming part, bytes 1775..1996 (below)
//   (bytes 1997..2798 are never written)
//   block 2  SlideRecord     bytes 2799..2807, the slide show's own block
//   block 3  folder list     count at 2999, entry i at 3000 + 200 * i; read only
// Whatever the file holds outside the block being written is kept as it is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::converter {

inline constexpr int kMaxImportFormats = 550;
inline constexpr int kMaxExportFormats = 110;
inline constexpr int kFolderFieldSize = 200;
inline constexpr int kSettingsRecordSize = 1759;
inline constexpr int kSlideRecordOffset = 2799;
inline constexpr int kSlideRecordSize = 9;
inline constexpr int kNewSettingsFileSize = kSlideRecordOffset + kSlideRecordSize; // 2808
inline constexpr int kFolderListOffset = 2999;
inline constexpr int kFolderListEntrySize = 200;
inline constexpr int kFolderListTextSize = 198;

// Flags held in 16-bit integers.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

// Where the converter's files live.
struct ConverterFolders {
    std::string Program;  // read-only data: the format data file
    std::string Config;   // the settings file, the path history, the first-run flags
    std::string Cache;    // undo steps, scratch pictures, the hand-over file, the lock
    std::string Pictures; // the start and output folder of new settings
    // Everything in one folder: $VELOTROPE_HOME (portable use, tests).
    static ConverterFolders InOne(const std::string& folder) { return {folder, folder, folder, folder}; }
};

// The user's files of the converter that older versions kept in the program
// folder, moved once to the settings folder.
inline constexpr const char* kMigratedFileNames[] = {"vt50.cfg", "Recentlyused.src", "associateupdate.src"};
// Copies them from |oldFolder| into |configFolder| when the settings folder
// holds no settings file yet (so it happens once); the old copies stay, as
// the old folder may not be writable. Returns whether the settings file was
// copied.
bool MigrateUserFiles(const std::string& oldFolder, const std::string& configFolder);

// Marker that ends the value of a fixed-width folder field.
inline constexpr char kFieldMarker[] = "///";

// A folder field: the path, "///", blanks up to 200 bytes (local 8-bit text).
using FolderField = std::array<char, kFolderFieldSize>;

// Builds a field from |value|; nullopt when the value and marker do not fit.
std::optional<FolderField> MakeFolderField(const std::string& value);
// The text before the first "///"; nullopt when the field has no marker.
std::optional<std::string> FolderFieldValue(const FolderField& field);

struct SettingsRecord {
    int16_t ListAllFiles = 0;
    std::array<int16_t, kMaxImportFormats> ImportEnabled{}; // [0] is entry 1
    uint8_t ConvertScope = 1;
    std::array<int16_t, kMaxExportFormats> ExportChecked{}; // [0] is entry 1
    FolderField OutputFolder{};
    FolderField InputFolder{};
    uint8_t OverwriteMode = 0;
    int16_t ListImportOnly = 0;
    uint8_t UseDefaultEffect = 0;
    int16_t HasDefaultEffect = 0;
    int16_t DefaultEffectCode = 0;
    int16_t DefaultEffectParam1 = 0;
    int16_t DefaultEffectParam2 = 0;
    int16_t DefaultEffectParam3 = 0;
    uint8_t DefaultEffectTransparent = 0;
    uint8_t DefaultEffectAllColors = 0;
    int16_t ResizeByPixel = 0;
    int32_t ResizeWidth = 0;
    int32_t ResizeHeight = 0;
    int32_t ImportFormatCount = 0;
    int32_t ExportFormatCount = 0;
    int16_t UseLastFolder = kTrue;

    bool operator==(const SettingsRecord&) const = default;
};

struct SlideRecord {
    uint8_t SlideAuto = 1;
    uint8_t SlideResize = 0;
    uint8_t SlideFullScreen = 0;
    uint8_t SlideCircular = 1;
    int32_t SlideInterval = 2000;
    uint8_t SlideSequence = 0; // 0 forward, 1 reverse, 2 random

    bool operator==(const SlideRecord&) const = default;
};

// Block 4, the conversion's output options that the window and the command
// line share, in 16 bytes of the area block 1 leaves free (1759..2798), so
// files of older versions read as the defaults and keep every other byte:
//   1759  4 bytes  tag "VTO1" (absent or different: defaults)
//   1763  Byte     JPEG quality 1..100
//   1764  Byte     JPEG progressive, 0 or 1
//   1765  Byte     JPEG grayscale, 0 or 1
//   1766  Byte     no transparent colour for GIF output, 0 or 1
//   1767  Byte     GIF colours dithered (Floyd-Steinberg), 0 or 1
//   1768..1774     reserved, written as 0
inline constexpr int kOutputOptionsOffset = kSettingsRecordSize;
inline constexpr int kOutputOptionsSize = 16;

// How the run resizes each picture after the default effect.
enum class ResizeMode : uint8_t {
    None = 0,
    Percent = 1,  // both sides by Percent
    Fit = 2,      // within Width x Height, proportions kept
    LongEdge = 3, // the longer side becomes LongEdge, proportions kept
    Exact = 4,    // Width x Height, proportions not kept
};
inline constexpr int kResizeModeCount = 5;
// The resampling filter by its number in the editor's filter list
// (5: Lanczos, sharp and free of ringing at moderate reductions).
inline constexpr int kDefaultResizeFilter = 5;
inline constexpr int kResizeFilterCount = 10;
inline constexpr int kResizePercentLimit = 1000;
inline constexpr int32_t kResizeSideLimit = 65535;

struct ResizeOptions {
    ResizeMode Mode = ResizeMode::None;
    int Percent = 50;
    int32_t Width = 1920;
    int32_t Height = 1080;
    int32_t LongEdge = 1920;
    // A picture smaller than the target is left at its size.
    bool NeverEnlarge = false;
    int Filter = kDefaultResizeFilter;

    bool operator==(const ResizeOptions&) const = default;
};

// Block 5, right after block 4:
//   1775  4 bytes  tag "VTR1" (absent or different: defaults)
//   1779  Byte     resize mode (ResizeMode)
//   1780  Byte     resample filter 0..9
//   1781  Byte     never enlarge, 0 or 1
//   1782  Byte     keep the name's case, 0 or 1
//   1783  Int16    percent 1..1000
//   1785  Int32    width 1..65535
//   1789  Int32    height 1..65535
//   1793  Int32    long edge 1..65535
//   1797  200      output name pattern, "///", blanks (like a folder field)
inline constexpr int kResizeNamingOffset = kSettingsRecordSize + 16;
inline constexpr int kResizeNamingSize = 222;

struct OutputOptionsRecord {
    int JpegQuality = 60;
    bool JpegProgressive = false;
    bool JpegGrayscale = false;
    // The run makes no colour of a GIF transparent (a picture's own alpha
    // still is).
    bool NoTransparentColour = false;
    // GIF output spreads each pixel's colour error to its neighbours.
    bool GifDither = false;
    // Block 5.
    ResizeOptions Resize;
    // Output names from a pattern ("{name}" when empty: the source's name).
    std::string NamePattern;
    // Output names keep the case of the source's name (else lower case).
    bool KeepCase = false;

    bool operator==(const OutputOptionsRecord&) const = default;
};

std::array<uint8_t, kOutputOptionsSize> EncodeOutputOptions(const OutputOptionsRecord& record);
// Defaults unless the block carries its tag; out-of-range values are clamped.
OutputOptionsRecord DecodeOutputOptions(const uint8_t* bytes); // kOutputOptionsSize bytes
// Block 5 into |record| (defaults unless it carries its tag). A pattern too
// long for its field is stored empty.
std::array<uint8_t, kResizeNamingSize> EncodeResizeNaming(const OutputOptionsRecord& record);
void DecodeResizeNaming(const uint8_t* bytes, OutputOptionsRecord& record); // kResizeNamingSize bytes

// One entry of block 3.
struct StoredFolder {
    std::string Text; // value before the first "\\"
    int16_t ImageIndex = 0;
};

std::array<uint8_t, kSettingsRecordSize> EncodeSettings(const SettingsRecord& record);
SettingsRecord DecodeSettings(const uint8_t* bytes); // kSettingsRecordSize bytes
std::array<uint8_t, kSlideRecordSize> EncodeSlide(const SlideRecord& record);
SlideRecord DecodeSlide(const uint8_t* bytes); // kSlideRecordSize bytes

// The defaults of a new settings file for |importCount| and |exportCount|
// formats, both folders set to |folder| (the user's pictures folder).
SettingsRecord DefaultSettings(int32_t importCount, int32_t exportCount, const std::string& folder);

// True when the scalar fields hold values this program writes; a record that
// fails is from another program or version, or damaged.
bool IsPlausible(const SettingsRecord& record);

// Block 3 of a settings file image; entries beyond the file's end are dropped.
std::vector<StoredFolder> DecodeFolderList(const std::vector<uint8_t>& file);

// The settings file on disk. Every write goes through a temporary file in the
// same folder and a rename, and keeps every byte outside the written block.
class SettingsFile {
public:
    enum class LoadResult {
        Loaded,     // block 1 read (block 2 read when present)
        Missing,    // no file, or an empty one
        KeptAside,  // unreadable; renamed to KeptAsidePath(), defaults apply
    };

    explicit SettingsFile(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // Reads block 1 into |record| and block 2 into |slide| (each left as it
    // was when the file does not hold it). A file too short for block 1, or
    // one whose fields hold impossible values, is renamed aside.
    LoadResult Load(SettingsRecord& record, SlideRecord& slide);
    const std::string& KeptAsidePath() const { return keptAside_; }

    bool WriteSettings(const SettingsRecord& record);
    bool WriteSlide(const SlideRecord& slide);
    // Blocks 4 and 5: the defaults when the file or a block is missing.
    OutputOptionsRecord ReadOutputOptions() const;
    bool WriteOutputOptions(const OutputOptionsRecord& options);
    // A new file: block 1, zeros up to block 2, block 2 (2808 bytes).
    bool WriteNew(const SettingsRecord& record, const SlideRecord& slide);
    std::vector<StoredFolder> ReadFolderList() const;

private:
    bool Overlay(size_t offset, const uint8_t* bytes, size_t count);
    std::string path_;
    std::string keptAside_;
};

} // namespace vt::converter
