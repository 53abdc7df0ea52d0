// Conversion between TImageBitmap and QImage. Formats Qt shares with the
// bitmap (1-bit, 8-bit palette, 8- and 16-bit grey, BGR 24-bit) keep their
// layout and are copied row by row; an alpha plane gives Format_ARGB32.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <QImage>

namespace vt {

QImage ToQImage(const TImageBitmap& bitmap);
// False (bitmap unchanged or empty) for a null image or when memory fails.
bool FromQImage(const QImage& image, TImageBitmap& bitmap);

} // namespace vt
