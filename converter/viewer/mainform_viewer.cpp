// The main window's viewer commands: the import and export viewers, the
// slide show and its options, the screen capture, and mirroring the
// previews into the open viewers.
#include "converter/conversion/imagewidget.h"
#include "converter/shell/mainform.h"
#include "converter/viewer/capturewindow.h"
#include "converter/viewer/importviewer.h"
#include "converter/viewer/slideoptdialog.h"
#include "converter/viewer/viewerlist.h"
#include "views/bitmapimage.h"

#include <QAction>
#include <QLabel>

#include <algorithm>

namespace vt::converter {

namespace {

// The main window's file list as the viewers see it: a row the viewer
// deletes leaves the main list as well.
class MainFormList : public ViewerList {
public:
    // Positions start at 1 here as well: position 1 is the first listed path.
    explicit MainFormList(MainForm& form) : form_(form) {}

    int Count() const override { return int(Paths().size()); }
    std::string PathAt(int position) const override
    {
        const auto& paths = Paths();
        // Position 0 or one past the end gives an empty string, which the viewers treat as no
        // file.
        return position >= 1 && position <= int(paths.size()) ? paths[size_t(position - 1)] : std::string();
    }
    bool TickedAt(int position) const override
    {
        const std::string path = PathAt(position);
        if (path.empty())
            return false;
        // Ticked paths are converted with the same local 8-bit encoding as the cached list, so
        // equal files compare equal.
        for (const QString& p : form_.TickedPaths())
            if (p.toLocal8Bit().toStdString() == path)
                return true;
        return false;
    }
    // The row of the main window's current file.
    int SelectedPosition() const override { return PositionOf(form_.CurrentFile); }
    void RemoveAt(int position) override
    {
        const std::string path = PathAt(position);
        // Removal goes through the main window, so the row leaves the main list as well.
        if (!path.empty())
            form_.RemoveListedFile(QString::fromLocal8Bit(path.c_str()));
    }
    // The file list selects its rows itself; making the row current would
    // load it into the previews as well, which the show must not wait for.
    void ShowPosition(int) override {}

private:
    const std::vector<std::string>& Paths() const
    {
        // ListedPaths is read on every call, but the paths are converted again only when the list
        // differs from the last copy. The members are mutable because this runs inside const
        // methods.
        const QStringList listed = form_.ListedPaths();
        if (listed != cachedFrom_) {
            cachedFrom_ = listed;
            cached_.clear();
            for (const QString& p : listed)
                cached_.push_back(p.toLocal8Bit().toStdString());
        }
        return cached_;
    }

    MainForm& form_;
    mutable QStringList cachedFrom_;
    mutable std::vector<std::string> cached_;
};

} // namespace

// Parented to the main window, so it and the windows it holds are destroyed with it; Viewers()
// builds it on first use.
class ViewerParts : public QObject {
public:
    explicit ViewerParts(MainForm& form) : QObject(&form), list(form) {}

    MainFormList list;
    FormviewImport* importViewer = nullptr;
    FormviewExport* exportViewer = nullptr;
    DialogSlideOpt* slideOptions = nullptr;
    CaptureController* capture = nullptr;
};

ViewerParts& MainForm::Viewers()
{
    // The parts are built once; later calls return the same objects.
    if (viewerParts_)
        return *viewerParts_;
    viewerParts_ = new ViewerParts(*this);
    ViewerParts& v = *viewerParts_;

    // previews_[0] feeds the import viewer and previews_[1] the export viewer; the Window flag
    // makes each child a top-level window.
    v.importViewer = new FormviewImport(v.list, previews_[0]->Component(), shell_.Slide, prompts_, this);
    v.importViewer->setWindowFlag(Qt::Window);
    v.importViewer->SaveSlideDefault = [this](const SlideRecord& r) { return shell_.File.WriteSlide(r); };
    v.importViewer->OnShowExportViewer = [this] { ViewExportImage(); };
    v.exportViewer = new FormviewExport(previews_[1]->Component(), this);
    v.exportViewer->setWindowFlag(Qt::Window);
    v.exportViewer->OnShowImportViewer = [this] { ViewImportImage(); };

    CaptureHost host;
    host.MainWindow = this;
    host.CaptureWidth = [this] { return shell_.Values.CaptureWidth; };
    host.CaptureHeight = [this] { return shell_.Values.CaptureHeight; };
    host.SaveUndo = [this] { undo_->UndoCommand("SAVE"); };
    // The picture file is loaded into both previews when there is one. A missing file, or a load
    // failing in either preview, falls back to converting the QImage.
    auto take = [this](const std::string& file, const QImage& picture) {
        bool loaded = false;
        if (!file.empty())
            loaded = previews_[0]->Component().LoadFromFile(file) && previews_[1]->Component().LoadFromFile(file);
        if (!loaded) {
            TImageBitmap bitmap;
            // A failed conversion leaves both previews and the current file untouched.
            if (!FromQImage(picture, bitmap)) {
                SetStatusText("The captured picture could not be taken.");
                return;
            }
            previews_[0]->Component().SetBitmap(bitmap);
            previews_[1]->Component().SetBitmap(std::move(bitmap));
        }
        // The image has no file.
        CurrentFile.clear();
        // Clearing CurrentViewerFile makes the import viewer show the main import image instead of
        // a listed file.
        CurrentViewerFile.clear();
        const TImageComponent& c = previews_[0]->Component();
        sizeLabel_->setText(QString("Size : %1 x %2").arg(c.ImageWidth()).arg(c.ImageHeight()));
        undo_->MarkChanged();
        Setvalid(true);
        // Both open viewers take the new image (2 means import and export).
        MirrorViews(2);
        RefreshCommandStates();
    };
    host.TakePicture = take;
    // The whole screen has no file, so it always goes through the QImage conversion.
    host.TakeScreen = [take](const QImage& picture) { take({}, picture); };
    host.ButtonPicture = [this](bool hover) {
        // Toolbar action 11 is the capture button; its checked state shows the hover picture, and
        // it is skipped when the action is missing.
        QAction* button = toolActions_.value(11);
        if (!button)
            return;
        button->setCheckable(true);
        button->setChecked(hover);
    };
    v.capture = new CaptureController(std::move(host), prompts_, shell_.Values.CacheFolder, &v);
    return v;
}

void MainForm::ViewImportImage()
{
    EndCaptureMode();
    Viewers().importViewer->ShowImportViewer(CurrentViewerFile);
}

void MainForm::ViewExportImage()
{
    EndCaptureMode();
    Viewers().exportViewer->ShowExportViewer();
}

void MainForm::StartSlideShow()
{
    EndCaptureMode();
    FormviewImport* viewer = Viewers().importViewer;
    viewer->ShowImportViewer(CurrentViewerFile);
    // Toggling an active show would stop it, so the show is toggled only when not running.
    if (!viewer->Model().SlideActive)
        viewer->ToggleSlideShow();
    // When the show did not start, the viewer's reason is copied to the main status bar.
    if (!viewer->Model().SlideActive && !viewer->StatusText().isEmpty())
        SetStatusText(viewer->StatusText());
}

void MainForm::SlideShowOptions()
{
    ViewerParts& v = Viewers();
    if (!v.slideOptions) {
        // A dialog of its own, separate from the viewer's, but editing the same shell_.Slide
        // record.
        v.slideOptions = new DialogSlideOpt(shell_.Slide, this);
        v.slideOptions->SaveDefault = [this](const SlideRecord& r) { return shell_.File.WriteSlide(r); };
    }
    v.slideOptions->Refresh();
    v.slideOptions->exec();
}

void MainForm::ToggleCaptureMode()
{
    // No EndCaptureMode here, since the toggle itself ends a running capture.
    Viewers().capture->ToggleCapture();
}

void MainForm::CaptureEntireScreen()
{
    EndCaptureMode();
    Viewers().capture->CaptureEntireScreen();
}

void MainForm::EndCaptureMode()
{
    // Nothing to end before the capture was ever used.
    if (viewerParts_)
        viewerParts_->capture->EndCaptureMode();
}

void MainForm::MirrorViews(int which)
{
    if (!viewerParts_)
        return;
    bool mirrored = false;
    FormviewImport* import = viewerParts_->importViewer;
    // The import viewer is left alone during a show, so mirroring never replaces a slide.
    if ((which == 0 || which == 2) && import->isVisible() && !import->Model().SlideActive) {
        import->Mirror(CurrentViewerFile);
        mirrored = true;
    }
    if ((which == 1 || which == 2) && viewerParts_->exportViewer->isVisible()) {
        viewerParts_->exportViewer->Mirror();
        mirrored = true;
    }
    // The main window keeps the keyboard.
    if (mirrored && isVisible())
        activateWindow();
}

} // namespace vt::converter
