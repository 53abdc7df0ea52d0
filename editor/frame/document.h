// One open image without its window: the bitmap, the one-step undo copy,
// the selection, the resolution and the view's background colour. The
// document window shows it and the image I/O reads into it.
#pragma once

#include "codecs/imageio/imageio.h"
#include "undohistory.h"

#include <functional>
#include <optional>
#include <vector>

namespace vt::editor {

inline constexpr TRGB kMoneyGreen{192, 220, 192};

class DocumentModel : public TImageIOTarget {
public:
    // The model keeps its own bitmap, or edits one kept elsewhere (the
    // document window's view owns the pixels it shows).
    DocumentModel() : bitmap(own_) {}
    explicit DocumentModel(TImageBitmap& storage) : bitmap(storage) {}
    DocumentModel(const DocumentModel&) = delete;
    DocumentModel& operator=(const DocumentModel&) = delete;

    TImageBitmap& bitmap;
    UndoHistory history;
    // The selection's bounding rectangle.
    std::optional<SelRect> selection;
    // The shape inside it: selection->w x selection->h bytes, rows from the
    // top, non-zero selected. Empty for a plain rectangle.
    std::vector<uint8_t> selectionMask;
    int dpiX = 0, dpiY = 0;
    TRGB background = kMoneyGreen;

    // Keeps the image as it is now as the newest undo step.
    void Snapshot();
    // Takes back the newest step (or makes it again); false when there is none.
    bool Undo();
    bool Redo();
    bool UndoAvailable() const { return history.CanUndo(); }
    bool RedoAvailable() const { return history.CanRedo(); }

    void SelectAll();
    // Selects the rectangle, clipped to the image; an empty one deselects.
    void Select(const SelRect& r);
    // Selects the pixels of |box| whose byte in |bits| (box.w x box.h, rows
    // from the top) is non-zero. The box must lie on the image.
    void SelectShape(const SelRect& box, std::vector<uint8_t> bits);
    // Whether the pixel is selected (every pixel without a selection).
    bool IsSelected(int x, int y) const;
    bool Deselect();
    bool HasSelection() const { return selection.has_value(); }
    // The selection, or the whole image without one.
    SelRect WorkRect() const;

    // Runs |op| on the selection's bounding rectangle (or the whole image)
    // and puts back the pixels of the selected shape only. The op sees a
    // 24-bit copy of the rectangle.
    bool ApplyToWorkArea(const std::function<bool(TImageBitmap&)>& op);
    // The pixels of the selection's bounding rectangle (or the whole image).
    bool CopySelection(TImageBitmap& out) const;
    // The same as a 24-bit copy with an alpha plane: pixels outside the
    // selected shape are white and fully transparent.
    bool CopySelectionShape(TImageBitmap& out) const;
    // Replaces the image by |image|; the selection goes.
    void ReplaceImage(TImageBitmap&& image);
    // Fills the whole image with the background colour.
    bool Clear();

    // TImageIOTarget
    TImageBitmap& TargetBitmap() override { return bitmap; }
    void ClearTarget() override { Deselect(); }
    void SetTargetResolution(int32_t x, int32_t y) override { dpiX = x; dpiY = y; }
    void TargetChanged() override;
    int32_t TargetDpi() const override { return dpiX > 0 ? dpiX : ScreenDpi(); }
    TRGB TargetBackground() const override { return background; }

    std::function<void()> onChanged;

private:
    DocumentExtras Extras() const { return {dpiX, dpiY, selection, selectionMask}; }
    void SetExtras(DocumentExtras&& e);
    // Puts |area| (24 bit, the work rectangle's size) back, shape only.
    void PutBack(const TImageBitmap& area, TImageBitmap& target, const SelRect& r) const;

    TImageBitmap own_;
};

} // namespace vt::editor
