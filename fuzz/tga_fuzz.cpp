// Targa reader and content test on arbitrary bytes.
#include "imageio/imageio.h"
#include "tga/tga.h"

#include <cstddef>
#include <cstdint>

// Runs the Targa content test and then the reader on the same memory stream, with a mask and a
// 2^22 pixel limit; the results are discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream stream(data, size);
    vt::IsTga(stream);
    vt::TImageBitmap bitmap;
    vt::TImageParams params;
    vt::TImageMask mask;
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 22;
    vt::ReadTga(stream, bitmap, params, false, mask, false, progress);
    return 0;
}
