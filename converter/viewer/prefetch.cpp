/*
 * Decodes slide-show pictures away from the calling thread through SlidePrefetcher, which owns one
 * worker thread. Request puts a path into the wanted slot. The worker moves that path to working
 * and decodes it with the mutex released. It then parks the result in ready and clears working.
 * One mutex guards all three slots and the stop flag. The done condition wakes callers of Take
 * once working is cleared. StampOf records a file's size and write time, so TakeReady can refuse a
 * result whose file changed after the decode began.
 */
#include "prefetch.h"

#include "converter/conversion/imagecomponent.h"

#include <filesystem>

namespace vt::converter {

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A missing path, a directory or any filesystem error leaves Exists false with zero size and
    // time, so two such stamps compare equal under the defaulted operator.
    if (ec || !std::filesystem::is_regular_file(status))
        return stamp;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return stamp;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec)
        return stamp;
    stamp.Exists = true;
    stamp.Size = size;
    // The value is only compared for equality in TakeReady, so the epoch of the file clock does
    // not matter.
    stamp.ModifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return stamp;
}

DecodedPicture DecodePicture(const std::string& path)
{
    DecodedPicture picture;
    picture.Path = path;
    // The stamp is taken before the decode. If the file is rewritten mid-decode, the stamp is
    // older than the file, TakeReady sees the mismatch and Take decodes again.
    picture.Stamp = StampOf(path);
    if (!picture.Stamp.Exists) {
        picture.Error = "the file is not there any more";
        return picture;
    }
    // The component is the converter's one load route (formats, limits,
    // the working pixel layout); a private instance is safe on any thread.
    TImageComponent loader;
    if (!loader.LoadFromFile(path)) {
        // Falls back to a fixed text when the component gives no reason, so Error is never empty
        // on this path and Ok() stays false.
        picture.Error = loader.ErrorText().empty() ? "the file could not be read" : loader.ErrorText();
        return picture;
    }
    picture.Bitmap = std::move(loader.Bitmap());
    return picture;
}

// worker_ is the last member in the class, so the mutex, conditions and slots are built before Run
// starts using them.
SlidePrefetcher::SlidePrefetcher() : worker_([this] { Run(); }) {}

SlidePrefetcher::~SlidePrefetcher()
{
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock so the worker's wait predicate cannot miss it between its
        // check and its sleep.
        stop_ = true;
    }
    wake_.notify_all();
    // join waits out any decode in progress, because Run only looks at stop_ again after
    // DecodePicture returns.
    worker_.join();
}

void SlidePrefetcher::Request(const std::string& path)
{
    if (path.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        // A path already queued, under decode or decoded is not asked for twice. Any other path
        // overwrites wanted_, so only the latest request waits and an earlier queued one is
        // dropped unseen.
        if (working_ == path || wanted_ == path || (ready_ && ready_->Path == path))
            return;
        wanted_ = path;
    }
    wake_.notify_all();
}

std::optional<DecodedPicture> SlidePrefetcher::TakeReady(const std::string& path)
{
    std::unique_lock lock(mutex_);
    if (!ready_ || ready_->Path != path)
        return std::nullopt;
    DecodedPicture picture = std::move(*ready_);
    // The slot is emptied even if the stamp check below fails, so a stale result is not offered
    // again.
    ready_.reset();
    lock.unlock();
    // The stamp is read after unlocking because it touches the filesystem; holding the mutex here
    // would stall the worker.
    if (!(picture.Stamp == StampOf(path)))
        return std::nullopt;
    return picture;
}

DecodedPicture SlidePrefetcher::Take(const std::string& path)
{
    {
        std::unique_lock lock(mutex_);
        // Only a path that is queued or decoding is waited for. Otherwise the call goes straight
        // to TakeReady and, failing that, decodes on the calling thread.
        if (working_ == path || wanted_ == path)
            done_.wait(lock, [&] { return working_ != path && wanted_ != path; });
    }
    if (auto picture = TakeReady(path))
        return std::move(*picture);
    return DecodePicture(path);
}

bool SlidePrefetcher::Busy() const
{
    std::lock_guard lock(mutex_);
    return !working_.empty() || !wanted_.empty();
}

void SlidePrefetcher::Clear()
{
    std::lock_guard lock(mutex_);
    wanted_.clear();
    ready_.reset();
}

void SlidePrefetcher::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps until there is a path or a stop; spurious wakeups re-check the predicate.
        wake_.wait(lock, [this] { return stop_ || !wanted_.empty(); });
        if (stop_)
            return;
        // wanted_ is cleared after the move so that its state is set, not left unspecified by the
        // move, and a new Request can fill it during this decode.
        working_ = std::move(wanted_);
        wanted_.clear();
        ready_.reset(); // one picture ahead: the older one is not needed
        const std::string path = working_;
        lock.unlock();
        // Decoding runs unlocked, so Request, TakeReady, Busy and Clear do not block on it. A
        // Clear meanwhile does not stop this decode; its result still lands in ready_.
        DecodedPicture picture = DecodePicture(path);
        lock.lock();
        // After a stop the decoded picture is dropped instead of stored.
        if (!stop_) {
            ready_ = std::move(picture);
            // Told before the waiters wake, so a caller that waited in
            // Take() has seen the notice too.
            if (OnReady) {
                // The callback is copied under the lock and called unlocked, so OnReady may call
                // Request or TakeReady without deadlocking on the non-recursive mutex.
                auto notify = OnReady;
                lock.unlock();
                notify(path);
                lock.lock();
            }
        }
        // Busy stays true and Take keeps waiting until here, after OnReady has returned.
        working_.clear();
        done_.notify_all();
    }
}

} // namespace vt::converter
