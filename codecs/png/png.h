// PNG adapter.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

// Row filters of PngFilter.
inline constexpr uint8_t kPngFilterNone = 0;
inline constexpr uint8_t kPngFilterSub = 1;
inline constexpr uint8_t kPngFilterPaeth = 2;
inline constexpr uint8_t kPngFilterAdaptive = 3; // the best of the five filters, row by row

void ReadPng(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool composeOnBackground, TImageMask& mask, bool preview, ProgressRecord& progress);
void WritePng(TStream& stream, TImageBitmap& bitmap, TImageParams& params, const TImageMask* mask, ProgressRecord& progress);
bool IsPng(TStream& stream);

// Rows the writer packs as one block of its image data (blocks go to the
// worker threads side by side); 0 restores the default, about 2 MB of rows.
// Returns the value before. For tests.
uint32_t SetPngBlockRows(uint32_t rows);

} // namespace vt
