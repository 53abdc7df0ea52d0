// JPEG 2000 adapter (JP2 files and J2K code streams).
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

#include <string>
#include <vector>

namespace vt {

// |mask| (when given) receives the opacity of a picture that carries it.
void ReadJ2000(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress,
               TImageMask* mask = nullptr);
// |format|: 13 for a JP2 file, 14 for a J2K code stream.
void WriteJ2000(TStream& stream, TImageBitmap& bitmap, TImageParams& params, int32_t format, ProgressRecord& progress);
// The encoder options built from J2000Rate and J2000ProgressionOrder,
// e.g. "rate=0.5 prg=lrcp".
std::string J2000Options(const TImageParams& params);
bool IsJp2(TStream& stream);
bool IsJ2k(TStream& stream);

// Replaces the enumerated colour specification of a JP2 file in memory by
// |profile| (an ICC profile of the same kind, RGB or grey); false, leaving
// the file as it was, when the file or profile does not allow it.
bool EmbedJp2Profile(std::vector<uint8_t>& file, const std::vector<uint8_t>& profile);

} // namespace vt
