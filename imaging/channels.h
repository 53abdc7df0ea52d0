// Splitting an image into three channel images.
#pragma once

#include "common.h"

namespace vt::imaging {

enum class TChannelSpace { RGB, HSV };

// Writes the three channels of a Rgb24 image as three gray Rgb24 images of
// its size: red, green, blue, or hue, saturation, value (hue 0-360 degrees
// scaled to 0-255). Palette and gray images are read as their colours; a
// 1-bit image is refused (false).
bool SplitChannels(const TImageBitmap& src, TChannelSpace space, TImageBitmap& first, TImageBitmap& second,
                   TImageBitmap& third);

// Hue (0-360), saturation and value (0-1) of a colour and back.
void RgbToHsv(uint8_t r, uint8_t g, uint8_t b, double& h, double& s, double& v);
void HsvToRgb(double h, double s, double v, uint8_t& r, uint8_t& g, uint8_t& b);
// Hue (0-360), saturation and luminosity (0-1) of a colour and back.
void RgbToHsl(uint8_t r, uint8_t g, uint8_t b, double& h, double& s, double& l);
void HslToRgb(double h, double s, double l, uint8_t& r, uint8_t& g, uint8_t& b);

} // namespace vt::imaging
