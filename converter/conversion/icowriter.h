// Writes a single-image Windows icon: a 6-byte directory, one 16-byte entry,
// a 40-byte bitmap header whose height is doubled, 24-bit colour rows
// bottom-up, then the 1-bit AND mask (1 = transparent), rows padded to 4
// bytes. Images up to 256 x 256 (a size of 256 is stored as 0).
#pragma once

#include "codecs/imageio/bitmap.h"
#include "codecs/imageio/stream.h"

#include <string>

namespace vt::converter {

// With |useTransparency| every pixel of colour |transparent| is masked out.
bool WriteIco(TStream& stream, const TImageBitmap& bitmap, bool useTransparency, TRGB transparent, std::string& error);

} // namespace vt::converter
