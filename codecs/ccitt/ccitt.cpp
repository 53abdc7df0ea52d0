/*
 * Decodes and encodes bilevel rows with the fax run-length codes in four forms: byte-aligned 1D
 * rows, 1D rows after end-of-line codes, end-of-line rows tagged as 1D or 2D, and 2D rows with no
 * end-of-line codes. The code tables are expanded once into lookup tables indexed by peeked bits,
 * so each code is matched with one array read. Both directions describe a row as a sorted list of
 * the columns where the colour flips, starting from white, followed by three copies of the width
 * as sentinels. The decoder rebuilds each packed row from its changes and keeps those changes as
 * the reference for the next 2D row. The encoder derives changes from packed rows, buffers the
 * code bits and writes them to a stream, and a null row ends the data.
 */
#include "ccitt.h"

#include "imageio/bytes.h"
#include "imageio/stream.h"

#include <algorithm>
#include <cstring>

namespace vt {

namespace {

// One code of a table: the run length it stands for, and its bits right-aligned in code with bits
// as their count.
struct Code {
    int16_t run;
    uint16_t code;
    uint8_t bits;
};

// T.4 terminating codes (runs 0..63) and make-up codes (64..1728).
constexpr Code kWhite[] = {
    {0, 0x35, 8}, {1, 0x7, 6}, {2, 0x7, 4}, {3, 0x8, 4}, {4, 0xB, 4}, {5, 0xC, 4}, {6, 0xE, 4}, {7, 0xF, 4},
    {8, 0x13, 5}, {9, 0x14, 5}, {10, 0x7, 5}, {11, 0x8, 5}, {12, 0x8, 6}, {13, 0x3, 6}, {14, 0x34, 6},
    {15, 0x35, 6}, {16, 0x2A, 6}, {17, 0x2B, 6}, {18, 0x27, 7}, {19, 0xC, 7}, {20, 0x8, 7}, {21, 0x17, 7},
    {22, 0x3, 7}, {23, 0x4, 7}, {24, 0x28, 7}, {25, 0x2B, 7}, {26, 0x13, 7}, {27, 0x24, 7}, {28, 0x18, 7},
    {29, 0x2, 8}, {30, 0x3, 8}, {31, 0x1A, 8}, {32, 0x1B, 8}, {33, 0x12, 8}, {34, 0x13, 8}, {35, 0x14, 8},
    {36, 0x15, 8}, {37, 0x16, 8}, {38, 0x17, 8}, {39, 0x28, 8}, {40, 0x29, 8}, {41, 0x2A, 8}, {42, 0x2B, 8},
    {43, 0x2C, 8}, {44, 0x2D, 8}, {45, 0x4, 8}, {46, 0x5, 8}, {47, 0xA, 8}, {48, 0xB, 8}, {49, 0x52, 8},
    {50, 0x53, 8}, {51, 0x54, 8}, {52, 0x55, 8}, {53, 0x24, 8}, {54, 0x25, 8}, {55, 0x58, 8}, {56, 0x59, 8},
    {57, 0x5A, 8}, {58, 0x5B, 8}, {59, 0x4A, 8}, {60, 0x4B, 8}, {61, 0x32, 8}, {62, 0x33, 8}, {63, 0x34, 8},
    {64, 0x1B, 5}, {128, 0x12, 5}, {192, 0x17, 6}, {256, 0x37, 7}, {320, 0x36, 8}, {384, 0x37, 8},
    {448, 0x64, 8}, {512, 0x65, 8}, {576, 0x68, 8}, {640, 0x67, 8}, {704, 0xCC, 9}, {768, 0xCD, 9},
    {832, 0xD2, 9}, {896, 0xD3, 9}, {960, 0xD4, 9}, {1024, 0xD5, 9}, {1088, 0xD6, 9}, {1152, 0xD7, 9},
    {1216, 0xD8, 9}, {1280, 0xD9, 9}, {1344, 0xDA, 9}, {1408, 0xDB, 9}, {1472, 0x98, 9}, {1536, 0x99, 9},
    {1600, 0x9A, 9}, {1664, 0x18, 6}, {1728, 0x9B, 9},
};

// Same layout as kWhite: index r below 64 holds run r, and index 63 + n holds the make-up run n *
// 64.
constexpr Code kBlack[] = {
    {0, 0x37, 10}, {1, 0x2, 3}, {2, 0x3, 2}, {3, 0x2, 2}, {4, 0x3, 3}, {5, 0x3, 4}, {6, 0x2, 4}, {7, 0x3, 5},
    {8, 0x5, 6}, {9, 0x4, 6}, {10, 0x4, 7}, {11, 0x5, 7}, {12, 0x7, 7}, {13, 0x4, 8}, {14, 0x7, 8},
    {15, 0x18, 9}, {16, 0x17, 10}, {17, 0x18, 10}, {18, 0x8, 10}, {19, 0x67, 11}, {20, 0x68, 11},
    {21, 0x6C, 11}, {22, 0x37, 11}, {23, 0x28, 11}, {24, 0x17, 11}, {25, 0x18, 11}, {26, 0xCA, 12},
    {27, 0xCB, 12}, {28, 0xCC, 12}, {29, 0xCD, 12}, {30, 0x68, 12}, {31, 0x69, 12}, {32, 0x6A, 12},
    {33, 0x6B, 12}, {34, 0xD2, 12}, {35, 0xD3, 12}, {36, 0xD4, 12}, {37, 0xD5, 12}, {38, 0xD6, 12},
    {39, 0xD7, 12}, {40, 0x6C, 12}, {41, 0x6D, 12}, {42, 0xDA, 12}, {43, 0xDB, 12}, {44, 0x54, 12},
    {45, 0x55, 12}, {46, 0x56, 12}, {47, 0x57, 12}, {48, 0x64, 12}, {49, 0x65, 12}, {50, 0x52, 12},
    {51, 0x53, 12}, {52, 0x24, 12}, {53, 0x37, 12}, {54, 0x38, 12}, {55, 0x27, 12}, {56, 0x28, 12},
    {57, 0x58, 12}, {58, 0x59, 12}, {59, 0x2B, 12}, {60, 0x2C, 12}, {61, 0x5A, 12}, {62, 0x66, 12},
    {63, 0x67, 12}, {64, 0xF, 10}, {128, 0xC8, 12}, {192, 0xC9, 12}, {256, 0x5B, 12}, {320, 0x33, 12},
    {384, 0x34, 12}, {448, 0x35, 12}, {512, 0x6C, 13}, {576, 0x6D, 13}, {640, 0x4A, 13}, {704, 0x4B, 13},
    {768, 0x4C, 13}, {832, 0x4D, 13}, {896, 0x72, 13}, {960, 0x73, 13}, {1024, 0x74, 13}, {1088, 0x75, 13},
    {1152, 0x76, 13}, {1216, 0x77, 13}, {1280, 0x52, 13}, {1344, 0x53, 13}, {1408, 0x54, 13},
    {1472, 0x55, 13}, {1536, 0x5A, 13}, {1600, 0x5B, 13}, {1664, 0x64, 13}, {1728, 0x65, 13},
};

// Extended make-up codes shared by both colours.
constexpr Code kExtended[] = {
    {1792, 0x8, 11}, {1856, 0xC, 11}, {1920, 0xD, 11}, {1984, 0x12, 12}, {2048, 0x13, 12}, {2112, 0x14, 12},
    {2176, 0x15, 12}, {2240, 0x16, 12}, {2304, 0x17, 12}, {2368, 0x1C, 12}, {2432, 0x1D, 12},
    {2496, 0x1E, 12}, {2560, 0x1F, 12},
};

// The end-of-line code as eleven zeros and a one, so a 12-bit peek equal to 1 finds it.
constexpr uint32_t kEol = 1; // 000000000001
constexpr int kEolBits = 12;
// The largest make-up run; the encoder splits longer runs into repeats of it.
constexpr int kMaxRun = 2560;
constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;
constexpr int kModeBits = 7;
// Run values for slots that hold no code, and for the slot that holds the end-of-line code.
constexpr int16_t kInvalid = -1;
constexpr int16_t kEolRun = -2;

// mZero marks seven zero bits, which can only begin an end-of-line code or fill.
enum Mode : int8_t { mInvalid, mPass, mHorizontal, mV0, mVR1, mVR2, mVR3, mVL1, mVL2, mVL3, mExtension, mZero };

// A lookup slot: the run of the code whose bits start the peeked index, and how many bits to
// consume; a default slot decodes as invalid.
struct Entry {
    int16_t run = kInvalid;
    uint8_t bits = 0;
};

// Lookup tables indexed by the next 12 (white) or 13 (black) bits, and the
// mode table indexed by 7 bits.
struct Tables {
    Entry white[1 << kWhiteBits];
    Entry black[1 << kBlackBits];
    Mode mode[1 << kModeBits];
    uint8_t modeBits[1 << kModeBits];
    // Byte with its bit order reversed (for example 0x01 becomes 0x80), used when the data stores
    // its first bit in the lowest bit.
    uint8_t reverse[256];

    // Left-aligns a code in an indexBits-wide index and fills every slot whose top bits equal it.
    // For example a 4-bit code in the 12-bit white table has 8 spare bits, so it fills 256
    // consecutive slots starting at code << 8.
    static void Fill(Entry* table, int indexBits, const Code& c)
    {
        const int spare = indexBits - c.bits;
        const int base = int(c.code) << spare;
        for (int i = 0; i < (1 << spare); ++i)
            table[base + i] = Entry{c.run, c.bits};
    }

    Tables()
    {
        for (const Code& c : kWhite)
            Fill(white, kWhiteBits, c);
        for (const Code& c : kExtended) {
            Fill(white, kWhiteBits, c);
            Fill(black, kBlackBits, c);
        }
        for (const Code& c : kBlack)
            Fill(black, kBlackBits, c);
        // The end-of-line code fills one slot of the white table and two of the black table, so a
        // run lookup reports it as kEolRun instead of invalid.
        Fill(white, kWhiteBits, Code{kEolRun, uint16_t(kEol), kEolBits});
        Fill(black, kBlackBits, Code{kEolRun, uint16_t(kEol), kEolBits});
        struct M {
            Mode m;
            uint8_t code;
            uint8_t bits;
        };
        // Each mode code as value and length; a 7-bit peek whose top bits match the code selects
        // that mode, and modeBits tells how far to advance.
        const M modes[] = {{mV0, 1, 1}, {mVR1, 3, 3}, {mVL1, 2, 3}, {mHorizontal, 1, 3}, {mPass, 1, 4},
                           {mVR2, 3, 6}, {mVL2, 2, 6}, {mVR3, 3, 7}, {mVL3, 2, 7}, {mExtension, 1, 7},
                           {mZero, 0, 7}};
        for (int i = 0; i < (1 << kModeBits); ++i) {
            mode[i] = mInvalid;
            modeBits[i] = 0;
        }
        for (const M& m : modes) {
            const int spare = kModeBits - m.bits;
            for (int i = 0; i < (1 << spare); ++i) {
                mode[(m.code << spare) + i] = m.m;
                modeBits[(m.code << spare) + i] = m.bits;
            }
        }
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= uint8_t(0x80 >> b);
            reverse[i] = r;
        }
    }
};

// Builds the tables on first use; a function-local static is initialised once, even when first
// called from several threads.
const Tables& T()
{
    static const Tables tables;
    return tables;
}

// Clears bits [from, to) of a packed row (makes them black).
void ClearBits(uint8_t* row, int32_t from, int32_t to)
{
    if (from >= to)
        return;
    int32_t fb = from >> 3, tb = (to - 1) >> 3;
    const uint8_t headMask = uint8_t(0xFF >> (from & 7));
    const uint8_t tailMask = uint8_t(0xFF << (7 - ((to - 1) & 7)));
    if (fb == tb) {
        row[fb] &= uint8_t(~(headMask & tailMask));
        return;
    }
    row[fb] &= uint8_t(~headMask);
    if (tb > fb + 1)
        std::memset(row + fb + 1, 0, size_t(tb - fb - 1));
    row[tb] &= uint8_t(~tailMask);
}

// Appends a colour change. A run of length 0 leaves two changes at one
// place; they stay, because the next row's codes count them as changes of
// the reference row (as common decoders do, and encoders rely on).
inline void PushChange(std::vector<int32_t>& changes, int32_t x, int32_t width)
{
    // Changes at or past the width are dropped, so only the sentinels ever equal the width.
    if (x >= width)
        return;
    // A run clamped to the width, or a zero-length run, cannot move a change backwards; this keeps
    // the list sorted.
    if (!changes.empty() && x < changes.back())
        x = changes.back();
    changes.push_back(x);
}

// Three sentinels are needed because the 2D code stops its reference index at the first sentinel,
// may step one further for colour parity, and then reads the entry after that.
constexpr int kSentinels = 3;

void AddSentinels(std::vector<int32_t>& changes, int32_t width)
{
    for (int i = 0; i < kSentinels; ++i)
        changes.push_back(width);
}

} // namespace

// Lists the columns where a packed row changes colour, the first being the first bit that differs
// from 0 (or from 1 when inverted), then sentinels. Each byte is masked to the bits from x onward
// and compared against the colour in progress. If nothing differs, x jumps to the next byte.
// Otherwise the leading-zero count of the difference, as a 32-bit value minus 24, gives its column
// within the byte: a difference of 0x04 has 29 leading zeros, which gives column 5 of that byte.
void RowChanges(const uint8_t* row, int32_t width, bool inverted, std::vector<int32_t>& out)
{
    out.clear();
    const uint8_t inv = inverted ? 0xFF : 0x00;
    bool black = false;
    int32_t x = 0;
    while (x < width) {
        const uint8_t target = black ? 0xFF : 0x00;
        for (;;) {
            if (x >= width)
                break;
            const uint8_t b = uint8_t(row[x >> 3] ^ inv);
            const uint8_t diff = uint8_t((b ^ target) & (0xFF >> (x & 7)));
            if (diff == 0) {
                x = (x | 7) + 1;
                continue;
            }
            x = (x & ~7) + (__builtin_clz(uint32_t(diff)) - 24);
            break;
        }
        if (x >= width)
            break;
        out.push_back(x);
        black = !black;
    }
    AddSentinels(out, width);
}

// ---------------------------------------------------------------------------
// Decoder

TCcittDecoder::TCcittDecoder(const uint8_t* data, size_t size, int32_t width, int fillOrder)
    : data_(data), size_(size), bitEnd_(size * 8), width_(std::max(width, 0)), reverse_(fillOrder == 2)
{
    // The first reference row has no changes, so it reads as an all-white row before the image.
    ref_.clear();
    AddSentinels(ref_, width_);
    cur_.reserve(size_t(width_) + 8);
}

bool TCcittDecoder::Exhausted() const { return bitPos_ >= bitEnd_; }

// Returns the next n bits, up to 16 in use here, without advancing. Four bytes are read big-endian
// from the current byte, bit-reversed first when the fill order asks for it, then shifted so the
// current bit comes first. Bytes past the end read as zero.
uint32_t TCcittDecoder::Peek(int n)
{
    const size_t byte = bitPos_ >> 3;
    const int off = int(bitPos_ & 7);
    uint32_t w = 0;
    const uint8_t* rev = reverse_ ? T().reverse : nullptr;
    if (byte + 4 <= size_) {
        const uint8_t* p = data_ + byte;
        if (rev)
            w = (uint32_t(rev[p[0]]) << 24) | (uint32_t(rev[p[1]]) << 16) | (uint32_t(rev[p[2]]) << 8) | rev[p[3]];
        else
            w = LoadU32BE(p);
    } else {
        for (int i = 0; i < 4; ++i) {
            const size_t at = byte + size_t(i);
            const uint8_t v = at < size_ ? (rev ? rev[data_[at]] : data_[at]) : 0;
            w = (w << 8) | v;
        }
    }
    return (w << off) >> (32 - n);
}

// An end-of-line code (with any zero fill before it) at the current place is
// skipped; returns whether there was one.
bool TCcittDecoder::SkipEol()
{
    if (Exhausted())
        return false;
    if (Peek(kEolBits) == kEol) {
        Consume(kEolBits);
        return true;
    }
    // No code of a row begins with eight zeros, so these are fill bits.
    if (Peek(8) != 0)
        return false;
    while (!Exhausted() && Peek(16) == 0)
        Consume(16);
    while (!Exhausted() && Peek(1) == 0)
        Consume(1);
    if (Exhausted())
        return false;
    Consume(1);
    return true;
}

// Moves to the next end-of-line code (not consumed).
bool TCcittDecoder::SyncToEol()
{
    // Moves forward one bit at a time, so after a decode error the next row starts at the next
    // end-of-line code, not in the middle of bad data.
    while (!Exhausted()) {
        if (Peek(kEolBits) == kEol)
            return true;
        Consume(1);
    }
    return false;
}

// A run of make-up codes and one terminating code; kInvalid or kEolRun.
int TCcittDecoder::ReadRun(bool black)
{
    const Tables& t = T();
    int total = 0;
    for (;;) {
        // Make-up codes (64 and up) repeat until a terminating code below 64 ends the run. An
        // end-of-line code counts only before any part of the run, and only while data remain.
        const Entry e = black ? t.black[Peek(kBlackBits)] : t.white[Peek(kWhiteBits)];
        if (e.run < 0 || Exhausted())
            return e.run == kEolRun && total == 0 && !Exhausted() ? kEolRun : kInvalid;
        Consume(e.bits);
        // The cap keeps an endless string of make-up codes from overflowing the total.
        total = std::min(total + e.run, 1 << 24);
        if (e.run < 64)
            return total;
    }
}

bool TCcittDecoder::Decode1d(std::vector<int32_t>& changes)
{
    // Runs alternate white then black from column 0, and each one appends the column where it
    // ends.
    int32_t a0 = 0;
    bool black = false;
    while (a0 < width_) {
        const int run = ReadRun(black);
        if (run == kEolRun)
            return true; // the rest keeps the colour of the run in progress
        if (run < 0)
            return false;
        a0 = int32_t(std::min<int64_t>(int64_t(a0) + run, width_));
        PushChange(changes, a0, width_);
        black = !black;
    }
    return true;
}

bool TCcittDecoder::Decode2d(std::vector<int32_t>& changes)
{
    const Tables& t = T();
    // a0 starts before column 0 so that a reference change at column 0 can still be b1.
    int32_t a0 = -1;
    bool black = false;
    size_t bi = 0;
    const std::vector<int32_t>& ref = ref_;
    while (a0 < width_) {
        // bi skips reference changes at or left of a0 but stops at the first sentinel.
        // Even-indexed changes turn the row black and odd ones turn it white. So b1 is the first
        // change past a0 whose new colour is the opposite of the current one, and b2 is the change
        // after it.
        while (ref[bi] <= a0 && ref[bi] < width_)
            ++bi;
        size_t k = bi;
        if ((k & 1) != size_t(black))
            ++k;
        const int32_t b1 = ref[k];
        const int32_t b2 = ref[k + 1];
        if (Exhausted())
            return false;
        const uint32_t v = Peek(kModeBits);
        const Mode m = t.mode[v];
        int d = 0;
        switch (m) {
        // Pass mode keeps the colour and jumps a0 to b2 without recording a change.
        case mPass:
            Consume(4);
            a0 = b2;
            continue;
        case mHorizontal: {
            Consume(3);
            const int r1 = ReadRun(black);
            if (r1 < 0)
                return false;
            const int r2 = ReadRun(!black);
            if (r2 < 0)
                return false;
            // Before any change a0 is -1, so the first horizontal run counts from column 0.
            const int32_t start = std::max(a0, 0);
            const int32_t a1 = int32_t(std::min<int64_t>(int64_t(start) + r1, width_));
            const int32_t a2 = int32_t(std::min<int64_t>(int64_t(a1) + r2, width_));
            PushChange(changes, a1, width_);
            PushChange(changes, a2, width_);
            a0 = a2;
            continue;
        }
        case mV0: d = 0; break;
        case mVR1: d = 1; break;
        case mVR2: d = 2; break;
        case mVR3: d = 3; break;
        case mVL1: d = -1; break;
        case mVL2: d = -2; break;
        case mVL3: d = -3; break;
        default:
            // End-of-line, extension (uncompressed mode) or garbage.
            return false;
        }
        Consume(t.modeBits[v]);
        // The vertical change lies d columns from b1, clamped so it is never left of a0 or past
        // the width.
        const int32_t a1 = std::clamp(b1 + d, std::max(a0, 0), width_);
        PushChange(changes, a1, width_);
        a0 = a1;
        black = !black;
    }
    return true;
}

// Starts from all 1 bits and clears each range from an even-indexed change to the next one. An odd
// count leaves the last black range running to the width. The changes, with sentinels added, then
// become the reference row, and the old reference buffer is reused for the next row.
void TCcittDecoder::Finish(uint8_t* row, std::vector<int32_t>& changes, bool ok)
{
    (void)ok;
    const size_t bytes = (size_t(width_) + 7) / 8;
    std::memset(row, 0xFF, bytes);
    for (size_t i = 0; i < changes.size(); i += 2) {
        const int32_t from = changes[i];
        const int32_t to = i + 1 < changes.size() ? changes[i + 1] : width_;
        ClearBits(row, from, to);
    }
    AddSentinels(changes, width_);
    ref_.swap(changes);
}

bool TCcittDecoder::DecodeMhRow(uint8_t* row)
{
    // Each row starts on a byte boundary, matching the padding the encoder writes after each row.
    bitPos_ = (bitPos_ + 7) & ~size_t(7);
    cur_.clear();
    const bool ok = !Exhausted() && Decode1d(cur_);
    Finish(row, cur_, ok);
    return ok;
}

bool TCcittDecoder::DecodeG3Row(uint8_t* row)
{
    cur_.clear();
    SkipEol();
    const bool ok = !Exhausted() && Decode1d(cur_);
    // A partly decoded row is still written out, and the bits are moved to the next end-of-line
    // code so that later rows can recover.
    if (!ok && !Exhausted())
        SyncToEol();
    Finish(row, cur_, ok);
    return ok;
}

bool TCcittDecoder::DecodeG32dRow(uint8_t* row, bool group3)
{
    cur_.clear();
    bool ok;
    if (group3) {
        bool oneD = false;
        if (SkipEol() && !Exhausted()) {
            // The bit after the end-of-line code is 1 for a 1D row and 0 for a 2D row; without an
            // end-of-line code the row is decoded as 2D.
            oneD = Peek(1) == 1;
            Consume(1);
        }
        ok = !Exhausted() && (oneD ? Decode1d(cur_) : Decode2d(cur_));
        if (!ok && !Exhausted())
            SyncToEol();
    } else {
        ok = !Exhausted() && Decode2d(cur_);
        if (!ok)
            bitPos_ = bitEnd_; // Group 4 cannot find its way back
    }
    Finish(row, cur_, ok);
    return ok;
}

// ---------------------------------------------------------------------------
// Encoder

TCcittEncoder::TCcittEncoder(TStream& stream, int32_t width) : stream_(stream), width_(std::max(width, 0))
{
    AddSentinels(ref_, width_);
}

void TCcittEncoder::Put(uint32_t code, int bits)
{
    // Bits go in first-written-first; whole bytes leave from the top and fewer than 8 bits stay
    // pending.
    acc_ = (acc_ << bits) | code;
    accBits_ += bits;
    while (accBits_ >= 8) {
        accBits_ -= 8;
        out_.push_back(uint8_t(acc_ >> accBits_));
    }
}

// Example: a run of 3000 writes one 2560 make-up code, then 384 (table index 69), then the
// terminating code for 56. A run of exactly 2560 writes the extended 2560 code followed by the
// terminating code for 0.
void TCcittEncoder::PutRun(int32_t run, bool black)
{
    const Code* table = black ? kBlack : kWhite;
    while (run > kMaxRun) {
        const Code& c = kExtended[std::size(kExtended) - 1];
        Put(c.code, c.bits);
        run -= kMaxRun;
    }
    if (run >= 64) {
        const int makeup = run / 64 * 64;
        // Make-up runs below 1792 follow the 64 terminating codes in each table, so make-up 192 is
        // at index 66; larger ones index kExtended from 1792 in steps of 64.
        const Code& c = makeup >= 1792 ? kExtended[(makeup - 1792) / 64] : table[63 + makeup / 64];
        Put(c.code, c.bits);
        run -= makeup;
    }
    Put(table[run].code, table[run].bits);
}

void TCcittEncoder::Changes(const uint8_t* row, std::vector<int32_t>& out) const
{
    RowChanges(row, width_, false, out);
}

void TCcittEncoder::Code1d(const std::vector<int32_t>& changes)
{
    int32_t a = 0;
    bool black = false;
    // The loop stops at the sentinels; the final run to the width is always written, even when its
    // length is 0.
    for (size_t i = 0; i < changes.size() && changes[i] < width_; ++i) {
        PutRun(changes[i] - a, black);
        a = changes[i];
        black = !black;
    }
    PutRun(width_ - a, black);
}

void TCcittEncoder::Code2d(const std::vector<int32_t>& cur)
{
    int32_t a0 = -1;
    bool black = false;
    size_t ai = 0, bi = 0;
    const std::vector<int32_t>& ref = ref_;
    while (a0 < width_) {
        while (cur[ai] <= a0 && cur[ai] < width_)
            ++ai;
        const int32_t a1 = cur[ai];
        while (ref[bi] <= a0 && ref[bi] < width_)
            ++bi;
        size_t k = bi;
        if ((k & 1) != size_t(black))
            ++k;
        const int32_t b1 = ref[k];
        const int32_t b2 = ref[k + 1];
        // b1 and b2 come from the reference row as in the decoder. If b2 lies left of the next
        // change, pass mode is used; if the change is within 3 columns of b1, vertical mode is
        // used; otherwise two horizontal runs are written.
        if (b2 < a1) {
            Put(0x1, 4); // pass
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            // Indexed by a1 - b1 + 3. Example: a1 two columns left of b1 gives index 1, code 0x2
            // in 6 bits, the same code the decoder's mode table maps to mVL2.
            static constexpr uint8_t kCodes[7] = {0x2, 0x2, 0x2, 0x1, 0x3, 0x3, 0x3};
            static constexpr uint8_t kBits[7] = {7, 6, 3, 1, 3, 6, 7};
            const int d = a1 - b1 + 3;
            Put(kCodes[d], kBits[d]);
            a0 = a1;
            black = !black;
        } else {
            // cur[ai + 1] always exists, because RowChanges ends every list with sentinels.
            const int32_t a2 = cur[ai + 1];
            Put(0x1, 3); // horizontal
            PutRun(a1 - std::max(a0, 0), black);
            PutRun(a2 - a1, !black);
            a0 = a2;
        }
    }
}

// Bytes are held until 64 KiB build up. A smaller buffer writes nothing and only reports whether
// the stream has already failed.
bool TCcittEncoder::Drain()
{
    if (out_.size() < 65536)
        return !stream_.Failed();
    const bool ok = stream_.WriteAll(out_.data(), out_.size());
    out_.clear();
    return ok;
}

bool TCcittEncoder::PadAndFlush()
{
    // Pads the last partial byte with zeros before writing everything that is buffered.
    if (accBits_ > 0)
        Put(0, 8 - accBits_);
    const bool ok = stream_.WriteAll(out_.data(), out_.size());
    out_.clear();
    return ok;
}

// A null row ends the data. Each coded row is padded to a byte boundary, and ref_ is left alone
// because 1D rows need no reference.
bool TCcittEncoder::EncodeMhRow(const uint8_t* row)
{
    if (!row)
        return PadAndFlush();
    Changes(row, cur_);
    Code1d(cur_);
    if (accBits_ > 0)
        Put(0, 8 - accBits_);
    return Drain();
}

bool TCcittEncoder::EncodeG3Row(const uint8_t* row)
{
    if (!row)
        return PadAndFlush();
    // Every row is preceded by an end-of-line code, which the decoder may skip or use to
    // resynchronise.
    Put(kEol, kEolBits);
    Changes(row, cur_);
    Code1d(cur_);
    return Drain();
}

bool TCcittEncoder::EncodeG32dRow(const uint8_t* row)
{
    if (!row) {
        Put(kEol, kEolBits);
        return PadAndFlush();
    }
    Put(kEol, kEolBits);
    Changes(row, cur_);
    // The first row is tagged and coded as 1D; later rows are tagged 0 and coded against the
    // previous row, which the swap makes the reference.
    if (first_) {
        Put(1, 1);
        Code1d(cur_);
        first_ = false;
    } else {
        Put(0, 1);
        Code2d(cur_);
    }
    ref_.swap(cur_);
    return Drain();
}

bool TCcittEncoder::EncodeG4Row(const uint8_t* row)
{
    if (!row) {
        // Two end-of-line codes follow the last row to mark the end of the data.
        Put(kEol, kEolBits);
        Put(kEol, kEolBits);
        return PadAndFlush();
    }
    Changes(row, cur_);
    Code2d(cur_);
    ref_.swap(cur_);
    return Drain();
}

// Pads and writes any pending bits, the same as ending with a null row minus its closing
// end-of-line codes.
bool TCcittEncoder::Flush() { return PadAndFlush(); }

} // namespace vt
