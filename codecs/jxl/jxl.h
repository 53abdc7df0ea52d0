// JPEG XL adapter (libjxl): lossy and lossless pictures with alpha.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

bool IsJxl(TStream& stream);
// Reads the first frame, turned by the code stream's orientation and
// reduced to 8 bits a channel; the alpha goes into |mask|. Keeps an ICC
// profile the file carries and the EXIF box.
void ReadJxl(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
             ProgressRecord& progress);
// Writes with JxlDistance (or JxlLossless) and JxlEffort; a mask with
// transparent pixels becomes the alpha.
void WriteJxl(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
              ProgressRecord& progress);

} // namespace vt
