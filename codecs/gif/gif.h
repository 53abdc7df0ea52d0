// GIF reader and writer.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

// Reads frame params.GifImageIndex; |imageCount| receives the frame count.
void ReadGif(TStream& stream, TImageBitmap& bitmap, int32_t& imageCount, bool maskOff, TImageMask& mask, bool preview, ProgressRecord& progress, TImageParams& params);
// Writes one frame. A colour picture with |mask| pixels below kGifAlphaThreshold
// gets a transparent index of its own, outside the quantizer's palette, and
// those pixels take it (GIF holds one transparent index, so the colour in
// GifTransparentColor is then not made transparent as well).
void WriteGif(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress,
              const TImageMask* mask = nullptr);
inline constexpr uint8_t kGifAlphaThreshold = 128;
int32_t GetGifFrameCount(const std::string& fileName);

} // namespace vt
