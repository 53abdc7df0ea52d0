#include "tiffcolor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vt::tiff {

namespace {

uint8_t Clamp255(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

// CIE L*a*b* (D65) to sRGB.
void LabToRgb(uint8_t L8, int8_t a8, int8_t b8, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const double L = L8 * 100.0 / 255.0;
    const double fy = (L + 16.0) / 116.0;
    const double fx = fy + a8 / 500.0;
    const double fz = fy - b8 / 200.0;
    auto inv = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
    const double X = 0.95047 * inv(fx), Y = inv(fy), Z = 1.08883 * inv(fz);
    auto gamma = [](double c) {
        c = std::clamp(c, 0.0, 1.0);
        return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
    };
    r = Clamp255(gamma(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z));
    g = Clamp255(gamma(-0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z));
    b = Clamp255(gamma(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z));
}

void RgbToLab(uint8_t r8, uint8_t g8, uint8_t b8, uint8_t& L, int8_t& a, int8_t& b)
{
    auto lin = [](double c) {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double R = lin(r8), G = lin(g8), B = lin(b8);
    const double X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047;
    const double Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B;
    const double Z = (0.0193339 * R + 0.1191920 * G + 0.9503041 * B) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(X), fy = f(Y), fz = f(Z);
    L = Clamp255((116.0 * fy - 16.0) * 255.0 / 100.0);
    a = int8_t(std::clamp(std::lround(500.0 * (fx - fy)), -128L, 127L));
    b = int8_t(std::clamp(std::lround(200.0 * (fy - fz)), -128L, 127L));
}

Converter::Converter(const Page& page, bool big) : p_(page), big_(big)
{
    samples_.resize(size_t(page.width) * size_t(std::max(page.spp, 1)));
    const int maxv = (1 << std::min(page.bits, 8)) - 1;
    for (int v = 0; v <= 255; ++v)
        scale_[v] = uint8_t(maxv > 0 ? std::min(255, v * 255 / maxv) : 0);
    palette_.fill(TRGB{});
    std::copy_n(page.palette.begin(), std::min<size_t>(page.palette.size(), 256), palette_.begin());
}

void Converter::Unpack(const uint8_t* raw, int64_t count, int spp)
{
    const size_t n = size_t(count) * size_t(spp);
    if (samples_.size() < n)
        samples_.resize(n);
    uint8_t* s = samples_.data();
    switch (p_.bits) {
    case 8:
        std::memcpy(s, raw, n);
        break;
    case 16: {
        const int hi = big_ ? 0 : 1;
        if (p_.molli && p_.spp == 1) {
            for (size_t i = 0; i < n; ++i) {
                const int v = big_ ? (raw[2 * i] << 8) | raw[2 * i + 1] : raw[2 * i] | (raw[2 * i + 1] << 8);
                s[i] = uint8_t(std::min(255, v >> 4));
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                s[i] = raw[2 * i + size_t(hi)];
        }
        break;
    }
    default: {
        const int b = p_.bits;
        const bool scale = p_.photometric != pPalette;
        size_t bit = 0;
        for (size_t i = 0; i < n; ++i, bit += size_t(b)) {
            int v = 0;
            for (int k = 0; k < b; ++k) {
                const size_t at = bit + size_t(k);
                v = (v << 1) | ((raw[at >> 3] >> (7 - (at & 7))) & 1);
            }
            s[i] = scale ? scale_[v] : uint8_t(v);
        }
        break;
    }
    }
}

void Converter::ToRgb(const uint8_t* raw, int64_t count, uint8_t* dst, uint8_t* alpha, int photometric, int spp)
{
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
            const int v = big_ ? (raw[2 * x] << 8) | raw[2 * x + 1] : raw[2 * x] | (raw[2 * x + 1] << 8);
            dst[3 * x + 2] = uint8_t((v >> 10 & 31) << 3);
            dst[3 * x + 1] = uint8_t(((v >> 5) & 31) << 3);
            dst[3 * x] = uint8_t((v & 31) << 3);
        }
        return;
    }
    Unpack(raw, count, spp);
    const uint8_t* s = samples_.data();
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
                const int k = 255 - s[3];
                r = uint8_t((255 - s[0]) * k / 255);
                g = uint8_t((255 - s[1]) * k / 255);
                b = uint8_t((255 - s[2]) * k / 255);
            }
            break;
        case pYCbCr:
            if (spp >= 3) {
                const double y = s[0], cb = s[1] - 128.0, cr = s[2] - 128.0;
                r = Clamp255(y + 1.402 * cr);
                g = Clamp255(y - 0.344136 * cb - 0.714136 * cr);
                b = Clamp255(y + 1.772 * cb);
            }
            break;
        case pCieLab:
            if (spp >= 3)
                LabToRgb(s[0], int8_t(s[1]), int8_t(s[2]), r, g, b);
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
            if (p_.premultiplied && a > 0 && a < 255) {
                r = uint8_t(std::min(255, r * 255 / a));
                g = uint8_t(std::min(255, g * 255 / a));
                b = uint8_t(std::min(255, b * 255 / a));
            }
            if (alpha)
                alpha[x] = a;
        }
        dst[3 * x] = b;
        dst[3 * x + 1] = g;
        dst[3 * x + 2] = r;
    }
}

} // namespace vt::tiff
