/*
 * A non-modal Qt dialog that follows a ConversionRun with progress bars, a failure line, the
 * current file, each source's result, a summary, and elapsed and remaining time. Begin takes over
 * the run and sets its callbacks. They fire on the run's thread and reach the interface thread as
 * queued calls guarded by a QPointer. The overwrite question is answered on the interface thread
 * while the run's thread waits. RunEnded switches to the finished state, and closing or destroying
 * the window cancels the run.
 */
#include "progresswindow.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QUrl>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include <chrono>
#include <future>

namespace vt::converter {

namespace {
// Room for a typical name and its fate in the file list, in pixels.
constexpr int kFailureListWidth = 640;
constexpr int kFileListRows = 8;

// The path is read in the local 8-bit encoding, and only its last component is shown.
QString FileName(const std::string& path)
{
    return QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName();
}

QString Names(const std::vector<std::string>& paths)
{
    QStringList names;
    for (const auto& path : paths)
        names << FileName(path);
    return names.join(", ");
}

// Example: Count(1, "file", "files") gives "1 file"; Count(0, ...) gives "0 files".
QString Count(int n, const char* one, const char* many)
{
    return QString::number(n) + " " + (n == 1 ? one : many);
}
} // namespace

// Negative input counts as zero, and minutes get two digits only when hours are shown. Example:
// 3,725,000 ms is 3725 s, which gives 1:02:05; 65,000 ms gives 1:05.
QString DurationText(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
    const QString mmss = QString("%1:%2").arg(m, h > 0 ? 2 : 1, 10, QChar('0')).arg(sec, 2, 10, QChar('0'));
    return h > 0 ? QString::number(h) + ":" + mmss : mmss;
}

// A converted source reads "renamed to" when the run reported a new stem for it. Example: one
// present output gives "skipped: a.png is already there".
QString ResultText(const SourceResult& result, const std::string& renamedStem)
{
    switch (result.Now) {
    case SourceResult::Status::Failed:
        return "failed: " + QString::fromStdString(result.Reason);
    case SourceResult::Status::Skipped:
        return "skipped: " + Names(result.Present) + (result.Present.size() == 1 ? " is" : " are") + " already there";
    case SourceResult::Status::Converted:
        break;
    }
    QString text = (renamedStem.empty() ? "converted to " : "renamed to ") + Names(result.Outputs);
    if (!result.Present.empty())
        text += "; " + Names(result.Present) + " already there";
    return text;
}

Dialogprogress::Dialogprogress(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts)
{
    setObjectName("Dialogprogress");
    setWindowTitle("Converting ...");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    // Pair 0 counts converted sources and pair 1 created files; labels_[2] is the failure line,
    // shown once a failure is counted.
    for (int i = 0; i < 2; ++i) {
        labels_[i] = new QLabel(this);
        bars_[i] = new QProgressBar(this);
        bars_[i]->setTextVisible(false);
        layout->addWidget(labels_[i]);
        layout->addWidget(bars_[i]);
    }
    labels_[2] = new QLabel(this);
    layout->addWidget(labels_[2]);
    labels_[2]->hide();
    current_ = new QLabel(this);
    current_->setObjectName("CurrentFile");
    current_->setTextFormat(Qt::PlainText);
    layout->addWidget(current_);
    files_ = new QTreeWidget(this);
    files_->setObjectName("FileList");
    files_->setHeaderLabels({"File", "Result"});
    files_->setRootIsDecorated(false);
    files_->setUniformRowHeights(true);
    // Wide enough for a name and its fate; a longer one loses its middle,
    // and the tool tip holds it whole.
    files_->setMinimumWidth(kFailureListWidth);
    files_->setTextElideMode(Qt::ElideMiddle);
    files_->header()->setStretchLastSection(true);
    files_->setMinimumHeight(files_->fontMetrics().height() * kFileListRows);
    layout->addWidget(files_, 1);
    summary_ = new QLabel(this);
    summary_->setObjectName("RunSummary");
    time_ = new QLabel(this);
    time_->setObjectName("RunTime");
    layout->addWidget(summary_);
    layout->addWidget(time_);
    auto* buttons = new QHBoxLayout;
    openFolder_ = new QPushButton("Open Output Folder", this);
    openFolder_->setObjectName("OpenOutputFolder");
    openFolder_->hide();
    button_ = new QPushButton("Cancel", this);
    button_->setObjectName("CommandProgress");
    buttons->addStretch();
    buttons->addWidget(openFolder_);
    buttons->addWidget(button_);
    buttons->addStretch();
    layout->addLayout(buttons);
    // OpenFolder can be replaced; by default the desktop's handler opens the folder.
    OpenFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    connect(openFolder_, &QPushButton::clicked, this, [this] {
        if (run_ && OpenFolder)
            OpenFolder(QDir(QString::fromLocal8Bit(run_->OutputFolder().c_str())).absolutePath());
    });
    clock_ = std::make_unique<QElapsedTimer>();
    auto* ticker = new QTimer(this);
    ticker->setInterval(1000);
    // The ticker runs as long as the window, but redraws the time only during a run.
    connect(ticker, &QTimer::timeout, this, [this] {
        if (running_)
            ShowTime();
    });
    ticker->start();
    // The same button cancels during a run and closes the window once RunEnded has labelled it
    // Done.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (running_) {
            if (run_)
                run_->Cancel();
        } else {
            close();
        }
    });
    resize(sizeHint());
}

Dialogprogress::~Dialogprogress()
{
    if (run_)
        run_->Cancel();
    run_.reset(); // waits for the run's threads
}

void Dialogprogress::Begin(std::unique_ptr<ConversionRun> run)
{
    // A previous run is waited for before the move below destroys it.
    if (run_)
        run_->Wait();
    run_ = std::move(run);
    running_ = true;
    answerAll_ = AnswerAll::None;
    files_->clear();
    renamed_.clear();
    done_ = skippedFiles_ = failedFiles_ = 0;
    labels_[2]->hide();
    openFolder_->hide();
    current_->clear();
    button_->setText("Cancel");
    clock_->start();
    ShowSummary();
    ShowTime();
    // Each bar is at least 1 wide, so an empty run still gets a valid range. The second bar counts
    // sources times targets: 10 sources in 3 formats give 30.
    bars_[0]->setRange(0, std::max(1, run_->SourceCount()));
    bars_[1]->setRange(0, std::max(1, run_->SourceCount() * run_->TargetCount()));
    ShowCounts({});

    // The run's reports come from its own thread: each is posted to this
    // window, and dropped when the window is gone.
    QPointer<Dialogprogress> self(this);
    run_->OnProgress = [self](const RunCounters& c) {
        QMetaObject::invokeMethod(self, [self, c] { if (self) self->ShowCounts(c); }, Qt::QueuedConnection);
    };
    run_->OnSourceDone = [self](const SourceResult& r) {
        QMetaObject::invokeMethod(self, [self, r] { if (self) self->AddResult(r); }, Qt::QueuedConnection);
    };
    run_->OnRenamed = [self](const RunRename& rename) {
        QMetaObject::invokeMethod(
            self, [self, rename] { if (self) self->renamed_[rename.Source] = rename.Stem; }, Qt::QueuedConnection);
    };
    run_->OnSourceStarted = [self](int i) {
        QMetaObject::invokeMethod(
            self,
            [self, i] {
                if (!self)
                    return;
                if (self->run_ && i >= 0 && i < self->run_->SourceCount())
                    self->current_->setText("Converting " + FileName(self->run_->Sources()[size_t(i)]) + " ("
                                            + QString::number(i + 1) + " of "
                                            + QString::number(self->run_->SourceCount()) + ")");
                if (self->OnSourceStarted)
                    self->OnSourceStarted(i);
            },
            Qt::QueuedConnection);
    };
    run_->OnSourceSaved = [self](int i) {
        QMetaObject::invokeMethod(self, [self, i] { if (self && self->OnSourceSaved) self->OnSourceSaved(i); },
                                  Qt::QueuedConnection);
    };
    run_->OnFinished = [self] {
        QMetaObject::invokeMethod(self, [self] { if (self) self->RunEnded(); }, Qt::QueuedConnection);
    };
    // The raw run pointer lets the waiting thread check for cancellation without touching the
    // window, which may already be gone.
    ConversionRun* current = run_.get();
    run_->OnAsk = [self, current](const std::string& path) {
        // The question is asked on the interface thread; the run waits for
        // the answer, or gives up when it is cancelled meanwhile.
        auto answer = std::make_shared<std::promise<Resolution>>();
        std::future<Resolution> result = answer->get_future();
        QMetaObject::invokeMethod(
            self,
            [self, answer, path] {
                // When the window is gone, the answer is no and the original path is kept.
                answer->set_value(self ? self->Ask(path) : Resolution{false, path});
            },
            Qt::QueuedConnection);
        // Checks every 50 ms. If the run is cancelled first, it answers no at once; the shared
        // promise stays alive until the queued call fills it later.
        while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (current->CancelRequested())
                return Resolution{false, path};
        return result.get();
    };
    show();
    raise();
    run_->Start();
}

Resolution Dialogprogress::Ask(const std::string& path)
{
    // A cancelled or missing run gets no question.
    if (!run_ || run_->CancelRequested())
        return {false, path};
    // "Yes to All" and "No to All" answer the rest of this run.
    if (answerAll_ != AnswerAll::None)
        return {answerAll_ == AnswerAll::Replace, path};
    switch (prompts_.Message(ExistsQuestion(path), PromptIcon::Warning, PromptButtons::YesNoAll, kPromptTitle)) {
    case PromptAnswer::Yes:
        return {true, path};
    case PromptAnswer::YesToAll:
        answerAll_ = AnswerAll::Replace;
        // Besides answering, this switches the run's own overwrite mode, so later conflicts may
        // never reach Ask.
        run_->SetOverwriteMode(kOverwriteReplace);
        return {true, path};
    case PromptAnswer::NoToAll:
        // The rest of the run skips as Skip does: no file whose outputs
        // are all there is read.
        answerAll_ = AnswerAll::Skip;
        run_->SetOverwriteMode(kOverwriteSkip);
        return {false, path};
    case PromptAnswer::No:
        return AskOtherName(path, prompts_);
    default:
        // Cancel ends the run; what was written stays.
        run_->Cancel();
        return {false, path};
    }
}

void Dialogprogress::ShowCounts(const RunCounters& c)
{
    labels_[0]->setText(QString::fromStdString(ConvertedText(c.Converted)));
    labels_[1]->setText(QString::fromStdString(CreatedText(c.Created)));
    // Counts are capped at the bar's maximum, so a total above the estimate stays within range.
    bars_[0]->setValue(std::min(c.Converted, bars_[0]->maximum()));
    bars_[1]->setValue(std::min(c.Created, bars_[1]->maximum()));
    // The failure line appears at the first failure and stays until the next Begin.
    if (c.Failed > 0) {
        labels_[2]->setText(QString::fromStdString(FailedText(c.Failed)));
        labels_[2]->show();
    }
}

void Dialogprogress::AddResult(const SourceResult& result)
{
    // A source with no reported rename gets an empty stem and is shown as converted.
    const auto renamed = renamed_.find(result.Source);
    const QString fate = ResultText(result, renamed == renamed_.end() ? std::string() : renamed->second);
    auto* item = new QTreeWidgetItem(files_, {FileName(result.Path), fate});
    const QString whole = QString::fromLocal8Bit(result.Path.c_str()) + ": " + fate;
    item->setToolTip(0, whole);
    item->setToolTip(1, whole);
    files_->scrollToItem(item);
    // done_ counts every result, whatever its status, and drives the remaining-time estimate.
    ++done_;
    if (result.Now == SourceResult::Status::Skipped)
        ++skippedFiles_;
    if (result.Now == SourceResult::Status::Failed)
        ++failedFiles_;
    ShowSummary();
}

void Dialogprogress::ShowSummary()
{
    summary_->setText("Skipped: " + Count(skippedFiles_, "file", "files") + ". Renamed: "
                      + Count(int(renamed_.size()), "file", "files") + ". Failed: "
                      + Count(failedFiles_, "file", "files") + ".");
}

void Dialogprogress::ShowTime()
{
    const qint64 elapsed = clock_->isValid() ? clock_->elapsed() : 0;
    QString text = "Elapsed: " + DurationText(elapsed);
    const int total = run_ ? run_->SourceCount() : 0;
    // Scales the elapsed time per finished source: 40 s for 4 of 10 sources gives 40 × 6 / 4 = 60
    // s, shown as 1:00.
    if (running_ && done_ > 0 && total > done_)
        text += ", remaining: about " + DurationText(elapsed * (total - done_) / done_);
    time_->setText(text);
}

void Dialogprogress::SetPlacement(const QRect& screenArea, int previewTop)
{
    placement_ = screenArea;
    previewTop_ = previewTop;
    // Never wider than the screen.
    setMaximumWidth(screenArea.width());
    // The list's minimum width is the screen width less 60, kept between 100 and 640: a 500-pixel
    // screen gives 440.
    files_->setMinimumWidth(std::min(kFailureListWidth, std::max(100, screenArea.width() - 60)));
    setMaximumHeight(screenArea.height());
    Place();
}

void Dialogprogress::Place()
{
    // Without SetPlacement, the window stays where Qt puts it.
    if (!placement_)
        return;
    // The frame (title bar, borders) counts once the window manager drew it.
    const QSize frame = isVisible() ? frameGeometry().size().expandedTo(size()) : size();
    move(ProgressWindowPlace(*placement_, frame, previewTop_));
}

void Dialogprogress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Place();
    // The frame is known only after the window manager took the window.
    QTimer::singleShot(0, this, &Dialogprogress::Place);
}


// Waits for the run's threads before reading the counters, so the final totals are the ones shown.
void Dialogprogress::RunEnded()
{
    if (!run_)
        return;
    run_->Wait();
    running_ = false;
    ShowCounts(run_->Counters());
    ShowTime();
    current_->setText(run_->CancelRequested() ? "Cancelled." : "Finished.");
    button_->setText("Done");
    openFolder_->show();
    // False after a cancel from the button, a close or a Cancel answer.
    const bool ranToEnd = !run_->CancelRequested();
    raise();
    if (OnFinished)
        OnFinished(ranToEnd);
    emit Finished();
}

void Dialogprogress::closeEvent(QCloseEvent* event)
{
    // Closing during the run cancels it; the window goes once it stopped.
    if (running_ && run_)
        run_->Cancel();
    QDialog::closeEvent(event);
}

// Centres the window across the screen and puts it 60 pixels above the bottom, but not above
// previewTop, then keeps it on screen. Example: for a screen with bottom 1079, window height 300
// and previewTop 500, top = max(1079 - 60 - 300, 500) = 719.
QPoint ProgressWindowPlace(const QRect& screen, const QSize& window, int previewTop)
{
    constexpr int kBottomGap = 900 / 15; // twips at 15 a pixel
    int top = std::max(screen.bottom() - kBottomGap - window.height(), previewTop);
    top = std::clamp(top, screen.top(), std::max(screen.top(), screen.bottom() - window.height()));
    // A window wider than the screen starts at the screen's left edge.
    const int left = std::max(screen.left(), screen.left() + (screen.width() - window.width()) / 2);
    return {left, top};
}

} // namespace vt::converter
