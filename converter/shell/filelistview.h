// The file list "ListViewFile": one row per file of the current folder that
// the list filter admits, with a tick box, the type name and 16 x 16 icon
// from the host's MIME database and icon theme, the size, the date and the
// running number. Rows appear at once; type names and icons are filled in
// afterwards a batch at a time, so a large folder never freezes the window.
#pragma once

#include "filelisting.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QTimer>
#include <QTreeView>

namespace vt::converter {

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FileListModel(QObject* parent = nullptr);

    // Lists |folder| under |filter|. Returns false (and an empty list) when
    // the folder cannot be read; |error| then says why.
    bool SetFolder(const QString& folder, const FileFilter& filter, QString* error = nullptr);
    void Clear();
    // Fills up to |count| rows' type names and icons; false once all are done.
    bool FillTypes(int count);
    bool TypesPending() const { return nextType_ < int(rows_.size()); }
    // The optional EXIF columns: while wanted, rows get their date taken and
    // camera filled a batch at a time like the types.
    void SetExifWanted(bool wanted);
    bool ExifWanted() const { return exifWanted_; }
    bool FillExif(int count);
    bool ExifPending() const { return exifWanted_ && nextExif_ < int(rows_.size()); }

    const std::vector<FileRow>& Rows() const { return rows_; }
    const FileRow& Row(int row) const { return rows_[size_t(row)]; }
    int RowOf(const QString& path) const;
    int FolderFileCount() const { return folderFiles_; }

    void SetAllTicks(bool ticked);
    void InvertTicks();
    void SetTicked(int row, bool ticked);
    // Removes the ticked rows; returns their paths.
    QStringList RemoveTicked();
    // Removes the row of |path|; false when no row shows it.
    bool RemovePath(const QString& path);
    // Adds rows for the files of |paths| not listed yet (from other
    // folders: dropped files); returns how many were added.
    int AddFiles(const QStringList& paths);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    void TicksChanged();

private:
    QIcon IconFor(const QMimeType& type);

    std::vector<FileRow> rows_;
    std::vector<QIcon> icons_; // parallel to rows_
    QHash<QString, QIcon> iconCache_;
    QMimeDatabase mime_;
    QIcon generic_;
    int nextType_ = 0;
    bool exifWanted_ = false;
    int nextExif_ = 0; // rows before it have been read
    int folderFiles_ = 0;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// The palette of the program's lists: the window colour behind the rows (a
// grey a shade off white in a light palette, dark in a dark one) and the
// palette's own text colours, so the text always stands out.
QPalette ListPalette(const QPalette& palette);

class FileListView : public QTreeView {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    FileListModel& Model() { return model_; }
    const FileListModel& Model() const { return model_; }
    bool SetFolder(const QString& folder, const FileFilter& filter, QString* error = nullptr);
    void Clear();
    QStringList Paths() const;
    QStringList TickedPaths() const;
    QString CurrentPath() const;
    // Makes the row of |path| current (and reports it).
    bool SelectPath(const QString& path);
    // Shows or hides the "Date taken" and "Camera" columns (also offered by
    // the header's context menu).
    void SetExifColumnsShown(bool shown);

signals:
    // Files and folders dropped on the list from a file manager.
    void PathsDropped(const QStringList& paths);
    void CurrentFileChanged(const QString& path);
    void ContextMenuWanted();
    void TypesFilled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SizeColumns();
    void StartFilling();

    FileListModel model_;
    QTimer filler_;
    bool resetting_ = false;
};

} // namespace vt::converter
