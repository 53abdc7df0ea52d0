// Shared helpers of the benchmarks: a deterministic 24 MP test photo.
#pragma once

#include "codecs/imageio/bitmap.h"

namespace vt::bench {

// A 6000 x 4000 colour image with smooth gradients, edges and noise, the same
// on every run (close enough to a photo for codec throughput).
const TImageBitmap& Photo24MP();
TImageBitmap MakePhoto(int32_t width, int32_t height);

} // namespace vt::bench
