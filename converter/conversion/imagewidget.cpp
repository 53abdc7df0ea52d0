#include "imagewidget.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QRubberBand>

namespace vt::converter {

TImageComponentWidget::TImageComponentWidget(int index, QWidget* parent)
    : QScrollArea(parent), component_(index), label_(new QLabel), band_(nullptr)
{
    setObjectName(QString("Wpdlx%1").arg(index));
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setMouseTracking(true);
    label_->installEventFilter(this);
    setWidget(label_);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Dark);
    band_ = new QRubberBand(QRubberBand::Rectangle, label_);
    component_.OnChanged = [this] { Refresh(); };
    Refresh();
}

void TImageComponentWidget::Refresh()
{
    const QImage image = component_.ToImage();
    if (image.isNull()) {
        label_->setPixmap(QPixmap());
        label_->resize(1, 1);
        band_->hide();
        return;
    }
    QSize shown(component_.DisplayWidth(), component_.DisplayHeight());
    if (component_.ViewerDisplayMode == 2) {
        // Viewers fit the image into the window, never enlarging it.
        const QSize room = viewport()->size();
        if (shown.width() > room.width() || shown.height() > room.height())
            shown.scale(room, Qt::KeepAspectRatio);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    if (shown != image.size())
        pixmap = pixmap.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    label_->setPixmap(pixmap);
    label_->resize(pixmap.size());
    ShowSelection();
}

void TImageComponentWidget::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (component_.ViewerDisplayMode == 2)
        Refresh();
}

QPoint TImageComponentWidget::ToImage(const QPoint& p) const
{
    const int lw = std::max(1, label_->width()), lh = std::max(1, label_->height());
    const int x = int(int64_t(p.x()) * component_.ImageWidth() / lw);
    const int y = int(int64_t(p.y()) * component_.ImageHeight() / lh);
    return QPoint(std::clamp(x, 0, std::max(0, component_.ImageWidth() - 1)),
                  std::clamp(y, 0, std::max(0, component_.ImageHeight() - 1)));
}

QRect TImageComponentWidget::ToLabel(const QRect& r) const
{
    const double sx = double(label_->width()) / std::max(1, component_.ImageWidth());
    const double sy = double(label_->height()) / std::max(1, component_.ImageHeight());
    return QRect(int(r.left() * sx), int(r.top() * sy), int((r.width()) * sx), int((r.height()) * sy));
}

void TImageComponentWidget::ShowSelection()
{
    if (!component_.HasSelection()) {
        band_->hide();
        return;
    }
    const QRect r(QPoint(component_.SelectionLeft(), component_.SelectionTop()),
                  QPoint(component_.SelectionRight(), component_.SelectionBottom()));
    band_->setGeometry(ToLabel(r));
    band_->show();
}

bool TImageComponentWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != label_ || component_.ImageWidth() == 0)
        return QScrollArea::eventFilter(watched, event);
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const QPoint at = ToImage(mouse->position().toPoint());
        component_.SetPointer(at.x(), at.y());
        if (mouse->button() == Qt::RightButton) {
            emit ContextClick(Index());
            return true;
        }
        emit PointerDown(Index());
        anchor_ = at;
        dragging_ = true;
        return true;
    }
    case QEvent::MouseMove:
        if (dragging_ && (mouse->buttons() & Qt::LeftButton)) {
            const QPoint at = ToImage(mouse->position().toPoint());
            component_.SetSelection(anchor_.x(), anchor_.y(), at.x(), at.y());
            emit SelectionChanging(Index());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (dragging_ && mouse->button() == Qt::LeftButton) {
            dragging_ = false;
            emit SelectionDone(Index());
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        dragging_ = false;
        emit DoubleClick(Index());
        return true;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace vt::converter
