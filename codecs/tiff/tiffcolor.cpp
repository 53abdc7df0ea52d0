/*
 * Turns raw chunky TIFF sample rows into 24-bit pixels stored blue, green, red, plus an optional
 * alpha byte per pixel. The Converter constructor prepares per-page tables: low-bit-depth scaling,
 * a 256-entry palette, YCbCr terms and the L*a*b* white and matrix. ToRgb then takes a shortcut
 * for 8-bit RGB and 5-5-5 pixels, or calls Unpack to bring every sample to 8 bits and switches on
 * the photometric value per pixel. For floating-point pages the caller first runs MaxFloatSample
 * over the rows and passes the result to SetFloatRange, so that the scale is set before any ToRgb
 * call. SetCmykProfile, called beforehand, sends 4-sample CMYK rows through a colour transform
 * instead of the ink formula.
 */
#include "tiffcolor.h"

#include "imageio/bytes.h"
#include "imageio/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vt::tiff {

namespace {

// Rounds to the nearest integer before clamping: -3.2 gives 0, and 255.6 rounds to 256 and then
// clamps to 255.
uint8_t Clamp255(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

// 8-bit CIE L*a*b* in TIFF files is relative to the D50 white (as in ICC
// colour management) unless a WhitePoint tag names another; sRGB is a D65
// space, so XYZ is carried to D65 with the Bradford transform.
constexpr double kD50X = 0.9642, kD50Z = 0.8249;

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix Multiply(const Matrix& a, const Matrix& b)
{
    // Must start at zero because the loop below only adds into each cell.
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

} // namespace

// A chromaticity x, y becomes XYZ with Y = 1 as X = x/y, Z = (1-x-y)/y; for example x 0.3127, y
// 0.329 gives about 0.9505, 1, 1.089. A zero value or a sum of 1 or more keeps the D50 default.
TLabSpace::TLabSpace(double whiteX, double whiteY)
{
    white = {kD50X, 1.0, kD50Z};
    if (whiteX > 0 && whiteY > 0 && whiteX + whiteY < 1)
        white = {whiteX / whiteY, 1.0, (1 - whiteX - whiteY) / whiteY};
    constexpr Matrix bradford = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    constexpr Matrix bradfordInverse = {
        {{0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}}};
    constexpr Matrix srgbFromD65 = {{{3.2404542, -1.5371385, -0.4985314},
                                     {-0.9692660, 1.8760108, 0.0415560},
                                     {0.0556434, -0.2040259, 1.0572252}}};
    constexpr std::array<double, 3> d65 = {0.95047, 1.0, 1.08883};
    // Diagonal von Kries scaling in Bradford cone space: each cone response of D65 divided by the
    // same response of the source white. When the white is D65 this is almost the identity.
    Matrix scale{};
    for (int i = 0; i < 3; ++i) {
        double dst = 0, src = 0;
        for (int k = 0; k < 3; ++k) {
            dst += bradford[i][k] * d65[k];
            src += bradford[i][k] * white[k];
        }
        scale[i][i] = dst / src;
    }
    // Read right to left: source XYZ to cone space, scale to D65, back to XYZ, then to linear
    // sRGB.
    toRgb = Multiply(srgbFromD65, Multiply(bradfordInverse, Multiply(scale, bradford)));
}

void LabToRgb(const TLabSpace& space, uint8_t L8, int8_t a8, int8_t b8, uint8_t& r, uint8_t& g, uint8_t& b)
{
    // L* 0..100 is stored as 0..255. For example L8 255 with a and b 0 gives fy 1, so XYZ equals
    // the white point, which the matrix maps to about 1, 1, 1, that is sRGB 255, 255, 255.
    const double L = L8 * 100.0 / 255.0;
    const double fy = (L + 16.0) / 116.0;
    const double fx = fy + a8 / 500.0;
    const double fz = fy - b8 / 200.0;
    // Inverse of the L*a*b* function: a cube above 6/29 and the linear segment below it.
    auto inv = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
    const double xyz[3] = {space.white[0] * inv(fx), inv(fy), space.white[2] * inv(fz)};
    auto channel = [&](int i) {
        const auto& m = space.toRgb[size_t(i)];
        // Out-of-gamut values clip to 0..1 here, before the sRGB transfer curve is applied.
        const double c = std::clamp(m[0] * xyz[0] + m[1] * xyz[1] + m[2] * xyz[2], 0.0, 1.0);
        return Clamp255(255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055));
    };
    r = channel(0);
    g = channel(1);
    b = channel(2);
}

// Linearises sRGB, maps it to D50 XYZ and divides X and Z by the D50 white. Pure white gives X ≈ Y
// ≈ 1, so L is 255 and a and b are about 0. a and b are clamped to the signed 8-bit range.
void RgbToLab(uint8_t r8, uint8_t g8, uint8_t b8, uint8_t& L, int8_t& a, int8_t& b)
{
    auto lin = [](double c) {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double R = lin(r8), G = lin(g8), B = lin(b8);
    const double X = (0.4360747 * R + 0.3850649 * G + 0.1430804 * B) / kD50X;
    const double Y = 0.2225045 * R + 0.7168786 * G + 0.0606169 * B;
    const double Z = (0.0139322 * R + 0.0971045 * G + 0.7141733 * B) / kD50Z;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(X), fy = f(Y), fz = f(Z);
    L = Clamp255((116.0 * fy - 16.0) * 255.0 / 100.0);
    a = int8_t(std::clamp(std::lround(500.0 * (fx - fy)), -128L, 127L));
    b = int8_t(std::clamp(std::lround(200.0 * (fy - fz)), -128L, 127L));
}

Converter::Converter(const Page& page, bool big) : p_(page), big_(big), lab_(page.whitePointX, page.whitePointY)
{
    // Holds at least one sample per pixel, even when spp is 0.
    samples_.resize(size_t(page.width) * size_t(std::max(page.spp, 1)));
    // Below 8 bits, maxv is 2^bits - 1. With 4 bits, maxv is 15, so 15 maps to 255 and 7 maps to
    // 119. At 8 bits or more the table is the identity. With 0 bits every entry is 0.
    const int maxv = (1 << std::min(page.bits, 8)) - 1;
    for (int v = 0; v <= 255; ++v)
        scale_[v] = uint8_t(maxv > 0 ? std::min(255, v * 255 / maxv) : 0);
    palette_.fill(TRGB{});
    // Only the first 256 palette entries are used; missing entries stay black.
    std::copy_n(page.palette.begin(), std::min<size_t>(page.palette.size(), 256), palette_.begin());
    // YCbCr: the coding range from ReferenceBlackWhite (Y to 0..255, Cb and
    // Cr to -127..127), then R = Y + (2 - 2 Lr) Cr, B = Y + (2 - 2 Lb) Cb
    // and G from Y = Lr R + Lg G + Lb B, with the file's luma coefficients.
    const double* rbw = page.referenceBlackWhite;
    // Maps black..white to 0..span. For Cb with black 128 and white 255, the value 128 gives 0 and
    // 255 gives 127.
    auto range = [](double v, double black, double white, double span) {
        return (v - black) * span / (white - black);
    };
    const double lr = page.lumaRed, lg = page.lumaGreen, lb = page.lumaBlue;
    for (int v = 0; v < 256; ++v) {
        ycc_.y[v] = range(v, rbw[0], rbw[1], 255.0);
        const double cb = range(v, rbw[2], rbw[3], 127.0), cr = range(v, rbw[4], rbw[5], 127.0);
        ycc_.crR[v] = (2 - 2 * lr) * cr;
        ycc_.cbB[v] = (2 - 2 * lb) * cb;
        // These follow from G = (Y - Lr R - Lb B) / Lg with R = Y + crR and B = Y + cbB. The Y
        // term goes into yG, and each chroma term into cbG or crG.
        ycc_.cbG[v] = -lb * (2 - 2 * lb) * cb / lg;
        ycc_.crG[v] = -lr * (2 - 2 * lr) * cr / lg;
    }
    ycc_.yG = (1 - lr - lb) / lg;
}

// 16 bits are IEEE half precision: exponent 0 is subnormal (mantissa·2^-24), exponent 31 is
// infinity or NaN. For example 0x3C00 has exponent 15 and mantissa 0, giving 1024·2^-10 = 1.0. Bit
// sizes other than 16 and 32 are read as 64-bit doubles.
double Converter::FloatSample(const uint8_t* p) const
{
    switch (p_.bits) {
    case 16: {
        const uint16_t h = LoadU16(p, big_);
        const int exponent = (h >> 10) & 31, mantissa = h & 1023;
        double v = exponent == 0    ? std::ldexp(mantissa, -24)
                   : exponent == 31 ? (mantissa ? std::nan("") : HUGE_VAL)
                                    : std::ldexp(1024 + mantissa, exponent - 25);
        return (h & 0x8000) ? -v : v;
    }
    case 32: {
        const uint32_t u = LoadU32(p, big_);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    default: {
        const uint64_t u = LoadU64(p, big_);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    }
}

// Only colour samples count, so alpha beyond colorSamples is skipped, and so are infinities and
// NaN. Because m starts at 0, all-negative data returns 0.
double Converter::MaxFloatSample(const uint8_t* raw, int64_t count, int spp) const
{
    const size_t bytes = size_t(p_.bits / 8);
    const int colour = std::min(spp, p_.colorSamples);
    double m = 0;
    for (int64_t x = 0; x < count; ++x)
        for (int k = 0; k < colour; ++k) {
            const double v = FloatSample(raw + (size_t(x) * size_t(spp) + size_t(k)) * bytes);
            if (std::isfinite(v))
                m = std::max(m, v);
        }
    return m;
}

void Converter::SetFloatRange(double maxValue)
{
    // A maximum of 1 or less keeps the nominal range. A maximum of 4.0 gives a scale of 0.25.
    floatScale_ = maxValue > 1.0 ? 1.0 / maxValue : 1.0;
}

void Converter::Unpack(const uint8_t* raw, int64_t count, int spp)
{
    const size_t n = size_t(count) * size_t(spp);
    // The buffer grows as needed but never shrinks.
    if (samples_.size() < n)
        samples_.resize(n);
    uint8_t* s = samples_.data();
    const int bits = p_.bits;
    if (p_.sampleFormat == 3) {
        // Floating point: colour samples scaled as SetFloatRange chose, extra
        // samples (alpha) in 0..1; below 0 and NaN give 0, above 1 give 255.
        const size_t bytes = size_t(bits / 8);
        const size_t colour = size_t(std::min(spp, p_.colorSamples));
        for (size_t i = 0; i < n; ++i) {
            // i % spp is the sample's position within its pixel; only positions below colorSamples
            // are scaled.
            const double v = FloatSample(raw + i * bytes) * (i % size_t(spp) < colour ? floatScale_ : 1.0);
            s[i] = v > 0 ? uint8_t(std::lround(std::min(v, 1.0) * 255.0)) : 0;
        }
        return;
    }
    if (bits == 8) {
        std::memcpy(s, raw, n);
    } else if (bits == 16 && p_.molli && p_.spp == 1) {
        for (size_t i = 0; i < n; ++i)
            s[i] = uint8_t(std::min(255, LoadU16(raw + 2 * i, big_) >> 4));
    } else if (bits == 16 && p_.photometric != pPalette) {
        for (size_t i = 0; i < n; ++i)
            s[i] = ScaleTo8(LoadU16(raw + 2 * i, big_), 65535);
    } else if (bits % 8 == 0 && p_.photometric == pPalette) {
        // Wide palette indices: the most significant byte, as before.
        const size_t bytes = size_t(bits / 8), top = big_ ? 0 : bytes - 1;
        for (size_t i = 0; i < n; ++i)
            s[i] = raw[i * bytes + top];
    } else if (bits % 8 == 0) {
        // 24 and 32 bits: rounded to the nearest of 256 levels, in the file's order.
        const size_t bytes = size_t(bits / 8);
        // A 32-bit sample has a maximum of 2^32 - 1; the 64-bit shift keeps that from overflowing.
        const uint64_t max = (uint64_t(1) << bits) - 1;
        for (size_t i = 0; i < n; ++i) {
            uint64_t v = 0;
            for (size_t k = 0; k < bytes; ++k)
                v = v << 8 | raw[i * bytes + (big_ ? k : bytes - 1 - k)];
            s[i] = ScaleTo8(v, max);
        }
    } else {
        // Other sizes are packed most significant bit first whatever the byte
        // order; below 8 bits they are stretched to 0..255 (palette indices
        // kept), above it their top 8 bits are taken.
        const bool scale = p_.photometric != pPalette;
        size_t bit = 0;
        // Samples follow one another with no padding within the call. With 4 bits, sample 1 is the
        // low nibble of byte 0.
        for (size_t i = 0; i < n; ++i, bit += size_t(bits)) {
            uint32_t v = 0;
            for (int k = 0; k < bits; ++k) {
                const size_t at = bit + size_t(k);
                v = (v << 1) | ((raw[at >> 3] >> (7 - (at & 7))) & 1);
            }
            s[i] = bits < 8 ? (scale ? scale_[v] : uint8_t(v))
                   : scale  ? ScaleTo8(v, (uint64_t(1) << bits) - 1)
                            : uint8_t(v >> (bits - 8));
        }
    }
}

void Converter::ToRgb(const uint8_t* raw, int64_t count, uint8_t* dst, uint8_t* alpha, int photometric, int spp)
{
    // 8-bit RGB only needs red and blue swapped into the blue, green, red output order.
    if (p_.bits == 8 && photometric == pRgb && spp == 3) {
        int64_t x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Four pixels (three words) at a time:
            // R0G0B0R1 G1B1R2G2 B2R3G3B3 -> B0G0R0B1 G1R1B2G2 R2B3G3R3.
            for (; x + 4 <= count; x += 4) {
                uint32_t a, b, c;
                std::memcpy(&a, raw + 3 * x, 4);
                std::memcpy(&b, raw + 3 * x + 4, 4);
                std::memcpy(&c, raw + 3 * x + 8, 4);
                const uint32_t o0 = ((a >> 16) & 0xFF) | (a & 0xFF00) | ((a & 0xFF) << 16) | ((b & 0xFF00) << 16);
                const uint32_t o1 = (b & 0xFF) | ((a >> 16) & 0xFF00) | ((c & 0xFF) << 16) | (b & 0xFF000000);
                const uint32_t o2 = ((b >> 16) & 0xFF) | ((c >> 16) & 0xFF00) | (c & 0xFF0000) | ((c & 0xFF00) << 16);
                std::memcpy(dst + 3 * x, &o0, 4);
                std::memcpy(dst + 3 * x + 4, &o1, 4);
                std::memcpy(dst + 3 * x + 8, &o2, 4);
            }
        }
        for (; x < count; ++x) {
            dst[3 * x] = raw[3 * x + 2];
            dst[3 * x + 1] = raw[3 * x + 1];
            dst[3 * x + 2] = raw[3 * x];
        }
        return;
    }
    if (p_.bits == 16 && photometric == pRgb && spp == 1) {
        // 5-5-5 pixels in a 16-bit sample.
        for (int64_t x = 0; x < count; ++x) {
            // Red sits in bits 10..14 and goes to dst[2]. Shifting left by 3 turns 31 into 248,
            // not 255.
            const int v = big_ ? (raw[2 * x] << 8) | raw[2 * x + 1] : raw[2 * x] | (raw[2 * x + 1] << 8);
            dst[3 * x + 2] = uint8_t((v >> 10 & 31) << 3);
            dst[3 * x + 1] = uint8_t(((v >> 5) & 31) << 3);
            dst[3 * x] = uint8_t((v & 31) << 3);
        }
        return;
    }
    Unpack(raw, count, spp);
    // The profile path needs exactly 4 samples and writes no alpha.
    if (photometric == pCmyk && cmyk_ && spp == 4) {
        cmyk_->Convert(samples_.data(), dst, size_t(count));
        return;
    }
    const uint8_t* s = samples_.data();
    // When alphaIndex is negative or not below spp, no alpha is read and |alpha| is left
    // untouched.
    const int ai = p_.alphaIndex < spp ? p_.alphaIndex : -1;
    for (int64_t x = 0; x < count; ++x, s += spp) {
        uint8_t r = 0, g = 0, b = 0;
        switch (photometric) {
        case pWhiteIsZero: r = g = b = uint8_t(255 - s[0]); break;
        case pBlackIsZero: r = g = b = s[0]; break;
        case pPalette: {
            const TRGB& c = palette_[s[0]];
            r = c.r;
            g = c.g;
            b = c.b;
            break;
        }
        case pCmyk:
            if (spp >= 4) {
                // Inks are subtracted from white and scaled by the inverse of K. Full cyan with no
                // black (C 255, K 0) gives 0, 255, 255.
                const int k = 255 - s[3];
                r = uint8_t((255 - s[0]) * k / 255);
                g = uint8_t((255 - s[1]) * k / 255);
                b = uint8_t((255 - s[2]) * k / 255);
            }
            break;
        case pYCbCr:
            if (spp >= 3) {
                const double y = ycc_.y[s[0]];
                r = Clamp255(y + ycc_.crR[s[2]]);
                g = Clamp255(y * ycc_.yG + ycc_.cbG[s[1]] + ycc_.crG[s[2]]);
                b = Clamp255(y + ycc_.cbB[s[1]]);
            }
            break;
        case pCieLab:
            if (spp >= 3)
                LabToRgb(lab_, s[0], int8_t(s[1]), int8_t(s[2]), r, g, b);
            break;
        default: // RGB
            if (spp >= 3) {
                r = s[0];
                g = s[1];
                b = s[2];
            } else {
                r = g = b = s[0];
            }
            break;
        }
        if (ai >= 0) {
            const uint8_t a = s[ai];
            // Undoes premultiplication. For example r 64 with a 128 gives 127. Alpha 0 and 255
            // leave the colour as it is.
            if (p_.premultiplied && a > 0 && a < 255) {
                r = uint8_t(std::min(255, r * 255 / a));
                g = uint8_t(std::min(255, g * 255 / a));
                b = uint8_t(std::min(255, b * 255 / a));
            }
            if (alpha)
                alpha[x] = a;
        }
        // Output order is blue, green, red.
        dst[3 * x] = b;
        dst[3 * x + 1] = g;
        dst[3 * x + 2] = r;
    }
}

void Converter::SetCmykProfile(const std::vector<uint8_t>& profile)
{
    // TIFF stores ink amounts (0 is no ink), not the inverted samples of
    // Adobe JPEG files.
    cmyk_ = profile.empty() ? nullptr : TColourTransform::CmykToSrgb(profile, false);
}

} // namespace vt::tiff
