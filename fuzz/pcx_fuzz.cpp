// PCX reader on arbitrary bytes.
#include "imageio/imageio.h"
#include "pcx/pcx.h"

#include <cstddef>
#include <cstdint>

// Reads the input as a PCX file from a memory stream with a 2^22 pixel limit, passing the whole
// input size as the reader's length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream stream(data, size);
    vt::TImageBitmap bitmap;
    vt::TImageParams params;
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 22;
    vt::ReadPcx(stream, bitmap, params, false, progress, int64_t(size));
    return 0;
}
