/*
 * Filters and distortions for 24-bit images. Most run through RowEffect, which copies the image,
 * fills a row buffer per row from that unchanged copy, and blends the row back through the
 * selection. Each output pixel therefore reads only original pixels. Displacements go through
 * Warp, which asks a map for each pixel's source point and samples it bilinearly inside the work
 * rectangle. Convolve filters in place, keeping a ring of padded source rows per band instead of a
 * full copy. Random effects draw their noise from Hash of position and seed, so results do not
 * depend on the order of the bands.
 */
#include "effects.h"
#include "parallel.h"
#include "pixelops.h"
#include "reduce.h"
#include "resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vt::imaging {

using detail::ToByte;

namespace {

constexpr double kPi = std::numbers::pi;

// Integer hash of a position and a seed (deterministic noise that does not
// depend on the order or the thread the pixels are done in).
inline uint32_t Hash(uint32_t a, uint32_t b, uint32_t seed)
{
    // Mixes position and seed into one word, then scrambles it with alternating xor-shifts and
    // multiplies, so neighbouring positions give unrelated values.
    uint32_t h = seed ^ (a * 0x9E3779B1u) ^ (b * 0x85EBCA77u + 0x165667B1u);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}
// Divides by 2^32, so even the largest hash, 4294967295, gives a value below 1.
inline double Unit(uint32_t h) { return h / 4294967296.0; }         // [0, 1)
inline double Signed(uint32_t h) { return Unit(h) * 2.0 - 1.0; }     // [-1, 1)

// Clamps to the image rather than the selection, so neighbourhood filters repeat the edge pixels
// at the image borders.
inline const uint8_t* At(const TImageBitmap& src, int32_t x, int32_t y)
{
    x = std::clamp(x, 0, src.Width() - 1);
    y = std::clamp(y, 0, src.Height() - 1);
    return src.ScanLine(y) + 3 * size_t(x);
}

// Runs fn(src, y, x0, x1, out) for every row of the selection's rectangle:
// |src| is an unchanged copy of the image, |out| a row buffer (full width)
// whose columns x0 ... x1 - 1 fn fills. The rows are then blended into the
// image through the selection.
template <typename Fn>
bool RowEffect(TImageBitmap& bitmap, const TSelection& selection, Fn&& fn)
{
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    // Every fn call reads this copy, so rows already blended into the image never feed later rows.
    // An empty copy makes the call return false.
    const TImageBitmap src = bitmap;
    if (src.Empty())
        return false;
    detail::ParallelRows(r.Height(), [&](int32_t a, int32_t b) {
        // One buffer per band, as wide as the image, so fn indexes it by absolute x.
        std::vector<uint8_t> out(size_t(bitmap.Width()) * 3);
        for (int32_t y = r.top + a; y < r.top + b; ++y) {
            fn(src, r, y, out.data());
            detail::BlendRow(bitmap.ScanLine(y), out.data(), r.left, r.right,
                             selection.mask ? selection.mask->ScanLine(y) : nullptr);
        }
    }, 8);
    return true;
}

// Bilinear sample at (sx, sy) with coordinates clamped into |r|.
inline void Sample(const TImageBitmap& src, const TRect& r, double sx, double sy, uint8_t* out)
{
    // Clamping to the rectangle keeps every warp's samples inside the selection's bounds: a point
    // beyond it takes the nearest edge pixel.
    sx = std::clamp(sx, double(r.left), double(r.right - 1));
    sy = std::clamp(sy, double(r.top), double(r.bottom - 1));
    const int32_t ix = int32_t(sx), iy = int32_t(sy);
    const double fx = sx - ix, fy = sy - iy;
    // At the last row or column, nx and ny stay put. The clamp makes fx or fy 0 there, so the
    // missing neighbour carries no weight.
    const int32_t nx = std::min(ix + 1, r.right - 1), ny = std::min(iy + 1, r.bottom - 1);
    const uint8_t* p00 = src.ScanLine(iy) + 3 * ix;
    const uint8_t* p10 = src.ScanLine(iy) + 3 * nx;
    const uint8_t* p01 = src.ScanLine(ny) + 3 * ix;
    const uint8_t* p11 = src.ScanLine(ny) + 3 * nx;
    for (int c = 0; c < 3; ++c) {
        const double top = p00[c] + (p10[c] - p00[c]) * fx;
        const double bot = p01[c] + (p11[c] - p01[c]) * fx;
        // Example: sx = 2.25 between values 100 and 200 gives 125 on each row before the vertical
        // blend.
        out[c] = ClampByte(top + (bot - top) * fy);
    }
}

// Displacement effects: map(x, y, sx, sy) gives the source point of (x, y).
template <typename Map>
bool Warp(TImageBitmap& bitmap, const TSelection& selection, Map&& map)
{
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        for (int32_t x = r.left; x < r.right; ++x) {
            double sx = x, sy = y;
            map(r, x, y, sx, sy);
            Sample(src, r, sx, sy, out + 3 * x);
        }
    });
}

// Reflects a coordinate into [lo, hi) (mirror at the borders).
double Reflect(double v, double lo, double hi)
{
    const double n = hi - lo;
    if (n <= 1)
        return lo;
    // With lo 0 and hi 5 the period is 8, so 6 maps to 2 and -1 maps to 1. A range of one pixel
    // always gives lo.
    const double period = 2 * (n - 1);
    double t = std::fmod(v - lo, period);
    if (t < 0)
        t += period;
    return lo + (t > n - 1 ? period - t : t);
}

} // namespace

// --- Convolution --------------------------------------------------------------

bool Convolve(TImageBitmap& bitmap, const TKernel& kernel, const TSelection& selection)
{
    // Only square kernels of size 3, 5 or 7 with n x n coefficients are accepted.
    const int n = kernel.size;
    if ((n != 3 && n != 5 && n != 7) || kernel.coefficients.size() != size_t(n) * size_t(n))
        return false;
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    const int rad = n / 2;
    // A divisor of 0 is treated as 1.
    const int divisor = kernel.divisor == 0 ? 1 : kernel.divisor;
    const float inv = 1.0f / float(divisor);
    // The bias is added before the division, scaled by the divisor, so that
    // sums stay whole numbers until the single multiply at the end.
    const float scaledBias = float(kernel.bias) * float(divisor);
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    // Taps with a zero coefficient are skipped.
    struct Tap { int dy, dx; int c; };
    std::vector<Tap> taps;
    for (int ky = 0; ky < n; ++ky)
        for (int kx = 0; kx < n; ++kx)
            if (int c = kernel.coefficients[size_t(ky * n + kx)])
                taps.push_back({ky - rad, kx - rad, c});
    // Sums that stay within 16 bits take the integer path (same results:
    // every sum is a whole number either way); a power-of-two divisor then
    // becomes a rounding shift.
    int64_t reach = std::abs(int64_t(kernel.bias) * divisor);
    for (const Tap& t : taps)
        reach += int64_t(std::abs(t.c)) * 255;
    // reach bounds the accumulator: the bias term plus 255 times each coefficient's size. Blur
    // reaches 16 x 255 = 4080 and sharpen 40 x 255 = 10200, so both take the 16-bit path.
    const bool narrow = reach <= 32767;
    // shift is k when the divisor is 2^k, for k up to 14 (1 ... 16384). Negative and other
    // divisors keep -1 and use the float multiply.
    int shift = -1;
    for (int k = 0; k <= 14; ++k)
        if (divisor == (1 << k))
            shift = k;

    // The image is filtered in place. Each band keeps its source rows in a
    // ring of |n| padded rows (|rad| repeated edge pixels each side), taking
    // a row in just before it is overwritten; the rows around the band
    // limits, which the neighbouring band overwrites, are saved first.
    const size_t stride = size_t(w + 2 * rad) * 3;
    // Copies a row with rad copies of its first and last pixel on each side, so the taps at x -
    // rad ... x + rad always fall inside the buffer.
    auto padRow = [&](const uint8_t* s, uint8_t* p) {
        std::memcpy(p + 3 * rad, s, size_t(w) * 3);
        for (int k = 0; k < rad; ++k) {
            std::memcpy(p + 3 * k, s, 3);
            std::memcpy(p + 3 * (rad + w + k), s + 3 * (w - 1), 3);
        }
    };
    // Band limits are turned from offsets within the rectangle into image rows.
    std::vector<int32_t> bands = detail::Bands(r.Height(), 8);
    for (int32_t& b : bands)
        b += r.top;
    std::vector<uint8_t> saved; // rows limit - rad ... limit + rad - 1 of every inner limit
    const size_t perLimit = size_t(2 * rad) * stride;
    // One block of 2 x rad padded rows for each inner limit. The blocks are filled before any band
    // starts, so no band reads rows that another band has already filtered.
    saved.resize(perLimit * (bands.size() - 2));
    for (size_t i = 1; i + 1 < bands.size(); ++i)
        for (int k = 0; k < 2 * rad; ++k)
            padRow(bitmap.ScanLine(std::clamp(bands[i] - rad + k, 0, h - 1)),
                   saved.data() + perLimit * (i - 1) + stride * size_t(k));

    detail::RunBands(bands, [&](int32_t y0, int32_t y1) {
        // Finds this band's index from its start row, to pick its saved blocks.
        const size_t band = size_t(std::find(bands.begin(), bands.end(), y0) - bands.begin());
        std::vector<uint8_t> ring(stride * size_t(n));
        // Source row yy (clamped to the image), padded, into ring slot |slot|.
        auto load = [&](int32_t yy, uint8_t* slot) {
            yy = std::clamp(yy, 0, h - 1);
            // Rows just above the band belong to the previous band, which may already have
            // overwritten them, so they come from the block saved at this band's start.
            if (band > 0 && yy >= y0 - rad && yy < y0 + rad && yy < y0) {
                std::memcpy(slot, saved.data() + perLimit * (band - 1) + stride * size_t(yy - (y0 - rad)), stride);
                return;
            }
            // band + 2 < size means y1 is an inner limit, so the rows just below it come from the
            // second half of that limit's block.
            if (band + 2 < bands.size() && yy >= y1 && yy < y1 + rad) {
                std::memcpy(slot, saved.data() + perLimit * band + stride * size_t(yy - (y1 - rad)), stride);
                return;
            }
            padRow(bitmap.ScanLine(yy), slot);
        };
        for (int k = 0; k < n; ++k)
            load(y0 - rad + k, ring.data() + stride * size_t((y0 - rad + k + 64 * n) % n));
        std::vector<float> acc;
        std::vector<int16_t> acc16;
        std::vector<uint8_t> out(size_t(w) * 3);
        const size_t i0 = size_t(r.left) * 3, len = size_t(r.Width()) * 3;
        for (int32_t y = y0; y < y1; ++y) {
            // Gives row y + dy for dy in -rad ... rad. Rows y - rad and y + rad + 1 differ by n
            // and share a slot, so the next row can replace the one leaving the window.
            auto rowOf = [&](int dy) { return ring.data() + stride * size_t((y + dy + 64 * n) % n); };
            uint8_t* o = out.data() + i0;
            if (narrow) {
                // Every partial sum fits 16 bits: eight channels a vector step.
                acc16.assign(len, int16_t(scaledBias));
                int16_t* a = acc16.data();
                for (const Tap& t : taps) {
                    // The padded row starts rad pixels left of column 0, so column x + dx sits at
                    // byte 3 x (x + dx + rad).
                    const uint8_t* p = rowOf(t.dy) + 3 * (t.dx + rad) + i0;
                    const int16_t c = int16_t(t.c);
                    for (size_t i = 0; i < len; ++i)
                        a[i] = int16_t(a[i] + c * int16_t(p[i]));
                }
                if (shift >= 0) {
                    // half rounds the shift: with blur, a flat area of 100 sums to 1600, and (1600
                    // + 8) >> 4 gives 100 back.
                    const int half = (1 << shift) >> 1;
                    for (size_t i = 0; i < len; ++i)
                        o[i] = ClampByte((a[i] + half) >> shift);
                } else {
                    for (size_t i = 0; i < len; ++i)
                        o[i] = ToByte(float(a[i]) * inv);
                }
            } else {
                acc.assign(len, scaledBias);
                float* a = acc.data();
                for (const Tap& t : taps) {
                    const uint8_t* p = rowOf(t.dy) + 3 * (t.dx + rad) + i0;
                    const float c = float(t.c);
                    for (size_t i = 0; i < len; ++i)
                        a[i] += c * float(p[i]);
                }
                for (size_t i = 0; i < len; ++i)
                    o[i] = ToByte(a[i] * inv);
            }
            // The finished row goes into the image in place. Later rows read the ring, not the
            // image, so this write does not reach them.
            detail::BlendRow(bitmap.ScanLine(y), out.data(), r.left, r.right,
                             selection.mask ? selection.mask->ScanLine(y) : nullptr);
            // Row y - rad leaves the window; row y + rad + 1 enters (still unwritten,
            // or saved when it belongs to the next band).
            if (y + 1 < y1)
                load(y + rad + 1, rowOf(-rad));
        }
    });
    return true;
}

namespace {

bool Steps(TImageBitmap& bitmap, int steps, const TSelection& selection, const TKernel& k)
{
    // Zero steps checks the arguments and returns true without filtering.
    if (steps < 0 || bitmap.PixelFormat() != TPixelFormat::Rgb24 || WorkRect(bitmap, selection).Empty())
        return false;
    // Each step is a full Convolve, and a failing step stops the rest.
    for (int i = 0; i < steps; ++i)
        if (!Convolve(bitmap, k, selection))
            return false;
    return true;
}

// Each kernel is size, coefficients row by row, divisor and bias. Blur's weights total 16, so with
// divisor 16 a flat area keeps its value.
const TKernel kBlur{3, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0};
const TKernel kSoften{3, {1, 1, 1, 1, 8, 1, 1, 1, 1}, 16, 0};
// Sharpen totals 28 - 12 = 16: flat areas keep their values, and differences from the neighbours
// are amplified.
const TKernel kSharpen{3, {-1, -2, -1, -2, 28, -2, -1, -2, -1}, 16, 0};
// Emboss weights total 0, so flat areas take the bias, 128.
const TKernel kEmboss{3, {-1, -1, 0, -1, 0, 1, 0, 1, 1}, 1, 128};
const TKernel kEmbossColor{3, {-1, -1, 0, -1, 1, 1, 0, 1, 1}, 1, 0};
// High pass totals 0, so after division by 9 flat areas sit at the bias, 128.
const TKernel kHighPass{3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 9, 128};
// Find edges totals 0 with bias 255, so flat areas become 255.
const TKernel kFindEdges{3, {1, 1, 1, 1, -8, 1, 1, 1, 1}, 1, 255};
const TKernel kEnhanceEdge{3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0};

} // namespace

bool Blur(TImageBitmap& b, int steps, const TSelection& s) { return Steps(b, steps, s, kBlur); }
bool Soften(TImageBitmap& b, int steps, const TSelection& s) { return Steps(b, steps, s, kSoften); }
bool Sharpen(TImageBitmap& b, int steps, const TSelection& s) { return Steps(b, steps, s, kSharpen); }
bool EmbossColor(TImageBitmap& b, int steps, const TSelection& s) { return Steps(b, steps, s, kEmbossColor); }
bool HighPass(TImageBitmap& b, const TSelection& s) { return Convolve(b, kHighPass, s); }
bool FindEdges(TImageBitmap& b, const TSelection& s) { return Convolve(b, kFindEdges, s); }
bool EnhanceEdge(TImageBitmap& b, const TSelection& s) { return Convolve(b, kEnhanceEdge, s); }

bool Emboss(TImageBitmap& b, int steps, const TSelection& s)
{
    if (!Steps(b, steps, s, kEmboss))
        return false;
    // The embossed result is made gray unless no step ran.
    return steps == 0 || ConvertToGray(b, s);
}

bool AntiAlias(TImageBitmap& bitmap, const TSelection& selection)
{
    // Pixels that differ from a neighbour by more than this take the 3 x 3
    // average; flat areas and soft gradients stay as they are.
    constexpr int kEdge = 48;
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint8_t* c = At(src, x, y);
            int sum[3] = {0, 0, 0};
            int diff = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint8_t* p = At(src, x + dx, y + dy);
                    for (int k = 0; k < 3; ++k) {
                        sum[k] += p[k];
                        diff = std::max(diff, std::abs(p[k] - c[k]));
                    }
                }
            // diff is the largest channel difference to any of the nine pixels. The average
            // rounds, so a sum of 905 gives (905 + 4) / 9 = 101.
            for (int k = 0; k < 3; ++k)
                out[3 * x + k] = diff > kEdge ? uint8_t((sum[k] + 4) / 9) : c[k];
        }
    });
}

bool NeonTrace(TImageBitmap& bitmap, const TSelection& selection)
{
    // Sobel gradient magnitude per channel: edges glow in their own colour.
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        for (int32_t x = r.left; x < r.right; ++x)
            for (int k = 0; k < 3; ++k) {
                auto v = [&](int dx, int dy) { return int(At(src, x + dx, y + dy)[k]); };
                const int gx = v(1, -1) + 2 * v(1, 0) + v(1, 1) - v(-1, -1) - 2 * v(-1, 0) - v(-1, 1);
                const int gy = v(-1, 1) + 2 * v(0, 1) + v(1, 1) - v(-1, -1) - 2 * v(0, -1) - v(1, -1);
                // A full black-to-white step on both axes gives about 1442, which ClampByte caps
                // at 255.
                out[3 * x + k] = ClampByte(std::sqrt(double(gx * gx + gy * gy)));
            }
    });
}

bool Diffuse(TImageBitmap& bitmap, int amount, const TSelection& selection, uint32_t seed)
{
    if (amount < kDiffuseMin || amount > kDiffuseMax)
        return false;
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        // amount 2 gives span 5 and offsets -2 ... 2. dx comes from the hash itself and dy from
        // the hash shifted down 16 bits.
        const int span = 2 * amount + 1;
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint32_t h = Hash(uint32_t(x), uint32_t(y), seed);
            const int dx = int(h % uint32_t(span)) - amount;
            const int dy = int((h >> 16) % uint32_t(span)) - amount;
            // The source is clamped to the work rectangle, so scattered pixels come only from
            // inside it.
            const int32_t sx = std::clamp(x + dx, r.left, r.right - 1);
            const int32_t sy = std::clamp(y + dy, r.top, r.bottom - 1);
            std::memcpy(out + 3 * x, src.ScanLine(sy) + 3 * sx, 3);
        }
    });
}

namespace {

bool MorphPass(TImageBitmap& bitmap, TMorphFilter f, int rad, const TSelection& selection)
{
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        // Holds up to 7 x 7 values, the window for rad 3.
        uint8_t window[49];
        for (int32_t x = r.left; x < r.right; ++x)
            for (int k = 0; k < 3; ++k) {
                int n = 0;
                for (int dy = -rad; dy <= rad; ++dy)
                    for (int dx = -rad; dx <= rad; ++dx)
                        window[n++] = At(src, x + dx, y + dy)[k];
                uint8_t v;
                if (f == TMorphFilter::Minimum)
                    v = *std::min_element(window, window + n);
                else if (f == TMorphFilter::Maximum)
                    v = *std::max_element(window, window + n);
                else {
                    // n is always odd, so index n / 2 is the median.
                    std::nth_element(window, window + n / 2, window + n);
                    v = window[n / 2];
                }
                out[3 * x + k] = v;
            }
    });
}

} // namespace

bool Morph(TImageBitmap& bitmap, TMorphFilter filter, int radius, const TSelection& selection)
{
    if (radius < kMorphRadiusMin || radius > kMorphRadiusMax)
        return false;
    switch (filter) {
    case TMorphFilter::Open:
        // Open is a minimum pass and then a maximum pass. Each pass is a separate RowEffect, so
        // the second reads the first's blended result.
        return MorphPass(bitmap, TMorphFilter::Minimum, radius, selection) &&
               MorphPass(bitmap, TMorphFilter::Maximum, radius, selection);
    case TMorphFilter::Close:
        return MorphPass(bitmap, TMorphFilter::Maximum, radius, selection) &&
               MorphPass(bitmap, TMorphFilter::Minimum, radius, selection);
    // Other filter values go straight to MorphPass, where anything other than Minimum and Maximum
    // takes the median.
    default: return MorphPass(bitmap, filter, radius, selection);
    }
}

// --- Distortions ----------------------------------------------------------

bool Ripple(TImageBitmap& bitmap, TRippleKind kind, int amplitude, const TSelection& selection, uint32_t seed)
{
    if (amplitude < kRippleMin || amplitude > kRippleMax)
        return false;
    const double a = amplitude;
    // The wavelength is 8 x amplitude. With amplitude 5 it is 40, so row 10 (t 0.25) has a sine of
    // 1 and shifts 5 pixels.
    const double wavelength = 8.0 * amplitude;
    auto wave = [&](int32_t i, uint32_t salt) {
        const double t = i / wavelength;
        const double f = t - std::floor(t);
        switch (kind) {
        case TRippleKind::Sine: return std::sin(2 * kPi * t);
        case TRippleKind::Tooth: return 2.0 * f - 1.0;
        // The triangle is -1 at the start of each period and 1 at its middle.
        case TRippleKind::Triangle: return 1.0 - 4.0 * std::fabs(f - 0.5);
        // Random gives each row or column its own hashed offset. Salts 1 and 2 keep the x and y
        // offsets apart.
        case TRippleKind::Random: return Signed(Hash(uint32_t(i), salt, seed));
        }
        return 0.0;
    };
    return Warp(bitmap, selection, [&](const TRect&, int32_t x, int32_t y, double& sx, double& sy) {
        // The horizontal shift depends on the row and the vertical shift on the column.
        sx = x + a * wave(y, 1);
        sy = y + a * wave(x, 2);
    });
}

bool Shake(TImageBitmap& bitmap, TShakeDirection direction, double amount, const TSelection& selection,
           uint32_t seed)
{
    if (!(amount >= 0.0) || amount > 1.0)
        return false;
    return Warp(bitmap, selection, [&](const TRect& r, int32_t x, int32_t y, double& sx, double& sy) {
        // Each column (up-down) or each row moves by its own whole-pixel amount, up to amount
        // times the rectangle's height or width.
        if (direction == TShakeDirection::UpDown)
            sy = y + std::round(Signed(Hash(uint32_t(x), 7, seed)) * amount * r.Height());
        else
            sx = x + std::round(Signed(Hash(uint32_t(y), 11, seed)) * amount * r.Width());
    });
}

bool Stretch(TImageBitmap& bitmap, TStretchCorner corner, const TSelection& selection)
{
    // Power curves: u^p grows the part near 0, 1 - (1 - u)^p the part near 1.
    constexpr double kPower = 1.6;
    const bool left = corner == TStretchCorner::UpLeft || corner == TStretchCorner::DownLeft;
    const bool up = corner == TStretchCorner::UpLeft || corner == TStretchCorner::UpRight;
    auto curve = [](double u, bool nearZero) {
        return nearZero ? std::pow(u, kPower) : 1.0 - std::pow(1.0 - u, kPower);
    };
    return Warp(bitmap, selection, [&](const TRect& r, int32_t x, int32_t y, double& sx, double& sy) {
        // Scaling by width - 1 maps the last column to u = 1, and the floor of 1 avoids dividing
        // by zero on a one-pixel rectangle. With UpLeft, the middle column (u 0.5) samples
        // 0.5^1.6, about 0.33 of the way across, so the left part is spread wider.
        const double w = std::max(1, r.Width() - 1), h = std::max(1, r.Height() - 1);
        sx = r.left + curve((x - r.left) / w, left) * w;
        sy = r.top + curve((y - r.top) / h, up) * h;
    });
}

bool Wind(TImageBitmap& bitmap, int strength, const TSelection& selection, uint32_t seed)
{
    if (strength < kWindMin || strength > kWindMax)
        return false;
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        // The streak length per row is strength times 0.5 ... 1, taken from the row's hash, and at
        // least 1.
        const int len = std::max(1, int(strength * (0.5 + 0.5 * Unit(Hash(uint32_t(y), 3, seed)))));
        const uint8_t* row = src.ScanLine(y);
        auto lum = [](const uint8_t* p) { return Luminance(p[2], p[1], p[0]); };
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint8_t* c = row + 3 * x;
            const int lc = lum(c);
            double best[3] = {double(c[0]), double(c[1]), double(c[2])};
            // Looks up to len pixels left, inside the rectangle, and lets each brighter pixel pull
            // the colour toward its own. With len 3, k 1 pulls with weight 0.75 and k 3 with 0.25.
            // The max keeps the strongest pull, so a channel never decreases.
            for (int k = 1; k <= len && x - k >= r.left; ++k) {
                const uint8_t* s = row + 3 * (x - k);
                if (lum(s) <= lc)
                    continue;
                const double f = 1.0 - double(k) / (len + 1);
                for (int ch = 0; ch < 3; ++ch)
                    best[ch] = std::max(best[ch], c[ch] + (s[ch] - c[ch]) * f);
            }
            for (int ch = 0; ch < 3; ++ch)
                out[3 * x + ch] = ClampByte(best[ch]);
        }
    });
}

bool Swirl(TImageBitmap& bitmap, double degrees, const TSelection& selection)
{
    if (!std::isfinite(degrees))
        return false;
    const double maxAngle = degrees * kPi / 180.0;
    return Warp(bitmap, selection, [&](const TRect& r, int32_t x, int32_t y, double& sx, double& sy) {
        const double cx = (r.left + r.right - 1) / 2.0, cy = (r.top + r.bottom - 1) / 2.0;
        const double radius = std::min(r.Width(), r.Height()) / 2.0;
        const double dx = x - cx, dy = y - cy;
        const double d = std::sqrt(dx * dx + dy * dy);
        // Outside the circle, sx and sy stay at x and y as Warp set them.
        if (d >= radius)
            return;
        const double t = 1.0 - d / radius;
        // The twist falls off with t squared: the full angle at the centre, 0 at the rim, and a
        // quarter of it at half the radius.
        const double a = maxAngle * t * t;
        sx = cx + dx * std::cos(a) - dy * std::sin(a);
        sy = cy + dx * std::sin(a) + dy * std::cos(a);
    });
}

bool FishEye(TImageBitmap& bitmap, double amount, const TSelection& selection)
{
    if (!(amount >= 0.0) || amount > 10.0)
        return false;
    return Warp(bitmap, selection, [&](const TRect& r, int32_t x, int32_t y, double& sx, double& sy) {
        const double cx = (r.left + r.right - 1) / 2.0, cy = (r.top + r.bottom - 1) / 2.0;
        const double radius = std::min(r.Width(), r.Height()) / 2.0;
        const double dx = x - cx, dy = y - cy;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d >= radius || d == 0.0)
            return;
        const double k = std::pow(d / radius, amount); // source radius / d
        // Amount 2 at half the radius gives k 0.25, so the pixel samples an eighth of the radius
        // out and the middle is enlarged. Amount 0 gives k 1, which changes nothing.
        sx = cx + dx * k;
        sy = cy + dy * k;
    });
}

namespace {
// Smooth value noise in [-1, 1) with cells of |cell| pixels.
double ValueNoise(double x, double y, double cell, uint32_t seed)
{
    const double u = x / cell, v = y / cell;
    const int32_t i = int32_t(std::floor(u)), j = int32_t(std::floor(v));
    double fu = u - i, fv = v - j;
    // Smoothstep 3f^2 - 2f^3 gives the blend zero slope at the cell edges, so cells join without
    // creases.
    fu = fu * fu * (3 - 2 * fu);
    fv = fv * fv * (3 - 2 * fv);
    // Corner values come from hashing the cell indices, so neighbouring cells share the corners
    // along their common edge.
    auto n = [&](int32_t a, int32_t b) { return Signed(Hash(uint32_t(a), uint32_t(b), seed)); };
    const double top = n(i, j) + (n(i + 1, j) - n(i, j)) * fu;
    const double bot = n(i, j + 1) + (n(i + 1, j + 1) - n(i, j + 1)) * fu;
    return top + (bot - top) * fv;
}
} // namespace

bool TexturedGlass(TImageBitmap& bitmap, double scale, int chaos, const TSelection& selection, uint32_t seed)
{
    if (!(scale >= kGlassMin && scale <= kGlassMax) || chaos < kGlassMin || chaos > kGlassMax)
        return false;
    // Scale 5 gives cells 20 pixels wide. chaos is the largest displacement in pixels, since the
    // noise stays within -1 ... 1.
    const double cell = scale * 4.0;
    return Warp(bitmap, selection, [&](const TRect&, int32_t x, int32_t y, double& sx, double& sy) {
        sx = x + chaos * ValueNoise(x, y, cell, seed);
        // A second, differently seeded field makes the vertical displacement independent of the
        // horizontal one.
        sy = y + chaos * ValueNoise(x, y, cell, seed ^ 0xa5a5a5a5u);
    });
}

bool Wave(TImageBitmap& bitmap, const TWaveOptions& o, const TSelection& selection)
{
    if (o.amplitude < 0 || o.amplitude > 100 || o.wavelength < 1 || o.wavelength > 500)
        return false;
    // The phase is given in degrees.
    const double phase = o.phase * kPi / 180.0;
    return Warp(bitmap, selection, [&](const TRect& r, int32_t x, int32_t y, double& sx, double& sy) {
        sx = x + o.amplitude * std::sin(2 * kPi * y / o.wavelength + phase);
        sy = y + o.amplitude * std::sin(2 * kPi * x / o.wavelength + phase);
        // Reflective mirrors out-of-range points back at the rectangle's borders. Otherwise Sample
        // clamps them to the edge.
        if (o.reflective) {
            sx = Reflect(sx, r.left, r.right);
            sy = Reflect(sy, r.top, r.bottom);
        }
    });
}

bool Lens(TImageBitmap& bitmap, const TLensOptions& o, const TSelection& selection)
{
    if (!(o.refraction >= 1.0 && o.refraction <= 5.0))
        return false;
    // Refraction 2 gives shrink 0.5: the centre samples at f 0.5, a twofold enlargement, and f
    // rises to 1 at the rim.
    const double shrink = 1.0 - 1.0 / o.refraction;
    return Warp(bitmap, selection, [&](const TRect& r, int32_t x, int32_t y, double& sx, double& sy) {
        // A negative centre coordinate falls back to the rectangle's centre, and a radius of 0 or
        // less to half its shorter side.
        const double cx = o.centerX >= 0 ? o.centerX : (r.left + r.right - 1) / 2.0;
        const double cy = o.centerY >= 0 ? o.centerY : (r.top + r.bottom - 1) / 2.0;
        const double radius = o.radius > 0 ? o.radius : std::min(r.Width(), r.Height()) / 2.0;
        const double dx = x - cx, dy = y - cy;
        const double d2 = (dx * dx + dy * dy) / (radius * radius);
        if (d2 >= 1.0)
            return;
        // Magnification |refraction| at the centre, none at the rim.
        const double f = 1.0 - shrink * (1.0 - d2);
        sx = cx + dx * f;
        sy = cy + dy * f;
    });
}

bool BumpMap(TImageBitmap& bitmap, const TBumpMapOptions& o, const TSelection& selection)
{
    if (o.depth < 0 || o.depth > 100 || o.elevation < 0 || o.elevation > 90)
        return false;
    const double az = o.azimuth * kPi / 180.0, el = o.elevation * kPi / 180.0;
    // Rows grow downward, so a light from above has a negative y component.
    const double lx = std::cos(el) * std::cos(az), ly = -std::cos(el) * std::sin(az), lz = std::sin(el);
    // A level surface shades to lz. The floor of 0.05 keeps a light at elevation 0 from dividing
    // by zero.
    const double flat = std::max(lz, 0.05);
    // At depth 100, a luminance difference of 255 between the two neighbours becomes a gradient of
    // 4.
    const double slope = o.depth / 100.0 * 4.0 / 255.0;
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        auto h = [&](int32_t x, int32_t yy) {
            const uint8_t* p = At(src, x, yy);
            return double(Luminance(p[2], p[1], p[0]));
        };
        for (int32_t x = r.left; x < r.right; ++x) {
            const double gx = (h(x + 1, y) - h(x - 1, y)) * slope;
            const double gy = (h(x, y + 1) - h(x, y - 1)) * slope;
            const double len = std::sqrt(gx * gx + gy * gy + 1.0);
            // The cosine between the surface normal (-gx, -gy, 1) / len and the light, never below
            // 0.
            const double shade = std::max(0.0, (-gx * lx - gy * ly + lz) / len);
            // Dividing by the flat shade keeps level areas exactly as they were. Slopes facing the
            // light brighten and the others darken.
            const double f = shade / flat;
            const uint8_t* c = src.ScanLine(y) + 3 * x;
            for (int k = 0; k < 3; ++k)
                out[3 * x + k] = f == 1.0 ? c[k] : ClampByte(c[k] * f);
        }
    });
}

// --- Stylise ------------------------------------------------------------------

bool Buttonize(TImageBitmap& bitmap, TButtonKind kind, int depth, int weight, const TSelection& selection)
{
    if (depth < kButtonMin || depth > kButtonMax || weight < kButtonMin || weight > kButtonMax)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty() || bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    // Smooth uses a fixed weight of 40, which is 102 levels at full light.
    const double strength = (kind == TButtonKind::Smooth ? 40 : weight) / 100.0 * 255.0;
    // Example: depth 50 on a 200 x 100 rectangle gives a bevel of 0.5 x 100 / 4 = 12.5 pixels.
    const double bevel = depth / 100.0 * std::min(r.Width(), r.Height()) / 4.0;
    const double cx = (r.left + r.right - 1) / 2.0, cy = (r.top + r.bottom - 1) / 2.0;
    const double rx = r.Width() / 2.0, ry = r.Height() / 2.0;
    const double band = depth / 100.0;
    // Each pixel gets a signed light amount; the colour moves toward white
    // (positive) or black (negative) by it.
    auto shift = [&](int32_t x, int32_t y) -> double {
        if (kind == TButtonKind::Smooth || kind == TButtonKind::Simple) {
            if (bevel <= 0)
                return 0;
            const double dl = x - r.left, dt = y - r.top, dr = r.right - 1 - x, db = r.bottom - 1 - y;
            // light is the distance to the nearer of the top and left edges, and dark to the
            // nearer of the bottom and right. The closer one decides the sign, with ties going to
            // light.
            const double light = std::min(dl, dt), dark = std::min(dr, db);
            const double m = std::min(light, dark);
            if (m >= bevel)
                return 0;
            // Simple gives a flat 1 or -1 across the bevel. Smooth fades from 1 at the edge to 0
            // at the bevel's inner side.
            const double f = kind == TButtonKind::Smooth ? 1.0 - m / bevel : 1.0;
            return (light <= dark ? 1.0 : -1.0) * f;
        }
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        const double d = std::sqrt(u * u + v * v);
        // The ellipse kinds change only the ring between 1 - band and 1 in normalised radius.
        if (d >= 1.0 || band <= 0 || d < 1.0 - band || d == 0.0)
            return 0;
        const double rim = (d - (1.0 - band)) / band; // 0 inside the band's inner edge, 1 at the rim
        const double facing = -(u + v) / (d * std::numbers::sqrt2); // +1 toward the top-left
        switch (kind) {
        case TButtonKind::Ellipse1: return facing * rim;
        case TButtonKind::Ellipse2: return -facing * rim;
        default: return facing * (rim < 0.5 ? -rim * 2 : (rim - 0.5) * 2); // Ellipse3: a raised rim
        }
    };
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& rr, int32_t y, uint8_t* out) {
        for (int32_t x = rr.left; x < rr.right; ++x) {
            // A shift of zero copies the pixel unchanged.
            const double s = shift(x, y) * strength;
            const uint8_t* c = src.ScanLine(y) + 3 * x;
            for (int k = 0; k < 3; ++k)
                out[3 * x + k] = s == 0 ? c[k] : ClampByte(c[k] + s);
        }
    });
}

bool Tile(TImageBitmap& bitmap, int percent, bool mirrored, const TSelection& selection)
{
    if (percent < kTileMin || percent > kTileMax || bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    // Tile sizes round up: 30 percent of 101 columns gives 31.
    const int32_t tw = std::max(1, int32_t(std::ceil(r.Width() * percent / 100.0)));
    const int32_t th = std::max(1, int32_t(std::ceil(r.Height() * percent / 100.0)));
    // One small copy of the selected part, shrunk with the tent filter.
    TImageBitmap part, small;
    if (!part.Allocate(r.Width(), r.Height(), TPixelFormat::Rgb24))
        return false;
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::memcpy(part.ScanLine(y - r.top), bitmap.ScanLine(y) + 3 * size_t(r.left), size_t(r.Width()) * 3);
    // The shrunk copy is the only source for the tiling, so rows can be written straight into the
    // image.
    if (!ResampleInto(part, small, tw, th, TResampleFilter::Triangle))
        return false;
    part.Clear();
    std::vector<uint8_t> row(size_t(bitmap.Width()) * 3);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const int32_t ty = (y - r.top) / th;
        int32_t sy = (y - r.top) % th;
        // Mirrored flips every odd tile, so neighbouring tiles meet along matching edges.
        if (mirrored && (ty & 1))
            sy = th - 1 - sy;
        const uint8_t* s = small.ScanLine(sy);
        for (int32_t x = r.left; x < r.right; ++x) {
            const int32_t tx = (x - r.left) / tw;
            int32_t sx = (x - r.left) % tw;
            if (mirrored && (tx & 1))
                sx = tw - 1 - sx;
            std::memcpy(row.data() + 3 * x, s + 3 * sx, 3);
        }
        detail::BlendRow(bitmap.ScanLine(y), row.data(), r.left, r.right,
                         selection.mask ? selection.mask->ScanLine(y) : nullptr);
    }
    return true;
}

bool Mosaic(TImageBitmap& bitmap, int width, int height, const TSelection& selection)
{
    if (width < 1 || height < 1 || width > 1000 || height > 1000)
        return false;
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        // Blocks are aligned to the rectangle's top-left corner. The last row and column of blocks
        // are cut short at its edge.
        const int32_t by = r.top + (y - r.top) / height * height;
        const int32_t ey = std::min(by + height, r.bottom);
        for (int32_t bx = r.left; bx < r.right; bx += width) {
            const int32_t ex = std::min(bx + width, r.right);
            // 32 bits suffice: a 1000 x 1000 block of 255 sums to 255,000,000.
            uint32_t sum[3] = {0, 0, 0};
            for (int32_t yy = by; yy < ey; ++yy) {
                const uint8_t* s = src.ScanLine(yy);
                for (int32_t x = bx; x < ex; ++x)
                    for (int k = 0; k < 3; ++k)
                        sum[k] += s[3 * x + k];
            }
            // The mean is rounded: a sum of 10 over n 4 gives 3.
            const uint32_t n = uint32_t((ey - by) * (ex - bx));
            for (int32_t x = bx; x < ex; ++x)
                for (int k = 0; k < 3; ++k)
                    out[3 * x + k] = uint8_t((sum[k] + n / 2) / n);
        }
    });
}

bool AddNoise(TImageBitmap& bitmap, int percent, bool monochromatic, const TSelection& selection, uint32_t seed)
{
    if (percent < kNoiseMin || percent > kNoiseMax || bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    // Works in place without a copy, since each noise sample depends only on position, channel and
    // seed. Percent 10 gives an amplitude of 25.5 levels.
    const double amp = percent * 255.0 / 100.0;
    detail::ParallelRows(r.Height(), [&](int32_t a, int32_t b) {
        for (int32_t y = r.top + a; y < r.top + b; ++y) {
            uint8_t* p = bitmap.ScanLine(y);
            const uint8_t* m = selection.mask ? selection.mask->ScanLine(y) : nullptr;
            for (int32_t x = r.left; x < r.right; ++x) {
                // Unselected pixels are skipped. Partial mask values scale the noise amplitude
                // instead of blending.
                if (m && !m[x])
                    continue;
                for (int k = 0; k < 3; ++k) {
                    // Monochromatic uses one seed for all three channels, so they get the same
                    // offset and the noise stays gray.
                    const uint32_t h = Hash(uint32_t(x), uint32_t(y), seed + uint32_t(monochromatic ? 0 : k));
                    const double n = Signed(h) * amp * (m ? m[x] / 255.0 : 1.0);
                    p[3 * x + k] = ClampByte(p[3 * x + k] + n);
                }
            }
        }
    });
    return true;
}

bool ReflectLeftRight(TImageBitmap& bitmap, const TSelection& selection)
{
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        const uint8_t* s = src.ScanLine(y);
        const int32_t half = r.Width() / 2;
        for (int32_t x = r.left; x < r.right; ++x) {
            // Keeps the left half, plus the middle column when the width is odd, and mirrors it
            // into the right. Width 5 keeps offsets 0 ... 2 and fills 3 and 4 from 1 and 0.
            const int32_t sx = x - r.left < r.Width() - half ? x : r.left + r.right - 1 - x;
            std::memcpy(out + 3 * x, s + 3 * sx, 3);
        }
    });
}

bool ReflectUpDown(TImageBitmap& bitmap, const TSelection& selection)
{
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& r, int32_t y, uint8_t* out) {
        const int32_t half = r.Height() / 2;
        // Same split by rows: the top half stays and the bottom half mirrors it.
        const int32_t sy = y - r.top < r.Height() - half ? y : r.top + r.bottom - 1 - y;
        std::memcpy(out + 3 * r.left, src.ScanLine(sy) + 3 * r.left, size_t(r.Width()) * 3);
    });
}

bool MaskEllipse(TImageBitmap& bitmap, TRGB colour, const TSelection& selection)
{
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    // Measuring from pixel centres (x + 0.5) to the rectangle's exact centre keeps the ellipse
    // symmetric.
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double rx = r.Width() / 2.0, ry = r.Height() / 2.0;
    return RowEffect(bitmap, selection, [&](const TImageBitmap& src, const TRect& rr, int32_t y, uint8_t* out) {
        const double v = (y + 0.5 - cy) / ry;
        for (int32_t x = rr.left; x < rr.right; ++x) {
            const double u = (x + 0.5 - cx) / rx;
            // Pixels outside the ellipse inscribed in the rectangle take the colour.
            if (u * u + v * v > 1.0) {
                // Bytes are stored blue, green, red.
                out[3 * x] = colour.b; out[3 * x + 1] = colour.g; out[3 * x + 2] = colour.r;
            } else {
                std::memcpy(out + 3 * x, src.ScanLine(y) + 3 * x, 3);
            }
        }
    });
}

} // namespace vt::imaging
