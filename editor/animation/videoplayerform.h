// TVideoPlayerForm: the video window. Plays a video file without sound at
// its own frame rate (frames decoded ahead in a worker thread), steps and
// seeks, takes snapshots into new documents and captures frame ranges into
// a thumbnail list that can be opened, copied into the animation or saved.
#pragma once

#include "videoplayer.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace vt::editor {

class Prompts;
class TAnimationForm;
class TFrameForm;

class TVideoPlayerForm : public QWidget {
    Q_OBJECT
public:
    TVideoPlayerForm(TFrameForm* frame, TAnimationForm* animation, Prompts& prompts, QWidget* parent = nullptr);
    ~TVideoPlayerForm() override;

    // Chooses the folder of "Save" (a folder browser unless a test sets it);
    // empty when cancelled.
    std::function<QString(QWidget*)> FolderPicker;

    // Opens |path| as "Open AVI" does after its dialog.
    bool OpenFile(const QString& path);
    int frameCount() const { return count_; }
    int position() const { return position_; }
    bool isPlaying() const { return playing_; }
    // The frame on screen and its index (-1 before the first one arrives).
    int shownFrame() const { return shown_; }
    const TImageBitmap& shownBitmap() const { return shownBitmap_; }
    const std::vector<int>& capturedNumbers() const { return numbers_; }
    const std::vector<TImageBitmap>& capturedFrames() const { return store_; }
    QPushButton* button(const QString& objectName) const;
    QListWidget* lbAVI = nullptr;

    // Seeks to |frame| (0-based) and shows it.
    void SeekTo(int frame);
    void SetRange(int first, int last);

public slots:
    void SpeedButton57Click(); // Open AVI
    void SpeedButton59Click(); // Get frames
    void SpeedButton60Click(); // Abort
    void SpeedButton61Click(); // Clear results
    void SpeedButton58Click(); // Save
    void SpeedButton63Click(); // Copy
    void Button1Click();       // Snapshot
    void PlayClick();
    void PauseClick();
    void ResetClick();
    void FrameMinusClick();
    void FramePlusClick();
    void lbAVIDblClick();
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPushButton* AddButton(QWidget* parent, const QString& name, const QString& text, void (TVideoPlayerForm::*slot)());
    void SetOpenState(bool open);
    void SetCaptureButtons(bool capturing);
    void ApplyScale();
    void Show(const TImageBitmap& frame, int index);
    void OpenAsDocument(const TImageBitmap& bitmap, const QString& caption);

    TFrameForm* frame_;
    TAnimationForm* animation_;
    Prompts& prompts_;
    TPlaybackWorker worker_;
    TVideoDecoder capture_; // a second reader for snapshots and captures
    QString fileName_;
    int count_ = 0;
    int position_ = 0;
    int shown_ = -1;
    int videoWidth_ = 0, videoHeight_ = 0;
    bool playing_ = false;
    bool paused_ = true;
    bool abort_ = false;
    bool capturing_ = false;
    int first_ = 1, last_ = 1;
    TImageBitmap shownBitmap_;
    std::vector<TImageBitmap> store_;
    std::vector<int> numbers_;
    QTimer Timer1;

    QLabel* video_ = nullptr;
    QSlider* slider_ = nullptr;
    QLineEdit* timeLength_ = nullptr;
    QLineEdit* framesCount_ = nullptr;
    QLineEdit* frameSize_ = nullptr;
    QComboBox* scale_ = nullptr;
    QSpinBox* step_ = nullptr;
    QWidget* controls_ = nullptr;
    QGroupBox* selectGroup_ = nullptr;
    QGroupBox* saveGroup_ = nullptr;
    QRadioButton* allFrames_ = nullptr;
    QRadioButton* rangeFrames_ = nullptr;
    QSpinBox* firstEdit_ = nullptr;
    QSpinBox* lastEdit_ = nullptr;
    QComboBox* format_ = nullptr;
    QLineEdit* fileNameEdit_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

} // namespace vt::editor
