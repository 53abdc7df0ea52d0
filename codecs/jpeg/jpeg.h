// JPEG adapter.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/interleaved.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

void ReadJpeg(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress);
void WriteJpeg(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress);
// Reads the planes of a YCbCr 4:2:0 JPEG as stored, without upsampling or
// colour conversion, for writers that take such planes. True only for a
// JPEG whose full read is exactly their conversion: three 8-bit components
// sampled 2x2, 1x1, 1x1, no EXIF orientation to apply. False without a failure for any other
// file; false with a failure in |progress| when the data are damaged.
bool ReadJpegPlanes420(TStream& stream, TYuv420Planes& planes, ProgressRecord& progress);
// The quality 1 ... 100 whose scaling of the standard tables (libjpeg's
// jpeg_quality_scaling) comes nearest to the luminance table |luma| and,
// when given, the chrominance table |chroma| (64 values each, natural order).
int EstimateJpegQuality(const uint16_t* luma, const uint16_t* chroma);
// Offset (from the current position) of a start-of-image marker followed by
// another marker within the first 100 positions, or -1. Position restored.
int64_t FindJpegStart(TStream& stream);
// After a JPEG read (full or header only): APP13 into IptcInfo, APP1 EXIF
// into ExifTags and the resolution rule for JFIF densities of 1 x 1.
void JpegAfterRead(TImageParams& params);
// Before a JPEG write: IptcInfo serialised into an APP13 entry of JpegMarkers.
void JpegBeforeWrite(TImageParams& params);

} // namespace vt
