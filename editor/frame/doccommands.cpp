/*
 * Runs the document commands on a DocumentModel through one common sequence. Settle ends any paint
 * action and drops a floating picture, Begin then takes a whole-image undo snapshot, the operation
 * changes the bitmap or the selected work area, and Done clips the selection to the result and
 * says what to redraw. The paint session and the optional floating picture are state shared by all
 * commands. A floating paste keeps the pixels it covers so that MoveFloating can restore them, and
 * its moves add no snapshots of their own. The saved state is tracked by comparing the history's
 * state id with the one recorded at the last save.
 */
#include "doccommands.h"

#include "bitmapops.h"
#include "commandrules.h"

#include <algorithm>

namespace vt::editor {

namespace {
// The outcome carries only the warning; changed stays false, so nothing is redrawn.
CommandOutcome Refusal(const char* text)
{
    CommandOutcome o;
    o.warning = text;
    return o;
}
} // namespace

DocumentCommands::DocumentCommands(DocumentModel& doc, ClipboardPort& clipboard)
    : doc_(doc), clipboard_(clipboard), paint_(doc)
{
}

// True while the document was never saved, or while the history's state id differs from the one
// MarkSaved recorded.
bool DocumentCommands::Modified() const { return neverSaved_ || doc_.history.StateId() != savedId_; }

void DocumentCommands::MarkSaved()
{
    neverSaved_ = false;
    savedId_ = doc_.history.StateId();
}

void DocumentCommands::MarkUnsaved() { neverSaved_ = true; }

std::string DocumentCommands::SizeStatus() const
{
    return editor::SizeStatus(doc_.bitmap.Width(), doc_.bitmap.Height(), doc_.TargetDpi());
}

// The paint action is committed before the floating picture is dropped. The picture's pixels are
// already drawn into the bitmap, so dropping it leaves it where it is.
void DocumentCommands::Settle()
{
    paint_.Commit();
    floating_.reset();
}

// Settling first means the snapshot already holds the finished stroke and any dropped floating
// picture, so undo takes back only this command.
void DocumentCommands::Begin()
{
    Settle();
    doc_.Snapshot();
}

// A selection reaching past the right or bottom edge (after a crop, rotation or resample) is
// re-selected, which clips it. For example, {10, 10, 50, 50} on an image now 40 wide becomes {10,
// 10, 30, 30}; Select also drops any shape mask.
CommandOutcome DocumentCommands::Done(bool sizeChanged)
{
    if (doc_.selection) {
        const SelRect& s = *doc_.selection;
        if (s.x + s.w > doc_.bitmap.Width() || s.y + s.h > doc_.bitmap.Height())
            doc_.Select(s);
    }
    CommandOutcome o;
    o.changed = true;
    o.sizeChanged = sizeChanged;
    if (sizeChanged)
        o.sizeStatus = SizeStatus();
    return o;
}

CommandOutcome DocumentCommands::CommitPaint() { return FromPaint(paint_.Commit()); }

// A converted result changed the whole image, so dirty is left empty, which means all of it.
CommandOutcome DocumentCommands::FromPaint(const PaintResult& r) const
{
    CommandOutcome o;
    o.changed = !r.dirty.Empty() || r.converted;
    o.dirty = r.converted ? SelRect{} : r.dirty;
    return o;
}

// Gives an empty outcome when there is nothing to undo. Otherwise the size is always reported,
// since the restored step may have another size or resolution.
CommandOutcome DocumentCommands::Undo()
{
    Settle();
    if (!doc_.Undo())
        return {};
    return Done(true);
}

CommandOutcome DocumentCommands::Redo()
{
    Settle();
    if (!doc_.Redo())
        return {};
    return Done(true);
}

void DocumentCommands::SelectAll()
{
    Settle();
    doc_.SelectAll();
}

bool DocumentCommands::Deselect()
{
    Settle();
    return doc_.Deselect();
}

// Inclusive corners become a width and height: x1 = 2 and x2 = 5 give w = 4.
void DocumentCommands::SelectCorners(int x1, int y1, int x2, int y2)
{
    Settle();
    doc_.Select(SelRect{x1, y1, x2 - x1 + 1, y2 - y1 + 1});
}

// Only the paint action is committed; a floating picture keeps floating. A shaped selection is
// copied with its outside pixels transparent.
bool DocumentCommands::CopySelection()
{
    paint_.Commit();
    TImageBitmap part;
    if (!doc_.CopySelectionShape(part))
        return false;
    clipboard_.SetImage(part);
    return true;
}

// Takes no undo step, and the document is untouched on any failure. Alpha is removed before
// conversion; a bilevel clipboard image stays bilevel.
bool DocumentCommands::LoadClipboard()
{
    TImageBitmap b;
    if (!clipboard_.Image(b) || b.Empty())
        return false;
    b.RemoveAlpha();
    // Documents are edited as 24-bit colour or as black and white.
    if (b.PixelFormat() != TPixelFormat::Bilevel1 && !b.ConvertToRgb24())
        return false;
    doc_.ReplaceImage(std::move(b));
    return true;
}

CommandOutcome DocumentCommands::PasteAsNew()
{
    if (!clipboard_.HasImage())
        return Refusal(kNoGraphic);
    // The document is filled with the background colour before loading, so it stays that way if
    // the clipboard image cannot be read.
    Begin();
    doc_.Clear();
    LoadClipboard();
    return Done(true);
}

// Without a selection nothing happens. The copy comes first, and Clear takes the single undo step.
CommandOutcome DocumentCommands::Cut(TRGB colour)
{
    if (!doc_.HasSelection() || !CopySelection())
        return {};
    return Clear(colour);
}

SelRect DocumentCommands::FloatingRect() const
{
    if (!floating_)
        return {};
    return SelRect{floating_->x, floating_->y, floating_->pixels.Width(), floating_->pixels.Height()};
}

// The covered pixels are restored later at (underX, underY), clamped to 0 for a picture off the
// left or top edge. If they cannot be copied, under is emptied and a later move restores nothing.
void DocumentCommands::PlaceFloating()
{
    FloatingPicture& f = *floating_;
    f.underX = std::max(0, f.x);
    f.underY = std::max(0, f.y);
    if (!CopyRect(doc_.bitmap, f.x, f.y, f.pixels.Width(), f.pixels.Height(), f.under))
        f.under.Clear();
    DrawAt(f.pixels, doc_.bitmap, f.x, f.y);
    doc_.Select(FloatingRect());
}

CommandOutcome DocumentCommands::PasteFloating(int x, int y)
{
    if (!clipboard_.HasImage())
        return Refusal(kNoGraphic);
    TImageBitmap clip;
    FloatingPicture f;
    if (!clipboard_.Image(clip) || clip.Empty() || !ToRgb24(clip, f.pixels))
        return {};
    // Begin comes before the colour conversion, so undo also restores a black-and-white image.
    // sizeChanged here marks the format change, so the status is refreshed.
    Begin();
    // A black-and-white document takes colour pictures as colour.
    const bool sizeChanged = doc_.bitmap.PixelFormat() != TPixelFormat::Rgb24;
    if (sizeChanged)
        ops::To24Bit(doc_.bitmap);
    f.x = x;
    f.y = y;
    floating_ = std::move(f);
    PlaceFloating();
    return Done(sizeChanged);
}

// Neither Settle nor Snapshot is called here: Settle would drop the picture, and a snapshot would
// split the paste's single undo step.
CommandOutcome DocumentCommands::MoveFloating(int x, int y)
{
    if (!floating_ || (floating_->x == x && floating_->y == y))
        return {};
    paint_.Commit();
    FloatingPicture& f = *floating_;
    const SelRect before = FloatingRect();
    if (!f.under.Empty())
        DrawAt(f.under, doc_.bitmap, f.underX, f.underY);
    f.x = x;
    f.y = y;
    PlaceFloating();
    const SelRect after = FloatingRect();
    // The dirty part is the union of both places, clipped to the image. Before {10, 10, 20, 20}
    // and after {15, 5, 20, 20} give {10, 5, 25, 25}. If nothing is left on the image, dirty stays
    // empty.
    const int left = std::max(0, std::min(before.x, after.x)), top = std::max(0, std::min(before.y, after.y));
    const int right = std::min(doc_.bitmap.Width(), std::max(before.x + before.w, after.x + after.w));
    const int bottom = std::min(doc_.bitmap.Height(), std::max(before.y + before.h, after.y + after.h));
    CommandOutcome o;
    o.changed = true;
    if (right > left && bottom > top)
        o.dirty = SelRect{left, top, right - left, bottom - top};
    return o;
}

CommandOutcome DocumentCommands::PasteToSel()
{
    if (!clipboard_.HasImage())
        return Refusal(kNoGraphic);
    if (!doc_.HasSelection())
        return {};
    TImageBitmap clip, rgb;
    if (!clipboard_.Image(clip) || !ToRgb24(clip, rgb))
        return {};
    Begin();
    // The clipboard image is scaled to the work rectangle; only pixels inside the selected shape
    // are put back.
    doc_.ApplyToWorkArea([&](TImageBitmap& area) {
        StretchInto(rgb, area, 0, 0, area.Width(), area.Height());
        return true;
    });
    return Done(false);
}

CommandOutcome DocumentCommands::Crop()
{
    Settle();
    if (!doc_.HasSelection())
        return {};
    TImageBitmap part;
    if (!doc_.CopySelection(part))
        return {};
    // The snapshot is taken only after the copy succeeded, so a failed crop leaves no undo step.
    // The crop keeps the bounding rectangle, not the shape.
    doc_.Snapshot();
    // The clipboard keeps the cropped part.
    clipboard_.SetImage(part);
    doc_.ReplaceImage(std::move(part));
    return Done(true);
}

CommandOutcome DocumentCommands::Clear(TRGB colour)
{
    Begin();
    doc_.ApplyToWorkArea([colour](TImageBitmap& area) {
        FillBitmap(area, colour);
        return true;
    });
    return Done(false);
}

CommandOutcome DocumentCommands::MirrorHor()
{
    Begin();
    ops::FlipHorizontal(doc_.bitmap);
    return Done(true);
}

CommandOutcome DocumentCommands::MirrorVer()
{
    Begin();
    ops::FlipVertical(doc_.bitmap);
    return Done(true);
}

CommandOutcome DocumentCommands::RotateBy(int degrees)
{
    Begin();
    ops::RotateRight(doc_.bitmap, degrees);
    return Done(true);
}

CommandOutcome DocumentCommands::RotateAny(double degrees, bool antialias, TRGB background)
{
    Begin();
    ops::RotateAny(doc_.bitmap, degrees, antialias, background);
    return Done(true);
}

CommandOutcome DocumentCommands::ReplaceImage(const TImageBitmap& image)
{
    if (image.Empty())
        return {};
    Begin();
    // The image is copied because the model takes it by move.
    doc_.ReplaceImage(TImageBitmap(image));
    return Done(true);
}

CommandOutcome DocumentCommands::Resample(int width, int height, ops::Filter filter, int dpi)
{
    Begin();
    ops::Resample(doc_.bitmap, width, height, filter);
    // Both resolutions take the one dpi value.
    doc_.dpiX = doc_.dpiY = dpi;
    return Done(true);
}

CommandOutcome DocumentCommands::Effect(ops::Effect effect, const AskValues& ask)
{
    Settle();
    const TImageBitmap& b = doc_.bitmap;
    // Only 24-bit images that are more than one pixel in at least one direction are taken.
    if (b.PixelFormat() != TPixelFormat::Rgb24 || (b.Width() < 2 && b.Height() < 2))
        return {};
    TImageBitmap area;
    if (!doc_.CopySelection(area))
        return {};
    // A cancelled dialog leaves no undo step (and no changed mark) behind.
    const auto values = ask(area);
    if (!values)
        return {};
    // The snapshot follows the dialog, which saw the selection's bounding rectangle.
    doc_.Snapshot();
    doc_.ApplyToWorkArea([&](TImageBitmap& a) { return ops::ApplyEffect(effect, *values, a); });
    return Done(false);
}

CommandOutcome DocumentCommands::AutoEqualize()
{
    Begin();
    // The format is checked after the snapshot was taken.
    if (doc_.bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return {};
    doc_.ApplyToWorkArea(ops::AutoEqualize);
    return Done(false);
}

CommandOutcome DocumentCommands::Gray()
{
    Begin();
    if (doc_.bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return {};
    doc_.ApplyToWorkArea(ops::Gray);
    return Done(false);
}

CommandOutcome DocumentCommands::To24Bit()
{
    Begin();
    ops::To24Bit(doc_.bitmap);
    return Done(true);
}

CommandOutcome DocumentCommands::ConvertBW(const TImageBitmap& result)
{
    if (result.Empty())
        return {};
    Begin();
    // The selection is kept here; Done clips it to the converted image.
    doc_.bitmap = result;
    return Done(true);
}

CommandOutcome DocumentCommands::Negative()
{
    Begin();
    doc_.ApplyToWorkArea(ops::Negative);
    return Done(false);
}

} // namespace vt::editor
