// Types shared by every pixel operation: rectangles, selections, rounding
// and the worker-thread setting.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <cmath>
#include <cstdint>

namespace vt::imaging {

// A pixel rectangle; right and bottom are exclusive.
struct TRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// The part of an image an operation may change. An empty rectangle means the
// whole image. A mask, when given, must have the image's size: 255 selects a
// pixel, 0 leaves it alone and values between blend old and new (a feathered
// edge). Rectangle and mask together select their intersection.
struct TSelection {
    TRect rect;
    const TImageMask* mask = nullptr;

    bool Whole() const { return rect.Empty() && mask == nullptr; }
};

// The rectangle an operation works on: the selection's rectangle clipped to the
// image, or the whole image. Empty when the selection misses the image or its
// mask does not fit the image.
TRect WorkRect(const TImageBitmap& bitmap, const TSelection& selection);

// Nearest integer with halves to even (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
inline int64_t RoundHalfEven(double v) { return int64_t(std::nearbyint(v)); }

inline uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline uint8_t ClampByte(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return uint8_t(std::nearbyint(v));
}

// Heavy operations split their rows into bands run on this many threads (at
// least 1; by default the machine's cores, at most 2). Results do not depend on
// the thread count. Returns the previous value; 0 restores the default.
int SetWorkerThreads(int threads);
int WorkerThreads();

} // namespace vt::imaging
