// GIF reader and writer.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

// Reads frame params.GifImageIndex; |imageCount| receives the frame count.
void ReadGif(TStream& stream, TImageBitmap& bitmap, int32_t& imageCount, bool maskOff, TImageMask& mask, bool preview, ProgressRecord& progress, TImageParams& params);
void WriteGif(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress);
int32_t GetGifFrameCount(const std::string& fileName);

} // namespace vt
