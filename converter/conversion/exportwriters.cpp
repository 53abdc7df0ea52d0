#include "exportwriters.h"

#include "icowriter.h"
#include "wbmp.h"

#include "codecs/imageio/colour.h"
#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"
#include "codecs/avif/avifcodec.h"
#include "codecs/gif/gif.h"
#include "codecs/jpeg/jpeg.h"
#include "codecs/png/png.h"
#ifdef VT_HAVE_METAFILE
#include "codecs/metafile/metafile.h"
#endif

#include <algorithm>
#include <cmath>

namespace vt::converter {

namespace {

// Deflate level of the converter's PNG files. Measured on the 40 corpus
// photos with the adaptive row filter (each row's filter chosen by what
// deflate would make of it): level 5 writes 73.0 MB, 2.7 % less than zlib's
// level 7 with the usual sum-of-magnitudes choice (what other converters
// write by default); level 6 is 1.5 % smaller and deflates 1.4 times as
// long, level 8 is 5 % smaller and deflates 6.6 times as long.
constexpr int kConverterPngLevel = 5;

} // namespace

void SetCodecQuality(TImageParams& params, int quality)
{
    if (quality <= 0)
        return;
    quality = std::min(quality, 100);
    params.WebpQuality = quality;
    params.AvifQuality = quality;
    params.HeifQuality = quality;
    params.JxlDistance = JxlDistanceOfQuality(quality);
    params.JxlLossless = quality >= 100;
    // 100 loses nothing in every format that can: WebP's and HEVC's
    // lossless modes (AVIF and JPEG XL follow from the values above).
    params.WebpLossless = quality >= 100;
    params.HeifLossless = quality >= 100;
}

namespace {

TRGB ColourOf(uint32_t rgb) { return MakeRGB(uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)); }

// A picture with a transparency mask of its own, for the writers.
class MaskedPicture : public TImageIOTarget {
public:
    MaskedPicture(TImageBitmap& bitmap, TImageMask& mask) : bitmap_(bitmap), mask_(mask) {}
    TImageBitmap& TargetBitmap() override { return bitmap_; }
    TImageMask* TargetMask() override { return &mask_; }

private:
    TImageBitmap& bitmap_;
    TImageMask& mask_;
};

bool ThroughImageIO(int32_t formatId, const TImageBitmap& bitmap, TStream& stream, std::string& error,
                    const std::function<void(TImageParams&)>& options, const TPictureMetadata* metadata = nullptr,
                    TImageMask* mask = nullptr)
{
    TImageIO io;
    // The writers take the bitmap by reference for the reader's sake; an
    // Rgb24 or Bilevel1 picture is only read.
    TImageMask none;
    MaskedPicture masked(const_cast<TImageBitmap&>(bitmap), mask ? *mask : none);
    if (mask)
        io.SetAttachedImageView(&masked);
    else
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
    // A grey profile does not describe the colour file written: its pixels
    // become sRGB as well.
    const bool holdsProfile = (format == NativeFormat::Jpg || format == NativeFormat::Png || format == NativeFormat::Tif) &&
                              !(metadata && CheckIccProfile(metadata->IccProfile) == TProfileSpace::Gray);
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
    case NativeFormat::Gif: {
        // Only the pixels of exactly the transparent colour become
        // transparent: they take an index of their own, which no other
        // colour shares. A picture whose own alpha hides pixels keeps that
        // transparency instead (GIF holds one transparent index).
        const TRGB key = ColourOf(options.TransparentColour);
        TImageMask mask;
        bool keyed = false;
        bool hidden = false;
        for (int32_t y = 0; bitmap.HasAlpha() && !hidden && y < bitmap.Height(); ++y)
            for (int32_t x = 0; x < bitmap.Width() && !hidden; ++x)
                hidden = bitmap.AlphaLine(y)[x] < kGifAlphaThreshold;
        if (options.UseTransparency && !hidden && bitmap.PixelFormat() == TPixelFormat::Rgb24) {
            if (!mask.Allocate(bitmap.Width(), bitmap.Height())) {
                error = "out of memory";
                return false;
            }
            for (int32_t y = 0; y < bitmap.Height(); ++y) {
                const uint8_t* s = bitmap.ScanLine(y);
                uint8_t* m = mask.ScanLine(y);
                for (int32_t x = 0; x < bitmap.Width(); ++x)
                    if (s[3 * x] == key.b && s[3 * x + 1] == key.g && s[3 * x + 2] == key.r) {
                        m[x] = 0;
                        keyed = true;
                    }
            }
        }
        const bool bilevel = bitmap.PixelFormat() == TPixelFormat::Bilevel1;
        return ThroughImageIO(ftGif, bitmap, stream, error, [&](TImageParams& p) {
            // A two-colour picture keeps black and white, and the key's
            // index is the entry of exactly that colour, if any.
            p.GifHasTransparentColor = options.UseTransparency && bilevel
                                       && (key == MakeRGB(0, 0, 0) || key == MakeRGB(255, 255, 255));
            p.GifTransparentColor = key;
            p.GifDither = options.GifDither;
        }, nullptr, keyed ? &mask : nullptr);
    }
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
                     const TPictureMetadata* metadata, int quality)
{
    if (bitmap.Empty()) {
        error = "no image";
        return false;
    }
    // The newer formats all hold an RGB profile and EXIF; under a grey
    // profile the pixels become sRGB.
    if (metadata && CheckIccProfile(metadata->IccProfile) == TProfileSpace::Gray) {
        TImageBitmap inSrgb = bitmap;
        TPictureMetadata rest = *metadata;
        rest.IccProfile.clear();
        if (ConvertBitmapToSrgb(inSrgb, metadata->IccProfile))
            return EncodeWithCodec(formatId, inSrgb, stream, error, &rest, quality);
    }
    return ThroughImageIO(formatId, bitmap, stream, error, [&](TImageParams& p) { SetCodecQuality(p, quality); },
                          metadata);
}

double JxlDistanceOfQuality(int quality)
{
    // The scale the reference encoder uses: linear above 30, steeper below.
    quality = std::clamp(quality, 1, 100);
    if (quality >= 100)
        return 0.0;
    if (quality >= 30)
        return 0.1 + (100 - quality) * 0.09;
    return 6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25;
}

PlanesResult EncodeAvifFromJpegPlanes(const std::string& sourcePath, int32_t width, int32_t height, TStream& stream,
                                      std::string& error, const TPictureMetadata* metadata, int quality)
{
    TImageParams params;
    if (metadata)
        metadata->ApplyTo(params);
    SetCodecQuality(params, quality);
    if (params.AvifQuality >= 100 || params.AvifSubsampling != 2)
        return PlanesResult::NotApplicable;
    auto source = TFileStream::Open(sourcePath, TFileStream::Mode::Read);
    if (!source)
        return PlanesResult::NotApplicable;
    TYuv420Planes planes;
    {
        // A file this path cannot take goes the usual way, which reports
        // its own reasons.
        std::string ignored;
        ProgressRecord reading;
        bool aborting = false;
        reading.Aborting = &aborting;
        reading.ErrorText = &ignored;
        if (!ReadJpegPlanes420(*source, planes, reading) || aborting || planes.Width != width ||
            planes.Height != height)
            return PlanesResult::NotApplicable;
    }
    std::string reason;
    ProgressRecord writing;
    bool aborting = false;
    writing.Aborting = &aborting;
    writing.ErrorText = &reason;
    WriteAvifPlanes420(stream, planes, params, writing);
    if (aborting || stream.Failed()) {
        error = reason.empty() ? "the file could not be written" : reason;
        return PlanesResult::Failed;
    }
    return PlanesResult::Written;
}

} // namespace vt::converter
