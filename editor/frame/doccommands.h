// The document commands without a window: each one sequences the undo
// step, the operation on the document, the fix-up of the selection and the
// status it leaves, and says what the window must show again. The paint
// tools run through the same object, so that an action in progress ends
// before any other command touches the image.
#pragma once

#include "clipboardport.h"
#include "document.h"
#include "painttools.h"
#include "pixelops.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::editor {

struct CommandOutcome {
    // The pixels changed: show the image again.
    bool changed = false;
    // The size or resolution changed: the size status is |sizeStatus|.
    bool sizeChanged = false;
    std::string sizeStatus;
    // Only this part changed (paint tools); empty means all of it.
    SelRect dirty;
    // A refusal for a "Warning" box; empty when none.
    std::string warning;
};

inline constexpr const char* kNoGraphic = "Clipboard does not contain graphic objects";

class DocumentCommands {
public:
    DocumentCommands(DocumentModel& doc, ClipboardPort& clipboard);

    DocumentModel& document() { return doc_; }
    PaintSession& paint() { return paint_; }
    ClipboardPort& clipboard() { return clipboard_; }

    // Changes since the last save (or since the document was made).
    bool Modified() const;
    void MarkSaved();
    // A document that was never saved (pasted, scanned) counts as changed.
    void MarkUnsaved();

    CommandOutcome Undo();
    CommandOutcome Redo();

    void SelectAll();
    bool Deselect();
    // Inclusive corners.
    void SelectCorners(int x1, int y1, int x2, int y2);
    // The selection (or the whole image) to the clipboard.
    bool CopySelection();
    // The clipboard's image replaces the document (a new document's content).
    bool LoadClipboard();
    CommandOutcome PasteAsNew();
    CommandOutcome PasteToSel();
    CommandOutcome Crop();
    // Fills the selected pixels (the whole image without a selection) with
    // |colour|, the background swatch's.
    CommandOutcome Clear(TRGB colour);

    CommandOutcome MirrorHor();
    CommandOutcome MirrorVer();
    // Counter-clockwise by 90, 180 or 270 degrees.
    CommandOutcome RotateBy(int degrees);
    CommandOutcome RotateAny(double degrees, bool antialias, TRGB background);
    CommandOutcome ReplaceImage(const TImageBitmap& image);
    CommandOutcome Resample(int width, int height, ops::Filter filter, int dpi);

    // Asks for the effect's values on a copy of the work area (nothing when
    // cancelled) and applies them to the selection.
    using AskValues = std::function<std::optional<std::vector<int>>(const TImageBitmap& area)>;
    CommandOutcome Effect(ops::Effect effect, const AskValues& ask);
    CommandOutcome AutoEqualize();
    CommandOutcome Gray();
    CommandOutcome To24Bit();
    CommandOutcome ConvertBW(const TImageBitmap& result);
    CommandOutcome Negative();

    // Ends a paint action in progress (keeps what it drew).
    CommandOutcome CommitPaint();
    // Turns a paint result into an outcome.
    CommandOutcome FromPaint(const PaintResult& r) const;

    std::string SizeStatus() const;

private:
    // Ends a paint action and takes the undo step of a command.
    void Begin();
    // Cuts the selection to the image and names what changed.
    CommandOutcome Done(bool sizeChanged);

    DocumentModel& doc_;
    ClipboardPort& clipboard_;
    PaintSession paint_;
    uint64_t savedId_ = 0;
    bool neverSaved_ = false;
};

} // namespace vt::editor
