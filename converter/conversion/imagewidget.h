// The imaging component on screen: shows a TImageComponent in a scrolled
// view, draws its selection and reports the pointer events with the
// instance index (PointerDown, SelectionChanging, SelectionDone,
// ContextClick, DoubleClick).
#pragma once

#include "imagecomponent.h"

#include <QLabel>
#include <QPoint>
#include <QScrollArea>

class QRubberBand;

namespace vt::converter {

class TImageComponentWidget : public QScrollArea {
    Q_OBJECT
public:
    explicit TImageComponentWidget(int index, QWidget* parent = nullptr);

    TImageComponent& Component() { return component_; }
    int Index() const { return component_.Index(); }

signals:
    void PointerDown(int index);
    void SelectionChanging(int index);
    void SelectionDone(int index);
    void ContextClick(int index);
    void DoubleClick(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refresh();
    QPoint ToImage(const QPoint& labelPos) const;
    QRect ToLabel(const QRect& imageRect) const;
    void ShowSelection();

    TImageComponent component_;
    QLabel* label_;
    QRubberBand* band_;
    QPoint anchor_;
    bool dragging_ = false;
};

} // namespace vt::converter
