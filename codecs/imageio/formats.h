// Format identifiers and the process-wide format table.
#pragma once

#include "bitmap.h"
#include "params.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

class TStream;

// Format identifiers shared by the format table, the parameter record and
// every codec.
enum FileType : int32_t {
    ftNone = 0,
    ftTiff = 1,
    ftGif = 2,
    ftJpeg = 3,
    ftPcx = 4,
    ftBmp = 5,
    ftIco = 6,
    ftCur = 7,
    ftPng = 8,
    ftWmf = 9,
    ftEmf = 10,
    ftTga = 11,
    ftPnm = 12,
    ftJp2 = 13,
    ftJ2k = 14,
};

using TReadFunction = void (*)(TStream& stream, TImageBitmap& bitmap, TImageParams& params,
                               bool preview, ProgressRecord& progress);
using TWriteFunction = void (*)(TStream& stream, TImageBitmap& bitmap, TImageParams& params,
                                ProgressRecord& progress);
using TTestFunction = bool (*)(TStream& stream);

struct FileFormatInfo {
    int32_t FileType = 0;
    std::string FullName;   // at most 80 characters
    std::string Extensions; // upper case, no dots, separated by ";"
    TReadFunction ReadFunction = nullptr;
    TWriteFunction WriteFunction = nullptr;
    TTestFunction TestFunction = nullptr;
};

// Appends a copy of |info| to the table (how further formats are added).
void RegisterFileFormat(const FileFormatInfo& info);
// The first record with that id, or null. The pointer stays valid until the
// next RegisterFileFormat.
const FileFormatInfo* GetFileFormatInfo(int32_t id);
int GetFileFormatCount();
const FileFormatInfo* GetFileFormatByIndex(int index);
int GetExtensionCount(int32_t id);
std::string GetExtension(int32_t id, int n);
// Case-insensitive, extension without the dot; first match in list order.
// Returns the record or null.
const FileFormatInfo* FindFormatByExtension(const std::string& ext);
// True for the records of the formats TImageIO reads and writes itself.
bool IsBuiltInFormatRecord(const FileFormatInfo& info);
// Brings the GIF entry's read and write routines in line with the installed
// default GIF LZW coders.
void UpdateGifFormatEntry();

// Renders a WMF or EMF stream into |bitmap| (the metafile codec installs it;
// without it metafiles cannot be read). |width| and |height| follow the
// sizing rule of LoadMetafile (negative: natural size or proportional).
using TMetafileLoadProc = void (*)(TStream& stream, int32_t width, int32_t height, TRGB background,
                                   TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress);
void SetMetafileLoader(TMetafileLoadProc proc);
TMetafileLoadProc MetafileLoader();

} // namespace vt
