// The pixel operations the document commands call. Each is one entry here
// so the commands do not care whether the shared image processor or the
// editor's own code carries it out.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <array>
#include <string>
#include <vector>

namespace vt::editor::ops {

bool FlipHorizontal(TImageBitmap& b);
bool FlipVertical(TImageBitmap& b);
// Counter-clockwise by 90, 180 or 270 degrees, without antialiasing.
bool RotateRight(TImageBitmap& b, int degrees);
// Counter-clockwise by any angle; the corners are filled with |background|.
bool RotateAny(TImageBitmap& b, double degrees, bool antialias, TRGB background);
// The resampling filters in the order of the Resample dialog's list.
enum class Filter { None, Triangle, Hermite, Bell, BSpline, Lanczos3, Mitchell, Nearest, Linear, FastLinear };
bool Resample(TImageBitmap& b, int width, int height, Filter filter);
bool Gray(TImageBitmap& b);
bool Negative(TImageBitmap& b);
bool AutoEqualize(TImageBitmap& b);
// Makes a 1-bit bitmap a 24-bit one.
bool To24Bit(TImageBitmap& b);
// Three grey channel images: red, green, blue or hue, saturation, value.
bool SplitRgb(const TImageBitmap& b, std::array<TImageBitmap, 3>& out);
bool SplitHsv(const TImageBitmap& b, std::array<TImageBitmap, 3>& out);

// The previews-dialog effects. Every one works on a 24-bit bitmap.
enum class Effect { Equalize, Contrast, Rgb, Hsv, Hsl, BumpMap, Lens, Wave, Morph, UserFilter };
inline constexpr int kEffectCount = 10;

// One slider or number of an effect page.
struct EffectControl {
    std::string label;
    int minimum, maximum, initial;
};
const std::vector<EffectControl>& EffectControls(Effect e);
// The page title of an effect ("Equalize", "Hue/Saturation/Value", ...).
std::string EffectTitle(Effect e);
// Applies |e| with one value per control (in EffectControls order).
bool ApplyEffect(Effect e, const std::vector<int>& values, TImageBitmap& b);

} // namespace vt::editor::ops
