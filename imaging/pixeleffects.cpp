#include "pixeleffects.h"
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace vt::imaging {

namespace {

constexpr double kFailed = std::numeric_limits<double>::quiet_NaN();

// A formula's result replaces |v| only when it could be computed: a division
// by zero yields kFailed and an overflow infinity, and both keep the old value.
inline void Set(double& v, double result)
{
    if (std::isfinite(result))
        v = result;
}

inline double Div(double a, double b) { return b == 0.0 ? kFailed : a / b; }

struct Channels {
    double r, g, b;
};

// ClampByte without the library call: adding and taking away 1.5 x 2^52
// rounds to the nearest integer, halves to even, in the default rounding
// mode, exactly as nearbyint does.
constexpr double kRound = 6755399441055744.0;

inline double RoundEven(double v)
{
    return std::abs(v) < kRound / 3.0 ? (v + kRound) - kRound : std::nearbyint(v);
}

inline uint8_t ToChannel(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return uint8_t((v + kRound) - kRound);
}

// --- Channel effects: new R, G, B from the old ones, each formula using the
// new values computed before it.

struct Heat {
    double d; // 1 / depth
    void operator()(Channels& c) const
    {
        double r = c.r, g = c.g, b = c.b;
        Set(r, std::abs(Div(128.0 * c.r * c.r, c.g + c.b + 10.0)));
        Set(b, std::abs(Div(128.0 * c.b * c.b, r + c.g + 10.0)));
        Set(g, std::abs(Div(128.0 * c.g * c.g, b + r + 10.0)));
        constexpr double kWrap = 32767.0;
        while (r > kWrap || g > kWrap || b > kWrap) {
            if (r > kWrap)
                r -= kWrap;
            else if (g > kWrap)
                g -= kWrap;
            else
                b -= kWrap;
        }
        Set(r, r * d);
        Set(g, g * d);
        Set(b, b * d);
        c = {r, g, b};
    }
};

struct Night {
    double d;
    void operator()(Channels& c) const
    {
        Set(c.r, Div(c.r * c.r / 256.0, d));
        Set(c.g, Div(c.g * c.g / 256.0, d));
        Set(c.b, Div(c.b * c.b / 256.0, d));
    }
};

struct Ice {
    double d; // depth + 0.5
    void operator()(Channels& c) const
    {
        Set(c.r, d * std::abs(1.5 * (c.r - c.g - c.b)));
        Set(c.g, d * std::abs(1.5 * (c.g - c.b - c.r)));
        Set(c.b, d * std::abs(1.5 * (c.b - c.r - c.g)));
    }
};

struct Aqua {
    double d;
    void operator()(Channels& c) const
    {
        Set(c.r, Div((c.g - c.b) * (c.g - c.b) / 125.0, d));
        Set(c.g, Div((c.r - c.b) * (c.r - c.b) / 125.0, d));
        Set(c.b, Div((c.r - c.g) * (c.r - c.g) / 125.0, d));
    }
};

struct Strange {
    double d;
    static double Curve(double ratio) { return std::abs(std::sin(std::atan(ratio)) * 125.0 + 20.0); }
    void operator()(Channels& c) const
    {
        if (c.g == 0.0 || c.b == 0.0)
            c.g = c.b = 1.0;
        Set(c.r, Div(Curve(Div(c.g, c.b)), d));
        Set(c.g, Div(Curve(Div(c.r, c.b)), d));
        Set(c.b, Div(Curve(Div(c.r, c.g)), d));
    }
};

struct Darkness {
    double d;
    void operator()(Channels& c) const
    {
        Set(c.r, std::abs(c.r - 64.0 * d));
        Set(c.g, std::abs(c.r - 64.0 * d));
        Set(c.b, std::abs(c.r - 64.0 * d));
    }
};

struct Africa {
    double d;
    void operator()(Channels& c) const
    {
        Set(c.r, std::abs(Div(c.g * c.b / 256.0, d)));
        Set(c.g, std::abs(Div(c.r * c.b / 256.0, d)));
        Set(c.b, std::abs(Div(c.g * c.r / 256.0, d)));
    }
};

struct Comic {
    double d;
    void operator()(Channels& c) const
    {
        Set(c.r, Div(std::abs((c.r + 2.0 * c.g - c.b) * c.r) / 256.0, d));
        Set(c.g, Div(std::abs(c.r * (c.r + 2.0 * c.b - c.g)) / 256.0, d));
        Set(c.b, Div(std::abs(c.g * (c.r + 2.0 * c.b - c.g)) / 256.0, d));
        const double mean = (double(ToChannel(c.r)) + ToChannel(c.g) + ToChannel(c.b)) / 3.0;
        c = {mean, mean, mean};
    }
};

struct BlackAndWhite {
    double limit; // 150 x depth
    void operator()(Channels& c) const
    {
        const double v = c.r < limit && c.g < limit && c.b < limit ? 0.0 : 255.0;
        c = {v, v, v};
    }
};

// Rows are stored blue, green, red.
template <typename Effect>
void ChannelRows(const TImageBitmap& source, TImageBitmap& target, const Effect& effect, int32_t y0, int32_t y1,
                 const std::function<bool(int32_t)>& rowDone)
{
    const int32_t w = source.Width();
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* in = source.ScanLine(y);
        uint8_t* out = target.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            Channels c{double(in[3 * x + 2]), double(in[3 * x + 1]), double(in[3 * x])};
            effect(c);
            out[3 * x] = ToChannel(c.b);
            out[3 * x + 1] = ToChannel(c.g);
            out[3 * x + 2] = ToChannel(c.r);
        }
        if (!rowDone(y))
            return;
    }
}

// Effects whose result depends on fewer inputs than all three channels run
// through a table of every possible result, computed with the same formulas:
// Night works on each channel alone, Darkness on red alone, and Aqua,
// Strange and Africa on green and blue alone.
enum class TableKey { PerChannel, Red, GreenBlue };

struct Table {
    TableKey key;
    std::vector<uint8_t> bgr; // 3 bytes an entry: blue, green, red
};

template <typename Effect>
Table MakeTable(const Effect& effect, TableKey key)
{
    Table t{key, {}};
    const int entries = key == TableKey::GreenBlue ? 65536 : 256;
    t.bgr.resize(size_t(entries) * 3);
    for (int i = 0; i < entries; ++i) {
        Channels c{0, 0, 0};
        if (key == TableKey::PerChannel)
            c = {double(i), double(i), double(i)};
        else if (key == TableKey::Red)
            c.r = i;
        else
            c = {0, double(i >> 8), double(i & 255)};
        effect(c);
        t.bgr[3 * size_t(i)] = ToChannel(c.b);
        t.bgr[3 * size_t(i) + 1] = ToChannel(c.g);
        t.bgr[3 * size_t(i) + 2] = ToChannel(c.r);
    }
    return t;
}

void TableRows(const TImageBitmap& source, TImageBitmap& target, const Table& t, int32_t y0, int32_t y1,
               const std::function<bool(int32_t)>& rowDone)
{
    const int32_t w = source.Width();
    const uint8_t* lut = t.bgr.data();
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* in = source.ScanLine(y);
        uint8_t* out = target.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = in + 3 * x;
            uint8_t* q = out + 3 * x;
            switch (t.key) {
            case TableKey::PerChannel:
                q[0] = lut[3 * p[0]];
                q[1] = lut[3 * p[1] + 1];
                q[2] = lut[3 * p[2] + 2];
                break;
            case TableKey::Red: {
                const uint8_t* e = lut + 3 * p[2];
                q[0] = e[0], q[1] = e[1], q[2] = e[2];
                break;
            }
            case TableKey::GreenBlue: {
                const uint8_t* e = lut + 3 * ((size_t(p[1]) << 8) | p[0]);
                q[0] = e[0], q[1] = e[1], q[2] = e[2];
                break;
            }
            }
        }
        if (!rowDone(y))
            return;
    }
}

// --- Neighbour effects on whole colour values.

inline int64_t Colour(const uint8_t* p) { return int64_t(p[2]) | (int64_t(p[1]) << 8) | (int64_t(p[0]) << 16); }

// The colour at (x, y), or -1 outside the picture.
inline int64_t At(const TImageBitmap& s, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height())
        return -1;
    return Colour(s.ScanLine(y) + 3 * x);
}

// Writes |v| rounded to a 32-bit integer; its low 24 bits are the colour
// (red lowest). A value beyond 32 bits overflows and the pixel is kept.
inline void PutColour(uint8_t* p, double v)
{
    if (!(std::abs(v) < 4294967296.0)) // also false for NaN
        return;
    const double rounded = RoundEven(v);
    if (rounded < double(INT32_MIN) || rounded > double(INT32_MAX))
        return;
    const uint32_t c = uint32_t(int32_t(rounded));
    p[0] = uint8_t(c >> 16);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c);
}

void RectsRows(const TImageBitmap& s, TImageBitmap& t, double d, int32_t y0, int32_t y1,
               const std::function<bool(int32_t)>& rowDone)
{
    const int32_t w = s.Width(), h = s.Height();
    auto pixel = [&](int32_t x, int32_t y, int64_t centre, int64_t around) {
        PutColour(t.ScanLine(y) + 3 * x, d * std::abs(double(centre)) - d * std::abs(double(around)) / 4.0);
    };
    for (int32_t y = y0; y < y1; ++y) {
        const bool inner = y > 0 && y < h - 1;
        for (int32_t x = 0; x < w; ++x) {
            if (inner && x > 0 && x < w - 1) {
                // Every neighbour inside the picture: read the rows directly.
                const uint8_t* up = s.ScanLine(y - 1);
                const uint8_t* row = s.ScanLine(y);
                const uint8_t* down = s.ScanLine(y + 1);
                for (; x < w - 1; ++x) {
                    const int64_t around =
                        Colour(row + 3 * (x + 1)) + Colour(row + 3 * (x - 1)) + Colour(down + 3 * x) + Colour(up + 3 * x);
                    pixel(x, y, Colour(row + 3 * x), around);
                }
            }
            if (x < w)
                pixel(x, y, At(s, x, y), At(s, x + 1, y) + At(s, x - 1, y) + At(s, x, y + 1) + At(s, x, y - 1));
        }
        if (!rowDone(y))
            return;
    }
}

void CrazyLinesRows(const TImageBitmap& s, TImageBitmap& t, double d, int32_t y0, int32_t y1,
                    const std::function<bool(int32_t)>& rowDone)
{
    const int32_t w = s.Width(), h = s.Height();
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* out = t.ScanLine(y);
        const bool inner = y > 0 && y < h - 1;
        for (int32_t x = 0; x < w; ++x) {
            int64_t sum = 0;
            if (inner && x > 0 && x < w - 1) {
                const uint8_t* up = s.ScanLine(y - 1) + 3 * x;
                const uint8_t* row = s.ScanLine(y) + 3 * x;
                const uint8_t* down = s.ScanLine(y + 1) + 3 * x;
                sum = Colour(up - 3) + Colour(up) + Colour(up + 3) + Colour(row - 3) + Colour(row + 3) +
                      Colour(down - 3) + Colour(down) + Colour(down + 3);
            } else {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx != 0 || dy != 0)
                            sum += At(s, x + dx, y + dy);
            }
            PutColour(out + 3 * x, Div(double(sum) / 8.0, d));
        }
        if (!rowDone(y))
            return;
    }
}

// Wave: the pixel at (x, y) moves to row d x (y - 3 + 6 sin x), rounded;
// rows outside the picture are dropped and a later source row overwrites an
// earlier one that lands on the same pixel. A band of target rows is filled
// from the source rows that can reach it, in source order, so every band
// writes exactly what a single top-to-bottom pass would.
void WaveBand(const TImageBitmap& s, TImageBitmap& t, double d, const std::vector<double>& shift, int32_t a, int32_t b,
              const std::function<bool(int32_t)>& rowDone)
{
    const int32_t h = s.Height();
    // Shift + y ranges over y - 9 ... y + 3; a row lands in [a, b) only when
    // d (y + shift) lies in [a - 1, b].
    double lo, hi;
    if (d > 0) {
        lo = (a - 1) / d - 3.0;
        hi = b / d + 9.0;
    } else {
        lo = b / d - 3.0;
        hi = (a - 1) / d + 9.0;
    }
    // Clamped before conversion: a tiny depth sends the bounds far away.
    const int32_t yLo = int32_t(std::clamp(std::floor(lo) - 1.0, 0.0, double(h)));
    const int32_t yHi = int32_t(std::clamp(std::ceil(hi) + 1.0, -1.0, double(h - 1)));
    for (int32_t y = yLo; y <= yHi; ++y) {
        const uint8_t* in = s.ScanLine(y);
        for (int32_t x = 0; x < s.Width(); ++x) {
            const double row = RoundEven(d * (y + shift[size_t(x)]));
            if (row >= a && row < b) {
                uint8_t* out = t.ScanLine(int32_t(row)) + 3 * x;
                out[0] = in[3 * x];
                out[1] = in[3 * x + 1];
                out[2] = in[3 * x + 2];
            }
        }
        if (!rowDone(y))
            return;
    }
}

} // namespace

bool IsPixelEffect(int code)
{
    return (code >= kPixelHeat && code <= kPixelAfrica) || (code >= kPixelRects && code <= kPixelBlackAndWhite) ||
           code == kPixelWave;
}

bool RunPixelEffect(const TImageBitmap& source, TImageBitmap& target, int code, double depth,
                    const TPixelProgress& progress)
{
    if (source.Empty() || source.PixelFormat() != TPixelFormat::Rgb24 || target.PixelFormat() != TPixelFormat::Rgb24 ||
        target.Width() != source.Width() || target.Height() != source.Height())
        return false;
    if (depth == 0.0 || !std::isfinite(depth) || !IsPixelEffect(code))
        return true;

    const int32_t h = source.Height();
    const bool wave = code == kPixelWave;
    const int32_t total = wave ? 2 * h : h;
    std::atomic<bool> stop{false};
    const auto bands = detail::Bands(h);
    // A table pays for itself once the picture has more pixels than it has
    // entries; smaller pictures are computed pixel by pixel.
    const bool big = uint64_t(source.Width()) * uint64_t(h) > 2 * 65536;
    Table table{TableKey::PerChannel, {}};
    switch (code) {
    case kPixelNight: table = MakeTable(Night{depth}, TableKey::PerChannel); break;
    case kPixelDarkness: table = MakeTable(Darkness{depth}, TableKey::Red); break;
    case kPixelAqua:
        if (big)
            table = MakeTable(Aqua{depth}, TableKey::GreenBlue);
        break;
    case kPixelStrange:
        if (big)
            table = MakeTable(Strange{depth}, TableKey::GreenBlue);
        break;
    case kPixelAfrica:
        if (big)
            table = MakeTable(Africa{depth}, TableKey::GreenBlue);
        break;
    default: break;
    }
    const int32_t bandCount = int32_t(bands.size() - 1);

    // The first band runs on the calling thread and reports for all of them:
    // the others move at about the same pace.
    auto body = [&](int32_t y0, int32_t y1) {
        const bool reporter = y0 == 0;
        auto rowDone = [&, y0, reporter](int32_t y) {
            if (stop.load(std::memory_order_relaxed))
                return false;
            if (reporter && progress) {
                const int64_t done = int64_t(y - y0 + 1) * bandCount;
                if (!progress(int32_t(std::min<int64_t>(done, h)) + (wave ? h : 0), total)) {
                    stop = true;
                    return false;
                }
            }
            return true;
        };
        if (!table.bgr.empty()) {
            TableRows(source, target, table, y0, y1, rowDone);
            return;
        }
        switch (code) {
        case kPixelHeat: ChannelRows(source, target, Heat{1.0 / depth}, y0, y1, rowDone); break;
        case kPixelNight: ChannelRows(source, target, Night{depth}, y0, y1, rowDone); break;
        case kPixelIce: ChannelRows(source, target, Ice{depth + 0.5}, y0, y1, rowDone); break;
        case kPixelAqua: ChannelRows(source, target, Aqua{depth}, y0, y1, rowDone); break;
        case kPixelStrange: ChannelRows(source, target, Strange{depth}, y0, y1, rowDone); break;
        case kPixelDarkness: ChannelRows(source, target, Darkness{depth}, y0, y1, rowDone); break;
        case kPixelAfrica: ChannelRows(source, target, Africa{depth}, y0, y1, rowDone); break;
        case kPixelComic: ChannelRows(source, target, Comic{depth}, y0, y1, rowDone); break;
        case kPixelBlackAndWhite: ChannelRows(source, target, BlackAndWhite{150.0 * depth}, y0, y1, rowDone); break;
        case kPixelRects: RectsRows(source, target, depth, y0, y1, rowDone); break;
        case kPixelCrazyLines: CrazyLinesRows(source, target, depth, y0, y1, rowDone); break;
        default: break;
        }
    };

    if (wave) {
        std::vector<double> shift(size_t(source.Width()));
        for (size_t x = 0; x < shift.size(); ++x)
            shift[x] = -3.0 + 6.0 * std::sin(double(x));
        if (progress && !progress(h, total)) // the first pass only reads
            return false;
        detail::RunBands(bands, [&](int32_t a, int32_t b) {
            const bool reporter = a == 0;
            int32_t seen = 0;
            WaveBand(source, target, depth, shift, a, b, [&](int32_t) {
                if (stop.load(std::memory_order_relaxed))
                    return false;
                ++seen;
                if (reporter && progress && !progress(h + std::min(seen, h), total)) {
                    stop = true;
                    return false;
                }
                return true;
            });
        });
    } else {
        detail::RunBands(bands, body);
    }
    return !stop.load();
}

bool PixelEffect(TImageBitmap& bitmap, int code, double depth)
{
    if (bitmap.Empty() || bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    try {
        const TImageBitmap source = bitmap;
        return RunPixelEffect(source, bitmap, code, depth);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace vt::imaging
