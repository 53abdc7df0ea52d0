// WMF and EMF records decoded into a device-neutral command list. This layer
// has no drawing code: it checks every record against the file's bounds,
// gives WMF objects their table slots, decodes embedded bitmaps and leaves
// the rest (pens, mapping, clipping, paths) to the painter.
#pragma once

#include "imageio/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

enum class MetaOp : uint8_t {
    SetWindowOrg, SetWindowExt, SetViewportOrg, SetViewportExt, OffsetWindowOrg, OffsetViewportOrg,
    ScaleWindowExt, ScaleViewportExt, SetMapMode, SetWorldTransform, ModifyWorldTransform,
    SaveDC, RestoreDC,
    CreatePen, CreateBrush, CreateFont, CreateNull, DeleteObject, SelectObject,
    SetTextColor, SetBkColor, SetBkMode, SetPolyFillMode, SetTextAlign,
    MoveTo, LineTo, Polyline, PolylineTo, Polygon, PolyPolygon, PolyPolyline, PolyBezier, PolyBezierTo,
    Rectangle, RoundRect, Ellipse, Arc, ArcTo, Chord, Pie, SetPixel,
    Text, Bitmap, PatBlt,
    IntersectClip, ExcludeClip, ClipRegion, ResetClip,
    BeginPath, EndPath, CloseFigure, FillPath, StrokePath, StrokeAndFillPath, SelectClipPath, AbortPath,
};

// Stock objects of EMF files are selected as kStockObject | number.
inline constexpr uint32_t kStockObject = 0x80000000u;

struct TMetaCommand {
    MetaOp op{};
    // Object slot, mode, style, or count as the op needs.
    int64_t index = 0;
    // Coordinates (x, y pairs) and further numbers, in the order of the op.
    std::vector<int32_t> ints;
    // Transform (6 numbers) or ratios.
    std::vector<double> reals;
    TRGB color{};
    std::u16string text;
    std::string face;
    std::shared_ptr<TImageBitmap> bitmap;
};

struct TMetaDocument {
    bool enhanced = false;
    // Natural size in pixels at the screen resolution (0 when unknown).
    int32_t naturalWidth = 0;
    int32_t naturalHeight = 0;
    // WMF: the logical rectangle that maps onto the output (from the
    // placeable header or the first window extent).
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // WMF: the part of the output's plane that the picture shows, in window
    // units (the window is 0 to 1 each way). Wider than the window where a
    // file without placeable header draws past its window.
    double viewLeft = 0, viewTop = 0, viewRight = 1, viewBottom = 1;
    // EMF: the picture frame in reference-device pixels.
    double frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    // EMF: reference-device pixels per millimetre (for the metric mapping modes).
    double pxPerMmX = 0, pxPerMmY = 0;
    std::vector<TMetaCommand> commands;
};

// Limits of one parse; beyond them the rest of the file is cut off.
struct TMetaLimits {
    size_t maxRecords = 2000000;
    uint64_t maxBitmapPixels = uint64_t(1) << 26; // one embedded bitmap
    uint64_t maxTotalBitmapPixels = uint64_t(1) << 27;
};

// Decodes a WMF (with or without placeable header) or EMF file. False with
// |error| set when the data are not a metafile or are broken before any
// drawing; a file damaged later keeps the commands before the damage.
bool ParseMetafile(const uint8_t* data, size_t size, TMetaDocument& doc, std::string* error,
                   const TMetaLimits& limits = TMetaLimits());

bool IsWmf(const uint8_t* data, size_t size);
bool IsEmf(const uint8_t* data, size_t size);

// A device-independent bitmap (BITMAPINFO followed by, or pointing to, its
// bits) as 24-bit colour. False when unsupported or out of bounds.
bool DecodeDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize, TImageBitmap& out,
               uint64_t maxPixels);

} // namespace vt
