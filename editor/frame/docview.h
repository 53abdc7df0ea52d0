// The scrollable, zoomable view of a document's bitmap with rectangle
// selection and zoom-rectangle mouse modes. Selections are kept in bitmap
// pixels by the document model.
#pragma once

#include "commandrules.h"
#include "document.h"

#include <QAbstractScrollArea>
#include <QImage>

namespace vt::editor {

class DocView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DocView(QWidget* parent = nullptr);

    void setModel(DocumentModel* model);
    DocumentModel* model() const { return model_; }
    // Call after the bitmap changed.
    void refresh();

    double zoom() const { return zoom_; }
    void setZoom(double percent);
    QSize clientSize() const { return viewport()->size(); }

    MouseMode mouseMode() const { return mode_; }
    void setMouseMode(MouseMode mode) { mode_ = mode; }
    int tolerance() const { return tolerance_; }
    void setTolerance(int t) { tolerance_ = t; }

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& c);

    // Bitmap pixel under a viewport point.
    QPoint toBitmap(const QPoint& p) const;

signals:
    void viewChanged();
    void selectionChanged();
    void mouseMoved(int x, int y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void updateScrollBars();
    QPoint origin() const;
    QRect dragRect() const;
    void selectMagicWand(const QPoint& seed);

    DocumentModel* model_ = nullptr;
    QImage cache_;
    double zoom_ = 100.0;
    MouseMode mode_ = MouseMode::None;
    int tolerance_ = 15;
    bool dragging_ = false;
    QPoint dragStart_, dragEnd_;
};

} // namespace vt::editor
