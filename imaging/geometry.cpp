/*
 * Mirrors and rotates images, keeping any alpha plane turned the same way as the colour pixels.
 * Flips and the half turn rearrange rows and pixels in place. Quarter turns copy into a bitmap of
 * swapped size, tile by tile. Any other angle resamples into the bounding box given by
 * RotatedSize, using nearest neighbour or bilinear weights on 16.16 fixed-point source
 * coordinates. Both new-image paths go through Replace, which runs one builder on the colour image
 * and then on the alpha plane as a Gray8 image, and takes the result only if both succeed.
 */
#include "geometry.h"
#include "parallel.h"
#include "reduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace vt::imaging {

using detail::BytesPerPixel;
using detail::GetBit;
using detail::SetBit;

namespace {

// Builds the new image with make(src, dst, false) and, when there is an alpha
// plane, the new plane the same way as a Gray8 image with make(plane, dst,
// true); then replaces |bitmap|.
template <typename Make>
bool Replace(TImageBitmap& bitmap, Make&& make)
{
    // The result is built apart from |bitmap|, so any failure below leaves the caller's image and
    // alpha untouched.
    TImageBitmap out;
    if (!make(bitmap, out, false))
        return false;
    if (bitmap.HasAlpha()) {
        TImageBitmap plane, turned;
        if (!plane.Allocate(bitmap.Width(), bitmap.Height(), TPixelFormat::Gray8))
            return false;
        // The alpha plane holds one byte per pixel, so |width| bytes per row fill a Gray8 row
        // exactly.
        for (int32_t y = 0; y < bitmap.Height(); ++y)
            std::memcpy(plane.ScanLine(y), bitmap.AlphaLine(y), size_t(bitmap.Width()));
        // A builder that gives the alpha plane a different size fails the whole call rather than
        // attaching a mismatched plane.
        if (!make(plane, turned, true) || turned.Width() != out.Width() || turned.Height() != out.Height())
            return false;
        out.CreateAlpha();
        for (int32_t y = 0; y < out.Height(); ++y)
            std::memcpy(out.AlphaLine(y), turned.ScanLine(y), size_t(out.Width()));
    }
    // The bitmap is replaced only here, after both colour and alpha have been built.
    bitmap = std::move(out);
    return true;
}

// Swaps whole pixels of |bpp| bytes from both ends inward; the middle pixel of an odd width stays
// put.
void ReverseRow(uint8_t* row, int32_t w, int bpp)
{
    for (int32_t a = 0, b = w - 1; a < b; ++a, --b)
        std::swap_ranges(row + size_t(a) * bpp, row + size_t(a) * bpp + bpp, row + size_t(b) * bpp);
}

// Reads from a copy of the row's (w + 7) / 8 bytes, because writing bit x in place could overwrite
// a bit still to be read from its mirror position. With w = 10, two bytes are copied and bit 0
// takes the old bit 9.
void ReverseBits(uint8_t* row, int32_t w, std::vector<uint8_t>& copy)
{
    copy.assign(row, row + (size_t(w) + 7) / 8);
    for (int32_t x = 0; x < w; ++x)
        SetBit(row, x, GetBit(copy.data(), w - 1 - x));
}

// Bilevel1 rows are reversed bit by bit on one thread. Formats without a whole-byte pixel size
// (bpp 0) are refused before anything changes, and the rest are reversed in parallel by rows.
bool FlipHorizontalPixels(TImageBitmap& bitmap)
{
    const int32_t w = bitmap.Width();
    const int bpp = BytesPerPixel(bitmap.PixelFormat());
    if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
        std::vector<uint8_t> copy;
        for (int32_t y = 0; y < bitmap.Height(); ++y)
            ReverseBits(bitmap.ScanLine(y), w, copy);
        return true;
    }
    if (bpp == 0)
        return false;
    detail::ParallelRows(bitmap.Height(), [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            ReverseRow(bitmap.ScanLine(y), w, bpp);
    });
    return true;
}

// Swaps rows from the top and bottom moving inward through a one-row buffer. RowBytes covers every
// format, bit images included, so nothing is refused here.
void FlipVerticalPixels(TImageBitmap& bitmap)
{
    std::vector<uint8_t> tmp(bitmap.RowBytes());
    for (int32_t a = 0, b = bitmap.Height() - 1; a < b; ++a, --b) {
        std::memcpy(tmp.data(), bitmap.ScanLine(a), tmp.size());
        std::memcpy(bitmap.ScanLine(a), bitmap.ScanLine(b), tmp.size());
        std::memcpy(bitmap.ScanLine(b), tmp.data(), tmp.size());
    }
}

// Quarter turn into a new bitmap. |ccw| true: dst(x, y) = src(w-1-y, x);
// false (clockwise): dst(x, y) = src(y, h-1-x).
bool QuarterTurn(const TImageBitmap& src, TImageBitmap& dst, bool ccw)
{
    // The destination is h wide and w high.
    const int32_t w = src.Width(), h = src.Height();
    if (!detail::AllocateLike(dst, src, h, w))
        return false;
    const int bpp = BytesPerPixel(src.PixelFormat());
    const bool bits = src.PixelFormat() == TPixelFormat::Bilevel1;
    if (!bits && bpp == 0)
        return false;
    // Tiles keep both the reads and the writes within the cache.
    constexpr int32_t kTile = 64;
    // Work is split into bands of 64 destination rows; there are w destination rows, so w = 130
    // gives three bands: 0-63, 64-127 and 128-129. Each band walks the destination columns in
    // tiles of 64.
    detail::ParallelRows((w + kTile - 1) / kTile, [&](int32_t t0, int32_t t1) {
        for (int32_t ty = t0 * kTile; ty < std::min(w, t1 * kTile); ty += kTile) {
            const int32_t ye = std::min(w, ty + kTile);
            for (int32_t tx = 0; tx < h; tx += kTile) {
                const int32_t xe = std::min(h, tx + kTile);
                for (int32_t y = ty; y < ye; ++y) {
                    uint8_t* d = dst.ScanLine(y);
                    for (int32_t x = tx; x < xe; ++x) {
                        const int32_t sx = ccw ? w - 1 - y : y;
                        const int32_t sy = ccw ? x : h - 1 - x;
                        const uint8_t* s = src.ScanLine(sy);
                        // Bit images move single bits; other formats copy |bpp| bytes per pixel.
                        if (bits) {
                            SetBit(d, x, GetBit(s, sx));
                        } else {
                            for (int c = 0; c < bpp; ++c)
                                d[size_t(x) * bpp + c] = s[size_t(sx) * bpp + c];
                        }
                    }
                }
            }
        }
    }, 1);
    return true;
}

bool QuarterTurnInPlace(TImageBitmap& bitmap, bool ccw)
{
    if (bitmap.Empty())
        return false;
    // The alpha flag is ignored, since a quarter turn uncovers nothing and needs no background.
    return Replace(bitmap, [ccw](const TImageBitmap& src, TImageBitmap& dst, bool) { return QuarterTurn(src, dst, ccw); });
}

inline int Luma(TRGB c) { return Luminance(c.r, c.g, c.b); }

// Source position of the centre of destination pixel (x, y), in 16.16 fixed
// point, as the start of a row and the step along it.
struct TMapping {
    // Moving one destination pixel right moves the source point by (cosA, sinA), the constant step
    // used along each row.
    double cosA, sinA;
    double scx, scy; // source centre
    double dcx, dcy; // destination centre
};

// One pixel is kOne = 65536. The top 8 of the 16 fractional bits serve as the bilinear weights.
constexpr int kFix = 16;
constexpr int64_t kOne = int64_t(1) << kFix;

// The interval of x in [0, width) where lo <= (start + step x) >> kFix <= hi
// holds for both coordinates; found approximately, then trimmed exactly.
// Pixels outside it take the general path, which gives the same values.
void InsideRange(int64_t fx0, int64_t stepX, int64_t fy0, int64_t stepY, int64_t hiX, int64_t hiY, int32_t width,
                 int32_t& xa, int32_t& xb)
{
    double lo = 0, hi = width;
    // Solves 0 <= f0 + step x <= ((top + 1) << kFix) - 1 for x, keeping ceil of the lower root and
    // floor + 1 of the upper as an exclusive end. Example: f0 = -131072, step = 65536, top = 9
    // gives roots 2 and about 11.99998, so x runs 2 ... 11, landing on pixels 0 ... 9.
    auto limit = [&](int64_t f0, int64_t step, int64_t top) {
        // 0 <= f0 + step x < (top + 1) << kFix
        const double a = double(-f0), b = double(((top + 1) << kFix) - 1 - f0);
        // A zero step keeps the coordinate constant along the row, so either every x is inside or
        // none is.
        if (step == 0) {
            if (f0 < 0 || f0 > ((top + 1) << kFix) - 1)
                hi = lo;
            return;
        }
        double t0 = a / double(step), t1 = b / double(step);
        // A negative step reverses the inequality, so the roots swap.
        if (t0 > t1)
            std::swap(t0, t1);
        lo = std::max(lo, std::ceil(t0));
        hi = std::min(hi, std::floor(t1) + 1);
    };
    limit(fx0, stepX, hiX);
    limit(fy0, stepY, hiY);
    xa = int32_t(std::clamp(lo, 0.0, double(width)));
    // xb is never left below xa, so an empty range has xa == xb.
    xb = std::max(xa, int32_t(std::clamp(hi, 0.0, double(width))));
    auto inside = [&](int32_t x) {
        const int64_t ix = (fx0 + stepX * x) >> kFix, iy = (fy0 + stepY * x) >> kFix;
        return ix >= 0 && iy >= 0 && ix <= hiX && iy <= hiY;
    };
    // The double division may be off at the ends, so each end is checked exactly. The coordinate
    // is linear in x, so the inside pixels form one run and trimming the ends is enough.
    while (xa < xb && !inside(xa))
        ++xa;
    while (xb > xa && !inside(xb - 1))
        --xb;
}

// Fills destination rows y0 ... y1 - 1 for C bytes per pixel. Each row has a bounds-checked part
// at both ends and an unchecked middle run found by InsideRange.
template <int C>
void RotateRows(const TImageBitmap& src, TImageBitmap& dst, const TMapping& m, bool antialias,
                const uint8_t* bg, int32_t y0, int32_t y1)
{
    const int32_t sw = src.Width(), sh = src.Height();
    const int32_t dw = dst.Width();
    const size_t stride = src.RowBytes();
    const uint8_t* top = src.ScanLine(0);
    // Rows are stored bottom-up: the row below in the image is one stride
    // lower in memory.
    const ptrdiff_t down = -ptrdiff_t(stride);
    // Destination (dx, dy) relative to its centre maps to the source point
    // (dx cos - dy sin, dx sin + dy cos) relative to the source centre.
    const int64_t stepX = std::llround(m.cosA * kOne);
    const int64_t stepY = std::llround(m.sinA * kOne);
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* d = dst.ScanLine(y);
        const double ry = y + 0.5 - m.dcy;
        const double rx = 0.5 - m.dcx;
        // Pixel-centre convention: source pixel i covers [i, i + 1).
        const double sx0 = m.scx + rx * m.cosA - ry * m.sinA - 0.5;
        const double sy0 = m.scy + rx * m.sinA + ry * m.cosA - 0.5;
        const int64_t fx0 = std::llround(sx0 * kOne);
        const int64_t fy0 = std::llround(sy0 * kOne);
        auto general = [&](int32_t x) {
            uint8_t* o = d + size_t(x) * C;
            const int64_t fx = fx0 + stepX * x;
            const int64_t fy = fy0 + stepY * x;
            if (!antialias) {
                // Nearest neighbour: adding half a pixel before the shift rounds to the closest
                // centre.
                const int64_t ix = (fx + kOne / 2) >> kFix;
                const int64_t iy = (fy + kOne / 2) >> kFix;
                if (ix < 0 || iy < 0 || ix >= sw || iy >= sh) {
                    for (int c = 0; c < C; ++c) o[c] = bg[c];
                } else {
                    const uint8_t* s = src.ScanLine(int32_t(iy)) + ix * C;
                    for (int c = 0; c < C; ++c) o[c] = s[c];
                }
                return;
            }
            // The arithmetic shift floors negative values. ix = -1 is still drawn, because its
            // right neighbour, pixel 0, lies inside and blends with the background along the edge.
            const int64_t ix = fx >> kFix;
            const int64_t iy = fy >> kFix;
            if (ix < -1 || iy < -1 || ix >= sw || iy >= sh) {
                for (int c = 0; c < C; ++c) o[c] = bg[c];
                return;
            }
            // The weight is the fraction in 256ths (0 ... 255); 256 - w goes to the left or upper
            // neighbour.
            const uint32_t wx = uint32_t((fx >> (kFix - 8)) & 255);
            const uint32_t wy = uint32_t((fy >> (kFix - 8)) & 255);
            // Neighbours outside the image are background.
            auto at = [&](int64_t px, int64_t py) -> const uint8_t* {
                if (px < 0 || py < 0 || px >= sw || py >= sh)
                    return bg;
                return src.ScanLine(int32_t(py)) + px * C;
            };
            const uint8_t* p00 = at(ix, iy);
            const uint8_t* p10 = at(ix + 1, iy);
            const uint8_t* p01 = at(ix, iy + 1);
            const uint8_t* p11 = at(ix + 1, iy + 1);
            for (int c = 0; c < C; ++c) {
                const uint32_t t = p00[c] * (256 - wx) + p10[c] * wx;
                const uint32_t b = p01[c] * (256 - wx) + p11[c] * wx;
                // Each row blend is at most 255 x 256 and the total at most 255 x 65536; 32768
                // rounds. Example: neighbours 0 and 255 with wx = 128, wy = 0 give t = 32640 and
                // (32640 x 256 + 32768) >> 16 = 128.
                o[c] = uint8_t((t * (256 - wy) + b * wy + 32768) >> 16);
            }
        };
        int32_t xa = 0, xb = 0;
        // Bilinear reads pixel ix + 1 and row iy + 1, so the limits are sw - 2 and sh - 2. Nearest
        // reads only the rounded pixel, so the start is offset by half a pixel and the limits are
        // sw - 1 and sh - 1.
        if (antialias)
            InsideRange(fx0, stepX, fy0, stepY, sw - 2, sh - 2, dw, xa, xb);
        else
            InsideRange(fx0 + kOne / 2, stepX, fy0 + kOne / 2, stepY, sw - 1, sh - 1, dw, xa, xb);
        for (int32_t x = 0; x < xa; ++x)
            general(x);
        // Inside the image: no bounds tests. Coordinates step exactly as
        // start + step x, so the values match the general path.
        int64_t fx = fx0 + stepX * xa, fy = fy0 + stepY * xa;
        uint8_t* o = d + size_t(xa) * C;
        if (antialias) {
            for (int32_t x = xa; x < xb; ++x, fx += stepX, fy += stepY, o += C) {
                const int32_t ix = int32_t(fx >> kFix), iy = int32_t(fy >> kFix);
                const uint32_t wx = uint32_t((fx >> (kFix - 8)) & 255);
                const uint32_t wy = uint32_t((fy >> (kFix - 8)) & 255);
                // Rows are addressed from row 0 through the stride instead of calling ScanLine for
                // each pixel.
                const uint8_t* s0 = top - ptrdiff_t(iy) * ptrdiff_t(stride) + ix * C;
                const uint8_t* s1 = s0 + down;
                for (int c = 0; c < C; ++c) {
                    const uint32_t t = s0[c] * (256 - wx) + s0[C + c] * wx;
                    const uint32_t b = s1[c] * (256 - wx) + s1[C + c] * wx;
                    o[c] = uint8_t((t * (256 - wy) + b * wy + 32768) >> 16);
                }
            }
        } else {
            for (int32_t x = xa; x < xb; ++x, fx += stepX, fy += stepY, o += C) {
                const int32_t ix = int32_t((fx + kOne / 2) >> kFix), iy = int32_t((fy + kOne / 2) >> kFix);
                const uint8_t* s = top - ptrdiff_t(iy) * ptrdiff_t(stride) + ix * C;
                for (int c = 0; c < C; ++c) o[c] = s[c];
            }
        }
        // The pixels right of the inside run go through the checked path.
        for (int32_t x = xb; x < dw; ++x)
            general(x);
    }
}

// Bit images are resampled only by nearest neighbour, and each pixel is bounds-checked. Pixels
// that map outside the source take the bit |bgWhite|.
void RotateBitsRows(const TImageBitmap& src, TImageBitmap& dst, const TMapping& m, bool bgWhite, int32_t y0,
                    int32_t y1)
{
    const int32_t sw = src.Width(), sh = src.Height();
    const int64_t stepX = std::llround(m.cosA * kOne);
    const int64_t stepY = std::llround(m.sinA * kOne);
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* d = dst.ScanLine(y);
        const double ry = y + 0.5 - m.dcy;
        const double rx = 0.5 - m.dcx;
        const int64_t fx0 = std::llround((m.scx + rx * m.cosA - ry * m.sinA - 0.5) * kOne);
        const int64_t fy0 = std::llround((m.scy + rx * m.sinA + ry * m.cosA - 0.5) * kOne);
        for (int32_t x = 0; x < dst.Width(); ++x) {
            const int64_t ix = (fx0 + stepX * x + kOne / 2) >> kFix;
            const int64_t iy = (fy0 + stepY * x + kOne / 2) >> kFix;
            const bool white = (ix < 0 || iy < 0 || ix >= sw || iy >= sh) ? bgWhite
                                                                            : GetBit(src.ScanLine(int32_t(iy)), int32_t(ix));
            SetBit(d, x, white);
        }
    }
}

bool RotateAny(const TImageBitmap& src, TImageBitmap& dst, double radians, bool antialias, TRGB background)
{
    const double c = std::cos(radians), s = std::sin(radians);
    int32_t dw = 0, dh = 0;
    // The destination centre is half its own size, so the turn is about the middle of both images.
    RotatedSize(src.Width(), src.Height(), radians * 180.0 / std::numbers::pi, dw, dh);
    if (!detail::AllocateLike(dst, src, dw, dh))
        return false;
    const TMapping m{c, s, src.Width() / 2.0, src.Height() / 2.0, dw / 2.0, dh / 2.0};
    switch (src.PixelFormat()) {
    case TPixelFormat::Rgb24: {
        // The background bytes are stored blue first, matching the order RotateRows copies into
        // each pixel.
        const uint8_t bg[3] = {background.b, background.g, background.r};
        detail::ParallelRows(dh, [&](int32_t a, int32_t b) { RotateRows<3>(src, dst, m, antialias, bg, a, b); });
        return true;
    }
    case TPixelFormat::Gray8: {
        // A one-channel image takes the background's luminance; this path also serves the alpha
        // plane, which Rotate gives a white background.
        const uint8_t bg[1] = {uint8_t(Luma(background))};
        detail::ParallelRows(dh, [&](int32_t a, int32_t b) { RotateRows<1>(src, dst, m, antialias, bg, a, b); });
        return true;
    }
    case TPixelFormat::Bilevel1: {
        // A bit image's background bit comes from a luminance threshold of 128.
        const bool white = Luma(background) >= 128;
        detail::ParallelRows(dh, [&](int32_t a, int32_t b) { RotateBitsRows(src, dst, m, white, a, b); });
        return true;
    }
    default: return false;
    }
}

} // namespace

bool FlipHorizontal(TImageBitmap& bitmap)
{
    if (bitmap.Empty() || !FlipHorizontalPixels(bitmap))
        return false;
    // The alpha plane is one byte per pixel, so reversing bytes reverses pixels.
    if (bitmap.HasAlpha()) {
        for (int32_t y = 0; y < bitmap.Height(); ++y)
            std::reverse(bitmap.AlphaLine(y), bitmap.AlphaLine(y) + bitmap.Width());
    }
    return true;
}

bool FlipVertical(TImageBitmap& bitmap)
{
    if (bitmap.Empty())
        return false;
    FlipVerticalPixels(bitmap);
    if (bitmap.HasAlpha()) {
        for (int32_t a = 0, b = bitmap.Height() - 1; a < b; ++a, --b)
            std::swap_ranges(bitmap.AlphaLine(a), bitmap.AlphaLine(a) + bitmap.Width(), bitmap.AlphaLine(b));
    }
    return true;
}

// Per QuarterTurn's mapping, Rotate90 turns counter-clockwise and Rotate270 clockwise.
bool Rotate90(TImageBitmap& bitmap) { return QuarterTurnInPlace(bitmap, true); }
bool Rotate270(TImageBitmap& bitmap) { return QuarterTurnInPlace(bitmap, false); }

bool Rotate180(TImageBitmap& bitmap)
{
    // A half turn is both flips; done in place without a second image.
    if (bitmap.Empty() || (BytesPerPixel(bitmap.PixelFormat()) == 0 && bitmap.PixelFormat() != TPixelFormat::Bilevel1))
        return false;
    return FlipVertical(bitmap) && FlipHorizontal(bitmap);
}

void RotatedSize(int32_t width, int32_t height, double degrees, int32_t& outWidth, int32_t& outHeight)
{
    const double r = degrees * std::numbers::pi / 180.0;
    const double c = std::fabs(std::cos(r)), s = std::fabs(std::sin(r));
    // A small tolerance keeps exact sizes from growing by one through rounding.
    constexpr double kEps = 1e-6;
    // Bounding box of the turned rectangle: 100 x 50 at 30 degrees gives ceil(86.6 + 25) = 112 by
    // ceil(50 + 43.3) = 94. At 90 degrees, cos is about 6e-17, so without the epsilon the width
    // would round up from 50 to 51.
    outWidth = std::max<int32_t>(1, int32_t(std::ceil(width * c + height * s - kEps)));
    outHeight = std::max<int32_t>(1, int32_t(std::ceil(width * s + height * c - kEps)));
}

bool Rotate(TImageBitmap& bitmap, double degrees, bool antialias, TRGB background)
{
    if (bitmap.Empty() || !std::isfinite(degrees))
        return false;
    // fmod keeps the sign, so -90 becomes -90 and then 270, and is sent to Rotate270.
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360.0;
    // Only exact multiples of 90 take the lossless paths and leave the size exact; 90.000001
    // resamples into a bounding box.
    if (a == 0.0)
        return true;
    if (a == 90.0)
        return Rotate90(bitmap);
    if (a == 180.0)
        return Rotate180(bitmap);
    if (a == 270.0)
        return Rotate270(bitmap);
    // RotateAny resamples only Rgb24, Gray8 and Bilevel1, so palette and 16-bit grey images are
    // converted to Rgb24 first.
    if (bitmap.PixelFormat() == TPixelFormat::Palette8 || bitmap.PixelFormat() == TPixelFormat::Gray16) {
        if (!bitmap.ConvertToRgb24())
            return false;
    }
    const double radians = a * std::numbers::pi / 180.0;
    // Uncovered corners of the alpha plane are opaque: they show the background.
    return Replace(bitmap, [&](const TImageBitmap& src, TImageBitmap& dst, bool alpha) {
        return RotateAny(src, dst, radians, antialias, alpha ? MakeRGB(255, 255, 255) : background);
    });
}

} // namespace vt::imaging
