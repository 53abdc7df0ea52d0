/*
 * Reads and writes Targa images. IsTga checks the 18-byte header without moving the stream.
 * ReadTga first reads the optional footer and extension area into the Tga fields of TImageParams,
 * then reads the header, identification field, colour map and rows, which may be plain or
 * run-length packed. It converts them into a Rgb24 or Bilevel1 bitmap, plus an alpha mask when the
 * pixels carry opacity. WriteTga picks a depth from the mask and the sample layout in params, and
 * writes the header and map. It then writes the rows, top row first, run-length packed by
 * EncodeRow when params.TgaCompressed is set, and ends with an extension area and footer that
 * ReadTga can read back.
 */
#include "tga.h"

#include "imageio/bytes.h"

#include "quantizer/bilevel.h"
#include "quantizer/quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vt {

namespace {

// Fixed sizes of header, footer and extension area; the bounds checks in ReadTga and the output
// layout in WriteTga both depend on them.
constexpr size_t kHeaderSize = 18;
constexpr size_t kFooterSize = 26;
constexpr size_t kExtensionSize = 495;
// The footer comparison uses sizeof, all 18 bytes, so the trailing zero must match as well.
constexpr char kSignature[18] = "TRUEVISION-XFILE."; // with its zero byte
constexpr int64_t kUnixEpochDay = 25569;            // 1970-01-01 in days since 1899-12-30
constexpr uint8_t kTopToBottom = 0x20;
constexpr uint8_t kRightToLeft = 0x10;
constexpr size_t kReadBuffer = 8192;
// Used only to bound how many pixels the remaining compressed bytes could expand to.
constexpr uint64_t kMaxRunPixels = 128; // pixels of one run-length packet


// Types 9 to 11 are the run-length forms of 1 to 3; ReadTga tests type >= 9 for compression, 1 or
// 9 for colour-mapped and 3 or 11 for gray.
bool AcceptedType(int t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool AcceptedDepth(int d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// Civil date <-> days since 1970-01-01 (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counting years from March puts the leap day last. Trace for 1970-01-01: y becomes 1969, era
    // 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floors the division for negative years, so each era spans exactly 400 years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil; ReadExtension converts a date there and back to reject days that do
// not exist in their month.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Stops at the first zero byte or after n bytes, whichever comes first, so a field with no
// terminator is still bounded.
std::string FixedText(const uint8_t* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Field offsets inside the area: author at 2, date and time at 367 (six 16-bit values), image name
// at 379, key colour at 471, aspect ratio at 474 and gamma at 478. Each Bytes(41) call also
// advances past its field. Any field that is rejected keeps the default ReadTga set.
void ReadExtension(const uint8_t* e, TImageParams& params)
{
    TByteReader area(e, kExtensionSize);
    area.Seek(2);
    params.TgaAuthor = FixedText(area.Bytes(41), 41);
    area.Seek(367);
    const unsigned month = area.U16LE(), day = area.U16LE(), year = area.U16LE();
    const unsigned hour = area.U16LE(), minute = area.U16LE(), second = area.U16LE();
    // Fields out of range leave TgaDate at the current date set by ReadTga.
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1 && year < 2500 && hour < 24 && minute < 60 &&
        second < 60) {
        // A day past the end of its month (31 February) is not a date.
        int64_t cy;
        unsigned cm, cd;
        const int64_t days = DaysFromCivil(year, month, day);
        CivilFromDays(days, cy, cm, cd);
        // Example: 31 February converts to a day count that reads back as 3 March, so the month
        // check fails and the date is ignored.
        if (cm == month && cd == day)
            params.TgaDate = double(days + kUnixEpochDay) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    }
    params.TgaImageName = FixedText(area.Bytes(41), 41);
    area.Seek(471);
    const uint8_t* key = area.Bytes(3);
    params.TgaBackground = MakeRGB(key[0], key[1], key[2]);
    const uint16_t an = area.U16LE(), ad = area.U16LE(), gn = area.U16LE(), gd = area.U16LE();
    // A zero numerator or denominator keeps the default of 1.0 for aspect ratio and 2.2 for gamma.
    if (an != 0 && ad != 0)
        params.TgaAspectRatio = double(an) / ad;
    if (gn != 0 && gd != 0)
        params.TgaGamma = double(gn) / gd;
}

// Sequential reader through a buffer, so per-pixel reads do not cost a
// stream call each.
class BufferedSource {
public:
    // Holds only a reference, so the stream must outlive the reader.
    explicit BufferedSource(TStream& s) : stream_(s) {}
    // Returns false when the stream runs out before n bytes; bytes already copied stay in out, and
    // the caller treats the data as ended.
    bool Get(uint8_t* out, size_t n)
    {
        while (n > 0) {
            if (pos_ == len_) {
                // Refills only when every buffered byte has been taken, so reads keep the stream's
                // order.
                len_ = stream_.Read(buf_, sizeof buf_);
                pos_ = 0;
                if (len_ == 0)
                    return false;
            }
            const size_t k = std::min(n, len_ - pos_);
            std::memcpy(out, buf_ + pos_, k);
            pos_ += k;
            out += k;
            n -= k;
        }
        return true;
    }
    // Bytes not yet taken, in the buffer and in the stream.
    uint64_t Remaining() const { return uint64_t(stream_.Remaining()) + (len_ - pos_); }

private:
    TStream& stream_;
    uint8_t buf_[kReadBuffer];
    size_t pos_ = 0, len_ = 0;
};

// 5-bit channels widen by repeating their high bits, so 31 becomes 255.
uint8_t Widen5(unsigned v) { return uint8_t((v & 31) << 3 | (v & 31) >> 2); }

// Splits the value into three 5-bit fields, high to low, each widened to 8 bits. Bit 15 is dropped
// by Widen5's mask. Example for Widen5: 16 becomes 128 | 4 = 132.
TRGB From16(uint16_t v) { return MakeRGB(Widen5(v >> 10), Widen5(v >> 5), Widen5(v)); }

// True when every pixel is a gray level.
bool IsGray(const TImageBitmap& b)
{
    // A Bilevel1 bitmap counts as gray; any format other than Rgb24 or Bilevel1 does not.
    if (b.PixelFormat() != TPixelFormat::Rgb24)
        return b.PixelFormat() == TPixelFormat::Bilevel1;
    for (int32_t y = 0; y < b.Height(); ++y) {
        const uint8_t* p = b.ScanLine(y);
        for (int32_t x = 0; x < b.Width(); ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2])
                return false;
    }
    return true;
}

} // namespace

bool IsTga(TStream& stream)
{
    // Restores the starting position whether or not the read succeeded, so a later reader starts
    // at the same byte.
    const int64_t start = stream.Position();
    uint8_t h[kHeaderSize];
    const bool got = stream.ReadExact(h, sizeof h);
    stream.Seek(start);
    if (!got || !AcceptedType(h[2]) || !AcceptedDepth(h[16]))
        return false;
    // "P2".."P6" followed by white space or a comment is a PGM/PPM file.
    const bool pnm = h[0] == 'P' && h[1] >= '2' && h[1] <= '6' && (h[2] == ' ' || h[2] == '#' || h[2] == '\n');
    // Example: a PGM file starting "P5" and a newline has byte 10 where the type goes, and 10 is
    // an accepted type, so the depth byte alone might let it pass.
    return !pnm;
}

void ReadTga(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool maskOff, TImageMask& mask, bool preview,
             ProgressRecord& progress)
{
    // Every offset is taken relative to start, so an image embedded in a larger stream reads the
    // same.
    const int64_t start = stream.Position();
    const int64_t size = stream.Size() - start;

    // Defaults the extension area overwrites; they stay when the file has no footer or the
    // extension is rejected.
    params.TgaAuthor.clear();
    params.TgaImageName.clear();
    params.TgaDate = TodayAsDateTime();
    params.TgaBackground = TRGB{};
    params.TgaAspectRatio = 1.0;
    params.TgaGamma = 2.2;
    if (size >= int64_t(kHeaderSize + kFooterSize)) {
        uint8_t f[kFooterSize];
        if (stream.Seek(start + size - int64_t(kFooterSize)) && stream.ReadExact(f, sizeof f) &&
            std::memcmp(f + 8, kSignature, sizeof kSignature) == 0) {
            // The extension offset sits in the footer's first four bytes, and the signature at
            // byte 8.
            const uint32_t offset = LoadU32LE(f);
            uint8_t e[kExtensionSize];
            // The offset must leave room for the whole extension before the footer. Example: with
            // size 1000, the offset may be at most 1000 - 521 = 479.
            if (offset >= kHeaderSize && int64_t(offset) <= size - int64_t(kExtensionSize + kFooterSize) &&
                stream.Seek(start + offset) && stream.ReadExact(e, sizeof e))
                ReadExtension(e, params);
        }
    }

    // The footer search moved the stream, so reading starts again at the header.
    stream.Seek(start);
    uint8_t h[kHeaderSize];
    // A colour map type above 1 is rejected along with unknown types and depths.
    if (!stream.ReadExact(h, sizeof h) || !AcceptedType(h[2]) || !AcceptedDepth(h[16]) || h[1] > 1) {
        progress.Fail("not a Targa file (unknown image type or pixel depth)");
        return;
    }
    TByteReader header(h, sizeof h);
    const int idLength = header.U8(), mapType = header.U8(), type = header.U8();
    const int mapFirst = header.U16LE(), mapLength = header.U16LE(), mapEntryBits = header.U8();
    params.TgaXPos = header.U16LE();
    params.TgaYPos = header.U16LE();
    const int32_t width = header.U16LE(), height = header.U16LE();
    const int depth = header.U8();
    const uint8_t descriptor = header.U8();

    BufferedSource src(stream);
    // 256 bytes hold any idLength, since it comes from one header byte.
    uint8_t id[256];
    if (!src.Get(id, size_t(idLength))) {
        progress.Fail("the file ends inside the identification field");
        return;
    }
    params.TgaDescriptor = FixedText(id, size_t(idLength));

    // Working palette: a 3-3-2 colour cube under whatever the file's map sets.
    std::vector<TRGB> palette(std::max(256, mapFirst + mapLength));
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = MakeRGB(uint8_t((i >> 5) * 32 + 28), uint8_t(((i >> 2) & 7) * 32 + 28),
                                     uint8_t((i & 3) * 64 + 60));
    params.FreeColorMap();
    params.TgaGrayLevel = false;
    const bool gray = type == 3 || type == 11;
    if (mapType == 1) {
        // Bits are rounded up to whole bytes: 15 or 16 bits take 2 bytes, 24 take 3 and 32 take 4.
        // Zero bits or more than 32 fail.
        const size_t entryBytes = (size_t(mapEntryBits) + 7) / 8;
        if (entryBytes == 0 || entryBytes > 4) {
            progress.Fail("invalid colour map entry size " + std::to_string(mapEntryBits));
            return;
        }
        std::vector<uint8_t> raw(entryBytes * size_t(mapLength));
        if (!src.Get(raw.data(), raw.size())) {
            progress.Fail("the file ends inside the colour map");
            return;
        }
        for (int i = 0; i < mapLength; ++i) {
            const uint8_t* p = raw.data() + size_t(i) * entryBytes;
            TRGB c;
            // One- and two-byte entries are decoded as 5-bit channels; three- and four-byte
            // entries use their first three bytes, so a fourth byte is ignored.
            if (entryBytes <= 2)
                c = From16(entryBytes == 2 ? LoadU16LE(p) : p[0]);
            else
                c = TRGB{p[0], p[1], p[2]};
            palette[size_t(mapFirst + i)] = c;
        }
        // Copies mapLength entries starting at palette index 0, capped by the palette size.
        params.ColorMap.assign(palette.begin(), palette.begin() + std::min<size_t>(size_t(mapLength), palette.size()));
        params.ColorMapCount = int32_t(params.ColorMap.size());
    }
    // Gray images use a ramp even when they carry an unused colour map.
    if ((mapType != 1 || gray) && depth == 8) {
        for (int i = 0; i < 256; ++i)
            palette[size_t(i)] = MakeRGB(uint8_t(i), uint8_t(i), uint8_t(i));
        params.TgaGrayLevel = true;
    } else if (mapType != 1 && depth == 1) {
        palette[0] = MakeRGB(0, 0, 0);
        palette[1] = MakeRGB(255, 255, 255);
    }
    params.TgaCompressed = type >= 9;
    // An 8-bit image mapped to black and white only reads as a 1-bit
    // picture, and a map of at most 16 entries reports 4 bits: the forms our
    // writer gives such pictures.
    const bool mappedType = type == 1 || type == 9;
    const bool blackWhite = mappedType && mapType == 1 && depth == 8 && mapFirst == 0 && mapLength == 2 &&
                            palette[0] == MakeRGB(0, 0, 0) && palette[1] == MakeRGB(255, 255, 255);
    params.Width = width;
    params.Height = height;
    params.DpiX = params.DpiY = ScreenDpi();
    switch (depth) {
    case 1: params.BitsPerSample = 1; params.SamplesPerPixel = 1; break;
    case 4: params.BitsPerSample = 4; params.SamplesPerPixel = 1; break;
    case 8:
        // Example: mapFirst 0 with mapLength 16 reports 4 bits, while mapLength 17 reports 8 bits.
        params.BitsPerSample = blackWhite ? 1 : mappedType && mapType == 1 && mapFirst + mapLength <= 16 ? 4 : 8;
        params.SamplesPerPixel = 1;
        break;
    case 16:
        // 16-bit gray is reported as two 8-bit samples, gray and alpha; 16-bit colour as three
        // 5-bit samples.
        params.BitsPerSample = gray ? 8 : 5;
        params.SamplesPerPixel = gray ? 2 : 3;
        break;
    case 24: params.BitsPerSample = 8; params.SamplesPerPixel = 3; break;
    default: params.BitsPerSample = 8; params.SamplesPerPixel = 4; break;
    }
    // A preview returns with only params filled; no pixel data are read and nothing is allocated.
    if (preview)
        return;

    const bool mapped = type == 1 || type == 9;
    // Run-length decoding below handles only whole-byte pixels.
    if ((depth == 1 || depth == 4) && params.TgaCompressed) {
        progress.Fail("run-length packets of " + std::to_string(depth) + "-bit pixels are not supported");
        return;
    }
    // Rejects 4-bit pixels without a map, 16-bit mapped pixels with no map, and mapped 24- or
    // 32-bit pixels.
    if ((depth == 4 && !mapped) || (depth == 16 && mapped && mapType != 1) || (depth >= 24 && mapped)) {
        progress.Fail("unsupported combination of image type " + std::to_string(type) + " and depth " +
                      std::to_string(depth));
        return;
    }
    // Plain rows take exactly their bytes; a run-length packet of a header
    // byte and one pixel gives at most 128 pixels.
    const uint64_t pixelSize = std::max(uint64_t(depth) / 8, uint64_t(1));
    const uint64_t storedRow = depth == 1 ? (uint64_t(width) + 7) / 8 : depth == 4 ? (uint64_t(width) + 1) / 2
                                                                                    : pixelSize * uint64_t(width);
    // Each packet costs at least a header byte and one pixel and yields at most 128 pixels.
    // Example: 24-bit pixels with 1000 bytes left give 1000 / 4 * 128 + 1 = 32001.
    const uint64_t mostPixels = params.TgaCompressed ? src.Remaining() / (1 + pixelSize) * kMaxRunPixels + 1
                                                     : PixelsInRows(src.Remaining(), storedRow, uint64_t(width));
    // Stops without allocating when AllowData refuses the dimensions against that bound.
    if (!progress.AllowData(width, height, mostPixels))
        return;
    const bool bilevel = depth == 1 || blackWhite;
    if (!bitmap.Allocate(width, height, bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        progress.Fail("out of memory");
        return;
    }
    // 16-bit gray pixels are a gray byte followed by an alpha byte, whatever
    // the descriptor's count of alpha bits says (some writers leave it 0);
    // the fourth byte of 32-bit pixels is alpha only when the count says so.
    const bool grayAlpha = gray && depth == 16;
    // maskOff suppresses the mask even when the pixels carry alpha.
    const bool alpha = ((depth == 32 && (descriptor & 8)) || grayAlpha) && !maskOff;
    // The mask starts at 255, the value WriteTga treats as opaque.
    if (alpha && !mask.Allocate(width, height, 255)) {
        progress.Fail("out of memory");
        return;
    }

    // Bit 5 puts the top row first; bit 4 stores each row right to left.
    const bool topFirst = descriptor & kTopToBottom;
    const bool mirrored = descriptor & kRightToLeft;
    // Exactly one of pixelBytes and packedRow is nonzero: pixelBytes for depths of 8 and up,
    // packedRow for 1 and 4 bits. raw is sized by whichever applies.
    const size_t pixelBytes = depth >= 8 ? size_t(depth) / 8 : 0;
    const size_t packedRow = depth == 1 ? (size_t(width) + 7) / 8 : depth == 4 ? (size_t(width) + 1) / 2 : 0;
    std::vector<uint8_t> raw(std::max(pixelBytes * size_t(width), packedRow));
    // Holds the repeated pixel of the current run, up to 4 bytes.
    uint8_t packet[4] = {};
    // Both counters survive from one row to the next, because a packet can end in the following
    // row.
    int repeat = 0, literal = 0; // pixels left in the current run-length packet

    progress.SetRows(height);
    for (int32_t i = 0; i < height; ++i) {
        if (!progress.Row(i))
            return;
        bool ok = true;
        if (!params.TgaCompressed) {
            ok = src.Get(raw.data(), packedRow ? packedRow : pixelBytes * size_t(width));
        } else {
            // Packets may run on into the next row.
            for (int32_t x = 0; x < width && ok; ++x) {
                uint8_t* p = raw.data() + size_t(x) * pixelBytes;
                if (repeat == 0 && literal == 0) {
                    uint8_t hb;
                    ok = src.Get(&hb, 1);
                    if (!ok)
                        break;
                    // Example: 0x83 repeats the next pixel 4 times, and 0x02 introduces 3 literal
                    // pixels.
                    if (hb & 0x80) {
                        repeat = (hb & 0x7F) + 1;
                        ok = src.Get(packet, pixelBytes);
                    } else {
                        literal = hb + 1;
                    }
                }
                if (repeat > 0) {
                    std::memcpy(p, packet, pixelBytes);
                    --repeat;
                } else if (ok) {
                    ok = src.Get(p, pixelBytes);
                    --literal;
                }
            }
        }
        if (!ok) {
            progress.Fail("the Targa data end after " + std::to_string(i) + " of " + std::to_string(height) + " rows");
            return;
        }
        // Without the top-first bit, rows are stored bottom up: i = 0 fills the last row.
        const int32_t y = topFirst ? i : height - 1 - i;
        uint8_t* dst = bitmap.ScanLine(y);
        uint8_t* m = alpha ? mask.ScanLine(y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t tx = mirrored ? width - 1 - x : x;
            if (bilevel) {
                // Depth 1 takes bits most significant first; the 8-bit black-and-white form treats
                // index 1 as white. Only set bits are written, so clear bits keep what Allocate
                // left.
                if (depth == 1 ? (raw[size_t(x) >> 3] >> (7 - (x & 7))) & 1 : raw[size_t(x)] == 1)
                    dst[tx >> 3] |= uint8_t(0x80 >> (tx & 7));
                continue;
            }
            TRGB c;
            const uint8_t* p = raw.data() + size_t(x) * pixelBytes;
            switch (depth) {
            // Even x uses the high nibble and odd x the low one.
            case 4: c = palette[(x & 1) ? raw[size_t(x) / 2] & 15 : raw[size_t(x) / 2] >> 4]; break;
            case 8: c = palette[p[0]]; break;
            case 16:
                if (grayAlpha) {
                    c = MakeRGB(p[0], p[0], p[0]);
                    if (m)
                        m[tx] = p[1];
                } else {
                    // A mapped 16-bit index beyond the palette gives a default-constructed colour.
                    c = !mapped ? From16(LoadU16LE(p)) : LoadU16LE(p) < palette.size() ? palette[LoadU16LE(p)] : TRGB{};
                }
                break;
            default:
                // 24- and 32-bit pixels use their first three bytes; the fourth goes to the mask
                // when alpha is enabled.
                c = TRGB{p[0], p[1], p[2]};
                if (m)
                    m[tx] = p[3];
                break;
            }
            uint8_t* d = dst + 3 * size_t(tx);
            // The bitmap row is filled in blue, green, red order.
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
        }
    }
}

namespace {

// Run-length packets of one row of |count| pixels of |size| bytes.
void EncodeRow(const uint8_t* p, size_t count, size_t size, std::vector<uint8_t>& out)
{
    // Greedy encoder. A run of 2 to 128 equal pixels becomes one repeat packet. A literal packet
    // stops just before two equal pixels, so that pair can start a run. Example: A A A B C C
    // becomes 0x82 A, 0x00 B, 0x81 C.
    auto same = [&](size_t a, size_t b) { return std::memcmp(p + a * size, p + b * size, size) == 0; };
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run))
            ++run;
        if (run >= 2) {
            out.push_back(uint8_t(0x80 + run - 1));
            out.insert(out.end(), p + i * size, p + (i + 1) * size);
            i += run;
            continue;
        }
        size_t n = 1;
        while (i + n < count && n < 128 && !(i + n + 1 < count && same(i + n, i + n + 1)))
            ++n;
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), p + i * size, p + (i + n) * size);
        i += n;
    }
}

} // namespace

// Public entry to the same encoder WriteTga uses; packets never cross the given row.
void EncodeTgaRow(const uint8_t* pixels, size_t count, size_t pixelSize, std::vector<uint8_t>& out)
{
    EncodeRow(pixels, count, pixelSize, out);
}

void WriteTga(TStream& stream, TImageBitmap& bitmap, TImageParams& params, const TImageMask* mask,
              ProgressRecord& progress)
{
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24 && bitmap.PixelFormat() != TPixelFormat::Bilevel1) {
        progress.Fail("only 24-bit and 1-bit images can be written as Targa");
        return;
    }
    if (bitmap.Empty()) {
        progress.Fail("there is no image to save");
        return;
    }
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    // Width and height are stored as 16-bit header fields.
    if (width > 0xFFFF || height > 0xFFFF) {
        progress.Fail("the image is too large for a Targa file");
        return;
    }
    // A mask whose size differs from the bitmap is ignored, as if absent.
    const bool hasMask = mask && !mask->Empty() && mask->Width() == width && mask->Height() == height;
    bool transparent = false;
    // Stops at the first row holding a value other than 255; a mask that is fully opaque adds no
    // alpha.
    for (int32_t y = 0; hasMask && y < height && !transparent; ++y) {
        const uint8_t* m = mask->ScanLine(y);
        transparent = std::any_of(m, m + width, [](uint8_t a) { return a != 255; });
    }

    // 1-bit and 4-bit pictures are stored as 8-bit colour-mapped images with
    // a map of 2 or 16 entries: few readers accept Targa pixels narrower than
    // a byte. Older files of those depths still read.
    int depth = 24;
    int mapEntries = 0;
    // Transparency needs opacity in the pixels (the colour map holds none
    // for most readers): gray with alpha as 16-bit gray pixels, anything
    // else as 32-bit ones.
    if (transparent)
        depth = params.SamplesPerPixel == 2 && IsGray(bitmap) ? 16 : 32;
    else if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1)
        depth = 8, mapEntries = 2;
    else if (params.SamplesPerPixel == 1 && params.BitsPerSample == 4)
        depth = 8, mapEntries = 16;
    else if (params.SamplesPerPixel == 1 && params.BitsPerSample == 8)
        depth = 8, mapEntries = 256;
    // 32-bit output is always written unpacked, and this also clears the caller's
    // params.TgaCompressed.
    if (depth == 32)
        params.TgaCompressed = false;
    const bool grayAlphaOut = depth == 16;
    // Gray 8-bit output writes each pixel as the gray of its quantized colour, with no map in the
    // file.
    const bool grayOut = mapEntries == 256 && params.TgaGrayLevel;

    TImageBitmap scratch;
    const TImageBitmap* src = &bitmap;
    std::vector<TRGB> palette;
    std::unique_ptr<TColorQuantizer> quantizer;
    if (mapEntries == 2) {
        TRGB two[2];
        src = MakeBilevel(bitmap, scratch, two);
        palette.assign(two, two + 2);
    } else {
        src = AsRgb24(bitmap, scratch);
    }
    if (!src) {
        progress.Fail("out of memory");
        return;
    }
    // The quantizer is built over the Rgb24 source, allowing up to mapEntries colours, and palette
    // is then used as the colour map.
    if (mapEntries > 2)
        quantizer = std::make_unique<TColorQuantizer>(*src, mapEntries, palette);
    if (mapEntries > 0) {
        params.ColorMap = palette;
        params.ColorMapCount = int32_t(palette.size());
    }

    const int64_t start = stream.Position();
    // Cut to 254 bytes so the length byte, which counts the trailing zero added below, fits in one
    // byte.
    std::string descriptor = params.TgaDescriptor.substr(0, 254);
    std::vector<uint8_t> head(kHeaderSize, 0);
    head[0] = uint8_t(descriptor.size() + 1);
    const bool compressed = params.TgaCompressed;
    const bool withMap = mapEntries > 0 && !grayOut;
    if (grayOut || grayAlphaOut)
        head[2] = compressed ? 11 : 3;
    else if (withMap)
        head[2] = compressed ? 9 : 1;
    else
        head[2] = compressed ? 10 : 2;
    if (withMap) {
        head[1] = 1;
        // The map's first index stays 0; its length goes at offset 5 and each entry is 24 bits.
        StoreU16LE(head.data() + 5, uint16_t(palette.size()));
        head[7] = 24;
    }
    StoreU16LE(head.data() + 8, uint16_t(params.TgaXPos));
    StoreU16LE(head.data() + 10, uint16_t(params.TgaYPos));
    StoreU16LE(head.data() + 12, uint16_t(width));
    StoreU16LE(head.data() + 14, uint16_t(height));
    head[16] = uint8_t(depth);
    // Rows are written top first, so the top-to-bottom bit is always set; 8 alpha bits are
    // declared for 32-bit and gray-with-alpha output.
    head[17] = uint8_t(kTopToBottom | (depth == 32 || grayAlphaOut ? 8 : 0));
    head.insert(head.end(), descriptor.begin(), descriptor.end());
    head.push_back(0);
    if (withMap)
        for (const TRGB& c : palette) {
            // Map entries are stored blue, green, red.
            head.push_back(c.b);
            head.push_back(c.g);
            head.push_back(c.r);
        }
    if (!stream.WriteAll(head.data(), head.size())) {
        progress.Fail("write error");
        return;
    }

    std::vector<uint8_t> grayOf;
    if (grayOut)
        for (const TRGB& c : palette)
            grayOf.push_back(uint8_t((21 * c.r + 71 * c.g + 8 * c.b) / 100));
    const size_t pixelBytes = size_t(depth) / 8;
    // Sized for 4 bytes per pixel, the widest output depth.
    std::vector<uint8_t> row(size_t(width) * 4), out;
    progress.SetRows(height);
    for (int32_t y = 0; y < height; ++y) {
        if (!progress.Row(y))
            return;
        const uint8_t* s = src->ScanLine(y);
        size_t rowLen = size_t(width) * pixelBytes;
        switch (depth) {
        case 8:
            for (int32_t x = 0; x < width; ++x) {
                if (mapEntries == 2) {
                    // Mapped bilevel pixels take their bit, most significant first, as the index 0
                    // or 1.
                    row[size_t(x)] = uint8_t((s[x >> 3] >> (7 - (x & 7))) & 1);
                    continue;
                }
                const int i = quantizer->ColorIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]});
                row[size_t(x)] = grayOut ? grayOf[size_t(i)] : uint8_t(i);
            }
            break;
        case 24: std::memcpy(row.data(), s, rowLen); break;
        case 16: {
            // Depths 16 and 32 only occur when the mask exists and holds transparency. For 16-bit
            // gray, the first byte of each Rgb24 pixel serves as the gray level.
            const uint8_t* m = mask->ScanLine(y);
            for (int32_t x = 0; x < width; ++x) {
                row[2 * size_t(x)] = s[3 * x];
                row[2 * size_t(x) + 1] = m[x];
            }
            break;
        }
        default: {
            const uint8_t* m = mask->ScanLine(y);
            for (int32_t x = 0; x < width; ++x) {
                std::memcpy(row.data() + 4 * size_t(x), s + 3 * size_t(x), 3);
                row[4 * size_t(x) + 3] = m[x];
            }
            break;
        }
        }
        const uint8_t* data = row.data();
        // Each row is packed on its own, so rowLen becomes the packed size.
        if (compressed) {
            out.clear();
            EncodeRow(row.data(), size_t(width), pixelBytes, out);
            data = out.data();
            rowLen = out.size();
        }
        if (!stream.WriteAll(data, rowLen)) {
            progress.Fail("write error");
            return;
        }
    }

    // Version 2 extension area and footer.
    std::vector<uint8_t> ext(kExtensionSize + kFooterSize, 0);
    uint8_t* e = ext.data();
    StoreU16LE(e, uint16_t(kExtensionSize));
    // At most 40 bytes are copied, so the 41-byte field keeps a zero at its end; the image name
    // below does the same.
    std::memcpy(e + 2, params.TgaAuthor.data(), std::min<size_t>(params.TgaAuthor.size(), 40));
    const double when = params.TgaDate;
    // A date out of this range leaves the date and time fields zero, which ReadExtension rejects
    // as month 0.
    if (std::isfinite(when) && when > 1 && when < 3e6) {
        const int64_t days = int64_t(std::floor(when));
        // Clamping keeps rounding from spilling into the next day. Example: 0.999999 of a day
        // rounds to 86400 seconds, which is clamped to 86399.
        const int64_t seconds = std::clamp<int64_t>(std::llround((when - double(days)) * 86400.0), 0, 86399);
        int64_t yy;
        unsigned mm, dd;
        CivilFromDays(days - kUnixEpochDay, yy, mm, dd);
        StoreU16LE(e + 367, uint16_t(mm));
        StoreU16LE(e + 369, uint16_t(dd));
        StoreU16LE(e + 371, uint16_t(yy));
        StoreU16LE(e + 373, uint16_t(seconds / 3600));
        StoreU16LE(e + 375, uint16_t(seconds / 60 % 60));
        StoreU16LE(e + 377, uint16_t(seconds % 60));
    }
    std::memcpy(e + 379, params.TgaImageName.data(), std::min<size_t>(params.TgaImageName.size(), 40));
    e[471] = params.TgaBackground.r;
    e[472] = params.TgaBackground.g;
    e[473] = params.TgaBackground.b;
    // Stored as a fraction over 10000. Example: 2.2 becomes 22000. Values above 6.5535 clamp to
    // 65535, and non-finite ones become 0, which the reader skips.
    auto ratio = [](double v) { return std::isfinite(v) ? uint32_t(std::clamp(std::trunc(v * 10000), 0.0, 65535.0)) : 0u; };
    StoreU16LE(e + 474, uint16_t(ratio(params.TgaAspectRatio)));
    StoreU16LE(e + 476, uint16_t(10000));
    StoreU16LE(e + 478, uint16_t(ratio(params.TgaGamma)));
    StoreU16LE(e + 480, uint16_t(10000));
    // Measured after the pixel data, relative to start, matching how ReadTga adds start to the
    // offset.
    const int64_t extOffset = stream.Position() - start;
    uint8_t* f = e + kExtensionSize;
    // Bytes 4 to 7 of the footer stay zero, and the signature follows at byte 8, where ReadTga
    // looks for it.
    StoreU32LE(f, uint32_t(extOffset));
    std::memcpy(f + 8, kSignature, sizeof kSignature);
    if (!stream.WriteAll(ext.data(), ext.size()))
        progress.Fail("write error");
}

} // namespace vt
