// The video window's logic without widgets: the texts of its read-only
// fields, the window size for a video size, the capture range rules, the
// range capture into the capture store and the playback worker that decodes
// ahead of the display in its own thread. No Qt.
#pragma once

#include "videodecoder.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::editor {

namespace videotext {
inline constexpr const char* kRangeTooLong =
    "Do not make sample more than 200 frames.\nIt can break work of the program.";
inline constexpr const char* kRangeEmpty = "Check a range of the selected frames";
inline constexpr const char* kAnimationFull = "Quantity of images for a animation window no more than 256.";
} // namespace videotext

inline constexpr int kMaxCaptureFrames = 200;

struct TSize2 {
    int width = 0;
    int height = 0;
    friend bool operator==(const TSize2&, const TSize2&) = default;
};

// The window's size for a shown video size: room for the controls beside
// and under the video, never smaller than 645 x 430.
TSize2 VideoWindowSize(int videoWidth, int videoHeight);
// "Time length": the position in seconds (tenths truncated) and the length.
std::string TimeLengthText(int64_t lengthMs, int frameCount, int position);
// "Frames count": the 1-based position and the frame count.
std::string FramesCountText(int frameCount, int position);
// The list thumbnail of a captured frame: 1:1 when it fits 150 x 70, else
// shrunk into it keeping the aspect.
TSize2 CaptureThumbnailSize(int width, int height);
// Empty when first .. last (1-based) may be captured, else the warning.
std::string CheckCaptureRange(int first, int last);

// Decodes frames first .. last (1-based) of |decoder| into |store| (entries
// reused, resized to the count) and their numbers into |numbers|. |step| is
// called after each frame with the count so far and stops the capture when
// it returns false. Returns the error text, empty on success; the frames
// read before an error or a stop stay in the store.
std::string CaptureRange(TVideoDecoder& decoder, int first, int last, std::vector<TImageBitmap>& store,
                         std::vector<int>& numbers, const std::function<bool(int)>& step);

// Decodes the frames of a playing video ahead of the display in a worker
// thread, holding a few in a queue. The display asks for a frame by its
// index and takes it once it has been decoded.
class TPlaybackWorker {
public:
    TPlaybackWorker() = default;
    ~TPlaybackWorker() { Close(); }
    TPlaybackWorker(const TPlaybackWorker&) = delete;
    TPlaybackWorker& operator=(const TPlaybackWorker&) = delete;

    // |indexed|: an open decoder of the same file whose frame index is used.
    bool Open(const std::string& path, std::string& error, const TVideoDecoder* indexed = nullptr);
    void Close();
    bool IsOpen() const { return thread_.joinable(); }
    // Read once at open.
    int FrameCount() const { return count_; }

    // The frames from |index| on are wanted next; frames queued before it
    // are dropped, and a frame outside the queue restarts the decoding there.
    void Request(int index);
    // Takes frame |index| when it has been decoded.
    bool Take(int index, TImageBitmap& out);
    // Waits (at most |ms|) until frame |index| is decoded; for tests and the
    // single-step commands.
    bool WaitFor(int index, int ms);
    // The last decoding error (empty when none).
    std::string Error();

private:
    void Run();
    TVideoDecoder decoder_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_, decoded_;
    std::deque<std::pair<int, TImageBitmap>> queue_;
    int want_ = -1;
    unsigned generation_ = 0;
    bool stop_ = false;
    int count_ = 0;
    std::string error_;
};

} // namespace vt::editor
