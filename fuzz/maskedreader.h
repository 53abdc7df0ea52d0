// The newer formats' readers share one shape (stream, bitmap, record, mask,
// preview, progress); each target feeds arbitrary bytes to one of them.
#pragma once

#include "imageio/imageio.h"

#include <cstddef>
#include <cstdint>

namespace vt::fuzz {

using TMaskedReader = void (*)(TStream&, TImageBitmap&, TImageParams&, TImageMask&, bool, ProgressRecord&);

inline int ReadArbitraryBytes(const uint8_t* data, size_t size, TMaskedReader read)
{
    TMemoryStream stream(data, size);
    TImageBitmap bitmap;
    TImageMask mask;
    TImageParams params;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 20;
    read(stream, bitmap, params, mask, false, progress);
    return 0;
}

} // namespace vt::fuzz
