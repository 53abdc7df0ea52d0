// GIF and TIFF throughput on a 24 MP picture (and a 300 dpi A4 fax page),
// with giflib and libtiff decoding the same files beside ours.
#include "benchutil.h"

#include "codecs/gif/gif.h"
#include "codecs/imageio/stream.h"
#include "codecs/lzw/lzw.h"
#include "codecs/tiff/tiff.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef VT_BENCH_PEERS
#include <gif_lib.h>
#include <tiffio.h>
#endif

namespace {

using namespace vt;

constexpr int32_t kA4Width = 2480; // 8.27 in at 300 dpi
constexpr int32_t kA4Height = 3508;

// The record points at the caller's flag. Every caller declares that bool in the same scope as the
// record, so the pointer stays valid while the record is in use.
ProgressRecord Quiet(bool& aborting)
{
    ProgressRecord p;
    p.Aborting = &aborting;
    return p;
}

// The counter is pixels × iterations in millions, and kIsRate divides it by the elapsed time.
void Megapixels(benchmark::State& state, int64_t pixels)
{
    state.counters["MP/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

const TImageBitmap& FaxPage()
{
    // Built once. Rows start all 0xFF and ink clears bits, so a cleared bit is black. The leftmost
    // pixel of each byte is its top bit; for example, x = 10 clears mask 0x20 in byte 1.
    static const TImageBitmap page = [] {
        TImageBitmap b;
        b.Allocate(kA4Width, kA4Height, TPixelFormat::Bilevel1);
        // Lines of "text": short black runs on a white page, margins, rules.
        uint32_t seed = 1;
        for (int32_t y = 0; y < kA4Height; ++y) {
            uint8_t* row = b.ScanLine(y);
            std::memset(row, 0xFF, b.RowBytes());
            // Ink appears only between 150-row top and bottom margins. Rows come in 40-row bands,
            // and two bands of every three carry text in their first 28 rows. For example, y = 170
            // is in band 4, gets 4 % 3 = 1, and is row 10 of its band, so it is text; y = 200 is
            // in band 5, gets 5 % 3 = 2, so it is not.
            const bool textLine = y > 150 && y < kA4Height - 150 && (y / 40) % 3 != 2 && y % 40 < 28;
            for (int32_t x = 150; textLine && x < kA4Width - 150; ++x) {
                seed = seed * 1103515245u + 12345u;
                // About one in five pixels of a text row turns black, between the 150-pixel side
                // margins.
                if ((seed >> 16) % 5 == 0)
                    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
            }
            // Draws a full-width rule every 700 rows (0, 700, ..., 3500). Rules are drawn even
            // inside the top margin.
            if (y % 700 == 0)
                for (int32_t x = 150; x < kA4Width - 150; ++x)
                    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        }
        return b;
    }();
    return page;
}

const std::vector<uint8_t>& GifFile()
{
    // The photo is encoded to GIF on the first call only. Every GIF decoder benchmark then reads
    // the same bytes.
    static const std::vector<uint8_t> file = [] {
        InstallDefaultCoders();
        TImageBitmap photo = bench::Photo24MP();
        TImageParams params;
        params.BitsPerSample = 8;
        TMemoryStream out;
        bool aborting = false;
        ProgressRecord p = Quiet(aborting);
        WriteGif(out, photo, params, p);
        return out.Bytes();
    }();
    return file;
}

// Not cached itself; TiffCaseFile keeps the results. The source image is const, so WriteTiff gets
// a copy.
std::vector<uint8_t> TiffFile(const TImageBitmap& image, int bits, int compression)
{
    InstallDefaultCoders();
    TImageBitmap copy = image;
    TImageParams params;
    params.BitsPerSample = bits;
    // A 1-bit image is written with one sample per pixel, and any other depth with three.
    params.SamplesPerPixel = bits == 1 ? 1 : 3;
    params.TiffCompression = uint8_t(compression);
    TMemoryStream out;
    bool aborting = false;
    ProgressRecord p = Quiet(aborting);
    WriteTiff(out, copy, p, params);
    return out.Bytes();
}

// One decode case: a label, whether the fax page or the photo is the source, and the compression
// code handed to the writer.
struct TiffCase {
    const char* name;
    bool fax;
    int compression;
};
const TiffCase kTiffCases[] = {
    {"none", false, 0}, {"lzw_predictor", false, 5}, {"packbits", false, 8}, {"g4_a4_300dpi", true, 4},
};

// Encodes each case on its first request and keeps it in a static slot. An empty vector means the
// case is not built yet. The index must be 0..3, matching DenseRange below.
const std::vector<uint8_t>& TiffCaseFile(int index)
{
    static std::vector<uint8_t> files[std::size(kTiffCases)];
    std::vector<uint8_t>& f = files[index];
    if (f.empty()) {
        const TiffCase& c = kTiffCases[index];
        f = c.fax ? TiffFile(FaxPage(), 1, c.compression) : TiffFile(bench::Photo24MP(), 8, c.compression);
    }
    return f;
}

void BM_GifDecode(benchmark::State& state)
{
    const auto& file = GifFile();
    for (auto _ : state) {
        // A new stream each iteration, so every decode starts from the first byte.
        TMemoryStream in(file.data(), file.size());
        TImageBitmap bmp;
        TImageMask mask;
        TImageParams params;
        bool aborting = false;
        ProgressRecord p = Quiet(aborting);
        int32_t count = 0;
        ReadGif(in, bmp, count, true, mask, false, p, params);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    // The rate uses the photo's dimensions rather than those of the decoded bitmap.
    Megapixels(state, int64_t(bench::Photo24MP().Width()) * bench::Photo24MP().Height());
}
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);

void BM_GifEncode256(benchmark::State& state)
{
    InstallDefaultCoders();
    // The photo is copied once, outside the loop. Each iteration encodes into a new memory stream.
    TImageBitmap photo = bench::Photo24MP();
    for (auto _ : state) {
        TImageParams params;
        params.BitsPerSample = 8;
        TMemoryStream out;
        bool aborting = false;
        ProgressRecord p = Quiet(aborting);
        WriteGif(out, photo, params, p);
        benchmark::DoNotOptimize(out.data());
    }
    Megapixels(state, int64_t(photo.Width()) * photo.Height());
}
BENCHMARK(BM_GifEncode256)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TiffDecode(benchmark::State& state)
{
    const int index = int(state.range(0));
    const auto& file = TiffCaseFile(index);
    state.SetLabel(kTiffCases[index].name);
    int64_t pixels = 0;
    for (auto _ : state) {
        TMemoryStream in(file.data(), file.size());
        TImageBitmap bmp;
        TImageMask mask;
        TImageParams params;
        bool aborting = false;
        ProgressRecord p = Quiet(aborting);
        int32_t count = 0;
        // The pixel count is read back from the decoded bitmap, so the A4 page and the photo each
        // get their own rate.
        ReadTiff(&bmp, in, count, true, true, mask, false, p, &params);
        pixels = int64_t(bmp.Width()) * bmp.Height();
        benchmark::DoNotOptimize(bmp.Bits());
    }
    Megapixels(state, pixels);
}
// Runs once for each entry of kTiffCases, with state.range(0) as the index.
BENCHMARK(BM_TiffDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

#ifdef VT_BENCH_PEERS

// The in-memory read position that giflib's read callback advances.
struct GifMemory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int GifRead(GifFileType* gif, GifByteType* buf, int n)
{
    auto* m = static_cast<GifMemory*>(gif->UserData);
    // Copies no more than what remains, so the last read is short. For example, with size 100, pos
    // 95 and n 10, it copies 5 bytes.
    const size_t take = std::min(size_t(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, take);
    m->pos += take;
    return int(take);
}

// giflib: the whole file into index rows (no colour expansion).
void BM_GiflibDecode(benchmark::State& state)
{
    const auto& file = GifFile();
    for (auto _ : state) {
        GifMemory m{file.data(), file.size(), 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&m, GifRead, &error);
        // DGifSlurp decodes every image of the file into index rows. Failure stops the loop with
        // an error.
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    Megapixels(state, int64_t(bench::Photo24MP().Width()) * bench::Photo24MP().Height());
}
BENCHMARK(BM_GiflibDecode)->Unit(benchmark::kMillisecond);

// libtiff: every strip decoded into raw samples (no conversion to BGR).
void BM_LibtiffDecode(benchmark::State& state)
{
    const int index = int(state.range(0));
    const auto& file = TiffCaseFile(index);
    state.SetLabel(kTiffCases[index].name);
    // libtiff opens a file by name here, so the case is written to disk once, before the loop.
    // Each index gets its own file.
    const std::string path = "/tmp/vt-giftiff-bench-" + std::to_string(index) + ".tif";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    // A null handler silences libtiff's warnings during the timed loop.
    TIFFSetWarningHandler(nullptr);
    int64_t pixels = 0;
    for (auto _ : state) {
        // In libtiff's mode string, "r" reads and "m" turns off memory-mapping, so strips are read
        // through ordinary file reads.
        TIFF* tif = TIFFOpen(path.c_str(), "rm");
        if (!tif) {
            state.SkipWithError("libtiff failed");
            break;
        }
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        // One buffer of a single strip's decoded size is reused for every strip, and each strip
        // overwrites the one before.
        std::vector<uint8_t> buf(size_t(TIFFStripSize(tif)));
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
            TIFFReadEncodedStrip(tif, s, buf.data(), tmsize_t(buf.size()));
        benchmark::DoNotOptimize(buf.data());
        TIFFClose(tif);
        pixels = int64_t(w) * h;
    }
    // Deletes the temporary copy after the last iteration.
    std::remove(path.c_str());
    Megapixels(state, pixels);
}
BENCHMARK(BM_LibtiffDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

#endif

} // namespace

BENCHMARK_MAIN();
