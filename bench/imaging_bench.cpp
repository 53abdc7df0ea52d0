// Pixel operations on the 24 MP photo, then the same operations by the
// ImageMagick and libvips command-line tools timed in the same run, with the
// ratios printed. Peer times are the best of a few runs minus the tool's own
// read-and-write time of the same image, so they flatter the peers slightly.
// VT_BENCH_PEERS=0 skips the peers; VT_CONVERT and VT_VIPS name the tools.
#include "benchutil.h"

#include "imaging/imaging.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// The current environment, which posix_spawnp passes on to each tool.
extern char** environ;

namespace {

using namespace vt;
using namespace vt::imaging;

constexpr double kMP = 1e6;

// One pixel operation: our implementation plus the matching command lines for ImageMagick and
// libvips.
struct Op {
    const char* name;
    std::function<void(const TImageBitmap& src, TImageBitmap& scratch)> run;
    std::vector<std::string> convertArgs; // between input and output; empty: no peer
    std::vector<std::string> vipsArgs;    // operation, then in/out are inserted, then the rest
    std::vector<std::string> vipsTail;
};

// Rounds v / f to the nearest integer, never below 1. For example, 6000 / 3.7 = 1621.6 gives 1622,
// and 4000 / 3.7 = 1081.08 gives 1081.
int32_t Scaled(int32_t v, double f) { return std::max(1, int32_t(v / f + 0.5)); }

std::vector<Op> Ops()
{
    // Builds a closure that holds the factor and filter. The target size is worked out from the
    // source each time the closure runs.
    auto resample = [](double f, TResampleFilter filter) {
        return [f, filter](const TImageBitmap& src, TImageBitmap& out) {
            ResampleInto(src, out, Scaled(src.Width(), f), Scaled(src.Height(), f), filter);
        };
    };
    // 27.027027% and 0.27027027 are 1 / 3.7 written for ImageMagick and for vips. Blur and Sharpen
    // have empty vips lists, so they get no vips peer.
    return {
        {"Lanczos3 /2", resample(2.0, TResampleFilter::Lanczos3), {"-filter", "Lanczos", "-resize", "50%"},
         {"resize"}, {"0.5", "--kernel", "lanczos3"}},
        {"Lanczos3 /3.7", resample(3.7, TResampleFilter::Lanczos3), {"-filter", "Lanczos", "-resize", "27.027027%"},
         {"resize"}, {"0.27027027", "--kernel", "lanczos3"}},
        {"Bilinear /2", resample(2.0, TResampleFilter::Triangle), {"-filter", "Triangle", "-resize", "50%"},
         {"resize"}, {"0.5", "--kernel", "linear"}},
        {"Bilinear /3.7", resample(3.7, TResampleFilter::Triangle), {"-filter", "Triangle", "-resize", "27.027027%"},
         {"resize"}, {"0.27027027", "--kernel", "linear"}},
        {"Blur 3x3", [](const TImageBitmap& src, TImageBitmap& out) { out = src; Blur(out, 1); },
         {"-blur", "1x0.85"}, {}, {}},
        {"Sharpen 3x3", [](const TImageBitmap& src, TImageBitmap& out) { out = src; Sharpen(out, 1); },
         {"-sharpen", "1x0.85"}, {}, {}},
        {"Rotate 30 AA", [](const TImageBitmap& src, TImageBitmap& out) {
             // The copy into out happens inside the timed call, so operations that work in place
             // pay for the copy in our time.
             out = src;
             Rotate(out, 30, true, MakeRGB(255, 255, 255));
         },
         {"-rotate", "30"}, {"rotate"}, {"30"}},
        {"Equalize", [](const TImageBitmap& src, TImageBitmap& out) { out = src; AutoEqualize(out); },
         {"-equalize"}, {"hist_equal"}, {}},
    };
}

// Google Benchmark runs of our side, rated in source megapixels a second.
void RunOp(benchmark::State& state, const Op& op)
{
    // The same photo for every iteration. out keeps its storage between iterations.
    const TImageBitmap& photo = bench::Photo24MP();
    TImageBitmap out;
    for (auto _ : state) {
        op.run(photo, out);
        benchmark::DoNotOptimize(out.Bits());
    }
    // kIsIterationInvariantRate multiplies by the iteration count and divides by time. For
    // example, 24 MP over 10 iterations in 2 s gives 120 MP/s.
    state.counters["MP/s"] = benchmark::Counter(double(photo.Width()) * photo.Height() / kMP,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Returns the shortest wall time of reps calls. With reps below 1 it returns 1e30; ComparePeers
// always passes at least 1.
double Seconds(const std::function<void()>& f, int reps)
{
    double best = 1e30;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Runs a tool with an argument list (no shell), output discarded. True on exit 0.
bool Spawn(const std::vector<std::string>& args)
{
    // The argv pointers point into args, which stays alive until the spawn returns. The const_cast
    // only fits posix_spawnp's char* parameter type.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The tool's stdout and stderr go to /dev/null, so its messages do not mix into the printed
    // table.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the tool. A non-zero result, such as for a missing program,
    // counts as failure.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return false;
    int status = 0;
    // Only a normal exit with status 0 counts as success; a signal or any other code is failure.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes binary PPM with an RGB sample order. The bitmap stores blue first, so each pixel's first
// and third bytes are swapped.
void WritePpm(const TImageBitmap& b, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
    std::vector<char> row(size_t(b.Width()) * 3);
    for (int32_t y = 0; y < b.Height(); ++y) {
        const uint8_t* s = b.ScanLine(y);
        for (int32_t x = 0; x < b.Width(); ++x) {
            row[3 * x] = char(s[3 * x + 2]);
            row[3 * x + 1] = char(s[3 * x + 1]);
            row[3 * x + 2] = char(s[3 * x]);
        }
        out.write(row.data(), std::streamsize(row.size()));
    }
}

std::string Env(const char* name, const char* fallback)
{
    // A variable that is set but empty counts as unset, and the fallback is used.
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

void ComparePeers()
{
    // These peer runs happen after the Google Benchmark runs, even when --benchmark_filter picked
    // only some of them.
    if (Env("VT_BENCH_PEERS", "1") == "0")
        return;
    // A VT_BENCH_REPS value that atoi cannot parse gives 0, which is raised to 1.
    const int reps = std::max(1, std::atoi(Env("VT_BENCH_REPS", "3").c_str()));
    const TImageBitmap& photo = bench::Photo24MP();
    const double mp = double(photo.Width()) * photo.Height() / kMP;
    // The process id in the folder name keeps two runs at once from sharing files.
    const auto dir = std::filesystem::temp_directory_path() / ("vt-imaging-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ppm = (dir / "in.ppm").string(), v = (dir / "in.v").string();
    const std::string outPpm = (dir / "out.ppm").string(), outV = (dir / "out.v").string();
    WritePpm(photo, ppm);
    const std::string convert = Env("VT_CONVERT", "convert"), vips = Env("VT_VIPS", "vips");
    // The first vips copy turns the PPM into vips's own .v file, which every vips operation then
    // reads. Its success also shows that vips can be run. The convert call right after plays the
    // same role for ImageMagick.
    const bool haveVips = Spawn({vips, "copy", ppm, v});
    const bool haveConvert = Spawn({convert, ppm, outPpm});
    // The tools' own read and write of the image, taken off their times.
    const double convertIo = haveConvert ? Seconds([&] { Spawn({convert, ppm, outPpm}); }, reps) : 0;
    const double vipsIo = haveVips ? Seconds([&] { Spawn({vips, "copy", v, outV}); }, reps) : 0;
    std::printf("\nSide by side on %dx%d (%.1f MP), best of %d, peers net of their I/O "
                "(convert %.2f s, vips %.2f s); ratio > 1: we are faster\n",
                photo.Width(), photo.Height(), mp, reps, convertIo, vipsIo);
    std::printf("%-16s %10s %12s %8s %12s %8s\n", "operation", "ours MP/s", "convert MP/s", "ratio", "vips MP/s",
                "ratio");
    for (const Op& op : Ops()) {
        TImageBitmap out;
        // Our time here is a best of reps taken outside Google Benchmark, so it is measured the
        // same way as the peers' times.
        const double ours = Seconds([&] { op.run(photo, out); }, reps);
        std::printf("%-16s %10.1f", op.name, mp / ours);
        // Prints the peer's rate and our speed-up over it.
        auto peer = [&](bool have, const std::vector<std::string>& args, double io) {
            if (!have) {
                std::printf(" %12s %8s", "-", "-");
                return;
            }
            bool ok = true;
            // ok is ANDed across all reps, so a failure in any one run marks the peer as failed.
            const double t = Seconds([&] { ok = Spawn(args) && ok; }, reps);
            // The net time is floored at 1 ms, so an I/O time close to the total cannot give zero
            // or negative. For example, t = 0.9 s and io = 0.95 s give 0.001 s.
            const double net = std::max(t - io, 1e-3);
            if (ok)
                std::printf(" %12.1f %8.2f", mp / net, net / ours);
            else
                std::printf(" %12s %8s", "failed", "-");
        };
        // Builds: convert, input PPM, the operation's arguments, output PPM.
        std::vector<std::string> convertArgs{convert, ppm};
        convertArgs.insert(convertArgs.end(), op.convertArgs.begin(), op.convertArgs.end());
        convertArgs.push_back(outPpm);
        peer(haveConvert && !op.convertArgs.empty(), convertArgs, convertIo);
        // Builds: vips, operation, input, output, then the rest. For example: vips resize in.v
        // out.v 0.5 --kernel lanczos3.
        std::vector<std::string> vipsArgs{vips};
        vipsArgs.insert(vipsArgs.end(), op.vipsArgs.begin(), op.vipsArgs.end());
        vipsArgs.push_back(v);
        vipsArgs.push_back(outV);
        vipsArgs.insert(vipsArgs.end(), op.vipsTail.begin(), op.vipsTail.end());
        peer(haveVips && !op.vipsArgs.empty(), vipsArgs, vipsIo);
        std::printf("\n");
        // Flushing after each row shows results as they are measured.
        std::fflush(stdout);
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(dir, ec);
}

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<Op> ops = Ops(); // the registered benchmarks refer to these
    for (const Op& op : ops)
        benchmark::RegisterBenchmark(op.name, [&op](benchmark::State& s) { RunOp(s, op); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The side-by-side table always runs last, after every registered benchmark has finished.
    ComparePeers();
    return 0;
}
