/*
 * Reads and writes AVIF stills and image sequences through libavif, turning decoded frames into
 * 8-bit bitmaps and bitmaps into YUV images for the encoder. Readers pass the whole file to
 * OpenDecoder. It parses the container, refuses declared sizes the data cannot hold and collects
 * the clean-aperture, rotation and mirror transforms. ToBitmap then converts a decoded frame to
 * RGB, crops it and applies the orientations. Writers fill an avifImage, describe its colour and
 * metadata with Describe, and either encode it at once with Encode or, in AvifWriter, add frames
 * one by one until Finish.
 */
#include "avifcodec.h"

#include "imageio/interleaved.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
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
// The indexes are masked with & 3 and & 1 in ReadTransforms, so every angle or mode value lands
// inside these tables; for example, "irot" angle 1 reads entry 8.
constexpr int kMirrors[2] = {4, 2};

// These deleters let unique_ptr release libavif objects through the library's own destroy calls on
// every early return.
struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
struct EncoderDeleter {
    void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};
struct ImageDeleter {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};

// The "AVIF error" prefix comes first in each message passed to progress.Fail, and the library's
// text for the result code ends it.
std::string Reason(const char* what, avifResult result)
{
    return std::string("AVIF error: ") + what + ": " + avifResultToString(result);
}

// The quality scale 0..100 on the coder's quantizer 63..0.
int Quantizer(int quality)
{
    // For example, quality 60 gives (40 * 63 + 50) / 100 = 25, quality 100 gives 0 and quality 0
    // gives 63; the + 50 rounds to the nearest step.
    return ((100 - std::clamp(quality, 0, 100)) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

// Sets the colour description the writers share, the profile, EXIF and XMP.
void Describe(avifImage& image, const TImageParams& params, bool lossless)
{
    // Every writer declares full-range samples with BT.709 primaries and the sRGB transfer; only
    // the matrix depends on losslessness.
    image.yuvRange = AVIF_RANGE_FULL;
    image.colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image.transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    // Lossless coding keeps the RGB samples as they are (identity matrix).
    image.matrixCoefficients = lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
    // Empty profile, EXIF or XMP vectors leave the image without that block.
    if (!params.IccProfile.empty())
        avifImageSetProfileICC(&image, params.IccProfile.data(), params.IccProfile.size());
    if (!params.ExifRaw.empty())
        avifImageSetMetadataExif(&image, params.ExifRaw.data(), params.ExifRaw.size());
    if (!params.XmpPacket.empty())
        avifImageSetMetadataXMP(&image, params.XmpPacket.data(), params.XmpPacket.size());
}

// Encodes one still in a single call; any failure is reported through progress and the output
// buffer is freed on every path.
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
    // Equal minimum and maximum quantizers pin every frame, colour and alpha alike, to the
    // quantizer the quality maps to.
    encoder->minQuantizer = encoder->maxQuantizer = q;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = q;
    avifRWData output = AVIF_DATA_EMPTY;
    const avifResult result = avifEncoderWrite(encoder.get(), &image, &output);
    if (result != AVIF_RESULT_OK) {
        avifRWDataFree(&output);
        progress.Fail(Reason("the picture cannot be encoded", result));
        return;
    }
    // A write failure is reported, but execution still falls through so the encoded buffer is
    // freed.
    if (!stream.WriteAll(output.data, output.size))
        progress.Fail("the AVIF file could not be written");
    avifRWDataFree(&output);
}

} // namespace

// Peeks at up to 64 bytes and seeks back to where the stream stood, so a caller can go on to read
// the file from its start. Fewer than 12 bytes are never taken for AVIF.
bool IsAvif(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t head[64];
    const size_t got = stream.Read(head, sizeof head);
    stream.Seek(start);
    const avifROData data{head, got};
    return got >= 12 && avifPeekCompatibleFileType(&data);
}

namespace {

// The picture's transforms in the order HEIF applies them: the clean
// aperture crop, then "irot", then "imir".
struct Transforms {
    // rotation and mirror hold EXIF orientation values; 1 means no change.
    bool crop = false;
    avifCropRect rect{};
    int rotation = 1, mirror = 1;
};

// Reads the transforms of |image| (sizes as coded); false with a reason
// when its clean aperture does not lie inside the picture.
bool ReadTransforms(const avifImage& image, Transforms& t, ProgressRecord& progress)
{
    // Without the clap flag the rect stays zeroed and crop stays false.
    if (image.transformFlags & AVIF_TRANSFORM_CLAP) {
        avifDiagnostics diag;
        avifDiagnosticsClearError(&diag);
        avifCleanApertureBox clap = image.clap;
        // The rect is refused when the conversion fails, when it is empty or when it reaches past
        // the picture. The extent checks subtract from the picture size rather than add the
        // offset, so no sum can wrap.
        if (!avifCropRectConvertCleanApertureBox(&t.rect, &clap, image.width, image.height, image.yuvFormat, &diag) ||
            t.rect.width == 0 || t.rect.height == 0 || t.rect.x >= image.width || t.rect.y >= image.height ||
            image.width - t.rect.x < t.rect.width || image.height - t.rect.y < t.rect.height) {
            progress.Fail("AVIF error: the clean aperture lies outside the picture");
            return false;
        }
        // A clean aperture covering the whole picture leaves crop false and skips the copy offset
        // in ToBitmap.
        t.crop = t.rect.x != 0 || t.rect.y != 0 || t.rect.width != image.width || t.rect.height != image.height;
    }
    t.rotation = (image.transformFlags & AVIF_TRANSFORM_IROT) ? kRotations[image.irot.angle & 3] : 1;
    t.mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) ? kMirrors[image.imir.mode & 1] : 1;
    return true;
}

// For example, a 30 x 20 picture with "irot" angle 1 maps to orientation 8 and is reported as 20 x
// 30; the crop size, when there is one, comes before the swap.
void ShownSize(const avifImage& image, const Transforms& t, int32_t& width, int32_t& height)
{
    width = int32_t(t.crop ? t.rect.width : image.width);
    height = int32_t(t.crop ? t.rect.height : image.height);
    if (t.rotation == 6 || t.rotation == 8)
        std::swap(width, height);
}

// A decoded picture as shown, 8 bits a channel.
bool ToBitmap(avifImage& image, const Transforms& t, TImageBitmap& bitmap, TImageMask& mask, ProgressRecord& progress)
{
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &image);
    // A decoded alpha plane selects RGBA, and FromInterleaved then gets four channels and fills
    // the mask.
    const bool alpha = image.alphaPlane != nullptr;
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    // 10 and 12-bit samples are scaled to 8 bits by the conversion.
    rgb.depth = 8;
    // A null pixel pointer after allocation is the only out-of-memory signal checked here.
    avifRGBImageAllocatePixels(&rgb);
    if (!rgb.pixels) {
        progress.Fail("out of memory for the image");
        return false;
    }
    const avifResult result = avifImageYUVToRGB(&image, &rgb);
    bool ok = result == AVIF_RESULT_OK;
    if (!ok) {
        progress.Fail(Reason("the colours cannot be converted", result));
    } else if (t.crop && (t.rect.x >= rgb.width || t.rect.y >= rgb.height || rgb.width - t.rect.x < t.rect.width ||
                          rgb.height - t.rect.y < t.rect.height)) {
        ok = false;
        progress.Fail("AVIF error: the clean aperture lies outside the picture");
    } else {
        const int channels = alpha ? 4 : 3;
        const uint8_t* first = rgb.pixels;
        int32_t w = int32_t(rgb.width), h = int32_t(rgb.height);
        if (t.crop) {
            // For example, a crop at x 4, y 2 of an RGB buffer starts 2 rows and 12 bytes in;
            // rowBytes stays the stride, so each row of the window is read in place.
            first += size_t(t.rect.y) * rgb.rowBytes + size_t(t.rect.x) * channels;
            w = int32_t(t.rect.width), h = int32_t(t.rect.height);
        }
        ok = FromInterleaved(first, rgb.rowBytes, w, h, channels, bitmap, mask, progress);
    }
    // The RGB buffer is freed whether or not the conversion and copy succeeded.
    avifRGBImageFreePixels(&rgb);
    if (!ok)
        return false;
    // Rotation comes before mirroring, the order Transforms records; orientation value 1 leaves
    // the bitmap as it is.
    ApplyOrientation(bitmap, mask, t.rotation);
    ApplyOrientation(bitmap, mask, t.mirror);
    return true;
}

// The decoder's image pointer stays valid only while this owner holds the decoder.
struct DecoderSetUp {
    std::unique_ptr<avifDecoder, DecoderDeleter> decoder;
    Transforms transforms;
};

// Parses the file: the decoder, ready for its first picture, and the
// picture's transforms.
bool OpenDecoder(const std::vector<uint8_t>& data, DecoderSetUp& set, ProgressRecord& progress)
{
    set.decoder.reset(avifDecoderCreate());
    if (!set.decoder) {
        progress.Fail("the AVIF decoder could not be created");
        return false;
    }
    avifDecoder* decoder = set.decoder.get();
    // Each decoder and encoder in this file runs with maxThreads set to 1.
    decoder->maxThreads = 1;
    // The decoder is given the caller's vector to read from; AvifReader keeps its bytes in data_
    // next to set_ for as long as it decodes.
    avifResult result = avifDecoderSetIOMemory(decoder, data.data(), data.size());
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(decoder);
    if (result != AVIF_RESULT_OK) {
        progress.Fail(Reason("the file cannot be read", result));
        return false;
    }
    // libavif scales a coded frame up to the size the container declares:
    // a tiny file that declares a huge picture is refused before that. AV1
    // codes a flat 128 x 128 superblock in about a bit at best.
    constexpr uint64_t kMostPixelsPerByte = 8 * 128 * 128;
    // For example, a 1000-byte file allows 1000 x 131072 = 131,072,000 pixels. Sizes past
    // UINT64_MAX / 131072 saturate instead of overflowing.
    const uint64_t mostPixels = data.size() > UINT64_MAX / kMostPixelsPerByte ? UINT64_MAX : data.size() * kMostPixelsPerByte;
    // The checks run in order and stop at the first failure: pixel count, then pixels against
    // data, then the transforms.
    return progress.AllowSize(decoder->image->width, decoder->image->height) &&
           progress.AllowData(decoder->image->width, decoder->image->height, mostPixels) &&
           ReadTransforms(*decoder->image, set.transforms, progress);
}

// Copies the ICC profile and XMP verbatim and hands the EXIF to KeepExif; blocks of size 0 are
// skipped.
void KeepMetadata(const avifImage& image, TImageParams& params)
{
    if (image.icc.size)
        params.IccProfile.assign(image.icc.data, image.icc.data + image.icc.size);
    if (image.exif.size)
        KeepExif(image.exif.data, image.exif.size, params);
    if (image.xmp.size)
        params.XmpPacket.assign(image.xmp.data, image.xmp.data + image.xmp.size);
    // The "irot"/"imir" properties turn the picture; an EXIF orientation
    // only repeats them (the container's transforms are what decoders apply).
    MarkExifUpright(params);
}

} // namespace

// Reads the whole rest of the stream into memory, parses it and fills params from the container.
// Only a full read decodes the first frame into bitmap and mask.
void ReadAvif(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
              ProgressRecord& progress)
{
    std::vector<uint8_t> data;
    if (!ReadRest(stream, data, progress))
        return;
    DecoderSetUp set;
    if (!OpenDecoder(data, set, progress))
        return;
    avifImage* image = set.decoder->image;
    // The size comes from the container and the transforms, not from a decoded frame, so a preview
    // gets the size as shown.
    ShownSize(*image, set.transforms, params.Width, params.Height);
    // The params always report 8 bits and 3 samples, whatever the coded depth or alpha, since
    // ToBitmap reduces every frame to 8 bits.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.DpiX = params.DpiY = ScreenDpi();
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    KeepMetadata(*image, params);
    // A preview stops after parsing: bitmap and mask are left untouched.
    if (preview)
        return;
    const avifResult result = avifDecoderNextImage(set.decoder.get());
    if (result != AVIF_RESULT_OK) {
        progress.Fail(Reason("the picture cannot be decoded", result));
        return;
    }
    // ToBitmap reports its own failures through progress, so its result is not checked here.
    ToBitmap(*set.decoder->image, set.transforms, bitmap, mask, progress);
}

// Interleaves bitmap and mask, builds a YUV image at the chosen depth and subsampling, converts
// the 8-bit RGB into it and encodes.
void WriteAvif(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
               ProgressRecord& progress)
{
    TInterleaved pixels;
    if (!ToInterleaved(bitmap, mask, pixels, progress))
        return;
    const bool lossless = params.AvifQuality >= 100;
    // For example, AvifBitDepth 11 gives 10 and 9 gives 8; anything of 12 or above gives 12.
    const int depth = params.AvifBitDepth >= 12 ? 12 : params.AvifBitDepth >= 10 ? 10 : 8;
    // AvifSubsampling 0 is 4:4:4 and 1 is 4:2:2; any other value, negative ones included, falls to
    // 4:2:0.
    avifPixelFormat format = params.AvifSubsampling == 0   ? AVIF_PIXEL_FORMAT_YUV444
                             : params.AvifSubsampling == 1 ? AVIF_PIXEL_FORMAT_YUV422
                                                           : AVIF_PIXEL_FORMAT_YUV420;
    // Lossless coding overrides the subsampling setting with 4:4:4, matching the identity matrix
    // Describe sets.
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
    // The source is always 8-bit RGB or RGBA; the conversion scales it to the image's 8, 10 or 12
    // bits.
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

// Encodes the caller's 4:2:0 planes directly at 8 bits, always lossy, with no RGB step in between.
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
    // With the ownership flag off, avifImageDestroy leaves the caller's planes alone.
    image->imageOwnsYUVPlanes = AVIF_FALSE;
    Encode(stream, *image, params, false, progress);
    // The lent pointers are cleared before ImageDeleter runs, whether or not Encode succeeded.
    for (int c = 0; c < 3; ++c)
        image->yuvPlanes[c] = nullptr;
}

namespace {

// AVIF image sequences: every frame is a whole picture; timing in the
// media's timescale.
class AvifReader : public TAnimationReader {
public:
    // The bytes are moved into data_ before OpenDecoder, so the decoder reads the reader's own
    // copy for as long as the reader lives.
    bool Open(std::vector<uint8_t> bytes, ProgressRecord& progress)
    {
        data_ = std::move(bytes);
        if (!OpenDecoder(data_, set_, progress))
            return false;
        const avifImage& image = *set_.decoder->image;
        ShownSize(image, set_.transforms, width_, height_);
        // A reported count of 0 is read as one frame, so a still file yields exactly one.
        frames_ = std::max(1, set_.decoder->imageCount);
        KeepMetadata(image, params_);
        return true;
    }

    bool Next(TAnimationFrame& frame, ProgressRecord& progress) override
    {
        // Once frames_ frames have been returned, Next keeps returning false without calling the
        // decoder.
        if (index_ >= frames_)
            return false;
        const avifResult result = avifDecoderNextImage(set_.decoder.get());
        if (result != AVIF_RESULT_OK) {
            progress.Fail(Reason(("frame " + std::to_string(index_ + 1) + " cannot be decoded").c_str(), result));
            return false;
        }
        ++index_;
        // The frame conversion reports through a quieter record derived from progress; decode
        // failures above still go to progress itself.
        ProgressRecord quiet = QuietProgress(progress);
        // The mask is cleared first, so a frame without alpha does not keep the previous frame's
        // mask.
        frame.Mask.Clear();
        if (!ToBitmap(*set_.decoder->image, set_.transforms, frame.Bitmap, frame.Mask, quiet))
            return false;
        ClearMaskIfOpaque(frame.Mask);
        const double seconds = set_.decoder->imageTiming.duration;
        // Durations are in seconds, capped at an hour and rounded to milliseconds; for example,
        // 0.0415 s gives 42 ms. Zero or negative durations take kDefaultFrameDelayMs.
        frame.DelayMs = seconds > 0 ? int32_t(std::lround(std::min(seconds, 3600.0) * 1000)) : kDefaultFrameDelayMs;
        return true;
    }

private:
    std::vector<uint8_t> data_;
    DecoderSetUp set_;
    int32_t index_ = 0;
};

// With this timescale the duration passed to avifEncoderAddImage is in milliseconds.
constexpr uint64_t kMillisecondTimescale = 1000;

class AvifWriter : public TAnimationWriter {
public:
    explicit AvifWriter(const TAnimationOptions& options) : options_(options) {}

    // The first frame creates and configures the encoder and fixes the sequence size; later frames
    // must match it exactly. Frames are 8-bit, 4:2:0, or 4:4:4 when lossless; AvifSubsampling and
    // AvifBitDepth are not consulted.
    bool Add(const TImageBitmap& bitmap, const TImageMask* mask, int32_t delayMs, ProgressRecord& progress) override
    {
        const TImageParams& params = options_.Params;
        const bool lossless = params.AvifQuality >= 100;
        if (!encoder_) {
            encoder_.reset(avifEncoderCreate());
            if (!encoder_) {
                progress.Fail("the AVIF encoder could not be created");
                return false;
            }
            encoder_->maxThreads = 1;
            encoder_->speed = std::clamp(params.AvifSpeed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
            const int q = lossless ? AVIF_QUANTIZER_LOSSLESS : Quantizer(params.AvifQuality);
            encoder_->minQuantizer = encoder_->maxQuantizer = q;
            encoder_->minQuantizerAlpha = encoder_->maxQuantizerAlpha = q;
            encoder_->timescale = kMillisecondTimescale;
            width_ = bitmap.Width(), height_ = bitmap.Height();
        } else if (bitmap.Width() != width_ || bitmap.Height() != height_) {
            progress.Fail("the frames of an animation differ in size");
            return false;
        }
        TInterleaved pixels;
        ProgressRecord quiet = QuietProgress(progress);
        if (!ToInterleaved(bitmap, mask, pixels, quiet))
            return false;
        // Every frame of a sequence has the same planes: alpha on all of
        // them once the first has it.
        if (added_ == 0)
            alpha_ = pixels.channels == 4;
        // A three-channel frame in an alpha sequence is interleaved again with a fully opaque mask
        // (255) to get four channels.
        if (alpha_ && pixels.channels == 3) {
            TImageMask opaque;
            opaque.Allocate(width_, height_, 255);
            if (!ToInterleaved(bitmap, &opaque, pixels, quiet))
                return false;
        }
        const avifPixelFormat format = lossless ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420;
        std::unique_ptr<avifImage, ImageDeleter> image(avifImageCreate(uint32_t(width_), uint32_t(height_), 8, format));
        if (!image) {
            progress.Fail("out of memory for the AVIF image");
            return false;
        }
        Describe(*image, params, lossless);
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image.get());
        rgb.format = alpha_ ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        rgb.depth = 8;
        rgb.pixels = pixels.pixels.data();
        rgb.rowBytes = uint32_t(pixels.Stride());
        avifResult result = avifImageRGBToYUV(image.get(), &rgb);
        if (result == AVIF_RESULT_OK)
            result = avifEncoderAddImage(encoder_.get(), image.get(), uint64_t(std::max(delayMs, 1)),
                                         AVIF_ADD_IMAGE_FLAG_NONE);
        if (result != AVIF_RESULT_OK) {
            progress.Fail(Reason("the frame cannot be encoded", result));
            return false;
        }
        ++added_;
        return true;
    }

    // Encodes what Add collected and writes it. Without a prior successful Add there is no encoder
    // and nothing to save.
    bool Finish(TStream& stream, ProgressRecord& progress) override
    {
        if (!encoder_) {
            progress.Fail("there is no image to save");
            return false;
        }
        avifRWData output = AVIF_DATA_EMPTY;
        const avifResult result = avifEncoderFinish(encoder_.get(), &output);
        // The encoder is dropped straight after finishing, so a second Finish reports that there
        // is no image.
        encoder_.reset();
        bool ok = result == AVIF_RESULT_OK;
        if (!ok)
            progress.Fail(Reason("the animation cannot be encoded", result));
        else if (!stream.WriteAll(output.data, output.size)) {
            progress.Fail("the AVIF file could not be written");
            ok = false;
        }
        avifRWDataFree(&output);
        return ok;
    }

private:
    TAnimationOptions options_;
    std::unique_ptr<avifEncoder, EncoderDeleter> encoder_;
    int32_t width_ = 0, height_ = 0, added_ = 0;
    bool alpha_ = false;
};

} // namespace

std::unique_ptr<TAnimationReader> OpenAvifAnimation(std::vector<uint8_t> bytes, ProgressRecord& progress)
{
    return OpenReader<AvifReader>(std::move(bytes), progress);
}

// Parses the header only, decoding no frame; it returns 0 when OpenDecoder fails and otherwise at
// least 1. MaxPixels is raised to UINT64_MAX on this private record before the size checks run.
int32_t CountAvifFrames(const std::vector<uint8_t>& bytes)
{
    bool aborting = false;
    ProgressRecord quiet;
    quiet.Aborting = &aborting; // the count is all that is wanted
    quiet.MaxPixels = UINT64_MAX;
    DecoderSetUp set;
    return OpenDecoder(bytes, set, quiet) ? std::max(1, set.decoder->imageCount) : 0;
}

std::unique_ptr<TAnimationWriter> CreateAvifAnimationWriter(const TAnimationOptions& options)
{
    return std::make_unique<AvifWriter>(options);
}

} // namespace vt
