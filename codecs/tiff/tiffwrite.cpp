/*
 * Writes one image as a little-endian TIFF with a single strip and one directory. WriteTiff first
 * chooses the stored layout from params and from the pixels themselves: bilevel, gray, palette,
 * RGB with optional alpha, CMYK or CIELab. It then writes an 8-byte header whose directory offset
 * is left at zero, encodes every row into the strip with the chosen coder, and writes the
 * out-of-line tag values. Last come the sorted directory and a seek back that patches the header
 * offset. params is rewritten in place to describe what was actually stored, and a mask that is
 * not fully opaque becomes an unassociated alpha sample.
 */
#include "tiff.h"

#include "ccitt/ccitt.h"
#include "imageio/bytes.h"
#include "imageio/colour.h"
#include "imageio/metadata.h"
#include "quantizer/quantizer.h"
#include "tiffcolor.h"
#include "tiffdir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vt {

namespace {

using namespace tiff;

// Encodes one row in PackBits form. A run of 4 to 128 equal bytes becomes the count byte 1-run
// followed by the byte, so the counts are -3 to -127 and -128 is never produced. Shorter runs stay
// in a literal stretch, which goes out in chunks of up to 128 bytes, each preceded by k-1. For
// example, AAAAAB gives 0xFC 'A' 0x00 'B'.
void PackBitsRow(const uint8_t* row, size_t n, std::vector<uint8_t>& out)
{
    // Runs of one to three equal bytes are left inside the surrounding literal stretch rather than
    // coded as repeats.
    constexpr size_t kMinRun = 4;
    constexpr size_t kMaxCount = 128;
    size_t i = 0, litStart = 0;
    auto flushLiterals = [&](size_t end) {
        while (litStart < end) {
            const size_t k = std::min(kMaxCount, end - litStart);
            out.push_back(uint8_t(k - 1));
            out.insert(out.end(), row + litStart, row + litStart + k);
            litStart += k;
        }
    };
    while (i < n) {
        size_t run = 1;
        // The run is capped at 128 so that 1-run still fits in a signed count byte.
        while (i + run < n && run < kMaxCount && row[i + run] == row[i])
            ++run;
        if (run >= kMinRun) {
            // Literals waiting before this run must go out first to keep the byte order.
            flushLiterals(i);
            out.push_back(uint8_t(1 - int(run)));
            out.push_back(row[i]);
            i += run;
            litStart = i;
        } else {
            i += run;
        }
    }
    // Flushes whatever literal bytes remain at the row end; an empty row adds nothing.
    flushLiterals(n);
}

// One directory entry as it will be written. value holds the datum itself when it fits in four
// bytes, otherwise an offset measured from the start of the TIFF.
struct OutEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value; // or offset
};

// Reads three bytes per pixel and returns false at the first pixel whose bytes differ. An image
// with no rows counts as gray.
bool IsGrayImage(const TImageBitmap& rgb)
{
    for (int32_t y = 0; y < rgb.Height(); ++y) {
        const uint8_t* s = rgb.ScanLine(y);
        for (int32_t x = 0; x < rgb.Width(); ++x)
            if (s[3 * x] != s[3 * x + 1] || s[3 * x + 1] != s[3 * x + 2])
                return false;
    }
    return true;
}

} // namespace

// Returns 1 on success and 0 on an empty bitmap, a write failure or an abort. params is left
// holding the depth, sample count, photometric, compression and colour map that were written.
int32_t WriteTiff(TStream& stream, TImageBitmap& bitmap, ProgressRecord& progress, TImageParams& params,
                  const TImageMask* mask)
{
    Report(progress, 0);
    if (bitmap.Empty()) {
        progress.Fail("there is no image to save");
        return 0;
    }
    // Every offset written into the file is relative to this position, so the TIFF can begin
    // partway into the stream.
    const int64_t start = stream.Position();
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    // Transparency goes with 8-bit RGB and gray pixels as an unassociated
    // alpha sample (colours as they are, not multiplied by the opacity);
    // a bilevel or palette picture with transparency is written so.
    bool transparent = false;
    // The mask counts only when it matches the bitmap's size and at least one pixel is below 255;
    // a fully opaque mask leaves the output without alpha.
    if (mask && !mask->Empty() && mask->Width() == width && mask->Height() == height)
        for (int32_t y = 0; y < height && !transparent; ++y) {
            const uint8_t* m = mask->ScanLine(y);
            transparent = std::any_of(m, m + width, [](uint8_t a) { return a != 255; });
        }
    // A request for 1-bit, 1-sample output is overridden by transparency, which needs an 8-bit
    // sample.
    const bool bilevelOut = params.BitsPerSample == 1 && params.SamplesPerPixel == 1 && !transparent;

    // Source image: bilevel, or a 24-bit copy.
    TImageBitmap source;
    if (bilevelOut) {
        if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
            source = bitmap;
        } else {
            TImageBitmap rgb = bitmap;
            rgb.ConvertToRgb24();
            std::vector<TRGB> pal;
            // Quantizes to two colours and sets a bit for every pixel mapped to the lighter entry
            // (luma weights 299/587/114). With fewer than two palette entries, entry 0 is taken as
            // the light one.
            TColorQuantizer q(rgb, 2, pal);
            auto luma = [](const TRGB& c) { return 299 * c.r + 587 * c.g + 114 * c.b; };
            // The lighter of the two colours is white.
            const int lighter = pal.size() == 2 && luma(pal[1]) > luma(pal[0]) ? 1 : 0;
            source.Allocate(width, height, TPixelFormat::Bilevel1);
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* s = rgb.ScanLine(y);
                uint8_t* d = source.ScanLine(y);
                for (int32_t x = 0; x < width; ++x)
                    if (q.ColorIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]}) == lighter)
                        d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
    } else {
        source = bitmap;
        // A bilevel source meant for a deeper output is expanded to gray triples, with set bits
        // becoming 255 and clear bits 0.
        if (source.PixelFormat() == TPixelFormat::Bilevel1) {
            TImageBitmap rgb;
            rgb.Allocate(width, height, TPixelFormat::Rgb24);
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* s = source.ScanLine(y);
                uint8_t* d = rgb.ScanLine(y);
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t v = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
                }
            }
            source = std::move(rgb);
        } else {
            source.ConvertToRgb24();
        }
    }

    // Parameters as they will be written.
    int bits = bilevelOut ? 1 : params.BitsPerSample;
    int spp = bilevelOut ? 1 : params.SamplesPerPixel;
    int photometric = params.TiffPhotometric;
    std::vector<TRGB> palette;
    std::unique_ptr<TColorQuantizer> quantizer;
    bool grayOut = false;
    if (!bilevelOut) {
        // A single-sample image that carries alpha is raised to 8 bits, the only depth alpha is
        // written with.
        if (transparent && spp == 1)
            bits = 8;
        // One sample at 2 to 8 bits is stored as gray when every pixel is gray. With alpha it
        // becomes RGB, since a palette carries no alpha; otherwise it is quantized to 2^bits
        // colours. Only LZW and PackBits compression are kept on this path.
        if (spp == 1 && bits > 1 && bits <= 8) {
            photometric = pPalette;
            if (params.TiffCompression != 5 && params.TiffCompression != 8)
                params.TiffCompression = 0;
            if (IsGrayImage(source)) {
                photometric = pBlackIsZero;
                grayOut = true;
            } else if (transparent) {
                photometric = pRgb;
                spp = 3;
            } else {
                quantizer = std::make_unique<TColorQuantizer>(source, 1 << bits, palette);
                // The palette is padded to the full 2^bits entries so the colour map has 3·2^bits
                // values; at 4 bits that is 48 shorts.
                palette.resize(size_t(1) << bits);
            }
        } else {
            if (photometric == pPalette && spp > 1)
                photometric = pRgb;
            if (bits > 8 || bits < 1 || spp < 1 || (spp == 1 && bits > 8)) {
                bits = 8;
                spp = 3;
                photometric = pRgb;
            }
            if ((photometric == pWhiteIsZero || photometric == pBlackIsZero) && bits == 8 && spp == 3)
                photometric = pRgb;
            if (bits != 8) {
                bits = 8;
            }
            // Whatever the request, this path ends at 8 bits with CMYK (4 samples), CIELab (3) or
            // RGB (3).
            if (photometric != pCmyk && photometric != pCieLab)
                photometric = pRgb;
            spp = photometric == pCmyk ? 4 : 3;
        }
        // Codes 1 to 4 select CCITT coders, which take only 1-bit rows.
        if (params.TiffCompression >= 1 && params.TiffCompression <= 4)
            params.TiffCompression = 0; // fax coding is for bilevel images
    } else if (photometric == pRgb || photometric == pPalette) {
        photometric = pBlackIsZero;
    }
    params.BitsPerSample = bits;
    params.SamplesPerPixel = spp;
    params.TiffPhotometric = uint8_t(photometric == pCieLab ? 7 : photometric);
    // Alpha is written only with 8-bit gray or 3-sample RGB, so CMYK and CIELab output drop the
    // mask.
    const bool alphaOut = transparent && bits == 8 && (grayOut || (photometric == pRgb && spp == 3));
    // Samples a pixel as stored: the colour ones and the alpha one.
    const int stored = (bilevelOut || grayOut || photometric == pPalette ? 1 : spp) + (alphaOut ? 1 : 0);

    uint16_t compressionTag = cNone;
    uint32_t t4 = 0;
    TTiffLzwCompressProc lzw = params.TiffEncoder();
    switch (params.TiffCompression) {
    case 1: compressionTag = cCcittRle; break;
    case 2: compressionTag = cCcittT4; break;
    case 3: compressionTag = cCcittT4; t4 = 1; break;
    case 4: compressionTag = cCcittT6; break;
    // LZW is used only when params supplies an encoder; otherwise the strip is written
    // uncompressed and the request is reset to 0.
    case 5: compressionTag = lzw ? uint16_t(cLzw) : uint16_t(cNone); break;
    case 8: compressionTag = uint16_t(cPackBits); break;
    default: compressionTag = cNone; break;
    }
    if (compressionTag == cNone && params.TiffCompression == 5)
        params.TiffCompression = 0;
    const bool fax = compressionTag == cCcittRle || compressionTag == cCcittT4 || compressionTag == cCcittT6;
    // Horizontal differencing is applied only to 3-sample 8-bit RGB under LZW. Its stride is the
    // stored sample count, which is 4 when alpha is present.
    const bool predictor = compressionTag == cLzw && bits == 8 && spp == 3 && photometric == pRgb;
    constexpr uint16_t kUnassociatedAlpha = 2;
    // Fax rows are inverted below, so their set bits mean black (WhiteIsZero). Uncompressed or LZW
    // bilevel rows keep set bits as white (BlackIsZero).
    const int photometricTag = bilevelOut ? (fax ? pWhiteIsZero : pBlackIsZero)
                               : photometric == pPalette ? pPalette
                               : photometric == pBlackIsZero ? pBlackIsZero
                                                             : photometric;
    Report(progress, 30);

    // Header placeholder, then the strip.
    uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    stream.WriteAll(header, 8);
    const int64_t stripPos = stream.Position();
    // Example: width 10 at 4 bits with one stored sample gives (40+7)/8 = 5 bytes; width 10
    // bilevel gives 2 bytes.
    const size_t rowBytes = bilevelOut ? (size_t(width) + 7) / 8 : (size_t(width) * size_t(stored) * size_t(bits) + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    std::vector<uint8_t> packed;
    void* lzwState = nullptr;
    std::unique_ptr<TCcittEncoder> faxCoder;
    if (fax)
        faxCoder = std::make_unique<TCcittEncoder>(stream, width);
    progress.SetRows(height);
    bool ok = true;
    // The loop ends early on a coder or write failure, or when progress.Row returns false.
    for (int32_t y = 0; y < height && ok; ++y) {
        if (!progress.Row(y))
            break;
        const uint8_t* s = source.ScanLine(y);
        if (bilevelOut) {
            for (size_t i = 0; i < rowBytes; ++i)
                row[i] = fax ? uint8_t(~s[i]) : s[i];
            // Example: width 10 gives width % 8 = 2, so the last byte is ANDed with 0xC0, keeping
            // two pixel bits and clearing six.
            if (width % 8) // padding bits are white
                row[rowBytes - 1] &= uint8_t(0xFF << (8 - width % 8));
        } else if (grayOut || quantizer) {
            // The row is cleared because sub-byte samples below are ORed into it.
            std::fill(row.begin(), row.end(), 0);
            const int maxv = (1 << bits) - 1;
            for (int32_t x = 0; x < width; ++x) {
                int v;
                if (grayOut)
                    v = (s[3 * x] * maxv + 127) / 255;
                else
                    v = quantizer->ColorIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]});
                if (bits == 8) {
                    // With alpha the row interleaves value and opacity, stored being 2, so pixel x
                    // uses bytes 2x and 2x+1.
                    row[size_t(x) * size_t(stored)] = uint8_t(v);
                    if (alphaOut)
                        row[size_t(x) * 2 + 1] = mask->ScanLine(y)[x];
                } else {
                    // Samples narrower than a byte are packed most significant bit first,
                    // continuing across byte boundaries.
                    const size_t bit = size_t(x) * size_t(bits);
                    for (int k = 0; k < bits; ++k)
                        if (v & (1 << (bits - 1 - k)))
                            row[(bit + size_t(k)) >> 3] |= uint8_t(0x80 >> ((bit + size_t(k)) & 7));
                }
            }
        } else if (photometric == pCmyk) {
            // The 24-bit rows hold blue first, as the order of these reads shows. K is 255 minus
            // the largest channel, and C, M and Y come from each channel scaled by that maximum.
            // Example: r=200, g=100, b=0 gives C=0, M=128, Y=255, K=55; black gives m=1, which
            // avoids dividing by zero.
            for (int32_t x = 0; x < width; ++x) {
                const int b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
                const int m = std::max({r, g, b, 1});
                row[4 * x] = uint8_t(255 - r * 255 / m);
                row[4 * x + 1] = uint8_t(255 - g * 255 / m);
                row[4 * x + 2] = uint8_t(255 - b * 255 / m);
                row[4 * x + 3] = uint8_t(255 - std::max({r, g, b}));
            }
        } else if (photometric == pCieLab) {
            for (int32_t x = 0; x < width; ++x) {
                int8_t a, b;
                // L is written straight into the row; a and b are signed and stored as their
                // two's-complement bytes.
                RgbToLab(s[3 * x + 2], s[3 * x + 1], s[3 * x], row[3 * x], a, b);
                row[3 * x + 1] = uint8_t(a);
                row[3 * x + 2] = uint8_t(b);
            }
        } else {
            const uint8_t* m = alphaOut ? mask->ScanLine(y) : nullptr;
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* d = row.data() + size_t(x) * size_t(stored);
                // Reorders the blue-first source into R, G, B, with the opacity byte as the fourth
                // sample when alpha is written.
                d[0] = s[3 * x + 2];
                d[1] = s[3 * x + 1];
                d[2] = s[3 * x];
                if (m)
                    d[3] = m[x];
            }
            // The loop runs backwards so each byte subtracts the original value one pixel earlier;
            // the first pixel stays as it is. Example with stride 3: row[3] becomes row[3]-row[0].
            if (predictor)
                for (size_t i = rowBytes; i-- > size_t(stored);)
                    row[i] = uint8_t(row[i] - row[i - size_t(stored)]);
        }
        switch (compressionTag) {
        case cCcittRle: ok = faxCoder->EncodeMhRow(row.data()); break;
        case cCcittT4: ok = t4 ? faxCoder->EncodeG32dRow(row.data()) : faxCoder->EncodeG3Row(row.data()); break;
        case cCcittT6: ok = faxCoder->EncodeG4Row(row.data()); break;
        // lzwState carries the encoder's state across rows; the call after the loop ends it.
        case cLzw: ok = lzw(row.data(), int32_t(rowBytes), stream, &lzwState); break;
        case cPackBits:
            packed.clear();
            // Each row is packed on its own, so no run crosses a row boundary.
            PackBitsRow(row.data(), rowBytes, packed);
            ok = stream.WriteAll(packed.data(), packed.size());
            break;
        default: ok = stream.WriteAll(row.data(), rowBytes); break;
        }
    }
    // Finish the coders (also after an abort, to free their state).
    switch (compressionTag) {
    case cCcittRle: faxCoder->EncodeMhRow(nullptr); break;
    case cCcittT4: t4 ? faxCoder->EncodeG32dRow(nullptr) : faxCoder->EncodeG3Row(nullptr); break;
    case cCcittT6: faxCoder->EncodeG4Row(nullptr); break;
    case cLzw: lzw(nullptr, 0, stream, &lzwState); break;
    default: break;
    }
    if (!ok || stream.Failed()) {
        progress.Fail("write error");
        return 0;
    }
    // An abort returns 0 without setting a failure message.
    if (progress.IsAborting())
        return 0;
    // This byte length of the strip becomes StripByteCounts.
    const int64_t stripLength = stream.Position() - stripPos;
    Report(progress, 70);

    // Out-of-line values after the strip, then the directory.
    std::vector<OutEntry> entries;
    auto pos = [&]() { return uint32_t(stream.Position() - start); };
    // Pads to an even offset before values that are aligned.
    auto align = [&]() {
        if ((stream.Position() - start) & 1)
            stream.WriteU8(0);
    };
    auto add = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        entries.push_back(OutEntry{tag, type, count, value});
    };
    auto addShorts = [&](uint16_t tag, const std::vector<uint16_t>& v) {
        if (v.size() <= 2) {
            // Up to two shorts fit inline, the first in the low 16 bits. Callers must pass at
            // least one value, because v[0] is read.
            add(tag, kTagTypeShort, uint32_t(v.size()), uint32_t(v[0]) | (v.size() > 1 ? uint32_t(v[1]) << 16 : 0));
            return;
        }
        align();
        const uint32_t at = pos();
        for (uint16_t x : v)
            stream.WriteU16LE(x);
        add(tag, kTagTypeShort, uint32_t(v.size()), at);
    };
    auto addAscii = [&](uint16_t tag, const std::string& text) {
        if (text.empty())
            return;
        // The count includes the terminating NUL, so up to three characters fit inline. Empty text
        // adds no entry.
        const uint32_t n = uint32_t(text.size() + 1);
        if (n <= 4) {
            uint32_t v = 0;
            std::memcpy(&v, text.c_str(), n);
            add(tag, kTagTypeAscii, n, v);
            return;
        }
        const uint32_t at = pos();
        stream.WriteAll(text.c_str(), n);
        add(tag, kTagTypeAscii, n, at);
    };
    // A rational is eight bytes and so always goes out of line, at an even offset.
    auto addRational = [&](uint16_t tag, uint32_t num, uint32_t den) {
        align();
        const uint32_t at = pos();
        stream.WriteU32LE(num);
        stream.WriteU32LE(den);
        add(tag, kTagTypeRational, 1, at);
    };
    add(tgImageWidth, kTagTypeLong, 1, uint32_t(width));
    add(tgImageLength, kTagTypeLong, 1, uint32_t(height));
    // One-sample data gets a single BitsPerSample value; otherwise there is one 8 per stored
    // sample, for example {8,8} for gray with alpha.
    if ((bilevelOut || grayOut || photometric == pPalette) && !alphaOut)
        addShorts(tgBitsPerSample, {uint16_t(bits)});
    else
        addShorts(tgBitsPerSample, std::vector<uint16_t>(size_t(stored), 8));
    add(tgCompression, kTagTypeShort, 1, compressionTag);
    add(tgPhotometric, kTagTypeShort, 1, uint32_t(photometricTag));
    addAscii(tgDocumentName, params.TiffDocumentName);
    addAscii(tgImageDescription, params.TiffImageDescription);
    add(tgStripOffsets, kTagTypeLong, 1, uint32_t(stripPos - start));
    add(tgSamplesPerPixel, kTagTypeShort, 1, uint32_t(stored));
    // The whole image is one strip, so RowsPerStrip equals the height.
    add(tgRowsPerStrip, kTagTypeLong, 1, uint32_t(height));
    add(tgStripByteCounts, kTagTypeLong, 1, uint32_t(stripLength));
    if (predictor)
        add(tgPredictor, kTagTypeShort, 1, 2);
    if (alphaOut)
        add(tgExtraSamples, kTagTypeShort, 1, kUnassociatedAlpha);
    // A missing or zero dpi falls back to ScreenDpi.
    const int32_t dpiX = params.DpiX > 0 ? params.DpiX : ScreenDpi();
    const int32_t dpiY = params.DpiY > 0 ? params.DpiY : ScreenDpi();
    addRational(tgXResolution, uint32_t(dpiX), 1);
    addRational(tgYResolution, uint32_t(dpiY), 1);
    addAscii(tgPageName, params.TiffPageName);
    // Positions are stored with denominator 10000 and negative values clamped to 0; 1.25 becomes
    // 12500/10000.
    addRational(tgXPosition, uint32_t(std::max<long>(0, std::lround(params.TiffXPos * 10000.0))), 10000);
    addRational(tgYPosition, uint32_t(std::max<long>(0, std::lround(params.TiffYPos * 10000.0))), 10000);
    if (compressionTag == cCcittT4)
        add(tgT4Options, kTagTypeLong, 1, t4);
    // In TIFF, 2 means inches, matching the dpi values above.
    add(tgResolutionUnit, kTagTypeShort, 1, 2);
    // Page number and page count go inline as two shorts and are written only when either is
    // non-zero.
    if (params.TiffPageNumber != 0 || params.TiffPageCount != 0)
        add(tgPageNumber, kTagTypeShort, 2,
            uint32_t(uint16_t(params.TiffPageNumber)) | (uint32_t(uint16_t(params.TiffPageCount)) << 16));
    if (photometric == pPalette && !bilevelOut) {
        std::vector<uint16_t> map;
        // The colour map lists all reds, then all greens, then all blues, each scaled by 257 so
        // that 255 maps to 65535.
        for (int c = 0; c < 3; ++c)
            for (const TRGB& e : palette)
                map.push_back(uint16_t((c == 0 ? e.r : c == 1 ? e.g : e.b) * 257));
        addShorts(tgColorMap, map);
        params.ColorMap = palette;
        params.ColorMapCount = int32_t(palette.size());
    }
    // Colour profile and metadata blocks; values of 4 bytes or less stand in
    // the entry itself.
    auto addBytes = [&](uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& bytes) {
        // Empty blocks and blocks over UINT32_MAX/2 bytes are skipped. Blocks of up to four bytes
        // are read back little-endian so that their bytes keep file order in the entry.
        if (bytes.empty() || bytes.size() > UINT32_MAX / 2)
            return;
        if (bytes.size() <= 4) {
            uint8_t v[4] = {};
            std::memcpy(v, bytes.data(), bytes.size());
            add(tag, uint16_t(type), count, LoadU32LE(v));
            return;
        }
        align();
        const uint32_t at = pos();
        stream.WriteAll(bytes.data(), bytes.size());
        add(tag, uint16_t(type), count, at);
    };
    constexpr uint16_t kTypeByte = 1, kTypeUndefined = 7, kTypeLong = 4;
    const TProfileSpace profileFits = grayOut ? TProfileSpace::Gray : TProfileSpace::Rgb;
    // The profile is kept only when its colour space matches the output: gray for gray, RGB for
    // every other non-bilevel case. Bilevel output never gets one.
    if (!bilevelOut && !params.IccProfile.empty() && CheckIccProfile(params.IccProfile) == profileFits)
        addBytes(kTagIccProfile, kTypeUndefined, uint32_t(params.IccProfile.size()), params.IccProfile);
    addBytes(kTagXmp, kTypeByte, uint32_t(params.XmpPacket.size()), params.XmpPacket);
    addBytes(kTagIptc, kTypeUndefined, uint32_t(params.IptcRaw.size()), params.IptcRaw);
    TExifDirectories exif;
    // Descriptive tags from the main EXIF directory are copied unless an entry with that tag
    // already exists. The sub-directories are laid out for the position they are written at, and
    // their offsets become the Exif and GPS pointer entries.
    if (!params.ExifRaw.empty() && ReadExifDirectories(params.ExifRaw.data(), params.ExifRaw.size(), exif)) {
        for (const TTiffField& f : exif.Main) {
            const bool taken = std::any_of(entries.begin(), entries.end(), [&](const OutEntry& e) { return e.tag == f.Tag; });
            if (IsDescriptiveTag(f.Tag) && !taken)
                addBytes(f.Tag, f.Type, f.Count, f.Value);
        }
        align();
        uint32_t exifAt = 0, gpsAt = 0;
        const std::vector<uint8_t> sub = LayOutSubDirectories(exif, pos(), exifAt, gpsAt);
        stream.WriteAll(sub.data(), sub.size());
        if (exifAt)
            add(kTagExifIfd, kTypeLong, 1, exifAt);
        if (gpsAt)
            add(kTagGpsIfd, kTypeLong, 1, gpsAt);
    }
    // Readers expect the entries in ascending tag order.
    std::stable_sort(entries.begin(), entries.end(), [](const OutEntry& a, const OutEntry& b) { return a.tag < b.tag; });
    align();
    const uint32_t ifd = pos();
    stream.WriteU16LE(uint16_t(entries.size()));
    for (const OutEntry& e : entries) {
        stream.WriteU16LE(e.tag);
        stream.WriteU16LE(e.type);
        stream.WriteU32LE(e.count);
        // A single short occupies the first two bytes of the value field, so any higher bits are
        // masked off.
        if (e.type == kTagTypeShort && e.count == 1)
            stream.WriteU32LE(e.value & 0xFFFF);
        else
            stream.WriteU32LE(e.value);
    }
    // A next-directory offset of zero ends the chain after this one directory.
    stream.WriteU32LE(0);
    const int64_t end = stream.Position();
    // Patches the header's directory offset, then seeks back so the stream is left after the whole
    // TIFF.
    stream.Seek(start + 4);
    stream.WriteU32LE(ifd);
    stream.Seek(end);
    if (stream.Failed()) {
        progress.Fail("write error");
        return 0;
    }
    Report(progress, 100);
    return 1;
}

} // namespace vt
