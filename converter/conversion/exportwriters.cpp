#include "exportwriters.h"

#include "icowriter.h"
#include "wbmp.h"

#include "codecs/imageio/colour.h"
#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"
#include "codecs/png/png.h"
#ifdef VT_HAVE_METAFILE
#include "codecs/metafile/metafile.h"
#endif

#include <algorithm>

namespace vt::converter {

namespace {

// Deflate level of the converter's PNG files. Measured on four corpus
// photos with the adaptive row filter: level 8 is 1.4 % smaller than zlib's
// level 7 (what other converters write by default) and still takes less
// time; level 7 is as large as zlib's 7 at a third of its time; 10 and up
// save another 4 % at twice the time.
constexpr int kConverterPngLevel = 8;

TRGB ColourOf(uint32_t rgb) { return MakeRGB(uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)); }

bool ThroughImageIO(int32_t formatId, const TImageBitmap& bitmap, TStream& stream, std::string& error,
                    const std::function<void(TImageParams&)>& options, const TPictureMetadata* metadata = nullptr)
{
    TImageIO io;
    // The writers take the bitmap by reference for the reader's sake; an
    // Rgb24 or Bilevel1 picture is only read.
    io.SetAttachedBitmap(const_cast<TImageBitmap*>(&bitmap));
    io.Params.Width = bitmap.Width();
    io.Params.Height = bitmap.Height();
    io.Params.BitsPerSample = 8;
    io.Params.SamplesPerPixel = 3;
    if (metadata)
        metadata->ApplyTo(io.Params);
    if (options)
        options(io.Params);
    io.SaveFormatStream(formatId, stream);
    if (io.Aborting || stream.Failed()) {
        error = io.ErrorText.empty() ? "the file could not be written" : io.ErrorText;
        return false;
    }
    return true;
}

} // namespace

bool EncodeNative(NativeFormat format, const TImageBitmap& bitmap, const NativeSaveOptions& options, TStream& stream,
                  std::string& error)
{
    if (bitmap.Empty()) {
        error = "no image";
        return false;
    }
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24 && bitmap.PixelFormat() != TPixelFormat::Bilevel1) {
        // Writers would convert in place; the caller's picture stays as it is.
        TImageBitmap rgb = bitmap;
        if (!rgb.ConvertToRgb24()) {
            error = "out of memory";
            return false;
        }
        return EncodeNative(format, rgb, options, stream, error);
    }
    const TPictureMetadata* metadata = options.Metadata;
    const bool holdsProfile = format == NativeFormat::Jpg || format == NativeFormat::Png || format == NativeFormat::Tif;
    if (metadata && !metadata->IccProfile.empty() && !holdsProfile) {
        // Without a place for the profile the pixels become sRGB.
        TImageBitmap inSrgb = bitmap;
        if (ConvertBitmapToSrgb(inSrgb, metadata->IccProfile) && inSrgb.PixelFormat() == bitmap.PixelFormat()) {
            NativeSaveOptions plain = options;
            plain.Metadata = nullptr;
            return EncodeNative(format, inSrgb, plain, stream, error);
        }
    }
    if (!holdsProfile)
        metadata = nullptr;
    switch (format) {
    case NativeFormat::Bmp:
        return ThroughImageIO(ftBmp, bitmap, stream, error, nullptr);
    case NativeFormat::Png:
        // The filter is picked row by row, as the other converters do; the
        // editor's PNG page keeps its own defaults.
        return ThroughImageIO(ftPng, bitmap, stream, error, [](TImageParams& p) {
            p.PngFilter = kPngFilterAdaptive;
            p.PngCompression = kConverterPngLevel;
        }, metadata);
    case NativeFormat::Tif:
        // LZW keeps files small and loses nothing.
        return ThroughImageIO(ftTiff, bitmap, stream, error, [](TImageParams& p) { p.TiffCompression = 5; }, metadata);
    case NativeFormat::Tga:
        return ThroughImageIO(ftTga, bitmap, stream, error, [](TImageParams& p) { p.TgaCompressed = true; });
    case NativeFormat::Jpg: {
        constexpr uint8_t kJpegGray = 1, kJpegYCbCr = 2;
        return ThroughImageIO(ftJpeg, bitmap, stream, error, [&](TImageParams& p) {
            p.JpegQuality = std::clamp(options.JpegQuality, 1, 100);
            p.JpegProgressive = options.JpegProgressive;
            p.JpegColorSpace = options.JpegGrayscale ? kJpegGray : kJpegYCbCr;
            // Huffman tables fitted to the picture: a few percent smaller,
            // the same pixels.
            p.JpegOptimalHuffman = true;
        }, metadata);
    }
    case NativeFormat::Gif:
        return ThroughImageIO(ftGif, bitmap, stream, error, [&](TImageParams& p) {
            p.GifHasTransparentColor = options.UseTransparency;
            p.GifTransparentColor = ColourOf(options.TransparentColour);
        });
    case NativeFormat::Wbmp:
        return WriteWbmp(stream, bitmap, error);
    case NativeFormat::Ico:
        return WriteIco(stream, bitmap, options.UseTransparency, ColourOf(options.TransparentColour), error);
    case NativeFormat::Emf:
    case NativeFormat::Wmf:
#ifdef VT_HAVE_METAFILE
        if (format == NativeFormat::Emf ? WriteEmf(stream, bitmap) : WriteWmf(stream, bitmap))
            return true;
        error = "the image cannot be stored as a metafile";
#else
        error = "the metafile writer is not available";
#endif
        return false;
    }
    error = "unknown format";
    return false;
}

bool EncodeWithCodec(int32_t formatId, const TImageBitmap& bitmap, TStream& stream, std::string& error,
                     const TPictureMetadata* metadata)
{
    if (bitmap.Empty()) {
        error = "no image";
        return false;
    }
    // The newer formats all hold a profile and EXIF.
    return ThroughImageIO(formatId, bitmap, stream, error, nullptr, metadata);
}

} // namespace vt::converter
