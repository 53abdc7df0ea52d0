// JPEG-compressed TIFF data (compression 7, and old-style 6 with a whole
// JPEG stream) decoded through libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

struct TTiffJpegImage {
    int32_t Width = 0;
    int32_t Height = 0;
    int Components = 0; // 1 gray, 3 RGB (or YCbCr when kept), 4 CMYK
    std::vector<uint8_t> Pixels; // rows of Width x Components bytes
};

// Decodes |data| (after the abbreviated table stream |tables|, when given).
// |rgbData| says the three components are RGB rather than YCbCr;
// |keepYCbCr| returns YCbCr components unconverted. Returns
// false on corrupt data or when the image would exceed |maxPixels|; rows
// decoded before an error are kept in |image|.
bool DecodeTiffJpeg(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size, bool rgbData,
                    uint64_t maxPixels, TTiffJpegImage& image, bool keepYCbCr = false);

// Old-style JPEG pages may carry, instead of JPEG streams, only the tables
// as tags and the bare entropy-coded data in each strip or tile.
struct TOldJpegTables {
    std::vector<std::vector<uint8_t>> quantization; // 64 bytes, zigzag order
    std::vector<std::vector<uint8_t>> dc, ac;        // 16 counts, then values
    int restartInterval = 0;
    // True when every component has its three tables.
    bool Complete(int components) const
    {
        const size_t n = size_t(components);
        return components >= 1 && components <= 4 && quantization.size() >= n && dc.size() >= n && ac.size() >= n;
    }
};

// Builds a whole JPEG stream for one strip or tile of |width| x |height|
// pixels from |tables| and its entropy-coded |data|; the first of
// |components| is subsampled by |subH| x |subV| relative to the others.
std::vector<uint8_t> BuildOldJpegStream(const TOldJpegTables& tables, int components, int subH, int subV,
                                        int32_t width, int32_t height, const uint8_t* data, size_t size);

} // namespace vt
