// Wireless Bitmap, level 0 (type 0): a black-and-white image.
//   type field (multi-byte integer, 0), fixed header byte (0 for type 0),
//   width and height (multi-byte integers: 7 bits a byte, high byte first,
//   bit 7 set on every byte but the last), then the rows from the top,
//   one bit a pixel, most significant bit first, 1 white, each row padded
//   to a whole byte.
#pragma once

#include "codecs/imageio/bitmap.h"
#include "codecs/imageio/stream.h"

#include <string>

namespace vt::converter {

// Reads a type 0 image into a Bilevel1 bitmap. False (and a reason) on a
// damaged, truncated or oversized file; |bitmap| is left empty then.
bool ReadWbmp(TStream& stream, TImageBitmap& bitmap, uint64_t maxPixels, std::string& error);
// Writes |bitmap| as type 0: pixels whose luminance is at least half are
// white, the rest black.
bool WriteWbmp(TStream& stream, const TImageBitmap& bitmap, std::string& error);

} // namespace vt::converter
