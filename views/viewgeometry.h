// Zoom, scroll and coordinate rules of the image view, kept apart from the
// widget so that they can be tested without a window (no Qt).
//
// The zoomed image ("content") is W x zoom / 100 by H x zoom / 100 view
// pixels. When it is narrower or lower than the viewport it is centred and
// the background colour fills the rest; otherwise the scroll position (in
// content pixels) says which part is shown.
#pragma once

#include "viewtypes.h"

#include <cstdint>

namespace vt {

enum class TFitMode : int {
    None = 0,        // the zoom stays where it was set
    Fit = 1,         // the whole image fills the viewport, scaled up or down
    ShrinkToFit = 2, // like Fit, but never above 100 %
};

class TViewGeometry {
public:
    static constexpr double kMinZoom = 1.0;    // percent
    static constexpr double kMaxZoom = 6400.0; // percent

    void SetImageSize(int32_t width, int32_t height);
    void SetViewportSize(int32_t width, int32_t height);
    int32_t ImageWidth() const { return imageW_; }
    int32_t ImageHeight() const { return imageH_; }
    int32_t ViewportWidth() const { return viewW_; }
    int32_t ViewportHeight() const { return viewH_; }

    double Zoom() const { return zoom_; }
    double MinZoom() const { return minZoom_; }
    double MaxZoom() const { return maxZoom_; }
    // Limits are clamped to [kMinZoom / 100, kMaxZoom * 4]; the zoom follows.
    void SetZoomLimits(double minPercent, double maxPercent);
    double ClampZoom(double percent) const;

    // Sets the zoom (clamped) keeping the image point under the viewport
    // centre in place; switches the fit mode off. True when anything changed.
    bool SetZoom(double percent);
    // The same, keeping the image point under view point (vx, vy) in place.
    bool SetZoomAt(double percent, double vx, double vy);
    // Zooms so that the image rectangle fills the viewport and scrolls it
    // into the middle; switches the fit mode off.
    bool ZoomToRect(const TRectD& imageRect);

    TFitMode FitMode() const { return fit_; }
    // Setting a fit mode applies it at once and again on every size change.
    bool SetFitMode(TFitMode mode);
    // Zoom that the given mode would give for the current sizes.
    double FitZoom(TFitMode mode) const;

    int32_t ScrollX() const { return scrollX_; }
    int32_t ScrollY() const { return scrollY_; }
    int32_t MaxScrollX() const;
    int32_t MaxScrollY() const;
    // Clamped to the scroll range; true when the position changed.
    bool SetScroll(int32_t x, int32_t y);

    // Size of the zoomed image in view pixels.
    int64_t ContentWidth() const;
    int64_t ContentHeight() const;
    // Where the image's left and top edges are in the viewport when the
    // content is smaller than the viewport (centred), else 0.
    int32_t OffsetX() const;
    int32_t OffsetY() const;

    // View pixel -> continuous image coordinates.
    TPointD ViewToImage(double vx, double vy) const;
    // View pixel -> the bitmap pixel under it (may lie outside the image).
    TPointI ViewToBitmap(double vx, double vy) const;
    // Continuous image coordinates -> view coordinates.
    TPointD ImageToView(double ix, double iy) const;
    // The image pixels at least partly visible, clipped to the image.
    TRectI VisibleImageRect() const;
    // The part of the viewport covered by the image (view pixels).
    TRectI ImageRectInView() const;

private:
    void ApplyFit();
    void ClampScroll();

    int32_t imageW_ = 0;
    int32_t imageH_ = 0;
    int32_t viewW_ = 0;
    int32_t viewH_ = 0;
    double zoom_ = 100.0;
    double minZoom_ = kMinZoom;
    double maxZoom_ = kMaxZoom;
    TFitMode fit_ = TFitMode::None;
    int32_t scrollX_ = 0;
    int32_t scrollY_ = 0;
};

} // namespace vt
