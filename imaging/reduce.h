// Mode conversions: gray, 24 bits, 1 bit (threshold or dithered), and
// reduction to a number of colours through the colour quantizer.
#pragma once

#include "common.h"

#include <vector>

namespace vt::imaging {

// Luminance used by every gray conversion: (299 R + 587 G + 114 B) / 1000,
// rounded to nearest.
inline uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b)
{
    return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Gray levels in place; the image stays Rgb24. False for other formats.
bool ConvertToGray(TImageBitmap& bitmap, const TSelection& selection = {});

// Any format to Rgb24 (1-bit: black and white; palette and gray expanded).
bool ConvertTo24Bit(TImageBitmap& bitmap);

// Black-and-white threshold: a Rgb24 pixel is black when blue + green + red
// < 3 x threshold, a Gray8 pixel when its value < threshold; every other pixel
// is white. |result| must already be a 1-bit bitmap of the source's size (its
// pixels are left as they are for other source formats, and false returned).
bool ThresholdInto(const TImageBitmap& src, int threshold, TImageBitmap& result);
inline constexpr int kThresholdMin = 0;
inline constexpr int kThresholdMax = 255;
inline constexpr int kThresholdDefault = 128;

enum class TBilevelMethod { Threshold, FloydSteinberg };
// Converts to 1 bit per pixel in place (threshold as above, or error diffusion
// of the luminance around 128). 1-bit images are left as they are.
bool ConvertTo1Bit(TImageBitmap& bitmap, int threshold = kThresholdDefault,
                   TBilevelMethod method = TBilevelMethod::Threshold);

// Reduces a Rgb24 image (or the selected part) to at most |colors| colours
// (2 ... 256) chosen by the colour quantizer; the image stays Rgb24. With
// |dither| the quantisation error is diffused (Floyd-Steinberg).
bool ReduceColors(TImageBitmap& bitmap, int colors, bool dither = false, const TSelection& selection = {});
// The same into a Palette8 image of the quantizer's palette.
bool ReduceToPalette(const TImageBitmap& src, int colors, TImageBitmap& result, bool dither = false);
inline constexpr int kReduceColorsMin = 2;
inline constexpr int kReduceColorsMax = 256;

} // namespace vt::imaging
