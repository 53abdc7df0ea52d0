// PBM/PGM/PPM reader and content detection on arbitrary bytes.
#include "imageio/imageio.h"
#include "pnm/pnm.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream stream(data, size);
    vt::IsPnm(stream);
    vt::TImageBitmap bitmap;
    vt::TImageParams params;
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 22; // keep each run small
    vt::ReadPnm(stream, bitmap, params, false, progress);
    return 0;
}
