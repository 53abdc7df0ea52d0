// Decoders of TIFF strips and tiles: each gives the raw rows of samples of
// one chunk; and the row-level steps after them (fill order, predictor).
#pragma once

#include "imageio/params.h"
#include "tiffdir.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt::tiff {

// Each byte with its bits in the opposite order.
constexpr auto kReversedBits = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            r |= ((i >> b) & 1) << (7 - b);
        t[size_t(i)] = uint8_t(r);
    }
    return t;
}();

class ChunkDecoder {
public:
    virtual ~ChunkDecoder() = default;
    // The next row of |rowBytes| bytes, or null on corrupt or missing data.
    virtual const uint8_t* NextRow() = 0;
};

// Uncompressed rows straight from the file, a row at a time.
std::unique_ptr<ChunkDecoder> MakeStreamRawDecoder(TiffSource& src, int64_t offset, int64_t count, size_t rowBytes);
std::unique_ptr<ChunkDecoder> MakePackBitsDecoder(std::vector<uint8_t> data, size_t rowBytes);
std::unique_ptr<ChunkDecoder> MakeLzwDecoder(std::vector<uint8_t> data, size_t rowBytes, TTiffLzwDecompressProc proc);
// Rows of an already decoded buffer, of which |goodRows| are there.
std::unique_ptr<ChunkDecoder> MakeBufferDecoder(std::vector<uint8_t> rows, size_t rowBytes, size_t goodRows);
std::unique_ptr<ChunkDecoder> InflateChunk(const std::vector<uint8_t>& data, size_t rowBytes, int64_t rows);
std::unique_ptr<ChunkDecoder> MakeFaxDecoder(std::vector<uint8_t> data, int64_t width, const Page& page);

// Copies |count| bits from |src| (from bit 0) to |dst| at bit |x0|, inverted
// when |invert|.
void PutBits(const uint8_t* src, int64_t count, uint8_t* dst, int64_t x0, bool invert);

// Undoes the predictor on one raw row of |width| pixels: 2 horizontal
// differencing of 8- to 64-bit integers, 3 floating-point differencing.
void UndoPredictor(uint8_t* row, int64_t width, int spp, int bits, bool big, int predictor);

} // namespace vt::tiff
