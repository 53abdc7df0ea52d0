// MainForm: the converter's main window. It carries the folder tree and
// path box, the file list, the two imaging component instances (0 import
// image, 1 export image) with the file bar between them, the menus and the
// toolbar, the status bars, and runs start-up (after the command-line checks
// of main) and exit. The commands of the batch run, the effects, the viewers
// and the desktop parts are slots of this class defined in their own files.
#pragma once

#include "qtprompts.h"
#include "shellstate.h"

#include "converter/adjust/undo.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;

namespace vt::converter {

class ClipboardPort;
class Dialog1;
class Dialogprogress;
class FileListView;
class FolderBrowser;
class HelpWindow;
class TImageComponentWidget;
class ViewerParts;
struct CommandStates;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    MainForm(const ConverterFolders& folders, Prompts& prompts, QWidget* parent = nullptr);
    // Every file of the program in |programFolder| (portable use, tests).
    MainForm(const std::string& programFolder, Prompts& prompts, QWidget* parent = nullptr)
        : MainForm(ConverterFolders::InOne(programFolder), prompts, parent)
    {
    }
    ~MainForm() override;

    // Start-up steps 6 to 17; false when the program is to end.
    bool Start(bool handoverPending);

    ConverterShell& Shell() { return shell_; }
    Prompts& GetPrompts() { return prompts_; }
    UndoHistory& Undo() { return *undo_; }
    WorkProgress& Progress() { return progress_; }
    TImageComponentWidget* ImportImage() { return previews_[0]; }
    TImageComponentWidget* ExportImage() { return previews_[1]; }

    // ---- For the plug-ins (batch run, effects, viewers, desktop) ---------
    // Full paths of the file list's rows in the order shown.
    QStringList ListedPaths() const;
    // Full paths of the ticked rows in the order shown.
    QStringList TickedPaths() const;
    // Takes the row of |path| out of the file list (the file stays on disk).
    void RemoveListedFile(const QString& path);
    int TickedCount() const;
    // The file shown in the previews (empty for a pasted or captured image).
    QString CurrentFilePath() const { return QString::fromLocal8Bit(CurrentFile.c_str()); }
    // The folder the file list shows.
    QString CurrentFolder() const;
    // The message panel of the status bar under the folder tree.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // The two progress bars: 0 under the file list, 1 above the export preview.
    QProgressBar* ProgressBar(int index) const { return progressBars_[index]; }
    // Lists the current folder again (after files were written into it).
    void RebuildFileList();
    // Goes to |folder| and makes |file| (a path in it, or empty) current.
    void GoToFolder(const QString& folder, const QString& file = {});
    // Files and folders dropped on the list: a folder's files are taken; when
    // all share one folder it becomes current, else the others are added to
    // the list; every one of them is ticked.
    void AddDroppedPaths(const QStringList& paths);
    // Opens the help page |topic| ("2-1.htm", "2-1.htm#co1").
    void RunHtmlHelp(const QString& topic);
    // The file the viewers show (empty for a pasted image).
    std::string CurrentViewerFile;

    // The pointer-move routine (hand-over receiver first).
    void PointerMoved();
    // Loads |path| into both previews; false (with the reason in the status
    // bar and the previews empty) when it cannot be read.
    bool LoadPict(const std::string& path);
    void Reload();
    void SetObjFalse();
    void Setvalid(bool valid);
    void ShowConversionOptions(bool forConversion);
    // Sets the enabled state of every command from the window's state.
    void RefreshCommandStates();
    // The screen question of start-up is not asked: the window scales with
    // the screen, whatever its resolution.
    bool CheckScreen() { return true; }
    static bool FindXP() { return false; }

    std::string CurrentFile;
    bool ImageLoaded = false;

public slots:
    // ---- Commands of this window -----------------------------------------
    void CollapseTree();
    void RefreshTree();
    void ShowCurrentFolder();
    void CreateNewFolder();
    void SelectAll();
    void CancelSelection();
    void InvertSelection();
    void RemoveTickedRows();
    void DeleteTickedFiles();
    void ToolbarDelete();
    void SetListFilter(int filter);
    void RefreshFileList();
    void CopyToClipboard();
    void PasteFromClipboard();
    void CopyWholeImportImage();
    void UndoStep();
    void RedoStep();
    void ShowHelp();
    void ShowAbout();
    void ShowOptions();

    // ---- Effects: "Effec&ts" and "F&ilters" items, resize, transparent colour
    // |group| is "Effects" or a filter group, |menuIndex| the item's index.
    void EffectMenuItem(const QString& group, int menuIndex, const QString& caption);
    void ResizeImage();
    void PickTransparentColour();

    // ---- Batch: conversion commands and the run -------------------------
    void ConvertCurrentImage();
    void ConvertSelectedFiles();
    void ConvertAllFiles();
    // After "Convert Now" of the options dialog.
    void StartConversion();

    // ---- Viewer: viewer windows, slide show, screen capture -------------
    void ViewImportImage();
    void ViewExportImage();
    void StartSlideShow();
    void SlideShowOptions();
    void ToggleCaptureMode();
    void CaptureEntireScreen();
    // Every command but the capture button ends the capture mode first.
    void EndCaptureMode();
    // Refreshes the open viewers: 1 the export viewer, 2 both.
    void MirrorViews(int which);

    // ---- Desktop: file associations and the update check ----------------
    void ShowFileAssociations();
    void ShowLiveUpdate();
    // Start-up step 16: the first-run associations and the update check.
    void RunFirstRunDialogs();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar();
    void BuildPanels();
    void RefreshStatus();
    void EnablePaste();
    void PopMenu(const QString& kind);
    void FolderChanged(const QString& folder);
    bool ListFolder();
    void FolderChangedOnDisk();
    void WatchHandover();
    void CurrentRowChanged(const QString& path);
    void ShowLoadFailure(const std::string& reason);
    void UpdateSelectionSummary();
    QAction* AddCommand(QMenu* menu, const QString& text, const char* shortcut, void (MainForm::*slot)());
    void SetToolbarIcons();
    QString WindowSettingsPath() const;
    // Whether a one-shot effect may ask to become the default effect (the
    // question's "Don't ask again" turns it off for good).
    bool AskDefaultEffect() const;
    void SetAskDefaultEffect(bool ask);
    void LoadPathHistory();
    void SavePathHistory();
    bool TrashFiles(const QStringList& paths);
    void ShowPreviewSize();
    // The conversion run: the "Convert" button's rules, and the run itself.
    void ConvertButtonClicked();
    void StartConversionFrom(bool fromMenu, int menuIndex);
    // Previews and viewers read the extended formats through the run's reader.
    void InstallExtendedReader();

    ConverterShell shell_;
    Prompts& prompts_;
    std::unique_ptr<UndoHistory> undo_;
    WorkProgress progress_;
    TImageComponentWidget* previews_[2] = {nullptr, nullptr};
    Dialog1* dialog_ = nullptr;
    Dialogprogress* conversionWindow_ = nullptr;
    HelpWindow* help_ = nullptr;
    FolderBrowser* browser_ = nullptr;
    FileListView* list_ = nullptr;
    QSplitter* frame_ = nullptr;
    QSplitter* rightColumn_ = nullptr;
    QLabel* statusMessage_ = nullptr;
    QLabel* statusOptions_ = nullptr;
    QLabel* fileStatus_[3] = {nullptr, nullptr, nullptr};
    QProgressBar* progressBars_[2] = {nullptr, nullptr};
    QLabel* sizeLabel_ = nullptr;
    QLabel* pointerLabel_ = nullptr;
    QLabel* selectionLabel_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QPushButton* convertButton_ = nullptr;
    QWidget* fileBar_ = nullptr;
    QTimer* listRefresh_ = nullptr;
    QMenu* folderMenu_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* copyMenu_ = nullptr;
    QMenu* effectsMenu_ = nullptr;
    QMenu* filtersMenu_ = nullptr;
    QMenu* convertMenu_ = nullptr;
    QAction* filterActions_[3] = {nullptr, nullptr, nullptr};
    QAction* selectAllAction_ = nullptr;
    QAction* cancelSelectionAction_ = nullptr;
    QAction* invertAction_ = nullptr;
    QAction* removeRowsAction_ = nullptr;
    QAction* deleteFilesAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QAction* wholeAction_ = nullptr;
    QList<QAction*> convertActions_;
    QAction* reloadAction_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QList<QAction*> toolActions_;
    // Crops and copies between the previews go through this board, so the
    // user's clipboard only changes on "&Copy to Clipboard".
    std::unique_ptr<ClipboardPort> scratchBoard_;
    // The selection last cropped into the export preview.
    int lastCrop_[4] = {-1, -1, -1, -1};
    bool selectionMade_ = false;
    bool exited_ = false;
    // Viewer windows, slide show and capture (made on first use; a child).
    ViewerParts* viewerParts_ = nullptr;
    ViewerParts& Viewers();
    // The one-shot effects ask about the default effect only once.
    bool defaultEffectAsked_ = false;
    // Exit writes the settings only once they were loaded.
    bool settingsLoaded_ = false;
};

} // namespace vt::converter
