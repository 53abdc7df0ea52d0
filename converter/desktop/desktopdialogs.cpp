/*
 * Wraps the association rules and the update check in two Qt windows. Dialog6 mirrors
 * FileAssociations rows into a tree with one checkbox per row. A tick change goes to the logic,
 * and SyncTicks copies the resulting ticks back, guarded by syncing_. A timer puts the notes back
 * after a clicked row's labels have shown for 1.5 seconds. Dialog7 shows results from UpdateCheck
 * and stores the auto-check option in the record file's option block. It refuses to close while a
 * check is running.
 */
#include "desktopdialogs.h"

#include "converter/shell/shellstate.h"
#include "converter/shell/startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace vt::converter {

namespace {

// The labels show a clicked row's association for 150 ticks of 10 ms.
constexpr int kTickMs = 10;
constexpr int kShowTicks = 150;

// Turns CRLF and lone CR line ends into LF, so the plain text box shows one line break for each.
QString Text(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Shows the wait cursor for the lifetime of the object and restores it on any scope exit.
class BusyPointer {
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};

std::string AssociateUpdatePath(const std::string& programFolder)
{
    return (std::filesystem::path(programFolder) / kAssociateUpdateFileName).string();
}

} // namespace

bool OpenWebPage(const std::string& url)
{
    // StrictMode rejects malformed addresses, and the scheme check means only web pages open,
    // never local files or other handlers.
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(u);
}

Dialog6::Dialog6(const FormatTables& tables, const std::string& programFolder, AssociationStore& store,
                 Prompts& prompts, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("File Associations"));
    // The wait cursor stays for the whole constructor, which reads the record file and asks the
    // store about every row.
    BusyPointer busy;
    // The record file is created before the logic because the logic keeps a reference to it. The
    // member order also destroys the logic first.
    records_ = std::make_unique<AssociateRecordFile>(AssociateUpdatePath(programFolder));
    logic_ = std::make_unique<FileAssociations>(tables, *records_, store, prompts);

    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({QStringLiteral("Index"), QStringLiteral(" Extension"), QStringLiteral(" Formats")});
    current_ = new QLabel(this);
    previous_ = new QLabel(this);
    notes_ = new QLabel(QString::fromStdString(kAssociationNotes), this);
    notes_->setWordWrap(true);
    current_->hide();
    previous_->hide();

    auto* selectAll = new QPushButton(QStringLiteral("Select All"), this);
    auto* cancelAll = new QPushButton(QStringLiteral("Cancel All"), this);
    auto* update = new QPushButton(QStringLiteral("Update"), this);
    auto* quit = new QPushButton(QStringLiteral("Quit"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(selectAll);
    buttons->addWidget(cancelAll);
    buttons->addStretch();
    buttons->addWidget(update);
    buttons->addWidget(quit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(current_);
    layout->addWidget(previous_);
    layout->addWidget(notes_);
    layout->addLayout(buttons);
    resize(560, 460);

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    // Each 10 ms tick counts up. After 150 ticks (1.5 s) the association labels give way to the
    // notes again.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (++ticks_ < kShowTicks)
            return;
        timer_->stop();
        current_->hide();
        previous_->hide();
        notes_->show();
    });

    logic_->Open();
    for (size_t i = 0; i < logic_->Rows().size(); ++i) {
        const AssociationRow& row = logic_->Rows()[i];
        auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(row.Index), QString::fromStdString(row.Extension),
                                                 QString::fromStdString(row.Format)});
        item->setData(0, Qt::UserRole, QString::fromStdString(row.Key));
        // A row without a known file type is left disabled, so its checkbox cannot be toggled.
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        if (row.Associable)
            flags |= Qt::ItemIsEnabled;
        else
            item->setToolTip(0, QStringLiteral("The desktop knows no file type for this extension."));
        item->setFlags(flags);
    }
    // Setting every row's check state makes the checkboxes appear and loads the ticks from the
    // records.
    SyncTicks();
    // Column widths: 1/6, 1/5 and 1/1.8 of the list.
    const int width = list_->viewport()->width() > 100 ? list_->viewport()->width() : 520;
    list_->setColumnWidth(0, width / 6);
    list_->setColumnWidth(1, width / 5);
    list_->setColumnWidth(2, int(width / 1.8));

    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        RowClicked(list_->indexOfTopLevelItem(item));
    });
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // setCheckState inside SyncTicks emits itemChanged too. Without the syncing_ check, each
        // update would reenter SetTicked.
        if (syncing_ || column != 0)
            return;
        logic_->SetTicked(list_->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
        // Pushes the logic's ticks back to the tree: the change spreads to rows with the same
        // extension, and a tick on a row that cannot be associated is undone.
        SyncTicks();
    });
    connect(selectAll, &QPushButton::clicked, this, [this] {
        if (logic_->SetAll(true))
            SyncTicks();
    });
    connect(cancelAll, &QPushButton::clicked, this, [this] {
        if (logic_->SetAll(false))
            SyncTicks();
    });
    connect(update, &QPushButton::clicked, this, [this] {
        BusyPointer busy;
        // The ticks are synced even when the user answers No, which leaves them unchanged.
        logic_->Update();
        SyncTicks();
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);
    update->setFocus();
}

Dialog6::~Dialog6() = default;

void Dialog6::SyncTicks()
{
    syncing_ = true;
    // Bounded by both counts so a mismatch between tree and rows cannot index past either.
    for (int i = 0; i < list_->topLevelItemCount() && i < int(logic_->Rows().size()); ++i)
        list_->topLevelItem(i)->setCheckState(0, logic_->Rows()[size_t(i)].Ticked ? Qt::Checked : Qt::Unchecked);
    syncing_ = false;
}

void Dialog6::RowClicked(int row)
{
    if (row < 0 || row >= int(logic_->Rows().size()))
        return;
    // Reapplies the clicked row's own tick so rows with the same extension match it.
    logic_->SetTicked(row, logic_->Rows()[size_t(row)].Ticked);
    SyncTicks();
    const AssociationView view = logic_->Describe(row);
    list_->setToolTip(QString::fromStdString(view.ToolTip));
    current_->setText(QString::fromStdString(view.CurrentLabel));
    previous_->setText(QString::fromStdString(view.PreviousLabel));
    notes_->hide();
    current_->show();
    previous_->show();
    // Resetting the count and restarting the timer keeps the labels up for a full 1.5 s after
    // every click.
    ticks_ = 0;
    timer_->start();
}

// check_ is declared after addresses_, so the default fetch reads the already loaded InfoText
// address whenever it is called.
Dialog7::Dialog7(const std::string& programFolder, Prompts& prompts, QWidget* parent, Fetch fetch, Opener opener)
    : QDialog(parent),
      optionPath_(AssociateUpdatePath(programFolder)),
      addresses_(LoadUpdateAddresses(programFolder)),
      opener_(std::move(opener)),
      check_(fetch ? std::move(fetch) : Fetch([this] { return FetchText(addresses_.InfoText); }), prompts)
{
    setWindowTitle(QStringLiteral("Live Update"));
    checkNow_ = new QPushButton(QStringLiteral("Check Now"), this);
    quit_ = new QPushButton(QStringLiteral("Quit"), this);
    details_ = new QPushButton(QStringLiteral("More Details"), this);
    getUpdate_ = new QPushButton(QStringLiteral("Get Update"), this);
    auto_ = new QCheckBox(QStringLiteral("Automatically check for updates on Velotrope startup."), this);
    frame_ = new QGroupBox(this);
    notesLabel_ = new QLabel(QStringLiteral("New Release:"), frame_);
    notesBox_ = new QPlainTextEdit(frame_);
    notesBox_->setReadOnly(true);
    notesBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* frameLayout = new QVBoxLayout(frame_);
    frameLayout->addWidget(notesLabel_);
    frameLayout->addWidget(notesBox_);
    // These stay disabled until a check has run; ShowResult enables them.
    details_->setEnabled(false);
    getUpdate_->setEnabled(false);
    frame_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(checkNow_);
    buttons->addWidget(details_);
    buttons->addWidget(getUpdate_);
    buttons->addStretch();
    buttons->addWidget(quit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame_, 1);
    layout->addWidget(auto_);
    layout->addLayout(buttons);
    resize(480, 360);

    connect(checkNow_, &QPushButton::clicked, this, [this] { CheckForUpdate(false); });
    connect(quit_, &QPushButton::clicked, this, &Dialog7::reject);
    connect(details_, &QPushButton::clicked, this, [this] { opener_(addresses_.DetailsPage); });
    connect(getUpdate_, &QPushButton::clicked, this, [this] {
        // The new version is obtained from its download page in the
        // browser; the program itself never downloads or runs code.
        reject();
        opener_(addresses_.DownloadPage);
    });
    connect(auto_, &QCheckBox::toggled, this, &Dialog7::AutoCheckToggled);
}

void Dialog7::showEvent(QShowEvent* event)
{
    // loading_ stops the toggled signal from setChecked from writing the option block. Only a
    // stored -1 shows as checked.
    loading_ = true;
    auto_->setChecked(ReadAssociateUpdateFlags(optionPath_).UpdateCheck == -1);
    loading_ = false;
    // Centres the dialog on the primary screen's available area when one exists.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void Dialog7::AutoCheckToggled(bool on)
{
    if (loading_)
        return;
    // Stores -1 for on and 0 for off, and also writes 1 to the first-run flag.
    WriteAssociateUpdateFlag(optionPath_, kUpdateFlagOffset, on ? -1 : 0);
    WriteAssociateUpdateFlag(optionPath_, kFirstRunFlagOffset, 1);
}

int Dialog7::CheckForUpdate(bool silent)
{
    // The button is disabled for the duration of the check so it cannot be pressed again
    // mid-check. The wait cursor is scoped to the check alone and is gone before the results are
    // shown.
    checkNow_->setEnabled(false);
    int result = 0;
    {
        BusyPointer busy;
        result = check_.CheckForUpdate(silent);
    }
    checkNow_->setEnabled(true);
    ShowResult();
    return result;
}

void Dialog7::ShowResult()
{
    // Before any check the frame and buttons stay disabled. Afterwards More Details is always
    // enabled, and Get Update only when an update was found.
    if (!check_.HasRun())
        return;
    notesBox_->setPlainText(Text(check_.Notes()));
    frame_->setEnabled(true);
    details_->setEnabled(true);
    getUpdate_->setEnabled(check_.Found());
}

void Dialog7::closeEvent(QCloseEvent* event)
{
    // Window closing and Escape, through reject, are both ignored while a check runs, so the
    // dialog stays open until it ends.
    if (check_.Running()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Dialog7::reject()
{
    if (check_.Running())
        return;
    QDialog::reject();
}

} // namespace vt::converter
