// The "Resize image" dialog (DialogResize): binds its sliders, value boxes,
// unit choice and ticks to ResizeLogic.
#pragma once

#include "resizelogic.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace vt::converter {

class DialogResize : public QDialog {
    Q_OBJECT
public:
    DialogResize(TImageComponent& exportImage, UndoHistory& undo, SettingsRecord& settings, QWidget* parent = nullptr);

    ResizeLogic& Logic() { return logic_; }
    // False when there is no picture to resize.
    bool OpenDialog();

    std::array<QSlider*, 2> Sliders{};
    std::array<QLineEdit*, 2> Boxes{};
    std::array<QLabel*, 2> Units{};
    QRadioButton* OptionPixel = nullptr;
    QRadioButton* OptionPercent = nullptr;
    QCheckBox* CheckConstrain = nullptr;
    QCheckBox* CheckDefault = nullptr;
    QPushButton* ButtonApply = nullptr;
    QPushButton* ButtonUndo = nullptr;
    QPushButton* ButtonQuit = nullptr;

    // After every change of the export image.
    std::function<void()> OnImageChanged;

public slots:
    void done(int result) override;

private:
    void ShowState();

    ResizeLogic logic_;
    bool syncing_ = false;
};

} // namespace vt::converter
