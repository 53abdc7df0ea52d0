// Format identifiers and the process-wide format table.
#pragma once

#include "bitmap.h"
#include "params.h"

#include <cstdint>
#include <span>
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
    ftWebp = 15,
    ftAvif = 16,
    ftHeif = 17,
    ftJxl = 18,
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

// What a built-in reader is handed: the stream at the image's first byte,
// the target bitmap and mask, and |size|, the bytes of image data that
// follow (the stream header's length, or the rest of the stream).
struct TRowReadCall {
    TStream& stream;
    TImageBitmap& bitmap;
    TImageParams& params;
    TImageMask& mask;
    bool preview;
    int64_t size;
    bool relativeOffsets;
    ProgressRecord& progress;
};
struct TRowWriteCall {
    TStream& stream;
    TImageBitmap& bitmap;
    TImageParams& params;
    const TImageMask* mask;
    // The file name asked for (may be empty): a writer that names its
    // variant by extension (".pgm", ".pbm") looks at it.
    const std::string& fileName;
    ProgressRecord& progress;
};

// One row per built-in format: everything dispatch, content detection, the
// format table and the open and save lists know about it.
struct FormatRow {
    int32_t id;
    const char* fullName;
    // The format table's extensions: upper case, no dots, ";" between.
    const char* extensions;
    // Further names loaded and saved as this format without a place in the
    // format table (older names of the same files).
    const char* moreExtensions;
    // The extensions an open dialog shows for the format; null: all of
    // |extensions|.
    const char* dialogExtensions;
    // Content test and its place in detection (lower first); the tests
    // with a fixed signature come before the loose ones.
    int sniffOrder;
    TTestFunction sniff;
    void (*read)(const TRowReadCall& call);   // null: not decoded by a codec
    void (*write)(const TRowWriteCall& call); // null: read-only
    bool rendered;       // a metafile: read by drawing it (LoadMetafile)
    bool mask;           // the reader can fill a transparency mask
    const char* streamTag; // tag of the optional 12-byte stream header, or null
};

// The built-in rows, in format-id order.
std::span<const FormatRow> FormatRows();
const FormatRow* FindFormatRow(int32_t id);
// The row with that extension (with or without the dot, any case), from
// |extensions| or |moreExtensions|, or null.
const FormatRow* FormatRowForExtension(const std::string& ext);
// The built-in format the stream's content shows (the stream is left where
// it was), or ftNone.
int32_t DetectBuiltInFormat(TStream& stream);
// Every extension of a row (table ones first), lower case, no dots.
std::vector<std::string> RowExtensions(const FormatRow& row);
// The extensions a dialog shows for the row (|dialogExtensions|, else all),
// lower case.
std::vector<std::string> DialogExtensions(const FormatRow& row);
// The open dialog's filter list built from the readable rows: "All
// graphics (...)", one entry per row as "Name (EXT;EXT) (*.ext *.ext)",
// then "All files (*)", separated by ";;".
std::string OpenDialogFilter();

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
