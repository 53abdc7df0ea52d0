// Conversion between TImageBitmap and QImage.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <QImage>

namespace vt {

QImage ToQImage(const TImageBitmap& bitmap);
bool FromQImage(const QImage& image, TImageBitmap& bitmap);

} // namespace vt
