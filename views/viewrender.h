// Draws the visible part of a TImageBitmap at any zoom into a 32-bit pixel
// buffer (no Qt). Pixels are 0xAARRGGBB with premultiplied alpha, the layout
// of QImage::Format_ARGB32_Premultiplied and, when opaque, Format_RGB32.
//
// Above 100 % every view pixel takes the image pixel under its centre.
// Below 100 % the renderer samples bilinearly from a pyramid of half-size
// levels (2 x 2 box averages), picking the smallest level that is still at
// least as large as the zoomed image, so that the sampling never skips more
// than every second pixel. Levels are built tile by tile, only where they
// are seen, and a changed rectangle invalidates only its tiles.
#pragma once

#include "codecs/imageio/bitmap.h"
#include "viewgeometry.h"
#include "viewtypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

// Converts image rows to 0xAARRGGBB (alpha premultiplied) through a table
// prepared once per bitmap; no call per pixel.
class TRowConverter {
public:
    explicit TRowConverter(const TImageBitmap& bitmap);
    // Pixels [x0, x1) of row y (from the top) into out[0 .. x1 - x0).
    void Convert(int32_t y, int32_t x0, int32_t x1, uint32_t* out) const;

private:
    const TImageBitmap& bitmap_;
    uint32_t lut_[256];
};

class TViewRenderer {
public:
    static constexpr int kTileSize = 256;

    // The bitmap must outlive the renderer or be replaced before it changes
    // size; after changing pixels call Invalidate.
    void SetBitmap(const TImageBitmap* bitmap);
    void Invalidate();
    void Invalidate(const TRectI& imageRect);

    // Renders view pixels |viewRect| of the view described by |geometry|
    // into |out| (the pixel of viewRect's top-left corner), |stride| pixels a
    // row. View pixels outside the image are left untouched.
    void Render(const TViewGeometry& geometry, const TRectI& viewRect, uint32_t* out, ptrdiff_t stride);

    // Pyramid level used at a zoom (0 = the image itself).
    int LevelFor(double zoomPercent) const;
    // Bytes held by the pyramid.
    size_t CacheBytes() const;

private:
    struct Level {
        int32_t width = 0;
        int32_t height = 0;
        int32_t tilesX = 0;
        int32_t tilesY = 0;
        std::vector<uint32_t> pixels; // allocated on first use
        std::vector<uint8_t> valid;   // one flag a tile
    };

    void Reset();
    // Makes level |index| (>= 1) valid over |rect| (level pixels).
    void EnsureLevel(int index, const TRectI& rect);
    void BuildTile(int index, int32_t tx, int32_t ty);
    void RenderNearest(const TViewGeometry& g, const TRectI& v, uint32_t* out, ptrdiff_t stride);
    void RenderBilinear(const TViewGeometry& g, const TRectI& v, uint32_t* out, ptrdiff_t stride, int level);

    const TImageBitmap* bitmap_ = nullptr;
    std::vector<Level> levels_; // levels_[0] is unused (the image itself)
};

} // namespace vt
