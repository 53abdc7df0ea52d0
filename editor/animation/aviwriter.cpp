/*
 * Writes equal-sized Rgb24 bitmaps as an AVI of Motion JPEG video with a fixed frame time, one
 * time-base tick per frame. Output goes to a temporary file beside the target, which is renamed
 * into place only after the trailer is written. Every failure sets the error text, closes the file
 * and removes the temporary file. TAviExport holds the FFmpeg objects for the whole call and frees
 * them when it goes out of scope. Its Encode sends frames and drains packets into the muxer.
 */
#include "aviwriter.h"

#include "videodecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <numeric>

namespace vt::editor {

namespace {

// Owns everything one export opens and frees it on every path out.
struct TAviExport {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    bool fileOpen = false;
    // The file handle is closed only when avio_open succeeded; the other objects accept null.
    ~TAviExport()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
        if (fmt && fileOpen)
            avio_closep(&fmt->pb);
        avformat_free_context(fmt);
    }
    // Sends |f| (null: the end) to the encoder and writes what comes out.
    int Encode(AVStream* stream, AVFrame* f)
    {
        // A null frame puts the encoder into draining mode. EAGAIN (more input needed) and EOF
        // (fully drained) both end the loop as success.
        int r = avcodec_send_frame(enc, f);
        while (r >= 0) {
            r = avcodec_receive_packet(enc, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return r;
            // Packets carry encoder ticks and must be rescaled to the stream's time base, which
            // the muxer may have changed in avformat_write_header.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(fmt, packet);
        }
        return r;
    }
};

} // namespace

bool WriteAviAnimation(const std::string& path, const std::vector<const TImageBitmap*>& frames, int frameMs,
                       std::string& error)
{
    if (frames.empty()) {
        error = "there is no frame to save";
        return false;
    }
    // The first frame fixes the size; every frame must match it and be Rgb24.
    const int width = frames[0]->Width(), height = frames[0]->Height();
    for (const TImageBitmap* f : frames) {
        if (f->Width() != width || f->Height() != height || f->PixelFormat() != TPixelFormat::Rgb24) {
            error = "the frames differ in size";
            return false;
        }
    }
    frameMs = std::max(1, frameMs);
    // Beside the target, so the rename stays on one file system.
    const std::string temp = path + ".part~";
    TAviExport x;
    // The file is closed before it is removed, and closing twice is prevented by clearing
    // fileOpen.
    auto fail = [&](const std::string& why) {
        error = why;
        if (x.fmt && x.fileOpen) {
            avio_closep(&x.fmt->pb);
            x.fileOpen = false;
        }
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return false;
    };
    int r = avformat_alloc_output_context2(&x.fmt, nullptr, "avi", temp.c_str());
    if (r < 0 || !x.fmt)
        return fail("the AVI writer is missing: " + AvErrorText(r));
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return fail("the Motion JPEG encoder is missing");
    AVStream* stream = avformat_new_stream(x.fmt, nullptr);
    x.enc = avcodec_alloc_context3(codec);
    x.frame = av_frame_alloc();
    x.packet = av_packet_alloc();
    if (!stream || !x.enc || !x.frame || !x.packet)
        return fail("out of memory");
    // One tick per frame: the time base is the frame time itself.
    const int g = std::gcd(frameMs, 1000);
    // For example, frameMs = 40 gives g = 40, a time base of 1/25 and 25 frames per second, while
    // 30 ms gives 3/100.
    x.enc->time_base = AVRational{frameMs / g, 1000 / g};
    x.enc->framerate = AVRational{1000 / g, frameMs / g};
    x.enc->width = width;
    x.enc->height = height;
    x.enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    x.enc->color_range = AVCOL_RANGE_JPEG;
    x.enc->flags |= AV_CODEC_FLAG_QSCALE;
    x.enc->global_quality = FF_QP2LAMBDA * 3; // high quality, about JPEG 90
    if (x.fmt->oformat->flags & AVFMT_GLOBALHEADER)
        x.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(x.enc, codec, nullptr);
    if (r < 0)
        return fail("the Motion JPEG encoder cannot start: " + AvErrorText(r));
    stream->time_base = x.enc->time_base;
    stream->avg_frame_rate = x.enc->framerate;
    avcodec_parameters_from_context(stream->codecpar, x.enc);
    r = avio_open(&x.fmt->pb, temp.c_str(), AVIO_FLAG_WRITE);
    if (r < 0)
        return fail("the file cannot be created: " + AvErrorText(r));
    x.fileOpen = true;
    r = avformat_write_header(x.fmt, nullptr);
    if (r < 0)
        return fail("the AVI header cannot be written: " + AvErrorText(r));
    x.frame->format = x.enc->pix_fmt;
    x.frame->width = width;
    x.frame->height = height;
    if (av_frame_get_buffer(x.frame, 0) < 0)
        return fail("out of memory");
    // BGR24 matches the b, g, r byte order of the Rgb24 rows.
    x.sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, x.enc->pix_fmt, SWS_BICUBIC, nullptr,
                           nullptr, nullptr);
    if (!x.sws)
        return fail("the colour conversion cannot start");
    for (size_t k = 0; k < frames.size(); ++k) {
        if (av_frame_make_writable(x.frame) < 0)
            return fail("out of memory");
        // Bitmaps are stored bottom-up: start at the top row and step back.
        const uint8_t* src[4] = {frames[k]->ScanLine(0), nullptr, nullptr, nullptr};
        // The negative stride makes sws_scale walk from the row stored first back through memory.
        const int stride[4] = {-int(frames[k]->RowBytes()), 0, 0, 0};
        sws_scale(x.sws, src, stride, 0, height, x.frame->data, x.frame->linesize);
        // The presentation time is the frame index in frame-time ticks.
        x.frame->pts = int64_t(k);
        if ((r = x.Encode(stream, x.frame)) < 0)
            return fail("write error: " + AvErrorText(r));
    }
    // Flushes the frames held back by the encoder before the trailer is written.
    if ((r = x.Encode(stream, nullptr)) < 0 || (r = av_write_trailer(x.fmt)) < 0)
        return fail("write error: " + AvErrorText(r));
    // The file must be closed before the rename.
    avio_closep(&x.fmt->pb);
    x.fileOpen = false;
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec)
        return fail("the file cannot be renamed into place: " + ec.message());
    return true;
}

} // namespace vt::editor
