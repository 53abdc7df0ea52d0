/*
 * Reads, writes and checks the converter's format table, and derives from it the import and export
 * lists that the lookups search. The table exists in two forms: a binary file of fixed-size
 * little-endian record slots, whose slot 0 holds the import and export counts, and a tab-separated
 * text form checked by ParseFormatTable. Both forms become a FormatData, from which
 * BuildFormatTables makes the 1-based ImportFormat and ExportFormat entries. Text fields are
 * stored space-padded to fixed widths, with a "//" mark ending the shown part. File-name helpers
 * split a path into folder, base name and extension, checking the extension against the import
 * entries.
 */
#include "formattables.h"

#include "converter/shell/files.h"
#include "converter/shell/settings.h"

#include "codecs/imageio/formats.h"

#include <algorithm>
#include <cstring>

namespace vt::converter {

namespace {

// These are byte offsets and widths inside one record slot; the remark ends at 68 + 100 = 168, the
// part of a slot that is read.
enum : size_t {
    kOffImportExtension = 0,
    kOffReaderKind = 6,
    kOffExportFlagA = 8,
    kOffExportFlagB = 10,
    kOffComponentFormat = 12,
    kOffFormatName = 18,
    kOffRemark = 68,
    kLenExtension = 6,
    kLenComponentFormat = 6,
    kLenFormatName = 50,
    kLenRemark = 100,
};

// Little-endian readers and writers, independent of the host's byte order. Get16 goes through
// uint16_t, so the bytes FF FF come back as -1.
int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | (p[1] << 8))); }
int32_t Get32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
void Put16(uint8_t* p, int16_t v)
{
    p[0] = uint8_t(uint16_t(v));
    p[1] = uint8_t(uint16_t(v) >> 8);
}
void Put32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// Copies exactly n bytes, padding included; nothing is trimmed here.
std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The field is filled with spaces first and then gets at most |width| bytes, so a longer text is
// cut and a shorter one stays space-padded.
void PutText(uint8_t* p, const std::string& text, size_t width)
{
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

constexpr char kSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

} // namespace

// Only ASCII letters change, so bytes of other encodings pass through untouched.
std::string ToUpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Cuts |text| to |width|, appends as much of |end| as fits, then pads with spaces. For example,
// "Tiff" with width 10 and end "//" gives "Tiff//" followed by four spaces.
std::string FixedField(const std::string& text, size_t width, const std::string& end)
{
    std::string field = text.substr(0, width);
    if (field.size() < width)
        field += end.substr(0, width - field.size());
    field.resize(width, ' ');
    return field;
}

// Returns the part before the first "//". A field without the mark counts as empty, so its padding
// never shows.
std::string ShownText(const std::string& field)
{
    const size_t at = field.find("//");
    return at == std::string::npos ? std::string() : field.substr(0, at);
}

// Any malformed header yields an empty FormatData rather than a partial one: fewer than 8 bytes, a
// negative count, or too few bytes for the last record.
FormatData DecodeFormatData(const std::vector<uint8_t>& bytes)
{
    FormatData data;
    if (bytes.size() < 8)
        return data;
    const int32_t imports = Get32(bytes.data());
    const int32_t exports = Get32(bytes.data() + 4);
    if (imports < 0 || exports < 0)
        return data;
    // The last record needs its first 168 bytes; the rest of its slot is not read.
    const uint64_t needed = uint64_t(kFormatRecordSize) * uint64_t(imports) + (imports > 0 ? kFormatRecordReadSize : 0);
    // With no imports only the header is needed, and the export count is taken as it stands.
    if (imports > 0 && bytes.size() < needed)
        return data;
    data.ImportCount = imports;
    data.ExportCount = exports;
    data.Records.reserve(size_t(imports));
    for (int32_t n = 1; n <= imports; ++n) {
        // Record n lies in slot n, because slot 0 is the header. With imports = 2, the records
        // start at kFormatRecordSize and at 2 × kFormatRecordSize.
        const uint8_t* p = bytes.data() + size_t(kFormatRecordSize) * size_t(n);
        FormatRecord r;
        r.ImportExtension = Text(p + kOffImportExtension, kLenExtension);
        r.ReaderKind = Get16(p + kOffReaderKind);
        r.ExportFlagA = Get16(p + kOffExportFlagA);
        r.ExportFlagB = Get16(p + kOffExportFlagB);
        r.ComponentFormatName = Text(p + kOffComponentFormat, kLenComponentFormat);
        r.FormatName = Text(p + kOffFormatName, kLenFormatName);
        r.Remark = Text(p + kOffRemark, kLenRemark);
        data.Records.push_back(std::move(r));
    }
    return data;
}

FormatData ReadFormatData(const std::string& path)
{
    const auto bytes = ReadWholeFile(path);
    return bytes ? DecodeFormatData(*bytes) : FormatData{};
}

std::vector<uint8_t> EncodeFormatData(const FormatData& data)
{
    // There is one slot per record plus the header slot; the header stays zero beyond its two
    // counts.
    std::vector<uint8_t> bytes(size_t(kFormatRecordSize) * (data.Records.size() + 1), 0);
    Put32(bytes.data(), data.ImportCount);
    Put32(bytes.data() + 4, data.ExportCount);
    for (size_t i = 0; i < data.Records.size(); ++i) {
        const FormatRecord& r = data.Records[i];
        uint8_t* p = bytes.data() + kFormatRecordSize * (i + 1);
        // Bytes of a record slot that no field covers become spaces, like the fields' padding.
        std::memset(p, ' ', kFormatRecordSize);
        PutText(p + kOffImportExtension, r.ImportExtension, kLenExtension);
        Put16(p + kOffReaderKind, r.ReaderKind);
        Put16(p + kOffExportFlagA, r.ExportFlagA);
        Put16(p + kOffExportFlagB, r.ExportFlagB);
        PutText(p + kOffComponentFormat, r.ComponentFormatName, kLenComponentFormat);
        PutText(p + kOffFormatName, r.FormatName, kLenFormatName);
        PutText(p + kOffRemark, r.Remark, kLenRemark);
    }
    return bytes;
}

// Starts from an empty FormatData, so on failure |data| holds the records parsed before the bad
// line. Line numbers in errors count every line, blank and '#' lines included.
bool ParseFormatTable(const std::string& text, FormatData& data, std::string& error)
{
    data = FormatData{};
    size_t start = 0;
    int lineNo = 0;
    int exports = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // Dropping a trailing CR makes files with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find('\t', from);
            cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        // A split line always has at least one cell, and an empty trailing cell still counts, so
        // "a\tb\t" has three.
        if (cells.size() != 6)
            return fail("six tab-separated cells expected");
        const std::string& ext = cells[0];
        if (ext.empty() || ext.size() > kLenExtension || ext.find('/') != std::string::npos)
            return fail("extension must be 1 to 6 characters without '/'");
        if (cells[1] != "native" && cells[1] != "extended")
            return fail("reader must be native or extended");
        if (cells[2] != "yes" && cells[2] != "no")
            return fail("export must be yes or no");
        if (cells[3].empty() || cells[3].size() > kLenComponentFormat)
            return fail("component format must be 1 to 6 characters");
        // Two characters stay free for the "//" mark that FixedField appends, so the mark always
        // fits the field.
        if (cells[4].size() + 2 > kLenFormatName)
            return fail("name longer than 48 characters");
        if (cells[5].size() + 2 > kLenRemark)
            return fail("remark longer than 98 characters");
        FormatRecord r;
        r.ImportExtension = FixedField(ext, kLenExtension);
        // "native" and "yes" are stored as -1; the other choices are stored as 1 and 0.
        r.ReaderKind = cells[1] == "native" ? -1 : 1;
        r.ExportFlagA = cells[2] == "yes" ? -1 : 0;
        r.ExportFlagB = 0;
        r.ComponentFormatName = FixedField(cells[3], kLenComponentFormat);
        r.FormatName = FixedField(cells[4], kLenFormatName, "//");
        r.Remark = FixedField(cells[5], kLenRemark, "//");
        // Exportable records are counted in order. The first ten must carry the extensions of
        // FixedExportExtensions in that order, compared in upper case, so "jpg" as the third
        // export passes.
        if (r.Exportable()) {
            if (exports < kFixedExportCount && ToUpperAscii(ext) != FixedExportExtensions()[size_t(exports)])
                return fail("export record " + std::to_string(exports + 1) + " must be " + FixedExportExtensions()[size_t(exports)]);
            // From the eleventh export on, a native record is accepted only if CodecExportFormat
            // finds a writing codec for its component format.
            if (r.ReaderKind == -1 && exports >= kFixedExportCount && CodecExportFormat(cells[3]) == 0)
                return fail("native export records after the tenth must name a format a codec writes");
            ++exports;
        }
        data.Records.push_back(std::move(r));
    }
    // The count limits are checked only after the whole text has been read.
    if (exports < kFixedExportCount) {
        error = "fewer than ten export records";
        return false;
    }
    if (data.Records.size() > size_t(kMaxImportFormats) || exports > kMaxExportFormats) {
        error = "too many records";
        return false;
    }
    data.ImportCount = int32_t(data.Records.size());
    data.ExportCount = exports;
    return true;
}

// With a "/", the part before it is returned in upper case; a field without "/" comes back
// unchanged, padding and case included.
std::string ImportExtensionOf(const std::string& field)
{
    const size_t slash = field.find('/');
    return slash == std::string::npos ? field : ToUpperAscii(field.substr(0, slash));
}

// Records past kMaxImportFormats are dropped, and exportable records past kMaxExportFormats get an
// import entry only. SourceIndex keeps the 1-based position of the export's import entry.
FormatTables BuildFormatTables(const FormatData& data)
{
    FormatTables t;
    int n = 0;
    for (const FormatRecord& r : data.Records) {
        ++n;
        if (n > kMaxImportFormats)
            break;
        ImportFormat in;
        in.Extension = ImportExtensionOf(r.ImportExtension);
        in.Enabled = kTrue;
        in.ReaderKind = r.ReaderKind;
        in.FormatName = ShownText(r.FormatName);
        in.Remark = ShownText(r.Remark);
        in.Exportable = r.Exportable();
        in.ComponentFormat = ToUpperAscii(ImportExtensionOf(r.ComponentFormatName));
        t.Import.push_back(in);
        if (r.Exportable() && t.Export.size() < size_t(kMaxExportFormats)) {
            ExportFormat out;
            out.Extension = in.Extension;
            out.ExportFlagA = r.ExportFlagA;
            out.ExportFlagB = r.ExportFlagB;
            out.Checked = kFalse;
            out.SourceIndex = int16_t(n);
            out.ComponentFormat = ImportExtensionOf(r.ComponentFormatName);
            // A field without "/" is taken whole; the component compares names in upper case.
            out.ComponentFormat = ToUpperAscii(out.ComponentFormat);
            out.FormatName = in.FormatName;
            // Only native exports after the fixed ten get a codec id; the first ten keep
            // CodecFormat's default.
            if (r.ReaderKind == -1 && t.Export.size() >= size_t(kFixedExportCount))
                out.CodecFormat = CodecExportFormat(out.ComponentFormat);
            t.Export.push_back(out);
        }
    }
    // The counts from the data are capped at the number of entries actually built, so a header
    // that disagrees with its records cannot point past the lists.
    t.ImportFormatCount = std::min<int32_t>(data.ImportCount, int32_t(t.Import.size()));
    t.ExportFormatCount = std::clamp<int32_t>(data.ExportCount, 0, int32_t(t.Export.size()));
    return t;
}

// Returns 0 when no format row has this extension or when the row cannot be written.
int32_t CodecExportFormat(const std::string& componentFormat)
{
    const FormatRow* row = FormatRowForExtension(componentFormat);
    return row && row->write ? row->id : 0;
}

// Lookups are 1-based, like SourceIndex and the result of FindImportEntry; 0 or a number past the
// end gives null.
ImportFormat* FormatTables::ImportEntry(int n)
{
    return n >= 1 && n <= int(Import.size()) ? &Import[size_t(n - 1)] : nullptr;
}

ExportFormat* FormatTables::ExportEntry(int n)
{
    return n >= 1 && n <= int(Export.size()) ? &Export[size_t(n - 1)] : nullptr;
}

// Searches only the first ImportFormatCount entries and returns a 1-based number, or 0 when none
// matches. Only |ext| is upper-cased, so a match needs the stored extension in upper case.
int FindImportEntry(const FormatTables& tables, const std::string& ext)
{
    const std::string upper = ToUpperAscii(ext);
    const int count = std::min<int>(tables.ImportFormatCount, int(tables.Import.size()));
    for (int i = 0; i < count; ++i)
        if (tables.Import[size_t(i)].Extension == upper)
            return i + 1;
    return 0;
}

bool IsImportEnabled(const FormatTables& tables, const std::string& ext)
{
    const int n = FindImportEntry(tables, ext);
    // Any Enabled value other than kFalse counts as enabled.
    return n > 0 && tables.Import[size_t(n - 1)].Enabled != kFalse;
}

const std::vector<std::string>& FixedExportExtensions()
{
    static const std::vector<std::string> list{"BMP", "GIF", "JPG", "PNG", "WBMP", "EMF", "TGA", "TIF", "WMF", "ICO"};
    return list;
}

const std::vector<std::string>& FallbackImportExtensions()
{
    static const std::vector<std::string> list{"Bmp", "Gif", "Jpg", "Png", "Wbmp", "Dib", "Emf", "Icb", "Ico",
                                               "Jpeg", "Pbm", "Pcd", "Pcx", "Pgm", "Ppm", "Psd", "Psp", "Rle",
                                               "Sgi", "Tga", "Tif", "Tiff", "Vda", "Vst", "Wmf"};
    return list;
}

const std::vector<std::string>& FallbackExportExtensions()
{
    static const std::vector<std::string> list{"Bmp", "Gif", "Jpg", "Png", "Wbmp", "Emf", "Tga", "Tif", "Wmf", "Ico"};
    return list;
}

namespace {
// Both sides are upper-cased, so "jpeg" matches "Jpeg".
bool InList(const std::vector<std::string>& list, const std::string& ext)
{
    const std::string upper = ToUpperAscii(ext);
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return ToUpperAscii(e) == upper; });
}
} // namespace

bool InFallbackImport(const std::string& ext) { return InList(FallbackImportExtensions(), ext); }
bool InFallbackExport(const std::string& ext) { return InList(FallbackExportExtensions(), ext); }

// A drive prefix without a separator, as in "C:pic.png", gets the folder "C:" plus the separator.
SplitName SplitFileName(const std::string& path)
{
    SplitName s;
    size_t last = std::string::npos;
    for (size_t i = path.size(); i-- > 0;)
        if (IsSeparator(path[i])) {
            last = i;
            break;
        }
    std::string name;
    if (last != std::string::npos) {
        s.Folder = path.substr(0, last + 1);
        name = path.substr(last + 1);
    } else if (path.size() >= 2 && path[1] == ':') {
        s.Folder = path.substr(0, 2) + kSeparator;
        name = path.substr(2);
    } else {
        // A bare file name lies in the current folder; no separator is
        // added, which would turn it into the root.
        name = path;
    }
    if (!s.Folder.empty() && !IsSeparator(s.Folder.back()))
        s.Folder += kSeparator;
    // The loop runs from the end without stopping, so the first dot wins: "a.b.jpg" gives base "a"
    // and extension "b.jpg".
    for (size_t i = name.size(); i-- > 0;)
        if (name[i] == '.') {
            s.BaseName = name.substr(0, i);
            s.Extension = name.substr(i + 1);
        }
    return s;
}

// Keeps the first-dot split when its extension is empty or a known import. Otherwise it tries the
// last dot: "photo.v2.jpg" first gives "v2.jpg", which is not found, then "jpg", which is found,
// leaving base "photo.v2". If neither extension matches, the first split stands.
SplitName SplitPictureName(const FormatTables& tables, const std::string& path)
{
    SplitName s = SplitFileName(path);
    if (s.Extension.empty() || FindImportEntry(tables, s.Extension) != 0)
        return s;
    const std::string name = s.BaseName + "." + s.Extension;
    const size_t dot = name.find_last_of('.');
    const std::string last = name.substr(dot + 1);
    if (!last.empty() && FindImportEntry(tables, last) != 0) {
        s.BaseName = name.substr(0, dot);
        s.Extension = last;
    }
    return s;
}

} // namespace vt::converter
