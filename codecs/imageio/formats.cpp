/*
 * Builds the process-wide format table once, from the built-in format rows, and lets further
 * formats be appended with RegisterFileFormat; lookups find a record by id, by index or by
 * extension. Built-in records get empty read and write routines, which only mark what the format
 * can do, and a test that never matches. That test's address is how IsBuiltInFormatRecord tells
 * built-in records from registered ones. The GIF record follows whether default LZW coders are
 * installed, and UpdateGifFormatEntry brings it in line again after they change. The file also
 * keeps the metafile loader that LoadMetafile calls.
 */
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace vt {

namespace {

// Built-in formats are read by TImageIO's own per-format operations; their
// table routines only mark whether the format can be read or written.
void PlaceholderRead(TStream&, TImageBitmap&, TImageParams&, bool, ProgressRecord&) {}
void PlaceholderWrite(TStream&, TImageBitmap&, TImageParams&, ProgressRecord&) {}
// Compared by address in IsBuiltInFormatRecord and UpdateGifFormatEntry, so a registered format
// must supply a different test function, or none, to be treated as its own reader.
bool NeverMatches(TStream&) { return false; }

std::vector<FileFormatInfo>& Table()
{
    // A function-local static, so the rows are copied once, on the first call; after that the
    // table changes only through RegisterFileFormat and UpdateGifFormatEntry.
    static std::vector<FileFormatInfo> table = [] {
        std::vector<FileFormatInfo> t;
        for (const FormatRow& row : FormatRows()) {
            FileFormatInfo info;
            info.FileType = row.id;
            info.FullName = row.fullName;
            info.Extensions = row.extensions;
            info.ReadFunction = PlaceholderRead;
            // A null WriteFunction marks a read-only row, so callers that test WriteFunction see
            // the format as not writable.
            info.WriteFunction = row.write ? PlaceholderWrite : nullptr;
            info.TestFunction = NeverMatches;
            if (row.id == ftGif) {
                // GIF is readable or writable only if the matching default LZW coder is set when
                // the table is first built.
                info.ReadFunction = DefGifLzwDecompress ? PlaceholderRead : nullptr;
                info.WriteFunction = DefGifLzwCompress ? PlaceholderWrite : nullptr;
            }
            t.push_back(info);
        }
        return t;
    }();
    return table;
}

// Splits on ";" and drops empty items, so "JPG;;JPEG;" gives {"JPG", "JPEG"} and an empty list
// gives nothing.
std::vector<std::string> SplitExtensions(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = list.find(';', start);
        const std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty())
            out.push_back(item);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char keeps toupper defined for bytes above 127.
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

TMetafileLoadProc gMetafileLoader = nullptr;

} // namespace

void RegisterFileFormat(const FileFormatInfo& info)
{
    FileFormatInfo copy = info;
    // Names longer than 80 characters are cut to 80, the limit the record's field promises.
    if (copy.FullName.size() > 80)
        copy.FullName.resize(80);
    // Appended after the built-ins, so an id or extension that clashes with a built-in record
    // resolves to the built-in record first.
    Table().push_back(copy);
}

const FileFormatInfo* GetFileFormatInfo(int32_t id)
{
    for (const FileFormatInfo& info : Table())
        if (info.FileType == id)
            return &info;
    return nullptr;
}

int GetFileFormatCount() { return static_cast<int>(Table().size()); }

const FileFormatInfo* GetFileFormatByIndex(int index)
{
    auto& t = Table();
    return index >= 0 && index < static_cast<int>(t.size()) ? &t[size_t(index)] : nullptr;
}

int GetExtensionCount(int32_t id)
{
    const FileFormatInfo* info = GetFileFormatInfo(id);
    // Counts only the non-empty items, the same list GetExtension indexes.
    return info ? static_cast<int>(SplitExtensions(info->Extensions).size()) : 0;
}

std::string GetExtension(int32_t id, int n)
{
    const FileFormatInfo* info = GetFileFormatInfo(id);
    if (!info)
        return {};
    const auto list = SplitExtensions(info->Extensions);
    return n >= 0 && n < static_cast<int>(list.size()) ? list[size_t(n)] : std::string();
}

const FileFormatInfo* FindFormatByExtension(const std::string& ext)
{
    std::string e = ext;
    // One leading dot is dropped, so ".jpg" and "jpg" match the same record.
    if (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    for (const FileFormatInfo& info : Table())
        for (const std::string& candidate : SplitExtensions(info.Extensions))
            if (EqualNoCase(candidate, e))
                return &info;
    return nullptr;
}

bool IsBuiltInFormatRecord(const FileFormatInfo& info)
{
    return info.TestFunction == NeverMatches;
}

void UpdateGifFormatEntry()
{
    for (FileFormatInfo& info : Table()) {
        // Only the built-in GIF record is changed; a registered record with the same id keeps its
        // routines.
        if (info.FileType == ftGif && info.TestFunction == NeverMatches) {
            info.ReadFunction = DefGifLzwDecompress ? PlaceholderRead : nullptr;
            info.WriteFunction = DefGifLzwCompress ? PlaceholderWrite : nullptr;
            return;
        }
    }
}

void SetMetafileLoader(TMetafileLoadProc proc) { gMetafileLoader = proc; }
TMetafileLoadProc MetafileLoader() { return gMetafileLoader; }

} // namespace vt
