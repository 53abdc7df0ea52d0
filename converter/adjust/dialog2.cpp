/*
 * Qt front end of an effect dialog whose state lives in Dialog2Logic: three slider rows with text
 * boxes, three check boxes and a row of buttons. Widgets push each edit into logic_, and ShowState
 * copies logic_ back into the widgets with syncing_ set so the signals this raises are ignored.
 * Effects run on the GUI thread between SetRunning(true) and SetRunning(false); the OnProgress
 * callback lets pending events through so Escape or closing can set cancel_, which stops the
 * effect. Previews from logic_ are drawn on an overlay over the export view, and the
 * OnImageChanged and OnHelp hooks are called only when set.
 */
#include "dialog2.h"

#include "previewoverlay.h"

#include "converter/conversion/imagewidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt::converter {

namespace {
// How often a running effect lets pending input through.
constexpr int kEventIntervalMs = 40;
} // namespace

// |exportView| is dereferenced while logic_ is built, so it must not be null.
Dialog2::Dialog2(TImageComponentWidget* exportView, UndoHistory& undo, SettingsRecord& settings,
                 WorkProgress& progress, const int32_t& transparentColour, QWidget* parent)
    : QDialog(parent), logic_(exportView->Component(), undo, settings, progress, transparentColour),
      exportView_(exportView)
{
    setObjectName("Dialog2");
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    controls_ = new QWidget(this);
    outer->addWidget(controls_);
    auto* layout = new QVBoxLayout(controls_);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* grid = new QGridLayout;
    // Slider rows take grid rows 0, 2 and 4; LabelValue sits in row 3 under the middle column.
    for (int i = 0; i < 3; ++i) {
        LabelName[size_t(i)] = new QLabel;
        Slider1[size_t(i)] = new QSlider(Qt::Horizontal);
        Slider1[size_t(i)]->setObjectName(QString("Slider1_%1").arg(i));
        Slider1[size_t(i)]->setMinimumWidth(260);
        TextValue[size_t(i)] = new QLineEdit;
        TextValue[size_t(i)]->setObjectName(QString("TextValue_%1").arg(i));
        TextValue[size_t(i)]->setMaximumWidth(60);
        grid->addWidget(LabelName[size_t(i)], 2 * i, 0);
        grid->addWidget(Slider1[size_t(i)], 2 * i, 1);
        grid->addWidget(TextValue[size_t(i)], 2 * i, 2);
        QSlider* s = Slider1[size_t(i)];
        // valueChanged fires on every step of a drag too; SliderMoved decides whether that step
        // runs the effect or only previews.
        connect(s, &QSlider::valueChanged, this, [this, i](int v) { SliderMoved(i, v); });
        // While the slider is held, SliderMoved passes dragging = true and does not run the
        // effect; on release, with Drag on, the final value is run once.
        connect(s, &QSlider::sliderReleased, this, [this, i, s] {
            if (!syncing_ && logic_.Drag)
                SliderMoved(i, s->value());
        });
        connect(TextValue[size_t(i)], &QLineEdit::editingFinished, this, [this, i] { BoxEdited(i); });
    }
    LabelValue = new QLabel;
    LabelValue->setObjectName("LabelValue");
    grid->addWidget(LabelValue, 3, 1, Qt::AlignHCenter);
    layout->addLayout(grid);

    CheckTick = new QCheckBox;
    CheckDrag = new QCheckBox;
    CheckDefault = new QCheckBox(tr("Save as Default Effect/Filter Option"));
    layout->addWidget(CheckTick);
    layout->addWidget(CheckDrag);
    layout->addWidget(CheckDefault);
    connect(CheckTick, &QCheckBox::toggled, this, [this](bool on) { logic_.Tick = on; });
    // syncing_ keeps ShowState's setChecked from feeding back into logic_; the widgets are
    // refreshed either way.
    connect(CheckDrag, &QCheckBox::toggled, this, [this](bool on) {
        if (!syncing_)
            logic_.SetDrag(on);
        ShowState();
    });
    connect(CheckDefault, &QCheckBox::toggled, this, [this](bool on) { logic_.SaveDefault = on; });

    auto* buttons = new QHBoxLayout;
    ButtonApply = new QPushButton(tr("Apply"));
    ButtonUndo = new QPushButton(tr("Undo"));
    ButtonQuit = new QPushButton(tr("Quit"));
    ButtonHelp = new QToolButton;
    ButtonHelp->setText("?");
    buttons->addWidget(ButtonApply);
    buttons->addWidget(ButtonUndo);
    buttons->addWidget(ButtonQuit);
    buttons->addStretch();
    buttons->addWidget(ButtonHelp);
    layout->addLayout(buttons);
    ButtonApply->setDefault(true);
    connect(ButtonApply, &QPushButton::clicked, this, [this] { RunApply(false); });
    connect(ButtonUndo, &QPushButton::clicked, this, [this] {
        logic_.Undo();
        ShowState();
        if (OnImageChanged)
            OnImageChanged();
    });
    connect(ButtonQuit, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonHelp, &QToolButton::clicked, this, [this] {
        if (OnHelp)
            OnHelp(logic_.HelpTopic());
    });

    overlay_ = new PreviewOverlay(exportView_);
    logic_.OnPreview = [this] { ShowPreview(); };
    // The static timer is shared by every call, so events are let through at most once per
    // kEventIntervalMs however often the effect reports; returning false stops it after Escape or
    // closing set cancel_.
    logic_.OnProgress = [this](int32_t, int32_t) {
        static QElapsedTimer clock;
        if (!clock.isValid() || clock.elapsed() >= kEventIntervalMs) {
            QCoreApplication::processEvents();
            clock.restart();
        }
        return !cancel_;
    };
}

Dialog2::~Dialog2() = default;

bool Dialog2::OpenFor(const TEffectInfo& effect)
{
    // The wait cursor is restored before the result is checked, so it is undone on both paths.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = logic_.Open(effect);
    QApplication::restoreOverrideCursor();
    if (!opened)
        return false;
    setWindowTitle(QString::fromStdString(logic_.Caption()));
    // The preview box takes the export view's visible area.
    if (exportView_)
        logic_.SetPreviewBox(exportView_->viewport()->width(), exportView_->viewport()->height());
    ShowState();
    return true;
}

void Dialog2::ShowState()
{
    syncing_ = true;
    for (int i = 0; i < 3; ++i) {
        const Dialog2Logic::Slider& s = logic_.Sliders[size_t(i)];
        QSlider* slider = Slider1[size_t(i)];
        slider->setVisible(s.visible);
        TextValue[size_t(i)]->setVisible(s.visible);
        LabelName[size_t(i)]->setVisible(s.visible);
        if (!s.visible)
            continue;
        slider->setRange(s.minimum, s.maximum);
        // The page step is a tenth of the range, at least 1: a range of 0..255 gives 25.
        slider->setPageStep(std::max(1, (s.maximum - s.minimum) / 10));
        // The value is not set while the user holds the handle, so it doesn't jump under the
        // pointer.
        if (!slider->isSliderDown())
            slider->setValue(s.value);
        TextValue[size_t(i)]->setText(QString::fromStdString(s.box));
        LabelName[size_t(i)]->setText(QString::fromStdString(s.label));
    }
    const std::string value = logic_.ValueLabel();
    LabelValue->setVisible(!value.empty());
    LabelValue->setText(QString::fromStdString(value));
    CheckTick->setVisible(logic_.TickVisible);
    CheckTick->setText(QString::fromStdString(logic_.TickText));
    CheckTick->setChecked(logic_.Tick);
    CheckDrag->setText(QString::fromStdString(logic_.DragText));
    CheckDrag->setChecked(logic_.Drag);
    CheckDefault->setVisible(logic_.SaveDefaultVisible);
    CheckDefault->setChecked(logic_.SaveDefault);
    ButtonUndo->setEnabled(logic_.UndoEnabled());
    ButtonHelp->setEnabled(bool(OnHelp));
    syncing_ = false;
}

void Dialog2::SliderMoved(int index, int value)
{
    // Input is ignored while widgets are being synced and while an effect runs, when events arrive
    // through processEvents.
    if (syncing_ || logic_.Running())
        return;
    const bool dragging = Slider1[size_t(index)]->isSliderDown();
    // The effect runs only with Drag on and the slider released; while held, logic_ is told it is
    // dragging.
    const bool runs = logic_.Drag && !dragging;
    if (runs)
        SetRunning(true);
    logic_.SliderChanged(index, value, dragging);
    if (runs) {
        SetRunning(false);
        overlay_->Clear();
        if (OnImageChanged)
            OnImageChanged();
    }
    ShowState();
}

void Dialog2::BoxEdited(int index)
{
    if (syncing_ || logic_.Running())
        return;
    const bool runs = logic_.Drag;
    if (runs)
        SetRunning(true);
    const bool inRange = logic_.BoxTyped(index, TextValue[size_t(index)]->text().toStdString());
    if (runs)
        SetRunning(false);
    // An out-of-range entry beeps, and ShowState then shows the value logic_ kept.
    if (!inRange)
        QApplication::beep();
    ShowState();
}

void Dialog2::RunApply(bool live)
{
    if (logic_.Running())
        return;
    SetRunning(true);
    logic_.Apply(live);
    SetRunning(false);
    overlay_->Clear();
    ShowState();
    if (OnImageChanged)
        OnImageChanged();
    // Focus returns to the dialog after the run.
    activateWindow();
}

void Dialog2::SetRunning(bool running)
{
    // cancel_ is cleared at both start and end, so an Escape from an earlier run cannot stop the
    // next one.
    cancel_ = false;
    controls_->setEnabled(!running);
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Dialog2::ShowPreview()
{
    overlay_->Show(logic_.Preview());
}

void Dialog2::keyPressEvent(QKeyEvent* event)
{
    // Escape during a run only asks the effect to stop, instead of letting QDialog close the
    // dialog.
    if (event->key() == Qt::Key_Escape && logic_.Running()) {
        cancel_ = true;
        return;
    }
    QDialog::keyPressEvent(event);
}

void Dialog2::done(int result)
{
    // The close itself does not happen here; the dialog stays open after the effect stops.
    if (logic_.Running()) {
        // Closing while an effect runs stops it first.
        cancel_ = true;
        return;
    }
    // The check box is read back before Close so logic_ saves its final state.
    logic_.SaveDefault = CheckDefault->isChecked();
    logic_.Close();
    overlay_->Clear();
    QDialog::done(result);
}

} // namespace vt::converter
