/*
 * Draws shapes, lines, fills and pictures straight into the scan lines of one bitmap in the Rgb24,
 * Gray8 or Bilevel1 format, converting each colour to the bitmap's own storage. Every write goes
 * through FillSpan or SetPixel; FillSpan clips to the image, reports the span to the optional
 * BlockRecorder before any byte changes, and grows a half-open dirty box. TakeDirty hands that box
 * over and resets it. Hatched brushes and DrawTransparent report whole spans or rows once, then
 * mute the recorder while they write the pixels inside them.
 */
#include "paintcanvas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vt::editor {

namespace {

// The weights sum to 256, so white (255,255,255) gives 255*256>>8 = 255 and grey keeps its level.
uint8_t Luma(TRGB c) { return uint8_t((c.r * 77 + c.g * 150 + c.b * 29) >> 8); }
// A channel sum of 384 or more counts as white; (128,128,128) is white and (127,128,128) is black.
bool White(TRGB c) { return int(c.r) + int(c.g) + int(c.b) >= 3 * 128; }

// The columns [a, b) of row y inside the ellipse in the box (l, t, r, b):
// the pixels whose centres lie on or inside it.
bool EllipseSpan(int l, int t, int r, int btm, int y, int& a, int& b)
{
    if (r <= l || btm <= t || y < t || y >= btm)
        return false;
    // Example: box (0,0)-(4,4) gives cx = cy = rx = ry = 2. Row 0: yy = -0.75, half ≈ 1.32, so the
    // span is [1,3); row 1: yy = -0.25, half ≈ 1.94, so the span is [0,4).
    const double cx = (l + r) / 2.0, cy = (t + btm) / 2.0, rx = (r - l) / 2.0, ry = (btm - t) / 2.0;
    const double yy = (y + 0.5 - cy) / ry;
    if (std::abs(yy) > 1.0)
        return false;
    const double half = rx * std::sqrt(std::max(0.0, 1.0 - yy * yy));
    a = int(std::ceil(cx - half - 0.5));
    b = int(std::floor(cx + half - 0.5)) + 1;
    return b > a;
}

} // namespace

// Width, height and format are read once here and never again. The dirty box starts inverted, so
// TakeDirty reports nothing until a span is written.
PaintCanvas::PaintCanvas(TImageBitmap& bitmap, BlockRecorder* recorder)
    : b_(bitmap), rec_(recorder), w_(bitmap.Width()), h_(bitmap.Height()), format_(bitmap.PixelFormat()),
      dl_(INT_MAX), dt_(INT_MAX), dr_(INT_MIN), db_(INT_MIN)
{
}

bool PaintCanvas::Supports(TPixelFormat f)
{
    return f == TPixelFormat::Rgb24 || f == TPixelFormat::Gray8 || f == TPixelFormat::Bilevel1;
}

TRGB PaintCanvas::Pixel(int x, int y) const
{
    // Outside the image it returns a default TRGB rather than reading memory.
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return {};
    const uint8_t* row = b_.ScanLine(y);
    switch (format_) {
    case TPixelFormat::Rgb24: return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case TPixelFormat::Gray8: return MakeRGB(row[x], row[x], row[x]);
    case TPixelFormat::Bilevel1: {
        // Bit 7 of each byte is the leftmost pixel: x = 10 is byte 1, shifted right by 5.
        const uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        return MakeRGB(v, v, v);
    }
    default: return b_.PixelRGB(x, y);
    }
}

void PaintCanvas::FillSpan(int y, int x0, int x1, TRGB c)
{
    if (y < 0 || y >= h_)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, w_);
    if (x0 >= x1)
        return;
    // The recorder sees the clipped span before the bytes change.
    if (rec_)
        rec_->Touch(y, x0, x1);
    uint8_t* row = b_.ScanLine(y);
    switch (format_) {
    case TPixelFormat::Rgb24: {
        uint8_t* p = row + 3 * size_t(x0);
        const size_t n = 3 * size_t(x1 - x0);
        // A grey colour has equal bytes, so one memset fills the whole run.
        if (c.b == c.g && c.g == c.r) {
            std::memset(p, c.r, n);
        } else {
            // One pixel, then the filled part copied onto the rest, doubling.
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            // Each copy doubles the filled part or finishes it. For 5 pixels (n = 15): 3 bytes are
            // copied to reach 6, then 6 to reach 12, then 3 to reach 15. Source and destination
            // never overlap because k never exceeds done.
            for (size_t done = 3; done < n;) {
                const size_t k = std::min(done, n - done);
                std::memcpy(p + done, p, k);
                done += k;
            }
        }
        break;
    }
    case TPixelFormat::Gray8: std::memset(row + x0, Luma(c), size_t(x1 - x0)); break;
    case TPixelFormat::Bilevel1: {
        const bool white = White(c);
        for (int x = x0; x < x1; ++x) {
            const uint8_t m = uint8_t(0x80 >> (x & 7));
            row[x >> 3] = white ? uint8_t(row[x >> 3] | m) : uint8_t(row[x >> 3] & ~m);
        }
        break;
    }
    default: return;
    }
    // The dirty box is half-open: right and bottom are one past the last written pixel.
    dl_ = std::min(dl_, x0);
    dr_ = std::max(dr_, x1);
    dt_ = std::min(dt_, y);
    db_ = std::max(db_, y + 1);
}

void PaintCanvas::FillRect(int left, int top, int right, int bottom, TRGB c)
{
    // Rows are clipped here; FillSpan clips the columns.
    for (int y = std::max(top, 0); y < std::min(bottom, h_); ++y)
        FillSpan(y, left, right, c);
}

void PaintCanvas::Line(int x0, int y0, int x1, int y1, TRGB c)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    // The loop stops on reaching (x1, y1) before drawing it, so the end pixel is left unset and a
    // zero-length line draws nothing.
    while (x != x1 || y != y1) {
        SetPixel(x, y, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void PaintCanvas::Disc(int cx, int cy, int d, TRGB c)
{
    // The disc's box is d wide from cx - d/2. For d = 5 it covers [cx-2, cx+3); for d = 4 it
    // covers [cx-2, cx+2).
    const int l = cx - d / 2, t = cy - d / 2;
    for (int y = t; y < t + d; ++y) {
        int a = 0, b = 0;
        if (EllipseSpan(l, t, l + d, t + d, y, a, b))
            FillSpan(y, a, b, c);
    }
}

void PaintCanvas::WideLine(int x0, int y0, int x1, int y1, int width, TRGB c)
{
    if (width <= 1) {
        Line(x0, y0, x1, y1, c);
        return;
    }
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    // Unlike Line, a dot is also drawn at the end point, because the break test comes after the
    // Disc.
    for (;;) {
        // Far outside the image a dot draws nothing; skip its rows.
        if (x + width >= 0 && y + width >= 0 && x - width < w_ && y - width < h_)
            Disc(x, y, width, c);
        if (x == x1 && y == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

bool PaintCanvas::Hatch(FillStyle fill, int x, int y)
{
    // Each hatch repeats every 8 pixels. f marks the diagonals where x - y is a multiple of 8, b
    // those where x + y is. The & 7 mask also wraps negative coordinates into 0..7.
    const bool h = (y & 7) == 0, v = (x & 7) == 0, f = ((x - y) & 7) == 0, b = ((x + y) & 7) == 0;
    switch (fill) {
    case FillStyle::Solid: return true;
    case FillStyle::None: return false;
    case FillStyle::Horizontal: return h;
    case FillStyle::Vertical: return v;
    case FillStyle::FDiagonal: return f;
    case FillStyle::BDiagonal: return b;
    case FillStyle::Cross: return h || v;
    case FillStyle::DiagCross: return f || b;
    }
    return false;
}

void PaintCanvas::BrushSpan(int y, int x0, int x1, FillStyle fill, TRGB brush)
{
    if (fill == FillStyle::None)
        return;
    if (fill == FillStyle::Solid) {
        FillSpan(y, x0, x1, brush);
        return;
    }
    // Hatch lines: the span is announced once, then only its hatch pixels
    // are written, in runs.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, w_);
    if (y < 0 || y >= h_ || x0 >= x1)
        return;
    if (rec_)
        rec_->Touch(y, x0, x1);
    // The recorder is muted so the many FillSpan runs below do not report again. The dirty box
    // still grows through FillSpan.
    BlockRecorder* keep = rec_;
    rec_ = nullptr;
    for (int x = x0; x < x1;) {
        if (!Hatch(fill, x, y)) {
            ++x;
            continue;
        }
        int e = x + 1;
        while (e < x1 && Hatch(fill, e, y))
            ++e;
        FillSpan(y, x, e, brush);
        x = e;
    }
    rec_ = keep;
}

void PaintCanvas::Rectangle(int l, int t, int r, int b, int pw, TRGB pen, FillStyle fill, TRGB brush)
{
    // Corners given in either order are normalised. Right and bottom are exclusive, and a pen
    // width under 1 becomes 1.
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    pw = std::max(1, pw);
    for (int y = std::max(t, 0); y < std::min(b, h_); ++y) {
        // Rows within pw of the top or bottom, and boxes too narrow for an interior, are all pen.
        // Example: l = 0, r = 10, pw = 2 gives pen [0,2), brush [2,8), pen [8,10).
        if (y < t + pw || y >= b - pw || r - l <= 2 * pw) {
            FillSpan(y, l, r, pen);
            continue;
        }
        FillSpan(y, l, l + pw, pen);
        BrushSpan(y, l + pw, r - pw, fill, brush);
        FillSpan(y, r - pw, r, pen);
    }
}

void PaintCanvas::Ellipse(int l, int t, int r, int b, int pw, TRGB pen, FillStyle fill, TRGB brush)
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    pw = std::max(1, pw);
    for (int y = std::max(t, 0); y < std::min(b, h_); ++y) {
        int oa = 0, ob = 0, ia = 0, ib = 0;
        if (!EllipseSpan(l, t, r, b, y, oa, ob))
            continue;
        // The interior is the ellipse inset by pw on every side. Rows that miss it, near the top
        // and bottom, are all pen.
        if (!EllipseSpan(l + pw, t + pw, r - pw, b - pw, y, ia, ib)) {
            FillSpan(y, oa, ob, pen);
            continue;
        }
        FillSpan(y, oa, ia, pen);
        BrushSpan(y, ia, ib, fill, brush);
        FillSpan(y, ib, ob, pen);
    }
}

namespace {

// Whether a pixel belongs to the filled area: its colour is within the
// tolerance (largest channel difference) of the clicked pixel's, and, when
// the fill colour itself would match, it was not filled already.
struct Seen {
    // One bit per pixel, at index y * width + x, packed 64 to a word.
    std::vector<uint64_t> bits;
    size_t width = 0;
    bool Has(int x, int y) const
    {
        const size_t i = size_t(y) * width + size_t(x);
        return (bits[i >> 6] >> (i & 63)) & 1;
    }
    void Mark(int y, int a, int b)
    {
        // Marks the inclusive columns a..b, matching the run bounds ScanlineFill uses.
        for (int x = a; x <= b; ++x) {
            const size_t i = size_t(y) * width + size_t(x);
            bits[i >> 6] |= uint64_t(1) << (i & 63);
        }
    }
};

struct Rgb24Match {
    int tb, tg, tr, tol;
    bool operator()(const uint8_t* row, int x) const
    {
        // The bytes are in b, g, r order, as FillSpan writes them; tolerance 0 takes an exact
        // comparison.
        const uint8_t* p = row + 3 * size_t(x);
        if (tol == 0)
            return p[0] == tb && p[1] == tg && p[2] == tr;
        return std::abs(p[0] - tb) <= tol && std::abs(p[1] - tg) <= tol && std::abs(p[2] - tr) <= tol;
    }
};

struct Gray8Match {
    int t, tol;
    bool operator()(const uint8_t* row, int x) const { return std::abs(row[x] - t) <= tol; }
};

struct Bilevel1Match {
    int t, tol;
    bool operator()(const uint8_t* row, int x) const
    {
        // A bit reads as 0 or 255, so target and tolerance are compared on that scale.
        const int v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        return std::abs(v - t) <= tol;
    }
};

// A scanline seed fill: each stacked segment is a run filled on row y; the
// row y + dy is searched below it, and where a new run sticks out past the
// segment's ends the row it came from is searched back (-dy) there. Every
// filled pixel stops matching, so each pixel is read a few times at most.
template <class Match, class RowOf, class FillRun>
bool ScanlineFill(int w, int h, int x0, int y0, const Match& colourMatch, Seen* seen, const RowOf& rowOf,
                  const FillRun& fillRun)
{
    // When seen is given, a pixel already filled in this pass no longer matches, even if its new
    // colour is within tolerance.
    const auto match = [&](const uint8_t* row, int x, int y) {
        return colourMatch(row, x) && !(seen && seen->Has(x, y));
    };
    struct Segment {
        int y, xl, xr, dy;
    };
    std::vector<Segment> stack;
    // Runs here are inclusive [a, b]; fillRun takes an exclusive end, hence b + 1.
    const auto fill = [&](int y, int a, int b) {
        if (seen)
            seen->Mark(y, a, b);
        fillRun(y, a, b + 1);
    };
    const auto push = [&](int y, int a, int b, int dy) {
        // Segments whose next row falls outside the image are never stacked.
        if (y + dy >= 0 && y + dy < h)
            stack.push_back({y, a, b, dy});
    };
    {
        const uint8_t* row = rowOf(y0);
        // A seed that does not match fills nothing and returns false.
        if (!match(row, x0, y0))
            return false;
        int l = x0, r = x0;
        while (l > 0 && match(row, l - 1, y0))
            --l;
        while (r + 1 < w && match(row, r + 1, y0))
            ++r;
        fill(y0, l, r);
        push(y0, l, r, 1);
        push(y0, l, r, -1);
    }
    while (!stack.empty()) {
        const Segment s = stack.back();
        stack.pop_back();
        const int y = s.y + s.dy;
        const uint8_t* row = rowOf(y);
        int x = s.xl;
        if (match(row, x, y)) {
            int l = x;
            while (l > 0 && match(row, l - 1, y))
                --l;
            int r = x;
            while (r + 1 < w && match(row, r + 1, y))
                ++r;
            fill(y, l, r);
            push(y, l, r, s.dy);
            if (l < s.xl)
                push(y, l, s.xl - 1, -s.dy);
            if (r > s.xr)
                push(y, s.xr + 1, r, -s.dy);
            // Pixel r + 1 is known not to match (or lies past the edge), so the search resumes at
            // r + 2.
            x = r + 2;
        } else {
            ++x;
        }
        while (x <= s.xr) {
            if (!match(row, x, y)) {
                ++x;
                continue;
            }
            int r = x;
            while (r + 1 < w && match(row, r + 1, y))
                ++r;
            fill(y, x, r);
            push(y, x, r, s.dy);
            if (r > s.xr)
                push(y, s.xr + 1, r, -s.dy);
            x = r + 2;
        }
    }
    return true;
}

} // namespace

bool PaintCanvas::FloodFill(int x0, int y0, TRGB colour, int tolerance)
{
    if (x0 < 0 || y0 < 0 || x0 >= w_ || y0 >= h_)
        return false;
    const TRGB target = Pixel(x0, y0);
    // Negative tolerances are treated as 0.
    tolerance = std::max(0, tolerance);
    // What the bitmap would hold after writing |colour|.
    TRGB stored = colour;
    // Gray8 and Bilevel1 store a converted colour, so the comparison must use that rather than the
    // requested colour.
    if (format_ == TPixelFormat::Gray8)
        stored = MakeRGB(Luma(colour), Luma(colour), Luma(colour));
    else if (format_ == TPixelFormat::Bilevel1)
        stored = White(colour) ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0);
    // An exact fill with the colour already there would change nothing, so it returns false
    // without scanning.
    if (tolerance == 0 && stored == target)
        return false;
    // Filled pixels that still match must be told apart from the rest.
    const bool storedMatches = std::abs(stored.b - target.b) <= tolerance &&
                               std::abs(stored.g - target.g) <= tolerance && std::abs(stored.r - target.r) <= tolerance;
    Seen seen;
    if (storedMatches) {
        seen.width = size_t(w_);
        seen.bits.assign((size_t(w_) * size_t(h_) + 63) / 64, 0);
    }
    Seen* s = storedMatches ? &seen : nullptr;
    const auto rowOf = [this](int y) -> const uint8_t* { return b_.ScanLine(y); };
    const auto fillRun = [this, colour](int y, int a, int b) { FillSpan(y, a, b, colour); };
    switch (format_) {
    case TPixelFormat::Rgb24:
        return ScanlineFill(w_, h_, x0, y0, Rgb24Match{target.b, target.g, target.r, tolerance}, s, rowOf, fillRun);
    case TPixelFormat::Gray8:
        // Gray8 and Bilevel1 pixels read back with equal channels, so the green channel stands for
        // the level.
        return ScanlineFill(w_, h_, x0, y0, Gray8Match{target.g, tolerance}, s, rowOf, fillRun);
    case TPixelFormat::Bilevel1:
        return ScanlineFill(w_, h_, x0, y0, Bilevel1Match{target.g, tolerance}, s, rowOf, fillRun);
    default: return false;
    }
}

bool PaintCanvas::ReplaceColour(TRGB from, TRGB to)
{
    bool changed = false;
    for (int y = 0; y < h_; ++y) {
        int x = 0;
        while (x < w_) {
            // Only exact colour matches are replaced. Each run of them is written with one
            // FillSpan.
            if (Pixel(x, y) != from) {
                ++x;
                continue;
            }
            int e = x + 1;
            while (e < w_ && Pixel(e, y) == from)
                ++e;
            FillSpan(y, x, e, to);
            changed = true;
            x = e;
        }
    }
    return changed;
}

void PaintCanvas::DrawTransparent(const TImageBitmap& src, int x, int y, int w, int h, TRGB transparent)
{
    // Only an Rgb24 source with a positive target size is drawn; anything else returns without
    // drawing.
    if (src.Empty() || src.PixelFormat() != TPixelFormat::Rgb24 || w <= 0 || h <= 0)
        return;
    const int x0 = std::max(x, 0), x1 = std::min(x + w, w_);
    if (x0 >= x1)
        return;
    BlockRecorder* keep = rec_;
    for (int ty = std::max(y, 0); ty < std::min(y + h, h_); ++ty) {
        // Nearest-neighbour scaling: a 10-row source stretched to h = 20 maps target row y + 5 to
        // source row 2. The 64-bit product keeps large sizes from overflowing.
        const int sy = int(int64_t(ty - y) * src.Height() / h);
        const uint8_t* s = src.ScanLine(sy);
        // Each clipped row is reported once, then the recorder is muted for the SetPixel calls and
        // restored after the row.
        if (keep)
            keep->Touch(ty, x0, x1);
        rec_ = nullptr;
        const uint8_t* a = src.HasAlpha() ? src.AlphaLine(sy) : nullptr;
        for (int tx = x0; tx < x1; ++tx) {
            const int sx = int(int64_t(tx - x) * src.Width() / w);
            const TRGB c{s[3 * sx], s[3 * sx + 1], s[3 * sx + 2]};
            // Without alpha, pixels equal to the transparent key colour are skipped and all others
            // are copied.
            if (!a) {
                if (c != transparent)
                    SetPixel(tx, ty, c);
                continue;
            }
            // Coverage blends the source over what is there (antialiased
            // glyph edges take the picture's colour, not a key colour's).
            const int k = a[sx];
            if (k == 0)
                continue;
            if (k == 255) {
                SetPixel(tx, ty, c);
                continue;
            }
            const TRGB d = Pixel(tx, ty);
            // Rounded blend: fg = 200 over bg = 0 at k = 128 gives (25600 + 127) / 255 = 100.
            const auto mix = [k](int fg, int bg) { return uint8_t((fg * k + bg * (255 - k) + 127) / 255); };
            SetPixel(tx, ty, TRGB{mix(c.b, d.b), mix(c.g, d.g), mix(c.r, d.r)});
        }
        rec_ = keep;
    }
}

SelRect PaintCanvas::TakeDirty()
{
    SelRect r;
    // Nothing written since the last call leaves the SelRect default-constructed.
    if (dr_ > dl_ && db_ > dt_)
        r = SelRect{dl_, dt_, dr_ - dl_, db_ - dt_};
    // Resetting starts a fresh box for the next batch of writes.
    dl_ = dt_ = INT_MAX;
    dr_ = db_ = INT_MIN;
    return r;
}

} // namespace vt::editor
