// FolderBrowser: the folder tree "TreeViewS" (the computer's drives with
// their folders, "My Documents", "Desktop"), filled level by level as the
// user opens it, and under it the path box "ImageComboPath" with the
// recently used folders. Whatever way a folder is chosen, FolderChosen
// reports it once.
#pragma once

#include "browsing.h"

#include <QFileSystemWatcher>
#include <QWidget>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace vt::converter {

class Prompts;

class FolderBrowser : public QWidget {
    Q_OBJECT
public:
    FolderBrowser(Prompts& prompts, QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return tree_; }
    QComboBox* PathBox() const { return pathBox_; }
    // The folder chosen last (empty before the first).
    QString CurrentFolder() const { return current_; }

    // Builds the tree anew (start-up and "&Refresh").
    void ResetTree();
    // Selects |folder| in the tree, loading the levels on the way, and makes
    // it the current folder. False (and nothing changes) when it is not a
    // readable folder.
    bool GoTo(const QString& folder);
    // The typed-path handler of the path box. During start-up an
    // unreachable folder falls back to |fallback| without a question.
    void GoToTypedPath(bool startup, const QString& fallback);
    void Collapse();
    void ScrollToCurrent();
    // Adds "New Folder ???" under the selected folder and edits its name.
    void StartNewFolder();
    bool EditingNewFolder() const { return newItem_ != nullptr; }

    PathHistory& History() { return history_; }
    void ShowHistory();

signals:
    void FolderChosen(const QString& folder);
    // The current folder's content changed on disk.
    void FolderContentChanged();
    void StatusMessage(const QString& text);
    void ContextMenuWanted();

private:
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& path, const QString& text, NodeImage image);
    void LoadChildren(QTreeWidgetItem* item);
    QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const QString& path) const;
    QTreeWidgetItem* ItemFor(const QString& folder);
    void ItemChosen(QTreeWidgetItem* item);
    void Choose(const QString& folder, QTreeWidgetItem* item);
    void FinishNewFolder(QTreeWidgetItem* item);
    void Watch(const QString& folder);
    static QString PathOf(const QTreeWidgetItem* item);

    Prompts& prompts_;
    QTreeWidget* tree_;
    QComboBox* pathBox_;
    QTreeWidgetItem* computer_ = nullptr;
    QTreeWidgetItem* newItem_ = nullptr;
    QString current_;
    PathHistory history_;
    QFileSystemWatcher watcher_;
    bool choosing_ = false;
};

} // namespace vt::converter
