// TFrameForm: the editor's main window. A multi-document frame with the
// menus, toolbar, tool panel, colour swatches and status bar; it routes
// every command to the active document window and keeps the commands'
// enabled state in step with it through a 200 ms poll.
#pragma once

#include "clipboardport.h"
#include "commandrules.h"
#include "editform.h"
#include "painttools.h"
#include "editorstate.h"
#include "editor/dialogs/saveprm.h"
#include "prompts.h"
#include "recovery.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace vt::editor {

class ColorSwatch;
class TConvertBW;
class TNew;
class TPreviewsDialog;
class TResampleForm;
class TResizeForm;
class TRotateForm;
class TTextForm;
class TPrintForm;
class TSAVEparam;

class TFrameForm : public QMainWindow {
    Q_OBJECT
public:
    // |prompts| answers the user's questions; the frame uses message boxes
    // and the platform's dialogs when it is null.
    explicit TFrameForm(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~TFrameForm() override;

    EditorState state;
    Prompts& prompts() { return *prompts_; }
    // The clipboard of every command; the system clipboard unless set.
    ClipboardPort& clipboard() { return *clipboard_; }
    void setClipboard(ClipboardPort* clipboard);

    // The dialogs, created once.
    TNew* NewForm = nullptr;
    TResizeForm* ResizeForm = nullptr;
    TResampleForm* ResampleForm = nullptr;
    TRotateForm* RotateForm = nullptr;
    TConvertBW* ConvertBWForm = nullptr;
    TPreviewsDialog* PreviewsDialog = nullptr;
    TTextForm* TextForm = nullptr;
    QDialog* AboutBox = nullptr;
    TSAVEparam* SAVEparam = nullptr;
    TPrintForm* PrintForm = nullptr;
    // The writer options confirmed in the save-parameters dialog.
    SaveSettings saveSettings;

    QMdiArea* mdiArea() const { return mdi_; }
    QComboBox* ComboBox1 = nullptr;
    QAction* action(const QString& name) const;
    QToolButton* toolButton(Tool tool) const;
    QWidget* optionPanel(OptionPanel panel) const;
    QLabel* statusPanel(int index) const { return status_[index]; }
    ColorSwatch* BasicColor = nullptr;
    ColorSwatch* AddColor = nullptr;

    TEditForm* ActiveEditForm() const;
    QList<TEditForm*> EditForms() const;
    // Creates a document window. A null origin makes an empty window; a
    // File origin reads |fileName| (the caption when empty). Null when the
    // origin gave no image: no window is left behind.
    TEditForm* CreateDocument(std::optional<DocumentOrigin> origin, const QString& caption = {},
                              const QString& fileName = {});
    // Opens |path| in a new document window.
    TEditForm* OpenFile(const QString& path);
    // Opens the files named on the command line, cascades several, and
    // names those that do not exist.
    void OpenCommandLine(const QStringList& paths);
    // Shows the page's save parameters for the document; true on OK (the
    // options are then in saveSettings).
    bool AskSaveParameters(TEditForm& d, SavePage page);
    void setZoomComboText(int percent);
    // Shows a selection in the crop sub-panel without selecting anything.
    void showCropValues(int offsetX, int offsetY, int width, int height);
    Tool currentTool() const;
    void pressTool(Tool tool);
    // The Select tool with the rectangle kind (a pasted picture's move).
    void pressRectangleSelect();
    SelectKind selectKind() const;
    int magicWandTolerance() const;
    // The paint tools' options from the sub-panels and colour swatches.
    PaintOptions paintOptions() const;
    // Pen width of the draw panel, fill tolerance of the fill panel.
    QSpinBox* penWidthSpin() const { return penWidth_; }
    QSpinBox* fillToleranceSpin() const { return fillTolerance_; }
    // The buttons of a sub-panel group: brush tips, fill styles, art shape,
    // art pattern, fill mode.
    enum class Group { BrushTip, FillStyle, ArtShape, ArtPattern, FillMode };
    QButtonGroup* buttonGroup(Group g) const { return groups_[size_t(g)]; }
    // The crop sub-panel's up-downs: offset X, offset Y, width, height.
    QSpinBox* cropSpin(int index) const { return cropSpins_[size_t(index)]; }
    // The video and animation windows that Import AVI and Animation show.
    void setAuxWindows(QWidget* video, QWidget* animation);
    // Asked on exit after the documents: the animation editor's own "save
    // changes" question; false keeps the program running.
    void setAnimationGuard(std::function<bool()> maySaveChanges) { animationMaySave_ = std::move(maySaveChanges); }
    // Keeps changed documents in |folder| from now on (the program does;
    // tests choose their own folder). Null until then.
    void EnableRecovery(const QString& folder);
    TRecovery* recovery() const { return recovery_.get(); }
    // Offers each entry a killed or crashed session left; what is restored
    // or declined is removed. Animations go to |restoreAnimation|.
    void OfferRecovery();
    // File > Open Recent: the last 10 files opened or saved, newest first,
    // kept in |path| (one a line) from now on. Off until enabled.
    void EnableRecentFiles(const QString& path);
    static QString DefaultRecentFilesPath();
    QStringList recentFiles() const { return recent_; }
    void AddRecentFile(const QString& path);
    static constexpr int kRecentFiles = 10;
    std::function<bool(RecoveredEntry&)> restoreAnimation;

public slots:
    void New1Click();
    void NewFromClipboard1Click();
    void Open1Click();
    void Import1Click();
    void Animation1Click();
    void AcquireImage1Click();
    void SaveAs(SaveFormat format);
    void Save1Click();
    void SaveAs1Click();
    void PrinterSetup1Click();
    void Print1Click();
    void Exit1Click();
    void Undo1Click();
    void Redo1Click();
    void all1Click();
    void Selection1Click();
    void Asnew1Click();
    void Toselection1Click();
    void Cut1Click();
    // Ctrl+C and Ctrl+V.
    void CopyKeyClick();
    void PasteKeyClick();
    void Select1Click();
    void Selectall1Click();
    void Deselect1Click();
    void Duplicate1Click();
    void Horizontal2Click();
    void Vertical2Click();
    void N90Clockwise1Click();
    void N90Counterclockwise1Click();
    void N1801Click();
    void Rotate2Click();
    void Papersize1Click();
    void Imagesize2Click();
    void Background1Click();
    void Clear1Click();
    void Effect(ops::Effect effect);
    void AutoEqualize1Click();
    void RGB2Click();
    void HSV1Click();
    void BW1bitClick();
    void Gray8bitClick();
    void Conv24bitClick();
    void NegativeImage1Click();
    void ZoomIn1Click();
    void ZoomOut1Click();
    void ToolButton4Click();
    void ToolButton7Click();
    void ZoomTo(int percent);
    void Tile1Click();
    void Cascade1Click();
    void Contents1Click();
    void About1Click();
    void ToolButton21Click();
    void ComboBox1Change(const QString& text);
    void Timer1Timer();
    void SpeedButton9Click();
    void UpDown6Click();
    void SpeedButton56Click();

protected:
    bool event(QEvent* e) override;
    // Files dropped on the window open as documents.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    void BuildMenus();
    void BuildToolPanel();
    QAction* AddMenuItem(QMenu* menu, const QString& name, const QString& text, const QString& hint,
                       void (TFrameForm::*slot)());
    void SplitChannels(SplitKind kind);
    void ApplyPoll(const CommandStates& s);
    // A command another part of the program will provide.
    void NotAvailable(const QString& command);
    void ToolChanged();

    std::unique_ptr<Prompts> ownPrompts_;
    Prompts* prompts_;
    std::unique_ptr<ClipboardPort> ownClipboard_;
    ClipboardPort* clipboard_ = nullptr;
    std::array<QButtonGroup*, 5> groups_{};
    QSpinBox* penWidth_ = nullptr;
    QSpinBox* fillTolerance_ = nullptr;
    Tool lastTool_ = Tool::None;
    QMdiArea* mdi_ = nullptr;
    QTimer Timer1;
    std::map<QString, QAction*> actions_;
    std::vector<QMenu*> documentMenus_;
    QMenu* splitMenu_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    std::array<QToolButton*, kToolCount> tools_{};
    std::map<OptionPanel, QWidget*> panels_;
    std::array<QToolButton*, 5> selectKinds_{};
    QSpinBox* tolerance_ = nullptr;
    std::array<QSpinBox*, 4> cropSpins_{};
    QToolButton* cropButton_ = nullptr;
    QToolButton* orientationButton_ = nullptr;
    QLabel* status_[2] = {};
    QWidget* videoWindow_ = nullptr;
    QWidget* animationWindow_ = nullptr;
    TImageBitmap textBitmap_;
    std::function<bool()> animationMaySave_;
    std::unique_ptr<TRecovery> recovery_;
    QString recentPath_;
    QStringList recent_;
    QMenu* recentMenu_ = nullptr;
    void SaveRecentFiles() const;
    void FillRecentMenu();
};

} // namespace vt::editor
