// The animation editor's heavy paths beside the command-line tools people
// use for the same jobs: a 300-frame range capture from a 1080p video
// against ffmpeg's select filter writing BMP files, and an animated GIF of
// 50 frames of 640 x 480 against ImageMagick and gifsicle.
#include "benchutil.h"

#include "editor/animation/gifanimation.h"
#include "editor/animation/videodecoder.h"
#include "editor/animation/videoplayer.h"

#include "codecs/imageio/imageio.h"
#include "codecs/lzw/lzw.h"

#include "runtool.h"
#include "testutil.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

namespace {

using namespace vt;
using vt::test::RunTool;

// Frame numbers count from 1, so 330 - 31 + 1 = 300 frames. The 12-second video has 360 frames, so
// the whole range lies inside it.
constexpr int kFirst = 31, kLast = 330; // 300 frames, 1-based
constexpr int kGifFrames = 50;
// A fixed path to ImageMagick's convert program. If no file exists there, the ImageMagick
// benchmark is skipped instead of failing.
const char* const kImageMagick = "/usr/bin/convert-im6.q16";

vt::test::TempDir& Dir()
{
    // A function-local static, so the temporary folder is created on first use. Every benchmark in
    // the run then shares it.
    static vt::test::TempDir dir;
    return dir;
}

// 12 seconds of 1080p at 30 frames a second (H.264, key frame every 2 s).
const std::string& Video1080p()
{
    // The lambda runs only on the first call, so ffmpeg encodes the video once per run. Later
    // calls, including those from inside timed loops, return the cached path.
    static const std::string path = [] {
        const std::string p = Dir() / "hd.mp4";
        RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=12",
                 "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", p});
        return p;
    }();
    return path;
}

// With kIsRate the counter is divided by elapsed time. For example, 300 frames × 3 iterations in
// 1.5 s gives 600 frames/s.
void Fps(benchmark::State& state, int frames)
{
    state.counters["frames/s"] =
        benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The frame store and the number list live outside the loop, so each capture refills them. Opening
// the decoder is inside the loop and so is part of the measured time.
void BM_RangeCapture300_Ours(benchmark::State& state)
{
    std::vector<TImageBitmap> store;
    std::vector<int> numbers;
    for (auto _ : state) {
        editor::TVideoDecoder dec;
        std::string error;
        // CaptureRange reports failure as a non-empty string. Any error message therefore ends the
        // benchmark with an error.
        if (!dec.Open(Video1080p(), error) || !editor::CaptureRange(dec, kFirst, kLast, store, numbers, {}).empty()) {
            state.SkipWithError("capture failed");
            return;
        }
        benchmark::DoNotOptimize(store.data());
    }
    Fps(state, kLast - kFirst + 1);
}
// UseRealTime keeps this result comparable with the ffmpeg variant below. That variant's work runs
// in a child process, whose CPU time this process does not see.
BENCHMARK(BM_RangeCapture300_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RangeCapture300_FfmpegSelectBmp(benchmark::State& state)
{
    const std::string out = Dir() / "bmp";
    // ffmpeg's n counts from 0, so frames 31..330 become between(n,30,329). The commas are escaped
    // with a backslash because a bare comma separates filters in an ffmpeg filter graph.
    const std::string select = "select=between(n\\," + std::to_string(kFirst - 1) + "\\," + std::to_string(kLast - 1) + ")";
    for (auto _ : state) {
        // Each iteration writes into a newly emptied folder, so no BMP file from an earlier
        // iteration is overwritten or left behind.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        // passthrough makes ffmpeg write each selected frame once. It neither duplicates nor drops
        // frames to fill the timestamp gap the select leaves. The files are numbered out1.bmp
        // upwards.
        if (RunTool({"ffmpeg", "-loglevel", "error", "-i", Video1080p(), "-vf", select, "-fps_mode", "passthrough",
                     out + "/out%d.bmp"}) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    Fps(state, kLast - kFirst + 1);
}
BENCHMARK(BM_RangeCapture300_FfmpegSelectBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 50 frames: a photo-like picture sliding by 8 pixels a frame.
const std::vector<TImageBitmap>& GifFrames()
{
    static const std::vector<TImageBitmap> frames = [] {
        // The wide source is 640 + 8 × 50 = 1040 pixels across. The last frame, k = 49, starts at
        // column 392 and ends at column 1031, inside the source.
        const TImageBitmap big = vt::bench::MakePhoto(640 + 8 * kGifFrames, 480);
        std::vector<TImageBitmap> out(kGifFrames);
        for (int k = 0; k < kGifFrames; ++k) {
            // Each row copy starts 3 × 8 × k bytes in, because an Rgb24 pixel takes 3 bytes. For
            // example, frame 2 starts at byte 48, which is column 16.
            out[size_t(k)].Allocate(640, 480, TPixelFormat::Rgb24);
            for (int y = 0; y < 480; ++y)
                std::copy_n(big.ScanLine(y) + 3 * 8 * k, 3 * 640, out[size_t(k)].ScanLine(y));
        }
        return out;
    }();
    return frames;
}

// The frames as PPM files for ImageMagick and as GIF files for gifsicle.
const std::vector<std::string>& FrameFiles(const std::string& ext)
{
    // Holds one list per extension. A list is filled the first time its extension is asked for,
    // and later calls return it unchanged.
    static std::map<std::string, std::vector<std::string>> files;
    auto& list = files[ext];
    if (list.empty()) {
        InstallDefaultCoders();
        for (int k = 0; k < kGifFrames; ++k) {
            // The cached frames are const, so each frame is copied to give SetAttachedBitmap a
            // bitmap it may change.
            TImageBitmap copy = GifFrames()[size_t(k)];
            TImageIO io;
            io.SetAttachedBitmap(&copy);
            io.Params.BitsPerSample = 8;
            // GIF files are written with one sample per pixel and PPM files with three. Both use 8
            // bits per sample.
            io.Params.SamplesPerPixel = ext == "gif" ? 1 : 3;
            char name[32];
            // The names run f00 to f49. The 32-byte buffer is far more than they need.
            std::snprintf(name, sizeof name, "f%02d.%s", k, ext.c_str());
            list.push_back(Dir() / name);
            io.SaveImage(list.back());
        }
    }
    return list;
}

void BM_AnimatedGif50_Ours(benchmark::State& state)
{
    // The list points at the cached frames, so no iteration copies any pixels before writing.
    std::vector<const TImageBitmap*> list;
    for (const TImageBitmap& f : GifFrames())
        list.push_back(&f);
    const std::vector<int> delays(kGifFrames, 100);
    const std::string out = Dir() / "ours.gif";
    // The coders are installed before the timed loop, so their setup is not part of the measured
    // time.
    InstallDefaultCoders();
    for (auto _ : state) {
        std::string error;
        if (!editor::WriteGifAnimation(out, list, delays, 0, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    Fps(state, kGifFrames);
    // Reports the size of the last written GIF, so it can be set beside the peers' outputs.
    state.counters["bytes"] = double(std::filesystem::file_size(out));
}
BENCHMARK(BM_AnimatedGif50_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ImageMagick does the same job: 24-bit frames in, one palette each, LZW.
void BM_AnimatedGif50_ImageMagick(benchmark::State& state)
{
    if (!std::filesystem::exists(kImageMagick)) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    // For ImageMagick, -delay counts hundredths of a second and -loop 0 means the animation
    // repeats forever. FrameFiles writes the PPM files here, before the timed loop.
    std::vector<std::string> argv{kImageMagick, "-delay", "10", "-loop", "0"};
    for (const std::string& f : FrameFiles("ppm"))
        argv.push_back(f);
    const std::string out = Dir() / "magick.gif";
    argv.push_back(out);
    for (auto _ : state)
        if (RunTool(argv) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    Fps(state, kGifFrames);
    state.counters["bytes"] = double(std::filesystem::file_size(out));
}
BENCHMARK(BM_AnimatedGif50_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// gifsicle cannot quantize 24-bit frames: it only joins ready GIF frames,
// so this is the assembling share of the job.
void BM_AnimatedGif50_GifsicleJoin(benchmark::State& state)
{
    // The check runs through sh so that command -v can search PATH. A non-zero exit status means
    // gifsicle was not found.
    if (RunTool({"sh", "-c", "command -v gifsicle >/dev/null"}) != 0) {
        state.SkipWithError("gifsicle is not installed");
        return;
    }
    const std::string out = Dir() / "gifsicle.gif";
    // The output name goes before the input files, and all frames get the same delay. FrameFiles
    // writes the GIF frames before the timed loop.
    std::vector<std::string> argv{"gifsicle", "--no-warnings", "-o", out, "--delay", "10", "--loopcount=forever"};
    for (const std::string& f : FrameFiles("gif"))
        argv.push_back(f);
    for (auto _ : state)
        if (RunTool(argv) != 0) {
            state.SkipWithError("gifsicle failed");
            return;
        }
    Fps(state, kGifFrames);
    state.counters["bytes"] = double(std::filesystem::file_size(out));
}
BENCHMARK(BM_AnimatedGif50_GifsicleJoin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

// Supplies main. It parses the benchmark flags and runs each benchmark registered above.
BENCHMARK_MAIN();
