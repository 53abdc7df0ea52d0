// BMP reader on arbitrary bytes, whole and as a preview.
#include "bmp/bmp.h"
#include "imageio/imageio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool preview : {true, false}) {
        vt::TMemoryStream stream(data, size);
        vt::TImageBitmap bitmap;
        vt::TImageParams params;
        bool aborting = false;
        vt::ProgressRecord progress;
        progress.Aborting = &aborting;
        progress.MaxPixels = 1 << 22; // keep each run small
        vt::ReadBmp(stream, bitmap, preview ? 0 : int64_t(size), preview, progress, params);
    }
    return 0;
}
