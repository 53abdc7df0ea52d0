// The effect dialog (Dialog2): three sliders with their value boxes, the
// value label, the tick box, the drag box, "Save as Default Effect/Filter
// Option" and the buttons "Apply", "Undo", "Quit" and help. Its rules live in
// Dialog2Logic; this widget binds the controls to it and shows the quick
// preview over the export view while a slider is dragged. While an effect
// runs the controls are disabled and Escape stops it.
#pragma once

#include "dialog2logic.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace vt::converter {

class TImageComponentWidget;
class PreviewOverlay;

class Dialog2 : public QDialog {
    Q_OBJECT
public:
    Dialog2(TImageComponentWidget* exportView, UndoHistory& undo, SettingsRecord& settings, WorkProgress& progress,
            const int32_t& transparentColour, QWidget* parent = nullptr);
    ~Dialog2() override;

    Dialog2Logic& Logic() { return logic_; }
    // Sets every control for |effect|; false when it has no dialog or the
    // export image cannot be copied.
    bool OpenFor(const TEffectInfo& effect);

    std::array<QSlider*, 3> Slider1{};
    std::array<QLineEdit*, 3> TextValue{};
    std::array<QLabel*, 3> LabelName{};
    QLabel* LabelValue = nullptr;
    QCheckBox* CheckTick = nullptr;
    QCheckBox* CheckDrag = nullptr;
    QCheckBox* CheckDefault = nullptr;
    QPushButton* ButtonApply = nullptr;
    QPushButton* ButtonUndo = nullptr;
    QPushButton* ButtonQuit = nullptr;
    QToolButton* ButtonHelp = nullptr;

    // Opens a help topic ("2-1.htm#co1"); the help button is enabled only
    // when it is set.
    std::function<void(const std::string& topic)> OnHelp;
    // After every change of the export image.
    std::function<void()> OnImageChanged;

public slots:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowState();
    void SliderMoved(int index, int value);
    void BoxEdited(int index);
    void RunApply(bool live);
    void SetRunning(bool running);
    void ShowPreview();

    Dialog2Logic logic_;
    TImageComponentWidget* exportView_;
    PreviewOverlay* overlay_ = nullptr;
    QWidget* controls_ = nullptr;
    bool syncing_ = false;
    bool cancel_ = false;
};

} // namespace vt::converter
