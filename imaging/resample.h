// Resampling to a new pixel size with the classic separable filters, and the
// size rules of the resize dialogs.
#pragma once

#include "common.h"

namespace vt::imaging {

// In the order of the editor's filter list.
enum class TResampleFilter : int {
    None = 0,     // pixel replication: no filtering, keeps the pixel format
    Triangle,     // tent, support 1 (widened when shrinking)
    Hermite,      // cubic Hermite, support 1
    Bell,         // quadratic bell, support 1.5
    BSpline,      // cubic B-spline, support 2
    Lanczos3,     // sinc windowed by sinc, support 3
    Mitchell,     // Mitchell-Netravali cubic with B = C = 1/3, support 2
    Nearest,      // box, support 0.5: nearest when enlarging, area average when shrinking
    Linear,       // bilinear interpolation of the two nearest pixels (not widened)
    FastLinear,   // bilinear interpolation in 8-bit fixed point, one pass
};
inline constexpr int kResampleFilterCount = 10;

// Value of the filter's kernel at x (in source pixels) and its support radius.
double FilterKernel(TResampleFilter filter, double x);
double FilterSupport(TResampleFilter filter);

// Resamples |bitmap| to width x height (both at least 1). Filtered results are
// Rgb24 (Gray8 stays Gray8); a 1-bit, palette or 16-bit gray image is expanded
// to Rgb24 first. TResampleFilter::None keeps every format, 1-bit included.
// An alpha plane is resampled with the image.
bool Resample(TImageBitmap& bitmap, int32_t width, int32_t height, TResampleFilter filter);
// The same into a separate bitmap; |src| must be Rgb24 or Gray8 unless the
// filter is None.
bool ResampleInto(const TImageBitmap& src, TImageBitmap& dst, int32_t width, int32_t height, TResampleFilter filter);

// |size| x |percent| / 100, rounded to nearest with halves to even (50 % of
// 101 is 50, of 51 is 26).
int32_t PercentOf(int32_t size, double percent);

// Limits of the resize dialogs.
inline constexpr int kResizePercentMax = 500;
inline constexpr int kResampleSizeMin = 1;
inline constexpr int kResampleSizeMax = 9999;
inline constexpr int kResolutionMin = 1;
inline constexpr int kResolutionMax = 2400;

// Pixel size of a length in millimetres at |dpi|, truncated. A resolution of
// 0 or less (an image that came without one) counts as kFallbackDpi.
inline constexpr int32_t kFallbackDpi = 96;
int32_t MillimetresToPixels(double mm, int32_t dpi);
int32_t PixelsToMillimetres(int32_t pixels, int32_t dpi);

// Making the two resolutions of an image equal after a read: when they
// differ (both positive), the shorter side is rescaled so the image keeps its
// physical proportions, and the resolution of that axis is taken over from
// the other. Returns false (and changes nothing) when nothing is to be done.
struct TDpiAdjustment {
    int32_t width = 0, height = 0, dpiX = 0, dpiY = 0;
};
bool AdjustDpiSize(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY, TDpiAdjustment& out);
// Applies it to |bitmap| (and |mask| when not null): filtered into Rgb24 with
// the triangle filter, or by pixel replication keeping the pixel format.
bool AutoAdjustDpi(TImageBitmap& bitmap, TImageMask* mask, int32_t& dpiX, int32_t& dpiY, bool filtered);

} // namespace vt::imaging
