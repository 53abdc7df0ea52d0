// Image view painting on the offscreen platform: a 1280 x 1024 viewport of a
// 50 MP image at 10, 33, 100 and 800 %, the first paint after the image
// changed, scroll steps, the magic wand and the QImage conversions.
#include "qtbenchmain.h"
#include "benchutil.h"

#include "views/bitmapimage.h"
#include "views/imageview.h"
#include "views/selection.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace vt;

constexpr int kViewW = 1280;
constexpr int kViewH = 1024;

// 8660 x 5774 = 50.0 million pixels.
const TImageBitmap& Photo50MP()
{
    static const TImageBitmap photo = bench::MakePhoto(8660, 5774);
    return photo;
}

// One view shared by all cases, so the 150 MB image is copied once.
TImageView& View()
{
    static TImageView* view = [] {
        auto* v = new TImageView;
        v->setFrameShape(QFrame::NoFrame);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->resize(kViewW, kViewH);
        v->setBitmap(Photo50MP());
        v->show();
        QApplication::processEvents();
        return v;
    }();
    return *view;
}

void PrepareView(double zoom)
{
    TImageView& v = View();
    v.setZoom(zoom);
    v.centerOn(QPointF(Photo50MP().Width() / 2.0, Photo50MP().Height() / 2.0));
}

// Full repaint of the viewport with the scaled levels already built: the
// background colour alternates so that nothing of the last frame is reused.
void BM_PaintViewport(benchmark::State& state)
{
    const double zoom = double(state.range(0));
    PrepareView(zoom);
    TImageView& v = View();
    QImage target(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    v.viewport()->render(&target); // builds what the zoom needs
    bool flip = false;
    for (auto _ : state) {
        v.setBackgroundColor(flip ? QColor(192, 220, 192) : QColor(191, 220, 192));
        flip = !flip;
        v.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(QString("viewport %1x%2 of 8660x5774 at %3 %").arg(v.viewport()->width()).arg(v.viewport()->height()).arg(zoom).toStdString());
}
BENCHMARK(BM_PaintViewport)->Arg(10)->Arg(33)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond);

// First paint after updateImage(): the scaled levels are rebuilt where seen.
void BM_PaintAfterImageChange(benchmark::State& state)
{
    const double zoom = double(state.range(0));
    PrepareView(zoom);
    TImageView& v = View();
    QImage target(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        v.updateImage();
        v.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintAfterImageChange)->Arg(10)->Arg(33)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond);

// Paint after a small change of a few pixels (a brush stamp).
void BM_PaintAfterStroke(benchmark::State& state)
{
    const double zoom = double(state.range(0));
    PrepareView(zoom);
    TImageView& v = View();
    QImage target(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    v.viewport()->render(&target);
    const QPoint c(Photo50MP().Width() / 2, Photo50MP().Height() / 2);
    for (auto _ : state) {
        v.updateImage(QRect(c.x() - 5, c.y() - 5, 11, 11));
        v.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintAfterStroke)->Arg(33)->Arg(100)->Unit(benchmark::kMillisecond);

// One step of smooth scrolling: 16 view pixels down and right.
void BM_ScrollStep(benchmark::State& state)
{
    const double zoom = double(state.range(0));
    PrepareView(zoom);
    TImageView& v = View();
    QImage target(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    v.viewport()->render(&target);
    int step = 16;
    for (auto _ : state) {
        QPoint p = v.scrollPosition() + QPoint(step, step);
        if (p.x() >= v.maxScrollPosition().x() || p.y() >= v.maxScrollPosition().y() || p.x() <= 0 || p.y() <= 0)
            step = -step;
        v.setScrollPosition(v.scrollPosition() + QPoint(step, step));
        v.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ScrollStep)->Arg(33)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_MagicWand24MP(benchmark::State& state)
{
    const TImageBitmap& photo = bench::Photo24MP();
    for (auto _ : state) {
        TRectI box;
        std::vector<uint8_t> bits;
        MagicWandFlood(photo, 100, 100, 40, box, bits);
        benchmark::DoNotOptimize(bits.data());
    }
}
BENCHMARK(BM_MagicWand24MP)->Unit(benchmark::kMillisecond);

void BM_ToQImage24MP(benchmark::State& state)
{
    const TImageBitmap& photo = bench::Photo24MP();
    for (auto _ : state) {
        QImage img = ToQImage(photo);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.ByteSize()));
}
BENCHMARK(BM_ToQImage24MP)->Unit(benchmark::kMillisecond);

void BM_FromQImageArgb24MP(benchmark::State& state)
{
    const QImage img = ToQImage(bench::Photo24MP()).convertToFormat(QImage::Format_ARGB32);
    for (auto _ : state) {
        TImageBitmap b;
        FromQImage(img, b);
        benchmark::DoNotOptimize(b.Bits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.sizeInBytes()));
}
BENCHMARK(BM_FromQImageArgb24MP)->Unit(benchmark::kMillisecond);

} // namespace

VT_QT_BENCHMARK_MAIN()
