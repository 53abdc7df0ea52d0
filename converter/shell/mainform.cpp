/*
 * The converter's main window. It lays out the folder tree, the file list, the import preview
 * (index 0), the file bar and the export preview (index 1), builds the menus and toolbar, and
 * keeps their enabled states in step through RefreshCommandStates. A folder chosen in
 * FolderBrowser reaches FolderChanged and RebuildFileList; the current row goes to LoadPict, which
 * loads the import preview and copies its bitmap to the export preview, and a selection in the
 * import preview is cropped into the export one as an undo step. Start must run once after
 * construction to size the panes, load tables, history and settings and go to a start folder;
 * closeEvent saves the layout and history once. PointerMoved checks for a hand-over left by a
 * second start.
 */
#include "mainform.h"

#include "commands.h"
#include "commandstate.h"
#include "filelistview.h"
#include "folderbrowser.h"
#include "helpwindow.h"
#include "panelayout.h"
#include "splash.h"
#include "startup.h"

#include "converter/conversion/dialog1.h"
#include "converter/conversion/imagewidget.h"
#include "converter/shell/files.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QSet>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace vt::converter {

namespace {

// A twip is 1/1440 inch, so at 96 dots per inch one pixel is 15 twips.
constexpr int kTwipsPerPixel = 15;
// The window leaves room for the task bar: 375 twips.
constexpr int kBottomMarginTwips = 375;

// The three tables run in parallel, one entry per toolbar button in order, and other code refers
// to buttons by index: 8 Undo, 9 Redo, 11 Capture Screen. BuildToolbar's handler table keeps the
// same order.
const char* kToolTips[13] = {QT_TRANSLATE_NOOP("vt::converter::MainForm", "Collapse"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Refresh"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Create New Folder"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Select All"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Cancel Selection"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Delete"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Copy to Clipboard"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Paste from Clipboard"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Undo"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Redo"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Help"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Capture Screen"),
                             QT_TRANSLATE_NOOP("vt::converter::MainForm", "Slide Show")};
// Pictures of the toolbar from the desktop's icon theme.
const char* kToolIcons[13] = {"go-up", "view-refresh", "folder-new", "edit-select-all", "edit-clear",
                              "edit-delete", "edit-copy", "edit-paste", "edit-undo", "edit-redo",
                              "help-browser", "camera-photo", "media-playback-start"};
// Used for a button when the icon theme has no picture under the name in kToolIcons.
const QStyle::StandardPixmap kToolFallbacks[13] = {
    QStyle::SP_ArrowUp, QStyle::SP_BrowserReload, QStyle::SP_FileDialogNewFolder, QStyle::SP_DialogApplyButton,
    QStyle::SP_DialogCancelButton, QStyle::SP_TrashIcon, QStyle::SP_FileIcon, QStyle::SP_FileDialogContentsView,
    QStyle::SP_ArrowBack, QStyle::SP_ArrowForward, QStyle::SP_DialogHelpButton, QStyle::SP_ComputerIcon,
    QStyle::SP_MediaPlay};
// The recently used folders, read by LoadPathHistory and written back by SavePathHistory.
const char kHistoryFileName[] = "Recentlyused.src";
// The window's own layout, beside the settings file (which keeps its fixed
// layout): velotrope.ini, section "Window".
const char kWindowSettingsName[] = "velotrope.ini";
const QString kTreeWidthKey = QStringLiteral("Window/TreeWidth");
const QString kExifColumnsKey = QStringLiteral("List/ExifColumns");
const QString kSortColumnKey = QStringLiteral("List/SortColumn");
const QString kSortOrderKey = QStringLiteral("List/SortOrder");
const QString kAskDefaultEffectKey = QStringLiteral("Questions/AskDefaultEffect");
// How long the splash window stays at start-up (a click closes it sooner).
constexpr int kSplashMilliseconds = 1500;

// Paths cross between Qt strings and the std::string shell layer in the local 8-bit encoding, in
// both directions.
std::string Local(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}

QString FromLocal(const std::string& s)
{
    return QString::fromLocal8Bit(s.c_str());
}

// A clipboard only the two previews see.
class ScratchBoard : public ClipboardPort {
public:
    bool HasImage() const override { return !image_.isNull(); }
    QImage Image() const override { return image_; }
    void SetImage(const QImage& image) override { image_ = image; }
    bool HasText() const override { return !text_.isEmpty(); }
    QString Text() const override { return text_; }
    void SetText(const QString& text) override { text_ = text; }

private:
    // A null image means an empty board; the crop handler clears it after each use.
    QImage image_;
    QString text_;
};

} // namespace

// Order matters: BuildPanels creates previews_, whose export component UndoHistory needs, and
// BuildToolbar creates the toolbar actions that OnButtons enables by index.
MainForm::MainForm(const ConverterFolders& folders, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), shell_(folders), prompts_(prompts), scratchBoard_(std::make_unique<ScratchBoard>())
{
    setObjectName("MainForm");
    setAcceptDrops(true);
    // With no theme, or only the bare "hicolor" one, the names in kToolIcons would not resolve, so
    // Adwaita is tried; SetToolbarIcons falls back to style icons when a name is still missing.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
        QIcon::setThemeName("Adwaita");
    setWindowTitle(QString::fromStdString(shell_.Values.ProductName + shell_.Values.VersionText));
    BuildPanels();
    BuildMenus();
    BuildToolbar();
    undo_ = std::make_unique<UndoHistory>(folders.Cache, previews_[1]->Component());
    // Undo and Redo buttons are toolbar indexes 8 and 9.
    undo_->OnButtons = [this](bool undoOn, bool redoOn) {
        toolActions_[8]->setEnabled(undoOn);
        toolActions_[9]->setEnabled(redoOn);
    };
    undo_->OnBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    // After a restore the export image may have another size, so it is fitted again and mirrored.
    undo_->OnRestored = [this] {
        previews_[1]->setFitMode(TFitMode::ShrinkToFit);
        MirrorViews(1);
    };
    // Progress work shows the same wait cursor as undo work.
    progress_.OnBusy = undo_->OnBusy;
    // The shell layer asks for a folder as a local 8-bit string.
    shell_.OnBrowse = [this](const std::string& folder) { GoToFolder(QString::fromLocal8Bit(folder.c_str())); };
    // An application-wide filter sees mouse moves over every child widget; the destructor removes
    // it.
    qApp->installEventFilter(this);
}

MainForm::~MainForm()
{
    qApp->removeEventFilter(this);
}

void MainForm::BuildPanels()
{
    // A horizontal splitter holds the tree on the left and a vertical splitter on the right with
    // four parts in order: the list pane, the import preview, the file bar and the export preview.
    frame_ = new QSplitter(Qt::Horizontal);
    frame_->setObjectName("FrameS");
    frame_->setChildrenCollapsible(false);
    browser_ = new FolderBrowser(prompts_);
    browser_->setMinimumWidth(PaneLimits::TreeMin);
    frame_->addWidget(browser_);

    rightColumn_ = new QSplitter(Qt::Vertical);
    rightColumn_->setObjectName("FrameMOve");
    rightColumn_->setChildrenCollapsible(false);
    rightColumn_->setMinimumWidth(PaneLimits::RightMin);
    auto* listPane = new QWidget;
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    list_ = new FileListView;
    list_->setMinimumHeight(PaneLimits::ListMin);
    listLayout->addWidget(list_, 1);
    auto* fileStatus = new QWidget;
    fileStatus->setObjectName("StatusBarSfile");
    auto* fileStatusLayout = new QHBoxLayout(fileStatus);
    fileStatusLayout->setContentsMargins(2, 1, 2, 1);
    // Status panels under the list: 0 for the total or an error, 1 for the ticked summary, 2 for
    // the current file.
    for (int i = 0; i < 3; ++i) {
        fileStatus_[i] = new QLabel;
        fileStatus_[i]->setObjectName(QString("StatusBarSfile%1").arg(i));
        fileStatus_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        fileStatus_[i]->setMinimumWidth(10);
        fileStatusLayout->addWidget(fileStatus_[i], 1);
    }
    listLayout->addWidget(fileStatus);
    // Bar 0 sits under the list and bar 1 in the file bar; both stay hidden until progress_.OnBar
    // shows bar 1.
    for (int i = 0; i < 2; ++i) {
        progressBars_[i] = new QProgressBar;
        progressBars_[i]->setObjectName(QString("ProgressBarS%1").arg(i));
        progressBars_[i]->setMaximumHeight(12);
        progressBars_[i]->setTextVisible(false);
        progressBars_[i]->hide();
    }
    listLayout->addWidget(progressBars_[0]);
    rightColumn_->addWidget(listPane);

    previews_[0] = new TImageComponentWidget(0);
    previews_[0]->setObjectName("FrameWpd0");
    previews_[0]->setMinimumHeight(PaneLimits::ImportMin);
    rightColumn_->addWidget(previews_[0]);
    fileBar_ = new QWidget;
    fileBar_->setObjectName("Frametofile1");
    fileBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* barColumn = new QVBoxLayout(fileBar_);
    barColumn->setContentsMargins(4, 2, 4, 2);
    barColumn->setSpacing(1);
    auto* barLayout = new QHBoxLayout;
    sizeLabel_ = new QLabel(tr("Size :"));
    sizeLabel_->setObjectName("LabelSize");
    pointerLabel_ = new QLabel;
    pointerLabel_->setObjectName("LabelPointer");
    selectionLabel_ = new QLabel;
    selectionLabel_->setObjectName("LabelSelection");
    convertButton_ = new QPushButton(tr("Convert"));
    convertButton_->setObjectName("CommandConvert");
    reloadButton_ = new QPushButton(tr("Reload"));
    reloadButton_->setObjectName("CommandReload");
    barLayout->addWidget(sizeLabel_);
    barLayout->addSpacing(16);
    barLayout->addWidget(pointerLabel_);
    barLayout->addSpacing(16);
    barLayout->addWidget(selectionLabel_);
    barLayout->addStretch();
    barLayout->addWidget(convertButton_);
    barLayout->addWidget(reloadButton_);
    barColumn->addLayout(barLayout);
    barColumn->addWidget(progressBars_[1]);
    // The fixed height already holds progress bar 1, so the bar does not grow when it appears.
    fileBar_->setFixedHeight(fileBar_->sizeHint().height() + progressBars_[1]->maximumHeight());
    rightColumn_->addWidget(fileBar_);
    previews_[1] = new TImageComponentWidget(1);
    previews_[1]->setObjectName("FrameWpd1");
    previews_[1]->setMinimumHeight(PaneLimits::ExportMin);
    rightColumn_->addWidget(previews_[1]);
    // Part 2 is the file bar: stretch 0 keeps its height while the list and both previews share
    // any extra height.
    for (int i = 0; i < 4; ++i)
        rightColumn_->setStretchFactor(i, i == 2 ? 0 : 1);
    frame_->addWidget(rightColumn_);
    // Extra width goes to the right column, so the tree keeps its width when the window is
    // resized.
    frame_->setStretchFactor(0, 0);
    frame_->setStretchFactor(1, 1);
    setCentralWidget(frame_);

    statusMessage_ = new QLabel;
    statusMessage_->setObjectName("StatusBarSico0");
    statusOptions_ = new QLabel;
    statusOptions_->setObjectName("StatusBarSico1");
    statusBar()->addWidget(statusMessage_, 1);
    statusBar()->addWidget(statusOptions_, 2);
    QProgressBar* work = progressBars_[1];
    // The range is clamped at zero: rows -1 gives the range 0..0, which QProgressBar shows as a
    // busy indicator.
    progress_.OnBar = [work](bool visible, int rows) {
        work->setRange(0, std::max(0, rows));
        work->setValue(0);
        work->setVisible(visible);
    };
    progress_.OnStep = [work](int row) { work->setValue(row); };

    connect(browser_, &FolderBrowser::FolderChosen, this, &MainForm::FolderChanged);
    // Each change restarts one 300 ms single-shot timer made on first use, so five changes 100 ms
    // apart give one FolderChangedOnDisk 300 ms after the last.
    connect(browser_, &FolderBrowser::FolderContentChanged, this, [this] {
        // Changes on disk come in bursts: list once they settle.
        if (!listRefresh_) {
            listRefresh_ = new QTimer(this);
            listRefresh_->setSingleShot(true);
            listRefresh_->setInterval(300);
            connect(listRefresh_, &QTimer::timeout, this, &MainForm::FolderChangedOnDisk);
        }
        listRefresh_->start();
    });
    connect(browser_, &FolderBrowser::StatusMessage, this, &MainForm::SetStatusText);
    connect(browser_, &FolderBrowser::ContextMenuWanted, this, [this] { PopMenu("TreeViewS"); });
    connect(list_, &FileListView::CurrentFileChanged, this, &MainForm::CurrentRowChanged);
    connect(list_, &FileListView::PathsDropped, this, &MainForm::AddDroppedPaths);
    connect(list_, &FileListView::ContextMenuWanted, this, [this] { PopMenu("File"); });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this] { ViewImportImage(); });
    connect(&list_->Model(), &FileListModel::TicksChanged, this, &MainForm::UpdateSelectionSummary);
    connect(fileBar_, &QWidget::customContextMenuRequested, this, [this] { PopMenu("Convert"); });
    connect(reloadButton_, &QPushButton::clicked, this, &MainForm::Reload);
    connect(convertButton_, &QPushButton::clicked, this, &MainForm::ConvertButtonClicked);
    for (TImageComponentWidget* preview : previews_) {
        // A press in either preview checks for a hand-over; in the import preview it also shows
        // the pointer's image coordinates and starts the component's pointer action.
        connect(preview, &TImageComponentWidget::PointerDown, this, [this](int index) {
            PointerMoved();
            if (index == 0) {
                TImageComponent& c = previews_[0]->Component();
                pointerLabel_->setText(QString("%1,%2").arg(c.PointerX()).arg(c.PointerY()));
                c.BeginPointerAction();
            }
        });
        connect(preview, &TImageComponentWidget::SelectionChanging, this, [this](int index) {
            if (index != 0)
                return;
            PointerMoved();
            const TImageComponent& c = previews_[0]->Component();
            // Edges are inclusive: left 10 and right 19 show a width of 10.
            if (c.HasSelection())
                selectionLabel_->setText(QString("%1 x %2")
                                             .arg(c.SelectionRight() - c.SelectionLeft() + 1)
                                             .arg(c.SelectionBottom() - c.SelectionTop() + 1));
            else
                selectionLabel_->clear();
        });
        connect(preview, &TImageComponentWidget::SelectionDone, this, [this](int index) {
            if (index != 0)
                return;
            TImageComponent& c = previews_[0]->Component();
            // A selection counts only when right minus left and bottom minus top are both at least
            // 3, and only when it differs from the last crop, so a repeated SelectionDone for the
            // same rectangle adds no undo step.
            if (!c.HasSelection() || c.SelectionRight() - c.SelectionLeft() < 3 || c.SelectionBottom() - c.SelectionTop() < 3)
                return;
            const int rect[4] = {c.SelectionLeft(), c.SelectionTop(), c.SelectionRight(), c.SelectionBottom()};
            if (std::equal(rect, rect + 4, lastCrop_))
                return;
            TImageComponent& exportImage = previews_[1]->Component();
            // Both components use the scratch board for the crop, so the user's clipboard is left
            // untouched; the ports are detached and the board emptied afterwards, whether or not
            // the copy worked.
            c.Clipboard = scratchBoard_.get();
            exportImage.Clipboard = scratchBoard_.get();
            const bool copied = c.CopySelection();
            if (copied) {
                // The picture is saved as an undo step before the paste changes it; it is marked
                // changed only when the paste succeeds.
                undo_->UndoCommand("SAVE");
                if (exportImage.PasteFromClipboard())
                    undo_->MarkChanged();
            }
            c.Clipboard = nullptr;
            exportImage.Clipboard = nullptr;
            scratchBoard_->SetImage({});
            if (!copied)
                return;
            // The rectangle is remembered only after a successful copy, so a failed crop can be
            // tried again.
            std::copy(rect, rect + 4, lastCrop_);
            selectionMade_ = true;
            previews_[0]->setToolTip(tr("Import Image ... Double-click to start the Slider Show"));
            previews_[1]->setFitMode(TFitMode::ShrinkToFit);
            MirrorViews(1);
            RefreshCommandStates();
        });
        // A double-click opens the clicked preview's image in a new window.
        connect(preview, &TImageComponentWidget::DoubleClick, this, [this](int index) {
            if (index == 0)
                ViewImportImage();
            else
                ViewExportImage();
        });
        // Only the export preview has a context menu, the Copy menu.
        connect(preview, &TImageComponentWidget::ContextClick, this, [this](int index) {
            if (index == 1)
                PopMenu("WPD");
        });
    }
}

namespace {

// An effect's caption or group name in the user's language.
QString EffectText(const char* text)
{
    // Captions and group names use the translation context "Effects", not the window's own.
    return QCoreApplication::translate("Effects", text);
}

} // namespace

// A null or empty shortcut is skipped, and a null slot leaves the action unconnected for the
// caller to connect itself, as Exit does.
QAction* MainForm::AddCommand(QMenu* menu, const QString& text, const char* shortcut, void (MainForm::*slot)())
{
    QAction* a = menu->addAction(text);
    if (shortcut && *shortcut)
        a->setShortcut(QKeySequence(shortcut));
    if (slot)
        connect(a, &QAction::triggered, this, slot);
    return a;
}

void MainForm::BuildMenus()
{
    folderMenu_ = menuBar()->addMenu(tr("Fol&der"));
    AddCommand(folderMenu_, tr("&Collapse"), "Ctrl+L", &MainForm::CollapseTree);
    AddCommand(folderMenu_, tr("&Refresh"), "Ctrl+R", &MainForm::RefreshTree);
    AddCommand(folderMenu_, tr("Current &Folder"), "Ctrl+N", &MainForm::ShowCurrentFolder);
    AddCommand(folderMenu_, tr("Create &New Folder"), nullptr, &MainForm::CreateNewFolder);
    folderMenu_->addSeparator();
    QAction* exit = AddCommand(folderMenu_, tr("E&xit"), "Ctrl+Q", nullptr);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    fileMenu_ = menuBar()->addMenu(tr("&File"));
    selectAllAction_ = AddCommand(fileMenu_, tr("Select &All"), "Ctrl+A", &MainForm::SelectAll);
    cancelSelectionAction_ = AddCommand(fileMenu_, tr("&Cancel Selection"), "Ctrl+U", &MainForm::CancelSelection);
    invertAction_ = AddCommand(fileMenu_, tr("&Inverted Selection"), nullptr, &MainForm::InvertSelection);
    fileMenu_->addSeparator();
    removeRowsAction_ = AddCommand(fileMenu_, tr("&Delete"), "Del", &MainForm::RemoveTickedRows);
    deleteFilesAction_ = AddCommand(fileMenu_, tr("Delete &Files"), "Ctrl+X", &MainForm::DeleteTickedFiles);
    fileMenu_->addSeparator();
    AddCommand(fileMenu_, tr("View Import Image in a New Window"), "F6", &MainForm::ViewImportImage);
    AddCommand(fileMenu_, tr("View Export Image in a New Window"), "F7", &MainForm::ViewExportImage);
    fileMenu_->addSeparator();
    // QT_TR_NOOP only marks the texts for translation; tr translates them when the actions are
    // made.
    const char* filters[3] = {QT_TR_NOOP("List All Files"), QT_TR_NOOP("List All Graphics Files"),
                              QT_TR_NOOP("List Graphics Files for Import")};
    for (int i = 0; i < 3; ++i) {
        filterActions_[i] = fileMenu_->addAction(tr(filters[i]));
        filterActions_[i]->setCheckable(true);
        // The index chosen goes to SetListFilter: 0 all files, 1 all graphics files, 2 graphics
        // files for import.
        connect(filterActions_[i], &QAction::triggered, this, [this, i] { SetListFilter(i); });
    }
    fileMenu_->addSeparator();
    AddCommand(fileMenu_, tr("Refresh"), nullptr, &MainForm::RefreshFileList);
    AddCommand(fileMenu_, tr("Slide Show"), nullptr, &MainForm::StartSlideShow);
    connect(fileMenu_, &QMenu::aboutToShow, this, [this] {
        // The check marks are worked out again from the settings each time: ListAllFiles beats
        // ListImportOnly, and when neither is set item 1 is checked.
        const int f = shell_.Settings.ListAllFiles == kTrue ? 0 : shell_.Settings.ListImportOnly == kTrue ? 2 : 1;
        for (int i = 0; i < 3; ++i)
            filterActions_[i]->setChecked(f == i);
    });

    copyMenu_ = menuBar()->addMenu(tr("&Copy"));
    copyAction_ = AddCommand(copyMenu_, tr("&Copy to Clipboard"), "Ctrl+C", &MainForm::CopyToClipboard);
    pasteAction_ = AddCommand(copyMenu_, tr("&Paste from Clipboard"), "Ctrl+V", &MainForm::PasteFromClipboard);
    wholeAction_ = AddCommand(copyMenu_, tr("Copy &Whole Import Image"), "Ctrl+W", &MainForm::CopyWholeImportImage);
    copyMenu_->addSeparator();
    AddCommand(copyMenu_, tr("Capture Screen"), nullptr, &MainForm::ToggleCaptureMode);
    AddCommand(copyMenu_, tr("Capture Entire Screen"), nullptr, &MainForm::CaptureEntireScreen);
    connect(copyMenu_, &QMenu::aboutToShow, this, &MainForm::EnablePaste);

    QMenu* options = menuBar()->addMenu(tr("&Options"));
    AddCommand(options, tr("&Conversion Options"), nullptr, &MainForm::ShowOptions);
    AddCommand(options, tr("&File Associations"), nullptr, &MainForm::ShowFileAssociations);

    // A separator goes where the menu indexes jump: items 3, 4 and 6 get one before 6. Effects
    // item 16 opens ResizeImage; every other item calls EffectMenuItem with its group, index and
    // plain caption.
    auto addEffects = [this](QMenu* menu, const std::string& group) {
        int last = -1;
        for (const auto& item : EffectMenuItems(group)) {
            if (last >= 0 && item.MenuIndex > last + 1)
                menu->addSeparator();
            last = item.MenuIndex;
            QAction* a = menu->addAction(EffectText(item.Caption));
            if (group == "Effects" && item.MenuIndex == 16) {
                connect(a, &QAction::triggered, this, &MainForm::ResizeImage);
                continue;
            }
            const QString g = QString::fromStdString(group);
            const QString caption = QString::fromStdString(PlainCaption(item.Caption));
            const int index = item.MenuIndex;
            connect(a, &QAction::triggered, this, [this, g, index, caption] { EffectMenuItem(g, index, caption); });
        }
    };
    effectsMenu_ = menuBar()->addMenu(tr("Effec&ts"));
    addEffects(effectsMenu_, "Effects");
    effectsMenu_->addSeparator();
    AddCommand(effectsMenu_, tr("Undo"), "Ctrl+Z", &MainForm::UndoStep);
    // Redo answers both Ctrl+Y and Ctrl+Shift+Z.
    AddCommand(effectsMenu_, tr("Redo"), nullptr, &MainForm::RedoStep)
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    filtersMenu_ = menuBar()->addMenu(tr("F&ilters"));
    for (const std::string& group : FilterGroups())
        addEffects(filtersMenu_->addMenu(EffectText(group.c_str())), group);

    convertMenu_ = menuBar()->addMenu(tr("Conver&t"));
    convertActions_ << AddCommand(convertMenu_, tr("Convert &current image"), "F2", &MainForm::ConvertCurrentImage);
    convertActions_ << AddCommand(convertMenu_, tr("Convert &selected files"), "F3", &MainForm::ConvertSelectedFiles);
    convertActions_ << AddCommand(convertMenu_, tr("Convert &all graphics files"), "F4", &MainForm::ConvertAllFiles);
    convertMenu_->addSeparator();
    reloadAction_ = AddCommand(convertMenu_, tr("&Reload"), nullptr, &MainForm::Reload);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    AddCommand(help, tr("&Help"), "F1", &MainForm::ShowHelp);
    AddCommand(help, tr("&Live Update"), nullptr, &MainForm::ShowLiveUpdate);
    AddCommand(help, tr("&About"), nullptr, &MainForm::ShowAbout);

    // Every item but the capture ones ends the capture mode first.
    for (QMenu* menu : {folderMenu_, fileMenu_, options, help})
        connect(menu, &QMenu::triggered, this, [this](QAction*) { EndCaptureMode(); });
}

void MainForm::BuildToolbar()
{
    toolbar_ = addToolBar(tr("Toolbar"));
    toolbar_->setObjectName("ImagetoolStrip");
    toolbar_->setMovable(false);
    // Handlers follow the same order as kToolTips, kToolIcons and kToolFallbacks.
    void (MainForm::*handlers[13])() = {&MainForm::CollapseTree, &MainForm::RefreshTree, &MainForm::CreateNewFolder,
                                     &MainForm::SelectAll, &MainForm::CancelSelection, &MainForm::ToolbarDelete,
                                     &MainForm::CopyToClipboard, &MainForm::PasteFromClipboard, &MainForm::UndoStep,
                                     &MainForm::RedoStep, &MainForm::ShowHelp, &MainForm::ToggleCaptureMode,
                                     &MainForm::StartSlideShow};
    for (int i = 0; i < 13; ++i) {
        QAction* a = toolbar_->addAction(tr(kToolTips[i]));
        a->setObjectName(QString("Imagetool%1").arg(i));
        a->setToolTip(tr(kToolTips[i]));
        // EndCaptureMode is connected before the handler, so it runs first; button 11, Capture
        // Screen, is left out so it can switch the mode itself.
        if (i != 11)
            connect(a, &QAction::triggered, this, &MainForm::EndCaptureMode);
        connect(a, &QAction::triggered, this, handlers[i]);
        toolActions_ << a;
    }
    // Undo and Redo stay off until UndoHistory reports steps through OnButtons.
    toolActions_[8]->setEnabled(false);
    toolActions_[9]->setEnabled(false);
    SetToolbarIcons();
}

void MainForm::PopMenu(const QString& kind)
{
    // The kind is matched case-insensitively; the File menu needs at least one listed row, and an
    // unknown kind opens nothing.
    const QString k = kind.toUpper();
    QMenu* menu = nullptr;
    if (k == "FILE")
        menu = ListedPaths().isEmpty() ? nullptr : fileMenu_;
    else if (k == "TREEVIEWS")
        menu = folderMenu_;
    else if (k == "WPD")
        menu = copyMenu_;
    else if (k == "CONVERT")
        menu = convertMenu_;
    if (menu)
        menu->popup(QCursor::pos());
}

// ---- Accessors ------------------------------------------------------------

QStringList MainForm::ListedPaths() const
{
    return list_->Paths();
}

QStringList MainForm::TickedPaths() const
{
    return list_->TickedPaths();
}

int MainForm::TickedCount() const
{
    // Counts the ticked rows of the model.
    int n = 0;
    for (const FileRow& r : list_->Model().Rows())
        n += r.Ticked ? 1 : 0;
    return n;
}

QString MainForm::CurrentFolder() const
{
    return browser_->CurrentFolder();
}

void MainForm::SetStatusText(const QString& text)
{
    statusMessage_->setText(text);
    // The tooltip shows the whole text when the status bar cuts it short.
    statusMessage_->setToolTip(text);
}

QString MainForm::StatusText() const
{
    return statusMessage_->text();
}

bool MainForm::ListFolder()
{
    const QString folder = CurrentFolder();
    // The filter follows the same rule as the File menu's check marks: ListAllFiles first, then
    // ListImportOnly, else all graphics.
    ListFilter filter = ListFilter::AllGraphics;
    if (shell_.Settings.ListAllFiles == kTrue)
        filter = ListFilter::AllFiles;
    else if (shell_.Settings.ListImportOnly == kTrue)
        filter = ListFilter::ImportOnly;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    bool ok = true;
    // With no current folder the list is emptied and the result stays true; false comes only from
    // a failed SetFolder.
    if (folder.isEmpty())
        list_->Clear();
    else
        ok = list_->SetFolder(folder, FileFilter(filter, shell_.Tables), &error);
    QApplication::restoreOverrideCursor();
    for (QLabel* panel : fileStatus_)
        panel->clear();
    // Panel 0 gets the read error, or the empty-list text when the folder has no matching files.
    if (!ok)
        fileStatus_[0]->setText(tr("Cannot read %1: %2").arg(folder, error));
    else if (list_->Model().rowCount() == 0)
        fileStatus_[0]->setText(QString::fromStdString(EmptyListText(filter)));
    return ok;
}

void MainForm::RebuildFileList()
{
    // Everything tied to the old listing goes: both images, the current file, the crop memory, the
    // labels and the undo steps.
    ListFolder();
    previews_[0]->Component().ClearImage();
    previews_[1]->Component().ClearImage();
    previews_[0]->setToolTip({});
    CurrentFile.clear();
    CurrentViewerFile.clear();
    selectionMade_ = false;
    // -1 in every slot never equals a real selection, so the next crop is always taken.
    std::fill(lastCrop_, lastCrop_ + 4, -1);
    sizeLabel_->setText(tr("Size :"));
    pointerLabel_->clear();
    selectionLabel_->clear();
    undo_->UndoCommand("KILL");
    ImageLoaded = false;
    // Called with 2 here, as everywhere both previews change; after export-only changes it is
    // called with 1.
    MirrorViews(2);
    UpdateSelectionSummary();
}

void MainForm::FolderChangedOnDisk()
{
    // Files written or removed by other programs (or by a conversion into
    // this folder): the rows follow, the ticks and the picture in the
    // previews with its undo steps stay.
    const QStringList ticked = TickedPaths();
    // The ticks and the current file are read before ListFolder replaces the rows.
    const QString current = CurrentFilePath();
    ListFolder();
    FileListModel& model = list_->Model();
    {
        // Signals are blocked while ticking, so one dataChanged over all rows replaces one signal
        // per tick.
        const QSignalBlocker block(&model);
        for (const QString& path : ticked)
            model.SetTicked(model.RowOf(path), true);
    }
    if (!ticked.isEmpty() && model.rowCount() > 0)
        emit model.dataChanged(model.index(0, 0), model.index(model.rowCount() - 1, 0), {Qt::CheckStateRole});
    if (!current.isEmpty())
        list_->SelectPath(current);
    // Panel 2 names the current file again, since ListFolder cleared all panels.
    fileStatus_[2]->setText(current.isEmpty() ? QString() : tr("Current File = %1").arg(QFileInfo(current).fileName()));
    UpdateSelectionSummary();
}

void MainForm::GoToFolder(const QString& folder, const QString& file)
{
    // The tree is only moved when the folder differs; if GoTo refuses, the file is not opened
    // either.
    if (folder != CurrentFolder() && !browser_->GoTo(folder)) {
        SetStatusText(tr("Cannot switch to %1").arg(folder));
        return;
    }
    if (!file.isEmpty() && !list_->SelectPath(file)) {
        // Not listed under the filter (or gone): shown all the same.
        LoadPict(Local(file));
    }
}

void MainForm::AddDroppedPaths(const QStringList& paths)
{
    EndCaptureMode();
    // The list filter only sifts the files inside dropped folders; files dropped one by one are
    // kept whatever their type.
    ListFilter filter = ListFilter::AllGraphics;
    if (shell_.Settings.ListAllFiles == kTrue)
        filter = ListFilter::AllFiles;
    else if (shell_.Settings.ListImportOnly == kTrue)
        filter = ListFilter::ImportOnly;
    const FileFilter accepts(filter, shell_.Tables);
    QStringList files;
    QSet<QString> folders;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // A folder dropped gives its files (not those of its sub-folders).
            const QDir dir(info.absoluteFilePath());
            for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
                if (accepts.Accepts(Local(entry.fileName())))
                    files << entry.absoluteFilePath();
            folders.insert(dir.absolutePath());
        } else if (info.isFile()) {
            files << info.absoluteFilePath();
            folders.insert(info.absolutePath());
        }
    }
    if (files.isEmpty())
        return;
    // The view moves only when every dropped item comes from one folder other than the current
    // one; a drop from several folders adds rows to the current list. The move comes before
    // AddFiles because a folder change rebuilds the list.
    if (folders.size() == 1 && *folders.begin() != CurrentFolder())
        GoToFolder(*folders.begin());
    list_->Model().AddFiles(files);
    // Added files are ticked; a file that has no row (RowOf below 0) is skipped.
    for (const QString& file : files)
        if (const int row = list_->Model().RowOf(file); row >= 0)
            list_->Model().SetTicked(row, true);
    UpdateSelectionSummary();
    RefreshCommandStates();
}

void MainForm::RunHtmlHelp(const QString& topic)
{
    // The window is made on first use and kept; without a help folder every topic fails and the
    // warning is shown.
    if (!help_)
        help_ = new HelpWindow(HelpWindow::FindHelpFolder(), this);
    if (!help_->ShowTopic(topic)) {
        prompts_.Message("The help page " + Local(topic) + " could not be found.", PromptIcon::Warning, PromptButtons::Ok,
                         kPromptTitle);
        return;
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void MainForm::UpdateSelectionSummary()
{
    std::vector<SummaryRow> rows;
    rows.reserve(list_->Model().Rows().size());
    for (const FileRow& r : list_->Model().Rows()) {
        SummaryRow row;
        row.Bytes = r.Bytes;
        row.Ticked = r.Ticked;
        rows.push_back(std::move(row));
    }
    const SummaryTexts texts = Summarise(rows);
    // The total is written only when there are rows, so ListFolder's empty-list text stays in
    // panel 0.
    if (!rows.empty())
        fileStatus_[0]->setText(QString::fromStdString(texts.Total));
    if (texts.Ticked)
        fileStatus_[1]->setText(QString::fromStdString(*texts.Ticked));
    RefreshCommandStates();
}

// ---- Command states --------------------------------------------------------

void MainForm::RefreshCommandStates()
{
    // The inputs are gathered here, DecideCommandStates chooses the states, and each result is
    // copied to its menu item and toolbar button: 3 Select All, 4 Cancel, 5 Delete, 6 Copy, 7
    // Paste, 12 Slide Show.
    CommandInputs in;
    in.Rows = list_->Model().rowCount();
    in.Ticked = TickedCount();
    in.ImageLoaded = ImageLoaded;
    // A pasted picture clears CurrentFile, so it counts as loaded but not as coming from a file.
    in.ImageFromFile = ImageLoaded && !CurrentFile.empty();
    in.ClipboardHasImage = SystemClipboard().HasImage();
    const CommandStates s = DecideCommandStates(in);
    fileMenu_->setEnabled(s.FileMenu);
    selectAllAction_->setEnabled(s.SelectAll);
    cancelSelectionAction_->setEnabled(s.CancelSelection);
    invertAction_->setEnabled(s.InvertSelection);
    removeRowsAction_->setEnabled(s.RemoveRows);
    deleteFilesAction_->setEnabled(s.DeleteFiles);
    toolActions_[3]->setEnabled(s.SelectAll);
    toolActions_[4]->setEnabled(s.CancelSelection);
    toolActions_[5]->setEnabled(s.RemoveRows);
    toolActions_[12]->setEnabled(s.SlideShow);
    copyAction_->setEnabled(s.CopyToClipboard);
    toolActions_[6]->setEnabled(s.CopyToClipboard);
    pasteAction_->setEnabled(s.PasteFromClipboard);
    toolActions_[7]->setEnabled(s.PasteFromClipboard);
    wholeAction_->setEnabled(s.CopyWholeImport);
    reloadButton_->setEnabled(s.ImageCommands);
    reloadAction_->setEnabled(s.ImageCommands);
    effectsMenu_->setEnabled(s.ImageCommands);
    filtersMenu_->setEnabled(s.ImageCommands);
    convertActions_[0]->setEnabled(s.ConvertCurrent);
    convertActions_[1]->setEnabled(s.ConvertSelected);
    convertActions_[2]->setEnabled(s.ConvertAll);
}

void MainForm::SetObjFalse()
{
    ImageLoaded = false;
    RefreshCommandStates();
}

void MainForm::Setvalid(bool valid)
{
    ImageLoaded = valid;
    RefreshCommandStates();
}

void MainForm::EnablePaste()
{
    // Runs when the Copy menu opens, so Paste follows the clipboard as it is at that moment.
    const bool has = SystemClipboard().HasImage();
    pasteAction_->setEnabled(has);
    toolActions_[7]->setEnabled(has);
}

void MainForm::RefreshStatus()
{
    statusOptions_->setText(QString::fromStdString(shell_.PrintNote()));
}

void MainForm::SetToolbarIcons()
{
    for (int i = 0; i < 13; ++i) {
        // A theme icon is preferred; a missing one falls back to the style's standard picture at
        // the same index.
        QIcon icon = QIcon::fromTheme(kToolIcons[i]);
        if (icon.isNull())
            icon = style()->standardIcon(kToolFallbacks[i]);
        toolActions_[i]->setIcon(icon);
    }
}

// ---- Commands --------------------------------------------------------------

void MainForm::CollapseTree()
{
    browser_->Collapse();
    // The list and its status panels are cleared along with the tree.
    list_->Clear();
    for (QLabel* panel : fileStatus_)
        panel->clear();
    RefreshCommandStates();
}

void MainForm::RefreshTree()
{
    // The folder is read before ResetTree rebuilds the tree.
    const QString folder = CurrentFolder();
    browser_->ResetTree();
    if (folder.isEmpty() || !browser_->GoTo(folder)) {
        // The folder went away: its nearest existing parent is shown.
        QString parent = folder;
        // Walks up until a folder exists: "/a/b/c" gone gives "/a/b", then "/a", stopping at "/"
        // at the latest; an empty folder stays empty and nothing is selected.
        while (!parent.isEmpty() && !QFileInfo(parent).isDir() && parent != "/")
            parent = QFileInfo(parent).absolutePath();
        if (!parent.isEmpty())
            browser_->GoTo(parent);
    }
    RebuildFileList();
}

void MainForm::ShowCurrentFolder()
{
    browser_->ScrollToCurrent();
}

void MainForm::CreateNewFolder()
{
    browser_->StartNewFolder();
}

void MainForm::SelectAll()
{
    list_->Model().SetAllTicks(true);
}

void MainForm::CancelSelection()
{
    list_->Model().SetAllTicks(false);
}

void MainForm::InvertSelection()
{
    list_->Model().InvertTicks();
}

void MainForm::RemoveTickedRows()
{
    // If the current file's row is among those removed, the list's current index is cleared.
    const QStringList removed = list_->Model().RemoveTicked();
    if (removed.contains(CurrentFilePath()))
        list_->setCurrentIndex({});
    UpdateSelectionSummary();
}

void MainForm::RemoveListedFile(const QString& path)
{
    // Checked before the removal, while the row is still there.
    const bool current = path == CurrentFilePath();
    if (!list_->Model().RemovePath(path))
        return;
    if (current)
        list_->setCurrentIndex({});
    UpdateSelectionSummary();
}

bool MainForm::TrashFiles(const QStringList& paths)
{
    // A new account may lack the folder the wastebasket lives in.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QStringList stuck;
    for (const QString& path : paths) {
        // Files already gone are skipped; a broken symbolic link still counts as present.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        if (!QFile::moveToTrash(path))
            stuck << path;
    }
    // All failures share one question; on Yes they are removed for good with QFile::remove and the
    // status bar tells the result.
    if (!stuck.isEmpty()) {
        const std::string which = stuck.size() == 1 ? "The file " + Local(QFileInfo(stuck[0]).fileName())
                                                    : std::to_string(stuck.size()) + " files";
        if (prompts_.Message(which + " cannot be moved to the wastebasket (there is none for " + (stuck.size() == 1 ? "it" : "them")
                                 + ").\r\rDelete from your disk for good?",
                             PromptIcon::Warning, PromptButtons::YesNo, kPromptTitle)
            == PromptAnswer::Yes) {
            QStringList failed;
            for (const QString& path : stuck)
                if (!QFile::remove(path))
                    failed << QFileInfo(path).fileName();
            SetStatusText(failed.isEmpty() ? QString("Deleted for good: %1 file(s).").arg(stuck.size())
                                           : "Could not delete: " + failed.join(", "));
        }
    }
    // Rows go only for files that are no longer there.
    FileListModel& model = list_->Model();
    bool kept = false;
    // Rows of files still on disk are unticked, so the following RemoveTickedRows keeps them; the
    // result is true only when every ticked file is gone.
    for (int row = 0; row < model.rowCount(); ++row) {
        const FileRow& r = model.Row(row);
        const QString path = FromLocal(r.Path);
        if (r.Ticked && (QFileInfo::exists(path) || QFileInfo(path).isSymLink())) {
            model.SetTicked(row, false);
            kept = true;
        }
    }
    return !kept;
}

void MainForm::DeleteTickedFiles()
{
    if (TickedCount() == 0)
        return;
    // Nothing happens unless the user answers Yes.
    if (prompts_.Message(QT_TRANSLATE_NOOP("Messages", "Move the files selected to the Trash?"), PromptIcon::Warning, PromptButtons::YesNo, kPromptTitle)
        != PromptAnswer::Yes)
        return;
    TrashFiles(TickedPaths());
    RemoveTickedRows();
}

void MainForm::ToolbarDelete()
{
    const int ticked = TickedCount();
    if (ticked == 0)
        return;
    // One ticked file gives "file" and "file has"; two or more give "files" and "files have".
    const bool one = ticked < 2;
    const std::string word = one ? "file" : "files";
    const std::string second = one ? "file has" : "files have";
    if (prompts_.Message("Do you want to delete the selected " + word + " from your disk?", PromptIcon::Warning,
                         PromptButtons::YesNo, kPromptTitle)
        == PromptAnswer::Yes) {
        // The message that the files are gone comes only when all of them went.
        const bool allGone = TrashFiles(TickedPaths());
        RemoveTickedRows();
        if (allGone)
            prompts_.Message("The selected " + second + " been deleted from your disk.", PromptIcon::Information,
                             PromptButtons::Ok, kPromptTitle);
        return;
    }
    // On No the rows still leave the list while the files stay on disk, and the message says so.
    RemoveTickedRows();
    prompts_.Message("The selected " + second + " been deleted from above File List.", PromptIcon::Information,
                     PromptButtons::Ok, kPromptTitle);
}

void MainForm::SetListFilter(int filter)
{
    shell_.SetListFilter(ListFilter(filter));
    // Only ListAllFiles is written here; filter 1 and 2 both store false.
    shell_.Settings.ListAllFiles = filter == 0 ? kTrue : kFalse;
    for (int i = 0; i < 3; ++i)
        filterActions_[i]->setChecked(i == filter);
    RebuildFileList();
}

void MainForm::RefreshFileList()
{
    // RebuildFileList clears the current file, so its path is kept to select it again.
    const QString current = CurrentFilePath();
    RebuildFileList();
    if (!current.isEmpty())
        list_->SelectPath(current);
}

void MainForm::ShowPreviewSize()
{
    const TImageComponent& c = previews_[0]->Component();
    sizeLabel_->setText(tr("Size : %1 x %2").arg(c.ImageWidth()).arg(c.ImageHeight()));
    previews_[1]->setToolTip({});
}

void MainForm::CopyToClipboard()
{
    TImageComponent& exportImage = previews_[1]->Component();
    // The crop handler detaches its scratch board the same way; this clears the port before the
    // copy.
    exportImage.Clipboard = nullptr;
    if (!exportImage.CopyToClipboard()) {
        SetStatusText(QString::fromStdString(exportImage.ErrorText()));
        return;
    }
    SetStatusText(tr("The export image is on the clipboard."));
    EnablePaste();
}

void MainForm::PasteFromClipboard()
{
    if (!SystemClipboard().HasImage()) {
        EnablePaste();
        return;
    }
    // The picture is saved as an undo step before the paste replaces it.
    undo_->UndoCommand("SAVE");
    TImageComponent& import = previews_[0]->Component();
    import.ClearSelection();
    if (!import.PasteFromClipboard()) {
        SetStatusText(QString::fromStdString(import.ErrorText()));
        return;
    }
    // Both previews show the pasted picture, and the file identity is dropped so Reload and
    // converting the current image no longer point at a file.
    previews_[1]->Component().SetBitmap(import.Bitmap());
    for (TImageComponentWidget* p : previews_)
        p->setFitMode(TFitMode::ShrinkToFit);
    undo_->MarkChanged();
    MirrorViews(2);
    CurrentViewerFile.clear();
    CurrentFile.clear();
    selectionMade_ = false;
    std::fill(lastCrop_, lastCrop_ + 4, -1);
    list_->setCurrentIndex({});
    fileStatus_[2]->setText(tr("Current File = (pasted picture)"));
    ShowPreviewSize();
    SetStatusText({});
    Setvalid(true);
}

void MainForm::CopyWholeImportImage()
{
    TImageComponent& import = previews_[0]->Component();
    // Width 0 means no import image is loaded.
    if (import.ImageWidth() == 0)
        return;
    undo_->UndoCommand("SAVE");
    import.ClearSelection();
    previews_[1]->Component().SetBitmap(import.Bitmap());
    previews_[1]->setFitMode(TFitMode::ShrinkToFit);
    undo_->MarkChanged();
    std::fill(lastCrop_, lastCrop_ + 4, -1);
    selectionLabel_->clear();
    MirrorViews(1);
    ShowPreviewSize();
    RefreshCommandStates();
}

void MainForm::UndoStep()
{
    // Only when there are at least two undo positions or unsaved changes; the current picture is
    // saved as a step before stepping back.
    if (undo_->UndoPosition >= 2 || undo_->ImageDirty) {
        undo_->UndoCommand("SAVE");
        undo_->UndoCommand("UNDO");
    }
}

void MainForm::RedoStep()
{
    undo_->UndoCommand("REDO");
}

void MainForm::ShowHelp()
{
    RunHtmlHelp("2-1.htm");
}

void MainForm::ShowAbout()
{
    ConverterSplash splash(shell_.Values, this);
    splash.exec();
}

void MainForm::ShowOptions()
{
    ShowConversionOptions(false);
}

// ---- Start-up --------------------------------------------------------------

QString MainForm::WindowSettingsPath() const
{
    return FromLocal(shell_.ConfigFile(kWindowSettingsName));
}

bool MainForm::AskDefaultEffect() const
{
    // The question is asked until the user turns it off: a missing key reads as true.
    return QSettings(WindowSettingsPath(), QSettings::IniFormat).value(kAskDefaultEffectKey, true).toBool();
}

void MainForm::SetAskDefaultEffect(bool ask)
{
    QSettings(WindowSettingsPath(), QSettings::IniFormat).setValue(kAskDefaultEffectKey, ask);
}

void MainForm::LoadPathHistory()
{
    PathHistory& history = browser_->History();
    history.Clear();
    // Folders from the settings file are recorded first, then the history file is loaded, then the
    // box is filled.
    for (const StoredFolder& f : shell_.File.ReadFolderList())
        if (!f.Text.empty())
            history.Record(f.Text, f.ImageIndex);
    if (auto bytes = ReadWholeFile(shell_.ConfigFile(kHistoryFileName)))
        history.Load(*bytes);
    browser_->ShowHistory();
}

void MainForm::SavePathHistory()
{
    const std::string path = shell_.ConfigFile(kHistoryFileName);
    const auto old = ReadWholeFile(path);
    // The old file's bytes go into Save with the new history; a missing file counts as empty.
    WriteWholeFile(path, browser_->History().Save(old ? *old : std::vector<uint8_t>{}));
}

bool MainForm::Start(bool handoverPending)
{
    // 6.
    shell_.StartupFlag = true;
    shell_.HandoverPending = handoverPending;
    SetObjFalse();
    shell_.Values.DesktopFolder = Local(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    shell_.Values.DocumentsFolder = Local(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // 8. The window scales with the screen, so no question about its
    // resolution is asked.
    // 9. The splash stays a moment over the window (a click closes it).
    auto* splash = new ConverterSplash(shell_.Values);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the splash paint before the long start-up work.
    QApplication::processEvents();
    // 11.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size the window has when it is not maximised; move() places
        // the frame, so the title bar stays on the screen.
        const QRect area = screen->availableGeometry();
        // 375 twips are 25 pixels, so 1080 available pixels give a height of 1055; it is never
        // below 200.
        resize(area.width(), std::max(200, area.height() - kBottomMarginTwips / kTwipsPerPixel));
        move(area.topLeft());
    }
    auto widths = ColumnWidths(width());
    // The tree's width as the user left it.
    const int kept = QSettings(WindowSettingsPath(), QSettings::IniFormat).value(kTreeWidthKey, 0).toInt();
    // A stored width is used only between TreeMin and the width minus RightMin; 0, the default,
    // falls back to ColumnWidths.
    if (kept >= PaneLimits::TreeMin && kept <= width() - PaneLimits::RightMin)
        widths = {kept, width() - kept};
    frame_->setSizes({widths[0], widths[1]});
    {
        const QSettings window(WindowSettingsPath(), QSettings::IniFormat);
        if (window.value(kExifColumnsKey, false).toBool())
            list_->SetExifColumnsShown(true);
        const int column = window.value(kSortColumnKey, -1).toInt();
        // The stored column is used only if the model still has it; any order but the descending
        // value sorts ascending.
        if (column >= 0 && column < list_->Model().columnCount())
            list_->sortByColumn(column, window.value(kSortOrderKey, 0).toInt() == int(Qt::DescendingOrder)
                                            ? Qt::DescendingOrder
                                            : Qt::AscendingOrder);
    }
    // Before the central widget has a height, 600 is used instead of the window height less 120.
    const auto heights = ColumnHeights(centralWidget()->height() > 0 ? height() - 120 : 600, fileBar_->height());
    rightColumn_->setSizes({heights[0], heights[1], heights[2], heights[3]});
    browser_->ResetTree();
    sizeLabel_->setText(tr("Size :"));
    pointerLabel_->clear();
    // 12.
    shell_.LoadFormatTables();
    InstallExtendedReader();
    // The undo history is cleared in start-up mode; Startup is set back to false near the end.
    undo_->Startup = true;
    undo_->UndoCommand("KILL");
    LoadPathHistory();
    // 13. Loading the settings goes to the start folder.
    shell_.Getdefault(true);
    settingsLoaded_ = true;
    // The start folder from the settings is tried first, then the pictures folder; a failure
    // leaves the folder empty and the next try runs.
    if (CurrentFolder().isEmpty())
        GoToFolder(FromLocal(shell_.StartFolder()));
    if (CurrentFolder().isEmpty())
        GoToFolder(FromLocal(shell_.Values.PicturesFolder));
    RefreshStatus();
    // 14.
    RefreshCommandStates();
    // 15.
    QApplication::restoreOverrideCursor();
    // The window manager fits the maximised frame, title bar included, into
    // the work area.
    showMaximized();
    // The keyboard starts in the file list, where the files are ticked.
    list_->setFocus();
    splash->raise();
    // The splash closes itself after 1.5 seconds and deletes itself through WA_DeleteOnClose.
    QTimer::singleShot(kSplashMilliseconds, splash, &QWidget::close);
    if (!shell_.KeptAsideSettings.empty())
        prompts_.Message("The settings file could not be read. It was kept as " + shell_.KeptAsideSettings
                             + " and the default settings are used.",
                         PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
    // 16.
    RunFirstRunDialogs();
    // 17.
    shell_.StartupFlag = false;
    undo_->Startup = false;
    shell_.SaveGefault00();
    WatchHandover();
    // A second start may have left a hand-over before this window was ready; it is handled now
    // rather than on the next mouse move.
    if (shell_.HandoverPending || FileExists(shell_.CacheFile(kHandoverFileName)))
        PointerMoved();
    return true;
}

void MainForm::PointerMoved()
{
    // DispExpFile gives a file handed over by a second start; its folder is opened and the file
    // selected.
    if (auto path = shell_.DispExpFile()) {
        const QFileInfo info(FromLocal(*path));
        GoToFolder(info.absolutePath(), info.absoluteFilePath());
    }
    if (shell_.RaiseRequested) {
        // A second start handed over: this window comes to the front.
        shell_.RaiseRequested = false;
        // A minimised window is restored first, since raising it alone would leave it minimised.
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    }
}

void MainForm::WatchHandover()
{
    // A second start writes the hand-over file while this copy may sit
    // untouched; the file is picked up the moment it appears.
    auto* watcher = new QFileSystemWatcher(this);
    // The whole cache folder is watched, so every change in it checks for the hand-over file.
    watcher->addPath(FromLocal(shell_.Values.CacheFolder));
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (FileExists(shell_.CacheFile(kHandoverFileName)))
            PointerMoved();
    });
}

void MainForm::ShowLoadFailure(const std::string& reason)
{
    SetStatusText(QString::fromLocal8Bit(reason.c_str()));
}

bool MainForm::LoadPict(const std::string& path)
{
    // The old state is cleared before loading, so a failed load leaves both previews empty and no
    // crop remembered.
    CurrentFile = path;
    CurrentViewerFile = path;
    selectionMade_ = false;
    std::fill(lastCrop_, lastCrop_ + 4, -1);
    previews_[0]->setToolTip({});
    previews_[0]->Component().LoadDisplayMode = 1;
    previews_[0]->Component().ClearImage();
    previews_[1]->Component().ClearImage();
    pointerLabel_->clear();
    selectionLabel_->clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = previews_[0]->Component().LoadFromFile(path);
    QApplication::restoreOverrideCursor();
    if (ok) {
        // The export preview gets the same bitmap and metadata to work on.
        previews_[1]->Component().Metadata = previews_[0]->Component().Metadata;
        previews_[1]->Component().SetBitmap(previews_[0]->Component().Bitmap());
        for (TImageComponentWidget* p : previews_)
            p->setFitMode(TFitMode::ShrinkToFit);
        ShowPreviewSize();
        SetStatusText({});
    } else {
        sizeLabel_->setText(tr("Size :"));
        std::string reason = previews_[0]->Component().ErrorText();
        if (reason.empty())
            reason = "the file cannot be read";
        // The message starts with the name after the last '/': "/p/a.bmp" gives "a.bmp: the file
        // cannot be read" when the component gives no reason.
        ShowLoadFailure(FromLocal(path).section('/', -1).toStdString() + ": " + reason);
    }
    Setvalid(ok);
    MirrorViews(2);
    // The undo history starts again with the new picture, and ImageDirty follows whether the load
    // worked.
    undo_->UndoCommand("KILL");
    undo_->ImageDirty = ok;
    return ok;
}

void MainForm::Reload()
{
    // A file still on disk is read again; otherwise the import image is copied to the export one
    // again as an undo step.
    if (!CurrentFile.empty() && FileExists(CurrentFile)) {
        LoadPict(CurrentFile);
        return;
    }
    TImageComponent& import = previews_[0]->Component();
    if (import.ImageWidth() == 0)
        return;
    undo_->UndoCommand("SAVE");
    import.ClearSelection();
    previews_[1]->Component().SetBitmap(import.Bitmap());
    previews_[1]->setFitMode(TFitMode::ShrinkToFit);
    undo_->MarkChanged();
    MirrorViews(1);
}

void MainForm::ShowConversionOptions(bool forConversion)
{
    EndCaptureMode();
    // The dialog is made once, connected once and reused; its context is filled again for each
    // showing.
    if (!dialog_) {
        dialog_ = new Dialog1(shell_, prompts_, this);
        connect(dialog_, &Dialog1::TransparentRequested, this, &MainForm::PickTransparentColour);
        connect(dialog_, &Dialog1::SlideShowRequested, this, &MainForm::SlideShowOptions);
    }
    OptionsContext context;
    context.ForConversion = forConversion;
    context.ImageLoaded = ImageLoaded;
    context.SelectedFile = CurrentFile;
    if (const QStringList ticked = TickedPaths(); !ticked.isEmpty())
        context.FirstTicked = ticked.front().toLocal8Bit().toStdString();
    context.ListHasItems = list_->Model().rowCount() > 0;
    context.TickedCount = TickedCount();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        context.ScreenLimit = std::max(screen->size().width(), screen->size().height());
    dialog_->TickedCount = TickedCount();
    dialog_->BrowsedFolder = CurrentFolder();
    dialog_->ListChanged = false;
    dialog_->Prepare(context);
    const int result = dialog_->exec();
    RefreshStatus();
    // The dialog may change the list settings; the list is then rebuilt.
    if (dialog_->ListChanged)
        RebuildFileList();
    // The conversion starts only when accepted, opened for a conversion and ConvertNowVisible is
    // set.
    if (result == QDialog::Accepted && forConversion && shell_.Options.ConvertNowVisible)
        StartConversion();
}

void MainForm::FolderChanged(const QString& folder)
{
    if (shell_.Settings.UseLastFolder == kTrue) {
        // The input folder follows only when UseLastFolder is on and MakeFolderField accepts the
        // path.
        if (auto field = MakeFolderField(Local(folder)))
            shell_.Settings.InputFolder = *field;
    }
    setWindowTitle(QString::fromStdString(shell_.Values.ProductName + shell_.Values.VersionText));
    // A message about the last folder's files is stale in this one.
    SetStatusText({});
    RebuildFileList();
}

void MainForm::CurrentRowChanged(const QString& path)
{
    EndCaptureMode();
    if (path.isEmpty())
        return;
    previews_[0]->Component().ClearSelection();
    fileStatus_[2]->setText(tr("Current File = %1").arg(QFileInfo(path).fileName()));
    // The same file is not loaded twice, so its edits stay when its row becomes current again.
    if (Local(path) != CurrentFile)
        LoadPict(Local(path));
}

bool MainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && !shell_.StartupFlag) {
        // Only widgets of this window count, not the help window or dialogs; the event is always
        // passed on.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == this)
            PointerMoved();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!shell_.StartupFlag)
        PointerMoved();
}

void MainForm::dragEnterEvent(QDragEnterEvent* event)
{
    // The drag is accepted when any URL is a local file or folder.
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
}

void MainForm::dropEvent(QDropEvent* event)
{
    // Only the first usable local item is acted on: a folder is opened, a file opens its folder
    // and is selected, a missing path is skipped.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir())
            GoToFolder(info.absoluteFilePath());
        else if (info.exists())
            GoToFolder(info.absolutePath(), info.absoluteFilePath());
        else
            continue;
        event->acceptProposedAction();
        activateWindow();
        return;
    }
}

void MainForm::closeEvent(QCloseEvent* event)
{
    // exited_ keeps a second close from saving again, and settingsLoaded_ keeps a window closed
    // before Start loaded the settings from writing over them.
    if (!exited_ && settingsLoaded_) {
        exited_ = true;
        SavePathHistory();
        // The tree width is stored only when the tree is showing, so a zero width never becomes
        // the kept layout.
        if (!frame_->sizes().isEmpty() && frame_->sizes()[0] > 0)
            QSettings(WindowSettingsPath(), QSettings::IniFormat).setValue(kTreeWidthKey, frame_->sizes()[0]);
        // The list's optional columns and its order, as the user left them.
        QSettings window(WindowSettingsPath(), QSettings::IniFormat);
        window.setValue(kExifColumnsKey, !list_->isColumnHidden(int(FileColumn::Taken)));
        window.setValue(kSortColumnKey, list_->header()->sortIndicatorSection());
        window.setValue(kSortOrderKey, int(list_->header()->sortIndicatorOrder()));
        shell_.Exit();
        if (help_)
            help_->close();
    }
    // The close is always accepted.
    event->accept();
}

} // namespace vt::converter
