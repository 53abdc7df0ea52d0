/*
 * Builds the Slide Options dialog and keeps its controls and the caller's SlideRecord in step,
 * writing each change straight into the record. The ticks and order buttons write their fields
 * directly, while the interval goes through SlideOptionsModel, which clamps the scroll bar value
 * and parses the edit box. The syncing_ flag is raised whenever the code sets a control itself, so
 * the change signals that fire then do not write back into the record. Refresh loads every control
 * from the record; it runs at the end of construction and again when the dialog is reused.
 */
#include "slideoptdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vt::converter {

// options_ and model_ refer to the same record, so a change made through the model is seen at once
// through options_.
DialogSlideOpt::DialogSlideOpt(SlideRecord& options, QWidget* parent)
    : QDialog(parent), options_(options), model_(options)
{
    setObjectName("DialogSlideOpt");
    setWindowTitle(tr("Slide Options"));
    auto* layout = new QVBoxLayout(this);
    auto* ticks = new QGridLayout;
    auto_ = new QCheckBox(tr("Auto Slide"));
    resize_ = new QCheckBox(tr("Resize"));
    full_ = new QCheckBox(tr("Full Screen"));
    circular_ = new QCheckBox(tr("Circularly"));
    ticks->addWidget(auto_, 0, 0);
    ticks->addWidget(resize_, 0, 1);
    ticks->addWidget(full_, 1, 0);
    ticks->addWidget(circular_, 1, 1);
    layout->addLayout(ticks);

    auto* interval = new QHBoxLayout;
    barCaption_ = new QLabel(tr("Interval (ms):"));
    bar_ = new QScrollBar(Qt::Horizontal);
    bar_->setObjectName("IntervalBar");
    // The bar covers 0..kSlideMaxInterval, the same range SetInterval clamps to, so the bar never
    // holds a value the model would change.
    bar_->setRange(0, kSlideMaxInterval);
    bar_->setSingleStep(kSlideSmallStep);
    bar_->setPageStep(kSlideLargeStep);
    bar_->setMinimumWidth(200);
    box_ = new QLineEdit;
    box_->setObjectName("IntervalBox");
    box_->setMaximumWidth(70);
    seconds_ = new QLabel;
    seconds_->setObjectName("SecondsLabel");
    seconds_->setMinimumWidth(90);
    interval->addWidget(barCaption_);
    interval->addWidget(bar_, 1);
    interval->addWidget(box_);
    interval->addWidget(seconds_);
    layout->addLayout(interval);

    auto* group = new QGroupBox(tr("Order"));
    auto* orders = new QHBoxLayout(group);
    const char* names[3] = {"Forward", "Reverse", "Random"};
    for (int i = 0; i < 3; ++i) {
        order_[i] = new QRadioButton(names[i]);
        orders->addWidget(order_[i]);
        // i is captured by value, so each button writes its own index as SlideSequence; only the
        // button turning on writes, so the one turning off in the same group does nothing.
        connect(order_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on && !syncing_)
                options_.SlideSequence = uint8_t(i);
        });
    }
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    saved_ = new QLabel;
    auto* save = new QPushButton(tr("Save as Default"));
    auto* ok = new QPushButton(tr("OK"));
    ok->setDefault(true);
    buttons->addWidget(saved_, 1);
    buttons->addWidget(save);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // field is a pointer to a uint8_t member, so one handler serves all four ticks; EnableInterval
    // runs after each because Auto Slide decides whether the interval controls are usable.
    auto tick = [this](QCheckBox* box, uint8_t SlideRecord::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if (syncing_)
                return;
            options_.*field = on ? 1 : 0;
            EnableInterval();
        });
    };
    tick(auto_, &SlideRecord::SlideAuto);
    tick(resize_, &SlideRecord::SlideResize);
    tick(full_, &SlideRecord::SlideFullScreen);
    tick(circular_, &SlideRecord::SlideCircular);
    // The model clamps the bar's value, and the box then shows the stored interval rather than the
    // raw bar value.
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (syncing_)
            return;
        model_.SetInterval(value);
        syncing_ = true;
        box_->setText(QString::number(options_.SlideInterval));
        syncing_ = false;
        seconds_->setText(QString::fromStdString(model_.SecondsLabel()));
    });
    connect(box_, &QLineEdit::textEdited, this, &DialogSlideOpt::BoxEdited);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(save, &QPushButton::clicked, this, [this] {
        // With no SaveDefault set, written is false and the failure message is shown.
        const bool written = SaveDefault && SaveDefault(options_);
        saved_->setText(written ? "Saved." : "The settings file could not be written.");
    });
    Refresh();
}

void DialogSlideOpt::Refresh()
{
    syncing_ = true;
    auto_->setChecked(options_.SlideAuto != 0);
    resize_->setChecked(options_.SlideResize != 0);
    full_->setChecked(options_.SlideFullScreen != 0);
    circular_->setChecked(options_.SlideCircular != 0);
    model_.SetInterval(options_.SlideInterval);
    bar_->setValue(options_.SlideInterval);
    box_->setText(QString::number(options_.SlideInterval));
    seconds_->setText(QString::fromStdString(model_.SecondsLabel()));
    // SequenceOf maps any stored value above 2 to Forward, so the index stays in 0..2: Forward
    // picks button 0 and the other two use their enum values 1 and 2.
    order_[SequenceOf(options_) == SlideSequence::Forward ? 0 : int(SequenceOf(options_))]->setChecked(true);
    saved_->clear();
    syncing_ = false;
    // EnableInterval runs after syncing_ is cleared and reads the model, which now sees the record
    // just loaded.
    EnableInterval();
}

void DialogSlideOpt::EnableInterval()
{
    const bool on = model_.IntervalEnabled();
    for (QWidget* w : {static_cast<QWidget*>(bar_), static_cast<QWidget*>(box_), static_cast<QWidget*>(seconds_),
                       static_cast<QWidget*>(barCaption_)})
        w->setEnabled(on);
}

// Example: typing 40000 makes EditBox store 30000 and return the text 30000 with a beep, so the
// box is rewritten and the bar moves to 30000.
void DialogSlideOpt::BoxEdited(const QString& text)
{
    const auto result = model_.EditBox(text.toStdString());
    syncing_ = true;
    // The box is only rewritten when the model changed the text, so an accepted edit keeps the
    // user's cursor where it was.
    if (result.Text != text.toStdString())
        box_->setText(QString::fromStdString(result.Text));
    bar_->setValue(options_.SlideInterval);
    syncing_ = false;
    seconds_->setText(QString::fromStdString(model_.SecondsLabel()));
    if (result.Beep)
        Beep();
}

void DialogSlideOpt::Beep()
{
    // OnBeep, when set, replaces the system beep.
    if (OnBeep)
        OnBeep();
    else
        QApplication::beep();
}

} // namespace vt::converter
