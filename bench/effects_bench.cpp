// The converter's effects on a 24 MP photo, on one thread and on two: every
// pixel colour effect (source to target picture) and every slider effect of
// the effect dialog at its starting values, in MP/s. Then the latency of one
// slider step while dragging in the effect dialog on a 12 MP image (the
// quick preview on a screen-sized copy), for a pixel effect and a few
// component effects.
//   effects_bench [--benchmark_filter=Pixel]
#include "benchutil.h"

#include "converter/adjust/dialog2logic.h"
#include "converter/adjust/effects.h"
#include "converter/conversion/imagecomponent.h"
#include "imaging/common.h"
#include "imaging/pixeleffects.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace vt;
using namespace vt::converter;

namespace {

constexpr double kMega = 1e6;

void SetRate(benchmark::State& s, const TImageBitmap& b)
{
    s.counters["MP/s"] = benchmark::Counter(double(b.Width()) * b.Height() / kMega * double(s.iterations()),
                                            benchmark::Counter::kIsRate);
}

void PixelEffect(benchmark::State& s, int code, int threads)
{
    const int before = imaging::SetWorkerThreads(threads);
    const TImageBitmap& source = bench::Photo24MP();
    TImageBitmap target = source;
    for (auto _ : s) {
        imaging::RunPixelEffect(source, target, code, 1.0);
        benchmark::DoNotOptimize(target.Bits());
    }
    SetRate(s, source);
    imaging::SetWorkerThreads(before);
}

void SliderEffect(benchmark::State& s, const TEffectInfo* effect, int threads)
{
    const int before = imaging::SetWorkerThreads(threads);
    TImageComponent image(1);
    TEffectValues values{effect->initial, effect->initial, effect->initial, false, kWhite};
    for (auto _ : s) {
        s.PauseTiming();
        image.SetBitmap(bench::Photo24MP());
        s.ResumeTiming();
        CallComponentEffect(image, effect->code, values);
    }
    SetRate(s, bench::Photo24MP());
    imaging::SetWorkerThreads(before);
}

// One drag step of the effect dialog's slider on a 12 MP export image with
// a 1280 x 1024 preview box: the time from the slider's new value to the
// preview being ready.
void PreviewLatency(benchmark::State& s, int code)
{
    static const TImageBitmap photo12 = bench::MakePhoto(4240, 2832);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vt-effects-bench";
    std::filesystem::create_directories(folder);
    TImageComponent image(1);
    image.SetBitmap(photo12);
    UndoHistory undo(folder.string(), image);
    SettingsRecord settings;
    WorkProgress progress;
    const int32_t transparent = -1;
    Dialog2Logic dialog(image, undo, settings, progress, transparent);
    const TEffectInfo* effect = FindEffect(code);
    dialog.Open(*effect);
    dialog.SetPreviewBox(1280, 1024);
    dialog.Drag = true;
    dialog.SliderChanged(1, effect->initial, true); // the screen-sized copy is made once
    int v = effect->minimum;
    for (auto _ : s) {
        v = v >= effect->maximum ? effect->minimum : v + 1;
        dialog.SliderChanged(1, v, true);
        benchmark::DoNotOptimize(dialog.Preview().Bits());
    }
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv)
{
    for (int threads : {1, 2}) {
        const std::string t = "/threads:" + std::to_string(threads);
        for (const TEffectInfo& e : EffectTable())
            if (e.kind == TEffectKind::Pixel && e.menuIndex != 12)
                benchmark::RegisterBenchmark(("Pixel/" + e.EffectCaption() + t).c_str(),
                                             [code = e.code, threads](benchmark::State& s) { PixelEffect(s, code, threads); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.5);
        for (const TEffectInfo& e : EffectTable())
            if (e.kind == TEffectKind::Slider)
                benchmark::RegisterBenchmark(("Slider/" + e.EffectCaption() + t).c_str(),
                                             [effect = &e, threads](benchmark::State& s) { SliderEffect(s, effect, threads); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(2);
    }
    for (int code : {20, 114, 205, 9, 252, 107})
        benchmark::RegisterBenchmark(("PreviewLatency12MP/" + FindEffect(code)->EffectCaption()).c_str(),
                                     [code](benchmark::State& s) { PreviewLatency(s, code); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
