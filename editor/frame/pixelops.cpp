#include "pixelops.h"

#include "bitmapops.h"
#include "codecs/imageio/imageio.h"
#include "imaging/imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vt::editor::ops {

namespace {

inline uint8_t Clamp8(double v) { return uint8_t(std::clamp(v, 0.0, 255.0) + 0.5); }
inline uint8_t Clamp8i(int v) { return uint8_t(std::clamp(v, 0, 255)); }

bool IsRgb(const TImageBitmap& b) { return !b.Empty() && b.PixelFormat() == TPixelFormat::Rgb24; }

// Rebuilds |b| with pixel (x, y) of the result taken from |map(x, y)| of
// the old image; |w| x |h| is the new size.
template <class Map>
bool Remap(TImageBitmap& b, int w, int h, Map map)
{
    const int bpp = BitsPerPixel(b.PixelFormat());
    TImageBitmap out;
    if (!out.Allocate(w, h, b.PixelFormat()))
        return false;
    if (b.PixelFormat() == TPixelFormat::Palette8)
        std::copy(b.Palette(), b.Palette() + 256, out.Palette());
    for (int y = 0; y < h; ++y) {
        uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const auto [sx, sy] = map(x, y);
            const uint8_t* s = b.ScanLine(sy);
            if (bpp == 1) {
                if ((s[sx >> 3] >> (7 - (sx & 7))) & 1)
                    d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            } else {
                const int n = bpp / 8;
                std::memcpy(d + size_t(x) * n, s + size_t(sx) * n, size_t(n));
            }
        }
    }
    b = std::move(out);
    return true;
}

void RgbToHsv(int r, int g, int bl, double& h, double& s, double& v)
{
    const int mx = std::max({r, g, bl}), mn = std::min({r, g, bl});
    v = mx / 255.0;
    s = mx ? double(mx - mn) / mx : 0.0;
    if (mx == mn) { h = 0; return; }
    const double d = mx - mn;
    if (mx == r) h = 60.0 * std::fmod((g - bl) / d + 6.0, 6.0);
    else if (mx == g) h = 60.0 * ((bl - r) / d + 2.0);
    else h = 60.0 * ((r - g) / d + 4.0);
}

void HsvToRgb(double h, double s, double v, uint8_t& r, uint8_t& g, uint8_t& b)
{
    h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);
    const double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1)), m = v - c;
    double rr = 0, gg = 0, bb = 0;
    switch (int(h / 60.0) % 6) {
    case 0: rr = c; gg = x; break;
    case 1: rr = x; gg = c; break;
    case 2: gg = c; bb = x; break;
    case 3: gg = x; bb = c; break;
    case 4: rr = x; bb = c; break;
    default: rr = c; bb = x; break;
    }
    r = Clamp8((rr + m) * 255); g = Clamp8((gg + m) * 255); b = Clamp8((bb + m) * 255);
}

void RgbToHsl(int r, int g, int b, double& h, double& s, double& l)
{
    double v, sv;
    RgbToHsv(r, g, b, h, sv, v);
    const double mn = std::min({r, g, b}) / 255.0;
    l = (v + mn) / 2;
    s = (v == mn) ? 0 : (v - mn) / (1 - std::fabs(2 * l - 1));
}

void HslToRgb(double h, double s, double l, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const double v = l + s * std::min(l, 1 - l);
    const double sv = v > 0 ? 2 * (1 - l / v) : 0;
    HsvToRgb(h, sv, v, r, g, b);
}

template <class F>
void ForEachPixel(TImageBitmap& b, F f)
{
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3)
            f(p[2], p[1], p[0]);
    }
}

int Luma(const uint8_t* p) { return (p[2] * 299 + p[1] * 587 + p[0] * 114) / 1000; }

bool GreyChannels(const TImageBitmap& b, std::array<TImageBitmap, 3>& out, bool hsv)
{
    TImageBitmap rgb;
    if (!ToRgb24(b, rgb))
        return false;
    for (auto& o : out)
        if (!o.Allocate(rgb.Width(), rgb.Height(), TPixelFormat::Rgb24))
            return false;
    for (int y = 0; y < rgb.Height(); ++y) {
        const uint8_t* s = rgb.ScanLine(y);
        uint8_t* d[3] = {out[0].ScanLine(y), out[1].ScanLine(y), out[2].ScanLine(y)};
        for (int x = 0; x < rgb.Width(); ++x) {
            uint8_t v[3] = {s[3 * x + 2], s[3 * x + 1], s[3 * x]};
            if (hsv) {
                double h, sa, va;
                RgbToHsv(v[0], v[1], v[2], h, sa, va);
                v[0] = Clamp8(h * 255.0 / 360.0);
                v[1] = Clamp8(sa * 255);
                v[2] = Clamp8(va * 255);
            }
            for (int c = 0; c < 3; ++c)
                std::memset(d[c] + 3 * x, v[c], 3);
        }
    }
    return true;
}

// Sample with clamping at the borders.
inline const uint8_t* At(const TImageBitmap& b, int x, int y)
{
    x = std::clamp(x, 0, b.Width() - 1);
    y = std::clamp(y, 0, b.Height() - 1);
    return b.ScanLine(y) + 3 * x;
}

void Bilinear(const TImageBitmap& b, double fx, double fy, uint8_t* d)
{
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    const uint8_t *p00 = At(b, x0, y0), *p10 = At(b, x0 + 1, y0), *p01 = At(b, x0, y0 + 1), *p11 = At(b, x0 + 1, y0 + 1);
    for (int c = 0; c < 3; ++c)
        d[c] = Clamp8((p00[c] * (1 - ax) + p10[c] * ax) * (1 - ay) + (p01[c] * (1 - ax) + p11[c] * ax) * ay);
}

template <class Map>
bool Displace(TImageBitmap& b, Map map)
{
    const TImageBitmap src = b;
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* d = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            const auto [fx, fy] = map(x, y);
            Bilinear(src, fx, fy, d + 3 * x);
        }
    }
    return true;
}

bool Morph(TImageBitmap& b, int op, int size)
{
    const int r = std::max(1, size / 2);
    auto pass = [&](bool dilate) {
        const TImageBitmap src = b;
        for (int y = 0; y < b.Height(); ++y) {
            uint8_t* d = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    int v = dilate ? 0 : 255;
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx) {
                            const int s = At(src, x + dx, y + dy)[c];
                            v = dilate ? std::max(v, s) : std::min(v, s);
                        }
                    d[3 * x + c] = uint8_t(v);
                }
        }
    };
    switch (op) {
    case 0: pass(false); break;
    case 1: pass(true); break;
    case 2: pass(false); pass(true); break;
    default: pass(true); pass(false); break;
    }
    return true;
}

} // namespace

bool FlipHorizontal(TImageBitmap& b) { return !b.Empty() && imaging::FlipHorizontal(b); }

bool FlipVertical(TImageBitmap& b)
{
    if (b.Empty())
        return false;
    const int h = b.Height();
    return Remap(b, b.Width(), h, [h](int x, int y) { return std::pair{x, h - 1 - y}; });
}

bool RotateRight(TImageBitmap& b, int degrees)
{
    if (b.Empty())
        return false;
    const int w = b.Width(), h = b.Height();
    switch (((degrees % 360) + 360) % 360) {
    case 90: return Remap(b, h, w, [w](int x, int y) { return std::pair{w - 1 - y, x}; });
    case 180: return Remap(b, w, h, [w, h](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; });
    case 270: return Remap(b, h, w, [h](int x, int y) { return std::pair{y, h - 1 - x}; });
    case 0: return true;
    default: return false;
    }
}

bool RotateAny(TImageBitmap& b, double degrees, bool antialias, TRGB background)
{
    if (b.Empty())
        return false;
    const int whole = int(degrees);
    if (double(whole) == degrees && whole % 90 == 0)
        return RotateRight(b, whole);
    const bool oneBit = b.PixelFormat() == TPixelFormat::Bilevel1;
    TImageBitmap src;
    if (!ToRgb24(b, src))
        return false;
    const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    const int w = src.Width(), h = src.Height();
    const int nw = int(std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-6));
    const int nh = int(std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-6));
    TImageBitmap out;
    if (!out.Allocate(nw, nh, TPixelFormat::Rgb24))
        return false;
    FillBitmap(out, background);
    const double cx = w / 2.0, cy = h / 2.0, ncx = nw / 2.0, ncy = nh / 2.0;
    for (int y = 0; y < nh; ++y) {
        uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < nw; ++x) {
            // Counter-clockwise on screen, whose y axis points down.
            const double dx = x + 0.5 - ncx, dy = y + 0.5 - ncy;
            const double sx = c * dx - s * dy + cx - 0.5, sy = s * dx + c * dy + cy - 0.5;
            if (sx < -0.5 || sy < -0.5 || sx > w - 0.5 || sy > h - 0.5)
                continue;
            if (antialias)
                Bilinear(src, sx, sy, d + 3 * x);
            else
                std::memcpy(d + 3 * x, At(src, int(std::lround(sx)), int(std::lround(sy))), 3);
        }
    }
    if (oneBit)
        return ToBilevel(out, b);
    b = std::move(out);
    return true;
}

bool Resample(TImageBitmap& b, int width, int height, Filter filter)
{
    if (b.Empty() || width <= 0 || height <= 0)
        return false;
    // Without a filter pixels are replicated in the image's own format.
    const bool filtered = filter != Filter::None && filter != Filter::Nearest;
    const bool oneBit = b.PixelFormat() == TPixelFormat::Bilevel1;
    if (!filtered && oneBit) {
        const int w0 = b.Width(), h0 = b.Height();
        return Remap(b, width, height, [=](int x, int y) {
            return std::pair{int(int64_t(x) * w0 / width), int(int64_t(y) * h0 / height)};
        });
    }
    if (oneBit && !To24Bit(b))
        return false;
    if (!ResizeBitmap(b, width, height, filtered))
        return false;
    return oneBit ? ToBilevel(TImageBitmap(b), b) : true;
}

bool Gray(TImageBitmap& b)
{
    if (!IsRgb(b))
        return false;
    ForEachPixel(b, [](uint8_t& r, uint8_t& g, uint8_t& bl) {
        const uint8_t p[3] = {bl, g, r};
        r = g = bl = uint8_t(Luma(p));
    });
    return true;
}

bool Negative(TImageBitmap& b)
{
    if (b.Empty())
        return false;
    if (b.PixelFormat() == TPixelFormat::Bilevel1 || b.PixelFormat() == TPixelFormat::Rgb24 ||
        b.PixelFormat() == TPixelFormat::Gray8) {
        for (int y = 0; y < b.Height(); ++y) {
            uint8_t* p = b.ScanLine(y);
            for (size_t i = 0; i < b.RowBytes(); ++i)
                p[i] = uint8_t(~p[i]);
        }
        return true;
    }
    return false;
}

bool AutoEqualize(TImageBitmap& b)
{
    if (!IsRgb(b))
        return false;
    // Histogram equalisation of each channel.
    for (int c = 0; c < 3; ++c) {
        uint64_t hist[256] = {};
        for (int y = 0; y < b.Height(); ++y) {
            const uint8_t* p = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x)
                ++hist[p[3 * x + c]];
        }
        const uint64_t total = uint64_t(b.Width()) * b.Height();
        uint64_t first = 0;
        for (int i = 0; i < 256 && !first; ++i)
            first = hist[i];
        uint8_t map[256];
        uint64_t acc = 0;
        for (int i = 0; i < 256; ++i) {
            acc += hist[i];
            map[i] = total > first ? uint8_t((acc - std::min(acc, first)) * 255 / (total - first)) : uint8_t(i);
        }
        for (int y = 0; y < b.Height(); ++y) {
            uint8_t* p = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x)
                p[3 * x + c] = map[p[3 * x + c]];
        }
    }
    return true;
}

bool To24Bit(TImageBitmap& b)
{
    if (b.PixelFormat() == TPixelFormat::Rgb24)
        return true;
    TImageBitmap out;
    if (!ToRgb24(b, out))
        return false;
    b = std::move(out);
    return true;
}

bool SplitRgb(const TImageBitmap& b, std::array<TImageBitmap, 3>& out) { return GreyChannels(b, out, false); }
bool SplitHsv(const TImageBitmap& b, std::array<TImageBitmap, 3>& out) { return GreyChannels(b, out, true); }

std::string EffectTitle(Effect e)
{
    static const char* titles[kEffectCount] = {"Equalize", "Contrast", "RGB", "Hue/Saturation/Value",
                                               "Hue/Saturation/Luminosity", "Bump map", "Lens", "Wave",
                                               "Morphing filters", "User filters"};
    return titles[int(e)];
}

const std::vector<EffectControl>& EffectControls(Effect e)
{
    static const std::vector<EffectControl> table[kEffectCount] = {
        {{"Lowest output level", 0, 255, 0}, {"Highest output level", 0, 255, 255}},
        {{"Contrast", -100, 100, 0}, {"Brightness", -100, 100, 0}},
        {{"Red", -255, 255, 0}, {"Green", -255, 255, 0}, {"Blue", -255, 255, 0}},
        {{"Hue", -180, 180, 0}, {"Saturation", -100, 100, 0}, {"Value", -100, 100, 0}},
        {{"Hue", -180, 180, 0}, {"Saturation", -100, 100, 0}, {"Luminosity", -100, 100, 0}},
        {{"Light direction (degrees)", 0, 359, 135}, {"Depth", 1, 20, 4}, {"Blend with image (%)", 0, 100, 50}},
        {{"Refraction (%)", 100, 400, 170}, {"Radius (% of the image)", 10, 100, 80}},
        {{"Amplitude", 0, 100, 6}, {"Wavelength", 2, 400, 40}, {"Phase (degrees)", 0, 359, 0}, {"Horizontal waves", 0, 1, 1}},
        {{"Operation: 0 erode, 1 dilate, 2 open, 3 close", 0, 3, 0}, {"Window size", 3, 15, 3}},
        {{"k11", -20, 20, 0}, {"k12", -20, 20, -1}, {"k13", -20, 20, 0},
         {"k21", -20, 20, -1}, {"k22", -20, 20, 5}, {"k23", -20, 20, -1},
         {"k31", -20, 20, 0}, {"k32", -20, 20, -1}, {"k33", -20, 20, 0},
         {"Divisor", 1, 100, 1}, {"Bias", -255, 255, 0}},
    };
    return table[int(e)];
}

bool ApplyEffect(Effect e, const std::vector<int>& v, TImageBitmap& b)
{
    if (!IsRgb(b) || v.size() != EffectControls(e).size())
        return false;
    switch (e) {
    case Effect::Equalize: {
        if (!AutoEqualize(b))
            return false;
        const int lo = std::min(v[0], v[1]), hi = std::max(v[0], v[1]);
        ForEachPixel(b, [&](uint8_t& r, uint8_t& g, uint8_t& bl) {
            for (uint8_t* p : {&r, &g, &bl})
                *p = uint8_t(lo + *p * (hi - lo) / 255);
        });
        return true;
    }
    case Effect::Contrast: {
        const double f = std::pow((100.0 + v[0]) / 100.0, 2.0), add = v[1] * 255.0 / 100.0;
        ForEachPixel(b, [&](uint8_t& r, uint8_t& g, uint8_t& bl) {
            for (uint8_t* p : {&r, &g, &bl})
                *p = Clamp8((*p - 128.0) * f + 128.0 + add);
        });
        return true;
    }
    case Effect::Rgb:
        ForEachPixel(b, [&](uint8_t& r, uint8_t& g, uint8_t& bl) {
            r = Clamp8i(r + v[0]); g = Clamp8i(g + v[1]); bl = Clamp8i(bl + v[2]);
        });
        return true;
    case Effect::Hsv:
    case Effect::Hsl: {
        const bool hsv = e == Effect::Hsv;
        ForEachPixel(b, [&](uint8_t& r, uint8_t& g, uint8_t& bl) {
            double h, s, x;
            hsv ? RgbToHsv(r, g, bl, h, s, x) : RgbToHsl(r, g, bl, h, s, x);
            h += v[0];
            s = std::clamp(s * (1 + v[1] / 100.0), 0.0, 1.0);
            x = std::clamp(v[2] >= 0 ? x + (1 - x) * v[2] / 100.0 : x * (1 + v[2] / 100.0), 0.0, 1.0);
            hsv ? HsvToRgb(h, s, x, r, g, bl) : HslToRgb(h, s, x, r, g, bl);
        });
        return true;
    }
    case Effect::BumpMap: {
        // Lights the image as a relief whose height is its brightness.
        const TImageBitmap src = b;
        const double a = v[0] * std::numbers::pi / 180.0, lx = std::cos(a), ly = -std::sin(a);
        const double blend = v[2] / 100.0;
        for (int y = 0; y < b.Height(); ++y) {
            uint8_t* d = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x) {
                const double gx = Luma(At(src, x + 1, y)) - Luma(At(src, x - 1, y));
                const double gy = Luma(At(src, x, y + 1)) - Luma(At(src, x, y - 1));
                const double shade = 128.0 - v[1] * (gx * lx + gy * ly) / 2.0;
                for (int c = 0; c < 3; ++c)
                    d[3 * x + c] = Clamp8(shade * (1 - blend) + shade / 128.0 * d[3 * x + c] * blend);
            }
        }
        return true;
    }
    case Effect::Lens: {
        const double cx = b.Width() / 2.0, cy = b.Height() / 2.0;
        const double radius = std::max(1.0, std::min(cx, cy) * v[1] / 100.0), power = v[0] / 100.0;
        return Displace(b, [&](int x, int y) {
            const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
            if (d >= radius || d == 0)
                return std::pair{double(x), double(y)};
            const double k = std::pow(d / radius, power) * radius / d;
            return std::pair{cx + dx * k, cy + dy * k};
        });
    }
    case Effect::Wave: {
        const double amp = v[0], len = std::max(2, v[1]), phase = v[2] * std::numbers::pi / 180.0;
        const bool horizontal = v[3] != 0;
        return Displace(b, [&](int x, int y) {
            if (horizontal)
                return std::pair{x + amp * std::sin(2 * std::numbers::pi * y / len + phase), double(y)};
            return std::pair{double(x), y + amp * std::sin(2 * std::numbers::pi * x / len + phase)};
        });
    }
    case Effect::Morph: return Morph(b, v[0], v[1] | 1);
    case Effect::UserFilter: {
        const TImageBitmap src = b;
        const int div = std::max(1, v[9]);
        for (int y = 0; y < b.Height(); ++y) {
            uint8_t* d = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int k = 0; k < 9; ++k)
                        sum += v[k] * At(src, x + k % 3 - 1, y + k / 3 - 1)[c];
                    d[3 * x + c] = Clamp8i(sum / div + v[10]);
                }
        }
        return true;
    }
    }
    return false;
}

} // namespace vt::editor::ops
