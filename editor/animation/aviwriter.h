// Writes a sequence of equal-sized 24-bit frames as an AVI file through
// libavformat (Motion JPEG video, no audio). No Qt.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <string>
#include <vector>

namespace vt::editor {

// Each frame lasts |frameMs| milliseconds. The file is written under a
// temporary name and renamed into place. False with |error| set on failure.
bool WriteAviAnimation(const std::string& path, const std::vector<const TImageBitmap*>& frames, int frameMs,
                       std::string& error);

} // namespace vt::editor
