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
    // The clipboard's image stretched into the selection.
    CommandOutcome PasteToSel();
    // Copies the selection and fills it with |colour| (one undo step).
    CommandOutcome Cut(TRGB colour);
    // Places the clipboard's image at its own size with its top-left at
    // (x, y) as a floating picture: it moves with MoveFloating until it is
    // dropped (any other command, a new selection, a paint stroke), and the
    // paste with all its moves is one undo step. The selection becomes its
    // rectangle (clipped to the image).
    CommandOutcome PasteFloating(int x, int y);
    // Whether a pasted picture floats, and its rectangle (unclipped).
    bool Floating() const { return floating_.has_value(); }
    SelRect FloatingRect() const;
    // Moves the floating picture's top-left to (x, y); what it covered
    // comes back. The outcome's dirty part covers both places.
    CommandOutcome MoveFloating(int x, int y);
    // Leaves the floating picture where it is.
    void DropFloating() { floating_.reset(); }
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
    // Ends a paint action and drops a floating picture.
    void Settle();
    // Settles and takes the undo step of a command.
    void Begin();
    // Cuts the selection to the image and names what changed.
    CommandOutcome Done(bool sizeChanged);

    DocumentModel& doc_;
    ClipboardPort& clipboard_;
    PaintSession paint_;
    uint64_t savedId_ = 0;
    bool neverSaved_ = false;
    struct FloatingPicture {
        TImageBitmap pixels;
        // The image's pixels it covers, from (underX, underY).
        TImageBitmap under;
        int x = 0, y = 0, underX = 0, underY = 0;
    };
    std::optional<FloatingPicture> floating_;
    // Draws the floating picture at its place, keeping what it covers.
    void PlaceFloating();
};

} // namespace vt::editor
