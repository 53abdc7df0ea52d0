/*
 * Conversion, fill and copy helpers on TImageBitmap, reached row by row through ScanLine. 24-bit
 * pixels are stored blue, green, red. 1-bit rows hold pixels from the most significant bit down,
 * and a set bit means white. ToRgb24 is the common path: ToBilevel thresholds its output and
 * DrawAt blits it. CopyRect keeps the source format, while FillBitmap and StretchInto work on
 * 1-bit or 24-bit data. All rectangle operations clip to the image.
 */
#include "bitmapops.h"

#include <algorithm>
#include <cstring>

namespace vt::editor {

namespace {
// Pixel x lives in byte x / 8 at bit 7 - x % 8; for x = 10 that is byte 1, shift 5, mask 0x20.
inline bool BitAt(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int x, bool white)
{
    // Uses the same bit layout as BitAt: x = 10 gives mask 0x80 >> 2 = 0x20 in byte 1.
    const uint8_t m = uint8_t(0x80 >> (x & 7));
    if (white)
        row[x >> 3] |= m;
    else
        row[x >> 3] &= uint8_t(~m);
}
} // namespace

bool ToRgb24(const TImageBitmap& source, TImageBitmap& out)
{
    if (source.Empty())
        return false;
    // Formats other than 1-bit go through a copy's ConvertToRgb24; the format is checked again
    // afterwards, so a conversion that reports success without producing 24 bits is still refused.
    if (source.PixelFormat() != TPixelFormat::Bilevel1) {
        TImageBitmap copy = source;
        if (!copy.ConvertToRgb24() || copy.PixelFormat() != TPixelFormat::Rgb24)
            return false;
        out = std::move(copy);
        return true;
    }
    TImageBitmap result;
    if (!result.Allocate(source.Width(), source.Height(), TPixelFormat::Rgb24))
        return false;
    for (int y = 0; y < source.Height(); ++y) {
        const uint8_t* s = source.ScanLine(y);
        uint8_t* d = result.ScanLine(y);
        // Each 1-bit pixel becomes 0,0,0 or 255,255,255 in all three bytes.
        for (int x = 0; x < source.Width(); ++x)
            std::memset(d + 3 * x, BitAt(s, x) ? 255 : 0, 3);
    }
    out = std::move(result);
    return true;
}

bool ToBilevel(const TImageBitmap& source, TImageBitmap& out)
{
    TImageBitmap rgb;
    // Going through ToRgb24 first lets every source format be thresholded the same way.
    if (!ToRgb24(source, rgb))
        return false;
    TImageBitmap result;
    if (!result.Allocate(source.Width(), source.Height(), TPixelFormat::Bilevel1))
        return false;
    for (int y = 0; y < rgb.Height(); ++y) {
        const uint8_t* s = rgb.ScanLine(y);
        uint8_t* d = result.ScanLine(y);
        // White needs blue + green + red of at least 384: 128,128,128 sums to 384 and is white,
        // while 127,128,128 sums to 383 and is black.
        for (int x = 0; x < rgb.Width(); ++x)
            SetBit(d, x, int(s[3 * x]) + s[3 * x + 1] + s[3 * x + 2] >= 3 * 128);
    }
    out = std::move(result);
    return true;
}

bool FillBitmap(TImageBitmap& bitmap, TRGB colour)
{
    if (bitmap.Empty())
        return false;
    if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
        // Uses the same threshold as ToBilevel, so a colour fills a 1-bit bitmap the same way its
        // pixels would convert.
        const bool white = int(colour.r) + colour.g + colour.b >= 3 * 128;
        // Whole rows are set, padding bits included, since every pixel gets the same value.
        for (int y = 0; y < bitmap.Height(); ++y)
            std::memset(bitmap.ScanLine(y), white ? 0xFF : 0x00, bitmap.RowBytes());
        return true;
    }
    // Any format other than 1-bit or 24-bit is converted in place first, so the bitmap leaves this
    // call as 24 bit.
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24 && !bitmap.ConvertToRgb24())
        return false;
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* d = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            d[3 * x] = colour.b;
            d[3 * x + 1] = colour.g;
            d[3 * x + 2] = colour.r;
        }
    }
    return true;
}

void DrawAt(const TImageBitmap& source, TImageBitmap& target, int x, int y)
{
    TImageBitmap rgb;
    // Only 24-bit targets are drawn on; the source may be in any format ToRgb24 accepts.
    if (target.PixelFormat() != TPixelFormat::Rgb24 || !ToRgb24(source, rgb))
        return;
    // Clip example: a 10-wide source at x = -3 on a 100-wide target gives x0 = 0 and x1 = 7,
    // copying source columns 3 to 9.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(target.Width(), x + rgb.Width());
    const int y1 = std::min(target.Height(), y + rgb.Height());
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int ty = y0; ty < y1; ++ty)
        std::memcpy(target.ScanLine(ty) + 3 * x0, rgb.ScanLine(ty - y) + 3 * (x0 - x), size_t(x1 - x0) * 3);
}

bool CopyRect(const TImageBitmap& source, int x, int y, int w, int h, TImageBitmap& out)
{
    // Clipping comes before the empty test, so a rectangle wholly off the image returns false
    // without allocating anything.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(source.Width(), x + w), y1 = std::min(source.Height(), y + h);
    if (source.Empty() || x0 >= x1 || y0 >= y1)
        return false;
    TImageBitmap result;
    if (!result.Allocate(x1 - x0, y1 - y0, source.PixelFormat()))
        return false;
    // A 256-entry palette is copied so the 8-bit indexes keep their colours.
    if (source.PixelFormat() == TPixelFormat::Palette8)
        std::copy(source.Palette(), source.Palette() + 256, result.Palette());
    const int bpp = BitsPerPixel(source.PixelFormat());
    for (int ty = y0; ty < y1; ++ty) {
        const uint8_t* s = source.ScanLine(ty);
        uint8_t* d = result.ScanLine(ty - y0);
        // 1-bit rows are copied bit by bit, because x0 need not fall on a byte boundary.
        if (bpp == 1) {
            for (int tx = x0; tx < x1; ++tx)
                SetBit(d, tx - x0, BitAt(s, tx));
        } else {
            // Byte-sized formats copy the clipped span of each row in one memcpy.
            const int b = bpp / 8;
            std::memcpy(d, s + size_t(x0) * b, size_t(x1 - x0) * b);
        }
    }
    out = std::move(result);
    return true;
}

void StretchInto(const TImageBitmap& source, TImageBitmap& target, int x, int y, int w, int h)
{
    if (source.Empty() || w <= 0 || h <= 0 || source.PixelFormat() != TPixelFormat::Rgb24 ||
        target.PixelFormat() != TPixelFormat::Rgb24)
        return;
    // Rows and columns are clipped to the target.
    for (int ty = std::max(0, y); ty < std::min(target.Height(), y + h); ++ty) {
        // Each target pixel maps back to source pixel (offset x source size / target size), taken
        // as a 64-bit product. Example: a 4-wide source stretched to w = 8 maps offset 5 to 5 x 4
        // / 8 = 2.
        const uint8_t* s = source.ScanLine(int(int64_t(ty - y) * source.Height() / h));
        uint8_t* d = target.ScanLine(ty);
        for (int tx = std::max(0, x); tx < std::min(target.Width(), x + w); ++tx) {
            const int sx = int(int64_t(tx - x) * source.Width() / w);
            std::memcpy(d + 3 * tx, s + 3 * sx, 3);
        }
    }
}

} // namespace vt::editor
