#include "progresswindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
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
// Room for a typical path and reason in the failure list, in pixels.
constexpr int kFailureListWidth = 640;
}

Dialogprogress::Dialogprogress(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts)
{
    setObjectName("Dialogprogress");
    setWindowTitle("Converting ...");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 2; ++i) {
        labels_[i] = new QLabel(this);
        bars_[i] = new QProgressBar(this);
        bars_[i]->setTextVisible(false);
        layout->addWidget(labels_[i]);
        layout->addWidget(bars_[i]);
    }
    labels_[2] = new QLabel(this);
    failures_ = new QListWidget(this);
    failures_->setObjectName("FailureList");
    // Wide enough for a path and its reason; a longer one loses its middle,
    // not its file name, and the tool tip holds it whole.
    failures_->setMinimumWidth(kFailureListWidth);
    failures_->setTextElideMode(Qt::ElideMiddle);
    layout->addWidget(labels_[2]);
    layout->addWidget(failures_);
    labels_[2]->hide();
    failures_->hide();
    button_ = new QPushButton("Cancel", this);
    button_->setObjectName("CommandProgress");
    layout->addWidget(button_, 0, Qt::AlignHCenter);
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
    if (run_)
        run_->Wait();
    run_ = std::move(run);
    running_ = true;
    answerAll_ = AnswerAll::None;
    failures_->clear();
    failures_->hide();
    labels_[2]->hide();
    button_->setText("Cancel");
    bars_[0]->setRange(0, std::max(1, run_->SourceCount()));
    bars_[1]->setRange(0, std::max(1, run_->SourceCount() * run_->TargetCount()));
    ShowCounts({});

    // The run's reports come from its own thread: each is posted to this
    // window, and dropped when the window is gone.
    QPointer<Dialogprogress> self(this);
    run_->OnProgress = [self](const RunCounters& c) {
        QMetaObject::invokeMethod(self, [self, c] { if (self) self->ShowCounts(c); }, Qt::QueuedConnection);
    };
    run_->OnFailure = [self](const RunFailure& f) {
        QMetaObject::invokeMethod(self, [self, f] { if (self) self->AddFailure(f); }, Qt::QueuedConnection);
    };
    run_->OnSourceStarted = [self](int i) {
        QMetaObject::invokeMethod(self, [self, i] { if (self && self->OnSourceStarted) self->OnSourceStarted(i); },
                                  Qt::QueuedConnection);
    };
    run_->OnSourceSaved = [self](int i) {
        QMetaObject::invokeMethod(self, [self, i] { if (self && self->OnSourceSaved) self->OnSourceSaved(i); },
                                  Qt::QueuedConnection);
    };
    run_->OnFinished = [self] {
        QMetaObject::invokeMethod(self, [self] { if (self) self->RunEnded(); }, Qt::QueuedConnection);
    };
    ConversionRun* current = run_.get();
    run_->OnAsk = [self, current](const std::string& path) {
        // The question is asked on the interface thread; the run waits for
        // the answer, or gives up when it is cancelled meanwhile.
        auto answer = std::make_shared<std::promise<Resolution>>();
        std::future<Resolution> result = answer->get_future();
        QMetaObject::invokeMethod(
            self,
            [self, answer, path] {
                answer->set_value(self ? self->Ask(path) : Resolution{false, path});
            },
            Qt::QueuedConnection);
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
        return {true, path};
    case PromptAnswer::NoToAll:
        answerAll_ = AnswerAll::Skip;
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
    bars_[0]->setValue(std::min(c.Converted, bars_[0]->maximum()));
    bars_[1]->setValue(std::min(c.Created, bars_[1]->maximum()));
    if (c.Failed > 0) {
        labels_[2]->setText(QString::fromStdString(FailedText(c.Failed)));
        labels_[2]->show();
    }
}

void Dialogprogress::AddFailure(const RunFailure& failure)
{
    const QString text = QString::fromLocal8Bit(failure.Path.c_str()) + ": " + QString::fromStdString(failure.Reason);
    auto* item = new QListWidgetItem(text, failures_);
    item->setToolTip(text);
    if (failures_->isHidden()) {
        failures_->show();
        labels_[2]->show();
        adjustSize();
        Place(); // it grew: still wholly on the screen
    }
}

void Dialogprogress::SetPlacement(const QRect& screenArea, int previewTop)
{
    placement_ = screenArea;
    previewTop_ = previewTop;
    // Never wider than the screen.
    setMaximumWidth(screenArea.width());
    failures_->setMinimumWidth(std::min(kFailureListWidth, std::max(100, screenArea.width() - 60)));
    Place();
}

void Dialogprogress::Place()
{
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


void Dialogprogress::RunEnded()
{
    if (!run_)
        return;
    run_->Wait();
    running_ = false;
    ShowCounts(run_->Counters());
    button_->setText("Done");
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

QPoint ProgressWindowPlace(const QRect& screen, const QSize& window, int previewTop)
{
    constexpr int kBottomGap = 900 / 15; // twips at 15 a pixel
    int top = std::max(screen.bottom() - kBottomGap - window.height(), previewTop);
    top = std::clamp(top, screen.top(), std::max(screen.top(), screen.bottom() - window.height()));
    const int left = std::max(screen.left(), screen.left() + (screen.width() - window.width()) / 2);
    return {left, top};
}

} // namespace vt::converter
