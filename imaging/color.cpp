/*
 * Per-channel colour adjustments for 24-bit images, whose bytes run blue, green, red. Most
 * adjustments build a 256-entry table once with MakeLut and hand it to ApplyLut or ApplyLuts,
 * which apply it to the selected pixels. The hue-based ones instead convert each pixel through HSL
 * or HSV inside ForEachPixel. Equalize first gathers histograms per row band, sums them, and then
 * turns a cumulative histogram into such a table. Negative handles 1-bit images itself.
 */
#include "color.h"
#include "channels.h"
#include "pixelops.h"
#include "reduce.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>
#include <cmath>
#include <numbers>

namespace vt::imaging {

using detail::ApplyLut;
using detail::ApplyLuts;
using detail::ForEachPixel;
using detail::TLut;

namespace {

// Calls f once for each level 0 ... 255 and stores the byte it returns, so the per-pixel work
// becomes a single table lookup.
template <typename F>
TLut MakeLut(F&& f)
{
    TLut lut{};
    for (int v = 0; v < 256; ++v)
        lut[size_t(v)] = f(v);
    return lut;
}

double ContrastFactor(int amount)
{
    amount = std::clamp(amount, kContrastMin, kContrastMax);
    // tan maps -100 ... 100 onto 0 ... infinity with 0 at factor 1.
    const double f = std::tan((amount + 100) / 200.0 * std::numbers::pi / 2.0);
    // Amount 100 gives the tangent of pi / 2, which is huge, and the cap keeps the factor finite.
    // Amount -100 gives 0, so every value becomes 127.5, which rounds to 128.
    return std::min(f, 1e6);
}

// Scales the distance from 127.5: with factor 2, v = 200 gives 272.5, which is clamped to 255.
uint8_t ContrastValue(double v, double f) { return ClampByte((v - 127.5) * f + 127.5); }

// Moves a 0 ... 1 value toward 0 (k < 0) or 1 (k > 0) by |k| of the way.
double Toward(double v, double k) { return k >= 0 ? v + (1.0 - v) * k : v * (1.0 + k); }

} // namespace

bool Negative(TImageBitmap& bitmap, const TSelection& selection)
{
    // Bits are packed eight to a byte, most significant bit first, so pixel x is bit 7 - (x & 7)
    // of byte x / 8. A mask here either selects a pixel or not, with no blending.
    if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
        const TRect r = WorkRect(bitmap, selection);
        if (r.Empty())
            return false;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint8_t* p = bitmap.ScanLine(y);
            const uint8_t* m = selection.mask ? selection.mask->ScanLine(y) : nullptr;
            for (int32_t x = r.left; x < r.right; ++x)
                if (!m || m[x] >= 128)
                    p[x >> 3] ^= uint8_t(0x80 >> (x & 7));
        }
        return true;
    }
    return ApplyLut(bitmap, selection, MakeLut([](int v) { return uint8_t(255 - v); }));
}

bool Brightness(TImageBitmap& bitmap, int amount, const TSelection& selection)
{
    return BrightnessContrast(bitmap, amount, 0, selection);
}

bool Contrast(TImageBitmap& bitmap, int amount, const TSelection& selection)
{
    return BrightnessContrast(bitmap, 0, amount, selection);
}

bool BrightnessContrast(TImageBitmap& bitmap, int brightness, int contrast, const TSelection& selection)
{
    // Brightness is a percent of full scale: 50 adds 127.5, so level 10 becomes 137.5, which
    // rounds half to even to 138.
    const double add = std::clamp(brightness, kBrightnessMin, kBrightnessMax) * 255.0 / 100.0;
    const double f = ContrastFactor(contrast);
    return ApplyLut(bitmap, selection, MakeLut([&](int v) {
        const uint8_t b = ClampByte(v + add);
        // Contrast 0 skips the second step, so the table equals the brightness-only one. Otherwise
        // the clamped brightness result is what gets contrasted.
        return contrast == 0 ? b : ContrastValue(b, f);
    }));
}

bool TweakGamma(TImageBitmap& bitmap, double gamma, const TSelection& selection)
{
    // The negated comparison refuses NaN along with zero and negative values.
    if (!(gamma > 0.0))
        return false;
    return ApplyLut(bitmap, selection,
                    MakeLut([&](int v) { return ClampByte(255.0 * std::pow(v / 255.0, 1.0 / gamma)); }));
}

bool Colorize(TImageBitmap& bitmap, int hue, int saturation, int luminance, const TSelection& selection)
{
    hue = std::clamp(hue, kColorShiftMin, kColorShiftMax);
    // Saturation and luminance become fractions -1 ... 1 for Toward: 125 moves half the way to
    // full.
    const double ks = std::clamp(saturation, kColorShiftMin, kColorShiftMax) / 250.0;
    const double kl = std::clamp(luminance, kColorShiftMin, kColorShiftMax) / 250.0;
    // When all three are zero nothing changes, but the result still comes from ForEachPixel, as it
    // does when something changes.
    if (hue == 0 && ks == 0 && kl == 0)
        return ForEachPixel(bitmap, selection, [](uint8_t*) {});
    // A hue value of 125 gives a shift of 90, and 250 gives 180.
    const double dh = hue * 180.0 / 250.0;
    return ForEachPixel(bitmap, selection, [&](uint8_t* q) {
        double h, s, l;
        // Bytes are stored blue, green, red, so q[2] is red and q[0] is blue.
        RgbToHsl(q[2], q[1], q[0], h, s, l);
        HslToRgb(h + dh, Toward(s, ks), Toward(l, kl), q[2], q[1], q[0]);
    });
}

bool ColorBalance(TImageBitmap& bitmap, int red, int green, int blue, const TSelection& selection)
{
    auto lut = [](int shift) {
        shift = std::clamp(shift, kColorShiftMin, kColorShiftMax);
        return MakeLut([&](int v) {
            // Weight 1 at mid-gray, 0 at the ends: 4 v (255 - v) / 255^2.
            const double w = 4.0 * v * (255 - v) / (255.0 * 255.0);
            // With shift 100, level 64 has weight 4 x 64 x 191 / 65025, about 0.75, and becomes
            // 139. Levels 0 and 255 have weight 0 and stay as they are.
            return ClampByte(v + shift * w);
        });
    };
    // Tables are passed blue, green, red to match the byte order of each pixel.
    return ApplyLuts(bitmap, selection, lut(blue), lut(green), lut(red));
}

bool SwapRedBlue(TImageBitmap& bitmap, const TSelection& selection)
{
    return ForEachPixel(bitmap, selection, [](uint8_t* q) { std::swap(q[0], q[2]); });
}

bool SwapRedGreen(TImageBitmap& bitmap, const TSelection& selection)
{
    return ForEachPixel(bitmap, selection, [](uint8_t* q) { std::swap(q[1], q[2]); });
}

bool SwapGreenBlue(TImageBitmap& bitmap, const TSelection& selection)
{
    return ForEachPixel(bitmap, selection, [](uint8_t* q) { std::swap(q[0], q[1]); });
}

bool AdjustRGB(TImageBitmap& bitmap, int red, int green, int blue, const TSelection& selection)
{
    auto lut = [](int pct) {
        // Percent of full scale: 100 adds 255 and -100 takes 255 away.
        const double add = std::clamp(pct, kRgbPercentMin, kRgbPercentMax) * 255.0 / 100.0;
        return MakeLut([&](int v) { return ClampByte(v + add); });
    };
    return ApplyLuts(bitmap, selection, lut(blue), lut(green), lut(red));
}

bool AdjustHSV(TImageBitmap& bitmap, int hue, int saturation, int value, const TSelection& selection)
{
    const double dh = std::clamp(hue, kHueMin, kHueMax);
    const double ks = std::clamp(saturation, kHsPercentMin, kHsPercentMax) / 100.0;
    const double kv = std::clamp(value, kHsPercentMin, kHsPercentMax) / 100.0;
    // Same no-change shortcut as in Colorize, so the result still comes from ForEachPixel.
    if (dh == 0 && ks == 0 && kv == 0)
        return ForEachPixel(bitmap, selection, [](uint8_t*) {});
    return ForEachPixel(bitmap, selection, [&](uint8_t* q) {
        double h, s, v;
        RgbToHsv(q[2], q[1], q[0], h, s, v);
        HsvToRgb(h + dh, Toward(s, ks), Toward(v, kv), q[2], q[1], q[0]);
    });
}

bool AdjustHSL(TImageBitmap& bitmap, int hue, int saturation, int luminosity, const TSelection& selection)
{
    const double dh = std::clamp(hue, kHueMin, kHueMax);
    const double ks = std::clamp(saturation, kHsPercentMin, kHsPercentMax) / 100.0;
    const double kl = std::clamp(luminosity, kHsPercentMin, kHsPercentMax) / 100.0;
    if (dh == 0 && ks == 0 && kl == 0)
        return ForEachPixel(bitmap, selection, [](uint8_t*) {});
    return ForEachPixel(bitmap, selection, [&](uint8_t* q) {
        double h, s, l;
        RgbToHsl(q[2], q[1], q[0], h, s, l);
        HslToRgb(h + dh, Toward(s, ks), Toward(l, kl), q[2], q[1], q[0]);
    });
}

namespace {

// Maps each level through its cumulative count, minus the count of the lowest occupied level.
// Example: 10 pixels at 50, 30 at 100 and 60 at 200 give a total of 100 and first 10. With range 0
// ... 255, level 50 maps to 0, level 100 to 30 / 90 of the range (85), and level 200 to 255.
TLut EqualizeLut(const uint64_t* hist, int low, int high)
{
    uint64_t total = 0;
    for (int v = 0; v < 256; ++v)
        total += hist[v];
    TLut lut{};
    // The lowest occupied level maps to |low| and the highest to |high|.
    uint64_t first = 0;
    for (int v = 0; v < 256; ++v)
        if (hist[v]) {
            first = hist[v];
            break;
        }
    uint64_t cum = 0;
    for (int v = 0; v < 256; ++v) {
        cum += hist[v];
        // With one occupied level, or none, total equals first, and every level maps to low. The
        // min keeps levels below the first occupied one at 0 instead of wrapping the unsigned
        // subtraction.
        const double f = total > first ? double(cum - std::min(cum, first)) / double(total - first) : 0.0;
        lut[size_t(v)] = ClampByte(low + f * (high - low));
    }
    return lut;
}

} // namespace

bool Equalize(TImageBitmap& bitmap, const TEqualizeOptions& options, const TSelection& selection)
{
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    const TRect r = WorkRect(bitmap, selection);
    if (r.Empty())
        return false;
    // high is clamped to at least low, so the output range never inverts.
    const int low = std::clamp(options.low, 0, 255);
    const int high = std::clamp(options.high, low, 255);
    // Histograms per band, summed afterwards (order-independent).
    const int threads = std::max(1, WorkerThreads());
    // Each band claims its own histogram array through the atomic counter, so no two bands add to
    // the same counts. Each array holds blue at 0, green at 256, red at 512 and luminance at 768.
    std::vector<std::array<uint64_t, 4 * 256>> bands(size_t(threads) + 1);
    for (auto& h : bands)
        h.fill(0);
    std::atomic<int> next{0};
    detail::ParallelRows(r.Height(), [&](int32_t a, int32_t b) {
        auto& h = bands[size_t(next.fetch_add(1))];
        for (int32_t y = r.top + a; y < r.top + b; ++y) {
            const uint8_t* p = bitmap.ScanLine(y);
            const uint8_t* m = selection.mask ? selection.mask->ScanLine(y) : nullptr;
            for (int32_t x = r.left; x < r.right; ++x) {
                // Mask values below 128 leave the pixel out of the counts.
                if (m && m[x] < 128)
                    continue;
                const uint8_t* q = p + 3 * x;
                ++h[q[0]];
                ++h[256 + q[1]];
                ++h[512 + q[2]];
                // Luminance takes red, green, blue, hence the reversed byte order.
                ++h[768 + Luminance(q[2], q[1], q[0])];
            }
        }
    });
    std::array<uint64_t, 4 * 256> hist{};
    for (const auto& h : bands)
        for (size_t i = 0; i < hist.size(); ++i)
            hist[i] += h[i];
    // perChannel equalises blue, green and red each by its own histogram. Otherwise the luminance
    // table is applied to all three channels.
    if (options.perChannel)
        return ApplyLuts(bitmap, selection, EqualizeLut(&hist[0], low, high), EqualizeLut(&hist[256], low, high),
                         EqualizeLut(&hist[512], low, high));
    return ApplyLut(bitmap, selection, EqualizeLut(&hist[768], low, high));
}

bool AutoEqualize(TImageBitmap& bitmap, const TSelection& selection)
{
    return Equalize(bitmap, TEqualizeOptions{}, selection);
}

bool Posterize(TImageBitmap& bitmap, int bits, const TSelection& selection)
{
    bits = std::clamp(bits, 1, 8);
    const int levels = 1 << bits;
    return ApplyLut(bitmap, selection, MakeLut([&](int v) {
        // The level index is v x levels / 256, spread back over 0 ... 255 with rounding. With bits
        // 2 (4 levels), v = 100 gives index 1 and (255 + 1) / 3 = 85. With bits 1, values below
        // 128 become 0 and the rest 255.
        const int level = v * levels / 256;
        return uint8_t((level * 255 + (levels - 1) / 2) / (levels - 1));
    }));
}

bool Solarize(TImageBitmap& bitmap, int threshold, const TSelection& selection)
{
    // threshold is not clamped: 255 or more changes nothing, and a negative value inverts
    // everything. With threshold 100, 150 becomes 105 and 80 stays.
    return ApplyLut(bitmap, selection, MakeLut([&](int v) { return uint8_t(v > threshold ? 255 - v : v); }));
}

} // namespace vt::imaging
