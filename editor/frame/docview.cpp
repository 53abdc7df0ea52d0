/*
 * A Qt scroll area that paints a DocumentModel's bitmap at a zoom percentage. Depending on the
 * mouse mode, it turns left-button drags into a selection or a zoom rectangle, and a click into a
 * magic-wand selection. A QImage cache of the bitmap drives painting, scroll ranges and coordinate
 * mapping. refresh must be called after the bitmap changes. origin centres an image smaller than
 * the viewport and otherwise offsets it by the scroll values, and toBitmap inverts that mapping.
 * Zoom and scroll changes emit viewChanged, pointer moves emit mouseMoved in bitmap coordinates,
 * and new selections emit selectionChanged.
 */
#include "docview.h"

#include "views/bitmapimage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vt::editor {

DocView::DocView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tracking is on so that moves without a pressed button still report the pointer position.
    viewport()->setMouseTracking(true);
}

void DocView::setModel(DocumentModel* model)
{
    model_ = model;
    refresh();
}

void DocView::refresh()
{
    cache_ = model_ ? ToQImage(model_->bitmap) : QImage();
    updateScrollBars();
    viewport()->update();
}

// A zoom of zero or less is ignored, since toBitmap divides by it.
void DocView::setZoom(double percent)
{
    if (percent <= 0)
        return;
    zoom_ = percent;
    updateScrollBars();
    viewport()->update();
    emit viewChanged();
}

QColor DocView::backgroundColor() const
{
    const TRGB c = model_ ? model_->background : kMoneyGreen;
    return QColor(c.r, c.g, c.b);
}

void DocView::setBackgroundColor(const QColor& c)
{
    if (model_)
        model_->background = MakeRGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
    viewport()->update();
}

// The range is the scaled size beyond the viewport. A 400-pixel-wide image at 200 % in a 500-pixel
// viewport gives a range of 0 to 300.
void DocView::updateScrollBars()
{
    const int w = int(cache_.width() * zoom_ / 100.0), h = int(cache_.height() * zoom_ / 100.0);
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, w - vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, h - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setPageStep(vp.height());
}

QPoint DocView::origin() const
{
    // Images smaller than the view are centred in it.
    const int w = int(cache_.width() * zoom_ / 100.0), h = int(cache_.height() * zoom_ / 100.0);
    const QSize vp = viewport()->size();
    return QPoint(w < vp.width() ? (vp.width() - w) / 2 : -horizontalScrollBar()->value(),
                  h < vp.height() ? (vp.height() - h) / 2 : -verticalScrollBar()->value());
}

// Flooring keeps points left of or above the image negative: a view offset of -1 at 200 % maps to
// -1, not 0.
QPoint DocView::toBitmap(const QPoint& p) const
{
    const QPoint o = origin();
    return QPoint(int(std::floor((p.x() - o.x()) * 100.0 / zoom_)), int(std::floor((p.y() - o.y()) * 100.0 / zoom_)));
}

QRect DocView::dragRect() const { return QRect(dragStart_, dragEnd_).normalized(); }

void DocView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), backgroundColor());
    if (cache_.isNull())
        return;
    const QPoint o = origin();
    const QRectF target(o, QSizeF(cache_.width() * zoom_ / 100.0, cache_.height() * zoom_ / 100.0));
    // Smoothing is used only when shrinking, so pixels enlarged by zoom stay sharp.
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 100.0);
    p.drawImage(target, cache_);
    auto toView = [&](const QRect& r) {
        return QRectF(o.x() + r.x() * zoom_ / 100.0, o.y() + r.y() * zoom_ / 100.0, r.width() * zoom_ / 100.0,
                      r.height() * zoom_ / 100.0);
    };
    QPen pen(Qt::black, 1, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (model_ && model_->selection) {
        const SelRect& s = *model_->selection;
        // One unit is taken off the right and bottom so the dashed frame stays on the selection's
        // last pixels.
        p.drawRect(toView(QRect(s.x, s.y, s.w, s.h)).adjusted(0, 0, -1, -1));
    }
    // The drag rectangle is kept in viewport coordinates, so it is drawn without mapping.
    if (dragging_)
        p.drawRect(dragRect());
}

void DocView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

// The deltas are ignored because origin reads the scroll values directly; a full repaint follows.
void DocView::scrollContentsBy(int, int)
{
    viewport()->update();
    emit viewChanged();
}

void DocView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !model_ || model_->bitmap.Empty())
        return;
    // The magic wand acts on the press itself and starts no drag.
    if (mode_ == MouseMode::MagicWand) {
        selectMagicWand(toBitmap(e->position().toPoint()));
        return;
    }
    if (mode_ == MouseMode::None)
        return;
    dragging_ = true;
    dragStart_ = dragEnd_ = e->position().toPoint();
}

void DocView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint b = toBitmap(e->position().toPoint());
    // Coordinates can lie outside the image while the pointer is over the margin.
    emit mouseMoved(b.x(), b.y());
    if (dragging_) {
        dragEnd_ = e->position().toPoint();
        viewport()->update();
    }
}

void DocView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!dragging_ || e->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    dragEnd_ = e->position().toPoint();
    const QRect r = dragRect();
    const QPoint a = toBitmap(r.topLeft()), b = toBitmap(r.bottomRight());
    if (mode_ == MouseMode::ZoomRect) {
        // The zoom makes the dragged rectangle fill the viewport's tighter side. For a rectangle
        // 100 x 100 pixels in an 800 x 600 viewport, that is min(800, 600) = 600 %.
        const int bw = std::max(1, b.x() - a.x() + 1), bh = std::max(1, b.y() - a.y() + 1);
        const double z = std::min(viewport()->width() * 100.0 / bw, viewport()->height() * 100.0 / bh);
        setZoom(std::clamp(z, 1.0, 6400.0));
        // setZoom already updated the scroll ranges, so this scrolls the rectangle's top-left to
        // the view's corner.
        horizontalScrollBar()->setValue(int(a.x() * zoom_ / 100.0));
        verticalScrollBar()->setValue(int(a.y() * zoom_ / 100.0));
        return;
    }
    // Polygon, ellipse and lasso selections are kept as their bounding box.
    model_->Select(SelRect{a.x(), a.y(), b.x() - a.x() + 1, b.y() - a.y() + 1});
    viewport()->update();
    emit selectionChanged();
}

void DocView::selectMagicWand(const QPoint& seed)
{
    TImageBitmap& bm = model_->bitmap;
    // The click may fall on the margin around the image.
    if (seed.x() < 0 || seed.y() < 0 || seed.x() >= bm.Width() || seed.y() >= bm.Height())
        return;
    // Flood from the seed over pixels within the tolerance of its colour; the
    // selection is the bounding box of the region.
    const int w = bm.Width(), h = bm.Height();
    const TRGB c0 = bm.PixelRGB(seed.x(), seed.y());
    // The tolerance percentage is scaled to a channel difference: 10 gives 25.
    const int tol = tolerance_ * 255 / 100;
    std::vector<uint8_t> seen(size_t(w) * h, 0);
    std::vector<QPoint> stack{seed};
    int x0 = seed.x(), x1 = seed.x(), y0 = seed.y(), y1 = seed.y();
    seen[size_t(seed.y()) * w + seed.x()] = 1;
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        x0 = std::min(x0, p.x()); x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y()); y1 = std::max(y1, p.y());
        const QPoint next[4] = {{p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
        for (const QPoint& q : next) {
            if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h || seen[size_t(q.y()) * w + q.x()])
                continue;
            const TRGB c = bm.PixelRGB(q.x(), q.y());
            // Each channel is compared with the seed's colour, not the neighbour's, so the region
            // cannot drift through gradual changes.
            if (std::abs(c.r - c0.r) <= tol && std::abs(c.g - c0.g) <= tol && std::abs(c.b - c0.b) <= tol) {
                seen[size_t(q.y()) * w + q.x()] = 1;
                stack.push_back(q);
            }
        }
    }
    model_->Select(SelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    viewport()->update();
    emit selectionChanged();
}

} // namespace vt::editor
