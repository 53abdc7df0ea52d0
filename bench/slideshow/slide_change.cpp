// Slide show with 20 MP JPEGs: how long a change of slide takes from the
// timer's tick to the painted picture, with the next picture decoded ahead
// (as the show runs) and, for comparison, decoded on the tick. A third run
// lets the real 1-second timer drive a show and reports the periods between
// painted slides.
#include "qtbenchmain.h"
#include "benchutil.h"

#include "converter/conversion/imagecomponent.h"
#include "converter/conversion/imagewidget.h"
#include "converter/shell/tests/fakeprompts.h"
#include "converter/viewer/importviewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace vt;
using namespace vt::converter;

namespace {

constexpr int kWidth = 5472; // 20 MP, 3:2
constexpr int kHeight = 3648;
constexpr int kFiles = 3;

struct Show {
    QTemporaryDir dir;
    VectorViewerList list;
    TImageComponent mainImport;
    SlideRecord slide;
    test::FakePrompts prompts;

    Show()
    {
        for (int i = 0; i < kFiles; ++i) {
            TImageComponent c;
            TImageBitmap photo = bench::MakePhoto(kWidth, kHeight);
            // Each file a little different, so no two decodes are alike.
            photo.ScanLine(0)[0] = uint8_t(i);
            c.SetBitmap(std::move(photo));
            const std::string path = dir.filePath(QString("slide%1.jpg").arg(i)).toStdString();
            c.SaveJPEG(path, 85, false, false);
            list.Items.push_back({path, true});
        }
        list.Selected = 1;
        slide.SlideAuto = 0;
    }
};

Show& Files()
{
    static Show show;
    return show;
}

void WaitForDecoder(FormviewImport& viewer)
{
    while (viewer.Prefetcher().Busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// One slide change as the timer drives it: the step, then the paint.
void ChangeSlide(FormviewImport& viewer)
{
    viewer.AdvanceSlide();
    viewer.View()->viewport()->repaint();
}

void BM_SlideChangeDecodedAhead(benchmark::State& state)
{
    Show& show = Files();
    FormviewImport viewer(show.list, show.mainImport, show.slide, show.prompts);
    viewer.resize(1400, 900);
    viewer.ShowImportViewer(show.list.PathAt(1));
    viewer.ToggleSlideShow();
    for (auto _ : state) {
        state.PauseTiming();
        WaitForDecoder(viewer); // the interval gives the decoder its time
        state.ResumeTiming();
        ChangeSlide(viewer);
    }
    state.counters["slides"] = viewer.SlidesShown();
}
BENCHMARK(BM_SlideChangeDecodedAhead)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_SlideChangeDecodedOnTick(benchmark::State& state)
{
    Show& show = Files();
    FormviewImport viewer(show.list, show.mainImport, show.slide, show.prompts);
    viewer.resize(1400, 900);
    viewer.ShowImportViewer(show.list.PathAt(1));
    viewer.ToggleSlideShow();
    for (auto _ : state) {
        state.PauseTiming();
        WaitForDecoder(viewer);
        viewer.Prefetcher().Clear(); // throw the picture decoded ahead away
        state.ResumeTiming();
        ChangeSlide(viewer);
    }
}
BENCHMARK(BM_SlideChangeDecodedOnTick)->Unit(benchmark::kMillisecond)->Iterations(6);

// The real timer at 1 second: the periods between painted slides.
void BM_OneSecondShowKeepsItsInterval(benchmark::State& state)
{
    Show& show = Files();
    show.slide.SlideAuto = 1;
    show.slide.SlideInterval = 1000;
    constexpr int kSlides = 6;
    for (auto _ : state) {
        FormviewImport viewer(show.list, show.mainImport, show.slide, show.prompts);
        viewer.resize(1400, 900);
        viewer.ShowImportViewer(show.list.PathAt(1));
        std::vector<double> painted;
        QElapsedTimer clock;
        clock.start();
        viewer.OnSlideShown = [&] {
            viewer.View()->viewport()->repaint();
            painted.push_back(double(clock.nsecsElapsed()) / 1e6);
        };
        viewer.ToggleSlideShow();
        while (int(painted.size()) < kSlides)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        viewer.close();
        double worst = 0, sum = 0;
        for (size_t i = 1; i < painted.size(); ++i) {
            const double period = painted[i] - painted[i - 1];
            worst = std::max(worst, std::abs(period - 1000.0));
            sum += period;
        }
        state.counters["mean_period_ms"] = sum / double(painted.size() - 1);
        state.counters["worst_off_ms"] = worst;
    }
    show.slide.SlideAuto = 0;
}
BENCHMARK(BM_OneSecondShowKeepsItsInterval)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

VT_QT_BENCHMARK_MAIN()
