/*
 * Converts between RGB and the HSV and HSL colour models and splits a picture into three gray
 * channel pictures. The HSV and HSL inverses share one sector routine, and the split works on a
 * Rgb24 picture, handled in row ranges.
 */
#include "channels.h"
#include "parallel.h"

#include <algorithm>
#include <cmath>

namespace vt::imaging {

// Hue comes from whichever channel is largest; 255, 128, 0 gives h = 60 * 128 / 255 ≈ 30.1, s = 1,
// v = 1.
void RgbToHsv(uint8_t r, uint8_t g, uint8_t b, double& h, double& s, double& v)
{
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    v = mx / 255.0;
    const int d = mx - mn;
    // Black gives saturation 0 instead of a division by zero.
    s = mx ? double(d) / mx : 0.0;
    if (d == 0) {
        h = 0.0;
        return;
    }
    if (mx == r)
        h = 60.0 * (double(g - b) / d);
    else if (mx == g)
        h = 60.0 * (double(b - r) / d + 2.0);
    else
        h = 60.0 * (double(r - g) / d + 4.0);
    // Red largest with blue above green gives a negative hue: 255, 0, 128 gives about -30.1, moved
    // to 329.9.
    if (h < 0)
        h += 360.0;
}

namespace {
// Builds a colour from hue, chroma c and the offset m added to every channel; any hue is wrapped
// first, so -30 acts as 330.
void HueToRgb(double h, double c, double m, uint8_t& r, uint8_t& g, uint8_t& b)
{
    h = std::fmod(h, 360.0);
    if (h < 0)
        h += 360.0;
    const double hp = h / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double rr = 0, gg = 0, bb = 0;
    // The sector, 0 to 5, of the hue circle decides which channel gets c and which gets the middle
    // value x.
    switch (int(hp) % 6) {
    case 0: rr = c; gg = x; break;
    case 1: rr = x; gg = c; break;
    case 2: gg = c; bb = x; break;
    case 3: gg = x; bb = c; break;
    case 4: rr = x; bb = c; break;
    default: rr = c; bb = x; break;
    }
    r = ClampByte((rr + m) * 255.0);
    g = ClampByte((gg + m) * 255.0);
    b = ClampByte((bb + m) * 255.0);
}
} // namespace

void HsvToRgb(double h, double s, double v, uint8_t& r, uint8_t& g, uint8_t& b)
{
    s = std::clamp(s, 0.0, 1.0);
    v = std::clamp(v, 0.0, 1.0);
    const double c = v * s;
    HueToRgb(h, c, v - c, r, g, b);
}

// Only the hue is kept from RgbToHsv. When the channels differ, lightness lies strictly between 0
// and 1, so the divisor is positive; 255, 128, 0 gives l = 0.5, s = 1.
void RgbToHsl(uint8_t r, uint8_t g, uint8_t b, double& h, double& s, double& l)
{
    double v;
    RgbToHsv(r, g, b, h, s, v);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 510.0;
    const double d = (mx - mn) / 255.0;
    s = (d == 0.0) ? 0.0 : d / (1.0 - std::fabs(2.0 * l - 1.0));
}

void HslToRgb(double h, double s, double l, uint8_t& r, uint8_t& g, uint8_t& b)
{
    s = std::clamp(s, 0.0, 1.0);
    l = std::clamp(l, 0.0, 1.0);
    const double c = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
    HueToRgb(h, c, l - c / 2.0, r, g, b);
}

bool SplitChannels(const TImageBitmap& source, TChannelSpace space, TImageBitmap& first, TImageBitmap& second,
                   TImageBitmap& third)
{
    if (source.Empty() || source.PixelFormat() == TPixelFormat::Bilevel1)
        return false;
    const TImageBitmap* src = &source;
    TImageBitmap expanded;
    if (source.PixelFormat() != TPixelFormat::Rgb24) {
        expanded = source;
        if (!expanded.ConvertToRgb24())
            return false;
        src = &expanded;
    }
    const int32_t w = src->Width(), h = src->Height();
    if (!first.Allocate(w, h, TPixelFormat::Rgb24) || !second.Allocate(w, h, TPixelFormat::Rgb24) ||
        !third.Allocate(w, h, TPixelFormat::Rgb24))
        return false;
    detail::ParallelRows(h, [&](int32_t a, int32_t b) {
        for (int32_t y = a; y < b; ++y) {
            const uint8_t* s = src->ScanLine(y);
            uint8_t* o[3] = {first.ScanLine(y), second.ScanLine(y), third.ScanLine(y)};
            for (int32_t x = 0; x < w; ++x, s += 3) {
                uint8_t v[3];
                if (space == TChannelSpace::RGB) {
                    // Pixels are stored blue, green, red, so s[2] is the red byte.
                    v[0] = s[2]; v[1] = s[1]; v[2] = s[0];
                } else {
                    double hh, ss, vv;
                    RgbToHsv(s[2], s[1], s[0], hh, ss, vv);
                    // Hue is scaled to a byte, so 180 degrees becomes 127.5 before ClampByte;
                    // value is the largest byte itself.
                    v[0] = ClampByte(hh * 255.0 / 360.0);
                    v[1] = ClampByte(ss * 255.0);
                    v[2] = std::max({s[0], s[1], s[2]});
                }
                for (int c = 0; c < 3; ++c) {
                    uint8_t* d = o[c] + 3 * x;
                    d[0] = d[1] = d[2] = v[c];
                }
            }
        }
    });
    return true;
}

} // namespace vt::imaging
