// The writers of export entries 1 to 10 (BMP, GIF, JPG, PNG, WBMP, EMF, TGA,
// TIF, WMF, ICO) as stream operations, with the options each takes. The
// imaging component's Save calls and the conversion run both write through
// here.
#pragma once

#include "codecs/imageio/bitmap.h"
#include "codecs/imageio/metadata.h"
#include "codecs/imageio/stream.h"

#include <cstdint>
#include <string>

namespace vt::converter {

enum class NativeFormat { Bmp = 1, Gif, Jpg, Png, Wbmp, Emf, Tga, Tif, Wmf, Ico };

struct NativeSaveOptions {
    int JpegQuality = 60;
    bool JpegGrayscale = false;
    bool JpegProgressive = false;
    // GIF and ICO: mask out TransparentColour (32-bit RGB, red low).
    bool UseTransparency = false;
    uint32_t TransparentColour = 0xFFFFFF;
    // Colour profile and metadata of the picture (not owned; may be null):
    // JPG, PNG and TIF store them, the other formats get sRGB pixels.
    const TPictureMetadata* Metadata = nullptr;
};

// Writes |bitmap| (Rgb24 or Bilevel1, read only) in |format| to |stream|.
// False with the reason on failure; the stream may hold part of a file then.
bool EncodeNative(NativeFormat format, const TImageBitmap& bitmap, const NativeSaveOptions& options, TStream& stream,
                  std::string& error);

// Writes |bitmap| with the codec of format row |formatId| (an export entry's
// CodecFormat) and the codec's default options. False with the reason.
bool EncodeWithCodec(int32_t formatId, const TImageBitmap& bitmap, TStream& stream, std::string& error,
                     const TPictureMetadata* metadata = nullptr);

} // namespace vt::converter
