/*
 * Converts between TImageBitmap and QImage in both directions. ToQImage picks the QImage format
 * that shares the bitmap's pixel layout and copies rows straight across, except 16-bit grey, whose
 * bytes are reassembled; a bitmap with an alpha plane goes instead through AlphaImage, which first
 * makes an Rgb24 copy and then packs colour and alpha into ARGB32. FromQImage takes mono images
 * with a pure black and white table, Indexed8 without alpha, and 8- and 16-bit grey directly. Qt
 * converts every other format to BGR888 or ARGB32, which then becomes Rgb24 plus an alpha plane. A
 * failed allocation or conversion gives a null QImage or false.
 */
#include "bitmapimage.h"

#include <cstring>

namespace vt {

namespace {

// Bitmap rows are stored bottom-up and QImage rows top-down; both are
// addressed from the top here, and rows of the same layout are copied whole.
void CopyRows(const TImageBitmap& bitmap, QImage& out, size_t bytes)
{
    // Only the payload bytes of each row are copied, never a whole stride, so padding at the end
    // of a row on either side is left as it is.
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        std::memcpy(out.scanLine(y), bitmap.ScanLine(y), bytes);
}

QImage AlphaImage(const TImageBitmap& bitmap)
{
    TImageBitmap copy;
    const TImageBitmap* src = &bitmap;
    // Anything other than Rgb24 gets a temporary Rgb24 copy, because the packing loop below reads
    // three bytes per pixel; the alpha values are still read from the original bitmap.
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        // Expand to colour first (Bilevel1 has no expansion of its own).
        if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
            if (!copy.Allocate(bitmap.Width(), bitmap.Height(), TPixelFormat::Rgb24))
                return {};
            for (int32_t y = 0; y < bitmap.Height(); ++y) {
                const uint8_t* s = bitmap.ScanLine(y);
                uint8_t* d = copy.ScanLine(y);
                for (int32_t x = 0; x < bitmap.Width(); ++x)
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
            }
        } else {
            // The alpha plane is dropped from the copy so that only the colour is converted;
            // AlphaLine below reads alpha from the untouched original.
            copy = bitmap;
            copy.RemoveAlpha();
            if (!copy.ConvertToRgb24())
                return {};
        }
        src = &copy;
    }
    const int32_t w = bitmap.Width();
    QImage out(w, bitmap.Height(), QImage::Format_ARGB32);
    if (out.isNull())
        return {};
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* s = src->ScanLine(y);
        const uint8_t* a = bitmap.AlphaLine(y);
        uint32_t* d = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int32_t x = 0; x < w; ++x, s += 3)
            d[x] = (uint32_t(a[x]) << 24) | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
    }
    return out;
}

} // namespace

QImage ToQImage(const TImageBitmap& bitmap)
{
    // An empty bitmap gives a null QImage, the same result as any failed allocation below.
    if (bitmap.Empty())
        return {};
    if (bitmap.HasAlpha())
        return AlphaImage(bitmap);
    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    QImage out;
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::Bilevel1:
        // Same bit order: leftmost pixel in the most significant bit.
        out = QImage(w, h, QImage::Format_Mono);
        if (out.isNull())
            return {};
        // Index 0 is black and index 1 is white, so a set bit shows as white, as in Bilevel1.
        out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // For example a width of 10 gives (10 + 7) / 8 = 2 bytes per row.
        CopyRows(bitmap, out, (size_t(w) + 7) / 8);
        break;
    case TPixelFormat::Palette8: {
        out = QImage(w, h, QImage::Format_Indexed8);
        if (out.isNull())
            return {};
        // All 256 palette entries are copied, whatever number the picture uses.
        QList<QRgb> table(256);
        const TPaletteEntry* pal = bitmap.Palette();
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(pal[i].r, pal[i].g, pal[i].b);
        out.setColorTable(table);
        CopyRows(bitmap, out, size_t(w));
        break;
    }
    case TPixelFormat::Gray8:
        out = QImage(w, h, QImage::Format_Grayscale8);
        if (out.isNull())
            return {};
        CopyRows(bitmap, out, size_t(w));
        break;
    case TPixelFormat::Gray16:
        out = QImage(w, h, QImage::Format_Grayscale16);
        if (out.isNull())
            return {};
        // Samples are little-endian in the bitmap, native in QImage.
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = bitmap.ScanLine(y);
            uint16_t* d = reinterpret_cast<uint16_t*>(out.scanLine(y));
            for (int32_t x = 0; x < w; ++x)
                d[x] = uint16_t(s[2 * x] | (s[2 * x + 1] << 8));
        }
        break;
    case TPixelFormat::Rgb24:
        // Blue, green, red bytes are exactly BGR888.
        out = QImage(w, h, QImage::Format_BGR888);
        if (out.isNull())
            return {};
        CopyRows(bitmap, out, size_t(w) * 3);
        break;
    // None leaves out null, so the caller gets the same empty result as on failure.
    case TPixelFormat::None: break;
    }
    return out;
}

bool FromQImage(const QImage& image, TImageBitmap& bitmap)
{
    if (image.isNull())
        return false;
    const int32_t w = image.width();
    const int32_t h = image.height();
    const QImage::Format f = image.format();

    // Only two-entry tables that are exactly black and white (in either order) are taken here; any
    // other two-colour table falls through to the RGB path at the end.
    if ((f == QImage::Format_Mono || f == QImage::Format_MonoLSB) && image.colorCount() == 2) {
        const QRgb c0 = image.color(0), c1 = image.color(1);
        const bool normal = c0 == qRgb(0, 0, 0) && c1 == qRgb(255, 255, 255);
        const bool inverted = c0 == qRgb(255, 255, 255) && c1 == qRgb(0, 0, 0);
        if (normal || inverted) {
            // MonoLSB stores its leftmost pixel in the low bit, so Qt first converts it to Mono to
            // match the bit order of Bilevel1.
            const QImage src = f == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
            if (!bitmap.Allocate(w, h, TPixelFormat::Bilevel1))
                return false;
            const size_t n = (size_t(w) + 7) / 8;
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* s = src.constScanLine(y);
                uint8_t* d = bitmap.ScanLine(y);
                if (normal) {
                    std::memcpy(d, s, n);
                } else {
                    for (size_t i = 0; i < n; ++i)
                        d[i] = uint8_t(~s[i]);
                }
            }
            return true;
        }
    }
    // An Indexed8 image whose table carries alpha skips this path and goes through ARGB32, so its
    // alpha plane is kept.
    if (f == QImage::Format_Indexed8 && !image.hasAlphaChannel() && image.colorCount() <= 256) {
        if (!bitmap.Allocate(w, h, TPixelFormat::Palette8))
            return false;
        const QList<QRgb> table = image.colorTable();
        TPaletteEntry* pal = bitmap.Palette();
        for (int i = 0; i < 256; ++i) {
            // Entries past the end of the image's table are filled with black; fields are filled
            // in the entry's declared order (blue, green, red, then 0).
            const QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
            pal[i] = TPaletteEntry{uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0};
        }
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), size_t(w));
        return true;
    }
    if (f == QImage::Format_Grayscale8) {
        if (!bitmap.Allocate(w, h, TPixelFormat::Gray8))
            return false;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), size_t(w));
        return true;
    }
    if (f == QImage::Format_Grayscale16) {
        if (!bitmap.Allocate(w, h, TPixelFormat::Gray16))
            return false;
        for (int32_t y = 0; y < h; ++y) {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(image.constScanLine(y));
            uint8_t* d = bitmap.ScanLine(y);
            for (int32_t x = 0; x < w; ++x) {
                // Low byte first, the same little-endian order that ToQImage reads back.
                d[2 * x] = uint8_t(s[x] & 0xff);
                d[2 * x + 1] = uint8_t(s[x] >> 8);
            }
        }
        return true;
    }

    const bool alpha = image.hasAlphaChannel();
    // The general path: with alpha, ARGB32 gives one 32-bit word per pixel; without it, BGR888
    // already matches Rgb24 byte for byte.
    const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (src.isNull() || !bitmap.Allocate(w, h, TPixelFormat::Rgb24))
        return false;
    if (!alpha) {
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(bitmap.ScanLine(y), src.constScanLine(y), size_t(w) * 3);
        return true;
    }
    // CreateAlpha reports nothing, so HasAlpha is the check; on failure the bitmap is cleared,
    // which leaves it empty as the header promises.
    bitmap.CreateAlpha();
    if (!bitmap.HasAlpha()) {
        bitmap.Clear();
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* s = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        uint8_t* d = bitmap.ScanLine(y);
        uint8_t* a = bitmap.AlphaLine(y);
        for (int32_t x = 0; x < w; ++x, d += 3) {
            const uint32_t p = s[x];
            // A pixel read as a 32-bit word is 0xAARRGGBB, so the low byte is blue and goes to
            // byte 0.
            d[0] = uint8_t(p);
            d[1] = uint8_t(p >> 8);
            d[2] = uint8_t(p >> 16);
            a[x] = uint8_t(p >> 24);
        }
    }
    return true;
}

} // namespace vt
