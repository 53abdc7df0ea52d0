// The editor's paint tools on a 50 MP document: the cost of one mouse move
// of a stroke, in the paint layer alone and through the document window
// (event, drawing, undo blocks and the repaint of the touched area).
#include "qtbenchmain.h"
#include "benchutil.h"

#include "editor/frame/bitmapops.h"
#include "editor/frame/doccommands.h"
#include "editor/frame/frameform.h"
#include "views/imageview.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace vt;
using namespace vt::editor;

// 8660 x 5774 = 50.0 million pixels.
const TImageBitmap& Photo50MP()
{
    static const TImageBitmap photo = bench::MakePhoto(8660, 5774);
    return photo;
}

// One brush stroke back and forth across the image, |tip| from the
// brush panel; each iteration is one mouse move of 3 pixels.
void BM_StrokeMovePaintLayer(benchmark::State& state)
{
    DocumentModel doc;
    doc.bitmap = Photo50MP();
    MemoryClipboard clip;
    DocumentCommands cmd(doc, clip);
    PaintOptions o;
    o.tip = int(state.range(0));
    const int w = doc.bitmap.Width(), y = doc.bitmap.Height() / 2;
    int x = 10, step = 3;
    cmd.paint().Press(Tool::Brush, x, y, true, false, o);
    for (auto _ : state) {
        x += step;
        if (x <= 10 || x >= w - 10)
            step = -step;
        const PaintResult r = cmd.paint().Move(x, y + (x & 15), false, o);
        benchmark::DoNotOptimize(r.dirty);
    }
    cmd.paint().Release(x, y, false, o);
}
BENCHMARK(BM_StrokeMovePaintLayer)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

// A rectangle's rubber band: each move takes back the last outline and
// draws the next (pen width 3, hatched fill).
void BM_RectangleRubberBand(benchmark::State& state)
{
    DocumentModel doc;
    doc.bitmap = Photo50MP();
    MemoryClipboard clip;
    DocumentCommands cmd(doc, clip);
    PaintOptions o;
    o.penWidth = 3;
    o.fill = FillStyle::Cross;
    const int side = int(state.range(0));
    cmd.paint().Press(Tool::Rectangle, 100, 100, true, false, o);
    int d = 0;
    for (auto _ : state) {
        d = (d + 1) & 7;
        benchmark::DoNotOptimize(cmd.paint().Move(100 + side + d, 100 + side - d, false, o).dirty);
    }
    cmd.paint().Release(100 + side, 100 + side, false, o);
}
BENCHMARK(BM_RectangleRubberBand)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The whole road of a mouse move over a document window at 100 % (or
// fitted, argument 0): the event, the stroke and the repaint of what it
// touched.
void BM_StrokeMoveThroughWindow(benchmark::State& state)
{
    TFrameForm frame;
    frame.resize(1400, 1000);
    frame.show();
    TEditForm* doc = frame.CreateDocument(std::nullopt, "bench");
    doc->model().ReplaceImage(TImageBitmap(Photo50MP()));
    doc->Refresh();
    if (auto* sub = qobject_cast<QWidget*>(doc->parentWidget()))
        sub->resize(1280, 900);
    QApplication::processEvents();
    if (state.range(0) == 0)
        doc->ZoomFit();
    frame.pressTool(Tool::Brush);
    frame.Timer1Timer();
    QApplication::processEvents();
    QWidget* vp = doc->ImageView1->viewport();
    int x = 20, step = 3;
    const int y = vp->height() / 2;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), vp->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    for (auto _ : state) {
        x += step;
        if (x <= 20 || x >= vp->width() - 20)
            step = -step;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y + (x & 15)), vp->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        vp->repaint(); // paints only the area the move invalidated
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, y), vp->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
    // Closing asks nothing of a benchmark.
    doc->commands().MarkSaved();
}
BENCHMARK(BM_StrokeMoveThroughWindow)->Arg(100)->Arg(0)->Unit(benchmark::kMicrosecond);

// Undo of a long stroke: the blocks it wrote go back.
void BM_UndoStroke(benchmark::State& state)
{
    DocumentModel doc;
    doc.bitmap = Photo50MP();
    MemoryClipboard clip;
    DocumentCommands cmd(doc, clip);
    PaintOptions o;
    o.tip = 5;
    cmd.paint().Press(Tool::Brush, 10, 10, true, false, o);
    for (int x = 10; x < 8000; x += 4)
        cmd.paint().Move(x, 10 + x / 2, false, o);
    cmd.paint().Release(8000, 4010, false, o);
    for (auto _ : state) {
        cmd.Undo();
        cmd.Redo();
    }
}
BENCHMARK(BM_UndoStroke)->Unit(benchmark::kMicrosecond);

// A flood fill over a whole 16,000 x 16,000 image of 1, 8 or 24 bits: the
// undo step keeps every block. With walls (second argument 1) the area is
// a serpentine between vertical lines every 500 pixels, open at alternate
// ends, so the fill turns back at every wall. The third argument 0 times
// the fill on the canvas alone, 1 through the paint tool with its undo step.
void BM_FloodFill16k(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const TPixelFormat format =
        bits == 24 ? TPixelFormat::Rgb24 : bits == 8 ? TPixelFormat::Gray8 : TPixelFormat::Bilevel1;
    const bool walls = state.range(1) != 0;
    constexpr int kSide = 16000, kWallStep = 500, kGap = 100;
    for (auto _ : state) {
        state.PauseTiming();
        DocumentModel doc;
        doc.bitmap.Allocate(kSide, kSide, format);
        MemoryClipboard clip;
        DocumentCommands cmd(doc, clip);
        PaintOptions o;
        if (walls) {
            // White ground, black walls; the fill paints the ground red
            // (black and white: black walls on white, filled black).
            FillBitmap(doc.bitmap, MakeRGB(255, 255, 255));
            PaintCanvas c(doc.bitmap, nullptr);
            for (int x = kWallStep, k = 0; x < kSide; x += kWallStep, ++k)
                c.FillRect(x, k % 2 ? kGap : 0, x + 1, k % 2 ? kSide : kSide - kGap, MakeRGB(0, 0, 0));
            o.foreground = format == TPixelFormat::Rgb24 ? MakeRGB(255, 0, 0) : MakeRGB(0, 0, 0);
        } else {
            o.foreground = MakeRGB(255, 255, 255);
        }
        state.ResumeTiming();
        if (state.range(2)) {
            benchmark::DoNotOptimize(cmd.paint().Press(Tool::Fill, 10, 8000, true, false, o).dirty);
        } else {
            // The fill alone, without the undo step's copy of what it wrote.
            PaintCanvas c(doc.bitmap, nullptr);
            benchmark::DoNotOptimize(c.FloodFill(10, 8000, o.foreground, 0));
        }
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FloodFill16k)
    ->ArgsProduct({{1, 8, 24}, {0, 1}, {0, 1}})
    ->ArgNames({"bits", "walls", "undo"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

VT_QT_BENCHMARK_MAIN()
