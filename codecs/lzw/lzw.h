// GIF and TIFF LZW coders.
#pragma once

#include "imageio/lzwdefaults.h"

namespace vt {

// Installs the GIF and TIFF LZW coders as the process-wide defaults (and
// brings the GIF entry of the format table up to date).
void InstallDefaultCoders();

} // namespace vt
