// Decodes the slide show's next picture on a worker thread while the
// current one is on screen, so that a change of slide only swaps the
// finished bitmap in. One picture is decoded ahead; asking for another path
// drops the older result. A picture taken is checked against the file's
// size and time, so a file replaced after its decode is read again.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vt::converter {

// Size and modification time of a file; Exists false when it is gone.
struct FileStamp {
    bool Exists = false;
    uint64_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// A decoded picture or the reason it could not be decoded.
struct DecodedPicture {
    std::string Path;
    FileStamp Stamp;
    TImageBitmap Bitmap;
    std::string Error; // empty when Bitmap holds the picture
    bool Ok() const { return Error.empty() && !Bitmap.Empty(); }
};

// Decodes |path| as the viewer loads it (the converter's load route).
DecodedPicture DecodePicture(const std::string& path);

class SlidePrefetcher {
public:
    SlidePrefetcher();
    ~SlidePrefetcher();
    SlidePrefetcher(const SlidePrefetcher&) = delete;
    SlidePrefetcher& operator=(const SlidePrefetcher&) = delete;

    // Starts decoding |path| unless it is already decoded or under way.
    void Request(const std::string& path);
    // The decoded picture of |path| if it is ready and the file has not
    // changed since; it leaves the prefetcher.
    std::optional<DecodedPicture> TakeReady(const std::string& path);
    // Waits for |path| (requesting it when needed) and returns it; a stale
    // or missing result is decoded again.
    DecodedPicture Take(const std::string& path);
    bool Busy() const;
    // Drops the request and any result.
    void Clear();

    // Called on the worker thread when a decode ends (the window posts
    // itself a queued call from it).
    std::function<void(const std::string& path)> OnReady;

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::string wanted_;     // path to decode next (empty: none)
    std::string working_;    // path under decode
    std::optional<DecodedPicture> ready_;
    bool stop_ = false;
    std::thread worker_;
};

} // namespace vt::converter
