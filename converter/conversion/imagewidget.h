// The imaging component on screen: an image view that shows the bitmap of its
// TImageComponent (the view's own bitmap is the component's storage), keeps
// the component's selection and zoom in step with the view and reports the
// pointer events with the instance index (PointerDown, SelectionChanging,
// SelectionDone, ContextClick, DoubleClick). Every press of the left button
// starts a new rectangle selection.
#pragma once

#include "imagecomponent.h"

#include "views/imageview.h"

namespace vt::converter {

class TImageComponentWidget : public TImageView {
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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ShowComponent();
    void TakeSelection();

    TImageComponent component_;
    uint64_t shownGeneration_ = ~uint64_t(0);
    bool syncing_ = false;
    bool pressed_ = false;
};

} // namespace vt::converter
