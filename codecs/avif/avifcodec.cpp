#include "avifcodec.h"

#include "imageio/interleaved.h"

#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vt {

namespace {

// EXIF orientations of the HEIF transforms: "irot" turns by angle x 90
// degrees anti-clockwise; "imir" mode 0 swaps top and bottom, 1 left and
// right.
constexpr int kRotations[4] = {1, 8, 3, 6};
constexpr int kMirrors[2] = {4, 2};

struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
struct EncoderDeleter {
    void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};
struct ImageDeleter {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};

std::string Reason(const char* what, avifResult result)
{
    return std::string("AVIF error: ") + what + ": " + avifResultToString(result);
}

// The quality scale 0..100 on the coder's quantizer 63..0.
int Quantizer(int quality)
{
    return ((100 - std::clamp(quality, 0, 100)) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

// Sets the colour description the writers share, the profile and EXIF.
void Describe(avifImage& image, const TImageParams& params, bool lossless)
{
    image.yuvRange = AVIF_RANGE_FULL;
    image.colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image.transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    // Lossless coding keeps the RGB samples as they are (identity matrix).
    image.matrixCoefficients = lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
    if (!params.IccProfile.empty())
        avifImageSetProfileICC(&image, params.IccProfile.data(), params.IccProfile.size());
    if (!params.ExifRaw.empty())
        avifImageSetMetadataExif(&image, params.ExifRaw.data(), params.ExifRaw.size());
}

void Encode(TStream& stream, avifImage& image, const TImageParams& params, bool lossless, ProgressRecord& progress)
{
    std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
    if (!encoder) {
        progress.Fail("the AVIF encoder could not be created");
        return;
    }
    encoder->maxThreads = 1;
    encoder->speed = std::clamp(params.AvifSpeed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
    const int q = lossless ? AVIF_QUANTIZER_LOSSLESS : Quantizer(params.AvifQuality);
    encoder->minQuantizer = encoder->maxQuantizer = q;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = q;
    avifRWData output = AVIF_DATA_EMPTY;
    const avifResult result = avifEncoderWrite(encoder.get(), &image, &output);
    if (result != AVIF_RESULT_OK) {
        avifRWDataFree(&output);
        progress.Fail(Reason("the picture cannot be encoded", result));
        return;
    }
    if (!stream.WriteAll(output.data, output.size))
        progress.Fail("the AVIF file could not be written");
    avifRWDataFree(&output);
}

} // namespace

bool IsAvif(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t head[64];
    const size_t got = stream.Read(head, sizeof head);
    stream.Seek(start);
    const avifROData data{head, got};
    return got >= 12 && avifPeekCompatibleFileType(&data);
}

void ReadAvif(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
              ProgressRecord& progress)
{
    std::vector<uint8_t> data;
    if (!ReadRest(stream, data, progress))
        return;
    std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
    if (!decoder) {
        progress.Fail("the AVIF decoder could not be created");
        return;
    }
    decoder->maxThreads = 1;
    avifResult result = avifDecoderSetIOMemory(decoder.get(), data.data(), data.size());
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK) {
        progress.Fail(Reason("the file cannot be read", result));
        return;
    }
    avifImage* image = decoder->image;
    if (!progress.AllowSize(image->width, image->height))
        return;
    params.Width = int32_t(image->width);
    params.Height = int32_t(image->height);
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.DpiX = params.DpiY = ScreenDpi();
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    if (image->icc.size)
        params.IccProfile.assign(image->icc.data, image->icc.data + image->icc.size);
    if (image->exif.size)
        KeepExif(image->exif.data, image->exif.size, params);
    // The "irot"/"imir" properties turn the picture; an EXIF orientation
    // only repeats them (the container's transforms are what decoders apply).
    MarkExifUpright(params);
    const int rotation = (image->transformFlags & AVIF_TRANSFORM_IROT) ? kRotations[image->irot.angle & 3] : 1;
    const int mirror = (image->transformFlags & AVIF_TRANSFORM_IMIR) ? kMirrors[image->imir.mode & 1] : 1;
    if (rotation == 6 || rotation == 8)
        std::swap(params.Width, params.Height);
    if (preview)
        return;

    result = avifDecoderNextImage(decoder.get());
    if (result != AVIF_RESULT_OK) {
        progress.Fail(Reason("the picture cannot be decoded", result));
        return;
    }
    image = decoder->image;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    const bool alpha = image->alphaPlane != nullptr;
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    // 10 and 12-bit samples are scaled to 8 bits by the conversion.
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    if (!rgb.pixels) {
        progress.Fail("out of memory for the image");
        return;
    }
    result = avifImageYUVToRGB(image, &rgb);
    bool ok = result == AVIF_RESULT_OK;
    if (!ok)
        progress.Fail(Reason("the colours cannot be converted", result));
    else
        ok = FromInterleaved(rgb.pixels, rgb.rowBytes, int32_t(rgb.width), int32_t(rgb.height), alpha ? 4 : 3, bitmap,
                             mask, progress);
    avifRGBImageFreePixels(&rgb);
    if (!ok)
        return;
    ApplyOrientation(bitmap, mask, rotation);
    ApplyOrientation(bitmap, mask, mirror);
}

void WriteAvif(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
               ProgressRecord& progress)
{
    TInterleaved pixels;
    if (!ToInterleaved(bitmap, mask, pixels, progress))
        return;
    const bool lossless = params.AvifQuality >= 100;
    const int depth = params.AvifBitDepth >= 12 ? 12 : params.AvifBitDepth >= 10 ? 10 : 8;
    avifPixelFormat format = params.AvifSubsampling == 0   ? AVIF_PIXEL_FORMAT_YUV444
                             : params.AvifSubsampling == 1 ? AVIF_PIXEL_FORMAT_YUV422
                                                           : AVIF_PIXEL_FORMAT_YUV420;
    if (lossless)
        format = AVIF_PIXEL_FORMAT_YUV444;
    std::unique_ptr<avifImage, ImageDeleter> image(
        avifImageCreate(uint32_t(pixels.width), uint32_t(pixels.height), uint32_t(depth), format));
    if (!image) {
        progress.Fail("out of memory for the AVIF image");
        return;
    }
    Describe(*image, params, lossless);

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = pixels.channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = pixels.pixels.data();
    rgb.rowBytes = uint32_t(pixels.Stride());
    avifResult result = avifImageRGBToYUV(image.get(), &rgb);
    if (result != AVIF_RESULT_OK) {
        progress.Fail(Reason("the colours cannot be converted", result));
        return;
    }
    Encode(stream, *image, params, lossless, progress);
}

void WriteAvifPlanes420(TStream& stream, const TYuv420Planes& planes, const TImageParams& params,
                        ProgressRecord& progress)
{
    std::unique_ptr<avifImage, ImageDeleter> image(
        avifImageCreate(uint32_t(planes.Width), uint32_t(planes.Height), 8, AVIF_PIXEL_FORMAT_YUV420));
    if (!image) {
        progress.Fail("out of memory for the AVIF image");
        return;
    }
    Describe(*image, params, false);
    // The encoder only reads the planes: they are lent, not copied.
    for (int c = 0; c < 3; ++c) {
        image->yuvPlanes[c] = const_cast<uint8_t*>(planes.Planes[c].data());
        image->yuvRowBytes[c] = uint32_t(planes.Stride[c]);
    }
    image->imageOwnsYUVPlanes = AVIF_FALSE;
    Encode(stream, *image, params, false, progress);
    for (int c = 0; c < 3; ++c)
        image->yuvPlanes[c] = nullptr;
}

} // namespace vt
