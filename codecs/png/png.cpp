#include "png.h"

#include <cstring>

namespace vt {

void ReadPng(TStream&, TImageBitmap&, TImageParams&, bool, TImageMask&, bool, ProgressRecord& progress) { progress.Fail("PNG is not supported yet"); }
void WritePng(TStream&, TImageBitmap&, TImageParams&, const TImageMask*, ProgressRecord& progress) { progress.Fail("PNG is not supported yet"); }

bool IsPng(TStream& stream)
{
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    const int64_t start = stream.Position();
    uint8_t buf[8];
    const bool ok = stream.ReadExact(buf, 8) && std::memcmp(buf, kSignature, 8) == 0;
    stream.Seek(start);
    return ok;
}

} // namespace vt
