// TIFF reader (any page, every compression, with mask and orientation) on
// arbitrary bytes.
#include "imageio/imageio.h"
#include "lzw/lzw.h"
#include "tiff/tiff.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (vt::InstallDefaultCoders(), true);
    (void)installed;
    if (size < 1)
        return 0;
    vt::TMemoryStream stream(data + 1, size - 1);
    vt::TImageBitmap bitmap;
    vt::TImageMask mask;
    vt::TImageParams params;
    params.TiffImageIndex = data[0] % 3;
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 22; // keep each run small
    int32_t count = 0;
    vt::ReadTiff(&bitmap, stream, count, false, true, mask, false, progress, &params);
    return 0;
}
