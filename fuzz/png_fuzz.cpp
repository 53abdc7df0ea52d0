// PNG reader on arbitrary bytes, with and without composing on a background.
#include "imageio/imageio.h"
#include "png/png.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream stream(data, size);
    vt::IsPng(stream);
    vt::TImageBitmap bitmap;
    vt::TImageParams params;
    vt::TImageMask mask;
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 22;
    const bool compose = size && (data[size - 1] & 1);
    vt::ReadPng(stream, bitmap, params, compose, mask, false, progress);
    return 0;
}
