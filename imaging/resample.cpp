/*
 * Resizes bitmaps and converts between millimetres, pixels and resolutions. The None filter copies
 * the nearest source pixel in any format with a byte size or 1 bit per pixel; FastLinear blends in
 * 8-bit fixed point; every other filter turns FilterKernel and FilterSupport into per-axis weight
 * tables with Contributions, which FilterRows applies separably. Resample brings filtered images
 * to Rgb24 unless they are Gray8 and resizes an alpha plane separately as a Gray8 image.
 * AdjustDpiSize computes the size that makes both resolutions equal, and AutoAdjustDpi applies it
 * to the image and an optional mask.
 */
#include "resample.h"
#include "parallel.h"
#include "reduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace vt::imaging {

using detail::GetBit;
using detail::SetBit;
using detail::ToByte;

// Half-width of each kernel in source pixels at scale 1, beyond which FilterKernel returns 0;
// Contributions widens it when shrinking.
double FilterSupport(TResampleFilter filter)
{
    switch (filter) {
    case TResampleFilter::Triangle:
    case TResampleFilter::Hermite:
    case TResampleFilter::Linear:
    case TResampleFilter::FastLinear: return 1.0;
    case TResampleFilter::Bell: return 1.5;
    case TResampleFilter::BSpline:
    case TResampleFilter::Mitchell: return 2.0;
    case TResampleFilter::Lanczos3: return 3.0;
    case TResampleFilter::Nearest:
    case TResampleFilter::None: return 0.5;
    }
    return 1.0;
}

namespace {
double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}
} // namespace

double FilterKernel(TResampleFilter filter, double x)
{
    const double t = std::fabs(x);
    switch (filter) {
    case TResampleFilter::Triangle:
    case TResampleFilter::Linear:
    case TResampleFilter::FastLinear: return t < 1.0 ? 1.0 - t : 0.0;
    case TResampleFilter::Hermite: return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
    case TResampleFilter::Bell:
        if (t < 0.5)
            return 0.75 - t * t;
        if (t < 1.5)
            return 0.5 * (t - 1.5) * (t - 1.5);
        return 0.0;
    case TResampleFilter::BSpline:
        // Cubic B-spline: 2/3 at the centre and 1/6 at t = 1 from both pieces, so it is continuous
        // there.
        if (t < 1.0)
            return 0.5 * t * t * t - t * t + 2.0 / 3.0;
        if (t < 2.0) {
            const double u = 2.0 - t;
            return u * u * u / 6.0;
        }
        return 0.0;
    case TResampleFilter::Lanczos3: return t < 3.0 ? Sinc(t) * Sinc(t / 3.0) : 0.0;
    case TResampleFilter::Mitchell: {
        // With B = C = 1/3 the centre weight is (6 - 2/3) / 6, about 0.889, and the outer piece
        // dips slightly below zero (about -0.035 at t = 1.5).
        constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
        if (t < 1.0)
            return ((12 - 9 * B - 6 * C) * t * t * t + (-18 + 12 * B + 6 * C) * t * t + (6 - 2 * B)) / 6.0;
        if (t < 2.0)
            return ((-B - 6 * C) * t * t * t + (6 * B + 30 * C) * t * t + (-12 * B - 48 * C) * t + (8 * B + 24 * C)) / 6.0;
        return 0.0;
    }
    case TResampleFilter::Nearest:
    // Uses the signed x over a half-open range, so of two taps at -0.5 and +0.5 only the one at
    // -0.5 gets weight.
    case TResampleFilter::None: return (x >= -0.5 && x < 0.5) ? 1.0 : 0.0;
    }
    return 0.0;
}

namespace {

// For every destination index: the first source index and the weights of a
// contiguous run of source pixels (edge pixels repeat beyond the border).
struct TContributions {
    std::vector<int32_t> start;
    std::vector<int32_t> count;
    std::vector<int32_t> offset; // into weights
    std::vector<float> weights;
};

TContributions Contributions(int32_t srcSize, int32_t dstSize, TResampleFilter filter)
{
    TContributions c;
    c.start.resize(size_t(dstSize));
    c.count.resize(size_t(dstSize));
    c.offset.resize(size_t(dstSize));
    // Example, 4 source pixels to 2 with Triangle: scale 0.5, support 2, and for i = 0 the centre
    // is 0.5, taps -1 to 2 at kernel arguments -0.75, -0.25, 0.25, 0.75 with weights 0.25, 0.75,
    // 0.75, 0.25.
    const double scale = double(dstSize) / srcSize;
    // Linear interpolates between neighbours at any scale; the other kernels
    // widen when shrinking so every source pixel contributes.
    const bool widen = scale < 1.0 && filter != TResampleFilter::Linear;
    // fscale compresses the kernel argument and support grows by the same factor, so at scale 0.5
    // a support of 1 covers 2 source pixels on each side.
    const double fscale = widen ? scale : 1.0;
    const double support = FilterSupport(filter) / fscale;
    std::vector<double> w;
    for (int32_t i = 0; i < dstSize; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        int32_t lo = int32_t(std::ceil(centre - support));
        int32_t hi = int32_t(std::floor(centre + support));
        const int32_t first = std::clamp(lo, 0, srcSize - 1);
        const int32_t last = std::clamp(hi, 0, srcSize - 1);
        w.assign(size_t(last - first + 1), 0.0);
        double sum = 0.0;
        for (int32_t j = lo; j <= hi; ++j) {
            const double v = FilterKernel(filter, (j - centre) * fscale);
            if (v == 0.0)
                continue;
            // Taps outside the source fold onto the edge pixel: in the example tap -1 adds to
            // pixel 0, giving 1.0, 0.75, 0.25, normalised by the sum 2 to 0.5, 0.375, 0.125.
            w[size_t(std::clamp(j, 0, srcSize - 1) - first)] += v;
            sum += v;
        }
        if (sum == 0.0) { // cannot happen for these kernels; keep the nearest pixel
            std::fill(w.begin(), w.end(), 0.0);
            // All weight goes to the source pixel nearest the centre, kept inside the clamped run.
            w[size_t(std::clamp(int32_t(std::lround(centre)), first, last) - first)] = 1.0;
            sum = 1.0;
        }
        // Trim zero weights at both ends.
        size_t a = 0, b = w.size();
        while (a + 1 < b && w[a] == 0.0) ++a;
        while (b - 1 > a && w[b - 1] == 0.0) --b;
        // Trimming keeps at least one weight, so every count is at least 1; start moves past the
        // dropped leading zeros.
        c.start[size_t(i)] = first + int32_t(a);
        c.count[size_t(i)] = int32_t(b - a);
        // Weights of all destination pixels sit in one flat array; each run is found by its offset
        // and sums to 1.
        c.offset[size_t(i)] = int32_t(c.weights.size());
        for (size_t k = a; k < b; ++k)
            c.weights.push_back(float(w[k] / sum));
    }
    return c;
}

// Separable filter, vertical pass first: every destination row is the
// weighted sum of its source rows (kept in floats at the source width), then
// filtered along the row. Rows are independent, so bands run in parallel.
template <int C>
void FilterRows(const TImageBitmap& src, TImageBitmap& dst, const TContributions& cx, const TContributions& cy,
                int32_t y0, int32_t y1)
{
    // acc holds one vertically weighted row in floats; it is allocated once for the band and
    // reused for each row.
    const size_t n = size_t(src.Width()) * C;
    std::vector<float> acc(n);
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t s0 = cy.start[size_t(y)];
        const int32_t cnt = cy.count[size_t(y)];
        const float* wy = cy.weights.data() + cy.offset[size_t(y)];
        float* a = acc.data();
        {
            const uint8_t* s = src.ScanLine(s0);
            // The first tap assigns and the rest add, so acc needs no clearing between rows;
            // Contributions guarantees that a first tap exists.
            const float w = wy[0];
            for (size_t i = 0; i < n; ++i)
                a[i] = w * float(s[i]);
        }
        for (int32_t k = 1; k < cnt; ++k) {
            const uint8_t* s = src.ScanLine(s0 + k);
            const float w = wy[k];
            for (size_t i = 0; i < n; ++i)
                a[i] += w * float(s[i]);
        }
        uint8_t* d = dst.ScanLine(y);
        for (int32_t x = 0; x < dst.Width(); ++x) {
            // cx.start counts pixels, so it is scaled by the channel count to index acc. Lanczos3
            // and Mitchell have negative weights, so sums can fall below 0 or above 255 before
            // ToByte.
            const float* p = a + size_t(cx.start[size_t(x)]) * C;
            const float* wx = cx.weights.data() + cx.offset[size_t(x)];
            const int32_t m = cx.count[size_t(x)];
            if constexpr (C == 3) {
                float r0 = 0, r1 = 0, r2 = 0;
                for (int32_t k = 0; k < m; ++k, p += 3) {
                    r0 += wx[k] * p[0];
                    r1 += wx[k] * p[1];
                    r2 += wx[k] * p[2];
                }
                d[0] = ToByte(r0); d[1] = ToByte(r1); d[2] = ToByte(r2);
                d += 3;
            } else {
                float r0 = 0;
                for (int32_t k = 0; k < m; ++k)
                    r0 += wx[k] * p[k];
                *d++ = ToByte(r0);
            }
        }
    }
}

// Bilinear in 8-bit fixed point, one pass, pixel centres aligned.
template <int C>
void FastLinearRows(const TImageBitmap& src, TImageBitmap& dst, const std::vector<int32_t>& xs,
                    const std::vector<uint32_t>& fxs, int32_t y0, int32_t y1)
{
    const int32_t sh = src.Height();
    const double sy = double(sh) / dst.Height();
    for (int32_t y = y0; y < y1; ++y) {
        // Same centre mapping as Contributions, clamped to the picture; py is non-negative, so the
        // cast floors it and fy is the fraction in 256ths.
        const double py = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(sh - 1));
        const int32_t iy = int32_t(py);
        const uint32_t fy = uint32_t((py - iy) * 256.0);
        const uint8_t* r0 = src.ScanLine(iy);
        // At the last row py is clamped to sh - 1, so fy is 0 and the repeated row gets no weight.
        const uint8_t* r1 = src.ScanLine(std::min(iy + 1, sh - 1));
        uint8_t* d = dst.ScanLine(y);
        for (int32_t x = 0; x < dst.Width(); ++x, d += C) {
            const int32_t ix = xs[size_t(x)];
            const uint32_t fx = fxs[size_t(x)];
            // The right neighbour is read only when it has weight; at the right edge the clamp
            // makes fx 0, so nothing past the row is read.
            const int32_t nx = ix + (fx ? 1 : 0);
            for (int c = 0; c < C; ++c) {
                const uint32_t top = r0[ix * C + c] * (256 - fx) + r0[nx * C + c] * fx;
                const uint32_t bot = r1[ix * C + c] * (256 - fx) + r1[nx * C + c] * fx;
                // The four weights total 65536, so adding 32768 and shifting by 16 rounds to
                // nearest: fx = fy = 128 between 0 on the left and 255 on the right gives (32640 *
                // 256 + 32768) >> 16 = 128.
                d[c] = uint8_t((top * (256 - fy) + bot * fy + 32768) >> 16);
            }
        }
    }
}

bool Replicate(const TImageBitmap& src, TImageBitmap& dst, int32_t width, int32_t height)
{
    if (!detail::AllocateLike(dst, src, width, height))
        return false;
    const int32_t sw = src.Width(), sh = src.Height();
    // Each destination centre (2x + 1) / 2 maps to a source column, floored and computed in 64
    // bits: 3 source columns to 2 give columns 0 and 2.
    std::vector<int32_t> xs(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
        xs[size_t(x)] = int32_t((int64_t(2 * x + 1) * sw) / (int64_t(2) * width));
    const int bpp = detail::BytesPerPixel(src.PixelFormat());
    const bool bits = src.PixelFormat() == TPixelFormat::Bilevel1;
    if (!bits && bpp == 0)
        return false;
    detail::ParallelRows(height, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t sy = int32_t((int64_t(2 * y + 1) * sh) / (int64_t(2) * height));
            const uint8_t* s = src.ScanLine(sy);
            uint8_t* d = dst.ScanLine(y);
            if (bits) {
                for (int32_t x = 0; x < width; ++x)
                    SetBit(d, x, GetBit(s, xs[size_t(x)]));
            } else {
                for (int32_t x = 0; x < width; ++x)
                    std::memcpy(d + size_t(x) * bpp, s + size_t(xs[size_t(x)]) * bpp, size_t(bpp));
            }
        }
    });
    return true;
}

} // namespace

bool ResampleInto(const TImageBitmap& src, TImageBitmap& dst, int32_t width, int32_t height, TResampleFilter filter)
{
    if (src.Empty() || width <= 0 || height <= 0)
        return false;
    // None works on any format Replicate accepts; the other filters need Rgb24 or Gray8.
    if (filter == TResampleFilter::None)
        return Replicate(src, dst, width, height);
    const TPixelFormat f = src.PixelFormat();
    if (f != TPixelFormat::Rgb24 && f != TPixelFormat::Gray8)
        return false;
    if (!dst.Allocate(width, height, f))
        return false;
    const int C = f == TPixelFormat::Rgb24 ? 3 : 1;
    if (filter == TResampleFilter::FastLinear) {
        const int32_t sw = src.Width();
        std::vector<int32_t> xs(static_cast<size_t>(width));
        std::vector<uint32_t> fxs(static_cast<size_t>(width));
        const double sx = double(sw) / width;
        for (int32_t x = 0; x < width; ++x) {
            const double px = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(sw - 1));
            xs[size_t(x)] = int32_t(px);
            fxs[size_t(x)] = uint32_t((px - int32_t(px)) * 256.0);
        }
        detail::ParallelRows(height, [&](int32_t a, int32_t b) {
            if (C == 3)
                FastLinearRows<3>(src, dst, xs, fxs, a, b);
            else
                FastLinearRows<1>(src, dst, xs, fxs, a, b);
        });
        return true;
    }
    const TContributions cx = Contributions(src.Width(), width, filter);
    const TContributions cy = Contributions(src.Height(), height, filter);
    detail::ParallelRows(height, [&](int32_t a, int32_t b) {
        if (C == 3)
            FilterRows<3>(src, dst, cx, cy, a, b);
        else
            FilterRows<1>(src, dst, cx, cy, a, b);
    }, 8);
    return true;
}

namespace {

bool ResamplePlane(const TImageBitmap& before, TImageBitmap& after,
                   TResampleFilter filter)
{
    // The alpha plane is copied into a Gray8 image so ResampleInto can resize it with the same
    // filter to after's size; after gets an alpha plane only when that succeeds.
    TImageBitmap plane, out;
    if (!plane.Allocate(before.Width(), before.Height(), TPixelFormat::Gray8))
        return false;
    for (int32_t y = 0; y < before.Height(); ++y)
        std::memcpy(plane.ScanLine(y), before.AlphaLine(y), size_t(before.Width()));
    if (!ResampleInto(plane, out, after.Width(), after.Height(), filter))
        return false;
    after.CreateAlpha();
    for (int32_t y = 0; y < after.Height(); ++y)
        std::memcpy(after.AlphaLine(y), out.ScanLine(y), size_t(after.Width()));
    return true;
}

} // namespace

bool Resample(TImageBitmap& bitmap, int32_t width, int32_t height, TResampleFilter filter)
{
    if (bitmap.Empty() || width <= 0 || height <= 0)
        return false;
    // Filtered resampling needs Rgb24 or Gray8, so other formats are converted in place first; a
    // later failure leaves the bitmap converted.
    if (filter != TResampleFilter::None) {
        if (bitmap.PixelFormat() != TPixelFormat::Gray8 && !ConvertTo24Bit(bitmap))
            return false;
    }
    TImageBitmap out;
    if (!ResampleInto(bitmap, out, width, height, filter))
        return false;
    // Alpha is read from bitmap before the move replaces it.
    if (bitmap.HasAlpha()) {
        if (!ResamplePlane(bitmap, out, filter))
            return false;
    }
    bitmap = std::move(out);
    return true;
}

int32_t PercentOf(int32_t size, double percent)
{
    return int32_t(RoundHalfEven(double(size) * percent / 100.0));
}

int32_t MillimetresToPixels(double mm, int32_t dpi)
{
    // Results are truncated: 10 mm at 96 dpi is 37.8 and gives 37; a non-positive dpi falls back
    // to kFallbackDpi.
    if (dpi <= 0)
        dpi = kFallbackDpi;
    // 25.4 has no exact binary form; the tolerance keeps 25.4 mm at 96 dpi at
    // 96 pixels instead of 95.99999... truncated to 95.
    return int32_t(std::trunc(mm * dpi / 25.4 + 1e-9));
}

int32_t PixelsToMillimetres(int32_t pixels, int32_t dpi)
{
    if (dpi <= 0)
        dpi = kFallbackDpi;
    return int32_t(std::trunc(pixels * 25.4 / dpi + 1e-9));
}

bool AdjustDpiSize(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY, TDpiAdjustment& out)
{
    // Equal resolutions need no change and give false, as do non-positive inputs.
    if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0 || width <= 0 || height <= 0)
        return false;
    out = {width, height, dpiX, dpiY};
    // The shorter side is rescaled to the other axis's resolution: 300 x 200 at 200 x 100 dpi
    // becomes 300 x 400 at 200 dpi both ways.
    if (height < width) {
        out.height = int32_t(std::trunc(double(height) / dpiY * dpiX));
        out.dpiY = dpiX;
    } else {
        out.width = int32_t(std::trunc(double(width) / dpiX * dpiY));
        out.dpiX = dpiY;
    }
    out.width = std::max(out.width, 1);
    out.height = std::max(out.height, 1);
    return true;
}

bool AutoAdjustDpi(TImageBitmap& bitmap, TImageMask* mask, int32_t& dpiX, int32_t& dpiY, bool filtered)
{
    TDpiAdjustment a;
    if (bitmap.Empty() || !AdjustDpiSize(bitmap.Width(), bitmap.Height(), dpiX, dpiY, a))
        return false;
    // Unfiltered adjustment replicates pixels and keeps the format; filtered uses Triangle, and
    // Gray8 is turned into Rgb24 beforehand, which Resample alone would not do.
    const TResampleFilter filter = filtered ? TResampleFilter::Triangle : TResampleFilter::None;
    if (filtered && bitmap.PixelFormat() == TPixelFormat::Gray8 && !bitmap.ConvertToRgb24())
        return false;
    if (!Resample(bitmap, a.width, a.height, filter))
        return false;
    // The mask is resized like the image, through a Gray8 copy and the same filter, and
    // reallocated at the new size.
    if (mask && !mask->Empty()) {
        TImageBitmap plane, out;
        if (!plane.Allocate(mask->Width(), mask->Height(), TPixelFormat::Gray8))
            return false;
        for (int32_t y = 0; y < mask->Height(); ++y)
            std::memcpy(plane.ScanLine(y), mask->ScanLine(y), size_t(mask->Width()));
        if (!ResampleInto(plane, out, a.width, a.height, filter) || !mask->Allocate(a.width, a.height))
            return false;
        for (int32_t y = 0; y < a.height; ++y)
            std::memcpy(mask->ScanLine(y), out.ScanLine(y), size_t(a.width));
    }
    // The resolutions change only after the image and the mask have been resized.
    dpiX = a.dpiX;
    dpiY = a.dpiY;
    return true;
}

} // namespace vt::imaging
