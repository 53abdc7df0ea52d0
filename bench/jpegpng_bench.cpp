// JPEG, PNG, JPEG 2000 and metafile throughput. The JPEG adapter is timed
// beside the bare libjpeg-turbo API on the same data (memory source and
// destination, the same settings): the difference is the adapter's cost.
#include "benchutil.h"

#include "codecs/imageio/stream.h"
#include "codecs/j2k/j2k.h"
#include "codecs/jpeg/jpeg.h"
#include "codecs/png/png.h"
#ifdef VT_HAVE_METAFILE
#include "codecs/metafile/metafile.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace vt;

// Wraps the caller's flag in a progress record. The record keeps only the flag's address, so each
// caller declares the bool first, in the same scope, and the bool must outlive the record. Nothing
// here sets the flag, so no call is asked to stop.
ProgressRecord Progress(bool& aborting)
{
    ProgressRecord p;
    p.Aborting = &aborting;
    return p;
}

const std::vector<uint8_t>& PhotoJpeg()
{
    // Encoded once, on the first call, by the initialiser of a function-local static. Each
    // benchmark calls this before its timed loop, so the encode never counts in a timing, and the
    // decoders share the same bytes.
    static const std::vector<uint8_t> file = [] {
        TImageBitmap photo = bench::Photo24MP();
        TImageParams params;
        params.JpegQuality = 75;
        TMemoryStream out;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        // Quality 75 matches the library encode below, so the adapter and the library decode one
        // and the same file.
        WriteJpeg(out, photo, params, p);
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    }();
    return file;
}

void BM_JpegDecodeAdapter(benchmark::State& state)
{
    const auto& file = PhotoJpeg();
    for (auto _ : state) {
        // A new stream and bitmap each iteration: the adapter allocates its output afresh, as the
        // library version does with its vector.
        TMemoryStream in(file.data(), file.size());
        TImageBitmap bmp;
        TImageParams params;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        ReadJpeg(in, bmp, params, false, p);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    // Throughput counts the decoded pixel bytes of the photo, not the compressed file, so adapter
    // and library report MB/s on the same basis.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bench::Photo24MP().ByteSize()));
}
// MinTime(3) runs each JPEG case for at least three seconds, so the small gap between adapter and
// library is not lost in noise.
BENCHMARK(BM_JpegDecodeAdapter)->Unit(benchmark::kMillisecond)->MinTime(3);

// What djpeg does: decode to BGR rows with the library alone.
void BM_JpegDecodeLibrary(benchmark::State& state)
{
    const auto& file = PhotoJpeg();
    for (auto _ : state) {
        // A fresh output buffer each time, as every decode of a new image needs.
        std::vector<uint8_t> out;
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error manager is attached before jpeg_create_decompress, which needs it. The
        // standard manager ends the process on a fatal error, so a bad file stops the run instead
        // of returning.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // JCS_EXT_BGR is a libjpeg-turbo colour space. It writes B, G, R bytes straight into the
        // rows, with no conversion pass afterwards.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        // Rows are packed with no padding. For example, a 6000-pixel-wide output gives a stride of
        // 18000 bytes.
        const size_t stride = size_t(cinfo.output_width) * 3;
        out.resize(stride * cinfo.output_height);
        // output_scanline advances by the rows each read returns, so the row pointer always lands
        // on the next row still to be filled.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bench::Photo24MP().ByteSize()));
}
BENCHMARK(BM_JpegDecodeLibrary)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_JpegEncodeAdapter(benchmark::State& state)
{
    TImageBitmap photo = bench::Photo24MP();
    TMemoryStream out;
    for (auto _ : state) {
        out.Clear();
        TImageParams params;
        params.JpegQuality = 75;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        WriteJpeg(out, photo, params, p);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.ByteSize()));
}
BENCHMARK(BM_JpegEncodeAdapter)->Unit(benchmark::kMillisecond)->MinTime(3);

// What cjpeg does at quality 75, from the same rows.
void BM_JpegEncodeLibrary(benchmark::State& state)
{
    const TImageBitmap& photo = bench::Photo24MP();
    for (auto _ : state) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // With a null buffer and a zero size, the library allocates and grows the output itself
        // with malloc. The buffer is released with free after each iteration.
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = JDIMENSION(photo.Width());
        cinfo.image_height = JDIMENSION(photo.Height());
        cinfo.input_components = 3;
        // The input colour space is set before jpeg_set_defaults, which chooses its settings from
        // it.
        cinfo.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&cinfo);
        // TRUE limits the quantisation table values to baseline (8-bit) range.
        jpeg_set_quality(&cinfo, 75, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        for (int32_t y = 0; y < photo.Height(); ++y) {
            // const_cast only satisfies the JSAMPROW type; compression only reads the row.
            JSAMPROW row = const_cast<uint8_t*>(photo.ScanLine(y));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.ByteSize()));
}
BENCHMARK(BM_JpegEncodeLibrary)->Unit(benchmark::kMillisecond)->MinTime(3);

const std::vector<uint8_t>& PhotoPng()
{
    static const std::vector<uint8_t> file = [] {
        TImageBitmap photo = bench::Photo24MP();
        TImageParams params;
        // Level 6 matches BM_PngEncodeLevel6, so the decode reads a file like the one that
        // benchmark writes.
        params.PngCompression = 6;
        TMemoryStream out;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        WritePng(out, photo, params, nullptr, p);
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    }();
    return file;
}

void BM_PngDecode(benchmark::State& state)
{
    const auto& file = PhotoPng();
    for (auto _ : state) {
        TMemoryStream in(file.data(), file.size());
        TImageBitmap bmp;
        TImageParams params;
        TImageMask mask;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        ReadPng(in, bmp, params, false, mask, false, p);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bench::Photo24MP().ByteSize()));
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);

void BM_PngEncodeLevel6(benchmark::State& state)
{
    TImageBitmap photo = bench::Photo24MP();
    TMemoryStream out;
    for (auto _ : state) {
        out.Clear();
        TImageParams params;
        params.PngCompression = 6;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        WritePng(out, photo, params, nullptr, p);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(photo.ByteSize()));
}
BENCHMARK(BM_PngEncodeLevel6)->Unit(benchmark::kMillisecond);

// JPEG 2000 coding is slow; a 3 MP picture keeps one iteration in seconds.
const std::vector<uint8_t>& PhotoJp2()
{
    static const std::vector<uint8_t> file = [] {
        TImageBitmap photo = bench::MakePhoto(2000, 1500);
        TImageParams params;
        TMemoryStream out;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        WriteJ2000(out, photo, params, 13, p);
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    }();
    return file;
}

void BM_Jp2Decode3MP(benchmark::State& state)
{
    const auto& file = PhotoJp2();
    for (auto _ : state) {
        TMemoryStream in(file.data(), file.size());
        TImageBitmap bmp;
        TImageParams params;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        ReadJ2000(in, bmp, params, false, p);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    // 2000 x 1500 x 3 = 9,000,000 pixel bytes per iteration. The first factor is 64-bit, so the
    // product is computed in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2000 * 1500 * 3);
}
BENCHMARK(BM_Jp2Decode3MP)->Unit(benchmark::kMillisecond);

#ifdef VT_HAVE_METAFILE
// A drawing of 20000 shapes (polygons, ellipses, lines) in a 10000 x 7000
// window, rendered at the largest raster (2800 pixels wide).
std::vector<uint8_t> LargeWmf()
{
    std::vector<uint8_t> b;
    // u16 writes a value low byte first, and u32 writes its low half and then its high half, so
    // every field is little-endian.
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    u32(0x9AC6CDD7u), u16(0), u16(0), u16(0), u16(10000), u16(7000), u16(1000), u32(0), u16(0);
    u16(1), u16(9), u16(0x0300), u32(0), u16(2), u32(0), u16(0);
    // Each record starts with its length in 16-bit words, counting the two-word length and the
    // function word. Here that is 2 + 1 + 1 + 2 + 1 = 7.
    u32(7), u16(0x02FC), u16(0), u32(0x3080C0), u16(0); // brush
    u32(8), u16(0x02FA), u16(0), u16(8), u16(0), u32(0x202020); // pen
    u32(4), u16(0x012D), u16(0);
    u32(4), u16(0x012D), u16(1);
    uint32_t seed = 1;
    // A linear congruential generator with a fixed seed, so the drawing is identical on every run.
    // The low 8 bits are shifted out before the modulus, and the result lies in [0, m).
    auto rnd = [&](uint32_t m) { seed = seed * 1103515245 + 12345; return (seed >> 8) % m; };
    for (int i = 0; i < 20000; ++i) {
        // x falls in [0, 9800), y in [0, 6800) and the size s in [10, 210).
        const int x = int(rnd(9800)), y = int(rnd(6800)), s = int(rnd(200)) + 10;
        // i % 3 cycles through three shape kinds, about 6667 of each. The third kind writes two
        // records.
        switch (i % 3) {
        case 0: u32(7), u16(0x0418), u16(y + s), u16(x + s), u16(y), u16(x); break;
        // 2 + 1 + 1 + 2 x 5 = 14 words: a point count, then five x, y pairs, each inside the
        // s-by-s square at (x, y).
        case 1: u32(4 + 2 * 5), u16(0x0324), u16(5);
            for (int k = 0; k < 5; ++k) u16(x + int(rnd(s))), u16(y + int(rnd(s)));
            break;
        default: u32(5), u16(0x0214), u16(y), u16(x); u32(5), u16(0x0213), u16(y + s), u16(x + s); break;
        }
    }
    // A three-word record whose function word is zero closes the record list.
    u32(3), u16(0);
    return b;
}

void BM_MetafileRender(benchmark::State& state)
{
    // The file is built once, before timing; each iteration renders it from a fresh stream.
    const std::vector<uint8_t> file = LargeWmf();
    for (auto _ : state) {
        TMemoryStream in(file.data(), file.size());
        TImageBitmap bmp;
        TImageParams params;
        bool aborting = false;
        ProgressRecord p = Progress(aborting);
        LoadMetafileStream(in, -1, -1, TRGB{255, 255, 255}, bmp, params, p);
        benchmark::DoNotOptimize(bmp.Bits());
    }
}
BENCHMARK(BM_MetafileRender)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
