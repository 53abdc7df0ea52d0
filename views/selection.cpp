/*
 * Selection shapes in bitmap pixels and the mouse-driven state machine that edits them. TSelection
 * stores one shape (rectangle, ellipse, polygon or mask) and the image size, and lazily rasterises
 * the shape into clipped row spans, sorted by row and then by x. Bounds, hit tests, outline
 * segments and full masks all derive from those spans, and every change invalidates the cached
 * spans and outline. MagicWandFlood builds a mask shape from the pixels connected to a seed within
 * a colour tolerance. TSelectionTool turns press, move, release, double-click and cancel into
 * shape changes, snapshots the selection at each press, and answers every call with a TEvent.
 */
#include "selection.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vt {

namespace {

// A lasso gathers one point a mouse event; this bounds a runaway gesture.
constexpr size_t kMaxOutlinePoints = 1u << 20;

// Clamps to ±1e9 before flooring, so a huge value cannot overflow int32_t. NaN fails the v > -1e9
// test and also ends at -1e9.
int32_t FloorToInt(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int32_t(std::floor(v));
}

// Clips the run [x0, x1) to [0, width) and drops it if nothing is left. Callers emit runs left to
// right within each row, which keeps the span list sorted.
void AddSpan(std::vector<TSpan>& spans, int32_t y, int32_t x0, int32_t x1, int32_t width)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    if (x1 > x0)
        spans.push_back(TSpan{y, x0, x1});
}

} // namespace

// ---------------------------------------------------------------------------
// TSelection

void TSelection::Invalidate()
{
    // Only marks both caches stale; Spans and Outline rebuild them the next time they are read.
    spansValid_ = false;
    outlineValid_ = false;
}

void TSelection::SetImageSize(int32_t width, int32_t height)
{
    // Negative sizes become 0, and a zero size makes Spans, BuildMask and the rectangle test in
    // Contains find nothing selected.
    imageW_ = std::max(0, width);
    imageH_ = std::max(0, height);
    Invalidate();
}

void TSelection::Clear()
{
    kind_ = Kind::None;
    box_ = {};
    points_.clear();
    bits_.clear();
    Invalidate();
}

void TSelection::SetRectangle(const TRectI& box)
{
    // Every setter starts from Clear, so an empty box leaves kind None with no selection at all.
    Clear();
    if (box.Empty())
        return;
    kind_ = Kind::Rectangle;
    box_ = box;
}

void TSelection::SetEllipse(const TRectI& box)
{
    Clear();
    if (box.Empty())
        return;
    kind_ = Kind::Ellipse;
    box_ = box;
}

void TSelection::SetPolygon(std::vector<TPointD> points)
{
    Clear();
    // Fewer than three points cannot enclose an area, so the selection stays cleared. A non-finite
    // coordinate also leaves it cleared, because kind_ is only set after the loop.
    if (points.size() < 3)
        return;
    double l = points[0].x, t = points[0].y, r = l, b = t;
    for (const TPointD& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
        l = std::min(l, p.x);
        r = std::max(r, p.x);
        t = std::min(t, p.y);
        b = std::max(b, p.y);
    }
    kind_ = Kind::Polygon;
    points_ = std::move(points);
    // The box covers the points with outward rounding: left and top are floored, right and bottom
    // rounded up. Points spanning x 10.2 to 49.7, for example, give left 10 and right 50.
    box_ = TRectI{FloorToInt(l), FloorToInt(t), FloorToInt(std::ceil(r)), FloorToInt(std::ceil(b))};
}

void TSelection::SetMask(const TRectI& box, std::vector<uint8_t> bits)
{
    Clear();
    // A mask holds one byte per box pixel, row by row. A bits vector of any other length is
    // rejected, and the selection stays cleared.
    if (box.Empty() || bits.size() != size_t(box.Width()) * size_t(box.Height()))
        return;
    kind_ = Kind::Mask;
    box_ = box;
    bits_ = std::move(bits);
}

const std::vector<TSpan>& TSelection::Spans() const
{
    if (spansValid_)
        return spans_;
    spans_.clear();
    // The cache is marked valid before filling, so a None or zero-size selection also caches its
    // empty list.
    spansValid_ = true;
    if (kind_ == Kind::None || imageW_ <= 0 || imageH_ <= 0)
        return spans_;
    // Only rows inside both the box and the image are scanned; AddSpan clips the columns.
    const int32_t y0 = std::max(box_.top, 0);
    const int32_t y1 = std::min(box_.bottom, imageH_);
    switch (kind_) {
    case Kind::Rectangle:
        for (int32_t y = y0; y < y1; ++y)
            AddSpan(spans_, y, box_.left, box_.right, imageW_);
        break;
    case Kind::Ellipse: {
        // A pixel is inside when its centre (x + 0.5, y + 0.5) lies in the ellipse inscribed in
        // the box. For box (0, 0, 21, 11): centre (10.5, 5.5), radii 10.5 and 5.5. On row 0, half
        // = 10.5 * sqrt(1 - 0.826) ≈ 4.38, so the run goes from ceil(5.62) = 6 to floor(14.38) + 1
        // = 15, i.e. columns 6..14.
        const double cx = (double(box_.left) + box_.right) / 2.0;
        const double cy = (double(box_.top) + box_.bottom) / 2.0;
        const double rx = box_.Width() / 2.0;
        const double ry = box_.Height() / 2.0;
        for (int32_t y = y0; y < y1; ++y) {
            const double dy = (y + 0.5 - cy) / ry;
            if (dy * dy > 1.0)
                continue;
            const double half = rx * std::sqrt(1.0 - dy * dy);
            // Pixels whose centre x + 0.5 lies in [cx - half, cx + half].
            AddSpan(spans_, y, FloorToInt(std::ceil(cx - half - 0.5)), FloorToInt(std::floor(cx + half - 0.5)) + 1,
                    imageW_);
        }
        break;
    }
    case Kind::Polygon: {
        std::vector<double> xs;
        const size_t n = points_.size();
        for (int32_t y = y0; y < y1; ++y) {
            const double yc = y + 0.5;
            xs.clear();
            for (size_t i = 0; i < n; ++i) {
                const TPointD& a = points_[i];
                // Edge i joins point i to the next point, wrapping round to close the polygon.
                const TPointD& b = points_[(i + 1) % n];
                // The half-open comparison counts a vertex shared by two edges only once and skips
                // horizontal edges, so the division never has a.y equal to b.y. Row 10 of the
                // square (10,10), (50,10), (50,30), (10,30) has yc 10.5 and crosses only the
                // vertical edges, at x 50 and 10.
                if ((a.y <= yc) != (b.y <= yc))
                    xs.push_back(a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            // Even-odd rule: pixels whose centre lies in [xs[k], xs[k + 1]).
            int32_t lastEnd = std::numeric_limits<int32_t>::min();
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                // x0 is the first pixel with centre at or right of xs[k], and x1 is the first
                // pixel with centre at or right of xs[k + 1], used as the exclusive end. For
                // crossings 10 and 50: ceil(9.5) = 10 and ceil(49.5) = 50, giving the run [10,
                // 50).
                int32_t x0 = FloorToInt(std::ceil(xs[k] - 0.5));
                const int32_t x1 = FloorToInt(std::ceil(xs[k + 1] - 0.5));
                // lastEnd keeps each run starting at or after the end of the previous run in the
                // row, so a row's spans stay ordered and disjoint, as Contains and Outline expect.
                x0 = std::max(x0, lastEnd);
                if (x1 <= x0)
                    continue;
                const size_t before = spans_.size();
                AddSpan(spans_, y, x0, x1, imageW_);
                if (spans_.size() > before)
                    lastEnd = spans_.back().x1;
            }
        }
        break;
    }
    case Kind::Mask:
        for (int32_t y = y0; y < y1; ++y) {
            // Mask rows are indexed from the box top. Rows outside the image are already excluded
            // by the y range, and AddSpan cuts off columns outside it.
            const uint8_t* row = bits_.data() + size_t(y - box_.top) * size_t(box_.Width());
            int32_t x = 0;
            const int32_t w = box_.Width();
            // Each pass skips zero bytes and then collects one run of non-zero bytes, so any
            // non-zero value counts as selected.
            while (x < w) {
                while (x < w && !row[x])
                    ++x;
                const int32_t start = x;
                while (x < w && row[x])
                    ++x;
                if (x > start)
                    AddSpan(spans_, y, box_.left + start, box_.left + x, imageW_);
            }
        }
        break;
    case Kind::None: break;
    }
    return spans_;
}

TRectI TSelection::Bounds() const
{
    // Bounds come from the clipped spans, not the stored box. They are empty when the shape misses
    // the image, and tighter than the box for an ellipse or a mask with clear edges.
    const std::vector<TSpan>& spans = Spans();
    if (spans.empty())
        return {};
    // Spans are in row order, so the top and bottom come from the first and last span; left and
    // right need a scan of every span.
    TRectI r{spans.front().x0, spans.front().y, spans.front().x1, spans.back().y + 1};
    for (const TSpan& s : spans) {
        r.left = std::min(r.left, s.x0);
        r.right = std::max(r.right, s.x1);
    }
    return r;
}

bool TSelection::Contains(int32_t x, int32_t y) const
{
    // A rectangle is tested against its box and the image directly, without building spans.
    if (kind_ == Kind::Rectangle)
        return box_.Contains(x, y) && x >= 0 && y >= 0 && x < imageW_ && y < imageH_;
    const std::vector<TSpan>& spans = Spans();
    // The spans' row order lets lower_bound find the first run of row y; the runs of that row are
    // then tested in turn.
    auto it = std::lower_bound(spans.begin(), spans.end(), y, [](const TSpan& s, int32_t row) { return s.y < row; });
    for (; it != spans.end() && it->y == y; ++it)
        if (x >= it->x0 && x < it->x1)
            return true;
    return false;
}

const std::vector<TSegment>& TSelection::Outline() const
{
    if (outlineValid_)
        return outline_;
    outline_.clear();
    outlineValid_ = true;
    const std::vector<TSpan>& spans = Spans();
    if (spans.empty())
        return outline_;
    // Vertical edges: both ends of every run. Horizontal edges: where the
    // runs of two neighbouring rows differ (their symmetric difference).
    for (const TSpan& s : spans) {
        // Every run contributes its left and right sides as unit-high segments on its own row.
        outline_.push_back(TSegment{{s.x0, s.y}, {s.x0, s.y + 1}});
        outline_.push_back(TSegment{{s.x1, s.y}, {s.x1, s.y + 1}});
    }
    std::vector<int32_t> events;
    size_t i = 0;
    const int32_t firstRow = spans.front().y;
    const int32_t lastRow = spans.back().y;
    size_t prevBegin = 0, prevEnd = 0; // runs of row y - 1 in spans
    // Horizontal edges for row y lie on the line between rows y - 1 and y. The first pass has no
    // previous runs, so it yields the top edges. The pass one past lastRow has no current runs, so
    // it yields the bottom edges. Empty rows in between get an empty current set.
    for (int32_t y = firstRow; y <= lastRow + 1; ++y) {
        const size_t curBegin = i;
        while (i < spans.size() && spans[i].y == y)
            ++i;
        const size_t curEnd = i;
        events.clear();
        for (size_t k = prevBegin; k < prevEnd; ++k) {
            events.push_back(spans[k].x0);
            events.push_back(spans[k].x1);
        }
        for (size_t k = curBegin; k < curEnd; ++k) {
            events.push_back(spans[k].x0);
            events.push_back(spans[k].x1);
        }
        // Toggle points of the XOR of both rows.
        std::sort(events.begin(), events.end());
        size_t n = 0;
        // Equal endpoints are grouped. An x that occurs an even number of times cancels out, and
        // an odd count keeps one copy. Example: row y-1 [2, 5) and row y [3, 5) give 2, 3, 5, 5;
        // the 5s cancel, leaving one segment from 2 to 3 on line y.
        for (size_t k = 0; k < events.size();) {
            size_t j = k;
            while (j < events.size() && events[j] == events[k])
                ++j;
            if ((j - k) % 2)
                events[n++] = events[k];
            k = j;
        }
        // The remaining toggle points pair up into segments, first with second and third with
        // fourth.
        for (size_t k = 0; k + 1 < n; k += 2)
            outline_.push_back(TSegment{{events[k], y}, {events[k + 1], y}});
        // Only index ranges into spans are kept, so the previous row's runs are read in place
        // without copying.
        prevBegin = curBegin;
        prevEnd = curEnd;
    }
    return outline_;
}

bool TSelection::BuildMask(TImageMask& mask) const
{
    // Returns false for a zero image size or a failed allocation. Otherwise the mask is
    // image-sized, each span is set to 255, and all other bytes keep what Allocate wrote.
    if (imageW_ <= 0 || imageH_ <= 0 || !mask.Allocate(imageW_, imageH_, 0))
        return false;
    for (const TSpan& s : Spans())
        std::memset(mask.ScanLine(s.y) + s.x0, 255, size_t(s.x1 - s.x0));
    return true;
}

void TSelection::Translate(int32_t dx, int32_t dy)
{
    // Mask bits are stored relative to the box and move with it, while polygon points are absolute
    // and are shifted one by one. Nothing is clipped here; a shape moved partly off the image
    // simply yields fewer spans.
    if (kind_ == Kind::None)
        return;
    box_ = TRectI{box_.left + dx, box_.top + dy, box_.right + dx, box_.bottom + dy};
    for (TPointD& p : points_) {
        p.x += dx;
        p.y += dy;
    }
    Invalidate();
}

void TSelection::Resize(const TRectI& box)
{
    // An unchanged box returns early, so a mask is not resampled for nothing.
    if (kind_ == Kind::None || box.Empty() || box == box_)
        return;
    const TRectI old = box_;
    // Each scale factor is the new size over the old, and max(1, ...) guards against a zero
    // divisor. Rectangles and ellipses only need the new box.
    const double sx = double(box.Width()) / std::max(1, old.Width());
    const double sy = double(box.Height()) / std::max(1, old.Height());
    switch (kind_) {
    case Kind::Polygon:
        for (TPointD& p : points_) {
            // Each point keeps its relative place in the box: when a 20-wide box becomes 30 wide,
            // a point 4 from the old left edge ends up 6 from the new one.
            p.x = box.left + (p.x - old.left) * sx;
            p.y = box.top + (p.y - old.top) * sy;
        }
        break;
    case Kind::Mask: {
        // Nearest neighbour: each new pixel takes the old pixel under its centre.
        std::vector<uint8_t> bits(size_t(box.Width()) * size_t(box.Height()));
        std::vector<int32_t> srcX(size_t(box.Width()));
        for (int32_t x = 0; x < box.Width(); ++x)
            srcX[size_t(x)] = std::min(old.Width() - 1, int32_t((x + 0.5) / sx));
        for (int32_t y = 0; y < box.Height(); ++y) {
            const int32_t sy0 = std::min(old.Height() - 1, int32_t((y + 0.5) / sy));
            const uint8_t* src = bits_.data() + size_t(sy0) * size_t(old.Width());
            uint8_t* dst = bits.data() + size_t(y) * size_t(box.Width());
            for (int32_t x = 0; x < box.Width(); ++x)
                dst[x] = src[srcX[size_t(x)]];
        }
        bits_ = std::move(bits);
        break;
    }
    default: break;
    }
    box_ = box;
    Invalidate();
}

// ---------------------------------------------------------------------------
// Magic wand

bool MagicWandFlood(const TImageBitmap& bitmap, int32_t seedX, int32_t seedY, int tolerance, TRectI& box,
                    std::vector<uint8_t>& bits)
{
    // The outputs are reset first, so a false return leaves them empty. False means an empty
    // bitmap or a seed outside it.
    box = {};
    bits.clear();
    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    if (bitmap.Empty() || seedX < 0 || seedY < 0 || seedX >= w || seedY >= h)
        return false;
    tolerance = std::clamp(tolerance, 0, 255);

    // Every row is first expanded to blue, green, red so that the flood
    // compares plain bytes whatever the pixel format.
    const TPixelFormat fmt = bitmap.PixelFormat();
    std::vector<uint8_t> rowBuf(size_t(w) * 3);
    // The result is either the scanline itself for Rgb24 or rowBuf, which the next call
    // overwrites, so each row must be consumed before another is loaded.
    auto loadRow = [&](int32_t y) -> const uint8_t* {
        const uint8_t* s = bitmap.ScanLine(y);
        uint8_t* d = rowBuf.data();
        switch (fmt) {
        case TPixelFormat::Rgb24: return s;
        case TPixelFormat::Bilevel1:
            for (int32_t x = 0; x < w; ++x) {
                // One-bit pixels are read from each byte's most significant bit downwards; a set
                // bit becomes 255 and a clear bit 0.
                const uint8_t v = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
            }
            break;
        case TPixelFormat::Palette8: {
            const TPaletteEntry* pal = bitmap.Palette();
            for (int32_t x = 0; x < w; ++x) {
                const TPaletteEntry& e = pal[s[x]];
                d[3 * x] = e.b;
                d[3 * x + 1] = e.g;
                d[3 * x + 2] = e.r;
            }
            break;
        }
        case TPixelFormat::Gray8:
            for (int32_t x = 0; x < w; ++x)
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
            break;
        case TPixelFormat::Gray16:
            for (int32_t x = 0; x < w; ++x)
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[2 * x + 1];
            break;
        case TPixelFormat::None: break;
        }
        return d;
    };

    const uint8_t* seedRow = loadRow(seedY);
    // The seed colour is copied into ints at once, because the marking loop below reuses rowBuf.
    const int sb = seedRow[3 * seedX], sg = seedRow[3 * seedX + 1], sr = seedRow[3 * seedX + 2];
    // A pixel is similar when every channel is within tolerance of the seed, so tolerance 0 needs
    // an exact match. The seed always matches itself, so at least one pixel is selected.
    const auto near = [&](const uint8_t* p) {
        return std::abs(p[0] - sb) <= tolerance && std::abs(p[1] - sg) <= tolerance && std::abs(p[2] - sr) <= tolerance;
    };

    // state: 0 differs from the seed, 1 similar and not reached yet,
    // 2 reached. Marking every similar pixel first lets the scanline flood
    // push one seed per stretch of similar pixels next to each run.
    std::vector<uint8_t> state(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = loadRow(y);
        uint8_t* st = state.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x)
            st[x] = near(row + 3 * x) ? 1 : 0;
    }
    std::vector<TPointI> stack;
    stack.push_back({seedX, seedY});
    int32_t minX = seedX, maxX = seedX, minY = seedY, maxY = seedY;
    while (!stack.empty()) {
        const TPointI p = stack.back();
        stack.pop_back();
        uint8_t* st = state.data() + size_t(p.y) * size_t(w);
        // An entry may already have been filled by another run after it was pushed, and such
        // entries are skipped.
        if (st[p.x] != 1)
            continue;
        int32_t x0 = p.x, x1 = p.x;
        // The whole horizontal stretch of similar, unreached pixels around the entry is filled at
        // once.
        while (x0 > 0 && st[x0 - 1] == 1)
            --x0;
        while (x1 + 1 < w && st[x1 + 1] == 1)
            ++x1;
        std::memset(st + x0, 2, size_t(x1 - x0 + 1));
        minX = std::min(minX, x0);
        maxX = std::max(maxX, x1);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        // Only the rows directly above and below are examined, in the run's own columns, so pixels
        // connect through shared edges and never diagonally.
        for (int32_t ny : {p.y - 1, p.y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const uint8_t* ns = state.data() + size_t(ny) * size_t(w);
            bool inRun = false;
            for (int32_t x = x0; x <= x1; ++x) {
                const bool similar = ns[x] == 1;
                // Only the first pixel of each similar stretch is pushed, not every pixel, which
                // keeps the stack short.
                if (similar && !inRun)
                    stack.push_back({x, ny});
                inRun = similar;
            }
        }
    }
    // The box's right and bottom edges are exclusive, hence the + 1.
    box = TRectI{minX, minY, maxX + 1, maxY + 1};
    bits.assign(size_t(box.Width()) * size_t(box.Height()), 0);
    for (int32_t y = minY; y <= maxY; ++y) {
        const uint8_t* st = state.data() + size_t(y) * size_t(w) + minX;
        uint8_t* d = bits.data() + size_t(y - minY) * size_t(box.Width());
        for (int32_t x = 0; x < box.Width(); ++x)
            d[x] = st[x] == 2 ? 255 : 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// TSelectionTool

void TSelectionTool::SetMode(TSelectionMode mode)
{
    // Cancel runs first, so a half-finished gesture from the old mode does not carry over into the
    // new one.
    if (mode == mode_)
        return;
    Cancel();
    mode_ = mode;
}

void TSelectionTool::SetImage(const TImageBitmap* bitmap)
{
    // Only the pointer is stored. The wand reads the bitmap through it, so the bitmap must stay
    // valid while it is set. Both selections take the new size so their spans are clipped to it.
    bitmap_ = bitmap;
    imageW_ = bitmap ? bitmap->Width() : 0;
    imageH_ = bitmap ? bitmap->Height() : 0;
    selection_.SetImageSize(imageW_, imageH_);
    before_.SetImageSize(imageW_, imageH_);
}

TPointI TSelectionTool::Pixel(TPointD p, bool clampToImage) const
{
    // Floors p to the pixel under it. With clampToImage the result is pinned inside the image, so
    // a drag past an edge still ends on an image pixel; max(0, ...) keeps an empty image at 0.
    TPointI q{FloorToInt(p.x), FloorToInt(p.y)};
    if (clampToImage) {
        q.x = std::clamp(q.x, 0, std::max(0, imageW_ - 1));
        q.y = std::clamp(q.y, 0, std::max(0, imageH_ - 1));
    }
    return q;
}

TPointD TSelectionTool::ClampPoint(TPointD p) const
{
    // Points are corner coordinates, so the right and bottom edges W and H are valid values here,
    // whereas pixel indices stop at W - 1.
    return TPointD{std::clamp(p.x, 0.0, double(imageW_)), std::clamp(p.y, 0.0, double(imageH_))};
}

bool TSelectionTool::MovableMode() const
{
    return mode_ == TSelectionMode::Rectangle || mode_ == TSelectionMode::Ellipse ||
           mode_ == TSelectionMode::Polygon || mode_ == TSelectionMode::Lasso;
}

bool TSelectionTool::HandlesShown() const
{
    // Handles exist only for rectangle and ellipse selections, and not while a new shape is being
    // drawn.
    return (mode_ == TSelectionMode::Rectangle || mode_ == TSelectionMode::Ellipse) && !selection_.Empty() &&
           drag_ != TDrag::New;
}

std::vector<TPointD> TSelectionTool::HandlePoints() const
{
    const TRectI b = selection_.Box();
    const double l = b.left, t = b.top, r = b.right, bt = b.bottom;
    const double mx = (l + r) / 2.0, my = (t + bt) / 2.0;
    // The eight handles run clockwise from the top-left, with corners at even indices and edge
    // midpoints at odd ones, all on the box's edge lines.
    return {{l, t}, {mx, t}, {r, t}, {r, my}, {r, bt}, {mx, bt}, {l, bt}, {l, my}};
}

int TSelectionTool::HandleAt(TPointD p, double radius) const
{
    if (!HandlesShown())
        return -1;
    const std::vector<TPointD> pts = HandlePoints();
    // A hit is a square test with the radius on each axis. Where handles overlap, as on a tiny
    // box, the lowest index wins.
    for (size_t i = 0; i < pts.size(); ++i)
        if (std::abs(pts[i].x - p.x) <= radius && std::abs(pts[i].y - p.y) <= radius)
            return int(i);
    return -1;
}

TSelectionTool::TEvent TSelectionTool::Press(TPointD p, bool primaryButton, double handleRadius)
{
    if (mode_ == TSelectionMode::None || imageW_ <= 0 || imageH_ <= 0)
        return TEvent::None;
    // While a polygon is open, every press is handled here. open_ always ends with a live point
    // that follows the mouse.
    if (drag_ == TDrag::Polygon) {
        // Closing: right button, or a click on the first corner.
        const TPointD first = open_.front();
        // Closing needs open_.size() >= 4, meaning three placed corners plus the live point. The
        // live point is dropped and the rest become the polygon.
        if (!primaryButton ||
            (open_.size() >= 4 && std::abs(first.x - p.x) <= handleRadius && std::abs(first.y - p.y) <= handleRadius)) {
            open_.pop_back(); // the live point
            return ClosePolygon();
        }
        // A normal click pins the live point where it was clicked and appends a new live point at
        // the same place. Clicking (10, 10) and then (50, 10) gives {(10,10), (50,10), (50,10)}.
        open_.back() = ClampPoint(p);
        open_.push_back(ClampPoint(p));
        return TEvent::Feedback;
    }
    // Other gestures start only with the primary button and only when no drag is running.
    if (!primaryButton || drag_ != TDrag::None)
        return TEvent::None;
    moved_ = false;
    // before_ keeps the selection as it was at this press; a move or resize rebuilds from it, and
    // Cancel restores it.
    before_ = selection_;
    anchorD_ = p;
    switch (mode_) {
    case TSelectionMode::ZoomRect:
        drag_ = TDrag::Zoom;
        band_ = TRectD{p.x, p.y, p.x, p.y};
        return TEvent::Feedback;
    case TSelectionMode::MagicWand: {
        // The wand acts on the press alone, uses the unclamped pixel and starts no drag. A seed
        // outside the image makes the flood fail, and the selection is left as it was.
        const TPointI q = Pixel(p, false);
        TRectI box;
        std::vector<uint8_t> bits;
        if (!bitmap_ || !MagicWandFlood(*bitmap_, q.x, q.y, tolerance_, box, bits))
            return TEvent::None;
        selection_.SetMask(box, std::move(bits));
        return TEvent::Changed;
    }
    default: break;
    }
    // A handle takes priority over the interior, and the interior over starting a new shape.
    const int handle = HandleAt(p, handleRadius);
    if (handle >= 0) {
        drag_ = TDrag::Resize;
        handle_ = handle;
        return TEvent::None;
    }
    if (MovableMode() && !selection_.Empty() && selection_.Contains(Pixel(p, false).x, Pixel(p, false).y)) {
        drag_ = TDrag::Move;
        anchor_ = Pixel(p, false);
        return TEvent::None;
    }
    // Starting a new shape clears the old selection at once. Changing reports that a visible
    // selection went away; Feedback means only the gesture's drawing changed.
    const bool hadSelection = !selection_.Empty();
    selection_.Clear();
    switch (mode_) {
    case TSelectionMode::Rectangle:
    case TSelectionMode::Ellipse:
        drag_ = TDrag::New;
        anchor_ = Pixel(p, true);
        return hadSelection ? TEvent::Changing : TEvent::Feedback;
    case TSelectionMode::Polygon:
        drag_ = TDrag::Polygon;
        open_ = {ClampPoint(p), ClampPoint(p)};
        return hadSelection ? TEvent::Changing : TEvent::Feedback;
    case TSelectionMode::Lasso:
        drag_ = TDrag::Lasso;
        open_ = {ClampPoint(p)};
        return hadSelection ? TEvent::Changing : TEvent::Feedback;
    default: break;
    }
    return TEvent::None;
}

TSelectionTool::TEvent TSelectionTool::Move(TPointD p)
{
    switch (drag_) {
    case TDrag::None: return TEvent::None;
    case TDrag::Zoom:
        band_.right = p.x;
        band_.bottom = p.y;
        return TEvent::Feedback;
    case TDrag::New: {
        const TPointI q = Pixel(p, true);
        // moved_ latches once the pointer leaves the anchor pixel. Until then no box is set, and a
        // release counts as a click.
        if (q != anchor_)
            moved_ = true;
        if (!moved_)
            return TEvent::None;
        // Both the anchor pixel and the current pixel are included, hence the + 1 on the far
        // edges. Anchor (10, 10) and pixel (19, 14) give (10, 10) to (20, 15), a 10 x 5 box.
        const TRectI box{std::min(anchor_.x, q.x), std::min(anchor_.y, q.y), std::max(anchor_.x, q.x) + 1,
                         std::max(anchor_.y, q.y) + 1};
        if (mode_ == TSelectionMode::Ellipse)
            selection_.SetEllipse(box);
        else
            selection_.SetRectangle(box);
        return TEvent::Changing;
    }
    case TDrag::Move: {
        const TPointI q = Pixel(p, false);
        int32_t dx = q.x - anchor_.x;
        int32_t dy = q.y - anchor_.y;
        // Keep a box that fits inside the image inside it.
        const TRectI b = before_.Box();
        // For a box spanning x 15..35 in a 100-pixel-wide image, dx is limited to [-15, 65]. A box
        // wider than the image moves freely on that axis.
        if (b.Width() <= imageW_)
            dx = std::clamp(dx, -b.left, imageW_ - b.right);
        if (b.Height() <= imageH_)
            dy = std::clamp(dy, -b.top, imageH_ - b.bottom);
        if (dx == 0 && dy == 0 && !moved_)
            return TEvent::None;
        moved_ = true;
        // Each move restarts from before_ and applies the total offset, so the clamping of earlier
        // steps does not accumulate.
        selection_ = before_;
        selection_.Translate(dx, dy);
        return TEvent::Changing;
    }
    case TDrag::Resize: {
        const TPointI q = Pixel(p, true);
        TRectI b = before_.Box();
        // Handles 0..7 run clockwise from the top-left corner.
        const bool left = handle_ == 0 || handle_ == 6 || handle_ == 7;
        const bool right = handle_ == 2 || handle_ == 3 || handle_ == 4;
        const bool top = handle_ == 0 || handle_ == 1 || handle_ == 2;
        const bool bottom = handle_ == 4 || handle_ == 5 || handle_ == 6;
        // Each moved edge stays at least one pixel from the opposite edge. Right and bottom are
        // exclusive so that they include the pointer's pixel: handle 4 at pixel (44, 39) sets
        // right 45 and bottom 40.
        if (left)
            b.left = std::min(q.x, b.right - 1);
        if (right)
            b.right = std::max(q.x + 1, b.left + 1);
        if (top)
            b.top = std::min(q.y, b.bottom - 1);
        if (bottom)
            b.bottom = std::max(q.y + 1, b.top + 1);
        moved_ = true;
        selection_ = before_;
        selection_.Resize(b);
        return TEvent::Changing;
    }
    case TDrag::Polygon:
        open_.back() = ClampPoint(p);
        return TEvent::Feedback;
    case TDrag::Lasso: {
        const TPointD c = ClampPoint(p);
        // A lasso point is kept only if it differs from the previous one, and only until
        // kMaxOutlinePoints (1 << 20) points exist.
        if (open_.size() < kMaxOutlinePoints && !(c == open_.back()))
            open_.push_back(c);
        return TEvent::Feedback;
    }
    }
    return TEvent::None;
}

TSelectionTool::TEvent TSelectionTool::Release(TPointD p)
{
    switch (drag_) {
    case TDrag::None:
    // An open polygon ignores releases, because corners are added on presses.
    case TDrag::Polygon: return TEvent::None;
    case TDrag::Zoom: {
        drag_ = TDrag::None;
        band_.right = p.x;
        band_.bottom = p.y;
        band_ = band_.Normalized();
        // Normalized orders the corners whatever the drag direction. An empty band, as from a
        // click, is only feedback; a non-empty one requests the zoom.
        return band_.Empty() ? TEvent::Feedback : TEvent::ZoomRect;
    }
    case TDrag::Lasso: {
        // The release point is added like a move before the outline closes. SetPolygon leaves the
        // selection cleared if fewer than three points were gathered, and Changed is still
        // reported.
        Move(p);
        drag_ = TDrag::None;
        selection_.SetPolygon(std::move(open_));
        open_.clear();
        return TEvent::Changed;
    }
    case TDrag::New:
        // A final move makes the box include the release pixel.
        Move(p);
        drag_ = TDrag::None;
        // A click without a drag removes the selection.
        if (!moved_)
            selection_.Clear();
        return TEvent::Changed;
    case TDrag::Move:
    case TDrag::Resize:
        Move(p);
        drag_ = TDrag::None;
        handle_ = -1;
        // A move or resize whose pointer never left its start reports nothing.
        return moved_ ? TEvent::Changed : TEvent::None;
    }
    return TEvent::None;
}

TSelectionTool::TEvent TSelectionTool::DoubleClick(TPointD p)
{
    if (drag_ != TDrag::Polygon)
        return TEvent::None;
    const TPointD c = ClampPoint(p);
    // The live point is dropped, and the clicked point is added unless it equals the last placed
    // corner. It does equal it when this double-click's own press already placed a corner there.
    open_.pop_back(); // the live point
    if (!(open_.back() == c))
        open_.push_back(c);
    return ClosePolygon();
}

TSelectionTool::TEvent TSelectionTool::ClosePolygon()
{
    drag_ = TDrag::None;
    // SetPolygon leaves the selection cleared when there are fewer than three corners, as after a
    // double-click on the first corner; the result is still reported as Changed.
    selection_.SetPolygon(std::move(open_));
    open_.clear();
    return TEvent::Changed;
}

TSelectionTool::TEvent TSelectionTool::Cancel()
{
    if (drag_ == TDrag::None)
        return TEvent::None;
    // A zoom band never touched the selection, so cancelling it only needs a redraw. Any other
    // drag restores the selection from the press, including an open polygon or lasso whose press
    // had cleared it.
    const bool wasZoom = drag_ == TDrag::Zoom;
    drag_ = TDrag::None;
    handle_ = -1;
    open_.clear();
    band_ = {};
    if (wasZoom)
        return TEvent::Feedback;
    selection_ = before_;
    return TEvent::Changed;
}

} // namespace vt
