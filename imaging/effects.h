// Filters and effects on Rgb24 images. Each returns false and leaves the image
// as it was for any other format (1-bit images are refused), for an empty
// selection or for a parameter outside its range where the range is stated as
// a limit. Random effects are deterministic: the same image, parameters and
// seed give the same result, on any number of threads. Each takes an optional
// selection; pixels outside it keep their values, while neighbourhood filters
// still read their neighbours across the selection's edge.
#pragma once

#include "common.h"

#include <vector>

namespace vt::imaging {

inline constexpr uint32_t kDefaultSeed = 0x5eed1234u;

// --- Convolution --------------------------------------------------------

// A square convolution kernel (size 3, 5 or 7; coefficients row by row).
// Every channel becomes sum(coefficient x neighbour) / divisor + bias, rounded
// and clamped; neighbours beyond the image's edge repeat the edge pixel.
struct TKernel {
    int size = 3;
    std::vector<int> coefficients; // size x size
    int divisor = 1;               // 0 counts as 1
    int bias = 0;
};
bool Convolve(TImageBitmap& bitmap, const TKernel& kernel, const TSelection& selection = {});
// The editor's user filters are convolution kernels.
inline bool UserFilter(TImageBitmap& bitmap, const TKernel& kernel, const TSelection& selection = {})
{
    return Convolve(bitmap, kernel, selection);
}
inline constexpr int kUserFilterCoefficientMin = -99, kUserFilterCoefficientMax = 99;

// Step filters, applied |steps| times (0 changes nothing; the effect dialog
// allows 0 ... 10, default 1).
bool Blur(TImageBitmap& bitmap, int steps, const TSelection& selection = {});    // 1 2 1 Gaussian
bool Soften(TImageBitmap& bitmap, int steps, const TSelection& selection = {});  // mild blur
bool Sharpen(TImageBitmap& bitmap, int steps, const TSelection& selection = {}); // unsharp, amount 1
bool Emboss(TImageBitmap& bitmap, int steps, const TSelection& selection = {});  // gray relief on 128
bool EmbossColor(TImageBitmap& bitmap, int steps, const TSelection& selection = {}); // relief keeping colour
inline constexpr int kStepMin = 0, kStepMax = 10, kStepDefault = 1;

bool HighPass(TImageBitmap& bitmap, const TSelection& selection = {});    // detail on mid-gray
bool AntiAlias(TImageBitmap& bitmap, const TSelection& selection = {});   // smooths only hard edges
bool FindEdges(TImageBitmap& bitmap, const TSelection& selection = {});   // dark edges on white
bool EnhanceEdge(TImageBitmap& bitmap, const TSelection& selection = {}); // edges strengthened
bool NeonTrace(TImageBitmap& bitmap, const TSelection& selection = {});   // glowing edges on black

// Each pixel takes the colour of a random one up to |amount| pixels away
// (0 ... 20, default 5; 0 changes nothing).
bool Diffuse(TImageBitmap& bitmap, int amount, const TSelection& selection = {}, uint32_t seed = kDefaultSeed);
inline constexpr int kDiffuseMin = 0, kDiffuseMax = 20, kDiffuseDefault = 5;

// Morphological filters over a (2 radius + 1) square window, per channel.
enum class TMorphFilter { Minimum, Maximum, Open, Close, Median };
bool Morph(TImageBitmap& bitmap, TMorphFilter filter, int radius, const TSelection& selection = {});
inline constexpr int kMorphRadiusMin = 1, kMorphRadiusMax = 3, kMorphRadiusDefault = 1;

// --- Distortions ----------------------------------------------------------

enum class TRippleKind { Sine, Tooth, Random, Triangle };
// Rows and columns shifted by a wave of |amplitude| pixels (1 ... 20) with a
// wavelength of eight amplitudes.
bool Ripple(TImageBitmap& bitmap, TRippleKind kind, int amplitude, const TSelection& selection = {},
            uint32_t seed = kDefaultSeed);
inline constexpr int kRippleMin = 1, kRippleMax = 20, kRippleDefault = 1;

// Columns (UpDown) or rows (LeftRight) shifted by random amounts up to
// |amount| of the image's height or width (0.005 ... 0.1; the dialog gives
// thousandths 5 ... 100, default 5).
enum class TShakeDirection { UpDown, LeftRight };
bool Shake(TImageBitmap& bitmap, TShakeDirection direction, double amount, const TSelection& selection = {},
           uint32_t seed = kDefaultSeed);
inline constexpr int kShakeThousandthsMin = 5, kShakeThousandthsMax = 100, kShakeThousandthsDefault = 5;

// The named corner is pulled out: the image grows near it and shrinks toward
// the opposite sides.
enum class TStretchCorner { UpLeft, UpRight, DownLeft, DownRight };
bool Stretch(TImageBitmap& bitmap, TStretchCorner corner, const TSelection& selection = {});

// Bright pixels streak to the right over up to |strength| pixels (5 ... 50).
bool Wind(TImageBitmap& bitmap, int strength, const TSelection& selection = {}, uint32_t seed = kDefaultSeed);
inline constexpr int kWindMin = 5, kWindMax = 50, kWindDefault = 5;

// Twists the image around its centre by up to |degrees| (1 ... 300) at the
// centre, fading to none at the inscribed circle's edge.
bool Swirl(TImageBitmap& bitmap, double degrees, const TSelection& selection = {});
inline constexpr int kSwirlMin = 1, kSwirlMax = 300, kSwirlDefault = 1;

// Bulges the inscribed circle; |amount| 0.01 ... 3.0 (the dialog gives
// hundredths 1 ... 300, default 1); 0 changes nothing.
bool FishEye(TImageBitmap& bitmap, double amount, const TSelection& selection = {});
inline constexpr int kFishEyeHundredthsMin = 1, kFishEyeHundredthsMax = 300, kFishEyeHundredthsDefault = 1;

// Seen through rippled glass: a smooth random displacement with cells of
// |scale| x 4 pixels and a strength of |chaos| pixels (both 1 ... 20, default 10).
bool TexturedGlass(TImageBitmap& bitmap, double scale, int chaos, const TSelection& selection = {},
                   uint32_t seed = kDefaultSeed);
inline constexpr int kGlassMin = 1, kGlassMax = 20, kGlassDefault = 10;

// The editor's wave: x shifted by amplitude x sin(2 pi y / wavelength + phase)
// and y by the same of x. |reflective| mirrors at the borders instead of
// repeating the edge. Amplitude 0 changes nothing.
struct TWaveOptions {
    int amplitude = 10;  // 0 ... 100 pixels
    int wavelength = 50; // 1 ... 500 pixels
    int phase = 0;       // degrees 0 ... 359
    bool reflective = false;
};
bool Wave(TImageBitmap& bitmap, const TWaveOptions& options, const TSelection& selection = {});

// A spherical lens: inside the circle the image is magnified by up to
// |refraction| (1 changes nothing ... 5).
struct TLensOptions {
    int centerX = -1; // -1: the middle of the selection or image
    int centerY = -1;
    int radius = -1;  // -1: half the shorter side
    double refraction = 1.6;
};
bool Lens(TImageBitmap& bitmap, const TLensOptions& options, const TSelection& selection = {});

// Relief lit from |azimuth| degrees (0 = from the right, counter-clockwise)
// at |elevation| degrees, the height taken from the luminance and scaled by
// |depth| (0 changes nothing ... 100).
struct TBumpMapOptions {
    int azimuth = 135;
    int elevation = 45;
    int depth = 10;
};
bool BumpMap(TImageBitmap& bitmap, const TBumpMapOptions& options, const TSelection& selection = {});

// --- Stylise ---------------------------------------------------------------

// 3-D button look: a bevel along the edges of the selection or image,
// light at the top and left, dark at the bottom and right. |depth| is the
// bevel's width in percent of a quarter of the shorter side, |weight| the
// strength in percent (both 0 ... 100; Smooth uses 40 % strength and a soft
// falloff). The ellipse kinds shade the inscribed ellipse: raised (1),
// sunken (2) and a raised rim (3).
enum class TButtonKind { Smooth, Simple, Ellipse1, Ellipse2, Ellipse3 };
bool Buttonize(TImageBitmap& bitmap, TButtonKind kind, int depth, int weight, const TSelection& selection = {});
inline constexpr int kButtonMin = 0, kButtonMax = 100, kButtonDefault = 40;

// Tile1: the image repeated, each copy |percent| of its size (1 ... 100, 100
// changes nothing). Tile2: the same with every other copy mirrored, so the
// copies meet seamlessly.
bool Tile(TImageBitmap& bitmap, int percent, bool mirrored, const TSelection& selection = {});
inline constexpr int kTileMin = 1, kTileMax = 100, kTileDefault = 50;

// Blocks of width x height pixels (2 ... 20, default 5) filled with their average.
bool Mosaic(TImageBitmap& bitmap, int width, int height, const TSelection& selection = {});
inline constexpr int kMosaicMin = 2, kMosaicMax = 20, kMosaicDefault = 5;

// Uniform noise of up to |percent| of full scale (0 ... 100, default 30);
// monochromatic noise changes the three channels alike.
bool AddNoise(TImageBitmap& bitmap, int percent, bool monochromatic, const TSelection& selection = {},
              uint32_t seed = kDefaultSeed);
inline constexpr int kNoiseMin = 0, kNoiseMax = 100, kNoiseDefault = 30;

// The left half mirrored onto the right half / the top half onto the bottom.
bool ReflectLeftRight(TImageBitmap& bitmap, const TSelection& selection = {});
bool ReflectUpDown(TImageBitmap& bitmap, const TSelection& selection = {});

// Everything outside the ellipse inscribed in the selection's rectangle (or
// the image) is painted |colour|.
bool MaskEllipse(TImageBitmap& bitmap, TRGB colour, const TSelection& selection = {});

} // namespace vt::imaging
