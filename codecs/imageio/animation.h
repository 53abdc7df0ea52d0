// Animations frame by frame: a reader hands out each frame as shown (drawn
// on the canvas over the ones before by the format's dispose and blend
// rules) and a writer takes frames one at a time, so a conversion holds the
// reader's canvas and the frame in hand, never the whole animation.
// GIF, WebP, AVIF (image sequences) and JPEG XL.
#pragma once

#include "bitmap.h"
#include "params.h"
#include "stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vt {

// Loop count of an animation that plays for ever.
inline constexpr int32_t kLoopForever = 0;
// Shown when a file gives a frame no time (browsers do the same).
inline constexpr int32_t kDefaultFrameDelayMs = 100;

struct TAnimationFrame {
    TImageBitmap Bitmap; // Rgb24, the whole canvas
    TImageMask Mask;     // empty when the canvas is opaque
    int32_t DelayMs = kDefaultFrameDelayMs;
};

class TAnimationReader {
public:
    virtual ~TAnimationReader() = default;
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t FrameCount() const { return frames_; }
    int32_t LoopCount() const { return loops_; }
    // The file's profile and metadata (those of its first frame).
    const TImageParams& Params() const { return params_; }
    // The next frame; false after the last one, or with the progress
    // record's abort flag and reason when the data are damaged.
    virtual bool Next(TAnimationFrame& frame, ProgressRecord& progress) = 0;

protected:
    int32_t width_ = 0, height_ = 0, frames_ = 0, loops_ = kLoopForever;
    TImageParams params_;
};

// For the readers: |mask| emptied when every pixel is opaque.
void ClearMaskIfOpaque(TImageMask& mask);
// For the readers: a record that shares the abort flag and the reason of
// |progress| but reports no progress of its own (one frame of many).
ProgressRecord QuietProgress(const ProgressRecord& progress);
// For the readers: a reader of type R opened on |bytes| by its Open, or
// null when that fails.
template <typename R>
std::unique_ptr<TAnimationReader> OpenReader(std::vector<uint8_t> bytes, ProgressRecord& progress)
{
    auto reader = std::make_unique<R>();
    if (!reader->Open(std::move(bytes), progress))
        return nullptr;
    return reader;
}

// Whether the format stores animations (GIF, WebP, AVIF, JPEG XL).
bool CanAnimate(int32_t format);

// Opens the file's bytes as an animation of |format|; null with the
// reason in |progress| when they are none.
std::unique_ptr<TAnimationReader> OpenAnimation(int32_t format, std::vector<uint8_t> bytes, ProgressRecord& progress);

// The number of frames of a file of |format| (1 for a still picture), read
// from its structure without decoding pictures; 0 when it cannot be read.
int32_t CountAnimationFrames(int32_t format, const std::vector<uint8_t>& bytes);

struct TAnimationOptions {
    int32_t LoopCount = kLoopForever;
    // The record with the writer's options (quality, lossless) and the
    // profile and metadata to keep.
    TImageParams Params;
};

class TAnimationWriter {
public:
    virtual ~TAnimationWriter() = default;
    // Every frame has the first frame's size.
    virtual bool Add(const TImageBitmap& bitmap, const TImageMask* mask, int32_t delayMs, ProgressRecord& progress) = 0;
    // Writes the file once every frame is in.
    virtual bool Finish(TStream& stream, ProgressRecord& progress) = 0;
};

// Null with the reason in |progress| when the format cannot animate.
std::unique_ptr<TAnimationWriter> CreateAnimationWriter(int32_t format, const TAnimationOptions& options,
                                                        ProgressRecord& progress);

} // namespace vt
