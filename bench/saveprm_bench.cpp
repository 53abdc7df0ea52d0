// The save-parameters dialog's live preview on a 12 MP photo: how soon a
// slider step shows a picture (the on-screen sample) and the exact byte
// count (the whole image, on the worker), and that a drag of many steps
// costs one preview, not one per step.
#include "benchutil.h"

#include "codecs/lzw/lzw.h"
#include "editor/dialogs/savepreview.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace vt;
using namespace vt::editor;

namespace {

const TImageBitmap& Photo12MP()
{
    static const TImageBitmap photo = bench::MakePhoto(4000, 3000);
    return photo;
}

SaveSettings Jpeg(int quality, int colorSpace)
{
    SaveSettings s;
    s.jpeg.Quality = quality;
    s.jpeg.ColorSpace = uint8_t(colorSpace);
    return s;
}

// One slider step, picture only: the sample of a 640 x 480 view at 100 %
// (arg 0) or of the whole image zoomed out (arg 1), written and read back.
void BM_SampleStep(benchmark::State& state)
{
    const TImageBitmap& photo = Photo12MP();
    const bool whole = state.range(0) == 1;
    int q = 10;
    for (auto _ : state) {
        PreviewSample s = whole ? MakePreviewSample(photo, 0, 0, 4000, 3000) : MakePreviewSample(photo, 1500, 1200, 640, 480);
        SavePreviewResult r = ComputeSavePreview(s.bitmap, SavePage::JPEG, Jpeg(q, 2), true);
        benchmark::DoNotOptimize(r.bytes);
        q = q % 95 + 5;
    }
}
BENCHMARK(BM_SampleStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Drawing a zoomed-out sample over the 12 MP result picture (done on the
// interface thread when the sample arrives).
void BM_PlaceScaledSample(benchmark::State& state)
{
    const TImageBitmap& photo = Photo12MP();
    const PreviewSample s = MakePreviewSample(photo, 0, 0, 4000, 3000);
    TImageBitmap result = photo;
    for (auto _ : state) {
        PlaceSample(s.bitmap, s, result);
        benchmark::DoNotOptimize(result.ScanLine(0)[0]);
    }
}
BENCHMARK(BM_PlaceScaledSample)->Unit(benchmark::kMillisecond);

// The exact count of the whole file (arg: colour space, 2 YCbCr, 4 YCbCrK the
// page's default), and the full write plus read-back.
void BM_FullCount(benchmark::State& state)
{
    const TImageBitmap& photo = Photo12MP();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeSavePreview(photo, SavePage::JPEG, Jpeg(50, int(state.range(0))), false).bytes);
}
BENCHMARK(BM_FullCount)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_FullRoundTrip(benchmark::State& state)
{
    const TImageBitmap& photo = Photo12MP();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeSavePreview(photo, SavePage::JPEG, Jpeg(50, 2), true).bytes);
}
BENCHMARK(BM_FullRoundTrip)->Unit(benchmark::kMillisecond);

// A drag through the worker: arg steps submitted at once (a fast drag
// between two repaints); the time until the last step's picture and its
// exact byte count arrive. Counters: picture and count latency in ms.
void BM_WorkerDrag(benchmark::State& state)
{
    auto photo = std::make_shared<const TImageBitmap>(Photo12MP());
    std::mutex m;
    std::condition_variable cv;
    uint64_t sampleGen = 0, bytesGen = 0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point sampleAt, bytesAt;
    SavePreviewWorker::Callbacks cb;
    cb.sample = [&](uint64_t g, SavePreviewResult&&, const PreviewSample&) {
        std::lock_guard<std::mutex> l(m);
        sampleGen = g;
        sampleAt = Clock::now();
        cv.notify_all();
    };
    cb.bytes = [&](uint64_t g, int64_t) {
        std::lock_guard<std::mutex> l(m);
        bytesGen = g;
        bytesAt = Clock::now();
        cv.notify_all();
    };
    SavePreviewWorker worker(cb);
    double pictureMs = 0, countMs = 0;
    int q = 10;
    for (auto _ : state) {
        uint64_t last = 0;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < state.range(0); ++i) {
            SavePreviewWorker::Request r;
            r.source = photo;
            r.settings = Jpeg(q, 2);
            r.x = 1500, r.y = 1200, r.w = 640, r.h = 480;
            last = worker.Submit(r);
            q = q % 95 + 5;
        }
        {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return bytesGen == last; });
            pictureMs += std::chrono::duration<double, std::milli>((sampleGen == last ? sampleAt : bytesAt) - start).count();
            countMs += std::chrono::duration<double, std::milli>(bytesAt - start).count();
        }
        worker.WaitIdle();
    }
    state.counters["picture_ms"] = benchmark::Counter(pictureMs, benchmark::Counter::kAvgIterations);
    state.counters["count_ms"] = benchmark::Counter(countMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorkerDrag)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    InstallDefaultCoders();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
