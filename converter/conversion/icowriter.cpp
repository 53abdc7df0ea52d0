/*
 * Builds a one-image icon file in memory and hands it to the stream in a single write. The order
 * is the directory with its one entry, a 40-byte bitmap info header, the 24-bit colour rows, then
 * the 1-bit mask. A pixel is masked when the bitmap's alpha is below 128, or when transparency is
 * on and its colour equals the given one. Masked pixels are stored black.
 */
#include "icowriter.h"

#include <vector>

namespace vt::converter {

namespace {

constexpr int32_t kMaxIconSide = 256;
// A 6-byte directory plus the single 16-byte entry, so the image data always starts at offset 22.
constexpr uint32_t kDirectorySize = 6 + 16;
constexpr uint32_t kInfoHeaderSize = 40;

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

bool WriteIco(TStream& stream, const TImageBitmap& bitmap, bool useTransparency, TRGB transparent, std::string& error)
{
    if (bitmap.Empty()) {
        error = "no image";
        return false;
    }
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    if (w > kMaxIconSide || h > kMaxIconSide) {
        error = "icons are at most 256 x 256 pixels";
        return false;
    }
    // Three bytes per pixel, rounded up to a multiple of 4: a width of 5 gives 15 bytes padded to
    // 16.
    const uint32_t colourRow = (uint32_t(w) * 3 + 3) & ~3u;
    // One bit per pixel, rounded up to whole 32-bit words: a width of 5 gives 4 bytes, a width of
    // 33 gives 8.
    const uint32_t maskRow = ((uint32_t(w) + 31) / 32) * 4;
    const uint32_t imageSize = colourRow * uint32_t(h) + maskRow * uint32_t(h);
    const uint32_t resourceSize = kInfoHeaderSize + imageSize;

    std::vector<uint8_t> out;
    out.reserve(kDirectorySize + resourceSize);
    Put16(out, 0); // reserved
    Put16(out, 1); // type: icon
    Put16(out, 1); // one image
    // The entry's size bytes cannot hold 256, so a side of 256 is written as 0.
    out.push_back(uint8_t(w == kMaxIconSide ? 0 : w));
    out.push_back(uint8_t(h == kMaxIconSide ? 0 : h));
    out.push_back(0); // no palette
    out.push_back(0);
    Put16(out, 1);  // planes
    Put16(out, 24); // bit count
    Put32(out, resourceSize);
    // The image's offset from the start of the file.
    Put32(out, kDirectorySize);

    Put32(out, kInfoHeaderSize);
    Put32(out, uint32_t(w));
    Put32(out, uint32_t(h) * 2); // colour rows and mask rows
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0); // uncompressed
    Put32(out, imageSize);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);

    // Masked pixels are stored black so that drawing (AND mask, then XOR
    // colour) leaves the background as it was.
    auto masked = [&](int32_t x, int32_t y) {
        if (bitmap.HasAlpha() && bitmap.AlphaLine(y)[x] < 128)
            return true;
        return useTransparency && bitmap.PixelRGB(x, y) == transparent;
    };
    // Rows go bottom-up, last image row first, as the bitmap header's positive height requires.
    for (int32_t y = h - 1; y >= 0; --y) {
        const size_t start = out.size();
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = masked(x, y) ? TRGB{} : bitmap.PixelRGB(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        // Pads the row with zeros to its 4-byte length.
        out.resize(start + colourRow, 0);
    }
    for (int32_t y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskRow, 0);
        for (int32_t x = 0; x < w; ++x) {
            if (masked(x, y))
                row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    if (!stream.WriteAll(out.data(), out.size())) {
        error = "write error";
        return false;
    }
    return true;
}

} // namespace vt::converter
