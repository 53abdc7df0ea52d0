// Pixel operations on TImageBitmap shared by both programs.
#pragma once

#include "codecs/imageio/bitmap.h"

namespace vt::imaging {

// Mirrors the image left to right.
bool FlipHorizontal(TImageBitmap& bitmap);

} // namespace vt::imaging
