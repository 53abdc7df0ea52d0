/*
 * Runs a modal options dialog whose widgets mirror the shell's OptionsModel (shell_.Options) and
 * its format tables (shell_.Tables). Prepare loads the model, and PushControls then writes the
 * whole model into the widgets while pushing_ is set, so handlers that check the flag ignore those
 * echoes. Each handler writes the user's change back into the model, often field by field.
 * PullControls copies the text boxes and radio groups into the model before presets or command
 * buttons act. The export list is filled eagerly, the import list only when the List tab is first
 * shown, and every close path runs through done.
 */
#include "dialog1.h"

#include "outputplan.h"
#include "presets.h"

#include "converter/shell/filelistview.h"
#include "converter/shell/shellstate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vt::converter {

namespace {

// The capture size boxes take any typed number up to this; the options
// then keep it within the screen.
constexpr int kTypedSizeMaximum = 99999;

// Divides twip sizes into pixels: 10125 / 15 gives the 675-pixel width that ApplyPageHeight asks
// for at least.
constexpr int kTwipsPerPixel = 15;
constexpr int kDialogWidthTwips = 10125;

// Builds a flat list with one header label per string and clickable headers; the callers connect
// the sorting and the check handlers.
QTreeWidget* MakeList(const std::vector<std::string>& headers)
{
    auto* list = new QTreeWidget;
    QStringList labels;
    for (const auto& h : headers)
        labels << QString::fromStdString(h);
    list->setHeaderLabels(labels);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->header()->setSectionsClickable(true);
    list->setPalette(ListPalette(list->palette()));
    return list;
}

// Replaces every item. Each row's Key is stored under Qt::UserRole in column 0, so handlers can
// find the row again after the user re-sorts the list. Unavailable rows lose both the checkable
// and the enabled flags, so they are shown but cannot be ticked.
void FillList(QTreeWidget* list, const std::vector<FormatRow>& rows)
{
    list->clear();
    for (const FormatRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        for (size_t c = 0; c < row.Cells.size(); ++c)
            item->setText(int(c), QString::fromStdString(row.Cells[c]));
        item->setData(0, Qt::UserRole, QString::fromStdString(row.Key));
        item->setCheckState(0, row.Ticked ? Qt::Checked : Qt::Unchecked);
        if (row.Unavailable)
            item->setFlags(item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));
        list->addTopLevelItem(item);
    }
}

// Each share is a fraction of the viewport width, and 600 is used while the viewport has no width
// yet. For example, shares {0.5, 0.25} on 600 pixels give columns of 300 and 150.
void SizeColumns(QTreeWidget* list, const std::vector<double>& shares)
{
    const int width = list->viewport()->width() > 0 ? list->viewport()->width() : 600;
    for (size_t c = 0; c < shares.size(); ++c)
        list->setColumnWidth(int(c), int(width * shares[c]));
}

// A "..." button; each caller connects it to its own folder browser and target text box.
QToolButton* FolderButton()
{
    auto* b = new QToolButton;
    b->setText("...");
    return b;
}

} // namespace

// Builds the six tabs and the command row. BuildListTab runs during the addTab calls, before the
// connect loop, and it creates CommandButtons[4]; that is why the loop can wire all five buttons.
Dialog1::Dialog1(ConverterShell& shell, Prompts& prompts, QWidget* parent)
    : QDialog(parent), shell_(shell), prompts_(prompts)
{
    setObjectName("Dialog1");
    setWindowTitle("Conversion Options");
    // The QPointer makes a reload that arrives after the dialog is destroyed do nothing. Otherwise
    // the export list is rebuilt from the tables and all controls are re-shown.
    shell_.OnOptionsReloaded = [self = QPointer<Dialog1>(this)] {
        if (self) {
            self->FillExportList();
            self->PushControls();
        }
    };
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    Tabs = new QTabWidget;
    const auto& captions = OptionsTabCaptions();
    // Each page scrolls when the screen is too small for it (large fonts,
    // a scaled screen), so the buttons below always stay reachable.
    const auto scrolled = [](QWidget* page) {
        auto* area = new QScrollArea;
        area->setWidget(page);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        return area;
    };
    Tabs->addTab(scrolled(BuildConvertTab()), QString::fromStdString(captions[0]));
    Tabs->addTab(scrolled(BuildListTab()), QString::fromStdString(captions[1]));
    Tabs->addTab(scrolled(BuildCaptureTab()), QString::fromStdString(captions[2]));
    Tabs->addTab(scrolled(BuildJpegTab()), QString::fromStdString(captions[3]));
    // These two pages hold no controls. TabChanged turns a move to the Transparent or Slide tab
    // index into a signal instead.
    Tabs->addTab(new QWidget, QString::fromStdString(captions[4]));
    Tabs->addTab(new QWidget, QString::fromStdString(captions[5]));
    layout->addWidget(Tabs);

    auto* buttons = new QHBoxLayout;
    const char* texts[] = {"Convert Now", "Load Default", "Save as Default", "OK"};
    for (int i = 0; i < 4; ++i) {
        CommandButtons[size_t(i)] = new QPushButton(texts[i]);
        CommandButtons[size_t(i)]->setObjectName(QString("CommandCon%1").arg(i));
        buttons->addWidget(CommandButtons[size_t(i)]);
    }
    auto* help = new QToolButton;
    help->setText("?");
    help->setToolTip("Help (2-2.htm)");
    buttons->addWidget(help);
    layout->addLayout(buttons);
    // Every click, whichever tab holds the button, goes to PressButton with the button's index,
    // and the shell decides the outcome there.
    for (int i = 0; i < 5; ++i)
        if (CommandButtons[size_t(i)])
            connect(CommandButtons[size_t(i)], &QPushButton::clicked, this, [this, i] { PressButton(i); });
    connect(Tabs, &QTabWidget::currentChanged, this, &Dialog1::TabChanged);
}

// The radio buttons' ids 0 to 2 are the model's Overwrite and Scope values, and PushControls and
// PullControls use them directly.
QWidget* Dialog1::BuildConvertTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Presets: pick one to fill the options; type a name to save them.
    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel("Preset:"));
    PresetBox = new QComboBox;
    PresetBox->setObjectName("PresetBox");
    PresetBox->setEditable(true);
    // A typed name is not added to the list. Only presets stored in the config folder appear,
    // through FillPresetList.
    PresetBox->setInsertPolicy(QComboBox::NoInsert);
    PresetBox->lineEdit()->setPlaceholderText("Pick a preset, or type a name and save");
    presetRow->addWidget(PresetBox, 1);
    SavePresetButton = new QPushButton("Save Preset");
    SavePresetButton->setObjectName("SavePresetButton");
    DeletePresetButton = new QPushButton("Delete Preset");
    DeletePresetButton->setObjectName("DeletePresetButton");
    presetRow->addWidget(SavePresetButton);
    presetRow->addWidget(DeletePresetButton);
    layout->addLayout(presetRow);
    // textActivated also fires when Enter is pressed on typed text. PickPreset ignores names that
    // are not in the list, so typing a new name loads nothing.
    connect(PresetBox, &QComboBox::textActivated, this, [this](const QString& name) {
        if (!pushing_)
            PickPreset(name);
    });
    // The name is trimmed of blanks. SavePreset decides whether the name is acceptable, and its
    // error is shown.
    connect(SavePresetButton, &QPushButton::clicked, this, [this] { SavePresetNamed(PresetBox->currentText().trimmed()); });
    // On failure the warning is shown and the list is left as it was. On success the list is
    // reloaded with empty edit text.
    connect(DeletePresetButton, &QPushButton::clicked, this, [this] {
        const QString name = PresetBox->currentText().trimmed();
        std::string error;
        if (!DeletePreset(shell_.Values.ConfigFolder, name.toStdString(), error)) {
            prompts_.Message(error, PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
            return;
        }
        FillPresetList(QString());
    });
    auto* exportFrame = new QGroupBox("Export to");
    auto* ef = new QVBoxLayout(exportFrame);
    ExportList = MakeList(ExportHeaders());
    ExportList->setObjectName("ListViewExport");
    ef->addWidget(ExportList);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel("Folder:"));
    OutputFolderBox = new QLineEdit;
    folderRow->addWidget(OutputFolderBox);
    auto* pickOutput = FolderButton();
    folderRow->addWidget(pickOutput);
    ef->addLayout(folderRow);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("File Name:"));
    FileNameBox = new QLineEdit;
    nameRow->addWidget(FileNameBox);
    ef->addLayout(nameRow);
    layout->addWidget(exportFrame);

    auto* convertFrame = new QGroupBox("Convert");
    auto* cf = new QHBoxLayout(convertFrame);
    auto* overwriteBox = new QVBoxLayout;
    overwriteBox->addWidget(new QLabel("If the output file exists:"));
    OverwriteGroup = new QButtonGroup(this);
    const char* overwrite[] = {"Ask", "Replace", "Skip"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(overwrite[i]);
        OverwriteGroup->addButton(r, i);
        overwriteBox->addWidget(r);
    }
    cf->addLayout(overwriteBox);
    auto* scopeBox = new QVBoxLayout;
    ScopeGroup = new QButtonGroup(this);
    const char* scopes[] = {"Current File Only", "Selected Files", "All Graphics"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(scopes[i]);
        ScopeGroup->addButton(r, i);
        scopeBox->addWidget(r);
    }
    cf->addLayout(scopeBox);
    auto* checks = new QVBoxLayout;
    DefaultEffectBox = new QCheckBox("Use Default Effect/Filter Option");
    DontShowBox = new QCheckBox("Don't show next time");
    checks->addWidget(DefaultEffectBox);
    checks->addWidget(DontShowBox);
    cf->addLayout(checks);
    layout->addWidget(convertFrame);
    layout->addWidget(BuildSizeNameFrame());

    // The browser starts at the folder typed in the box. An empty result leaves the box unchanged.
    connect(pickOutput, &QToolButton::clicked, this, [this] {
        const std::string folder = prompts_.BrowseFolder("Select Target Folder", OutputFolderBox->text().toLocal8Bit().toStdString());
        if (!folder.empty())
            OutputFolderBox->setText(QString::fromLocal8Bit(folder.c_str()));
    });
    // After the model takes the new scope, all controls are re-shown, because scope can change
    // what PushControls enables, such as the file name box. Scope 0, Current File Only, moves the
    // focus to that box.
    connect(ScopeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (pushing_)
            return;
        shell_.Options.SelectScope(id);
        PushControls();
        if (id == 0)
            FileNameBox->setFocus();
    });
    // textEdited fires only on user typing, not on PushControls' setText, so this handler needs no
    // pushing_ check.
    connect(FileNameBox, &QLineEdit::textEdited, this, [this](const QString& text) {
        shell_.Options.SetFileName(text.toLocal8Bit().toStdString());
    });
    // Only check changes in column 0 count. The row is found by its stored key, not by position,
    // because sorting reorders the items. Every row with a matching key is ticked, and then the
    // name example is refreshed.
    connect(ExportList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (pushing_ || column != 0)
            return;
        const size_t row = size_t(ExportList->indexOfTopLevelItem(item));
        // The entry number is in the first column whatever the sort order.
        for (size_t i = 0; i < exportRows_.size(); ++i)
            if (QString::fromStdString(exportRows_[i].Key) == item->data(0, Qt::UserRole).toString())
                TickExportRow(exportRows_, shell_.Tables, i, item->checkState(0) == Qt::Checked);
        (void)row;
        ShowNameExample();
    });
    // Flipping the check here raises itemChanged, so a double click goes through the same tick
    // handling as a click on the box.
    connect(ExportList, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* item, int) {
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // Each click sorts by that column and flips the column's direction for the next click.
    // sortAscending_ is indexed by column alone, and the import list's header uses the same
    // entries.
    connect(ExportList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        ExportList->sortItems(column, sortAscending_[size_t(column)] ? Qt::AscendingOrder : Qt::DescendingOrder);
        sortAscending_[size_t(column)] = !sortAscending_[size_t(column)];
    });
    return page;
}

// The combo's items follow the order of ResizeMode, so its index is stored as the mode. Any change
// in the frame copies the whole frame into shell_.Options.Resize, NamePattern and KeepCase in one
// pass.
QWidget* Dialog1::BuildSizeNameFrame()
{
    auto* frame = new QGroupBox("Size and Name");
    auto* form = new QFormLayout(frame);
    auto* sizeRow = new QHBoxLayout;
    ResizeModeBox = new QComboBox;
    ResizeModeBox->setObjectName("ResizeModeBox");
    ResizeModeBox->addItems({"Keep the size", "Percent", "Fit within", "Long edge", "Exact size"});
    sizeRow->addWidget(ResizeModeBox);
    ResizePercentBox = new QSpinBox;
    ResizePercentBox->setObjectName("ResizePercentBox");
    // Percent runs from 1 to kResizePercentLimit, and the pixel boxes below run from 1 to
    // kResizeSideLimit, so no box can hold zero.
    ResizePercentBox->setRange(1, kResizePercentLimit);
    ResizePercentBox->setSuffix(" %");
    ResizeWidthBox = new QSpinBox;
    ResizeWidthBox->setObjectName("ResizeWidthBox");
    ResizeHeightBox = new QSpinBox;
    ResizeHeightBox->setObjectName("ResizeHeightBox");
    ResizeLongEdgeBox = new QSpinBox;
    ResizeLongEdgeBox->setObjectName("ResizeLongEdgeBox");
    for (QSpinBox* box : {ResizeWidthBox, ResizeHeightBox, ResizeLongEdgeBox}) {
        box->setRange(1, kResizeSideLimit);
        box->setSuffix(" px");
    }
    sizeRow->addWidget(ResizePercentBox);
    sizeRow->addWidget(ResizeWidthBox);
    sizeRow->addWidget(ResizeHeightBox);
    sizeRow->addWidget(ResizeLongEdgeBox);
    NeverEnlargeBox = new QCheckBox("Never enlarge");
    NeverEnlargeBox->setObjectName("NeverEnlargeBox");
    sizeRow->addWidget(NeverEnlargeBox);
    sizeRow->addStretch();
    form->addRow("Resize:", sizeRow);
    ResizeFilterBox = new QComboBox;
    ResizeFilterBox->setObjectName("ResizeFilterBox");
    for (const auto& name : ResizeFilterNames())
        ResizeFilterBox->addItem(QString::fromStdString(name));
    form->addRow("Filter:", ResizeFilterBox);

    NamePatternBox = new QLineEdit;
    NamePatternBox->setObjectName("NamePatternBox");
    NamePatternBox->setPlaceholderText("{name}");
    QString fields;
    for (const auto& field : NamePatternFields())
        fields += QString::fromStdString(field) + " ";
    NamePatternBox->setToolTip("Fields: " + fields.trimmed() + "\n\"/\" makes sub-folders of the output folder.");
    form->addRow("Name:", NamePatternBox);
    NameExampleLabel = new QLabel;
    NameExampleLabel->setObjectName("NameExampleLabel");
    NameExampleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Example:", NameExampleLabel);
    KeepCaseBox = new QCheckBox("Keep the name's case");
    KeepCaseBox->setObjectName("KeepCaseBox");
    form->addRow(QString(), KeepCaseBox);

    // std::max maps a combo's -1, meaning no current item, to index 0 rather than to an invalid
    // enum value. After the copy, the box visibility and the name example are brought up to date.
    const auto changed = [this] {
        if (pushing_)
            return;
        ResizeOptions& r = shell_.Options.Resize;
        r.Mode = ResizeMode(std::max(0, ResizeModeBox->currentIndex()));
        r.Percent = ResizePercentBox->value();
        r.Width = ResizeWidthBox->value();
        r.Height = ResizeHeightBox->value();
        r.LongEdge = ResizeLongEdgeBox->value();
        r.NeverEnlarge = NeverEnlargeBox->isChecked();
        r.Filter = std::max(0, ResizeFilterBox->currentIndex());
        shell_.Options.NamePattern = NamePatternBox->text().toLocal8Bit().toStdString();
        shell_.Options.KeepCase = KeepCaseBox->isChecked();
        ShowResizeControls();
        ShowNameExample();
    };
    // PushControls sets all these widgets with pushing_ held, so changed returns early during a
    // push. PushControls then calls ShowResizeControls and ShowNameExample itself.
    connect(ResizeModeBox, &QComboBox::currentIndexChanged, this, changed);
    connect(ResizeFilterBox, &QComboBox::currentIndexChanged, this, changed);
    for (QSpinBox* box : {ResizePercentBox, ResizeWidthBox, ResizeHeightBox, ResizeLongEdgeBox})
        connect(box, &QSpinBox::valueChanged, this, changed);
    connect(NeverEnlargeBox, &QCheckBox::toggled, this, changed);
    connect(KeepCaseBox, &QCheckBox::toggled, this, changed);
    // textChanged, unlike textEdited, also fires on setText, which is why the pushing_ check in
    // changed matters for this box.
    connect(NamePatternBox, &QLineEdit::textChanged, this, changed);
    return frame;
}

// Saves and restores the caller's pushing_ instead of clearing it, so it can run inside another
// guarded step. If current is not a listed preset, findText returns -1, so no item is selected
// while the typed text is still shown.
void Dialog1::FillPresetList(const QString& current)
{
    const bool was = pushing_;
    pushing_ = true;
    PresetBox->clear();
    for (const auto& name : ListPresets(shell_.Values.ConfigFolder))
        PresetBox->addItem(QString::fromStdString(name));
    PresetBox->setCurrentIndex(PresetBox->findText(current));
    PresetBox->setEditText(current);
    pushing_ = was;
}

// Names that are empty or not listed are ignored. On a load error the options are left untouched.
// Otherwise the controls are pulled first, so typed text reaches the model before ApplyPreset. The
// export list is then rebuilt from the tables, all controls are re-shown, and the picked name
// stays in the box.
void Dialog1::PickPreset(const QString& name)
{
    Preset preset;
    std::string error;
    if (name.isEmpty() || PresetBox->findText(name) < 0)
        return; // a name being typed
    if (!LoadPreset(shell_.Values.ConfigFolder, name.toStdString(), preset, error)) {
        prompts_.Message(error, PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
        return;
    }
    PullControls();
    shell_.ApplyPreset(preset);
    FillExportList();
    PushControls();
    FillPresetList(name);
}

// PullControls must come first so CurrentPreset sees the text boxes and radio groups as shown. On
// success the list is reloaded with the saved name in the box.
void Dialog1::SavePresetNamed(const QString& name)
{
    PullControls();
    std::string error;
    if (!SavePreset(shell_.Values.ConfigFolder, name.toStdString(), shell_.CurrentPreset(), error)) {
        prompts_.Message(error, PromptIcon::Warning, PromptButtons::Ok, kPromptTitle);
        return;
    }
    FillPresetList(name);
}

// Percent shows the percent box; Fit and Exact show width and height; LongEdge shows the long-edge
// box. With ResizeMode::None, Never enlarge and the filter are disabled rather than hidden.
void Dialog1::ShowResizeControls()
{
    const auto mode = ResizeMode(std::max(0, ResizeModeBox->currentIndex()));
    ResizePercentBox->setVisible(mode == ResizeMode::Percent);
    ResizeWidthBox->setVisible(mode == ResizeMode::Fit || mode == ResizeMode::Exact);
    ResizeHeightBox->setVisible(mode == ResizeMode::Fit || mode == ResizeMode::Exact);
    ResizeLongEdgeBox->setVisible(mode == ResizeMode::LongEdge);
    NeverEnlargeBox->setEnabled(mode != ResizeMode::None);
    ResizeFilterBox->setEnabled(mode != ResizeMode::None);
}

// The example is built by the model from the current pattern and the export tables, and it is
// converted from the local 8-bit encoding.
void Dialog1::ShowNameExample()
{
    NameExampleLabel->setText(QString::fromLocal8Bit(shell_.Options.NameExample(shell_.Tables).c_str()));
}

// The filter buttons' ids 0 to 2 are stored as ListFilter values. The "Save as Default" button
// here fills slot 4 of CommandButtons, so the constructor can wire it with the other command
// buttons.
QWidget* Dialog1::BuildListTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* listFrame = new QGroupBox("List");
    auto* lf = new QVBoxLayout(listFrame);
    FilterGroup = new QButtonGroup(this);
    auto* filters = new QHBoxLayout;
    const char* names[] = {"All Files", "All Graphics", "Graphics for Import"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(names[i]);
        FilterGroup->addButton(r, i);
        filters->addWidget(r);
    }
    lf->addLayout(filters);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(new QLabel("Start Folder:"));
    StartFolderBox = new QLineEdit;
    startRow->addWidget(StartFolderBox);
    auto* pickStart = FolderButton();
    startRow->addWidget(pickStart);
    lf->addLayout(startRow);
    UseLastFolderBox = new QCheckBox("Automatically use the last folder");
    lf->addWidget(UseLastFolderBox);
    layout->addWidget(listFrame);

    auto* importFrame = new QGroupBox("Import from");
    auto* imf = new QVBoxLayout(importFrame);
    ImportList = MakeList(ImportHeaders());
    ImportList->setObjectName("ListViewImport");
    imf->addWidget(ImportList);
    auto* row = new QHBoxLayout;
    auto* selectAll = new QPushButton("Select All");
    auto* cancelAll = new QPushButton("Cancel All");
    CommandButtons[4] = new QPushButton("Save as Default");
    CommandButtons[4]->setObjectName("CommandCon4");
    row->addWidget(selectAll);
    row->addWidget(cancelAll);
    row->addStretch();
    row->addWidget(CommandButtons[4]);
    imf->addLayout(row);
    layout->addWidget(importFrame);

    connect(pickStart, &QToolButton::clicked, this, [this] {
        const std::string folder = prompts_.BrowseFolder("Select Start Folder", StartFolderBox->text().toLocal8Bit().toStdString());
        if (!folder.empty())
            StartFolderBox->setText(QString::fromLocal8Bit(folder.c_str()));
    });
    // editingFinished fires on Enter and on focus loss even without an edit. The modified flag,
    // which setText clears, limits the check to typed changes. Resetting it stops a later focus
    // loss from repeating the check.
    connect(StartFolderBox, &QLineEdit::editingFinished, this, [this] {
        if (!StartFolderBox->isModified())
            return;
        StartFolderBox->setModified(false);
        shell_.Options.StartFolderBox = StartFolderBox->text().toLocal8Bit().toStdString();
        shell_.Options.CheckStartFolder(prompts_);
    });
    // When switched on, the folder last browsed is handed to the shell and shown as the start
    // folder. When switched off, only the shell is told.
    connect(UseLastFolderBox, &QCheckBox::toggled, this, [this](bool on) {
        if (pushing_)
            return;
        shell_.SetUseLastFolder(on, BrowsedFolder.toLocal8Bit().toStdString());
        if (on)
            StartFolderBox->setText(BrowsedFolder);
    });
    connect(FilterGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (!pushing_)
            shell_.SetListFilter(ListFilter(id));
    });
    // The list is filled first if it has not been shown yet. It is then redrawn from the updated
    // rows while pushing_ is held, so the tick handler ignores the redraw.
    connect(selectAll, &QPushButton::clicked, this, [this] {
        FillImportList();
        SetAllImportRows(importRows_, shell_.Tables, true);
        pushing_ = true;
        FillList(ImportList, importRows_);
        pushing_ = false;
    });
    connect(cancelAll, &QPushButton::clicked, this, [this] {
        FillImportList();
        SetAllImportRows(importRows_, shell_.Tables, false);
        pushing_ = true;
        FillList(ImportList, importRows_);
        pushing_ = false;
    });
    // Ticking one row can change other rows in importRows_. So after the first row with the key is
    // ticked, every item's check is re-read from the rows. pushing_ keeps those setCheckState
    // calls from re-entering this handler.
    connect(ImportList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (pushing_ || column != 0)
            return;
        const QString key = item->data(0, Qt::UserRole).toString();
        for (size_t i = 0; i < importRows_.size(); ++i)
            if (QString::fromStdString(importRows_[i].Key) == key) {
                TickImportRow(importRows_, shell_.Tables, i, item->checkState(0) == Qt::Checked);
                break;
            }
        // Rows of the same extension follow.
        pushing_ = true;
        for (int r = 0; r < ImportList->topLevelItemCount(); ++r) {
            QTreeWidgetItem* other = ImportList->topLevelItem(r);
            const QString otherKey = other->data(0, Qt::UserRole).toString();
            for (const FormatRow& row : importRows_)
                if (QString::fromStdString(row.Key) == otherKey)
                    other->setCheckState(0, row.Ticked ? Qt::Checked : Qt::Unchecked);
        }
        pushing_ = false;
    });
    connect(ImportList, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* item, int) {
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    connect(ImportList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        ImportList->sortItems(column, sortAscending_[size_t(column)] ? Qt::AscendingOrder : Qt::DescendingOrder);
        sortAscending_[size_t(column)] = !sortAscending_[size_t(column)];
    });
    return page;
}

// Each typed width or height goes through the model's setter, and PushControls then shows the
// value the model kept. pushing_ stops that push from calling the setter again.
QWidget* Dialog1::BuildCaptureTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* frame = new QGroupBox("Window Size for Capture ");
    auto* f = new QHBoxLayout(frame);
    f->addWidget(new QLabel("Width:"));
    WidthBox = new QSpinBox;
    f->addWidget(WidthBox);
    f->addWidget(new QLabel("Height:"));
    HeightBox = new QSpinBox;
    f->addWidget(HeightBox);
    for (QSpinBox* box : {WidthBox, HeightBox}) {
        // A size is taken once typed (Enter or leaving the box), so "1700"
        // is not cut at "170"; a size above the limit becomes the limit.
        box->setKeyboardTracking(false);
        // With keyboard tracking off, valueChanged fires only when typing ends, so the model sees
        // whole numbers such as 1700.
        box->setRange(0, kTypedSizeMaximum);
    }
    SquareBox = new QCheckBox("Square");
    f->addWidget(SquareBox);
    layout->addWidget(frame);
    layout->addStretch();
    connect(WidthBox, &QSpinBox::valueChanged, this, [this](int v) {
        if (pushing_)
            return;
        shell_.Options.SetCaptureWidth(v);
        PushControls();
    });
    connect(HeightBox, &QSpinBox::valueChanged, this, [this](int v) {
        if (pushing_)
            return;
        shell_.Options.SetCaptureHeight(v);
        PushControls();
    });
    connect(SquareBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!pushing_)
            shell_.Options.Square = on;
    });
    return page;
}

// Each control here writes its model field directly as it changes. The quality bar also refreshes
// its caption from the model's QualityLabel.
QWidget* Dialog1::BuildJpegTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* frame = new QGroupBox("JPG Options");
    auto* f = new QVBoxLayout(frame);
    QualityLabel = new QLabel;
    f->addWidget(QualityLabel);
    QualityBar = new QScrollBar(Qt::Horizontal);
    // Quality runs from 1 to 100. Page Up, Page Down or a click on the trough moves it by 10.
    QualityBar->setRange(1, 100);
    QualityBar->setPageStep(10);
    f->addWidget(QualityBar);
    ProgressiveBox = new QCheckBox("Progressive encoding");
    GrayscaleBox = new QCheckBox("Save as grayscale image");
    f->addWidget(ProgressiveBox);
    f->addWidget(GrayscaleBox);
    layout->addWidget(frame);
    // EXIF, XMP and IPTC of the sources go into every target that holds them.
    KeepMetadataBox = new QCheckBox("Keep metadata");
    KeepMetadataBox->setObjectName("KeepMetadataBox");
    layout->addWidget(KeepMetadataBox);
    connect(KeepMetadataBox, &QCheckBox::toggled, this, [this](bool on) { shell_.Options.KeepMetadata = on; });
    // GIF output's colours: each pixel's error spread to its neighbours.
    GifDitherBox = new QCheckBox("Dither GIF colours");
    GifDitherBox->setObjectName("GifDitherBox");
    layout->addWidget(GifDitherBox);
    connect(GifDitherBox, &QCheckBox::toggled, this, [this](bool on) { shell_.Options.GifDither = on; });
    layout->addStretch();
    // This handler has no pushing_ check. A push sets the bar to m.JpegQuality, which writes the
    // same value back and refreshes the label.
    connect(QualityBar, &QScrollBar::valueChanged, this, [this](int v) {
        shell_.Options.JpegQuality = v;
        QualityLabel->setText(QString::fromStdString(shell_.Options.QualityLabel()));
    });
    connect(ProgressiveBox, &QCheckBox::toggled, this, [this](bool on) { shell_.Options.JpegProgressive = on; });
    connect(GrayscaleBox, &QCheckBox::toggled, this, [this](bool on) { shell_.Options.JpegGrayscale = on; });
    return page;
}

// The order matters. Open loads the model first, then the stored JPEG quality and capture size
// from shell_.Values replace what it set. The import list is marked stale, so the next List tab
// visit rebuilds it from the tables. The controls, the preset list and the size follow, and the
// dialog is centred on its parent's screen.
void Dialog1::Prepare(const OptionsContext& context)
{
    ListChanged = false;
    shell_.SaveGefault00();
    shell_.Options.Open(context, shell_.Settings);
    shell_.Options.JpegQuality = shell_.Values.JpegQuality;
    shell_.Options.CaptureWidth = shell_.Values.CaptureWidth;
    shell_.Options.CaptureHeight = shell_.Values.CaptureHeight;
    TickedCount = context.TickedCount;
    FillExportList();
    importFilled_ = false;
    PushControls();
    FillPresetList(PresetBox->currentText());
    ApplyPageHeight();
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // std::max keeps the left and top edges on the screen when the dialog is larger than the area.
    // For example, a 675-pixel dialog on a 1920-pixel-wide area sits 622 pixels from the left.
    move(area.left() + std::max(0, (area.width() - width()) / 2), area.top() + std::max(0, (area.height() - height()) / 2));
}

// The rows are rebuilt from the tables each time, so ticks come from the model, not from the old
// items.
void Dialog1::FillExportList()
{
    exportRows_ = BuildExportRows(shell_.Tables);
    pushing_ = true;
    FillList(ExportList, exportRows_);
    SizeColumns(ExportList, ExportColumnShares());
    pushing_ = false;
}

// Builds the list once per Prepare. Every tenth row, the title shows LoadingCaption and the list
// scrolls to the new item; for example, 25 rows give updates at 10 and 20. Afterwards the list
// returns to the top and the title is restored.
void Dialog1::FillImportList()
{
    if (importFilled_)
        return;
    importRows_ = BuildImportRows(shell_.Tables);
    pushing_ = true;
    ImportList->clear();
    const int total = int(importRows_.size());
    for (int i = 0; i < total; ++i) {
        const FormatRow& row = importRows_[size_t(i)];
        auto* item = new QTreeWidgetItem;
        for (size_t c = 0; c < row.Cells.size(); ++c)
            item->setText(int(c), QString::fromStdString(row.Cells[c]));
        item->setData(0, Qt::UserRole, QString::fromStdString(row.Key));
        item->setCheckState(0, row.Ticked ? Qt::Checked : Qt::Unchecked);
        ImportList->addTopLevelItem(item);
        if ((i + 1) % 10 == 0) {
            setWindowTitle(QString::fromStdString(LoadingCaption(i + 1, total)));
            ImportList->scrollToItem(item);
            ImportList->viewport()->update();
        }
    }
    if (ImportList->topLevelItemCount() > 0)
        ImportList->scrollToItem(ImportList->topLevelItem(0));
    setWindowTitle("Conversion Options");
    SizeColumns(ImportList, ImportColumnShares());
    pushing_ = false;
    importFilled_ = true;
}

// Any handler that checks pushing_ ignores the changes made here. A radio group is set only when a
// button has the model's id. Setting the tab last would call TabChanged, which returns at once
// while pushing_ is held. pushing_ is cleared at the end rather than restored.
void Dialog1::PushControls()
{
    pushing_ = true;
    const OptionsModel& m = shell_.Options;
    if (auto* b = FilterGroup->button(int(m.Filter)))
        b->setChecked(true);
    if (auto* b = ScopeGroup->button(m.Scope))
        b->setChecked(true);
    if (auto* b = OverwriteGroup->button(m.Overwrite))
        b->setChecked(true);
    OutputFolderBox->setText(QString::fromLocal8Bit(m.OutputFolderBox.c_str()));
    StartFolderBox->setText(QString::fromLocal8Bit(m.StartFolderBox.c_str()));
    FileNameBox->setText(QString::fromLocal8Bit(m.FileNameBox.c_str()));
    FileNameBox->setEnabled(m.FileNameEnabled());
    UseLastFolderBox->setChecked(m.UseLastFolderBox);
    DefaultEffectBox->setEnabled(m.DefaultEffectEnabled);
    DefaultEffectBox->setChecked(m.DefaultEffectTicked);
    DontShowBox->setVisible(m.DontShowVisible);
    DontShowBox->setChecked(m.DontShowNextTime);
    CommandButtons[0]->setVisible(m.ConvertNowVisible);
    CommandButtons[3]->setText(QString::fromStdString(m.OkCaption()));
    QualityBar->setValue(m.JpegQuality);
    QualityLabel->setText(QString::fromStdString(m.QualityLabel()));
    ProgressiveBox->setChecked(m.JpegProgressive);
    GrayscaleBox->setChecked(m.JpegGrayscale);
    KeepMetadataBox->setChecked(m.KeepMetadata);
    GifDitherBox->setChecked(m.GifDither);
    ResizeModeBox->setCurrentIndex(int(m.Resize.Mode));
    ResizePercentBox->setValue(m.Resize.Percent);
    ResizeWidthBox->setValue(m.Resize.Width);
    ResizeHeightBox->setValue(m.Resize.Height);
    ResizeLongEdgeBox->setValue(m.Resize.LongEdge);
    NeverEnlargeBox->setChecked(m.Resize.NeverEnlarge);
    ResizeFilterBox->setCurrentIndex(m.Resize.Filter);
    NamePatternBox->setText(QString::fromLocal8Bit(m.NamePattern.c_str()));
    KeepCaseBox->setChecked(m.KeepCase);
    ShowResizeControls();
    ShowNameExample();
    WidthBox->setValue(m.CaptureWidth);
    HeightBox->setValue(m.CaptureHeight);
    SquareBox->setChecked(m.Square);
    Tabs->setCurrentIndex(int(m.Tab));
    pushing_ = false;
}

// Copies only the text boxes, the radio groups and two check boxes, because the other controls
// write the model as they change. With no radio checked, Scope and Overwrite become 0 and Filter
// keeps its value. DefaultEffectTicked counts only when the box is enabled.
void Dialog1::PullControls()
{
    OptionsModel& m = shell_.Options;
    m.OutputFolderBox = OutputFolderBox->text().toLocal8Bit().toStdString();
    m.StartFolderBox = StartFolderBox->text().toLocal8Bit().toStdString();
    m.FileNameBox = FileNameBox->text().toLocal8Bit().toStdString();
    m.Scope = std::max(0, ScopeGroup->checkedId());
    m.Overwrite = std::max(0, OverwriteGroup->checkedId());
    m.DefaultEffectTicked = DefaultEffectBox->isEnabled() && DefaultEffectBox->isChecked();
    m.DontShowNextTime = DontShowBox->isChecked();
    if (FilterGroup->checkedId() >= 0)
        m.Filter = ListFilter(FilterGroup->checkedId());
}

// On StayOpen, the model may have changed, so all controls are pushed again. After index 1, Load
// Default, the export list is first rebuilt from the tables. Otherwise ListChanged is set only for
// an accepted close, and only when the shell reports a list change.
void Dialog1::PressButton(int index)
{
    PullControls();
    const auto outcome = shell_.PressOptionsButton(index, prompts_, TickedCount);
    if (outcome == ConverterShell::ButtonOutcome::StayOpen) {
        if (index == 1)
            FillExportList();
        PushControls();
        return;
    }
    ListChanged = outcome == ConverterShell::ButtonOutcome::Accepted && shell_.ListChanged;
    if (outcome == ConverterShell::ButtonOutcome::Accepted)
        accept();
    else
        reject();
}

// accept, reject, Escape and closing the window all pass through done, so CloseOptions runs on
// each way the dialog closes.
void Dialog1::done(int result)
{
    shell_.CloseOptions();
    QDialog::done(result);
}

// The width is at least 675 pixels or the layout's minimum, capped at the screen width. The
// model's PageHeight, in twips, gives the height, which is never below 200 pixels. For example,
// 6000 twips give 400 pixels, and on a 1040-pixel work area the cap is 992.
void Dialog1::ApplyPageHeight()
{
    // Never larger than the screen's work area, less room for the frame.
    constexpr int kFrameAllowance = 48;
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int width = std::min(std::max(kDialogWidthTwips / kTwipsPerPixel, minimumSizeHint().width()), area.width());
    int wanted = shell_.Options.PageHeight() / kTwipsPerPixel;
    if (shell_.Options.Tab == OptionsTab::Convert || shell_.Options.Tab == OptionsTab::List)
        wanted = std::max(wanted, sizeHint().height()); // room for the whole page when the screen has it
    const int height = std::min(wanted, area.height() - kFrameAllowance);
    setMaximumSize(area.width(), std::max(200, area.height() - kFrameAllowance));
    resize(width, std::max(200, height));
}

// For the Transparent and Slide tabs, a signal is emitted and the model's Tab is left unchanged,
// so the stored tab stays the last real page. The List tab fills the import list on its first
// visit. Each stored tab change resizes the dialog for that page.
void Dialog1::TabChanged(int index)
{
    if (pushing_)
        return;
    if (index == int(OptionsTab::Transparent)) {
        emit TransparentRequested();
        return;
    }
    if (index == int(OptionsTab::Slide)) {
        emit SlideShowRequested();
        return;
    }
    shell_.Options.Tab = OptionsTab(index);
    if (index == int(OptionsTab::List))
        FillImportList();
    ApplyPageHeight();
}

} // namespace vt::converter
