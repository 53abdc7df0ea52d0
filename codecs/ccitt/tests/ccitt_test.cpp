/*
 * Checks the CCITT coders through their public calls only. The encoder's modified Huffman and
 * Group 3/4 framing are compared with hand-written T.4 bit strings. Random images are coded in all
 * four modes and decoded in both fill orders. Hand-made Group 3 data with fill bits checks the
 * skipping of fill, and random junk is fed to every decoding mode. Small helpers turn a stream
 * into a string of '0' and '1', pad such strings to whole bytes and build packed rows from
 * pictures, so expected codes can be written bit by bit.
 */
#include "ccitt/ccitt.h"
#include "imageio/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

// The coded bits of a stream as a string of 0 and 1.
std::string Bits(const TMemoryStream& s)
{
    std::string out;
    // Bits are listed most significant first within each byte, the order in which the expected
    // code strings are written, so the result reads as the code sequence.
    for (size_t i = 0; i < s.size(); ++i)
        for (int b = 7; b >= 0; --b)
            out += (s.data()[i] >> b) & 1 ? '1' : '0';
    return out;
}

// Bits padded with 0 to a whole byte.
std::string Padded(std::string bits)
{
    while (bits.size() % 8)
        bits += '0';
    return bits;
}

// A packed row (1 black) from a picture string: '#' black, '.' white.
std::vector<uint8_t> Row(const std::string& picture)
{
    // Rounds up to whole bytes and leaves the unused low bits of the last byte 0; for example
    // "..##" gives the single byte 0x30.
    std::vector<uint8_t> row((picture.size() + 7) / 8, 0);
    for (size_t x = 0; x < picture.size(); ++x)
        if (picture[x] == '#')
            row[x / 8] |= uint8_t(0x80 >> (x % 8));
    return row;
}

TEST(CcittEncode, RunCodesFollowT4)
{
    struct Case {
        const char* name;
        std::string picture;
        std::string bits; // modified Huffman row, before byte padding
    };
    const Case cases[] = {
        // A row that begins black starts with a white run of 0.
        {"starts black", "########", "00110101" "000101"},
        {"white then black", "..##", "0111" "11"},
        // 3000 white: make-up 2560, make-up 384, terminating 56.
        {"3000 white", std::string(3000, '.'), "000000011111" "00110111" "01011001"},
        {"64 black", std::string(64, '#'), "00110101" "0000001111" "0000110111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream out;
        TCcittEncoder enc(out, int32_t(c.picture.size()));
        // Each case is coded as the only row, and the null call after it ends the stream, so the
        // expected bits are just that row's codes padded with 0 to a byte.
        enc.EncodeMhRow(Row(c.picture).data());
        enc.EncodeMhRow(nullptr);
        EXPECT_EQ(Bits(out), Padded(c.bits));
    }
}

TEST(CcittEncode, Group3TwoDimensionalFraming)
{
    // One row: end-of-line, tag 1, the row one-dimensionally, final EOL.
    TMemoryStream out;
    TCcittEncoder enc(out, 4);
    enc.EncodeG32dRow(Row("....").data());
    enc.EncodeG32dRow(nullptr);
    EXPECT_EQ(Bits(out), Padded("000000000001" "1" "1011" "000000000001"));
    // Group 4 ends with two end-of-line codes.
    TMemoryStream g4;
    TCcittEncoder enc4(g4, 4);
    enc4.EncodeG4Row(Row("....").data());
    enc4.EncodeG4Row(nullptr);
    // The single 1 is the vertical code with offset 0: against the all-white reference row, the
    // row's first change and the reference's both lie at the width, 4.
    EXPECT_EQ(Bits(g4), Padded("1" "000000000001" "000000000001"));
}

std::vector<uint8_t> Reversed(const TMemoryStream& s)
{
    // Mirrors the bits of each byte (0x01 becomes 0x80), so the same code can be read back with
    // fill order 2.
    std::vector<uint8_t> v(s.data(), s.data() + s.size());
    for (uint8_t& b : v) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i))
                r |= uint8_t(0x80 >> i);
        b = r;
    }
    return v;
}

TEST(Ccitt, EveryModeRoundTripsInBothFillOrders)
{
    std::mt19937 rng(11);
    // Widths cover a single pixel, widths that are not a multiple of 8, and widths above 2560,
    // where runs of up to 3000 pixels need the extended make-up codes.
    for (int32_t width : {1, 7, 8, 13, 1728, 2600, 5000}) {
        const size_t rowBytes = (size_t(width) + 7) / 8;
        const int rows = 40;
        // Rows of runs of random length, some rows repeated, some blank.
        std::vector<uint8_t> image(rowBytes * rows, 0);
        for (int y = 0; y < rows; ++y) {
            uint8_t* r = image.data() + rowBytes * size_t(y);
            // Rows 3, 10, 17 and so on stay all white. Of the other rows, every fifth one from row
            // 4 copies the row above, so the two-dimensional modes meet rows equal to their
            // reference.
            if (y % 7 == 3)
                continue;
            if (y % 5 == 4) {
                std::memcpy(r, r - rowBytes, rowBytes);
                continue;
            }
            bool black = rng() % 2;
            for (int32_t x = 0; x < width;) {
                // Rows with y divisible by 3 get runs of up to 3000 pixels to reach the make-up
                // codes, and the others get runs of up to 40, which gives many changes per row;
                // the last run is clipped at the width.
                const int32_t run = 1 + int32_t(rng() % (y % 3 == 0 ? 3000 : 40));
                for (int32_t k = x; k < std::min(width, x + run); ++k)
                    if (black)
                        r[k / 8] |= uint8_t(0x80 >> (k % 8));
                x += run;
                black = !black;
            }
        }
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << "width " << width << " mode " << mode);
            TMemoryStream out;
            TCcittEncoder enc(out, width);
            // The extra pass with y equal to rows sends a null row after the last image row, as
            // the framing test does to close the data.
            for (int y = 0; y <= rows; ++y) {
                const uint8_t* r = y < rows ? image.data() + rowBytes * size_t(y) : nullptr;
                switch (mode) {
                case 0: enc.EncodeMhRow(r); break;
                case 1: enc.EncodeG3Row(r); break;
                case 2: enc.EncodeG32dRow(r); break;
                default: enc.EncodeG4Row(r); break;
                }
            }
            const std::vector<uint8_t> lsb = Reversed(out);
            for (int order = 1; order <= 2; ++order) {
                // Both decoders get the same byte count; the fill order 2 decoder reads the
                // mirrored copy and must give the same rows.
                TCcittDecoder dec(order == 1 ? out.data() : lsb.data(), out.size(), width, order);
                std::vector<uint8_t> row(rowBytes);
                for (int y = 0; y < rows; ++y) {
                    bool ok = false;
                    switch (mode) {
                    case 0: ok = dec.DecodeMhRow(row.data()); break;
                    case 1: ok = dec.DecodeG3Row(row.data()); break;
                    case 2: ok = dec.DecodeG32dRow(row.data(), true); break;
                    default: ok = dec.DecodeG32dRow(row.data(), false); break;
                    }
                    ASSERT_TRUE(ok) << "row " << y;
                    for (int32_t x = 0; x < width; ++x) {
                        const int want = (image[rowBytes * size_t(y) + size_t(x / 8)] >> (7 - x % 8)) & 1;
                        const int got = (row[size_t(x / 8)] >> (7 - x % 8)) & 1;
                        // The encoder takes 1 as black and the decoder returns 1 as white, so each
                        // decoded bit must be the inverse of the source bit.
                        ASSERT_EQ(got, 1 - want) << "row " << y << " x " << x << " (decoded 1 is white)";
                    }
                }
            }
        }
    }
}

TEST(CcittDecode, FillBitsBeforeEndOfLineAreSkipped)
{
    // Group 3 one-dimensional rows with EOLs padded to end on a byte
    // boundary (T4 option bit 2), as fax machines send them.
    // Row 1: 4 white ("1011"), row 2: 2 white 2 black ("0111" "11").
    const uint8_t data[] = {0x00, 0x1B, 0x00, 0x01, 0x7C};
    TCcittDecoder dec(data, sizeof data, 4, 1);
    // The row has width 4 and fill order 1, so it sits in the top four bits of one byte and only
    // the 0xF0 bits are compared.
    uint8_t row = 0;
    ASSERT_TRUE(dec.DecodeG3Row(&row));
    EXPECT_EQ(row & 0xF0, 0xF0);
    ASSERT_TRUE(dec.DecodeG3Row(&row));
    EXPECT_EQ(row & 0xF0, 0xC0);
}

TEST(CcittDecode, CutOrCorruptDataNeverOverruns)
{
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> junk(rng() % 64);
        for (auto& b : junk)
            b = uint8_t(rng() % 4 == 0 ? 0 : rng());
        const int32_t width = 1 + int32_t(rng() % 3000);
        std::vector<uint8_t> row((size_t(width) + 7) / 8);
        for (int mode = 0; mode < 4; ++mode) {
            // Each mode gets a fresh decoder over the same junk, with a random fill order.
            TCcittDecoder dec(junk.data(), junk.size(), width, 1 + int(rng() % 2));
            for (int y = 0; y < 20; ++y) {
                switch (mode) {
                // Return values are ignored here: what is checked is that twenty rows of decoding
                // on cut or random data finish without going past the buffers.
                case 0: dec.DecodeMhRow(row.data()); break;
                case 1: dec.DecodeG3Row(row.data()); break;
                case 2: dec.DecodeG32dRow(row.data(), true); break;
                default: dec.DecodeG32dRow(row.data(), false); break;
                }
            }
            EXPECT_FALSE(dec.DecodeG32dRow(row.data(), false) && dec.Exhausted() && junk.empty());
        }
    }
}

} // namespace
} // namespace vt
