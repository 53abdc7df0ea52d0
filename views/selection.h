// Selection geometry of the image view and the mouse-driven selection tool
// (no Qt). All coordinates are image pixels; a pixel belongs to a shape when
// its centre lies inside the shape.
#pragma once

#include "codecs/imageio/bitmap.h"
#include "viewtypes.h"

#include <cstdint>
#include <vector>

namespace vt {

enum class TSelectionMode : int {
    None = 0,      // the mouse only reports positions
    Rectangle = 1, // drag a rectangle; drag inside to move, handles to resize
    Polygon = 2,   // click the corners; double-click, right-click or a click on the first corner closes
    Ellipse = 3,   // drag the ellipse's box; moves and resizes like a rectangle
    Lasso = 4,     // drag a free outline; release closes it
    MagicWand = 5, // click: the connected area of similar colour
    ZoomRect = 6,  // drag a rectangle that the view then zooms to
};

// One run of selected pixels [x0, x1) on row y.
struct TSpan {
    int32_t y = 0;
    int32_t x0 = 0;
    int32_t x1 = 0;
    friend bool operator==(const TSpan&, const TSpan&) = default;
};

// A straight piece of outline between two pixel corners.
struct TSegment {
    TPointI a;
    TPointI b;
};

class TSelection {
public:
    enum class Kind : int { None, Rectangle, Ellipse, Polygon, Mask };

    // Everything outside 0 .. width, 0 .. height is cut off.
    void SetImageSize(int32_t width, int32_t height);
    void Clear();
    void SetRectangle(const TRectI& box);
    void SetEllipse(const TRectI& box);
    // A closed outline; fewer than three points select nothing.
    void SetPolygon(std::vector<TPointD> points);
    // |bits| holds box.Width() x box.Height() bytes, rows from the top;
    // non-zero bytes are selected.
    void SetMask(const TRectI& box, std::vector<uint8_t> bits);

    Kind GetKind() const { return kind_; }
    // True when no pixel of the image is selected.
    bool Empty() const { return Spans().empty(); }
    // The shape's frame before clipping: what handles move and resize.
    TRectI Box() const { return box_; }
    // The selected pixels' bounding rectangle, inside the image.
    TRectI Bounds() const;
    bool Contains(int32_t x, int32_t y) const;
    // Rows of selected pixels, sorted by row and then by column.
    const std::vector<TSpan>& Spans() const;
    const std::vector<TPointD>& Points() const { return points_; }
    // Outline along pixel edges (mask selections; any kind works).
    const std::vector<TSegment>& Outline() const;
    // Full-image mask, 255 selected and 0 not; false without an image size.
    bool BuildMask(TImageMask& mask) const;

    void Translate(int32_t dx, int32_t dy);
    // Maps the shape from Box() onto |box| (scaling polygons and masks).
    void Resize(const TRectI& box);

private:
    void Invalidate();

    Kind kind_ = Kind::None;
    int32_t imageW_ = 0;
    int32_t imageH_ = 0;
    TRectI box_;
    std::vector<TPointD> points_;
    std::vector<uint8_t> bits_;
    mutable bool spansValid_ = false;
    mutable std::vector<TSpan> spans_;
    mutable bool outlineValid_ = false;
    mutable std::vector<TSegment> outline_;
};

// Flood from (seedX, seedY) over 4-connected pixels whose blue, green and
// red each differ from the seed pixel's by at most |tolerance| (0 .. 255).
// Returns false when the seed lies outside the image.
bool MagicWandFlood(const TImageBitmap& bitmap, int32_t seedX, int32_t seedY, int tolerance, TRectI& box,
                    std::vector<uint8_t>& bits);

// Turns mouse gestures into selections. The widget converts positions to
// continuous image coordinates and passes |handleRadius|, the grab distance
// in image pixels.
class TSelectionTool {
public:
    enum class TEvent : int {
        None = 0,
        Feedback, // something to redraw (rubber band), no selection change
        Changing, // the selection is being changed by a drag
        Changed,  // a selection gesture ended (or the selection was cleared)
        ZoomRect, // a zoom rectangle was dragged: see ZoomRectangle()
    };
    enum class TDrag : int { None, New, Move, Resize, Polygon, Lasso, Zoom };

    void SetMode(TSelectionMode mode);
    TSelectionMode Mode() const { return mode_; }
    // The image the wand floods and whose size clips the selection.
    void SetImage(const TImageBitmap* bitmap);
    void SetTolerance(int tolerance) { tolerance_ = std::clamp(tolerance, 0, 255); }
    int Tolerance() const { return tolerance_; }

    TSelection& Selection() { return selection_; }
    const TSelection& Selection() const { return selection_; }

    TEvent Press(TPointD p, bool primaryButton, double handleRadius);
    TEvent Move(TPointD p);
    TEvent Release(TPointD p);
    TEvent DoubleClick(TPointD p);
    // Abandons a gesture in progress (Escape); the selection before it stays.
    TEvent Cancel();

    TDrag Drag() const { return drag_; }
    // Handle under p (0 top-left, then clockwise to 7 left), or -1.
    int HandleAt(TPointD p, double radius) const;
    bool HandlesShown() const;
    // Where the handles are drawn (image coordinates), in HandleAt order.
    std::vector<TPointD> HandlePoints() const;
    // The outline being built (polygon and lasso) with the live point last.
    const std::vector<TPointD>& OpenOutline() const { return open_; }
    TRectD RubberBand() const { return band_; }
    TRectD ZoomRectangle() const { return band_; }

private:
    TPointI Pixel(TPointD p, bool clampToImage) const;
    TPointD ClampPoint(TPointD p) const;
    TEvent ClosePolygon();
    bool MovableMode() const;

    TSelectionMode mode_ = TSelectionMode::None;
    const TImageBitmap* bitmap_ = nullptr;
    int32_t imageW_ = 0;
    int32_t imageH_ = 0;
    int tolerance_ = 32;
    TSelection selection_;
    TSelection before_; // the selection when the drag began
    TDrag drag_ = TDrag::None;
    int handle_ = -1;
    TPointI anchor_;
    TPointD anchorD_;
    bool moved_ = false;
    std::vector<TPointD> open_;
    TRectD band_;
};

} // namespace vt
