// JPEG XL reader on arbitrary bytes.
#include "maskedreader.h"
#include "jxl/jxl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vt::fuzz::ReadArbitraryBytes(data, size, vt::ReadJxl);
}
