// The main window's effect commands: the items of the "Effec&ts" and
// "F&ilters" menus (one-shot effects, the effect dialog, Mask Ellipse),
// resize and the transparent colour.
#include "converter/adjust/dialog2.h"
#include "converter/adjust/effects.h"
#include "converter/adjust/resizedialog.h"
#include "converter/adjust/trcoldialog.h"
#include "converter/conversion/imagewidget.h"
#include "converter/shell/mainform.h"

#include <QApplication>
#include <QColorDialog>

namespace vt::converter {

namespace {

const std::string kDefaultQuestion =
    "Do you want to use this effect/filter as the Default Option?\n\n\n"
    "Note: You can use the Default Effect/Filter Option for batch conversion.";

// Unpacks red from the low byte, green from the next and blue from the third, and ignores the top
// byte; e.g. 0x00FF8000 gives red 0, green 128, blue 255.
QColor ToQColor(uint32_t rgb)
{
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

} // namespace

// Finds the item by group and menu index and acts on its kind. It returns with nothing done when
// no item matches or the export image (preview 1) is empty. Capture mode is ended before either
// check.
void MainForm::EffectMenuItem(const QString& group, int menuIndex, const QString&)
{
    EndCaptureMode();
    const TEffectInfo* effect = FindMenuItem(group.toStdString(), menuIndex);
    TImageComponent& image = previews_[1]->Component();
    if (!effect || image.ImageWidth() == 0)
        return;
    // Used only after changes made here directly. It marks the undo history changed, calls
    // MirrorViews(1) and updates the command states. The dialogs below get callbacks that skip
    // MarkChanged.
    auto imageChanged = [this] {
        undo_->MarkChanged();
        MirrorViews(1);
        RefreshCommandStates();
    };
    const int32_t transparent = shell_.Values.TransparentColour;

    switch (effect->kind) {
    case TEffectKind::OneShot: {
        // The SAVE step is taken before the effect runs, so the toolbar Undo can return to the
        // image as it was before the effect.
        undo_->UndoCommand("SAVE");
        TEffectValues values;
        // Apart from the rotation background, the values keep their defaults: the transparent
        // colour when one is set, else white.
        values.background = EffectBackground(transparent);
        progress_.SetBusyPointer(true);
        const bool done = RunEffectCode(image, effect->code, values) == TRunResult::Done;
        progress_.SetBusyPointer(false);
        if (!done) {
            // A failed call leaves the image as it was; no message box, the
            // reason goes to the status bar.
            SetStatusText(QString::fromStdString(image.ErrorText()));
            return;
        }
        imageChanged();
        // Asked once while the program runs, not after every one-shot
        // effect, and never again once the user said so.
        if (defaultEffectAsked_ || !AskDefaultEffect())
            return;
        // The flag is set before the question is shown, so even a No answer ends the asking for
        // the rest of this run.
        defaultEffectAsked_ = true;
        bool dontAskAgain = false;
        const PromptAnswer answer = prompts_.QuestionWithOptOut(kDefaultQuestion, kPromptTitle, dontAskAgain);
        // The opt-out is stored whatever the answer, and it holds for later runs through
        // AskDefaultEffect().
        if (dontAskAgain)
            SetAskDefaultEffect(false);
        if (answer == PromptAnswer::Yes) {
            // The default keeps the same values the effect just ran with.
            StoreDefaultEffect(shell_.Settings, effect->code, values);
            RefreshStatus();
        }
        return;
    }
    case TEffectKind::MaskEllipse: {
        // The SAVE step is taken before the picker opens, so it is also taken when the picker is
        // cancelled.
        undo_->UndoCommand("SAVE");
        QColorDialog picker(ToQColor(EffectBackground(transparent)), this);
        picker.setWindowTitle("Select Mask Color");
        if (picker.exec() != QDialog::Accepted)
            return;
        const QColor c = picker.currentColor();
        uint32_t colour = RgbValue(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
        progress_.SetBusyPointer(true);
        // A failure here shows no status text, and Mask Ellipse never asks the default question.
        const bool done = image.MaskEllipse(colour);
        progress_.SetBusyPointer(false);
        if (done)
            imageChanged();
        return;
    }
    case TEffectKind::Slider:
    case TEffectKind::Pixel: {
        // The effect dialog works on preview 1 and handles undo and its default tick itself.
        // OpenFor returns false when no working copy of the image could be made.
        Dialog2 dialog(previews_[1], *undo_, shell_.Settings, progress_, shell_.Values.TransparentColour, this);
        dialog.OnHelp = [this](const std::string& topic) { RunHtmlHelp(QString::fromStdString(topic)); };
        dialog.OnImageChanged = [this] {
            MirrorViews(1);
            RefreshCommandStates();
        };
        if (!dialog.OpenFor(*effect)) {
            SetStatusText("Not enough memory for a working copy of the image.");
            return;
        }
        dialog.exec();
        RefreshStatus();
        return;
    }
    // Resize goes through the same path as the resize command, ResizeImage.
    case TEffectKind::Resize:
        ResizeImage();
        return;
    case TEffectKind::Nothing:
        return;
    }
}

// This follows the same pattern as the effect dialog. It returns at once on an empty export image,
// reports a failed OpenDialog in the status bar, and otherwise runs the dialog modally.
void MainForm::ResizeImage()
{
    EndCaptureMode();
    TImageComponent& image = previews_[1]->Component();
    if (image.ImageWidth() == 0)
        return;
    DialogResize dialog(image, *undo_, shell_.Settings, this);
    dialog.OnImageChanged = [this] {
        MirrorViews(1);
        RefreshCommandStates();
    };
    if (!dialog.OpenDialog()) {
        SetStatusText("Not enough memory for a working copy of the image.");
        return;
    }
    dialog.exec();
    RefreshStatus();
}

void MainForm::PickTransparentColour()
{
    // Parenting to the active modal window lets the dialog stack above the effect dialog when it
    // is called from there.
    QWidget* parent = QApplication::activeModalWidget();
    DialogTrcol dialog(shell_.Values.TransparentColour, parent ? parent : this);
    // The box writes straight into the options field, so a click takes effect without waiting for
    // the dialog to close.
    dialog.BindNoColour(&shell_.Options.NoTransparentColour);
    dialog.OnHelp = [this](const std::string& topic) { RunHtmlHelp(QString::fromStdString(topic)); };
    // This is null when no effect dialog is open.
    const QWidget* effectDialog = findChild<Dialog2*>();
    dialog.OpenDialog(previews_[1]->Component(), effectDialog);
    dialog.exec();
}

} // namespace vt::converter
