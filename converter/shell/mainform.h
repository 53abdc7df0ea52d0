// MainForm: the converter's main window. It carries the two imaging
// component instances (0 import image, 1 export image), the menus and the
// toolbar, the status text, and runs start-up (after the command-line
// checks of main) and exit.
#pragma once

#include "qtprompts.h"
#include "shellstate.h"

#include "converter/adjust/undo.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;

namespace vt::converter {

class Dialog1;
class TImageComponentWidget;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    MainForm(const std::string& programFolder, Prompts& prompts, QWidget* parent = nullptr);
    ~MainForm() override;

    // Start-up steps 6 to 17; false when the program is to end (the user
    // declined the screen question).
    bool Start(bool handoverPending);

    ConverterShell& Shell() { return shell_; }
    UndoHistory& Undo() { return *undo_; }
    TImageComponentWidget* ImportImage() { return previews_[0]; }
    TImageComponentWidget* ExportImage() { return previews_[1]; }

    // The pointer-move routine (hand-over receiver first).
    void PointerMoved();
    // Loads |path| into both previews (the preview logic of the layout part
    // builds on this).
    void LoadPict(const std::string& path);
    void Reload();
    void SetObjFalse();
    void Setvalid(bool valid);
    void ShowConversionOptions(bool forConversion);
    // Screen question of start-up: true to go on.
    bool CheckScreen();
    static bool FindXP() { return false; }

    std::string CurrentFile;
    bool ImageLoaded = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar();
    void BuildPanels();
    void RefreshStatus();
    void EnablePaste();

    ConverterShell shell_;
    Prompts& prompts_;
    std::unique_ptr<UndoHistory> undo_;
    WorkProgress progress_;
    TImageComponentWidget* previews_[2] = {nullptr, nullptr};
    Dialog1* dialog_ = nullptr;
    QLabel* statusOptions_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* pointerLabel_ = nullptr;
    QLabel* selectionLabel_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QPushButton* convertButton_ = nullptr;
    QMenu* effectsMenu_ = nullptr;
    QMenu* filtersMenu_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QList<QAction*> convertActions_;
    QAction* reloadAction_ = nullptr;
    QList<QAction*> toolActions_;
    bool exited_ = false;
    // Exit writes the settings only once they were loaded.
    bool settingsLoaded_ = false;
};

} // namespace vt::converter
