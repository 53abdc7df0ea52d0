#include "exif.h"

namespace vt {

bool ParseExifTiff(const uint8_t*, size_t, TExifBlock& exif)
{
    exif = TExifBlock();
    return false;
}

bool ParseIptc(const uint8_t*, size_t, std::vector<TIptcRecord>& records)
{
    records.clear();
    return false;
}

std::vector<uint8_t> SerializeIptc(const std::vector<TIptcRecord>&)
{
    return {};
}

} // namespace vt
