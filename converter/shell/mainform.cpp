#include "mainform.h"

#include "commands.h"
#include "commandstate.h"
#include "splash.h"
#include "startup.h"

#include "converter/conversion/dialog1.h"
#include "converter/conversion/imagewidget.h"
#include "converter/shell/files.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace vt::converter {

namespace {

constexpr int kTwipsPerPixel = 15;
// The window leaves room for the task bar: 375 twips.
constexpr int kBottomMarginTwips = 375;

const char* kToolTips[13] = {"Collapse", "Refresh", "Create New Folder", "Select All", "Cancel Selection",
                             "Delete", "Copy to Clipboard", "Paste from Clipboard", "Undo", "Redo",
                             "Help", "Capture Screen", "Slide Show"};

} // namespace

MainForm::MainForm(const std::string& programFolder, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), shell_(programFolder), prompts_(prompts), programFolder_(programFolder)
{
    setObjectName("MainForm");
    setWindowTitle(QString::fromStdString(shell_.Values.ProductName + shell_.Values.VersionText));
    BuildPanels();
    BuildMenus();
    BuildToolbar();
    undo_ = std::make_unique<UndoHistory>(programFolder, previews_[1]->Component());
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
    progress_.OnBusy = undo_->OnBusy;
    shell_.OnBrowse = [this](const std::string& folder) { GoToFolder(QString::fromLocal8Bit(folder.c_str())); };
    qApp->installEventFilter(this);
}

MainForm::~MainForm()
{
    qApp->removeEventFilter(this);
}

void MainForm::NotAvailableYet(const std::string& command)
{
    prompts_.Message("\"" + command + "\" is not available in this version of Velotrope yet.", PromptIcon::Information,
                     PromptButtons::Ok, kPromptTitle);
}

void MainForm::BuildPanels()
{
    frame_ = new QSplitter(Qt::Horizontal);
    frame_->setObjectName("FrameS");
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* tree = new QTreeView;
    tree->setObjectName("TreeViewS");
    auto* path = new QComboBox;
    path->setObjectName("ImageComboPath");
    path->setEditable(true);
    leftLayout->addWidget(tree);
    leftLayout->addWidget(path);
    frame_->addWidget(left);

    rightColumn_ = new QSplitter(Qt::Vertical);
    auto* list = new QTreeWidget;
    list->setObjectName("ListViewFile");
    rightColumn_->addWidget(list);
    previews_[0] = new TImageComponentWidget(0);
    previews_[0]->setObjectName("FrameWpd0");
    rightColumn_->addWidget(previews_[0]);
    fileBar_ = new QWidget;
    fileBar_->setObjectName("Frametofile1");
    auto* barLayout = new QHBoxLayout(fileBar_);
    sizeLabel_ = new QLabel("Size :");
    pointerLabel_ = new QLabel;
    selectionLabel_ = new QLabel;
    convertButton_ = new QPushButton("Convert");
    reloadButton_ = new QPushButton("Reload");
    barLayout->addWidget(sizeLabel_);
    barLayout->addWidget(pointerLabel_);
    barLayout->addWidget(selectionLabel_);
    barLayout->addStretch();
    barLayout->addWidget(convertButton_);
    barLayout->addWidget(reloadButton_);
    rightColumn_->addWidget(fileBar_);
    previews_[1] = new TImageComponentWidget(1);
    previews_[1]->setObjectName("FrameWpd1");
    rightColumn_->addWidget(previews_[1]);
    frame_->addWidget(rightColumn_);
    frame_->setStretchFactor(1, 1);
    setCentralWidget(frame_);

    statusMessage_ = new QLabel;
    statusMessage_->setObjectName("StatusBarSico0");
    statusOptions_ = new QLabel;
    statusOptions_->setObjectName("StatusBarSico1");
    statusBar()->addWidget(statusMessage_, 0);
    statusBar()->addWidget(statusOptions_, 1);
    for (int i = 0; i < 2; ++i) {
        progressBars_[i] = new QProgressBar;
        progressBars_[i]->setObjectName(QString("ProgressBarS%1").arg(i));
        progressBars_[i]->hide();
    }
    statusBar()->addPermanentWidget(progressBars_[1]);
    QProgressBar* work = progressBars_[1];
    progress_.OnBar = [work](bool visible, int rows) {
        work->setRange(0, std::max(0, rows));
        work->setValue(0);
        work->setVisible(visible);
    };
    progress_.OnStep = [work](int row) { work->setValue(row); };

    connect(reloadButton_, &QPushButton::clicked, this, &MainForm::Reload);
    connect(convertButton_, &QPushButton::clicked, this, [this] { ShowConversionOptions(true); });
    for (TImageComponentWidget* preview : previews_) {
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
            if (!c.HasSelection() || c.SelectionRight() - c.SelectionLeft() < 3 || c.SelectionBottom() - c.SelectionTop() < 3)
                return;
            if (!c.CopySelection())
                return;
            undo_->UndoCommand("SAVE");
            if (previews_[1]->Component().PasteFromClipboard())
                undo_->MarkChanged();
            selectionMade_ = true;
            MirrorViews(1);
            RefreshCommandStates();
        });
        connect(preview, &TImageComponentWidget::DoubleClick, this, [this](int index) {
            if (index == 0)
                ViewImportImage();
            else
                ViewExportImage();
        });
        connect(preview, &TImageComponentWidget::ContextClick, this, [this](int index) {
            if (index == 1)
                PopMenu("WPD");
        });
    }
}

QAction* MainForm::AddCommand(QMenu* menu, const char* text, const char* shortcut, void (MainForm::*slot)())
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
    folderMenu_ = menuBar()->addMenu("Fol&der");
    AddCommand(folderMenu_, "&Collapse", "Ctrl+L", &MainForm::CollapseTree);
    AddCommand(folderMenu_, "&Refresh", "Ctrl+R", &MainForm::RefreshTree);
    AddCommand(folderMenu_, "Current &Folder", "Ctrl+N", &MainForm::ShowCurrentFolder);
    AddCommand(folderMenu_, "Create &New Folder", nullptr, &MainForm::CreateNewFolder);
    folderMenu_->addSeparator();
    QAction* exit = AddCommand(folderMenu_, "E&xit", "Ctrl+Q", nullptr);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    fileMenu_ = menuBar()->addMenu("&File");
    selectAllAction_ = AddCommand(fileMenu_, "Select &All", "Ctrl+A", &MainForm::SelectAll);
    cancelSelectionAction_ = AddCommand(fileMenu_, "&Cancel Selection", "Ctrl+U", &MainForm::CancelSelection);
    invertAction_ = AddCommand(fileMenu_, "&Inverted Selection", nullptr, &MainForm::InvertSelection);
    fileMenu_->addSeparator();
    removeRowsAction_ = AddCommand(fileMenu_, "&Delete", "Del", &MainForm::RemoveTickedRows);
    deleteFilesAction_ = AddCommand(fileMenu_, "Delete &Files", "Ctrl+X", &MainForm::DeleteTickedFiles);
    fileMenu_->addSeparator();
    AddCommand(fileMenu_, "View Import Image in a New Window", "F6", &MainForm::ViewImportImage);
    AddCommand(fileMenu_, "View Export Image in a New Window", "F7", &MainForm::ViewExportImage);
    fileMenu_->addSeparator();
    const char* filters[3] = {"List All Files", "List All Graphics Files", "List Graphics Files for Import"};
    for (int i = 0; i < 3; ++i) {
        filterActions_[i] = fileMenu_->addAction(filters[i]);
        filterActions_[i]->setCheckable(true);
        connect(filterActions_[i], &QAction::triggered, this, [this, i] { SetListFilter(i); });
    }
    fileMenu_->addSeparator();
    AddCommand(fileMenu_, "Refresh", nullptr, &MainForm::RefreshFileList);
    AddCommand(fileMenu_, "Slide Show", nullptr, &MainForm::StartSlideShow);
    connect(fileMenu_, &QMenu::aboutToShow, this, [this] {
        const ListFilter f = shell_.Options.Filter;
        for (int i = 0; i < 3; ++i)
            filterActions_[i]->setChecked(int(f) == i);
    });

    copyMenu_ = menuBar()->addMenu("&Copy");
    copyAction_ = AddCommand(copyMenu_, "&Copy to Clipboard", "Ctrl+C", &MainForm::CopyToClipboard);
    pasteAction_ = AddCommand(copyMenu_, "&Paste from Clipboard", "Ctrl+V", &MainForm::PasteFromClipboard);
    wholeAction_ = AddCommand(copyMenu_, "Copy &Whole Import Image", "Ctrl+W", &MainForm::CopyWholeImportImage);
    copyMenu_->addSeparator();
    AddCommand(copyMenu_, "Capture Screen", nullptr, &MainForm::ToggleCaptureMode);
    AddCommand(copyMenu_, "Capture Entire Screen", nullptr, &MainForm::CaptureEntireScreen);
    connect(copyMenu_, &QMenu::aboutToShow, this, &MainForm::EnablePaste);

    QMenu* options = menuBar()->addMenu("&Options");
    AddCommand(options, "&Conversion Options", nullptr, &MainForm::ShowOptions);
    AddCommand(options, "&File Associations", nullptr, &MainForm::ShowFileAssociations);

    auto addEffects = [this](QMenu* menu, const std::string& group) {
        int last = -1;
        for (const auto& item : EffectMenuItems(group)) {
            if (last >= 0 && item.MenuIndex > last + 1)
                menu->addSeparator();
            last = item.MenuIndex;
            QAction* a = menu->addAction(item.Caption);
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
    effectsMenu_ = menuBar()->addMenu("Effec&ts");
    addEffects(effectsMenu_, "Effects");
    effectsMenu_->addSeparator();
    AddCommand(effectsMenu_, "Undo", "Ctrl+Z", &MainForm::UndoStep);
    AddCommand(effectsMenu_, "Redo", nullptr, &MainForm::RedoStep);
    filtersMenu_ = menuBar()->addMenu("F&ilters");
    for (const std::string& group : FilterGroups())
        addEffects(filtersMenu_->addMenu(QString::fromStdString(group)), group);

    convertMenu_ = menuBar()->addMenu("Conver&t");
    convertActions_ << AddCommand(convertMenu_, "Convert &current image", "F2", &MainForm::ConvertCurrentImage);
    convertActions_ << AddCommand(convertMenu_, "Convert &selected files", "F3", &MainForm::ConvertSelectedFiles);
    convertActions_ << AddCommand(convertMenu_, "Convert &all graphics files", "F4", &MainForm::ConvertAllFiles);
    convertMenu_->addSeparator();
    reloadAction_ = AddCommand(convertMenu_, "&Reload", nullptr, &MainForm::Reload);

    QMenu* help = menuBar()->addMenu("&Help");
    AddCommand(help, "&Help", "F1", &MainForm::ShowHelp);
    AddCommand(help, "&Live Update", nullptr, &MainForm::ShowLiveUpdate);
    AddCommand(help, "&About", nullptr, &MainForm::ShowAbout);

    // Every item but the capture ones ends the capture mode first.
    for (QMenu* menu : {folderMenu_, fileMenu_, options, help})
        connect(menu, &QMenu::triggered, this, [this](QAction*) { EndCaptureMode(); });
}

void MainForm::BuildToolbar()
{
    toolbar_ = addToolBar("Toolbar");
    toolbar_->setObjectName("ImagetoolStrip");
    toolbar_->setMovable(false);
    void (MainForm::*handlers[13])() = {&MainForm::CollapseTree, &MainForm::RefreshTree, &MainForm::CreateNewFolder,
                                     &MainForm::SelectAll, &MainForm::CancelSelection, &MainForm::ToolbarDelete,
                                     &MainForm::CopyToClipboard, &MainForm::PasteFromClipboard, &MainForm::UndoStep,
                                     &MainForm::RedoStep, &MainForm::ShowHelp, &MainForm::ToggleCaptureMode,
                                     &MainForm::StartSlideShow};
    for (int i = 0; i < 13; ++i) {
        QAction* a = toolbar_->addAction(kToolTips[i]);
        a->setObjectName(QString("Imagetool%1").arg(i));
        a->setToolTip(kToolTips[i]);
        if (i != 11)
            connect(a, &QAction::triggered, this, &MainForm::EndCaptureMode);
        connect(a, &QAction::triggered, this, handlers[i]);
        toolActions_ << a;
    }
    toolActions_[8]->setEnabled(false);
    toolActions_[9]->setEnabled(false);
}

void MainForm::PopMenu(const QString& kind)
{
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
    return {};
}

QStringList MainForm::TickedPaths() const
{
    return {};
}

int MainForm::TickedCount() const
{
    return int(TickedPaths().size());
}

QString MainForm::CurrentFolder() const
{
    return QString::fromLocal8Bit(shell_.StartFolder().c_str());
}

void MainForm::SetStatusText(const QString& text)
{
    statusMessage_->setText(text);
}

QString MainForm::StatusText() const
{
    return statusMessage_->text();
}

void MainForm::RebuildFileList() {}

void MainForm::GoToFolder(const QString&, const QString&) {}

void MainForm::RunHtmlHelp(const QString&) {}

// ---- Command states --------------------------------------------------------

void MainForm::RefreshCommandStates()
{
    CommandInputs in;
    in.Rows = int(ListedPaths().size());
    in.Ticked = TickedCount();
    in.ImageLoaded = ImageLoaded;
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
    const bool has = SystemClipboard().HasImage();
    pasteAction_->setEnabled(has);
    toolActions_[7]->setEnabled(has);
}

void MainForm::RefreshStatus()
{
    statusOptions_->setText(QString::fromStdString(shell_.PrintNote()));
}

// ---- Commands --------------------------------------------------------------

void MainForm::CollapseTree() {}
void MainForm::RefreshTree() {}
void MainForm::ShowCurrentFolder() {}
void MainForm::CreateNewFolder() {}
void MainForm::SelectAll() {}
void MainForm::CancelSelection() {}
void MainForm::InvertSelection() {}
void MainForm::RemoveTickedRows() {}
void MainForm::DeleteTickedFiles() {}
void MainForm::ToolbarDelete() {}

void MainForm::SetListFilter(int filter)
{
    shell_.SetListFilter(ListFilter(filter));
    shell_.Settings.ListAllFiles = filter == 0 ? kTrue : kFalse;
    RebuildFileList();
}

void MainForm::RefreshFileList()
{
    RebuildFileList();
}

void MainForm::CopyToClipboard()
{
    previews_[1]->Component().Clipboard = nullptr;
    previews_[1]->Component().CopyToClipboard();
    EnablePaste();
}

void MainForm::PasteFromClipboard()
{
    if (!SystemClipboard().HasImage())
        return;
    undo_->UndoCommand("SAVE");
    previews_[0]->Component().ClearSelection();
    if (!previews_[0]->Component().PasteFromClipboard())
        return;
    previews_[1]->Component().PasteFromClipboard();
    undo_->MarkChanged();
    MirrorViews(2);
    CurrentViewerFile.clear();
    CurrentFile.clear();
    const TImageComponent& c = previews_[0]->Component();
    sizeLabel_->setText(QString("Size : %1 x %2").arg(c.ImageWidth()).arg(c.ImageHeight()));
    Setvalid(true);
}

void MainForm::CopyWholeImportImage()
{
    undo_->UndoCommand("SAVE");
    TImageComponent& import = previews_[0]->Component();
    import.ClearSelection();
    previews_[1]->Component().SetBitmap(import.Bitmap());
    undo_->MarkChanged();
    MirrorViews(1);
    sizeLabel_->setText(QString("Size : %1 x %2").arg(import.ImageWidth()).arg(import.ImageHeight()));
    RefreshCommandStates();
}

void MainForm::UndoStep()
{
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

bool MainForm::Start(bool handoverPending)
{
    // 6.
    shell_.StartupFlag = true;
    shell_.HandoverPending = handoverPending;
    SetObjFalse();
    shell_.Values.DesktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toLocal8Bit().toStdString();
    shell_.Values.DocumentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toLocal8Bit().toStdString();
    // 8. The window scales with the screen, so no question about its
    // resolution is asked.
    // 9.
    ConverterSplash splash(shell_.Values);
    splash.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
    // 11.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        setGeometry(area.left(), area.top(), area.width(), std::max(200, area.height() - kBottomMarginTwips / kTwipsPerPixel));
    }
    sizeLabel_->setText("Size :");
    pointerLabel_->clear();
    // 12.
    shell_.LoadFormatTables();
    undo_->Startup = true;
    undo_->UndoCommand("KILL");
    // 13.
    shell_.Getdefault(true);
    settingsLoaded_ = true;
    RefreshStatus();
    // 14.
    SetObjFalse();
    // 15.
    QApplication::restoreOverrideCursor();
    splash.close();
    show();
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
    if (shell_.HandoverPending)
        PointerMoved();
    return true;
}

void MainForm::PointerMoved()
{
    if (auto path = shell_.DispExpFile())
        LoadPict(*path);
}

void MainForm::ShowLoadFailure(const std::string& reason)
{
    SetStatusText(QString::fromLocal8Bit(reason.c_str()));
}

bool MainForm::LoadPict(const std::string& path)
{
    CurrentFile = path;
    CurrentViewerFile = path;
    selectionMade_ = false;
    previews_[0]->setToolTip({});
    previews_[0]->Component().LoadDisplayMode = 1;
    previews_[0]->Component().ClearImage();
    previews_[1]->Component().ClearImage();
    pointerLabel_->clear();
    selectionLabel_->clear();
    const bool ok = previews_[0]->Component().LoadFromFile(path);
    if (ok) {
        previews_[1]->Component().SetBitmap(previews_[0]->Component().Bitmap());
        const TImageComponent& c = previews_[0]->Component();
        sizeLabel_->setText(QString("Size : %1 x %2").arg(c.ImageWidth()).arg(c.ImageHeight()));
        SetStatusText({});
    } else {
        sizeLabel_->setText("Size :");
        ShowLoadFailure(std::filesystem::path(path).filename().string() + ": "
                        + previews_[0]->Component().ErrorText());
    }
    Setvalid(ok);
    MirrorViews(2);
    undo_->UndoCommand("KILL");
    undo_->ImageDirty = ok;
    return ok;
}

void MainForm::Reload()
{
    if (!CurrentFile.empty() && FileExists(CurrentFile)) {
        LoadPict(CurrentFile);
        return;
    }
    TImageComponent& import = previews_[0]->Component();
    import.ClearSelection();
    previews_[1]->Component().SetBitmap(import.Bitmap());
    MirrorViews(1);
}

void MainForm::ShowConversionOptions(bool forConversion)
{
    if (!dialog_) {
        dialog_ = new Dialog1(shell_, prompts_, this);
        connect(dialog_, &Dialog1::TransparentRequested, this, &MainForm::PickTransparentColour);
        connect(dialog_, &Dialog1::SlideShowRequested, this, &MainForm::SlideShowOptions);
    }
    OptionsContext context;
    context.ForConversion = forConversion;
    context.ImageLoaded = ImageLoaded;
    context.SelectedFile = CurrentFile;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        context.ScreenLimit = std::max(screen->size().width(), screen->size().height());
    dialog_->TickedCount = TickedCount();
    dialog_->BrowsedFolder = CurrentFolder();
    dialog_->Prepare(context);
    const int result = dialog_->exec();
    RefreshStatus();
    if (dialog_->ListChanged)
        RebuildFileList();
    if (result == QDialog::Accepted && forConversion && shell_.Options.ConvertNowVisible)
        StartConversion();
}

bool MainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && !shell_.StartupFlag) {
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

void MainForm::dragEnterEvent(QDragEnterEvent*) {}

void MainForm::dropEvent(QDropEvent*) {}

void MainForm::FolderChanged(const QString&) {}

void MainForm::CurrentRowChanged(const QString&) {}

void MainForm::UpdateSelectionSummary() {}

void MainForm::closeEvent(QCloseEvent* event)
{
    if (!exited_ && settingsLoaded_) {
        exited_ = true;
        shell_.Exit();
    }
    event->accept();
}

} // namespace vt::converter
