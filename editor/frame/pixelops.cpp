/*
 * Wraps the imaging library's bitmap operations in small functions that reject an empty bitmap or
 * a bad argument before calling it, and report the outcome as a bool. Rotation by quarter turns
 * normalises the angle first, and Resample turns a 1-bit bitmap back into a 1-bit one afterwards.
 * The effects come as a pair of lookups: EffectControls gives each effect's ordered list of
 * controls (label, range, initial value) for a dialog to show. ApplyEffect then takes one value
 * per control in that same order and maps the values onto the matching imaging call's arguments or
 * options.
 */
#include "pixelops.h"

#include "imaging/imaging.h"

namespace vt::editor::ops {

namespace im = vt::imaging;

// Both flips short-circuit, so an empty bitmap returns false without reaching the library.
bool FlipHorizontal(TImageBitmap& b) { return !b.Empty() && im::FlipHorizontal(b); }
bool FlipVertical(TImageBitmap& b) { return !b.Empty() && im::FlipVertical(b); }

bool RotateRight(TImageBitmap& b, int degrees)
{
    if (b.Empty())
        return false;
    // Folds any angle into 0..359, negatives included: -90 gives (-90 + 360) % 360 = 270 and runs
    // Rotate270, and 450 gives 90. An angle that is not a multiple of 90 lands in default and
    // leaves the bitmap untouched.
    switch (((degrees % 360) + 360) % 360) {
    case 90: return im::Rotate90(b);
    case 180: return im::Rotate180(b);
    case 270: return im::Rotate270(b);
    // A whole number of turns is a success that changes nothing.
    case 0: return true;
    default: return false;
    }
}

bool RotateAny(TImageBitmap& b, double degrees, bool antialias, TRGB background)
{
    // The fill colour and antialias flag go to the library as given; only an empty bitmap is
    // refused here.
    return !b.Empty() && im::Rotate(b, degrees, antialias, background);
}

bool Resample(TImageBitmap& b, int width, int height, Filter filter)
{
    // A zero or negative target size is refused before any pixel work is done.
    if (b.Empty() || width <= 0 || height <= 0)
        return false;
    // A black-and-white document stays black and white.
    const bool oneBit = b.PixelFormat() == TPixelFormat::Bilevel1;
    // The Filter value is passed by its ordinal, so Filter must list its filters in the same order
    // as the library's filter type.
    if (!im::Resample(b, width, height, im::TResampleFilter(int(filter))))
        return false;
    // True when the source was not 1-bit, or is still 1-bit, or converts back to 1-bit. If that
    // conversion fails the result is false although the bitmap has already been resampled.
    return !oneBit || b.PixelFormat() == TPixelFormat::Bilevel1 || im::ConvertTo1Bit(b);
}

// These three forward straight to the library with no empty check of their own.
bool Gray(TImageBitmap& b) { return im::ConvertToGray(b); }
bool Negative(TImageBitmap& b) { return im::Negative(b); }
bool AutoEqualize(TImageBitmap& b) { return im::AutoEqualize(b); }
// A bitmap that is already 24-bit counts as converted without another call.
bool To24Bit(TImageBitmap& b) { return b.PixelFormat() == TPixelFormat::Rgb24 || im::ConvertTo24Bit(b); }

bool SplitRgb(const TImageBitmap& b, std::array<TImageBitmap, 3>& out)
{
    // The three outputs receive the channels in order: out[0] red, out[1] green, out[2] blue.
    return im::SplitChannels(b, im::TChannelSpace::RGB, out[0], out[1], out[2]);
}

bool SplitHsv(const TImageBitmap& b, std::array<TImageBitmap, 3>& out)
{
    return im::SplitChannels(b, im::TChannelSpace::HSV, out[0], out[1], out[2]);
}

std::string EffectTitle(Effect e)
{
    // Indexed by the Effect ordinal, so the order of titles has to follow the Effect enum, and e
    // must be one of its ten values.
    static const char* titles[kEffectCount] = {"Equalize", "Contrast", "RGB", "Hue/Saturation/Value",
                                               "Hue/Saturation/Luminosity", "Bump map", "Lens", "Wave",
                                               "Morphing filters", "User filters"};
    return titles[int(e)];
}

const std::vector<EffectControl>& EffectControls(Effect e)
{
    // One row per Effect in enum order. The position of a control in its row is the index
    // ApplyEffect reads from the values vector, so reordering a row changes which value reaches
    // which argument. For example, the user filter row has 11 controls: nine kernel coefficients
    // k11..k33 row by row, then divisor, then bias.
    static const std::vector<EffectControl> table[kEffectCount] = {
        {{"Lowest output level", 0, 255, 0}, {"Highest output level", 0, 255, 255}, {"Each channel apart (0 no, 1 yes)", 0, 1, 0}},
        {{"Brightness (%)", im::kBrightnessMin, im::kBrightnessMax, im::kBrightnessDefault},
         {"Contrast (%)", im::kContrastMin, im::kContrastMax, im::kContrastDefault}},
        {{"Red (%)", im::kRgbPercentMin, im::kRgbPercentMax, 0}, {"Green (%)", im::kRgbPercentMin, im::kRgbPercentMax, 0},
         {"Blue (%)", im::kRgbPercentMin, im::kRgbPercentMax, 0}},
        {{"Hue (degrees)", im::kHueMin, im::kHueMax, 0}, {"Saturation (%)", im::kHsPercentMin, im::kHsPercentMax, 0},
         {"Value (%)", im::kHsPercentMin, im::kHsPercentMax, 0}},
        {{"Hue (degrees)", im::kHueMin, im::kHueMax, 0}, {"Saturation (%)", im::kHsPercentMin, im::kHsPercentMax, 0},
         {"Luminosity (%)", im::kHsPercentMin, im::kHsPercentMax, 0}},
        {{"Light direction (degrees)", 0, 359, 135}, {"Light elevation (degrees)", 0, 90, 45}, {"Depth", 0, 100, 10}},
        {{"Refraction (hundredths)", 100, 500, 160}, {"Radius (pixels, 0 = half the shorter side)", 0, 9999, 0}},
        {{"Amplitude (pixels)", 0, 100, 10}, {"Wavelength (pixels)", 1, 500, 50}, {"Phase (degrees)", 0, 359, 0},
         {"Reflective (0 no, 1 yes)", 0, 1, 0}},
        {{"Filter: 0 minimum, 1 maximum, 2 open, 3 close, 4 median", 0, 4, 0},
         {"Radius", im::kMorphRadiusMin, im::kMorphRadiusMax, im::kMorphRadiusDefault}},
        {{"k11", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, 0},
         {"k12", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, -1},
         {"k13", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, 0},
         {"k21", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, -1},
         {"k22", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, 5},
         {"k23", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, -1},
         {"k31", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, 0},
         {"k32", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, -1},
         {"k33", im::kUserFilterCoefficientMin, im::kUserFilterCoefficientMax, 0},
         {"Divisor", 1, 999, 1}, {"Bias", -255, 255, 0}},
    };
    // The table is a function-local static, so the returned reference stays valid for the rest of
    // the program.
    return table[int(e)];
}

bool ApplyEffect(Effect e, const std::vector<int>& v, TImageBitmap& b)
{
    // The size check guarantees that every index read below exists, for example v[10] for the user
    // filter's 11 controls.
    if (b.Empty() || b.PixelFormat() != TPixelFormat::Rgb24 || v.size() != EffectControls(e).size())
        return false;
    switch (e) {
    // The third control is a 0/1 switch; any non-zero value selects per-channel equalising.
    case Effect::Equalize: return im::Equalize(b, im::TEqualizeOptions{v[0], v[1], v[2] != 0});
    case Effect::Contrast: return im::BrightnessContrast(b, v[0], v[1]);
    case Effect::Rgb: return im::AdjustRGB(b, v[0], v[1], v[2]);
    case Effect::Hsv: return im::AdjustHSV(b, v[0], v[1], v[2]);
    case Effect::Hsl: return im::AdjustHSL(b, v[0], v[1], v[2]);
    case Effect::BumpMap: return im::BumpMap(b, im::TBumpMapOptions{v[0], v[1], v[2]});
    case Effect::Lens: {
        im::TLensOptions o;
        // The control holds hundredths, so the initial 160 becomes a refraction of 1.6.
        o.refraction = v[0] / 100.0;
        // A radius of 0, which the label offers as half the shorter side, is passed on as -1;
        // positive radii pass through unchanged.
        o.radius = v[1] > 0 ? v[1] : -1;
        return im::Lens(b, o);
    }
    case Effect::Wave: return im::Wave(b, im::TWaveOptions{v[0], v[1], v[2], v[3] != 0});
    // The first control's 0..4 range is cast directly to the library's morph filter type.
    case Effect::Morph: return im::Morph(b, im::TMorphFilter(v[0]), v[1]);
    case Effect::UserFilter: {
        im::TKernel k;
        k.size = 3;
        // The first nine values fill the 3 x 3 kernel row by row; v[9] and v[10] are the divisor
        // and the bias.
        k.coefficients.assign(v.begin(), v.begin() + 9);
        k.divisor = v[9];
        k.bias = v[10];
        return im::UserFilter(b, k);
    }
    }
    // Reached only for an Effect value outside the named enumerators.
    return false;
}

} // namespace vt::editor::ops
