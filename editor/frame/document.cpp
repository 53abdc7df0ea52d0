#include "document.h"

#include "bitmapops.h"

#include <algorithm>

namespace vt::editor {

void DocumentModel::Snapshot()
{
    undoCopy = bitmap;
    undoAvailable = true;
}

bool DocumentModel::Undo()
{
    if (!undoAvailable)
        return false;
    bitmap = undoCopy;
    undoAvailable = false;
    if (selection)
        Select(*selection);
    return true;
}

void DocumentModel::SelectAll()
{
    if (bitmap.Empty())
        return;
    selection = SelRect{0, 0, bitmap.Width(), bitmap.Height()};
}

void DocumentModel::Select(const SelRect& r)
{
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(bitmap.Width(), r.x + r.w), y1 = std::min(bitmap.Height(), r.y + r.h);
    if (x0 >= x1 || y0 >= y1)
        selection.reset();
    else
        selection = SelRect{x0, y0, x1 - x0, y1 - y0};
}

bool DocumentModel::Deselect()
{
    if (!selection)
        return false;
    selection.reset();
    return true;
}

SelRect DocumentModel::WorkRect() const
{
    return selection ? *selection : SelRect{0, 0, bitmap.Width(), bitmap.Height()};
}

bool DocumentModel::ApplyToWorkArea(const std::function<bool(TImageBitmap&)>& op)
{
    if (bitmap.Empty())
        return false;
    const SelRect r = WorkRect();
    TImageBitmap area, rgb;
    if (!CopyRect(bitmap, r.x, r.y, r.w, r.h, area) || !ToRgb24(area, rgb) || !op(rgb))
        return false;
    if (!selection && rgb.Width() == bitmap.Width() && rgb.Height() == bitmap.Height() &&
        bitmap.PixelFormat() == TPixelFormat::Rgb24) {
        bitmap = std::move(rgb);
        return true;
    }
    if (bitmap.PixelFormat() == TPixelFormat::Rgb24) {
        DrawAt(rgb, bitmap, r.x, r.y);
        return true;
    }
    // A black-and-white image takes the changed area back as black and white.
    TImageBitmap full;
    if (bitmap.PixelFormat() != TPixelFormat::Bilevel1 || !ToRgb24(bitmap, full))
        return false;
    DrawAt(rgb, full, r.x, r.y);
    return ToBilevel(full, bitmap);
}

bool DocumentModel::CopySelection(TImageBitmap& out) const
{
    const SelRect r = WorkRect();
    return CopyRect(bitmap, r.x, r.y, r.w, r.h, out);
}

void DocumentModel::ReplaceImage(TImageBitmap&& image)
{
    bitmap = std::move(image);
    selection.reset();
}

bool DocumentModel::Clear() { return FillBitmap(bitmap, background); }

void DocumentModel::TargetChanged()
{
    if (onChanged)
        onChanged();
}

} // namespace vt::editor
