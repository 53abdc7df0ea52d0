// "File Associations" (Dialog6) and "Live Update" (Dialog7): thin windows
// over FileAssociations and UpdateCheck.
#pragma once

#include "associations.h"
#include "updatecheck.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vt::converter {

// Opens http and https pages in the desktop's browser; anything else is
// refused.
bool OpenWebPage(const std::string& url);

class Dialog6 : public QDialog {
    Q_OBJECT
public:
    Dialog6(const FormatTables& tables, const std::string& programFolder, AssociationStore& store, Prompts& prompts,
            QWidget* parent = nullptr);
    ~Dialog6() override;

    FileAssociations& Logic() { return *logic_; }
    QTreeWidget* List() { return list_; }
    QLabel* CurrentLabel() { return current_; }
    QLabel* PreviousLabel() { return previous_; }
    QLabel* NotesLabel() { return notes_; }
    // Clicking a row: its tick spreads to rows of the same extension, and
    // the labels show its association for 1.5 seconds.
    void RowClicked(int row);

private:
    void SyncTicks();

    std::unique_ptr<AssociateRecordFile> records_;
    std::unique_ptr<FileAssociations> logic_;
    QTreeWidget* list_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* previous_ = nullptr;
    QLabel* notes_ = nullptr;
    QTimer* timer_ = nullptr;
    int ticks_ = 0;
    bool syncing_ = false;
};

class Dialog7 : public QDialog {
    Q_OBJECT
public:
    using Fetch = UpdateCheck::Fetch;
    using Opener = std::function<bool(const std::string&)>;
    Dialog7(const std::string& programFolder, Prompts& prompts, QWidget* parent = nullptr, Fetch fetch = {},
            Opener opener = OpenWebPage);

    // Runs the check; start-up calls it silently before showing the dialog
    // when an update was found, so the notes are filled in.
    int CheckForUpdate(bool silent);

    QPushButton* CheckNowButton() { return checkNow_; }
    QPushButton* DetailsButton() { return details_; }
    QPushButton* GetUpdateButton() { return getUpdate_; }
    QCheckBox* AutoCheck() { return auto_; }
    QPlainTextEdit* NotesBox() { return notesBox_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowResult();
    void AutoCheckToggled(bool on);

    std::string optionPath_;
    UpdateAddresses addresses_;
    Opener opener_;
    UpdateCheck check_;
    QPushButton* checkNow_ = nullptr;
    QPushButton* quit_ = nullptr;
    QPushButton* details_ = nullptr;
    QPushButton* getUpdate_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QGroupBox* frame_ = nullptr;
    QLabel* notesLabel_ = nullptr;
    QPlainTextEdit* notesBox_ = nullptr;
    bool loading_ = false;
};

} // namespace vt::converter
