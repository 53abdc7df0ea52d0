/*
 * Mirrors a bitmap left to right in place, one row at a time; Rgb24 and 1-bit rows are handled,
 * and any other format returns false at the first row, before any pixel changes.
 */
#include "imaging.h"

#include <algorithm>
#include <vector>

namespace vt::imaging {

bool FlipHorizontal(TImageBitmap& bitmap)
{
    if (bitmap.Empty())
        return false;
    const int32_t w = bitmap.Width();
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        if (bitmap.PixelFormat() == TPixelFormat::Rgb24) {
            for (int32_t a = 0, b = w - 1; a < b; ++a, --b)
                std::swap_ranges(row + 3 * a, row + 3 * a + 3, row + 3 * b);
        } else if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
            // The row is cleared and rebuilt bit by bit, so the copy keeps the original bits; with
            // w = 10, x = 0 takes s = 9, byte 1, mask 0x40.
            std::vector<uint8_t> copy(row, row + bitmap.RowBytes());
            std::fill(row, row + bitmap.RowBytes(), uint8_t(0));
            for (int32_t x = 0; x < w; ++x) {
                const int32_t s = w - 1 - x;
                if ((copy[size_t(s) >> 3] >> (7 - (s & 7))) & 1)
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        } else {
            return false;
        }
    }
    return true;
}

} // namespace vt::imaging
