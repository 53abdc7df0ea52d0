/*
 * Builds the resize dialog's widgets and forwards each user edit to ResizeLogic, then redraws
 * every control from the logic's state in ShowState. While ShowState writes the widgets, syncing_
 * is raised so that the signals those writes fire are not fed back into the logic. The controls
 * carry meaning only after OpenDialog has succeeded. done() takes the default tick and closes the
 * logic however the dialog ends.
 */
#include "resizedialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace vt::converter {

DialogResize::DialogResize(TImageComponent& exportImage, UndoHistory& undo, SettingsRecord& settings,
                           QWidget* parent)
    : QDialog(parent), logic_(exportImage, undo, settings)
{
    setObjectName("DialogResize");
    setWindowTitle(tr("Resize image"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* names[] = {"Width", "Height"};
    for (int i = 0; i < 2; ++i) {
        Sliders[size_t(i)] = new QSlider(Qt::Horizontal);
        Sliders[size_t(i)]->setMinimumWidth(260);
        Boxes[size_t(i)] = new QLineEdit;
        Boxes[size_t(i)]->setMaximumWidth(70);
        Units[size_t(i)] = new QLabel;
        grid->addWidget(new QLabel(names[i]), i, 0);
        grid->addWidget(Sliders[size_t(i)], i, 1);
        grid->addWidget(Boxes[size_t(i)], i, 2);
        grid->addWidget(Units[size_t(i)], i, 3);
        // After the logic takes the value, ShowState redraws both rows, so the constrained other
        // side moves as well.
        connect(Sliders[size_t(i)], &QSlider::valueChanged, this, [this, i](int v) {
            if (syncing_)
                return;
            logic_.SliderChanged(i, v);
            ShowState();
        });
        connect(Boxes[size_t(i)], &QLineEdit::editingFinished, this, [this, i] {
            if (syncing_)
                return;
            // BoxTyped returns false when the number lies outside 0 to PixelLimit. The dialog
            // beeps, and ShowState then shows the limited value.
            if (!logic_.BoxTyped(i, Boxes[size_t(i)]->text().toStdString()))
                QApplication::beep();
            ShowState();
        });
    }
    layout->addLayout(grid);
    auto* units = new QHBoxLayout;
    OptionPixel = new QRadioButton(tr("Pixel"));
    OptionPercent = new QRadioButton(tr("Percent"));
    units->addWidget(OptionPixel);
    units->addWidget(OptionPercent);
    units->addStretch();
    layout->addLayout(units);
    // Only Percent is connected. The two radio buttons share a parent and exclude each other, so
    // ticking Pixel unticks Percent and still reaches this handler.
    connect(OptionPercent, &QRadioButton::toggled, this, [this](bool on) {
        if (syncing_)
            return;
        logic_.SetPercent(on);
        ShowState();
    });
    CheckConstrain = new QCheckBox(tr("Constrain Proportions"));
    CheckDefault = new QCheckBox(tr("Save as Default Effect/Filter Option"));
    layout->addWidget(CheckConstrain);
    layout->addWidget(CheckDefault);
    // These ticks write the logic directly, and no redraw is needed.
    connect(CheckConstrain, &QCheckBox::toggled, this, [this](bool on) { logic_.Constrain = on; });
    connect(CheckDefault, &QCheckBox::toggled, this, [this](bool on) { logic_.SaveDefault = on; });

    auto* buttons = new QHBoxLayout;
    ButtonApply = new QPushButton(tr("Apply"));
    ButtonUndo = new QPushButton(tr("Undo"));
    ButtonQuit = new QPushButton(tr("Quit"));
    buttons->addWidget(ButtonApply);
    buttons->addWidget(ButtonUndo);
    buttons->addWidget(ButtonQuit);
    layout->addLayout(buttons);
    // OnImageChanged runs whether or not Apply succeeded.
    connect(ButtonApply, &QPushButton::clicked, this, [this] {
        logic_.Apply();
        if (OnImageChanged)
            OnImageChanged();
    });
    connect(ButtonUndo, &QPushButton::clicked, this, [this] {
        logic_.Undo();
        if (OnImageChanged)
            OnImageChanged();
    });
    // Quit still passes through done(), so the default is saved there.
    connect(ButtonQuit, &QPushButton::clicked, this, &QDialog::reject);
}

bool DialogResize::OpenDialog()
{
    // The wait cursor covers Open while it copies the image.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = logic_.Open();
    QApplication::restoreOverrideCursor();
    if (opened)
        ShowState();
    return opened;
}

void DialogResize::ShowState()
{
    syncing_ = true;
    for (int i = 0; i < 2; ++i) {
        const ResizeLogic::Side& s = logic_.Sides[size_t(i)];
        // The range is set before the value. Otherwise, after a switch of unit, the value would be
        // clamped to the old range; for example, a percent value kept within a pixel limit of 320.
        Sliders[size_t(i)]->setRange(0, s.maximum);
        Sliders[size_t(i)]->setSingleStep(logic_.SmallStep());
        // Qt page steps below 1 are raised to 1 here.
        Sliders[size_t(i)]->setPageStep(std::max(1, logic_.LargeStep()));
        Sliders[size_t(i)]->setValue(s.value);
        Boxes[size_t(i)]->setText(QString::fromStdString(s.box));
        Units[size_t(i)]->setText(QString::fromStdString(s.unit));
    }
    OptionPixel->setChecked(logic_.Pixel);
    OptionPercent->setChecked(!logic_.Pixel);
    CheckConstrain->setChecked(logic_.Constrain);
    CheckDefault->setChecked(logic_.SaveDefault);
    syncing_ = false;
}

void DialogResize::done(int result)
{
    // The tick is read again from the box, so the saved default follows what is shown.
    logic_.SaveDefault = CheckDefault->isChecked();
    logic_.Close();
    QDialog::done(result);
}

} // namespace vt::converter
