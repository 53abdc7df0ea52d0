/*
 * Round-trip and edge-case tests for the GIF and TIFF LZW coders, plus a check of the installed
 * defaults. Compressed output goes into a TMemoryStream, which is then rewound and decoded. The
 * tests check that the bytes match, where the stream is left and how sub-blocks are laid out.
 * Damaged input must be refused or give a null row without crashing. Each TIFF test frees its
 * coder state through the null-row or null-data call.
 */
#include "imageio/formats.h"
#include "imageio/params.h"
#include "imageio/stream.h"
#include "lzw/lzw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vt {
namespace {

// Builds a deterministic test picture of |n| indices masked to |bits| bits; the seed depends on
// all three arguments, so each case gets its own repeatable data.
std::vector<uint8_t> Pattern(size_t n, int bits, int kind)
{
    std::mt19937 rng(uint32_t(n * 31 + bits * 7 + kind));
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0: v[i] = uint8_t(rng()); break;                  // noise: fills the table fast
        // Value steps up every 97 bytes and gets a +1 blip every 13th byte, giving long runs with
        // short repeats.
        case 1: v[i] = uint8_t((i / 97) + (i % 13 == 0)); break; // runs and repeats
        default: v[i] = 0; break;                               // one long run
        }
        v[i] &= uint8_t((1 << bits) - 1);
    }
    return v;
}

TEST(GifLzw, RoundTripsEveryCodeSizeAndInterlace)
{
    struct Case {
        int bits;
        int width, height;
        int kind;
        bool interlaced;
    };
    // The 1-bit case goes through the encoder's clamp of the code size to at least 2, and the 1x1
    // case codes a single index.
    const Case cases[] = {
        {1, 17, 5, 0, false}, {2, 64, 64, 0, true}, {4, 33, 9, 1, false}, {8, 300, 200, 0, false},
        {8, 300, 200, 1, true}, {8, 1000, 3, 2, false}, {3, 1, 1, 0, false}, {8, 7, 13, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height);
        const auto pixels = Pattern(size_t(c.width) * c.height, c.bits, c.kind);
        TMemoryStream out;
        ASSERT_TRUE(GifLzwCompress(out, c.height, c.width, c.bits, pixels.data(), c.interlaced));
        // A trailer byte after the block lets the position check below tell whether the decoder
        // stopped exactly at the block terminator.
        out.WriteU8(0x3B); // what follows the block in a file
        out.Seek(0);
        std::vector<uint8_t> back(pixels.size(), 0xEE);
        ASSERT_TRUE(GifLzwDecompress(out, c.width, c.height, back.data(), c.interlaced));
        EXPECT_EQ(back, pixels);
        EXPECT_EQ(out.Position(), out.Size() - 1) << "the stream stays right after the block";
    }
}

TEST(GifLzw, SubBlocksAreAtMost254Bytes)
{
    const auto pixels = Pattern(40000, 8, 0);
    TMemoryStream out;
    ASSERT_TRUE(GifLzwCompress(out, 200, 200, 8, pixels.data(), false));
    const uint8_t* d = out.data();
    // Index 0 is the code size byte; each following length byte is stepped over with its data
    // until the zero terminator.
    size_t p = 1;
    while (d[p] != 0) {
        EXPECT_LE(d[p], 254);
        p += size_t(d[p]) + 1;
        ASSERT_LT(p, out.size());
    }
    // The terminator must be the very last byte, so no data follows it.
    EXPECT_EQ(p, out.size() - 1);
}

TEST(GifLzw, DataWithoutEndCodeKeepsWhatWasDecoded)
{
    const auto pixels = Pattern(64 * 64, 8, 1);
    TMemoryStream out;
    ASSERT_TRUE(GifLzwCompress(out, 64, 64, 8, pixels.data(), false));
    // Keep the code size and the first sub-block only, then end the data.
    std::vector<uint8_t> cut(out.data(), out.data() + 2 + out.data()[1]);
    cut[1] = uint8_t(cut.size() - 2);
    cut.push_back(0);
    TMemoryStream in(cut);
    std::vector<uint8_t> back(pixels.size(), 0xEE);
    EXPECT_TRUE(GifLzwDecompress(in, 64, 64, back.data(), false));
    size_t same = 0;
    while (same < back.size() && back[same] == pixels[same])
        ++same;
    // Whatever decoded must match the start of the picture; the last pixel keeps its 0xEE fill
    // because the data never reaches it.
    EXPECT_GT(same, 500u);
    EXPECT_LT(same, pixels.size());
    EXPECT_EQ(back.back(), 0xEE) << "pixels the data does not reach stay as they were";
}

TEST(GifLzw, RefusedBlocksLeaveTheStreamWhereItWas)
{
    // With code size 2 the clear code is 4 and the end code 5, so the first 3-bit code, 7 from
    // 0xFF, is neither a literal nor in the table; producing nothing, the block is refused.
    const std::vector<std::vector<uint8_t>> bad = {
        {1, 1, 0x00, 0},          // code size 1
        {12, 1, 0x00, 0},         // code size 12 (10 and 11 are read)
        {2, 2, 0xFF, 0xFF, 0},    // first code 7 is beyond the table
        {},                       // nothing at all
    };
    for (const auto& bytes : bad) {
        TMemoryStream in(bytes);
        uint8_t px[16] = {};
        EXPECT_FALSE(GifLzwDecompress(in, 4, 4, px, false));
        EXPECT_EQ(in.Position(), 0);
    }
}

TEST(TiffLzw, RoundTripsAcrossRowsAndTableResets)
{
    for (int kind = 0; kind < 3; ++kind) {
        const int32_t row = 3001;
        const int rows = 90; // 270 kB of noise fills the table many times
        const auto data = Pattern(size_t(row) * rows, 8, kind);
        TMemoryStream out;
        void* state = nullptr;
        for (int r = 0; r < rows; ++r)
            ASSERT_TRUE(TiffLzwCompress(data.data() + size_t(r) * row, row, out, &state));
        ASSERT_TRUE(TiffLzwCompress(nullptr, 0, out, &state));
        EXPECT_EQ(state, nullptr);
        // The 9-bit clear code 256 is 100000000 MSB first, whose first eight bits form 0x80.
        EXPECT_EQ(out.data()[0], 0x80) << "a strip begins with a 9-bit clear code";
        void* dstate = nullptr;
        for (int r = 0; r < rows; ++r) {
            const uint8_t* got = TiffLzwDecompress(out.data(), out.size(), row, &dstate);
            ASSERT_NE(got, nullptr) << "row " << r;
            ASSERT_EQ(0, std::memcmp(got, data.data() + size_t(r) * row, size_t(row))) << "row " << r;
        }
        // Once every row is taken, another request finds the strip ended and gets null.
        EXPECT_EQ(TiffLzwDecompress(out.data(), out.size(), row, &dstate), nullptr) << "past the end";
        TiffLzwDecompress(nullptr, 0, 0, &dstate);
        EXPECT_EQ(dstate, nullptr);
    }
}

TEST(TiffLzw, CorruptDataEndsInNone)
{
    // Clear code, then code 300 which is not in the table yet.
    const uint8_t bad[] = {0x80, 0x4B, 0x00, 0x00};
    void* state = nullptr;
    EXPECT_EQ(TiffLzwDecompress(bad, sizeof bad, 4, &state), nullptr);
    TiffLzwDecompress(nullptr, 0, 0, &state);
    std::mt19937 rng(5);
    // Random strips only have to stop yielding rows within 50 requests and release their state
    // without crashing.
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> junk(1 + rng() % 300);
        for (auto& b : junk)
            b = uint8_t(rng());
        void* s = nullptr;
        for (int r = 0; r < 50 && TiffLzwDecompress(junk.data(), junk.size(), 37, &s); ++r) {
        }
        TiffLzwDecompress(nullptr, 0, 0, &s);
    }
}

TEST(LzwDefaults, InstallSetsAllFourAndOffersGif)
{
    InstallDefaultCoders();
    EXPECT_EQ(DefGifLzwDecompress, &GifLzwDecompress);
    EXPECT_EQ(DefGifLzwCompress, &GifLzwCompress);
    EXPECT_EQ(DefTiffLzwDecompress, &TiffLzwDecompress);
    EXPECT_EQ(DefTiffLzwCompress, &TiffLzwCompress);
    const FileFormatInfo* gif = GetFileFormatInfo(2);
    ASSERT_NE(gif, nullptr);
    EXPECT_NE(gif->ReadFunction, nullptr);
    EXPECT_NE(gif->WriteFunction, nullptr);
    // A freshly built parameter record is expected to pick up the installed GIF decoder.
    TImageParams params;
    EXPECT_EQ(params.GifLzwDecompress, &GifLzwDecompress);
}

} // namespace
} // namespace vt
