// The metafile painter module's calls (velotrope-paint.so).
#pragma once

#include "codecs/imageio/formats.h"

#include <cstddef>

namespace vt::converter {

struct MetafilePainter {
    size_t Size = sizeof(MetafilePainter);
    // Renders a WMF or EMF stream (the image I/O's metafile loader).
    TMetafileLoadProc Load = nullptr;
    // Starts Qt's window system on the offscreen platform, so text is drawn
    // with fonts; on the main thread. Returns what StopFonts takes.
    void* (*StartFonts)() = nullptr;
    void (*StopFonts)(void* session) = nullptr;
};

} // namespace vt::converter
