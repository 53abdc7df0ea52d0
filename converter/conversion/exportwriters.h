// The writers of export entries 1 to 10 (BMP, GIF, JPG, PNG, WBMP, EMF, TGA,
// TIF, WMF, ICO) as stream operations, with the options each takes. The
// imaging component's Save calls and the conversion run both write through
// here.
#pragma once

#include "codecs/imageio/bitmap.h"
#include "codecs/imageio/metadata.h"
#include "codecs/imageio/params.h"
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
    // GIF: Floyd-Steinberg dithering of the reduced colours.
    bool GifDither = false;
    // WebP, AVIF, HEIF and JPEG XL: quality 1 to 100, or 0 for each
    // codec's own default.
    int CodecQuality = 0;
    // Colour profile and metadata of the picture (not owned; may be null):
    // JPG, PNG and TIF store them, the other formats get sRGB pixels.
    const TPictureMetadata* Metadata = nullptr;
};

// Writes |bitmap| (Rgb24 or Bilevel1, read only) in |format| to |stream|.
// False with the reason on failure; the stream may hold part of a file then.
bool EncodeNative(NativeFormat format, const TImageBitmap& bitmap, const NativeSaveOptions& options, TStream& stream,
                  std::string& error);

// Writes |bitmap| with the codec of format row |formatId| (an export entry's
// CodecFormat) and the codec's default options; |quality| 1 to 100 sets the
// quality of WebP, AVIF, HEIF and JPEG XL instead (0: their defaults).
// False with the reason.
bool EncodeWithCodec(int32_t formatId, const TImageBitmap& bitmap, TStream& stream, std::string& error,
                     const TPictureMetadata* metadata = nullptr, int quality = 0);

// Quality 1 to 100 for the newer formats into their fields of |params|;
// 0 keeps the codecs' defaults.
void SetCodecQuality(TImageParams& params, int quality);
// JPEG XL's distance for a quality 1 to 100 on the JPEG scale (90 gives
// distance 1, visually lossless; 100 lossless).
double JxlDistanceOfQuality(int quality);

// What became of an AVIF written from a JPEG's own planes.
enum class PlanesResult { NotApplicable, Written, Failed };

// Writes the JPEG at |sourcePath| as AVIF from its stored YCbCr 4:2:0
// planes, so the chroma is not resampled on the way (the bytes a decode
// and re-encode would give, smaller and faster), when the file is such a
// JPEG of |width| x |height| and lossy AVIF with 4:2:0 is wanted. The
// caller must know that the picture it would otherwise write is exactly
// the file's decode. NotApplicable leaves |stream| untouched.
PlanesResult EncodeAvifFromJpegPlanes(const std::string& sourcePath, int32_t width, int32_t height, TStream& stream,
                                      std::string& error, const TPictureMetadata* metadata, int quality);

} // namespace vt::converter
