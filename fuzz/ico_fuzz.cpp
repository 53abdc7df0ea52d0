// Icon and cursor readers and their content tests on arbitrary bytes.
#include "bmp/bmp.h"
#include "imageio/imageio.h"

#include <cstddef>
#include <cstdint>

// Runs the icon and cursor content tests on the input, then reads it once as an icon and once as a
// cursor, each time with a new stream and a 2^22 pixel limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream probe(data, size);
    vt::IsIco(probe);
    vt::IsCur(probe);
    for (int kind = 0; kind < 2; ++kind) {
        vt::TMemoryStream stream(data, size);
        vt::TImageBitmap bitmap;
        vt::TImageParams params;
        vt::TImageMask mask;
        bool aborting = false;
        vt::ProgressRecord progress;
        progress.Aborting = &aborting;
        progress.MaxPixels = 1 << 22;
        // The last byte picks which of the first three images both readers are asked for.
        params.IcoImageIndex = params.CurImageIndex = size > 0 ? data[size - 1] % 3 : 0;
        if (kind == 0)
            vt::ReadIco(stream, bitmap, params, false, mask, progress, false);
        else
            vt::ReadCur(stream, bitmap, params, false, mask, progress, false);
    }
    return 0;
}
