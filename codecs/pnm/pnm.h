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

// What the caller asked for. Auto picks the smallest variant that keeps the
// picture: P4 for black and white, P5 for gray, P6 once it holds colour, so a
// palette picture read as 8 bits, 1 sample keeps its colours. Gray and
// Bilevel (a ".pgm" or ".pbm" file name) follow BitsPerSample and
// SamplesPerPixel as given, converting the picture.
enum class TPnmTarget { Auto, Gray, Bilevel };
void WritePnm(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress,
              TPnmTarget target);

} // namespace vt
