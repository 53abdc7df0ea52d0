// Small bitmap helpers of the editor's documents and dialogs (copies,
// blits and fills on TImageBitmap); no Qt.
#pragma once

#include "codecs/imageio/bitmap.h"

namespace vt::editor {

// A 24-bit copy of any bitmap (1-bit, palette and grey ones expanded).
bool ToRgb24(const TImageBitmap& source, TImageBitmap& out);
// A 1-bit copy: black where blue + green + red is below 3 x 128.
bool ToBilevel(const TImageBitmap& source, TImageBitmap& out);
bool FillBitmap(TImageBitmap& bitmap, TRGB colour);
// Draws |source| onto |target| (24 bit) with its top-left at (x, y),
// clipped to the target.
void DrawAt(const TImageBitmap& source, TImageBitmap& target, int x, int y);
// Copies the rectangle (x, y, w, h) of |source|, clipped; false when
// nothing of it lies on the image.
bool CopyRect(const TImageBitmap& source, int x, int y, int w, int h, TImageBitmap& out);
// Stretches a 24-bit |source| by pixel replication into the rectangle
// (x, y, w, h) of the 24-bit |target|.
void StretchInto(const TImageBitmap& source, TImageBitmap& target, int x, int y, int w, int h);

} // namespace vt::editor
