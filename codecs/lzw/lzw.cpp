#include "lzw.h"

#include "imageio/formats.h"

namespace vt {

void InstallDefaultCoders()
{
    UpdateGifFormatEntry();
}

} // namespace vt
