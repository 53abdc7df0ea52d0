/*
 * Tests animated GIF, WebP, AVIF and JPEG XL against external tools. SetUp saves five synthetic
 * frames as PNG and single-image GIF files in a temporary directory. Reference has the tools build
 * a looping animation per format. ReadAll decodes every frame through OpenAnimation, and
 * ExpectFrames checks frame count, delays, loop count and two sample pixels per frame. The first
 * test reads the tools' files; the second re-encodes the GIF reference through our writers and has
 * the tools count the result.
 */
#include "codectest.h"
#include "gif/gif.h"
#include "imageio/animation.h"
#include "imageio/formats.h"
#include "lzw/lzw.h"

#include <gtest/gtest.h>


namespace vt {
namespace {

using namespace vt::test;

// 24 pixels wide so all five 4-pixel blocks fit: block 4 covers x 16..19.
constexpr int32_t kW = 24, kH = 16;
constexpr int kFrames = 5;
const int32_t kDelays[kFrames] = {50, 120, 70, 200, 90};

// Frame |k|: a colour of its own with a white block that moves along.
TImageBitmap Frame(int k)
{
    TImageBitmap b;
    b.Allocate(kW, kH, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            // The block covers the top 4 rows and moves 4 pixels right per frame: frame 2 covers x
            // 8..11, y 0..3.
            const bool block = x >= 4 * k && x < 4 * k + 4 && y < 4;
            // Frame 3, for example, has background blue 120, green 80, red 220.
            p[0] = block ? 255 : uint8_t(40 * k);  // blue
            p[1] = block ? 255 : uint8_t(200 - 40 * k); // green
            p[2] = block ? 255 : uint8_t(k % 2 ? 220 : 30); // red
        }
    return b;
}

bool Near(const TRGB& a, const TRGB& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct ReadBack {
    std::vector<TImageBitmap> frames;
    std::vector<int32_t> delays;
    int32_t count = 0, loops = -1;
    std::string error;
};

ReadBack ReadAll(int32_t format, const std::vector<uint8_t>& bytes)
{
    ReadBack r;
    bool aborting = false;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &r.error;
    auto reader = OpenAnimation(format, bytes, p);
    if (!reader)
        return r;
    r.count = reader->FrameCount();
    r.loops = reader->LoopCount();
    TAnimationFrame f;
    // f is reused for each call, so each bitmap is copied out before the next Next.
    while (reader->Next(f, p)) {
        EXPECT_EQ(f.Bitmap.Width(), kW);
        EXPECT_EQ(f.Bitmap.Height(), kH);
        r.frames.push_back(f.Bitmap);
        r.delays.push_back(f.DelayMs);
    }
    // The prefix makes the error non-empty on abort even when the reader left no text, so
    // ExpectFrames' first assertion fails.
    if (aborting)
        r.error = "failed: " + r.error;
    return r;
}

// Every frame as drawn, its delay, the frame count and the loop count.
void ExpectFrames(const ReadBack& r, int tolerance, int32_t loops)
{
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.count, kFrames);
    if (loops >= 0)
        EXPECT_EQ(r.loops, loops);
    ASSERT_EQ(int(r.frames.size()), kFrames);
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.delays[size_t(k)], kDelays[k]);
        const TImageBitmap want = Frame(k);
        // Row 12 lies below every block, so this pixel must show the frame's own background
        // colour, sampled at x 20 (16 for the last frame).
        EXPECT_TRUE(Near(r.frames[size_t(k)].PixelRGB(20 - 4 * (k == 4), 12), want.PixelRGB(20 - 4 * (k == 4), 12), tolerance));
        // (4k+1, 1) lies inside frame k's block, which must be white.
        EXPECT_TRUE(Near(r.frames[size_t(k)].PixelRGB(4 * k + 1, 1), MakeRGB(255, 255, 255), tolerance));
    }
}

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallDefaultCoders(); // the GIF coder's LZW
        // A GTEST_SKIP in SetUp skips the test body too.
        for (const char* tool : {"gifsicle", "img2webp", "avifenc", "cjxl", "webpmux", "jxlinfo"})
            if (!HaveTool(tool))
                GTEST_SKIP() << tool << " is not installed";
        for (int k = 0; k < kFrames; ++k) {
            const std::string name = dir / ("f" + std::to_string(k));
            ASSERT_TRUE(SavePng(name + ".png", Frame(k), nullptr));
            TMemoryStream out;
            bool aborting = false;
            ProgressRecord p;
            p.Aborting = &aborting;
            TImageBitmap copy = Frame(k);
            TImageParams params;
            params.BitsPerSample = 8;
            // Each frame is also saved as a one-image GIF, and gifsicle joins these into the
            // reference animation.
            WriteGif(out, copy, params, p);
            ASSERT_FALSE(aborting);
            WriteFile(name + ".gif", std::vector<uint8_t>(out.data(), out.data() + out.size()));
        }
    }

    // The reference encoders' animations of the five frames, looping 3 times.
    std::vector<uint8_t> Reference(int32_t format)
    {
        std::vector<std::string> argv;
        std::string out;
        if (format == ftGif || format == ftJxl) {
            // gifsicle takes delays in hundredths of a second, hence /10: 120 ms becomes 12.
            argv = {"gifsicle", "--loopcount=3", "-o", dir / "ref.gif"};
            for (int k = 0; k < kFrames; ++k)
                argv.insert(argv.end(), {"-d", std::to_string(kDelays[k] / 10), dir / ("f" + std::to_string(k) + ".gif")});
            EXPECT_EQ(RunTool(argv), 0);
            if (format == ftGif)
                return ReadFile(dir / "ref.gif");
            // The JPEG XL reference is the GIF converted losslessly (-d 0) at effort 2.
            EXPECT_EQ(RunTool({"cjxl", dir / "ref.gif", dir / "ref.jxl", "-d", "0", "-e", "2", "--quiet"}), 0);
            return ReadFile(dir / "ref.jxl");
        }
        if (format == ftWebp) {
            // img2webp takes delays in milliseconds; the frames are lossless and loop 3 times.
            argv = {"img2webp", "-loop", "3", "-lossless", "-o", dir / "ref.webp"};
            for (int k = 0; k < kFrames; ++k)
                argv.insert(argv.end(), {"-d", std::to_string(kDelays[k]), dir / ("f" + std::to_string(k) + ".png")});
            EXPECT_EQ(RunTool(argv), 0);
            return ReadFile(dir / "ref.webp");
        }
        // A timescale of 1000 makes each --duration a count of milliseconds. No loop count is
        // passed.
        argv = {"avifenc", "--timescale", "1000", "-s", "10", "-j", "1"};
        for (int k = 0; k < kFrames; ++k)
            argv.insert(argv.end(), {"--duration", std::to_string(kDelays[k]), dir / ("f" + std::to_string(k) + ".png")});
        argv.push_back(dir / "ref.avif");
        EXPECT_EQ(RunTool(argv), 0);
        return ReadFile(dir / "ref.avif");
    }

    TempDir dir;
};

struct Format {
    int32_t id;
    const char* ext;
    int tolerance; // lossy coders
    int32_t loops; // what the format keeps of "3 times"
};
// AVIF sequences in this libavif carry no loop count: they loop for ever;
// the reference encoder's lossy frames are checked for count and delay only.
const Format kFormats[] = {{ftGif, "gif", 0, 3}, {ftWebp, "webp", 0, 3}, {ftAvif, "avif", 255, kLoopForever},
                           {ftJxl, "jxl", 0, 3}};

// Files of the reference encoders: every frame with its delay.
TEST_F(AnimationTest, ReadsEveryFrameOfTheReferenceEncoders)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.ext);
        const std::vector<uint8_t> bytes = Reference(f.id);
        // The frame count is checked by the separate counting entry point as well as by the
        // reader.
        EXPECT_EQ(CountAnimationFrames(f.id, bytes), kFrames);
        // cjxl's own choice of loop count is not what is tested here.
        ExpectFrames(ReadAll(f.id, bytes), f.tolerance, f.id == ftJxl ? -1 : f.loops);
    }
}

// A GIF animation written to each format frame by frame: read back by us
// and counted by the reference tools.
TEST_F(AnimationTest, WritesEveryFrameWithItsDelay)
{
    const std::vector<uint8_t> gif = Reference(ftGif);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.ext);
        bool aborting = false;
        std::string error;
        ProgressRecord p;
        p.Aborting = &aborting;
        p.ErrorText = &error;
        auto reader = OpenAnimation(ftGif, gif, p);
        ASSERT_TRUE(reader);
        TAnimationOptions options;
        // The GIF's loop count of 3 is carried over to the writer.
        options.LoopCount = reader->LoopCount();
        // Lossless settings in every writer, so the frames compare exactly except AVIF, checked
        // below with a tolerance of 2.
        options.Params.WebpLossless = true;
        options.Params.AvifQuality = 100;
        options.Params.JxlLossless = true;
        options.Params.JxlEffort = 2;
        auto writer = CreateAnimationWriter(f.id, options, p);
        ASSERT_TRUE(writer);
        TAnimationFrame frame;
        while (reader->Next(frame, p))
            ASSERT_TRUE(writer->Add(frame.Bitmap, frame.Mask.Empty() ? nullptr : &frame.Mask, frame.DelayMs, p)) << error;
        TMemoryStream out;
        ASSERT_TRUE(writer->Finish(out, p)) << error;
        const std::vector<uint8_t> bytes(out.data(), out.data() + out.size());
        ExpectFrames(ReadAll(f.id, bytes), f.id == ftAvif ? 2 : 0, f.loops);
        const std::string path = dir / (std::string("ours.") + f.ext);
        WriteFile(path, bytes);
        std::string text;
        if (f.id == ftGif) {
            ASSERT_EQ(RunTool({"gifsicle", "--info", path}, &text), 0);
            EXPECT_NE(text.find(std::to_string(kFrames) + " images"), std::string::npos) << text;
            EXPECT_NE(text.find("loop count 3"), std::string::npos) << text;
        } else if (f.id == ftWebp) {
            ASSERT_EQ(RunTool({"webpmux", "-info", path}, &text), 0);
            EXPECT_NE(text.find("Number of frames: " + std::to_string(kFrames)), std::string::npos) << text;
        } else if (f.id == ftAvif) {
            ASSERT_EQ(RunTool({"avifdec", "--info", path}, &text), 0);
            EXPECT_NE(text.find(", " + std::to_string(kFrames) + " frames"), std::string::npos) << text;
        } else {
            ASSERT_EQ(RunTool({"jxlinfo", path}, &text), 0);
            int frames = 0;
            // jxlinfo prints one "duration" per frame, so counting the occurrences counts the
            // frames.
            for (size_t at = text.find("duration"); at != std::string::npos; at = text.find("duration", at + 1))
                ++frames;
            EXPECT_EQ(frames, kFrames) << text;
        }
    }
}

} // namespace
} // namespace vt
