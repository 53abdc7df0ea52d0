// PCX reader and writer.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

// |size|: bytes of PCX data from the current position.
void ReadPcx(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress, int64_t size);
void WritePcx(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress);

} // namespace vt
