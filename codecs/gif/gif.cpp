/*
 * Reads and writes GIF images one frame at a time. ReadGif walks the blocks after the header and
 * the global table, skipping extensions other than comments and the wanted frame's graphic
 * control. It decodes only the wanted image, through the LZW routine that params supplies, into a
 * bilevel or RGB bitmap and a mask, then only counts later frames. WriteGif maps pixels to palette
 * indices, using a quantizer over the visible pixels when a mask hides some. It then writes the
 * header, palette, graphic control, descriptor, encoder output, comments and trailer.
 * GetGifFrameCount reuses the same counting walk.
 */
#include "gif.h"

#include "imageio/bytes.h"

#include "quantizer/quantizer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vt {

namespace {

// Block introducers, extension labels and packed-field bits of the GIF format; the header size
// covers the six signature bytes and the seven-byte logical screen descriptor.
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kComment = 0xFE;
constexpr int kHeaderSize = 13;
constexpr int kDescriptorSize = 9;
constexpr uint8_t kHasTable = 0x80;
constexpr uint8_t kInterlaced = 0x40;
constexpr uint8_t kTransparentFlag = 0x01;
constexpr uint8_t kDisposeToBackground = 0x08; // disposal method 2
// The largest data sub-block, since its length is stored in one byte; a comment sub-block of
// exactly this length marks a line that continues in the next one.
constexpr size_t kMaxSubBlock = 255;

// Calls the progress callback only when one is set.
void Report(ProgressRecord& progress, int percent)
{
    if (progress.OnProgress)
        progress.OnProgress(progress.Sender, percent);
}

// Skips data sub-blocks up to and including the zero terminator; false when
// the stream ends first.
bool SkipSubBlocks(TStream& stream)
{
    for (;;) {
        uint8_t n = 0;
        if (!stream.ReadU8(n))
            return false;
        if (n == 0)
            return true;
        // A block longer than the data left moves the stream to its end, so the caller's later
        // reads fail too instead of landing inside the data.
        if (stream.Remaining() < n) {
            stream.Seek(stream.Size());
            return false;
        }
        stream.Skip(n);
    }
}

bool ReadColorTable(TStream& stream, int entries, std::vector<TRGB>& table)
{
    // Callers always pass 2 << (field & 7) entries, which is at most 256 colours or 768 bytes, the
    // size of this buffer.
    uint8_t rgb[3 * 256];
    if (!stream.ReadExact(rgb, size_t(entries) * 3))
        return false;
    table.resize(size_t(entries));
    for (int i = 0; i < entries; ++i)
        table[size_t(i)] = MakeRGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return true;
}

// Image descriptor fields that follow the separator byte: position and size within the logical
// screen, then the packed byte with the local-table, interlace and table-size bits.
struct Descriptor {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint8_t packed = 0;
};

bool ReadDescriptor(TStream& stream, Descriptor& d)
{
    uint8_t b[kDescriptorSize];
    if (!stream.ReadExact(b, sizeof b))
        return false;
    d.left = LoadU16LE(b);
    d.top = LoadU16LE(b + 2);
    d.width = LoadU16LE(b + 4);
    d.height = LoadU16LE(b + 6);
    d.packed = b[8];
    return true;
}

// Counts image descriptors from the block after the header and tables.
int32_t CountFrames(TStream& stream)
{
    // Stops at the trailer, at a short read or at any byte that starts no known block, and returns
    // the frames counted until then.
    int32_t frames = 0;
    for (;;) {
        uint8_t kind = 0;
        if (!stream.ReadU8(kind) || kind == kTrailer)
            break;
        if (kind == kExtension) {
            uint8_t label = 0;
            if (!stream.ReadU8(label) || !SkipSubBlocks(stream))
                break;
        } else if (kind == kImage) {
            Descriptor d;
            if (!ReadDescriptor(stream, d))
                break;
            // A frame is counted as soon as its descriptor is read, even when its table or data is
            // cut short afterwards.
            ++frames;
            // A local table holds 2 << n entries of 3 bytes each; for example, n = 3 gives 16
            // entries and 48 bytes.
            if ((d.packed & kHasTable) && !stream.Skip(3 * (int64_t(2) << (d.packed & 7))))
                break;
            // The LZW minimum code size byte comes before the data sub-blocks.
            uint8_t codeSize = 0;
            if (!stream.ReadU8(codeSize) || !SkipSubBlocks(stream))
                break;
        } else {
            break; // not a block: the rest is garbage
        }
    }
    return frames;
}

void FillRows(const uint8_t* indices, int32_t width, int32_t height, const TRGB* palette,
              TImageBitmap& bitmap, ProgressRecord& progress, bool report)
{
    // ReadGif picks the bilevel format only for the palette black, white, so bit 0 of an index is
    // the pixel bit and index 1 (white) sets it.
    const bool bilevel = bitmap.PixelFormat() == TPixelFormat::Bilevel1;
    // Each index as its blue, green, red bytes in one word, so a pixel is
    // one lookup and one store.
    uint32_t bgr[256];
    // The fourth byte of each word is 0, and it is the byte that the next pixel's store
    // overwrites.
    for (int i = 0; i < 256; ++i)
        bgr[i] = uint32_t(palette[i].b) | (uint32_t(palette[i].g) << 8) | (uint32_t(palette[i].r) << 16);
    progress.SetRows(height);
    for (int32_t y = 0; y < height; ++y) {
        // A false from Row stops filling at that row.
        if (report && !progress.Row(y))
            return;
        const uint8_t* src = indices + size_t(y) * size_t(width);
        uint8_t* dst = bitmap.ScanLine(y);
        if (bilevel) {
            // The row is cleared first because pixels are ORed in; the padding bits at the row end
            // stay 0.
            std::memset(dst, 0, (size_t(width) + 7) / 8);
            for (int32_t x = 0; x < width; ++x)
                if (src[x] & 1)
                    dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else if (width > 0) {
            // Four-byte stores that overlap by one; the last pixel is
            // written by bytes so nothing lands past the row.
            const int32_t last = width - 1;
            // For example, with width 3, pixels 0 and 1 write bytes 0–3 and 3–6, the second store
            // overwriting the first one's spare byte, then pixel 2 fills bytes 6–8 one by one.
            for (int32_t x = 0; x < last; ++x)
                std::memcpy(dst + 3 * x, &bgr[src[x]], 4);
            const uint32_t c = bgr[src[last]];
            dst[3 * last] = uint8_t(c);
            dst[3 * last + 1] = uint8_t(c >> 8);
            dst[3 * last + 2] = uint8_t(c >> 16);
        }
    }
}

} // namespace

void ReadGif(TStream& stream, TImageBitmap& bitmap, int32_t& imageCount, bool maskOff, TImageMask& mask,
             bool preview, ProgressRecord& progress, TImageParams& params)
{
    // imageCount stays 0 for files rejected before the block loop.
    imageCount = 0;
    Report(progress, 0);
    uint8_t h[kHeaderSize];
    // Only the three signature bytes are checked; the version bytes are kept as read.
    if (!stream.ReadExact(h, sizeof h) || std::memcmp(h, "GIF", 3) != 0) {
        progress.Fail("not a GIF file");
        return;
    }
    params.GifVersion.assign(reinterpret_cast<const char*>(h), 6);
    params.GifWinWidth = LoadU16LE(h + 6);
    params.GifWinHeight = LoadU16LE(h + 8);
    params.GifRatio = h[12];
    params.DpiX = params.DpiY = ScreenDpi();
    params.SamplesPerPixel = 1;
    std::vector<TRGB> global;
    if (h[10] & kHasTable) {
        // The table size is the low three bits of the packed byte: 2 << n entries, from 2 up to
        // 256.
        if (!ReadColorTable(stream, 2 << (h[10] & 7), global)) {
            progress.Fail("the GIF file ends in its colour table");
            return;
        }
        // A background index past the end of the table leaves GifBackground unchanged.
        if (h[11] < global.size())
            params.GifBackground = global[h[11]];
    }
    if (stream.Remaining() <= 0) {
        progress.Fail("the GIF file holds no image");
        return;
    }

    // These start at 0 and are set only by a graphic control read while counter equals the wanted
    // index, that is, between the previous image and the wanted one; the last such extension wins.
    // Without one, the frame has no transparency, delay 0 and disposal 0.
    uint8_t gcePacked = 0, transIndex = 0;
    uint16_t delay = 0;
    int32_t counter = 0;
    bool done = false;
    while (!done && !progress.IsAborting()) {
        uint8_t kind = 0;
        if (!stream.ReadU8(kind) || kind == kTrailer)
            break;
        if (kind == kExtension) {
            uint8_t label = 0;
            if (!stream.ReadU8(label))
                break;
            if (label == kGraphicControl && counter == params.GifImageIndex) {
                uint8_t n = 0;
                if (!stream.ReadU8(n))
                    break;
                // n is the block size byte, normally 4: the flags, the delay in hundredths of a
                // second and the transparent index. A size of 0 was already the terminator.
                // Otherwise any extra bytes are skipped, and SkipSubBlocks reads the terminator
                // and any further sub-blocks.
                const bool hasData = n != 0;
                if (n >= 4) {
                    uint8_t g[4];
                    if (!stream.ReadExact(g, 4))
                        break;
                    gcePacked = g[0];
                    delay = LoadU16LE(g + 1);
                    transIndex = g[3];
                    n -= 4;
                }
                if (n > 0 && !stream.Skip(n))
                    break;
                if (hasData && !SkipSubBlocks(stream))
                    break;
            } else if (label == kComment) {
                // Sub-blocks of 255 bytes continue a line; shorter ones end it.
                std::string line;
                bool more = false;
                for (;;) {
                    uint8_t n = 0;
                    if (!stream.ReadU8(n) || n == 0)
                        break;
                    char buf[kMaxSubBlock];
                    // A short read keeps what was read and then ends the extension.
                    const size_t got = stream.Read(buf, n);
                    std::string text(buf, got);
                    if (const size_t z = text.find('\0'); z != std::string::npos)
                        text.resize(z);
                    line += text;
                    more = n == kMaxSubBlock;
                    if (!more) {
                        if (!line.empty())
                            params.GifComments.push_back(line);
                        line.clear();
                    }
                    if (got < n)
                        break;
                }
                if (!line.empty())
                    params.GifComments.push_back(line);
            } else if (!SkipSubBlocks(stream)) {
                break;
            }
            continue;
        }
        if (kind != kImage)
            break; // garbage where a block should start: taken as the end
        Descriptor d;
        if (!ReadDescriptor(stream, d))
            break;
        std::vector<TRGB> local;
        if (d.packed & kHasTable) {
            if (!ReadColorTable(stream, 2 << (d.packed & 7), local))
                break;
        }
        // Images before the wanted one are skipped after their table is read; counter counts every
        // image descriptor read, the wanted one included.
        if (counter != params.GifImageIndex) {
            ++counter;
            uint8_t codeSize = 0;
            if (!stream.ReadU8(codeSize) || !SkipSubBlocks(stream))
                break;
            continue;
        }
        ++counter;
        Report(progress, 30);
        // A local table replaces the global one for this frame only.
        std::vector<TRGB> table = !local.empty() ? local : global;
        if (table.empty()) {
            // No colour table anywhere: a gray ramp.
            table.resize(256);
            for (int i = 0; i < 256; ++i)
                table[size_t(i)] = MakeRGB(uint8_t(i), uint8_t(i), uint8_t(i));
        }
        TRGB palette[256];
        std::copy(table.begin(), table.end(), palette);
        // This is taken even when the transparency flag is clear; without a graphic control,
        // transIndex is 0.
        params.GifTransparentColor = palette[transIndex];
        params.GifXPos = d.left;
        params.GifYPos = d.top;
        params.Width = d.width;
        params.Height = d.height;
        params.GifDelayTime = delay;
        params.GifHasTransparentColor = (gcePacked & kTransparentFlag) != 0;
        // The disposal method is held in bits 2 to 4 of the graphic control flags.
        params.GifDisposal = (gcePacked >> 2) & 7;
        params.GifInterlaced = (d.packed & kInterlaced) != 0;
        // Picks the smallest bit count whose power of two covers the table, capped at 8: 2 entries
        // give 1, 16 give 4 and 256 give 8.
        int bits = 1;
        while ((1u << bits) < table.size() && bits < 8)
            ++bits;
        params.BitsPerSample = bits;
        params.ColorMap = table;
        params.ColorMapCount = int32_t(table.size());
        // A preview reads only the parameters. The data is skipped and the loop goes on, so later
        // images are counted as skipped frames.
        if (preview) {
            uint8_t codeSize = 0;
            if (!stream.ReadU8(codeSize) || !SkipSubBlocks(stream))
                break;
            continue;
        }
        // LZW gives at most n (n + 1) / 2 pixels for n codes (each code one
        // longer than the one before), and a code is at least 2 bits.
        const uint64_t codes = uint64_t(std::max<int64_t>(0, stream.Remaining())) * 8 / 2;
        if (!progress.AllowData(d.width, d.height, std::min(codes * (codes + 1) / 2, codes * 4096)))
            break;
        const TGifLzwDecompressProc decode = params.GifDecoder();
        if (!decode) {
            progress.Fail("no GIF LZW decoder is installed");
            break;
        }
        // Zeroed, for rows the data does not reach; a big block comes
        // zeroed from the system.
        TPixelBuffer indices;
        if (!indices.Allocate(size_t(d.width) * d.height)) {
            progress.Fail("out of memory");
            break;
        }
        // Comparing the position before and after tells data the decoder could not start on apart
        // from data that failed part way through.
        const int64_t before = stream.Position();
        const bool decoded = decode(stream, d.width, d.height, indices.data(), params.GifInterlaced);
        // These failures do not leave the loop; the bitmap is still built from the indices, which
        // are zero where decoding did not reach.
        if (stream.Position() == before)
            progress.Fail("the GIF image data cannot be decoded");
        else if (!decoded && stream.Remaining() <= 0)
            progress.Fail("the GIF data end before the image does");
        else if (!decoded)
            progress.Fail("the GIF image data is corrupt");
        Report(progress, 70);
        // A 1-bit bitmap is used only for a two-entry table that is exactly black then white, so
        // index bits map straight to pixel bits.
        const bool bilevel = bits == 1 && table.size() == 2 && table[0] == MakeRGB(0, 0, 0)
            && table[1] == MakeRGB(255, 255, 255);
        if (!bitmap.Allocate(d.width, d.height, bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
            progress.Fail("out of memory");
            break;
        }
        if (!maskOff) {
            // The mask is 255 for visible pixels and 0 where the index equals the transparent
            // index; without transparency it stays all 255.
            mask.Allocate(d.width, d.height, 255);
            if (params.GifHasTransparentColor) {
                for (int32_t y = 0; y < d.height; ++y) {
                    const uint8_t* src = indices.data() + size_t(y) * d.width;
                    uint8_t* m = mask.ScanLine(y);
                    for (int32_t x = 0; x < d.width; ++x)
                        if (src[x] == transIndex)
                            m[x] = 0;
                }
            }
        }
        // After a decoding error the rows decoded so far are still shown.
        const bool aborted = progress.IsAborting();
        FillRows(indices.data(), d.width, d.height, palette, bitmap, progress, !aborted);
        if (aborted)
            break;
    }
    // Frames after the wanted one are only counted.
    if (!progress.IsAborting())
        counter += CountFrames(stream);
    imageCount = counter;
    params.GifImageCount = counter;
    if (!progress.IsAborting())
        Report(progress, 100);
}

namespace {

// Whether |mask| fits |bitmap| and hides any of its pixels.
bool HidesPixels(const TImageMask* mask, const TImageBitmap& bitmap)
{
    // A missing, empty or differently sized mask counts as hiding nothing, so the picture is
    // written without a reserved hidden index.
    if (!mask || mask->Empty() || mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())
        return false;
    for (int32_t y = 0; y < mask->Height(); ++y) {
        const uint8_t* m = mask->ScanLine(y);
        for (int32_t x = 0; x < mask->Width(); ++x)
            if (m[x] < kGifAlphaThreshold)
                return true;
    }
    return false;
}

// The visible pixels of |src| in one row, for the quantizer: colours under
// hidden pixels must not take palette entries. False when there is no
// visible pixel or no memory.
bool VisiblePixels(const TImageBitmap& src, const TImageMask& mask, TImageBitmap& out)
{
    // Two passes: the first counts the visible pixels to size a one-row bitmap, and the second
    // copies their RGB bytes in scan order. A count above INT32_MAX cannot be a row width.
    int64_t count = 0;
    for (int32_t y = 0; y < src.Height(); ++y) {
        const uint8_t* m = mask.ScanLine(y);
        for (int32_t x = 0; x < src.Width(); ++x)
            count += m[x] >= kGifAlphaThreshold;
    }
    if (count == 0 || count > INT32_MAX || !out.Allocate(int32_t(count), 1, TPixelFormat::Rgb24))
        return false;
    uint8_t* d = out.ScanLine(0);
    for (int32_t y = 0; y < src.Height(); ++y) {
        const uint8_t* s = src.ScanLine(y);
        const uint8_t* m = mask.ScanLine(y);
        for (int32_t x = 0; x < src.Width(); ++x)
            if (m[x] >= kGifAlphaThreshold) {
                std::memcpy(d, s + 3 * x, 3);
                d += 3;
            }
    }
    return true;
}

} // namespace

void WriteGif(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress,
              const TImageMask* mask)
{
    Report(progress, 0);
    if (bitmap.Empty()) {
        progress.Fail("there is no image to save");
        return;
    }
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    // Width and height are stored as 16-bit fields.
    if (width > 65535 || height > 65535) {
        progress.Fail("the image is too large for GIF");
        return;
    }
    int bits = params.BitsPerSample;
    // BitsPerSample outside 1 to 8 is taken as 8 bits, that is, 256 colours.
    if (bits <= 0 || bits > 8)
        bits = 8;
    const int colors = 1 << bits;
    std::vector<TRGB> palette;
    std::vector<uint8_t> indices(size_t(width) * size_t(height));
    std::unique_ptr<TColorQuantizer> quantizer;
    // A colour's index, cached: photos repeat colours a lot.
    struct CacheEntry {
        // 0xFFFFFFFF matches no 24-bit colour key, so untouched entries always miss.
        uint32_t key = 0xFFFFFFFF;
        uint8_t index = 0;
    };
    std::vector<CacheEntry> cache;
    auto indexOf = [&](const TRGB& c) -> uint8_t {
        const uint32_t key = (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
        // Multiplicative hash: the top 16 bits of the 32-bit product pick one of the 65536
        // entries. A colliding colour overwrites the entry, and the colour it pushed out is asked
        // of the quantizer again next time. The cache is resized before any path that calls this.
        CacheEntry& e = cache[(key * 2654435761u) >> 16];
        if (e.key != key) {
            e.key = key;
            e.index = uint8_t(quantizer->ColorIndex(c));
        }
        return e.index;
    };
    // Without a quantizer (a bilevel picture, all pixels hidden, or after the two-colour swap), it
    // searches the palette for the least squared RGB distance; ties keep the lower index.
    auto nearest = [&](const TRGB& c) -> uint8_t {
        if (quantizer)
            return indexOf(c);
        int best = 0, bestD = 1 << 30;
        for (size_t i = 0; i < palette.size(); ++i) {
            const int dr = c.r - palette[i].r, dg = c.g - palette[i].g, db = c.b - palette[i].b;
            const int dd = dr * dr + dg * dg + db * db;
            if (dd < bestD) {
                bestD = dd;
                best = int(i);
            }
        }
        return uint8_t(best);
    };
    // Hidden pixels of a colour picture: the last palette entry is kept for them.
    const bool hidden = bitmap.PixelFormat() != TPixelFormat::Bilevel1 && HidesPixels(mask, bitmap);
    const int hiddenIndex = colors - 1;
    if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
        palette = {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)};
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* src = bitmap.ScanLine(y);
            uint8_t* dst = indices.data() + size_t(y) * width;
            for (int32_t x = 0; x < width; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        }
    } else {
        TImageBitmap copy;
        const TImageBitmap* src = &bitmap;
        if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
            copy = bitmap;
            // Other formats are converted on a copy, so the caller's bitmap keeps its format.
            if (!copy.ConvertToRgb24() || copy.PixelFormat() != TPixelFormat::Rgb24) {
                progress.Fail("the image cannot be converted to colour");
                return;
            }
            src = &copy;
        }
        if (hidden) {
            TImageBitmap visible;
            // The quantizer builds colors - 1 entries from the visible pixels only. With no
            // visible pixel there is no quantizer, and the loop below gives every pixel the hidden
            // index.
            if (colors > 1 && VisiblePixels(*src, *mask, visible))
                quantizer = std::make_unique<TColorQuantizer>(visible, colors - 1, palette);
            // The palette is grown to the full size so the hidden entry sits last, after the
            // quantizer's entries.
            palette.resize(size_t(colors));
            palette[size_t(hiddenIndex)] = params.GifTransparentColor;
            cache.resize(1 << 16);
            if (quantizer && params.GifDither) {
                quantizer->Dither(*src, indices.data(), size_t(width), mask, kGifAlphaThreshold,
                                  uint8_t(hiddenIndex));
            } else {
                for (int32_t y = 0; y < height; ++y) {
                    const uint8_t* s = src->ScanLine(y);
                    const uint8_t* m = mask->ScanLine(y);
                    uint8_t* dst = indices.data() + size_t(y) * width;
                    for (int32_t x = 0; x < width; ++x)
                        dst[x] = m[x] < kGifAlphaThreshold || !quantizer
                                     ? uint8_t(hiddenIndex)
                                     : indexOf(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]});
                }
            }
        } else {
            // Without hidden pixels, every palette entry comes from the quantizer.
            quantizer = std::make_unique<TColorQuantizer>(*src, colors, palette);
            cache.resize(1 << 16);
            if (params.GifDither) {
                quantizer->Dither(*src, indices.data(), size_t(width));
            } else {
                for (int32_t y = 0; y < height; ++y) {
                    const uint8_t* s = src->ScanLine(y);
                    uint8_t* dst = indices.data() + size_t(y) * width;
                    for (int32_t x = 0; x < width; ++x)
                        dst[x] = indexOf(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]});
                }
            }
            // Two colours: the darker goes first.
            auto luma = [](const TRGB& c) { return 299 * c.r + 587 * c.g + 114 * c.b; };
            // Swapping the two entries and flipping every index keeps each pixel's colour. The
            // quantizer is dropped because its indices now point the wrong way, so nearest
            // searches the swapped palette instead.
            if (bits == 1 && palette.size() == 2 && luma(palette[1]) < luma(palette[0])) {
                for (uint8_t& index : indices)
                    index ^= 1;
                std::swap(palette[0], palette[1]);
                quantizer.reset();
            }
        }
    }
    // Pads the palette to 2^bits entries, the only sizes the header's size field can describe.
    palette.resize(size_t(colors));
    Report(progress, 30);

    std::vector<uint8_t> out;
    // Signature and version come from params when they start with GIF, so a version read as GIF87a
    // is written back as such; otherwise GIF89a is used.
    std::string sig = params.GifVersion.size() >= 6 ? params.GifVersion.substr(0, 6) : std::string("GIF89a");
    if (sig.compare(0, 3, "GIF") != 0)
        sig = "GIF89a";
    out.insert(out.end(), sig.begin(), sig.end());
    auto u16 = [&](int v) {
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t((v >> 8) & 0xFF));
    };
    u16(width);
    u16(height);
    // Packed byte: a global table is present, and colour resolution and table size are both bits -
    // 1; for example, 8 bits give 0x80 | 0x70 | 0x07 = 0xF7.
    out.push_back(uint8_t(kHasTable | ((bits - 1) << 4) | (bits - 1)));
    out.push_back(nearest(params.GifBackground));
    out.push_back(0);
    for (const TRGB& c : palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    // A 4-byte graphic control is always written, so every file carries disposal method 2.
    out.insert(out.end(), {kExtension, kGraphicControl, 4});
    const bool transparent = hidden || params.GifHasTransparentColor;
    out.push_back(uint8_t(kDisposeToBackground | (transparent ? kTransparentFlag : 0)));
    u16(std::clamp(params.GifDelayTime, 0, 65535));
    // The transparent index is the reserved last entry when pixels are hidden, otherwise the
    // palette entry nearest the requested transparent colour.
    out.push_back(hidden ? uint8_t(hiddenIndex) : transparent ? nearest(params.GifTransparentColor) : 0);
    out.push_back(0);
    out.push_back(kImage);
    u16(std::clamp(params.GifXPos, 0, 65535));
    u16(std::clamp(params.GifYPos, 0, 65535));
    u16(width);
    u16(height);
    out.push_back(params.GifInterlaced ? kInterlaced : 0);
    stream.WriteAll(out.data(), out.size());
    Report(progress, 70);
    const TGifLzwCompressProc encode = params.GifEncoder();
    if (!encode) {
        progress.Fail("no GIF LZW encoder is installed");
        return;
    }
    if (!encode(stream, height, width, bits, indices.data(), params.GifInterlaced)) {
        progress.Fail("write error");
        return;
    }
    // The buffer is reused for the comment extension and the trailer.
    out.clear();
    // Lines longer than a sub-block continue in the next one; empty lines
    // would end the extension and are left out. Without any text there is
    // no comment extension: giflib cannot read one without sub-blocks.
    bool anyText = false;
    for (const std::string& line : params.GifComments)
        anyText = anyText || !line.empty();
    if (anyText)
        out.insert(out.end(), {kExtension, kComment});
    for (const std::string& line : params.GifComments) {
        // For example, a 600-character line goes out as sub-blocks of 255, 255 and 90 bytes, which
        // ReadGif joins back into one line.
        for (size_t at = 0; at < line.size(); at += kMaxSubBlock) {
            const size_t n = std::min(kMaxSubBlock, line.size() - at);
            out.push_back(uint8_t(n));
            out.insert(out.end(), line.begin() + std::ptrdiff_t(at), line.begin() + std::ptrdiff_t(at + n));
        }
    }
    if (anyText)
        out.push_back(0);
    out.push_back(kTrailer);
    if (!stream.WriteAll(out.data(), out.size()) || stream.Failed()) {
        progress.Fail("write error");
        return;
    }
    Report(progress, 100);
}

int32_t GetGifFrameCount(const std::string& fileName)
{
    // Returns 0 for any failure before the blocks; otherwise frames are counted from the first
    // block after the global table.
    auto file = TFileStream::Open(fileName, TFileStream::Mode::Read);
    if (!file)
        return 0;
    uint8_t h[kHeaderSize];
    if (!file->ReadExact(h, sizeof h) || std::memcmp(h, "GIF", 3) != 0)
        return 0;
    if ((h[10] & kHasTable) && !file->Skip(3 * (int64_t(2) << (h[10] & 7))))
        return 0;
    return CountFrames(*file);
}

} // namespace vt
