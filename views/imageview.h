// TImageView: shows one TImageBitmap zoomed and scrolled, with the
// background colour around it, and lets the user select parts of it with
// the mouse. The rules live in TViewGeometry, TSelectionTool and
// TViewRenderer; this widget forwards events and draws.
//
// Coordinates in signals and selection calls are bitmap pixels, (0, 0) the
// top-left pixel. A view position becomes the bitmap pixel
// floor((x - offset + scroll) x 100 / zoom), where offset is non-zero only
// while the zoomed image is smaller than the viewport and therefore centred.
#pragma once

#include "codecs/imageio/colour.h"
#include "codecs/imageio/imageio.h"
#include "selection.h"
#include "viewgeometry.h"
#include "viewrender.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QPolygonF>
#include <QRect>
#include <QTimer>

#include <memory>
#include <vector>

namespace vt {

// The monitor's colour profile: the ICC profile the X server publishes on
// the root window (_ICC_PROFILE, set by colour-management daemons), read
// once; empty (sRGB) when there is none or the platform has no X server.
const std::vector<uint8_t>& DisplayProfile();

class TImageView : public QAbstractScrollArea, public TImageIOTarget {
    Q_OBJECT

public:
    using SelectionMode = TSelectionMode;

    explicit TImageView(QWidget* parent = nullptr);
    ~TImageView() override;

    // ---- Image -----------------------------------------------------------
    // The view owns its bitmap. After changing its pixels or size through
    // bitmap(), call updateImage() (or updateImage(rect) for a part).
    TImageBitmap& bitmap() { return bitmap_; }
    const TImageBitmap& bitmap() const { return bitmap_; }
    void setBitmap(const TImageBitmap& bitmap);
    void setBitmap(TImageBitmap&& bitmap);
    // Replaces the image by a QImage (converted to the closest pixel format).
    bool setImage(const QImage& image);
    QImage toQImage() const;
    void clearImage();
    bool isEmpty() const { return bitmap_.Empty(); }
    int imageWidth() const { return bitmap_.Width(); }
    int imageHeight() const { return bitmap_.Height(); }
    void updateImage();
    void updateImage(const QRect& bitmapRect);

    // The picture's ICC profile (empty: sRGB): what is shown is converted
    // from it into the monitor's profile, so colours look as the file means.
    void setColourProfile(const std::vector<uint8_t>& profile);
    bool isColourManaged() const { return display_ != nullptr; }

    // Transparency mask that readers fill and writers store (255 opaque).
    // The picture itself shows the bitmap's alpha plane.
    TImageMask& transparencyMask() { return mask_; }
    void setTransparencyMask(const TImageMask& mask) { mask_ = mask; }
    void clearTransparencyMask() { mask_.Clear(); }

    // ---- Zoom and scroll -------------------------------------------------
    double zoom() const { return geometry_.Zoom(); }
    // Clamped to the limits; keeps the image point in the middle in place.
    void setZoom(double percent);
    // Keeps the image point under |viewPos| (viewport pixels) in place.
    void setZoomAt(double percent, const QPoint& viewPos);
    double minZoom() const { return geometry_.MinZoom(); }
    double maxZoom() const { return geometry_.MaxZoom(); }
    void setZoomLimits(double minPercent, double maxPercent);
    // Zooms so that the bitmap rectangle fills the view.
    void zoomToRect(const QRectF& bitmapRect);
    TFitMode fitMode() const { return geometry_.FitMode(); }
    // Fit modes follow every resize until the zoom is set again.
    void setFitMode(TFitMode mode);
    // The zoom at which the whole image fits (whatever the fit mode).
    double fitZoom() const { return geometry_.FitZoom(TFitMode::Fit); }
    // Scroll position in zoomed pixels (0, 0 shows the top-left corner).
    QPoint scrollPosition() const { return {geometry_.ScrollX(), geometry_.ScrollY()}; }
    void setScrollPosition(const QPoint& position);
    QPoint maxScrollPosition() const { return {geometry_.MaxScrollX(), geometry_.MaxScrollY()}; }
    // Scrolls so that the bitmap point is in the middle of the view.
    void centerOn(const QPointF& bitmapPoint);
    const TViewGeometry& viewGeometry() const { return geometry_; }

    // ---- Coordinates -----------------------------------------------------
    QPoint viewToBitmap(const QPoint& viewPos) const;
    QPointF viewToImage(const QPointF& viewPos) const;
    QPointF bitmapToView(const QPointF& bitmapPoint) const;
    // Bitmap pixel of the latest mouse event over the view.
    QPoint cursorPosition() const { return cursor_; }

    // ---- Appearance ------------------------------------------------------
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& colour);
    int dpiX() const { return dpiX_; }
    int dpiY() const { return dpiY_; }
    void setDpi(int dpiX, int dpiY);

    // ---- Selection -------------------------------------------------------
    SelectionMode selectionMode() const { return tool_.Mode(); }
    void setSelectionMode(SelectionMode mode);
    int wandTolerance() const { return tool_.Tolerance(); }
    void setWandTolerance(int tolerance) { tool_.SetTolerance(tolerance); }
    bool hasSelection() const { return !tool_.Selection().Empty(); }
    // Bounding rectangle of the selected pixels (QRect: right() and
    // bottom() are the last selected column and row); null without one.
    QRect selectionRect() const;
    void setSelectionRect(const QRect& bitmapRect);
    void setSelectionEllipse(const QRect& bitmapRect);
    void setSelectionPolygon(const QPolygonF& bitmapPoints);
    // Full-size mask: 255 selected, 0 not. False without an image.
    bool selectionMask(TImageMask& mask) const;
    // The same as a Format_Grayscale8 image; null without an image.
    QImage selectionMaskImage() const;
    const TSelection& selection() const { return tool_.Selection(); }
    void clearSelection();
    void selectAll();
    // The pixels inside the selection's bounding rectangle (null without a
    // selection).
    QImage selectionImage() const;

    // ---- Linked views ----------------------------------------------------
    // A linked view takes this view's zoom and scroll position whenever they
    // change; with |twoWay| this view follows it as well.
    void linkView(TImageView* other, bool twoWay = true);
    void unlinkView(TImageView* other);

    // ---- TImageIOTarget --------------------------------------------------
    TImageBitmap& TargetBitmap() override { return bitmap_; }
    TImageMask* TargetMask() override;
    void ClearTarget() override;
    void SetTargetResolution(int32_t dpiX, int32_t dpiY) override;
    void TargetChanged() override;
    int32_t TargetDpi() const override { return dpiX_; }
    TRGB TargetBackground() const override;

signals:
    // Any change of zoom or scroll position (including fit and link moves).
    void viewChanged();
    // The selection follows a drag; selectionChanged comes at its end and
    // after every change made by a call.
    void selectionChanging();
    void selectionChanged();
    void imageChanged();
    void mousePressed(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseMoved(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mouseReleased(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseDoubleClicked(int x, int y, Qt::MouseButton button);
    void contextClicked(int x, int y, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void imageReplaced();
    void syncScrollBars();
    void notifyView();
    void handleToolEvent(TSelectionTool::TEvent event);
    void selectionEdited();
    void updateCursorShape(const QPointF& viewPos);
    double handleRadius() const;
    void ensureCache();
    void renderInto(const QRect& viewRect);
    QRect overlayViewRect() const;
    void drawOverlay(class QPainter& painter);
    void advanceAnts();
    void followLinked();

    TImageBitmap bitmap_;
    TImageMask mask_;
    TViewGeometry geometry_;
    TViewRenderer renderer_;
    TSelectionTool tool_;
    QColor background_{192, 220, 192};
    int dpiX_ = 96;
    int dpiY_ = 96;
    QPoint cursor_;
    bool reading_ = false;
    bool syncingBars_ = false;
    bool following_ = false;
    double lastZoom_ = -1.0;
    QPoint lastScroll_{-1, -1};
    QList<QPointer<TImageView>> links_;

    // Rendered viewport, reused while nothing but the overlay changes and
    // shifted when only the scroll position moves.
    QImage cache_;
    bool cacheValid_ = false;
    double cacheZoom_ = 0.0;
    QPoint cacheScroll_;
    QPoint cacheOffset_;
    QColor cacheBackground_;

    std::unique_ptr<TColourTransform> display_;
    std::vector<uint8_t> profile_;
    bool profileSet_ = false;

    QTimer antsTimer_;
    int antsPhase_ = 0;
    QRect lastOverlay_;
};

} // namespace vt
