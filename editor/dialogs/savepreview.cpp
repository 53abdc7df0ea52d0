/*
 * Measures what a save with given settings would produce: ComputeSavePreview writes the image into
 * memory, or only counts the bytes when the size is all that matters, then decodes the bytes back
 * to 24 bit so the real loss can be seen. For big images MakePreviewSample cuts out and shrinks
 * the region on screen, PlaceSample draws its decoded result over the full picture, and
 * EstimateBytes scales its byte count to the whole image. SavePreviewWorker runs these on one
 * thread: Submit replaces any waiting request and raises a generation counter. The running job
 * polls that counter, so a newer Submit, Cancel or the destructor stops it and drops its
 * callbacks.
 */
#include "savepreview.h"

#include "codecs/imageio/imageio.h"
#include "editor/frame/bitmapops.h"
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>

namespace vt::editor {

// Size keeps the highest end reached, so a header rewritten after a seek back is not counted
// twice; e.g. write 100, seek to 10, write 4 leaves size 100.
size_t TCountingStream::Write(const void*, size_t count)
{
    pos_ += int64_t(count);
    size_ = std::max(size_, pos_);
    return count;
}

// Seeking past the end is allowed and does not grow Size until something is written there.
bool TCountingStream::Seek(int64_t position)
{
    if (position < 0)
        return false;
    pos_ = position;
    return true;
}

SavePreviewResult ComputeSavePreview(const TImageBitmap& source, SavePage page, const SaveSettings& settings,
                                     bool readBack, const SavePreviewControl& control, int dpi,
                                     const std::vector<TJpegMarker>& jpegMarkers, const TPictureMetadata& metadata)
{
    SavePreviewResult result;
    const int32_t format = SavePageFormat(page);
    bool cancelled = false;
    // Starts at -1 so that the first percent, even 0, is reported; repeats are dropped.
    int lastPercent = -1;
    auto report = [&](int percent) {
        if (control.progress && percent != lastPercent) {
            lastPercent = percent;
            control.progress(percent);
        }
    };
    auto poll = [&](TImageIO& io) {
        if (control.cancelled && control.cancelled()) {
            cancelled = true;
            // Aborting stops the coder, and the cancelled flag tells this apart from the coder's
            // own failure.
            io.Aborting = true;
        }
    };

    // The writer works on the caller's pixels and does not change them.
    TImageIO writer;
    writer.StreamHeaders = false;
    writer.SetAttachedBitmap(const_cast<TImageBitmap*>(&source));
    if (dpi > 0)
        writer.Params.DpiX = writer.Params.DpiY = dpi;
    settings.ApplyTo(page, writer.Params);
    if (page == SavePage::JPEG)
        writer.Params.JpegMarkers = jpegMarkers;
    metadata.ApplyTo(writer.Params);
    // Metadata goes in first and is then stripped, so StripMetadata decides what remains.
    if (!settings.KeepMetadata)
        StripMetadata(writer.Params);
    writer.OnProgress = [&](void*, int percent) {
        report(readBack ? percent / 2 : percent);
        poll(writer);
    };

    TMemoryStream memory;
    TCountingStream counter;
    // Counting keeps no bytes, which spares memory when only the size is wanted; reading back
    // needs the bytes in memory.
    TStream& out = readBack ? static_cast<TStream&>(memory) : static_cast<TStream&>(counter);
    writer.SaveFormatStream(format, out);
    if (writer.Aborting || cancelled) {
        result.cancelled = cancelled;
        result.error = cancelled ? "cancelled" : writer.ErrorText;
        return result;
    }
    // Size rather than Position, so a writer that seeks back to patch a header still gives the
    // file's full length.
    result.bytes = out.Size();
    // Reported before decoding, so the count can be shown while the slower read runs.
    if (control.written)
        control.written(result.bytes);
    if (!readBack) {
        result.ok = true;
        return result;
    }

    TImageIO reader;
    reader.StreamHeaders = false;
    TImageBitmap decoded;
    reader.SetAttachedBitmap(&decoded);
    reader.OnProgress = [&](void*, int percent) {
        report(50 + percent / 2);
        poll(reader);
    };
    // Rewinds, because the writer left the position at the end.
    memory.Seek(0);
    reader.LoadFormatStream(format, memory);
    // A decode that yields an empty image without an error text still fails, with a message of its
    // own.
    if (reader.Aborting || cancelled || decoded.Empty()) {
        result.cancelled = cancelled;
        result.error = cancelled ? "cancelled" : (reader.ErrorText.empty() ? "the file cannot be read back" : reader.ErrorText);
        return result;
    }
    // Copies at most ColorMapCount entries and never more than the map holds, e.g. a 256-entry map
    // with count 16 gives 16 colours.
    if (reader.Params.ColorMapCount > 0)
        result.palette.assign(reader.Params.ColorMap.begin(),
                              reader.Params.ColorMap.begin() +
                                  std::min<size_t>(reader.Params.ColorMap.size(), size_t(reader.Params.ColorMapCount)));
    // Every image returned is Rgb24, which PlaceSample requires.
    decoded.RemoveAlpha();
    if (decoded.PixelFormat() == TPixelFormat::Rgb24)
        result.image = std::move(decoded);
    else if (!ToRgb24(decoded, result.image)) {
        result.error = "out of memory";
        return result;
    }
    result.ok = true;
    return result;
}

// ----------------------------------------------------------------- sample

namespace {
// Regions snap to 16-pixel blocks, so the sample's blocks line up with the full image's; e.g.
// AlignDown(37)=32 and AlignUp(37)=48.
constexpr int kBlock = 16;
int AlignDown(int v) { return v / kBlock * kBlock; }
int AlignUp(int v) { return (v + kBlock - 1) / kBlock * kBlock; }
} // namespace

// The region is clamped, widened outward to the block grid and clipped to the edges; an empty
// result falls back to the whole image. E.g. x=10, w=100 on a 1000-pixel-wide image gives x0=0,
// x1=112.
PreviewSample MakePreviewSample(const TImageBitmap& source, int x, int y, int w, int h, int64_t maxPixels)
{
    PreviewSample s;
    const int W = source.Width(), H = source.Height();
    int x0 = AlignDown(std::clamp(x, 0, W)), y0 = AlignDown(std::clamp(y, 0, H));
    int x1 = std::min(W, AlignUp(std::clamp(x + std::max(w, 0), 0, W)));
    int y1 = std::min(H, AlignUp(std::clamp(y + std::max(h, 0), 0, H)));
    if (x1 <= x0 || y1 <= y0) {
        x0 = y0 = 0;
        x1 = W;
        y1 = H;
    }
    s.x = x0;
    s.y = y0;
    s.w = x1 - x0;
    s.h = y1 - y0;
    const bool whole = s.w == W && s.h == H;
    TImageBitmap region;
    const TImageBitmap* from = &source;
    // A failed copy returns with an empty bitmap, which the worker skips.
    if (!whole) {
        if (!CopyRect(source, s.x, s.y, s.w, s.h, region))
            return s;
        from = &region;
    }
    const int64_t pixels = int64_t(s.w) * s.h;
    if (pixels <= maxPixels) {
        s.bitmap = whole ? source : std::move(region);
        return s;
    }
    // Shrunk to the budget; bilinear sampling is enough for a first look.
    const double f = std::sqrt(double(maxPixels) / double(pixels));
    const int nw = std::max(1, int(s.w * f)), nh = std::max(1, int(s.h * f));
    TImageBitmap rgb;
    if (from->PixelFormat() != TPixelFormat::Rgb24 && from->PixelFormat() != TPixelFormat::Gray8) {
        if (!ToRgb24(*from, rgb))
            return s;
        from = &rgb;
    }
    if (imaging::ResampleInto(*from, s.bitmap, nw, nh, imaging::TResampleFilter::FastLinear))
        s.scaled = true;
    else
        s.bitmap.Clear();
    return s;
}

// A scaled sample, or one whose decoded size differs from its region, is stretched back over the
// region; otherwise it is drawn 1:1 at its position.
void PlaceSample(const TImageBitmap& decoded, const PreviewSample& sample, TImageBitmap& result)
{
    if (decoded.Empty() || result.PixelFormat() != TPixelFormat::Rgb24)
        return;
    if (sample.scaled || decoded.Width() != sample.w || decoded.Height() != sample.h)
        StretchInto(decoded, result, sample.x, sample.y, sample.w, sample.h);
    else
        DrawAt(decoded, result, sample.x, sample.y);
}

// Scales by area against the encoded sample, after any shrink: 20,000 bytes for a 640 x 480 sample
// of 1600 x 1200 gives 125,000; an empty sample returns the count unchanged.
int64_t EstimateBytes(int64_t sampleBytes, const PreviewSample& sample, int sourceWidth, int sourceHeight)
{
    const double samplePixels = double(sample.bitmap.Width()) * sample.bitmap.Height();
    if (samplePixels <= 0)
        return sampleBytes;
    return int64_t(std::llround(double(sampleBytes) * double(sourceWidth) * double(sourceHeight) / samplePixels));
}

// ----------------------------------------------------------------- worker

SavePreviewWorker::SavePreviewWorker(Callbacks callbacks) : callbacks_(std::move(callbacks))
{
    // thread_ is declared last, so every other member is constructed before Run starts.
    thread_ = std::thread([this] { Run(); });
}

// Raising the generation under the lock makes a running job stale, so it stops and sends nothing;
// the woken thread then sees quit_ and returns before the join.
SavePreviewWorker::~SavePreviewWorker()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
        pending_.reset();
        ++generation_;
    }
    wake_.notify_all();
    thread_.join();
}

uint64_t SavePreviewWorker::Submit(Request request)
{
    uint64_t gen;
    {
        std::lock_guard<std::mutex> g(lock_);
        pending_ = std::move(request);
        // The new generation makes the running job stale at its next poll, and pendingGen_ ties
        // the waiting request to it.
        gen = pendingGen_ = ++generation_;
    }
    wake_.notify_all();
    return gen;
}

// Wakes idle_ rather than wake_: there is nothing to run, but a WaitIdle caller must re-check now
// that the pending request is gone.
void SavePreviewWorker::Cancel()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        pending_.reset();
        ++generation_;
    }
    idle_.notify_all();
}

bool SavePreviewWorker::Idle() const
{
    std::lock_guard<std::mutex> g(lock_);
    return !busy_ && !pending_;
}

void SavePreviewWorker::WaitIdle()
{
    std::unique_lock<std::mutex> g(lock_);
    idle_.wait(g, [this] { return !busy_ && !pending_; });
}

// Takes the newest request under the lock, then works without it, so Submit and Cancel never wait
// for a preview to finish.
void SavePreviewWorker::Run()
{
    for (;;) {
        Request r;
        uint64_t gen;
        {
            std::unique_lock<std::mutex> g(lock_);
            // quit_ wins even when a request is waiting.
            wake_.wait(g, [this] { return quit_ || pending_.has_value(); });
            if (quit_)
                return;
            r = std::move(*pending_);
            pending_.reset();
            // gen is read under the same lock as the request, so it belongs to r.
            gen = pendingGen_;
            busy_ = true;
        }
        if (r.source && !r.source->Empty()) {
            const TImageBitmap& src = *r.source;
            SavePreviewControl control;
            // Each poll compares the live generation with gen, so any later Submit or Cancel
            // aborts this job.
            control.cancelled = [this, gen] { return Stale(gen); };
            // A quick picture of what is on screen first.
            if (int64_t(src.Width()) * src.Height() > r.samplePixels && callbacks_.sample) {
                PreviewSample s = MakePreviewSample(src, r.x, r.y, r.w, r.h, r.samplePixels);
                if (!Stale(gen) && !s.bitmap.Empty()) {
                    SavePreviewResult quick = ComputeSavePreview(s.bitmap, r.page, r.settings, true, control, r.dpi, r.jpegMarkers,
                                                                   r.metadata);
                    if (!Stale(gen))
                        callbacks_.sample(gen, std::move(quick), s);
                }
            }
            // progress and written are attached only for the full pass, so the sample pass reports
            // neither.
            if (!Stale(gen)) {
                control.progress = [this, gen](int p) {
                    if (callbacks_.progress)
                        callbacks_.progress(gen, p);
                };
                control.written = [this, gen](int64_t bytes) {
                    if (callbacks_.bytes)
                        callbacks_.bytes(gen, bytes);
                };
                SavePreviewResult full = ComputeSavePreview(src, r.page, r.settings, true, control, r.dpi, r.jpegMarkers,
                                                                 r.metadata);
                if (!Stale(gen) && callbacks_.full)
                    callbacks_.full(gen, std::move(full));
            }
        }
        {
            // busy_ is cleared after every request, even one with no source, so WaitIdle can
            // return.
            std::lock_guard<std::mutex> g(lock_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

} // namespace vt::editor
