// PCX reader and writer.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

#include <vector>

namespace vt {

// |size|: bytes of PCX data from the current position.
void ReadPcx(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress, int64_t size);
void WritePcx(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress);

} // namespace vt

namespace vt {

// Run-length codes of one PCX plane line: |count| bytes taken every |stride|
// bytes from |source|, a zero byte added when the count is odd.
void EncodePcxLine(const uint8_t* source, size_t count, size_t stride, std::vector<uint8_t>& out);

} // namespace vt
