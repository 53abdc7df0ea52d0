// WMF and EMF record parser (the Qt-free half of the metafile reader).
#include "metafile/mfrecords.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMetaDocument doc;
    std::string error;
    vt::TMetaLimits limits;
    limits.maxBitmapPixels = 1 << 20;
    limits.maxTotalBitmapPixels = 1 << 22;
    vt::ParseMetafile(data, size, doc, &error, limits);
    return 0;
}
