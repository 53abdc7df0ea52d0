// TIFF reader and writer.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

// Reads page params->TiffImageIndex; |imageCount| receives the page count.
// |bitmap| and |params| may be null (page counting). |relativeOffsets| makes
// offsets count from the stream position at entry.
void ReadTiff(TImageBitmap* bitmap, TStream& stream, int32_t& imageCount, bool maskOff, bool relativeOffsets, TImageMask& mask, bool preview, ProgressRecord& progress, TImageParams* params);
// |mask| (when given and not all opaque) is written as an alpha sample of
// 8-bit RGB and gray pictures.
int32_t WriteTiff(TStream& stream, TImageBitmap& bitmap, ProgressRecord& progress, TImageParams& params,
                  const TImageMask* mask = nullptr);
int32_t GetTiffPageCount(const std::string& fileName);

} // namespace vt
