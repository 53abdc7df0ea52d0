/*
 * Draws a preview bitmap as a child of the view's viewport and stretches it over the rectangle
 * where the view draws its own image. The overlay takes no mouse input and paints no background.
 * Show converts and raises the preview, while Clear drops it and hides the overlay. An event
 * filter on the viewport keeps the overlay the viewport's size whenever the viewport is resized.
 */
#include "previewoverlay.h"

#include "views/bitmapimage.h"
#include "views/imageview.h"

#include <QEvent>
#include <QPainter>

namespace vt::converter {

// With a null view there is no parent and no filter, and Show then only clears.
PreviewOverlay::PreviewOverlay(TImageView* view) : QWidget(view ? view->viewport() : nullptr), view_(view)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    if (view_)
        view_->viewport()->installEventFilter(this);
}

void PreviewOverlay::Show(const TImageBitmap& preview)
{
    if (!view_ || preview.Empty()) {
        Clear();
        return;
    }
    image_ = ToQImage(preview);
    setGeometry(view_->viewport()->rect());
    show();
    raise();
    update();
}

void PreviewOverlay::Clear()
{
    image_ = QImage();
    hide();
}

bool PreviewOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && view_ && watched == view_->viewport())
        setGeometry(view_->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

void PreviewOverlay::paintEvent(QPaintEvent*)
{
    if (image_.isNull() || !view_ || view_->imageWidth() <= 0)
        return;
    // Where the view draws its own image, in viewport pixels.
    const QPointF topLeft = view_->bitmapToView(QPointF(0, 0));
    const QPointF bottomRight = view_->bitmapToView(QPointF(view_->imageWidth(), view_->imageHeight()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(topLeft, bottomRight), image_);
}

} // namespace vt::converter
