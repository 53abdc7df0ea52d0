// The converter's own colour effects, computed pixel by pixel from a source
// picture into a target picture of the same size: channel effects (Heat,
// Night, Ice, Aqua, Strange, Darkness, Africa, Comic, Black and White),
// neighbour effects (Rects, Crazy Lines) and Wave. They take the effect code
// of the converter's effect table and a depth (the dialog's middle slider
// divided by 100).
//
// Arithmetic is in doubles. Channel results are clamped to 0..255 and rounded
// to nearest with halves to even. A formula that divides by zero or
// overflows leaves the value it would have set as it was, and the work goes
// on with the next value. Colour values are 24-bit numbers with red in the
// low byte; a point outside the picture reads as -1.
#pragma once

#include "common.h"

#include <functional>

namespace vt::imaging {

enum TPixelEffectCode : int {
    kPixelHeat = 19,
    kPixelNight = 20,
    kPixelIce = 21,
    kPixelAqua = 22,
    kPixelStrange = 23,
    kPixelDarkness = 24,
    kPixelAfrica = 25,
    kPixelRects = 27,
    kPixelComic = 28,
    kPixelCrazyLines = 29,
    kPixelBlackAndWhite = 30,
    kPixelWave = 114,
};

// True for the twelve codes above.
bool IsPixelEffect(int code);

// Told the rows done so far out of |total| (Wave counts its two passes, so
// its total is twice the height); returning false stops the run. It is
// called on the calling thread only.
using TPixelProgress = std::function<bool(int32_t done, int32_t total)>;

// Runs |code| reading |source| and writing |target|, which must be an Rgb24
// picture of the source's size, normally a copy of it: pixels no formula
// writes keep the target's colour. Depth 0 and codes this engine does not
// know write nothing. Rows are split over the worker threads; the result
// does not depend on their number. Returns false for pictures that do not
// fit (the target untouched) and when |progress| stopped the run (the target
// then holds a partial result).
bool RunPixelEffect(const TImageBitmap& source, TImageBitmap& target, int code, double depth,
                    const TPixelProgress& progress = {});

// The same on one picture: a copy of it is the source. False and nothing
// changed for other formats than Rgb24, an empty picture, or when no memory
// can be had for the copy.
bool PixelEffect(TImageBitmap& bitmap, int code, double depth);

} // namespace vt::imaging
