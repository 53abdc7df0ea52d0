// The main window's conversion commands: the "Convert" button with its
// question, the three "Conver&t" menu items, and the run they start with
// its progress window.
#include "converter/shell/mainform.h"

#include "batchrun.h"
#include "extformats.h"
#include "progresswindow.h"

#include "converter/conversion/imagewidget.h"
#include "converter/shell/filelistview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <thread>

namespace vt::converter {

namespace {
// Status text for a Convert click that leaves no picture shown and no file ticked, with or without
// the options dialog.
const QString kNothingToConvert = "Nothing to convert: tick files in the list, or pick one to show it.";
}

// --- batch ---

void MainForm::InstallExtendedReader()
{
    // The previews and viewers read the extended formats as the run does:
    // by the import table's entry for the extension, through the extended
    // library, within the same pixel limit.
    SetExtendedPictureReader([tables = shell_.Tables](const std::string& path, TImageBitmap& bitmap, std::string& error) {
        // The init-capture gave this lambda its own copy of the format tables, so later changes to
        // shell_.Tables do not reach it; entry 0 means the extension has none.
        int entry = FindImportEntry(tables, SplitFileName(path).Extension);
        const ImportFormat* format = entry ? const_cast<FormatTables&>(tables).ImportEntry(entry) : nullptr;
        // No entry, or a ReaderKind of -1, declines with false and leaves error untouched.
        if (!format || format->ReaderKind == -1)
            return false;
        return ReadExtended(path, format->ComponentFormat, ExtReadLimits{}, bitmap, error);
    });
}

// Menu indexes: 0 converts the shown picture, 1 the ticked files, 2 every listed file.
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

// With nothing shown or ticked, only a Yes goes on. Unless suppressed, the options dialog takes
// the place of the direct start, and this call ends after it.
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
        if (!ImageLoaded && TickedCount() == 0)
            SetStatusText(kNothingToConvert);
        return;
    }
    if (ImageLoaded || TickedCount() > 0)
        StartConversion();
    else
        SetStatusText(kNothingToConvert);
}

void MainForm::StartConversionFrom(bool fromMenu, int menuIndex)
{
    // A request during a run only raises its window.
    if (conversionWindow_ && conversionWindow_->Running()) {
        conversionWindow_->raise();
        return;
    }
    repaint();
    const SettingsRecord& s = shell_.Settings;
    // The button counts as menu index 0.
    const int index = fromMenu ? menuIndex : 0;
    // Example: the button with ConvertScope 1 and nothing ticked gives scope 0; menu item 1 with
    // nothing ticked also gives 0 unless ConvertScope is 2, while item 2, or the button with
    // ConvertScope 2, keeps scope 2 with no ticks.
    const bool current = TickedCount() == 0 && s.ConvertScope != 2 && index != 2;
    int scope = current ? 0 : (fromMenu ? menuIndex : int(s.ConvertScope));
    // "Current File Only" with no picture shown but files ticked: the ticked
    // files are what the user means to convert.
    if (scope == 0 && !ImageLoaded && TickedCount() > 0)
        scope = 1;
    if (scope == 0 && (!ImageLoaded || ExportImage()->Component().ImageWidth() == 0)) {
        prompts_.Message("No picture is shown and no file is ticked: nothing was converted.\n\nTick the files to "
                         "convert in the list, or pick one to show it.",
                         PromptIcon::Information, PromptButtons::Ok, kPromptTitle);
        return;
    }

    RunSettings settings;
    settings.OutputFolder = FolderFieldValue(s.OutputFolder).value_or(shell_.Values.PicturesFolder);
    settings.OverwriteMode = s.OverwriteMode;
    settings.Tables = shell_.Tables;
    // Export entries count from 1 while ExportChecked counts from 0; entries past
    // ExportFormatCount or kMaxExportFormats keep the Checked state they had.
    for (int e = 1; e <= settings.Tables.ExportFormatCount && e <= kMaxExportFormats; ++e)
        if (ExportFormat* format = settings.Tables.ExportEntry(e))
            format->Checked = s.ExportChecked[size_t(e - 1)] == kTrue ? kTrue : kFalse;
    settings.JpegQuality = shell_.Values.JpegQuality;
    settings.JpegGrayscale = shell_.Options.JpegGrayscale;
    settings.JpegProgressive = shell_.Options.JpegProgressive;
    settings.KeepMetadata = shell_.Options.KeepMetadata;
    settings.TransparentColour = shell_.Values.TransparentColour;
    settings.NoTransparentColour = shell_.Options.NoTransparentColour;
    settings.GifDither = shell_.Options.GifDither;
    settings.Resize = shell_.Options.Resize;
    settings.NamePattern = shell_.Options.NamePattern;
    settings.KeepCase = shell_.Options.KeepCase;
    settings.UseDefaultEffect = s.UseDefaultEffect == 1 && s.HasDefaultEffect == kTrue;
    settings.Effect = DefaultEffectSettings::From(s);
    // hardware_concurrency may report 0, so at least one job.
    settings.Jobs = int(std::max(1u, std::thread::hardware_concurrency()));

    QStringList paths;
    // The name override serves only the single shown picture; a list run clears it from the stored
    // options.
    if (scope == 0) {
        settings.OutputNameOverride = shell_.Options.OutputNameOverride;
    } else {
        shell_.Options.OutputNameOverride.clear();
        paths = scope == 1 ? TickedPaths() : ListedPaths();
    }
    auto run = std::make_unique<ConversionRun>(std::move(settings));
    if (scope == 0) {
        // Scope 0 converts the export view's bitmap and metadata, passed with CurrentFile.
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
    // Maps a source index to its list row through the captured copy of paths; out of range gives
    // -1, as every index does for scope 0, whose paths is empty.
    const auto rowOf = [this, paths](int source) {
        return source >= 0 && source < paths.size() ? list_->Model().RowOf(paths[source]) : -1;
    };
    window->OnSourceStarted = [this, rowOf, scope](int source) {
        const int row = scope == 0 ? list_->Model().RowOf(CurrentFilePath()) : rowOf(source);
        if (row >= 0)
            list_->scrollTo(list_->Model().index(row, 0));
    };
    // Only a run over every listed file ticks each source as it is saved.
    window->OnSourceSaved = [this, rowOf, scope](int source) {
        const int row = rowOf(source);
        if (scope == 2 && row >= 0)
            list_->Model().SetTicked(row, true);
    };
    // Also refreshes the selection summary after an all-files run that reached its end, and lifts
    // the busy cursor set before Begin; the two stay paired.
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
        window->SetPlacement(screen->availableGeometry(), ExportImage()->mapToGlobal(QPoint(0, 0)).y());
    QApplication::setOverrideCursor(Qt::BusyCursor);
    window->Begin(std::move(run));
}

} // namespace vt::converter
