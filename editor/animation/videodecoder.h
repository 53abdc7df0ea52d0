// Frame-exact reading of a video file through FFmpeg (any container and
// codec libavformat and libavcodec read; audio is ignored). Frames are
// numbered from 0 in presentation order, the order in which ffmpeg's own
// "select=eq(n,K)" counts them. No Qt here.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vt::editor {

// The user-visible reasons an open or a read fails. The first line is the
// step that failed; a second line, when present, says why.
namespace videotext {
inline constexpr const char* kOpenFile = "Failed to open AVI file";
inline constexpr const char* kOpenStream = "Failed to open AVI stream";
inline constexpr const char* kStreamInfo = "Failed to get AVI stream info";
inline constexpr const char* kStreamFormat = "Failed to get AVI stream format";
inline constexpr const char* kStartStream = "Failed to start AVI stream";
inline constexpr const char* kStartDecompression = "Failed to start AVI decompression";
} // namespace videotext

class TVideoDecoder {
public:
    TVideoDecoder() = default;
    ~TVideoDecoder();
    TVideoDecoder(const TVideoDecoder&) = delete;
    TVideoDecoder& operator=(const TVideoDecoder&) = delete;

    // Opens the file and indexes its video frames (one pass over the
    // packets, no decoding). False with |error| set when the file is not a
    // readable video. With |indexed|, an open decoder of the same file, its
    // frame index is taken instead of a pass over the file.
    bool Open(const std::string& path, std::string& error, const TVideoDecoder* indexed = nullptr);
    void Close();
    bool IsOpen() const { return fmt_ != nullptr; }
    const std::string& Path() const { return path_; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    int FrameCount() const { return int(pts_.size()); }
    // Average frames per second (from the stream, else from the frame count
    // and the length); at least 1.
    double FrameRate() const { return frameRate_; }
    int FrameMilliseconds() const;
    int64_t LengthMilliseconds() const { return lengthMs_; }

    // Decodes frame |index| into a 24-bit bitmap of the video size. Reading
    // the frames in ascending order decodes each only once; any other order
    // seeks to the nearest key frame before it first.
    bool ReadFrame(int index, TImageBitmap& out, std::string* error = nullptr);

private:
    bool SeekTo(int index);
    // Decodes the next frame in presentation order into frame_; false at the
    // end of the stream or on an error.
    bool DecodeNext();
    int IndexOf(int64_t pts) const;
    bool Convert(TImageBitmap& out);

    std::string path_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
    int stream_ = -1;
    int width_ = 0, height_ = 0;
    double frameRate_ = 25.0;
    int64_t lengthMs_ = 0;
    // Presentation time of every frame, ascending; or none when the file
    // gives no timestamps and frames are only counted.
    std::vector<int64_t> pts_;
    bool counted_ = false;
    int next_ = -1;   // index of the frame DecodeNext gives next; -1 unknown
    bool flushed_ = false; // the decoder has been sent the end of the stream
};

// FFmpeg's text for one of its error codes.
std::string AvErrorText(int code);

// Lets the multi-image reader (TMultiImageIO) read video files through
// TVideoDecoder.
void InstallVideoReader();

} // namespace vt::editor
