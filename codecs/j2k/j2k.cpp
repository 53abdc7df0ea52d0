#include "j2k.h"

#include <cstring>

namespace vt {

void ReadJ2000(TStream&, TImageBitmap&, TImageParams&, bool, ProgressRecord& progress) { progress.Fail("JPEG 2000 is not supported yet"); }
void WriteJ2000(TStream&, TImageBitmap&, TImageParams&, int32_t, ProgressRecord& progress) { progress.Fail("JPEG 2000 is not supported yet"); }

namespace {
bool StartsWith(TStream& stream, const uint8_t* sig, size_t n)
{
    const int64_t start = stream.Position();
    uint8_t buf[16];
    const bool ok = stream.ReadExact(buf, n) && std::memcmp(buf, sig, n) == 0;
    stream.Seek(start);
    return ok;
}
} // namespace

bool IsJp2(TStream& stream)
{
    static const uint8_t kSig[12] = {0, 0, 0, 12, 106, 80, 32, 32, 13, 10, 135, 10};
    return StartsWith(stream, kSig, sizeof kSig);
}

bool IsJ2k(TStream& stream)
{
    static const uint8_t kSig[4] = {255, 79, 255, 81};
    return StartsWith(stream, kSig, sizeof kSig);
}

} // namespace vt
