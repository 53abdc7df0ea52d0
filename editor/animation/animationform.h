// TAnimationForm: the animation editor window. It binds its list, view and
// controls to a TAnimationModel; every command's rules live there.
#pragma once

#include "animationmodel.h"

#include "editor/frame/recovery.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QSpinBox;
class QToolButton;
class QFrame;

namespace vt::editor {

// The animation and video windows are tool windows of the frame: they stay
// with it, above its documents, but never above its modal dialogs (a
// stay-on-top window would hide the Open dialog).
inline constexpr Qt::WindowFlags kToolWindowFlags = Qt::Tool;

class Prompts;
class TFrameForm;
class TAnimationView;

class TAnimationForm : public QWidget, public RecoverySource {
    Q_OBJECT
public:
    // |frame| receives frames opened as documents; |prompts| asks the user.
    TAnimationForm(TFrameForm* frame, Prompts& prompts, QWidget* parent = nullptr);
    ~TAnimationForm() override;

    TAnimationModel& model() { return model_; }
    QListWidget* CheckList = nullptr;
    QToolButton* button(const QString& objectName) const;

    // Inserts captured video frames at the current position in their order;
    // false (and the warning) when they would not fit.
    bool InsertFrames(std::vector<TImageBitmap> frames, const QString& fullWarning);
    // The composed picture shown in the view.
    QImage shownImage() const;
    // Frames were changed since the last Save GIF or Export AVI (an empty
    // sequence has nothing to lose).
    bool Modified() const;
    // Asks "Save changes to the animation?" when it changed; false when the
    // user cancels or the save fails.
    bool MaySaveChanges();
    // Save GIF; true when the file was written.
    bool SaveGif();

    // The unsaved sequence is kept in the recovery folder like a document.
    bool RecoveryNeeded() const override { return Modified(); }
    uint64_t RecoveryRevision() const override { return model_.Revision(); }
    RecoverySnapshot TakeRecoverySnapshot() const override;
    // Takes back a sequence a killed session left; false when it holds none.
    bool RestoreRecovered(RecoveredEntry& entry);

signals:
    // The sequence was written to a file.
    void saved();

public slots:
    void SpeedButton8Click();   // Import GIF
    void SpeedButton2Click();   // Save GIF
    void SpeedButton15Click();  // Export AVI
    void SpeedButton12Click();  // Duplicate image
    void SpeedButton13Click();  // Paste
    void SpeedButton16Click();  // Select all images
    void SpeedButton17Click();  // Deselect all images
    void SpeedButton6Click();   // Move image up
    void SpeedButton7Click();   // Move image down
    void SpeedButton9Click();   // Add image
    void SpeedButton10Click();  // Add empty image
    void SpeedButton11Click();  // Delete image (images)
    void SpeedButton5Click();   // Delete all images
    void SpeedButton200Click(bool down); // GIF preview
    void SpeedButton201Click(bool down); // AVI preview
    void SpeedButton14Click();  // transition
    void CheckListClick();
    void CheckListDblClick();
    void Panel2DblClick();
    void ViewTimerTimer();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QToolButton* AddButton(const QString& name, const QString& caption, const QString& hint,
                           void (TAnimationForm::*slot)());
    void RefreshList();
    void ShowFrame(int k);
    void ShowCanvasControls();
    void UpdateButtons();
    void StopPreview();
    void StartPreview(bool gif);
    void PickBackground(const QPoint& viewPos);
    bool WarnIfFull(TAnimationModel::TResult r, const QString& text);
    bool Busy(int value, int maximum);

    TFrameForm* frame_;
    Prompts& prompts_;
    TAnimationModel model_;
    bool syncing_ = false;
    QImage shown_;
    TAnimationView* view_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QSpinBox* SpinEdit2 = nullptr; // canvas width
    QSpinBox* SpinEdit3 = nullptr; // canvas height
    QSpinBox* SpinEdit6 = nullptr; // offset X
    QSpinBox* SpinEdit7 = nullptr; // offset Y
    QSpinBox* stepEdit_ = nullptr;
    QLabel* frameWidth_ = nullptr;
    QLabel* frameHeight_ = nullptr;
    QFrame* Panel2 = nullptr;
    QToolButton* pick_ = nullptr;
    QLineEdit* Edit7 = nullptr; // GIF delay
    QLineEdit* Edit1 = nullptr; // AVI delay
    QComboBox* effects_ = nullptr;
    QToolButton* gifPreview_ = nullptr;
    QToolButton* aviPreview_ = nullptr;
    QTimer ViewTimer;
    std::vector<int> previewFrames_;
    size_t previewAt_ = 0;
    int previewShown_ = -1;
    bool previewGif_ = true;
    uint64_t savedRevision_ = 0;
};

} // namespace vt::editor
