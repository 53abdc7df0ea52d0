/*
 * Keeps image size, viewport size, zoom, fit mode and scroll position consistent with each other,
 * and converts between view and image coordinates. Every size setter reapplies the fit mode first
 * and clamps the scroll afterwards, because the scroll range depends on the zoomed content size.
 * Content smaller than the viewport is centred by the offsets, and its scroll is held at 0.
 * ViewToImage and ImageToView are inverses built from the same scroll and offset terms. The
 * rectangle queries are built on top of them.
 */
#include "viewgeometry.h"

#include <cmath>
#include <limits>

namespace vt {

namespace {

// Content sizes are W x zoom / 100 rounded up; the small slack keeps a fit
// zoom such as 1280 / 1000 from spilling one pixel over the viewport.
int64_t ScaledExtent(int32_t size, double zoom)
{
    if (size <= 0)
        return 0;
    const double v = double(size) * zoom / 100.0;
    // A positive size never yields 0: 3 pixels at 1 % is 0.03, which ceil and the max lift to 1.
    return std::max<int64_t>(1, int64_t(std::ceil(v - 1e-6)));
}

int32_t ClampToInt(double v)
{
    // The negated comparison sends NaN, which fails every comparison, to the minimum along with
    // values at or below it.
    if (!(v > double(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    if (v > double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

} // namespace

void TViewGeometry::SetImageSize(int32_t width, int32_t height)
{
    imageW_ = std::max(0, width);
    imageH_ = std::max(0, height);
    // Fit is applied before the clamp because the scroll range depends on the zoom the fit
    // produces.
    ApplyFit();
    ClampScroll();
}

void TViewGeometry::SetViewportSize(int32_t width, int32_t height)
{
    viewW_ = std::max(0, width);
    viewH_ = std::max(0, height);
    ApplyFit();
    ClampScroll();
}

void TViewGeometry::SetZoomLimits(double minPercent, double maxPercent)
{
    const double lo = kMinZoom / 100.0;
    const double hi = kMaxZoom * 4.0;
    // Non-finite input leaves both limits and the zoom untouched.
    if (!std::isfinite(minPercent) || !std::isfinite(maxPercent))
        return;
    minZoom_ = std::clamp(minPercent, lo, hi);
    // The maximum is clamped against the new minimum, so a maximum below the minimum collapses
    // onto it; limits (50, 20) give 50 .. 50.
    maxZoom_ = std::clamp(maxPercent, minZoom_, hi);
    // The current zoom is only re-clamped to the new range; the fit mode is not reapplied here.
    zoom_ = ClampZoom(zoom_);
    ClampScroll();
}

double TViewGeometry::ClampZoom(double percent) const
{
    // A non-finite request resolves to the current zoom, which SetZoomAt then reports as no
    // change.
    if (!std::isfinite(percent))
        return zoom_;
    return std::clamp(percent, minZoom_, maxZoom_);
}

bool TViewGeometry::SetZoom(double percent)
{
    return SetZoomAt(percent, viewW_ / 2.0, viewH_ / 2.0);
}

bool TViewGeometry::SetZoomAt(double percent, double vx, double vy)
{
    // The fit mode is cleared even when the zoom ends up unchanged and false is returned.
    fit_ = TFitMode::None;
    const double z = ClampZoom(percent);
    if (z == zoom_)
        return false;
    // The anchor is read before zoom_ changes, but the offsets below are read after it, because
    // centring depends on the new content size; anchor x 50 at 200 % with vx 100 and no offset
    // gives scroll 100 - 100 = 0.
    const TPointD anchor = ViewToImage(vx, vy);
    zoom_ = z;
    // Put the anchor image point back under (vx, vy).
    scrollX_ = ClampToInt(std::floor(anchor.x * zoom_ / 100.0 - (vx - OffsetX()) + 0.5));
    scrollY_ = ClampToInt(std::floor(anchor.y * zoom_ / 100.0 - (vy - OffsetY()) + 0.5));
    // Near the content edges the clamp can move the anchor away from (vx, vy) when the needed
    // scroll is out of range.
    ClampScroll();
    return true;
}

bool TViewGeometry::ZoomToRect(const TRectD& imageRect)
{
    const TRectD r = imageRect.Normalized();
    if (r.Empty() || viewW_ <= 0 || viewH_ <= 0)
        return false;
    // An 800 x 600 viewport and a 400 x 100 rectangle give min(2, 6) x 100 = 200 %, so the tighter
    // side decides.
    const double z = ClampZoom(std::min(viewW_ / r.Width(), viewH_ / r.Height()) * 100.0);
    const double oldZoom = zoom_;
    const int32_t oldX = scrollX_, oldY = scrollY_;
    fit_ = TFitMode::None;
    zoom_ = z;
    // The rectangle centre in content pixels; the scroll below puts it at the viewport centre,
    // rounded to nearest.
    const double cx = (r.left + r.right) / 2.0 * zoom_ / 100.0;
    const double cy = (r.top + r.bottom) / 2.0 * zoom_ / 100.0;
    scrollX_ = ClampToInt(std::floor(cx - viewW_ / 2.0 + 0.5));
    scrollY_ = ClampToInt(std::floor(cy - viewH_ / 2.0 + 0.5));
    ClampScroll();
    return zoom_ != oldZoom || scrollX_ != oldX || scrollY_ != oldY;
}

bool TViewGeometry::SetFitMode(TFitMode mode)
{
    const double oldZoom = zoom_;
    const int32_t oldX = scrollX_, oldY = scrollY_;
    fit_ = mode;
    ApplyFit();
    ClampScroll();
    return zoom_ != oldZoom || scrollX_ != oldX || scrollY_ != oldY;
}

double TViewGeometry::FitZoom(TFitMode mode) const
{
    // With no fit mode or any empty size, the current zoom is returned, so ApplyFit leaves it as
    // it was.
    if (mode == TFitMode::None || imageW_ <= 0 || imageH_ <= 0 || viewW_ <= 0 || viewH_ <= 0)
        return zoom_;
    // A 2000 x 1000 image in an 800 x 600 viewport gives min(0.4, 0.6) x 100 = 40 %.
    double z = std::min(double(viewW_) / imageW_, double(viewH_) / imageH_) * 100.0;
    if (mode == TFitMode::ShrinkToFit)
        z = std::min(z, 100.0);
    return ClampZoom(z);
}

void TViewGeometry::ApplyFit()
{
    if (fit_ != TFitMode::None)
        zoom_ = FitZoom(fit_);
}

int64_t TViewGeometry::ContentWidth() const { return ScaledExtent(imageW_, zoom_); }
int64_t TViewGeometry::ContentHeight() const { return ScaledExtent(imageH_, zoom_); }

int32_t TViewGeometry::MaxScrollX() const
{
    // The lower bound 0 stops content narrower than the viewport from scrolling; the upper bound
    // keeps the 64-bit difference inside int32.
    return int32_t(std::clamp<int64_t>(ContentWidth() - viewW_, 0, std::numeric_limits<int32_t>::max()));
}

int32_t TViewGeometry::MaxScrollY() const
{
    return int32_t(std::clamp<int64_t>(ContentHeight() - viewH_, 0, std::numeric_limits<int32_t>::max()));
}

void TViewGeometry::ClampScroll()
{
    scrollX_ = std::clamp(scrollX_, 0, MaxScrollX());
    scrollY_ = std::clamp(scrollY_, 0, MaxScrollY());
}

bool TViewGeometry::SetScroll(int32_t x, int32_t y)
{
    const int32_t oldX = scrollX_, oldY = scrollY_;
    scrollX_ = x;
    scrollY_ = y;
    ClampScroll();
    return scrollX_ != oldX || scrollY_ != oldY;
}

int32_t TViewGeometry::OffsetX() const
{
    const int64_t cw = ContentWidth();
    // Integer halving puts an odd spare pixel on the right: 101 spare pixels give an offset of 50.
    return cw < viewW_ ? int32_t((viewW_ - cw) / 2) : 0;
}

int32_t TViewGeometry::OffsetY() const
{
    const int64_t ch = ContentHeight();
    return ch < viewH_ ? int32_t((viewH_ - ch) / 2) : 0;
}

TPointD TViewGeometry::ViewToImage(double vx, double vy) const
{
    // Adds the scroll, removes the centring offset, then divides by the scale, undoing
    // ImageToView.
    return TPointD{(vx - OffsetX() + scrollX_) * 100.0 / zoom_, (vy - OffsetY() + scrollY_) * 100.0 / zoom_};
}

TPointI TViewGeometry::ViewToBitmap(double vx, double vy) const
{
    // Floor, not truncation: a point just left of the image is pixel -1.
    const TPointD p = ViewToImage(vx, vy);
    return TPointI{ClampToInt(std::floor(p.x)), ClampToInt(std::floor(p.y))};
}

TPointD TViewGeometry::ImageToView(double ix, double iy) const
{
    return TPointD{ix * zoom_ / 100.0 - scrollX_ + OffsetX(), iy * zoom_ / 100.0 - scrollY_ + OffsetY()};
}

TRectI TViewGeometry::VisibleImageRect() const
{
    if (imageW_ <= 0 || imageH_ <= 0 || viewW_ <= 0 || viewH_ <= 0)
        return {};
    const TPointD a = ViewToImage(0, 0);
    const TPointD b = ViewToImage(viewW_, viewH_);
    // Flooring the top-left corner and ceiling the bottom-right corner include partly visible
    // pixels on every edge.
    TRectI r{ClampToInt(std::floor(a.x)), ClampToInt(std::floor(a.y)), ClampToInt(std::ceil(b.x)),
             ClampToInt(std::ceil(b.y))};
    return r.Intersected(TRectI{0, 0, imageW_, imageH_});
}

TRectI TViewGeometry::ImageRectInView() const
{
    // The image origin in view pixels is negative when scrolled; the result is then clipped to the
    // viewport on all sides.
    const int32_t x = OffsetX() - scrollX_;
    const int32_t y = OffsetY() - scrollY_;
    const int64_t right = std::min<int64_t>(int64_t(x) + ContentWidth(), viewW_);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + ContentHeight(), viewH_);
    return TRectI{std::max(0, x), std::max(0, y), int32_t(right), int32_t(bottom)};
}

} // namespace vt
