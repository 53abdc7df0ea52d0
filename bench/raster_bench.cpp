// BMP, PCX and Targa throughput on a 24 MP photo, and the colour quantizer
// (speed and the PSNR of the reduced image against the original).
#include "benchutil.h"

#include "codecs/bmp/bmp.h"
#include "codecs/imageio/stream.h"
#include "codecs/pcx/pcx.h"
#include "codecs/quantizer/quantizer.h"
#include "codecs/tga/tga.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace vt;

using Writer = std::function<void(TStream&, TImageBitmap&, TImageParams&, ProgressRecord&)>;
using Reader = std::function<void(TStream&, TImageBitmap&, TImageParams&, ProgressRecord&)>;

// One codec under test. write and read share one signature, so Encode and Decode drive any format
// the same way, and setup fills the parameters both use before the first write.
struct Format {
    Writer write;
    Reader read;
    std::function<void(TImageParams&)> setup;
};

Format Bmp24()
{
    // Bmp24's setup leaves the parameters at their defaults.
    return {[](TStream& s, TImageBitmap& b, TImageParams& p, ProgressRecord& pr) { WriteBmp(s, b, p, pr); },
            [](TStream& s, TImageBitmap& b, TImageParams& p, ProgressRecord& pr) { ReadBmp(s, b, 0, false, pr, p); },
            [](TImageParams& p) {}};
}

Format BmpRle8()
{
    // Shares Bmp24's writer and reader and replaces only setup, which asks for 8 bits, one sample
    // per pixel and BMP compression.
    Format f = Bmp24();
    f.setup = [](TImageParams& p) {
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 1;
        p.BmpCompression = true;
    };
    return f;
}

Format Pcx256()
{
    // The reader passes the whole stream size as the data length.
    return {[](TStream& s, TImageBitmap& b, TImageParams& p, ProgressRecord& pr) { WritePcx(s, b, p, pr); },
            [](TStream& s, TImageBitmap& b, TImageParams& p, ProgressRecord& pr) { ReadPcx(s, b, p, false, pr, s.Size()); },
            [](TImageParams& p) {
                p.BitsPerSample = 8;
                p.SamplesPerPixel = 1;
            }};
}

Format TgaRle()
{
    return {[](TStream& s, TImageBitmap& b, TImageParams& p, ProgressRecord& pr) { WriteTga(s, b, p, nullptr, pr); },
            [](TStream& s, TImageBitmap& b, TImageParams& p, ProgressRecord& pr) {
                // The mask read from the file is discarded when the lambda returns.
                TImageMask mask;
                ReadTga(s, b, p, false, mask, false, pr);
            },
            [](TImageParams& p) { p.TgaCompressed = true; }};
}

// Throughput counts the 24-bit pixel bytes of the photo.
void Encode(benchmark::State& state, const Format& f)
{
    TImageBitmap photo = bench::Photo24MP();
    TImageParams params;
    // setup runs once, before any write, and its parameters serve every iteration.
    f.setup(params);
    TMemoryStream out;
    for (auto _ : state) {
        out.Clear();
        bool aborting = false;
        ProgressRecord progress;
        progress.Aborting = &aborting;
        f.write(out, photo, params, progress);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts width x height x 3 whatever the format writes, so every format is measured against
    // the same input bytes. The int64 cast of the width makes the product 64-bit.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.Width()) * photo.Height() * 3);
    // file_MB is the size of the last file written, in millions of bytes.
    state.counters["file_MB"] = double(out.size()) / 1e6;
}

void Decode(benchmark::State& state, const Format& f)
{
    TImageBitmap photo = bench::Photo24MP();
    TImageParams params;
    f.setup(params);
    TMemoryStream file;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    // The file is written once, outside the loop, with the same params object that the reader then
    // receives.
    f.write(file, photo, params, progress);
    for (auto _ : state) {
        TMemoryStream in(file.data(), file.size());
        TImageBitmap bmp;
        f.read(in, bmp, params, progress);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.Width()) * photo.Height() * 3);
}

BENCHMARK_CAPTURE(Encode, Bmp24, Bmp24())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Bmp24, Bmp24())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, BmpRle8, BmpRle8())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, BmpRle8, BmpRle8())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, Pcx256, Pcx256())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, Pcx256, Pcx256())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, TgaRle, TgaRle())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, TgaRle, TgaRle())->Unit(benchmark::kMillisecond);

// Palette built and every pixel mapped; items are pixels (MP/s).
void Quantize(benchmark::State& state)
{
    const TImageBitmap& photo = bench::Photo24MP();
    const int colours = int(state.range(0));
    double psnr = 0;
    for (auto _ : state) {
        std::vector<TRGB> palette;
        // The constructor fills palette; ColorIndex then maps each pixel to an index into it.
        TColorQuantizer q(photo, colours, palette);
        double se = 0;
        for (int32_t y = 0; y < photo.Height(); ++y) {
            const uint8_t* p = photo.ScanLine(y);
            // p steps 3 bytes per pixel, reading each row as packed three-byte pixels.
            for (int32_t x = 0; x < photo.Width(); ++x, p += 3) {
                const TRGB c{p[0], p[1], p[2]};
                const TRGB m = palette[size_t(q.ColorIndex(c))];
                // The squared-error sum is inside the timed loop, so the timing covers palette
                // building, mapping and this accumulation.
                se += double((c.r - m.r) * (c.r - m.r) + (c.g - m.g) * (c.g - m.g) + (c.b - m.b) * (c.b - m.b));
            }
        }
        const double mse = se / (3.0 * photo.Width() * photo.Height());
        // PSNR is taken over all three channels. For example, a mean squared error of 100 gives 10
        // x log10(65025 / 100), about 28.1 dB, and an exact match gives an error of 0 and an
        // infinite value. Each iteration overwrites psnr, and the last one is reported.
        psnr = 10 * std::log10(255.0 * 255.0 / mse);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(photo.Width()) * photo.Height());
    state.counters["PSNR_dB"] = psnr;
}
// The arguments 256 and 16 are the palette sizes passed to the quantizer.
BENCHMARK(Quantize)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
