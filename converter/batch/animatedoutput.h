// Animated outputs of the run: an animated source (GIF, WebP, AVIF, JPEG
// XL) written to a target that animates, frame by frame, so that a job
// holds the reader's canvas and the frame in hand, never the whole
// animation.
#pragma once

#include "codecs/imageio/bitmap.h"
#include "codecs/imageio/metadata.h"
#include "codecs/imageio/stream.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vt::converter {

// The format of |path|'s animation when it is one of more than one frame,
// else 0.
int32_t AnimatedSourceFormat(const std::string& path);

struct AnimatedOutput {
    std::string SourcePath;
    int32_t SourceFormat = 0;
    int32_t TargetFormat = 0;
    // Quality of WebP, AVIF and JPEG XL targets (0: the codec's default).
    int CodecQuality = 0;
    // The pixels of every frame made sRGB (--colour srgb); targets without
    // a profile slot get sRGB pixels anyway.
    bool ToSrgb = false;
    // The profile and metadata to write (the run's settings applied).
    const TPictureMetadata* Metadata = nullptr;
    uint64_t MaxPixels = kDefaultMaxPixels;
    // Applied to every frame (the default effect); false with a reason.
    std::function<bool(TImageBitmap& frame, std::string& error)> Effect;
};

// Writes the animation to |stream|; false with the reason.
bool EncodeAnimatedOutput(const AnimatedOutput& job, TStream& stream, std::string& error);

} // namespace vt::converter
