// TEditForm: one open image in its own document window. The frame routes
// the document commands to the active one.
#pragma once

#include "commandrules.h"
#include "doccommands.h"
#include "document.h"
#include "editorstate.h"
#include "editor/dialogs/saveprm.h"
#include "pixelops.h"
#include "recovery.h"

#include <QWidget>

#include <memory>

class QLabel;
class QMimeData;
class QStatusBar;

namespace vt {
class TImageView;
}

namespace vt::editor {

class TFrameForm;

// The twelve formats of File > Save as, in menu order.
enum class SaveFormat { BMP, JPG, GIF, TIF, PCX, PNG, TGA, PPM, PGM, PBM, JP2, J2K, WEBP, AVIF, HEIC, JXL };

class TEditForm : public QWidget, public RecoverySource {
    Q_OBJECT
public:
    // Fills itself from |origin| (the file |fileName| for a File origin);
    // no origin makes an empty window.
    TEditForm(TFrameForm& frame, std::optional<DocumentOrigin> origin = std::nullopt, const QString& fileName = {});
    ~TEditForm() override;

    DocumentModel& model() { return *model_; }
    DocumentCommands& commands() { return *commands_; }
    // An origin was given but gave no image (a failed open, a cancelled scan).
    bool failed() const { return failed_; }
    // The window title without the changed mark.
    QString caption() const;
    void setCaption(const QString& caption);
    // Asks "Save changes to NAME?" when the document changed; false when
    // the user cancels or the save fails.
    bool MaySaveChanges();
    // The question was answered for every document (Exit): closing the
    // window asks no more.
    void setCloseAnswered() { closeAnswered_ = true; }
    // Shows the changed mark on the window and its frame.
    void UpdateModified();
    // New content that exists nowhere else: changed until it is saved.
    void MarkUnsaved();
    // Owns the document's pixels and keeps the selection the user draws;
    // the model edits the view's bitmap and mirrors its selection.
    TImageView* ImageView1 = nullptr;
    TImageIO ImageIO1;
    QString fileName() const { return fileName_; }
    QString statusText(int panel) const;
    void setStatusText(int panel, const QString& text);
    void showSizeStatus();

    void FormActivate();

    // What the left mouse button does in the view.
    MouseMode mouseMode() const;
    void setMouseMode(MouseMode mode);
    // The colour drawn around the image and used by Clear.
    void setBackgroundColor(const QColor& colour);
    // The magic wand's colour tolerance.
    void setTolerance(int tolerance);

    // Document commands.
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomWindow();
    void SetZoom(int percent);
    void Undo();
    void Redo();
    // The previews-dialog commands (Equalize ... User filters).
    void RunEffect(ops::Effect effect);
    void AutoEqualize();
    void ConvertToGray();
    void ConvertTo24Bit();
    void ConvertBW(const TImageBitmap& result);
    void Negative();
    void PasteAsNew();
    // Pastes the clipboard's image at its own size, floating at the top-left
    // of the part in view, with the Select tool down to move it.
    void PasteToSel();
    // Copies the selection and fills it with the background swatch's colour.
    void Cut();
    void SelectAll();
    void DeSelect();
    void MirrorHor();
    void MirrorVer();
    void Rotate90();
    void Rotate180();
    void Rotate270();
    void Rotate();
    void PaperSize();
    void ImageSize();
    void Crop();
    void Clear();
    // Copies the selection (or the whole image) to the clipboard.
    void CopySelection();
    // Asks for a file name and writes the image in |format| with the
    // options the save-parameters dialog confirmed last.
    bool Save(SaveFormat format);
    // File > Save: writes the document to its own name and format with the
    // options last confirmed for it (the parameters page asks once when none
    // were); a document without a name or with a format that cannot be
    // written goes through SaveAsDocument.
    bool SaveDocument();
    // File > Save As: the name first, the format from its extension, then
    // that format's parameters page.
    bool SaveAsDocument();
    // Writes the image to |path| in |format| with the dialog's confirmed
    // options; false (and the reason in |error|) when it fails. The
    // document then carries that name, caption and options.
    bool SaveTo(const QString& path, SaveFormat format, QString* error);
    // The format of the document's own file name, when it can be written.
    std::optional<SaveFormat> fileFormat() const;
    void Refresh();
    // Selects the inclusive corners and shows the selected size.
    void SelectCorners(int x1, int y1, int x2, int y2);

    // Ends a paint action in progress, keeping what it drew.
    void CommitPaint();

    // Kept in the recovery folder while changed.
    bool RecoveryNeeded() const override;
    uint64_t RecoveryRevision() const override;
    RecoverySnapshot TakeRecoverySnapshot() const override;
    // Takes back work a killed session left: the pixels replace the image
    // (read again from its file first when that still exists, so that its
    // name, encoding and profile come back too); the document stays changed.
    void RestoreRecovered(TImageBitmap&& pixels, const QJsonObject& info);
    // What dragging the picture out hands over: the file (the document's
    // own when unchanged, else a PNG copy) and the pixels; null when empty.
    QMimeData* DragData();
    // The mouse cursor of a paint tool over the image.
    void setToolCursor(Tool tool);

signals:
    void stateChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows what a command changed, its refusal, size and selection.
    void Apply(const CommandOutcome& outcome);
    void ShowPaint(const PaintResult& result);
    // Asks for the page's options (the dialog commits them to the frame's
    // save settings); false when cancelled.
    bool AskParameters(SaveFormat format);
    // Writes with |settings|; on success the document takes the file.
    bool WriteFile(const QString& path, SaveFormat format, const SaveSettings& settings, QString* error);
    // The same, saying why when it fails.
    bool WriteOrWarn(const QString& path, SaveFormat format, const SaveSettings& settings);
    // Adds the format's extension to a name without one (asking before a
    // file of that name is replaced); empty when the name cannot be used.
    QString CompleteName(const QString& path, SaveFormat format);
    void ImageView1MouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void ImageView1MouseUp(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void PlaceText(int x, int y);
    void LoadFromFile(const QString& path);
    void AcquireFromScanner();
    bool PasteClipboardAsImage();
    void UpdateSelectionState();
    // Takes the view's selection (bounding rectangle and shape) into the model.
    void PullSelection();
    // Moves a floating pasted picture with its marquee; false (and dropped)
    // when the selection is no longer the picture's frame.
    bool FollowFloating();
    // Gives the view the model's selection when a command changed it.
    void PushSelection();
    void SelectionCommand();
    // Mouse move step: position and selection feedback.
    void ImageView1MouseMove(int x, int y, Qt::KeyboardModifiers modifiers);
    void PublishZoom();

    TFrameForm& frame_;
    std::unique_ptr<DocumentModel> model_;
    std::unique_ptr<DocumentCommands> commands_;
    QString fileName_ = "Untitled";
    bool failed_ = false;
    bool closeAnswered_ = false;
    // Bumped whenever the shown pixels change (paint, commands, moves).
    uint64_t contentRevision_ = 0;
    // The options last confirmed for this document and their page.
    std::optional<SaveSettings> confirmed_;
    std::optional<SavePage> confirmedPage_;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* panels_[4] = {};
};

} // namespace vt::editor
