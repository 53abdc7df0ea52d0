// Every reader as the product calls it: format found by content, the
// product's own pixel limit (the other targets lower it to 2^22 pixels, so
// they cannot see what a small file declaring a huge picture costs). Run
// with -rss_limit_mb=512 (fuzz/run does for this target): a small input
// that makes any reader allocate for what its header says instead of what
// its data can hold is a finding.
#include "imageio/imageio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt::TMemoryStream stream(data, size);
    vt::TImageIO io;
    io.LoadImageStream(stream);
    return 0;
}
