/*
 * Implements a scrollable view of in-memory frames, drawn as cells in a list, strip or grid. The
 * frames themselves live in the TFrameList frames_, while thumbs_ holds one cached thumbnail per
 * frame at the same index, so every insert, remove and move must change both lists in step.
 * Changes to the frame count go through framesEdited, which recomputes the scroll ranges and then
 * emits framesChanged. Painting, hit testing and keyboard moves all turn indices into positions
 * the same way: cellSize and columns give a row-major grid, shifted by the scroll bar values.
 */
#include "multiimageview.h"

#include "bitmapimage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include <cstring>

namespace vt {

namespace {

// Margin on each side of the thumbnail box, so a cell is the box plus 2 × kPad: a 150-pixel box
// gives a 158-pixel cell.
constexpr int kPad = 4;        // space around a thumbnail inside its cell
// A fixed offset from the cell's left edge; it does not change with thumbBox_.
constexpr int kListText = 160; // caption starts here in list mode (box 150 + space)
// Number of text lines reserved under the thumbnail in Strip and Grid modes.
constexpr int kCaptionLines = 1;

} // namespace

// relayout here sets the scroll ranges to zero for the empty frame list.
TMultiImageView::TMultiImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the exposed area with background_ itself.
    viewport()->setAutoFillBackground(false);
    relayout();
}

// ---------------------------------------------------------------------------
// Frames

int TMultiImageView::addFrame(TImageBitmap bitmap, const QString& caption)
{
    // Appending is an insert at Count(), so it shares insertFrame's signals.
    return insertFrame(frames_.Count(), std::move(bitmap), caption);
}

int TMultiImageView::addFrame(const QImage& image, const QString& caption)
{
    TImageBitmap b;
    FromQImage(image, b);
    return addFrame(std::move(b), caption);
}

int TMultiImageView::insertFrame(int index, TImageBitmap bitmap, const QString& caption)
{
    // Captured so that currentChanged is emitted only when the insertion changes the current
    // index.
    const int oldCurrent = frames_.Current();
    const int at = frames_.Insert(index, std::move(bitmap), caption.toStdString());
    // The new Thumb goes at the index the list returned, which keeps thumbs_ parallel to frames_;
    // its all-ones version is the "not made yet" marker that thumbnail() compares against the
    // frame's version.
    thumbs_.insert(at, Thumb{});
    // The scroll ranges are updated before any signal, so listeners already see the new layout.
    framesEdited();
    if (frames_.Current() != oldCurrent)
        emit currentChanged(frames_.Current());
    return at;
}

bool TMultiImageView::removeFrame(int index)
{
    const int oldCurrent = frames_.Current();
    // Read before Remove, because afterwards this index names a different frame.
    const bool wasSelected = isSelected(index);
    if (!frames_.Remove(index))
        return false;
    // Removed only after frames_.Remove succeeded, so the two lists keep the same length.
    thumbs_.removeAt(index);
    // Only an anchor past the end is reset; an anchor after the removed frame keeps its number, so
    // it now refers to the next frame.
    if (anchor_ >= frames_.Count())
        anchor_ = -1;
    framesEdited();
    // The signal also fires when the removed frame was current, because even if Current() returns
    // the same number, that number now names another frame.
    if (frames_.Current() != oldCurrent || oldCurrent == index)
        emit currentChanged(frames_.Current());
    // selectionChanged fires only when a selected frame disappeared.
    if (wasSelected)
        emit selectionChanged();
    return true;
}

bool TMultiImageView::moveFrame(int from, int to)
{
    const int oldCurrent = frames_.Current();
    if (!frames_.Move(from, to))
        return false;
    // The cached thumbnail moves with its frame.
    if (from != to)
        thumbs_.move(from, to);
    framesEdited();
    if (frames_.Current() != oldCurrent)
        emit currentChanged(frames_.Current());
    return true;
}

void TMultiImageView::clearFrames()
{
    // currentChanged(-1) fires only when a frame was current before the clear.
    const bool hadCurrent = frames_.Current() >= 0;
    frames_.Clear();
    thumbs_.clear();
    anchor_ = -1;
    framesEdited();
    if (hadCurrent)
        emit currentChanged(-1);
}

void TMultiImageView::setFrameBitmap(int index, TImageBitmap bitmap)
{
    if (!frames_.Valid(index))
        return;
    // The bitmap is replaced, then updateFrame touches the frame and repaints its cell.
    frames_.Frame(index).bitmap = std::move(bitmap);
    updateFrame(index);
}

void TMultiImageView::updateFrame(int index)
{
    if (!frames_.Valid(index))
        return;
    // Touch comes before the repaint; thumbnail() rebuilds a picture only when the frame's version
    // differs from the one it cached.
    frames_.Touch(index);
    viewport()->update(frameRect(index));
}

QImage TMultiImageView::frameImage(int index) const
{
    // An invalid index gives a null QImage.
    return frames_.Valid(index) ? ToQImage(frames_.Frame(index).bitmap) : QImage();
}

QString TMultiImageView::caption(int index) const
{
    return frames_.Valid(index) ? QString::fromStdString(frames_.Frame(index).caption) : QString();
}

void TMultiImageView::setCaption(int index, const QString& caption)
{
    if (!frames_.Valid(index))
        return;
    frames_.Frame(index).caption = caption.toStdString();
    viewport()->update(frameRect(index));
}

void TMultiImageView::setChecked(int index, bool checked)
{
    // Setting the same state does nothing, so checkedChanged reports only real changes.
    if (!frames_.Valid(index) || frames_.Checked(index) == checked)
        return;
    frames_.SetChecked(index, checked);
    viewport()->update(frameRect(index));
    emit checkedChanged(index, checked);
}

void TMultiImageView::setAllChecked(bool checked)
{
    // Emits one checkedChanged for each frame whose state actually changes.
    for (int i = 0; i < frames_.Count(); ++i)
        setChecked(i, checked);
}

QList<int> TMultiImageView::checkedFrames() const
{
    QList<int> out;
    for (int i : frames_.CheckedIndexes())
        out.append(i);
    return out;
}

// Returns 0 for an invalid index.
int TMultiImageView::delay(int index) const { return frames_.Valid(index) ? frames_.Frame(index).delayMs : 0; }

void TMultiImageView::setDelay(int index, int milliseconds)
{
    // Negative delays become 0; invalid indices are ignored.
    if (frames_.Valid(index))
        frames_.Frame(index).delayMs = std::max(0, milliseconds);
}

QColor TMultiImageView::frameBackground(int index) const
{
    // Returns an invalid QColor when the frame has no colour of its own, which setFrameBackground
    // accepts as "none".
    if (!frames_.Valid(index) || !frames_.Frame(index).hasBackground)
        return {};
    const TRGB c = frames_.Frame(index).background;
    return QColor(c.r, c.g, c.b);
}

void TMultiImageView::setFrameBackground(int index, const QColor& colour)
{
    if (!frames_.Valid(index))
        return;
    TFrame& f = frames_.Frame(index);
    // An invalid colour clears the flag, and the alpha channel is not stored.
    f.hasBackground = colour.isValid();
    if (f.hasBackground)
        f.background = MakeRGB(uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()));
}

// ---------------------------------------------------------------------------
// Current frame and selection

void TMultiImageView::setCurrentIndex(int index)
{
    // If SetCurrent rejects the index, neither the state nor the signals change.
    if (index == frames_.Current() || !frames_.SetCurrent(index))
        return;
    // The whole viewport is repainted, because both the old and the new current cell change their
    // focus frame.
    viewport()->update();
    // When -1 is accepted as "no current frame", nothing is scrolled.
    if (index >= 0)
        ensureVisible(index);
    emit currentChanged(index);
}

bool TMultiImageView::isSelected(int index) const { return frames_.Valid(index) && frames_.Frame(index).selected; }

void TMultiImageView::setSelected(int index, bool selected)
{
    // Setting the same state does nothing, so no signal is emitted.
    if (!frames_.Valid(index) || frames_.Frame(index).selected == selected)
        return;
    frames_.Frame(index).selected = selected;
    viewport()->update(frameRect(index));
    emit selectionChanged();
}

QList<int> TMultiImageView::selectedFrames() const
{
    QList<int> out;
    for (int i : frames_.SelectedIndexes())
        out.append(i);
    return out;
}

void TMultiImageView::clearSelected()
{
    bool any = false;
    for (int i = 0; i < frames_.Count(); ++i) {
        // Checked before clearing, so the repaint and the signal happen only if something was
        // selected.
        any = any || frames_.Frame(i).selected;
        frames_.Frame(i).selected = false;
    }
    if (any) {
        viewport()->update();
        emit selectionChanged();
    }
}

// ---------------------------------------------------------------------------
// Look and layout

void TMultiImageView::setLayoutMode(LayoutMode mode)
{
    // Changing the mode moves every cell, so the scroll ranges are recomputed.
    layout_ = mode;
    relayout();
}

void TMultiImageView::setThumbnailSize(const QSize& size)
{
    // Invalid or empty sizes are ignored.
    if (!size.isValid() || size.isEmpty())
        return;
    thumbBox_ = size;
    // Resetting the versions to the marker makes every thumbnail rebuild at the new box size.
    for (Thumb& t : thumbs_)
        t.version = ~uint64_t(0);
    relayout();
}

void TMultiImageView::setCheckable(bool checkable)
{
    checkable_ = checkable;
    viewport()->update();
}

void TMultiImageView::setBackgroundColor(const QColor& colour)
{
    background_ = colour;
    viewport()->update();
}

QSize TMultiImageView::cellSize() const
{
    // Caption height: font line height × kCaptionLines + kPad. It is used only in Strip and Grid
    // modes.
    const int text = fontMetrics().height() * kCaptionLines + kPad;
    if (layout_ == LayoutMode::List)
        return QSize(std::max(viewport()->width(), thumbBox_.width() + 2 * kPad), thumbBox_.height() + 2 * kPad);
    // With the default box the cell is 158 wide and 78 + caption height tall.
    return QSize(thumbBox_.width() + 2 * kPad, thumbBox_.height() + 2 * kPad + text);
}

int TMultiImageView::columns() const
{
    switch (layout_) {
    case LayoutMode::List: return 1;
    // Strip puts all frames in one row; the max keeps the divisors non-zero when there are no
    // frames.
    case LayoutMode::Strip: return std::max(1, frames_.Count());
    // Integer division with at least one column: a 400-pixel viewport and 158-pixel cells give 2
    // columns.
    case LayoutMode::Grid: return std::max(1, viewport()->width() / std::max(1, cellSize().width()));
    }
    return 1;
}

QRect TMultiImageView::contentRect(int index) const
{
    const QSize cell = cellSize();
    const int cols = columns();
    // Row-major order: with 2 columns, index 5 is column 1, row 2.
    return QRect((index % cols) * cell.width(), (index / cols) * cell.height(), cell.width(), cell.height());
}

QRect TMultiImageView::frameRect(int index) const
{
    if (!frames_.Valid(index))
        return {};
    // Converts content coordinates into viewport coordinates by subtracting the scroll values.
    return contentRect(index).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

int TMultiImageView::frameAt(const QPoint& viewportPos) const
{
    const QSize cell = cellSize();
    const int x = viewportPos.x() + horizontalScrollBar()->value();
    const int y = viewportPos.y() + verticalScrollBar()->value();
    // Needed because integer division truncates toward zero, so x = -1 would otherwise count as
    // column 0.
    if (x < 0 || y < 0)
        return -1;
    const int col = x / cell.width();
    const int cols = columns();
    // A point to the right of the last grid column hits no frame.
    if (col >= cols)
        return -1;
    const int index = (y / cell.height()) * cols + col;
    // A point in the empty end of the last row gives -1.
    return frames_.Valid(index) ? index : -1;
}

void TMultiImageView::relayout()
{
    const QSize cell = cellSize();
    const int cols = columns();
    // Rounds up: 5 frames in 2 columns take 3 rows.
    const int rows = (frames_.Count() + cols - 1) / cols;
    // In List mode the content is exactly the viewport width, so the horizontal range is 0.
    const int contentW = layout_ == LayoutMode::List ? viewport()->width() : cols * cell.width();
    const int contentH = rows * cell.height();
    horizontalScrollBar()->setRange(0, std::max(0, contentW - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    // The arrow step is a quarter cell plus one: 158 gives 40.
    horizontalScrollBar()->setSingleStep(cell.width() / 4 + 1);
    verticalScrollBar()->setRange(0, std::max(0, contentH - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(cell.height() / 4 + 1);
    viewport()->update();
}

void TMultiImageView::ensureVisible(int index)
{
    const QRect r = contentRect(index);
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // Scrolls only when the cell lies outside the view, then lines up its nearest edge. Example:
    // right edge 315, viewport 200, value 0 gives value 116.
    if (r.left() < h->value())
        h->setValue(r.left());
    else if (r.right() >= h->value() + viewport()->width())
        h->setValue(r.right() + 1 - viewport()->width());
    if (r.top() < v->value())
        v->setValue(r.top());
    else if (r.bottom() >= v->value() + viewport()->height())
        v->setValue(r.bottom() + 1 - viewport()->height());
}

void TMultiImageView::framesEdited()
{
    // The layout is updated first, so framesChanged listeners see the new scroll ranges.
    relayout();
    emit framesChanged();
}

void TMultiImageView::resizeEvent(QResizeEvent* event)
{
    // The base class runs first, so the viewport already has its new size when relayout reads it.
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Cell positions come from the scroll values at paint time, so a full repaint replaces the default
// pixel scroll.
void TMultiImageView::scrollContentsBy(int, int) { viewport()->update(); }

// ---------------------------------------------------------------------------
// Thumbnails and painting

QImage TMultiImageView::thumbnail(int index) const
{
    if (!frames_.Valid(index))
        return {};
    // thumbs_ is mutable, which lets this const method fill the cache.
    Thumb& t = thumbs_[index];
    const TFrame& f = frames_.Frame(index);
    // When the versions match, the cached picture, possibly null, is returned.
    if (t.version == f.version)
        return t.image;
    // The version is stored before building, so a failed thumbnail stays null until the frame
    // changes instead of being retried on every paint.
    t.version = f.version;
    t.image = QImage();
    const TSizeI s = ThumbnailSize(f.bitmap.Width(), f.bitmap.Height(), thumbBox_.width(), thumbBox_.height());
    std::vector<uint32_t> pixels;
    if (s.width > 0 && MakeThumbnail(f.bitmap, s.width, s.height, pixels)) {
        QImage img(s.width, s.height,
                   f.bitmap.HasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (!img.isNull()) {
            for (int y = 0; y < s.height; ++y)
                std::memcpy(img.scanLine(y), pixels.data() + size_t(y) * size_t(s.width), size_t(s.width) * 4);
            t.image = img;
        }
    }
    return t.image;
}

QRect TMultiImageView::checkRect(const QRect& cell) const
{
    QStyleOptionButton opt;
    // The indicator size comes from the style; the box sits at the cell's top-left corner, inside
    // the padding.
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this);
    return QRect(cell.left() + kPad, cell.top() + kPad, w, h);
}

QRect TMultiImageView::pictureRect(const QRect& cell, const QSize& picture) const
{
    if (layout_ == LayoutMode::List) {
        // Vertically centred in the line, left-aligned in the thumbnail box.
        return QRect(cell.left() + kPad + 1, cell.top() + (cell.height() - picture.height()) / 2, picture.width(),
                     picture.height());
    }
    // Centred across the cell, and vertically inside the box under the top pad: a 40-high picture
    // in a 70-high box starts 4 + 15 pixels down.
    const int boxTop = cell.top() + kPad;
    return QRect(cell.left() + (cell.width() - picture.width()) / 2,
                 boxTop + (thumbBox_.height() - picture.height()) / 2, picture.width(), picture.height());
}

void TMultiImageView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    // The exposed area is cleared even when there are no frames.
    p.fillRect(event->rect(), background_);
    if (frames_.Count() == 0)
        return;
    const QSize cell = cellSize();
    const int cols = columns();
    const int x0 = horizontalScrollBar()->value();
    const int y0 = verticalScrollBar()->value();
    // Only the cells that meet the exposed rectangle.
    const QRect area = event->rect().translated(x0, y0);
    // With a vertical scroll of 100 and 78-high cells, an exposed top at 0 gives first row 1.
    const int firstRow = std::max(0, area.top() / cell.height());
    const int lastRow = area.bottom() / cell.height();
    const int firstCol = std::max(0, area.left() / cell.width());
    // Only columns are clamped; rows past the last frame are skipped by the Valid check below.
    const int lastCol = std::min(cols - 1, area.right() / cell.width());
    const QPalette& pal = palette();
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = firstCol; col <= lastCol; ++col) {
            const int index = row * cols + col;
            if (!frames_.Valid(index))
                continue;
            const QRect c = frameRect(index);
            const bool selected = frames_.Frame(index).selected;
            if (selected)
                p.fillRect(c, pal.color(QPalette::Highlight));
            // Raised border around each cell.
            p.setPen(pal.color(QPalette::Light));
            // Light top and left edges with dark bottom and right edges give the raised look.
            p.drawLine(c.topLeft(), c.topRight());
            p.drawLine(c.topLeft(), c.bottomLeft());
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(c.bottomLeft(), c.bottomRight());
            p.drawLine(c.topRight(), c.bottomRight());
            const QImage thumb = thumbnail(index);
            if (!thumb.isNull())
                p.drawImage(pictureRect(c, thumb.size()), thumb);
            if (checkable_) {
                QStyleOptionButton opt;
                opt.initFrom(this);
                opt.rect = checkRect(c);
                opt.state |= frames_.Checked(index) ? QStyle::State_On : QStyle::State_Off;
                style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, this);
            }
            QString text = caption(index);
            // Frames without a caption show their 1-based number.
            if (text.isEmpty())
                text = QString::number(index + 1);
            p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
            QRect textRect;
            if (layout_ == LayoutMode::List)
                textRect = QRect(c.left() + kListText, c.top() + 1, c.width() - kListText - kPad, c.height());
            else
                textRect = QRect(c.left() + kPad, c.top() + kPad + thumbBox_.height() + kPad, c.width() - 2 * kPad,
                                 fontMetrics().height());
            const int align = layout_ == LayoutMode::List ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignHCenter;
            // Captions are cut with an ellipsis to fit the text rectangle.
            p.drawText(textRect, align, fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
            // The dotted focus frame marks the current frame only while the view has focus.
            if (index == frames_.Current() && hasFocus()) {
                QPen pen(pal.color(QPalette::Text), 1, Qt::DotLine);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawRect(c.adjusted(1, 1, -2, -2));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Mouse and keys

void TMultiImageView::mousePressEvent(QMouseEvent* event)
{
    const int index = frameAt(event->position().toPoint());
    if (index < 0)
        return;
    if (checkable_ && event->button() == Qt::LeftButton &&
        checkRect(frameRect(index)).contains(event->position().toPoint())) {
        setChecked(index, !frames_.Checked(index));
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier) {
        // Ctrl toggles one frame and moves the anchor there.
        setSelected(index, !isSelected(index));
        anchor_ = index;
    } else if ((mods & Qt::ShiftModifier) && anchor_ >= 0) {
        // An inclusive range from the anchor, which stays put: anchor 5 and a click on 2 select 2
        // to 5 and clear all others.
        const int a = std::min(anchor_, index), b = std::max(anchor_, index);
        // Flags are written directly, so the whole range produces a single selectionChanged.
        for (int i = 0; i < frames_.Count(); ++i)
            frames_.Frame(i).selected = i >= a && i <= b;
        viewport()->update();
        emit selectionChanged();
    } else {
        for (int i = 0; i < frames_.Count(); ++i)
            frames_.Frame(i).selected = i == index;
        anchor_ = index;
        viewport()->update();
        emit selectionChanged();
    }
    // The current frame is set last, so currentChanged listeners already see the new selection.
    setCurrentIndex(index);
}

void TMultiImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = frameAt(event->position().toPoint());
    // A double click on the check box does not activate the frame; its press already toggled the
    // check.
    if (index >= 0 && !(checkable_ && checkRect(frameRect(index)).contains(event->position().toPoint()))) {
        setCurrentIndex(index);
        emit frameActivated(index);
    }
}

// The release is accepted so it is not passed on to the parent.
void TMultiImageView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void TMultiImageView::keyPressEvent(QKeyEvent* event)
{
    const int n = frames_.Count();
    int cur = frames_.Current();
    const int cols = columns();
    int next = cur;
    switch (event->key()) {
    case Qt::Key_Left: next = cur - 1; break;
    case Qt::Key_Right: next = cur + 1; break;
    // Up and Down move one row, which is cols indices.
    case Qt::Key_Up: next = cur - cols; break;
    case Qt::Key_Down: next = cur + cols; break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = n - 1; break;
    case Qt::Key_Space:
        if (checkable_ && frames_.Valid(cur))
            setChecked(cur, !frames_.Checked(cur));
        // Space only toggles the check of the current frame; it never moves.
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (frames_.Valid(cur))
            emit frameActivated(cur);
        return;
    // Other keys go to the base class.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // In List mode Left and Right are handled by the base class and do not change the frame.
    if (layout_ == LayoutMode::List && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (n == 0)
        return;
    // Clamping keeps the target inside the list: with no current frame (-1), Right goes to 0, and
    // Up from index 1 with 3 columns goes to 0.
    next = std::clamp(next, 0, n - 1);
    // A keyboard move selects only the target frame and makes it the anchor.
    for (int i = 0; i < n; ++i)
        frames_.Frame(i).selected = i == next;
    anchor_ = next;
    emit selectionChanged();
    setCurrentIndex(next);
    viewport()->update();
}

// ---------------------------------------------------------------------------
// TMultiImageTarget

int TMultiImageView::AppendFrame() { return addFrame(TImageBitmap{}); }

// Routed through setFrameBitmap, so invalid indices are ignored and the cell repaints.
void TMultiImageView::SetFrame(int index, TImageBitmap&& bitmap) { setFrameBitmap(index, std::move(bitmap)); }

void TMultiImageView::SetFrameBackground(int index, TRGB colour)
{
    // A colour built from TRGB is always valid, so the frame is marked as having a background.
    setFrameBackground(index, QColor(colour.r, colour.g, colour.b));
}

void TMultiImageView::SetFrameDelay(int index, int milliseconds) { setDelay(index, milliseconds); }

// The result of removeFrame is dropped.
void TMultiImageView::RemoveFrame(int index) { removeFrame(index); }

} // namespace vt
