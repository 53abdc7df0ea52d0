/*
 * Turns file facts into the texts and orderings the file list shows: numbers with one decimal,
 * size and date texts, the filter that decides which names are listed, the two status-panel
 * summaries, and the comparison used when a column is sorted. ScaledSize feeds both SizeText and
 * Summarise, and DecimalText formats every number they print. FileFilter holds the format tables
 * by reference, so the tables must outlive the filter.
 */
#include "filelisting.h"

#include "converter/conversion/outputplan.h"

#include "browsing.h"

#include "codecs/imageio/exif.h"
#include "codecs/imageio/imageio.h"

#include <cmath>
#include <cstdio>

namespace vt::converter {

std::string DecimalText(double value, bool signPosition)
{
    // nearbyint follows the current rounding mode, which by default is to nearest with halves to
    // even: 1.25 gives 12.5 tenths, which rounds to 12, so the text is "1.2". A value that rounds
    // to -0 tenths is not below 0, so it gets no minus sign.
    const double tenths = std::nearbyint(value * 10.0);
    const bool negative = tenths < 0;
    const auto n = static_cast<uint64_t>(std::fabs(tenths));
    const uint64_t whole = n / 10;
    const uint64_t fraction = n % 10;
    std::string text = negative ? "-" : (signPosition ? " " : "");
    // A leading 0 (".7" reads as a typo).
    text += std::to_string(whole);
    // A zero tenth is left out, so -3.0 gives "-3" and 600.0 gives "600".
    if (fraction != 0)
        text += "." + std::to_string(fraction);
    return text;
}

namespace {

// Kilobytes, or megabytes above 1024 KB, with the unit.
std::pair<std::string, std::string> ScaledSize(uint64_t bytes)
{
    double kb = double(bytes) / 1024.0;
    // The switch to MB happens only strictly above 1024 KB: 1048576 bytes stay "1024" KB, while
    // 1572864 bytes become "1.5" MB.
    if (kb > 1024.0)
        return {DecimalText(kb / 1024.0, false), "MB"};
    return {DecimalText(kb, false), "KB"};
}

} // namespace

std::string SizeText(uint64_t bytes)
{
    const auto [number, unit] = ScaledSize(bytes);
    // 12345 bytes are 12.055 KB, or 120.55 tenths rounded to 121, which gives "12345 (12.1KB)".
    return std::to_string(bytes) + " (" + number + unit + ")";
}

std::string DateText(std::time_t time)
{
    std::tm t{};
    localtime_r(&time, &t);
    // Two digits a field, so "16:29:06" and columns that line up.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d  %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

bool FileFilter::Matches(const std::string& ext) const
{
    if (ext.empty())
        return false;
    // Under ImportOnly the extension must pass IsImportEnabled. Under any other filter it only has
    // to be found by FindImportEntry.
    if (filter_ == ListFilter::ImportOnly)
        return IsImportEnabled(tables_, ext);
    return FindImportEntry(tables_, ext) != 0;
}

bool FileFilter::Accepts(const std::string& fileName) const
{
    if (filter_ == ListFilter::AllFiles)
        return true;
    // The part after the first dot is tried before the part after the last one: for
    // "scan.tar.png", "tar.png" is tried first, then "png". A name without a dot is refused. A
    // trailing dot leaves an empty extension, which Matches refuses.
    const auto first = fileName.find('.');
    if (first == std::string::npos)
        return false;
    if (Matches(fileName.substr(first + 1)))
        return true;
    const auto last = fileName.rfind('.');
    return last != first && Matches(fileName.substr(last + 1));
}

std::string EmptyListText(ListFilter filter)
{
    return filter == ListFilter::AllFiles ? "No file found in current folder." : "No image file found in current folder.";
}

SummaryTexts Summarise(const std::vector<SummaryRow>& rows)
{
    SummaryTexts out;
    uint64_t total = 0, ticked = 0;
    for (const SummaryRow& r : rows) {
        total += r.Bytes;
        if (r.Ticked) {
            ticked += r.Bytes;
            ++out.TickedCount;
        }
    }
    if (!rows.empty()) {
        const auto [number, unit] = ScaledSize(total);
        // With signPosition set, the count gets a leading blank, and that blank is the space after
        // "Total".
        out.Total = "Total" + DecimalText(double(rows.size()), true) + (rows.size() == 1 ? " File (" : " Files (") + number
            + " " + unit + ")";
    }
    if (out.TickedCount > 0) {
        const auto [number, unit] = ScaledSize(ticked);
        out.Ticked = DecimalText(out.TickedCount, true) + (out.TickedCount == 1 ? " File Selected (" : " Files Selected (")
            + number + " " + unit + ")";
    } else if (!rows.empty()) {
        // Nothing ticked any more: a kept "12 Files Selected" would be wrong.
        out.Ticked = std::string();
    }
    return out;
}

bool RowLess(const FileRow& a, const FileRow& b, FileColumn column)
{
    switch (column) {
    case FileColumn::Type:
        if (a.Type != b.Type)
            return a.Type < b.Type;
        break;
    case FileColumn::Size:
        if (a.Bytes != b.Bytes)
            return a.Bytes < b.Bytes;
        break;
    case FileColumn::Date:
        if (a.Modified != b.Modified)
            return a.Modified < b.Modified;
        break;
    case FileColumn::Taken:
    case FileColumn::Camera: {
        const std::string& x = column == FileColumn::Taken ? a.Taken : a.Camera;
        const std::string& y = column == FileColumn::Taken ? b.Taken : b.Camera;
        // A row with a value sorts before one without, so rows with an empty Taken or Camera text
        // come after all others in ascending order.
        if (x.empty() != y.empty())
            return !x.empty();
        if (x != y)
            return x < y;
        break;
    }
    case FileColumn::Name:
    case FileColumn::Index:
        break;
    }
    if (NaturalLess(a.Name, b.Name))
        return true;
    if (NaturalLess(b.Name, a.Name))
        return false;
    return a.Path < b.Path;
}

void ReadExifSummary(const std::string& path, std::string& taken, std::string& camera)
{
    const PictureFacts facts = ReadPictureFacts(path);
    taken = facts.Taken;
    camera = facts.Camera;
}

} // namespace vt::converter
