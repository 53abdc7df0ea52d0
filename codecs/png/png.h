// PNG adapter.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

void ReadPng(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool composeOnBackground, TImageMask& mask, bool preview, ProgressRecord& progress);
void WritePng(TStream& stream, TImageBitmap& bitmap, TImageParams& params, const TImageMask* mask, ProgressRecord& progress);
bool IsPng(TStream& stream);

} // namespace vt
