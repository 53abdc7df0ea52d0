// The progress window of a conversion run ("Converting ..."): two bars, the
// two count texts, the file being converted, what became of every file
// (converted, skipped, renamed, failed with the reason), the counts of
// skipped and renamed files, the time taken and left, and one button that
// reads "Cancel" during the run and "Done" after it, beside "Open Output
// Folder" once the run ended.
// The run works on its own threads; everything it reports reaches this
// window through the event loop, so the window answers at once.
#pragma once

#include "batchrun.h"

#include "converter/shell/prompts.h"

#include <QDialog>
#include <QRect>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QPoint;
class QSize;
class QElapsedTimer;
class QTreeWidget;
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
    // One row per source: its name and its fate.
    QTreeWidget* FileList() const { return files_; }
    QLabel* CurrentLabel() const { return current_; }
    QLabel* SummaryLabel() const { return summary_; }
    QLabel* TimeLabel() const { return time_; }
    QPushButton* OpenFolderButton() const { return openFolder_; }
    // Opens a folder in the desktop's file manager (replaceable by tests).
    std::function<void(const QString& folder)> OpenFolder;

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
    void AddResult(const SourceResult& result);
    void ShowSummary();
    void ShowTime();
    void RunEnded();
    Resolution Ask(const std::string& path);
    void Place();

    Prompts& prompts_;
    std::unique_ptr<ConversionRun> run_;
    bool running_ = false;
    QLabel* labels_[3] = {nullptr, nullptr, nullptr};
    QProgressBar* bars_[2] = {nullptr, nullptr};
    QTreeWidget* files_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* time_ = nullptr;
    QPushButton* button_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    std::unique_ptr<QElapsedTimer> clock_;
    std::map<int, std::string> renamed_; // source -> the stem it got
    int done_ = 0, skippedFiles_ = 0, failedFiles_ = 0;
    enum class AnswerAll { None, Replace, Skip };
    AnswerAll answerAll_ = AnswerAll::None;
    std::optional<QRect> placement_; // the screen area, once set
    int previewTop_ = 0;
};

// "m:ss" or "h:mm:ss" with leading zeros.
QString DurationText(qint64 milliseconds);
// The fate of a source as the list shows it: "converted to a.png, a.webp",
// "renamed to storm-2.webp", "skipped: a.png is already there",
// "failed: <reason>".
QString ResultText(const SourceResult& result, const std::string& renamedStem);

// Where the window goes on |screen| (its available area): centred across
// it, its top at the lower of two heights, the one that ends the window 900
// twips above the screen's bottom and |previewTop| (the export preview's
// top), always on the screen.
QPoint ProgressWindowPlace(const QRect& screen, const QSize& window, int previewTop);

} // namespace vt::converter
