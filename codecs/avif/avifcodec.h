// AVIF adapter (libavif): 8, 10 and 12-bit pictures with alpha. (Named apart
// from the library's own <avif/avif.h>, which the codecs' include path would
// otherwise hide.)
#pragma once

#include "imageio/animation.h"
#include "imageio/bitmap.h"
#include "imageio/interleaved.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

bool IsAvif(TStream& stream);
// Reads the primary picture reduced to 8 bits a channel, turned by its
// "irot"/"imir" properties; the alpha goes into |mask|. Keeps the ICC
// profile and the EXIF block.
void ReadAvif(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
              ProgressRecord& progress);
// Writes with AvifQuality (100: lossless), AvifSpeed, AvifSubsampling and
// AvifBitDepth; a mask with transparent pixels becomes the alpha.
void WriteAvif(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
               ProgressRecord& progress);
// Writes YCbCr 4:2:0 planes as they are (a JPEG's, so the chroma is not
// resampled twice), with AvifQuality and AvifSpeed, the profile and EXIF of
// |params|. AvifQuality 100 (lossless) and other subsamplings are the
// caller's to send through WriteAvif.
void WriteAvifPlanes420(TStream& stream, const TYuv420Planes& planes, const TImageParams& params,
                        ProgressRecord& progress);

// Image sequences frame by frame (see imageio/animation.h); a still file is
// one frame. The writer makes 4:2:0 frames (4:4:4 when lossless) with the
// AVIF options, profile and EXIF of the options' record.
std::unique_ptr<TAnimationReader> OpenAvifAnimation(std::vector<uint8_t> bytes, ProgressRecord& progress);
int32_t CountAvifFrames(const std::vector<uint8_t>& bytes);
std::unique_ptr<TAnimationWriter> CreateAvifAnimationWriter(const TAnimationOptions& options);

} // namespace vt
