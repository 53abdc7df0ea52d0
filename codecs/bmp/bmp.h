// BMP reader and writer; icon and cursor readers.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

// |size|: bytes from the current position to the end of the bitmap; 0 or less
// takes it from the file header.
void ReadBmp(TStream& stream, TImageBitmap& bitmap, int64_t size, bool preview, ProgressRecord& progress, TImageParams& params);
void WriteBmp(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress);
bool IsIco(TStream& stream);
bool IsCur(TStream& stream);
void ReadIco(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask, ProgressRecord& progress, bool preview);
void ReadCur(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask, ProgressRecord& progress, bool preview);

} // namespace vt
