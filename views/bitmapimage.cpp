#include "bitmapimage.h"

#include <cstring>

namespace vt {

QImage ToQImage(const TImageBitmap& bitmap)
{
    if (bitmap.Empty())
        return {};
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
        QImage out(w, h, QImage::Format_Mono);
        out.setColor(0, qRgb(0, 0, 0));
        out.setColor(1, qRgb(255, 255, 255));
        const size_t n = size_t(w + 7) / 8;
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), bitmap.ScanLine(y), n);
        return out;
    }
    TImageBitmap copy;
    const TImageBitmap* src = &bitmap;
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        copy = bitmap;
        if (!copy.ConvertToRgb24())
            return {};
        src = &copy;
    }
    // Blue, green, red rows are BGR888 rows.
    QImage out(w, h, src->HasAlpha() ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src->ScanLine(y);
        if (!src->HasAlpha()) {
            std::memcpy(out.scanLine(y), s, size_t(w) * 3);
        } else {
            const uint8_t* a = src->AlphaLine(y);
            QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x)
                d[x] = qRgba(s[3 * x + 2], s[3 * x + 1], s[3 * x], a[x]);
        }
    }
    return out;
}

bool FromQImage(const QImage& image, TImageBitmap& bitmap)
{
    if (image.isNull())
        return false;
    const bool alpha = image.hasAlphaChannel();
    const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (!bitmap.Allocate(src.width(), src.height(), TPixelFormat::Rgb24))
        return false;
    if (alpha)
        bitmap.CreateAlpha();
    for (int y = 0; y < src.height(); ++y) {
        uint8_t* d = bitmap.ScanLine(y);
        if (!alpha) {
            std::memcpy(d, src.constScanLine(y), size_t(src.width()) * 3);
        } else {
            const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            uint8_t* a = bitmap.AlphaLine(y);
            for (int x = 0; x < src.width(); ++x) {
                d[3 * x] = uint8_t(qBlue(s[x]));
                d[3 * x + 1] = uint8_t(qGreen(s[x]));
                d[3 * x + 2] = uint8_t(qRed(s[x]));
                a[x] = uint8_t(qAlpha(s[x]));
            }
        }
    }
    return true;
}

} // namespace vt
