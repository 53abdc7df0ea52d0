#include "gif.h"

namespace vt {

void ReadGif(TStream&, TImageBitmap&, int32_t& imageCount, bool, TImageMask&, bool, ProgressRecord& progress, TImageParams&) { imageCount = 0; progress.Fail("GIF is not supported yet"); }
void WriteGif(TStream&, TImageBitmap&, TImageParams&, ProgressRecord& progress) { progress.Fail("GIF is not supported yet"); }
int32_t GetGifFrameCount(const std::string&) { return 0; }

} // namespace vt
