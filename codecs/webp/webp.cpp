/*
 * Adapts libwebp to the program's bitmap, mask, parameter record and stream types. Reading loads
 * the rest of the stream into memory and opens it with the demuxer to get the canvas size, frame
 * count, flags and the ICCP, EXIF and XMP chunks. A still picture is then decoded with WebPDecode,
 * and animation frames with the animation decoder, which draws each frame on the canvas;
 * FromInterleaved moves the pixels into bitmap and mask. Writing runs the other way: ToInterleaved
 * fills a WebPPicture, which is encoded in memory with a config built from the record's WebP
 * options and wrapped by the muxer with profile and metadata chunks before reaching the stream.
 * WebpReader and WebpWriter follow the same paths one frame per call, and failures go through
 * ProgressRecord::Fail with a false or null return.
 */
#include "webp.h"

#include "imageio/animation.h"
#include "imageio/interleaved.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace vt {

namespace {

// "RIFF" size "WEBP": the container every WebP file starts with.
constexpr size_t kRiffHeader = 12;

// Gives the message passed to ProgressRecord::Fail for a decoder status; any status not listed,
// VP8_STATUS_OK included, gets the generic text.
std::string DecodeReason(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory for the WebP image";
    case VP8_STATUS_INVALID_PARAM: return "WebP error: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP error: the bitstream is damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP error: a feature of the file is not supported";
    case VP8_STATUS_SUSPENDED: return "WebP error: decoding was suspended";
    case VP8_STATUS_USER_ABORT: return "WebP error: decoding was stopped";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP error: the file is cut short";
    default: return "WebP error: the file cannot be decoded";
    }
}

// Both out-of-memory codes share one message; any unlisted code has its numeric value appended so
// the message still identifies it.
std::string EncodeReason(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the WebP encoder";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "WebP error: the picture is larger than 16383 x 16383 pixels";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "WebP error: the picture is too large for a WebP file (4 GB)";
    case VP8_ENC_ERROR_USER_ABORT: return "WebP error: encoding was stopped";
    default: return "WebP error: the picture could not be encoded (code " + std::to_string(int(error)) + ")";
    }
}

// These deleters let unique_ptr release each libwebp object with its own Delete function, so every
// early return below frees it.
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct AnimEncoderDeleter {
    void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
};
struct MuxDeleter {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// The container of a whole file, or null after failing with the library's
// reason for refusing it.
DemuxPtr OpenContainer(const std::vector<uint8_t>& data, ProgressRecord& progress)
{
    // The demuxer reads from |data| in place, so the vector must outlive the returned pointer.
    const WebPData input{data.data(), data.size()};
    DemuxPtr demux(WebPDemux(&input));
    // WebPGetFeatures is asked only for a more specific reason; when it accepts the bitstream
    // header although the container was refused, the fallback text is used.
    if (!demux) {
        WebPBitstreamFeatures features;
        const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
        progress.Fail(status == VP8_STATUS_OK ? "WebP error: the file is cut short or damaged" : DecodeReason(status));
    }
    return demux;
}

// A chunk of the container (ICCP, EXIF) copied out, or empty.
std::vector<uint8_t> Chunk(WebPDemuxer* demux, const char* fourcc)
{
    WebPChunkIterator it;
    // Index 1 asks for the first chunk with that tag, since libwebp counts chunks from 1; when
    // there is none the result is empty, which callers treat as no chunk.
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &it))
        return {};
    // The iterator's bytes point into the demuxed file, so they are copied before the iterator is
    // released.
    std::vector<uint8_t> out(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return out;
}

// Decodes a non-animated file in one call into a buffer owned by the library, then converts it;
// |alpha| picks RGBA or RGB output.
bool DecodeStill(const std::vector<uint8_t>& data, bool alpha, TImageBitmap& bitmap, TImageMask& mask,
                 ProgressRecord& progress)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        progress.Fail("the WebP decoder could not be set up");
        return false;
    }
    // The colour mode must agree with the 4 or 3 channels passed to FromInterleaved below.
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    if (status != VP8_STATUS_OK) {
        // The output buffer is freed on the failing path too, since WebPDecode may allocate it
        // before it stops.
        WebPFreeDecBuffer(&config.output);
        progress.Fail(DecodeReason(status));
        return false;
    }
    const WebPRGBABuffer& rgba = config.output.u.RGBA;
    const bool ok = FromInterleaved(rgba.rgba, size_t(rgba.stride), config.output.width, config.output.height,
                                    alpha ? 4 : 3, bitmap, mask, progress);
    WebPFreeDecBuffer(&config.output);
    return ok;
}

using AnimDecoderPtr = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

// A decoder of the animation's frames in RGBA, or null after failing.
AnimDecoderPtr OpenAnimation(const std::vector<uint8_t>& data, ProgressRecord& progress)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        progress.Fail("the WebP decoder could not be set up");
        return nullptr;
    }
    // RGBA output makes each canvas 4 bytes per pixel, which is the width * 4 stride every caller
    // passes to FromInterleaved.
    options.color_mode = MODE_RGBA;
    // Frames are decoded on the calling thread.
    options.use_threads = 0;
    const WebPData input{data.data(), data.size()};
    // Like the demuxer, the animation decoder reads from |data|, which must outlive it.
    AnimDecoderPtr dec(WebPAnimDecoderNew(&input, &options));
    if (!dec)
        progress.Fail("WebP error: the animation cannot be decoded");
    return dec;
}

// Frame |index| of an animation as shown: each frame drawn on the canvas
// over the ones before by its blend and dispose rules.
bool DecodeFrame(const std::vector<uint8_t>& data, int32_t index, TImageBitmap& bitmap, TImageMask& mask,
                 int32_t& delay, ProgressRecord& progress)
{
    // A fresh decoder is opened on each call, so asking for frame N decodes frames 0 to N again;
    // the canvas of a frame depends on every frame before it.
    AnimDecoderPtr dec = OpenAnimation(data, progress);
    if (!dec)
        return false;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec.get(), &info)) {
        progress.Fail("WebP error: the animation cannot be decoded");
        return false;
    }
    uint8_t* canvas = nullptr;
    int timestamp = 0, previous = 0;
    // The loop runs index + 1 times; afterwards |canvas| holds the composed frame |index| and
    // |timestamp| its end time, with |previous| the end time of the frame before.
    for (int32_t i = 0; i <= index; ++i) {
        if (progress.IsAborting())
            return false;
        previous = timestamp;
        if (!WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp)) {
            progress.Fail("WebP error: frame " + std::to_string(i + 1) + " of the animation is damaged");
            return false;
        }
    }
    // Timestamps are cumulative end times, so the delay is their difference: frames of 100 and 80
    // ms give 100 and 180, and index 1 gets 180 - 100 = 80. For index 0, previous stays 0 and the
    // delay equals the first timestamp.
    delay = std::max(0, timestamp - previous);
    // The canvas belongs to the decoder, so it is converted here, before |dec| is destroyed at the
    // end of the statement.
    return FromInterleaved(canvas, size_t(info.canvas_width) * 4, int32_t(info.canvas_width),
                           int32_t(info.canvas_height), 4, bitmap, mask, progress);
}

// Progress hook for WebPEncode; user_data carries the ProgressRecord set in WriteWebp, and
// returning 0 when Row refuses makes the encoder stop with a user-abort error.
int EncodeProgress(int percent, const WebPPicture* picture)
{
    auto* progress = static_cast<ProgressRecord*>(picture->user_data);
    return progress->Row(percent) ? 1 : 0;
}

bool SetUpConfig(WebPConfig& config, const TImageParams& params, ProgressRecord& progress)
{
    // Quality is clamped to 0..100 before the preset uses it.
    const float quality = float(std::clamp(params.WebpQuality, 0, 100));
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality)) {
        progress.Fail("the WebP encoder could not be set up");
        return false;
    }
    config.lossless = params.WebpLossless ? 1 : 0;
    // The method is clamped to libwebp's range of 0..6.
    config.method = std::clamp(params.WebpMethod, 0, 6);
    // Lossless coding keeps the colour under fully transparent pixels too,
    // so that nothing of the picture is lost.
    config.exact = params.WebpLossless ? 1 : 0;
    // Validation catches settings the preset and the changes above leave out of range.
    if (!WebPValidateConfig(&config)) {
        progress.Fail("the WebP options are not valid");
        return false;
    }
    return true;
}

// Fills |picture| from the bitmap (and mask); the caller frees it.
bool ImportPicture(WebPPicture& picture, const TImageBitmap& bitmap, const TImageMask* mask, bool argb,
                   ProgressRecord& progress)
{
    // ToInterleaved merges bitmap and mask into one buffer of 3 or 4 channels, which picks the
    // import call below.
    TInterleaved pixels;
    if (!ToInterleaved(bitmap, mask, pixels, progress))
        return false;
    if (!WebPPictureInit(&picture)) {
        progress.Fail("the WebP encoder could not be set up");
        return false;
    }
    // With use_argb the import keeps ARGB samples, which lossless coding needs; without it the
    // samples are converted to YUV for lossy coding.
    picture.use_argb = argb ? 1 : 0;
    picture.width = pixels.width;
    picture.height = pixels.height;
    // The stride is in bytes per row of the interleaved buffer.
    const int stride = int(pixels.Stride());
    const int ok = pixels.channels == 4 ? WebPPictureImportRGBA(&picture, pixels.pixels.data(), stride)
                                        : WebPPictureImportRGB(&picture, pixels.pixels.data(), stride);
    if (!ok) {
        // On a failed import the picture is freed here, so the caller frees it only after success.
        WebPPictureFree(&picture);
        progress.Fail(EncodeReason(picture.error_code));
        return false;
    }
    return true;
}

// Writes a whole buffer to the stream, turning a short write into a failure on |progress|.
bool WriteData(TStream& stream, const uint8_t* data, size_t size, ProgressRecord& progress)
{
    if (!stream.WriteAll(data, size)) {
        progress.Fail("the WebP file could not be written");
        return false;
    }
    return true;
}

// Writes a WebP file, with the record's profile, EXIF block and XMP packet
// in chunks of the extended container when it has any.
bool WriteWithChunks(TStream& stream, const uint8_t* bytes, size_t size, const TImageParams& params,
                     ProgressRecord& progress)
{
    // With no profile and no metadata the encoded bytes go out unchanged, skipping the muxer.
    if (params.IccProfile.empty() && params.ExifRaw.empty() && params.XmpPacket.empty())
        return WriteData(stream, bytes, size, progress);
    const WebPData image{bytes, size};
    // copy_data = 1 makes the muxer keep its own copies of the image and of each chunk.
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&image, 1));
    const WebPData icc{params.IccProfile.data(), params.IccProfile.size()};
    const WebPData exif{params.ExifRaw.data(), params.ExifRaw.size()};
    const WebPData xmp{params.XmpPacket.data(), params.XmpPacket.size()};
    WebPData assembled{nullptr, 0};
    // Each chunk is added only when non-empty, the "XMP " tag keeps its trailing space as a
    // four-character code, and the chain stops at the first failure. WebPMuxAssemble builds the
    // extended container that announces the chunks.
    if (!mux || (icc.size && WebPMuxSetChunk(mux.get(), "ICCP", &icc, 1) != WEBP_MUX_OK) ||
        (exif.size && WebPMuxSetChunk(mux.get(), "EXIF", &exif, 1) != WEBP_MUX_OK) ||
        (xmp.size && WebPMuxSetChunk(mux.get(), "XMP ", &xmp, 1) != WEBP_MUX_OK) ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        progress.Fail("WebP error: the profile and metadata chunks could not be added");
        return false;
    }
    const bool ok = WriteData(stream, assembled.bytes, assembled.size, progress);
    // The assembled bytes were allocated by the muxer and are released with WebPDataClear once
    // written.
    WebPDataClear(&assembled);
    return ok;
}

} // namespace

// Checks the 12-byte RIFF header: "RIFF" at offset 0 and "WEBP" at offset 8, skipping the 4-byte
// size between them.
bool IsWebp(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t head[kRiffHeader];
    const bool ok = stream.ReadExact(head, sizeof head) && std::memcmp(head, "RIFF", 4) == 0 &&
                    std::memcmp(head + 8, "WEBP", 4) == 0;
    // The stream is sought back on every path, so a failed check leaves it where the next format
    // probe expects it.
    stream.Seek(start);
    return ok;
}

void ReadWebp(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
              ProgressRecord& progress)
{
    std::vector<uint8_t> data;
    // ReadRest loads everything from the current position, because the demuxer and the decoders
    // need the whole file in memory.
    if (!ReadRest(stream, data, progress))
        return;
    DemuxPtr demux = OpenContainer(data, progress);
    if (!demux)
        return;
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    const int32_t frames = int32_t(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
    // The size limit is checked from the container's canvas size before any pixels are decoded.
    if (!progress.AllowSize(width, height))
        return;
    params.Width = int32_t(width);
    params.Height = int32_t(height);
    // The record describes 8-bit RGB without a palette even when the file has alpha, since alpha
    // goes to |mask|.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.DpiX = params.DpiY = ScreenDpi();
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    // The frame count is raised to at least 1, so a file reporting 0 frames still counts as one
    // picture.
    params.WebpImageCount = std::max(frames, 1);
    if (flags & ICCP_FLAG)
        params.IccProfile = Chunk(demux.get(), "ICCP");
    if (flags & EXIF_FLAG) {
        const std::vector<uint8_t> exif = Chunk(demux.get(), "EXIF");
        KeepExif(exif.data(), exif.size(), params);
    }
    if (flags & XMP_FLAG)
        params.XmpPacket = Chunk(demux.get(), "XMP ");
    const bool animated = (flags & ANIMATION_FLAG) != 0;
    // The frame index is checked only for animations; a still file decodes whatever WebpImageIndex
    // holds.
    if (animated && (params.WebpImageIndex < 0 || params.WebpImageIndex >= params.WebpImageCount)) {
        progress.Fail("the WebP animation has no frame " + std::to_string(params.WebpImageIndex + 1));
        return;
    }
    // A preview fills only the record from the container; no pixels are decoded.
    if (!preview) {
        bool ok;
        if (animated) {
            ok = DecodeFrame(data, params.WebpImageIndex, bitmap, mask, params.WebpDelayTime, progress);
        } else {
            // The bitstream features tell whether the still has alpha, which picks RGBA or RGB
            // decoding.
            WebPBitstreamFeatures features;
            const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
            if (status != VP8_STATUS_OK) {
                progress.Fail(DecodeReason(status));
                return;
            }
            ok = DecodeStill(data, features.has_alpha != 0, bitmap, mask, progress);
        }
        if (!ok)
            return;
    }
    // The format has no orientation of its own: the EXIF one is all there is.
    UprightByExif(bitmap, mask, params, preview);
}

void ReadWebpAnimation(TStream& stream, TWebpAnimation& animation, ProgressRecord& progress)
{
    // The result is reset first, so any failure below leaves an empty animation.
    animation = TWebpAnimation{};
    std::vector<uint8_t> data;
    if (!ReadRest(stream, data, progress))
        return;
    DemuxPtr demux = OpenContainer(data, progress);
    if (!demux)
        return;
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    // The count is at least 1, so the division in the pixel check below is always defined.
    const uint32_t count = std::max<uint32_t>(1, WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
    // Only the header values were needed, so the demuxer is released before the frames are
    // decoded.
    demux.reset();
    if (!progress.AllowSize(width, height))
        return;
    // The total check divides the limit by the count instead of multiplying: 1000 x 1000 pixels in
    // 50 frames against a limit of 40,000,000 compares 1,000,000 with 800,000 and fails.
    if (uint64_t(width) * height > progress.MaxPixels / count) {
        progress.Fail("the " + std::to_string(count) + " frames of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels exceed the limit of " + std::to_string(progress.MaxPixels) +
                      " pixels");
        return;
    }
    AnimDecoderPtr dec = OpenAnimation(data, progress);
    if (!dec)
        return;
    animation.width = int32_t(width);
    animation.height = int32_t(height);
    int previous = 0;
    // One progress row per frame; Row returns false when the work is being stopped.
    progress.SetRows(count);
    // The loop follows the decoder rather than |count|, so it ends when the decoder has no more
    // frames.
    for (uint32_t i = 0; WebPAnimDecoderHasMoreFrames(dec.get()); ++i) {
        if (!progress.Row(i))
            return;
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp)) {
            progress.Fail("WebP error: frame " + std::to_string(i + 1) + " of the animation is damaged");
            return;
        }
        TImageBitmap frame;
        TImageMask mask;
        // A separate record keeps FromInterleaved's own row reporting from disturbing the
        // per-frame progress, while sharing the abort flag and error text.
        ProgressRecord quiet;
        quiet.Aborting = progress.Aborting;
        quiet.ErrorText = progress.ErrorText;
        if (!FromInterleaved(canvas, size_t(width) * 4, int32_t(width), int32_t(height), 4, frame, mask, quiet))
            return;
        // The scan stops at the first row with a pixel below 255; only then is the alpha copied
        // into the frame, so opaque frames stay without alpha.
        bool opaque = true;
        for (int32_t y = 0; y < mask.Height() && opaque; ++y)
            opaque = std::all_of(mask.ScanLine(y), mask.ScanLine(y) + mask.Width(), [](uint8_t v) { return v == 255; });
        if (!opaque)
            mask.CopyToAlpha(frame);
        animation.frames.push_back(std::move(frame));
        // Each delay is the difference of cumulative end times, as in DecodeFrame.
        animation.delaysMs.push_back(std::max(0, timestamp - previous));
        previous = timestamp;
    }
}

void WriteWebp(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
               ProgressRecord& progress)
{
    WebPConfig config;
    if (!SetUpConfig(config, params, progress))
        return;
    WebPPicture picture;
    // Lossless coding asks for an ARGB picture; lossy asks for YUV.
    if (!ImportPicture(picture, bitmap, mask, config.lossless != 0, progress))
        return;
    // The file is encoded into memory first, because profile and metadata chunks may have to be
    // muxed in before anything reaches the stream.
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    picture.progress_hook = EncodeProgress;
    picture.user_data = &progress;
    // 100 rows match the percentage the encoder passes to EncodeProgress.
    progress.SetRows(100);
    const bool encoded = WebPEncode(&config, &picture) != 0;
    // The error code is taken before the picture is freed.
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!encoded) {
        WebPMemoryWriterClear(&writer);
        // When the hook stopped the encoder, no error is reported over the abort.
        if (!progress.IsAborting())
            progress.Fail(EncodeReason(error));
        return;
    }
    WriteWithChunks(stream, writer.mem, writer.size, params, progress);
    WebPMemoryWriterClear(&writer);
}

void WriteWebpAnimation(TStream& stream, const std::vector<TWebpFrame>& frames, const TImageParams& params,
                        ProgressRecord& progress)
{
    // The first frame fixes the canvas size, so it must exist and hold pixels.
    if (frames.empty() || !frames.front().bitmap || frames.front().bitmap->Empty()) {
        progress.Fail("there is no image to write");
        return;
    }
    WebPConfig config;
    if (!SetUpConfig(config, params, progress))
        return;
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        progress.Fail("the WebP encoder could not be set up");
        return;
    }
    // A loop count of 0 makes the animation loop for ever.
    options.anim_params.loop_count = 0;
    const int w = frames.front().bitmap->Width(), h = frames.front().bitmap->Height();
    std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> enc(WebPAnimEncoderNew(w, h, &options));
    if (!enc) {
        progress.Fail("the WebP animation encoder could not be created");
        return;
    }
    // |timestamp| is each frame's start time in ms; every frame adds at least 1 ms, so delays of
    // 100, 0 and 50 give starts 0, 100 and 101 and an end of 151.
    int timestamp = 0;
    progress.SetRows(int64_t(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!progress.Row(int64_t(i)))
            return;
        const TImageBitmap* b = frames[i].bitmap;
        if (!b || b->Width() != w || b->Height() != h) {
            progress.Fail("frame " + std::to_string(i + 1) + " differs in size from the first");
            return;
        }
        WebPPicture picture;
        if (!ImportPicture(picture, *b, nullptr, true, progress))
            return;
        const bool added = WebPAnimEncoderAdd(enc.get(), &picture, timestamp, &config) != 0;
        WebPPictureFree(&picture);
        if (!added) {
            progress.Fail(std::string("WebP error: ") + WebPAnimEncoderGetError(enc.get()));
            return;
        }
        timestamp += std::max(frames[i].delayMs, 1);
    }
    WebPData data{nullptr, 0};
    // The final add with no picture records the end time, which sets the last frame's duration;
    // only then can the animation be assembled.
    if (!WebPAnimEncoderAdd(enc.get(), nullptr, timestamp, nullptr) || !WebPAnimEncoderAssemble(enc.get(), &data)) {
        progress.Fail(std::string("WebP error: ") + WebPAnimEncoderGetError(enc.get()));
        return;
    }
    WriteData(stream, data.bytes, data.size, progress);
    WebPDataClear(&data);
}

namespace {

// Reads an animation one frame per call. Open must succeed before Next, and data_ is kept for the
// reader's lifetime because the decoder reads from it.
class WebpReader : public TAnimationReader {
public:
    bool Open(std::vector<uint8_t> bytes, ProgressRecord& progress)
    {
        // The bytes move into the member before anything is opened, so both decoders point into
        // storage that lives as long as the reader.
        data_ = std::move(bytes);
        DemuxPtr demux = OpenContainer(data_, progress);
        if (!demux)
            return false;
        width_ = int32_t(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
        height_ = int32_t(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
        frames_ = std::max<int32_t>(1, int32_t(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT)));
        loops_ = int32_t(WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT));
        const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
        if (flags & ICCP_FLAG)
            params_.IccProfile = Chunk(demux.get(), "ICCP");
        if (flags & EXIF_FLAG) {
            const std::vector<uint8_t> exif = Chunk(demux.get(), "EXIF");
            KeepExif(exif.data(), exif.size(), params_);
        }
        if (flags & XMP_FLAG)
            params_.XmpPacket = Chunk(demux.get(), "XMP ");
        demux.reset();
        // The size limit is checked after the metadata is read but before the frame decoder is
        // opened.
        if (!progress.AllowSize(width_, height_))
            return false;
        dec_ = OpenAnimation(data_, progress);
        return dec_ != nullptr;
    }

    // Returns false both after the last frame and on a damaged frame; only the second also calls
    // Fail.
    bool Next(TAnimationFrame& frame, ProgressRecord& progress) override
    {
        if (!WebPAnimDecoderHasMoreFrames(dec_.get()))
            return false;
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec_.get(), &canvas, &timestamp)) {
            progress.Fail("WebP error: frame " + std::to_string(index_ + 1) + " of the animation is damaged");
            return false;
        }
        // index_ counts the frames delivered so far and numbers the frame in the error message.
        ++index_;
        ProgressRecord quiet = QuietProgress(progress);
        // The mask is cleared first, so a frame reused from the previous call starts without the
        // old alpha.
        frame.Mask.Clear();
        if (!FromInterleaved(canvas, size_t(width_) * 4, width_, height_, 4, frame.Bitmap, frame.Mask, quiet))
            return false;
        ClearMaskIfOpaque(frame.Mask);
        // The delay is the difference from the previous frame's end time, kept in previous_ across
        // calls.
        frame.DelayMs = std::max(0, timestamp - previous_);
        previous_ = timestamp;
        return true;
    }

private:
    std::vector<uint8_t> data_;
    AnimDecoderPtr dec_;
    int index_ = 0, previous_ = 0;
};

// Encodes an animation one frame per Add. The encoder is created by the first Add, whose bitmap
// fixes the canvas size; Finish fails unless Add has succeeded at least once.
class WebpWriter : public TAnimationWriter {
public:
    explicit WebpWriter(const TAnimationOptions& options) : options_(options) {}

    bool Add(const TImageBitmap& bitmap, const TImageMask* mask, int32_t delayMs, ProgressRecord& progress) override
    {
        if (!enc_) {
            if (!SetUpConfig(config_, options_.Params, progress))
                return false;
            WebPAnimEncoderOptions options;
            if (!WebPAnimEncoderOptionsInit(&options)) {
                progress.Fail("the WebP encoder could not be set up");
                return false;
            }
            // Negative loop counts become 0, which loops for ever.
            options.anim_params.loop_count = std::max(0, options_.LoopCount);
            width_ = bitmap.Width(), height_ = bitmap.Height();
            enc_.reset(WebPAnimEncoderNew(width_, height_, &options));
            if (!enc_) {
                progress.Fail("the WebP animation encoder could not be created");
                return false;
            }
        }
        // Each later frame must have the first frame's size.
        if (bitmap.Width() != width_ || bitmap.Height() != height_) {
            progress.Fail("the frames of an animation differ in size");
            return false;
        }
        WebPPicture picture;
        // Animation frames are always imported as ARGB.
        if (!ImportPicture(picture, bitmap, mask, true, progress))
            return false;
        const bool added = WebPAnimEncoderAdd(enc_.get(), &picture, timestamp_, &config_) != 0;
        WebPPictureFree(&picture);
        if (!added) {
            progress.Fail(std::string("WebP error: ") + WebPAnimEncoderGetError(enc_.get()));
            return false;
        }
        // The next frame starts at least 1 ms later, as in WriteWebpAnimation.
        timestamp_ += std::max(delayMs, 1);
        return true;
    }

    bool Finish(TStream& stream, ProgressRecord& progress) override
    {
        if (!enc_) {
            progress.Fail("there is no image to save");
            return false;
        }
        WebPData data{nullptr, 0};
        // The final add with no picture records the last frame's end time before assembling.
        if (!WebPAnimEncoderAdd(enc_.get(), nullptr, timestamp_, nullptr) ||
            !WebPAnimEncoderAssemble(enc_.get(), &data)) {
            progress.Fail(std::string("WebP error: ") + WebPAnimEncoderGetError(enc_.get()));
            return false;
        }
        // The assembled bytes are owned by |data|, so the encoder can be freed before they are
        // written.
        enc_.reset();
        // Unlike WriteWebpAnimation, this path adds the record's profile, EXIF and XMP chunks.
        const bool ok = WriteWithChunks(stream, data.bytes, data.size, options_.Params, progress);
        WebPDataClear(&data);
        return ok;
    }

private:
    TAnimationOptions options_;
    // The config built by the first Add is reused for every frame.
    WebPConfig config_;
    std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> enc_;
    // timestamp_ is the start time of the next frame in ms.
    int width_ = 0, height_ = 0, timestamp_ = 0;
};

} // namespace

std::unique_ptr<TAnimationReader> OpenWebpAnimation(std::vector<uint8_t> bytes, ProgressRecord& progress)
{
    return OpenReader<WebpReader>(std::move(bytes), progress);
}

// Returns 0 when the container cannot be opened, otherwise at least 1.
int32_t CountWebpFrames(const std::vector<uint8_t>& bytes)
{
    bool aborting = false;
    ProgressRecord quiet;
    quiet.Aborting = &aborting; // the count is all that is wanted
    DemuxPtr demux = OpenContainer(bytes, quiet);
    return demux ? std::max<int32_t>(1, int32_t(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT))) : 0;
}

std::unique_ptr<TAnimationWriter> CreateWebpAnimationWriter(const TAnimationOptions& options)
{
    return std::make_unique<WebpWriter>(options);
}

} // namespace vt
