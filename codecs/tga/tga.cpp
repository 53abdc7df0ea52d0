#include "tga.h"

namespace vt {

bool IsTga(TStream&) { return false; }
void ReadTga(TStream&, TImageBitmap&, TImageParams&, bool, TImageMask&, bool, ProgressRecord& progress) { progress.Fail("Targa is not supported yet"); }
void WriteTga(TStream&, TImageBitmap&, TImageParams&, const TImageMask*, ProgressRecord& progress) { progress.Fail("Targa is not supported yet"); }

} // namespace vt
