// The progress window of a conversion run ("Converting ..."): two bars, the
// two count texts, the files that could not be converted with the reason,
// and one button that reads "Cancel" during the run and "Done" after it.
// The run works on its own threads; everything it reports reaches this
// window through the event loop, so the window answers at once.
#pragma once

#include "batchrun.h"

#include "converter/shell/prompts.h"

#include <QDialog>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPoint;
class QSize;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vt::converter {

class Dialogprogress : public QDialog {
    Q_OBJECT
public:
    Dialogprogress(Prompts& prompts, QWidget* parent = nullptr);
    ~Dialogprogress() override;

    // Starts |run|; a new run resets the counts.
    void Begin(std::unique_ptr<ConversionRun> run);
    bool Running() const { return running_; }
    ConversionRun* Run() { return run_.get(); }

    QLabel* Label(int index) const { return labels_[index]; }
    QProgressBar* Bar(int index) const { return bars_[index]; }
    QPushButton* Button() const { return button_; }
    QListWidget* FailureList() const { return failures_; }

    // Keeps the window on |screenArea| (the available area of the screen
    // that holds the main window) by ProgressWindowPlace, when it is shown
    // and when it grows (the failure list appears).
    void SetPlacement(const QRect& screenArea, int previewTop);

    // On the interface thread, in the run's order.
    std::function<void(int source)> OnSourceStarted;
    std::function<void(int source)> OnSourceSaved;
    // After the run; |ranToEnd| is false when it was cancelled.
    std::function<void(bool ranToEnd)> OnFinished;

signals:
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowCounts(const RunCounters& counters);
    void AddFailure(const RunFailure& failure);
    void RunEnded();
    Resolution Ask(const std::string& path);
    void Place();

    Prompts& prompts_;
    std::unique_ptr<ConversionRun> run_;
    bool running_ = false;
    QLabel* labels_[3] = {nullptr, nullptr, nullptr};
    QProgressBar* bars_[2] = {nullptr, nullptr};
    QListWidget* failures_ = nullptr;
    QPushButton* button_ = nullptr;
    enum class AnswerAll { None, Replace, Skip };
    AnswerAll answerAll_ = AnswerAll::None;
    std::optional<QRect> placement_; // the screen area, once set
    int previewTop_ = 0;
};

// Where the window goes on |screen| (its available area): centred across
// it, its top at the lower of two heights, the one that ends the window 900
// twips above the screen's bottom and |previewTop| (the export preview's
// top), always on the screen.
QPoint ProgressWindowPlace(const QRect& screen, const QSize& window, int previewTop);

} // namespace vt::converter
