// JPEG reader, raw planes reader, marker list, EXIF and IPTC parsing on arbitrary bytes.
#include "imageio/imageio.h"
#include "jpeg/jpeg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream stream(data, size);
    vt::TImageBitmap bitmap;
    vt::TImageParams params;
    // Half the inputs ask for automatic scaling to a small size.
    if (size && (data[size - 1] & 1)) {
        params.JpegScale = 0;
        params.Width = params.Height = 16;
    }
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 22; // keep each run small
    vt::ReadJpeg(stream, bitmap, params, false, progress);
    vt::JpegAfterRead(params);
    vt::JpegBeforeWrite(params);
    // The raw planes reader the AVIF path takes.
    vt::TMemoryStream again(data, size);
    vt::TYuv420Planes planes;
    bool stopped = false;
    vt::ProgressRecord raw;
    raw.Aborting = &stopped;
    raw.MaxPixels = 1 << 22;
    vt::ReadJpegPlanes420(again, planes, raw);
    return 0;
}
