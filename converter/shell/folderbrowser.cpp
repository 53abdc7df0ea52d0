/*
 * Shows a folder tree and an editable path box with a history, and reports which folder the user
 * has chosen. The roots are My Computer, with one node per drive found in /proc/self/mounts, then
 * My Documents and Desktop when those folders exist. A folder's subfolders are listed on demand
 * and relisted on each expansion or watcher change. Existing nodes keep their subtrees when
 * relisted. Programmatic moves of the current node run with choosing_ set so they do not count as
 * a choice. Choose records the folder in the history, watches it and its parent, and emits
 * FolderChosen. A new folder is named in place and created when the edit ends.
 */
#include "folderbrowser.h"

#include "prompts.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace vt::converter {

namespace {

// Data kept in column 0 of each node: the folder path (empty for My Computer and for an unnamed
// new folder), the NodeImage kind as an int, and whether its subfolders have been listed.
constexpr int kPathRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kLoadedRole = Qt::UserRole + 2;
// Placeholder name of a new folder; FinishNewFolder rejects it unchanged, so a name must be typed.
const char kNewFolderText[] = "New Folder ???";

// Converts to and from the local 8-bit encoding used by the std::string helpers (ListDrives,
// ListSubfolders, PathChain, ResolveTypedPath, the history).
std::string Local(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}

QString FromLocal(const std::string& s)
{
    return QString::fromLocal8Bit(s.c_str());
}

QString CleanFolder(const QString& folder)
{
    // Makes the path absolute and normalised, so "/home/u/../x/" becomes "/home/x"; an empty
    // result becomes the root.
    QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return clean.isEmpty() ? QStringLiteral("/") : clean;
}

QIcon NodeIcon(NodeImage image)
{
    // The provider is created once, on first use. Removable and fixed drives share the drive icon,
    // and Documents and Desktop prefer a theme icon over the provider's.
    static QFileIconProvider provider;
    switch (image) {
    case NodeImage::Computer:
        return provider.icon(QFileIconProvider::Computer);
    case NodeImage::Removable:
    case NodeImage::Fixed:
        return provider.icon(QFileIconProvider::Drive);
    case NodeImage::Network:
        return provider.icon(QFileIconProvider::Network);
    case NodeImage::Documents:
        return QIcon::fromTheme("folder-documents", provider.icon(QFileIconProvider::Folder));
    case NodeImage::Desktop:
        return QIcon::fromTheme("user-desktop", provider.icon(QFileIconProvider::Desktop));
    default:
        return provider.icon(QFileIconProvider::Folder);
    }
}

} // namespace

FolderBrowser::FolderBrowser(Prompts& prompts, QWidget* parent) : QWidget(parent), prompts_(prompts)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    tree_ = new QTreeWidget;
    tree_->setObjectName("TreeViewS");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(false);
    pathBox_ = new QComboBox;
    pathBox_->setObjectName("ImageComboPath");
    pathBox_->setEditable(true);
    pathBox_->setInsertPolicy(QComboBox::NoInsert);
    // The box holds no more entries than the history keeps; NoInsert keeps typed text out of the
    // list, which ShowHistory refills.
    pathBox_->setMaxCount(int(PathHistory::kMaxEntries));
    // Grey until it has the focus, in the palette's own colours.
    pathBox_->setStyleSheet("QComboBox { background: palette(window); color: palette(text); }"
                            " QComboBox:focus { background: palette(base); }");
    layout->addWidget(tree_, 1);
    layout->addWidget(pathBox_);

    // Each expansion relists the folder, not only the first one.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { LoadChildren(item); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Programmatic moves (choosing_) and moving onto the unnamed new folder do not change the
        // current folder.
        if (!choosing_ && item && item != newItem_)
            ItemChosen(item);
    });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // Clicking any other node while a new folder is being named commits the typed name.
        if (newItem_ && item != newItem_)
            FinishNewFolder(newItem_);
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Double-clicking the folder that is already current asks for its list to be refreshed.
        if (item && PathOf(item) == current_)
            emit FolderContentChanged();
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this] { emit ContextMenuWanted(); });
    // closeEditor fires when the inline edit ends. Escape arrives as RevertModelCache and drops
    // the node; any other ending commits the name.
    connect(tree_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                if (!newItem_)
                    return;
                if (hint == QAbstractItemDelegate::RevertModelCache) {
                    // Escape: no new folder.
                    QTreeWidgetItem* item = newItem_;
                    // Cleared before the deletion, so no handler reached while deleting still sees
                    // the deleted node as the new folder.
                    newItem_ = nullptr;
                    QTreeWidgetItem* parent = item->parent();
                    delete item;
                    if (parent)
                        tree_->setCurrentItem(parent);
                    return;
                }
                FinishNewFolder(newItem_);
            });
    connect(pathBox_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            GoToTypedPath(false, {});
    });
    connect(pathBox_->lineEdit(), &QLineEdit::returnPressed, this, [this] { GoToTypedPath(false, {}); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
        // Only a folder node that was already listed is relisted; an unlisted one will be listed
        // when it is opened.
        if (QTreeWidgetItem* item = FindChild(nullptr, path); item && item->data(0, kLoadedRole).toBool())
            LoadChildren(item);
        // Only a change of the folder shown touches the list; a change in its
        // parent (watched for renames and removals) only refreshes the tree.
        if (path == current_ || !QFileInfo(current_).isDir()) {
            if (!QFileInfo(current_).isDir()) {
                // The folder went away: its nearest existing parent becomes current.
                QString parent = QFileInfo(current_).absolutePath();
                // Climbs until an existing folder is found or the root is reached. For example,
                // with /a/b/c current and /a/b gone as well, GoTo gets /a.
                while (!QFileInfo(parent).isDir() && parent != QFileInfo(parent).absolutePath())
                    parent = QFileInfo(parent).absolutePath();
                GoTo(parent);
                return;
            }
            emit FolderContentChanged();
        }
    });
}

QString FolderBrowser::PathOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kPathRole).toString() : QString();
}

QTreeWidgetItem* FolderBrowser::AddNode(QTreeWidgetItem* parent, const QString& path, const QString& text, NodeImage image)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setIcon(0, NodeIcon(image));
    item->setData(0, kPathRole, path);
    item->setData(0, kImageRole, int(image));
    item->setData(0, kLoadedRole, false);
    // Whether the folder has subfolders is unknown until it is listed, so every new node starts
    // unlisted and shows an expander.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (parent)
        parent->addChild(item);
    else
        tree_->addTopLevelItem(item);
    return item;
}

void FolderBrowser::ResetTree()
{
    // Rebuilds all roots. If mounts cannot be read, ListDrives gets empty text. choosing_ is held
    // so the rebuild changes no current folder.
    const bool wasChoosing = choosing_;
    choosing_ = true;
    newItem_ = nullptr;
    tree_->clear();
    computer_ = AddNode(nullptr, {}, "My Computer", NodeImage::Computer);
    QFile mounts("/proc/self/mounts");
    std::string mountsText;
    if (mounts.open(QIODevice::ReadOnly))
        mountsText = mounts.readAll().toStdString();
    for (const Drive& d : ListDrives(mountsText, Local(QDir::homePath()))) {
        QTreeWidgetItem* item = AddNode(computer_, FromLocal(d.Path), FromLocal(d.Text), d.Image);
        // A removable drive is listed only when it is expanded; other drives are listed at once.
        if (d.Image != NodeImage::Removable)
            LoadChildren(item);
    }
    // My Computer's children are added here rather than by LoadChildren, which skips it.
    computer_->setData(0, kLoadedRole, true);
    computer_->setExpanded(true);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (QFileInfo(documents).isDir())
        AddNode(nullptr, CleanFolder(documents), "My Documents", NodeImage::Documents);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Desktop is left out when it resolves to the home folder itself.
    if (QFileInfo(desktop).isDir() && CleanFolder(desktop) != CleanFolder(QDir::homePath()))
        AddNode(nullptr, CleanFolder(desktop), "Desktop", NodeImage::Desktop);
    choosing_ = wasChoosing;
}

void FolderBrowser::LoadChildren(QTreeWidgetItem* item)
{
    if (!item || item == computer_)
        return;
    const QString path = PathOf(item);
    if (path.isEmpty())
        return;
    // ListSubfolders blocks, so a wait cursor is shown while it runs.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const FolderListing listing = ListSubfolders(Local(path));
    QApplication::restoreOverrideCursor();
    item->setData(0, kLoadedRole, true);
    // An unreadable folder stays in the tree, greyed, with the reason as its tooltip. Its old
    // children are kept as they were.
    if (!listing.Readable) {
        item->setForeground(0, QBrush(Qt::gray));
        item->setToolTip(0, "Cannot read this folder: " + FromLocal(listing.Error));
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        return;
    }
    item->setForeground(0, QBrush());
    item->setToolTip(0, {});
    // Taking the children out moves the tree's current item when it is one of
    // them (or below one); that move is not the user's choice, so it must not
    // change the current folder. The current node is put back afterwards.
    QTreeWidgetItem* const currentItem = tree_->currentItem();
    const bool wasChoosing = choosing_;
    choosing_ = true;
    // Keep the nodes that are still there (with what was opened below them).
    QHash<QString, QTreeWidgetItem*> kept;
    QTreeWidgetItem* editing = nullptr; // a new folder being named stays
    // The children are keyed by path so that those still present can be moved back with their
    // subtrees and listed state.
    for (QTreeWidgetItem* child : item->takeChildren()) {
        if (child == newItem_)
            editing = child;
        else
            kept.insert(PathOf(child), child);
    }
    // Children of the root become "/name" and all others "folder/name", so no double slash
    // appears.
    const QString prefix = path == "/" ? path : path + "/";
    for (const std::string& name : listing.Names) {
        const QString childPath = prefix + FromLocal(name);
        // The order of listing.Names decides the child order; names not seen before get fresh
        // unlisted nodes.
        if (QTreeWidgetItem* old = kept.take(childPath))
            item->addChild(old);
        else
            AddNode(item, childPath, FromLocal(name), NodeImage::Folder);
    }
    bool currentGone = false;
    // Finds out whether the current node is one of the vanished nodes or lies below one. Such a
    // node is freed by qDeleteAll and is not put back.
    for (QTreeWidgetItem* gone : std::as_const(kept))
        for (QTreeWidgetItem* up = currentItem; up && !currentGone; up = up->parent())
            currentGone = up == gone;
    qDeleteAll(kept);
    if (currentItem && !currentGone && tree_->currentItem() != currentItem)
        tree_->setCurrentItem(currentItem);
    choosing_ = wasChoosing;
    if (editing) {
        item->addChild(editing);
        // The node being named goes back last, and its editor is reopened after the current event,
        // but only if it is still the node being named by then.
        QTimer::singleShot(0, this, [this, editing] {
            if (editing == newItem_)
                tree_->editItem(editing);
        });
    }
    // Once listed, the expander shows only if there are subfolders.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* FolderBrowser::FindChild(QTreeWidgetItem* parent, const QString& path) const
{
    // With no parent, the whole tree is searched and the first node in iteration order wins;
    // otherwise only direct children are searched.
    if (!parent) {
        // Anywhere in the tree.
        QTreeWidgetItemIterator it(tree_);
        for (; *it; ++it)
            if (PathOf(*it) == path)
                return *it;
        return nullptr;
    }
    for (int i = 0; i < parent->childCount(); ++i)
        if (PathOf(parent->child(i)) == path)
            return parent->child(i);
    return nullptr;
}

QTreeWidgetItem* FolderBrowser::ItemFor(const QString& folder)
{
    // The root whose folder holds |folder| most closely.
    QTreeWidgetItem* best = nullptr;
    std::vector<std::string> bestChain;
    // The chain from each root starts at the root itself, and is empty when the root does not hold
    // the folder. The shortest chain marks the closest root: for /home/u/Documents/x, a Documents
    // root gives 2 entries where / gives 5.
    auto consider = [&](QTreeWidgetItem* root) {
        auto chain = PathChain(Local(PathOf(root)), Local(folder));
        if (!chain.empty() && (!best || chain.size() < bestChain.size())) {
            best = root;
            bestChain = std::move(chain);
        }
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        if (tree_->topLevelItem(i) != computer_)
            consider(tree_->topLevelItem(i));
    if (computer_)
        for (int i = 0; i < computer_->childCount(); ++i)
            consider(computer_->child(i));
    if (!best)
        return nullptr;
    QTreeWidgetItem* node = best;
    // Walks down the chain, listing and expanding each node on the way.
    for (size_t i = 1; i < bestChain.size(); ++i) {
        if (!node->data(0, kLoadedRole).toBool())
            LoadChildren(node);
        const QString next = FromLocal(bestChain[i]);
        QTreeWidgetItem* child = FindChild(node, next);
        if (!child) // hidden folders are shown once they are asked for
            child = AddNode(node, next, QFileInfo(next).fileName(), NodeImage::Folder);
        node->setExpanded(true);
        node = child;
    }
    return node;
}

bool FolderBrowser::GoTo(const QString& folder)
{
    const QString clean = CleanFolder(folder);
    // A folder that does not exist changes nothing. When no root holds it, item is null: the
    // folder still becomes current, with no tree node selected.
    if (!QFileInfo(clean).isDir())
        return false;
    QTreeWidgetItem* item = ItemFor(clean);
    if (item && !item->data(0, kLoadedRole).toBool())
        LoadChildren(item);
    // Held so setCurrentItem does not go through ItemChosen; Choose runs once, directly below.
    choosing_ = true;
    if (item) {
        tree_->setCurrentItem(item);
        tree_->scrollToItem(item);
    }
    choosing_ = false;
    Choose(clean, item);
    return true;
}

void FolderBrowser::GoToTypedPath(bool startup, const QString& fallback)
{
    const QString text = pathBox_->currentText();
    const auto resolved = ResolveTypedPath(Local(text), Local(current_), Local(QDir::homePath()));
    if (resolved && GoTo(FromLocal(*resolved)))
        return;
    // At startup a failed path silently falls back to |fallback|. Otherwise a warning is shown and
    // the typed text is put back into the box for correction.
    if (startup) {
        GoTo(fallback);
        return;
    }
    prompts_.Message(tr("Cannot switch to %1").arg(text).toLocal8Bit().toStdString(), PromptIcon::Warning,
                     PromptButtons::Ok, kPromptTitle);
    pathBox_->setEditText(text);
}

void FolderBrowser::ItemChosen(QTreeWidgetItem* item)
{
    // The tooltip keeps showing the folder still listed.
    if (item == computer_) {
        // "My Computer" names no folder: the list stays as it is.
        tree_->setToolTip(current_);
        return;
    }
    const QString path = PathOf(item);
    if (!item->data(0, kLoadedRole).toBool())
        LoadChildren(item);
    Choose(path, item);
}

void FolderBrowser::Choose(const QString& folder, QTreeWidgetItem* item)
{
    // A new folder, or a pending relist_ from Collapse, emits FolderChosen. History, tooltip and
    // watch are refreshed either way. A null item records the plain folder image.
    const bool changed = folder != current_ || relist_;
    relist_ = false;
    current_ = folder;
    tree_->setToolTip(folder);
    history_.Record(Local(folder), int16_t(item ? item->data(0, kImageRole).toInt() : int(NodeImage::Folder)));
    ShowHistory();
    Watch(folder);
    if (changed)
        emit FolderChosen(folder);
}

void FolderBrowser::Watch(const QString& folder)
{
    // All earlier watches are replaced; the guard avoids calling removePaths with an empty list.
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    QStringList paths{folder};
    const QString parent = QFileInfo(folder).absolutePath();
    // Watching the parent catches a rename or removal of the folder itself. At the root, the
    // parent is the folder and is watched once.
    if (parent != folder)
        paths << parent;
    watcher_.addPaths(paths);
}

void FolderBrowser::ShowHistory()
{
    // Refilling with signals blocked keeps activated from firing and navigating.
    const QSignalBlocker block(pathBox_);
    pathBox_->clear();
    for (const PathHistory::Entry& e : history_.Entries())
        pathBox_->addItem(NodeIcon(NodeImage(e.Image)), FromLocal(e.Path));
    if (history_.Shown() >= 0)
        pathBox_->setCurrentIndex(history_.Shown());
}

void FolderBrowser::Collapse()
{
    // The list is emptied with the tree: the next folder chosen, even the
    // same one, is listed again.
    relist_ = true;
    // Moving to My Computer under choosing_ leaves current_ as it is. Second-level nodes are
    // collapsed, and only My Computer stays open among the roots.
    choosing_ = true;
    tree_->setCurrentItem(computer_);
    choosing_ = false;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree_->topLevelItem(i);
        for (int j = 0; j < root->childCount(); ++j)
            root->child(j)->setExpanded(false);
        root->setExpanded(root == computer_);
    }
}

void FolderBrowser::ScrollToCurrent()
{
    if (QTreeWidgetItem* item = tree_->currentItem())
        tree_->scrollToItem(item);
}

void FolderBrowser::StartNewFolder()
{
    QTreeWidgetItem* parent = tree_->currentItem();
    // Only one new folder can exist at a time, and only under an existing folder node.
    if (!parent || parent == computer_ || newItem_ || !QFileInfo(PathOf(parent)).isDir())
        return;
    parent->setExpanded(true);
    choosing_ = true;
    newItem_ = AddNode(parent, {}, kNewFolderText, NodeImage::Folder);
    newItem_->setFlags(newItem_->flags() | Qt::ItemIsEditable);
    newItem_->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    tree_->setCurrentItem(newItem_);
    choosing_ = false;
    tree_->editItem(newItem_);
}

void FolderBrowser::FinishNewFolder(QTreeWidgetItem* item)
{
    if (item != newItem_ || !item->parent())
        return;
    const QString parentPath = PathOf(item->parent());
    const QString name = item->text(0);
    // A name that is unchanged or refused keeps the editor open: the warning is shown, then the
    // edit reopens after the current event.
    if (name == kNewFolderText || !IsValidNewFolderName(Local(parentPath), Local(name))) {
        prompts_.Message(QT_TRANSLATE_NOOP("Messages", "Folder Name has existed or invalid."), PromptIcon::Warning,
                         PromptButtons::Ok, kPromptTitle);
        QTimer::singleShot(0, this, [this, item] {
            if (item == newItem_)
                tree_->editItem(item);
        });
        return;
    }
    const QString path = (parentPath == "/" ? parentPath : parentPath + "/") + name;
    // The node stops being the new folder before mkdir runs. On failure it is deleted and a status
    // message is sent; otherwise it becomes the current folder and is listed.
    newItem_ = nullptr;
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setData(0, kPathRole, path);
    item->setData(0, kLoadedRole, true);
    if (!QDir().mkdir(path)) {
        emit StatusMessage(tr("The folder %1 could not be created.").arg(path));
        delete item;
        return;
    }
    choosing_ = true;
    tree_->setCurrentItem(item);
    choosing_ = false;
    Choose(path, item);
}

} // namespace vt::converter
