// WebP adapter (libwebp): lossy and lossless pictures with alpha, and the
// frames of animations.
#pragma once

#include "imageio/animation.h"
#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

#include <vector>

namespace vt {

bool IsWebp(TStream& stream);
// Reads the still picture, or frame WebpImageIndex of an animation drawn on
// its canvas; the alpha goes into |mask|. Fills WebpImageCount and
// WebpDelayTime, the ICC profile and the EXIF block (turned upright as for
// JPEG).
void ReadWebp(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
              ProgressRecord& progress);
// Writes one picture with WebpQuality, WebpLossless and WebpMethod; a mask
// with transparent pixels becomes the alpha. The record's ICC profile and
// EXIF block are kept.
void WriteWebp(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
               ProgressRecord& progress);

// Every frame of an animation (or the one picture of a still file) as
// shown: each drawn on the canvas over the ones before by its blend and
// dispose rules, Rgb24 with an alpha plane where the canvas is not opaque,
// and how long it shows. All frames together must fit the pixel limit.
struct TWebpAnimation {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<TImageBitmap> frames;
    std::vector<int32_t> delaysMs;
};
void ReadWebpAnimation(TStream& stream, TWebpAnimation& animation, ProgressRecord& progress);

// One frame of an animation: the picture (with its alpha plane, if any)
// covering the whole canvas, and how long it shows.
struct TWebpFrame {
    const TImageBitmap* bitmap = nullptr;
    int32_t delayMs = 100;
};
// Writes an animation that loops for ever; every frame has the first
// frame's size.
void WriteWebpAnimation(TStream& stream, const std::vector<TWebpFrame>& frames, const TImageParams& params,
                        ProgressRecord& progress);

// Frame by frame (see imageio/animation.h); a still file is one frame.
std::unique_ptr<TAnimationReader> OpenWebpAnimation(std::vector<uint8_t> bytes, ProgressRecord& progress);
int32_t CountWebpFrames(const std::vector<uint8_t>& bytes);
// With the WebP options, profile, EXIF and XMP of the options' record.
std::unique_ptr<TAnimationWriter> CreateWebpAnimationWriter(const TAnimationOptions& options);

} // namespace vt
