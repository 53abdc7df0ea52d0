#include "tiff.h"

namespace vt {

void ReadTiff(TImageBitmap*, TStream&, int32_t& imageCount, bool, bool, TImageMask&, bool, ProgressRecord& progress, TImageParams*) { imageCount = 0; progress.Fail("TIFF is not supported yet"); }
int32_t WriteTiff(TStream&, TImageBitmap&, ProgressRecord& progress, TImageParams&) { progress.Fail("TIFF is not supported yet"); return 0; }
int32_t GetTiffPageCount(const std::string&) { return 0; }

} // namespace vt
