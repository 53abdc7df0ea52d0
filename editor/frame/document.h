// One open image without its window: the bitmap, the one-step undo copy,
// the selection, the resolution and the view's background colour. The
// document window shows it and the image I/O reads into it.
#pragma once

#include "codecs/imageio/imageio.h"

#include <functional>
#include <optional>

namespace vt::editor {

// A selection rectangle in bitmap pixels (left, top, width, height).
struct SelRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const SelRect&, const SelRect&) = default;
};

inline constexpr TRGB kMoneyGreen{192, 220, 192};

class DocumentModel : public TImageIOTarget {
public:
    TImageBitmap bitmap;
    TImageBitmap undoCopy;
    bool undoAvailable = false;
    std::optional<SelRect> selection;
    int dpiX = 0, dpiY = 0;
    TRGB background = kMoneyGreen;

    // Keeps the bitmap as it is now in the undo copy.
    void Snapshot();
    // Puts the undo copy back; false when there is none.
    bool Undo();

    void SelectAll();
    // Selects the rectangle, clipped to the image; an empty one deselects.
    void Select(const SelRect& r);
    bool Deselect();
    bool HasSelection() const { return selection.has_value(); }
    // The selection, or the whole image without one.
    SelRect WorkRect() const;

    // Runs |op| on the selection (or the whole image) and puts the result
    // back in place. The op sees a 24-bit copy of the area.
    bool ApplyToWorkArea(const std::function<bool(TImageBitmap&)>& op);
    // The selected pixels (or the whole image).
    bool CopySelection(TImageBitmap& out) const;
    // Replaces the image by |image|; the selection goes.
    void ReplaceImage(TImageBitmap&& image);
    // Fills the whole image with the background colour.
    bool Clear();

    // TImageIOTarget
    TImageBitmap& TargetBitmap() override { return bitmap; }
    void ClearTarget() override { selection.reset(); }
    void SetTargetResolution(int32_t x, int32_t y) override { dpiX = x; dpiY = y; }
    void TargetChanged() override;
    int32_t TargetDpi() const override { return dpiX > 0 ? dpiX : ScreenDpi(); }
    TRGB TargetBackground() const override { return background; }

    std::function<void()> onChanged;
};

} // namespace vt::editor
