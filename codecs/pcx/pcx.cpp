/*
 * Reads and writes PCX images. ReadPcx checks the 128-byte header, takes colours from the header's
 * 16 entries or from the last 768 bytes of the file, and rejects layouts it cannot decode and data
 * too small for the image. It then loads the rest of the file and turns each row's plane lines,
 * read through LineReader, into a Bilevel1 or Rgb24 bitmap. WritePcx picks a depth of 1, 4, 8 or
 * 24 bits from params and converts or quantizes the bitmap to it. It then writes the header and
 * each row plane by plane, raw or through EncodeLine, and at 8 bits appends a marker and palette.
 */
#include "pcx.h"

#include "imageio/bytes.h"

#include "quantizer/bilevel.h"
#include "quantizer/quantizer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vt {

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kPaletteSize = 768;
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kPaletteMarker = 12;
// A run byte keeps its count in the low six bits, so 0xC0 + 63 = 0xFF is the longest run one pair
// can give.
constexpr int kMaxRun = 63;


// Decodes plane lines one after another; a run may carry over from one line
// into the next.
class LineReader {
public:
    // One reader serves a whole image: position and any unfinished run persist between Read calls.
    LineReader(const uint8_t* data, size_t size, bool rle) : data_(data), size_(size), rle_(rle) {}

    // Fills |n| bytes; false when the data ran out first.
    bool Read(uint8_t* out, size_t n)
    {
        size_t done = 0;
        if (!rle_) {
            // Uncompressed data is copied as far as it goes; pos_ still advances, so every later
            // call also reports the shortage.
            const size_t got = std::min(n, size_ - pos_);
            if (got > 0)
                std::memcpy(out, data_ + pos_, got);
            pos_ += got;
            return got == n;
        }
        while (done < n) {
            // Bytes left from a run that outlasted the previous call's |n| are emitted first,
            // which is how a run carries into the next line or plane.
            if (carry_ > 0) {
                const size_t k = std::min<size_t>(carry_, n - done);
                std::memset(out + done, carryValue_, k);
                carry_ -= int(k);
                done += k;
                continue;
            }
            if (pos_ >= size_)
                return false;
            const uint8_t b = data_[pos_++];
            if (b < 0xC0) {
                out[done++] = b;
                continue;
            }
            // A run byte that is the last byte of the data has no value to repeat, so the line
            // fails.
            if (pos_ >= size_)
                return false;
            // A count of 0 (byte 0xC0) consumes the value and emits nothing.
            carry_ = b & 0x3F;
            carryValue_ = data_[pos_++];
        }
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool rle_;
    // Remaining repeats of carryValue_ from the current run.
    int carry_ = 0;
    uint8_t carryValue_ = 0;
};

// Run-length codes of |n| bytes taken every |stride| bytes from |src|; an odd
// count gets a zero byte so the line decodes to an even length.
void EncodeLine(const uint8_t* src, size_t n, size_t stride, std::vector<uint8_t>& out)
{
    size_t i = 0;
    while (i < n) {
        const uint8_t v = src[i * stride];
        size_t run = 1;
        while (i + run < n && run < kMaxRun && src[(i + run) * stride] == v)
            ++run;
        // A lone byte of 0xC0 or more must be coded as a run of one, or it would be read back as a
        // count. For example 5, 5, 5, 0xC8 becomes C3 05 C1 C8.
        if (run > 1 || v >= 0xC0) {
            out.push_back(uint8_t(0xC0 + run));
            out.push_back(v);
        } else {
            out.push_back(v);
        }
        i += run;
    }
    if (n & 1)
        out.push_back(0);
}

} // namespace

void EncodePcxLine(const uint8_t* src, size_t count, size_t stride, std::vector<uint8_t>& out)
{
    EncodeLine(src, count, stride, out);
}

void ReadPcx(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress,
             int64_t size)
{
    const int64_t start = stream.Position();
    // A size of zero or less, or one past the stream end, means the rest of the stream.
    if (size <= 0 || size > stream.Size() - start)
        size = stream.Size() - start;
    uint8_t h[kHeaderSize];
    if (size < int64_t(kHeaderSize) || !stream.ReadExact(h, sizeof h)) {
        progress.Fail("the file is too short for a PCX header");
        return;
    }
    const int version = h[1], encoding = h[2], bits = h[3], planes = h[65];
    if (h[0] != kManufacturer || bits > 8 || (encoding != 0 && encoding != 1)) {
        progress.Fail("not a PCX file (invalid manufacturer, encoding or bit count)");
        return;
    }
    TByteReader header(h, sizeof h);
    header.Seek(4);
    const int xmin = header.U16LE(), ymin = header.U16LE(), xmax = header.U16LE(), ymax = header.U16LE();
    // The bounds are inclusive: xmin 0 and xmax 99 give 100 pixels. Reversed bounds give a width
    // of zero or less, refused only after the preview return.
    const int32_t width = xmax - xmin + 1, height = ymax - ymin + 1;
    int32_t dpiX = header.U16LE(), dpiY = header.U16LE();
    if (dpiX == 0 || dpiY == 0)
        dpiX = dpiY = ScreenDpi();
    header.Seek(66);
    const size_t bytesPerLine = header.U16LE();

    TRGB headerPalette[16];
    for (int i = 0; i < 16; ++i)
        headerPalette[i] = MakeRGB(h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]);
    std::vector<TRGB> palette256(256);
    // A single plane of more than 4 bits takes its palette from the last 768 bytes of the data.
    // The byte before them is not checked for the marker, and a missing palette fails even a
    // preview.
    const bool big = planes == 1 && bits > 4;
    if (big) {
        uint8_t raw[kPaletteSize];
        if (size < int64_t(kHeaderSize + kPaletteSize) || !stream.Seek(start + size - int64_t(kPaletteSize)) ||
            !stream.ReadExact(raw, sizeof raw)) {
            progress.Fail("the 256-colour palette is missing");
            return;
        }
        for (int i = 0; i < 256; ++i)
            palette256[size_t(i)] = MakeRGB(raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]);
        // Returns to the end of the header, where the pixel data is read from.
        stream.Seek(start + int64_t(kHeaderSize));
    }

    params.BitsPerSample = bits;
    params.SamplesPerPixel = planes;
    params.Width = width;
    params.Height = height;
    params.DpiX = dpiX;
    params.DpiY = dpiY;
    params.PcxVersion = version;
    params.PcxCompression = encoding == 1;
    params.FreeColorMap();
    // This also holds for 3 or 4 planes of 8 bits, where palette256 was not read from the file.
    if (bits == 8) {
        params.ColorMap = palette256;
        params.ColorMapCount = 256;
    } else if (bits == 1 && planes == 4) {
        params.ColorMap.assign(headerPalette, headerPalette + 16);
        params.ColorMapCount = 16;
        params.BitsPerSample = 4;
        params.SamplesPerPixel = 1;
    } else if (bits < 8) {
        // The header holds only 16 colours, so 2 bits give 4 entries and 4 bits give 16.
        const int n = std::min(1 << bits, 16);
        params.ColorMap.assign(headerPalette, headerPalette + n);
        params.ColorMapCount = n;
    }
    if (preview)
        return;

    // Layouts decoded: one plane of 1, 2, 4 or 8 bits; 2 to 4 planes of one
    // bit (an index into the header palette); 3 or 4 planes of 8 bits (red,
    // green, blue and an ignored fourth plane).
    const bool onePlane = planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    const bool bitPlanes = bits == 1 && planes >= 2 && planes <= 4;
    const bool rgbPlanes = bits == 8 && (planes == 3 || planes == 4);
    if (!onePlane && !bitPlanes && !rgbPlanes) {
        progress.Fail("unsupported PCX layout: " + std::to_string(planes) + " planes of " + std::to_string(bits) +
                      " bits");
        return;
    }
    if (xmax < xmin || ymax < ymin) {
        progress.Fail("invalid image size in the PCX header");
        return;
    }
    // Each plane line must hold width times bits: 13 pixels at 1 bit need 2 bytes.
    if (bytesPerLine < (size_t(width) * size_t(bits) + 7) / 8) {
        progress.Fail("the bytes per line are too few for the image width");
        return;
    }
    // Run-length pairs give at most 63 bytes for two: the line bytes the
    // rest of the file can hold.
    const uint64_t lineBytes = std::max<uint64_t>(uint64_t(bytesPerLine) * uint64_t(planes), 1);
    const uint64_t dataBytes = uint64_t(std::max<int64_t>(0, size - int64_t(kHeaderSize)));
    // For example, 100 encoded data bytes are at most 50 pairs, so at most 50 x 63 = 3150 line
    // bytes; this bound is passed to AllowData before any allocation.
    const uint64_t lineData = encoding == 1 ? (dataBytes + 1) / 2 * uint64_t(kMaxRun) : dataBytes;
    if (!progress.AllowData(width, height, PixelsInRows(lineData, lineBytes, uint64_t(width))))
        return;

    std::vector<uint8_t> data;
    try {
        // Size is at least the header size here, so the subtraction cannot wrap.
        data.resize(size_t(size) - kHeaderSize);
    } catch (const std::bad_alloc&) {
        progress.Fail("out of memory");
        return;
    }
    // Shrinks to the bytes actually read; a short read shows up as a failing row below.
    data.resize(stream.Read(data.data(), data.size()));

    // 1-bit lines are 0 black, 1 white, unless the header palette puts the
    // lighter colour first (as some writers do): then the bits are inverted.
    const bool bilevel = planes == 1 && bits == 1;
    const bool invertBits = bilevel && Luminance(headerPalette[0]) > Luminance(headerPalette[1]);
    if (!bitmap.Allocate(width, height, bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        progress.Fail("out of memory");
        return;
    }
    // One line of every plane, plane p starting at p times bytesPerLine.
    std::vector<uint8_t> lines(bytesPerLine * size_t(planes));
    LineReader reader(data.data(), data.size(), encoding == 1);
    progress.SetRows(height);
    for (int32_t y = 0; y < height; ++y) {
        if (!progress.Row(y))
            return;
        bool ok = true;
        for (int p = 0; p < planes && ok; ++p)
            ok = reader.Read(lines.data() + size_t(p) * bytesPerLine, bytesPerLine);
        if (!ok) {
            progress.Fail("the PCX data end after " + std::to_string(y) + " of " + std::to_string(height) + " rows");
            return;
        }
        uint8_t* dst = bitmap.ScanLine(y);
        const uint8_t* l = lines.data();
        if (bilevel) {
            // Bilevel rows are stored packed as in the file, one bit per pixel with the leftmost
            // pixel in the top bit.
            const size_t n = (size_t(width) + 7) / 8;
            if (invertBits)
                for (size_t i = 0; i < n; ++i)
                    dst[i] = uint8_t(~l[i]);
            else
                std::memcpy(dst, l, n);
            continue;
        }
        for (int32_t x = 0; x < width; ++x, dst += 3) {
            TRGB c;
            if (rgbPlanes) {
                // The fourth plane of a 4-plane image is never read.
                c = MakeRGB(l[x], l[bytesPerLine + size_t(x)], l[2 * bytesPerLine + size_t(x)]);
            } else if (bitPlanes) {
                int index = 0;
                for (int p = 0; p < planes; ++p)
                    index |= ((l[size_t(p) * bytesPerLine + size_t(x >> 3)] >> (7 - (x & 7))) & 1) << p;
                c = headerPalette[index];
            } else if (bits == 8) {
                c = palette256[l[x]];
            } else if (bits == 4) {
                // The high nibble is the left pixel of each byte.
                c = headerPalette[(x & 1) ? l[x >> 1] & 15 : l[x >> 1] >> 4];
            } else { // 2 bits
                // The first pixel of each byte is in its top two bits.
                c = headerPalette[(l[x >> 2] >> (6 - 2 * (x & 3))) & 3];
            }
            // Rgb24 scan lines are stored blue, green, red.
            dst[0] = c.b;
            dst[1] = c.g;
            dst[2] = c.r;
        }
    }
}

void WritePcx(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress)
{
    if (bitmap.Empty()) {
        progress.Fail("there is no image to save");
        return;
    }
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    // The header stores width minus 1 in 16 bits, so 0x10000 is the largest size that fits.
    if (width > 0x10000 || height > 0x10000) {
        progress.Fail("the image is too large for a PCX file");
        return;
    }
    // Depth: 1 when asked for; otherwise the bits times the samples, where
    // anything but 4 and 8 gray/palette depths becomes 24-bit colour.
    int depth = 24;
    if (params.BitsPerSample == 1)
        depth = 1;
    else if (params.SamplesPerPixel == 1)
        depth = params.BitsPerSample <= 4 ? 4 : 8;

    TImageBitmap scratch;
    const TImageBitmap* src = &bitmap;
    TRGB two[2];
    std::vector<TRGB> palette;
    std::unique_ptr<TColorQuantizer> quantizer;
    if (depth == 1) {
        // MakeBilevel also fills |two| with the two colours written to the header palette.
        src = MakeBilevel(bitmap, scratch, two);
    } else {
        src = AsRgb24(bitmap, scratch);
    }
    if (!src) {
        progress.Fail("out of memory");
        return;
    }
    if (depth == 4 || depth == 8)
        quantizer = std::make_unique<TColorQuantizer>(*src, depth == 4 ? 16 : 256, palette);

    uint8_t h[kHeaderSize] = {};
    h[0] = kManufacturer;
    h[1] = uint8_t(params.PcxVersion);
    h[2] = params.PcxCompression ? 1 : 0;
    // xmin and ymin stay zero, so the maxima are width and height minus 1.
    StoreU16LE(h + 8, uint16_t(width - 1));
    StoreU16LE(h + 10, uint16_t(height - 1));
    StoreU16LE(h + 12, uint16_t(params.DpiX));
    StoreU16LE(h + 14, uint16_t(params.DpiY));
    size_t bytesPerLine = 0;
    switch (depth) {
    case 1:
        h[3] = 1;
        h[65] = 1;
        bytesPerLine = (size_t(width) + 7) / 8;
        for (int i = 0; i < 2; ++i) {
            h[16 + 3 * i] = two[i].r;
            h[17 + 3 * i] = two[i].g;
            h[18 + 3 * i] = two[i].b;
        }
        break;
    case 4:
        h[3] = 4;
        h[65] = 1;
        bytesPerLine = (size_t(width) + 1) / 2;
        for (int i = 0; i < 16; ++i) {
            h[16 + 3 * i] = palette[size_t(i)].r;
            h[17 + 3 * i] = palette[size_t(i)].g;
            h[18 + 3 * i] = palette[size_t(i)].b;
        }
        break;
    case 8:
        h[3] = 8;
        h[65] = 1;
        bytesPerLine = size_t(width);
        break;
    default:
        h[3] = 8;
        h[65] = 3;
        bytesPerLine = size_t(width);
        break;
    }
    // The unpadded byte count of one plane line; bytesPerLine is then rounded up to even, so 13
    // pixels at 4 bits give 7 data bytes in an 8-byte line.
    const size_t dataBytes = depth == 1 ? (size_t(width) + 7) / 8 : bytesPerLine;
    bytesPerLine += bytesPerLine & 1;
    StoreU16LE(h + 66, uint16_t(bytesPerLine));
    // Offset 68 holds 1 for palette depths and 0 for 24-bit colour.
    StoreU16LE(h + 68, uint16_t(depth == 24 ? 0 : 1));
    if (!stream.WriteAll(h, sizeof h)) {
        progress.Fail("write error");
        return;
    }
    if (depth <= 8) {
        // Reports the palette actually written back to the caller.
        params.ColorMap = depth == 1 ? std::vector<TRGB>(two, two + 2) : palette;
        params.ColorMapCount = int32_t(params.ColorMap.size());
    }

    progress.SetRows(height);
    std::vector<uint8_t> line(bytesPerLine * 3 + 8, 0), out;
    for (int32_t y = 0; y < height; ++y) {
        if (!progress.Row(y))
            return;
        const uint8_t* s = src->ScanLine(y);
        out.clear();
        // Compressed lines are padded by EncodeLine's zero byte for odd counts. Raw lines are
        // padded with zeros up to bytesPerLine.
        auto emit = [&](const uint8_t* p, size_t n, size_t stride) {
            if (params.PcxCompression) {
                EncodeLine(p, n, stride, out);
                return;
            }
            for (size_t i = 0; i < n; ++i)
                out.push_back(p[i * stride]);
            if (n < bytesPerLine)
                out.insert(out.end(), bytesPerLine - n, 0);
        };
        switch (depth) {
        case 1:
            std::memcpy(line.data(), s, dataBytes);
            if (width & 7)
                line[dataBytes - 1] &= uint8_t(0xFF00 >> (width & 7));
            emit(line.data(), dataBytes, 1);
            break;
        case 4:
        case 8:
            // Cleared each row because 4-bit pixels are ORed in.
            std::fill(line.begin(), line.end(), 0);
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t i = uint8_t(quantizer->ColorIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]}));
                if (depth == 8)
                    line[size_t(x)] = i;
                else
                    line[size_t(x) / 2] |= uint8_t((x & 1) ? i : i << 4);
            }
            emit(line.data(), dataBytes, 1);
            break;
        default:
            // Rgb24 rows are blue, green, red, so red starts at offset 2 and each plane takes
            // every third byte.
            emit(s + 2, size_t(width), 3); // red
            emit(s + 1, size_t(width), 3); // green
            emit(s, size_t(width), 3);     // blue
            break;
        }
        if (!stream.WriteAll(out.data(), out.size())) {
            progress.Fail("write error");
            return;
        }
    }
    // The marker and 768 palette bytes end the file, where ReadPcx looks for a 256-colour palette.
    if (depth == 8) {
        std::vector<uint8_t> tail(1 + kPaletteSize);
        tail[0] = kPaletteMarker;
        for (int i = 0; i < 256; ++i) {
            tail[size_t(1 + 3 * i)] = palette[size_t(i)].r;
            tail[size_t(2 + 3 * i)] = palette[size_t(i)].g;
            tail[size_t(3 + 3 * i)] = palette[size_t(i)].b;
        }
        if (!stream.WriteAll(tail.data(), tail.size()))
            progress.Fail("write error");
    }
}

} // namespace vt
