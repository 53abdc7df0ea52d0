#include "pcx.h"

namespace vt {

void ReadPcx(TStream&, TImageBitmap&, TImageParams&, bool, ProgressRecord& progress, int64_t) { progress.Fail("PCX is not supported yet"); }
void WritePcx(TStream&, TImageBitmap&, TImageParams&, ProgressRecord& progress) { progress.Fail("PCX is not supported yet"); }

} // namespace vt
