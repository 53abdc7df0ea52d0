/*
 * Reads and writes classic TIFF images. ReadTiff checks the byte-order header and walks the chain
 * of directories, counting pages and keeping the one at params->TiffImageIndex. A Reader then
 * parses that directory's tags into a Page, fills TImageParams and, in Decode, splits the page
 * into strips or tiles. Each chunk (one per plane) gets a ChunkDecoder that yields raw rows; the
 * predictor is undone, and Converter (Rgb24 plus alpha) or PutBits (bilevel) writes the rows to
 * the bitmap. TiffSource's `big` flag must be set before any multi-byte value is decoded.
 * WriteTiff writes a little-endian file as one strip, then the out-of-line values and one
 * directory, and last patches the header's directory offset.
 */
#include "tiff.h"

#include "ccitt/ccitt.h"
#include "imageio/exif.h"
#include "imageio/numeric.h"
#include "quantizer/quantizer.h"
#include "tiffjpeg.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vt {

namespace {

// Tags.
enum : uint16_t {
    tgImageWidth = 256,
    tgImageLength = 257,
    tgBitsPerSample = 258,
    tgCompression = 259,
    tgPhotometric = 262,
    tgFillOrder = 266,
    tgDocumentName = 269,
    tgImageDescription = 270,
    tgMake = 271,
    tgModel = 272,
    tgStripOffsets = 273,
    tgOrientation = 274,
    tgSamplesPerPixel = 277,
    tgRowsPerStrip = 278,
    tgStripByteCounts = 279,
    tgXResolution = 282,
    tgYResolution = 283,
    tgPlanarConfig = 284,
    tgPageName = 285,
    tgXPosition = 286,
    tgYPosition = 287,
    tgT4Options = 292,
    tgResolutionUnit = 296,
    tgPageNumber = 297,
    tgSoftware = 305,
    tgDateTime = 306,
    tgPredictor = 317,
    tgWhitePoint = 318,
    tgPrimaries = 319,
    tgColorMap = 320,
    tgTileWidth = 322,
    tgTileLength = 323,
    tgTileOffsets = 324,
    tgTileByteCounts = 325,
    tgExtraSamples = 338,
    tgSampleFormat = 339,
    tgJpegTables = 347,
    tgJpegProc = 512,
    tgJpegIfOffset = 513,
    tgJpegIfLength = 514,
    tgYCbCrCoefficients = 529,
    tgYCbCrSubsampling = 530,
    tgYCbCrPositioning = 531,
    tgReferenceBlackWhite = 532,
    tgCopyright = 33432,
    tgExifIfd = 34665,
};

// Compression values.
enum : uint32_t {
    cNone = 1,
    cCcittRle = 2,
    cCcittT4 = 3,
    cCcittT6 = 4,
    cLzw = 5,
    cOldJpeg = 6,
    cJpeg = 7,
    cAdobeDeflate = 8,
    cDeflate = 32946,
    cPackBits = 32773,
};

// Photometric interpretations.
enum : int {
    pWhiteIsZero = 0,
    pBlackIsZero = 1,
    pRgb = 2,
    pPalette = 3,
    pCmyk = 5,
    pYCbCr = 6,
    pCieLab = 8,
};

// Byte size of one value of each TIFF field type, indexed by type code 1 to 12; slot 0 is a
// placeholder, and Bytes rejects type 0 and any code past the table.
constexpr int kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
// Caps the directory walk in ReadTiff, so a very long chain stops after 65536 pages.
constexpr int kMaxPages = 65536;
// At most 64 MiB from the start of the TIFF are handed to the EXIF parser.
constexpr int64_t kExifReadLimit = 64 * 1024 * 1024;
constexpr int kTagTypeShort = 3;
constexpr int kTagTypeLong = 4;
constexpr int kTagTypeRational = 5;
constexpr int kTagTypeAscii = 2;

// The callback is optional; without one, progress is not reported.
void Report(ProgressRecord& progress, int percent)
{
    if (progress.OnProgress)
        progress.OnProgress(progress.Sender, percent);
}

// One 12-byte directory entry as read. `value` keeps the raw four bytes of the value-or-offset
// field in file byte order; TiffSource decodes them later, inline or as an offset.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {};
};

// The stream seen from the TIFF's first byte, in the file's byte order.
class TiffSource {
public:
    // size_ counts the bytes from base to the end of the stream, clamped to 0 when base lies past
    // the end. mem_ is non-null only for a TMemoryStream, which lets View hand out pointers
    // instead of copying.
    TiffSource(TStream& stream, int64_t base)
        : s_(stream), mem_(dynamic_cast<const TMemoryStream*>(&stream)), base_(base),
          size_(std::max<int64_t>(0, stream.Size() - base))
    {
    }

    // True for an "MM" (big-endian) file. ReadTiff sets it right after reading the header, and
    // U16, U32 and Numbers all read it.
    bool big = false;
    int64_t Size() const { return size_; }

    // The bytes at |offset| where they lie when the file is in memory; null
    // otherwise or when they are not all there.
    const uint8_t* View(int64_t offset, size_t count) const
    {
        // offset is checked against size_ before count is compared with size_ - offset, so the sum
        // never overflows. With size 100, offset 96 and count 8, 8 > 4 gives null.
        if (!mem_ || offset < 0 || offset > size_ || int64_t(count) > size_ - offset)
            return nullptr;
        return mem_->data() + base_ + offset;
    }

    bool ReadAt(int64_t offset, void* buffer, size_t count)
    {
        // Offsets are relative to base_, so a TIFF embedded in a larger stream is read from its
        // own first byte.
        if (offset < 0 || offset > size_ || int64_t(count) > size_ - offset)
            return false;
        return s_.Seek(base_ + offset) && s_.ReadExact(buffer, count);
    }
    // Bytes 01 02 give 0x0102 in a big-endian file and 0x0201 in a little-endian one.
    uint16_t U16(const uint8_t* p) const { return big ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8)); }
    uint32_t U32(const uint8_t* p) const
    {
        return big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                   : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    // Raw bytes of an entry's values (inline or at their offset).
    bool Bytes(const Entry& e, std::vector<uint8_t>& out, size_t maxCount = SIZE_MAX)
    {
        out.clear();
        // Unknown field types fail, so kTypeSize is never indexed out of range.
        if (e.type == 0 || e.type >= std::size(kTypeSize))
            return false;
        // maxCount limits how many values are fetched; Ascii passes 65536, and chunk tables pass
        // at most one value per byte of the file.
        const uint64_t count = std::min<uint64_t>(e.count, maxCount);
        const uint64_t bytes = count * uint64_t(kTypeSize[e.type]);
        // A value block larger than the whole file is rejected before the resize, so a bogus count
        // cannot force a huge allocation.
        if (bytes > uint64_t(size_))
            return false;
        out.resize(size_t(bytes));
        if (bytes == 0)
            return true;
        // Whether the values are inline depends on the full count, not the capped one. Three
        // SHORTs (6 bytes) live at an offset even when only the first is wanted.
        if (uint64_t(e.count) * uint64_t(kTypeSize[e.type]) <= 4) {
            std::memcpy(out.data(), e.value, size_t(bytes));
            return true;
        }
        // The value field holds the offset, read in the file's byte order.
        return ReadAt(U32(e.value), out.data(), out.size());
    }

    // Numeric values of an entry (rationals as quotients).
    bool Numbers(const Entry& e, std::vector<double>& out, size_t maxCount = SIZE_MAX)
    {
        out.clear();
        std::vector<uint8_t> raw;
        if (!Bytes(e, raw, maxCount))
            return false;
        // n is the number of whole values; for example 16 raw bytes of RATIONAL type give 2
        // values.
        const size_t n = raw.size() / size_t(kTypeSize[e.type]);
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = raw.data() + i * size_t(kTypeSize[e.type]);
            double v = 0;
            switch (e.type) {
            // Types 1, 2 and 7 are read as unsigned bytes, 6 as a signed byte.
            case 1: case 2: case 7: v = p[0]; break;
            case 6: v = int8_t(p[0]); break;
            case 3: v = U16(p); break;
            case 8: v = int16_t(U16(p)); break;
            case 4: v = U32(p); break;
            case 9: v = int32_t(U32(p)); break;
            // A zero denominator gives 0 instead of dividing by zero.
            case 5: { const uint32_t d = U32(p + 4); v = d ? double(U32(p)) / d : 0; break; }
            case 10: { const int32_t d = int32_t(U32(p + 4)); v = d ? double(int32_t(U32(p))) / d : 0; break; }
            // The 32 bits are reinterpreted as a float, not converted numerically.
            case 11: { uint32_t u = U32(p); float f; std::memcpy(&f, &u, 4); v = f; break; }
            case 12: {
                // The 64 bits are put together from two 32-bit halves; the high half comes first
                // in a big-endian file and second in a little-endian one.
                uint64_t u = big ? (uint64_t(U32(p)) << 32) | U32(p + 4) : (uint64_t(U32(p + 4)) << 32) | U32(p);
                std::memcpy(&v, &u, 8);
                break;
            }
            default: break;
            }
            out.push_back(v);
        }
        return true;
    }

    // Returns the text up to the first NUL, reading at most 65536 bytes; a missing or unreadable
    // value gives an empty string.
    std::string Ascii(const Entry& e)
    {
        std::vector<uint8_t> raw;
        if (!Bytes(e, raw, 65536))
            return {};
        std::string s(raw.begin(), raw.end());
        if (const size_t z = s.find('\0'); z != std::string::npos)
            s.resize(z);
        return s;
    }

private:
    TStream& s_;
    const TMemoryStream* mem_;
    int64_t base_;
    int64_t size_;
};

struct Directory {
    std::vector<Entry> entries;
    // Linear search; when a tag is duplicated, the first entry wins.
    const Entry* Find(uint16_t tag) const
    {
        for (const Entry& e : entries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    }
};

bool ReadDirectory(TiffSource& src, int64_t offset, Directory& dir, uint32_t* next)
{
    uint8_t b[4];
    if (!src.ReadAt(offset, b, 2))
        return false;
    const uint16_t n = src.U16(b);
    std::vector<uint8_t> raw(size_t(n) * 12);
    if (!src.ReadAt(offset + 2, raw.data(), raw.size()))
        return false;
    dir.entries.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = raw.data() + i * 12;
        Entry& e = dir.entries[i];
        e.tag = src.U16(p);
        e.type = src.U16(p + 2);
        e.count = src.U32(p + 4);
        std::memcpy(e.value, p + 8, 4);
    }
    if (next)
        *next = src.ReadAt(offset + 2 + int64_t(raw.size()), b, 4) ? src.U32(b) : 0;
    return true;
}

// Why page |wanted| (0-based) cannot be had from a file of |count| pages.
std::string NoPageReason(TiffSource& src, const uint8_t header[8], int32_t wanted, int32_t count)
{
    // Pages were found but not enough of them; the message numbers pages from 1. A count of 3 with
    // wanted 5 says "has 3 pages, not a page 6".
    if (count > 0)
        return "the TIFF file has " + std::to_string(count) + (count == 1 ? " page" : " pages") + ", not a page " +
               std::to_string(wanted + 1);
    // With no page found, the header explains why: BigTIFF (43), a foreign version number, or a
    // bad first offset.
    const uint16_t version = src.U16(header + 2);
    if (version == 43)
        return "the TIFF file is a BigTIFF file (64-bit offsets), which is not supported";
    if (version != 42)
        return "the TIFF file has an unknown version number " + std::to_string(version);
    const uint32_t first = src.U32(header + 4);
    // Offset 0, or an offset whose 2-byte entry count lies past the end, means the directory is
    // outside the file. Otherwise its entries run past the end.
    if (first == 0 || int64_t(first) + 2 > src.Size())
        return "the TIFF file is damaged: its first directory (offset " + std::to_string(first) +
               ") lies outside the " + std::to_string(src.Size()) + "-byte file";
    return "the TIFF file is damaged: its first directory (offset " + std::to_string(first) +
           ") runs past the end of the file";
}

// Everything about one page that decoding needs.
struct Page {
    // Image size in pixels, clamped by SaturateCast from the tag values.
    int64_t width = 0, height = 0;
    int bits = 1;
    int spp = 1;
    uint32_t compression = cNone;
    int photometric = pRgb;
    int fillOrder = 1;
    int orientation = 1;
    // Rows in each strip; ParseTags sets it to the page height when the tag is missing or out of
    // range.
    int64_t rowsPerStrip = 0;
    int planar = 1;
    int predictor = 1;
    // Bit 0 selects two-dimensional coding for T4 fax data, both in FaxDecoder and in FillParams.
    uint32_t t4 = 0;
    // The first ExtraSamples value; 1 and 2 mark an alpha sample (see ParseTags).
    int extra = 0;
    int sampleFormat = 1;
    int64_t tileWidth = 0, tileLength = 0;
    // Chunk file offsets and byte counts, kept as doubles because Numbers returns doubles;
    // ChunkExtent validates them before use.
    std::vector<double> offsets, counts;
    std::vector<TRGB> palette;
    std::vector<uint8_t> jpegTables;
    bool hasJpegProc = false;
    int64_t jifOffset = 0, jifLength = 0;
    // YCbCr subsampling factors; the defaults of 2 apply when the tag is missing.
    int subH = 2, subV = 2;
    // Set when the Software text starts with the string tested in ParseTags; it changes how
    // Converter reduces 16-bit single-sample data.
    bool molli = false;
    // Derived.
    int colorSamples = 1;
    // Index of the alpha sample inside each pixel, or -1 when there is none.
    int alphaIndex = -1;
    bool premultiplied = false;
};

// Each byte with its bits in the opposite order.
constexpr auto kReversedBits = [] {
    // Computed at compile time; for example, 0x01 becomes 0x80 and 0x0E (00001110) becomes 0x70
    // (01110000).
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            r |= ((i >> b) & 1) << (7 - b);
        t[size_t(i)] = uint8_t(r);
    }
    return t;
}();

// ---------------------------------------------------------------------------
// Row sources: one per strip or tile, giving raw rows of samples.

class ChunkDecoder {
public:
    // Reader::Decode owns each decoder through a unique_ptr, one per plane of the current chunk.
    virtual ~ChunkDecoder() = default;
    // The next row of |rowBytes| bytes, or null on corrupt or missing data.
    virtual const uint8_t* NextRow() = 0;
};

// Uncompressed rows straight from the file, a row at a time.
class StreamRawDecoder : public ChunkDecoder {
public:
    // Reads uncompressed rows straight from the file, without loading the whole chunk; Decode uses
    // it only when no bit reversal is needed. end_ marks where the chunk's bytes stop.
    StreamRawDecoder(TiffSource& src, int64_t offset, int64_t count, size_t rowBytes)
        : src_(src), offset_(offset), end_(offset + count), row_(rowBytes)
    {
    }
    const uint8_t* NextRow() override
    {
        // A partial row at the end of the chunk counts as missing, so the caller reports truncated
        // data.
        if (end_ - offset_ < int64_t(row_.size()))
            return nullptr;
        // Memory-backed files hand out a pointer into their buffer; other streams copy into row_.
        // Either pointer stays valid only until the next call.
        const uint8_t* row = src_.View(offset_, row_.size());
        if (!row) {
            if (!src_.ReadAt(offset_, row_.data(), row_.size()))
                return nullptr;
            row = row_.data();
        }
        offset_ += int64_t(row_.size());
        return row;
    }

private:
    TiffSource& src_;
    int64_t offset_;
    int64_t end_;
    std::vector<uint8_t> row_;
};

class PackBitsDecoder : public ChunkDecoder {
public:
    PackBitsDecoder(std::vector<uint8_t> data, size_t rowBytes) : data_(std::move(data)), row_(rowBytes) {}
    const uint8_t* NextRow() override
    {
        size_t o = 0;
        const size_t n = data_.size();
        // A run may spill into the next row; the spill is kept.
        while (carry_ > 0 && o < row_.size()) {
            row_[o++] = carryLiteral_ ? data_[pos_++] : carryByte_;
            --carry_;
        }
        while (o < row_.size()) {
            // The data ran out before the row was full.
            if (pos_ >= n)
                return nullptr;
            // Header byte c: 0..127 means c+1 literal bytes follow; -1..-127 means the next byte
            // repeats 1-c times (c = -3 gives 4 copies); -128 is skipped as a no-op.
            const int8_t c = int8_t(data_[pos_++]);
            if (c >= 0) {
                size_t count = size_t(c) + 1;
                // A literal cut short by the end of the data is shortened to the bytes left, so
                // the copy stays in bounds.
                count = std::min(count, n - pos_);
                const size_t take = std::min(count, row_.size() - o);
                std::memcpy(row_.data() + o, data_.data() + pos_, take);
                o += take;
                pos_ += take;
                // The rest of the literal is left for the next row; because count was capped
                // above, the carried reads stay inside data_.
                carry_ = count - take;
                carryLiteral_ = true;
            } else if (c != -128) {
                if (pos_ >= n)
                    return nullptr;
                const uint8_t b = data_[pos_++];
                const size_t count = size_t(1 - c);
                const size_t take = std::min(count, row_.size() - o);
                std::memset(row_.data() + o, b, take);
                o += take;
                carry_ = count - take;
                carryLiteral_ = false;
                carryByte_ = b;
            }
        }
        return row_.data();
    }

private:
    std::vector<uint8_t> data_;
    std::vector<uint8_t> row_;
    size_t pos_ = 0;
    size_t carry_ = 0;
    bool carryLiteral_ = false;
    uint8_t carryByte_ = 0;
};

class LzwDecoder : public ChunkDecoder {
public:
    // Decoding is left to the procedure taken from params; it gets the whole chunk on every call
    // together with a state pointer it keeps in state_.
    LzwDecoder(std::vector<uint8_t> data, size_t rowBytes, TTiffLzwDecompressProc proc)
        : data_(std::move(data)), rowBytes_(rowBytes), proc_(proc)
    {
    }
    ~LzwDecoder() override
    {
        // Calling the procedure with null data and state set releases that state.
        if (state_)
            proc_(nullptr, 0, 0, &state_);
    }
    const uint8_t* NextRow() override
    {
        if (data_.empty())
            return nullptr;
        return proc_(data_.data(), data_.size(), int32_t(rowBytes_), &state_);
    }

private:
    std::vector<uint8_t> data_;
    size_t rowBytes_;
    TTiffLzwDecompressProc proc_;
    void* state_ = nullptr;
};

// Whole-chunk decoders (Deflate, JPEG) hand out rows of their buffer.
class BufferDecoder : public ChunkDecoder {
public:
    // goodRows_ is the number of complete rows in the buffer; rows past it return null, so a short
    // decode shows up as corrupt data at the first missing row.
    BufferDecoder(std::vector<uint8_t> rows, size_t rowBytes, size_t goodRows)
        : rows_(std::move(rows)), rowBytes_(rowBytes), goodRows_(goodRows)
    {
    }
    const uint8_t* NextRow() override
    {
        if (next_ >= goodRows_)
            return nullptr;
        return rows_.data() + rowBytes_ * next_++;
    }

private:
    std::vector<uint8_t> rows_;
    size_t rowBytes_;
    size_t goodRows_;
    size_t next_ = 0;
};

std::unique_ptr<ChunkDecoder> InflateChunk(const std::vector<uint8_t>& data, size_t rowBytes, int64_t rows)
{
    // The output is sized for exactly rows × rowBytes bytes; inflating stops when it is full.
    std::vector<uint8_t> out(rowBytes * size_t(rows));
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return nullptr;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(std::min<size_t>(data.size(), UINT32_MAX));
    z.next_out = out.data();
    z.avail_out = uInt(std::min<size_t>(out.size(), UINT32_MAX));
    // One Z_FINISH call. Errors and truncated streams are not reported; they just produce fewer
    // bytes, and so fewer good rows.
    inflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    // Only whole rows count. With rowBytes 300, 10 rows and 1950 bytes produced, 6 rows are
    // usable. Null is returned only when inflateInit fails.
    return std::make_unique<BufferDecoder>(std::move(out), rowBytes, produced / std::max<size_t>(rowBytes, 1));
}

// CCITT rows come out with 1 for a white run; the raw samples are the
// complement (a white run codes samples of value 0).
class FaxDecoder : public ChunkDecoder {
public:
    // data_ is declared before decoder_, so the moved buffer is in place before the decoder is
    // built on its pointer; reordering these members would give the decoder a dangling pointer.
    // row_ holds one packed row of (width + 7) / 8 bytes.
    FaxDecoder(std::vector<uint8_t> data, int64_t width, const Page& page)
        : data_(std::move(data)), decoder_(data_.data(), data_.size(), int32_t(width), page.fillOrder),
          row_((size_t(width) + 7) / 8), compression_(page.compression), twoD_(page.t4 & 1)
    {
    }
    const uint8_t* NextRow() override
    {
        if (failed_)
            return nullptr;
        bool ok;
        switch (compression_) {
        case cCcittRle: ok = decoder_.DecodeMhRow(row_.data()); break;
        case cCcittT4: ok = twoD_ ? decoder_.DecodeG32dRow(row_.data(), true) : decoder_.DecodeG3Row(row_.data()); break;
        default: ok = decoder_.DecodeG32dRow(row_.data(), false); break;
        }
        // A failed RLE or T4 row is still returned while data remains, so one damaged line does
        // not end the page. A T6 failure, or running out of data, is final, and failed_ keeps
        // later calls returning null.
        if (!ok && (compression_ == cCcittT6 || decoder_.Exhausted())) {
            failed_ = true;
            return nullptr;
        }
        for (uint8_t& b : row_)
            b = uint8_t(~b);
        return row_.data();
    }

private:
    std::vector<uint8_t> data_;
    TCcittDecoder decoder_;
    std::vector<uint8_t> row_;
    uint32_t compression_;
    bool twoD_;
    bool failed_ = false;
};

// ---------------------------------------------------------------------------
// Pixel conversion

uint8_t Clamp255(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// CIE L*a*b* (D65) to sRGB.
void LabToRgb(uint8_t L8, int8_t a8, int8_t b8, uint8_t& r, uint8_t& g, uint8_t& b)
{
    // L is stored as 0..255 and scaled to 0..100; a and b are signed bytes.
    const double L = L8 * 100.0 / 255.0;
    const double fy = (L + 16.0) / 116.0;
    const double fx = fy + a8 / 500.0;
    const double fz = fy - b8 / 200.0;
    // Inverse of the Lab companding function, with its linear segment below 6/29.
    auto inv = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
    // X and Z are scaled by the D65 white point; Y is taken as is.
    const double X = 0.95047 * inv(fx), Y = inv(fy), Z = 1.08883 * inv(fz);
    // Clamps linear light to 0..1, then applies the sRGB transfer curve and scales to 0..255.
    auto gamma = [](double c) {
        c = std::clamp(c, 0.0, 1.0);
        return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
    };
    // Standard XYZ to linear sRGB matrix, one row per channel.
    r = Clamp255(gamma(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z));
    g = Clamp255(gamma(-0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z));
    b = Clamp255(gamma(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z));
}

void RgbToLab(uint8_t r8, uint8_t g8, uint8_t b8, uint8_t& L, int8_t& a, int8_t& b)
{
    // Undoes the sRGB transfer curve, giving linear light in 0..1.
    auto lin = [](double c) {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double R = lin(r8), G = lin(g8), B = lin(b8);
    const double X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047;
    const double Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B;
    const double Z = (0.0193339 * R + 0.1191920 * G + 0.9503041 * B) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(X), fy = f(Y), fz = f(Z);
    // L is stored scaled to 0..255, and a and b are clamped to signed bytes. White (255, 255, 255)
    // gives X ≈ Y ≈ Z ≈ 1, so L = 255 and a = b = 0.
    L = Clamp255((116.0 * fy - 16.0) * 255.0 / 100.0);
    a = int8_t(std::clamp(std::lround(500.0 * (fx - fy)), -128L, 127L));
    b = int8_t(std::clamp(std::lround(200.0 * (fy - fz)), -128L, 127L));
}

// Converts raw chunky rows of a page into bitmap rows.
class Converter {
public:
    // Keeps a reference to the page, which must outlive the converter. samples_ starts with room
    // for one row of chunky samples and grows if a row has more.
    Converter(const Page& page, bool big) : p_(page), big_(big)
    {
        samples_.resize(size_t(page.width) * size_t(std::max(page.spp, 1)));
        // scale_ stretches values of fewer than 8 bits to 0..255; at 8 bits or more maxv is 255
        // and the table is the identity. For 4 bits, maxv is 15: 15 maps to 255 and 7 to 119.
        const int maxv = (1 << std::min(page.bits, 8)) - 1;
        for (int v = 0; v <= 255; ++v)
            scale_[v] = uint8_t(maxv > 0 ? std::min(255, v * 255 / maxv) : 0);
        palette_.fill(TRGB{});
        // At most 256 palette entries are used; missing entries stay TRGB{}.
        std::copy_n(page.palette.begin(), std::min<size_t>(page.palette.size(), 256), palette_.begin());
    }

    // Samples of |count| pixels as 8-bit values (palette indices unscaled).
    void Unpack(const uint8_t* raw, int64_t count, int spp)
    {
        const size_t n = size_t(count) * size_t(spp);
        if (samples_.size() < n)
            samples_.resize(n);
        uint8_t* s = samples_.data();
        // Only 1..8 and 16 bits reach here (see Supported).
        switch (p_.bits) {
        case 8:
            std::memcpy(s, raw, n);
            break;
        case 16: {
            // Keeps the high byte of each 16-bit sample; its position depends on the file's byte
            // order.
            const int hi = big_ ? 0 : 1;
            if (p_.molli && p_.spp == 1) {
                for (size_t i = 0; i < n; ++i) {
                    const int v = big_ ? (raw[2 * i] << 8) | raw[2 * i + 1] : raw[2 * i] | (raw[2 * i + 1] << 8);
                    // For these files the value is shifted right by 4 and clamped: 0x0FF0 gives
                    // 255, and 0x1000 (256) is clamped to 255.
                    s[i] = uint8_t(std::min(255, v >> 4));
                }
            } else {
                for (size_t i = 0; i < n; ++i)
                    s[i] = raw[2 * i + size_t(hi)];
            }
            break;
        }
        default: {
            const int b = p_.bits;
            const bool scale = p_.photometric != pPalette;
            // Samples of under 8 bits are packed most significant bit first, with no padding
            // between pixels in a row.
            size_t bit = 0;
            for (size_t i = 0; i < n; ++i, bit += size_t(b)) {
                int v = 0;
                for (int k = 0; k < b; ++k) {
                    const size_t at = bit + size_t(k);
                    v = (v << 1) | ((raw[at >> 3] >> (7 - (at & 7))) & 1);
                }
                // Palette indices are left unscaled so they can index palette_ directly.
                s[i] = scale ? scale_[v] : uint8_t(v);
            }
            break;
        }
        }
    }

    // Writes |count| pixels of a raw row to |dst| (Rgb24) and |alpha|.
    void ToRgb(const uint8_t* raw, int64_t count, uint8_t* dst, uint8_t* alpha, int photometric, int spp)
    {
        // Fast path for 8-bit chunky RGB, which only reorders each pixel to blue, green, red.
        if (p_.bits == 8 && photometric == pRgb && spp == 3) {
            int64_t x = 0;
            if constexpr (std::endian::native == std::endian::little) {
                // Four pixels (three words) at a time:
                // R0G0B0R1 G1B1R2G2 B2R3G3B3 -> B0G0R0B1 G1R1B2G2 R2B3G3R3.
                for (; x + 4 <= count; x += 4) {
                    // Each 32-bit load is little-endian, so a word's byte 0 is its lowest 8 bits.
                    // For example, o0 takes B0 from bits 16..23 of a and B1 from bits 8..15 of b.
                    uint32_t a, b, c;
                    std::memcpy(&a, raw + 3 * x, 4);
                    std::memcpy(&b, raw + 3 * x + 4, 4);
                    std::memcpy(&c, raw + 3 * x + 8, 4);
                    const uint32_t o0 = ((a >> 16) & 0xFF) | (a & 0xFF00) | ((a & 0xFF) << 16) | ((b & 0xFF00) << 16);
                    const uint32_t o1 = (b & 0xFF) | ((a >> 16) & 0xFF00) | ((c & 0xFF) << 16) | (b & 0xFF000000);
                    const uint32_t o2 = ((b >> 16) & 0xFF) | ((c >> 16) & 0xFF00) | (c & 0xFF0000) | ((c & 0xFF00) << 16);
                    std::memcpy(dst + 3 * x, &o0, 4);
                    std::memcpy(dst + 3 * x + 4, &o1, 4);
                    std::memcpy(dst + 3 * x + 8, &o2, 4);
                }
            }
            // Remaining pixels, or all of them on a big-endian host.
            for (; x < count; ++x) {
                dst[3 * x] = raw[3 * x + 2];
                dst[3 * x + 1] = raw[3 * x + 1];
                dst[3 * x + 2] = raw[3 * x];
            }
            return;
        }
        // Red is in bits 10..14, green in 5..9 and blue in 0..4, each shifted up by 3. 0x7C00
        // gives red 248, green 0 and blue 0.
        if (p_.bits == 16 && photometric == pRgb && spp == 1) {
            // 5-5-5 pixels in a 16-bit sample.
            for (int64_t x = 0; x < count; ++x) {
                const int v = big_ ? (raw[2 * x] << 8) | raw[2 * x + 1] : raw[2 * x] | (raw[2 * x + 1] << 8);
                dst[3 * x + 2] = uint8_t((v >> 10 & 31) << 3);
                dst[3 * x + 1] = uint8_t(((v >> 5) & 31) << 3);
                dst[3 * x] = uint8_t((v & 31) << 3);
            }
            return;
        }
        Unpack(raw, count, spp);
        const uint8_t* s = samples_.data();
        // An alpha index beyond the samples actually present is ignored; this happens when JPEG
        // decoding lowered spp.
        const int ai = p_.alphaIndex < spp ? p_.alphaIndex : -1;
        for (int64_t x = 0; x < count; ++x, s += spp) {
            uint8_t r = 0, g = 0, b = 0;
            switch (photometric) {
            // Samples here are already 0..255, so inverting means 255 minus the sample.
            case pWhiteIsZero: r = g = b = uint8_t(255 - s[0]); break;
            case pBlackIsZero: r = g = b = s[0]; break;
            case pPalette: {
                const TRGB& c = palette_[s[0]];
                r = c.r;
                g = c.g;
                b = c.b;
                break;
            }
            // r = (255 - C) × (255 - K) / 255. C = 0, M = 255, Y = 0, K = 0 gives magenta (255, 0,
            // 255); fewer than 4 samples leave black.
            case pCmyk:
                if (spp >= 4) {
                    const int k = 255 - s[3];
                    r = uint8_t((255 - s[0]) * k / 255);
                    g = uint8_t((255 - s[1]) * k / 255);
                    b = uint8_t((255 - s[2]) * k / 255);
                }
                break;
            // Full-range YCbCr to RGB with chroma centred on 128.
            case pYCbCr:
                if (spp >= 3) {
                    const double y = s[0], cb = s[1] - 128.0, cr = s[2] - 128.0;
                    r = Clamp255(y + 1.402 * cr);
                    g = Clamp255(y - 0.344136 * cb - 0.714136 * cr);
                    b = Clamp255(y + 1.772 * cb);
                }
                break;
            case pCieLab:
                if (spp >= 3)
                    LabToRgb(s[0], int8_t(s[1]), int8_t(s[2]), r, g, b);
                break;
            default: // RGB
                if (spp >= 3) {
                    r = s[0];
                    g = s[1];
                    b = s[2];
                } else {
                    r = g = b = s[0];
                }
                break;
            }
            if (ai >= 0) {
                const uint8_t a = s[ai];
                // Associated alpha is undone by dividing by alpha: r = 64 at a = 128 becomes 127.
                // Alpha 0 and 255 leave the colour unchanged.
                if (p_.premultiplied && a > 0 && a < 255) {
                    r = uint8_t(std::min(255, r * 255 / a));
                    g = uint8_t(std::min(255, g * 255 / a));
                    b = uint8_t(std::min(255, b * 255 / a));
                }
                if (alpha)
                    alpha[x] = a;
            }
            // Pixels are stored blue, green, red, the same order the fast paths produce.
            dst[3 * x] = b;
            dst[3 * x + 1] = g;
            dst[3 * x + 2] = r;
        }
    }

private:
    const Page& p_;
    bool big_;
    std::vector<uint8_t> samples_;
    uint8_t scale_[256];
    std::array<TRGB, 256> palette_;
};

// Copies |count| bits from |src| (from bit 0) to |dst| at bit |x0|, inverted
// when |invert|.
void PutBits(const uint8_t* src, int64_t count, uint8_t* dst, int64_t x0, bool invert)
{
    // Pixel 0 is the most significant bit of each byte, in both source and destination.
    const uint8_t inv = invert ? 0xFF : 0;
    // A byte-aligned start copies whole bytes, then sets the trailing bits one by one, so bits
    // past count in the last byte keep their old values. With x0 = 8 and count 12, one byte is
    // copied and 4 bits are set.
    if ((x0 & 7) == 0) {
        const size_t whole = size_t(count / 8);
        uint8_t* d = dst + x0 / 8;
        for (size_t i = 0; i < whole; ++i)
            d[i] = uint8_t(src[i] ^ inv);
        for (int64_t x = int64_t(whole) * 8; x < count; ++x) {
            const int bit = ((src[x >> 3] >> (7 - (x & 7))) & 1) ^ (invert ? 1 : 0);
            uint8_t& t = d[x >> 3];
            const uint8_t m = uint8_t(0x80 >> (x & 7));
            t = bit ? uint8_t(t | m) : uint8_t(t & ~m);
        }
        return;
    }
    // Unaligned start: every bit is read, inverted if asked, and set or cleared in place.
    for (int64_t x = 0; x < count; ++x) {
        const int bit = ((src[x >> 3] >> (7 - (x & 7))) & 1) ^ (invert ? 1 : 0);
        const int64_t X = x0 + x;
        uint8_t& t = dst[X >> 3];
        const uint8_t m = uint8_t(0x80 >> (X & 7));
        t = bit ? uint8_t(t | m) : uint8_t(t & ~m);
    }
}

// Undoes horizontal differencing on one raw row.
void UndoPredictor(uint8_t* row, int64_t width, int spp, int bits, bool big)
{
    // Each sample was stored as its difference from the same sample of the previous pixel, and
    // running sums restore it modulo the sample size. 8-bit gray 10, 5, 250 becomes 10, 15, 9 (265
    // wraps to 9). Other bit depths are left as they are.
    if (bits == 8) {
        const size_t n = size_t(width) * size_t(spp);
        // width > 0 makes sure the first pixel's three bytes exist before the sums start from
        // them.
        if (spp == 3 && width > 0) {
            // The common RGB case with the running sums kept in registers.
            uint8_t r = row[0], g = row[1], b = row[2];
            for (size_t i = 3; i < n; i += 3) {
                r = uint8_t(r + row[i]);
                g = uint8_t(g + row[i + 1]);
                b = uint8_t(b + row[i + 2]);
                row[i] = r;
                row[i + 1] = g;
                row[i + 2] = b;
            }
            return;
        }
        for (size_t i = size_t(spp); i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - size_t(spp)]);
    } else if (bits == 16) {
        const size_t n = size_t(width) * size_t(spp);
        // 16-bit samples are read and written back in the file's byte order, with sums wrapping
        // modulo 65536.
        auto get = [&](size_t i) { return big ? (row[2 * i] << 8) | row[2 * i + 1] : row[2 * i] | (row[2 * i + 1] << 8); };
        for (size_t i = size_t(spp); i < n; ++i) {
            const int v = (get(i) + get(i - size_t(spp))) & 0xFFFF;
            if (big) {
                row[2 * i] = uint8_t(v >> 8);
                row[2 * i + 1] = uint8_t(v);
            } else {
                row[2 * i] = uint8_t(v);
                row[2 * i + 1] = uint8_t(v >> 8);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Orientation

// ApplyOrientation: see imageio/bitmap.h.

// ---------------------------------------------------------------------------
// The reader

class Reader {
public:
    // Callers use ParseTags, then FillParams, then Decode on the same Page. The reader only holds
    // references, so the source, directory, params and progress must outlive it.
    Reader(TiffSource& src, const Directory& dir, TImageParams& params, ProgressRecord& progress)
        : src_(src), dir_(dir), params_(params), progress_(progress)
    {
    }

    bool ParseTags(Page& p);
    void FillParams(const Page& p, const std::string& software);
    void Decode(Page& p, TImageBitmap& bitmap, TImageMask* mask);

private:
    double Number(uint16_t tag, double fallback, size_t index = 0)
    {
        const Entry* e = dir_.Find(tag);
        std::vector<double> v;
        // Reads only the first index + 1 values. The fallback applies when the tag is missing,
        // unreadable or has too few values.
        if (!e || !src_.Numbers(*e, v, index + 1) || v.size() <= index)
            return fallback;
        return v[index];
    }
    std::string Text(uint16_t tag)
    {
        const Entry* e = dir_.Find(tag);
        return e ? src_.Ascii(*e) : std::string();
    }
    bool ChunkExtent(const Page& p, size_t index, int64_t& offset, int64_t& count);
    bool ReadChunk(const Page& p, size_t index, std::vector<uint8_t>& data);
    std::unique_ptr<ChunkDecoder> MakeDecoder(const Page& p, std::vector<uint8_t> data, int64_t width, int64_t rows,
                                              size_t rowBytes, int& photometric, int& spp);
    bool DecodeOldJpeg(const Page& p, TImageBitmap& bitmap);
    bool DecodeOldJpegStrips(const Page& p, TImageBitmap& bitmap, std::vector<uint8_t> header, size_t sofAt);

    TiffSource& src_;
    const Directory& dir_;
    TImageParams& params_;
    ProgressRecord& progress_;
};

bool Reader::ParseTags(Page& p)
{
    // Missing dimensions give 0.
    p.width = SaturateCast<int64_t>(Number(tgImageWidth, 0));
    p.height = SaturateCast<int64_t>(Number(tgImageLength, 0));
    if (const Entry* e = dir_.Find(tgBitsPerSample)) {
        std::vector<double> v;
        // Up to 64 values are read; every sample must have the same size. This is the only way
        // ParseTags fails.
        src_.Numbers(*e, v, 64);
        if (!v.empty()) {
            p.bits = SaturateCast<int>(v[0]);
            for (double b : v)
                if (SaturateCast<int>(b) != p.bits) {
                    progress_.Fail("the samples of the TIFF page differ in size");
                    return false;
                }
        }
    }
    p.compression = SaturateCast<uint32_t>(Number(tgCompression, cNone));
    p.photometric = SaturateCast<int>(Number(tgPhotometric, pRgb));
    p.fillOrder = SaturateCast<int>(Number(tgFillOrder, 1));
    p.orientation = SaturateCast<int>(Number(tgOrientation, 1));
    p.spp = SaturateCast<int>(Number(tgSamplesPerPixel, 1));
    const double rps = Number(tgRowsPerStrip, -1);
    // A missing (-1), zero, 2^32-1 or too-large RowsPerStrip means one strip for the whole page:
    // height 100 with RowsPerStrip 4294967295 gives 100.
    p.rowsPerStrip = (rps <= 0 || rps >= 4294967295.0 || rps > double(p.height)) ? p.height : int64_t(rps);
    p.planar = SaturateCast<int>(Number(tgPlanarConfig, 1));
    p.predictor = SaturateCast<int>(Number(tgPredictor, 1));
    p.t4 = SaturateCast<uint32_t>(Number(tgT4Options, 0));
    p.extra = SaturateCast<int>(Number(tgExtraSamples, 0));
    p.sampleFormat = SaturateCast<int>(Number(tgSampleFormat, 1));
    p.tileWidth = SaturateCast<int64_t>(Number(tgTileWidth, -1));
    p.tileLength = SaturateCast<int64_t>(Number(tgTileLength, -1));
    p.hasJpegProc = dir_.Find(tgJpegProc) != nullptr;
    p.jifOffset = SaturateCast<int64_t>(Number(tgJpegIfOffset, 0));
    p.jifLength = SaturateCast<int64_t>(Number(tgJpegIfLength, 0));
    p.subH = SaturateCast<int>(Number(tgYCbCrSubsampling, 2, 0));
    p.subV = SaturateCast<int>(Number(tgYCbCrSubsampling, 2, 1));
    // A 1-bit, single-sample page that is uncompressed or fax-coded and whose photometric reads
    // RGB (the default when the tag is missing) is taken as WhiteIsZero.
    if (p.bits == 1 && p.spp == 1 && p.compression >= cNone && p.compression <= cCcittT6 && p.photometric == pRgb)
        p.photometric = pWhiteIsZero;
    // Either tile dimension makes the page tiled; if the tile tables are missing, the strip tables
    // are used instead.
    const bool tiled = p.tileWidth > 0 || p.tileLength > 0;
    const Entry* offs = dir_.Find(tiled ? tgTileOffsets : tgStripOffsets);
    if (!offs && tiled)
        offs = dir_.Find(tgStripOffsets);
    const Entry* counts = dir_.Find(tiled ? tgTileByteCounts : tgStripByteCounts);
    if (!counts && tiled)
        counts = dir_.Find(tgStripByteCounts);
    // A chunk table can list at most one chunk per byte of the file.
    const size_t maxChunks = size_t(std::min<int64_t>(src_.Size(), int64_t(1) << 26));
    if (offs)
        src_.Numbers(*offs, p.offsets, maxChunks);
    if (counts)
        src_.Numbers(*counts, p.counts, maxChunks);
    // The map holds 2^bits values for red, then as many for green, then for blue; each 16-bit
    // value keeps its high byte, so 0xFFFF becomes 255. The bits ≤ 16 check keeps the shift and
    // the read within bounds.
    if (const Entry* e = dir_.Find(tgColorMap); e && p.bits <= 16) {
        const size_t n = size_t(1) << p.bits;
        std::vector<double> v;
        if (src_.Numbers(*e, v, 3 * n) && v.size() >= 3 * n) {
            const size_t entries = std::min<size_t>(n, 256);
            p.palette.resize(entries);
            for (size_t i = 0; i < entries; ++i)
                p.palette[i] = MakeRGB(uint8_t(SaturateCast<int>(v[i]) >> 8), uint8_t(SaturateCast<int>(v[n + i]) >> 8),
                                       uint8_t(SaturateCast<int>(v[2 * n + i]) >> 8));
        }
    }
    // JPEG tables are read up to 1 MiB.
    if (const Entry* e = dir_.Find(tgJpegTables))
        src_.Bytes(*e, p.jpegTables, 1 << 20);
    p.molli = Text(tgSoftware).rfind("Look@Molli v1.1", 0) == 0;
    // Colour samples per pixel, implied by the photometric interpretation; any further samples are
    // extra.
    switch (p.photometric) {
    case pRgb: case pYCbCr: case pCieLab: p.colorSamples = 3; break;
    case pCmyk: p.colorSamples = 4; break;
    default: p.colorSamples = 1; break;
    }
    if (p.spp > p.colorSamples) {
        // Extra value 1 (associated alpha) or 2 (unassociated alpha) marks alpha. Without an
        // ExtraSamples tag, a 2-sample page or a 4-sample RGB page is also taken to carry alpha.
        // Only value 1 is premultiplied.
        if (p.extra == 1 || p.extra == 2 || (!dir_.Find(tgExtraSamples) && (p.spp == 2 || (p.spp == 4 && p.photometric == pRgb)))) {
            p.alphaIndex = p.colorSamples;
            p.premultiplied = p.extra == 1;
        }
    }
    return true;
}

void Reader::FillParams(const Page& p, const std::string& software)
{
    TImageParams& q = params_;
    q.Width = int32_t(std::clamp<int64_t>(p.width, 0, INT32_MAX));
    q.Height = int32_t(std::clamp<int64_t>(p.height, 0, INT32_MAX));
    q.BitsPerSample = p.bits;
    q.SamplesPerPixel = p.spp;
    // params use their own numbering, 0..9: T4 splits into 2 or 3 by its 2D bit, and Deflate and
    // anything unlisted become 9.
    switch (p.compression) {
    case cNone: q.TiffCompression = 0; break;
    case cCcittRle: q.TiffCompression = 1; break;
    case cCcittT4: q.TiffCompression = (p.t4 & 1) ? 3 : 2; break;
    case cCcittT6: q.TiffCompression = 4; break;
    case cLzw: q.TiffCompression = 5; break;
    case cOldJpeg: q.TiffCompression = 6; break;
    case cJpeg: q.TiffCompression = 7; break;
    case cPackBits: q.TiffCompression = 8; break;
    default: q.TiffCompression = 9; break;
    }
    // Values 0..6 are kept, CIELab (8) becomes 7, and anything else keeps its low byte.
    q.TiffPhotometric = uint8_t(p.photometric >= 0 && p.photometric <= 6 ? p.photometric : p.photometric == pCieLab ? 7 : p.photometric & 0xFF);
    q.TiffPlanarConfig = p.planar;
    q.TiffDocumentName = Text(tgDocumentName);
    q.TiffImageDescription = Text(tgImageDescription);
    q.TiffPageName = Text(tgPageName);
    const double unit = Number(tgResolutionUnit, 2);
    // Unit 3 (centimetres) is converted to per-inch values: 118 per centimetre becomes 299.72
    // before the integer conversion.
    const double k = unit == 3 ? 2.54 : 1.0;
    const double xres = Number(tgXResolution, 0), yres = Number(tgYResolution, 0);
    auto toInt = [](double v) { return SaturateCast<int32_t>(v); };
    q.DpiX = toInt(xres * k);
    q.DpiY = toInt(yres * k);
    // A missing or non-positive resolution falls back to ScreenDpi.
    if (q.DpiX <= 0)
        q.DpiX = ScreenDpi();
    if (q.DpiY <= 0)
        q.DpiY = ScreenDpi();
    // Positions are scaled by the same unit factor as the resolutions.
    q.TiffXPos = toInt(Number(tgXPosition, 0) * k);
    q.TiffYPos = toInt(Number(tgYPosition, 0) * k);
    // PageNumber holds two values: the page number, then the page count.
    q.TiffPageNumber = SaturateCast<int32_t>(Number(tgPageNumber, 0, 0));
    q.TiffPageCount = SaturateCast<int32_t>(Number(tgPageNumber, 0, 1));
    q.TiffOrientation = p.orientation;
    q.ColorMap = p.palette;
    q.ColorMapCount = int32_t(p.palette.size());

    // These fields overwrite the same fields of any block ParseExifTiff stored earlier, which is
    // how this directory's tags take precedence. The resolutions are stored unscaled, with their
    // unit.
    TExifBlock& x = q.ExifTags;
    x.ExifImageDescription = q.TiffImageDescription;
    x.ExifMake = Text(tgMake);
    x.ExifModel = Text(tgModel);
    x.ExifSoftware = software;
    x.ExifDateTime = Text(tgDateTime);
    x.ExifOrientation = p.orientation;
    x.ExifXResolution = xres;
    x.ExifYResolution = yres;
    x.ExifResolutionUnit = int32_t(unit);
    x.ExifRightsHolder = Text(tgCopyright);
    for (size_t i = 0; i < 2; ++i)
        x.ExifWhitePoint[i] = Number(tgWhitePoint, 0, i);
    for (size_t i = 0; i < 6; ++i)
        x.ExifPrimaryChromaticities[i] = Number(tgPrimaries, 0, i);
    for (size_t i = 0; i < 3; ++i)
        x.ExifYCbCrCoefficients[i] = Number(tgYCbCrCoefficients, 0, i);
    x.ExifYCbCrPositioning = SaturateCast<int32_t>(Number(tgYCbCrPositioning, 0));
    for (size_t i = 0; i < 6; ++i)
        x.ExifReferenceBlackWhite[i] = Number(tgReferenceBlackWhite, 0, i);
}

bool Reader::ChunkExtent(const Page& p, size_t index, int64_t& offset, int64_t& count)
{
    // An index past the offset table means the chunk does not exist.
    if (index >= p.offsets.size())
        return false;
    const double off = p.offsets[index];
    if (!(off >= 0 && off < double(src_.Size()))) // NaN too
        return false;
    offset = int64_t(off);
    const int64_t rest = src_.Size() - offset;
    // The byte count comes from the table when it exists and is positive, otherwise the chunk runs
    // to the end of the file; either way it is cut to the bytes left. File size 1000, offset 900
    // and count 500 give 100.
    count = index < p.counts.size() && p.counts[index] > 0 ? int64_t(std::min(p.counts[index], double(rest))) : rest;
    count = std::min(count, rest);
    return true;
}

bool Reader::ReadChunk(const Page& p, size_t index, std::vector<uint8_t>& data)
{
    data.clear();
    int64_t offset = 0, count = 0;
    if (!ChunkExtent(p, index, offset, count))
        return false;
    // The whole chunk is loaded into memory for the decoders that need it.
    data.resize(size_t(count));
    if (!src_.ReadAt(offset, data.data(), data.size()))
        return false;
    // FillOrder 2 stores the first pixel of each byte in its low bit, for any
    // compression; the fax decoder takes that order itself.
    const bool fax = p.compression == cCcittRle || p.compression == cCcittT4 || p.compression == cCcittT6;
    if (p.fillOrder == 2 && !fax)
        for (uint8_t& b : data)
            b = kReversedBits[b];
    return true;
}

std::unique_ptr<ChunkDecoder> Reader::MakeDecoder(const Page& p, std::vector<uint8_t> data, int64_t width,
                                                  int64_t rows, size_t rowBytes, int& photometric, int& spp)
{
    // Only the JPEG cases change photometric and spp; the others leave them as passed.
    switch (p.compression) {
    case cNone: {
        // Uncompressed data offers as many rows as it holds whole.
        const size_t good = data.size() / std::max<size_t>(rowBytes, 1);
        return std::make_unique<BufferDecoder>(std::move(data), rowBytes, good);
    }
    case cPackBits:
        return std::make_unique<PackBitsDecoder>(std::move(data), rowBytes);
    case cLzw:
        // Decode checks beforehand that this procedure exists.
        return std::make_unique<LzwDecoder>(std::move(data), rowBytes, params_.TiffDecoder());
    case cAdobeDeflate:
    case cDeflate:
        return InflateChunk(data, rowBytes, rows);
    case cCcittRle:
    case cCcittT4:
    case cCcittT6:
        return std::make_unique<FaxDecoder>(std::move(data), width, p);
    case cJpeg:
    case cOldJpeg: {
        TTiffJpegImage img;
        const bool ok = DecodeTiffJpeg(p.jpegTables.data(), p.jpegTables.size(), data.data(), data.size(),
                                       p.photometric == pRgb, progress_.MaxPixels, img);
        // Zero components means nothing was decoded at all.
        if (img.Components == 0)
            return nullptr;
        // Decoded samples: RGB (YCbCr converted), gray or CMYK, 8 bits.
        spp = img.Components;
        // Photometric and sample count are taken from the decoded component count.
        photometric = spp == 3 ? pRgb : spp == 4 ? pCmyk : pBlackIsZero;
        const size_t stride = size_t(width) * size_t(spp);
        // The buffer is zero-filled to the full chunk size; the decoded image is cropped or padded
        // into it.
        std::vector<uint8_t> out(stride * size_t(rows), 0);
        const int64_t h = std::min<int64_t>(rows, img.Height);
        const size_t copy = std::min(stride, size_t(img.Width) * size_t(spp));
        for (int64_t y = 0; y < h; ++y)
            std::memcpy(out.data() + stride * size_t(y), img.Pixels.data() + size_t(img.Width) * spp * size_t(y), copy);
        // On success every chunk row is offered, and rows the image lacked stay zero. On failure
        // only the rows actually copied are offered, so the caller reports corruption at the first
        // missing row.
        return std::make_unique<BufferDecoder>(std::move(out), stride, ok ? size_t(rows) : size_t(h));
    }
    default:
        return nullptr;
    }
}

enum class JpegHeader { Invalid, TablesOnly, WithScan };

// Walks the segments of a JPEG stream's start. |sofAt| is where the frame
// header starts and |endAt| where the table segments end.
JpegHeader ScanJpegHeader(const std::vector<uint8_t>& h, size_t& sofAt, size_t& endAt)
{
    // The stream must start with the start-of-image marker FF D8.
    if (h.size() < 4 || h[0] != 0xFF || h[1] != 0xD8)
        return JpegHeader::Invalid;
    sofAt = 0;
    size_t i = 2;
    // Each segment is FF, a marker byte and a big-endian length that counts itself but not the
    // marker.
    while (i + 4 <= h.size() && h[i] == 0xFF) {
        const uint8_t m = h[i + 1];
        // A start-of-scan marker means the stream already holds its scan data.
        if (m == 0xDA)
            return JpegHeader::WithScan;
        const size_t len = size_t(h[i + 2]) << 8 | h[i + 3];
        // A malformed or truncated length ends the walk at this segment.
        if (len < 2 || i + 2 + len > h.size())
            break;
        // Frame headers FF C0 and FF C1 need at least 8 length bytes, so the height bytes at
        // sofAt+5 and sofAt+6 (after the precision byte at sofAt+4) exist for DecodeOldJpegStrips
        // to patch.
        if (m == 0xC0 || m == 0xC1) {
            if (len < 8)
                return JpegHeader::Invalid;
            sofAt = i;
        }
        i += 2 + len;
    }
    endAt = i;
    // sofAt can be 0 only if no frame header was seen, since the walk starts at 2.
    return sofAt > 0 ? JpegHeader::TablesOnly : JpegHeader::Invalid;
}

bool Reader::DecodeOldJpeg(const Page& p, TImageBitmap& bitmap)
{
    if (p.offsets.size() > 1) {
        // The interchange stream may be only the tables and frame header,
        // with the strips holding the scan.
        const int64_t avail = src_.Size() - p.jifOffset;
        // Reads JpegIfLength bytes, or 64 KiB without it, capped at 1 MiB and at the bytes left in
        // the file.
        const int64_t want = p.jifLength > 0 ? p.jifLength : int64_t(1) << 16;
        std::vector<uint8_t> header(size_t(std::clamp<int64_t>(std::min(want, avail), 0, 1 << 20)));
        size_t sofAt = 0, endAt = 0;
        JpegHeader kind = JpegHeader::Invalid;
        if (!header.empty() && src_.ReadAt(p.jifOffset, header.data(), header.size()))
            kind = ScanJpegHeader(header, sofAt, endAt);
        // Only tables and a frame header: each strip supplies its own scan.
        if (kind == JpegHeader::TablesOnly) {
            header.resize(endAt);
            return DecodeOldJpegStrips(p, bitmap, header, sofAt);
        }
        if (kind == JpegHeader::Invalid) {
            progress_.Fail("old-style JPEG TIFF: the strips are not whole JPEG streams and the JPEG header cannot be "
                           "rebuilt for them");
            // Returning true keeps the caller from replacing this message with a generic one.
            return true; // the reason given is the one to keep
        }
    }
    // A single strip, or a stream with its own scan, is decoded as one JPEG stream from the offset
    // to the end of the file.
    const int64_t offset = p.jifOffset;
    if (offset <= 0 || offset >= src_.Size())
        return false;
    std::vector<uint8_t> data(size_t(src_.Size() - offset));
    if (!src_.ReadAt(offset, data.data(), data.size()))
        return false;
    TTiffJpegImage img;
    const bool ok = DecodeTiffJpeg(nullptr, 0, data.data(), data.size(), false, progress_.MaxPixels, img);
    if (img.Components == 0)
        return false;
    // The decoded image is cropped to the bitmap; any uncovered area keeps its previous contents.
    const int64_t w = std::min<int64_t>(img.Width, bitmap.Width()), h = std::min<int64_t>(img.Height, bitmap.Height());
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* s = img.Pixels.data() + size_t(img.Width) * img.Components * size_t(y);
        uint8_t* d = bitmap.ScanLine(int32_t(y));
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* px = s + x * img.Components;
            // With 3 or more components, the first three are written as blue, green, red;
            // otherwise the first component is used as gray.
            if (img.Components >= 3) {
                d[3 * x] = px[2];
                d[3 * x + 1] = px[1];
                d[3 * x + 2] = px[0];
            } else {
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = px[0];
            }
        }
    }
    // On failure the caller reports corruption, but the rows already drawn stay in the bitmap.
    return ok;
}

// Decodes each strip as the scan of a stream made of |header| (its frame
// height set to the strip's rows), the strip and an end marker.
bool Reader::DecodeOldJpegStrips(const Page& p, TImageBitmap& bitmap, std::vector<uint8_t> header, size_t sofAt)
{
    // rps is at least 1, so the strip row arithmetic never stalls.
    const int64_t rps = std::max<int64_t>(p.rowsPerStrip, 1);
    const int64_t height = bitmap.Height(), width = bitmap.Width();
    std::vector<uint8_t> stream, scanHeader;
    // Stops after the last strip or once the strips cover the bitmap's height.
    for (size_t strip = 0; strip < p.offsets.size() && int64_t(strip) * rps < height; ++strip) {
        const int64_t y0 = int64_t(strip) * rps;
        const int64_t rows = std::min(rps, height - y0);
        std::vector<uint8_t> data;
        if (!ReadChunk(p, strip, data)) {
            progress_.Fail("the TIFF image data is corrupt or cut short");
            return true;
        }
        // The first strip starts with the scan header; later ones are bare
        // entropy-coded data that reuse it.
        const bool hasScan = data.size() >= 4 && data[0] == 0xFF && data[1] == 0xDA;
        if (hasScan && scanHeader.empty())
            scanHeader.assign(data.begin(), data.begin() + std::min(data.size(), 2 + (size_t(data[2]) << 8 | data[3])));
        if (!hasScan && scanHeader.empty()) {
            progress_.Fail("old-style JPEG TIFF: the first strip holds no JPEG scan header");
            return true;
        }
        // The frame height is set to this strip's rows, so the decoder expects only those: 16 rows
        // gives bytes 0x00, 0x10. header is a copy, so the patch does not leak to the caller.
        header[sofAt + 5] = uint8_t(rows >> 8);
        header[sofAt + 6] = uint8_t(rows);
        // The stream is rebuilt for each strip: the header, the saved scan header if the strip
        // lacks one, the strip data, then the end-of-image marker FF D9.
        stream.assign(header.begin(), header.end());
        if (!hasScan)
            stream.insert(stream.end(), scanHeader.begin(), scanHeader.end());
        stream.insert(stream.end(), data.begin(), data.end());
        stream.push_back(0xFF);
        stream.push_back(0xD9);
        TTiffJpegImage img;
        const bool ok = DecodeTiffJpeg(nullptr, 0, stream.data(), stream.size(), false, progress_.MaxPixels, img);
        // A narrower image would make the copy below read past its rows.
        if (img.Components == 0 || img.Width < width) {
            progress_.Fail("the JPEG data of the TIFF page is corrupt");
            return true;
        }
        const int64_t h = std::min<int64_t>(rows, img.Height);
        for (int64_t r = 0; r < h; ++r) {
            const uint8_t* src = img.Pixels.data() + size_t(img.Width) * img.Components * size_t(r);
            uint8_t* d = bitmap.ScanLine(int32_t(y0 + r));
            for (int64_t x = 0; x < width; ++x) {
                const uint8_t* px = src + x * img.Components;
                if (img.Components >= 3) {
                    d[3 * x] = px[2];
                    d[3 * x + 1] = px[1];
                    d[3 * x + 2] = px[0];
                } else {
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = px[0];
                }
            }
        }
        // The strip's pixels are drawn before this failure is reported, so a partly decoded strip
        // still shows.
        if (!ok) {
            progress_.Fail("the JPEG data of the TIFF page is corrupt");
            return true;
        }
    }
    return true;
}

void Reader::Decode(Page& p, TImageBitmap& bitmap, TImageMask* mask)
{
    // The page size has already passed the caller's size check.
    const int32_t width = int32_t(p.width), height = int32_t(p.height);
    // Palette pages are expanded to colour even at 1 bit.
    const bool bilevel = p.bits == 1 && p.spp == 1 && p.photometric != pPalette;
    if (!bitmap.Allocate(width, height, bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        progress_.Fail("out of memory");
        return;
    }
    // A set bit is white in the bilevel bitmap, so areas no chunk covers stay white.
    if (bilevel) // white until decoded
        std::memset(bitmap.Bits(), 0xFF, bitmap.ByteSize());
    progress_.SetRows(height);
    // Old-style JPEG: the interchange-format stream when there is one, else
    // strips that hold whole JPEG streams of their own.
    if (p.compression == cOldJpeg && p.jifOffset > 0) {
        if (!DecodeOldJpeg(p, bitmap))
            progress_.Fail("the JPEG data of the TIFF page is corrupt");
        return;
    }
    const bool tiled = p.tileWidth > 0 || p.tileLength > 0;
    // A chunk is cw × ch pixels: a tile, or a full-width strip of rowsPerStrip rows.
    const int64_t cw = tiled ? (p.tileWidth > 0 ? p.tileWidth : p.width) : p.width;
    const int64_t ch = tiled ? (p.tileLength > 0 ? p.tileLength : p.height) : std::max<int64_t>(p.rowsPerStrip, 1);
    // A tile may stick out of the image, but not by more than this.
    const uint64_t chunkLimit = 4 * uint64_t(p.width) * uint64_t(p.height) + (uint64_t(1) << 20);
    if (uint64_t(cw) * uint64_t(ch) > chunkLimit) {
        progress_.Fail("the TIFF tiles are too large");
        return;
    }
    // Chunks across and down are rounded up: width 1000 with 256-pixel tiles gives 4 across.
    const int64_t across = (p.width + cw - 1) / cw;
    const int64_t down = (p.height + ch - 1) / ch;
    // With planar data, each sample has its own plane. The tables hold every chunk of plane 0,
    // then every chunk of plane 1, and so on, and each decoder row holds one sample per pixel.
    const int planes = p.planar == 2 ? p.spp : 1;
    const int rowSpp = p.planar == 2 ? 1 : p.spp;
    // Rows are padded to whole bytes: cw 13 with one 1-bit sample gives 2 bytes.
    const size_t rowBytes = size_t((uint64_t(cw) * uint64_t(rowSpp) * uint64_t(p.bits) + 7) / 8);
    const size_t perPlane = size_t(across * down);
    // Only a missing table fails here; a short table fails later in ChunkExtent, once a missing
    // chunk is reached.
    if (p.offsets.size() < perPlane * size_t(planes) && p.offsets.empty()) {
        progress_.Fail("the TIFF page has no image data");
        return;
    }
    if (p.compression == cLzw && !params_.TiffDecoder()) {
        progress_.Fail("no TIFF LZW decoder is installed");
        return;
    }
    Converter conv(p, src_.big);
    std::vector<uint8_t> chunky;
    std::vector<uint8_t> rgbRow(size_t(cw) * 3);
    int64_t rowsReported = 0;
    for (int64_t ty = 0; ty < down; ++ty) {
        for (int64_t tx = 0; tx < across; ++tx) {
            const size_t index = size_t(ty * across + tx);
            const int64_t x0 = tx * cw, y0 = ty * ch;
            // The last strip is shorter; a tile always has its full rows, and those below the
            // image are skipped when drawing.
            const int64_t rows = tiled ? ch : std::min(ch, p.height - y0);
            std::vector<std::unique_ptr<ChunkDecoder>> decoders;
            int photometric = p.photometric, spp = p.spp;
            for (int plane = 0; plane < planes; ++plane) {
                std::vector<uint8_t> data;
                const size_t ci = index + size_t(plane) * perPlane;
                int64_t offset = 0, count = 0;
                // Uncompressed data without bit reversal is streamed from the file; everything
                // else is read whole, because it needs reversing or decoding.
                const bool inPlace = p.compression == cNone && p.fillOrder != 2;
                if (!ChunkExtent(p, ci, offset, count) || (!inPlace && !ReadChunk(p, ci, data))) {
                    progress_.Fail("the TIFF image data lies outside the file");
                    return;
                }
                int ph = photometric, sp = rowSpp;
                std::unique_ptr<ChunkDecoder> d;
                if (inPlace)
                    d = std::make_unique<StreamRawDecoder>(src_, offset, count, rowBytes);
                else
                    d = MakeDecoder(p, std::move(data), cw, rows, rowBytes, ph, sp);
                if (!d) {
                    progress_.Fail("the TIFF image data cannot be decoded");
                    return;
                }
                // Only single-plane chunks may take the sample layout a JPEG decoder reports.
                if (planes == 1) {
                    photometric = ph;
                    spp = sp;
                }
                decoders.push_back(std::move(d));
            }
            const bool jpegRows = p.compression == cJpeg || p.compression == cOldJpeg;
            // JPEG rows are 8-bit with the decoder's sample count; other rows hold all samples at
            // the page's bit depth.
            const size_t chunkyBytes = jpegRows ? size_t(cw) * size_t(spp) : size_t((uint64_t(cw) * uint64_t(p.spp) * uint64_t(p.bits) + 7) / 8);
            if (planes > 1)
                chunky.assign(chunkyBytes, 0);
            const int64_t visibleW = std::min(cw, p.width - x0);
            for (int64_t r = 0; r < rows; ++r) {
                const int64_t y = y0 + r;
                // Progress is counted once per image row, only in the first chunk column, and
                // decoding stops when Row returns false.
                if (y < p.height && tx == 0 && !progress_.Row(rowsReported++))
                    return;
                const uint8_t* raw = nullptr;
                if (planes == 1) {
                    raw = decoders[0]->NextRow();
                    if (!raw) {
                        progress_.Fail("the TIFF image data is corrupt or cut short");
                        return;
                    }
                    // The row is copied before the predictor is undone, because it may point into
                    // the file's own buffer or into a decoder's buffer that must not be changed.
                    if (p.predictor == 2 && !jpegRows) {
                        chunky.assign(raw, raw + rowBytes);
                        UndoPredictor(chunky.data(), cw, spp, p.bits, src_.big);
                        raw = chunky.data();
                    }
                } else {
                    // Supported allows planar multi-sample data only with whole-byte samples, so
                    // bytesPer is at least 1.
                    const int bytesPer = p.bits / 8;
                    for (int plane = 0; plane < planes; ++plane) {
                        const uint8_t* pr = decoders[size_t(plane)]->NextRow();
                        if (!pr) {
                            progress_.Fail("the TIFF image data is corrupt or cut short");
                            return;
                        }
                        std::vector<uint8_t> tmp;
                        if (p.predictor == 2) {
                            tmp.assign(pr, pr + rowBytes);
                            UndoPredictor(tmp.data(), cw, 1, p.bits, src_.big);
                            pr = tmp.data();
                        }
                        // Plane samples are interleaved into chunky order: with 3 planes of 8
                        // bits, byte x of plane 1 goes to chunky[3x + 1].
                        for (int64_t x = 0; x < cw; ++x)
                            for (int k = 0; k < bytesPer; ++k)
                                chunky[size_t((x * planes + plane) * bytesPer + k)] = pr[x * bytesPer + k];
                    }
                    raw = chunky.data();
                }
                // Rows below the image and chunks right of it are still decoded, which keeps each
                // decoder in step, but they are not drawn.
                if (y >= p.height || visibleW <= 0)
                    continue;
                uint8_t* dst = bitmap.ScanLine(int32_t(y));
                if (bilevel) {
                    // Bit 1 is white in the bitmap, so WhiteIsZero samples are inverted; fax
                    // decoders already complement their rows into plain samples.
                    PutBits(raw, visibleW, dst, x0, p.photometric == pWhiteIsZero);
                    continue;
                }
                // The mask row is offset to the chunk's first column, matching dst.
                uint8_t* alpha = mask && !mask->Empty() ? mask->ScanLine(int32_t(y)) + x0 : nullptr;
                conv.ToRgb(raw, visibleW, dst + 3 * x0, alpha, photometric, spp);
            }
        }
    }
}

// Checks that the page is one this reader can decode.
bool Supported(const Page& p, ProgressRecord& progress)
{
    // Floating-point samples (SampleFormat 3) are refused whatever their size.
    const bool bitsOk = (p.bits >= 1 && p.bits <= 8) || p.bits == 16;
    if (!bitsOk || p.spp < 1 || p.spp > 16 || p.sampleFormat == 3) {
        progress.Fail("TIFF samples of " + std::to_string(p.bits) + " bits are not supported");
        return false;
    }
    // The planar interleave works on whole bytes, so samples of fewer than 8 bits cannot be split
    // across planes.
    if (p.planar == 2 && p.spp > 1 && p.bits % 8 != 0) {
        progress.Fail("planar TIFF data of " + std::to_string(p.bits) + " bits is not supported");
        return false;
    }
    if (p.predictor != 1 && p.predictor != 2) {
        progress.Fail("the TIFF predictor " + std::to_string(p.predictor) + " is not supported");
        return false;
    }
    switch (p.compression) {
    case cNone: case cCcittRle: case cCcittT4: case cCcittT6: case cLzw: case cOldJpeg: case cJpeg:
    case cAdobeDeflate: case cDeflate: case cPackBits:
        break;
    default:
        progress.Fail("TIFF compression " + std::to_string(p.compression) + " is not supported");
        return false;
    }
    if ((p.compression == cCcittRle || p.compression == cCcittT4 || p.compression == cCcittT6)
        && (p.bits != 1 || p.spp != 1)) {
        progress.Fail("fax compression needs a bilevel TIFF page");
        return false;
    }
    const bool jpeg = p.compression == cJpeg || p.compression == cOldJpeg;
    // Converter turns one sample set into one pixel, so subsampled chroma is only read through the
    // JPEG decoder, which expands it.
    if (p.photometric == pYCbCr && !jpeg && (p.subH != 1 || p.subV != 1)) {
        progress.Fail("subsampled YCbCr TIFF data is only read JPEG-compressed");
        return false;
    }
    if (jpeg && p.bits != 8) {
        progress.Fail("JPEG-compressed TIFF data must have 8-bit samples");
        return false;
    }
    if (jpeg && p.planar == 2) {
        progress.Fail("planar JPEG-compressed TIFF data is not supported");
        return false;
    }
    return true;
}

} // namespace

void ReadTiff(TImageBitmap* bitmap, TStream& stream, int32_t& imageCount, bool maskOff, bool relativeOffsets,
              TImageMask& mask, bool preview, ProgressRecord& progress, TImageParams* params)
{
    imageCount = 0;
    Report(progress, 0);
    // With relativeOffsets, every offset counts from the stream's current position, as for a TIFF
    // embedded in a larger stream.
    const int64_t base = relativeOffsets ? stream.Position() : 0;
    TiffSource src(stream, base);
    uint8_t h[8];
    if (!src.ReadAt(0, h, 8) || !((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) {
        progress.Fail("not a TIFF file");
        return;
    }
    src.big = h[0] == 'M';
    // Version 43 (BigTIFF) is refused before its directories are misread as classic ones.
    if (src.U16(h + 2) == 43) {
        // Its directories have 64-bit counts and offsets: not to be parsed
        // as the classic layout.
        progress.Fail(NoPageReason(src, h, 0, 0));
        return;
    }
    // Without params, wanted is -1 and no directory matches; the walk only counts pages.
    const int32_t wanted = params ? params->TiffImageIndex : -1;
    Directory dir;
    bool found = false;
    std::set<uint32_t> seen;
    uint32_t offset = src.U32(h + 4);
    int32_t count = 0;
    // The walk stops at offset 0, at the page cap, or when an offset repeats, which breaks cycles
    // in the chain.
    while (offset != 0 && count < kMaxPages && seen.insert(offset).second) {
        Directory d;
        uint32_t next = 0;
        // An unreadable directory ends the chain; the pages before it still count.
        if (!ReadDirectory(src, offset, d, &next))
            break;
        if (count == wanted) {
            dir = std::move(d);
            found = true;
        }
        ++count;
        offset = next;
    }
    imageCount = count;
    // Counting only, as GetTiffPageCount does.
    if (!params)
        return;
    params->TiffImageCount = count;
    if (!found) {
        progress.Fail(NoPageReason(src, h, wanted, count));
        return;
    }
    Reader reader(src, dir, *params, progress);
    Page page;
    if (!reader.ParseTags(page))
        return;
    // The EXIF parser reads the first directory and its EXIF sub-directory
    // from the file's own bytes; this directory's tags then take precedence.
    std::string software;
    if (const Entry* e = dir.Find(tgSoftware))
        software = src.Ascii(*e);
    // The EXIF parser is given up to the first 64 MiB from the TIFF's start.
    if (dir.Find(tgExifIfd) && count > 0) {
        std::vector<uint8_t> bytes(size_t(std::min(src.Size(), kExifReadLimit)));
        if (src.ReadAt(0, bytes.data(), bytes.size())) {
            TExifBlock exif;
            if (ParseExifTiff(bytes.data(), bytes.size(), exif))
                params->ExifTags = std::move(exif);
        }
    }
    reader.FillParams(page, software);
    // Checked before the preview return, so a preview of an LZW page also fails without a decoder.
    if (page.compression == cLzw && !params->TiffDecoder()) {
        progress.Fail("no TIFF LZW decoder is installed");
        return;
    }
    // A preview stops once the params are filled.
    if (preview || !bitmap)
        return;
    if (!Supported(page, progress))
        return;
    if (!progress.AllowSize(page.width, page.height))
        return;
    const bool alpha = page.alphaIndex >= 0;
    TImageMask* target = nullptr;
    if (!maskOff && alpha) {
        // The mask starts opaque (255) and is allocated only when alpha exists and is not switched
        // off.
        mask.Allocate(int32_t(page.width), int32_t(page.height), 255);
        target = &mask;
    }
    reader.Decode(page, *bitmap, target);
    // Orientations 2..8 are applied; the params then take the bitmap's size afterwards.
    if (params->TiffApplyOrientation && page.orientation >= 2 && page.orientation <= 8 && !bitmap->Empty()) {
        ApplyOrientation(*bitmap, mask, page.orientation);
        params->Width = bitmap->Width();
        params->Height = bitmap->Height();
    }
    if (!progress.IsAborting())
        Report(progress, 100);
}

// ---------------------------------------------------------------------------
// The writer

namespace {

// Equal bytes in runs of 4 or more become repeat codes, and everything else is grouped into
// literals of up to 128 bytes. "AAAAABC" gives FC 41 01 42 43. Each row is packed on its own, so
// codes never cross rows.
void PackBitsRow(const uint8_t* row, size_t n, std::vector<uint8_t>& out)
{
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
        // A run stops at 128 bytes, the longest a repeat code (1 - 128 = -127) can express.
        while (i + run < n && run < kMaxCount && row[i + run] == row[i])
            ++run;
        if (run >= kMinRun) {
            flushLiterals(i);
            out.push_back(uint8_t(1 - int(run)));
            out.push_back(row[i]);
            i += run;
            litStart = i;
        } else {
            // Short runs stay in the pending literal, which starts at litStart.
            i += run;
        }
    }
    flushLiterals(n);
}

struct OutEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // The inline value or the offset of the values, written little-endian like the rest of the
    // file.
    uint32_t value; // or offset
};

bool IsGrayImage(const TImageBitmap& rgb)
{
    // True when every pixel's three bytes are equal; an empty image counts as gray.
    for (int32_t y = 0; y < rgb.Height(); ++y) {
        const uint8_t* s = rgb.ScanLine(y);
        for (int32_t x = 0; x < rgb.Width(); ++x)
            if (s[3 * x] != s[3 * x + 1] || s[3 * x + 1] != s[3 * x + 2])
                return false;
    }
    return true;
}

} // namespace

// Returns 1 on success and 0 on failure or abort, and updates params to the layout actually
// written.
int32_t WriteTiff(TStream& stream, TImageBitmap& bitmap, ProgressRecord& progress, TImageParams& params)
{
    Report(progress, 0);
    if (bitmap.Empty()) {
        progress.Fail("there is no image to save");
        return 0;
    }
    // Offsets in the file are counted from start, so a TIFF can be written into the middle of a
    // stream.
    const int64_t start = stream.Position();
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    const bool bilevelOut = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;

    // Source image: bilevel, or a 24-bit copy.
    TImageBitmap source;
    // Bilevel output: a bilevel bitmap is used as is; anything else is quantized to two colours,
    // and pixels of the lighter colour get a set (white) bit.
    if (bilevelOut) {
        if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
            source = bitmap;
        } else {
            TImageBitmap rgb = bitmap;
            rgb.ConvertToRgb24();
            std::vector<TRGB> pal;
            TColorQuantizer q(rgb, 2, pal);
            // Luma weights 299, 587 and 114 per thousand.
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
        // A bilevel bitmap for non-bilevel output is expanded to gray: set bits become 255, clear
        // bits 0.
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
        // One sample of 2..8 bits is written as gray when the image is gray, otherwise as a
        // palette. Any compression other than LZW (5) or PackBits (8) is reset to none.
        if (spp == 1 && bits > 1 && bits <= 8) {
            photometric = pPalette;
            if (params.TiffCompression != 5 && params.TiffCompression != 8)
                params.TiffCompression = 0;
            if (IsGrayImage(source)) {
                photometric = pBlackIsZero;
                grayOut = true;
            } else {
                // A palette of 2^bits colours, padded to its full size so the ColorMap has 3 ×
                // 2^bits values.
                quantizer = std::make_unique<TColorQuantizer>(source, 1 << bits, palette);
                palette.resize(size_t(1) << bits);
            }
        } else {
            // Every other layout ends up as 8-bit RGB or CIELab with 3 samples, or 8-bit CMYK with
            // 4.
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
            if (photometric != pCmyk && photometric != pCieLab)
                photometric = pRgb;
            spp = photometric == pCmyk ? 4 : 3;
        }
        // Fax coding (1..4) is reset to none for anything but bilevel output.
        if (params.TiffCompression >= 1 && params.TiffCompression <= 4)
            params.TiffCompression = 0; // fax coding is for bilevel images
    } else if (photometric == pRgb || photometric == pPalette) {
        photometric = pBlackIsZero;
    }
    params.BitsPerSample = bits;
    params.SamplesPerPixel = spp;
    // CIELab is stored in params as 7, matching FillParams.
    params.TiffPhotometric = uint8_t(photometric == pCieLab ? 7 : photometric);

    uint16_t compressionTag = cNone;
    uint32_t t4 = 0;
    TTiffLzwCompressProc lzw = params.TiffEncoder();
    // Maps the params numbering to the tag value; 5 without an encoder falls back to none, and 6,
    // 7, 9 and others write uncompressed data.
    switch (params.TiffCompression) {
    case 1: compressionTag = cCcittRle; break;
    case 2: compressionTag = cCcittT4; break;
    case 3: compressionTag = cCcittT4; t4 = 1; break;
    case 4: compressionTag = cCcittT6; break;
    case 5: compressionTag = lzw ? uint16_t(cLzw) : uint16_t(cNone); break;
    case 8: compressionTag = uint16_t(cPackBits); break;
    default: compressionTag = cNone; break;
    }
    // params reflect the fallback to none.
    if (compressionTag == cNone && params.TiffCompression == 5)
        params.TiffCompression = 0;
    const bool fax = compressionTag == cCcittRle || compressionTag == cCcittT4 || compressionTag == cCcittT6;
    // The predictor is used only for LZW with 8-bit RGB.
    const bool predictor = compressionTag == cLzw && bits == 8 && spp == 3 && photometric == pRgb;
    // Fax rows are inverted below, so they are tagged WhiteIsZero; other bilevel rows keep set
    // bits white and are tagged BlackIsZero.
    const int photometricTag = bilevelOut ? (fax ? pWhiteIsZero : pBlackIsZero)
                               : photometric == pPalette ? pPalette
                               : photometric == pBlackIsZero ? pBlackIsZero
                                                             : photometric;
    Report(progress, 30);

    // Header placeholder, then the strip.
    uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    stream.WriteAll(header, 8);
    // The single strip starts right after the header.
    const int64_t stripPos = stream.Position();
    const size_t rowBytes = bilevelOut ? (size_t(width) + 7) / 8 : (size_t(width) * size_t(spp) * size_t(bits) + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    std::vector<uint8_t> packed;
    void* lzwState = nullptr;
    std::unique_ptr<TCcittEncoder> faxCoder;
    // The fax encoder writes to the stream itself.
    if (fax)
        faxCoder = std::make_unique<TCcittEncoder>(stream, width);
    progress.SetRows(height);
    bool ok = true;
    // Stops at the first write failure or when Row returns false.
    for (int32_t y = 0; y < height && ok; ++y) {
        if (!progress.Row(y))
            break;
        const uint8_t* s = source.ScanLine(y);
        if (bilevelOut) {
            for (size_t i = 0; i < rowBytes; ++i)
                row[i] = fax ? uint8_t(~s[i]) : s[i];
            // Keeps only the top width % 8 bits of the last byte: width 10 gives the mask 0xC0.
            if (width % 8) // padding bits are white
                row[rowBytes - 1] &= uint8_t(0xFF << (8 - width % 8));
        } else if (grayOut || quantizer) {
            std::fill(row.begin(), row.end(), 0);
            // Gray values are scaled with rounding: 4 bits and 200 give (200 × 15 + 127) / 255 =
            // 12. Samples are packed most significant bit first.
            const int maxv = (1 << bits) - 1;
            for (int32_t x = 0; x < width; ++x) {
                int v;
                if (grayOut)
                    v = (s[3 * x] * maxv + 127) / 255;
                else
                    v = quantizer->ColorIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]});
                if (bits == 8) {
                    row[size_t(x)] = uint8_t(v);
                } else {
                    const size_t bit = size_t(x) * size_t(bits);
                    for (int k = 0; k < bits; ++k)
                        if (v & (1 << (bits - 1 - k)))
                            row[(bit + size_t(k)) >> 3] |= uint8_t(0x80 >> ((bit + size_t(k)) & 7));
                }
            }
        } else if (photometric == pCmyk) {
            // Source bytes are blue, green, red. With m the largest channel (at least 1, so black
            // cannot divide by zero), C = 255 - r × 255 / m and K = 255 - m. r 128, g 64, b 0
            // gives C 0, M 128, Y 255, K 127, which Converter turns back into 128, 64, 0.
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
                // RgbToLab takes red first, which is the third source byte.
                RgbToLab(s[3 * x + 2], s[3 * x + 1], s[3 * x], row[3 * x], a, b);
                row[3 * x + 1] = uint8_t(a);
                row[3 * x + 2] = uint8_t(b);
            }
        } else {
            for (int32_t x = 0; x < width; ++x) {
                row[3 * x] = s[3 * x + 2];
                row[3 * x + 1] = s[3 * x + 1];
                row[3 * x + 2] = s[3 * x];
            }
            // Walks backwards from the end so each difference uses the previous pixel's original
            // value; reds 10 then 15 become 10 then 5.
            if (predictor)
                for (size_t i = rowBytes; i-- > 3;)
                    row[i] = uint8_t(row[i] - row[i - 3]);
        }
        switch (compressionTag) {
        case cCcittRle: ok = faxCoder->EncodeMhRow(row.data()); break;
        case cCcittT4: ok = t4 ? faxCoder->EncodeG32dRow(row.data()) : faxCoder->EncodeG3Row(row.data()); break;
        case cCcittT6: ok = faxCoder->EncodeG4Row(row.data()); break;
        // The LZW procedure writes straight to the stream and keeps its state in lzwState between
        // rows.
        case cLzw: ok = lzw(row.data(), int32_t(rowBytes), stream, &lzwState); break;
        case cPackBits:
            packed.clear();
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
    // On abort the partly written data is left in the stream, and 0 is returned.
    if (progress.IsAborting())
        return 0;
    const int64_t stripLength = stream.Position() - stripPos;
    Report(progress, 70);

    // Out-of-line values after the strip, then the directory.
    std::vector<OutEntry> entries;
    // Positions are relative to start, as every offset in the file is.
    auto pos = [&]() { return uint32_t(stream.Position() - start); };
    // Pads to an even position, since out-of-line values and the directory go at word-aligned
    // offsets.
    auto align = [&]() {
        if ((stream.Position() - start) & 1)
            stream.WriteU8(0);
    };
    auto add = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        entries.push_back(OutEntry{tag, type, count, value});
    };
    auto addShorts = [&](uint16_t tag, const std::vector<uint16_t>& v) {
        // Up to two shorts fit inline, low half first; more are written out and referenced by
        // offset.
        if (v.size() <= 2) {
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
        // The count includes the terminating NUL, and empty texts are left out. "ab" (3 bytes)
        // fits inline; longer texts are written at the current position.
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
    // A rational is 8 bytes, so it is always written out and referenced by offset.
    auto addRational = [&](uint16_t tag, uint32_t num, uint32_t den) {
        align();
        const uint32_t at = pos();
        stream.WriteU32LE(num);
        stream.WriteU32LE(den);
        add(tag, kTagTypeRational, 1, at);
    };
    add(tgImageWidth, kTagTypeLong, 1, uint32_t(width));
    add(tgImageLength, kTagTypeLong, 1, uint32_t(height));
    // Single-sample output has one BitsPerSample value; other output has one 8 for each sample.
    if (bilevelOut || grayOut || photometric == pPalette)
        addShorts(tgBitsPerSample, {uint16_t(bits)});
    else
        addShorts(tgBitsPerSample, std::vector<uint16_t>(size_t(spp), 8));
    add(tgCompression, kTagTypeShort, 1, compressionTag);
    add(tgPhotometric, kTagTypeShort, 1, uint32_t(photometricTag));
    addAscii(tgDocumentName, params.TiffDocumentName);
    addAscii(tgImageDescription, params.TiffImageDescription);
    add(tgStripOffsets, kTagTypeLong, 1, uint32_t(stripPos - start));
    add(tgSamplesPerPixel, kTagTypeShort, 1, uint32_t(bilevelOut || grayOut || photometric == pPalette ? 1 : spp));
    add(tgRowsPerStrip, kTagTypeLong, 1, uint32_t(height));
    add(tgStripByteCounts, kTagTypeLong, 1, uint32_t(stripLength));
    if (predictor)
        add(tgPredictor, kTagTypeShort, 1, 2);
    const int32_t dpiX = params.DpiX > 0 ? params.DpiX : ScreenDpi();
    const int32_t dpiY = params.DpiY > 0 ? params.DpiY : ScreenDpi();
    addRational(tgXResolution, uint32_t(dpiX), 1);
    addRational(tgYResolution, uint32_t(dpiY), 1);
    addAscii(tgPageName, params.TiffPageName);
    // Positions are written as rationals over 10000, with negative values clamped to 0.
    addRational(tgXPosition, uint32_t(std::max<long>(0, std::lround(params.TiffXPos * 10000.0))), 10000);
    addRational(tgYPosition, uint32_t(std::max<long>(0, std::lround(params.TiffYPos * 10000.0))), 10000);
    if (compressionTag == cCcittT4)
        add(tgT4Options, kTagTypeLong, 1, t4);
    // Unit 2 (inches), matching the DPI values.
    add(tgResolutionUnit, kTagTypeShort, 1, 2);
    // Page number and page count are packed as two inline shorts.
    if (params.TiffPageNumber != 0 || params.TiffPageCount != 0)
        add(tgPageNumber, kTagTypeShort, 2,
            uint32_t(uint16_t(params.TiffPageNumber)) | (uint32_t(uint16_t(params.TiffPageCount)) << 16));
    if (photometric == pPalette && !bilevelOut) {
        std::vector<uint16_t> map;
        for (int c = 0; c < 3; ++c)
            for (const TRGB& e : palette)
                map.push_back(uint16_t((c == 0 ? e.r : c == 1 ? e.g : e.b) * 257));
        addShorts(tgColorMap, map);
        params.ColorMap = palette;
        params.ColorMapCount = int32_t(palette.size());
    }
    // Readers expect the entries in ascending tag order.
    std::stable_sort(entries.begin(), entries.end(), [](const OutEntry& a, const OutEntry& b) { return a.tag < b.tag; });
    align();
    // The directory follows the out-of-line values, at an even offset.
    const uint32_t ifd = pos();
    stream.WriteU16LE(uint16_t(entries.size()));
    for (const OutEntry& e : entries) {
        stream.WriteU16LE(e.tag);
        stream.WriteU16LE(e.type);
        stream.WriteU32LE(e.count);
        // A single SHORT keeps only its low 16 bits, which in a little-endian file are the field's
        // first two bytes.
        if (e.type == kTagTypeShort && e.count == 1)
            stream.WriteU32LE(e.value & 0xFFFF);
        else
            stream.WriteU32LE(e.value);
    }
    // A next-directory offset of 0 ends the chain after this one page.
    stream.WriteU32LE(0);
    const int64_t end = stream.Position();
    // The header's first-directory offset is patched, then the stream returns to the end of the
    // file.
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

int32_t GetTiffPageCount(const std::string& fileName)
{
    // Opens the file for reading; a file that cannot be opened counts 0 pages.
    auto file = TFileStream::Open(fileName, TFileStream::Mode::Read);
    if (!file)
        return 0;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    TImageMask mask;
    int32_t count = 0;
    // With no bitmap and no params, ReadTiff only counts directories from the file's start.
    ReadTiff(nullptr, *file, count, true, true, mask, true, progress, nullptr);
    // If the progress record was set to aborting while reading, the count is reported as 0.
    return aborting ? 0 : count;
}

} // namespace vt
