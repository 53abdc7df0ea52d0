#include "bmp.h"

namespace vt {

void ReadBmp(TStream&, TImageBitmap&, int64_t, bool, ProgressRecord& progress, TImageParams&) { progress.Fail("BMP is not supported yet"); }
void WriteBmp(TStream&, TImageBitmap&, TImageParams&, ProgressRecord& progress) { progress.Fail("BMP is not supported yet"); }
bool IsIco(TStream&) { return false; }
bool IsCur(TStream&) { return false; }
void ReadIco(TStream&, TImageBitmap&, TImageParams&, bool, TImageMask&, ProgressRecord& progress, bool) { progress.Fail("icons are not supported yet"); }
void ReadCur(TStream&, TImageBitmap&, TImageParams&, bool, TImageMask&, ProgressRecord& progress, bool) { progress.Fail("cursors are not supported yet"); }

} // namespace vt
