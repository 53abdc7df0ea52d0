// The converter's file list on a folder of 10,000 files: how long until the
// rows are there (the window is usable), how long the type names and icons
// take to fill in afterwards, and one pass of the event loop while they do
// (what scrolling waits for at most).
#include "qtbenchmain.h"
#include "converter/conversion/formattables.h"
#include "converter/shell/filelistview.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace vt::converter;

namespace {

constexpr int kFiles = 10000;

// Ten thousand small files of mixed types, made once.
QString TenThousandFiles()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        const char* extensions[] = {"jpg", "png", "bmp", "gif", "tif", "txt", "pcx", "ico"};
        for (int i = 0; i < kFiles; ++i) {
            QFile f(dir.path() + QString("/picture %1.%2").arg(i, 5, 10, QChar('0')).arg(extensions[i % 8]));
            if (f.open(QIODevice::WriteOnly))
                f.write("x", 1 + i % 7);
        }
        made = true;
    }
    return dir.path();
}

FormatTables Tables()
{
    FormatTables tables;
    for (const char* ext : {"JPG", "PNG", "BMP", "GIF", "TIF", "PCX", "ICO"}) {
        ImportFormat f;
        f.Extension = ext;
        tables.Import.push_back(f);
    }
    tables.ImportFormatCount = int32_t(tables.Import.size());
    return tables;
}

// Rows listed, sorted by name and shown in a view (the time a person waits).
void BM_ListTenThousandFiles(benchmark::State& state)
{
    const QString folder = TenThousandFiles();
    const FormatTables tables = Tables();
    FileListView view;
    view.resize(900, 400);
    view.show();
    int rows = 0;
    for (auto _ : state) {
        view.SetFolder(folder, FileFilter(ListFilter::AllFiles, tables));
        view.viewport()->repaint();
        rows = view.Model().rowCount();
        state.PauseTiming();
        view.Clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ListTenThousandFiles)->Unit(benchmark::kMillisecond);

// Rows under the graphics filter (the extension rule for every name).
void BM_ListTenThousandFilesGraphicsFilter(benchmark::State& state)
{
    const QString folder = TenThousandFiles();
    const FormatTables tables = Tables();
    FileListModel model;
    for (auto _ : state) {
        model.SetFolder(folder, FileFilter(ListFilter::AllGraphics, tables));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_ListTenThousandFilesGraphicsFilter)->Unit(benchmark::kMillisecond);

// All type names and icons filled in afterwards; the longest single batch
// is how long the event loop (and so scrolling) waits at most.
void BM_FillTypesAndIcons(benchmark::State& state)
{
    const QString folder = TenThousandFiles();
    const FormatTables tables = Tables();
    FileListModel model;
    qint64 longestBatchNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.SetFolder(folder, FileFilter(ListFilter::AllFiles, tables));
        state.ResumeTiming();
        QElapsedTimer batch;
        do {
            batch.start();
            if (!model.FillTypes(400))
                break;
            longestBatchNs = std::max(longestBatchNs, batch.nsecsElapsed());
        } while (true);
    }
    state.counters["longest_batch_ms"] = double(longestBatchNs) / 1e6;
}
BENCHMARK(BM_FillTypesAndIcons)->Unit(benchmark::kMillisecond);

// Sorting the full list by size (a header click).
void BM_SortBySize(benchmark::State& state)
{
    const FormatTables tables = Tables();
    FileListModel model;
    model.SetFolder(TenThousandFiles(), FileFilter(ListFilter::AllFiles, tables));
    bool up = true;
    for (auto _ : state) {
        model.sort(2, up ? Qt::AscendingOrder : Qt::DescendingOrder);
        up = !up;
    }
}
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);

} // namespace

VT_QT_BENCHMARK_MAIN()
