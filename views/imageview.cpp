/*
 * Shows a TImageBitmap in a Qt scroll area at a zoom and scroll held by geometry_, lets a
 * selection tool build and edit selections over it, and acts as the target that image readers
 * fill. Bitmap changes go through imageReplaced or the rectangle form of updateImage, which
 * invalidate the renderer and the cached view image. Zoom and scroll changes set the geometry,
 * then the scroll bars, then notifyView, which emits viewChanged and passes zoom and scroll on to
 * linked views. Painting runs paintEvent, then ensureCache (reuse, shift or redraw the cache
 * through renderInto), then drawOverlay, whose dashed outline a timer animates. Mouse and key
 * events go to the selection tool, and handleToolEvent turns the tool's answers into repaints,
 * signals or a zoom.
 */
#include "imageview.h"

#include "bitmapimage.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(VT_HAVE_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace vt {

namespace {

// Grab distance of handles and of the polygon's first corner, view pixels.
constexpr double kHandleGrab = 5.0;
// Half the side of a drawn handle, view pixels.
constexpr int kHandleHalf = 3;
// Marching ants step interval.
constexpr int kAntsMs = 150;
// Scroll bar single step in view pixels, the same units as the geometry's scroll position.
constexpr int kScrollStep = 20;
// Ctrl + wheel zooms by this factor per notch.
constexpr double kWheelZoom = 1.25;
// Side of one checkerboard square in view pixels; a tile is two squares across.
constexpr int kCheckerSize = 8;

// TRectI is half-open (right and bottom exclusive), so QRect(2, 3, 4, 5) and TRectI{2, 3, 6, 8}
// are the same area; an empty rect becomes a null QRect.
QRect ToQRect(const TRectI& r) { return r.Empty() ? QRect() : QRect(r.left, r.top, r.Width(), r.Height()); }

// Inverse of ToQRect: the right edge is left + width, one past the last pixel; an empty QRect
// gives a default TRectI.
TRectI ToRectI(const QRect& r)
{
    if (r.isEmpty())
        return {};
    return TRectI{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Builds a 16 x 16 white tile with grey top-left and bottom-right squares; the brush repeats it
// across whatever it fills.
QBrush CheckerBrush()
{
    QImage tile(2 * kCheckerSize, 2 * kCheckerSize, QImage::Format_RGB32);
    tile.fill(QColor(255, 255, 255));
    QPainter p(&tile);
    p.fillRect(0, 0, kCheckerSize, kCheckerSize, QColor(204, 204, 204));
    p.fillRect(kCheckerSize, kCheckerSize, kCheckerSize, kCheckerSize, QColor(204, 204, 204));
    return QBrush(tile);
}

} // namespace

// The tool and the renderer keep a pointer to bitmap_, so the bitmap is always assigned in place
// and never swapped for another object. lastZoom_ and lastScroll_ start at the current values so
// that notifyView emits only on a real change. A non-positive screed DPI falls back to 96.
TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    dpiX_ = dpiY_ = ScreenDpi() > 0 ? ScreenDpi() : 96;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(kScrollStep);
    verticalScrollBar()->setSingleStep(kScrollStep);
    tool_.SetImage(&bitmap_);
    renderer_.SetBitmap(&bitmap_);
    antsTimer_.setInterval(kAntsMs);
    connect(&antsTimer_, &QTimer::timeout, this, &TImageView::advanceAnts);
    geometry_.SetViewportSize(viewport()->width(), viewport()->height());
    lastZoom_ = geometry_.Zoom();
    lastScroll_ = scrollPosition();
}

// Drops this view from each linked view's list so that those lists do not keep a nulled entry;
// links already destroyed are skipped.
TImageView::~TImageView()
{
    for (const QPointer<TImageView>& other : links_)
        if (other)
            other->links_.removeAll(QPointer<TImageView>(this));
}

// ---------------------------------------------------------------------------
// Image

void TImageView::setBitmap(const TImageBitmap& bitmap)
{
    // Assigns into the existing member so the pointers held by the tool and renderer stay valid.
    bitmap_ = bitmap;
    imageReplaced();
}

void TImageView::setBitmap(TImageBitmap&& bitmap)
{
    bitmap_ = std::move(bitmap);
    imageReplaced();
}

// On a failed conversion the view keeps its current image and the caller gets false.
bool TImageView::setImage(const QImage& image)
{
    TImageBitmap b;
    if (!FromQImage(image, b))
        return false;
    setBitmap(std::move(b));
    return true;
}

QImage TImageView::toQImage() const { return ToQImage(bitmap_); }

// The mask is cleared together with the bitmap; imageReplaced then sees a size change whenever the
// old image was not empty.
void TImageView::clearImage()
{
    bitmap_.Clear();
    mask_.Clear();
    imageReplaced();
}

void TImageView::updateImage() { imageReplaced(); }

// Full-image change handler. The geometry still holds the old size, so comparing it with the
// bitmap tells whether the size changed. A mask is dropped only when its size no longer matches.
// When the size changes the selection no longer fits: a drag is cancelled and the selection
// cleared, and selectionChanged is sent only if there was one. Example: replacing 640 x 480 with
// 800 x 600 clears the selection; a same-size replacement keeps it.
void TImageView::imageReplaced()
{
    const bool sizeChanged = geometry_.ImageWidth() != bitmap_.Width() || geometry_.ImageHeight() != bitmap_.Height();
    if (!mask_.Empty() && (mask_.Width() != bitmap_.Width() || mask_.Height() != bitmap_.Height()))
        mask_.Clear();
    tool_.SetImage(&bitmap_);
    renderer_.Invalidate();
    cacheValid_ = false;
    if (sizeChanged) {
        const bool had = hasSelection();
        tool_.Cancel();
        tool_.Selection().Clear();
        // The image size goes into the geometry before the bars are synced, since the bar ranges
        // come from its maximum scroll.
        geometry_.SetImageSize(bitmap_.Width(), bitmap_.Height());
        syncScrollBars();
        if (had)
            emit selectionChanged();
    }
    viewport()->update();
    emit imageChanged();
    // Emits viewChanged only if the geometry's zoom or scroll ended up different, for instance
    // after the new size changed them.
    notifyView();
}

// Partial update: a size mismatch falls back to a full replacement, and the rectangle is clipped
// to the bitmap. Example at 200 % with the image origin at (0, 0): pixels {10, 10, 20, 20} map to
// view (20, 20)-(40, 40); with a pad of 1 that becomes left/top 19 and right/bottom 41, so the
// view rectangle is 22 x 22. Clamping to one pixel beyond the viewport keeps the int conversion in
// range at large zooms.
void TImageView::updateImage(const QRect& bitmapRect)
{
    if (geometry_.ImageWidth() != bitmap_.Width() || geometry_.ImageHeight() != bitmap_.Height()) {
        imageReplaced();
        return;
    }
    const TRectI r = ToRectI(bitmapRect).Intersected(TRectI{0, 0, bitmap_.Width(), bitmap_.Height()});
    if (r.Empty())
        return;
    renderer_.Invalidate(r);
    // Redraw the view pixels that show the changed pixels (one more around
    // them: below 100 % a view pixel blends its neighbours).
    const TPointD a = geometry_.ImageToView(r.left, r.top);
    const TPointD b = geometry_.ImageToView(r.right, r.bottom);
    const int pad = geometry_.Zoom() < 100.0 ? 2 : 1;
    const double lx = std::clamp(std::floor(a.x) - pad, -1.0, double(viewport()->width()) + 1.0);
    const double ty = std::clamp(std::floor(a.y) - pad, -1.0, double(viewport()->height()) + 1.0);
    const double rx = std::clamp(std::ceil(b.x) + pad, -1.0, double(viewport()->width()) + 1.0);
    const double by = std::clamp(std::ceil(b.y) + pad, -1.0, double(viewport()->height()) + 1.0);
    // QRect's two-point form has an inclusive second corner, hence the minus one.
    const QRect viewRect = QRect(QPoint(int(lx), int(ty)), QPoint(int(rx) - 1, int(by) - 1)).intersected(viewport()->rect());
    // With no valid cache the next paint redraws the whole view, so only a valid cache is patched
    // here.
    if (cacheValid_ && !viewRect.isEmpty())
        renderInto(viewRect);
    viewport()->update(viewRect);
    emit imageChanged();
}

// ---------------------------------------------------------------------------
// Zoom and scroll

void TImageView::setZoom(double percent)
{
    // Every zoom and scroll setter follows one order: change the geometry, copy its range into the
    // bars, repaint, then notify listeners and linked views.
    geometry_.SetZoom(percent);
    syncScrollBars();
    viewport()->update();
    notifyView();
}

void TImageView::setZoomAt(double percent, const QPoint& viewPos)
{
    geometry_.SetZoomAt(percent, viewPos.x(), viewPos.y());
    syncScrollBars();
    viewport()->update();
    notifyView();
}

void TImageView::setZoomLimits(double minPercent, double maxPercent)
{
    geometry_.SetZoomLimits(minPercent, maxPercent);
    syncScrollBars();
    viewport()->update();
    notifyView();
}

void TImageView::zoomToRect(const QRectF& bitmapRect)
{
    geometry_.ZoomToRect(TRectD{bitmapRect.left(), bitmapRect.top(), bitmapRect.right(), bitmapRect.bottom()});
    syncScrollBars();
    viewport()->update();
    notifyView();
}

void TImageView::setFitMode(TFitMode mode)
{
    geometry_.SetFitMode(mode);
    syncScrollBars();
    viewport()->update();
    notifyView();
}

void TImageView::setScrollPosition(const QPoint& position)
{
    geometry_.SetScroll(position.x(), position.y());
    syncScrollBars();
    viewport()->update();
    notifyView();
}

// Picks the scroll that puts the point in the middle of the viewport. Example: point (100, 50) at
// 200 % in a 400 x 300 viewport gives scroll (200 - 200, 100 - 150) = (0, -50), which is passed on
// as it is.
void TImageView::centerOn(const QPointF& bitmapPoint)
{
    const double z = geometry_.Zoom() / 100.0;
    setScrollPosition(QPoint(int(std::lround(bitmapPoint.x() * z - viewport()->width() / 2.0)),
                             int(std::lround(bitmapPoint.y() * z - viewport()->height() / 2.0))));
}

void TImageView::syncScrollBars()
{
    // The scroll bars take the geometry's range; while they are set their
    // signals must not write back into it.
    syncingBars_ = true;
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, geometry_.MaxScrollX());
    // One page is one viewport side, at least 1 so a zero-size viewport still gets a valid step.
    h->setPageStep(std::max(1, viewport()->width()));
    h->setValue(geometry_.ScrollX());
    v->setRange(0, geometry_.MaxScrollY());
    v->setPageStep(std::max(1, viewport()->height()));
    v->setValue(geometry_.ScrollY());
    syncingBars_ = false;
    // Showing or hiding a bar resizes the viewport; resizeEvent follows.
}

// Ignores the deltas and reads the bars' absolute values. While syncScrollBars sets the bars it
// returns early, so values taken from the geometry are not written back into it.
void TImageView::scrollContentsBy(int, int)
{
    if (syncingBars_)
        return;
    geometry_.SetScroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->update();
    notifyView();
}

// The base class runs first so that the viewport already has its new size. syncScrollBars can show
// or hide a bar, which resizes the viewport again and reenters this handler.
void TImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    geometry_.SetViewportSize(viewport()->width(), viewport()->height());
    cacheValid_ = false;
    syncScrollBars();
    notifyView();
}

// Deduplicates: several setters can run for one change, but viewChanged and linked-view updates
// fire only when zoom or scroll really differ from the last values sent.
void TImageView::notifyView()
{
    const QPoint scroll = scrollPosition();
    if (geometry_.Zoom() == lastZoom_ && scroll == lastScroll_)
        return;
    lastZoom_ = geometry_.Zoom();
    lastScroll_ = scroll;
    emit viewChanged();
    followLinked();
}

// ---------------------------------------------------------------------------
// Linked views

void TImageView::linkView(TImageView* other, bool twoWay)
{
    // Null and self links are ignored and a view is never listed twice. twoWay also adds the
    // reverse link. The new partner takes this view's zoom and scroll at once.
    if (!other || other == this)
        return;
    if (!links_.contains(QPointer<TImageView>(other)))
        links_.append(other);
    if (twoWay && !other->links_.contains(QPointer<TImageView>(this)))
        other->links_.append(this);
    followLinked();
}

// Removes the link in both directions, whether or not it was made two-way.
void TImageView::unlinkView(TImageView* other)
{
    if (!other)
        return;
    links_.removeAll(QPointer<TImageView>(other));
    other->links_.removeAll(QPointer<TImageView>(this));
}

void TImageView::followLinked()
{
    // Each view passes its zoom and scroll on once; a view already passing
    // them on is not written back to, which ends cycles.
    if (following_)
        return;
    following_ = true;
    const QPoint scroll = scrollPosition();
    // Walks a copy, so linking or unlinking from a viewChanged handler does not change the list
    // being walked. Example with A and B linked both ways: A marks itself following and updates B;
    // B's notifyView calls B's followLinked, which skips A because A is following, so the cycle
    // ends.
    const QList<QPointer<TImageView>> links = links_;
    for (const QPointer<TImageView>& other : links) {
        if (!other || other->following_)
            continue;
        // Zoom is set before scroll so that the scroll is taken at the new zoom.
        other->geometry_.SetZoom(geometry_.Zoom());
        other->geometry_.SetScroll(scroll.x(), scroll.y());
        other->syncScrollBars();
        other->viewport()->update();
        other->notifyView();
    }
    following_ = false;
}

// ---------------------------------------------------------------------------
// Coordinates and appearance

QPoint TImageView::viewToBitmap(const QPoint& viewPos) const
{
    // Integer bitmap pixel under a view point; viewToImage below keeps the fraction, which the
    // selection tool needs.
    const TPointI p = geometry_.ViewToBitmap(viewPos.x(), viewPos.y());
    return {p.x, p.y};
}

QPointF TImageView::viewToImage(const QPointF& viewPos) const
{
    const TPointD p = geometry_.ViewToImage(viewPos.x(), viewPos.y());
    return {p.x, p.y};
}

QPointF TImageView::bitmapToView(const QPointF& bitmapPoint) const
{
    const TPointD p = geometry_.ImageToView(bitmapPoint.x(), bitmapPoint.y());
    return {p.x, p.y};
}

// The background fills the cache around the image, so a new colour needs the cache redrawn.
void TImageView::setBackgroundColor(const QColor& colour)
{
    if (colour == background_)
        return;
    background_ = colour;
    cacheValid_ = false;
    viewport()->update();
}

// Each axis is set on its own; a non-positive value leaves that axis as it was.
void TImageView::setDpi(int dpiX, int dpiY)
{
    if (dpiX > 0)
        dpiX_ = dpiX;
    if (dpiY > 0)
        dpiY_ = dpiY;
}

// ---------------------------------------------------------------------------
// Selection

void TImageView::setSelectionMode(SelectionMode mode)
{
    // Same mode is a no-op. If a drag was under way, selectionEdited runs after SetMode so the
    // ants timer and listeners follow whatever state the tool was left in.
    if (mode == tool_.Mode())
        return;
    const bool wasBuilding = tool_.Drag() != TSelectionTool::TDrag::None;
    tool_.SetMode(mode);
    if (mode == SelectionMode::None)
        viewport()->unsetCursor();
    else
        viewport()->setCursor(Qt::CrossCursor);
    viewport()->update();
    if (wasBuilding)
        selectionEdited();
}

QRect TImageView::selectionRect() const { return ToQRect(tool_.Selection().Bounds()); }

// Any tool drag is cancelled first so it cannot overwrite the new shape; normalized() turns a
// negative width or height into a positive one.
void TImageView::setSelectionRect(const QRect& bitmapRect)
{
    tool_.Cancel();
    tool_.Selection().SetRectangle(ToRectI(bitmapRect.normalized()));
    selectionEdited();
}

void TImageView::setSelectionEllipse(const QRect& bitmapRect)
{
    tool_.Cancel();
    tool_.Selection().SetEllipse(ToRectI(bitmapRect.normalized()));
    selectionEdited();
}

void TImageView::setSelectionPolygon(const QPolygonF& bitmapPoints)
{
    tool_.Cancel();
    std::vector<TPointD> pts;
    pts.reserve(size_t(bitmapPoints.size()));
    for (const QPointF& p : bitmapPoints)
        pts.push_back({p.x(), p.y()});
    tool_.Selection().SetPolygon(std::move(pts));
    selectionEdited();
}

bool TImageView::selectionMask(TImageMask& mask) const { return tool_.Selection().BuildMask(mask); }

// One byte per pixel: 255 inside the selection, 0 outside. Each span fills row y from x0 up to x1,
// with x1 exclusive.
QImage TImageView::selectionMaskImage() const
{
    if (bitmap_.Empty())
        return {};
    QImage out(bitmap_.Width(), bitmap_.Height(), QImage::Format_Grayscale8);
    if (out.isNull())
        return {};
    out.fill(0);
    for (const TSpan& s : tool_.Selection().Spans())
        std::memset(out.scanLine(s.y) + s.x0, 255, size_t(s.x1 - s.x0));
    return out;
}

// A drag is always cancelled; selectionChanged is sent only if a selection existed.
void TImageView::clearSelection()
{
    tool_.Cancel();
    if (tool_.Selection().GetKind() == TSelection::Kind::None)
        return;
    tool_.Selection().Clear();
    selectionEdited();
}

// Copies the selection's bounding rectangle, so for an ellipse, polygon or mask it includes
// unselected pixels inside the bounds.
QImage TImageView::selectionImage() const
{
    const QRect r = selectionRect();
    return r.isEmpty() ? QImage() : ToQImage(bitmap_).copy(r);
}

void TImageView::selectAll()
{
    if (bitmap_.Empty())
        return;
    setSelectionRect(QRect(0, 0, bitmap_.Width(), bitmap_.Height()));
}

// The ants timer runs while there is a selection or a drag to animate and stops otherwise.
void TImageView::selectionEdited()
{
    viewport()->update();
    if (hasSelection() || tool_.Drag() != TSelectionTool::TDrag::None)
        antsTimer_.start();
    else
        antsTimer_.stop();
    emit selectionChanged();
}

// ---------------------------------------------------------------------------
// Image I/O target

TImageMask* TImageView::TargetMask()
{
    // While a read runs the reader fills the view's mask; otherwise writers
    // see it only when there is one.
    return reading_ || !mask_.Empty() ? &mask_ : nullptr;
}

// Called when a read begins: reading_ makes TargetMask hand the mask to the reader. The selection
// is cleared only on the view's own thread, because it touches widgets and a timer.
void TImageView::ClearTarget()
{
    reading_ = true;
    mask_.Clear();
    if (QThread::currentThread() == thread())
        clearSelection();
}

void TImageView::SetTargetResolution(int32_t dpiX, int32_t dpiY) { setDpi(dpiX, dpiY); }

// Called when a read ends. From another thread the refresh is queued to run on the view's thread.
void TImageView::TargetChanged()
{
    reading_ = false;
    // A mask without a transparent pixel says nothing; the reader has
    // already copied a useful one into the bitmap's alpha plane.
    if (!mask_.Empty() && !bitmap_.HasAlpha())
        mask_.Clear();
    if (QThread::currentThread() == thread()) {
        updateImage();
    } else {
        QMetaObject::invokeMethod(this, [this] { updateImage(); }, Qt::QueuedConnection);
    }
}

// Readers receive the view's background as a TRGB; the alpha of the QColor is not passed.
TRGB TImageView::TargetBackground() const
{
    return MakeRGB(uint8_t(background_.red()), uint8_t(background_.green()), uint8_t(background_.blue()));
}

// ---------------------------------------------------------------------------
// Mouse

double TImageView::handleRadius() const { return kHandleGrab * 100.0 / geometry_.Zoom(); }

// Converts the tool's answer into view work. Feedback and Changing repaint and start the ants,
// Changing also signals an edit in progress, and Changed does the full selection update. ZoomRect
// zooms to the dragged rectangle.
void TImageView::handleToolEvent(TSelectionTool::TEvent event)
{
    using E = TSelectionTool::TEvent;
    switch (event) {
    case E::None: break;
    case E::Feedback:
        viewport()->update();
        antsTimer_.start();
        break;
    case E::Changing:
        viewport()->update();
        antsTimer_.start();
        emit selectionChanging();
        break;
    case E::Changed: selectionEdited(); break;
    case E::ZoomRect: {
        viewport()->update();
        const TRectD r = tool_.ZoomRectangle();
        // A drag shorter than a few view pixels is a click, not a rectangle.
        const double minSide = 3.0 * 100.0 / geometry_.Zoom();
        // Example at 50 %: minSide is 6 image pixels, which is 3 view pixels.
        if (r.Width() >= minSide && r.Height() >= minSide)
            zoomToRect(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)));
        break;
    }
    }
}

// The tool gets a press only when a mode is set and there is an image; the left-button flag goes
// with it. The signal is always sent, in bitmap coordinates.
void TImageView::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const QPointF ip = viewToImage(pos);
    cursor_ = viewToBitmap(pos.toPoint());
    if (tool_.Mode() != SelectionMode::None && !bitmap_.Empty())
        handleToolEvent(tool_.Press({ip.x(), ip.y()}, event->button() == Qt::LeftButton, handleRadius()));
    emit mousePressed(cursor_.x(), cursor_.y(), event->button(), event->modifiers());
}

// Moves reach the tool even with an empty image. The cursor shape is picked after the tool has
// handled the move.
void TImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const QPointF ip = viewToImage(pos);
    cursor_ = viewToBitmap(pos.toPoint());
    if (tool_.Mode() != SelectionMode::None) {
        handleToolEvent(tool_.Move({ip.x(), ip.y()}));
        updateCursorShape(pos);
    }
    emit mouseMoved(cursor_.x(), cursor_.y(), event->buttons(), event->modifiers());
}

void TImageView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const QPointF ip = viewToImage(pos);
    cursor_ = viewToBitmap(pos.toPoint());
    // Only left-button releases end a tool drag.
    if (tool_.Mode() != SelectionMode::None && event->button() == Qt::LeftButton)
        handleToolEvent(tool_.Release({ip.x(), ip.y()}));
    emit mouseReleased(cursor_.x(), cursor_.y(), event->button(), event->modifiers());
}

void TImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const QPointF ip = viewToImage(pos);
    cursor_ = viewToBitmap(pos.toPoint());
    // While a polygon is being drawn, a left double click goes to the tool's DoubleClick handler
    // instead of counting as a press.
    if (tool_.Drag() == TSelectionTool::TDrag::Polygon && event->button() == Qt::LeftButton) {
        handleToolEvent(tool_.DoubleClick({ip.x(), ip.y()}));
    } else {
        // The second press of a double click is still a press.
        if (tool_.Mode() != SelectionMode::None && !bitmap_.Empty())
            handleToolEvent(tool_.Press({ip.x(), ip.y()}, event->button() == Qt::LeftButton, handleRadius()));
        emit mousePressed(cursor_.x(), cursor_.y(), event->button(), event->modifiers());
    }
    emit mouseDoubleClicked(cursor_.x(), cursor_.y(), event->button());
}

// Without Ctrl the base class scrolls. Qt reports 120 units per wheel notch, so notches can be
// fractional on fine-grained wheels. Example: one notch up at 100 % gives 125 %, and two notches
// down give 100 / 1.5625 = 64 %, centred on the pointer.
void TImageView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0.0)
        setZoomAt(zoom() * std::pow(kWheelZoom, notches), event->position().toPoint());
    event->accept();
}

void TImageView::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed only while a drag is under way; otherwise the base class gets the key.
    if (event->key() == Qt::Key_Escape && tool_.Drag() != TSelectionTool::TDrag::None) {
        handleToolEvent(tool_.Cancel());
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TImageView::contextMenuEvent(QContextMenuEvent* event)
{
    // The event position is in widget coordinates and must be mapped into the viewport before it
    // is converted; the global position is passed on for placing a menu.
    const QPoint p = viewToBitmap(viewport()->mapFrom(this, event->pos()));
    emit contextClicked(p.x(), p.y(), event->globalPos());
}

// Not changed during a drag, so the cursor stays fixed until the drag ends. A handle under the
// pointer picks a resize cursor, with the pattern repeating every four handles. Inside the
// selection a move cursor shows, except in magic wand and zoom modes.
void TImageView::updateCursorShape(const QPointF& viewPos)
{
    if (tool_.Drag() != TSelectionTool::TDrag::None)
        return;
    const QPointF ip = viewToImage(viewPos);
    static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                              Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    const int handle = tool_.HandleAt({ip.x(), ip.y()}, handleRadius());
    Qt::CursorShape shape = Qt::CrossCursor;
    if (handle >= 0)
        shape = shapes[handle];
    else if (tool_.Mode() != SelectionMode::MagicWand && tool_.Mode() != SelectionMode::ZoomRect && hasSelection() &&
             tool_.Selection().Contains(int(std::floor(ip.x())), int(std::floor(ip.y()))))
        shape = Qt::SizeAllCursor;
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

// ---------------------------------------------------------------------------
// Painting

void TImageView::setColourProfile(const std::vector<uint8_t>& profile)
{
    // profileSet_ makes the first call take effect even when the profile is empty.
    if (profileSet_ && profile == profile_)
        return;
    profileSet_ = true;
    profile_ = profile;
    // Transform from the image profile to the display profile; every cache redraw applies it.
    display_ = TColourTransform::ForDisplay(profile, DisplayProfile());
    cacheValid_ = false;
    viewport()->update();
}

const std::vector<uint8_t>& DisplayProfile()
{
    // Computed once per process by a static initialiser. Builds without XCB, or with no X11
    // connection, get an empty profile; only a profile that checks as RGB is kept.
    static const std::vector<uint8_t> profile = [] {
        std::vector<uint8_t> bytes;
#if defined(VT_HAVE_XCB) && QT_CONFIG(xcb)
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (!c)
            return bytes;
        static const char kAtom[] = "_ICC_PROFILE";
        // only_if_exists is 1, so an atom nobody has defined comes back as XCB_ATOM_NONE and no
        // property is requested.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kAtom - 1, kAtom), nullptr);
        if (!atom)
            return bytes;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Up to 16 MB (the length is in 32-bit units).
        xcb_get_property_reply_t* reply = atom->atom == XCB_ATOM_NONE ? nullptr :
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_CARDINAL, 0, 4u << 20), nullptr);
        // Format 8 means the value is a byte array, so its length counts bytes.
        if (reply && reply->format == 8) {
            const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(reply));
            bytes.assign(data, data + xcb_get_property_value_length(reply));
            if (CheckIccProfile(bytes) != TProfileSpace::Rgb)
                bytes.clear();
        }
        // XCB replies are malloc'd and freed with free; free of a null reply does nothing.
        std::free(reply);
        std::free(atom);
#endif
        return bytes;
    }();
    return profile;
}

// Redraws part of the cache in four steps: fill with the background in Source mode, render the
// image over it, convert the rows to the display profile, then paint the checkerboard behind
// transparent pixels in DestinationOver mode. v is the half-open form of r.
void TImageView::renderInto(const QRect& viewRect)
{
    const QRect r = viewRect.intersected(cache_.rect());
    if (r.isEmpty())
        return;
    QPainter p(&cache_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(r, background_);
    p.end();
    const TRectI v{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    uint32_t* out = reinterpret_cast<uint32_t*>(cache_.scanLine(r.top())) + r.left();
    // The stride is passed in pixels: bytes per line divided by four bytes per pixel.
    renderer_.Render(geometry_, v, out, cache_.bytesPerLine() / 4);
    if (display_)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            uint8_t* row = cache_.scanLine(y) + size_t(r.left()) * 4;
            display_->Convert(row, row, size_t(r.width()));
        }
    if (bitmap_.HasAlpha()) {
        // Transparent pixels show a checkerboard that moves with the image.
        const QRect image = ToQRect(geometry_.ImageRectInView()).intersected(r);
        if (!image.isEmpty()) {
            QPainter q(&cache_);
            q.setCompositionMode(QPainter::CompositionMode_DestinationOver);
            QBrush brush = CheckerBrush();
            const TPointD origin = geometry_.ImageToView(0, 0);
            brush.setTransform(QTransform::fromTranslate(std::floor(origin.x), std::floor(origin.y)));
            q.fillRect(image, brush);
        }
    }
}

// Keeps the cache while size, format, zoom, offset and background are unchanged. A pure scroll
// smaller than the viewport shifts the pixels and redraws only the uncovered strips. Example:
// scroll from (100, 0) to (130, 0) gives d = (-30, 0); each row moves 30 pixels left, and the
// 30-pixel strip on the right is rendered.
void TImageView::ensureCache()
{
    const QSize size = viewport()->size();
    const QImage::Format format = bitmap_.HasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QPoint scroll = scrollPosition();
    const QPoint offset(geometry_.OffsetX(), geometry_.OffsetY());
    if (cacheValid_ && cache_.size() == size && cache_.format() == format && cacheZoom_ == geometry_.Zoom() &&
        cacheOffset_ == offset && cacheBackground_ == background_) {
        if (cacheScroll_ == scroll)
            return;
        // Only scrolled: move what is still visible and draw the rest.
        const QPoint d = cacheScroll_ - scroll;
        if (std::abs(d.x()) < size.width() && std::abs(d.y()) < size.height()) {
            const int bpl = int(cache_.bytesPerLine());
            const int rowBytes = (size.width() - std::abs(d.x())) * 4;
            const int srcX = std::max(0, -d.x());
            const int dstX = std::max(0, d.x());
            const int rows = size.height() - std::abs(d.y());
            uchar* bits = cache_.bits();
            // Moving down, rows are copied bottom-up so that no source row is overwritten before
            // it has moved; memmove handles the overlap within a row.
            if (d.y() > 0) {
                for (int y = rows - 1; y >= 0; --y)
                    std::memmove(bits + size_t(y + d.y()) * bpl + dstX * 4, bits + size_t(y) * bpl + srcX * 4,
                                 size_t(rowBytes));
            } else {
                for (int y = 0; y < rows; ++y)
                    std::memmove(bits + size_t(y) * bpl + dstX * 4, bits + size_t(y - d.y()) * bpl + srcX * 4,
                                 size_t(rowBytes));
            }
            cacheScroll_ = scroll;
            if (d.x() != 0)
                renderInto(d.x() > 0 ? QRect(0, 0, d.x(), size.height())
                                     : QRect(size.width() + d.x(), 0, -d.x(), size.height()));
            if (d.y() != 0)
                renderInto(d.y() > 0 ? QRect(0, 0, size.width(), d.y())
                                     : QRect(0, size.height() + d.y(), size.width(), -d.y()));
            return;
        }
    }
    // A full redraw reallocates only when size or format changed; the format follows whether the
    // bitmap has alpha.
    if (cache_.size() != size || cache_.format() != format)
        cache_ = QImage(size, format);
    cacheZoom_ = geometry_.Zoom();
    cacheScroll_ = scroll;
    cacheOffset_ = offset;
    cacheBackground_ = background_;
    // A null image means a zero size or a failed allocation; paintEvent then just fills the
    // background.
    cacheValid_ = !cache_.isNull();
    if (cacheValid_)
        renderInto(cache_.rect());
}

void TImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // The product is taken as size_t so a zero width or height is caught without int overflow.
    if (size_t(viewport()->width()) * size_t(viewport()->height()) == 0)
        return;
    ensureCache();
    if (cacheValid_)
        painter.drawImage(event->rect(), cache_, event->rect());
    else
        painter.fillRect(event->rect(), background_);
    drawOverlay(painter);
}

// Bounding box, in image coordinates, of everything drawOverlay draws: the selection box and
// bounds, the open outline's points and the zoom rubber band. It is mapped to view pixels and
// widened to cover handles and pens. Clamping to ten pixels outside the viewport keeps the int
// conversion in range.
QRect TImageView::overlayViewRect() const
{
    TRectD box;
    bool any = false;
    auto add = [&](double l, double t, double r, double b) {
        if (!any)
            box = TRectD{l, t, r, b};
        else
            box = TRectD{std::min(box.left, l), std::min(box.top, t), std::max(box.right, r), std::max(box.bottom, b)};
        any = true;
    };
    const TSelection& sel = tool_.Selection();
    if (!sel.Empty()) {
        const TRectI b = sel.Box().United(sel.Bounds());
        add(b.left, b.top, b.right, b.bottom);
    }
    for (const TPointD& p : tool_.OpenOutline())
        add(p.x, p.y, p.x, p.y);
    if (tool_.Drag() == TSelectionTool::TDrag::Zoom) {
        const TRectD r = tool_.RubberBand().Normalized();
        add(r.left, r.top, r.right, r.bottom);
    }
    if (!any)
        return {};
    const TPointD a = geometry_.ImageToView(box.left, box.top);
    const TPointD b = geometry_.ImageToView(box.right, box.bottom);
    // Handle half side plus 3, so 6 view pixels of margin.
    const double m = kHandleHalf + 3;
    const double l = std::clamp(a.x - m, -10.0, viewport()->width() + 10.0);
    const double t = std::clamp(a.y - m, -10.0, viewport()->height() + 10.0);
    const double r = std::clamp(b.x + m, -10.0, viewport()->width() + 10.0);
    const double bt = std::clamp(b.y + m, -10.0, viewport()->height() + 10.0);
    return QRect(QPoint(int(std::floor(l)), int(std::floor(t))), QPoint(int(std::ceil(r)), int(std::ceil(bt))))
        .intersected(viewport()->rect());
}

// toView maps image to view coordinates by scaling by the zoom and moving to the image origin.
// Each outline is drawn solid white, then dashed black at the current phase, which makes the
// moving ants; width 0 gives one-pixel cosmetic pens.
void TImageView::drawOverlay(QPainter& painter)
{
    const TSelection& sel = tool_.Selection();
    const bool building = !tool_.OpenOutline().empty();
    const bool zooming = tool_.Drag() == TSelectionTool::TDrag::Zoom;
    if (sel.Empty() && !building && !zooming)
        return;
    const double z = geometry_.Zoom() / 100.0;
    const TPointD origin = geometry_.ImageToView(0, 0);
    const QTransform toView(z, 0, 0, z, origin.x, origin.y);

    QPen white(Qt::white, 0);
    QPen black(Qt::black, 0);
    black.setDashPattern({4, 4});
    black.setDashOffset(antsPhase_);
    painter.setBrush(Qt::NoBrush);

    auto stroke = [&](auto draw) {
        painter.setPen(white);
        draw();
        painter.setPen(black);
        draw();
    };

    if (!sel.Empty()) {
        const TRectI box = sel.Box();
        switch (sel.GetKind()) {
        case TSelection::Kind::Rectangle: {
            // The rectangle is clipped to the image and shrunk by one so the right and bottom
            // edges land on the last covered view pixel rather than one past it.
            const QRectF r = toView.mapRect(QRectF(ToQRect(box.Intersected(TRectI{0, 0, imageWidth(), imageHeight()}))));
            stroke([&] { painter.drawRect(r.adjusted(0, 0, -1, -1)); });
            break;
        }
        case TSelection::Kind::Ellipse: {
            const QRectF r = toView.mapRect(QRectF(ToQRect(box)));
            stroke([&] { painter.drawEllipse(r); });
            break;
        }
        case TSelection::Kind::Polygon: {
            QPolygonF poly;
            for (const TPointD& p : sel.Points())
                poly << toView.map(QPointF(p.x, p.y));
            stroke([&] { painter.drawPolygon(poly); });
            break;
        }
        case TSelection::Kind::Mask: {
            // Only the edges that lie in the visible part are drawn.
            const TRectI vis = geometry_.VisibleImageRect();
            QVector<QLineF> lines;
            for (const TSegment& s : sel.Outline()) {
                const int x0 = std::min(s.a.x, s.b.x), x1 = std::max(s.a.x, s.b.x);
                const int y0 = std::min(s.a.y, s.b.y), y1 = std::max(s.a.y, s.b.y);
                // Skips segments whose bounding box lies outside the visible image rectangle.
                if (x1 < vis.left || x0 > vis.right || y1 < vis.top || y0 > vis.bottom)
                    continue;
                lines.append(QLineF(toView.map(QPointF(s.a.x, s.a.y)), toView.map(QPointF(s.b.x, s.b.y))));
            }
            stroke([&] { painter.drawLines(lines); });
            break;
        }
        case TSelection::Kind::None: break;
        }
        // Handles are 6 x 6 view-pixel squares centred on rounded view points, so they stay the
        // same size at any zoom.
        if (tool_.HandlesShown()) {
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(Qt::white);
            for (const TPointD& p : tool_.HandlePoints()) {
                const QPointF c = toView.map(QPointF(p.x, p.y));
                painter.drawRect(QRectF(std::round(c.x()) - kHandleHalf, std::round(c.y()) - kHandleHalf,
                                        2 * kHandleHalf, 2 * kHandleHalf));
            }
            painter.setBrush(Qt::NoBrush);
        }
    }
    if (building) {
        QPolygonF poly;
        for (const TPointD& p : tool_.OpenOutline())
            poly << toView.map(QPointF(p.x, p.y));
        stroke([&] { painter.drawPolyline(poly); });
    }
    if (zooming) {
        const TRectD r = tool_.RubberBand().Normalized();
        const QRectF vr = toView.mapRect(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)));
        stroke([&] { painter.drawRect(vr); });
    }
}

void TImageView::advanceAnts()
{
    // Stops the timer once there is neither a selection nor a drag.
    if (!hasSelection() && tool_.Drag() == TSelectionTool::TDrag::None) {
        antsTimer_.stop();
        return;
    }
    // The phase cycles through 0..7, one full period of the 4-on, 4-off dash.
    antsPhase_ = (antsPhase_ + 1) % 8;
    const QRect r = overlayViewRect();
    // Repaints the union with the last overlay area, so ants left behind by a shrunk or moved
    // selection are erased.
    viewport()->update(r.united(lastOverlay_));
    lastOverlay_ = r;
}

} // namespace vt
