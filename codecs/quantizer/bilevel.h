// Preparing a 1-bit image for the writers of 1-bit files (BMP, PCX, Targa).
#pragma once

#include "imageio/bitmap.h"

namespace vt {

// Luminance used to order colours: (21 red + 71 green + 8 blue) / 100, rounded.
int Luminance(const TRGB& c);

// Gives a 1-bit image of |source| and its two palette colours. A Bilevel1
// source is used as it is (palette black, white). An image of exactly two
// colours keeps them, the darker as index 0; an image of one colour uses it
// for both entries; any other image is thresholded at mid luminance with
// black and white as palette. Returns the image to write: |source| itself or
// |scratch|; null when memory ran out.
const TImageBitmap* MakeBilevel(const TImageBitmap& source, TImageBitmap& scratch, TRGB palette[2]);

} // namespace vt
