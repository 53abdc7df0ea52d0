// GIF animations frame by frame (see imageio/animation.h).
#pragma once

#include "imageio/animation.h"

namespace vt {

// Frames drawn by their disposal methods on a canvas that starts
// transparent; the loop count of the looping extension (1 without it).
std::unique_ptr<TAnimationReader> OpenGifAnimation(std::vector<uint8_t> bytes, ProgressRecord& progress);
int32_t CountGifFrames(const std::vector<uint8_t>& bytes);
// Each frame is the whole canvas with a colour table of its own.
std::unique_ptr<TAnimationWriter> CreateGifAnimationWriter(const TAnimationOptions& options);

} // namespace vt
