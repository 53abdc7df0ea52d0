// imageio-paint.so: the metafile renderer (Qt's painter) for imageio, which
// loads it only when it meets a metafile, so the tool starts without Qt.
#include "imageio/formats.h"
#include "metafile/metafile.h"

extern "C" __attribute__((visibility("default"))) vt::TMetafileLoadProc imageio_metafile_loader()
{
    return vt::LoadMetafileStream;
}
