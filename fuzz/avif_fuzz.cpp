// AVIF reader on arbitrary bytes.
#include "maskedreader.h"
#include "avif/avifcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vt::fuzz::ReadArbitraryBytes(data, size, vt::ReadAvif);
}
