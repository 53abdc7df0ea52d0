// The "Select transparent color" dialog (DialogTrcol): the export picture in
// an imaging instance of its own; a click on it picks the transparent colour.
#pragma once

#include "trcollogic.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace vt::converter {

class TImageComponentWidget;

class DialogTrcol : public QDialog {
    Q_OBJECT
public:
    DialogTrcol(int32_t& transparentColour, QWidget* parent = nullptr);

    TrcolLogic& Logic() { return logic_; }
    // Shows |exportImage|; |effectDialog| (may be null) places the dialog
    // under an open effect dialog. False when there is no picture (the
    // dialog still shows the colour chosen so far).
    bool OpenDialog(const TImageComponent& exportImage, const QWidget* effectDialog);
    // Binds the "No transparent colour" box to |noColour| (the conversion
    // options); without it the box stays hidden.
    void BindNoColour(bool* noColour);

    TImageComponentWidget* Picture = nullptr;
    QLabel* Swatch = nullptr;
    QCheckBox* NoColourBox = nullptr;
    QPushButton* ButtonOK = nullptr;
    QToolButton* ButtonHelp = nullptr;
    std::function<void(const std::string& topic)> OnHelp;

public slots:
    void done(int result) override;

private:
    void ShowSwatch();

    TrcolLogic logic_;
};

} // namespace vt::converter
