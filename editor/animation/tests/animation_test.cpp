// The frame sequence, its transitions and the animated GIF files, the
// written ones checked with gifsicle and ImageMagick's identify.
#include "editor/animation/animationmodel.h"
#include "editor/animation/gifanimation.h"

#include "codecs/gif/gif.h"
#include "codecs/imageio/imageio.h"
#include "codecs/lzw/lzw.h"

#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::editor;
using vt::test::HaveTool;
using vt::test::RunTool;

namespace {

TImageBitmap Solid(int w, int h, TRGB c)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    FillRect(b, 0, 0, w, h, c);
    return b;
}

const TRGB kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255), kWhite = MakeRGB(255, 255, 255),
           kGreen = MakeRGB(0, 255, 0);

// A model of n frames of w x h, frame k filled with gray level 10 k.
TAnimationModel Frames(int n, int w = 16, int h = 8)
{
    TAnimationModel m;
    for (int k = n - 1; k >= 0; --k)
        m.AddImage(Solid(w, h, MakeRGB(uint8_t(10 * k), uint8_t(10 * k), uint8_t(10 * k))));
    return m;
}

int Level(const TAnimationModel& m, int k) { return m.Frame(k).bitmap.PixelRGB(0, 0).r; }

TEST(AnimationModel, InsertionOrderTicksAndLimits)
{
    TAnimationModel m;
    ASSERT_EQ(m.AddEmpty(), TAnimationModel::TResult::Done);
    EXPECT_EQ(m.AnimWidth, 10);
    EXPECT_EQ(m.AnimHeight, 10);
    EXPECT_EQ(m.Frame(0).bitmap.PixelRGB(9, 9), kWhite);
    m.DeleteAll();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.AnimWidth, 0);

    // Duplicate on frame 3 of 5: six frames, 3 and 4 equal.
    m = Frames(5);
    m.SelectOnly(2);
    ASSERT_EQ(m.Duplicate(), TAnimationModel::TResult::Done);
    ASSERT_EQ(m.Count(), 6);
    EXPECT_EQ(Level(m, 2), 20);
    EXPECT_EQ(Level(m, 3), 20);
    EXPECT_EQ(Level(m, 4), 30);

    // Check marks stay on their lines when a frame is inserted before.
    m = Frames(3);
    m.SetTicked(1, false);
    m.SelectOnly(1);
    m.AddEmpty();
    EXPECT_EQ(m.TickedLines(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(Level(m, 2), 10); // the unticked frame moved down a line

    // 256 at most, for every adding command.
    m = Frames(250, 2, 2);
    std::vector<TImageBitmap> ten(10, Solid(2, 2, kRed));
    EXPECT_EQ(m.AppendFrames(std::move(ten), {}, 2, 2), TAnimationModel::TResult::Full);
    EXPECT_EQ(m.Count(), 250);
    m.SelectOnly(0);
    EXPECT_EQ(m.Transition(TTransition::CrossDissolve, 10), TAnimationModel::TResult::Full);
    while (m.Count() < 256)
        m.AddEmpty();
    EXPECT_EQ(m.AddEmpty(), TAnimationModel::TResult::Full);
    EXPECT_EQ(m.Duplicate(), TAnimationModel::TResult::Full);
    EXPECT_EQ(m.AddImage(Solid(2, 2, kRed)), TAnimationModel::TResult::Full);
}

TEST(AnimationModel, MoveAndDelete)
{
    TAnimationModel m = Frames(4);
    m.SelectOnly(0);
    EXPECT_FALSE(m.MoveUp());
    EXPECT_TRUE(m.MoveDown());
    EXPECT_EQ(m.Current(), 1);
    EXPECT_EQ(Level(m, 1), 0);
    EXPECT_EQ(Level(m, 0), 10);
    m.SelectOnly(3);
    EXPECT_FALSE(m.MoveDown());

    // Deleting frames 1 and 3 re-ticks all and selects the frame before.
    m = Frames(5);
    m.TickAll(false);
    m.SetSelected(1, true);
    m.SetSelected(3, true);
    m.DeleteSelected();
    ASSERT_EQ(m.Count(), 3);
    EXPECT_EQ(Level(m, 0), 0);
    EXPECT_EQ(Level(m, 1), 20);
    EXPECT_EQ(Level(m, 2), 40);
    EXPECT_EQ(m.TickedLines(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m.Current(), 0);
    m.TickAll(true);
    for (int i = 0; i < 3; ++i)
        m.SetSelected(i, true);
    m.DeleteSelected();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.AnimWidth, 0);
    EXPECT_EQ(m.AnimHeight, 0);
}

TEST(AnimationModel, DelaysCanvasAndComposition)
{
    struct Case {
        const char* text;
        int gif, avi;
    };
    for (const Case& c : {Case{"7", 100, 100}, Case{"6000", 100, 100}, Case{"250", 250, 250},
                          Case{"3000", 3000, 100}, Case{"x", 100, 100}, Case{"10", 10, 10}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TAnimationModel::ParseDelay(c.text, 5000), c.gif);
        EXPECT_EQ(TAnimationModel::ParseDelay(c.text, 1000), c.avi);
    }
    TAnimationModel m;
    m.Background = kGreen;
    m.AddImage(Solid(4, 3, kRed));
    m.AddImage(Solid(8, 2, kBlue)); // inserted before: the canvas grows to 8 x 3
    EXPECT_EQ(m.AnimWidth, 8);
    EXPECT_EQ(m.AnimHeight, 3);
    m.SetOffsets(1, 2, 1);
    const TImageBitmap c = m.Compose(1);
    EXPECT_EQ(c.PixelRGB(1, 1), kGreen);
    EXPECT_EQ(c.PixelRGB(2, 1), kRed);
    EXPECT_EQ(c.PixelRGB(5, 2), kRed);
    EXPECT_EQ(c.PixelRGB(6, 2), kGreen);
    EXPECT_EQ(c.PixelRGB(2, 0), kGreen);
}

TEST(AnimationModel, TransitionsInsertStepPlusOneFrames)
{
    for (int e = 0; e < kTransitionCount; ++e) {
        SCOPED_TRACE(TransitionName(TTransition(e)));
        TAnimationModel m;
        m.AddImage(Solid(20, 12, kBlue));
        m.AddImage(Solid(20, 12, kRed)); // frame 0 red, frame 1 blue
        m.SelectOnly(0);
        ASSERT_EQ(m.Transition(TTransition(e), 10), TAnimationModel::TResult::Done);
        ASSERT_EQ(m.Count(), 13);
        EXPECT_EQ(Level(m, 0), 255);
        EXPECT_EQ(m.Frame(12).bitmap.PixelRGB(0, 0), kBlue);
        const TTransition t = TTransition(e);
        if (t != TTransition::RandomPoints && t != TTransition::RandomBoxes) {
            // Every effect but the random ones ends on the next frame.
            EXPECT_TRUE(m.Frame(11).bitmap == m.Compose(12)) << "last inserted frame";
        }
    }
    // Cross-dissolve starts on the marked frame and blends half way.
    TAnimationModel m;
    m.AddImage(Solid(4, 4, MakeRGB(200, 200, 200)));
    m.AddImage(Solid(4, 4, MakeRGB(0, 0, 0)));
    m.SelectOnly(0);
    m.Transition(TTransition::CrossDissolve, 10);
    EXPECT_TRUE(m.Frame(1).bitmap == m.Compose(0));
    EXPECT_EQ(m.Frame(6).bitmap.PixelRGB(1, 1).r, 100);
    // Nothing after the last frame.
    m.SelectOnly(m.Count() - 1);
    EXPECT_EQ(m.Transition(TTransition::CrossDissolve, 10), TAnimationModel::TResult::Nothing);
}

TEST(AnimationModel, TransitionStepGeometry)
{
    const TImageBitmap a = Solid(10, 10, kRed), b = Solid(10, 10, kBlue), c = Solid(10, 10, kWhite);
    std::mt19937 random;
    TImageBitmap d;
    // LeftRight at step 3 of 10: the left 3 columns are B.
    TransitionStep(TTransition::LeftRight, 3, 10, a, b, c, d, random);
    EXPECT_EQ(d.PixelRGB(2, 5), kBlue);
    EXPECT_EQ(d.PixelRGB(3, 5), kRed);
    // FadeOutIn at the middle step is the background.
    d = {};
    TransitionStep(TTransition::FadeOutIn, 5, 10, a, b, c, d, random);
    EXPECT_TRUE(d == c);
    // Center1 at step 5 of 10: the middle 5 x 5 (from 3, 3 to 7, 7) is B.
    d = {};
    TransitionStep(TTransition::Center1, 5, 10, a, b, c, d, random);
    EXPECT_EQ(d.PixelRGB(3, 3), kBlue);
    EXPECT_EQ(d.PixelRGB(7, 7), kBlue);
    EXPECT_EQ(d.PixelRGB(2, 2), kRed);
    EXPECT_EQ(d.PixelRGB(8, 8), kRed);
    // MoveUpDown1 at step 4: B's last 4 rows on top, A pushed down.
    d = {};
    TransitionStep(TTransition::MoveUpDown1, 4, 10, a, b, c, d, random);
    EXPECT_EQ(d.PixelRGB(0, 3), kBlue);
    EXPECT_EQ(d.PixelRGB(0, 4), kRed);
}

// ------------------------------------------------------------------ GIF files

class GifAnimationTest : public ::testing::Test {
protected:
    void SetUp() override { InstallDefaultCoders(); }
    vt::test::TempDir dir;

    // A single-image GIF written by our codec.
    std::string Still(const std::string& name, TImageBitmap b)
    {
        TImageIO io;
        io.SetAttachedBitmap(&b);
        io.Params.BitsPerSample = 8;
        const std::string path = dir / name;
        io.SaveGifFile(path);
        EXPECT_FALSE(io.Aborting) << io.ErrorText;
        return path;
    }
};

TEST_F(GifAnimationTest, WrittenAnimationPlaysWithDelaysAndLoop)
{
    std::vector<TImageBitmap> frames;
    for (int k = 0; k < 5; ++k) {
        frames.push_back(Solid(40, 30, MakeRGB(uint8_t(50 * k), 100, uint8_t(250 - 50 * k))));
        FillRect(frames.back(), 5 * k, 5, 6, 6, kWhite);
    }
    std::vector<const TImageBitmap*> list;
    for (const auto& f : frames)
        list.push_back(&f);
    const std::string path = dir / "anim.gif";
    std::string error;
    ASSERT_TRUE(WriteGifAnimation(path, list, {100, 250, 40, 5000, 100}, 0, error)) << error;

    std::string out;
    ASSERT_EQ(RunTool({"identify", "-format", "%T ", path}, &out), 0);
    EXPECT_EQ(out, "10 25 4 500 10 ");
    if (HaveTool("gifsicle")) {
        ASSERT_EQ(RunTool({"gifsicle", "--info", path}, &out), 0);
        EXPECT_NE(out.find("5 images"), std::string::npos) << out;
        EXPECT_NE(out.find("loop forever"), std::string::npos) << out;
        EXPECT_NE(out.find("delay 0.25s"), std::string::npos) << out;
    }
    // Read back through our own reader: the same pictures.
    TGifAnimationFrames back;
    ASSERT_TRUE(ReadGifAnimation(path, kWhite, back, error)) << error;
    ASSERT_EQ(back.frames.size(), 5u);
    EXPECT_EQ(back.delaysMs, (std::vector<int>{100, 250, 40, 5000, 100}));
    for (size_t k = 0; k < 5; ++k)
        EXPECT_TRUE(back.frames[k] == frames[k]) << k;
    // A failed save leaves an existing file alone.
    const auto before = vt::test::ReadFile(path);
    TImageBitmap odd = Solid(3, 3, kRed);
    list.push_back(&odd);
    EXPECT_FALSE(WriteGifAnimation(path, list, {}, 0, error));
    EXPECT_EQ(vt::test::ReadFile(path), before);
}

TEST_F(GifAnimationTest, ImportAppliesPositionsDisposalAndTransparency)
{
    if (!HaveTool("gifsicle"))
        GTEST_SKIP() << "gifsicle is not installed";
    const std::string white = Still("white.gif", Solid(40, 30, kWhite));
    const std::string blue = Still("blue.gif", Solid(10, 10, kBlue));
    const std::string red = Still("red.gif", Solid(10, 10, kRed));
    // A 12 x 12 picture with a red ring around a hole that will be transparent.
    TImageBitmap ringImage = Solid(12, 12, kRed);
    FillRect(ringImage, 2, 2, 8, 8, kGreen);
    const std::string ring = Still("ring.gif", std::move(ringImage));
    const std::string path = dir / "composed.gif";
    std::string out;
    // (Our single-image writer marks its image "restore to background".)
    // Frame 1 white; frame 2 blue at (5, 5), cleared afterwards; frame 3
    // red at (20, 10), restored to the previous picture afterwards; frame 4
    // the ring at (0, 0) with green transparent.
    ASSERT_EQ(RunTool({"gifsicle", "-o", path, "--delay", "20", "--disposal", "none", white, "--disposal", "background", "--position", "5,5",
                       blue, "--delay", "30", "--disposal", "previous", "--position", "20,10", red, "--disposal",
                       "none", "--transparent", "#00FF00", "--position", "0,0", ring}),
              0);
    TGifAnimationFrames gif;
    std::string error;
    ASSERT_TRUE(ReadGifAnimation(path, kGreen, gif, error)) << error;
    ASSERT_EQ(gif.frames.size(), 4u);
    EXPECT_EQ(gif.screenWidth, 40);
    EXPECT_EQ(gif.screenHeight, 30);
    EXPECT_EQ(gif.delaysMs[0], 200);
    EXPECT_EQ(gif.delaysMs[2], 300);
    EXPECT_EQ(gif.frames[1].PixelRGB(7, 7), kBlue);
    EXPECT_EQ(gif.frames[1].PixelRGB(1, 1), kWhite);
    // The blue square was cleared to the background before frame 3.
    EXPECT_EQ(gif.frames[2].PixelRGB(7, 7), kGreen);
    EXPECT_EQ(gif.frames[2].PixelRGB(25, 12), kRed);
    // The red square was taken away again; the ring's hole shows through.
    EXPECT_EQ(gif.frames[3].PixelRGB(25, 12), kWhite);
    EXPECT_EQ(gif.frames[3].PixelRGB(0, 0), kRed);
    EXPECT_EQ(gif.frames[3].PixelRGB(7, 7), kGreen); // cleared area of frame 2
    EXPECT_EQ(gif.frames[3].PixelRGB(4, 4), kWhite); // inside the hole: white below

    // Into the sequence: one line per image, each with its own delay.
    TAnimationModel m;
    ASSERT_EQ(m.AppendFrames(std::move(gif.frames), gif.delaysMs, 40, 30), TAnimationModel::TResult::Done);
    EXPECT_EQ(m.Count(), 4);
    EXPECT_EQ(m.GifFrameDelay(2), 300);
    EXPECT_EQ(m.TickedLines().size(), 4u);
}

TEST_F(GifAnimationTest, BrokenFilesAreRefused)
{
    const std::string empty = dir / "empty.gif";
    vt::test::WriteFile(empty, std::string());
    const std::string junk = dir / "junk.gif";
    vt::test::WriteFile(junk, std::string("GIF89a\x10\x00"));
    for (const std::string& path : {empty, junk, dir / "missing.gif"}) {
        TGifAnimationFrames gif;
        std::string error;
        EXPECT_FALSE(ReadGifAnimation(path, kWhite, gif, error)) << path;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace

// ----------------------------------------------------------------- WebP files

// An animation saved as WebP plays with its frames and times in the
// reference tools and comes back the same; transparent parts of an imported
// canvas show the background; a failed save leaves the old file.
TEST(WebpAnimation, SavedAndImportedLikeGif)
{
    if (!HaveTool("webpmux") || !HaveTool("img2webp"))
        GTEST_SKIP() << "the WebP tools are not installed";
    vt::test::TempDir dir;
    std::vector<TImageBitmap> frames;
    for (int k = 0; k < 3; ++k) {
        frames.push_back(Solid(40, 30, MakeRGB(uint8_t(80 * k), 100, uint8_t(250 - 80 * k))));
        FillRect(frames.back(), 10 * k, 5, 8, 8, kWhite);
    }
    std::vector<const TImageBitmap*> list;
    for (const auto& f : frames)
        list.push_back(&f);
    const std::string path = dir / "anim.webp";
    std::string error;
    ASSERT_TRUE(WriteWebpAnimationFile(path, list, {100, 250, 40}, error)) << error;
    std::string info;
    ASSERT_EQ(RunTool({"webpmux", "-info", path}, &info), 0);
    EXPECT_NE(info.find("Number of frames: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count : 0"), std::string::npos) << info;

    TGifAnimationFrames back;
    ASSERT_TRUE(ReadWebpAnimationFile(path, kWhite, back, error)) << error;
    ASSERT_EQ(back.frames.size(), 3u);
    EXPECT_EQ(back.delaysMs, (std::vector<int>{100, 250, 40}));
    EXPECT_EQ(back.screenWidth, 40);
    for (size_t k = 0; k < 3; ++k) {
        // Lossy at the default quality: flat areas stay within a few levels.
        const TRGB want = frames[k].PixelRGB(35, 25), got = back.frames[k].PixelRGB(35, 25);
        EXPECT_NEAR(got.r, want.r, 6) << k;
        EXPECT_NEAR(got.b, want.b, 6) << k;
    }

    // A canvas with a transparent first frame: the background shows there.
    TImageIO io;
    TImageBitmap clear = Solid(8, 8, kRed), solid = Solid(8, 8, kBlue);
    io.SetAttachedBitmap(&clear);
    io.SavePngFile(dir / "a.png");
    io.SetAttachedBitmap(&solid);
    io.SavePngFile(dir / "b.png");
    ASSERT_EQ(RunTool({"convert", dir / "a.png", "-alpha", "set", "-channel", "A", "-evaluate", "set", "0", "+channel",
                       dir / "clear.png"}),
              0);
    ASSERT_EQ(RunTool({"img2webp", "-lossless", "-d", "50", dir / "clear.png", "-d", "70", dir / "b.png", "-o",
                       dir / "ref.webp"}),
              0);
    ASSERT_TRUE(ReadWebpAnimationFile(dir / "ref.webp", kGreen, back, error)) << error;
    ASSERT_EQ(back.frames.size(), 2u);
    EXPECT_EQ(back.frames[0].PixelRGB(3, 3), kGreen);
    EXPECT_EQ(back.frames[1].PixelRGB(3, 3), kBlue);
    EXPECT_EQ(back.delaysMs, (std::vector<int>{50, 70}));

    const auto before = vt::test::ReadFile(path);
    TImageBitmap odd = Solid(3, 3, kRed);
    list.push_back(&odd);
    EXPECT_FALSE(WriteWebpAnimationFile(path, list, {}, error));
    EXPECT_EQ(vt::test::ReadFile(path), before);
    EXPECT_FALSE(ReadWebpAnimationFile(dir / "a.png", kWhite, back, error));
    EXPECT_TRUE(IsWebpName("/x/A.WebP"));
    EXPECT_FALSE(IsWebpName("/x/a.gif"));
}
