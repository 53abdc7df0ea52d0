#include "jpeg.h"

namespace vt {

void ReadJpeg(TStream&, TImageBitmap&, TImageParams&, bool, ProgressRecord& progress) { progress.Fail("JPEG is not supported yet"); }
void WriteJpeg(TStream&, TImageBitmap&, TImageParams&, ProgressRecord& progress) { progress.Fail("JPEG is not supported yet"); }

void JpegAfterRead(TImageParams&) {}
void JpegBeforeWrite(TImageParams&) {}

int64_t FindJpegStart(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t buf[102];
    const size_t n = stream.Read(buf, sizeof buf);
    stream.Seek(start);
    for (size_t i = 0; i < 100 && i + 3 <= n; ++i)
        if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF)
            return static_cast<int64_t>(i);
    return -1;
}

} // namespace vt
