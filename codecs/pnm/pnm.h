// PBM, PGM and PPM: reads the six variants (P1..P6), writes the raw ones
// (P4, P5, P6). Comment lines travel in PxmComments.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

bool IsPnm(TStream& stream);
void ReadPnm(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress);
void WritePnm(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress);

} // namespace vt
