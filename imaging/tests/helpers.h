// Small images for the pixel-operation tests.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <cstdint>
#include <functional>

namespace vt::imaging::test {

// A Rgb24 image whose pixel (x, y) is colour(x, y).
inline TImageBitmap MakeRgb(int32_t w, int32_t h, const std::function<TRGB(int32_t, int32_t)>& colour)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = colour(x, y);
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = c.b; p[1] = c.g; p[2] = c.r;
        }
    return b;
}

// Every pixel different: red = x, green = y, blue = a hash of both.
inline TImageBitmap Numbered(int32_t w, int32_t h)
{
    return MakeRgb(w, h, [](int32_t x, int32_t y) {
        return MakeRGB(uint8_t(x * 7 + 1), uint8_t(y * 11 + 2), uint8_t((x * 31 + y * 17) ^ 0x5a));
    });
}

// Something like a photo: gradients, an edge and a little texture.
inline TImageBitmap Photo(int32_t w, int32_t h)
{
    return MakeRgb(w, h, [w, h](int32_t x, int32_t y) {
        const uint32_t n = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u);
        const int edge = (x * 3 > w && y * 2 < h) ? 60 : 0;
        return MakeRGB(uint8_t(x * 200 / w + edge), uint8_t(y * 220 / h + (n & 15)), uint8_t(128 + edge - (n >> 28)));
    });
}

inline TImageBitmap Bilevel(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& white)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Bilevel1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (white(x, y))
                b.ScanLine(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
    return b;
}

inline bool White(const TImageBitmap& b, int32_t x, int32_t y) { return b.PixelRGB(x, y).r == 255; }

// Largest channel difference between two images of one size (256 when the
// sizes or formats differ).
inline int MaxDiff(const TImageBitmap& a, const TImageBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return 256;
    int d = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            d = std::max({d, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return d;
}

} // namespace vt::imaging::test
