/*
 * Turns the stored bytes of one TIFF strip or tile into rows of raw samples, then applies the
 * row-level steps that follow. Each compression gets a ChunkDecoder whose NextRow hands out the
 * next row of rowBytes bytes, or null once data runs out or is corrupt. The caller pulls rows in
 * order, so decoders keep their position between calls, and PackBits also keeps a run that spills
 * into the next row. Deflate is decoded whole into a BufferDecoder, while raw rows are read from
 * the source one at a time. PutBits places bilevel rows at any bit offset, and UndoPredictor
 * reverses differencing on a decoded row.
 */
#include "tiffdecode.h"

#include "ccitt/ccitt.h"
#include "imageio/bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vt::tiff {

namespace {

// Uncompressed rows straight from the file, a row at a time.
class StreamRawDecoder : public ChunkDecoder {
public:
    // end_ is the first byte past the chunk. row_ is a one-row buffer, used only when the source
    // gives no direct view.
    StreamRawDecoder(TiffSource& src, int64_t offset, int64_t count, size_t rowBytes)
        : src_(src), offset_(offset), end_(offset + count), row_(rowBytes)
    {
    }
    const uint8_t* NextRow() override
    {
        // A partial last row counts as missing: with 10 bytes left and 12-byte rows, null is
        // returned rather than a short row.
        if (end_ - offset_ < int64_t(row_.size()))
            return nullptr;
        // For an in-memory stream the row is returned in place, with no copy. Otherwise it is read
        // into row_, which the next call overwrites, so each row must be used before the next is
        // asked for.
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
    // Owns the whole compressed chunk; pos_ walks through it across calls, and row_ is refilled by
    // each call.
    PackBitsDecoder(std::vector<uint8_t> data, size_t rowBytes) : data_(std::move(data)), row_(rowBytes) {}
    const uint8_t* NextRow() override
    {
        size_t o = 0;
        const size_t n = data_.size();
        // A run may spill into the next row; the spill is kept.
        while (carry_ > 0 && o < row_.size()) {
            // A literal spill goes on copying from pos_; a repeat spill writes carryByte_ again.
            row_[o++] = carryLiteral_ ? data_[pos_++] : carryByte_;
            --carry_;
        }
        while (o < row_.size()) {
            if (pos_ >= n)
                return nullptr;
            // The header byte is signed: 0..127 copies c+1 literal bytes, -1..-127 repeats the
            // next byte 1-c times, and -128 is skipped.
            const int8_t c = int8_t(data_[pos_++]);
            if (c >= 0) {
                size_t count = size_t(c) + 1;
                // A literal run longer than the data left is cut to what remains, so the copy and
                // any spill stop at the end of data_.
                count = std::min(count, n - pos_);
                const size_t take = std::min(count, row_.size() - o);
                std::memcpy(row_.data() + o, data_.data() + pos_, take);
                o += take;
                pos_ += take;
                // Example: with a 5-byte row, o at 3 and header 9 (10 literals), 2 bytes are taken
                // now and 8 are carried into the next row.
                carry_ = count - take;
                carryLiteral_ = true;
            } else if (c != -128) {
                if (pos_ >= n)
                    return nullptr;
                const uint8_t b = data_[pos_++];
                // Header -3 gives a count of 4, so b is written four times.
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
    // proc does the decompression and keeps its own state in state_ between calls. Each call
    // passes it the same compressed buffer and row size.
    LzwDecoder(std::vector<uint8_t> data, size_t rowBytes, TTiffLzwDecompressProc proc)
        : data_(std::move(data)), rowBytes_(rowBytes), proc_(proc)
    {
    }
    ~LzwDecoder() override
    {
        // Only when proc has left state behind is it called once more, with null data and zero
        // sizes, passing that state.
        if (state_)
            proc_(nullptr, 0, 0, &state_);
    }
    const uint8_t* NextRow() override
    {
        // An empty chunk yields no rows, and proc is never called.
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
    // goodRows counts the leading rows that hold decoded data; the rows after them are reported as
    // missing.
    BufferDecoder(std::vector<uint8_t> rows, size_t rowBytes, size_t goodRows)
        : rows_(std::move(rows)), rowBytes_(rowBytes), goodRows_(goodRows)
    {
    }
    const uint8_t* NextRow() override
    {
        if (next_ >= goodRows_)
            return nullptr;
        // Rows come in order from the start of rows_, each a pointer into the buffer that lives as
        // long as the decoder.
        return rows_.data() + rowBytes_ * next_++;
    }

private:
    std::vector<uint8_t> rows_;
    size_t rowBytes_;
    size_t goodRows_;
    size_t next_ = 0;
};

// CCITT rows come out with 1 for a white run; the raw samples are the
// complement (a white run codes samples of value 0).
class FaxDecoder : public ChunkDecoder {
public:
    // decoder_ reads from data_'s buffer, so data_ is declared first and must not change
    // afterward. row_ holds one bit per pixel, with the width rounded up to whole bytes. Bit 0 of
    // the T4 options selects two-dimensional coding.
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
        // Modified Huffman uses DecodeMhRow and T4 uses one- or two-dimensional G3 decoding. Every
        // other compression is decoded as 2-D with the flag false.
        switch (compression_) {
        case cCcittRle: ok = decoder_.DecodeMhRow(row_.data()); break;
        case cCcittT4: ok = twoD_ ? decoder_.DecodeG32dRow(row_.data(), true) : decoder_.DecodeG3Row(row_.data()); break;
        default: ok = decoder_.DecodeG32dRow(row_.data(), false); break;
        }
        // A bad row ends the chunk for T6, or once the decoder's input is exhausted. In those
        // cases failed_ makes every later call return null. Otherwise the row is returned as
        // decoded, and decoding goes on with the next row.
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

} // namespace

std::unique_ptr<ChunkDecoder> MakeStreamRawDecoder(TiffSource& src, int64_t offset, int64_t count, size_t rowBytes)
{
    return std::make_unique<StreamRawDecoder>(src, offset, count, rowBytes);
}

std::unique_ptr<ChunkDecoder> MakePackBitsDecoder(std::vector<uint8_t> data, size_t rowBytes)
{
    return std::make_unique<PackBitsDecoder>(std::move(data), rowBytes);
}

std::unique_ptr<ChunkDecoder> MakeLzwDecoder(std::vector<uint8_t> data, size_t rowBytes, TTiffLzwDecompressProc proc)
{
    return std::make_unique<LzwDecoder>(std::move(data), rowBytes, proc);
}

std::unique_ptr<ChunkDecoder> MakeBufferDecoder(std::vector<uint8_t> rows, size_t rowBytes, size_t goodRows)
{
    return std::make_unique<BufferDecoder>(std::move(rows), rowBytes, goodRows);
}

// Inflates the whole chunk in one call into rows*rowBytes bytes, without checking inflate's
// result. Only the complete rows produced count as good: 950 bytes produced with rowBytes 100
// gives 9 rows, so truncated data still yields its leading rows. A failed inflateInit gives null
// instead of a decoder.
std::unique_ptr<ChunkDecoder> InflateChunk(const std::vector<uint8_t>& data, size_t rowBytes, int64_t rows)
{
    std::vector<uint8_t> out(rowBytes * size_t(rows));
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return nullptr;
    z.next_in = const_cast<Bytef*>(data.data());
    // zlib's counters are 32-bit, so larger sizes are clamped.
    z.avail_in = uInt(std::min<size_t>(data.size(), UINT32_MAX));
    z.next_out = out.data();
    z.avail_out = uInt(std::min<size_t>(out.size(), UINT32_MAX));
    inflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    return std::make_unique<BufferDecoder>(std::move(out), rowBytes, produced / std::max<size_t>(rowBytes, 1));
}

std::unique_ptr<ChunkDecoder> MakeFaxDecoder(std::vector<uint8_t> data, int64_t width, const Page& page)
{
    return std::make_unique<FaxDecoder>(std::move(data), width, page);
}

void PutBits(const uint8_t* src, int64_t count, uint8_t* dst, int64_t x0, bool invert)
{
    const uint8_t inv = invert ? 0xFF : 0;
    // When the destination starts on a byte boundary, whole bytes are copied (XOR with 0xFF
    // inverts them). Only the trailing count%8 bits go one by one, which keeps the rest of the
    // last destination byte.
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
    // Otherwise each bit is set or cleared with a mask, most significant bit first. For example,
    // with x0 of 3, source bit 0 lands in dst[0] under mask 0x10.
    for (int64_t x = 0; x < count; ++x) {
        const int bit = ((src[x >> 3] >> (7 - (x & 7))) & 1) ^ (invert ? 1 : 0);
        const int64_t X = x0 + x;
        uint8_t& t = dst[X >> 3];
        const uint8_t m = uint8_t(0x80 >> (X & 7));
        t = bit ? uint8_t(t | m) : uint8_t(t & ~m);
    }
}

void UndoPredictor(uint8_t* row, int64_t width, int spp, int bits, bool big, int predictor)
{
    // n counts samples in the row, not bytes. Any predictor other than 3 is undone as horizontal
    // differencing.
    const size_t n = size_t(width) * size_t(spp);
    if (predictor == 3) {
        // Floating-point differencing: the row holds the bytes of every
        // sample in planes, each byte differenced from the one |spp| before
        // it. The first plane holds the last byte of each sample in the
        // file's byte order (the most significant in little-endian files);
        // big-endian files are read as the common writers on little-endian
        // machines lay them out.
        const size_t bytes = size_t(bits / 8);
        const size_t total = n * bytes;
        // First, each byte is summed with the byte spp positions earlier, across all n*bytes bytes
        // of the row.
        for (size_t i = size_t(spp); i < total; ++i)
            row[i] = uint8_t(row[i] + row[i - size_t(spp)]);
        // The summed bytes form planes of n bytes, and plane k holds one byte of every sample.
        // Plane k is written to byte bytes-1-k of each sample, so for 32-bit samples, bytes 0..3
        // of a sample come from planes 3, 2, 1, 0.
        std::vector<uint8_t> planes(row, row + total);
        for (size_t s = 0; s < n; ++s)
            for (size_t k = 0; k < bytes; ++k)
                row[s * bytes + bytes - 1 - k] = planes[k * n + s];
        return;
    }
    if (bits == 8) {
        // width > 0 guarantees that row[0..2] exist before they are read.
        if (spp == 3 && width > 0) {
            // The common RGB case with the running sums kept in registers.
            uint8_t r = row[0], g = row[1], b = row[2];
            // Each channel adds the previous pixel's value modulo 256: deltas 10 then 250 give 10
            // then 4.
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
        return;
    }
    // Other sample widths are left as they are.
    if (bits != 16 && bits != 32 && bits != 64)
        return;
    // Wider samples: sums of whole samples in the file's byte order.
    const size_t bytes = size_t(bits / 8);
    auto load = [&](size_t i) {
        const uint8_t* p = row + i * bytes;
        return bits == 16 ? LoadU16(p, big) : bits == 32 ? LoadU32(p, big) : LoadU64(p, big);
    };
    for (size_t i = size_t(spp); i < n; ++i) {
        // The sum wraps at the sample width because only the low bytes of v are stored: for 16-bit
        // samples, 0xFFFF plus 2 stores 0x0001.
        uint64_t v = load(i) + load(i - size_t(spp));
        uint8_t* p = row + i * bytes;
        for (size_t k = 0; k < bytes; ++k, v >>= 8)
            p[big ? bytes - 1 - k : k] = uint8_t(v);
    }
}

} // namespace vt::tiff
