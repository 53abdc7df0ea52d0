/*
 * Implements the two viewer windows and the placement they share. FormviewImport shows either a
 * file from the list or the main window's import image, leaves the stepping, zoom and button rules
 * to model_, and after each change copies the model into the toolbar through ApplyButtons and
 * ShowLabels. A slide show starts in ToggleSlideShow and runs through AdvanceSlide. The timer,
 * released keys and mouse presses caught by eventFilter all call AdvanceSlide, and prefetch_ is
 * asked to decode the following entry. The show ends in StopShow. FormviewExport only copies the
 * main export bitmap whenever it is shown or mirrored.
 */
#include "importviewer.h"

#include "slideoptdialog.h"

#include "converter/conversion/imagewidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>

namespace vt::converter {

namespace {

// Share of the screen's available area on each side; an area of 1920 x 1040 gives a 1440 x 780
// window.
constexpr double kViewerScreenShare = 0.75;

// Sets the wait cursor for one scope and restores it on every exit from that scope, early returns
// included.
class BusyPointer {
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};

// The std::string paths here are in the local 8-bit encoding, the same one MainFormList converts
// the list's QStrings into.
QString Local(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

std::string FileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

} // namespace

// Falls back to the primary screen when the window has no screen yet, and leaves the window as it
// is when there is none. For an area at (0,0) of 1920 x 1040 the window becomes 1440 x 780 and
// moves to (240,130).
void PlaceViewerWindow(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size(int(area.width() * kViewerScreenShare), int(area.height() * kViewerScreenShare));
    window->resize(size);
    window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

FormviewImport::FormviewImport(ViewerList& list, const TImageComponent& mainImport, SlideRecord& slide, Prompts& prompts,
                               QWidget* parent)
    : QMainWindow(parent), list_(list), mainImport_(mainImport), slide_(slide), prompts_(prompts)
{
    setObjectName("FormviewImport");
    // The main window keeps this object and reuses it, so closing only hides the window.
    setAttribute(Qt::WA_DeleteOnClose, false);
    view_ = new TImageComponentWidget(2);
    view_->setObjectName("FormviewImportImage");
    view_->Component().ViewerDisplayMode = 2;
    setCentralWidget(view_);
    BuildToolbar();
    statusBar()->setObjectName("ViewerStatus");

    // A precise timer keeps the slide interval close to the value asked for.
    slideTimer_.setTimerType(Qt::PreciseTimer);
    // A repeating timer keeps the show's pace whatever a step costs; Qt
    // does not queue a second tick while a step runs.
    connect(&slideTimer_, &QTimer::timeout, this, [this] {
        // fromTimer_ tells AdvanceSlide that the timer called it, so that it does not restart the
        // timer; it is cleared again straight after the step.
        fromTimer_ = true;
        AdvanceSlide();
        fromTimer_ = false;
    });
    // The filter lets mouse presses on the picture or the toolbar move a running show on.
    view_->viewport()->installEventFilter(this);
    toolbar_->installEventFilter(this);
    // A double click on the picture switches full screen, except during a show, when the window
    // does not change state.
    connect(view_, &TImageComponentWidget::DoubleClick, this, [this](int) {
        if (!model_.SlideActive)
            SetFullScreen(!model_.FullScreen);
    });
    connect(view_, &TImageView::mouseMoved, this, [this](int x, int y, Qt::MouseButtons, Qt::KeyboardModifiers) {
        // Coordinates are shown only while there is an image to point at.
        if (!view_->isEmpty())
            pointerLabel_->setText(QString("%1,%2").arg(x).arg(y));
    });
    connect(view_, &TImageComponentWidget::SelectionChanging, this, [this](int) {
        const TImageComponent& c = view_->Component();
        // Selection bounds are inclusive: left 10 and right 19 give a width of 10.
        selectionLabel_->setText(c.HasSelection() ? QString("%1 x %2")
                                                        .arg(c.SelectionRight() - c.SelectionLeft() + 1)
                                                        .arg(c.SelectionBottom() - c.SelectionTop() + 1)
                                                  : QString());
    });
}

FormviewImport::~FormviewImport() = default;

void FormviewImport::BuildToolbar()
{
    auto* bar = addToolBar("Viewer");
    bar->setObjectName("ViewerToolbar");
    bar->setMovable(false);
    toolbar_ = bar;
    using Slot = void (FormviewImport::*)();
    // Entries follow the button indices one to one. A null entry gets no slot in the loop below;
    // SetFullScreen takes an argument, so the normal and full-screen buttons are wired with
    // lambdas after the loop.
    const Slot handlers[kViewerButtonCount] = {&FormviewImport::Previous,  &FormviewImport::Next,
                                            &FormviewImport::ToggleSlideShow, &FormviewImport::ShowSlideOptions,
                                            nullptr,                    &FormviewImport::ZoomOut,
                                            &FormviewImport::ZoomIn,    &FormviewImport::Delete,
                                            nullptr};
    for (int i = 0; i < kViewerButtonCount; ++i) {
        QAction* a = bar->addAction(ViewerToolTip(i));
        a->setObjectName(QString("ViewerButton%1").arg(i));
        a->setToolTip(ViewerToolTip(i));
        buttons_[i] = a;
        if (handlers[i])
            connect(a, &QAction::triggered, this, handlers[i]);
    }
    // This tooltip is replaced by the model's text the first time ApplyButtons runs.
    buttons_[kSlideShowButton]->setToolTip(tr("Slide Show"));
    connect(buttons_[kNormalShowButton], &QAction::triggered, this, [this] { SetFullScreen(false); });
    connect(buttons_[kFullScreenButton], &QAction::triggered, this, [this] { SetFullScreen(true); });
    buttons_[kPreviousButton]->setShortcut(QKeySequence(Qt::Key_PageUp));
    buttons_[kNextButton]->setShortcut(QKeySequence(Qt::Key_PageDown));
    buttons_[kZoomInButton]->setShortcut(QKeySequence(Qt::Key_Plus));
    buttons_[kZoomOutButton]->setShortcut(QKeySequence(Qt::Key_Minus));

    // The expanding spacer pushes the four labels to the far end of the toolbar.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    sizeLabel_ = new QLabel(tr("Size: "));
    zoomLabel_ = new QLabel(tr("Zoom: 100%"));
    pointerLabel_ = new QLabel;
    selectionLabel_ = new QLabel;
    for (QLabel* l : {sizeLabel_, zoomLabel_, pointerLabel_, selectionLabel_}) {
        l->setMinimumWidth(50);
        l->setContentsMargins(6, 0, 6, 0);
        bar->addWidget(l);
    }
}

void FormviewImport::ApplyButtons()
{
    // Button states come only from model_.Enabled, so each action that changes the model has to
    // call this afterwards.
    for (int i = 0; i < kViewerButtonCount; ++i)
        buttons_[i]->setEnabled(model_.Enabled[size_t(i)]);
    buttons_[kSlideShowButton]->setToolTip(QString::fromStdString(model_.SlideToolTip()));
    buttons_[kSlideShowButton]->setText(model_.SlideActive ? "Stop Slide Show" : "Slide show");
}

void FormviewImport::ShowLabels()
{
    sizeLabel_->setText(QString::fromStdString(model_.SizeLabel()));
    zoomLabel_->setText(QString::fromStdString(model_.ZoomLabel()));
    // Without an image the pointer and selection labels are emptied, so no values from an earlier
    // picture stay on screen.
    if (model_.LoadedWidth == 0) {
        pointerLabel_->clear();
        selectionLabel_->clear();
    }
}

QString FormviewImport::StatusText() const
{
    return statusBar()->currentMessage();
}

QString FormviewImport::ZoomText() const
{
    return zoomLabel_->text();
}

QString FormviewImport::SizeText() const
{
    return sizeLabel_->text();
}

void FormviewImport::SetStatus(const QString& text)
{
    // A message without a timeout stays until the next one; an empty text clears the bar.
    statusBar()->showMessage(text);
}

void FormviewImport::ShowImportViewer(const std::string& currentFile)
{
    // List positions start at 1, and 0 means the file is not in the list. A listed file opens at
    // its own row; an unlisted one falls back to the list's selected row.
    int selected = list_.PositionOf(currentFile);
    if (selected == 0 && !currentFile.empty())
        selected = list_.SelectedPosition();
    {
        BusyPointer busy;
        // An empty file name also opens at the selected row.
        model_.Open(currentFile.empty() ? list_.SelectedPosition() : selected, list_.Count());
        // The window is placed only while it is hidden, so a window the user has moved keeps its
        // place.
        if (!isVisible())
            PlaceViewerWindow(this);
        pointerLabel_->clear();
        selectionLabel_->clear();
    }
    ApplyButtons();
    show();
    raise();
    activateWindow();
    // Loading comes after show(). The busy scope above has ended by then, and LoadViewerImage sets
    // its own busy pointer.
    LoadViewerImage(currentFile);
}

bool FormviewImport::LoadViewerImage(const std::string& path)
{
    BusyPointer busy;
    setToolTip(QString());
    TImageComponent& c = view_->Component();
    c.LoadDisplayMode = 1;
    if (path.empty()) {
        // An image without a file: the main window's import image.
        c.SetBitmap(mainImport_.Bitmap());
        shownPath_.clear();
        model_.Loaded(c.ImageWidth(), c.ImageHeight());
        setWindowTitle(QString::fromStdString(model_.Caption("", list_.Count())));
        ShowLabels();
        ApplyButtons();
        SetStatus(QString());
        // Showing the main import image fails only when its bitmap is empty.
        return !c.Bitmap().Empty();
    }
    // A picture the prefetcher has already decoded is used; otherwise the file is decoded now, on
    // this thread.
    std::optional<DecodedPicture> ready = prefetch_.TakeReady(path);
    DecodedPicture picture = ready ? std::move(*ready) : DecodePicture(path);
    if (!picture.Ok()) {
        // A failed file leaves an empty view, and Loaded(0, 0) makes the labels clear and the
        // buttons recompute. shownPath_ still names the file, so the title shows which one failed.
        c.ClearImage();
        shownPath_ = path;
        model_.Loaded(0, 0);
        setWindowTitle(Local(model_.Caption(path, list_.Count())));
        ShowLabels();
        ApplyButtons();
        SetStatus(Local("Cannot show " + FileNameOf(path) + ": " + picture.Error));
        return false;
    }
    ShowPicture(std::move(picture));
    SetStatus(QString());
    return true;
}

void FormviewImport::ShowPicture(DecodedPicture picture)
{
    TImageComponent& c = view_->Component();
    // Shared by LoadViewerImage and AdvanceSlide; the bitmap is moved in rather than copied from
    // the picture.
    shownPath_ = picture.Path;
    c.SetBitmap(std::move(picture.Bitmap));
    model_.Loaded(c.ImageWidth(), c.ImageHeight());
    setWindowTitle(Local(model_.Caption(shownPath_, list_.Count())));
    ShowLabels();
    ApplyButtons();
}

void FormviewImport::Mirror(const std::string& currentFile)
{
    TImageComponent& c = view_->Component();
    // The bitmap comes from the main window's component instead of decoding currentFile again.
    c.SetBitmap(mainImport_.Bitmap());
    shownPath_ = currentFile;
    // An unlisted file (position 0) keeps the current index.
    if (const int position = list_.PositionOf(currentFile))
        model_.CurrentIndex = position;
    model_.Loaded(c.ImageWidth(), c.ImageHeight());
    // The list may have changed since the last step, so the model recounts its steps against the
    // current count.
    model_.UpdateSteps(list_.Count());
    setWindowTitle(Local(model_.Caption(currentFile, list_.Count())));
    ShowLabels();
    ApplyButtons();
}

void FormviewImport::LoadPosition(int position)
{
    const std::string path = list_.PathAt(position);
    // An out-of-range position yields an empty path; only the buttons are refreshed.
    if (path.empty()) {
        ApplyButtons();
        return;
    }
    list_.ShowPosition(position);
    LoadViewerImage(path);
}

void FormviewImport::Previous()
{
    // Stepping by hand is ignored during a show, whose order belongs to the sequencer.
    if (model_.SlideActive)
        return;
    model_.Previous(list_.Count());
    LoadPosition(model_.CurrentIndex);
}

void FormviewImport::Next()
{
    if (model_.SlideActive)
        return;
    model_.Next(list_.Count());
    LoadPosition(model_.CurrentIndex);
}

void FormviewImport::ZoomOut()
{
    // The model's ZoomOut returns false at the end of the zoom table; the buttons are refreshed in
    // that case too.
    if (model_.SlideActive || view_->isEmpty() || !model_.ZoomOut()) {
        ApplyButtons();
        return;
    }
    BusyPointer busy;
    ApplyZoom();
    ShowLabels();
    ApplyButtons();
}

void FormviewImport::ZoomIn()
{
    if (model_.SlideActive || view_->isEmpty() || !model_.ZoomIn()) {
        ApplyButtons();
        return;
    }
    BusyPointer busy;
    ApplyZoom();
    ShowLabels();
    ApplyButtons();
}

void FormviewImport::ApplyZoom()
{
    // The component keeps the zoomed size in whole pixels; the view takes
    // the table's exact factor so that small pictures zoom like large ones.
    view_->Component().Resample(model_.ZoomedWidth(), model_.ZoomedHeight(), true);
    view_->setZoom(ZoomPercentOf(model_.ZoomLevel));
}

void FormviewImport::Delete()
{
    if (model_.SlideActive)
        return;
    const int position = model_.CurrentIndex;
    const std::string path = list_.PathAt(position);
    if (path.empty())
        return;
    // The row leaves the list before the question is asked, so answering No removes the file from
    // the list but keeps it on disk.
    list_.RemoveAt(position);
    const PromptAnswer answer = prompts_.Message(
        QT_TRANSLATE_NOOP("Messages",
                          "This file has been deleted from the Current List.\n\nDo you want to delete it from your disk?"),
        PromptIcon::Question, PromptButtons::YesNo, kPromptTitle);
    if (answer == PromptAnswer::Yes) {
        std::error_code ec;
        // remove returns false without an error code when the file is already gone, and that case
        // is reported as deleted.
        if (!std::filesystem::remove(path, ec) && ec)
            SetStatus(Local(FileNameOf(path) + " could not be deleted: " + ec.message()));
        else
            SetStatus(Local(FileNameOf(path) + " was deleted."));
    }
    const int count = list_.Count();
    // Another file fills the old position when it is still within the shorter list. Deleting 3 of
    // 5 gives a count of 4 and loads the former 4th file. Deleting 5 of 5 only refreshes the
    // title, and shownPath_ keeps the deleted path.
    const bool another = position <= count;
    model_.Removed(count);
    if (another)
        LoadPosition(model_.CurrentIndex);
    else
        setWindowTitle(Local(model_.Caption(shownPath_, count)));
    ApplyButtons();
}

void FormviewImport::SetFullScreen(bool on)
{
    // The window state changes first, then the model, so the buttons match what is on screen.
    if (on)
        showFullScreen();
    else
        showNormal();
    model_.SetFullScreen(on);
    ApplyButtons();
}

void FormviewImport::ToggleSlideShow()
{
    if (model_.SlideActive) {
        StopShow(QString());
        return;
    }
    // SlideEntriesOf gives the ticked files, or every file when none is ticked; ticked below only
    // chooses the status text.
    std::vector<SlideEntry> entries = SlideEntriesOf(list_);
    if (entries.empty()) {
        SetStatus("The list holds no file for a slide show.");
        return;
    }
    const bool ticked = !list_.TickedPaths().empty();
    sequencer_.Start(std::move(entries), model_.CurrentIndex, SequenceOf(slide_), slide_.SlideCircular != 0,
                     uint32_t(QDateTime::currentMSecsSinceEpoch()));
    model_.StartSlide();
    slidesShown_ = 0;
    // Remembered so that StopShow leaves full screen only when the show itself entered it.
    wasFullScreen_ = model_.FullScreen;
    // In a full-screen show the toolbar and status bar are hidden; Escape and clicks still work
    // through keyReleaseEvent and eventFilter.
    if (slide_.SlideFullScreen) {
        SetFullScreen(true);
        toolbar_->hide();
        statusBar()->hide();
    }
    ApplyButtons();
    SetStatus(ticked ? QString("Slide show over the %1 ticked files.").arg(sequencer_.Entries().size())
                     : QString("No file is ticked: the slide show runs over all %1 files.").arg(sequencer_.Entries().size()));
    // The first slide starts decoding before the first tick arrives.
    if (auto next = sequencer_.Peek())
        prefetch_.Request(sequencer_.Entries()[next->Entry].Path);
    // An interval of 0 starts no timer, so the show moves on only by key or click.
    if (const int interval = SlideTimerInterval(slide_))
        slideTimer_.start(interval);
}

void FormviewImport::StopShow(const QString& why)
{
    // The timer and prefetch are cleared even when no show runs, since closeEvent calls this at
    // any time.
    slideTimer_.stop();
    prefetch_.Clear();
    if (!model_.SlideActive)
        return;
    model_.StopSlide(list_.Count());
    toolbar_->show();
    statusBar()->show();
    if (model_.FullScreen && !wasFullScreen_)
        SetFullScreen(false);
    ApplyButtons();
    SetStatus(why);
}

void FormviewImport::AdvanceSlide()
{
    // stepping_ keeps a second call from starting while a step is still in progress.
    if (!model_.SlideActive || stepping_)
        return;
    stepping_ = true;
    QString skipped;
    // A file that cannot be shown is skipped; at most every file once.
    for (size_t tries = sequencer_.Entries().size() + 1; tries > 0; --tries) {
        // An empty step means the sequence is over, so the show stops, naming the last skipped
        // file if there was one.
        const auto step = sequencer_.Next();
        if (!step) {
            stepping_ = false;
            StopShow(skipped.isEmpty() ? "The slide show has ended." : skipped);
            return;
        }
        const SlideEntry entry = sequencer_.Entries()[step->Entry];
        DecodedPicture picture = prefetch_.Take(entry.Path);
        if (!picture.Ok()) {
            skipped = Local("Skipped " + FileNameOf(entry.Path) + ": " + picture.Error);
            // A failed entry is removed from the sequencer, so it is not tried again in a later
            // round.
            sequencer_.Remove(step->Entry);
            if (step->Last) {
                stepping_ = false;
                StopShow(skipped);
                return;
            }
            continue;
        }
        const int position = list_.PositionOf(entry.Path);
        // A file no longer in the list falls back to its recorded position, capped at the count:
        // position 7 with 5 files left gives 5.
        model_.CurrentIndex = position ? position : std::min(entry.ListPosition, list_.Count());
        ShowPicture(std::move(picture));
        FitSlide();
        if (position)
            list_.ShowPosition(position);
        ++slidesShown_;
        view_->viewport()->update();
        // The status bar shows the skip note, or clears the one from the previous slide.
        SetStatus(skipped);
        if (OnSlideShown)
            OnSlideShown();
        if (step->Last) {
            stepping_ = false;
            StopShow("The slide show has ended.");
            return;
        }
        // The following slide starts decoding while this one is on screen.
        if (auto next = sequencer_.Peek())
            prefetch_.Request(sequencer_.Entries()[next->Entry].Path);
        // A key or a click starts the interval again.
        if (const int interval = SlideTimerInterval(slide_); interval && !fromTimer_)
            slideTimer_.start(interval);
        stepping_ = false;
        return;
    }
    // Every try met a file that could not be shown.
    stepping_ = false;
    StopShow(skipped.isEmpty() ? "No file of the slide show could be shown." : skipped);
}

void FormviewImport::FitSlide()
{
    TImageComponent& c = view_->Component();
    bool fitted = false;
    int percent = 100;
    // Without resizing the zoom label reads 100%. Otherwise FittedZoomPercent sets fitted, and the
    // picture is resampled to the viewport less 4 pixels, at least 1. An 800 x 600 viewport gives
    // 796 x 596.
    if (slide_.SlideResize) {
        const QSize box = view_->viewport()->size();
        percent = FittedZoomPercent(c.ImageWidth(), c.ImageHeight(), box.width(), box.height(), fitted);
        if (fitted)
            c.Resample(std::max(1, box.width() - 4), std::max(1, box.height() - 4), true);
    }
    // Only the label changes here; the model's zoom level stays as it was.
    zoomLabel_->setText(QString("Zoom: %1%").arg(percent));
}

void FormviewImport::ShowSlideOptions()
{
    // The dialog is built once and refreshed from slide_ before each modal run. Saving reports
    // false when no SaveSlideDefault is set.
    if (!options_) {
        options_ = new DialogSlideOpt(slide_, this);
        options_->SaveDefault = [this](const SlideRecord& r) { return SaveSlideDefault && SaveSlideDefault(r); };
    }
    options_->Refresh();
    options_->exec();
}

bool FormviewImport::eventFilter(QObject* watched, QEvent* event)
{
    if (model_.SlideActive) {
        const bool press = event->type() == QEvent::MouseButtonPress;
        // During a show, presses on the picture or toolbar and the picture's context menu advance
        // the show and are consumed, so they never reach the view.
        if ((press && (watched == view_->viewport() || watched == toolbar_)) || (event->type() == QEvent::ContextMenu && watched == view_->viewport())) {
            AdvanceSlide();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void FormviewImport::keyReleaseEvent(QKeyEvent* event)
{
    // Keys act on release, and repeats are passed on, so a held key moves the show only once.
    if (event->isAutoRepeat()) {
        QMainWindow::keyReleaseEvent(event);
        return;
    }
    if (model_.SlideActive) {
        // Escape ends the show (there is no toolbar in full screen); any
        // other key moves it on.
        if (event->key() == Qt::Key_Escape)
            StopShow(QString());
        else
            AdvanceSlide();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F7 && OnShowExportViewer) {
        OnShowExportViewer();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && model_.FullScreen) {
        SetFullScreen(false);
        event->accept();
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

void FormviewImport::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Outside the image: the window closes.
    event->accept();
    // With WA_DeleteOnClose off, closing hides the window, and closeEvent runs first.
    close();
}

void FormviewImport::closeEvent(QCloseEvent* event)
{
    // The show stops and full screen ends, so the next opening starts in a normal window.
    StopShow(QString());
    view_->Component().ClearSelection();
    if (model_.FullScreen)
        SetFullScreen(false);
    // OnClosed lets the owner react once the viewer has tidied up.
    if (OnClosed)
        OnClosed();
    event->accept();
}

FormviewExport::FormviewExport(const TImageComponent& mainExport, QWidget* parent)
    : QMainWindow(parent), mainExport_(mainExport)
{
    setObjectName("FormviewExport");
    setWindowTitle(tr("Export Image"));
    view_ = new TImageComponentWidget(3);
    view_->setObjectName("FormviewExportImage");
    view_->Component().ViewerDisplayMode = 2;
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 6, 2, 2);
    layout->addWidget(view_);
    setCentralWidget(frame);
    // A double click on the picture switches between maximized and normal size; the window's own
    // double click closes it.
    connect(view_, &TImageComponentWidget::DoubleClick, this, [this](int) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
}

void FormviewExport::ShowExportViewer()
{
    // Placed only while hidden, like the import viewer, and mirrored before showing so no older
    // image flashes.
    if (!isVisible())
        PlaceViewerWindow(this);
    Mirror();
    show();
    raise();
    activateWindow();
}

void FormviewExport::Mirror()
{
    // The bitmap is copied again on every call; MirrorViews calls this after each change to the
    // export preview.
    view_->Component().SetBitmap(mainExport_.Bitmap());
}

void FormviewExport::keyReleaseEvent(QKeyEvent* event)
{
    // F6 switches to the import viewer; repeats are ignored.
    if (event->key() == Qt::Key_F6 && !event->isAutoRepeat() && OnShowImportViewer) {
        OnShowImportViewer();
        event->accept();
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

void FormviewExport::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    close();
}

void FormviewExport::closeEvent(QCloseEvent* event)
{
    if (OnClosed)
        OnClosed();
    event->accept();
}

} // namespace vt::converter
