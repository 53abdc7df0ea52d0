// The import viewer (FormviewImport): the import image larger, stepping
// through the main list, zooming by the zoom table, deleting a file, and the
// slide show over the list's ticked files. The rules live in
// ImportViewerModel and SlideSequencer; the next slide is decoded ahead by
// a SlidePrefetcher.
#pragma once

#include "prefetch.h"
#include "slideshow.h"
#include "viewerlist.h"
#include "viewermodel.h"

#include "converter/shell/prompts.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>

class QAction;
class QLabel;

namespace vt::converter {

class DialogSlideOpt;
class TImageComponent;
class TImageComponentWidget;

class FormviewImport : public QMainWindow {
    Q_OBJECT
public:
    // |mainImport| is shown for an image without a file (pasted, captured).
    FormviewImport(ViewerList& list, const TImageComponent& mainImport, SlideRecord& slide, Prompts& prompts,
                   QWidget* parent = nullptr);
    ~FormviewImport() override;

    // Opening: the selected item of the list, or |currentFile| (empty for
    // an image without a file).
    void ShowImportViewer(const std::string& currentFile);
    // Loads |path| (empty: the main import image); false with the reason in
    // the status bar when it cannot be shown.
    bool LoadViewerImage(const std::string& path);
    // The main window's import image changed; |currentFile| is its file
    // (empty for an image without one).
    void Mirror(const std::string& currentFile);

    void Previous();
    void Next();
    void ZoomOut();
    void ZoomIn();
    void Delete();
    void SetFullScreen(bool on);
    void ToggleSlideShow();
    void AdvanceSlide();
    void ShowSlideOptions();

    const ImportViewerModel& Model() const { return model_; }
    TImageComponentWidget* View() { return view_; }
    QAction* Button(int index) { return buttons_[index]; }
    QString StatusText() const;
    QString ZoomText() const;
    QString SizeText() const;
    const std::string& ShownPath() const { return shownPath_; }
    bool SlideTimerActive() const { return slideTimer_.isActive(); }
    // Slides shown since the show started (tests, benchmark).
    int SlidesShown() const { return slidesShown_; }
    SlidePrefetcher& Prefetcher() { return prefetch_; }

    // Writes the slide block of the settings file ("Save as Default").
    std::function<bool(const SlideRecord&)> SaveSlideDefault;
    // F7 in this window.
    std::function<void()> OnShowExportViewer;
    std::function<void()> OnClosed;
    // Each shown slide, once painted is requested (benchmark).
    std::function<void()> OnSlideShown;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void BuildToolbar();
    void ApplyButtons();
    void ShowLabels();
    void ShowPicture(DecodedPicture picture);
    void LoadPosition(int position);
    void FitSlide();
    void ApplyZoom();
    void StopShow(const QString& why);
    void SetStatus(const QString& text);

    ViewerList& list_;
    const TImageComponent& mainImport_;
    SlideRecord& slide_;
    Prompts& prompts_;
    ImportViewerModel model_;
    SlideSequencer sequencer_;
    SlidePrefetcher prefetch_;
    QTimer slideTimer_;
    TImageComponentWidget* view_ = nullptr;
    DialogSlideOpt* options_ = nullptr;
    QAction* buttons_[kViewerButtonCount] = {};
    QWidget* toolbar_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QLabel* pointerLabel_ = nullptr;
    QLabel* selectionLabel_ = nullptr;
    std::string shownPath_;
    bool stepping_ = false;
    bool fromTimer_ = false;
    bool wasFullScreen_ = false;
    int slidesShown_ = 0;
};

// The export viewer (FormviewExport, "Export Image"): the main export image
// mirrored.
class FormviewExport : public QMainWindow {
    Q_OBJECT
public:
    explicit FormviewExport(const TImageComponent& mainExport, QWidget* parent = nullptr);

    void ShowExportViewer();
    // Copies the main export image in.
    void Mirror();
    TImageComponentWidget* View() { return view_; }

    // F6 in this window.
    std::function<void()> OnShowImportViewer;
    std::function<void()> OnClosed;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const TImageComponent& mainExport_;
    TImageComponentWidget* view_ = nullptr;
};

// Shared by both viewers: 75 % of the screen, centred.
void PlaceViewerWindow(QWidget* window);

} // namespace vt::converter
