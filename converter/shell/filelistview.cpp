/*
 * Shows the listed files in a tree view backed by a table model that keeps one FileRow and one
 * icon per row, in two parallel vectors. SetFolder reads the folder, keeps the regular files the
 * filter accepts, sorts them by name and numbers them. Type names and icons, and after them EXIF
 * date and camera, are filled later in batches by a zero-interval timer, so even a large folder
 * appears at once. nextType_ counts the leading rows that already have a type, and nextExif_ is
 * where the EXIF pass resumes; every method that removes or reorders rows keeps both matched to
 * the vectors.
 */
#include "filelistview.h"

#include <QHeaderView>
#include <QMenu>

#include "browsing.h"

#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::converter {

namespace {
// The local files of a drag, or none when it carries no local file.
QStringList DroppedPaths(const QMimeData* data)
{
    // A null mime object, or one without URLs, gives an empty list. URLs that are not local files
    // are passed over.
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}
} // namespace

void FileListView::dragEnterEvent(QDragEnterEvent* event)
{
    // Enter and move events must both be accepted for the drop to be offered, and each of them
    // ignores a drag that carries no local file.
    if (DroppedPaths(event->mimeData()).isEmpty())
        return event->ignore();
    event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (DroppedPaths(event->mimeData()).isEmpty())
        return event->ignore();
    event->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent* event)
{
    // PathsDropped is emitted only when at least one local path came with the drop, so receivers
    // never get an empty list.
    const QStringList paths = DroppedPaths(event->mimeData());
    if (paths.isEmpty())
        return event->ignore();
    event->acceptProposedAction();
    emit PathsDropped(paths);
}

int FileListModel::AddFiles(const QStringList& paths)
{
    std::vector<FileRow> added;
    for (const QString& path : paths) {
        // Paths already in the list are passed over, as are paths that stat cannot read or that
        // are not regular files. stat follows links, so a link to a file is accepted.
        if (RowOf(path) >= 0)
            continue;
        const std::string local = path.toLocal8Bit().toStdString();
        struct stat st {};
        if (::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        FileRow row;
        row.Name = QFileInfo(path).fileName().toLocal8Bit().toStdString();
        row.Path = local;
        row.Known = true;
        row.Bytes = uint64_t(st.st_size);
        row.Modified = st.st_mtime;
        // Numbering continues after the rows already held and the ones added in this call: with 5
        // rows, two new files get 6 and 7.
        row.Index = int(rows_.size() + added.size()) + 1;
        added.push_back(std::move(row));
    }
    // When nothing was added, no insert signal is sent and 0 is returned.
    if (added.empty())
        return 0;
    // New rows go to the end without re-sorting. icons_ gets the generic icon for each new row,
    // which keeps it the same length as rows_.
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + added.size()) - 1);
    for (auto& row : added) {
        rows_.push_back(std::move(row));
        icons_.push_back(generic_);
    }
    endInsertRows();
    return int(added.size());
}

QPalette ListPalette(const QPalette& palette)
{
    // Base is given the Window colour in all three colour groups, so the list's background matches
    // the window whether or not the window is active or enabled.
    QPalette p = palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    return p;
}

namespace {

// The order matches the FileColumn values, so FileColumn(section) picks each header's text.
const char* kHeaders[kFileColumnCount] = {" File Name", " File Type", " File Size", " Date/Time   ", " Index",
                                          " Date taken", " Camera"};
// EXIF needs a look into each file: fewer a batch than type names.
constexpr int kExifBatch = 20;
// Rows whose type name and icon are filled per pass of the event loop.
constexpr int kTypeBatch = 400;

// Paths and names are kept as local 8-bit bytes, as the file system gave them, and are only turned
// into QString for display and signals.
QString FromLocal(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

} // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The plain file icon stands in for every row until FillTypes finds a theme icon for it.
    generic_ = QFileIconProvider().icon(QFileIconProvider::File);
}

void FileListModel::Clear()
{
    // Counters are reset inside the reset bracket, so views re-read an empty model with no batch
    // position left over.
    beginResetModel();
    rows_.clear();
    icons_.clear();
    nextType_ = 0;
    nextExif_ = 0;
    folderFiles_ = 0;
    endResetModel();
}

bool FileListModel::SetFolder(const QString& folder, const FileFilter& filter, QString* error)
{
    std::vector<FileRow> rows;
    const std::string dirPath = folder.toLocal8Bit().toStdString();
    DIR* dir = ::opendir(dirPath.c_str());
    // If the folder cannot be opened, the system's error text is stored when error is not null,
    // the list is emptied and false is returned.
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        Clear();
        return false;
    }
    const int dfd = ::dirfd(dir);
    // A separator is added only after folders other than "/", so root entries read "/name" rather
    // than "//name".
    const std::string prefix = dirPath == "/" ? dirPath : dirPath + "/";
    int files = 0;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        // Skips hidden names along with "." and "..".
        if (name[0] == '.')
            continue;
        // Entries the directory marks as folders are dropped without a stat. When d_type is
        // unknown the entry falls through to fstatat, which then decides.
        if (e->d_type == DT_DIR)
            continue;
        struct stat st {};
        // The zero flag follows symbolic links, so a link to a folder is stat'ed as a folder and
        // dropped on the next line, while a link to a file counts as that file.
        bool known = ::fstatat(dfd, name, &st, 0) == 0;
        if (known && !S_ISREG(st.st_mode))
            continue; // folders (through links), devices, pipes
        if (!known) {
            // A broken link or a file that vanished: listed without size.
            struct stat lst {};
            // The link itself is stat'ed here; only an entry that is itself a folder is dropped.
            // Anything else is kept with Known false.
            if (::fstatat(dfd, name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(lst.st_mode))
                continue;
        }
        // Every file found is counted before the filter is tested, so folderFiles_ also includes
        // files the filter leaves out.
        ++files;
        if (!filter.Accepts(name))
            continue;
        FileRow row;
        row.Name = name;
        row.Path = prefix + name;
        row.Known = known;
        if (known) {
            row.Bytes = uint64_t(st.st_size);
            row.Modified = st.st_mtime;
        }
        rows.push_back(std::move(row));
    }
    ::closedir(dir);
    // Index is assigned after the name sort, so the Index column reproduces name order even after
    // another column has been sorted.
    std::sort(rows.begin(), rows.end(), [](const FileRow& a, const FileRow& b) { return RowLess(a, b, FileColumn::Name); });
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].Index = int(i) + 1;

    beginResetModel();
    rows_ = std::move(rows);
    icons_.assign(rows_.size(), generic_);
    nextType_ = 0;
    nextExif_ = 0;
    folderFiles_ = files;
    endResetModel();
    // A column chosen earlier is applied again to the new rows, so the user's sort survives a
    // change of folder.
    if (sortColumn_ >= 0)
        sort(sortColumn_, sortOrder_);
    return true;
}

QIcon FileListModel::IconFor(const QMimeType& type)
{
    const QString key = type.name();
    auto it = iconCache_.constFind(key);
    if (it != iconCache_.constEnd())
        return *it;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = generic_;
    iconCache_.insert(key, icon);
    return icon;
}

bool FileListModel::FillTypes(int count)
{
    const int first = nextType_;
    // Covers the rows from nextType_ up to count rows further, capped at the end: 1000 rows with
    // count 400 take three passes, 0 to 399, 400 to 799 and 800 to 999.
    const int end = std::min<int>(int(rows_.size()), nextType_ + count);
    for (; nextType_ < end; ++nextType_) {
        FileRow& row = rows_[size_t(nextType_)];
        const QString path = FromLocal(row.Path);
        // MatchExtension judges by the name alone, without opening the file, which keeps a batch
        // cheap.
        const QMimeType type = mime_.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault()) {
            row.Type = type.comment().toStdString();
            icons_[size_t(nextType_)] = IconFor(type);
        } else {
            // When no known type matches, the type reads as the lowercased last extension plus "
            // File": "SCAN.XYZ" gives "xyz File", and a name without a dot gives " File".
            const auto dot = row.Name.rfind('.');
            std::string ext = dot == std::string::npos ? std::string() : row.Name.substr(dot + 1);
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            row.Type = ext + " File";
        }
    }
    if (end > first)
        emit dataChanged(index(first, 0), index(end - 1, 1), {Qt::DisplayRole, Qt::DecorationRole});
    // Rows sorted by Type before their types existed are out of order, so the list is sorted again
    // once the last batch is done.
    if (!TypesPending() && sortColumn_ == int(FileColumn::Type))
        sort(sortColumn_, sortOrder_);
    return TypesPending();
}

int FileListModel::RowOf(const QString& path) const
{
    // Compares the local 8-bit form of the path with each row in turn and returns -1 when no row
    // matches.
    const std::string p = path.toLocal8Bit().toStdString();
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Path == p)
            return int(i);
    return -1;
}

void FileListModel::SetAllTicks(bool ticked)
{
    for (FileRow& r : rows_)
        r.Ticked = ticked;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    // TicksChanged is emitted even when the list is empty, so the status panels and command states
    // are refreshed either way.
    emit TicksChanged();
}

void FileListModel::InvertTicks()
{
    for (FileRow& r : rows_)
        r.Ticked = !r.Ticked;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    emit TicksChanged();
}

void FileListModel::SetTicked(int row, bool ticked)
{
    // A row outside the list is ignored and sends no signal.
    if (row < 0 || row >= rowCount())
        return;
    rows_[size_t(row)].Ticked = ticked;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
    emit TicksChanged();
}

QStringList FileListModel::RemoveTicked()
{
    QStringList removed;
    std::vector<FileRow> kept;
    std::vector<QIcon> keptIcons;
    int keptTyped = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].Ticked) {
            removed << FromLocal(rows_[i].Path);
            continue;
        }
        // Counts the kept rows that lay in the typed prefix, so nextType_ stays correct after the
        // removal: with nextType_ 6 and rows 2 and 7 ticked, the kept rows 0, 1, 3, 4 and 5 are
        // typed, and nextType_ becomes 5.
        if (int(i) < nextType_)
            ++keptTyped;
        kept.push_back(rows_[i]);
        keptIcons.push_back(icons_[i]);
    }
    // When nothing is ticked, the model is not reset and an empty list is returned.
    if (removed.isEmpty())
        return removed;
    beginResetModel();
    rows_ = std::move(kept);
    icons_ = std::move(keptIcons);
    nextType_ = keptTyped;
    endResetModel();
    emit TicksChanged();
    return removed;
}

bool FileListModel::RemovePath(const QString& path)
{
    const int row = RowOf(path);
    if (row < 0)
        return false;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    icons_.erase(icons_.begin() + row);
    // A removed row inside the typed prefix shrinks the prefix by one, so the next type batch does
    // not skip a row.
    if (row < nextType_)
        --nextType_;
    endRemoveRows();
    emit TicksChanged();
    return true;
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kFileColumnCount;
}

void FileListModel::SetExifWanted(bool wanted)
{
    // Only stores the wish. The view shows the columns and restarts the timer that reads the
    // files.
    exifWanted_ = wanted;
}

bool FileListModel::FillExif(int count)
{
    int done = 0;
    int first = -1, last = -1;
    // Rows already read are passed over without counting against count, so each call reads at most
    // count files.
    for (; nextExif_ < int(rows_.size()) && done < count; ++nextExif_) {
        FileRow& row = rows_[size_t(nextExif_)];
        if (row.ExifRead)
            continue;
        ReadExifSummary(row.Path, row.Taken, row.Camera);
        row.ExifRead = true;
        ++done;
        first = first < 0 ? nextExif_ : first;
        last = nextExif_;
    }
    if (first >= 0)
        emit dataChanged(index(first, int(FileColumn::Taken)), index(last, int(FileColumn::Camera)), {Qt::DisplayRole});
    const bool sortedByExif = sortColumn_ == int(FileColumn::Taken) || sortColumn_ == int(FileColumn::Camera);
    // The list is re-sorted only when this batch read something, the EXIF pass is finished, and
    // the list is sorted by an EXIF column.
    if (!ExifPending() && sortedByExif && done > 0)
        sort(sortColumn_, sortOrder_);
    return ExifPending();
}

namespace {

// Sizes and dates as the user's locale writes them. English keeps the
// converter's own forms ("12345 (12.1KB)", "2024-03-09  08:05:07").
bool EnglishLocale(const QLocale& locale)
{
    // Only the C locale and English count as English. For any other language the locale's own
    // formats apply.
    return locale.language() == QLocale::C || locale.language() == QLocale::English;
}

QString LocaleSizeText(uint64_t bytes)
{
    const QLocale locale;
    if (EnglishLocale(locale))
        return QString::fromStdString(SizeText(bytes));
    // Uses the same KB and MB switch as ScaledSize. std::round rounds halves away from zero,
    // unlike DecimalText.
    double value = double(bytes) / 1024.0;
    const char* unit = "KB";
    if (value > 1024.0) {
        value /= 1024.0;
        unit = "MB";
    }
    const double tenths = std::round(value * 10.0) / 10.0;
    // A whole number of tenths shows no decimal: 2048 bytes give 2 KB and "2", not "2.0"; the byte
    // count gets the locale's grouping.
    const int decimals = std::fmod(tenths, 1.0) == 0.0 ? 0 : 1;
    return QStringLiteral("%1 (%2%3)")
        .arg(locale.toString(qulonglong(bytes)), locale.toString(tenths, 'f', decimals), QLatin1String(unit));
}

QString LocaleDateText(std::time_t time)
{
    const QLocale locale;
    if (EnglishLocale(locale))
        return QString::fromStdString(DateText(time));
    return locale.toString(QDateTime::fromSecsSinceEpoch(qint64(time)), QLocale::ShortFormat);
}

// EXIF writes "2024:03:09 08:05:07"; other texts are shown as they are.
QString LocaleTakenText(const std::string& taken)
{
    const QLocale locale;
    const QString text = QString::fromStdString(taken);
    if (EnglishLocale(locale))
        return text;
    // A text that does not fit the EXIF form, such as an empty one, is shown unchanged.
    const QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    return when.isValid() ? locale.toString(when, QLocale::ShortFormat) : text;
}

} // namespace

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index, or a row past the end, gives an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FileRow& row = rows_[size_t(index.row())];
    const auto column = FileColumn(index.column());
    if (role == Qt::DisplayRole) {
        switch (column) {
        case FileColumn::Name:
            return FromLocal(row.Name);
        case FileColumn::Type:
            return QString::fromStdString(row.Type);
        case FileColumn::Size:
            // Files whose stat failed show blank size and date cells rather than zero.
            return row.Known ? LocaleSizeText(row.Bytes) : QString();
        case FileColumn::Date:
            return row.Known ? LocaleDateText(row.Modified) : QString();
        case FileColumn::Index:
            return QString::number(row.Index);
        case FileColumn::Taken:
            return LocaleTakenText(row.Taken);
        case FileColumn::Camera:
            return QString::fromStdString(row.Camera);
        }
    }
    // Icon, tick, tooltip and the other roles below apply only to the Name column; other columns
    // give an empty value for them.
    if (role == Qt::DecorationRole && column == FileColumn::Name)
        return icons_[size_t(index.row())];
    if (role == Qt::CheckStateRole && column == FileColumn::Name)
        return row.Ticked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole && column == FileColumn::Name)
        return FromLocal(row.Path);
    if (role == Qt::TextAlignmentRole && (column == FileColumn::Size || column == FileColumn::Index))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only tick changes on the first column are accepted. Going through SetTicked means
    // TicksChanged is emitted as for any other tick.
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0)
        return false;
    SetTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the first column shows a tick box, which matches what setData accepts.
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kFileColumnCount)
        return QString(kHeaders[section]);
    return {};
}

void FileListModel::sort(int column, Qt::SortOrder order)
{
    // An invalid column, including -1, leaves the order and the stored sort column untouched.
    if (column < 0 || column >= kFileColumnCount)
        return;
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> order_(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i)
        order_[i] = i;
    const auto col = FileColumn(column);
    // Sorts a list of indices rather than the rows themselves. Descending order swaps the
    // arguments instead of reversing the result, so rows that compare equal keep their relative
    // order.
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        return order == Qt::AscendingOrder ? RowLess(rows_[a], rows_[b], col) : RowLess(rows_[b], rows_[a], col);
    });
    std::vector<FileRow> rows(rows_.size());
    std::vector<QIcon> icons(rows_.size());
    std::vector<int> newRow(rows_.size());
    bool typedPrefix = true;
    int typed = 0;
    for (size_t i = 0; i < order_.size(); ++i) {
        rows[i] = std::move(rows_[order_[i]]);
        icons[i] = icons_[order_[i]];
        // newRow maps each old row to its new place: for order_ {2, 0, 1}, old row 2 becomes row
        // 0, so newRow[2] is 0, newRow[0] is 1 and newRow[1] is 2.
        newRow[order_[i]] = int(i);
    }
    // Rows still without a type name keep being filled from the top.
    for (size_t i = 0; i < rows.size(); ++i) {
        // FillTypes gives every processed row a non-empty type, so an empty type means the row has
        // not been processed yet. Typed rows after the first untyped one are filled again, which
        // does no harm.
        if (rows[i].Type.empty()) {
            typedPrefix = false;
            break;
        }
        ++typed;
    }
    rows_ = std::move(rows);
    icons_ = std::move(icons);
    nextType_ = typedPrefix ? int(rows_.size()) : typed;
    // Read rows are now scattered, so the EXIF pass starts again from the top.
    nextExif_ = 0; // read rows are passed over quickly
    QModelIndexList after;
    for (const QModelIndex& i : before)
        after << index(newRow[size_t(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

FileListView::FileListView(QWidget* parent) : QTreeView(parent)
{
    setObjectName("ListViewFile");
    setModel(&model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIconSize(QSize(16, 16));
    setContextMenuPolicy(Qt::CustomContextMenu);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setPalette(ListPalette(palette()));
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    // With the indicator at -1, the sort triggered by enabling sorting reaches the model with
    // column -1 and does nothing, so the list keeps name order until a header is clicked.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    SizeColumns();

    // A zero interval runs one batch each time the event loop is idle, so the window stays
    // responsive. All types are filled before any EXIF is read.
    filler_.setInterval(0);
    connect(&filler_, &QTimer::timeout, this, [this] {
        if (model_.TypesPending()) {
            // TypesFilled is emitted on the tick that finishes the types. That tick reads no EXIF,
            // and the EXIF pass starts on the next one.
            if (!model_.FillTypes(kTypeBatch))
                emit TypesFilled();
            return;
        }
        // The timer stops only once FillExif reports that no EXIF work is left.
        if (!model_.FillExif(kExifBatch))
            filler_.stop();
    });
    // The optional columns come and go from the header's context menu.
    setColumnHidden(int(FileColumn::Taken), true);
    setColumnHidden(int(FileColumn::Camera), true);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* exif = menu.addAction("Date taken and camera");
        exif->setObjectName("ExifColumns");
        exif->setCheckable(true);
        exif->setChecked(model_.ExifWanted());
        // exec returns the chosen action, and the click has already toggled it, so isChecked is
        // the new wish.
        if (menu.exec(header()->mapToGlobal(at)) == exif)
            SetExifColumnsShown(exif->isChecked());
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // resetting_ keeps a model reset in SetFolder or Clear from reporting a current file as if
        // the user had chosen it.
        if (!resetting_ && current.isValid())
            emit CurrentFileChanged(FromLocal(model_.Row(current.row()).Path));
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this] { emit ContextMenuWanted(); });
}

bool FileListView::SetFolder(const QString& folder, const FileFilter& filter, QString* error)
{
    resetting_ = true;
    // The flag covers only the model reset. Clearing it afterwards lets later row changes emit
    // CurrentFileChanged again.
    const bool ok = model_.SetFolder(folder, filter, error);
    resetting_ = false;
    scrollToTop();
    // The timer is stopped before restarting, so the batches begin again from the new rows.
    filler_.stop();
    StartFilling();
    return ok;
}

void FileListView::Clear()
{
    resetting_ = true;
    filler_.stop();
    model_.Clear();
    resetting_ = false;
}

// Paths are returned in the current display order, which the last sort set.
QStringList FileListView::Paths() const
{
    QStringList paths;
    paths.reserve(int(model_.Rows().size()));
    for (const FileRow& r : model_.Rows())
        paths << FromLocal(r.Path);
    return paths;
}

QStringList FileListView::TickedPaths() const
{
    QStringList paths;
    for (const FileRow& r : model_.Rows())
        if (r.Ticked)
            paths << FromLocal(r.Path);
    return paths;
}

QString FileListView::CurrentPath() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? FromLocal(model_.Row(i.row()).Path) : QString();
}

bool FileListView::SelectPath(const QString& path)
{
    const int row = model_.RowOf(path);
    if (row < 0)
        return false;
    // Setting the current index triggers currentRowChanged, so CurrentFileChanged is emitted when
    // the row changes.
    setCurrentIndex(model_.index(row, 0));
    scrollTo(model_.index(row, 0));
    return true;
}

void FileListView::SetExifColumnsShown(bool shown)
{
    model_.SetExifWanted(shown);
    setColumnHidden(int(FileColumn::Taken), !shown);
    setColumnHidden(int(FileColumn::Camera), !shown);
    StartFilling();
}

void FileListView::StartFilling()
{
    // The timer is started only when work is pending and it is not already running, so repeated
    // calls do not restart it.
    if ((model_.TypesPending() || model_.ExifPending()) && !filler_.isActive())
        filler_.start();
}

void FileListView::SizeColumns()
{
    // Widths are shares of the viewport, which is taken as at least 200 wide: at 800, the columns
    // are 200, 100, 145, 145 and 133 for Name through Index, and 145 for each EXIF column.
    const int w = std::max(200, viewport()->width());
    const double shares[5] = {4, 8, 5.5, 5.5, 6};
    for (int i = 0; i < 5; ++i)
        setColumnWidth(i, int(w / shares[i]));
    setColumnWidth(int(FileColumn::Taken), int(w / 5.5));
    setColumnWidth(int(FileColumn::Camera), int(w / 5.5));
}

void FileListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // Widths are recomputed on every resize, which replaces any width the user dragged.
    SizeColumns();
}

} // namespace vt::converter
