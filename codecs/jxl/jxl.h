// JPEG XL adapter (libjxl): lossy and lossless pictures with alpha.
#pragma once

#include "imageio/animation.h"
#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

bool IsJxl(TStream& stream);
// Reads the first frame, turned by the code stream's orientation and
// reduced to 8 bits a channel, in the picture's own colour space with the
// profile that describes it (none for sRGB; libjxl makes one for a colour
// space the code stream names); alpha straight, into |mask|. Keeps the EXIF
// and XMP boxes.
void ReadJxl(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
             ProgressRecord& progress);
// Writes with JxlDistance (or JxlLossless) and JxlEffort; a mask with
// transparent pixels becomes the alpha. An RGB profile, the EXIF block and
// the XMP packet are kept.
void WriteJxl(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
              ProgressRecord& progress);

// Frame by frame (see imageio/animation.h); a still file is one frame.
std::unique_ptr<TAnimationReader> OpenJxlAnimation(std::vector<uint8_t> bytes, ProgressRecord& progress);
int32_t CountJxlFrames(const std::vector<uint8_t>& bytes);
// Frame durations in milliseconds.
std::unique_ptr<TAnimationWriter> CreateJxlAnimationWriter(const TAnimationOptions& options);

} // namespace vt
