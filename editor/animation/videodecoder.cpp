/*
 * Gives random access to the frames of one video stream as 24-bit bitmaps, using FFmpeg. Open
 * picks the first video stream that is not an attached cover picture, opens its decoder and reads
 * every packet once to build a sorted table of time stamps, or plain counted positions when any
 * stamp is missing; a frame's index is its place in that table. ReadFrame either decodes onward
 * from where the decoder stands or seeks, then decodes until a frame maps to the wanted index, and
 * Convert turns it into a BGR bitmap with swscale. next_ holds the index the decoder will produce
 * next, or -1 when unknown, which forces a seek. InstallVideoReader wraps a decoder as a
 * TVideoFrameSource for the multi-image reader.
 */
#include "videodecoder.h"

#include "codecs/imageio/imageio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace vt::editor {

// The zeroed buffer keeps the result terminated even if av_strerror writes nothing.
std::string AvErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

// How far ahead of the decoder a wanted frame may lie before seeking is
// cheaper than decoding the frames in between.
constexpr int kDecodeAheadLimit = 24;

} // namespace

TVideoDecoder::~TVideoDecoder() { Close(); }

// Open calls this first and on every failure, so a failed Open leaves nothing open;
// sws_freeContext does not clear its pointer, so that is done here.
void TVideoDecoder::Close()
{
    sws_freeContext(sws_);
    sws_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&dec_);
    avformat_close_input(&fmt_);
    stream_ = -1;
    width_ = height_ = 0;
    lengthMs_ = 0;
    pts_.clear();
    counted_ = false;
    next_ = -1;
    flushed_ = false;
    path_.clear();
}

// Rounded and kept at least 1: 25 fps gives 40 ms, 29.97 fps gives 33 ms.
int TVideoDecoder::FrameMilliseconds() const
{
    return std::max(1, int(std::lround(1000.0 / frameRate_)));
}

bool TVideoDecoder::Open(const std::string& path, std::string& error, const TVideoDecoder* indexed)
{
    Close();
    // Damaged input is reported through |error|; FFmpeg's own warnings
    // would only clutter the terminal.
    av_log_set_level(AV_LOG_ERROR);
    // The message is the step, then a newline and the reason when one is known; callers show the
    // first line as the headline.
    auto fail = [&](const char* step, const std::string& why) {
        error = why.empty() ? std::string(step) : std::string(step) + "\n" + why;
        Close();
        return false;
    };
    int r = avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr);
    if (r < 0)
        return fail(videotext::kOpenFile, AvErrorText(r));
    r = avformat_find_stream_info(fmt_, nullptr);
    if (r < 0)
        return fail(videotext::kOpenFile, AvErrorText(r));
    // The first real video stream; cover pictures of audio files are not video.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
        const AVStream* st = fmt_->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream_ = int(i);
            break;
        }
    }
    if (stream_ < 0)
        return fail(videotext::kOpenStream, "The file holds no video.");
    AVStream* st = fmt_->streams[stream_];
    const AVCodecParameters* par = st->codecpar;
    width_ = par->width;
    height_ = par->height;
    // The product is taken in 64 bits, so huge dimensions cannot overflow int before the size
    // check.
    if (width_ <= 0 || height_ <= 0 || uint64_t(width_) * uint64_t(height_) > kDefaultMaxPixels)
        return fail(videotext::kStreamInfo, "The video has no usable frame size.");
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return fail(videotext::kStreamFormat, "There is no decoder for this video codec.");
    dec_ = avcodec_alloc_context3(codec);
    if (!dec_ || avcodec_parameters_to_context(dec_, par) < 0)
        return fail(videotext::kStreamFormat, {});
    dec_->thread_count = 0; // as many as the machine has
    r = avcodec_open2(dec_, codec, nullptr);
    if (r < 0)
        return fail(videotext::kStartDecompression, AvErrorText(r));
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_)
        return fail(videotext::kStartDecompression, "Out of memory.");

    // Index the frames: one timestamp per video packet; the other streams
    // are not even read. A decoder that indexed the same file already lends
    // its index, so that a file is scanned once however many read it.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (int(i) != stream_)
            fmt_->streams[i]->discard = AVDISCARD_ALL;
    // Borrowing needs the lender open on the same path with the same stream and frame size; the
    // copied table then replaces the packet scan below.
    const bool borrow = indexed && indexed->IsOpen() && indexed->path_ == path && indexed->stream_ == stream_ &&
                        indexed->width_ == width_ && indexed->height_ == height_;
    if (borrow) {
        pts_ = indexed->pts_;
        counted_ = indexed->counted_;
    }
    bool missing = false;
    // One entry per packet of the chosen stream, in file order; pts is preferred, dts used when
    // pts is absent.
    while (!borrow && av_read_frame(fmt_, packet_) >= 0) {
        if (packet_->stream_index == stream_ && !(packet_->flags & AV_PKT_FLAG_DISCARD)) {
            const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            // A single packet without any stamp switches the whole table to counted positions.
            missing = missing || ts == AV_NOPTS_VALUE;
            pts_.push_back(ts);
        }
        av_packet_unref(packet_);
    }
    if (pts_.empty())
        return fail(videotext::kStreamInfo, "The video holds no frames.");
    if (borrow) {
        // Taken as it was made.
    } else if (missing) {
        // Counted mode numbers frames 0 to n-1 in decode order, since no stamps can identify them.
        counted_ = true;
        for (size_t i = 0; i < pts_.size(); ++i)
            pts_[i] = int64_t(i);
    } else {
        // Packets come in decode order; with B-frames stamps such as 0, 3, 1, 2 become 0, 1, 2, 3,
        // so a place in the table is the display index.
        std::sort(pts_.begin(), pts_.end());
    }

    // The average rate is used when known, else the stream's base rate.
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    const double tb = av_q2d(st->time_base);
    // Stream duration is in time-base units, e.g. 75 units of 1/25 s give 3000 ms; the container's
    // duration is in AV_TIME_BASE units and is scaled the same way.
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        lengthMs_ = int64_t(std::llround(double(st->duration) * tb * 1000.0));
    else if (fmt_->duration > 0)
        lengthMs_ = fmt_->duration / (AV_TIME_BASE / 1000);
    if (rate.num > 0 && rate.den > 0)
        frameRate_ = av_q2d(rate);
    else if (lengthMs_ > 0)
        frameRate_ = double(pts_.size()) * 1000.0 / double(lengthMs_);
    // The negated test also catches NaN; rates below 1 or above 1000 fall back to 25 fps.
    if (!(frameRate_ >= 1.0) || frameRate_ > 1000.0)
        frameRate_ = 25.0;
    // With no duration known, 75 frames at 25 fps give 3000 ms.
    if (lengthMs_ <= 0)
        lengthMs_ = int64_t(std::llround(double(pts_.size()) * 1000.0 / frameRate_));
    // Positions the decoder at the start so the first ReadFrame can decode onward from frame 0.
    if (!SeekTo(0))
        return fail(videotext::kStartStream, {});
    // Set only after success, since borrowing compares it.
    path_ = path;
    return true;
}

// Counted frames have no stamps, so they and frame 0 are reached by rewinding the whole file;
// other frames seek backward from their stamp to a key frame at or before it, with a rewind as
// fallback. The decoder is flushed so no frame from before the seek comes out, and next_ is known
// (0) only after a rewind in counted mode.
bool TVideoDecoder::SeekTo(int index)
{
    int r;
    if (counted_ || index == 0)
        r = avformat_seek_file(fmt_, -1, INT64_MIN, fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time : 0, INT64_MAX, 0);
    else
        r = av_seek_frame(fmt_, stream_, pts_[size_t(index)], AVSEEK_FLAG_BACKWARD);
    if (r < 0 && index != 0)
        r = avformat_seek_file(fmt_, -1, INT64_MIN, 0, INT64_MAX, 0);
    if (r < 0)
        return false;
    avcodec_flush_buffers(dec_);
    flushed_ = false;
    next_ = counted_ ? 0 : -1;
    return true;
}

// Asks for a frame first; EAGAIN means the decoder needs input. Once end of file has been
// signalled with a null packet, any further refusal means no frames remain. Send results are
// ignored, so a damaged packet is skipped.
bool TVideoDecoder::DecodeNext()
{
    for (;;) {
        int r = avcodec_receive_frame(dec_, frame_);
        if (r == 0)
            return true;
        if (r != AVERROR(EAGAIN) || flushed_)
            return false;
        // Feed the next video packet; a packet the decoder refuses (damaged
        // data) is skipped, as players do.
        for (;;) {
            r = av_read_frame(fmt_, packet_);
            if (r < 0) {
                avcodec_send_packet(dec_, nullptr);
                flushed_ = true;
                break;
            }
            const bool mine = packet_->stream_index == stream_;
            if (mine)
                avcodec_send_packet(dec_, packet_);
            av_packet_unref(packet_);
            if (mine)
                break;
        }
    }
}

// lower_bound finds the first stamp not below pts; between two stamps the nearer wins, a tie going
// to the later one. With {0, 1000, 2000}, pts 1400 gives 1 and 2500 gives 2.
int TVideoDecoder::IndexOf(int64_t pts) const
{
    const auto it = std::lower_bound(pts_.begin(), pts_.end(), pts);
    if (it == pts_.end())
        return int(pts_.size()) - 1;
    if (it != pts_.begin() && *it != pts && pts - *(it - 1) < *it - pts)
        return int(it - pts_.begin()) - 1;
    return int(it - pts_.begin());
}

bool TVideoDecoder::ReadFrame(int index, TImageBitmap& out, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        next_ = -1;
        return false;
    };
    // Indexes count from 0; the message counts from 1.
    if (!IsOpen() || index < 0 || index >= FrameCount())
        return fail("There is no frame " + std::to_string(index + 1) + " in the video.");
    // Decoding onward is chosen only when the position is known and the target is 0 to 24 frames
    // ahead: with next_ at 10, frame 30 decodes 20 frames, while frame 40 or 5 seeks.
    const bool ahead = next_ >= 0 && index >= next_ && index - next_ <= kDecodeAheadLimit;
    if (!ahead && !SeekTo(index))
        return fail(std::string(videotext::kStartStream) + "\nThe video cannot be positioned at frame "
                    + std::to_string(index + 1) + ".");
    // A seek that lands after the wanted frame (an imprecise index) is done
    // again from the start of the file.
    bool checkLanding = !ahead;
    for (;;) {
        if (!DecodeNext())
            return fail(std::string(videotext::kStartDecompression) + "\nFrame " + std::to_string(index + 1)
                        + " cannot be decoded.");
        int got;
        // In counted mode next_ counts frames decoded since the rewind.
        if (counted_) {
            got = next_;
        } else {
            const int64_t ts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
            if (ts == AV_NOPTS_VALUE)
                return fail(std::string(videotext::kStartStream) + "\nThe frame has no time stamp.");
            got = IndexOf(ts);
        }
        // Checked only on the first frame after a seek; after the rewind the check is off, so
        // decoding goes on from the start however far the frame lies.
        if (checkLanding && got > index && index > 0) {
            checkLanding = false;
            if (!SeekTo(0))
                return fail(std::string(videotext::kStartStream) + "\nThe video cannot be positioned at frame "
                            + std::to_string(index + 1) + ".");
            continue;
        }
        checkLanding = false;
        // Records the position so the next nearby read can decode onward without seeking.
        next_ = got + 1;
        // A frame the decoder could not deliver is stood in for by the one
        // after it.
        if (got >= index)
            return Convert(out) || fail(std::string(videotext::kStartDecompression) + "\nOut of memory.");
    }
}

// The cached context is reused while the frame's size and format stay the same, and scales each
// frame to the stream's size.
bool TVideoDecoder::Convert(TImageBitmap& out)
{
    sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, AVPixelFormat(frame_->format), width_, height_,
                                AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws_)
        return false;
    // A bitmap already of the right size and format keeps its buffer, so repeated reads into it do
    // not reallocate.
    if (out.Width() != width_ || out.Height() != height_ || out.PixelFormat() != TPixelFormat::Rgb24) {
        if (!out.Allocate(width_, height_, TPixelFormat::Rgb24))
            return false;
    }
    out.RemoveAlpha();
    // The bitmap is stored bottom-up: start at the top row and step back.
    uint8_t* dst[4] = {out.ScanLine(0), nullptr, nullptr, nullptr};
    // Starting at row 0 with a negative stride makes swscale write the top row first and step
    // backward through the bottom-up storage.
    int stride[4] = {-int(out.RowBytes()), 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, stride);
    return true;
}

namespace {
class TDecoderSource : public TVideoFrameSource {
public:
    TVideoDecoder decoder;
    int FrameCount() const override { return decoder.FrameCount(); }
    int FrameMilliseconds() const override { return decoder.FrameMilliseconds(); }
    // Always 24, matching Convert's BGR24 output.
    int BitCount() const override { return 24; }
    bool ReadFrame(int index, TImageBitmap& bitmap) override { return decoder.ReadFrame(index, bitmap); }
};
} // namespace

void InstallVideoReader()
{
    // A file that fails to open yields nullptr, and the error text is dropped.
    SetVideoOpener([](const std::string& fileName) -> std::unique_ptr<TVideoFrameSource> {
        auto source = std::make_unique<TDecoderSource>();
        std::string error;
        if (!source->decoder.Open(fileName, error))
            return nullptr;
        return source;
    });
}

} // namespace vt::editor
