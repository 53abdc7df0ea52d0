// PNM read and write of a 24 MP image beside a memcpy of the same bytes.
#include "benchutil.h"

#include "codecs/imageio/stream.h"
#include "codecs/pnm/pnm.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace vt;

void BM_Memcpy(benchmark::State& state)
{
    const TImageBitmap& photo = bench::Photo24MP();
    // dst is allocated and first touched before timing. After the first pass the copy writes to
    // pages already mapped, so this is the floor with no allocation.
    std::vector<uint8_t> dst(photo.ByteSize());
    for (auto _ : state) {
        std::memcpy(dst.data(), photo.Bits(), photo.ByteSize());
        benchmark::DoNotOptimize(dst.data());
        // ClobberMemory makes the copied bytes count as observed, so the compiler cannot drop the
        // memcpy as dead.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.ByteSize()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// A decoder must fill freshly allocated memory: the page faults of a new
// 72 MB block are part of the floor every reader pays.
void BM_MemcpyIntoFreshBitmap(benchmark::State& state)
{
    const TImageBitmap& photo = bench::Photo24MP();
    for (auto _ : state) {
        TImageBitmap fresh;
        // The allocation is inside the timed loop, so its cost and the page faults of first touch
        // are measured.
        fresh.Allocate(photo.Width(), photo.Height(), photo.PixelFormat());
        std::memcpy(fresh.Bits(), photo.Bits(), photo.ByteSize());
        benchmark::DoNotOptimize(fresh.Bits());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.ByteSize()));
}
BENCHMARK(BM_MemcpyIntoFreshBitmap)->Unit(benchmark::kMillisecond);

void BM_PnmWriteP6(benchmark::State& state)
{
    TImageBitmap photo = bench::Photo24MP();
    TImageParams params;
    TMemoryStream out;
    // Room for the pixel bytes plus 64 bytes of header is reserved before the loop, so the first
    // write need not grow the buffer.
    out.Bytes().reserve(photo.ByteSize() + 64);
    for (auto _ : state) {
        out.Clear();
        bool aborting = false;
        ProgressRecord progress;
        progress.Aborting = &aborting;
        WritePnm(out, photo, params, progress);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.ByteSize()));
}
BENCHMARK(BM_PnmWriteP6)->Unit(benchmark::kMillisecond);

void BM_PnmReadP6(benchmark::State& state)
{
    TImageBitmap photo = bench::Photo24MP();
    TImageParams params;
    TMemoryStream file;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    // The P6 file is written once, outside the loop. Each iteration reads it through a fresh
    // stream over the same bytes, and one progress record and flag serve every read.
    WritePnm(file, photo, params, progress);
    for (auto _ : state) {
        TMemoryStream in(file.data(), file.size());
        TImageBitmap bmp;
        ReadPnm(in, bmp, params, false, progress);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.ByteSize()));
}
BENCHMARK(BM_PnmReadP6)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
