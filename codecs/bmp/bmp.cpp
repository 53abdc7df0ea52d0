/*
 * Reads and writes BMP images, and reads icons and cursors. For a BMP, ReadBmp checks for a "BM"
 * file header or a headerless DIB (IsDib) and parses the information header, masks and palette
 * into a DibHeader with ReadDibHeader. It validates that header with CheckFormat, then
 * ReadBmpPixels decodes either whole padded rows through a RowDecoder or run-length data through
 * DecodeRle. WriteBmp converts the bitmap to bilevel or RGB24 rows, quantizes to a palette for 4
 * and 8 bits, and writes headers whose size fields stay zero until the rows are out, then seeks
 * back to patch them. ReadIconImage picks one directory entry, hands embedded PNG data to ReadPng,
 * and otherwise decodes the DIB rows and combines them with the alpha channel or AND mask into the
 * bitmap and mask. Results and failures go through ProgressRecord, and image properties go into
 * TImageParams.
 */
#include "bmp.h"

#include "imageio/bytes.h"

#include "png/png.h"
#include "quantizer/bilevel.h"
#include "quantizer/quantizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace vt {

namespace {

// Values of the header's compression field. Only RGB, RLE8, RLE4 and the two bit-field kinds are
// decoded; JPEG and PNG are recognised only so they can be refused with a clear message.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiJpeg = 4, kBiPng = 5,
                   kBiAlphaBitFields = 6;
// The header size tells the layouts apart: 12 is the OS/2 version 1 core header (16-bit sizes,
// 3-byte palette entries, no compression field), 40 the Windows information header, and 64 the
// OS/2 version 2 header.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kOs2V2HeaderSize = 64;
// The file header holds "BM", the file size at byte 2 and the pixel data offset at byte 10.
constexpr size_t kFileHeaderSize = 14;


// Pixels per metre become dots per inch: divide by 100 for pixels per centimetre, then multiply by
// 2.54. For example, 3780 gives 96.012, which rounds to 96.
int32_t DpiFromPpm(int32_t ppm)
{
    const double dpi = std::nearbyint(double(ppm) / 100.0 * 2.54);
    // Zero, negative or absurd resolutions (a million dpi or more) fall back to ScreenDpi().
    return dpi >= 1 && dpi < 1e6 ? int32_t(dpi) : ScreenDpi();
}

// The device-independent bitmap header fields this codec uses.
struct DibHeader {
    // Decides which fields exist and where the masks sit.
    uint32_t size = 0;
    // True for the 12-byte header: unsigned 16-bit sizes, no compression or resolution fields, and
    // 3-byte palette entries.
    bool core = false;
    // 64-bit so that the magnitude of a negative 32-bit height can be taken without overflow.
    int64_t width = 0;
    int64_t height = 0; // as stored: negative means rows top-down
    // A 0 read from the file may be replaced by the fallback bit count that icon directories
    // supply.
    int bits = 0;
    uint32_t compression = kBiRgb;
    // Byte count of the pixel data as the header states it; used as the run-length data length
    // when the file size is unknown.
    uint32_t imageSize = 0;
    int32_t xppm = 0, yppm = 0;
    // Number of palette entries; 0 means the full palette for the bit count.
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    // An embedded colour profile of a version 5 header: where it starts,
    // counted from the first byte of the header, and its length.
    uint32_t profileOffset = 0, profileSize = 0;
    std::vector<TRGB> palette;        // as stored in the file
};

// Header bytes beyond this size are skipped unread.
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kProfileEmbedded = 0x4D424544; // "MBED"


// Reads the information header, the bit-field masks and the palette from the
// stream's position. |paletteLimit|: bytes available before the pixel data
// (-1 when unknown). False when the header itself is unusable.
bool ReadDibHeader(TStream& s, DibHeader& d, int64_t paletteLimit, std::string& why, int fallbackBits = 0)
{
    // The size field decides the layout of everything after it.
    uint8_t sizeBytes[4];
    if (!s.ReadExact(sizeBytes, 4)) {
        why = "the file ends inside the bitmap header";
        return false;
    }
    d.size = LoadU32LE(sizeBytes);
    // Core header: unsigned 16-bit width and height, so it can never describe a top-down image.
    if (d.size == kCoreHeaderSize) {
        uint8_t h[8];
        if (!s.ReadExact(h, 8)) {
            why = "the file ends inside the bitmap header";
            return false;
        }
        TByteReader core(h, sizeof h);
        d.core = true;
        d.width = core.U16LE();
        d.height = core.U16LE();
        core.Skip(2); // planes
        d.bits = core.U16LE();
    } else {
        // Sixteen bytes are needed to reach the bit count. Anything over 1 MiB is refused before
        // any buffer is sized from it.
        if (d.size < 16 || d.size > (1u << 20)) {
            why = "invalid bitmap header size " + std::to_string(d.size);
            return false;
        }
        // Missing bytes of shorter headers count as 0; the masks of the
        // version 2 and later headers sit at bytes 40..55, the colour space
        // and profile of the version 5 header at 56 and 112..119.
        uint8_t h[kV5HeaderSize] = {};
        // Reads into h+4 so that indices into h match offsets within the header; bytes a shorter
        // header lacks stay zero.
        const uint32_t want = std::min<uint32_t>(d.size, kV5HeaderSize) - 4;
        if (!s.ReadExact(h + 4, want)) {
            why = "the file ends inside the bitmap header";
            return false;
        }
        // Skipping the tail of an oversized header leaves the stream at the masks or palette.
        if (d.size > kV5HeaderSize && !s.Skip(int64_t(d.size) - kV5HeaderSize)) {
            why = "the file ends inside the bitmap header";
            return false;
        }
        TByteReader info(h, sizeof h);
        info.Seek(4);
        // The casts to int32_t keep the sign, so a negative height (top-down) survives; a negative
        // width is refused later by the callers.
        d.width = int32_t(info.U32LE());
        d.height = int32_t(info.U32LE());
        info.Skip(2); // planes
        d.bits = info.U16LE();
        d.compression = info.U32LE();
        d.imageSize = info.U32LE();
        d.xppm = int32_t(info.U32LE());
        d.yppm = int32_t(info.U32LE());
        d.colorsUsed = info.U32LE();
        // Masks are taken from bytes 40..51 (and 52..55 for alpha) only in headers that actually
        // hold them.
        if (d.size >= 52 && d.size != kOs2V2HeaderSize) {
            info.Seek(40);
            for (int i = 0; i < 3; ++i)
                d.masks[i] = info.U32LE();
            if (d.size >= 56)
                d.masks[3] = info.U32LE();
        }
        info.Seek(56);
        // The profile offset and size are read only for version 5 headers whose colour space field
        // says the profile is embedded.
        if (d.size >= kV5HeaderSize && info.U32LE() == kProfileEmbedded) {
            info.Seek(112);
            d.profileOffset = info.U32LE();
            d.profileSize = info.U32LE();
        }
        // A 40-byte header (and the OS/2 one, whose bytes 40..55 mean other
        // things) is followed by the masks; longer headers hold them.
        const bool masksInHeader = d.size >= 52 && d.size != kOs2V2HeaderSize;
        // Short headers with bit-field compression are followed by 12 or 16 bytes of masks. Those
        // bytes come out of the space left for the palette, so the palette limit shrinks
        // accordingly.
        if (!masksInHeader && (d.compression == kBiBitFields || d.compression == kBiAlphaBitFields)) {
            const int n = d.compression == kBiAlphaBitFields ? 4 : 3;
            uint8_t m[16];
            if (!s.ReadExact(m, size_t(4 * n))) {
                why = "the file ends inside the bit-field masks";
                return false;
            }
            for (int i = 0; i < n; ++i)
                d.masks[i] = LoadU32LE(m + 4 * i);
            if (paletteLimit >= 0)
                paletteLimit = std::max<int64_t>(0, paletteLimit - 4 * n);
        }
    }
    // Icons may leave the bit count 0 and supply it through the directory entry.
    if (d.bits == 0)
        d.bits = fallbackBits;
    const bool embedded = d.compression == kBiJpeg || d.compression == kBiPng;
    // A bit count of 0 passes only for embedded JPEG or PNG data; above 32 is always refused.
    if ((d.bits <= 0 && !embedded) || d.bits < 0 || d.bits > 32) {
        why = "invalid bit count " + std::to_string(d.bits);
        return false;
    }
    // Palette: colours used above 256 count as none; 0 with 8 bits or fewer
    // means a full palette. It never reaches into the pixel data.
    uint32_t colours = d.core ? 0 : d.colorsUsed;
    if (colours > 256)
        colours = 0;
    if (colours == 0 && d.bits <= 8)
        colours = 1u << d.bits;
    // Core entries are three bytes; the others carry a fourth, reserved byte.
    const int entry = d.core ? 3 : 4;
    // Writers that cut the palette short (an OS/2 file with 252 of 256
    // entries) set the pixel data offset after the entries they wrote: read
    // the entries that fit, the missing ones stay black.
    if (paletteLimit >= 0 && colours > paletteLimit / entry)
        colours = uint32_t(paletteLimit / entry);
    // A short read keeps only whole entries, so the palette can end up shorter than requested;
    // WorkingPalette pads it.
    if (colours > 0) {
        std::vector<uint8_t> raw(size_t(colours) * size_t(entry));
        const size_t got = s.Read(raw.data(), raw.size());
        colours = uint32_t(got / size_t(entry));
        d.palette.resize(colours);
        for (uint32_t i = 0; i < colours; ++i)
            d.palette[i] = TRGB{raw[i * entry], raw[i * entry + 1], raw[i * entry + 2]};
    }
    return true;
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    // shift is the lowest set bit and width the count of consecutive ones from there. For example,
    // 0x7E0 gives shift 5 and width 6; set bits above a gap are ignored.
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;
    std::vector<uint8_t> scale; // for widths up to 16 bits

    explicit Channel(uint32_t m) : mask(m)
    {
        if (mask == 0)
            return;
        shift = std::countr_zero(mask);
        width = std::countr_one(mask >> shift);
        // Up to 16 bits a lookup table rounds v*255/max. For width 5 (max 31), v=16 gives
        // (4080+15)/31 = 132.
        if (width <= 16) {
            const uint32_t max = (1u << width) - 1;
            scale.resize(size_t(max) + 1);
            for (uint32_t v = 0; v <= max; ++v)
                scale[v] = uint8_t((v * 255 + max / 2) / max);
        }
    }
    // A zero mask yields 0. Fields wider than 16 bits keep their top 8 bits, and a 32-bit field
    // uses an all-ones mask because shifting 1u by 32 is undefined.
    uint8_t Get(uint32_t p) const
    {
        if (width == 0)
            return 0;
        const uint32_t v = (p >> shift) & (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1));
        return width <= 16 ? scale[v] : uint8_t(v >> (width - 8));
    }
};

// The 256-entry working palette (missing entries black).
std::vector<TRGB> WorkingPalette(const std::vector<TRGB>& filePalette)
{
    // Always 256 entries, so any 8-bit index, from a short palette or from run-length data, stays
    // inside the table.
    std::vector<TRGB> pal(256);
    std::copy_n(filePalette.begin(), std::min<size_t>(filePalette.size(), 256), pal.begin());
    return pal;
}

bool IsBlack(const TRGB& c) { return c.r == 0 && c.g == 0 && c.b == 0; }
bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// Index of pixel x of a packed row of |bits| bits a pixel (1, 2, 4 or 8).
inline int IndexAt(const uint8_t* row, int bits, int32_t x)
{
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    default: return row[x];
    }
}

// Writes three bytes a pixel in blue, green, red order, the same order the 24-bit path copies
// unchanged. pal must cover every index the bit count can produce.
void ExpandIndexed(const uint8_t* src, int bits, int32_t width, const TRGB* pal, uint8_t* dst)
{
    for (int32_t x = 0; x < width; ++x, dst += 3) {
        const TRGB& c = pal[IndexAt(src, bits, x)];
        dst[0] = c.b;
        dst[1] = c.g;
        dst[2] = c.r;
    }
}

// How the pixels of a DIB become bitmap rows.
struct RowDecoder {
    int bits = 0;
    int32_t width = 0;
    bool bilevel = false;  // 1-bit straight into a Bilevel1 row
    bool invert = false;   // ... with the bits inverted (palette white, black)
    // True when 32-bit masks differ from the default 8-8-8, so the direct byte copy cannot be
    // used; 16-bit pixels always go through the channels.
    bool bitFields = false;
    std::vector<TRGB> pal;
    Channel red{0}, green{0}, blue{0};

    // Must run before Decode. It fixes the output format (bilevel or RGB) and the channel
    // extraction for one image.
    void Setup(const DibHeader& d)
    {
        bits = d.bits;
        width = int32_t(d.width);
        pal = WorkingPalette(d.palette);
        if (bits == 1) {
            // A black-and-white palette gives a 1-bit image; any other two
            // colours are kept as colours.
            bilevel = (IsBlack(pal[0]) && IsWhite(pal[1])) || (IsWhite(pal[0]) && IsBlack(pal[1]));
            // Bits are copied as stored when index 0 is black and inverted when index 0 is white,
            // so each colour maps to the same bit value either way.
            invert = bilevel && IsWhite(pal[0]);
        }
        if (bits == 16 || bits == 32) {
            // Defaults are 5-5-5 for 16 bits and 8-8-8 for 32 bits. Header masks replace them only
            // under bit-field compression and only when some colour mask is non-zero; the alpha
            // mask is never used for colour.
            uint32_t r = 0x7C00, g = 0x3E0, b = 0x1F;
            if (bits == 32) {
                r = 0xFF0000;
                g = 0xFF00;
                b = 0xFF;
            }
            if ((d.compression == kBiBitFields || d.compression == kBiAlphaBitFields) &&
                (d.masks[0] | d.masks[1] | d.masks[2]) != 0) {
                r = d.masks[0];
                g = d.masks[1];
                b = d.masks[2];
            }
            bitFields = !(bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF);
            red = Channel(r);
            green = Channel(g);
            blue = Channel(b);
        }
    }

    // dst must be a scan line in the format Setup chose. src must hold at least the bytes of width
    // pixels.
    void Decode(const uint8_t* src, uint8_t* dst) const
    {
        switch (bits) {
        case 1:
            if (bilevel) {
                // Whole bytes are copied, so unused bits at the end of the last byte come along
                // too.
                const size_t n = (size_t(width) + 7) / 8;
                if (invert)
                    for (size_t i = 0; i < n; ++i)
                        dst[i] = uint8_t(~src[i]);
                else
                    std::memcpy(dst, src, n);
                return;
            }
            [[fallthrough]];
        case 2:
        case 4:
        case 8:
            ExpandIndexed(src, bits, width, pal.data(), dst);
            return;
        case 16:
            for (int32_t x = 0; x < width; ++x, dst += 3) {
                const uint32_t p = LoadU16LE(src + 2 * x);
                dst[0] = blue.Get(p);
                dst[1] = green.Get(p);
                dst[2] = red.Get(p);
            }
            return;
        case 24:
            std::memcpy(dst, src, size_t(width) * 3);
            return;
        case 32:
            // The default 8-8-8 layout is byte 0 blue, byte 1 green, byte 2 red; byte 3 is
            // dropped.
            if (!bitFields) {
                for (int32_t x = 0; x < width; ++x, dst += 3, src += 4) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                }
                return;
            }
            for (int32_t x = 0; x < width; ++x, dst += 3) {
                const uint32_t p = LoadU32LE(src + 4 * x);
                dst[0] = blue.Get(p);
                dst[1] = green.Get(p);
                dst[2] = red.Get(p);
            }
            return;
        }
    }
};

// Rows are padded to a multiple of four bytes, computed in 64 bits. For example, width 10 at 4
// bits gives 40 bits, so (40+31)/32*4 = 8 bytes.
size_t DibRowBytes(int64_t width, int bits) { return size_t((uint64_t(width) * uint64_t(bits) + 31) / 32 * 4); }

// Decodes RLE8 or RLE4 data into the bitmap. Returns false when the data end
// before the end-of-bitmap code with rows still to fill.
bool DecodeRle(const uint8_t* data, size_t size, bool rle4, const TRGB* pal, TImageBitmap& bmp,
               ProgressRecord& progress, bool& stopped)
{
    // The bitmap must already be allocated as RGB24. Pixels the data never reach keep whatever
    // allocation left in them.
    const int32_t width = bmp.Width(), height = bmp.Height();
    int32_t x = 0, y = 0; // y counts rows from the bottom
    size_t pos = 0;
    // Writes beyond the image are dropped but still advance x, so oversized runs cannot spill into
    // the next row.
    auto put = [&](int index) {
        if (x < width && y < height) {
            uint8_t* p = bmp.ScanLine(height - 1 - y) + 3 * size_t(x);
            const TRGB& c = pal[index];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
        ++x;
    };
    // A progress stop returns true with stopped set, so the caller does not report it as truncated
    // data.
    if (!progress.Row(0)) {
        stopped = true;
        return true;
    }
    while (y < height) {
        if (size - pos < 2)
            return false;
        // A non-zero count encodes a run: RLE4 alternates the high and low nibbles, so "05 12"
        // gives indices 1,2,1,2,1.
        const uint8_t n = data[pos], v = data[pos + 1];
        pos += 2;
        if (n > 0) {
            if (rle4) {
                for (int i = 0; i < n && x < width; ++i)
                    put((i & 1) ? v & 15 : v >> 4);
            } else {
                for (int i = 0; i < n && x < width; ++i)
                    put(v);
            }
            continue;
        }
        if (v == 0 || v == 1) { // end of line, end of bitmap
            if (v == 1)
                return true;
            x = 0;
            ++y;
            if (y < height && !progress.Row(y)) {
                stopped = true;
                return true;
            }
            continue;
        }
        // Delta moves dx pixels right (clamped to the width) and dy rows up; each row passed is
        // reported to progress.
        if (v == 2) { // delta
            if (size - pos < 2)
                return false;
            const int dx = data[pos], dy = data[pos + 1];
            pos += 2;
            x = int32_t(std::min<int64_t>(int64_t(x) + dx, width));
            for (int i = 0; i < dy && y < height; ++i) {
                ++y;
                if (y < height && !progress.Row(y)) {
                    stopped = true;
                    return true;
                }
            }
            continue;
        }
        // Absolute run of v pixels, padded to a 16-bit boundary.
        const size_t bytes = rle4 ? (size_t(v) + 1) / 2 : v;
        const size_t padded = bytes + (bytes & 1);
        // Only the pixel bytes must be present; padding missing at the very end of the data is
        // tolerated.
        if (size - pos < bytes)
            return false;
        for (int i = 0; i < v && x < width; ++i) {
            const uint8_t b = data[pos + (rle4 ? size_t(i) / 2 : size_t(i))];
            put(rle4 ? ((i & 1) ? b & 15 : b >> 4) : b);
        }
        pos += std::min(padded, size - pos);
    }
    // Filling every row without an end-of-bitmap code also counts as success.
    return true;
}

// Reads and decodes the DIB pixel data of a plain BMP.
void ReadBmpPixels(TStream& stream, TImageBitmap& bitmap, const DibHeader& d, int64_t dataLength,
                   ProgressRecord& progress, bool& failed)
{
    auto fail = [&](const std::string& why) {
        failed = true;
        progress.Fail(why);
    };
    // A negative height marks top-down rows; the caller has already excluded the one height whose
    // magnitude does not fit int32_t.
    const bool topDown = d.height < 0;
    const int32_t width = int32_t(d.width);
    const int32_t height = int32_t(topDown ? -d.height : d.height);
    RowDecoder dec;
    dec.Setup(d);
    // What the data can cover: run-length data at most 4096 pixels a byte
    // (runs, row skips and an early end), plain rows exactly their bytes.
    const bool rle = d.compression == kBiRle8 || d.compression == kBiRle4;
    const uint64_t avail = uint64_t(std::max<int64_t>(0, stream.Remaining()));
    // The minimum of 1 keeps the row size usable as a divisor when the width is zero.
    const uint64_t rowSize = std::max<uint64_t>(1, DibRowBytes(width, d.bits));
    const uint64_t coverable = rle ? avail * 4096 : PixelsInRows(avail, rowSize, uint64_t(width));
    // The image size and the pixel count the remaining bytes could cover are checked before
    // anything is allocated; a refusal returns here.
    if (!progress.AllowData(width, height, coverable)) {
        failed = true;
        return;
    }
    // Black-and-white 1-bit images decode to Bilevel1; every other image decodes to Rgb24.
    if (!bitmap.Allocate(width, height, dec.bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        fail("out of memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image");
        return;
    }
    progress.SetRows(height);

    if (d.compression == kBiRle8 || d.compression == kBiRle4) {
        const int64_t avail = stream.Remaining();
        // The run-length block is dataLength when that is positive, capped by what the stream
        // still holds; otherwise everything left in the stream.
        int64_t length = dataLength > 0 ? std::min(dataLength, avail) : avail;
        if (length < 0)
            length = 0;
        std::vector<uint8_t> data;
        try {
            data.resize(size_t(length));
        } catch (const std::bad_alloc&) {
            fail("out of memory");
            return;
        }
        // Shrinks the buffer to the bytes actually read, so DecodeRle never reads past them.
        data.resize(stream.Read(data.data(), data.size()));
        bool stopped = false;
        if (!DecodeRle(data.data(), data.size(), d.compression == kBiRle4, dec.pal.data(), bitmap, progress, stopped))
            fail("the run-length data end before the end of the image");
        return;
    }

    // needed counts only the bytes that hold pixels, so a last row missing its padding still
    // decodes. For width 10 at 24 bits, fileRow is 32 and needed is 30.
    const size_t fileRow = DibRowBytes(width, d.bits);
    const size_t needed = (size_t(width) * size_t(d.bits) + 7) / 8;
    std::vector<uint8_t> row(fileRow);
    for (int32_t i = 0; i < height; ++i) {
        // Stopping through progress ends the read without a failure.
        if (!progress.Row(i))
            return;
        const size_t got = stream.Read(row.data(), fileRow);
        if (got < needed) {
            fail("the file ends after " + std::to_string(i) + " of " + std::to_string(height) + " rows");
            return;
        }
        // Bottom-up rows fill the bitmap from its last scan line upward.
        dec.Decode(row.data(), bitmap.ScanLine(topDown ? i : height - 1 - i));
    }
}

// Checks bit count and compression go together; empty when they do.
std::string CheckFormat(const DibHeader& d)
{
    switch (d.compression) {
    case kBiRgb:
        if (d.bits == 1 || d.bits == 2 || d.bits == 4 || d.bits == 8 || d.bits == 16 || d.bits == 24 || d.bits == 32)
            return {};
        return "unsupported bit count " + std::to_string(d.bits);
    case kBiRle8:
        return d.bits == 8 ? std::string() : "RLE8 compression needs 8 bits a pixel";
    case kBiRle4:
        return d.bits == 4 ? std::string() : "RLE4 compression needs 4 bits a pixel";
    case kBiBitFields:
    case kBiAlphaBitFields:
        return d.bits == 16 || d.bits == 32 ? std::string() : "bit fields need 16 or 32 bits a pixel";
    case kBiJpeg:
        return "BMP files holding JPEG data are not supported";
    case kBiPng:
        return "BMP files holding PNG data are not supported";
    default:
        return "unknown BMP compression " + std::to_string(d.compression);
    }
}

// 16-bit images report 5 bits a sample whatever their masks, 24- and 32-bit images 8 bits and
// three samples, and indexed images one sample of their bit count.
void SetDepthParams(TImageParams& params, int bits)
{
    switch (bits) {
    case 16: params.BitsPerSample = 5; params.SamplesPerPixel = 3; break;
    case 24:
    case 32: params.BitsPerSample = 8; params.SamplesPerPixel = 3; break;
    default: params.BitsPerSample = bits; params.SamplesPerPixel = 1; break;
    }
}

// ---- writing --------------------------------------------------------------

void FlushRle8(std::vector<uint8_t>& out, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const size_t chunk = std::min<size_t>(n, 255);
        if (chunk < 3) {
            for (size_t i = 0; i < chunk; ++i) {
                out.push_back(1);
                out.push_back(p[i]);
            }
        } else {
            out.push_back(0);
            out.push_back(uint8_t(chunk));
            out.insert(out.end(), p, p + chunk);
            if (chunk & 1)
                out.push_back(0);
        }
        p += chunk;
        n -= chunk;
    }
}

void FlushRle4(std::vector<uint8_t>& out, const uint8_t* p, size_t n)
{
    while (n > 0) {
        // Absolute runs of an even length only: some readers lose the last
        // pixel of an odd one. An odd leftover pixel goes as a run of one.
        size_t chunk = std::min<size_t>(n, 254);
        if (chunk > 2 && (chunk & 1))
            --chunk;
        // A run of one sets only the high nibble. A run of two alternates p[0] and p[1], which
        // encodes them exactly.
        if (chunk == 1) {
            out.push_back(1);
            out.push_back(uint8_t(p[0] << 4));
        } else if (chunk == 2) {
            out.push_back(2);
            out.push_back(uint8_t((p[0] << 4) | p[1]));
        } else {
            out.push_back(0);
            out.push_back(uint8_t(chunk));
            const size_t bytes = (chunk + 1) / 2;
            for (size_t i = 0; i < bytes; ++i) {
                const uint8_t hi = p[2 * i];
                const uint8_t lo = 2 * i + 1 < chunk ? p[2 * i + 1] : 0;
                out.push_back(uint8_t((hi << 4) | lo));
            }
            // Absolute data must end on a 16-bit boundary, hence the pad byte after an odd byte
            // count.
            if (bytes & 1)
                out.push_back(0);
        }
        p += chunk;
        n -= chunk;
    }
}

} // namespace

// One row of palette indices (one a byte) as RLE8 or RLE4 pairs, ended by
// the end-of-line code.
void EncodeBmpRleRow(const uint8_t* idx, size_t n, bool rle4, std::vector<uint8_t>& out)
{
    // pending marks the first index not yet emitted. Runs of two or more become count/value pairs,
    // and the singles before them are flushed as literals first.
    size_t pending = 0, i = 0;
    auto flush = [&](size_t end) {
        if (end > pending)
            (rle4 ? FlushRle4 : FlushRle8)(out, idx + pending, end - pending);
    };
    while (i < n) {
        size_t run = 1;
        // The count fits one byte, so runs stop at 255.
        while (i + run < n && run < 255 && idx[i + run] == idx[i])
            ++run;
        if (run >= 2) {
            flush(i);
            out.push_back(uint8_t(run));
            // For RLE4 the value byte repeats the index in both nibbles, so the alternating pixels
            // all get the same index; indices must be below 16.
            out.push_back(rle4 ? uint8_t(idx[i] * 16 + idx[i]) : idx[i]);
            i += run;
            pending = i;
        } else {
            ++i;
            // Caps the literal backlog at 255 pixels, so each flush covers at most one
            // absolute-run length.
            if (i - pending == 255) {
                flush(i);
                pending = i;
            }
        }
    }
    flush(n);
    // Worked example (RLE8): indices 3 3 3 5 7 give "03 03", then "01 05 01 07" for the singles,
    // then this end-of-line pair "00 00".
    out.push_back(0);
    out.push_back(0);
}

bool IsDib(TStream& stream)
{
    // Sniffs without consuming input: the position is restored whether or not 16 bytes could be
    // read.
    const int64_t start = stream.Position();
    uint8_t h[16];
    const bool got = stream.ReadExact(h, sizeof h);
    stream.Seek(start);
    if (!got)
        return false;
    const uint32_t size = LoadU32LE(h);
    if (size == kCoreHeaderSize)
        return LoadU16LE(h + 4) > 0 && LoadU16LE(h + 6) > 0 && LoadU16LE(h + 8) == 1 &&
               (h[10] == 1 || h[10] == 4 || h[10] == 8 || h[10] == 24) && h[11] == 0;
    const bool known = size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
    const uint16_t bits = LoadU16LE(h + 14);
    // Width must be positive and height non-zero; a negative height is accepted.
    return known && int32_t(LoadU32LE(h + 4)) > 0 && LoadU32LE(h + 8) != 0 && LoadU16LE(h + 12) == 1 &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// size is the byte length of the BMP from the stream's position. A value below 1 means unknown,
// and it is then taken from the file header's size field.
void ReadBmp(TStream& stream, TImageBitmap& bitmap, int64_t size, bool preview, ProgressRecord& progress,
             TImageParams& params)
{
    const int64_t start = stream.Position();
    uint8_t fh[kFileHeaderSize] = {};
    // A DIB without a file header (clipboard dumps, ".dib" files) starts with
    // the information header; its pixels follow the palette.
    const bool headerless = IsDib(stream);
    if (!headerless && (!stream.ReadExact(fh, sizeof fh) || fh[0] != 'B' || fh[1] != 'M')) {
        progress.Fail("not a BMP file (no \"BM\" signature)");
        return;
    }
    TByteReader fileHeader(fh, sizeof fh);
    fileHeader.Seek(2);
    const uint32_t fileSize = fileHeader.U32LE();
    fileHeader.Seek(10);
    const uint32_t dataOffset = fileHeader.U32LE();
    if (size < 1 && fileSize != 0)
        size = fileSize;

    params.FreeColorMap();
    DibHeader d;
    std::string why;
    // The data offset counts from the start of the file; the bytes between file header and pixels
    // hold the information header, any masks and the palette.
    const int64_t paletteLimit = dataOffset > kFileHeaderSize ? int64_t(dataOffset) - int64_t(kFileHeaderSize) : -1;
    // The palette limit counts from the header start; ReadDibHeader takes
    // what is left after the header.
    const int64_t headerStart = stream.Position();
    uint8_t peek[4];
    uint32_t headerSize = 0;
    if (stream.ReadExact(peek, 4))
        headerSize = LoadU32LE(peek);
    stream.Seek(headerStart);
    // For example, offset 1078 with a 40-byte header gives 1064 and then 1024, which is room for
    // 256 four-byte entries.
    const int64_t limit = paletteLimit >= 0 ? std::max<int64_t>(0, paletteLimit - int64_t(headerSize)) : -1;
    if (!ReadDibHeader(stream, d, limit, why)) {
        progress.Fail(why);
        return;
    }
    // Version codes: 2 for the core header, 3 for the OS/2 version 2 header, 1 for the 40-byte
    // header, 0 for any longer one. WriteBmp reads 2 and 3 back.
    params.BmpVersion = d.core ? 2 : d.size == kOs2V2HeaderSize ? 3 : d.size == kInfoHeaderSize ? 1 : 0;
    params.BmpCompression = d.compression == kBiRle8 || d.compression == kBiRle4;
    // Params are filled before the format checks, so callers see them even when decoding is
    // refused.
    params.Width = int32_t(std::clamp<int64_t>(d.width, INT32_MIN, INT32_MAX));
    params.Height = int32_t(std::clamp<int64_t>(d.height < 0 ? -d.height : d.height, 0, INT32_MAX));
    params.DpiX = d.core ? ScreenDpi() : DpiFromPpm(d.xppm);
    params.DpiY = d.core ? ScreenDpi() : DpiFromPpm(d.yppm);
    params.ColorMap = d.palette;
    params.ColorMapCount = int32_t(d.palette.size());
    SetDepthParams(params, d.bits);

    why = CheckFormat(d);
    if (!why.empty()) {
        progress.Fail(why);
        return;
    }
    if (d.height < 0 && params.BmpCompression) {
        progress.Fail("a run-length compressed BMP cannot be stored top-down");
        return;
    }
    // Excluding heights below -INT32_MAX keeps the magnitude of a top-down height within int32_t.
    if (d.width <= 0 || d.height == 0 || d.height < -int64_t(INT32_MAX)) {
        progress.Fail("invalid image size " + std::to_string(d.width) + " x " + std::to_string(d.height));
        return;
    }
    // A preview needs only the params.
    if (preview)
        return;
    if (!progress.AllowSize(d.width, d.height < 0 ? -d.height : d.height))
        return;
    // The offset is relative to where the BMP starts. An offset of 0 (headerless or unset) reads
    // from the current position, just past the palette.
    if (dataOffset != 0 && !stream.Seek(start + dataOffset)) {
        progress.Fail("the pixel data offset lies outside the file");
        return;
    }
    // With a known total size, the data run from here to the end of the BMP; otherwise the
    // header's image size is used.
    int64_t dataLength = d.imageSize;
    if (size > 0)
        dataLength = start + size - stream.Position();
    bool failed = false;
    ReadBmpPixels(stream, bitmap, d, dataLength, progress, failed);
}

void WriteBmp(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress)
{
    if (bitmap.Empty()) {
        progress.Fail("there is no image to save");
        return;
    }
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    // Only 1, 4, 8 and 24 bits are ever written: BitsPerSample 1 or 4 is kept, other single-sample
    // images become 8 bits, and everything else becomes 24 bits.
    int depth = params.BitsPerSample == 1 || params.BitsPerSample == 4 ? params.BitsPerSample
                : params.SamplesPerPixel == 1                          ? 8
                                                                       : 24;
    // The core header has 16-bit sizes and no compression field, so it rules out run-length output
    // and images over 65535 pixels.
    const bool core = params.BmpVersion == 2;
    if (core && (width > 0xFFFF || height > 0xFFFF)) {
        progress.Fail("the image is too large for an OS/2 version 1 bitmap header");
        return;
    }
    const bool rle = !core && params.BmpCompression && (depth == 4 || depth == 8);

    // Source rows in the form the depth needs.
    TImageBitmap scratch;
    const TImageBitmap* src = &bitmap;
    std::vector<TRGB> palette;
    std::unique_ptr<TColorQuantizer> quantizer;
    // 1-bit output goes through MakeBilevel, which also yields the two palette colours. Other
    // depths need RGB24 rows, and a quantizer fills the palette with up to 2^depth colours.
    if (depth == 1) {
        TRGB two[2];
        src = MakeBilevel(bitmap, scratch, two);
        palette.assign(two, two + 2);
    } else {
        src = AsRgb24(bitmap, scratch);
        if (src && depth <= 8)
            quantizer = std::make_unique<TColorQuantizer>(*src, 1 << depth, palette);
    }
    if (!src) {
        progress.Fail("out of memory");
        return;
    }
    // The palette actually written is reported back through params.
    if (depth <= 8) {
        params.ColorMap = palette;
        params.ColorMapCount = int32_t(palette.size());
    }

    // Both size fields later patched are relative to this position.
    const int64_t start = stream.Position();
    std::vector<uint8_t> head(kFileHeaderSize, 0);
    head[0] = 'B';
    head[1] = 'M';
    // Version 3 writes a 64-byte header with only its first 40 bytes filled; the rest stay zero.
    const uint32_t infoSize = core ? kCoreHeaderSize : params.BmpVersion == 3 ? kOs2V2HeaderSize : kInfoHeaderSize;
    head.resize(kFileHeaderSize + infoSize, 0);
    uint8_t* info = head.data() + kFileHeaderSize;
    StoreU32LE(info, uint32_t(infoSize));
    if (core) {
        StoreU16LE(info + 4, uint16_t(width));
        StoreU16LE(info + 6, uint16_t(height));
        StoreU16LE(info + 8, uint16_t(1));
        StoreU16LE(info + 10, uint16_t(depth));
    } else {
        StoreU32LE(info + 4, uint32_t(width));
        StoreU32LE(info + 8, uint32_t(height));
        StoreU16LE(info + 12, uint16_t(1));
        StoreU16LE(info + 14, uint16_t(depth));
        StoreU32LE(info + 16, uint32_t(rle ? (depth == 4 ? kBiRle4 : kBiRle8) : kBiRgb));
        // Dots per inch back to pixels per metre: 96 gives 3779.5, which rounds to 3780; negative
        // values become 0.
        StoreU32LE(info + 24, uint32_t(std::max<int64_t>(0, std::llround(params.DpiX / 2.54 * 100))));
        StoreU32LE(info + 28, uint32_t(std::max<int64_t>(0, std::llround(params.DpiY / 2.54 * 100))));
        // Colours used is the full 2^depth for palette images and 0 for 24-bit ones; the next
        // field holds 2^depth, or 1<<24 for 24 bits.
        StoreU32LE(info + 32, uint32_t(depth <= 8 ? 1u << depth : 0));
        StoreU32LE(info + 36, uint32_t(depth <= 8 ? 1u << depth : 1u << std::min(depth, 24)));
    }
    // The palette is always written in full; slots the quantizer left unused are zero. Entries are
    // three bytes in the core header and four elsewhere.
    for (size_t i = 0; i < (depth <= 8 ? size_t(1) << depth : 0); ++i) {
        const TRGB c = i < palette.size() ? palette[i] : TRGB{};
        head.push_back(c.b);
        head.push_back(c.g);
        head.push_back(c.r);
        if (!core)
            head.push_back(0);
    }
    const size_t dataStart = head.size();
    // The pixel offset is known only once header and palette are built.
    StoreU32LE(head.data() + 10, uint32_t(dataStart));
    if (!stream.WriteAll(head.data(), head.size())) {
        progress.Fail("write error");
        return;
    }

    progress.SetRows(height);
    const size_t fileRow = DibRowBytes(width, depth);
    std::vector<uint8_t> row(fileRow), indices(static_cast<size_t>(width)), packed;
    for (int32_t i = 0; i < height; ++i) {
        if (!progress.Row(i))
            return;
        // Rows go out bottom-up, the last scan line first.
        const uint8_t* s = src->ScanLine(height - 1 - i);
        // Clearing the row keeps padding and OR-packed 4-bit pixels free of stale bytes.
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* out = row.data();
        size_t outLen = fileRow;
        if (depth == 1) {
            std::memcpy(row.data(), s, (size_t(width) + 7) / 8);
            const int tail = width & 7;
            // Clears the bits past the width in the last byte. For width 10, tail is 2 and the
            // byte is ANDed with 0xC0.
            if (tail)
                row[size_t(width) / 8] &= uint8_t(0xFF00 >> tail);
        } else if (depth == 24) {
            std::memcpy(row.data(), s, size_t(width) * 3);
        } else {
            for (int32_t x = 0; x < width; ++x)
                indices[size_t(x)] = uint8_t(quantizer->ColorIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]}));
            if (rle) {
                packed.clear();
                EncodeBmpRleRow(indices.data(), indices.size(), depth == 4, packed);
                // The last row gets the end-of-bitmap code after its end-of-line code.
                if (i == height - 1) {
                    packed.push_back(0);
                    packed.push_back(1);
                }
                out = packed.data();
                outLen = packed.size();
            } else if (depth == 8) {
                std::memcpy(row.data(), indices.data(), indices.size());
            } else {
                // Even x goes into the high nibble, odd x into the low nibble.
                for (int32_t x = 0; x < width; ++x)
                    row[size_t(x) / 2] |= uint8_t((x & 1) ? indices[size_t(x)] : indices[size_t(x)] << 4);
            }
        }
        if (!stream.WriteAll(out, outLen)) {
            progress.Fail("write error");
            return;
        }
    }

    // Sizes are patched only now because run-length output has no length until it is written. The
    // core header has no image size field, and the stream ends back at the end of the data.
    const int64_t end = stream.Position();
    // Both size fields are 32 bits wide.
    if (end - start > int64_t(UINT32_MAX)) {
        progress.Fail("the image is too large for a BMP file");
        return;
    }
    uint8_t fileSize[4], imageSize[4];
    StoreU32LE(fileSize, uint32_t(end - start));
    // The image size sits 20 bytes into the information header.
    StoreU32LE(imageSize, uint32_t(end - start - int64_t(dataStart)));
    bool ok = stream.Seek(start + 2) && stream.WriteAll(fileSize, 4);
    if (!core)
        ok = ok && stream.Seek(start + int64_t(kFileHeaderSize) + 20) && stream.WriteAll(imageSize, 4);
    ok = ok && stream.Seek(end);
    if (!ok)
        progress.Fail("write error");
}

// ---- icons and cursors -------------------------------------------------------

namespace {

constexpr size_t kDirHeaderSize = 6;
constexpr size_t kDirEntrySize = 16;

// Checks a 6-byte directory header (reserved 0, the wanted type, at least one entry) and every
// 16-byte entry. Each entry needs a zero byte 3, a non-zero data size, and an offset at or past
// the end of the entries read so far, which is 22 for the first. Restores the stream position.
bool IsIconDirectory(TStream& stream, uint16_t type)
{
    const int64_t start = stream.Position();
    bool ok = false;
    uint8_t h[kDirHeaderSize];
    // 23 bytes is the header plus one entry plus at least one data byte.
    if (stream.Size() - start >= 23 && stream.ReadExact(h, sizeof h)) {
        TByteReader dir(h, sizeof h);
        const uint16_t reserved = dir.U16LE(), kind = dir.U16LE(), count = dir.U16LE();
        ok = reserved == 0 && kind == type && count != 0;
        for (int i = 0; i < count && ok; ++i) {
            uint8_t e[kDirEntrySize];
            if (!stream.ReadExact(e, sizeof e)) {
                ok = false;
                break;
            }
            TByteReader entry(e, sizeof e);
            entry.Seek(3);
            const uint8_t zero = entry.U8();
            entry.Seek(8);
            const uint32_t dataSize = entry.U32LE(), dataOffset = entry.U32LE();
            const int64_t after = int64_t(kDirHeaderSize + kDirEntrySize * size_t(i + 1));
            ok = zero == 0 && dataSize != 0 && int64_t(dataOffset) >= after;
        }
    }
    stream.Seek(start);
    return ok;
}

// Which entry to read, whether the file is a cursor, and the colour painted under transparent
// pixels.
struct IconOptions {
    bool cursor = false;
    int32_t index = 0;
    TRGB background{};
};

void ReadIconImage(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask,
                   ProgressRecord& progress, bool preview, const IconOptions& opt)
{
    const int64_t start = stream.Position();
    uint8_t dir[kDirHeaderSize];
    if (!stream.ReadExact(dir, sizeof dir)) {
        progress.Fail(opt.cursor ? "not a cursor file" : "not an icon file");
        return;
    }
    // An icon that is really a BMP is read as one, over the rest of the stream.
    if (!opt.cursor && dir[0] == 'B' && dir[1] == 'M') {
        stream.Seek(start);
        ReadBmp(stream, bitmap, stream.Size() - start, preview, progress, params);
        return;
    }
    TByteReader dirHeader(dir, sizeof dir);
    dirHeader.Seek(4);
    const int count = dirHeader.U16LE();
    // An index outside the directory returns without a failure and without touching the bitmap.
    if (opt.index < 0 || opt.index >= count)
        return;
    uint8_t e[kDirEntrySize];
    if (!stream.Skip(int64_t(kDirEntrySize) * opt.index) || !stream.ReadExact(e, sizeof e)) {
        progress.Fail("the file ends inside the image directory");
        return;
    }
    TByteReader entry(e, sizeof e);
    entry.Skip(1); // width: the bitmap's own counts
    const int entryHeight = entry.U8(), entryColours = entry.U8();
    entry.Skip(1);
    // Planes and bit count of an icon, the hot spot of a cursor.
    const uint16_t field4 = entry.U16LE(), field6 = entry.U16LE();
    const uint32_t dataSize = entry.U32LE(), dataOffset = entry.U32LE();
    // For cursors the two fields are the hot spot; for icons they feed the fallback bit count
    // below.
    if (opt.cursor) {
        params.CurXHotSpot = field4;
        params.CurYHotSpot = field6;
    }
    // Data offsets count from the start of the directory.
    if (!stream.Seek(start + dataOffset)) {
        progress.Fail("the image data offset lies outside the file");
        return;
    }

    // Icons may hold a PNG image instead of a bitmap.
    uint8_t sig[8] = {};
    // Reads the signature and seeks back, so either decoder starts at the image data.
    const size_t sigLen = stream.Read(sig, sizeof sig);
    stream.Seek(start + dataOffset);
    static const uint8_t kPngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The PNG is limited to the entry's size and to what the stream holds, and is decoded from
    // memory. With maskOff set, its mask goes to a scratch object so the caller's mask stays
    // untouched.
    if (sigLen == 8 && std::memcmp(sig, kPngSig, 8) == 0) {
        const int64_t avail = std::min<int64_t>(dataSize, stream.Remaining());
        std::vector<uint8_t> png(size_t(std::max<int64_t>(avail, 0)));
        png.resize(stream.Read(png.data(), png.size()));
        TMemoryStream sub(png.data(), png.size());
        TImageMask scratchMask;
        ReadPng(sub, bitmap, params, false, maskOff ? scratchMask : mask, preview, progress);
        return;
    }

    // Bit count: the header's, else the entry's (icons only), else the
    // exponent of the entry's colour count.
    int fallbackBits = opt.cursor ? 0 : field6;
    if (fallbackBits == 0 && entryColours != 0)
        fallbackBits = std::bit_width(unsigned(entryColours == 255 && opt.cursor ? 256 : entryColours)) - 1;
    DibHeader d;
    std::string why;
    // Icon directories give no pixel offset, so the palette size is not limited.
    if (!ReadDibHeader(stream, d, -1, why, fallbackBits)) {
        progress.Fail(d.bits == 0 ? "the image has no usable bit count" : why);
        return;
    }
    const int bits = d.bits;
    // Indexed depths report up to 8 bits a sample; cursors always report one sample.
    params.BitsPerSample = std::min(bits, 8);
    params.SamplesPerPixel = opt.cursor || bits <= 8 ? 1 : 3;
    params.DpiX = d.xppm >= 1 ? DpiFromPpm(d.xppm) : ScreenDpi();
    params.DpiY = d.yppm >= 1 ? DpiFromPpm(d.yppm) : ScreenDpi();

    // The bitmap's own size holds: entries of 256-pixel icons say 0, and
    // some writers fill the directory wrongly. Its height counts the colour
    // rows and the mask rows. A header that gives the entry's height is
    // taken at its word (colour rows of that height) when the image data
    // hold that many colour rows; otherwise the directory doubled the height
    // as the header does, and half of it holds.
    const int64_t width = d.width;
    const int64_t headerHeight = std::abs(d.height);
    // The entry's bytes left after header and palette, capped by what the stream holds.
    const int64_t imageBytes = std::min<int64_t>(int64_t(dataSize) - (stream.Position() - start - int64_t(dataOffset)),
                                                 stream.Remaining());
    const int64_t dibRowBytes = int64_t(std::max<size_t>(DibRowBytes(d.width, bits), 1));
    // Usual case: header height 64 with entry 32 differs, so height is 64/2 = 32. With header 32,
    // entry 32 and 32 full rows present, the height stays 32.
    const bool undoubled = entryHeight != 0 && headerHeight == entryHeight && bits > 0 &&
                           imageBytes / dibRowBytes >= headerHeight;
    // A file cut short must not pass for an icon of half the height: when
    // the directory's size holds the header's rows and the file does not,
    // the rows are missing, not doubled.
    const int64_t declaredBytes = int64_t(dataSize) - (stream.Position() - start - int64_t(dataOffset));
    if (!undoubled && entryHeight != 0 && headerHeight == entryHeight && bits > 0
        && declaredBytes / dibRowBytes >= headerHeight && stream.Remaining() < declaredBytes) {
        progress.Fail("the file ends inside the image rows");
        return;
    }
    const int64_t height = undoubled ? headerHeight : headerHeight / 2;
    params.Width = int32_t(std::clamp<int64_t>(width, 0, INT32_MAX));
    params.Height = int32_t(std::clamp<int64_t>(height, 0, INT32_MAX));
    params.FreeColorMap();
    if (bits <= 8) {
        params.ColorMap = d.palette;
        params.ColorMapCount = int32_t(d.palette.size());
    }
    if (preview)
        return;
    // 2- and 16-bit icons are refused here.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        progress.Fail("unsupported icon bit count " + std::to_string(bits));
        return;
    }
    // Besides plain RGB, only 32-bit bit fields pass, decoded with the header's masks.
    if (d.compression != kBiRgb && !(d.compression == kBiBitFields && bits == 32)) {
        progress.Fail("compressed icon images are not supported");
        return;
    }
    if (width <= 0 || height <= 0) {
        progress.Fail("invalid icon size");
        return;
    }
    // The rows in the file are as wide as the header says; a large picture
    // must have the bytes for its colour rows before anything is allocated.
    const uint64_t rowBytes = std::max<uint64_t>(1, DibRowBytes(d.width, bits));
    const uint64_t avail = uint64_t(std::max<int64_t>(0, stream.Remaining()));
    if (!progress.AllowSize(d.width, height) || !progress.AllowData(width, height, PixelsInRows(avail, rowBytes, uint64_t(width))))
        return;

    DibHeader rowsHeader = d;
    rowsHeader.bits = bits;
    rowsHeader.width = width;
    RowDecoder dec;
    // Setup from the header decides bilevel or RGB output, exactly as for a BMP.
    dec.Setup(rowsHeader);
    const TPixelFormat format = dec.bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24;
    if (!bitmap.Allocate(int32_t(width), int32_t(height), format)) {
        progress.Fail("out of memory");
        return;
    }
    const bool useMask = !maskOff;
    // Mask pixels are later set to 0 for set AND bits and to the alpha value in 32-bit images; all
    // others keep the 255 given here.
    if (useMask && !mask.Allocate(int32_t(width), int32_t(height), 255)) {
        progress.Fail("out of memory");
        return;
    }
    const int32_t w = int32_t(width), h = int32_t(height);
    // The AND mask has 1 bit a pixel with rows padded to 4 bytes; width 20 gives 4 bytes.
    const size_t colourRow = DibRowBytes(d.width, bits), andRow = DibRowBytes(d.width, 1);
    std::vector<uint8_t> colours, ands;
    // Both buffers are sized from the header, so an allocation failure is caught and reported.
    try {
        colours.resize(colourRow * size_t(h));
        ands.assign(andRow * size_t(h), 0);
    } catch (const std::bad_alloc&) {
        progress.Fail("out of memory");
        return;
    }
    // All colour rows are read at once; a short read is counted in whole rows.
    const size_t gotColours = stream.Read(colours.data(), colours.size());
    // The AND mask follows the colour rows. An embedded colour profile may
    // sit there instead; the mask then follows the profile when the file
    // holds one, else the picture has none (every pixel opaque).
    int32_t andRows = h;
    const int64_t imageStart = start + int64_t(dataOffset);
    const int64_t andStart = stream.Position();
    const int64_t profileStart = imageStart + int64_t(d.profileOffset);
    const int64_t profileEnd = profileStart + int64_t(d.profileSize);
    // The mask is read after the profile only if it fits in the file. If it does not, ands stays
    // zeroed, and zero AND bits leave every pixel opaque.
    if (d.profileSize != 0 && profileStart < andStart + int64_t(ands.size()) && profileEnd > andStart) {
        if (profileEnd + int64_t(ands.size()) <= stream.Size() && stream.Seek(profileEnd))
            andRows = int32_t(stream.Read(ands.data(), ands.size()) / andRow);
    } else {
        andRows = int32_t(stream.Read(ands.data(), ands.size()) / andRow);
    }
    const int32_t colourRows = int32_t(gotColours / colourRow);

    // 32-bit images carry alpha; images whose alpha is all zero are older
    // ones that rely on the AND mask alone.
    bool alpha = false;
    // Only rows actually read are scanned for a non-zero alpha byte.
    if (bits == 32)
        for (int32_t i = 0; i < colourRows && !alpha; ++i)
            for (int32_t x = 0; x < w; ++x)
                if (colours[size_t(i) * colourRow + 4 * size_t(x) + 3] != 0) {
                    alpha = true;
                    break;
                }
    const TRGB bg = opt.background;
    // Decides whether a bilevel image treats the background as white or black.
    const bool whiteBackground = Luminance(bg) >= 128;

    progress.SetRows(h);
    for (int32_t i = 0; i < h; ++i) {
        if (!progress.Row(i))
            return;
        // Missing colour rows end the loop; the error is reported after it.
        if (i >= colourRows)
            break;
        const int32_t y = h - 1 - i;
        const uint8_t* src = colours.data() + size_t(i) * colourRow;
        uint8_t* dst = bitmap.ScanLine(y);
        dec.Decode(src, dst);
        uint8_t* m = useMask ? mask.ScanLine(y) : nullptr;
        // Alpha goes straight into the mask; fully transparent pixels are painted with the
        // background, and partly transparent ones keep their colour.
        if (alpha) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t a = src[4 * x + 3];
                if (m)
                    m[x] = a;
                if (a == 0) {
                    dst[3 * x] = bg.b;
                    dst[3 * x + 1] = bg.g;
                    dst[3 * x + 2] = bg.r;
                }
            }
            continue;
        }
        // Rows beyond the mask read stay opaque.
        if (i >= andRows)
            continue;
        const uint8_t* andBits = ands.data() + size_t(i) * andRow;
        for (int32_t x = 0; x < w; ++x) {
            // A set AND bit marks the pixel as transparent.
            if (!((andBits[x >> 3] >> (7 - (x & 7))) & 1))
                continue;
            if (m)
                m[x] = 0;
            if (format == TPixelFormat::Bilevel1) {
                // Transparent pixels show the background, "inverse" pixels
                // its opposite.
                if (whiteBackground)
                    dst[x >> 3] ^= uint8_t(0x80 >> (x & 7));
            } else {
                dst[3 * x] = bg.b;
                dst[3 * x + 1] = bg.g;
                dst[3 * x + 2] = bg.r;
            }
        }
    }
    // Failures are reported after drawing, so the rows that were read stay in the bitmap.
    if (colourRows < h)
        progress.Fail("the file ends inside the image rows");
    else if (!alpha && andRows < h)
        progress.Fail("the file ends inside the transparency mask");
}

} // namespace

// Directory type 1 marks icons and type 2 cursors.
bool IsIco(TStream& stream) { return IsIconDirectory(stream, 1); }
bool IsCur(TStream& stream) { return IsIconDirectory(stream, 2); }

// The entry index and the background colour for transparent pixels come from params.
void ReadIco(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask,
             ProgressRecord& progress, bool preview)
{
    IconOptions opt;
    opt.index = params.IcoImageIndex;
    opt.background = params.IcoBackground;
    ReadIconImage(stream, bitmap, params, maskOff, mask, progress, preview, opt);
}

// Cursors also set the hot spot in params and take their fallback bit count only from the entry's
// colour count.
void ReadCur(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask,
             ProgressRecord& progress, bool preview)
{
    IconOptions opt;
    opt.cursor = true;
    opt.index = params.CurImageIndex;
    opt.background = params.CurBackground;
    ReadIconImage(stream, bitmap, params, maskOff, mask, progress, preview, opt);
}

} // namespace vt
