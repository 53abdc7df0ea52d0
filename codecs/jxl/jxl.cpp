#include "jxl.h"

#include "imageio/interleaved.h"

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vt {

namespace {

constexpr size_t kSignatureProbe = 16;
constexpr size_t kBoxChunk = 65536;
// EXIF boxes larger than this are not kept (a TIFF block holds at most
// 64 KB in JPEG; this leaves room for maker notes).
constexpr size_t kMaxExifBox = size_t(16) << 20;
constexpr size_t kOutputChunk = 1 << 16;
constexpr float kMaxDistance = 25.0f;

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderDeleter {
    void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};

// Collects the contents of the "Exif" box while the decoder fills it.
struct ExifBox {
    bool active = false;
    std::vector<uint8_t> data;

    bool Start(JxlDecoder* dec)
    {
        active = true;
        data.resize(kBoxChunk);
        return JxlDecoderSetBoxBuffer(dec, data.data(), data.size()) == JXL_DEC_SUCCESS;
    }
    bool Grow(JxlDecoder* dec)
    {
        const size_t left = JxlDecoderReleaseBoxBuffer(dec);
        const size_t used = data.size() - left;
        if (data.size() >= kMaxExifBox) {
            active = false;
            data.clear();
            return true;
        }
        data.resize(data.size() * 2);
        return JxlDecoderSetBoxBuffer(dec, data.data() + used, data.size() - used) == JXL_DEC_SUCCESS;
    }
    void Finish(JxlDecoder* dec, TImageParams& params)
    {
        if (!active)
            return;
        active = false;
        data.resize(data.size() - JxlDecoderReleaseBoxBuffer(dec));
        KeepExif(data.data(), data.size(), params);
    }
};

// An ICC profile the file itself carries: a colour space the code stream
// describes by its fields (sRGB, say) gives none.
void ReadProfile(JxlDecoder* dec, TImageParams& params)
{
    JxlColorEncoding encoded;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoded) ==
        JXL_DEC_SUCCESS)
        return;
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) != JXL_DEC_SUCCESS || !size)
        return;
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, icc.data(), size) ==
        JXL_DEC_SUCCESS)
        params.IccProfile = std::move(icc);
}

} // namespace

bool IsJxl(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t head[kSignatureProbe];
    const size_t got = stream.Read(head, sizeof head);
    stream.Seek(start);
    const JxlSignature sig = JxlSignatureCheck(head, got);
    return sig == JXL_SIG_CODESTREAM || sig == JXL_SIG_CONTAINER;
}

void ReadJxl(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
             ProgressRecord& progress)
{
    std::vector<uint8_t> data;
    if (!ReadRest(stream, data, progress))
        return;
    std::unique_ptr<JxlDecoder, DecoderDeleter> dec(JxlDecoderCreate(nullptr));
    int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX;
    if (!preview)
        events |= JXL_DEC_FULL_IMAGE;
    if (!dec || JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), data.data(), data.size()) != JXL_DEC_SUCCESS) {
        progress.Fail("the JPEG XL decoder could not be set up");
        return;
    }
    JxlDecoderCloseInput(dec.get());
    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<uint8_t> pixels;
    ExifBox exif;
    bool haveInfo = false, haveImage = false;
    // Stores the first frame: the decoder has applied the code stream's
    // orientation, and the EXIF value only repeats it.
    const auto finish = [&] {
        MarkExifUpright(params);
        if (!preview)
            FromInterleaved(pixels.data(), size_t(params.Width) * format.num_channels, params.Width, params.Height,
                            int(format.num_channels), bitmap, mask, progress);
    };
    for (;;) {
        if (progress.IsAborting())
            return;
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT)
            exif.Finish(dec.get(), params);
        switch (status) {
        case JXL_DEC_ERROR:
            progress.Fail("JPEG XL error: the data are damaged or not supported");
            return;
        case JXL_DEC_NEED_MORE_INPUT:
            if (haveImage || (preview && haveInfo)) {
                finish();
                return;
            }
            progress.Fail("JPEG XL error: the file is cut short");
            return;
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
                progress.Fail("JPEG XL error: the image header cannot be read");
                return;
            }
            // The sizes are those before the orientation is applied.
            if (!progress.AllowSize(info.xsize, info.ysize))
                return;
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            params.Width = int32_t(turned ? info.ysize : info.xsize);
            params.Height = int32_t(turned ? info.xsize : info.ysize);
            params.BitsPerSample = 8;
            params.SamplesPerPixel = 3;
            params.DpiX = params.DpiY = ScreenDpi();
            params.ColorMap.clear();
            params.ColorMapCount = 0;
            format.num_channels = info.alpha_bits > 0 ? 4 : 3;
            haveInfo = true;
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            ReadProfile(dec.get(), params);
            break;
        case JXL_DEC_BOX: {
            JxlBoxType type;
            if (JxlDecoderGetBoxType(dec.get(), type, JXL_TRUE) == JXL_DEC_SUCCESS && std::memcmp(type, "Exif", 4) == 0 &&
                !exif.Start(dec.get())) {
                progress.Fail("JPEG XL error: the EXIF box cannot be read");
                return;
            }
            break;
        }
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            if (!exif.Grow(dec.get())) {
                progress.Fail("JPEG XL error: the EXIF box cannot be read");
                return;
            }
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            // Only the first frame of an animation is read.
            if (haveImage) {
                finish();
                return;
            }
            size_t size = 0;
            if (JxlDecoderImageOutBufferSize(dec.get(), &format, &size) != JXL_DEC_SUCCESS ||
                size != size_t(params.Width) * size_t(params.Height) * format.num_channels) {
                progress.Fail("JPEG XL error: the image buffer cannot be set up");
                return;
            }
            try {
                pixels.resize(size);
            } catch (const std::bad_alloc&) {
                progress.Fail("out of memory for the image");
                return;
            }
            if (JxlDecoderSetImageOutBuffer(dec.get(), &format, pixels.data(), pixels.size()) != JXL_DEC_SUCCESS) {
                progress.Fail("JPEG XL error: the image buffer cannot be set up");
                return;
            }
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The boxes after the first frame may still hold the EXIF block.
            haveImage = true;
            break;
        case JXL_DEC_SUCCESS:
            if (!haveInfo) {
                progress.Fail("JPEG XL error: the file has no image");
                return;
            }
            if (!preview && !haveImage) {
                progress.Fail("JPEG XL error: the file has no frame");
                return;
            }
            finish();
            return;
        default:
            break;
        }
    }
}

void WriteJxl(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
              ProgressRecord& progress)
{
    TInterleaved pixels;
    if (!ToInterleaved(bitmap, mask, pixels, progress))
        return;
    std::unique_ptr<JxlEncoder, EncoderDeleter> enc(JxlEncoderCreate(nullptr));
    if (!enc) {
        progress.Fail("the JPEG XL encoder could not be created");
        return;
    }
    const bool lossless = params.JxlLossless || params.JxlDistance <= 0;
    const bool alpha = pixels.channels == 4;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(pixels.width);
    info.ysize = uint32_t(pixels.height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.alpha_bits = alpha ? 8 : 0;
    info.num_extra_channels = alpha ? 1 : 0;
    // Lossless coding keeps the samples in their own colour space; lossy
    // coding works in the format's perceptual one.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    bool ok = JxlEncoderSetBasicInfo(enc.get(), &info) == JXL_ENC_SUCCESS;
    if (ok && !params.IccProfile.empty()) {
        ok = JxlEncoderSetICCProfile(enc.get(), params.IccProfile.data(), params.IccProfile.size()) == JXL_ENC_SUCCESS;
    } else if (ok) {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        ok = JxlEncoderSetColorEncoding(enc.get(), &srgb) == JXL_ENC_SUCCESS;
    }
    if (!ok) {
        progress.Fail("JPEG XL error: the picture's header or colour profile is refused");
        return;
    }
    if (!params.ExifRaw.empty()) {
        // The box holds a 4-byte offset to the TIFF header, then the block.
        std::vector<uint8_t> box(4, 0);
        box.insert(box.end(), params.ExifRaw.begin(), params.ExifRaw.end());
        if (JxlEncoderUseBoxes(enc.get()) != JXL_ENC_SUCCESS ||
            JxlEncoderAddBox(enc.get(), "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
            progress.Fail("JPEG XL error: the EXIF box is refused");
            return;
        }
        JxlEncoderCloseBoxes(enc.get());
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (!settings ||
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, std::clamp(params.JxlEffort, 1, 9)) !=
            JXL_ENC_SUCCESS ||
        (lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                  : JxlEncoderSetFrameDistance(settings, std::clamp(float(params.JxlDistance), 0.01f, kMaxDistance))) !=
            JXL_ENC_SUCCESS) {
        progress.Fail("JPEG XL error: the options are refused");
        return;
    }
    const JxlPixelFormat format{uint32_t(pixels.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, pixels.pixels.data(), pixels.pixels.size()) != JXL_ENC_SUCCESS) {
        progress.Fail("JPEG XL error: the picture cannot be encoded");
        return;
    }
    JxlEncoderCloseInput(enc.get());
    std::vector<uint8_t> out(kOutputChunk);
    for (;;) {
        uint8_t* next = out.data();
        size_t avail = out.size();
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &avail);
        const size_t produced = out.size() - avail;
        if (produced && !stream.WriteAll(out.data(), produced)) {
            progress.Fail("the JPEG XL file could not be written");
            return;
        }
        if (status == JXL_ENC_SUCCESS)
            return;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            progress.Fail("JPEG XL error: the picture cannot be encoded");
            return;
        }
        if (progress.IsAborting())
            return;
    }
}

} // namespace vt
