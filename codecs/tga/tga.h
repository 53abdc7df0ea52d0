// Targa reader and writer.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

#include <vector>

namespace vt {

bool IsTga(TStream& stream);
void ReadTga(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask, bool preview, ProgressRecord& progress);
// |mask|: transparency to store with the image, or null.
void WriteTga(TStream& stream, TImageBitmap& bitmap, TImageParams& params, const TImageMask* mask, ProgressRecord& progress);

} // namespace vt

namespace vt {

// Run-length packets of one Targa row of |count| pixels of |pixelSize| bytes.
void EncodeTgaRow(const uint8_t* pixels, size_t count, size_t pixelSize, std::vector<uint8_t>& out);

} // namespace vt
