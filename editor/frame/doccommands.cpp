#include "doccommands.h"

#include "bitmapops.h"
#include "commandrules.h"

namespace vt::editor {

namespace {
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

void DocumentCommands::Begin()
{
    paint_.Commit();
    doc_.Snapshot();
}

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

CommandOutcome DocumentCommands::FromPaint(const PaintResult& r) const
{
    CommandOutcome o;
    o.changed = !r.dirty.Empty() || r.converted;
    o.dirty = r.converted ? SelRect{} : r.dirty;
    return o;
}

CommandOutcome DocumentCommands::Undo()
{
    paint_.Commit();
    if (!doc_.Undo())
        return {};
    return Done(true);
}

CommandOutcome DocumentCommands::Redo()
{
    paint_.Commit();
    if (!doc_.Redo())
        return {};
    return Done(true);
}

void DocumentCommands::SelectAll()
{
    paint_.Commit();
    doc_.SelectAll();
}

bool DocumentCommands::Deselect()
{
    paint_.Commit();
    return doc_.Deselect();
}

void DocumentCommands::SelectCorners(int x1, int y1, int x2, int y2)
{
    paint_.Commit();
    doc_.Select(SelRect{x1, y1, x2 - x1 + 1, y2 - y1 + 1});
}

bool DocumentCommands::CopySelection()
{
    paint_.Commit();
    TImageBitmap part;
    if (!doc_.CopySelectionShape(part))
        return false;
    clipboard_.SetImage(part);
    return true;
}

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
    Begin();
    doc_.Clear();
    LoadClipboard();
    return Done(true);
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
    doc_.ApplyToWorkArea([&](TImageBitmap& area) {
        StretchInto(rgb, area, 0, 0, area.Width(), area.Height());
        return true;
    });
    return Done(false);
}

CommandOutcome DocumentCommands::Crop()
{
    paint_.Commit();
    if (!doc_.HasSelection())
        return {};
    TImageBitmap part;
    if (!doc_.CopySelection(part))
        return {};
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
    doc_.ReplaceImage(TImageBitmap(image));
    return Done(true);
}

CommandOutcome DocumentCommands::Resample(int width, int height, ops::Filter filter, int dpi)
{
    Begin();
    ops::Resample(doc_.bitmap, width, height, filter);
    doc_.dpiX = doc_.dpiY = dpi;
    return Done(true);
}

CommandOutcome DocumentCommands::Effect(ops::Effect effect, const AskValues& ask)
{
    paint_.Commit();
    const TImageBitmap& b = doc_.bitmap;
    if (b.PixelFormat() != TPixelFormat::Rgb24 || (b.Width() < 2 && b.Height() < 2))
        return {};
    TImageBitmap area;
    if (!doc_.CopySelection(area))
        return {};
    // A cancelled dialog leaves no undo step (and no changed mark) behind.
    const auto values = ask(area);
    if (!values)
        return {};
    doc_.Snapshot();
    doc_.ApplyToWorkArea([&](TImageBitmap& a) { return ops::ApplyEffect(effect, *values, a); });
    return Done(false);
}

CommandOutcome DocumentCommands::AutoEqualize()
{
    Begin();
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
