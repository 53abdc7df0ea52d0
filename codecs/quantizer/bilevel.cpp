/*
 * Turns any bitmap into a 1-bit image plus a two-entry palette for the 1-bit writers. A first pass
 * counts up to three distinct colours and stops on the third. One colour gives an all-zero image
 * with that colour twice in the palette. Two colours become indices 0 and 1, darker first. More
 * colours are thresholded by Luminance at 128 against black and white.
 */
#include "bilevel.h"

#include <utility>

namespace vt {

// The weights sum to 100 and +50 rounds: white gives (100 x 255 + 50) / 100 = 255, pure red gives
// (5355 + 50) / 100 = 54.
int Luminance(const TRGB& c) { return (21 * c.r + 71 * c.g + 8 * c.b + 50) / 100; }

const TImageBitmap* MakeBilevel(const TImageBitmap& source, TImageBitmap& scratch, TRGB palette[2])
{
    palette[0] = MakeRGB(0, 0, 0);
    palette[1] = MakeRGB(255, 255, 255);
    if (source.PixelFormat() == TPixelFormat::Bilevel1)
        return &source;
    if (source.Empty())
        return nullptr;
    const int32_t w = source.Width(), h = source.Height();
    const bool rgb = source.PixelFormat() == TPixelFormat::Rgb24;
    // Rgb24 rows are read directly as blue, green, red bytes; other formats go through PixelRGB.
    auto pixel = [&](const uint8_t* row, int32_t x, int32_t y) {
        return rgb ? TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]} : source.PixelRGB(x, y);
    };

    // Look for at most two distinct colours.
    TRGB found[2];
    int count = 0;
    // Once count reaches 3 the rest of the image is skipped; in that case only the threshold rule
    // is used.
    for (int32_t y = 0; y < h && count <= 2; ++y) {
        const uint8_t* row = source.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = pixel(row, x, y);
            if ((count > 0 && c == found[0]) || (count > 1 && c == found[1]))
                continue;
            if (count == 2) {
                count = 3;
                break;
            }
            found[count++] = c;
        }
    }
    if (!scratch.Allocate(w, h, TPixelFormat::Bilevel1))
        return nullptr;
    TRGB one{};
    bool twoColours = false;
    if (count == 1) {
        palette[0] = palette[1] = found[0];
        return &scratch; // every bit 0
    }
    if (count == 2) {
        twoColours = true;
        // Ties in luminance keep the first colour found as index 0.
        if (Luminance(found[1]) < Luminance(found[0]))
            std::swap(found[0], found[1]);
        palette[0] = found[0];
        palette[1] = found[1];
        one = found[1];
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source.ScanLine(y);
        uint8_t* out = scratch.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = pixel(row, x, y);
            // With two colours a bit is set only for the lighter one, index 1; otherwise for any
            // pixel of luminance 128 or more.
            const bool set = twoColours ? c == one : Luminance(c) >= 128;
            if (set)
                out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return &scratch;
}

} // namespace vt
