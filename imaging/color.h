// Colour adjustments, pixel by pixel. They work on Rgb24 images and return
// false, leaving the image as it was, for any other format (Negative alone
// also inverts 1-bit images). Each takes an optional selection.
#pragma once

#include "common.h"

namespace vt::imaging {

// Inverts every channel (on 1 bit: black and white swap; a mask selects the
// pixels where it is at least 128).
bool Negative(TImageBitmap& bitmap, const TSelection& selection = {});

// Adds |amount| percent of full scale to every channel (-100 ... 100).
bool Brightness(TImageBitmap& bitmap, int amount, const TSelection& selection = {});
// Spreads (positive) or narrows (negative) the channels around mid-gray;
// -100 gives flat gray, 100 a hard threshold at 128 (-100 ... 100).
bool Contrast(TImageBitmap& bitmap, int amount, const TSelection& selection = {});
// Brightness then contrast in one pass (the "Contrast / Brightness" effect).
bool BrightnessContrast(TImageBitmap& bitmap, int brightness, int contrast, const TSelection& selection = {});
inline constexpr int kBrightnessMin = -100, kBrightnessMax = 100, kBrightnessDefault = 0;
inline constexpr int kContrastMin = -100, kContrastMax = 100, kContrastDefault = 0;

// Every channel v becomes round(255 x (v / 255)^(1 / gamma)); gamma above 1
// brightens, 1 changes nothing. The effect dialog gives tenths: 1 ... 30.
bool TweakGamma(TImageBitmap& bitmap, double gamma, const TSelection& selection = {});
inline constexpr int kGammaTenthsMin = 1, kGammaTenthsMax = 30, kGammaTenthsDefault = 15;

// Hue, saturation and luminance shift, each -250 ... 250 (0 changes nothing):
// hue by value x 180 / 250 degrees, saturation and luminance toward 0 or full
// by value / 250 of the way.
bool Colorize(TImageBitmap& bitmap, int hue, int saturation, int luminance, const TSelection& selection = {});
// Adds red, green and blue shifts (-250 ... 250) to the mid-tones: the shift
// is full at level 128 and fades to 0 at black and white, so the ends stay.
bool ColorBalance(TImageBitmap& bitmap, int red, int green, int blue, const TSelection& selection = {});
inline constexpr int kColorShiftMin = -250, kColorShiftMax = 250, kColorShiftDefault = 0;

bool SwapRedBlue(TImageBitmap& bitmap, const TSelection& selection = {});
bool SwapRedGreen(TImageBitmap& bitmap, const TSelection& selection = {});
bool SwapGreenBlue(TImageBitmap& bitmap, const TSelection& selection = {});

// The editor's RGB page: adds red, green and blue percent of full scale
// (-100 ... 100) to the channels.
bool AdjustRGB(TImageBitmap& bitmap, int red, int green, int blue, const TSelection& selection = {});
inline constexpr int kRgbPercentMin = -100, kRgbPercentMax = 100;

// Hue shift in degrees (-180 ... 180); saturation and value / luminosity
// moved toward 0 (negative) or full (positive) by percent (-100 ... 100).
bool AdjustHSV(TImageBitmap& bitmap, int hue, int saturation, int value, const TSelection& selection = {});
bool AdjustHSL(TImageBitmap& bitmap, int hue, int saturation, int luminosity, const TSelection& selection = {});
inline constexpr int kHueMin = -180, kHueMax = 180;
inline constexpr int kHsPercentMin = -100, kHsPercentMax = 100;

// Histogram equalisation of the selected pixels: every channel is mapped
// through its cumulative histogram onto low ... high. With |perChannel|
// false one map made from the luminance is used for all three channels,
// which keeps the hues.
struct TEqualizeOptions {
    int low = 0;
    int high = 255;
    bool perChannel = false;
};
bool Equalize(TImageBitmap& bitmap, const TEqualizeOptions& options, const TSelection& selection = {});
// Automatic equalisation with the full output range.
bool AutoEqualize(TImageBitmap& bitmap, const TSelection& selection = {});

// Keeps |bits| levels bits of every channel (1 ... 8; 8 changes nothing),
// the levels spread evenly over 0 ... 255.
bool Posterize(TImageBitmap& bitmap, int bits, const TSelection& selection = {});
inline constexpr int kPosterizeMin = 1, kPosterizeMax = 4, kPosterizeDefault = 1;
// Inverts every channel above |threshold| (1 ... 250; 255 changes nothing).
bool Solarize(TImageBitmap& bitmap, int threshold, const TSelection& selection = {});
inline constexpr int kSolarizeMin = 1, kSolarizeMax = 250, kSolarizeDefault = 100;

} // namespace vt::imaging
