/*
 * Implements the widget-free helpers of the video window and the playback worker. The helpers turn
 * sizes and positions into window sizes, field texts and thumbnail sizes, check a capture range,
 * and read a range of frames through a TVideoDecoder into a reusable store. TPlaybackWorker owns
 * its own decoder and a thread running Run, which decodes under lock_ from want_ onward into a
 * bounded queue. Request moves want_ and bumps generation_ so that a frame decoded for an earlier
 * request is dropped; Take hands a queued frame to the display, and WaitFor blocks on decoded_.
 * Open must come before the other calls, and Close joins the thread before it closes the decoder.
 */
#include "videoplayer.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace vt::editor {

namespace {
// Frames decoded ahead of the display.
constexpr size_t kQueueLength = 6;
// The box a capture thumbnail is fitted into by CaptureThumbnailSize.
constexpr int kThumbWidth = 150, kThumbHeight = 70;
} // namespace

TSize2 VideoWindowSize(int videoWidth, int videoHeight)
{
    // A side above its threshold gets fixed room for the controls; at or below it the minimum is
    // used. Since 364 + 280 = 644 and 324 + 105 = 429, a side just above its threshold still lands
    // at or near the minimum. Example: a width of 400 gives 680, and a width of 300 gives 645.
    constexpr int kMinWidth = 645, kMinHeight = 430;
    constexpr int kWideFrom = 364, kHighFrom = 324, kSideRoom = 280, kBottomRoom = 105;
    return {videoWidth > kWideFrom ? videoWidth + kSideRoom : kMinWidth,
            videoHeight > kHighFrom ? videoHeight + kBottomRoom : kMinHeight};
}

std::string TimeLengthText(int64_t lengthMs, int frameCount, int position)
{
    if (frameCount <= 0)
        return {};
    // Milliseconds per frame times position / 100 gives tenths of a second, truncated. Example:
    // 10000 ms, 250 frames, position 37: 40 * 37 / 100 = 14.8, so 14 tenths, shown as "1.4".
    const int64_t tenths = int64_t(std::trunc(double(lengthMs) / frameCount * position / 100.0));
    std::string now = std::to_string(tenths / 10);
    // Whole seconds are shown without ".0", so 20 tenths gives "2".
    if (tenths % 10 != 0)
        now += "." + std::to_string(tenths % 10);
    char length[32];
    // The length is rounded by printf to one decimal, unlike the truncated position.
    std::snprintf(length, sizeof length, "%.1f", double(lengthMs) / 1000.0);
    return now + " / " + length + " s";
}

std::string FramesCountText(int frameCount, int position)
{
    // The position is 0-based and shown 1-based; a position at or past the end shows the count.
    // Example: position 9 of 10 gives "10 / 10".
    const int shown = position >= frameCount ? frameCount : position + 1;
    return std::to_string(shown) + " / " + std::to_string(frameCount);
}

TSize2 CaptureThumbnailSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    if (width <= kThumbWidth && height <= kThumbHeight)
        return {width, height};
    // Compares the aspect with 150 / 70. A relatively taller frame fixes the height at 70; a wider
    // one fixes the width at 150. Example: 640 x 480 gives 1.33, which is at most 2.14, so the
    // width is trunc(1.33 * 70) = 93 and the result is 93 x 70. max(1, ...) keeps a very thin
    // frame at least 1 pixel wide.
    if (double(width) / height <= double(kThumbWidth) / kThumbHeight)
        return {std::max(1, int(std::trunc(double(width) / height * kThumbHeight))), kThumbHeight};
    return {kThumbWidth, std::max(1, int(std::trunc(double(height) / width * kThumbWidth)))};
}

std::string CheckCaptureRange(int first, int last)
{
    // The range is 1-based and inclusive, so 10 .. 209 counts 200 and is allowed. The too-long
    // check runs before the empty check.
    const int count = last - first + 1;
    if (count > kMaxCaptureFrames)
        return videotext::kRangeTooLong;
    if (count <= 0)
        return videotext::kRangeEmpty;
    return {};
}

std::string CaptureRange(TVideoDecoder& decoder, int first, int last, std::vector<TImageBitmap>& store,
                         std::vector<int>& numbers, const std::function<bool(int)>& step)
{
    numbers.clear();
    // numbers is cleared first, so a rejected range leaves it empty.
    if (first < 1 || last > decoder.FrameCount() || last < first)
        return videotext::kRangeEmpty;
    const size_t count = size_t(last - first + 1);
    // The store only grows here. Entries past count from an earlier, longer capture remain, and
    // numbers.size() tells how many entries are current.
    if (store.size() < count)
        store.resize(count);
    for (int i = first - 1; i <= last - 1; ++i) {
        std::string error;
        // Each frame goes into slot numbers.size(), so store[k] always matches numbers[k]. Reading
        // in ascending order lets the decoder decode each frame only once.
        if (!decoder.ReadFrame(i, store[numbers.size()], &error))
            return error;
        numbers.push_back(i + 1);
        // step sees the count read so far; when it returns false, the frames read so far are kept.
        if (step && !step(int(numbers.size())))
            break;
    }
    return {};
}

// ------------------------------------------------------------------ worker

bool TPlaybackWorker::Open(const std::string& path, std::string& error, const TVideoDecoder* indexed)
{
    // Joins any running thread before the decoder is reopened under it.
    Close();
    if (!decoder_.Open(path, error, indexed))
        return false;
    count_ = decoder_.FrameCount();
    stop_ = false;
    want_ = 0;
    ++generation_;
    error_.clear();
    // The thread starts only after the decoder and state are set; want_ = 0 makes it begin at the
    // first frame.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TPlaybackWorker::Close()
{
    // A thread is joinable only after Open. stop_ is set under the lock so that Run's wait cannot
    // miss it.
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // The queue and decoder are reset only after the join, so no decoding is still running.
    queue_.clear();
    want_ = -1;
    count_ = 0;
    decoder_.Close();
}

void TPlaybackWorker::Run()
{
    std::unique_lock<std::mutex> lk(lock_);
    while (!stop_) {
        // Sleeps while nothing is wanted, want_ is past the last frame, or the queue is full.
        // Request, Take and Close wake it.
        if (want_ < 0 || want_ >= count_ || queue_.size() >= kQueueLength) {
            wake_.wait(lk);
            continue;
        }
        const int index = want_;
        const unsigned generation = generation_;
        // Decodes without the lock so that Request and Take never wait on a decode; index and
        // generation are captured first.
        lk.unlock();
        TImageBitmap frame;
        std::string error;
        const bool ok = decoder_.ReadFrame(index, frame, &error);
        lk.lock();
        // A changed generation means Request restarted the decoding elsewhere, so this frame is
        // thrown away and the loop picks up the new want_.
        if (generation != generation_)
            continue; // a seek came in meanwhile
        if (!ok) {
            error_ = error;
            // want_ = -1 parks the thread until the next Request and lets WaitFor's predicate end
            // early.
            want_ = -1;
        } else {
            queue_.emplace_back(index, std::move(frame));
            want_ = index + 1;
        }
        // Wakes WaitFor after every outcome, success or failure.
        decoded_.notify_all();
    }
}

void TPlaybackWorker::Request(int index)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // The kept window runs from the oldest queued frame (or want_ when the queue is empty) to
        // want_, the frame being decoded. Example: queue 10..13 with want_ 14, Request(12) only
        // drops 10 and 11. Request(20) or Request(5) clears the queue and bumps generation_, so
        // any decode in flight is discarded.
        const int from = queue_.empty() ? want_ : queue_.front().first;
        if (want_ >= 0 && index >= from && index <= want_) {
            while (!queue_.empty() && queue_.front().first < index)
                queue_.pop_front();
        } else {
            queue_.clear();
            want_ = index;
            ++generation_;
        }
    }
    wake_.notify_all();
}

bool TPlaybackWorker::Take(int index, TImageBitmap& out)
{
    std::lock_guard<std::mutex> g(lock_);
    // Frames before index are dropped; later frames stay queued.
    while (!queue_.empty() && queue_.front().first < index)
        queue_.pop_front();
    if (queue_.empty() || queue_.front().first != index)
        return false;
    out = std::move(queue_.front().second);
    queue_.pop_front();
    // A freed slot wakes a worker that stopped on a full queue.
    wake_.notify_all();
    return true;
}

bool TPlaybackWorker::WaitFor(int index, int ms)
{
    std::unique_lock<std::mutex> lk(lock_);
    bool found = false;
    // Done when index is queued or decoding has stopped (want_ < 0). found stays false on a
    // timeout or a stop.
    decoded_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
        for (const auto& f : queue_)
            if (f.first == index)
                return found = true;
        return want_ < 0;
    });
    return found;
}

// Reading does not clear the text; only Open resets it.
std::string TPlaybackWorker::Error()
{
    std::lock_guard<std::mutex> g(lock_);
    return error_;
}

} // namespace vt::editor
