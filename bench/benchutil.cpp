/*
 * Builds synthetic RGB test images that are the same on every run, because a fixed seed drives the
 * pixel noise. Red and green follow smooth sine and cosine gradients across the image, blue
 * alternates between two levels in 64-pixel squares, and each pixel gets a noise value from -8 to
 * 7. Photo24MP builds the 6000 × 4000 image once and hands out the same copy afterwards.
 */
#include "benchutil.h"

#include <algorithm>
#include <cmath>

namespace vt::bench {

TImageBitmap MakePhoto(int32_t width, int32_t height)
{
    TImageBitmap bmp;
    bmp.Allocate(width, height, TPixelFormat::Rgb24);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            // A linear congruential step that wraps modulo 2^32. Its top four bits, 0..15, shifted
            // down by 8, give noise from -8 to 7.
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            const double fx = double(x) / width, fy = double(y) / height;
            const int r = int(128 + 100 * std::sin(fx * 7.0 + fy * 3.0)) + noise;
            const int g = int(128 + 90 * std::cos(fy * 9.0 - fx * 2.0)) + noise;
            // A checkerboard of 64-pixel squares. For example, x = 70 and y = 10 give 1 + 0 = 1,
            // which is odd, so blue is 200.
            const int b = ((x / 64 + y / 64) % 2 ? 200 : 60) + noise;
            // Each pixel is stored blue, green, red in that order, and every value is clamped to
            // 0..255 after the noise is added.
            row[3 * x] = uint8_t(std::clamp(b, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(g, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(r, 0, 255));
        }
    }
    return bmp;
}

const TImageBitmap& Photo24MP()
{
    // Built on the first call only: 6000 × 4000 × 3 = 72,000,000 bytes of pixels, shared by every
    // benchmark.
    static const TImageBitmap photo = MakePhoto(6000, 4000);
    return photo;
}

} // namespace vt::bench
