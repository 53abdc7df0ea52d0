#include "png.h"

#include "imageio/colour.h"
#include "imageio/numeric.h"
#include "quantizer/quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <mutex>
#include <functional>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

namespace {

constexpr double kCmPerInch = 2.54;
// Largest side libpng is allowed to accept; the pixel limit of the progress
// record applies on top.
constexpr png_uint_32 kMaxSide = 1u << 24;
// What an ancillary chunk may take beyond the bytes left in the file (its
// inflated text or profile).
constexpr uint64_t kChunkMargin = 16u << 20;
// Largest expansion of deflate data (258 bytes from a 2-bit code, rounded up).
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr int kMaxZlibLevel = 9;
constexpr int kMaxDeflateLevel = 12;
constexpr size_t kStoredBufferBytes = 1 << 16; // libpng's IDAT pieces on the way to the recoder

void ChooseRowFilters(uint8_t* rows, size_t count, size_t rowBytes, size_t bpp, const uint8_t* above = nullptr);

// Re-codes the image data of the file libpng writes. libpng filters the rows
// (or leaves that to ChooseFilters) and stores them with zlib level 0; the
// stored rows are gathered here and compressed in one piece by libdeflate,
// which at a given level makes files as small as zlib's at that level, two
// to four times faster. Every other chunk passes through unchanged, in order.
class IdatRecoder {
public:
    IdatRecoder(TStream& out, int level, size_t expectedRaw) : out_(out), level_(level), expectedRaw_(expectedRaw)
    {
        inflateOk_ = inflateInit(&z_) == Z_OK;
    }
    ~IdatRecoder() { inflateEnd(&z_); }
    IdatRecoder(const IdatRecoder&) = delete;
    IdatRecoder& operator=(const IdatRecoder&) = delete;

    bool Write(const uint8_t* data, size_t n)
    {
        while (n > 0 && inflateOk_) {
            size_t take = 0;
            switch (part_) {
            case Part::Signature:
            case Part::Header: {
                take = std::min(n, kHeaderBytes - pending_.size());
                pending_.insert(pending_.end(), data, data + take);
                if (pending_.size() == kHeaderBytes && !Header())
                    return false;
                break;
            }
            case Part::Data:
                take = size_t(std::min<uint64_t>(n, left_));
                if (!(idat_ ? Inflate(data, take) : out_.WriteAll(data, take)))
                    return false;
                left_ -= take;
                if (left_ == 0) {
                    part_ = Part::Crc;
                    left_ = kCrcBytes;
                }
                break;
            case Part::Crc:
                take = size_t(std::min<uint64_t>(n, left_));
                if (!idat_ && !out_.WriteAll(data, take))
                    return false;
                left_ -= take;
                if (left_ == 0)
                    part_ = Part::Header;
                break;
            }
            data += take;
            n -= take;
        }
        return inflateOk_;
    }
    // The rows arrive unfiltered; each one's filter is chosen here before the
    // data are compressed (ChooseRowFilters).
    void ChooseFilters(size_t rowBytes, size_t bpp)
    {
        rowBytes_ = rowBytes;
        bpp_ = bpp;
    }
    // True when the file ended after a whole chunk and its image data went out.
    bool Finished() const { return part_ == Part::Header && pending_.empty() && flushed_; }

private:
    enum class Part { Signature, Header, Data, Crc };
    static constexpr size_t kHeaderBytes = 8; // the signature, or a chunk's length and type
    static constexpr size_t kCrcBytes = 4;
    static constexpr size_t kChunkBytes = size_t(1) << 18; // image data per IDAT chunk written

    bool Header()
    {
        const bool signature = part_ == Part::Signature;
        std::vector<uint8_t> header;
        header.swap(pending_);
        if (signature) {
            part_ = Part::Header;
            return out_.WriteAll(header.data(), header.size());
        }
        left_ = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 | uint64_t(header[2]) << 8 | header[3];
        idat_ = std::memcmp(header.data() + 4, "IDAT", 4) == 0;
        part_ = left_ > 0 ? Part::Data : Part::Crc;
        if (left_ == 0)
            left_ = kCrcBytes;
        if (idat_)
            return true;
        // The first chunk after the image data: the data go out first.
        if (inflated_ && !flushed_ && !Flush())
            return false;
        return out_.WriteAll(header.data(), header.size());
    }

    bool Inflate(const uint8_t* data, size_t n)
    {
        z_.next_in = const_cast<uint8_t*>(data);
        z_.avail_in = uInt(n);
        while (z_.avail_in > 0) {
            if (rawSize_ == rawCapacity_ && !Grow())
                return inflateOk_ = false;
            z_.next_out = raw_.get() + rawSize_;
            z_.avail_out = uInt(std::min<size_t>(rawCapacity_ - rawSize_, UINT32_MAX));
            const int rc = inflate(&z_, Z_NO_FLUSH);
            rawSize_ = size_t(z_.next_out - raw_.get());
            if (rc == Z_STREAM_END) {
                inflated_ = true;
                return z_.avail_in == 0;
            }
            if (rc != Z_OK)
                return inflateOk_ = false;
        }
        return true;
    }

    bool Flush()
    {
        flushed_ = true;
        if (rowBytes_ > 0) {
            const size_t stride = rowBytes_ + 1;
            if (rawSize_ % stride != 0)
                return false;
            ChooseRowFilters(raw_.get(), rawSize_ / stride, rowBytes_, bpp_);
        }
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level_);
        if (!compressor)
            return false;
        std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(compressor, rawSize_));
        const size_t size = libdeflate_zlib_compress(compressor, raw_.get(), rawSize_, packed.data(), packed.size());
        libdeflate_free_compressor(compressor);
        raw_.reset();
        rawSize_ = rawCapacity_ = 0;
        if (size == 0)
            return false;
        for (size_t at = 0; at < size; at += kChunkBytes) {
            const size_t n = std::min(kChunkBytes, size - at);
            uint8_t head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 'I', 'D', 'A', 'T'};
            const uint32_t crc = libdeflate_crc32(libdeflate_crc32(0, head + 4, 4), packed.data() + at, n);
            const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
            if (!out_.WriteAll(head, 8) || !out_.WriteAll(packed.data() + at, n) || !out_.WriteAll(tail, 4))
                return false;
        }
        return true;
    }

    TStream& out_;
    int level_;
    z_stream z_{};
    bool inflateOk_ = false;
    Part part_ = Part::Signature;
    std::vector<uint8_t> pending_;
    uint64_t left_ = 0;
    bool idat_ = false;
    bool inflated_ = false;
    bool flushed_ = false;
    size_t rowBytes_ = 0; // rows to filter first, when not 0
    size_t bpp_ = 1;
    // The inflated rows: the buffer grows without zero-filling what is not
    // yet written (the expected size first, then doubling).
    bool Grow()
    {
        const size_t capacity = rawCapacity_ == 0 ? std::max<size_t>(expectedRaw_, 65536) : rawCapacity_ * 2;
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
        if (!grown)
            return false;
        if (rawSize_ > 0)
            std::memcpy(grown.get(), raw_.get(), rawSize_);
        raw_ = std::move(grown);
        rawCapacity_ = capacity;
        return true;
    }
    size_t expectedRaw_ = 0;
    std::unique_ptr<uint8_t[]> raw_;
    size_t rawSize_ = 0, rawCapacity_ = 0;
};

// Row filters (PNG 9.2): each byte was coded as the difference from a
// prediction made of the byte to its left (a), above (b) and above-left (c)
// at the same position of the pixel before.
enum : uint8_t { kFilterNone, kFilterSub, kFilterUp, kFilterAverage, kFilterPaeth };

inline uint8_t PaethPredict(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

#if defined(__SSE2__)
// Paeth's prediction for 16 bytes, in 16-bit lanes.
inline __m128i PaethPredict16(__m128i a8, __m128i b8, __m128i c8)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i a = h ? _mm_unpackhi_epi8(a8, zero) : _mm_unpacklo_epi8(a8, zero);
        const __m128i b = h ? _mm_unpackhi_epi8(b8, zero) : _mm_unpacklo_epi8(b8, zero);
        const __m128i c = h ? _mm_unpackhi_epi8(c8, zero) : _mm_unpacklo_epi8(c8, zero);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c), abc = _mm_add_epi16(bc, ac);
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, b));
        halves[h] = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
    }
    return _mm_packus_epi16(halves[0], halves[1]);
}
#endif

// out[i] = a[i] - b[i] for the |n| bytes.
void SubtractBytes(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
#endif
    for (; i < n; ++i)
        out[i] = uint8_t(a[i] - b[i]);
}

// Writes |row| coded with |filter| against |prev| (the row above, unfiltered)
// to |out|. Coding reads only the source rows, so the bytes can go sixteen
// at a time.
void FilterRow(uint8_t filter, const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out)
{
    const size_t lead = std::min(bpp, n); // bytes without a left neighbour
    size_t i = 0;
    switch (filter) {
    case kFilterSub:
        std::memcpy(out, row, lead);
        SubtractBytes(row + lead, row, n - lead, out + lead); // lead is bpp unless the row is shorter
        break;
    case kFilterUp: SubtractBytes(row, prev, n, out); break;
    case kFilterAverage:
        for (; i < lead; ++i)
            out[i] = uint8_t(row[i] - (prev[i] >> 1));
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            // The rounded-up mean, less the carry of odd sums.
            const __m128i mean =
                _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), mean));
        }
#endif
        for (; i < n; ++i)
            out[i] = uint8_t(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        break;
    case kFilterPaeth:
        for (; i < lead; ++i)
            out[i] = uint8_t(row[i] - prev[i]);
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16) {
            const __m128i p = PaethPredict16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - bpp)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), p));
        }
#endif
        for (; i < n; ++i)
            out[i] = uint8_t(row[i] - PaethPredict(row[i - bpp], prev[i], prev[i - bpp]));
        break;
    default: std::memcpy(out, row, n); break;
    }
}

// Estimated size in bits of bytes deflated on their own: a greedy parse with
// one probe of a 4-byte hash finds the repeats, each costing about what a
// length and distance code take, and the bytes left over cost their order-0
// entropy. Only every other block of kBlock bytes is parsed: on photographs
// that halves the time for files 0.2 % larger. Close enough to rank one
// row's five codings, at a fraction of a real deflate's time.
class DeflateCostEstimate {
public:
    double Bits(const uint8_t* d, size_t n)
    {
        constexpr double kMatchBits = 16;
        constexpr size_t kBlock = 512;
        if (++generation_ == 0) {
            std::fill(std::begin(stamp_), std::end(stamp_), 0u);
            generation_ = 1;
        }
        uint32_t counts[256] = {};
        size_t matches = 0;
        for (size_t start = 0; start < n; start += 2 * kBlock) {
            const size_t end = std::min(n, start + kBlock);
            size_t i = start;
            while (i + 4 <= end) {
                uint32_t v;
                std::memcpy(&v, d + i, 4);
                const uint32_t h = (v * 2654435761u) >> (32 - kHashBits);
                const size_t from = position_[h];
                const bool seen = stamp_[h] == generation_;
                position_[h] = uint32_t(i);
                stamp_[h] = generation_;
                if (seen && std::memcmp(d + from, &v, 4) == 0) {
                    size_t length = 4;
                    while (i + length < end && length < kMaxMatch && d[from + length] == d[i + length])
                        ++length;
                    ++matches;
                    i += length;
                } else {
                    ++counts[d[i++]];
                }
            }
            for (; i < end; ++i)
                ++counts[d[i]];
        }
        size_t literals = 0;
        double sum = 0; // the sum of c log2 c over the byte counts
        for (const uint32_t c : counts) {
            literals += c;
            if (c > 1)
                sum += c * std::log2(double(c));
        }
        const double entropy = literals > 0 ? literals * std::log2(double(literals)) - sum : 0;
        return entropy + double(matches) * kMatchBits;
    }

private:
    static constexpr int kHashBits = 12;
    static constexpr size_t kMaxMatch = 258;
    uint32_t position_[1 << kHashBits] = {};
    uint32_t stamp_[1 << kHashBits] = {};
    uint32_t generation_ = 0;
};

// |rows| holds |count| unfiltered rows, each a filter byte (0) and |rowBytes|
// bytes. Every row is coded with each of the five filters and keeps the one
// deflate is estimated to pack smallest. The usual rule, the smallest sum of
// byte magnitudes, favours Paeth's small differences, while deflate often
// gains more from the repeats Up or Sub leave: measured on photographs, the
// estimate makes files 6 % smaller at the same level, so the data's own
// level can be lower. The rows go from the bottom up, so that the row above
// is still unfiltered when a row needs it.
void ChooseRowFilters(uint8_t* rows, size_t count, size_t rowBytes, size_t bpp, const uint8_t* above)
{
    const size_t stride = rowBytes + 1;
    std::vector<uint8_t> work(rowBytes * 6);
    const uint8_t* const first = above ? above : work.data() + rowBytes * 5; // the row above the first (zeros)
    auto estimate = std::make_unique<DeflateCostEstimate>();
    for (size_t y = count; y-- > 0;) {
        uint8_t* line = rows + y * stride;
        const uint8_t* prev = y > 0 ? line - stride + 1 : first;
        uint8_t best = kFilterNone;
        double bestBits = 0;
        for (uint8_t f = kFilterNone; f <= kFilterPaeth; ++f) {
            uint8_t* out = work.data() + size_t(f) * rowBytes;
            FilterRow(f, line + 1, prev, rowBytes, bpp, out);
            const double bits = estimate->Bits(out, rowBytes);
            if (f == kFilterNone || bits < bestBits) {
                bestBits = bits;
                best = f;
            }
        }
        line[0] = best;
        std::memcpy(line + 1, work.data() + size_t(best) * rowBytes, rowBytes);
    }
}

// Codes every row with one filter, from the bottom up like ChooseRowFilters.
void FixedRowFilter(uint8_t filter, uint8_t* rows, size_t count, size_t rowBytes, size_t bpp, const uint8_t* above)
{
    const size_t stride = rowBytes + 1;
    std::vector<uint8_t> work(rowBytes * 2);
    const uint8_t* const first = above ? above : work.data() + rowBytes; // zeros
    for (size_t y = count; y-- > 0;) {
        uint8_t* line = rows + y * stride;
        line[0] = filter;
        if (filter == kFilterNone)
            continue;
        FilterRow(filter, line + 1, y > 0 ? line - stride + 1 : first, rowBytes, bpp, work.data());
        std::memcpy(line + 1, work.data(), rowBytes);
    }
}

// Bytes of unfiltered rows per block of the image data (ends on a whole row),
// unless a test sets the rows.
constexpr size_t kBlockBytes = size_t(2) << 20;
uint32_t gBlockRows = 0;

// Writes the image data of a non-interlaced picture straight from its rows.
// The rows arrive in order and go in blocks; each block is filtered and
// compressed by libdeflate on its own (no match reaches into the block
// before, so blocks are packed side by side on the worker threads) and ends
// on a byte boundary with an empty stored block, as a full flush of zlib
// would end it. The blocks join into one zlib stream, which goes out in IDAT
// chunks as blocks finish, in order. A few blocks are held at once, whatever
// the picture's size.
class RowBlockEncoder {
public:
    // Fills |out| with the |rowBytes| unfiltered bytes of row |y|; called
    // once a row, top to bottom, on the thread that calls Run. False stops
    // the writing (the source has said why).
    using RowSource = std::function<bool(uint32_t y, uint8_t* out)>;

    RowBlockEncoder(TStream& out, int level, size_t rowBytes, size_t bpp, uint32_t height, uint8_t filter,
                    RowSource rows)
        : out_(out), level_(level), rowBytes_(rowBytes), bpp_(bpp), height_(height), filter_(filter),
          rows_(std::move(rows))
    {
        blockRows_ = uint32_t(std::clamp<size_t>(gBlockRows ? gBlockRows : kBlockBytes / (rowBytes + 1), 1, height));
        blocks_ = (height + blockRows_ - 1) / blockRows_;
    }

    // False when the data could not be read, compressed or written, or
    // |progress| says stop (then |progress| has the reason).
    bool Run(ProgressRecord& progress, int threads)
    {
        const uint32_t workers = uint32_t(std::clamp<int64_t>(threads, 1, std::max<uint32_t>(blocks_, 1)));
        // Blocks filled ahead of the writer: two a worker keep them busy.
        std::vector<Block> slots(workers > 1 ? workers * 2 : 1);
        std::mutex lock;
        std::condition_variable changed;
        uint32_t filled = 0, taken = 0;
        bool stop = false;
        auto work = [&] {
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(level_);
            std::unique_lock<std::mutex> guard(lock);
            for (;;) {
                changed.wait(guard, [&] { return stop || taken < filled; });
                if (stop)
                    break;
                Block& block = slots[taken++ % slots.size()];
                guard.unlock();
                const bool ok = compressor && Pack(*compressor, block);
                guard.lock();
                block.ok = ok;
                block.state = Block::State::Packed;
                changed.notify_all();
            }
            guard.unlock();
            if (compressor)
                libdeflate_free_compressor(compressor);
        };
        std::vector<std::thread> pool;
        libdeflate_compressor* own = nullptr;
        if (workers > 1) {
            for (uint32_t t = 0; t < workers; ++t)
                pool.emplace_back(work);
        } else {
            own = libdeflate_alloc_compressor(level_);
        }
        std::vector<uint8_t> above(rowBytes_); // the last row filled, unfiltered
        bool ok = WriteAll(Zlib(), 2);
        uint32_t adler = 1;
        for (uint32_t written = 0; ok && written < blocks_;) {
            if (filled < blocks_ && filled < written + slots.size()) {
                Block& block = slots[filled % slots.size()];
                ok = Fill(filled, block, above, progress);
                if (ok && workers == 1) {
                    block.ok = own && Pack(*own, block);
                    block.state = Block::State::Packed;
                }
                std::lock_guard<std::mutex> guard(lock);
                ++filled;
                changed.notify_all();
                continue;
            }
            Block& block = slots[written % slots.size()];
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return block.state == Block::State::Packed; });
                block.state = Block::State::Free;
            }
            ok = block.ok;
            if (ok) {
                adler = uint32_t(adler32_combine(adler, block.adler, z_off_t(block.rawBytes)));
                ok = WriteAll(block.packed.data(), block.packedBytes);
            }
            ++written;
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            stop = true;
            changed.notify_all();
        }
        for (std::thread& t : pool)
            t.join();
        if (own)
            libdeflate_free_compressor(own);
        if (!ok) {
            if (!progress.IsAborting())
                progress.Fail("the image data could not be compressed or written");
            return false;
        }
        const uint8_t tail[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
        if (!WriteAll(tail, 4) || !FlushChunk(true)) {
            progress.Fail("the image data could not be written");
            return false;
        }
        return true;
    }

private:
    static constexpr size_t kChunkBytes = size_t(1) << 18; // image data per IDAT chunk written

    struct Block {
        enum class State { Free, Filled, Packed };
        State state = State::Free;
        bool ok = false;
        bool last = false;
        bool first = false;
        uint32_t count = 0;
        std::vector<uint8_t> raw; // the row above, then the rows, each after its filter byte
        std::vector<uint8_t> packed;
        size_t packedBytes = 0;
        size_t rawBytes = 0;
        uint32_t adler = 1;
    };

    // The zlib header: deflate with a 32 KB window and libdeflate's level class.
    const uint8_t* Zlib()
    {
        const int levelClass = level_ < 2 ? 0 : level_ < 6 ? 1 : level_ == 6 ? 2 : 3;
        header_[0] = 0x78;
        header_[1] = uint8_t(levelClass << 6);
        header_[1] = uint8_t(header_[1] + 31 - (header_[0] * 256 + header_[1]) % 31);
        return header_;
    }

    bool Fill(uint32_t index, Block& block, std::vector<uint8_t>& above, ProgressRecord& progress)
    {
        const uint32_t y0 = index * blockRows_;
        block.count = std::min(blockRows_, height_ - y0);
        block.first = index == 0;
        block.last = index + 1 == blocks_;
        const size_t stride = rowBytes_ + 1;
        block.rawBytes = stride * block.count;
        try {
            block.raw.resize(rowBytes_ + block.rawBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(block.raw.data(), above.data(), rowBytes_);
        uint8_t* rows = block.raw.data() + rowBytes_;
        for (uint32_t i = 0; i < block.count; ++i) {
            if (!progress.Row(y0 + i) || !rows_(y0 + i, rows + size_t(i) * stride + 1))
                return false;
        }
        std::memcpy(above.data(), rows + size_t(block.count - 1) * stride + 1, rowBytes_);
        return true;
    }

    bool Pack(libdeflate_compressor& compressor, Block& block)
    {
        try {
            block.packed.resize(libdeflate_deflate_compress_bound(&compressor, block.rawBytes) + 8);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // The row above the block, unfiltered, for the filters that look up.
        const uint8_t* above = block.first ? nullptr : block.raw.data();
        uint8_t* rows = block.raw.data() + rowBytes_;
        if (filter_ == kPngFilterAdaptive)
            ChooseRowFilters(rows, block.count, rowBytes_, bpp_, above);
        else
            FixedRowFilter(filter_ == kPngFilterSub ? kFilterSub : filter_ == kPngFilterPaeth ? kFilterPaeth : kFilterNone,
                           rows, block.count, rowBytes_, bpp_, above);
        block.adler = libdeflate_adler32(1, rows, block.rawBytes);
        size_t n = libdeflate_deflate_compress(&compressor, rows, block.rawBytes, block.packed.data(),
                                               block.packed.size() - 8);
        if (n == 0)
            return false;
        if (!block.last && !MakeNotFinal(block.packed, n))
            return false;
        block.packedBytes = n;
        return true;
    }

    // libdeflate ends its data with a final block; one that more blocks
    // follow gets that block's final bit cleared and an empty stored block
    // after it, which brings the data to a byte boundary. The bit positions
    // come from walking the blocks with zlib's inflate.
    static bool MakeNotFinal(std::vector<uint8_t>& data, size_t& n)
    {
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK)
            return false;
        std::vector<uint8_t> scratch(size_t(1) << 16);
        z.next_in = data.data();
        z.avail_in = uInt(n);
        uint64_t lastStart = 0, end = 0;
        bool found = false;
        while (!found) {
            z.next_out = scratch.data();
            z.avail_out = uInt(scratch.size());
            const int rc = inflate(&z, Z_BLOCK);
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                break;
            const uint64_t bit = uint64_t(z.total_in) * 8 - uint64_t(z.data_type & 63);
            if (z.data_type & 128) {
                // Between blocks: after the last one's end, or before a header.
                if (z.data_type & 64) {
                    end = bit;
                    found = true;
                } else {
                    lastStart = bit;
                }
            } else if (rc == Z_BUF_ERROR && z.avail_in == 0) {
                break;
            }
        }
        inflateEnd(&z);
        if (!found || (end + 7) / 8 != n)
            return false;
        data[size_t(lastStart / 8)] &= uint8_t(~(1u << (lastStart % 8)));
        if (end % 8)
            data[n - 1] &= uint8_t((1u << (end % 8)) - 1);
        // The stored block's three header bits fit in what is left of the
        // last byte, or take one more.
        if (end % 8 == 0 || end % 8 > 5)
            data[n++] = 0;
        const uint8_t empty[4] = {0x00, 0x00, 0xFF, 0xFF};
        std::memcpy(data.data() + n, empty, 4);
        n += 4;
        return true;
    }

    bool WriteAll(const uint8_t* data, size_t n)
    {
        while (n > 0) {
            const size_t take = std::min(n, kChunkBytes - pending_.size());
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            n -= take;
            if (pending_.size() == kChunkBytes && !FlushChunk(false))
                return false;
        }
        return true;
    }

    bool FlushChunk(bool last)
    {
        if (pending_.empty() && !last)
            return true;
        const size_t n = pending_.size();
        if (n > 0) {
            uint8_t head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 'I', 'D', 'A', 'T'};
            const uint32_t crc = libdeflate_crc32(libdeflate_crc32(0, head + 4, 4), pending_.data(), n);
            const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
            if (!out_.WriteAll(head, 8) || !out_.WriteAll(pending_.data(), n) || !out_.WriteAll(tail, 4))
                return false;
            pending_.clear();
        }
        if (last) {
            static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
            return out_.WriteAll(kEnd, sizeof kEnd);
        }
        return true;
    }

    TStream& out_;
    int level_;
    size_t rowBytes_, bpp_;
    uint32_t height_;
    uint8_t filter_;
    RowSource rows_;
    uint32_t blockRows_ = 1, blocks_ = 0;
    uint8_t header_[2] = {};
    std::vector<uint8_t> pending_;
};

#if defined(__SSE2__)
// Paeth for 3- and 4-byte pixels, one pixel at a time in 16-bit lanes: the
// prediction depends on the pixel just decoded, so pixels cannot go side by
// side, but their channels can.
template <size_t Bpp>
void PaethPixels(uint8_t* row, const uint8_t* prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0xFF);
    // Three-byte pixels are put together in a register: a 3-byte copy
    // through memory followed by a 4-byte load stalls store forwarding.
    auto load = [&](const uint8_t* p) {
        int32_t v;
        if constexpr (Bpp == 3)
            v = int32_t(p[0] | p[1] << 8 | p[2] << 16);
        else
            std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    auto choose = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    __m128i a = zero, c = zero;
    for (size_t i = 0; i + Bpp <= n; i += Bpp) {
        const __m128i b = load(prev + i);
        __m128i pa = _mm_sub_epi16(b, c); // p - a, with p = a + b - c
        __m128i pb = _mm_sub_epi16(a, c); // p - b
        __m128i pc = _mm_add_epi16(pa, pb); // p - c
        pa = absolute(pa);
        pb = absolute(pb);
        pc = absolute(pc);
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i nearest = choose(_mm_cmpeq_epi16(smallest, pa), a, choose(_mm_cmpeq_epi16(smallest, pb), b, c));
        a = _mm_and_si128(_mm_add_epi16(load(row + i), nearest), low);
        c = b;
        const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
        if constexpr (Bpp == 3) {
            row[i] = uint8_t(out);
            row[i + 1] = uint8_t(out >> 8);
            row[i + 2] = uint8_t(out >> 16);
        } else {
            std::memcpy(row + i, &out, 4);
        }
    }
}
#endif

// Undoes the filter of one row of |n| bytes in place; |prev| is the decoded
// row above (zeros above the first). False for an unknown filter type.
bool UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp)
{
    switch (type) {
    case kFilterNone:
        return true;
    case kFilterSub:
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        return true;
    case kFilterUp:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case kFilterAverage:
        for (size_t i = 0; i < bpp && i < n; ++i)
            row[i] = uint8_t(row[i] + (prev[i] >> 1));
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        return true;
    case kFilterPaeth:
#if defined(__SSE2__)
        if (bpp == 3) {
            PaethPixels<3>(row, prev, n);
            return true;
        }
        if (bpp == 4) {
            PaethPixels<4>(row, prev, n);
            return true;
        }
#endif
        for (size_t i = 0; i < bpp && i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + PaethPredict(row[i - bpp], prev[i], prev[i - bpp]));
        return true;
    default:
        return false;
    }
}

// The file as libpng reads it, with the image data inflated ahead by
// libdeflate (several times faster than zlib's inflate) and handed over as
// stored deflate blocks, which libpng only copies; every other chunk reaches
// libpng unchanged. A file laid out in any other way (no header, truncated
// chunks, data that does not inflate to the exact size the header gives)
// reaches libpng as it is, so libpng reads and reports it as before.
class InflatedSource : public TStream {
public:
    explicit InflatedSource(std::vector<uint8_t> file, uint64_t maxPixels) : file_(std::move(file))
    {
        inflated_ = Prepare(maxPixels);
        if (!inflated_)
            end_ = file_.size();
    }
    bool Inflated() const { return inflated_; }
    // Bytes of the original file read so far (up to the end of IEND when
    // the image data were inflated ahead).
    size_t Consumed() const { return inflated_ ? (phase_ == Phase::Suffix ? pos_ : idatStart_) : pos_; }

    size_t Read(void* buffer, size_t count) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        while (done < count) {
            if (phase_ == Phase::Prefix || phase_ == Phase::Suffix) {
                const size_t limit = phase_ == Phase::Prefix && inflated_ ? idatStart_ : end_;
                const size_t n = std::min(count - done, limit - pos_);
                if (n > 0) // an empty file has no data pointer to copy from
                    std::memcpy(out + done, file_.data() + pos_, n);
                pos_ += n;
                done += n;
                if (pos_ < limit || phase_ == Phase::Suffix || !inflated_)
                    break;
                phase_ = Phase::Data;
            } else {
                if (piecePos_ == piece_.size() && !NextPiece()) {
                    phase_ = Phase::Suffix;
                    pos_ = idatEnd_;
                    continue;
                }
                const size_t n = std::min(count - done, piece_.size() - piecePos_);
                std::memcpy(out + done, piece_.data() + piecePos_, n);
                piecePos_ += n;
                done += n;
            }
        }
        return done;
    }
    size_t Write(const void*, size_t) override { return 0; }
    bool Seek(int64_t) override { return false; }
    int64_t Position() const override { return int64_t(Consumed()); }
    int64_t Size() const override { return int64_t(file_.size()); }

private:
    enum class Phase { Prefix, Data, Suffix };
    static constexpr size_t kStoredBlock = 65535; // the largest stored deflate block

    static uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
    static void PutBe32(std::vector<uint8_t>& v, uint32_t x)
    {
        v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    }
    // Bytes of the filtered rows of a |width| x |height| picture (or pass).
    static uint64_t FilteredBytes(uint64_t width, uint64_t height, int bitsPerPixel)
    {
        return width && height ? height * (1 + (width * uint64_t(bitsPerPixel) + 7) / 8) : 0;
    }

    bool Prepare(uint64_t maxPixels)
    {
        static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        if (file_.size() < 8 || std::memcmp(file_.data(), kSignature, 8) != 0)
            return false;
        std::vector<uint8_t> packed;
        uint32_t width = 0, height = 0;
        int depth = 0, colorType = -1, interlace = 0;
        bool idatDone = false, ended = false;
        size_t at = 8;
        while (!ended) {
            if (file_.size() - at < 12)
                return false;
            const uint32_t length = Be32(&file_[at]);
            if (length > file_.size() - at - 12)
                return false;
            const uint8_t* type = &file_[at + 4];
            const uint8_t* data = &file_[at + 8];
            // libpng is told to trust the checksums, so they are checked here.
            if (libdeflate_crc32(0, type, 4 + size_t(length)) != Be32(data + length))
                return false;
            if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
                width = Be32(data);
                height = Be32(data + 4);
                depth = data[8];
                colorType = data[9];
                interlace = data[12];
            } else if (std::memcmp(type, "IDAT", 4) == 0) {
                if (idatDone)
                    return false; // image data in two runs: libpng says what is wrong
                if (packed.empty())
                    idatStart_ = at;
                packed.insert(packed.end(), data, data + length);
                idatEnd_ = at + 12 + length;
            } else if (!packed.empty()) {
                idatDone = true;
            }
            ended = std::memcmp(type, "IEND", 4) == 0;
            at += 12 + length;
        }
        end_ = at;
        int channels = 0;
        switch (colorType) {
        case 0: case 3: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return false;
        }
        if (packed.empty() || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
            uint64_t(width) > maxPixels / height || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
            return false;
        const int bits = channels * depth;
        // The rows of each pass (Adam7 takes every step-th pixel from an
        // offset; a file without interlacing is one pass of everything).
        struct Pass {
            uint64_t width, height;
        };
        std::vector<Pass> passes;
        if (interlace == 0) {
            passes.push_back({width, height});
        } else {
            static const int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kDx[7] = {8, 8, 4, 4, 2, 2, 1};
            static const int kY0[7] = {0, 0, 4, 0, 2, 0, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
            for (int p = 0; p < 7; ++p)
                passes.push_back({(width + kDx[p] - 1 - kX0[p]) / kDx[p], (height + kDy[p] - 1 - kY0[p]) / kDy[p]});
        }
        uint64_t size = 0;
        for (const Pass& p : passes)
            size += FilteredBytes(p.width, p.height, bits);
        // Deflate cannot expand data more than 1032-fold: anything beyond is
        // a truncated or lying file, left to libpng without allocating.
        constexpr uint64_t kMaxDeflateRatio = 1032;
        if (size / kMaxDeflateRatio > packed.size() + 1)
            return false;
        raw_.reset(new (std::nothrow) uint8_t[size]);
        if (!raw_)
            return false;
        rawSize_ = size;
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (!d)
            return false;
        size_t in = 0, out = 0;
        const libdeflate_result rc =
            libdeflate_zlib_decompress_ex(d, packed.data(), packed.size(), raw_.get(), size, &in, &out);
        libdeflate_free_decompressor(d);
        if (rc != LIBDEFLATE_SUCCESS || out != size) {
            raw_.reset();
            return false;
        }
        // The rows go to libpng unfiltered (filter type 0), so libpng only
        // copies them.
        const size_t bpp = size_t(std::max(1, bits / 8));
        uint8_t* row = raw_.get();
        for (const Pass& p : passes) {
            if (p.width == 0 || p.height == 0)
                continue;
            const size_t n = size_t((p.width * uint64_t(bits) + 7) / 8);
            std::vector<uint8_t> zeros(n, 0);
            const uint8_t* prev = zeros.data();
            for (uint64_t y = 0; y < p.height; ++y) {
                if (!UnfilterRow(row[0], row + 1, prev, n, bpp)) {
                    raw_.reset();
                    return false;
                }
                row[0] = kFilterNone;
                prev = row + 1;
                row += n + 1;
            }
        }
        adler_ = libdeflate_adler32(1, raw_.get(), size);
        return true;
    }

    // The next IDAT chunk: one stored block, the zlib header before the
    // first and the checksum after the last. False after the last.
    bool NextPiece()
    {
        piece_.clear();
        piecePos_ = 0;
        if (rawPos_ == rawSize_ && headerSent_)
            return false;
        piece_.resize(8);
        if (!headerSent_) {
            piece_.insert(piece_.end(), {0x78, 0x01}); // deflate, 32K window, no dictionary
            headerSent_ = true;
        }
        const size_t n = size_t(std::min<uint64_t>(kStoredBlock, rawSize_ - rawPos_));
        const bool last = rawPos_ + n == rawSize_;
        piece_.insert(piece_.end(), {uint8_t(last ? 1 : 0), uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        piece_.insert(piece_.end(), raw_.get() + rawPos_, raw_.get() + rawPos_ + n);
        rawPos_ += n;
        if (last)
            PutBe32(piece_, adler_);
        const uint32_t length = uint32_t(piece_.size() - 8);
        piece_[0] = uint8_t(length >> 24), piece_[1] = uint8_t(length >> 16), piece_[2] = uint8_t(length >> 8),
        piece_[3] = uint8_t(length);
        std::memcpy(&piece_[4], "IDAT", 4);
        PutBe32(piece_, libdeflate_crc32(0, piece_.data() + 4, piece_.size() - 4));
        return true;
    }

    std::vector<uint8_t> file_;
    bool inflated_ = false;
    size_t idatStart_ = 0, idatEnd_ = 0, end_ = 0;
    std::unique_ptr<uint8_t[]> raw_;
    uint64_t rawSize_ = 0, rawPos_ = 0;
    uint32_t adler_ = 1;
    bool headerSent_ = false;
    Phase phase_ = Phase::Prefix;
    size_t pos_ = 0;
    std::vector<uint8_t> piece_;
    size_t piecePos_ = 0;
};

struct IoContext {
    TStream* stream = nullptr;
    ProgressRecord* progress = nullptr;
    IdatRecoder* recoder = nullptr;
    // The reader's source checked every checksum and inflated the data.
    bool checked = false;
    bool ok = true;
    // Largest single block the library may allocate while reading (0: any).
    uint64_t mostAllocation = 0;
};

// The library allocates a chunk's declared length before it reads the
// chunk: blocks beyond what the file can justify are refused, which the
// library takes as a chunk it cannot keep.
png_voidp BoundedMalloc(png_structp png, png_alloc_size_t size)
{
    const auto* io = static_cast<const IoContext*>(png_get_mem_ptr(png));
    if (io && io->mostAllocation && uint64_t(size) > io->mostAllocation)
        return nullptr;
    return std::malloc(size);
}

void BoundedFree(png_structp, png_voidp block) { std::free(block); }

void PngError(png_structp png, png_const_charp message)
{
    auto* io = static_cast<IoContext*>(png_get_error_ptr(png));
    if (io && io->progress)
        io->progress->Fail(std::string("PNG error: ") + message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<IoContext*>(png_get_io_ptr(png));
    if (io->stream->Read(data, length) != length)
        png_error(png, "the file ends too early");
}

void WriteData(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<IoContext*>(png_get_io_ptr(png));
    if (!(io->recoder ? io->recoder->Write(data, length) : io->stream->WriteAll(data, length)))
        png_error(png, "the file could not be written");
}

void FlushData(png_structp) {}

int32_t DpiFromPpm(png_uint_32 ppm)
{
    const long dpi = std::lround(double(ppm) / 100.0 * kCmPerInch);
    return dpi > 0 && dpi < 1000000 ? int32_t(dpi) : ScreenDpi();
}

// Everything with a destructor lives here, outside the function that holds
// the jump buffer.
struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    IoContext io;
    std::vector<uint8_t> row;
    TImageMask localMask;
    ~ReadState()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// The file's background colour as 8-bit red, green, blue, when it has one.
bool FileBackground(png_structp png, png_infop info, int colorType, int depth, TRGB& out)
{
    png_color_16p bk = nullptr;
    if (!png_get_bKGD(png, info, &bk) || !bk)
        return false;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &palette, &count) || bk->index >= count)
            return false;
        out = MakeRGB(palette[bk->index].red, palette[bk->index].green, palette[bk->index].blue);
        return true;
    }
    auto scale = [depth](unsigned v) -> uint8_t {
        if (depth == 16) return ScaleTo8(v, 65535);
        const unsigned max = (1u << depth) - 1;
        return uint8_t(std::min(v, max) * 255 / max);
    };
    if (colorType & PNG_COLOR_MASK_COLOR)
        out = MakeRGB(scale(bk->red), scale(bk->green), scale(bk->blue));
    else
        out = MakeRGB(scale(bk->gray), scale(bk->gray), scale(bk->gray));
    return true;
}

// XMP travels in an international text chunk with this keyword.
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

// The colour profile (iCCP), EXIF (eXIf) and XMP (iTXt) the reader has met
// so far; called after the header chunks and again after the image data,
// where text chunks may also stand.
void ReadMetadata(png_structp png, png_infop info, TImageParams& params, int colorType)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    // A grey profile does not describe the colour pixels the reader makes
    // of a grey image, so only colour profiles of colour images are kept.
    if (params.IccProfile.empty() && (colorType & PNG_COLOR_MASK_COLOR) &&
        png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length)
        params.IccProfile.assign(profile, profile + length);
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (params.ExifRaw.empty() && png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength)
        params.ExifRaw.assign(exif, exif + exifLength);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count && params.XmpPacket.empty(); ++i)
        if (text[i].key && std::strcmp(text[i].key, kXmpKeyword) == 0 && text[i].text) {
            const size_t n = text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
            params.XmpPacket.assign(text[i].text, text[i].text + n);
        }
}

void Decode(ReadState& st, TImageBitmap& bitmap, TImageParams& params, bool compose, TImageMask& callerMask,
            bool preview, ProgressRecord& progress)
{
    png_structp png = st.png;
    png_infop info = st.info;
    if (setjmp(png_jmpbuf(png)))
        return; // the error handler has set the abort flag
    png_set_user_limits(png, kMaxSide, kMaxSide);
    // No chunk may cost more than the bytes the file has left, beside a
    // margin for inflated profiles and text, so a tiny file declaring a
    // huge chunk is cheap (the library inflates up to the same bound).
    const uint64_t left = uint64_t(std::max<int64_t>(0, st.io.stream->Remaining()));
    st.io.mostAllocation = kChunkMargin + left;
    png_set_chunk_malloc_max(png, png_alloc_size_t(st.io.mostAllocation));
    png_set_read_fn(png, &st.io, ReadData);
    if (st.io.checked) {
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    }
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    // The library's row buffers: up to 8 bytes a pixel after its changes.
    st.io.mostAllocation += 2 * (uint64_t(width) * 8 + 64);
    // Deflate expands at most 1032:1, so the bytes left bound the pixels
    // the image data can hold; a tiny file declaring a huge picture is
    // refused before anything is allocated.
    const uint64_t fileBits = uint64_t(std::max(depth, 1)) * uint64_t(std::max<int>(png_get_channels(png, info), 1));
    const uint64_t mostPixels = uint64_t(std::max<int64_t>(0, st.io.stream->Remaining())) * kMaxDeflateRatio * 8 / fileBits;
    if (!progress.AllowData(width, height, mostPixels))
        return;
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_get_PLTE(png, info, &palette, &paletteCount);
    // A 1-bit image stays bilevel when its two values are black and white
    // in that order; other two-colour palettes keep their colours.
    bool bilevel = false;
    if (depth == 1 && !hasTrns) {
        if (colorType == PNG_COLOR_TYPE_GRAY)
            bilevel = true;
        else if (colorType == PNG_COLOR_TYPE_PALETTE && paletteCount == 2)
            bilevel = palette[0].red == 0 && palette[0].green == 0 && palette[0].blue == 0 &&
                      palette[1].red == 255 && palette[1].green == 255 && palette[1].blue == 255;
    }

    TRGB background = params.PngBackground;
    if (compose) {
        TRGB fileBackground;
        if (FileBackground(png, info, colorType, depth, fileBackground))
            background = params.PngBackground = fileBackground;
    }

    if (!bilevel) {
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
        if (depth == 16)
            png_set_scale_16(png); // rounds, (v x 255 + 32767) / 65535
        if (!(colorType & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);

    params.Width = int32_t(width);
    params.Height = int32_t(height);
    params.BitsPerSample = depth;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB: params.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SamplesPerPixel = 4; break;
    default: params.SamplesPerPixel = 1; break;
    }
    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER) {
        params.DpiX = DpiFromPpm(ppmX);
        params.DpiY = DpiFromPpm(ppmY);
    } else {
        params.DpiX = params.DpiY = ScreenDpi();
    }
    params.ColorMap.clear();
    for (int i = 0; palette && i < paletteCount; ++i)
        params.ColorMap.push_back(MakeRGB(palette[i].red, palette[i].green, palette[i].blue));
    params.ColorMapCount = int32_t(params.ColorMap.size());
    params.PngInterlaced = interlace != PNG_INTERLACE_NONE;
    ReadMetadata(png, info, params, colorType);
    if (preview)
        return;

    if (!bitmap.Allocate(params.Width, params.Height, bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        progress.Fail("out of memory for the image");
        return;
    }
    const bool alpha = channels == 4;
    // Alpha goes into the caller's mask, or into a scratch mask from which
    // the colours are composed onto the background at the end.
    TImageMask* mask = nullptr;
    if (alpha || !compose) {
        mask = compose ? &st.localMask : &callerMask;
        if (!mask->Allocate(params.Width, params.Height, 255)) {
            progress.Fail("out of memory for the mask");
            return;
        }
    }
    if (alpha)
        st.row.resize(size_t(width) * 4);
    progress.SetRows(int64_t(height) * passes);
    int64_t step = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (!progress.Row(step++))
                return;
            uint8_t* out = bitmap.ScanLine(int32_t(y));
            if (!alpha) {
                png_read_row(png, out, nullptr);
                continue;
            }
            uint8_t* m = mask->ScanLine(int32_t(y));
            uint8_t* buf = st.row.data();
            if (passes > 1) {
                // Later passes fill in pixels between those already read.
                for (png_uint_32 x = 0; x < width; ++x) {
                    std::memcpy(buf + x * 4, out + x * 3, 3);
                    buf[x * 4 + 3] = m[x];
                }
            }
            png_read_row(png, buf, nullptr);
            for (png_uint_32 x = 0; x < width; ++x) {
                std::memcpy(out + x * 3, buf + x * 4, 3);
                m[x] = buf[x * 4 + 3];
            }
        }
    }
    if (compose && alpha) {
        const uint8_t bg[3] = {background.b, background.g, background.r};
        for (png_uint_32 y = 0; y < height; ++y) {
            uint8_t* out = bitmap.ScanLine(int32_t(y));
            const uint8_t* m = mask->ScanLine(int32_t(y));
            for (png_uint_32 x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    out[x * 3 + c] = uint8_t((out[x * 3 + c] * m[x] + bg[c] * (255 - m[x]) + 127) / 255);
        }
    }
    png_read_end(png, info);
    ReadMetadata(png, info, params, colorType);
}

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    IoContext io;
    std::vector<uint8_t> row;
    std::vector<uint8_t> indices; // palette index + 1 per pixel, 0 transparent
    std::vector<png_color> palette;
    int backgroundIndex = 0; // palette entry of the background, -1 for none
    std::unique_ptr<IdatRecoder> recoder;
    std::string xmp;         // the packet as a C string for the text chunk
    ~WriteState()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

enum class Layout { Gray1, Palette8, Rgb8, Rgba8 };

// Writes the file through libpng; with |direct|, only the chunks before the
// image data (the caller's RowBlockEncoder writes the rest). True when done.
bool Encode(WriteState& st, const TImageBitmap& source, const TImageParams& params, const TImageMask* mask,
            Layout layout, bool direct, ProgressRecord& progress)
{
    png_structp png = st.png;
    png_infop info = st.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &st.io, WriteData, FlushData);
    const png_uint_32 width = png_uint_32(source.Width());
    const png_uint_32 height = png_uint_32(source.Height());
    int colorType = PNG_COLOR_TYPE_RGB, depth = 8;
    switch (layout) {
    case Layout::Gray1: colorType = PNG_COLOR_TYPE_GRAY; depth = 1; break;
    case Layout::Palette8: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case Layout::Rgb8: break;
    case Layout::Rgba8: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, width, height, depth, colorType,
                 params.PngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout == Layout::Palette8) {
        png_set_PLTE(png, info, st.palette.data(), int(st.palette.size()));
        if (mask) {
            png_byte transparent = 0; // entry 0, the background, is see-through
            png_set_tRNS(png, info, &transparent, 1, nullptr);
        }
    }
    if (params.DpiX > 0 && params.DpiY > 0)
        png_set_pHYs(png, info, png_uint_32(std::lround(params.DpiX * 100 / kCmPerInch)),
                     png_uint_32(std::lround(params.DpiY * 100 / kCmPerInch)), PNG_RESOLUTION_METER);
    switch (params.PngFilter) {
    case kPngFilterSub: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB); break;
    case kPngFilterPaeth: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH); break;
    // Interlaced rows try the five filters and keep the one whose output
    // bytes, taken as signed, have the smallest sum of magnitudes; other
    // rows go to the recoder unfiltered, which judges the five by what
    // deflate would make of them.
    case kPngFilterAdaptive: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS); break;
    default: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE); break;
    }
    png_color_16 bk{};
    if (layout == Layout::Palette8) {
        // The background colour is entry 0 of the palette, unless the
        // picture's own colours fill it.
        if (st.backgroundIndex >= 0) {
            bk.index = png_byte(st.backgroundIndex);
            png_set_bKGD(png, info, &bk);
        }
    } else if (layout != Layout::Gray1) {
        bk.red = png_uint_16(params.PngBackground.r * 256);
        bk.green = png_uint_16(params.PngBackground.g * 256);
        bk.blue = png_uint_16(params.PngBackground.b * 256);
        // An 8-bit image takes 8-bit background samples.
        bk.red >>= 8, bk.green >>= 8, bk.blue >>= 8;
        png_set_bKGD(png, info, &bk);
    }
    // Levels 1 to 9 are libdeflate's (the rows reach it through the
    // recoder); 9, "MAX", takes libdeflate's strongest level.
    const int level = std::clamp(params.PngCompression, 0, kMaxZlibLevel);
    png_set_compression_level(png, 0);
    if (level > 0 && !direct) {
        const size_t rowBytes = layout == Layout::Gray1 ? (size_t(width) + 7) / 8
                                : layout == Layout::Palette8 ? size_t(width)
                                : size_t(width) * (layout == Layout::Rgba8 ? 4 : 3);
        st.recoder = std::make_unique<IdatRecoder>(*st.io.stream, level == kMaxZlibLevel ? kMaxDeflateLevel : level,
                                                   (rowBytes + 1) * height);
        st.io.recoder = st.recoder.get();
        png_set_compression_buffer_size(png, kStoredBufferBytes);
        if (params.PngFilter == kPngFilterAdaptive && !params.PngInterlaced) {
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
            const size_t bpp = layout == Layout::Rgba8 ? 4 : layout == Layout::Rgb8 ? 3 : 1;
            st.recoder->ChooseFilters(rowBytes, bpp);
        }
    }
    // A profile libpng finds unfit for the image is left out with a warning,
    // not an error that would lose the whole file.
    png_set_benign_errors(png, 1);
    if (layout != Layout::Gray1 && CheckIccProfile(params.IccProfile) == TProfileSpace::Rgb)
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, params.IccProfile.data(),
                     png_uint_32(params.IccProfile.size()));
    if (!params.ExifRaw.empty() && params.ExifRaw.size() < PNG_UINT_31_MAX)
        png_set_eXIf_1(png, info, png_uint_32(params.ExifRaw.size()), const_cast<png_bytep>(params.ExifRaw.data()));
    if (!params.XmpPacket.empty()) {
        st.xmp.assign(params.XmpPacket.begin(), params.XmpPacket.end());
        st.xmp.resize(std::strlen(st.xmp.c_str())); // the chunk's text ends at a 0
        png_text t{};
        t.compression = PNG_ITXT_COMPRESSION_NONE;
        t.key = const_cast<png_charp>(kXmpKeyword);
        t.text = st.xmp.data();
        t.itxt_length = st.xmp.size();
        png_set_text(png, info, &t, 1);
    }
    png_write_info(png, info);
    if (direct)
        return true;
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    if (layout == Layout::Palette8)
        st.row.resize(width);
    else if (layout == Layout::Rgba8)
        st.row.resize(size_t(width) * 4);
    progress.SetRows(int64_t(height) * passes);
    int64_t step = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (!progress.Row(step++))
                return false;
            const uint8_t* in = source.ScanLine(int32_t(y));
            if (layout == Layout::Palette8) {
                png_write_row(png, st.indices.data() + size_t(y) * width);
            } else if (layout == Layout::Rgba8) {
                const uint8_t* m = mask->ScanLine(int32_t(y));
                uint8_t* buf = st.row.data();
                for (png_uint_32 x = 0; x < width; ++x) {
                    std::memcpy(buf + x * 4, in + x * 3, 3);
                    buf[x * 4 + 3] = m[x];
                }
                png_write_row(png, buf);
            } else {
                png_write_row(png, in);
            }
        }
    }
    // The chunks of |info| went out before the image data; none is repeated.
    png_write_end(png, nullptr);
    if (st.recoder && !st.recoder->Finished())
        png_error(png, "the image data could not be compressed");
    return true;
}

bool HasTransparency(const TImageMask* mask, const TImageBitmap& source)
{
    if (!mask || mask->Empty() || mask->Width() != source.Width() || mask->Height() != source.Height())
        return false;
    for (int32_t y = 0; y < mask->Height(); ++y) {
        const uint8_t* m = mask->ScanLine(y);
        for (int32_t x = 0; x < mask->Width(); ++x)
            if (m[x] != 255)
                return true;
    }
    return false;
}

// Luminance threshold of a colour image, for bilevel output.
bool ToBilevel(const TImageBitmap& in, TImageBitmap& out)
{
    if (!out.Allocate(in.Width(), in.Height(), TPixelFormat::Bilevel1))
        return false;
    for (int32_t y = 0; y < in.Height(); ++y) {
        const uint8_t* s = in.ScanLine(y);
        uint8_t* d = out.ScanLine(y);
        for (int32_t x = 0; x < in.Width(); ++x) {
            const int lum = (s[x * 3] * 8 + s[x * 3 + 1] * 71 + s[x * 3 + 2] * 21) / 100;
            if (lum >= 128)
                d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return true;
}

bool BilevelToRgb(const TImageBitmap& in, TImageBitmap& out)
{
    if (!out.Allocate(in.Width(), in.Height(), TPixelFormat::Rgb24))
        return false;
    for (int32_t y = 0; y < in.Height(); ++y) {
        const uint8_t* s = in.ScanLine(y);
        uint8_t* d = out.ScanLine(y);
        for (int32_t x = 0; x < in.Width(); ++x)
            d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    return true;
}

} // namespace

void ReadPng(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool composeOnBackground,
             TImageMask& mask, bool preview, ProgressRecord& progress)
{
    auto st = std::make_unique<ReadState>();
    st->io.stream = &stream;
    st->io.progress = &progress;
    st->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &st->io, PngError, PngWarning, &st->io, BoundedMalloc,
                                       BoundedFree);
    if (st->png)
        st->info = png_create_info_struct(st->png);
    if (!st->png || !st->info) {
        progress.Fail("the PNG reader could not be created");
        return;
    }
    // A whole read takes the file in one piece and inflates its image data
    // ahead; a preview reads only the chunks before them.
    const int64_t start = stream.Position();
    std::unique_ptr<InflatedSource> source;
    if (!preview) {
        std::vector<uint8_t> file(size_t(std::max<int64_t>(stream.Remaining(), 0)));
        file.resize(stream.Read(file.data(), file.size()));
        source = std::make_unique<InflatedSource>(std::move(file), progress.MaxPixels);
        st->io.stream = source.get();
        st->io.checked = source->Inflated();
    }
    Decode(*st, bitmap, params, composeOnBackground, mask, preview, progress);
    if (source)
        stream.Seek(start + int64_t(source->Consumed()));
}

void WritePng(TStream& stream, TImageBitmap& bitmap, TImageParams& params, const TImageMask* mask,
              ProgressRecord& progress)
{
    if (bitmap.Empty()) {
        progress.Fail("there is no image to write");
        return;
    }
    auto st = std::make_unique<WriteState>();
    st->io.stream = &stream;
    st->io.progress = &progress;
    st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st->io, PngError, PngWarning);
    if (st->png)
        st->info = png_create_info_struct(st->png);
    if (!st->png || !st->info) {
        progress.Fail("Error on creating PNG");
        return;
    }

    // Source: bilevel for one bit per sample, 24-bit colour otherwise.
    TImageBitmap converted;
    const TImageBitmap* source = &bitmap;
    if (params.BitsPerSample == 1) {
        if (bitmap.PixelFormat() != TPixelFormat::Bilevel1) {
            TImageBitmap rgb = bitmap;
            if (!rgb.ConvertToRgb24() || !ToBilevel(rgb, converted)) {
                progress.Fail("the image cannot be converted for PNG");
                return;
            }
            source = &converted;
        }
    } else if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        const bool ok = bitmap.PixelFormat() == TPixelFormat::Bilevel1
                            ? BilevelToRgb(bitmap, converted)
                            : ((converted = bitmap).ConvertToRgb24() && converted.PixelFormat() == TPixelFormat::Rgb24);
        if (!ok) {
            progress.Fail("the image cannot be converted for PNG");
            return;
        }
        source = &converted;
    }
    const bool transparent = HasTransparency(mask, *source);

    Layout layout;
    if (params.SamplesPerPixel != 1)
        layout = transparent && source->PixelFormat() == TPixelFormat::Rgb24 ? Layout::Rgba8 : Layout::Rgb8;
    else if (source->PixelFormat() == TPixelFormat::Bilevel1)
        layout = Layout::Gray1;
    else
        layout = Layout::Palette8;
    if (layout == Layout::Rgb8 && source->PixelFormat() == TPixelFormat::Bilevel1) {
        if (!BilevelToRgb(*source, converted)) {
            progress.Fail("out of memory");
            return;
        }
        source = &converted;
    }

    if (layout == Layout::Palette8) {
        // The background takes entry 0; the quantizer's colours follow. A
        // picture of exactly 2^bits colours and no transparency fills the
        // whole palette with its own colours instead, so none is merged.
        const int bits = std::clamp(params.BitsPerSample, 1, 8);
        const int colors = std::min(1 << bits, 255);
        std::vector<TRGB> palette;
        auto quantizer = std::make_unique<TColorQuantizer>(*source, colors, palette);
        int base = 1;
        if (!transparent && quantizer->Method() != TColorQuantizer::TMethod::Exact) {
            std::vector<TRGB> full;
            auto whole = std::make_unique<TColorQuantizer>(*source, 1 << bits, full);
            if (whole->Method() == TColorQuantizer::TMethod::Exact ||
                whole->Method() == TColorQuantizer::TMethod::GrayRamp) {
                quantizer = std::move(whole);
                palette = std::move(full);
                base = 0;
            }
        }
        if (base == 1)
            st->palette.push_back(png_color{params.PngBackground.r, params.PngBackground.g, params.PngBackground.b});
        for (const TRGB& c : palette)
            if (st->palette.size() < 256)
                st->palette.push_back(png_color{c.r, c.g, c.b});
        st->backgroundIndex = base == 1 ? 0 : -1;
        for (size_t i = 0; base == 0 && i < palette.size(); ++i)
            if (palette[i] == params.PngBackground) {
                st->backgroundIndex = int(i);
                break;
            }
        const size_t w = size_t(source->Width());
        st->indices.resize(w * size_t(source->Height()));
        for (int32_t y = 0; y < source->Height(); ++y) {
            const uint8_t* in = source->ScanLine(y);
            const uint8_t* m = transparent ? mask->ScanLine(y) : nullptr;
            uint8_t* out = st->indices.data() + size_t(y) * w;
            // Neighbouring pixels often repeat; skip the search for those.
            int lastKey = -1;
            uint8_t lastIndex = 0;
            for (size_t x = 0; x < w; ++x) {
                if (m && m[x] != 255) {
                    out[x] = 0;
                    continue;
                }
                const int key = in[x * 3] | in[x * 3 + 1] << 8 | in[x * 3 + 2] << 16;
                if (key != lastKey) {
                    const int index = quantizer->ColorIndex(TRGB{in[x * 3], in[x * 3 + 1], in[x * 3 + 2]});
                    lastIndex = uint8_t(std::clamp(index + base, base, int(st->palette.size()) - 1));
                    lastKey = key;
                }
                out[x] = lastIndex;
            }
        }
        // The palette always has min(2^bits + 1, 256) entries, also when
        // the image has fewer colours.
        st->palette.resize(size_t(std::min((1 << bits) + 1, 256)), png_color{0, 0, 0});
    }
    // Rows that are not interlaced go straight to the compressor; interlaced
    // ones and stored data ("NONE") take libpng's way.
    const int level = std::clamp(params.PngCompression, 0, kMaxZlibLevel);
    const bool direct = level > 0 && !params.PngInterlaced;
    if (!Encode(*st, *source, params, transparent ? mask : nullptr, layout, direct, progress) || !direct)
        return;
    const size_t width = size_t(source->Width());
    size_t rowBytes = width, bpp = 1;
    RowBlockEncoder::RowSource rows;
    switch (layout) {
    case Layout::Gray1:
        rowBytes = (width + 7) / 8;
        rows = [source, rowBytes](uint32_t y, uint8_t* out) {
            std::memcpy(out, source->ScanLine(int32_t(y)), rowBytes);
            return true;
        };
        break;
    case Layout::Palette8:
        rows = [&st, width](uint32_t y, uint8_t* out) {
            std::memcpy(out, st->indices.data() + y * width, width);
            return true;
        };
        break;
    case Layout::Rgb8:
        rowBytes = width * 3, bpp = 3;
        rows = [source, width](uint32_t y, uint8_t* out) {
            const uint8_t* in = source->ScanLine(int32_t(y));
            for (size_t x = 0; x < width; ++x, in += 3, out += 3)
                out[0] = in[2], out[1] = in[1], out[2] = in[0];
            return true;
        };
        break;
    case Layout::Rgba8:
        rowBytes = width * 4, bpp = 4;
        rows = [source, mask, width](uint32_t y, uint8_t* out) {
            const uint8_t* in = source->ScanLine(int32_t(y));
            const uint8_t* m = mask->ScanLine(int32_t(y));
            for (size_t x = 0; x < width; ++x, in += 3, out += 4)
                out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = m[x];
            return true;
        };
        break;
    }
    RowBlockEncoder encoder(stream, level == kMaxZlibLevel ? kMaxDeflateLevel : level, rowBytes, bpp,
                            uint32_t(source->Height()), params.PngFilter, std::move(rows));
    progress.SetRows(source->Height());
    const int threads = progress.Threads > 0 ? progress.Threads : int(std::max(1u, std::thread::hardware_concurrency()));
    encoder.Run(progress, threads);
}

uint32_t SetPngBlockRows(uint32_t rows)
{
    const uint32_t old = gBlockRows;
    gBlockRows = rows;
    return old;
}

bool IsPng(TStream& stream)
{
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    const int64_t start = stream.Position();
    uint8_t buf[8];
    const bool ok = stream.ReadExact(buf, 8) && std::memcmp(buf, kSignature, 8) == 0;
    stream.Seek(start);
    return ok;
}

} // namespace vt
