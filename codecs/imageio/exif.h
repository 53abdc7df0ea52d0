// EXIF and IPTC blocks shared by the JPEG and TIFF codecs.
#pragma once

#include "params.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

// Fills |exif| from a TIFF-structured block (byte-order mark, first
// directory, its EXIF sub-directory (tag 34665) and the thumbnail of the
// second directory). |data| starts at the byte-order mark: the body of a
// JPEG APP1 "Exif\0\0" marker, or a whole TIFF file. Returns false, leaving
// |exif| cleared, when the block does not parse.
bool ParseExifTiff(const uint8_t* data, size_t size, TExifBlock& exif);
// Sets the Orientation field (a SHORT) of the first directory of a
// TIFF-structured EXIF block in place; false when there is none.
bool SetExifOrientation(uint8_t* data, size_t size, uint16_t value);

// IPTC data sets of a JPEG APP13 marker body, and back.
bool ParseIptc(const uint8_t* data, size_t size, std::vector<TIptcRecord>& records);
std::vector<uint8_t> SerializeIptc(const std::vector<TIptcRecord>& records);

} // namespace vt
