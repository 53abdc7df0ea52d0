// The live preview of the save-parameters dialog without widgets: an image
// written with a page's settings into memory and read back, with the byte
// count the file will have; a screen-sized sample of a big image for a quick
// picture; and a worker thread that computes the full image behind it and
// drops work that a newer change made stale.
#pragma once

#include "saveprm.h"

#include "codecs/imageio/metadata.h"
#include "codecs/imageio/stream.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::editor {

// Counts what a writer writes and keeps nothing.
class TCountingStream : public TStream {
public:
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void*, size_t count) override;
    bool Seek(int64_t position) override;
    int64_t Position() const override { return pos_; }
    int64_t Size() const override { return size_; }

private:
    int64_t pos_ = 0, size_ = 0;
};

struct SavePreviewResult {
    bool ok = false;
    bool cancelled = false;
    // The writer's or reader's reason when !ok.
    std::string error;
    // Bytes of the written file.
    int64_t bytes = 0;
    // The image read back, 24-bit (empty when only counting).
    TImageBitmap image;
    // The palette of the written file, when it has one.
    std::vector<TRGB> palette;
};

struct SavePreviewControl {
    // Percent of the whole preview: the write 0 ... 50, the read 50 ... 100
    // (the write alone 0 ... 100 when only counting).
    std::function<void(int)> progress;
    // Polled between rows; true stops the work.
    std::function<bool()> cancelled;
    // Called between the write and the read with the byte count.
    std::function<void(int64_t)> written;
};

// Writes |source| as |page| with |settings| and, when |readBack|, reads the
// bytes back. |dpi| goes into the record as the document's resolution;
// |jpegMarkers| are the markers a JPEG save carries over from its source;
// |metadata|, the source's colour profile and metadata blocks, goes in as
// the save writes it (all but the profile left out when the settings do
// not keep metadata), so the byte count is the file's.
SavePreviewResult ComputeSavePreview(const TImageBitmap& source, SavePage page, const SaveSettings& settings,
                                     bool readBack, const SavePreviewControl& control = {}, int dpi = 0,
                                     const std::vector<TJpegMarker>& jpegMarkers = {},
                                     const TPictureMetadata& metadata = {});

// A part of a big image to preview quickly: the region on screen, widened to
// the 16-pixel block grid of the lossy coders, and scaled down when it holds
// more than the pixel budget.
struct PreviewSample {
    TImageBitmap bitmap;
    int x = 0, y = 0, w = 0, h = 0;  // region of the source
    bool scaled = false;
};
inline constexpr int64_t kPreviewSamplePixels = 640 * 480;
PreviewSample MakePreviewSample(const TImageBitmap& source, int x, int y, int w, int h,
                                int64_t maxPixels = kPreviewSamplePixels);
// Draws a read-back sample (24 bit) over its region of the 24-bit |result|.
void PlaceSample(const TImageBitmap& decoded, const PreviewSample& sample, TImageBitmap& result);
// The file size a sample's byte count stands for.
int64_t EstimateBytes(int64_t sampleBytes, const PreviewSample& sample, int sourceWidth, int sourceHeight);

// Runs previews on a thread of its own, newest request first: a new request
// cancels the one running and replaces any waiting. Callbacks run on the
// worker thread and carry the request's generation.
class SavePreviewWorker {
public:
    struct Request {
        std::shared_ptr<const TImageBitmap> source;
        SavePage page = SavePage::JPEG;
        SaveSettings settings;
        int dpi = 0;
        std::vector<TJpegMarker> jpegMarkers;
        TPictureMetadata metadata;
        // The region on screen; a sample of it is previewed first when the
        // image is bigger than the sample budget.
        int x = 0, y = 0, w = 0, h = 0;
        int64_t samplePixels = kPreviewSamplePixels;
    };
    struct Callbacks {
        std::function<void(uint64_t, SavePreviewResult&&, const PreviewSample&)> sample;
        std::function<void(uint64_t, int64_t bytes)> bytes;
        std::function<void(uint64_t, SavePreviewResult&&)> full;
        std::function<void(uint64_t, int)> progress;
    };

    explicit SavePreviewWorker(Callbacks callbacks);
    ~SavePreviewWorker();
    SavePreviewWorker(const SavePreviewWorker&) = delete;
    SavePreviewWorker& operator=(const SavePreviewWorker&) = delete;

    // Returns the request's generation.
    uint64_t Submit(Request request);
    // Drops the waiting request and stops the running one.
    void Cancel();
    uint64_t Generation() const { return generation_.load(); }
    bool Idle() const;
    // Blocks until nothing runs or waits.
    void WaitIdle();

private:
    void Run();
    bool Stale(uint64_t gen) const { return generation_.load() != gen; }

    Callbacks callbacks_;
    mutable std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::optional<Request> pending_;
    uint64_t pendingGen_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    std::atomic<uint64_t> generation_{0};
    std::thread thread_;
};

} // namespace vt::editor
