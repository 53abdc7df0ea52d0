// WMF and EMF: the reader that renders a metafile onto a 24-bit raster
// (installed into the image I/O as its metafile loader) and writers that
// store a 24-bit bitmap as a metafile holding one StretchDIBits record.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

namespace vt {

// Installs the renderer as the loader TImageIO::LoadMetafile uses. Text is
// drawn only while a QGuiApplication exists (fonts need one); without it the
// rest of the picture is still drawn.
void InstallMetafileCodec();

// Renders a WMF or EMF stream following LoadMetafile's sizing rule (negative
// width or height: natural size or proportional; the larger side at most
// 2800). Fills |params| as for a metafile read.
void LoadMetafileStream(TStream& stream, int32_t width, int32_t height, TRGB background, TImageBitmap& bitmap,
                        TImageParams& params, ProgressRecord& progress);

// Writers: the bitmap (Bilevel1 or Rgb24) as one StretchDIBits record. |dpi|
// sets the physical size (0: the screen resolution). False when the stream
// fails or the image cannot be stored (WMF holds at most 32767 pixels a side).
bool WriteWmf(TStream& stream, const TImageBitmap& bitmap, int32_t dpi = 0);
bool WriteEmf(TStream& stream, const TImageBitmap& bitmap, int32_t dpi = 0);

} // namespace vt
