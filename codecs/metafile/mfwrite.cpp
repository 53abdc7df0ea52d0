// Metafile writers (no Qt: they only lay out records).
#include "metafile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vt {

namespace {

constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr size_t kInfoHeaderSize = 40;

class Bytes {
public:
    void U16(uint32_t v) { b_.push_back(uint8_t(v)); b_.push_back(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
    void I16(int32_t v) { U16(uint32_t(v) & 0xFFFF); }
    size_t Size() const { return b_.size(); }
    std::vector<uint8_t>& Data() { return b_; }

private:
    std::vector<uint8_t> b_;
};

// BITMAPINFOHEADER of a bottom-up 24-bit DIB.
void InfoHeader(Bytes& out, int32_t w, int32_t h, size_t imageBytes, int32_t dpi)
{
    const uint32_t ppm = uint32_t(dpi * 10000 / 254);
    out.U32(kInfoHeaderSize);
    out.U32(uint32_t(w));
    out.U32(uint32_t(h));
    out.U16(1);
    out.U16(24);
    out.U32(0); // BI_RGB
    out.U32(uint32_t(imageBytes));
    out.U32(ppm);
    out.U32(ppm);
    out.U32(0);
    out.U32(0);
}

// The 24-bit rows in DIB order (bottom-up, padded to 4 bytes): exactly the
// storage of an Rgb24 bitmap; bilevel images are expanded first.
bool DibBits(const TImageBitmap& bitmap, TImageBitmap& scratch, const TImageBitmap*& rgb)
{
    rgb = &bitmap;
    if (bitmap.PixelFormat() == TPixelFormat::Rgb24)
        return true;
    if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
        if (!scratch.Allocate(bitmap.Width(), bitmap.Height(), TPixelFormat::Rgb24))
            return false;
        for (int32_t y = 0; y < bitmap.Height(); ++y) {
            const uint8_t* s = bitmap.ScanLine(y);
            uint8_t* d = scratch.ScanLine(y);
            for (int32_t x = 0; x < bitmap.Width(); ++x)
                d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        }
    } else {
        scratch = bitmap;
        if (!scratch.ConvertToRgb24() || scratch.PixelFormat() != TPixelFormat::Rgb24)
            return false;
    }
    rgb = &scratch;
    return true;
}

} // namespace

bool WriteWmf(TStream& stream, const TImageBitmap& bitmap, int32_t dpi)
{
    if (bitmap.Empty() || bitmap.Width() > 32767 || bitmap.Height() > 32767)
        return false;
    if (dpi <= 0)
        dpi = ScreenDpi();
    TImageBitmap scratch;
    const TImageBitmap* rgb = nullptr;
    if (!DibBits(bitmap, scratch, rgb))
        return false;
    const int32_t w = rgb->Width(), h = rgb->Height();
    const size_t bits = rgb->ByteSize();
    // STRETCHDIB: 3 words of record header, 2 (rop) + 1 (usage) + 8 words of
    // geometry, then the DIB.
    const uint64_t dibWords = (kInfoHeaderSize + bits + 1) / 2;
    const uint64_t stretchWords = 3 + 2 + 1 + 8 + dibWords;
    const uint64_t totalWords = 9 + 5 + 5 + stretchWords + 3;
    if (totalWords > 0xFFFFFFFFu)
        return false;

    Bytes head;
    // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
    head.U32(0x9AC6CDD7u);
    head.U16(0);
    head.I16(0), head.I16(0), head.I16(w), head.I16(h);
    head.U16(uint32_t(std::min(dpi, 32767)));
    head.U32(0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(head.Data()[i] | head.Data()[i + 1] << 8);
    head.U16(sum);
    // META_HEADER: memory metafile, 9 words, version 3.0, size, objects, largest record, unused.
    head.U16(1), head.U16(9), head.U16(0x0300);
    head.U32(uint32_t(totalWords));
    head.U16(0);
    head.U32(uint32_t(stretchWords));
    head.U16(0);
    // SETWINDOWORG (y, x) and SETWINDOWEXT (y, x).
    head.U32(5), head.U16(0x020B), head.I16(0), head.I16(0);
    head.U32(5), head.U16(0x020C), head.I16(h), head.I16(w);
    head.U32(uint32_t(stretchWords)), head.U16(0x0F43);
    head.U32(kSrcCopy);
    head.U16(0); // DIB_RGB_COLORS
    head.I16(h), head.I16(w), head.I16(0), head.I16(0); // source height, width, y, x
    head.I16(h), head.I16(w), head.I16(0), head.I16(0); // destination height, width, y, x
    InfoHeader(head, w, h, bits, dpi);
    if (!stream.WriteAll(head.Data().data(), head.Size()) || !stream.WriteAll(rgb->Bits(), bits))
        return false;
    Bytes tail;
    if ((kInfoHeaderSize + bits) & 1)
        tail.Data().push_back(0);
    tail.U32(3), tail.U16(0); // EOF
    return stream.WriteAll(tail.Data().data(), tail.Size());
}

bool WriteEmf(TStream& stream, const TImageBitmap& bitmap, int32_t dpi)
{
    if (bitmap.Empty())
        return false;
    if (dpi <= 0)
        dpi = ScreenDpi();
    TImageBitmap scratch;
    const TImageBitmap* rgb = nullptr;
    if (!DibBits(bitmap, scratch, rgb))
        return false;
    const int32_t w = rgb->Width(), h = rgb->Height();
    const size_t bits = rgb->ByteSize(); // a multiple of 4: rows are padded
    constexpr uint32_t kHeaderSize = 108, kStretchFixed = 80, kEofSize = 20;
    const uint64_t stretchSize = kStretchFixed + kInfoHeaderSize + bits;
    const uint64_t total = kHeaderSize + stretchSize + kEofSize;
    if (total > 0xFFFFFFFFu)
        return false;
    // A reference device of dpi × 10 pixels on 254 mm gives exactly |dpi|.
    const int32_t devPixels = dpi * 10, devMm = 254;
    const auto hundredthsMm = [dpi](int32_t px) { return int32_t(int64_t(px) * 2540 / dpi); };

    Bytes out;
    out.U32(1), out.U32(kHeaderSize);
    out.U32(0), out.U32(0), out.U32(uint32_t(w - 1)), out.U32(uint32_t(h - 1)); // bounds, pixels
    out.U32(0), out.U32(0), out.U32(uint32_t(hundredthsMm(w) - 1)), out.U32(uint32_t(hundredthsMm(h) - 1)); // frame
    out.U32(0x464D4520u), out.U32(0x10000), out.U32(uint32_t(total)), out.U32(3);
    out.U16(1), out.U16(0); // handles, reserved
    out.U32(0), out.U32(0), out.U32(0); // description, palette
    out.U32(uint32_t(devPixels)), out.U32(uint32_t(devPixels));
    out.U32(devMm), out.U32(devMm);
    out.U32(0), out.U32(0), out.U32(0); // pixel format, OpenGL
    out.U32(devMm * 1000), out.U32(devMm * 1000); // micrometres
    // STRETCHDIBITS
    out.U32(81), out.U32(uint32_t(stretchSize));
    out.U32(0), out.U32(0), out.U32(uint32_t(w - 1)), out.U32(uint32_t(h - 1));
    out.U32(0), out.U32(0), out.U32(0), out.U32(0); // destination, source origin
    out.U32(uint32_t(w)), out.U32(uint32_t(h)); // source size
    out.U32(kStretchFixed), out.U32(kInfoHeaderSize);
    out.U32(uint32_t(kStretchFixed + kInfoHeaderSize)), out.U32(uint32_t(bits));
    out.U32(0); // DIB_RGB_COLORS
    out.U32(kSrcCopy);
    out.U32(uint32_t(w)), out.U32(uint32_t(h)); // destination size
    InfoHeader(out, w, h, bits, dpi);
    if (!stream.WriteAll(out.Data().data(), out.Size()) || !stream.WriteAll(rgb->Bits(), bits))
        return false;
    Bytes eof;
    eof.U32(14), eof.U32(kEofSize), eof.U32(0), eof.U32(16), eof.U32(kEofSize);
    return stream.WriteAll(eof.Data().data(), eof.Size());
}

} // namespace vt
