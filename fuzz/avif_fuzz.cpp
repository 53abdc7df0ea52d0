// AVIF reader on arbitrary bytes.
#include "imageio/imageio.h"
#include "avif/avifcodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream stream(data, size);
    vt::TImageBitmap bitmap;
    vt::TImageMask mask;
    vt::TImageParams params;
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 20;
    vt::ReadAvif(stream, bitmap, params, mask, false, progress);
    return 0;
}
