// Drawing on a document bitmap for the paint tools: spans, lines, GDI-style
// rectangles and ellipses with pen width and hatch brushes, flood fill.
// Rectangles are given as (left, top, right, bottom) with the right and
// bottom edges outside. Everything is clipped to the image; every write is
// announced to the block recorder first, and the changed area is collected
// for the view's repaint.
#pragma once

#include "undohistory.h"

#include "codecs/imageio/bitmap.h"

namespace vt::editor {

// The brush of filled shapes: the fill buttons of the draw panel.
enum class FillStyle { Solid, None, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

class PaintCanvas {
public:
    // |recorder| may be null. The bitmap must be Rgb24, Gray8 or Bilevel1.
    PaintCanvas(TImageBitmap& bitmap, BlockRecorder* recorder);
    static bool Supports(TPixelFormat format);

    int Width() const { return w_; }
    int Height() const { return h_; }
    TRGB Pixel(int x, int y) const;
    // Pixels [x0, x1) of row y.
    void FillSpan(int y, int x0, int x1, TRGB colour);
    void SetPixel(int x, int y, TRGB colour) { FillSpan(y, x, x + 1, colour); }
    void FillRect(int left, int top, int right, int bottom, TRGB colour);
    // A line of 1 pixel from a to b, b excluded (the digital line of a DDA).
    void Line(int x0, int y0, int x1, int y1, TRGB colour);
    // A pen of |width| > 1 draws round dots along the line, both ends on.
    void WideLine(int x0, int y0, int x1, int y1, int width, TRGB colour);
    void Disc(int cx, int cy, int diameter, TRGB colour);
    // The box is normalised first; the pen's |penWidth| frame lies inside it.
    void Rectangle(int left, int top, int right, int bottom, int penWidth, TRGB pen, FillStyle fill, TRGB brush);
    void Ellipse(int left, int top, int right, int bottom, int penWidth, TRGB pen, FillStyle fill, TRGB brush);
    // Fills the area connected to (x, y) whose colour is within |tolerance|
    // (largest channel difference) of that pixel's colour. Returns whether
    // any pixel changed.
    bool FloodFill(int x, int y, TRGB colour, int tolerance);
    // Sets every pixel of colour |from| to |to|.
    bool ReplaceColour(TRGB from, TRGB to);
    // Draws |source| (24 bit) with its top-left at (x, y) scaled to w x h.
    // A source with an alpha plane is blended over the image by it; one
    // without leaves the pixels of colour |transparent| out.
    void DrawTransparent(const TImageBitmap& source, int x, int y, int w, int h, TRGB transparent);

    // The area written since the last call; empty when none.
    SelRect TakeDirty();

private:
    static bool Hatch(FillStyle fill, int x, int y);
    void BrushSpan(int y, int x0, int x1, FillStyle fill, TRGB brush);
    TImageBitmap& b_;
    BlockRecorder* rec_;
    int w_, h_;
    TPixelFormat format_;
    int dl_, dt_, dr_, db_;
};

} // namespace vt::editor
