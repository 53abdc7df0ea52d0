// The file list without widgets: which files the list filter admits, the
// size, date and total texts, the tick summary of the two status panels and
// the order of the rows for each column.
#pragma once

#include "converter/conversion/formattables.h"
#include "converter/conversion/options.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vt::converter {

// A number as the status texts write it: a blank where a minus sign would
// stand, no leading zero before the point, rounded to one decimal with
// halves to even (".5", " 12.1", "-3"). Without |signPosition| the blank is
// dropped.
std::string DecimalText(double value, bool signPosition);

// "12345 (12.1KB)", "1572864 (1.5MB)".
std::string SizeText(uint64_t bytes);
// "2003-6-6  9:5:0" in local time.
std::string DateText(std::time_t time);

// Decides which names the list shows under a filter.
class FileFilter {
public:
    FileFilter(ListFilter filter, const FormatTables& tables) : filter_(filter), tables_(tables) {}
    // The extension after the first dot, or after the last one, must be an
    // import format (an enabled one for ImportOnly).
    bool Accepts(const std::string& fileName) const;

private:
    bool Matches(const std::string& ext) const;
    ListFilter filter_;
    const FormatTables& tables_;
};

// The first panel when the filter admits no file of the folder.
std::string EmptyListText(ListFilter filter);

struct SummaryRow {
    uint64_t Bytes = 0;
    bool Ticked = false;
    // From the file's EXIF, once read: date taken as "YYYY-MM-DD HH:MM:SS"
    // and the camera's make and model; empty when the file has none.
    bool ExifRead = false;
    std::string Taken;
    std::string Camera;
};

// The date taken and camera of a picture file's EXIF (header read only).
void ReadExifSummary(const std::string& path, std::string& taken, std::string& camera);
struct SummaryTexts {
    std::string Total;                 // first panel
    std::optional<std::string> Ticked; // second panel: empty when none is ticked; nullopt (no rows) keeps its text
    int TickedCount = 0;
};
// The two panels from the rows: "Total 3 Files (600 KB)" and
// " 2 Files Selected (1.5 MB)".
SummaryTexts Summarise(const std::vector<SummaryRow>& rows);

// Columns of the list.
// Taken and Camera are the optional EXIF columns, hidden until asked for.
enum class FileColumn { Name = 0, Type, Size, Date, Index, Taken, Camera };
inline constexpr int kFileColumnCount = 7;

struct FileRow {
    std::string Path;
    std::string Name;
    std::string Type;
    uint64_t Bytes = 0;
    std::time_t Modified = 0;
    bool Known = true; // size and date could be read
    int Index = 0;     // running number from 1
    bool Ticked = false;
    // From the file's EXIF, once read: date taken as "YYYY-MM-DD HH:MM:SS"
    // and the camera's make and model; empty when the file has none.
    bool ExifRead = false;
    std::string Taken;
    std::string Camera;
};

// The date taken and camera of a picture file's EXIF (header read only).
void ReadExifSummary(const std::string& path, std::string& taken, std::string& camera);

// Row order for a click on |column|: names as people read them, types by
// text, sizes by bytes, dates by time, the index column by name, date taken
// and camera by text with the rows that have none last; ties keep name order.
bool RowLess(const FileRow& a, const FileRow& b, FileColumn column);

} // namespace vt::converter
