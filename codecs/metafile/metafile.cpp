/*
 * Loads a metafile stream as an RGB raster: the whole stream is read, parsed, drawn with Qt onto a
 * background-filled image, then copied into the bitmap. A negative width or height is derived from
 * the other side and the picture's natural aspect ratio. The longer side is capped and the aspect
 * kept. Parse or allocation failures are reported through |progress|.
 */
#include "metafile.h"

#include "imageio/formats.h"
#include "mfpaint.h"

#include <algorithm>

namespace vt {

namespace {

// Largest metafile read into memory.
constexpr int64_t kMaxFileBytes = int64_t(512) << 20;
// Largest side of the rendered raster.
constexpr int64_t kMaxSide = 2800;

} // namespace

void LoadMetafileStream(TStream& stream, int32_t width, int32_t height, TRGB background, TImageBitmap& bitmap,
                        TImageParams& params, ProgressRecord& progress)
{
    // A zero side loads nothing and reports no failure.
    if (width == 0 || height == 0)
        return;
    std::vector<uint8_t> data;
    if (!ReadRest(stream, data, kMaxFileBytes)) {
        progress.Fail("the metafile cannot be read");
        return;
    }
    TMetaDocument doc;
    std::string error;
    if (!ParseMetafile(data.data(), data.size(), doc, &error)) {
        progress.Fail(error);
        return;
    }
    // The file bytes are no longer needed once parsed, so they are released before the raster is
    // allocated.
    data.clear();
    data.shrink_to_fit();
    const int64_t nw = doc.naturalWidth, nh = doc.naturalHeight;
    if (nw <= 0 || nh <= 0) {
        progress.Fail("the metafile has no size");
        return;
    }
    int64_t w = width, h = height;
    // For example, height 300 with width -1 and a natural 400x200 gives w = 300 * 400 / 200 = 600.
    if (w < 0 && h < 0)
        w = nw, h = nh;
    else if (w < 0)
        w = h * nw / nh;
    else if (h < 0)
        h = w * nh / nw;
    if (w > kMaxSide || h > kMaxSide) {
        // For example, 5600x2800 becomes 2800x1400, drawn onto a 2799x1399 raster.
        if (w >= h)
            h = h * kMaxSide / w, w = kMaxSide;
        else
            w = w * kMaxSide / h, h = kMaxSide;
    }
    // The picture is drawn into a w x h rectangle on a raster one pixel
    // smaller each way.
    const int64_t rw = w - 1, rh = h - 1;
    if (rw <= 0 || rh <= 0) {
        progress.Fail("the metafile has no size");
        return;
    }
    if (!progress.AllowSize(rw, rh))
        return;
    QImage image(int(rw), int(rh), QImage::Format_RGB32);
    if (image.isNull()) {
        progress.Fail("out of memory for the metafile");
        return;
    }
    image.fill(QColor(background.r, background.g, background.b));
    PaintMetafile(doc, image, QRectF(0, 0, double(w), double(h)), &progress);
    if (progress.IsAborting())
        return;
    if (!bitmap.Allocate(int32_t(rw), int32_t(rh), TPixelFormat::Rgb24)) {
        progress.Fail("out of memory for the metafile");
        return;
    }
    // The QRgb is split into bytes stored blue, green, red at each pixel.
    for (int32_t y = 0; y < int32_t(rh); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* d = bitmap.ScanLine(y);
        for (int32_t x = 0; x < int32_t(rw); ++x) {
            d[x * 3] = uint8_t(qBlue(s[x]));
            d[x * 3 + 1] = uint8_t(qGreen(s[x]));
            d[x * 3 + 2] = uint8_t(qRed(s[x]));
        }
    }
    params.FileType = doc.enhanced ? ftEmf : ftWmf;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.Width = int32_t(rw);
    params.Height = int32_t(rh);
    params.DpiX = params.DpiY = ScreenDpi();
    params.ColorMap.clear();
    params.ColorMapCount = 0;
}

void InstallMetafileCodec()
{
    // Registers the loader with the format code so metafile streams are read through it.
    SetMetafileLoader(LoadMetafileStream);
}

} // namespace vt
