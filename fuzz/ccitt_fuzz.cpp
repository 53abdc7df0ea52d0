// Fax decoders on arbitrary data in every mode and fill order, and a round
// trip through each encoder that must give the rows back.
#include "ccitt/ccitt.h"
#include "imageio/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Feeds the rest of the input to the fax decoder in one of four row modes, then encodes up to 64
// rows of it as a bilevel picture and decodes them back, aborting when a row fails or differs. The
// first two bytes set the width and the third the mode. Decode results in the first pass are
// ignored, since only crashes count there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // Little-endian 16-bit value taken modulo 3000 plus one, so widths run from 1 to 3000; bytes
    // 0x10 0x27 give 10000 % 3000 + 1 = 1001.
    const int32_t width = 1 + (data[0] | (data[1] << 8)) % 3000;
    const uint8_t mode = data[2];
    data += 3;
    size -= 3;
    // Bytes per packed row, rounded up: width 1001 needs 126.
    const size_t rowBytes = (size_t(width) + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    {
        vt::TCcittDecoder dec(data, size, width, (mode & 4) ? 2 : 1);
        for (int y = 0; y < 256 && !dec.Exhausted(); ++y) {
            switch (mode & 3) {
            case 0: dec.DecodeMhRow(row.data()); break;
            case 1: dec.DecodeG3Row(row.data()); break;
            case 2: dec.DecodeG32dRow(row.data(), true); break;
            default: dec.DecodeG32dRow(row.data(), false); break;
            }
        }
    }
    // The input as rows of a bilevel image (0 white, 1 black).
    const size_t rows = std::min<size_t>(size / rowBytes, 64);
    if (rows == 0)
        return 0;
    std::vector<uint8_t> image(data, data + rows * rowBytes);
    // Bits past the width in each row's last byte are cleared; width 1001 keeps only the top bit
    // (mask 0x80).
    if (width % 8)
        for (size_t r = 0; r < rows; ++r)
            image[r * rowBytes + rowBytes - 1] &= uint8_t(0xFF << (8 - width % 8));
    vt::TMemoryStream out;
    {
        vt::TCcittEncoder enc(out, width);
        for (size_t r = 0; r < rows; ++r) {
            const uint8_t* src = image.data() + r * rowBytes;
            switch (mode & 3) {
            case 0: enc.EncodeMhRow(src); break;
            case 1: enc.EncodeG3Row(src); break;
            case 2: enc.EncodeG32dRow(src); break;
            default: enc.EncodeG4Row(src); break;
            }
        }
        switch (mode & 3) {
        case 0: enc.EncodeMhRow(nullptr); break;
        case 1: enc.EncodeG3Row(nullptr); break;
        case 2: enc.EncodeG32dRow(nullptr); break;
        default: enc.EncodeG4Row(nullptr); break;
        }
    }
    vt::TCcittDecoder dec(out.data(), out.size(), width, 1);
    for (size_t r = 0; r < rows; ++r) {
        bool ok = false;
        switch (mode & 3) {
        case 0: ok = dec.DecodeMhRow(row.data()); break;
        case 1: ok = dec.DecodeG3Row(row.data()); break;
        case 2: ok = dec.DecodeG32dRow(row.data(), true); break;
        default: ok = dec.DecodeG32dRow(row.data(), false); break;
        }
        if (!ok)
            std::abort();
        for (size_t i = 0; i < rowBytes; ++i) {
            // Decoded rows must be the complement of the encoded bytes, with the padding bits of
            // the last byte masked on both sides.
            uint8_t want = uint8_t(~image[r * rowBytes + i]);
            uint8_t got = row[i];
            if (i == rowBytes - 1 && width % 8) {
                const uint8_t m = uint8_t(0xFF << (8 - width % 8));
                want &= m;
                got &= m;
            }
            if (want != got)
                std::abort();
        }
    }
    return 0;
}
