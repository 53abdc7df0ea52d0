/*
 * Turns a bitmap in one of several pixel formats into 32-bit ARGB, premultiplied when the bitmap
 * has alpha, for the part of the viewport the image covers. TRowConverter expands a span of one
 * scanline through a 256-entry lookup table. TViewRenderer samples rows directly with
 * nearest-neighbour at 100 % and above. Below 100 % it samples bilinearly from a cache of
 * half-size levels, built tile by tile on demand: level 1 is averaged from bitmap rows and each
 * higher level from the one beneath. SetBitmap must be called for a new bitmap and Invalidate
 * after pixels change, or stale tiles are reused.
 */
#include "viewrender.h"

#include <cmath>
#include <new>

namespace vt {

namespace {

// Selects red and blue (and, after a shift by 8, alpha and green), so two 8-bit channels are
// processed as 16-bit lanes in one multiply.
constexpr uint32_t kLaneMask = 0x00ff00ffu;
constexpr uint32_t kOpaque = 0xff000000u;

inline uint32_t Premultiply(uint32_t argb, uint32_t a)
{
    if (a == 255)
        return argb;
    if (a == 0)
        return 0;
    // x * a / 255 for two lanes at once, rounded.
    uint32_t rb = (argb & kLaneMask) * a + 0x00800080u;
    // With t = x * a + 128, (t + t / 256) / 256 equals round(x * a / 255); x 255 and a 128 give t
    // 32768, then (32768 + 128) / 256 = 128.
    rb = ((rb + ((rb >> 8) & kLaneMask)) >> 8) & kLaneMask;
    uint32_t g = ((argb >> 8) & 0xffu) * a + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xffu;
    // The result takes its alpha byte from a; the input's own alpha byte is discarded by the
    // masks.
    return (a << 24) | rb | (g << 8);
}

// Average of four pixels, per channel, rounded.
inline uint32_t Average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Each lane holds a sum of four bytes, at most 1020, so the lanes cannot overflow into each
    // other; the +2 rounds the divide by 4 to nearest.
    const uint32_t rb = (((a & kLaneMask) + (b & kLaneMask) + (c & kLaneMask) + (d & kLaneMask) + 0x00020002u) >> 2) &
                        kLaneMask;
    const uint32_t ag = ((((a >> 8) & kLaneMask) + ((b >> 8) & kLaneMask) + ((c >> 8) & kLaneMask) +
                          ((d >> 8) & kLaneMask) + 0x00020002u) >>
                         2) &
                        kLaneMask;
    return rb | (ag << 8);
}

// a + (b - a) * f / 256 per channel, f in 0 .. 256.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f)
{
    const uint32_t g = 256 - f;
    // Each lane is at most 255 * 256, which fits in 16 bits; f 0 returns a and f 256 returns b
    // exactly.
    const uint32_t rb = (((a & kLaneMask) * g + (b & kLaneMask) * f) >> 8) & kLaneMask;
    const uint32_t ag = ((((a >> 8) & kLaneMask) * g + ((b >> 8) & kLaneMask) * f) >> 8) & kLaneMask;
    return rb | (ag << 8);
}

inline uint32_t Gray(uint32_t v) { return kOpaque | (v << 16) | (v << 8) | v; }

int32_t FloorToInt(double v) { return int32_t(std::floor(v)); }

} // namespace

// ---------------------------------------------------------------------------
// TRowConverter

TRowConverter::TRowConverter(const TImageBitmap& bitmap) : bitmap_(bitmap)
{
    // Bilevel, palette and gray formats all read lut_ in Convert; the default branch fills the
    // gray ramp that Gray8 and Gray16 index.
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::Bilevel1:
        lut_[0] = Gray(0);
        lut_[1] = Gray(255);
        break;
    case TPixelFormat::Palette8: {
        const TPaletteEntry* pal = bitmap.Palette();
        for (int i = 0; i < 256; ++i)
            lut_[i] = pal ? kOpaque | (uint32_t(pal[i].r) << 16) | (uint32_t(pal[i].g) << 8) | pal[i].b : Gray(i);
        break;
    }
    default:
        for (int i = 0; i < 256; ++i)
            lut_[i] = Gray(uint32_t(i));
        break;
    }
}

void TRowConverter::Convert(int32_t y, int32_t x0, int32_t x1, uint32_t* out) const
{
    const uint8_t* s = bitmap_.ScanLine(y);
    const int32_t n = x1 - x0;
    switch (bitmap_.PixelFormat()) {
    case TPixelFormat::Rgb24:
        // Bytes are stored blue, green, red, so s[2] becomes the red channel.
        s += size_t(x0) * 3;
        for (int32_t i = 0; i < n; ++i, s += 3)
            out[i] = kOpaque | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
        break;
    case TPixelFormat::Bilevel1:
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = x0 + i;
            // Bits are packed most significant first: pixel x is bit 7 - x % 8 of byte x / 8.
            out[i] = lut_[(s[x >> 3] >> (7 - (x & 7))) & 1];
        }
        break;
    case TPixelFormat::Palette8:
    case TPixelFormat::Gray8:
        s += x0;
        for (int32_t i = 0; i < n; ++i)
            out[i] = lut_[s[i]];
        break;
    case TPixelFormat::Gray16: // little-endian samples: the high byte is second
        // Starting one byte in and stepping two bytes reads only each sample's high byte, so
        // 16-bit gray is shown at 8-bit precision.
        s += size_t(x0) * 2 + 1;
        for (int32_t i = 0; i < n; ++i)
            out[i] = lut_[s[2 * i]];
        break;
    case TPixelFormat::None:
        for (int32_t i = 0; i < n; ++i)
            out[i] = 0;
        break;
    }
    // Alpha comes from a separate plane and is applied after conversion, so every format path
    // shares it.
    if (bitmap_.HasAlpha()) {
        const uint8_t* a = bitmap_.AlphaLine(y) + x0;
        for (int32_t i = 0; i < n; ++i)
            out[i] = Premultiply(out[i], a[i]);
    }
}

// ---------------------------------------------------------------------------
// TViewRenderer

void TViewRenderer::SetBitmap(const TImageBitmap* bitmap)
{
    bitmap_ = bitmap;
    // Cached levels belong to the previous bitmap, so all of them are dropped.
    Reset();
}

void TViewRenderer::Reset() { levels_.clear(); }

void TViewRenderer::Invalidate()
{
    // Keep the allocations when the size has not changed.
    if (levels_.size() > 1 && bitmap_ &&
        (levels_[1].width != (bitmap_->Width() + 1) / 2 || levels_[1].height != (bitmap_->Height() + 1) / 2)) {
        // A different level 1 size means the bitmap dimensions changed, so the levels are freed
        // and reallocated on next use.
        Reset();
        return;
    }
    // Cleared flags make EnsureLevel rebuild each tile, overwriting its old pixels, the next time
    // the tile is requested.
    for (Level& l : levels_)
        std::fill(l.valid.begin(), l.valid.end(), 0);
}

void TViewRenderer::Invalidate(const TRectI& imageRect)
{
    if (imageRect.Empty())
        return;
    // Level 0 has no cached pixels and is skipped, as are levels that were never built.
    for (size_t i = 1; i < levels_.size(); ++i) {
        Level& l = levels_[i];
        if (l.valid.empty())
            continue;
        // Shifting by i maps image pixels to level i, rounding left and top down and right and
        // bottom up; columns 5 .. 9 (right exclusive) become 1 .. 3 at level 2.
        const int32_t left = std::max(0, imageRect.left) >> i;
        const int32_t top = std::max(0, imageRect.top) >> i;
        const int32_t right = ((std::max(1, imageRect.right) - 1) >> i) + 1;
        const int32_t bottom = ((std::max(1, imageRect.bottom) - 1) >> i) + 1;
        // Tile indices are capped at the last tile because the rectangle may reach past the image.
        const int32_t tx1 = std::min(l.tilesX - 1, (right - 1) / kTileSize);
        const int32_t ty1 = std::min(l.tilesY - 1, (bottom - 1) / kTileSize);
        for (int32_t ty = top / kTileSize; ty <= ty1; ++ty)
            for (int32_t tx = left / kTileSize; tx <= tx1; ++tx)
                l.valid[size_t(ty) * size_t(l.tilesX) + size_t(tx)] = 0;
    }
}

size_t TViewRenderer::CacheBytes() const
{
    size_t n = 0;
    for (const Level& l : levels_)
        n += l.pixels.size() * sizeof(uint32_t);
    return n;
}

int TViewRenderer::LevelFor(double zoomPercent) const
{
    if (!bitmap_ || bitmap_->Empty() || zoomPercent >= 100.0 || zoomPercent <= 0.0)
        return 0;
    // Each level halves the size, so 30 % gives log2(3.33) = 1.74 and level 1, while 25 % gives
    // exactly level 2; the 1e-9 stops rounding from dropping an exact power of two one level
    // short.
    int level = int(std::floor(std::log2(100.0 / zoomPercent) + 1e-9));
    // Stop at the level that is one pixel in both directions.
    int32_t w = bitmap_->Width(), h = bitmap_->Height();
    int maxLevel = 0;
    // Counts halvings down to 1 x 1: 5 x 3 goes to 3 x 2, 2 x 1, then 1 x 1, so the top level is
    // 3.
    while (w > 1 || h > 1) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        ++maxLevel;
    }
    return std::clamp(level, 0, maxLevel);
}

void TViewRenderer::EnsureLevel(int index, const TRectI& rect)
{
    // Growing the list leaves lower entries empty until something requests them; the level 0 entry
    // never gets pixels.
    if (levels_.size() <= size_t(index))
        levels_.resize(size_t(index) + 1);
    Level& l = levels_[size_t(index)];
    // An empty pixel vector marks a level not yet allocated; size, tile counts and flags are set
    // up once here.
    if (l.pixels.empty()) {
        // Each level halves the one below, rounding up.
        l.width = bitmap_->Width();
        l.height = bitmap_->Height();
        for (int i = 0; i < index; ++i) {
            l.width = (l.width + 1) / 2;
            l.height = (l.height + 1) / 2;
        }
        l.tilesX = (l.width + kTileSize - 1) / kTileSize;
        l.tilesY = (l.height + kTileSize - 1) / kTileSize;
        l.pixels.resize(size_t(l.width) * size_t(l.height));
        l.valid.assign(size_t(l.tilesX) * size_t(l.tilesY), 0);
    }
    // rect is in this level's pixels; only tiles overlapping its clipped part are built, and tiles
    // already valid are skipped.
    const TRectI r = rect.Intersected(TRectI{0, 0, l.width, l.height});
    if (r.Empty())
        return;
    for (int32_t ty = r.top / kTileSize; ty <= (r.bottom - 1) / kTileSize; ++ty)
        for (int32_t tx = r.left / kTileSize; tx <= (r.right - 1) / kTileSize; ++tx)
            if (!levels_[size_t(index)].valid[size_t(ty) * size_t(l.tilesX) + size_t(tx)])
                BuildTile(index, tx, ty);
}

void TViewRenderer::BuildTile(int index, int32_t tx, int32_t ty)
{
    // Level pixel (x, y) averages pixels 2x .. 2x + 1, 2y .. 2y + 1 of the
    // level below; at an odd edge the last pixel stands in for its missing
    // neighbour.
    const TRectI r{tx * kTileSize, ty * kTileSize, std::min((tx + 1) * kTileSize, levels_[size_t(index)].width),
                   std::min((ty + 1) * kTileSize, levels_[size_t(index)].height)};
    // The matching region one level down, twice the size; it can reach one past that level's edge
    // when this level's size was rounded up.
    const TRectI below{2 * r.left, 2 * r.top, 2 * r.right, 2 * r.bottom};
    int32_t pw, ph;
    if (index == 1) {
        pw = bitmap_->Width();
        ph = bitmap_->Height();
    } else {
        // The recursion first makes sure the needed tiles of the level below exist; level 1
        // converts bitmap rows instead.
        EnsureLevel(index - 1, below);
        pw = levels_[size_t(index) - 1].width;
        ph = levels_[size_t(index) - 1].height;
    }
    Level& l = levels_[size_t(index)];
    const int32_t sx0 = below.left;
    const int32_t sx1 = std::min(below.right, pw);
    std::vector<uint32_t> row0, row1;
    if (index == 1) {
        row0.resize(size_t(sx1 - sx0));
        row1.resize(size_t(sx1 - sx0));
    }
    const TRowConverter conv(*bitmap_);
    // The last real column within the source span, used in place of the missing right neighbour at
    // an odd width.
    const int32_t lastX = sx1 - 1 - sx0;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const int32_t ya = 2 * y;
        // At an odd height, the last row is paired with itself.
        const int32_t yb = std::min(2 * y + 1, ph - 1);
        const uint32_t* a;
        const uint32_t* b;
        if (index == 1) {
            conv.Convert(ya, sx0, sx1, row0.data());
            if (yb != ya)
                conv.Convert(yb, sx0, sx1, row1.data());
            a = row0.data();
            // When yb equals ya, only one row is converted and both taps read it.
            b = yb != ya ? row1.data() : row0.data();
        } else {
            const Level& p = levels_[size_t(index) - 1];
            a = p.pixels.data() + size_t(ya) * size_t(p.width) + sx0;
            b = p.pixels.data() + size_t(yb) * size_t(p.width) + sx0;
        }
        uint32_t* d = l.pixels.data() + size_t(y) * size_t(l.width) + r.left;
        const int32_t n = r.Width();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t xa = 2 * i;
            const int32_t xb = std::min(2 * i + 1, lastX);
            d[i] = Average4(a[xa], a[xb], b[xa], b[xb]);
        }
    }
    // The tile is flagged valid only after all of its pixels are written.
    l.valid[size_t(ty) * size_t(l.tilesX) + size_t(tx)] = 1;
}

void TViewRenderer::Render(const TViewGeometry& g, const TRectI& viewRect, uint32_t* out, ptrdiff_t stride)
{
    // Nothing is drawn when the geometry describes a different image size, since both samplers
    // index the bitmap with geometry coordinates.
    if (!bitmap_ || bitmap_->Empty() || bitmap_->Width() != g.ImageWidth() || bitmap_->Height() != g.ImageHeight())
        return;
    const TRectI v = viewRect.Intersected(g.ImageRectInView());
    if (v.Empty())
        return;
    // out addresses viewRect's top-left; it moves to the first pixel of the clipped area, and
    // pixels outside the image are left untouched.
    out += ptrdiff_t(v.top - viewRect.top) * stride + (v.left - viewRect.left);
    const int level = LevelFor(g.Zoom());
    // No level is needed at 100 % and above; below that, the level from LevelFor is sampled
    // bilinearly.
    if (g.Zoom() >= 100.0) {
        RenderNearest(g, v, out, stride);
        return;
    }
    try {
        RenderBilinear(g, v, out, stride, level);
    } catch (const std::bad_alloc&) {
        // No room for the pyramid: sample the image itself.
        Reset();
        RenderNearest(g, v, out, stride);
    }
}

void TViewRenderer::RenderNearest(const TViewGeometry& g, const TRectI& v, uint32_t* out, ptrdiff_t stride)
{
    const int32_t w = bitmap_->Width();
    const int32_t h = bitmap_->Height();
    const double scale = 100.0 / g.Zoom();
    // The 0.5 samples at each view pixel's centre; at 200 % with no scroll, view columns 0 and 1
    // both map to image column 0.
    const double ox = g.ScrollX() - g.OffsetX() + 0.5;
    const double oy = g.ScrollY() - g.OffsetY() + 0.5;
    // Image column under the centre of each view column.
    std::vector<int32_t> cols(size_t(v.Width()));
    for (int32_t i = 0; i < v.Width(); ++i)
        cols[size_t(i)] = std::clamp(FloorToInt((v.left + i + ox) * scale), 0, w - 1);
    // Columns rise with i, so c0 .. c1 spans exactly the columns this row needs, and only that
    // span is converted.
    const int32_t c0 = cols.front();
    const int32_t c1 = cols.back() + 1;
    std::vector<uint32_t> row(size_t(c1 - c0));
    const TRowConverter conv(*bitmap_);
    // At exactly 100 % each view pixel is one image pixel, so rows convert straight into the
    // output.
    const bool identity = g.Zoom() == 100.0;
    int32_t loaded = -1;
    for (int32_t j = 0; j < v.Height(); ++j) {
        const int32_t sy = std::clamp(FloorToInt((v.top + j + oy) * scale), 0, h - 1);
        uint32_t* d = out + ptrdiff_t(j) * stride;
        if (identity) {
            conv.Convert(sy, c0, c1, d);
            continue;
        }
        // Consecutive view rows that map to the same image row convert it only once.
        if (sy != loaded) {
            conv.Convert(sy, c0, c1, row.data());
            loaded = sy;
        }
        // Offsetting by c0 lets the buffer be indexed by absolute image column.
        const uint32_t* s = row.data() - c0;
        for (int32_t i = 0; i < v.Width(); ++i)
            d[i] = s[cols[size_t(i)]];
    }
}

void TViewRenderer::RenderBilinear(const TViewGeometry& g, const TRectI& v, uint32_t* out, ptrdiff_t stride, int level)
{
    const double levelScale = std::ldexp(1.0, -level); // level pixels per image pixel
    int32_t lw = bitmap_->Width();
    int32_t lh = bitmap_->Height();
    for (int i = 0; i < level; ++i) {
        lw = (lw + 1) / 2;
        lh = (lh + 1) / 2;
    }
    // At 30 % level 1 is used, so scale = 3.33 * 0.5 = 1.67 level pixels per view pixel.
    const double scale = 100.0 / g.Zoom() * levelScale; // level pixels per view pixel
    const double ox = g.ScrollX() - g.OffsetX() + 0.5;
    const double oy = g.ScrollY() - g.OffsetY() + 0.5;
    // Horizontal taps: left column and weight of the right one (0 .. 256).
    std::vector<int32_t> xa(size_t(v.Width())), xb(size_t(v.Width()));
    std::vector<uint32_t> fx(size_t(v.Width()));
    for (int32_t i = 0; i < v.Width(); ++i) {
        // Subtracting 0.5 after scaling aligns pixel centres, so the two taps are the level pixels
        // on either side of the sample point.
        const double u = (v.left + i + ox) * scale - 0.5;
        const int32_t x0 = FloorToInt(u);
        // The weight can round up to 256, which Lerp accepts and which takes the right tap in
        // full.
        fx[size_t(i)] = uint32_t(std::lround((u - x0) * 256.0));
        // Out-of-range taps are clamped, which repeats the edge column.
        xa[size_t(i)] = std::clamp(x0, 0, lw - 1);
        xb[size_t(i)] = std::clamp(x0 + 1, 0, lw - 1);
    }
    const int32_t c0 = xa.front();
    const int32_t c1 = xb.back() + 1;
    // r0 .. r1 covers every row a tap reads, including the +1 neighbour, so EnsureLevel builds
    // just the tiles needed.
    const int32_t r0 = std::clamp(FloorToInt((v.top + oy) * scale - 0.5), 0, lh - 1);
    const int32_t r1 = std::clamp(FloorToInt((v.bottom - 1 + oy) * scale - 0.5) + 1, 0, lh - 1) + 1;

    const TRowConverter conv(*bitmap_);
    std::vector<uint32_t> bufA, bufB;
    int32_t rowA = -1, rowB = -1;
    const uint32_t* base = nullptr;
    int32_t baseStride = 0;
    if (level > 0) {
        EnsureLevel(level, TRectI{c0, r0, c1, r1});
        const Level& l = levels_[size_t(level)];
        base = l.pixels.data();
        baseStride = l.width;
    } else {
        bufA.resize(size_t(c1 - c0));
        bufB.resize(size_t(c1 - c0));
    }
    // Level 0 rows are converted on demand into two buffers, one a tap.
    auto load = [&](int32_t y, int32_t keep) {
        if (y == rowA || y == rowB)
            return;
        // keep is the other tap's row; the buffer holding it is preserved, and the other buffer is
        // overwritten.
        if (rowA == keep) {
            conv.Convert(y, c0, c1, bufB.data());
            rowB = y;
        } else {
            conv.Convert(y, c0, c1, bufA.data());
            rowA = y;
        }
    };
    auto rowPtr = [&](int32_t y) -> const uint32_t* {
        if (level > 0)
            return base + size_t(y) * size_t(baseStride);
        // Subtracting c0 makes level 0 buffers indexable by absolute column, like the level
        // pointer above.
        return (y == rowA ? bufA.data() : bufB.data()) - c0;
    };
    for (int32_t j = 0; j < v.Height(); ++j) {
        const double u = (v.top + j + oy) * scale - 0.5;
        const int32_t y0 = FloorToInt(u);
        const uint32_t fy = uint32_t(std::lround((u - y0) * 256.0));
        const int32_t ya = std::clamp(y0, 0, lh - 1);
        const int32_t yb = std::clamp(y0 + 1, 0, lh - 1);
        if (level == 0) {
            // Loading ya while keeping yb, then yb while keeping ya, leaves both taps resident;
            // when an edge clamps them equal, the second call returns at once.
            load(ya, yb);
            load(yb, ya);
        }
        const uint32_t* ta = rowPtr(ya);
        const uint32_t* tb = rowPtr(yb);
        uint32_t* d = out + ptrdiff_t(j) * stride;
        for (int32_t i = 0; i < v.Width(); ++i) {
            const size_t k = size_t(i);
            const uint32_t top = Lerp(ta[xa[k]], ta[xb[k]], fx[k]);
            const uint32_t bottom = Lerp(tb[xa[k]], tb[xb[k]], fx[k]);
            // Each pixel interpolates horizontally on both rows, then vertically between those
            // results.
            d[i] = Lerp(top, bottom, fy);
        }
    }
}

} // namespace vt
