#include "mainform.h"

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
constexpr int kNormalDpi = 96;
// The window leaves room for the task bar: 375 twips.
constexpr int kBottomMarginTwips = 375;

const char* kToolTips[13] = {"Collapse", "Refresh", "Create New Folder", "Select All", "Cancel Selection",
                             "Delete", "Copy to Clipboard", "Paste from Clipboard", "Undo", "Redo",
                             "Help", "Capture Screen", "Slide Show"};

std::string SmallFontsQuestion(bool xp)
{
    const std::string cr2 = "\r\r";
    if (xp)
        return "This programme works in the Normal DPI mode(96 DPI) properly, please us the following steps to change your DPI mode:"
            + cr2 + "Control Panel -> Display -> Settings -> Advanced -> General -> Normal size(96 DPI) -> Restart" + cr2
            + "Continue anyway?";
    return "This programme works in the Small Fonts mode properly, please us the following steps to change your font mode:"
        + cr2 + "Control Panel -> Display -> Settings -> Advanced -> General -> Small Fonts" + cr2 + "Continue anyway?";
}

} // namespace

MainForm::MainForm(const std::string& programFolder, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), shell_(programFolder), prompts_(prompts)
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
    shell_.OnBrowse = [](const std::string&) {
        // The folder tree and file list come with the browser.
    };
    qApp->installEventFilter(this);
}

MainForm::~MainForm()
{
    qApp->removeEventFilter(this);
}

void MainForm::BuildPanels()
{
    auto* frame = new QSplitter(Qt::Horizontal);
    frame->setObjectName("FrameS");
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
    frame->addWidget(left);

    auto* right = new QSplitter(Qt::Vertical);
    auto* list = new QTreeWidget;
    list->setObjectName("ListViewFile");
    right->addWidget(list);
    previews_[0] = new TImageComponentWidget(0);
    previews_[0]->setObjectName("FrameWpd0");
    right->addWidget(previews_[0]);
    auto* bar = new QWidget;
    bar->setObjectName("Frametofile1");
    auto* barLayout = new QHBoxLayout(bar);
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
    right->addWidget(bar);
    previews_[1] = new TImageComponentWidget(1);
    previews_[1]->setObjectName("FrameWpd1");
    right->addWidget(previews_[1]);
    frame->addWidget(right);
    frame->setStretchFactor(1, 1);
    setCentralWidget(frame);

    statusOptions_ = new QLabel;
    statusOptions_->setObjectName("StatusBarSico1");
    statusBar()->addWidget(new QLabel, 0);
    statusBar()->addWidget(statusOptions_, 1);
    auto* work = new QProgressBar;
    work->setObjectName("ProgressBarS1");
    work->hide();
    statusBar()->addPermanentWidget(work);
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
            toolActions_[6]->setEnabled(true);
        });
    }
}

void MainForm::BuildMenus()
{
    QMenu* folder = menuBar()->addMenu("Fol&der");
    folder->addAction("&Collapse")->setShortcut(QKeySequence("Ctrl+L"));
    folder->addAction("&Refresh")->setShortcut(QKeySequence("Ctrl+R"));
    folder->addAction("Current &Folder")->setShortcut(QKeySequence("Ctrl+N"));
    folder->addAction("Create &New Folder");
    menuBar()->addMenu("&File");
    QMenu* copy = menuBar()->addMenu("&Copy");
    QAction* copyAction = copy->addAction("&Copy to Clipboard");
    copyAction->setShortcut(QKeySequence("Ctrl+C"));
    copyAction->setEnabled(false);
    pasteAction_ = copy->addAction("&Paste from Clipboard");
    pasteAction_->setShortcut(QKeySequence("Ctrl+V"));
    QAction* whole = copy->addAction("Copy &Whole Import Image");
    whole->setShortcut(QKeySequence("Ctrl+W"));
    whole->setEnabled(false);
    copy->addSeparator();
    copy->addAction("Capture Screen");
    copy->addAction("Capture Entire Screen");
    connect(copy, &QMenu::aboutToShow, this, &MainForm::EnablePaste);
    connect(pasteAction_, &QAction::triggered, this, [this] {
        undo_->UndoCommand("SAVE");
        if (previews_[1]->Component().PasteFromClipboard())
            undo_->MarkChanged();
    });
    connect(whole, &QAction::triggered, this, [this] {
        previews_[0]->Component().ClearSelection();
        previews_[0]->Component().CopyToClipboard();
    });

    QMenu* options = menuBar()->addMenu("&Options");
    connect(options->addAction("&Conversion Options"), &QAction::triggered, this, [this] { ShowConversionOptions(false); });
    options->addAction("&File Associations");

    effectsMenu_ = menuBar()->addMenu("Effec&ts");
    QAction* undoItem = effectsMenu_->addAction("Undo");
    undoItem->setShortcut(QKeySequence("Ctrl+Z"));
    connect(undoItem, &QAction::triggered, this, [this] {
        if (undo_->UndoPosition >= 2 || undo_->ImageDirty) {
            undo_->UndoCommand("SAVE");
            undo_->UndoCommand("UNDO");
        }
    });
    connect(effectsMenu_->addAction("Redo"), &QAction::triggered, this, [this] { undo_->UndoCommand("REDO"); });
    filtersMenu_ = menuBar()->addMenu("F&ilters");

    QMenu* convert = menuBar()->addMenu("Conver&t");
    const char* items[] = {"Convert &current image", "Convert &selected files", "Convert &all graphics files"};
    const char* keys[] = {"F2", "F3", "F4"};
    for (int i = 0; i < 3; ++i) {
        QAction* a = convert->addAction(items[i]);
        a->setShortcut(QKeySequence(keys[i]));
        convertActions_ << a;
    }
    reloadAction_ = convert->addAction("&Reload");
    connect(reloadAction_, &QAction::triggered, this, &MainForm::Reload);

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&Help")->setShortcut(QKeySequence("F1"));
    help->addAction("&Live Update");
    connect(help->addAction("&About"), &QAction::triggered, this, [this] {
        ConverterSplash splash(shell_.Values, this);
        splash.exec();
    });
}

void MainForm::BuildToolbar()
{
    QToolBar* tools = addToolBar("Toolbar");
    tools->setObjectName("ImagetoolStrip");
    tools->setMovable(false);
    for (int i = 0; i < 13; ++i) {
        QAction* a = tools->addAction(kToolTips[i]);
        a->setObjectName(QString("Imagetool%1").arg(i));
        a->setToolTip(kToolTips[i]);
        toolActions_ << a;
    }
    connect(toolActions_[7], &QAction::triggered, pasteAction_, &QAction::trigger);
    connect(toolActions_[8], &QAction::triggered, this, [this] {
        undo_->UndoCommand("SAVE");
        undo_->UndoCommand("UNDO");
    });
    connect(toolActions_[9], &QAction::triggered, this, [this] { undo_->UndoCommand("REDO"); });
    toolActions_[8]->setEnabled(false);
    toolActions_[9]->setEnabled(false);
}

void MainForm::SetObjFalse()
{
    for (QAction* a : convertActions_)
        a->setEnabled(false);
    reloadAction_->setEnabled(false);
    for (int i : {3, 4, 5, 12})
        toolActions_[i]->setEnabled(false);
}

void MainForm::Setvalid(bool valid)
{
    ImageLoaded = valid;
    reloadButton_->setEnabled(valid);
    effectsMenu_->setEnabled(valid);
    filtersMenu_->setEnabled(valid);
    for (QAction* a : convertActions_)
        a->setEnabled(valid);
    reloadAction_->setEnabled(valid);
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

bool MainForm::CheckScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || qRound(screen->logicalDotsPerInchX()) == kNormalDpi)
        return true;
    return prompts_.Message(SmallFontsQuestion(FindXP()), PromptIcon::Information, PromptButtons::YesNo, kPromptTitle)
        == PromptAnswer::Yes;
}

bool MainForm::Start(bool handoverPending)
{
    // 6.
    shell_.StartupFlag = true;
    shell_.HandoverPending = handoverPending;
    Setvalid(false);
    SetObjFalse();
    toolActions_[6]->setEnabled(false);
    shell_.Values.DesktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toLocal8Bit().toStdString();
    shell_.Values.DocumentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toLocal8Bit().toStdString();
    // 8.
    if (!CheckScreen())
        return false;
    // 9.
    ConverterSplash splash(shell_.Values);
    splash.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
    // 11.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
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
    EnablePaste();
    effectsMenu_->setEnabled(false);
    filtersMenu_->setEnabled(false);
    // 15.
    QApplication::restoreOverrideCursor();
    splash.close();
    show();
    if (!shell_.KeptAsideSettings.empty())
        prompts_.Message("The settings file could not be read. It was kept as " + shell_.KeptAsideSettings
                             + " and the default settings are used.",
                         PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
    // 16. The association and update dialogs come with their own parts.
    FirstRunHooks hooks;
    hooks.ClearStartupFlag = [this] { shell_.StartupFlag = false; };
    RunFirstRunAndUpdateCheck(shell_.Values.ProgramFolder, hooks);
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

void MainForm::LoadPict(const std::string& path)
{
    CurrentFile = path;
    previews_[0]->Component().LoadDisplayMode = 1;
    previews_[0]->Component().ClearImage();
    previews_[1]->Component().ClearImage();
    previews_[0]->Component().LoadFromFile(path);
    previews_[1]->Component().LoadFromFile(path);
    const TImageComponent& c = previews_[0]->Component();
    sizeLabel_->setText(QString("Size : %1 x %2").arg(c.ImageWidth()).arg(c.ImageHeight()));
    pointerLabel_->clear();
    selectionLabel_->clear();
    Setvalid(true);
    undo_->UndoCommand("KILL");
    undo_->ImageDirty = true;
}

void MainForm::Reload()
{
    if (!CurrentFile.empty() && FileExists(CurrentFile)) {
        LoadPict(CurrentFile);
        return;
    }
    TImageComponent& import = previews_[0]->Component();
    import.ClearSelection();
    if (import.CopyToClipboard())
        previews_[1]->Component().PasteFromClipboard();
}

void MainForm::ShowConversionOptions(bool forConversion)
{
    if (!dialog_)
        dialog_ = new Dialog1(shell_, prompts_, this);
    OptionsContext context;
    context.ForConversion = forConversion;
    context.ImageLoaded = ImageLoaded;
    context.SelectedFile = CurrentFile;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        context.ScreenLimit = std::max(screen->size().width(), screen->size().height());
    dialog_->Prepare(context);
    dialog_->exec();
    RefreshStatus();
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

void MainForm::closeEvent(QCloseEvent* event)
{
    if (!exited_ && settingsLoaded_) {
        exited_ = true;
        shell_.Exit();
    }
    event->accept();
}

} // namespace vt::converter
