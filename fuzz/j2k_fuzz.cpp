// JPEG 2000 reader (JP2 and J2K) on arbitrary bytes.
#include "imageio/imageio.h"
#include "j2k/j2k.h"

#include <cstddef>
#include <cstdint>

// Reads the input once as a JPEG 2000 file from a memory stream, with no preview and a pixel limit
// of 2^20; the result is discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream stream(data, size);
    vt::TImageBitmap bitmap;
    vt::TImageParams params;
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 20;
    vt::ReadJ2000(stream, bitmap, params, false, progress);
    return 0;
}
