/*
 * Checks that a conversion run carries an animated GIF through each ticked animated export format
 * frame by frame. MakeAnimatedGif writes forty single-frame GIFs with WriteGif and joins them with
 * the external gifsicle tool, giving every frame its own delay. The run converts the result with a
 * 50 % resize as its default effect. Each output is then opened again with OpenAnimation to
 * compare its frame count, its delays, its size and where the moving block landed. Tables and Tick
 * prepare the run's format tables from the file named by VT_FORMATSDATA.
 */
#include "converter/batch/batchrun.h"

#include "codecs/gif/gif.h"
#include "codecs/imageio/animation.h"
#include "codecs/imageio/formats.h"
#include "converter/conversion/options.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace vt::converter {
namespace {

namespace fs = std::filesystem;
using vt::test::TempDir;

// Forty frames take the block through its four places ten times and the delays through their cycle
// of seven more than five times.
constexpr int kFrames = 40;
constexpr int32_t kW = 16, kH = 12;

// An unset VT_FORMATSDATA is recorded as a failure, and the tables are then built from an empty
// path.
FormatTables Tables()
{
    const char* path = std::getenv("VT_FORMATSDATA");
    EXPECT_NE(path, nullptr);
    FormatTables tables = BuildFormatTables(ReadFormatData(path ? path : ""));
    return tables;
}

// Ticks the first export entry whose extension matches each name, compared in ASCII upper case, so
// "gif" ticks "GIF"; a name with no entry is passed over without a word. Entries are numbered from
// 1.
void Tick(FormatTables& tables, const std::vector<std::string>& extensions)
{
    for (const auto& ext : extensions)
        for (int e = 1; e <= tables.ExportFormatCount; ++e)
            if (ToUpperAscii(tables.ExportEntry(e)->Extension) == ToUpperAscii(ext)) {
                tables.ExportEntry(e)->Checked = kTrue;
                break;
            }
}

// The delays cycle through 20, 30, ... 80 ms with period 7, each a multiple of 10 because gifsicle
// takes delays in hundredths of a second: k = 3 gives 50 ms and "-d 5".
int32_t DelayOf(int k) { return 20 + 10 * (k % 7); }

// A 40-frame GIF (gifsicle puts the frames together) of a block moving
// over a coloured ground, each frame with a delay of its own.
fs::path MakeAnimatedGif(const fs::path& folder)
{
    std::vector<std::string> argv = {"gifsicle", "--loopcount=0", "-o", (folder / "walk.gif").string()};
    for (int k = 0; k < kFrames; ++k) {
        TImageBitmap b;
        b.Allocate(kW, kH, TPixelFormat::Rgb24);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                uint8_t* p = b.ScanLine(y) + 3 * x;
                // The white 4 x 4 block fills the top four rows of column group k % 4, so it steps
                // right and wraps every four frames; the ground's first channel rises by 6 per
                // frame, reaching 234 at k = 39.
                const bool block = x / 4 == k % 4 && y < 4;
                p[0] = block ? 255 : uint8_t(6 * k), p[1] = block ? 255 : 90, p[2] = block ? 255 : 200;
            }
        TMemoryStream out;
        bool aborting = false;
        ProgressRecord progress;
        progress.Aborting = &aborting;
        TImageParams params;
        params.BitsPerSample = 8;
        WriteGif(out, b, params, progress);
        const fs::path frame = folder / ("frame" + std::to_string(k) + ".gif");
        vt::test::WriteFile(frame, std::vector<uint8_t>(out.data(), out.data() + out.size()));
        // Each frame file follows its own -d option, so gifsicle gives every frame its own delay.
        argv.insert(argv.end(), {"-d", std::to_string(DelayOf(k) / 10), frame.string()});
    }
    EXPECT_EQ(vt::test::RunTool(argv), 0);
    return folder / "walk.gif";
}

// An animated GIF converted to each format that animates keeps every frame
// and its delay, the default effect (a resize to half) on each; the still
// target gets the first frame, and the run says so once.
TEST(AnimatedConversion, EveryFrameWithItsDelayAndTheEffect)
{
    if (!vt::test::HaveTool("gifsicle"))
        GTEST_SKIP() << "gifsicle is not installed";
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    fs::create_directories(in);
    const fs::path gif = MakeAnimatedGif(in);
    // A second copy under another name makes two sources, yet the BMP warning may still come only
    // once in the run.
    fs::copy_file(gif, in / "again.gif");
    RunSettings s;
    s.OutputFolder = out.string();
    s.OverwriteMode = kOverwriteReplace;
    s.Tables = Tables();
    Tick(s.Tables, {"gif", "webp", "avif", "jxl", "bmp"});
    s.UseDefaultEffect = true;
    // The resize is in percent: 16 x 12 becomes 8 x 6.
    s.Effect.Code = kResizeEffectCode;
    s.Effect.ResizeWidth = 50;
    s.Effect.ResizeHeight = 50;
    s.CodecQuality = 100;
    ConversionRun run(s);
    std::vector<std::string> warnings;
    run.OnWarning = [&](const std::string&, const std::string& text) { warnings.push_back(text); };
    run.SetSources({gif.string(), (in / "again.gif").string()});
    run.Run();
    EXPECT_EQ(run.Counters().Failed, 0);
    ASSERT_EQ(warnings.size(), 1u);
    // BMP is the only ticked target that cannot animate.
    EXPECT_EQ(warnings[0], "only the first frame of an animation is written to BMP");
    for (const auto& [ext, format] : std::vector<std::pair<std::string, int32_t>>{
             {"gif", ftGif}, {"webp", ftWebp}, {"avif", ftAvif}, {"jxl", ftJxl}}) {
        SCOPED_TRACE(ext);
        const std::vector<uint8_t> bytes = vt::test::ReadFile(out / ("walk." + ext));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(CountAnimationFrames(format, bytes), kFrames);
        bool aborting = false;
        ProgressRecord progress;
        progress.Aborting = &aborting;
        auto reader = OpenAnimation(format, bytes, progress);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->Width(), kW / 2);
        TAnimationFrame frame;
        // At half size the block of frame k begins at x = (k % 4) * 2 with green 255, while two
        // groups further along lies ground with green 90, so 140 tells the two apart.
        for (int k = 0; k < kFrames; ++k) {
            ASSERT_TRUE(reader->Next(frame, progress)) << k;
            EXPECT_EQ(frame.DelayMs, DelayOf(k)) << k;
            EXPECT_EQ(frame.Bitmap.Width(), kW / 2);
            // The white block of frame k moved to its place, at half size
            // (the ground's green is 90).
            EXPECT_GT(frame.Bitmap.PixelRGB((k % 4) * 2, 0).g, 140) << k;
            EXPECT_LT(frame.Bitmap.PixelRGB(((k + 2) % 4) * 2, 0).g, 140) << k;
        }
        // No frame may follow the fortieth.
        EXPECT_FALSE(reader->Next(frame, progress));
    }
    EXPECT_TRUE(fs::exists(out / "walk.bmp"));
}

} // namespace
} // namespace vt::converter
