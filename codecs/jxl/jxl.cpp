/*
 * Reads and writes JPEG XL with libjxl: still pictures, the first frame of an animation, and whole
 * animations through the animation reader and writer. JxlDecoding drives the decoder's event loop
 * over bytes held in memory. Open must come first; it runs up to the first frame and fills the
 * parameters, the colour plan and any EXIF or XMP box. Each Next then decodes one frame to 8-bit
 * samples, converting through a colour transform when libjxl returns another colour space.
 * JxlEncoding starts the encoder on its first Add, which fixes the size and alpha for all frames,
 * and Finish writes the coded bytes to the stream.
 */
#include "jxl.h"

#include "imageio/colour.h"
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

// Bytes read for JxlSignatureCheck; a shorter file is checked with what it has.
constexpr size_t kSignatureProbe = 16;
// First size of a metadata box buffer, which doubles each time the box needs more room.
constexpr size_t kBoxChunk = 65536;
// EXIF boxes larger than this are not kept (a TIFF block holds at most
// 64 KB in JPEG; this leaves room for maker notes).
constexpr size_t kMaxExifBox = size_t(16) << 20;
// Size of each chunk the encoder fills before it is written to the stream.
constexpr size_t kOutputChunk = 1 << 16;
// Upper clamp on the lossy distance passed to libjxl.
constexpr float kMaxDistance = 25.0f;

// unique_ptr deleters, so every way out of a function destroys the decoder or encoder.
struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderDeleter {
    void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};

// Collects the contents of an "Exif" or "xml " (XMP) box while the
// decoder fills it.
struct MetadataBox {
    // |active| is true while the decoder owns the box buffer; |xmp| picks where Finish puts the
    // data.
    bool active = false, xmp = false;
    std::vector<uint8_t> data;

    // Gives the decoder a first 64 KB buffer for the box just met.
    bool Start(JxlDecoder* dec, bool isXmp)
    {
        active = true;
        xmp = isXmp;
        data.resize(kBoxChunk);
        return JxlDecoderSetBoxBuffer(dec, data.data(), data.size()) == JXL_DEC_SUCCESS;
    }
    // Called when the box outgrows its buffer. The decoder returns the unused tail, the buffer
    // doubles, and the decoder continues right after the bytes already filled. From 64 KB, eight
    // doublings reach 16 MB; a box needing more than that is dropped, and true is returned so
    // decoding goes on without it.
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
    // Trims the buffer to the bytes written (its size less the released unused part) and gives XMP
    // to XmpPacket and EXIF to KeepExif. With no box open it does nothing, so Run may call it
    // after every event.
    void Finish(JxlDecoder* dec, TImageParams& params)
    {
        if (!active)
            return;
        active = false;
        data.resize(data.size() - JxlDecoderReleaseBoxBuffer(dec));
        if (xmp)
            params.XmpPacket = std::move(data);
        else
            KeepExif(data.data(), data.size(), params);
        data.clear();
    }
};

// sRGB means a D65 white point and the sRGB transfer curve, plus sRGB primaries for colour; grey
// needs no primaries.
bool IsSrgbEncoding(const JxlColorEncoding& e)
{
    return e.white_point == JXL_WHITE_POINT_D65 && e.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
           (e.color_space == JXL_COLOR_SPACE_GRAY ||
            (e.color_space == JXL_COLOR_SPACE_RGB && e.primaries == JXL_PRIMARIES_SRGB));
}

// Compares two encodings field by field. Custom white point values, gamma and custom primaries are
// compared only when they are in use, and grey ignores primaries.
bool SameEncoding(const JxlColorEncoding& a, const JxlColorEncoding& b)
{
    if (a.color_space != b.color_space || a.white_point != b.white_point || a.transfer_function != b.transfer_function)
        return false;
    if (a.white_point == JXL_WHITE_POINT_CUSTOM &&
        (a.white_point_xy[0] != b.white_point_xy[0] || a.white_point_xy[1] != b.white_point_xy[1]))
        return false;
    if (a.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && a.gamma != b.gamma)
        return false;
    if (a.color_space == JXL_COLOR_SPACE_GRAY)
        return true;
    if (a.primaries != b.primaries)
        return false;
    // Custom primaries compare their xy pairs bit for bit.
    return a.primaries != JXL_PRIMARIES_CUSTOM ||
           (std::memcmp(a.primaries_red_xy, b.primaries_red_xy, sizeof a.primaries_red_xy) == 0 &&
            std::memcmp(a.primaries_green_xy, b.primaries_green_xy, sizeof a.primaries_green_xy) == 0 &&
            std::memcmp(a.primaries_blue_xy, b.primaries_blue_xy, sizeof a.primaries_blue_xy) == 0);
}

// The ICC profile libjxl gives for |target|, or empty when it has none or the call fails.
std::vector<uint8_t> IccOf(JxlDecoder* dec, JxlColorProfileTarget target)
{
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, target, &size) != JXL_DEC_SUCCESS || !size)
        return {};
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, target, icc.data(), size) != JXL_DEC_SUCCESS)
        return {};
    return icc;
}

// The colour of a picture: the profile it is kept with (none for sRGB) and,
// when the decoder returns samples in another space (lossy pictures of an
// ICC profile come back in linear sRGB), that space's profile for the way
// back.
struct ColourPlan {
    // Stored in params.IccProfile; empty when the original is sRGB.
    std::vector<uint8_t> original;
    // Profile of the samples the decoder returns; filled only when the two encodings do not
    // compare equal.
    std::vector<uint8_t> data;
    // True when samples must go from |data| back to the original space, or to sRGB, before use.
    bool convert = false;
};

// A colour space the code stream describes by its fields gets the profile
// libjxl makes from them (Display P3, BT.709, a plain gamma); sRGB gets none.
bool PlanColour(JxlDecoder* dec, ColourPlan& plan)
{
    JxlColorEncoding original, data;
    // A failure of either call leaves that side without an encoded form, and the ICC byte
    // comparison below decides instead.
    const bool encoded = JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                            &original) == JXL_DEC_SUCCESS;
    const bool dataEncoded =
        JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) == JXL_DEC_SUCCESS;
    const std::vector<uint8_t> originalIcc = IccOf(dec, JXL_COLOR_PROFILE_TARGET_ORIGINAL);
    // The original's ICC bytes are kept unless it is encoded and sRGB.
    plan.original = encoded && IsSrgbEncoding(original) ? std::vector<uint8_t>{} : originalIcc;
    // Stored and returned samples share one encoding, so nothing needs converting.
    if (encoded && dataEncoded && SameEncoding(original, data))
        return true;
    plan.data = IccOf(dec, JXL_COLOR_PROFILE_TARGET_DATA);
    if (plan.data.empty())
        return false;
    // With no encoded original, identical ICC bytes on both sides also mean no conversion.
    if (!encoded && plan.data == originalIcc)
        return true;
    // Every remaining case converts, for example an ICC-profiled lossy picture whose data profile
    // is not its own.
    plan.convert = true;
    return true;
}

} // namespace

// Peeks at up to 16 bytes and seeks back, leaving the stream where it was. True for a bare code
// stream or the container format.
bool IsJxl(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t head[kSignatureProbe];
    const size_t got = stream.Read(head, sizeof head);
    stream.Seek(start);
    const JxlSignature sig = JxlSignatureCheck(head, got);
    return sig == JXL_SIG_CODESTREAM || sig == JXL_SIG_CONTAINER;
}

namespace {

// One decoding of a file, frame by frame. libjxl composes the frames of an
// animation itself: each frame it gives is the whole canvas as shown.
class JxlDecoding {
public:
    // Reads up to the first frame's pixels (in a preview up to the end):
    // the header into |params|, the boxes met on the way.
    bool Open(const std::vector<uint8_t>& data, bool frames, TImageParams& params, ProgressRecord& progress)
    {
        frames_ = frames;
        dec_.reset(JxlDecoderCreate(nullptr));
        // Frame and pixel events are subscribed only when frames will be decoded; a preview asks
        // for the header, colour and boxes alone.
        int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX;
        if (frames)
            events |= JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE;
        // Premultiplied alpha comes back straight, as every other reader gives it.
        if (!dec_ || JxlDecoderSubscribeEvents(dec_.get(), events) != JXL_DEC_SUCCESS ||
            JxlDecoderSetDecompressBoxes(dec_.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
            JxlDecoderSetUnpremultiplyAlpha(dec_.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
            JxlDecoderSetInput(dec_.get(), data.data(), data.size()) != JXL_DEC_SUCCESS) {
            progress.Fail("the JPEG XL decoder could not be set up");
            return false;
        }
        // All bytes are given at once, so a need for more input means the data have ended.
        JxlDecoderCloseInput(dec_.get());
        params_ = &params;
        // With no pixel buffer, Run stops at the first frame header, or at the end of the file in
        // a preview.
        const int got = Run(nullptr, progress);
        if (got < 0)
            return false;
        if (!haveInfo_) {
            progress.Fail("JPEG XL error: the file has no image");
            return false;
        }
        return true;
    }

    const JxlBasicInfo& Info() const { return info_; }
    // Interleaved samples per pixel: 1 or 3, plus 1 with alpha; known only after Open.
    int Channels() const { return int(format_.num_channels); }

    // The next frame as 8-bit samples in the picture's own colour space
    // (Channels() a pixel, top-down rows) and how long it shows, in ticks:
    // 1, or 0 after the last frame, -1 after a failure.
    int Next(std::vector<uint8_t>& pixels, uint32_t& duration, ProgressRecord& progress)
    {
        const int got = Run(&pixels, progress);
        // The duration comes from the last frame header read, in the file's ticks.
        duration = duration_;
        return got;
    }

    // Reads on to the end for the boxes behind the first frame (the EXIF
    // block may follow the code stream), decoding no further frame.
    void ReadRemainingBoxes(ProgressRecord& progress)
    {
        // |draining_| turns errors and a cut-off end into a normal stop, and the quiet record
        // keeps any failure away from |progress|. With no pixel buffer, Run returns at the next
        // frame header, so boxes behind a second frame are not reached.
        draining_ = true;
        bool aborting = false;
        ProgressRecord quiet;
        quiet.Aborting = &aborting;
        Run(nullptr, quiet);
        (void)progress;
    }

private:
    // Feeds the decoder until a frame is complete (1), the file ends (0) or
    // fails (-1); with no |pixels| it stops where a frame would begin.
    int Run(std::vector<uint8_t>* pixels, ProgressRecord& progress)
    {
        // |params_| is set by Open, so Run must not be called before it.
        TImageParams& params = *params_;
        for (;;) {
            if (progress.IsAborting())
                return -1;
            const JxlDecoderStatus status = JxlDecoderProcessInput(dec_.get());
            // Any event other than a request for more box room means the open box is complete.
            // Finishing it here, before the switch, also closes it before a following box event
            // starts the next one.
            if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT)
                exif_.Finish(dec_.get(), params);
            switch (status) {
            case JXL_DEC_ERROR:
                if (draining_)
                    return 0;
                progress.Fail("JPEG XL error: the data are damaged or not supported");
                return -1;
            case JXL_DEC_NEED_MORE_INPUT:
                // Running out of input is normal once a frame is decoded, while draining, or in a
                // preview that has its header; otherwise the file is cut short.
                if (draining_ || decoded_ > 0 || (!frames_ && haveInfo_))
                    return 0;
                progress.Fail("JPEG XL error: the file is cut short");
                return -1;
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(dec_.get(), &info_) != JXL_DEC_SUCCESS) {
                    progress.Fail("JPEG XL error: the image header cannot be read");
                    return -1;
                }
                // The sizes are those before the orientation is applied.
                if (!progress.AllowSize(info_.xsize, info_.ysize))
                    return -1;
                // Orientations from TRANSPOSE on swap the axes, so a stored 40 x 20 with
                // orientation 6 is reported as 20 x 40, the size of the turned pixels libjxl
                // returns.
                const bool turned = info_.orientation >= JXL_ORIENT_TRANSPOSE;
                const bool gray = info_.num_color_channels == 1;
                params.Width = int32_t(turned ? info_.ysize : info_.xsize);
                params.Height = int32_t(turned ? info_.xsize : info_.ysize);
                // Samples are always asked for as 8 bits; alpha is not counted in SamplesPerPixel.
                params.BitsPerSample = 8;
                params.SamplesPerPixel = gray ? 1 : 3;
                params.DpiX = params.DpiY = ScreenDpi();
                params.ColorMap.clear();
                params.ColorMapCount = 0;
                // Channels of the interleaved output: 1 for grey or 3 for colour, plus 1 for
                // alpha. Grey with alpha gives 2.
                format_.num_channels = (gray ? 1 : 3) + (info_.alpha_bits > 0 ? 1 : 0);
                haveInfo_ = true;
                break;
            }
            case JXL_DEC_COLOR_ENCODING:
                if (!PlanColour(dec_.get(), colour_)) {
                    progress.Fail("JPEG XL error: the colour space of the samples cannot be had");
                    return -1;
                }
                params.IccProfile = colour_.original;
                break;
            case JXL_DEC_BOX: {
                JxlBoxType type;
                // With decompression on, a compressed box reports its inner type; boxes other than
                // "Exif" and "xml " are passed over.
                if (JxlDecoderGetBoxType(dec_.get(), type, JXL_TRUE) == JXL_DEC_SUCCESS) {
                    const bool exif = std::memcmp(type, "Exif", 4) == 0, xmp = std::memcmp(type, "xml ", 4) == 0;
                    if ((exif || xmp) && !exif_.Start(dec_.get(), xmp)) {
                        progress.Fail("JPEG XL error: the metadata box cannot be read");
                        return -1;
                    }
                }
                break;
            }
            case JXL_DEC_BOX_NEED_MORE_OUTPUT:
                // Grow also returns true after dropping a box too large to keep.
                if (!exif_.Grow(dec_.get())) {
                    progress.Fail("JPEG XL error: the metadata box cannot be read");
                    return -1;
                }
                break;
            case JXL_DEC_FRAME: {
                JxlFrameHeader header;
                // The duration is read at every frame header, including one where Run stops
                // without decoding.
                duration_ = JxlDecoderGetFrameHeader(dec_.get(), &header) == JXL_DEC_SUCCESS ? header.duration : 0;
                // Without a buffer (in Open or while draining), the frame header is where Run
                // stops.
                if (!pixels)
                    return 0;
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                if (!pixels)
                    return 0;
                if (!SetBuffer(*pixels, progress))
                    return -1;
                break;
            case JXL_DEC_FULL_IMAGE:
                ++decoded_;
                // Float samples were decoded into |samples_|; they are converted into |pixels|,
                // and assigning {} frees their memory.
                if (back_) {
                    back_->Convert(samples_.data(), pixels->data(), size_t(params.Width) * size_t(params.Height));
                    samples_ = {};
                }
                return 1;
            case JXL_DEC_SUCCESS:
                // A full read that ends with no frame decoded is a failure.
                if (frames_ && decoded_ == 0 && !draining_) {
                    progress.Fail("JPEG XL error: the file has no frame");
                    return -1;
                }
                return 0;
            default:
                break;
            }
        }
    }

    // Sets the output for the next frame: 8-bit samples straight into |pixels|, or float samples
    // into |samples_| when a colour conversion follows. The transform is made on the first frame
    // and reused after.
    bool SetBuffer(std::vector<uint8_t>& pixels, ProgressRecord& progress)
    {
        const TImageParams& params = *params_;
        // 1 or 2 channels mean grey; 2 or 4 channels carry alpha.
        const bool gray = format_.num_channels <= 2, alpha = format_.num_channels % 2 == 0;
        if (colour_.convert && !back_) {
            // Samples outside the 8-bit range of the working space are
            // kept in float until they are back in the picture's space.
            const std::vector<uint8_t>& to = colour_.original.empty() ? SrgbProfile() : colour_.original;
            back_ = TColourTransform::FloatTo8(colour_.data, to, gray, alpha);
            if (!back_) {
                progress.Fail("JPEG XL error: the picture's colour profile cannot be applied");
                return false;
            }
        }
        const size_t count = size_t(params.Width) * size_t(params.Height);
        JxlPixelFormat wanted = format_;
        wanted.data_type = back_ ? JXL_TYPE_FLOAT : JXL_TYPE_UINT8;
        const size_t sampleSize = back_ ? sizeof(float) : 1;
        size_t size = 0;
        // The size libjxl asks for must equal width x height x channels x sample size; 20 x 40
        // RGBA in float needs 20 x 40 x 4 x 4 = 12800 bytes. Any other size fails before a buffer
        // is given.
        if (JxlDecoderImageOutBufferSize(dec_.get(), &wanted, &size) != JXL_DEC_SUCCESS ||
            size != count * format_.num_channels * sampleSize) {
            progress.Fail("JPEG XL error: the image buffer cannot be set up");
            return false;
        }
        void* out = nullptr;
        try {
            // Running out of memory for a huge picture is caught and reported instead of thrown.
            pixels.resize(count * format_.num_channels);
            if (back_)
                samples_.resize(count * format_.num_channels);
            out = back_ ? static_cast<void*>(samples_.data()) : pixels.data();
        } catch (const std::bad_alloc&) {
            progress.Fail("out of memory for the image");
            return false;
        }
        if (JxlDecoderSetImageOutBuffer(dec_.get(), &wanted, out, size) != JXL_DEC_SUCCESS) {
            progress.Fail("JPEG XL error: the image buffer cannot be set up");
            return false;
        }
        return true;
    }

    std::unique_ptr<JxlDecoder, DecoderDeleter> dec_;
    // Points at the caller's parameters from Open on, so they must outlive the decoding.
    TImageParams* params_ = nullptr;
    // |frames_|: pixels are decoded. |haveInfo_|: the basic info has been read. |draining_|:
    // ReadRemainingBoxes is running.
    bool frames_ = false, haveInfo_ = false, draining_ = false;
    // Frames fully decoded so far; after the first, running out of input counts as the end.
    int decoded_ = 0;
    uint32_t duration_ = 0;
    JxlBasicInfo info_{};
    // The channel count is replaced when the basic info arrives.
    JxlPixelFormat format_{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    ColourPlan colour_;
    // Transform from |colour_.data| back to the picture's space, made when first needed.
    std::unique_ptr<TColourTransform> back_;
    // Float samples of the frame being decoded, used only while |back_| is set.
    std::vector<float> samples_;
    MetadataBox exif_;
};

} // namespace

void ReadJxl(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
             ProgressRecord& progress)
{
    std::vector<uint8_t> data;
    // The whole stream is read into memory, since the decoder is given all its input at once.
    if (!ReadRest(stream, data, progress))
        return;
    JxlDecoding decoding;
    // A preview decodes no frame; Open then runs through the file for the header, colour and
    // boxes.
    if (!decoding.Open(data, !preview, params, progress))
        return;
    // The decoder has applied the code stream's orientation; the EXIF value
    // only repeats it.
    if (preview) {
        MarkExifUpright(params);
        return;
    }
    std::vector<uint8_t> pixels;
    uint32_t duration = 0;
    // Anything but a complete frame fails; a failure already reported is left as it is.
    if (decoding.Next(pixels, duration, progress) != 1) {
        if (!progress.IsAborting())
            progress.Fail("JPEG XL error: the file has no frame");
        return;
    }
    // Only the first frame of an animation is read here.
    decoding.ReadRemainingBoxes(progress);
    MarkExifUpright(params);
    // Rows are Width x Channels bytes, top-down.
    FromInterleaved(pixels.data(), size_t(params.Width) * decoding.Channels(), params.Width, params.Height,
                    decoding.Channels(), bitmap, mask, progress);
}

namespace {

// One encoding: a still picture or the frames of an animation, one at a
// time; libjxl keeps the coded frames until the end.
class JxlEncoding {
public:
    // |params| is copied, so the caller's may change after construction; |loops| only matters for
    // an animation.
    JxlEncoding(const TImageParams& params, bool animated, int32_t loops)
        : params_(params), animated_(animated), loops_(loops)
    {
    }

    // Adds one frame. The first fixes the size and whether the file has alpha, and starts the
    // encoder; every later frame must have the same size.
    bool Add(const TImageBitmap& bitmap, const TImageMask* mask, int32_t delayMs, ProgressRecord& progress)
    {
        TInterleaved pixels;
        if (!ToInterleaved(bitmap, mask, pixels, progress))
            return false;
        if (!enc_) {
            alpha_ = pixels.channels == 4;
            width_ = pixels.width, height_ = pixels.height;
            if (!Begin(progress))
                return false;
        } else if (pixels.width != width_ || pixels.height != height_) {
            progress.Fail("the frames of an animation differ in size");
            return false;
        }
        // Every frame has the planes of the first: alpha on all once the
        // first has it, none when it had none.
        if (alpha_ != (pixels.channels == 4)) {
            // A frame without alpha in a file with alpha gets a fully opaque mask. A frame with
            // alpha in a file without it is interleaved again with no mask.
            TImageMask opaque;
            opaque.Allocate(width_, height_, 255);
            TInterleaved again;
            if (alpha_ ? !ToInterleaved(bitmap, &opaque, again, progress) : !ToInterleaved(bitmap, nullptr, again, progress))
                return false;
            if (!alpha_ && again.channels == 4) {
                // Drop the alpha of a later frame: the file has none.
                std::vector<uint8_t> rgb;
                rgb.reserve(again.pixels.size() / 4 * 3);
                // Keeps the first 3 of every 4 bytes: r g b a r g b a becomes r g b r g b.
                for (size_t i = 0; i < again.pixels.size(); i += 4)
                    rgb.insert(rgb.end(), again.pixels.begin() + std::ptrdiff_t(i), again.pixels.begin() + std::ptrdiff_t(i + 3));
                again.pixels = std::move(rgb);
                again.channels = 3;
            }
            pixels = std::move(again);
        }
        // Durations are set only for an animation; a still picture has none.
        if (animated_) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = uint32_t(std::max(delayMs, 0)); // ticks are milliseconds
            if (JxlEncoderSetFrameHeader(settings_, &header) != JXL_ENC_SUCCESS) {
                progress.Fail("JPEG XL error: the frame header is refused");
                return false;
            }
        }
        // Native-endian 8-bit samples with this frame's channel count.
        const JxlPixelFormat format{uint32_t(pixels.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlEncoderAddImageFrame(settings_, &format, pixels.pixels.data(), pixels.pixels.size()) != JXL_ENC_SUCCESS) {
            progress.Fail("JPEG XL error: the picture cannot be encoded");
            return false;
        }
        return true;
    }

    // Closes the input and pulls coded bytes 64 KB at a time into the stream until the encoder
    // reports success. It needs an Add that has started the encoder.
    bool Finish(TStream& stream, ProgressRecord& progress)
    {
        if (!enc_) {
            progress.Fail("there is no image to save");
            return false;
        }
        JxlEncoderCloseInput(enc_.get());
        std::vector<uint8_t> out(kOutputChunk);
        for (;;) {
            uint8_t* next = out.data();
            size_t avail = out.size();
            const JxlEncoderStatus status = JxlEncoderProcessOutput(enc_.get(), &next, &avail);
            const size_t produced = out.size() - avail;
            if (produced && !stream.WriteAll(out.data(), produced)) {
                progress.Fail("the JPEG XL file could not be written");
                return false;
            }
            if (status == JXL_ENC_SUCCESS)
                return true;
            if (status != JXL_ENC_NEED_MORE_OUTPUT) {
                progress.Fail("JPEG XL error: the picture cannot be encoded");
                return false;
            }
            // An abort between chunks returns false with no message of its own.
            if (progress.IsAborting())
                return false;
        }
    }

private:
    // Creates the encoder from the first frame's size and alpha, then sets the header, colour,
    // metadata boxes and frame options in that order, before any frame is added.
    bool Begin(ProgressRecord& progress)
    {
        enc_.reset(JxlEncoderCreate(nullptr));
        if (!enc_) {
            progress.Fail("the JPEG XL encoder could not be created");
            return false;
        }
        const TImageParams& params = params_;
        // A distance of 0 or less also means lossless.
        const bool lossless = params.JxlLossless || params.JxlDistance <= 0;
        JxlBasicInfo info;
        JxlEncoderInitBasicInfo(&info);
        info.xsize = uint32_t(width_);
        info.ysize = uint32_t(height_);
        info.bits_per_sample = 8;
        // The header always gives three colour channels; alpha, when present, is one extra 8-bit
        // channel.
        info.num_color_channels = 3;
        info.alpha_bits = alpha_ ? 8 : 0;
        info.num_extra_channels = alpha_ ? 1 : 0;
        // Lossless coding keeps the samples in their own colour space; lossy
        // coding works in the format's perceptual one.
        info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
        if (animated_) {
            info.have_animation = JXL_TRUE;
            // 1000 ticks a second makes a tick one millisecond, the unit of frame delays; a
            // negative loop count becomes 0.
            info.animation.tps_numerator = 1000;
            info.animation.tps_denominator = 1;
            info.animation.num_loops = uint32_t(std::max(loops_, 0));
        }
        bool ok = JxlEncoderSetBasicInfo(enc_.get(), &info) == JXL_ENC_SUCCESS;
        // Only an RGB ICC profile is written; any other profile, or none, is replaced by the sRGB
        // encoding.
        if (ok && CheckIccProfile(params.IccProfile) == TProfileSpace::Rgb) {
            ok = JxlEncoderSetICCProfile(enc_.get(), params.IccProfile.data(), params.IccProfile.size()) ==
                 JXL_ENC_SUCCESS;
        } else if (ok) {
            JxlColorEncoding srgb;
            JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
            ok = JxlEncoderSetColorEncoding(enc_.get(), &srgb) == JXL_ENC_SUCCESS;
        }
        if (!ok) {
            progress.Fail("JPEG XL error: the picture's header or colour profile is refused");
            return false;
        }
        if (!params.ExifRaw.empty() || !params.XmpPacket.empty()) {
            if (JxlEncoderUseBoxes(enc_.get()) != JXL_ENC_SUCCESS) {
                progress.Fail("JPEG XL error: the metadata boxes are refused");
                return false;
            }
            // The EXIF box holds a 4-byte offset to the TIFF header, then the block.
            std::vector<uint8_t> exif;
            if (!params.ExifRaw.empty()) {
                exif.assign(4, 0);
                exif.insert(exif.end(), params.ExifRaw.begin(), params.ExifRaw.end());
            }
            // Boxes are added uncompressed (JXL_FALSE) and then closed, so no more can follow.
            if ((!exif.empty() && JxlEncoderAddBox(enc_.get(), "Exif", exif.data(), exif.size(), JXL_FALSE) !=
                                      JXL_ENC_SUCCESS) ||
                (!params.XmpPacket.empty() && JxlEncoderAddBox(enc_.get(), "xml ", params.XmpPacket.data(),
                                                               params.XmpPacket.size(), JXL_FALSE) != JXL_ENC_SUCCESS)) {
                progress.Fail("JPEG XL error: the metadata boxes are refused");
                return false;
            }
            JxlEncoderCloseBoxes(enc_.get());
        }
        // Settings for every frame. Effort is clamped to 1 ... 9 and the lossy distance to 0.01
        // ... 25, so a distance of 40 is coded as 25 and 0.005 as 0.01.
        settings_ = JxlEncoderFrameSettingsCreate(enc_.get(), nullptr);
        if (!settings_ ||
            JxlEncoderFrameSettingsSetOption(settings_, JXL_ENC_FRAME_SETTING_EFFORT, std::clamp(params.JxlEffort, 1, 9)) !=
                JXL_ENC_SUCCESS ||
            (lossless ? JxlEncoderSetFrameLossless(settings_, JXL_TRUE)
                      : JxlEncoderSetFrameDistance(settings_, std::clamp(float(params.JxlDistance), 0.01f, kMaxDistance))) !=
                JXL_ENC_SUCCESS) {
            progress.Fail("JPEG XL error: the options are refused");
            return false;
        }
        return true;
    }

    TImageParams params_;
    bool animated_ = false;
    int32_t loops_ = 0;
    std::unique_ptr<JxlEncoder, EncoderDeleter> enc_;
    // Created from |enc_| and owned by it.
    JxlEncoderFrameSettings* settings_ = nullptr;
    // Whether the file has an alpha channel, fixed by the first frame.
    bool alpha_ = false;
    int32_t width_ = 0, height_ = 0;
};

// Animation reader: Open decodes the header up to the first frame, and each Next then decodes one
// frame into an Rgb24 bitmap and a mask.
class JxlReader : public TAnimationReader {
public:
    bool Open(std::vector<uint8_t> bytes, ProgressRecord& progress)
    {
        // The bytes are moved into a member before the decoder sees them, so they stay valid for
        // every later Next.
        data_ = std::move(bytes);
        if (!decoding_.Open(data_, true, params_, progress))
            return false;
        MarkExifUpright(params_);
        const JxlBasicInfo& info = decoding_.Info();
        width_ = params_.Width, height_ = params_.Height;
        // A separate pass over the frame headers counts the frames.
        frames_ = CountJxlFrames(data_);
        if (info.have_animation) {
            // The loop count is clamped to what an int32_t holds.
            loops_ = int32_t(std::min<uint32_t>(info.animation.num_loops, INT32_MAX));
            // Milliseconds per tick come from the tick rate; 100 ticks a second gives 10. A still
            // picture or a rate of 0 leaves 0, so every delay is 0.
            if (info.animation.tps_numerator > 0)
                msPerTick_ = 1000.0 * info.animation.tps_denominator / info.animation.tps_numerator;
        }
        return true;
    }

    bool Next(TAnimationFrame& frame, ProgressRecord& progress) override
    {
        uint32_t ticks = 0;
        if (decoding_.Next(pixels_, ticks, progress) != 1)
            return false;
        ProgressRecord quiet = QuietProgress(progress);
        frame.Mask.Clear();
        if (!FromInterleaved(pixels_.data(), size_t(width_) * decoding_.Channels(), width_, height_,
                             decoding_.Channels(), frame.Bitmap, frame.Mask, quiet))
            return false;
        if (frame.Bitmap.PixelFormat() != TPixelFormat::Rgb24)
            frame.Bitmap.ConvertToRgb24();
        ClearMaskIfOpaque(frame.Mask);
        // Ticks become milliseconds rounded to nearest and capped at one hour. At 30 ticks a
        // second, 3 ticks are 99.99 + 0.5, stored as 100.
        frame.DelayMs = int32_t(std::min(ticks * msPerTick_ + 0.5, 3600000.0));
        return true;
    }

private:
    std::vector<uint8_t> data_;
    JxlDecoding decoding_;
    std::vector<uint8_t> pixels_;
    double msPerTick_ = 0;
};

// Passes every frame to one JxlEncoding set up as an animation with the options' loop count.
class JxlAnimationWriter : public TAnimationWriter {
public:
    explicit JxlAnimationWriter(const TAnimationOptions& options) : encoding_(options.Params, true, options.LoopCount) {}
    bool Add(const TImageBitmap& bitmap, const TImageMask* mask, int32_t delayMs, ProgressRecord& progress) override
    {
        return encoding_.Add(bitmap, mask, delayMs, progress);
    }
    bool Finish(TStream& stream, ProgressRecord& progress) override { return encoding_.Finish(stream, progress); }

private:
    JxlEncoding encoding_;
};

} // namespace

// A still picture is one frame with no delay; Finish runs only when that frame was accepted.
void WriteJxl(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
              ProgressRecord& progress)
{
    JxlEncoding encoding(params, false, 0);
    if (encoding.Add(bitmap, mask, 0, progress))
        encoding.Finish(stream, progress);
}

std::unique_ptr<TAnimationReader> OpenJxlAnimation(std::vector<uint8_t> bytes, ProgressRecord& progress)
{
    return OpenReader<JxlReader>(std::move(bytes), progress);
}

// Counts frames by their headers alone. Any status other than a frame header ends the count: a
// full run, or at least one frame, gives the count, so a file cut after two frames gives 2. An
// error before any frame gives 0.
int32_t CountJxlFrames(const std::vector<uint8_t>& bytes)
{
    // Frame headers only: libjxl skips the pixels of frames nobody asked for.
    std::unique_ptr<JxlDecoder, DecoderDeleter> dec(JxlDecoderCreate(nullptr));
    if (!dec || JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return 0;
    JxlDecoderCloseInput(dec.get());
    int32_t frames = 0;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        if (status == JXL_DEC_FRAME)
            ++frames;
        else
            return status == JXL_DEC_SUCCESS || frames > 0 ? frames : 0;
    }
}

std::unique_ptr<TAnimationWriter> CreateJxlAnimationWriter(const TAnimationOptions& options)
{
    return std::make_unique<JxlAnimationWriter>(options);
}

} // namespace vt
