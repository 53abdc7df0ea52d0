// The colour profile and metadata checks on arbitrary bytes: the first byte
// picks which block the rest is taken as (ICC profile, EXIF block, XMP
// packet, IPTC data sets, JPEG marker chunks), then every check, the EXIF
// rebuild and the JPEG marker round trip run on it.
#include "imageio/colour.h"
#include "imageio/metadata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    std::vector<uint8_t> body(data + 1, data + size);
    vt::TImageParams params;
    switch (selector % 5) {
    case 0: params.IccProfile = body; break;
    case 1: params.ExifRaw = body; break;
    case 2: params.XmpPacket = body; break;
    case 3: params.IptcRaw = body; break;
    default: {
        // Split into APP1/APP2/APP13 markers at 0xFF bytes.
        size_t start = 0;
        for (size_t i = 0; i <= body.size(); ++i)
            if (i == body.size() || body[i] == 0xFF) {
                vt::TJpegMarker m;
                m.Marker = uint8_t(0xE1 + (i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 12));
                m.Data.assign(body.begin() + long(start), body.begin() + long(i));
                params.JpegMarkers.push_back(std::move(m));
                start = i + 1;
            }
        vt::ExtractJpegMetadata(params);
        break;
    }
    }
    vt::CheckMetadata(params);
    vt::ResetOrientationTags(params);
    vt::FitMetadataToPicture(params, 1 + selector, 2 + selector);
    vt::InsertJpegMetadata(params);
    vt::TExifDirectories dirs;
    if (vt::ReadExifDirectories(body.data(), body.size(), dirs))
        vt::BuildExifBlock(dirs);
    (void)vt::ExifFromTiffFile(body.data(), body.size());
    if (vt::CheckIccProfile(body) == vt::TProfileSpace::Rgb) {
        vt::TImageBitmap bitmap;
        if (bitmap.Allocate(4, 4, vt::TPixelFormat::Rgb24))
            vt::ConvertBitmapToSrgb(bitmap, body);
    }
    return 0;
}
