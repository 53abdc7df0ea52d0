#include "lzw.h"

#include "imageio/formats.h"
#include "imageio/stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vt {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits; // 4096 codes
constexpr int kGifBlockBytes = 254;
constexpr int kTiffClear = 256;
constexpr int kTiffEnd = 257;
constexpr int kTiffFirst = 258;
// The TIFF encoder resets the table before code 4094 would be assigned, as
// every TIFF writer does, so readers never see a 13-bit code.
constexpr int kTiffLastFree = kTableSize - 2;

// Rows of an interlaced GIF in the order they are stored.
template <typename Fn>
void ForInterlacedRows(int32_t height, Fn&& fn)
{
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    int32_t k = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (int32_t y = kStart[pass]; y < height; y += kStep[pass])
            fn(k++, y);
}

// The string table shared by both encoders: (prefix code, byte) pairs in an
// open-addressed table four times the size of the code table, so a lookup
// takes little more than one probe (the classic 5003-slot table runs 80 %
// full and probes long chains). Entries carry the number of the table's
// current generation: starting afresh after a clear code only bumps that
// number instead of wiping the slots.
class HashTable {
public:
    HashTable() { Wipe(); }
    void Clear()
    {
        if (++generation_ == kGenerations)
            Wipe();
    }
    // Returns the code of (prefix, c) or -1, leaving the free slot in |slot|.
    int Find(int prefix, int c, int& slot) const
    {
        const uint32_t tagged = Tagged(prefix, c);
        uint32_t i = Slot(prefix, c);
        for (;;) {
            const uint32_t e = entry_[i];
            if (e == tagged)
                return code_[i];
            if ((e >> kKeyBits) != generation_) {
                slot = int(i);
                return -1;
            }
            i = (i + 1) & (kSlots - 1);
        }
    }
    void Add(int slot, int prefix, int c, int code)
    {
        entry_[slot] = Tagged(prefix, c);
        code_[slot] = uint16_t(code);
    }

private:
    static constexpr int kKeyBits = kMaxCodeBits + 8; // prefix code, then the byte
    static constexpr uint32_t kGenerations = 1u << (32 - kKeyBits);
    static constexpr int kSlotBits = kMaxCodeBits + 2;
    static constexpr uint32_t kSlots = 1u << kSlotBits;

    uint32_t Tagged(int prefix, int c) const
    {
        return (generation_ << kKeyBits) | (uint32_t(prefix) << 8) | uint32_t(c);
    }
    static uint32_t Slot(int prefix, int c)
    {
        // Fibonacci hashing of the 20-bit key: the top bits of the product.
        const uint32_t key = (uint32_t(prefix) << 8) | uint32_t(c);
        return (key * 2654435761u) >> (32 - kSlotBits);
    }
    void Wipe()
    {
        // Generation 0 is never current after a wipe, so every slot is free.
        std::fill(std::begin(entry_), std::end(entry_), 0u);
        generation_ = 1;
    }

    uint32_t entry_[kSlots];
    uint16_t code_[kSlots];
    uint32_t generation_ = 1;
};

// ---------------------------------------------------------------------------
// GIF

// Copies |n| bytes of an earlier string to |dst|. Strings of up to 16 bytes
// (most of them) go as one 16-byte load and store; the caller keeps 16 bytes
// of slack after |dst| and the source always lies before |dst|.
inline void CopyString(uint8_t* dst, const uint8_t* src, size_t n)
{
    if (n <= 16) {
        uint8_t t[16];
        std::memcpy(t, src, 16);
        std::memcpy(dst, t, 16);
    } else {
        std::memcpy(dst, src, n);
    }
}

// Decodes LSB-first GIF LZW from |in| into |out| (|total| bytes). Each table
// entry remembers where its string was last written, so a string is one
// copy from earlier output. Returns the bytes produced; |bad| tells about an
// invalid code.
size_t DecodeGifCodes(const uint8_t* in, size_t inSize, int minSize, uint8_t* out, size_t total, bool& bad,
                      bool& sawEnd)
{
    const int clear = 1 << minSize;
    const int end = clear + 1;
    std::vector<uint32_t> pos(kTableSize);
    std::vector<uint16_t> len(kTableSize, 1);
    int width = minSize + 1;
    int next = clear + 2;
    int prev = -1;
    size_t prevPos = 0;
    size_t p = 0;
    uint64_t bits = 0;
    int nbits = 0;
    size_t ip = 0;
    bad = false;
    sawEnd = false;
    while (p < total) {
        if (nbits < width) {
            while (nbits <= 56 && ip < inSize) {
                bits |= uint64_t(in[ip++]) << nbits;
                nbits += 8;
            }
            if (nbits < width)
                break; // data ran out
        }
        const int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        nbits -= width;
        if (code == clear) {
            width = minSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) {
            sawEnd = true;
            break;
        }
        size_t n;
        if (code < clear) {
            out[p] = uint8_t(code);
            n = 1;
        } else if (code < next && code > end) {
            n = len[size_t(code)];
            if (total - p >= n + 16)
                CopyString(out + p, out + pos[size_t(code)], n);
            else {
                n = std::min(n, total - p);
                std::memcpy(out + p, out + pos[size_t(code)], n);
            }
        } else if (code == next && prev >= 0) {
            // The previous string followed by its own first byte.
            const size_t plen = len[size_t(prev)];
            n = std::min(plen + 1, total - p);
            const size_t head = std::min(plen, n);
            std::memmove(out + p, out + prevPos, head);
            if (n > plen)
                out[p + plen] = out[prevPos];
        } else {
            bad = true;
            break;
        }
        if (prev >= 0 && next < kTableSize) {
            pos[size_t(next)] = uint32_t(prevPos);
            len[size_t(next)] = uint16_t(len[size_t(prev)] + 1);
            ++next;
            if (next >= (1 << width) && width < kMaxCodeBits)
                ++width;
        }
        prev = code;
        prevPos = p;
        if (code < clear)
            len[size_t(code)] = 1;
        p += n;
    }
    return p;
}

} // namespace

bool GifLzwDecompress(TStream& stream, int32_t width, int32_t height, uint8_t* pixels, bool interlaced)
{
    const int64_t start = stream.Position();
    uint8_t minSize = 0;
    if (!stream.ReadU8(minSize) || minSize < 2 || minSize > 11) {
        stream.Seek(start);
        return false;
    }
    std::vector<uint8_t> data;
    data.reserve(size_t(std::max<int64_t>(stream.Remaining(), 0)));
    // Whether the file ends inside the sub-blocks, before their terminator.
    bool cut = false;
    for (;;) {
        uint8_t n = 0;
        if (!stream.ReadU8(n)) {
            cut = true;
            break;
        }
        if (n == 0)
            break;
        const size_t at = data.size();
        data.resize(at + n);
        const size_t got = stream.Read(data.data() + at, n);
        if (got < n) {
            data.resize(at + got);
            cut = true;
            break;
        }
    }
    if (width <= 0 || height <= 0)
        return true;
    const size_t total = size_t(width) * size_t(height);
    bool bad = false, sawEnd = false;
    size_t produced = 0;
    if (!interlaced) {
        produced = DecodeGifCodes(data.data(), data.size(), minSize, pixels, total, bad, sawEnd);
    } else {
        std::vector<uint8_t> linear(total);
        produced = DecodeGifCodes(data.data(), data.size(), minSize, linear.data(), total, bad, sawEnd);
        const size_t w = size_t(width);
        ForInterlacedRows(height, [&](int32_t k, int32_t y) {
            const size_t from = size_t(k) * w;
            if (from < produced)
                std::memcpy(pixels + size_t(y) * w, linear.data() + from, std::min(w, produced - from));
        });
    }
    // A cut file is an error only where the picture is not whole; the
    // stream then stays at its end, which tells the caller why.
    if (cut && produced < total)
        return false;
    if (bad && produced == 0) {
        stream.Seek(start);
        return false;
    }
    return !bad;
}

bool GifLzwCompress(TStream& stream, int32_t height, int32_t width, int32_t codeSize, const uint8_t* pixels,
                    bool interlaced)
{
    const int initBits = std::clamp(codeSize, 2, 8);
    const int clear = 1 << initBits;
    const int end = clear + 1;
    auto table = std::make_unique<HashTable>();
    std::vector<uint8_t> out;
    out.push_back(uint8_t(initBits));
    size_t blockStart = out.size();
    out.push_back(0);
    uint64_t acc = 0;
    int accBits = 0;
    int nbits = initBits + 1;
    int maxcode = (1 << nbits) - 1;
    int freeEnt = clear + 2;
    bool clearFlag = false;
    auto put = [&](int code) {
        acc |= uint64_t(code) << accBits;
        accBits += nbits;
        while (accBits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            accBits -= 8;
            if (out.size() - blockStart - 1 == kGifBlockBytes) {
                out[blockStart] = kGifBlockBytes;
                blockStart = out.size();
                out.push_back(0);
            }
        }
        if (freeEnt > maxcode || clearFlag) {
            if (clearFlag) {
                nbits = initBits + 1;
                clearFlag = false;
            } else {
                ++nbits;
            }
            maxcode = nbits >= kMaxCodeBits ? kTableSize : (1 << nbits) - 1;
        }
    };
    put(clear);
    const int mask = (1 << initBits) - 1;
    int ent = -1;
    auto codeRow = [&](const uint8_t* row, int32_t count) {
        for (int32_t x = 0; x < count; ++x) {
            const int c = row[x] & mask;
            if (ent < 0) {
                ent = c;
                continue;
            }
            int slot = 0;
            const int found = table->Find(ent, c, slot);
            if (found >= 0) {
                ent = found;
                continue;
            }
            put(ent);
            if (freeEnt < kTableSize) {
                table->Add(slot, ent, c, freeEnt++);
            } else {
                table->Clear();
                freeEnt = clear + 2;
                clearFlag = true;
                put(clear);
            }
            ent = c;
        }
    };
    const size_t w = size_t(std::max(width, 0));
    if (interlaced)
        ForInterlacedRows(height, [&](int32_t, int32_t y) { codeRow(pixels + size_t(y) * w, width); });
    else
        for (int32_t y = 0; y < height; ++y)
            codeRow(pixels + size_t(y) * w, width);
    if (ent >= 0)
        put(ent);
    put(end);
    if (accBits > 0) {
        out.push_back(uint8_t(acc));
        if (out.size() - blockStart - 1 == kGifBlockBytes) {
            out[blockStart] = kGifBlockBytes;
            blockStart = out.size();
            out.push_back(0);
        }
    }
    const size_t last = out.size() - blockStart - 1;
    if (last > 0) {
        out[blockStart] = uint8_t(last);
        out.push_back(0); // block terminator
    }
    // else the empty block already is the terminator
    return stream.WriteAll(out.data(), out.size());
}

// ---------------------------------------------------------------------------
// TIFF

namespace {

// Decodes a TIFF LZW strip into one growing buffer. Like the GIF decoder,
// every table entry remembers where its string was written, so a code is one
// copy from earlier output; the buffer keeps the whole strip decoded so far
// for that reason (rows are handed out of it, never moved).
struct TiffLzwDecoder {
    static constexpr size_t kSlack = kTableSize + 16;
    static constexpr size_t kCompactBytes = size_t(1) << 18;

    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t ip = 0;
    uint64_t bits = 0;
    int nbits = 0;
    bool lsbFirst = false; // the old variant: LSB first, no early change
    bool ended = false;
    bool bad = false;
    int width = 9;
    int next = kTiffFirst;
    int prev = -1;
    size_t prevPos = 0;
    size_t pos[kTableSize];
    uint16_t length[kTableSize];
    std::unique_ptr<uint8_t[]> buf;
    size_t capacity = 0;
    size_t start = 0;
    size_t end = 0;

    void Init(const uint8_t* d, size_t n)
    {
        data = d;
        size = n;
        // Old-style streams begin with a clear code written LSB first.
        lsbFirst = n >= 2 && d[0] == 0 && (d[1] & 1);
        std::fill(std::begin(length), std::end(length), uint16_t(1));
    }

    void Reserve(size_t want)
    {
        if (want + kSlack <= capacity)
            return;
        const size_t cap = std::max(want + kSlack, capacity * 2);
        std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);
        if (end > 0)
            std::memcpy(grown.get(), buf.get(), end);
        buf = std::move(grown);
        capacity = cap;
    }

    // Drops output that neither the caller nor a live table entry needs any
    // more. Entries of the current table point at ascending positions, so the
    // first one holds the oldest string still referenced.
    void Compact()
    {
        size_t keep = start;
        if (prev >= 0)
            keep = std::min(keep, prevPos);
        if (next > kTiffFirst)
            keep = std::min(keep, pos[kTiffFirst]);
        // Only worth it when more is dropped than moved.
        if (keep < kCompactBytes || keep < end - keep)
            return;
        std::memmove(buf.get(), buf.get() + keep, end - keep);
        for (int i = kTiffFirst; i < next; ++i)
            pos[i] -= keep;
        prevPos -= keep;
        start -= keep;
        end -= keep;
    }

    // Decodes until |target| bytes are buffered, the data ends or a code is
    // invalid (|bad|).
    void Fill(size_t target)
    {
        Reserve(target);
        uint8_t* const out = buf.get();
        size_t p = end;
        while (p < target) {
            if (nbits < width) {
                if (lsbFirst) {
                    while (nbits <= 56 && ip < size) {
                        bits |= uint64_t(data[ip++]) << nbits;
                        nbits += 8;
                    }
                } else {
                    while (nbits <= 56 && ip < size) {
                        bits = (bits << 8) | data[ip++];
                        nbits += 8;
                    }
                }
                if (nbits < width) {
                    ended = true;
                    break;
                }
            }
            int code;
            if (lsbFirst) {
                code = int(bits & ((1u << width) - 1));
                bits >>= width;
            } else {
                code = int((bits >> (nbits - width)) & ((1u << width) - 1));
            }
            nbits -= width;
            if (code == kTiffEnd) {
                ended = true;
                break;
            }
            if (code == kTiffClear) {
                width = 9;
                next = kTiffFirst;
                prev = -1;
                continue;
            }
            size_t n;
            if (code < 256) {
                out[p] = uint8_t(code);
                n = 1;
            } else if (code < next && code >= kTiffFirst) {
                n = length[code];
                CopyString(out + p, out + pos[code], n);
            } else if (code == next && prev >= 0) {
                // The previous string followed by its own first byte.
                const size_t plen = length[prev];
                CopyString(out + p, out + prevPos, plen);
                out[p + plen] = out[prevPos];
                n = plen + 1;
            } else {
                bad = true;
                ended = true;
                break;
            }
            if (prev >= 0 && next < kTableSize) {
                pos[next] = prevPos;
                length[next] = uint16_t(length[prev] + 1);
                ++next;
                const int limit = lsbFirst ? (1 << width) : (1 << width) - 1;
                if (next >= limit && width < kMaxCodeBits)
                    ++width;
            }
            prev = code;
            prevPos = p;
            p += n;
        }
        end = p;
    }
};

struct TiffLzwEncoder {
    HashTable table;
    int ent = -1;
    int freeEnt = kTiffFirst;
    int nbits = 9;
    int maxcode = 511;
    uint64_t acc = 0;
    int accBits = 0;
    std::vector<uint8_t> out;

    void Put(int code)
    {
        acc = (acc << nbits) | uint64_t(code);
        accBits += nbits;
        while (accBits >= 8) {
            accBits -= 8;
            out.push_back(uint8_t(acc >> accBits));
        }
    }
    void Grow()
    {
        if (freeEnt > maxcode && nbits < kMaxCodeBits) {
            ++nbits;
            maxcode = (1 << nbits) - 1;
        }
    }
};

} // namespace

const uint8_t* TiffLzwDecompress(const uint8_t* data, size_t dataLength, int32_t rowLength, void** state)
{
    if (!state)
        return nullptr;
    auto* s = static_cast<TiffLzwDecoder*>(*state);
    if (!data) {
        delete s;
        *state = nullptr;
        return nullptr;
    }
    if (rowLength <= 0)
        return nullptr;
    if (!s) {
        s = new TiffLzwDecoder;
        s->Init(data, dataLength);
        *state = s;
    }
    const size_t need = size_t(rowLength);
    if (s->end - s->start < need && !s->ended) {
        s->Compact();
        s->Fill(s->start + need);
    }
    if (s->end - s->start < need)
        return nullptr;
    const uint8_t* row = s->buf.get() + s->start;
    s->start += need;
    return row;
}

bool TiffLzwCompress(const uint8_t* row, int32_t rowLength, TStream& stream, void** state)
{
    if (!state)
        return false;
    auto* s = static_cast<TiffLzwEncoder*>(*state);
    if (!s) {
        s = new TiffLzwEncoder;
        *state = s;
        s->Put(kTiffClear);
    }
    if (!row) {
        if (s->ent >= 0) {
            s->Put(s->ent);
            // The reader adds a table entry on this code and may widen
            // before the end code.
            ++s->freeEnt;
            s->Grow();
        }
        s->Put(kTiffEnd);
        if (s->accBits > 0)
            s->out.push_back(uint8_t(s->acc << (8 - s->accBits)));
        const bool ok = stream.WriteAll(s->out.data(), s->out.size());
        delete s;
        *state = nullptr;
        return ok;
    }
    for (int32_t x = 0; x < rowLength; ++x) {
        const int c = row[x];
        if (s->ent < 0) {
            s->ent = c;
            continue;
        }
        int slot = 0;
        const int found = s->table.Find(s->ent, c, slot);
        if (found >= 0) {
            s->ent = found;
            continue;
        }
        s->Put(s->ent);
        s->table.Add(slot, s->ent, c, s->freeEnt++);
        s->ent = c;
        if (s->freeEnt == kTiffLastFree) {
            s->Put(kTiffClear);
            s->table.Clear();
            s->freeEnt = kTiffFirst;
            s->nbits = 9;
            s->maxcode = 511;
        } else {
            s->Grow();
        }
    }
    // Write out whole bytes as they come so memory stays one row deep.
    if (s->out.size() >= 65536) {
        const bool ok = stream.WriteAll(s->out.data(), s->out.size());
        s->out.clear();
        return ok;
    }
    return true;
}

void InstallDefaultCoders()
{
    DefGifLzwDecompress = GifLzwDecompress;
    DefGifLzwCompress = GifLzwCompress;
    DefTiffLzwDecompress = TiffLzwDecompress;
    DefTiffLzwCompress = TiffLzwCompress;
    UpdateGifFormatEntry();
}

} // namespace vt
