// PNG reader on arbitrary bytes, with and without composing on a background.
// Most inputs get their chunk checksums repaired first, so that mutations
// reach the decoder instead of stopping at the CRC check.
#include "imageio/imageio.h"
#include "png/png.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

namespace {

void RepairChecksums(std::vector<uint8_t>& d)
{
    size_t pos = 8;
    while (d.size() - pos >= 12 && pos <= d.size()) {
        const uint32_t length = uint32_t(d[pos]) << 24 | uint32_t(d[pos + 1]) << 16 | uint32_t(d[pos + 2]) << 8 | d[pos + 3];
        if (length > d.size() - pos - 12)
            break;
        const uint32_t crc = uint32_t(crc32(0, d.data() + pos + 4, uInt(length + 4)));
        uint8_t* out = d.data() + pos + 8 + length;
        out[0] = uint8_t(crc >> 24), out[1] = uint8_t(crc >> 16), out[2] = uint8_t(crc >> 8), out[3] = uint8_t(crc);
        pos += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t flags = size ? data[size - 1] : 0;
    if ((flags & 6) != 0)
        RepairChecksums(bytes);
    vt::TMemoryStream stream(bytes.data(), bytes.size());
    vt::IsPng(stream);
    vt::TImageBitmap bitmap;
    vt::TImageParams params;
    vt::TImageMask mask;
    bool aborting = false;
    vt::ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.MaxPixels = 1 << 22;
    vt::ReadPng(stream, bitmap, params, (flags & 1) != 0, mask, false, progress);
    return 0;
}
