// Internal: runs a pixel function over the selected part of a Rgb24 image,
// in bands, blending by the selection mask.
#pragma once

#include "common.h"
#include "parallel.h"

#include <array>

namespace vt::imaging::detail {

// fn(uint8_t* bgr) changes one pixel in place.
template <typename Fn>
bool ForEachPixel(TImageBitmap& bitmap, const TSelection& selection, Fn&& fn)
{
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    ParallelRows(r.Height(), [&](int32_t a, int32_t b) {
        for (int32_t y = r.top + a; y < r.top + b; ++y) {
            uint8_t* p = bitmap.ScanLine(y);
            const uint8_t* m = selection.mask ? selection.mask->ScanLine(y) : nullptr;
            for (int32_t x = r.left; x < r.right; ++x) {
                uint8_t* q = p + 3 * x;
                if (!m || m[x] == 255) {
                    fn(q);
                } else if (m[x]) {
                    uint8_t v[3] = {q[0], q[1], q[2]};
                    fn(v);
                    for (int c = 0; c < 3; ++c)
                        q[c] = uint8_t((v[c] * m[x] + q[c] * (255 - m[x]) + 127) / 255);
                }
            }
        }
    });
    return true;
}

using TLut = std::array<uint8_t, 256>;

// The same lookup table for blue, green and red.
inline bool ApplyLut(TImageBitmap& bitmap, const TSelection& selection, const TLut& lut)
{
    return ForEachPixel(bitmap, selection, [&](uint8_t* q) {
        q[0] = lut[q[0]]; q[1] = lut[q[1]]; q[2] = lut[q[2]];
    });
}

// One table per channel, in the order blue, green, red.
inline bool ApplyLuts(TImageBitmap& bitmap, const TSelection& selection, const TLut& b, const TLut& g, const TLut& r)
{
    return ForEachPixel(bitmap, selection, [&](uint8_t* q) {
        q[0] = b[q[0]]; q[1] = g[q[1]]; q[2] = r[q[2]];
    });
}

} // namespace vt::imaging::detail
