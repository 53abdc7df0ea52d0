/*
 * Converts TImageBitmap modes: gray in place, 1-bit expanded to Rgb24, Rgb24 or Gray8 thresholded
 * into a 1-bit bitmap, Rgb24 thresholded or dithered to 1 bit, and colour reduction through
 * TColorQuantizer. The in-place conversions build a new bitmap, call CopyAlpha from the old one
 * and then move the new one over it. ReduceColors and ReduceToPalette both go through MapPixels,
 * which hands each pixel's palette index to a callback, in parallel bands without dithering and
 * row by row with it. Selection-aware code works inside WorkRect and blends by the mask byte, 255
 * meaning full effect and 0 none.
 */
#include "reduce.h"
#include "parallel.h"

#include "codecs/quantizer/quantizer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vt::imaging {

using detail::GetBit;
using detail::SetBit;

bool ConvertToGray(TImageBitmap& bitmap, const TSelection& selection)
{
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    detail::ParallelRows(r.Height(), [&](int32_t a, int32_t b) {
        for (int32_t y = r.top + a; y < r.top + b; ++y) {
            uint8_t* p = bitmap.ScanLine(y);
            const uint8_t* m = selection.mask ? selection.mask->ScanLine(y) : nullptr;
            for (int32_t x = r.left; x < r.right; ++x) {
                uint8_t* q = p + 3 * x;
                // Bytes are read as blue, green, red from byte 0, so q[2] is red. Partial mask
                // values blend with rounding: mask 128 and gray 200 over 0 give (25600 + 127) /
                // 255 = 100.
                const uint8_t v = Luminance(q[2], q[1], q[0]);
                if (!m || m[x] == 255) {
                    q[0] = q[1] = q[2] = v;
                } else if (m[x]) {
                    for (int c = 0; c < 3; ++c)
                        q[c] = uint8_t((v * m[x] + q[c] * (255 - m[x]) + 127) / 255);
                }
            }
        }
    });
    return true;
}

bool ConvertTo24Bit(TImageBitmap& bitmap)
{
    if (bitmap.Empty())
        return false;
    // Only 1-bit input is expanded here, set bits to white 255 and clear bits to black 0; every
    // other format goes to ConvertToRgb24.
    if (bitmap.PixelFormat() != TPixelFormat::Bilevel1)
        return bitmap.ConvertToRgb24();
    TImageBitmap rgb;
    if (!rgb.Allocate(bitmap.Width(), bitmap.Height(), TPixelFormat::Rgb24))
        return false;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* s = bitmap.ScanLine(y);
        uint8_t* d = rgb.ScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x, d += 3)
            d[0] = d[1] = d[2] = GetBit(s, x) ? 255 : 0;
    }
    detail::CopyAlpha(bitmap, rgb);
    bitmap = std::move(rgb);
    return true;
}

bool ThresholdInto(const TImageBitmap& src, int threshold, TImageBitmap& result)
{
    if (src.Empty() || result.PixelFormat() != TPixelFormat::Bilevel1 || result.Width() != src.Width() ||
        result.Height() != src.Height())
        return false;
    const TPixelFormat f = src.PixelFormat();
    if (f != TPixelFormat::Rgb24 && f != TPixelFormat::Gray8)
        return false;
    // Comparing the channel sum with three times the threshold avoids a division: threshold 128
    // gives 384, so blue 100, green 150, red 140 (sum 390) becomes white. Threshold 0 makes every
    // pixel white.
    const int t3 = 3 * threshold;
    detail::ParallelRows(src.Height(), [&](int32_t a, int32_t b) {
        for (int32_t y = a; y < b; ++y) {
            const uint8_t* s = src.ScanLine(y);
            uint8_t* d = result.ScanLine(y);
            if (f == TPixelFormat::Rgb24) {
                for (int32_t x = 0; x < src.Width(); ++x, s += 3)
                    SetBit(d, x, s[0] + s[1] + s[2] >= t3);
            } else {
                for (int32_t x = 0; x < src.Width(); ++x)
                    SetBit(d, x, s[x] >= threshold);
            }
        }
    });
    return true;
}

bool ConvertTo1Bit(TImageBitmap& bitmap, int threshold, TBilevelMethod method)
{
    if (bitmap.Empty())
        return false;
    if (bitmap.PixelFormat() == TPixelFormat::Bilevel1)
        return true;
    // The input is converted to Rgb24 in place first, so a later allocation failure leaves it
    // Rgb24 rather than in its original format.
    if (!bitmap.ConvertToRgb24())
        return false;
    TImageBitmap out;
    if (!out.Allocate(bitmap.Width(), bitmap.Height(), TPixelFormat::Bilevel1))
        return false;
    if (method == TBilevelMethod::Threshold) {
        // The result is not checked: bitmap is now Rgb24 and out a 1-bit bitmap of its size, which
        // are the conditions ThresholdInto tests.
        ThresholdInto(bitmap, threshold, out);
    } else {
        // Floyd-Steinberg on the luminance, two rows of errors in 1/16 units.
        const int32_t w = bitmap.Width();
        // Error rows have one padding slot on each side, so pixel x lives at x + 1 and the spreads
        // to x - 1 and x + 1 stay in bounds; what spreads past the last pixel lands in padding and
        // is dropped.
        std::vector<int> cur(size_t(w) + 2, 0), next(size_t(w) + 2, 0);
        for (int32_t y = 0; y < bitmap.Height(); ++y) {
            const uint8_t* s = bitmap.ScanLine(y);
            uint8_t* d = out.ScanLine(y);
            std::fill(next.begin(), next.end(), 0);
            for (int32_t x = 0; x < w; ++x) {
                const int v = Luminance(s[3 * x + 2], s[3 * x + 1], s[3 * x]) * 16 + cur[size_t(x) + 1];
                const bool white = v >= threshold * 16;
                SetBit(d, x, white);
                // Example: luminance 100 at threshold 128 with no carried error gives v = 1600,
                // below 2048, so black with err 1600; the right neighbour gets 1600 * 7 / 16 =
                // 700, about 44 gray levels. Integer division drops fractions of the error.
                const int err = v - (white ? 255 * 16 : 0);
                cur[size_t(x) + 2] += err * 7 / 16;
                next[size_t(x)] += err * 3 / 16;
                next[size_t(x) + 1] += err * 5 / 16;
                next[size_t(x) + 2] += err / 16;
            }
            // Swapping makes the errors gathered for the next row current; the old row's buffer is
            // zeroed at the top of the next pass.
            std::swap(cur, next);
        }
    }
    detail::CopyAlpha(bitmap, out);
    bitmap = std::move(out);
    return true;
}

namespace {

// Maps every pixel to the quantizer's palette, writing the index through
// |put(x, y, index)|. With |dither| the error is diffused along each row
// pair (serial: the diffusion needs the rows in order).
template <typename Put>
void MapPixels(const TImageBitmap& src, const TRect& r, const TColorQuantizer& q, const std::vector<TRGB>& pal,
               bool dither, Put&& put)
{
    if (!dither) {
        detail::ParallelRows(r.Height(), [&](int32_t a, int32_t b) {
            for (int32_t y = r.top + a; y < r.top + b; ++y) {
                const uint8_t* s = src.ScanLine(y);
                for (int32_t x = r.left; x < r.right; ++x)
                    put(x, y, q.ColorIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]}));
            }
        });
        return;
    }
    // Three error slots a pixel, with the same one-pixel padding at each end of the row.
    const size_t n = size_t(r.Width()) + 2;
    std::vector<int> cur(n * 3, 0), next(n * 3, 0);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* s = src.ScanLine(y);
        std::fill(next.begin(), next.end(), 0);
        for (int32_t x = r.left; x < r.right; ++x) {
            const size_t i = size_t(x - r.left) + 1;
            int v[3];
            // Errors are stored as 16 times their value (weights 7, 3, 5, 1) and divided by 16
            // only here, then clamped to a byte before the lookup.
            for (int c = 0; c < 3; ++c)
                v[c] = std::clamp(s[3 * x + c] + cur[3 * i + c] / 16, 0, 255);
            const int idx = q.ColorIndex(TRGB{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])});
            put(x, y, idx);
            // The error is measured against the palette colour actually chosen: a value of 200
            // mapped to 192 leaves 8, the right neighbour gets 56, and that adds 3 when read.
            const int p[3] = {pal[size_t(idx)].b, pal[size_t(idx)].g, pal[size_t(idx)].r};
            for (int c = 0; c < 3; ++c) {
                const int e = v[c] - p[c];
                cur[3 * (i + 1) + c] += e * 7;
                next[3 * (i - 1) + c] += e * 3;
                next[3 * i + c] += e * 5;
                next[3 * (i + 1) + c] += e;
            }
        }
        std::swap(cur, next);
    }
}

} // namespace

bool ReduceColors(TImageBitmap& bitmap, int colors, bool dither, const TSelection& selection)
{
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24 || colors < kReduceColorsMin || colors > kReduceColorsMax)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    std::vector<TRGB> pal;
    // The palette is built from the whole bitmap, not just the selected part.
    TColorQuantizer q(bitmap, colors, pal);
    // An empty palette is taken as the quantizer failing.
    if (pal.empty())
        return false;
    // Indices first (a byte a pixel), then the colours: the source must stay
    // intact while the error diffusion reads it.
    std::vector<uint8_t> idx(size_t(r.Width()) * size_t(r.Height()));
    MapPixels(bitmap, r, q, pal, dither, [&](int32_t x, int32_t y, int i) {
        idx[size_t(y - r.top) * size_t(r.Width()) + size_t(x - r.left)] = uint8_t(i);
    });
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* d = bitmap.ScanLine(y);
        const uint8_t* m = selection.mask ? selection.mask->ScanLine(y) : nullptr;
        const uint8_t* row = idx.data() + size_t(y - r.top) * size_t(r.Width());
        for (int32_t x = r.left; x < r.right; ++x) {
            const TRGB c = pal[row[x - r.left]];
            const uint8_t v[3] = {c.b, c.g, c.r};
            // Without a mask k is 255 and the blend gives the palette colour exactly.
            const int k = m ? m[x] : 255;
            for (int ch = 0; ch < 3; ++ch)
                d[3 * x + ch] = uint8_t((v[ch] * k + d[3 * x + ch] * (255 - k) + 127) / 255);
        }
    }
    return true;
}

bool ReduceToPalette(const TImageBitmap& src, int colors, TImageBitmap& result, bool dither)
{
    if (src.PixelFormat() != TPixelFormat::Rgb24 || colors < kReduceColorsMin || colors > kReduceColorsMax)
        return false;
    std::vector<TRGB> pal;
    TColorQuantizer q(src, colors, pal);
    if (pal.empty() || !result.Allocate(src.Width(), src.Height(), TPixelFormat::Palette8))
        return false;
    // All 256 entries are written; those past the quantizer's colours are value-initialised.
    for (size_t i = 0; i < 256; ++i)
        result.Palette()[i] = i < pal.size() ? TPaletteEntry{pal[i].b, pal[i].g, pal[i].r, 0} : TPaletteEntry{};
    const TRect all{0, 0, src.Width(), src.Height()};
    MapPixels(src, all, q, pal, dither, [&](int32_t x, int32_t y, int i) { result.ScanLine(y)[x] = uint8_t(i); });
    return true;
}

} // namespace vt::imaging
