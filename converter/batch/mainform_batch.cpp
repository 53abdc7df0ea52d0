// The main window's conversion commands: the "Convert" button with its
// question, the three "Conver&t" menu items, and the run they start with
// its progress window.
#include "converter/shell/mainform.h"

#include "batchrun.h"
#include "progresswindow.h"

#include "converter/conversion/imagewidget.h"
#include "converter/shell/filelistview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <thread>

namespace vt::converter {

// --- batch ---

void MainForm::ConvertCurrentImage()
{
    EndCaptureMode();
    StartConversionFrom(true, 0);
}

void MainForm::ConvertSelectedFiles()
{
    EndCaptureMode();
    StartConversionFrom(true, 1);
}

void MainForm::ConvertAllFiles()
{
    EndCaptureMode();
    StartConversionFrom(true, 2);
}

void MainForm::StartConversion()
{
    StartConversionFrom(false, 0);
}

void MainForm::ConvertButtonClicked()
{
    EndCaptureMode();
    if (!ImageLoaded && TickedCount() == 0
        && prompts_.Message("No graphics file selected.\n\nContinue any way?", PromptIcon::Information,
                            PromptButtons::YesNo, kPromptTitle)
               != PromptAnswer::Yes)
        return;
    // The options dialog starts the run itself on "Convert Now".
    if (!shell_.Options.DontShowNextTime) {
        ShowConversionOptions(true);
        return;
    }
    if (ImageLoaded)
        StartConversion();
}

void MainForm::StartConversionFrom(bool fromMenu, int menuIndex)
{
    if (conversionWindow_ && conversionWindow_->Running()) {
        conversionWindow_->raise();
        return;
    }
    repaint();
    const SettingsRecord& s = shell_.Settings;
    // The button counts as menu index 0.
    const int index = fromMenu ? menuIndex : 0;
    const bool current = TickedCount() == 0 && s.ConvertScope != 2 && index != 2;
    const int scope = current ? 0 : (fromMenu ? menuIndex : int(s.ConvertScope));

    RunSettings settings;
    settings.OutputFolder = FolderFieldValue(s.OutputFolder).value_or(programFolder_);
    settings.OverwriteMode = s.OverwriteMode;
    settings.Tables = shell_.Tables;
    for (int e = 1; e <= settings.Tables.ExportFormatCount && e <= kMaxExportFormats; ++e)
        if (ExportFormat* format = settings.Tables.ExportEntry(e))
            format->Checked = s.ExportChecked[size_t(e - 1)] == kTrue ? kTrue : kFalse;
    settings.JpegQuality = shell_.Values.JpegQuality;
    settings.JpegGrayscale = shell_.Options.JpegGrayscale;
    settings.JpegProgressive = shell_.Options.JpegProgressive;
    settings.KeepMetadata = shell_.Options.KeepMetadata;
    settings.TransparentColour = shell_.Values.TransparentColour;
    settings.UseDefaultEffect = s.UseDefaultEffect == 1 && s.HasDefaultEffect == kTrue;
    settings.Effect = DefaultEffectSettings::From(s);
    settings.Jobs = int(std::max(1u, std::thread::hardware_concurrency()));

    QStringList paths;
    if (scope == 0) {
        if (!ImageLoaded || ExportImage()->Component().ImageWidth() == 0)
            return;
        settings.OutputNameOverride = shell_.Options.OutputNameOverride;
    } else {
        shell_.Options.OutputNameOverride.clear();
        paths = scope == 1 ? TickedPaths() : ListedPaths();
    }
    auto run = std::make_unique<ConversionRun>(std::move(settings));
    if (scope == 0) {
        run->SetCurrentImage(CurrentFile, ExportImage()->Component().Bitmap(), ExportImage()->Component().Metadata);
    } else {
        std::vector<std::string> sources;
        for (const QString& p : paths)
            sources.push_back(p.toLocal8Bit().toStdString());
        run->SetSources(std::move(sources));
    }

    if (!conversionWindow_)
        conversionWindow_ = new Dialogprogress(prompts_, this);
    Dialogprogress* window = conversionWindow_;
    const auto rowOf = [this, paths](int source) {
        return source >= 0 && source < paths.size() ? list_->Model().RowOf(paths[source]) : -1;
    };
    window->OnSourceStarted = [this, rowOf, scope](int source) {
        const int row = scope == 0 ? list_->Model().RowOf(CurrentFilePath()) : rowOf(source);
        if (row >= 0)
            list_->scrollTo(list_->Model().index(row, 0));
    };
    window->OnSourceSaved = [this, rowOf, scope](int source) {
        const int row = rowOf(source);
        if (scope == 2 && row >= 0)
            list_->Model().SetTicked(row, true);
    };
    window->OnFinished = [this, window, scope](bool ranToEnd) {
        shell_.Values.TransparentColour = window->Run()->TransparentColour();
        shell_.Options.OutputNameOverride.clear();
        undo_->ImageDirty = false;
        if (scope == 2 && ranToEnd) {
            UpdateSelectionSummary();
            RefreshCommandStates();
        }
        QApplication::restoreOverrideCursor();
    };

    window->adjustSize();
    if (QScreen* screen = this->screen())
        window->move(ProgressWindowPlace(screen->availableGeometry(), window->size(),
                                         ExportImage()->mapToGlobal(QPoint(0, 0)).y()));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    window->Begin(std::move(run));
}

} // namespace vt::converter
