// The converter's format tables, the format data file they are built from,
// and the small helpers every part uses to look at file names.
//
// Formatsdata.dat, little-endian:
//   0    int32  import format count
//   4    int32  export format count
//   8    192 bytes not read
//   200n record n (n = 1 .. import count), 200 bytes; bytes 168..199 not read
// Record:
//   0   6   import extension, ended by "/" when shorter
//   6   2   reader kind: -1 native component, else extended component
//   8   2   export flag A   (either flag -1: the record is also an export format)
//   10  2   export flag B
//   12  6   component format name, ended by "/" when shorter
//   18  50  format name, shown up to "//"
//   68  100 remark, shown up to "//" (nothing without "//")
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::converter {

inline constexpr int kFormatRecordSize = 200;
inline constexpr int kFormatRecordReadSize = 168;
inline constexpr int kFixedExportCount = 10;

struct FormatRecord {
    std::string ImportExtension;     // 6 bytes, raw
    int16_t ReaderKind = -1;
    int16_t ExportFlagA = 0;
    int16_t ExportFlagB = 0;
    std::string ComponentFormatName; // 6 bytes, raw
    std::string FormatName;          // 50 bytes, raw
    std::string Remark;              // 100 bytes, raw

    bool Exportable() const { return ExportFlagA == -1 || ExportFlagB == -1; }
};

struct FormatData {
    int32_t ImportCount = 0;
    int32_t ExportCount = 0;
    std::vector<FormatRecord> Records; // record n at [n - 1]
};

// Reads the file. A missing file, or one shorter than its import count
// needs, gives counts 0 and no records.
FormatData ReadFormatData(const std::string& path);
FormatData DecodeFormatData(const std::vector<uint8_t>& bytes);
// Lays the records out; the counts are taken from |data|. Text fields are
// written as given, blank padded or cut to their width.
std::vector<uint8_t> EncodeFormatData(const FormatData& data);
// Fits |text| into a fixed field of |width| bytes the way the file expects:
// the text, then "/" when shorter, then blanks.
std::string FixedField(const std::string& text, size_t width, const std::string& end = "/");

// Parses the readable format table (see data/formats.tsv): tab-separated
// extension, reader (native/extended), export (yes/no), component format,
// name and remark; lines starting with "#" and empty lines are skipped.
// On failure returns false with the line and reason in |error|. The first
// ten export records must be the fixed export formats in their order; a
// native export record after them must name a format a codec writes.
bool ParseFormatTable(const std::string& text, FormatData& data, std::string& error);

// The text before "//", or nothing when "//" is absent.
std::string ShownText(const std::string& field);

struct ImportFormat {
    std::string Extension; // upper case, no dot
    int16_t Enabled = -1;
    int16_t ReaderKind = -1;
    std::string FormatName; // shown text
    std::string Remark;     // shown text
    bool Exportable = false;
    // The extended-format library's name for it (upper case).
    std::string ComponentFormat;
};

struct ExportFormat {
    std::string Extension;
    int16_t Checked = 0;
    int16_t ExportFlagA = 0;
    int16_t ExportFlagB = 0;
    int16_t SourceIndex = 0; // import entry (and record) number it came from
    std::string ComponentFormat;
    std::string FormatName; // shown text of the source record
    // Entries after the fixed ten whose format the codecs read and write
    // (WEBP, HEIC, AVIF, JXL): the codec row that writes them; 0 for the
    // formats the extended library writes.
    int32_t CodecFormat = 0;
};

struct FormatTables {
    std::vector<ImportFormat> Import; // entry n at [n - 1]
    std::vector<ExportFormat> Export;
    int32_t ImportFormatCount = 0;
    int32_t ExportFormatCount = 0;

    // Entry n (1-based) or null.
    ImportFormat* ImportEntry(int n);
    ExportFormat* ExportEntry(int n);
};

// Builds both tables from the records: every import entry enabled, every
// export entry unchecked. Entries beyond 550 imports or 110 exports are not
// kept; the counts never exceed the entries built.
FormatTables BuildFormatTables(const FormatData& data);
// The codec row id that writes a native export record after the fixed ten
// (its component format name is the row's extension), or 0.
int32_t CodecExportFormat(const std::string& componentFormat);

// The extension rule of the import field: the text before the first "/" in
// upper case, or all six characters unchanged when there is no "/".
std::string ImportExtensionOf(const std::string& field);

// First import entry 1 .. ImportFormatCount whose extension matches |ext|
// (compared in upper case) gives its Enabled; no match gives false.
bool IsImportEnabled(const FormatTables& tables, const std::string& ext);
// Number of the first import entry with that extension, or 0.
int FindImportEntry(const FormatTables& tables, const std::string& ext);

// The output extensions of export entries 1 to 10, in their fixed order.
const std::vector<std::string>& FixedExportExtensions();

// Tables used by the command-line conversion when no data file is needed.
const std::vector<std::string>& FallbackImportExtensions(); // 25
const std::vector<std::string>& FallbackExportExtensions(); // 10
bool InFallbackImport(const std::string& ext);               // any case
bool InFallbackExport(const std::string& ext);

struct SplitName {
    std::string Folder;   // ends with a separator unless empty
    std::string BaseName; // text before the first dot of the name
    std::string Extension;
};
// Folder up to and including the last separator ("C:" paths give "C:" + sep);
// the first dot of the file name splits it; a name without a dot gives an
// empty base name and extension.
SplitName SplitFileName(const std::string& path);
// The split of a picture's name: the first dot decides, as above, unless
// the text after it names no import format while the text after the last
// dot does ("holiday.2024.jpg" is a JPEG file named "holiday.2024").
SplitName SplitPictureName(const FormatTables& tables, const std::string& path);

std::string ToUpperAscii(std::string text);
std::string ToLowerAscii(std::string text);

} // namespace vt::converter
