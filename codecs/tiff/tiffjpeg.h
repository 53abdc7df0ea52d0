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
    int Components = 0; // 1 gray, 3 RGB, 4 CMYK
    std::vector<uint8_t> Pixels; // rows of Width x Components bytes
};

// Decodes |data| (after the abbreviated table stream |tables|, when given).
// |rgbData| says the three components are RGB rather than YCbCr. Returns
// false on corrupt data or when the image would exceed |maxPixels|; rows
// decoded before an error are kept in |image|.
bool DecodeTiffJpeg(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size, bool rgbData,
                    uint64_t maxPixels, TTiffJpegImage& image);

} // namespace vt
