/*
 * Holds one image's editing state: the bitmap, an undo history, a rectangular selection with an
 * optional per-pixel mask, and the resolution. Undo and Redo let the history swap the bitmap and
 * the extras, after which SetExtras applies the resolution and clips a selection that no longer
 * fits. ApplyToWorkArea is the path for area edits: it copies the work rectangle, converts the
 * copy to 24 bit and runs the op on it. It then puts back only the masked pixels, converting back
 * to black and white when the image is bilevel.
 */
#include "document.h"

#include "bitmapops.h"

#include <algorithm>

namespace vt::editor {

void DocumentModel::Snapshot() { history.Push(UndoStep::Whole(bitmap, Extras())); }

// Only the resolution is taken from the extras.
void DocumentModel::SetExtras(DocumentExtras&& e)
{
    dpiX = e.dpiX;
    dpiY = e.dpiY;
    // The selection stays what the user has now unless the image size
    // changed; a selection that no longer fits is cut to it (as a rectangle).
    if (selection && (selection->x + selection->w > bitmap.Width() || selection->y + selection->h > bitmap.Height()))
        Select(*selection);
}

bool DocumentModel::Undo()
{
    DocumentExtras e = Extras();
    // The history fills the bitmap and e in place; false leaves both as they were.
    if (!history.Undo(bitmap, e))
        return false;
    SetExtras(std::move(e));
    return true;
}

bool DocumentModel::Redo()
{
    DocumentExtras e = Extras();
    if (!history.Redo(bitmap, e))
        return false;
    SetExtras(std::move(e));
    return true;
}

void DocumentModel::SelectAll()
{
    if (bitmap.Empty())
        return;
    selection = SelRect{0, 0, bitmap.Width(), bitmap.Height()};
    selectionMask.clear();
}

// The rectangle is clipped to the image. For example, {-5, 10, 20, 20} on a 100 x 100 image gives
// {0, 10, 15, 20}. The mask is always cleared, so the result is a plain rectangle.
void DocumentModel::Select(const SelRect& r)
{
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(bitmap.Width(), r.x + r.w), y1 = std::min(bitmap.Height(), r.y + r.h);
    selectionMask.clear();
    if (x0 >= x1 || y0 >= y1)
        selection.reset();
    else
        selection = SelRect{x0, y0, x1 - x0, y1 - y0};
}

void DocumentModel::SelectShape(const SelRect& box, std::vector<uint8_t> bits)
{
    const bool onImage = box.x >= 0 && box.y >= 0 && box.w > 0 && box.h > 0 && box.x + box.w <= bitmap.Width() &&
                         box.y + box.h <= bitmap.Height();
    // A box off the image, or a mask of the wrong size, falls back to a clipped plain rectangle.
    if (!onImage || bits.size() != size_t(box.w) * size_t(box.h)) {
        Select(box);
        return;
    }
    selection = box;
    // A shape that covers its whole box is a rectangle.
    if (std::all_of(bits.begin(), bits.end(), [](uint8_t v) { return v != 0; }))
        selectionMask.clear();
    else
        selectionMask = std::move(bits);
}

bool DocumentModel::IsSelected(int x, int y) const
{
    if (!selection)
        return x >= 0 && y >= 0 && x < bitmap.Width() && y < bitmap.Height();
    const SelRect& r = *selection;
    if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h)
        return false;
    // The mask is row-major with stride r.w, indexed relative to the box.
    return selectionMask.empty() || selectionMask[size_t(y - r.y) * size_t(r.w) + size_t(x - r.x)] != 0;
}

bool DocumentModel::Deselect()
{
    if (!selection)
        return false;
    selection.reset();
    selectionMask.clear();
    return true;
}

SelRect DocumentModel::WorkRect() const
{
    return selection ? *selection : SelRect{0, 0, bitmap.Width(), bitmap.Height()};
}

// Returns false and leaves the image as it was when the op fails or the format is neither 24-bit
// nor bilevel.
bool DocumentModel::ApplyToWorkArea(const std::function<bool(TImageBitmap&)>& op)
{
    if (bitmap.Empty())
        return false;
    const SelRect r = WorkRect();
    TImageBitmap area, rgb;
    if (!CopyRect(bitmap, r.x, r.y, r.w, r.h, area) || !ToRgb24(area, rgb) || !op(rgb))
        return false;
    // With no selection on a 24-bit image, the op's result replaces the bitmap whole. It must keep
    // the image's size here, as in the other paths.
    if (!selection && rgb.Width() == bitmap.Width() && rgb.Height() == bitmap.Height() &&
        bitmap.PixelFormat() == TPixelFormat::Rgb24) {
        bitmap = std::move(rgb);
        return true;
    }
    if (rgb.Width() != r.w || rgb.Height() != r.h || rgb.PixelFormat() != TPixelFormat::Rgb24)
        return false;
    if (bitmap.PixelFormat() == TPixelFormat::Rgb24) {
        PutBack(rgb, bitmap, r);
        return true;
    }
    // A black-and-white image takes the changed area back as black and white.
    TImageBitmap full;
    // The whole bilevel image goes through 24 bit so that the area can be put back, and is then
    // converted back.
    if (bitmap.PixelFormat() != TPixelFormat::Bilevel1 || !ToRgb24(bitmap, full))
        return false;
    PutBack(rgb, full, r);
    return ToBilevel(full, bitmap);
}

// Assumes 24-bit pixels, three bytes each, in both area and target.
void DocumentModel::PutBack(const TImageBitmap& area, TImageBitmap& target, const SelRect& r) const
{
    if (selectionMask.empty()) {
        DrawAt(area, target, r.x, r.y);
        return;
    }
    for (int y = 0; y < r.h; ++y) {
        const uint8_t* m = selectionMask.data() + size_t(y) * size_t(r.w);
        const uint8_t* s = area.ScanLine(y);
        uint8_t* d = target.ScanLine(r.y + y) + 3 * size_t(r.x);
        for (int x = 0; x < r.w; ++x)
            if (m[x])
                std::copy_n(s + 3 * x, 3, d + 3 * x);
    }
}

bool DocumentModel::CopySelection(TImageBitmap& out) const
{
    const SelRect r = WorkRect();
    return CopyRect(bitmap, r.x, r.y, r.w, r.h, out);
}

bool DocumentModel::CopySelectionShape(TImageBitmap& out) const
{
    TImageBitmap part;
    if (!CopySelection(part))
        return false;
    if (selectionMask.empty()) {
        out = std::move(part);
        return true;
    }
    if (!ToRgb24(part, out))
        return false;
    // Unselected pixels become white with alpha 0. A non-empty mask implies a selection, so
    // *selection is set here.
    out.CreateAlpha(255);
    const SelRect r = *selection;
    for (int y = 0; y < r.h; ++y) {
        const uint8_t* m = selectionMask.data() + size_t(y) * size_t(r.w);
        uint8_t* p = out.ScanLine(y);
        uint8_t* a = out.AlphaLine(y);
        for (int x = 0; x < r.w; ++x)
            if (!m[x]) {
                std::fill_n(p + 3 * x, 3, uint8_t(255));
                a[x] = 0;
            }
    }
    return true;
}

void DocumentModel::ReplaceImage(TImageBitmap&& image)
{
    // The selection is dropped because it belongs to the old image; the resolution is kept.
    bitmap = std::move(image);
    selection.reset();
    selectionMask.clear();
}

bool DocumentModel::Clear() { return FillBitmap(bitmap, background); }

void DocumentModel::TargetChanged()
{
    if (onChanged)
        onChanged();
}

} // namespace vt::editor
