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
bool NeverMatches(TStream&) { return false; }

struct BuiltIn {
    int32_t id;
    const char* name;
    const char* extensions;
    bool writable;
};

constexpr BuiltIn kBuiltIns[] = {
    {ftTiff, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F", true},
    {ftGif, "CompuServe Bitmap", "GIF", true},
    {ftJpeg, "JPEG Bitmap", "JPG;JPEG;JPE", true},
    {ftPcx, "PaintBrush", "PCX", true},
    {ftBmp, "Windows Bitmap", "BMP;DIB;RLE", true},
    {ftIco, "Windows Icon", "ICO", false},
    {ftCur, "Windows Cursor", "CUR", false},
    {ftPng, "Portable Network Graphics", "PNG", true},
    {ftWmf, "Windows Metafile", "WMF", false},
    {ftEmf, "Enhanced Windows Metafile", "EMF", false},
    {ftTga, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true},
    {ftPnm, "Portable Pixmap, GreyMap, BitMap", "PXM;PPM;PGM;PBM", true},
    {ftJp2, "JPEG2000", "JP2", true},
    {ftJ2k, "JPEG2000 Code Stream", "J2K;JPC;J2C", true},
};

std::vector<FileFormatInfo>& Table()
{
    static std::vector<FileFormatInfo> table = [] {
        std::vector<FileFormatInfo> t;
        for (const BuiltIn& b : kBuiltIns) {
            FileFormatInfo info;
            info.FileType = b.id;
            info.FullName = b.name;
            info.Extensions = b.extensions;
            info.ReadFunction = PlaceholderRead;
            info.WriteFunction = b.writable ? PlaceholderWrite : nullptr;
            info.TestFunction = NeverMatches;
            if (b.id == ftGif) {
                info.ReadFunction = DefGifLzwDecompress ? PlaceholderRead : nullptr;
                info.WriteFunction = DefGifLzwCompress ? PlaceholderWrite : nullptr;
            }
            t.push_back(info);
        }
        return t;
    }();
    return table;
}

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
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

TMetafileLoadProc gMetafileLoader = nullptr;

} // namespace

void RegisterFileFormat(const FileFormatInfo& info)
{
    FileFormatInfo copy = info;
    if (copy.FullName.size() > 80)
        copy.FullName.resize(80);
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
