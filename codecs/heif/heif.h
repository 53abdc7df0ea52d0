// HEIF adapter (libheif): HEVC-coded pictures ("HEIC", the phone photo
// format) with alpha, read and written.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

bool IsHeif(TStream& stream);
// Reads the primary picture, turned by its transform properties and reduced
// to 8 bits a channel; the alpha goes into |mask|. Keeps the ICC profile and
// the EXIF block.
void ReadHeif(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
              ProgressRecord& progress);
// Writes an HEVC-coded picture with HeifQuality, HeifLossless and
// HeifSubsampling; fails with a reason when the library has no HEVC
// encoder on this system.
void WriteHeif(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
               ProgressRecord& progress);
// True when an HEVC encoder is installed (writing can work).
bool CanWriteHeif();

} // namespace vt
