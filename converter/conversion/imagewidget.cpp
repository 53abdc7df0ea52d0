/*
 * Shows a TImageComponent in an image view and keeps the two in step. The component stores its
 * picture in the view's bitmap, and its OnChanged calls ShowComponent, which pushes the image,
 * zoom and selection to the view. Selection signals from the view flow back through TakeSelection.
 * The syncing_ flag blocks the echo either way, so an update made by one side is not fed back to
 * it. Pointer presses, releases and double-clicks are re-emitted with the instance index.
 */
#include "imagewidget.h"

#include <QMouseEvent>

#include <algorithm>

namespace vt::converter {

TImageComponentWidget::TImageComponentWidget(int index, QWidget* parent) : TImageView(parent), component_(index)
{
    setObjectName(QString("Wpdlx%1").arg(index));
    setSelectionMode(SelectionMode::Rectangle);
    // This must come before OnChanged and the first ShowComponent, so that updateImage shows the
    // component's picture.
    component_.UseStorage(bitmap());
    component_.OnChanged = [this] { ShowComponent(); };

    connect(this, &TImageView::selectionChanging, this, [this] {
        if (syncing_)
            return;
        TakeSelection();
        emit SelectionChanging(Index());
    });
    connect(this, &TImageView::selectionChanged, this, [this] {
        if (!syncing_)
            TakeSelection();
    });
    connect(this, &TImageView::mousePressed, this, [this](int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers) {
        // Without an image, presses are ignored. Clamping to ImageWidth() - 1 would otherwise give
        // an upper bound of -1.
        if (component_.ImageWidth() == 0)
            return;
        // The point is clamped into the image. For example, x 700 on a 640-wide image becomes 639.
        component_.SetPointer(std::clamp(x, 0, component_.ImageWidth() - 1), std::clamp(y, 0, component_.ImageHeight() - 1));
        if (button == Qt::RightButton) {
            emit ContextClick(Index());
        } else if (button == Qt::LeftButton) {
            // pressed_ ties a release to a left press made on an image; any other release emits
            // nothing.
            pressed_ = true;
            emit PointerDown(Index());
        }
    });
    connect(this, &TImageView::mouseReleased, this, [this](int, int, Qt::MouseButton button, Qt::KeyboardModifiers) {
        if (button != Qt::LeftButton || !pressed_)
            return;
        pressed_ = false;
        emit SelectionDone(Index());
    });
    ShowComponent();
}

void TImageComponentWidget::ShowComponent()
{
    if (syncing_)
        return;
    syncing_ = true;
    setColourProfile(component_.Metadata.IccProfile);
    updateImage();
    // shownGeneration_ starts at its maximum value, so the first call always sets the zoom.
    if (component_.Generation() != shownGeneration_) {
        shownGeneration_ = component_.Generation();
        const int32_t w = component_.ImageWidth();
        // A pane that fits its picture keeps fitting a changed one (an effect,
        // a capture); only a display-only resample sets a zoom of its own.
        if (fitMode() != TFitMode::None && (w == 0 || component_.DisplayWidth() == w))
            setFitMode(fitMode());
        else
            setZoom(w > 0 ? 100.0 * component_.DisplayWidth() / w : 100.0);
    }
    if (!component_.HasSelection()) {
        // Only when there is one: clearing also ends a drag just begun.
        if (hasSelection())
            clearSelection();
    } else {
        const QRect wanted(QPoint(component_.SelectionLeft(), component_.SelectionTop()),
                           QPoint(component_.SelectionRight(), component_.SelectionBottom()));
        if (selectionRect() != wanted)
            setSelectionRect(wanted);
    }
    syncing_ = false;
}

void TImageComponentWidget::TakeSelection()
{
    syncing_ = true;
    const QRect r = selectionRect();
    // An empty rectangle, such as a click with no drag, clears the component's selection.
    if (r.isEmpty())
        component_.ClearSelection();
    else
        component_.SetSelection(r.left(), r.top(), r.right(), r.bottom());
    syncing_ = false;
}

void TImageComponentWidget::mousePressEvent(QMouseEvent* event)
{
    // A press never moves or resizes the old rectangle: it starts a new one.
    if (event->button() == Qt::LeftButton && hasSelection()) {
        // syncing_ keeps the signals raised by clearSelection from reaching TakeSelection; the
        // component is cleared directly instead.
        syncing_ = true;
        clearSelection();
        component_.ClearSelection();
        syncing_ = false;
    }
    TImageView::mousePressEvent(event);
}

void TImageComponentWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Resetting pressed_ means the release after a double-click emits no SelectionDone.
    pressed_ = false;
    emit DoubleClick(Index());
    event->accept();
}

} // namespace vt::converter
