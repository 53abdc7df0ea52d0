// LZW coders: the GIF and TIFF decoders on arbitrary data, and a round trip
// through each encoder that must give the input back.
#include "imageio/stream.h"
#include "lzw/lzw.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

// Gives the rest of the input to the GIF and TIFF LZW decoders, then encodes it with each coder
// and aborts when decoding does not give the same bytes back. The first two bytes set a width and
// height of 1 to 64, the third the mode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int32_t width = 1 + data[0] % 64;
    const int32_t height = 1 + data[1] % 64;
    const uint8_t mode = data[2];
    data += 3;
    size -= 3;
    // Decoders on the raw bytes.
    {
        std::vector<uint8_t> pixels(size_t(width) * size_t(height));
        vt::TMemoryStream stream(data, size);
        // Mode bit 0 is the GIF decoder's last flag; the TIFF decoder then runs once per row on a
        // shared state until a row fails.
        vt::GifLzwDecompress(stream, width, height, pixels.data(), mode & 1);
        void* state = nullptr;
        for (int32_t y = 0; y < height; ++y)
            if (!vt::TiffLzwDecompress(data, size, width, &state))
                break;
        // A call with no data ends the decoder state, also after a failed row.
        vt::TiffLzwDecompress(nullptr, 0, 0, &state);
    }
    // Round trips.
    {
        // Mode bits 1 to 3 give a code size of 1 to 8 bits, and each byte is masked to it; 3 bits
        // keep values 0 to 7.
        const int bits = 1 + (mode >> 1) % 8;
        std::vector<uint8_t> pixels(size);
        for (size_t i = 0; i < size; ++i)
            pixels[i] = uint8_t(data[i] & ((1 << bits) - 1));
        vt::TMemoryStream out;
        vt::GifLzwCompress(out, 1, int32_t(size), bits, pixels.data(), false);
        out.Seek(0);
        std::vector<uint8_t> back(size);
        if (!vt::GifLzwDecompress(out, int32_t(size), 1, back.data(), false) || back != pixels)
            std::abort();

        vt::TMemoryStream tiff;
        void* state = nullptr;
        const int32_t row = std::max<int32_t>(1, width);
        // Only whole rows are coded: 100 bytes at width 30 give three rows, and the last 10 bytes
        // are left out.
        const size_t rows = size / size_t(row);
        for (size_t r = 0; r < rows; ++r)
            vt::TiffLzwCompress(data + r * size_t(row), row, tiff, &state);
        vt::TiffLzwCompress(nullptr, 0, tiff, &state);
        void* dstate = nullptr;
        for (size_t r = 0; r < rows; ++r) {
            const uint8_t* got = vt::TiffLzwDecompress(tiff.data(), tiff.size(), row, &dstate);
            if (!got || std::memcmp(got, data + r * size_t(row), size_t(row)) != 0)
                std::abort();
        }
        vt::TiffLzwDecompress(nullptr, 0, 0, &dstate);
    }
    return 0;
}
