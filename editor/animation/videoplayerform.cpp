/*
 * Builds the video window's widgets, opens a file into two decoders, plays it on a timer, and
 * captures frames that it then shows, saves or hands to the animation window. capture_ is a
 * TVideoDecoder used on the GUI thread for snapshots and range capture. worker_ decodes ahead for
 * playback in its own thread and is opened with capture_'s frame index. Timer1 drives the display:
 * while playing_ it ticks once per frame and takes the next decoded frame; while paused it ticks
 * every kStatusInterval ms and only refreshes the fields, slider and buttons. Captured frames live
 * in store_, and numbers_ holds their 1-based frame numbers and tells how many store_ entries are
 * current.
 */
#include "videoplayerform.h"

#include "animationform.h"

#include "codecs/imageio/imageio.h"
#include "editor/frame/editform.h"
#include "editor/frame/frameform.h"
#include "editor/dialogs/saveprmform.h"
#include "editor/frame/prompts.h"
#include "views/bitmapimage.h"

#include <QApplication>
#include <QScreen>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace vt::editor {

namespace {

// Client size before any file is open.
constexpr int kClientWidth = 637, kClientHeight = 403;
// Tick in ms while paused; also the upper bound of the first interval after an open.
constexpr int kStatusInterval = 100;
// Row height of the capture list, taller than the 70-pixel thumbnails.
constexpr int kLineHeight = 74;

struct SaveFormatEntry {
    const char* name;
    const char* ext;
    int32_t id;
    SavePage page; // the save-parameters page that sets its options
};
// The format combo's index selects the entry; SpeedButton58Click clamps the index into this table.
const SaveFormatEntry kSaveFormats[] = {
    {"BMP", "bmp", ftBmp, SavePage::BMP},    {"JPG", "jpg", ftJpeg, SavePage::JPEG},
    {"GIF", "gif", ftGif, SavePage::GIF},    {"TIF", "tif", ftTiff, SavePage::TIFF},
    {"PCX", "pcx", ftPcx, SavePage::PCX},    {"PNG", "png", ftPng, SavePage::PNG},
    {"TGA", "tga", ftTga, SavePage::TGA},    {"JP2", "jp2", ftJp2, SavePage::JPEG2000},
};

} // namespace

TVideoPlayerForm::TVideoPlayerForm(TFrameForm* frame, TAnimationForm* animation, Prompts& prompts, QWidget* parent)
    : QWidget(parent, kToolWindowFlags), frame_(frame), animation_(animation), prompts_(prompts)
{
    setObjectName("VideoPlayerForm");
    // Registers the video reader with the multi-image reader.
    InstallVideoReader();
    setWindowTitle(tr("Video"));
    resize(kClientWidth, kClientHeight);
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Replaceable folder chooser; SpeedButton58Click treats an empty result as a cancel.
    FolderPicker = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, "Select folder", DefaultImageFolder());
    };

    auto* outer = new QHBoxLayout(this);
    // Left: the video, its slider and the control panel.
    auto* left = new QVBoxLayout;
    outer->addLayout(left, 1);
    video_ = new QLabel(this);
    video_->setObjectName("VideoPanel");
    video_->setToolTip(tr("Click for Play (Stop)"));
    video_->setAlignment(Qt::AlignCenter);
    video_->setMinimumSize(320, 240);
    video_->setStyleSheet("background: black");
    // eventFilter turns presses on the video into play and pause.
    video_->installEventFilter(this);
    left->addWidget(video_, 1);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("PositionSlider");
    left->addWidget(slider_);
    controls_ = new QWidget(this);
    controls_->setObjectName("ControlPanel");
    auto* cl = new QHBoxLayout(controls_);
    cl->setContentsMargins(0, 0, 0, 0);
    // button() later looks buttons up by these object names, so the strings in SetOpenState and
    // SetCaptureButtons must match them.
    cl->addWidget(AddButton(controls_, "Play", "Play", &TVideoPlayerForm::PlayClick));
    cl->addWidget(AddButton(controls_, "Pause", "Pause", &TVideoPlayerForm::PauseClick));
    cl->addWidget(AddButton(controls_, "Reset", "Reset", &TVideoPlayerForm::ResetClick));
    cl->addWidget(AddButton(controls_, "Button1", "Snapshot", &TVideoPlayerForm::Button1Click));
    cl->addWidget(AddButton(controls_, "FrameMinus", "Frame -", &TVideoPlayerForm::FrameMinusClick));
    cl->addWidget(AddButton(controls_, "FramePlus", "Frame +", &TVideoPlayerForm::FramePlusClick));
    cl->addWidget(new QLabel(tr("Step"), controls_));
    step_ = new QSpinBox(controls_);
    step_->setObjectName("StepEdit");
    // OpenFile widens the range to a tenth of the frame count.
    step_->setRange(1, 1);
    cl->addWidget(step_);
    left->addWidget(controls_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar");
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(12);
    left->addWidget(progress_);

    // Right: file commands, the fields, the groups and the capture list.
    auto* right = new QVBoxLayout;
    outer->addLayout(right);
    auto* files = new QGridLayout;
    right->addLayout(files);
    files->addWidget(AddButton(this, "SpeedButton57", "Open AVI", &TVideoPlayerForm::SpeedButton57Click), 0, 0);
    files->addWidget(AddButton(this, "SpeedButton59", "Get frames", &TVideoPlayerForm::SpeedButton59Click), 0, 1);
    files->addWidget(AddButton(this, "SpeedButton60", "Abort", &TVideoPlayerForm::SpeedButton60Click), 0, 2);
    files->addWidget(AddButton(this, "SpeedButton61", "Clear results", &TVideoPlayerForm::SpeedButton61Click), 1, 0);
    files->addWidget(AddButton(this, "SpeedButton58", "Save", &TVideoPlayerForm::SpeedButton58Click), 1, 1);
    QPushButton* copy = AddButton(this, "SpeedButton63", "Copy", &TVideoPlayerForm::SpeedButton63Click);
    copy->setToolTip(tr("copy the received frames to a animation window"));
    files->addWidget(copy, 1, 2);

    auto* fields = new QGridLayout;
    right->addLayout(fields);
    auto field = [&](int row, const QString& label, const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setMinimumWidth(120);
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(e, row, 1);
        return e;
    };
    timeLength_ = field(0, "Time length", "TimeLength");
    framesCount_ = field(1, "Frames count", "FramesCount");
    frameSize_ = field(2, "Frame size (width x height)", "FrameSize");
    scale_ = new QComboBox(this);
    scale_->setObjectName("Scale");
    scale_->addItems({"50 %", "100 %", "200 %"});
    scale_->setCurrentIndex(1);
    fields->addWidget(new QLabel(tr("Scale"), this), 3, 0);
    fields->addWidget(scale_, 3, 1);
    // Pauses before resizing so that playback does not run while the label and window change size.
    connect(scale_, &QComboBox::currentIndexChanged, this, [this] {
        PauseClick();
        ApplyScale();
    });

    selectGroup_ = new QGroupBox(tr(" Frames select "), this);
    selectGroup_->setObjectName("FramesSelect");
    auto* sl = new QGridLayout(selectGroup_);
    allFrames_ = new QRadioButton(tr("All frames"), selectGroup_);
    allFrames_->setObjectName("AllFrames");
    rangeFrames_ = new QRadioButton(tr("Frames range"), selectGroup_);
    rangeFrames_->setObjectName("FramesRange");
    allFrames_->setChecked(true);
    firstEdit_ = new QSpinBox(selectGroup_);
    firstEdit_->setObjectName("StartingFrame");
    firstEdit_->setToolTip(tr("starting frame"));
    lastEdit_ = new QSpinBox(selectGroup_);
    lastEdit_->setObjectName("FinalFrame");
    lastEdit_->setToolTip(tr("final frame"));
    sl->addWidget(allFrames_, 0, 0, 1, 2);
    sl->addWidget(rangeFrames_, 1, 0, 1, 2);
    sl->addWidget(firstEdit_, 2, 0);
    sl->addWidget(lastEdit_, 2, 1);
    firstEdit_->hide();
    lastEdit_->hide();
    right->addWidget(selectGroup_);
    // Choosing all frames sets the range to the whole file; choosing a range resets the spin boxes
    // to 1 .. count_.
    connect(allFrames_, &QRadioButton::toggled, this, [this](bool all) {
        firstEdit_->setVisible(!all);
        lastEdit_->setVisible(!all);
        if (all)
            SetRange(1, count_);
        else {
            firstEdit_->setValue(1);
            lastEdit_->setValue(count_);
        }
    });
    // Spin box edits count only while "Frames range" is checked. An inverted range is not
    // corrected here; CheckCaptureRange rejects it.
    auto range = [this] {
        if (rangeFrames_->isChecked())
            SetRange(firstEdit_->value(), lastEdit_->value());
    };
    connect(firstEdit_, &QSpinBox::valueChanged, this, range);
    connect(lastEdit_, &QSpinBox::valueChanged, this, range);

    saveGroup_ = new QGroupBox(tr(" Save to ... "), this);
    saveGroup_->setObjectName("SaveTo");
    auto* vl = new QGridLayout(saveGroup_);
    format_ = new QComboBox(saveGroup_);
    format_->setObjectName("SaveFormat");
    for (const SaveFormatEntry& f : kSaveFormats)
        format_->addItem(f.name);
    fileNameEdit_ = new QLineEdit("frame", saveGroup_);
    fileNameEdit_->setObjectName("FileNameEdit");
    vl->addWidget(format_, 0, 0, 1, 3);
    vl->addWidget(new QLabel(tr("Filename:"), saveGroup_), 1, 0);
    vl->addWidget(fileNameEdit_, 1, 1);
    vl->addWidget(new QLabel("#", saveGroup_), 1, 2);
    right->addWidget(saveGroup_);

    lbAVI = new QListWidget(this);
    lbAVI->setObjectName("lbAVI");
    // Matches the 150 x 70 box of CaptureThumbnailSize.
    lbAVI->setIconSize(QSize(150, 70));
    lbAVI->setUniformItemSizes(true);
    right->addWidget(lbAVI, 1);
    connect(lbAVI, &QListWidget::itemDoubleClicked, this, &TVideoPlayerForm::lbAVIDblClick);

    // The slider: pressing pauses a playing video, moving seeks while
    // paused, releasing seeks and lets a paused video go on.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        if (playing_)
            PauseClick();
    });
    // Pressing has already paused a playing video, so a drag seeks on every move.
    connect(slider_, &QSlider::sliderMoved, this, [this](int v) {
        if (!playing_)
            SeekTo(v);
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        SeekTo(slider_->value());
        paused_ = false;
    });
    connect(&Timer1, &QTimer::timeout, this, &TVideoPlayerForm::Timer1Timer);
    // Starts closed, with only "Open AVI" usable.
    SetOpenState(false);
}

TVideoPlayerForm::~TVideoPlayerForm()
{
    // Stops the timer before the worker closes, so no tick reaches a closed worker.
    Timer1.stop();
    worker_.Close();
}

QPushButton* TVideoPlayerForm::AddButton(QWidget* parent, const QString& name, const QString& text,
                                         void (TVideoPlayerForm::*slot)())
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
}

QPushButton* TVideoPlayerForm::button(const QString& objectName) const
{
    return findChild<QPushButton*>(objectName);
}

void TVideoPlayerForm::SetOpenState(bool open)
{
    // Before a file is open only "Open AVI" works.
    for (const char* name : {"SpeedButton59", "Play", "FrameMinus", "FramePlus", "Button1"})
        button(name)->setEnabled(open);
    for (const char* name : {"SpeedButton60", "SpeedButton61", "SpeedButton58", "SpeedButton63", "Pause", "Reset"})
        button(name)->setEnabled(false);
    step_->setEnabled(open);
    slider_->setEnabled(open);
    selectGroup_->setEnabled(open);
    saveGroup_->setEnabled(open);
    scale_->setEnabled(open);
    button("SpeedButton57")->setEnabled(true);
}

void TVideoPlayerForm::SetCaptureButtons(bool capturing)
{
    capturing_ = capturing;
    // Results exist when numbers_ is non-empty; Copy also needs an animation window.
    const bool captured = !numbers_.empty();
    button("SpeedButton60")->setEnabled(capturing);
    button("SpeedButton59")->setEnabled(!capturing && count_ > 0);
    button("SpeedButton57")->setEnabled(!capturing);
    button("SpeedButton61")->setEnabled(!capturing && captured);
    button("SpeedButton58")->setEnabled(!capturing && captured);
    button("SpeedButton63")->setEnabled(!capturing && captured && animation_);
    button("Play")->setEnabled(!capturing && count_ > 0);
    // Pause and Reset are off both during a capture and just after it.
    button("Pause")->setEnabled(false);
    button("Reset")->setEnabled(false);
}

void TVideoPlayerForm::closeEvent(QCloseEvent* e)
{
    if (playing_)
        PauseClick();
    // The file stays open, and Play and Reset stay ready, so reopening the window resumes from the
    // same position.
    button("Play")->setEnabled(count_ > 0);
    button("Reset")->setEnabled(count_ > 0);
    button("Pause")->setEnabled(false);
    paused_ = true;
    QWidget::closeEvent(e);
}

bool TVideoPlayerForm::eventFilter(QObject* watched, QEvent* e)
{
    // Only while a file is open and no capture runs; returning true consumes the press.
    if (watched == video_ && e->type() == QEvent::MouseButtonPress && count_ > 0 && !capturing_) {
        if (playing_)
            PauseClick();
        else
            PlayClick();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// ------------------------------------------------------------------ open

void TVideoPlayerForm::SpeedButton57Click()
{
    const QString path = prompts_.OpenFileName(
        this, "Open video", "Video files (*.avi *.mp4 *.m4v *.mkv *.webm *.mov *.mpg *.mpeg *.wmv *.flv);;"
                          "AVI files (*.avi);;All files (*)");
    if (!path.isEmpty())
        OpenFile(path);
}

bool TVideoPlayerForm::OpenFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Paints the loading title now, since no events run while Open indexes the file.
    setWindowTitle(name + " --- LOADING...");
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The timer and worker's thread are stopped before either decoder is reopened.
    Timer1.stop();
    worker_.Close();
    capture_.Close();
    std::string error;
    // The capture reader scans the file once; the player takes its index.
    const bool ok = capture_.Open(path.toStdString(), error) && worker_.Open(path.toStdString(), error, &capture_);
    QApplication::restoreOverrideCursor();
    // Another file replaces the old one and clears the list.
    lbAVI->clear();
    numbers_.clear();
    // capture_ may be open when only worker_ failed, so both are closed and the fields emptied.
    if (!ok) {
        worker_.Close();
        capture_.Close();
        count_ = 0;
        fileName_.clear();
        setWindowTitle(tr("Video"));
        video_->clear();
        timeLength_->clear();
        framesCount_->clear();
        frameSize_->clear();
        SetOpenState(false);
        prompts_.Error(this, "Video", QString::fromStdString(error));
        return false;
    }
    fileName_ = path;
    count_ = capture_.FrameCount();
    videoWidth_ = capture_.Width();
    videoHeight_ = capture_.Height();
    {
        // The blocker resets the scale to 100 % without firing the pause-and-resize handler;
        // ApplyScale then runs once.
        const QSignalBlocker block(scale_);
        scale_->setCurrentIndex(1);
    }
    ApplyScale();
    frameSize_->setText(QString("%1 x %2 pixels").arg(videoWidth_).arg(videoHeight_));
    allFrames_->setChecked(true);
    firstEdit_->setRange(1, count_);
    lastEdit_->setRange(1, count_);
    SetRange(1, count_);
    SetOpenState(true);
    // Step is at most a tenth of the frames, at least 1; 250 frames allow steps up to 25.
    step_->setRange(1, std::max(1, count_ / 10));
    step_->setValue(1);
    // The slider is 0-based like position_.
    slider_->setRange(0, count_ - 1);
    position_ = 0;
    // shown_ = -1 makes the next tick request position_ itself rather than the frame after it.
    shown_ = -1;
    worker_.Request(0);
    // Play from the start at the file's own frame rate.
    Timer1.start(std::min(kStatusInterval, capture_.FrameMilliseconds()));
    PlayClick();
    setWindowTitle(name);
    return true;
}

void TVideoPlayerForm::ApplyScale()
{
    if (videoWidth_ <= 0)
        return;
    const int i = scale_->currentIndex();
    // 50, 100 or 200 %. Example: 640 x 480 at 50 % is 320 x 240, and VideoWindowSize(320, 240) is
    // 645 x 430.
    const int w = i == 0 ? videoWidth_ / 2 : i == 2 ? videoWidth_ * 2 : videoWidth_;
    const int h = i == 0 ? videoHeight_ / 2 : i == 2 ? videoHeight_ * 2 : videoHeight_;
    video_->setFixedSize(w, h);
    const TSize2 size = VideoWindowSize(w, h);
    resize(size.width, size.height);
    // Redraws the frame on screen at the new label size.
    if (shown_ >= 0)
        Show(shownBitmap_, shown_);
}

void TVideoPlayerForm::SetRange(int first, int last)
{
    // first is clamped to 1 .. count_ (1 when there are no frames); last is only capped at count_.
    // CheckCaptureRange and CaptureRange catch what remains.
    first_ = std::clamp(first, 1, std::max(1, count_));
    last_ = std::min(last, count_);
}

// ------------------------------------------------------------------ playback

void TVideoPlayerForm::Show(const TImageBitmap& frame, int index)
{
    // ApplyScale passes shownBitmap_ itself, so the self-copy is skipped.
    if (&frame != &shownBitmap_)
        shownBitmap_ = frame;
    shown_ = index;
    const QImage image = ToQImage(shownBitmap_);
    // Stretched to the label; ApplyScale gave the label the video's aspect.
    video_->setPixmap(QPixmap::fromImage(image.scaled(video_->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void TVideoPlayerForm::Timer1Timer()
{
    if (count_ <= 0)
        return;
    // Frames advance by the clock of the file's frame rate; the status runs
    // on the same tick.
    static_assert(kStatusInterval > 0);
    TImageBitmap frame;
    if (playing_) {
        // Advances only when the current position is on screen, so a slow decoder holds the frame
        // instead of skipping ahead. Example: with frame 5 shown, it requests 6; if 6 is taken,
        // position_ becomes 6, otherwise the next tick tries again.
        const int due = position_ + 1;
        // At the last frame playback stops with Play enabled; PlayClick then restarts from frame
        // 0.
        if (due >= count_) {
            playing_ = false;
            paused_ = true;
            button("Play")->setEnabled(true);
            button("Pause")->setEnabled(false);
        } else if (shown_ == position_ || shown_ < 0) {
            worker_.Request(shown_ < 0 ? position_ : due);
            if (shown_ >= 0 && worker_.Take(due, frame)) {
                position_ = due;
                Show(frame, due);
            }
        }
    }
    // Covers paused seeks and the first frame after an open: it requests the position and shows it
    // once the worker has it.
    if (shown_ != position_) {
        worker_.Request(position_);
        if (worker_.Take(position_, frame))
            Show(frame, position_);
    }
    const std::string error = worker_.Error();
    // The worker's error stays set, but this only acts while playing.
    if (!error.empty() && playing_) {
        // A frame that cannot be decoded ends the playback where it is.
        playing_ = false;
        button("Play")->setEnabled(true);
        button("Pause")->setEnabled(false);
    }
    timeLength_->setText(QString::fromStdString(TimeLengthText(capture_.LengthMilliseconds(), count_, position_)));
    framesCount_->setText(QString::fromStdString(FramesCountText(count_, position_)));
    // Leaves the slider alone during a drag; the blocker keeps this update from looking like user
    // input.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker block(slider_);
        slider_->setValue(position_);
    }
    if (!capturing_) {
        // Frame step buttons follow the position.
        button("FramePlus")->setEnabled(position_ + 1 < count_);
        button("FrameMinus")->setEnabled(position_ > 0);
        if (position_ + 1 >= count_)
            button("Play")->setEnabled(true);
    }
}

void TVideoPlayerForm::PlayClick()
{
    if (count_ <= 0)
        return;
    // Play on the last frame starts again from the first.
    if (position_ + 1 >= count_)
        SeekTo(0);
    playing_ = true;
    paused_ = false;
    // One tick per frame while playing.
    Timer1.setInterval(capture_.FrameMilliseconds());
    button("Play")->setEnabled(false);
    button("Pause")->setEnabled(true);
    button("Reset")->setEnabled(true);
}

void TVideoPlayerForm::PauseClick()
{
    if (count_ <= 0)
        return;
    playing_ = false;
    paused_ = true;
    // Paused ticks only refresh the status.
    Timer1.setInterval(kStatusInterval);
    button("Play")->setEnabled(true);
    button("Pause")->setEnabled(false);
    button("Reset")->setEnabled(true);
}

void TVideoPlayerForm::ResetClick()
{
    if (count_ <= 0)
        return;
    PauseClick();
    SeekTo(0);
    // Stays off at the first frame until Play or Pause enables it again.
    button("Reset")->setEnabled(false);
}

void TVideoPlayerForm::SeekTo(int frame)
{
    if (count_ <= 0)
        return;
    // Out-of-range steps clamp; a step of 25 back from frame 10 lands on frame 0.
    position_ = std::clamp(frame, 0, count_ - 1);
    worker_.Request(position_);
    // Refreshes the fields and slider at once; the frame appears as soon as the worker has decoded
    // it.
    Timer1Timer();
}

void TVideoPlayerForm::FrameMinusClick() { SeekTo(position_ - step_->value()); }
void TVideoPlayerForm::FramePlusClick() { SeekTo(position_ + step_->value()); }

// ------------------------------------------------------------------ capture

void TVideoPlayerForm::OpenAsDocument(const TImageBitmap& bitmap, const QString& caption)
{
    // Without a frame window there is no place to open the document.
    if (!frame_)
        return;
    // Passes the bitmap through the system clipboard, replacing its contents, and then renames the
    // new document.
    QApplication::clipboard()->setImage(ToQImage(bitmap));
    frame_->NewFromClipboard1Click();
    if (TEditForm* doc = frame_->ActiveEditForm())
        doc->setCaption(caption);
}

void TVideoPlayerForm::Button1Click()
{
    if (count_ <= 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TImageBitmap frame;
    std::string error;
    // Reads on the GUI thread through capture_, leaving the worker's queue untouched.
    const bool ok = capture_.ReadFrame(position_, frame, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        prompts_.Error(this, "Video", QString::fromStdString(error));
        return;
    }
    OpenAsDocument(frame, QString("Frame%1").arg(position_ + 1));
}

void TVideoPlayerForm::SpeedButton59Click()
{
    if (count_ <= 0)
        return;
    // The range is checked before any state changes, so a refused capture keeps the old results.
    const std::string refusal = CheckCaptureRange(first_, last_);
    if (!refusal.empty()) {
        prompts_.Warning(this, QString::fromStdString(refusal));
        return;
    }
    if (playing_)
        PauseClick();
    lbAVI->clear();
    numbers_.clear();
    abort_ = false;
    SetCaptureButtons(true);
    // Unlike the other result buttons, Copy stays enabled while the capture runs;
    // SetCaptureButtons(false) recomputes it afterwards.
    button("SpeedButton63")->setEnabled(true);
    const int count = last_ - first_ + 1;
    progress_->setRange(0, count);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The callback lists a thumbnail of the frame just read, advances the progress, and processes
    // events so that an Abort click can land. Its result ends the capture once abort_ is set.
    const std::string error = CaptureRange(capture_, first_, last_, store_, numbers_, [&](int done) {
        // done counts from 1, so the first call uses store_[0] and numbers_[0].
        const int j = done - 1;
        const TImageBitmap& b = store_[size_t(j)];
        const TSize2 t = CaptureThumbnailSize(b.Width(), b.Height());
        QImage thumb = ToQImage(b).scaled(t.width, t.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumb)), QString("Frame %1").arg(numbers_[size_t(j)]),
                                         lbAVI);
        item->setSizeHint(QSize(item->sizeHint().width(), kLineHeight));
        progress_->setValue(done);
        QApplication::processEvents();
        return !abort_;
    });
    QApplication::restoreOverrideCursor();
    // Fills the bar and then empties it.
    progress_->setValue(count);
    progress_->setValue(0);
    // Recomputed from numbers_, so the frames kept after an abort or an error can still be saved
    // or copied.
    SetCaptureButtons(false);
    if (!error.empty())
        prompts_.Error(this, "Video", QString::fromStdString(error));
}

void TVideoPlayerForm::SpeedButton60Click()
{
    // The capture callback sees the flag after the current frame; disabling the button prevents
    // repeat clicks.
    abort_ = true;
    button("SpeedButton60")->setEnabled(false);
}

void TVideoPlayerForm::SpeedButton61Click()
{
    lbAVI->clear();
    numbers_.clear();
    // Frees the bitmaps; store_ otherwise only grows.
    store_.clear();
    store_.shrink_to_fit();
    SetCaptureButtons(false);
}

void TVideoPlayerForm::lbAVIDblClick()
{
    // Rows were added in capture order, so row j matches store_[j] and numbers_[j].
    const int j = lbAVI->currentRow();
    if (j < 0 || j >= int(numbers_.size()))
        return;
    OpenAsDocument(store_[size_t(j)], QString("Frame%1").arg(numbers_[size_t(j)]));
}

void TVideoPlayerForm::SpeedButton63Click()
{
    if (!animation_ || numbers_.empty())
        return;
    // Only the first numbers_.size() entries are current; they are copied so store_ keeps its
    // frames.
    std::vector<TImageBitmap> frames(store_.begin(), store_.begin() + std::ptrdiff_t(numbers_.size()));
    // The window is shown only when InsertFrames accepts the frames; otherwise the full-window
    // text applies.
    if (animation_->InsertFrames(std::move(frames), videotext::kAnimationFull))
        animation_->show();
}

void TVideoPlayerForm::SpeedButton58Click()
{
    if (numbers_.empty())
        return;
    QString folder = FolderPicker ? FolderPicker(this) : QString();
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    const SaveFormatEntry& f = kSaveFormats[std::clamp(format_->currentIndex(), 0, int(std::size(kSaveFormats)) - 1)];
    // Named by the video frame number, padded so the files sort in order.
    const int digits = int(QString::number(count_).size());
    // The name stays inside the chosen folder.
    QString base = fileNameEdit_->text();
    // Turns path separators into underscores.
    base.replace('/', '_').replace('\\', '_');
    QStringList paths;
    bool exists = false;
    for (int n : numbers_) {
        paths << QDir(folder).filePath(
            QString("%1%2.%3").arg(base).arg(n, digits, 10, QChar('0')).arg(f.ext));
        // All names are checked first, so a single confirmation covers every file.
        exists = exists || QFileInfo::exists(paths.back());
    }
    if (exists && !prompts_.Confirm(this, "Some of the files already exist in this folder. Replace them?"))
        return;
    // The options of the format, chosen on the first frame; every frame is
    // written with them.
    SaveSettings settings;
    // The dialog opens on the first captured frame at the chosen format's page; a cancel writes
    // nothing. Without the dialog, default settings are used.
    if (frame_ && frame_->SAVEparam) {
        frame_->SAVEparam->Prepare(store_[0], ScreenDpi(), f.page);
        if (prompts_.RunModal(*frame_->SAVEparam) != QDialog::Accepted)
            return;
        settings = frame_->saveSettings;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progress_->setRange(0, int(numbers_.size()));
    QString failed;
    // Stops at the first failure; failed holds that path and its error text.
    for (size_t j = 0; j < numbers_.size() && failed.isEmpty(); ++j) {
        // A new writer is attached to each stored frame; Aborting reports the failure.
        TImageIO io;
        io.SetAttachedBitmap(&store_[j]);
        settings.ApplyTo(f.page, io.Params);
        io.SaveFormatFile(f.id, paths[qsizetype(j)].toStdString());
        if (io.Aborting)
            failed = paths[qsizetype(j)] + "\n" + QString::fromStdString(io.ErrorText);
        progress_->setValue(int(j + 1));
        // Lets the progress bar repaint during the writes.
        QApplication::processEvents();
    }
    progress_->setValue(0);
    QApplication::restoreOverrideCursor();
    if (!failed.isEmpty())
        prompts_.Error(this, "Save", "The frame cannot be saved: " + failed);
}

} // namespace vt::editor
