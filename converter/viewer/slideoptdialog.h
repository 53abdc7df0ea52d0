// "Slide Options" (DialogSlideOpt): the ticks, the interval scroll bar and
// box and the order of the show, over the in-memory slide record. Every
// change takes effect at once; "Save as Default" writes the slide block of
// the settings file.
#pragma once

#include "slideshow.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;

namespace vt::converter {

class DialogSlideOpt : public QDialog {
    Q_OBJECT
public:
    DialogSlideOpt(SlideRecord& options, QWidget* parent = nullptr);

    // Writes the slide record; false when the file could not be written.
    std::function<bool(const SlideRecord&)> SaveDefault;
    // Called instead of a beep (tests count them).
    std::function<void()> OnBeep;

    // Shows the in-memory options again (the dialog is reused).
    void Refresh();

private:
    void EnableInterval();
    void BoxEdited(const QString& text);
    void Beep();

    SlideRecord& options_;
    SlideOptionsModel model_;
    QCheckBox* auto_ = nullptr;
    QCheckBox* resize_ = nullptr;
    QCheckBox* full_ = nullptr;
    QCheckBox* circular_ = nullptr;
    QScrollBar* bar_ = nullptr;
    QLabel* seconds_ = nullptr;
    QLabel* barCaption_ = nullptr;
    QLineEdit* box_ = nullptr;
    QRadioButton* order_[3] = {nullptr, nullptr, nullptr};
    QLabel* saved_ = nullptr;
    bool syncing_ = false;
};

} // namespace vt::converter
