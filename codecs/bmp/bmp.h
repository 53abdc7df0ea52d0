// BMP reader and writer; icon and cursor readers.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

#include <vector>

namespace vt {

// |size|: bytes from the current position to the end of the bitmap; 0 or less
// takes it from the file header.
// True when the stream starts with a bitmap information header and no file
// header (a headerless DIB); ReadBmp reads such streams too.
bool IsDib(TStream& stream);
void ReadBmp(TStream& stream, TImageBitmap& bitmap, int64_t size, bool preview, ProgressRecord& progress, TImageParams& params);
void WriteBmp(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress);
bool IsIco(TStream& stream);
bool IsCur(TStream& stream);
void ReadIco(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask, ProgressRecord& progress, bool preview);
void ReadCur(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask, ProgressRecord& progress, bool preview);

} // namespace vt

namespace vt {

// Run-length codes of one BMP row of palette indices (one a byte): RLE4 when
// |rle4|, else RLE8, ended by the end-of-line code. Appends to |out|.
void EncodeBmpRleRow(const uint8_t* indices, size_t count, bool rle4, std::vector<uint8_t>& out);

} // namespace vt
