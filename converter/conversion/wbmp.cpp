/*
 * Reads and writes type 0 wireless bitmaps. Reading checks each header field in turn, then the
 * pixel count and the bytes left, all before allocating. Rows are copied straight into Bilevel1
 * scan lines because both share one bit order. Writing thresholds every pixel by luminance and
 * builds the whole file in memory before a single write.
 */
#include "wbmp.h"

#include <vector>

namespace vt::converter {

namespace {

// Multi-byte integers longer than this cannot describe a sane image.
constexpr int kMaxIntegerBytes = 4;

// Each byte adds seven bits, high group first, until a byte with bit 7 clear: 0x81 0x00 gives 128.
// More than four bytes fails, which also keeps the value within 28 bits.
bool ReadMultiByte(TStream& stream, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < kMaxIntegerBytes; ++i) {
        uint8_t b = 0;
        if (!stream.ReadU8(b))
            return false;
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

// Collects 7-bit groups from the low end, then emits them high first with 0x80 on all but the
// last. For example, 300 becomes 0x82 0x2C, and 0 still emits one byte.
void PutMultiByte(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0)
        out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

bool IsWhite(const TImageBitmap& bitmap, int32_t x, int32_t y)
{
    const TRGB c = bitmap.PixelRGB(x, y);
    // The weights 299, 587 and 114 sum to 1000, so a gray of 128 in each channel gives exactly 128
    // 000 and is white, while 127 is black.
    return 299 * c.r + 587 * c.g + 114 * c.b >= 128 * 1000;
}

} // namespace

bool ReadWbmp(TStream& stream, TImageBitmap& bitmap, uint64_t maxPixels, std::string& error)
{
    // Cleared first so that every failure below leaves the bitmap empty.
    bitmap.Clear();
    uint32_t type = 0, width = 0, height = 0;
    uint8_t fixHeader = 0;
    if (!ReadMultiByte(stream, type) || type != 0) {
        error = "not a type 0 wireless bitmap";
        return false;
    }
    if (!stream.ReadU8(fixHeader) || (fixHeader & 0x9F) != 0) {
        // Type 0 has no extension headers; any other bit means another type.
        error = "unexpected wireless bitmap header";
        return false;
    }
    if (!ReadMultiByte(stream, width) || !ReadMultiByte(stream, height) || width == 0 || height == 0) {
        error = "damaged wireless bitmap size";
        return false;
    }
    if (uint64_t(width) * uint64_t(height) > maxPixels) {
        error = "image too large";
        return false;
    }
    const size_t rowBytes = (size_t(width) + 7) / 8;
    if (stream.Remaining() < int64_t(rowBytes) * int64_t(height)) {
        error = "wireless bitmap data truncated";
        return false;
    }
    if (!bitmap.Allocate(int32_t(width), int32_t(height), TPixelFormat::Bilevel1)) {
        error = "out of memory";
        return false;
    }
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < height; ++y) {
        if (!stream.ReadExact(row.data(), rowBytes)) {
            bitmap.Clear();
            error = "wireless bitmap data truncated";
            return false;
        }
        // Both layouts put the leftmost pixel in the most significant bit
        // with 1 for white.
        std::copy(row.begin(), row.end(), bitmap.ScanLine(int32_t(y)));
    }
    return true;
}

bool WriteWbmp(TStream& stream, const TImageBitmap& bitmap, std::string& error)
{
    if (bitmap.Empty()) {
        error = "no image";
        return false;
    }
    std::vector<uint8_t> out;
    PutMultiByte(out, 0);
    out.push_back(0);
    PutMultiByte(out, uint32_t(bitmap.Width()));
    PutMultiByte(out, uint32_t(bitmap.Height()));
    const size_t rowBytes = (size_t(bitmap.Width()) + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        // Bits start cleared, so black pixels and the row's padding stay 0; x = 9 sets mask 0x40
        // in byte 1.
        std::fill(row.begin(), row.end(), 0);
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            if (IsWhite(bitmap, x, y))
                row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    if (!stream.WriteAll(out.data(), out.size())) {
        error = "write error";
        return false;
    }
    return true;
}

} // namespace vt::converter
