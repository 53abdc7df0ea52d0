/*
 * Tests the WebP reader and writer against the reference command-line tools cwebp, dwebp, webpmux
 * and img2webp, working on files in a temporary directory. Every test is skipped when any of those
 * tools is missing. The cases cover round trips through the reference decoder and encoder,
 * animation frames and their delays, EXIF orientation with profile and EXIF kept on rewrite,
 * refusal of damaged and oversized input, and the format table with TImageIO.
 */
#include "codectest.h"
#include "imageio/formats.h"
#include "imageio/imageio.h"
#include "webp/webp.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;

class WebpTest : public ::testing::Test {
protected:
    // All four tools are checked here because tests in this fixture call different ones.
    void SetUp() override
    {
        if (!HaveTool("cwebp") || !HaveTool("dwebp") || !HaveTool("webpmux") || !HaveTool("img2webp"))
            GTEST_SKIP() << "the WebP reference tools are not installed";
    }
    // A fresh fixture, and so a fresh directory, is made for each test.
    TempDir dir;
};

// Our files, decoded by the reference decoder: lossless ones exactly, lossy
// ones close; the mask comes back as the alpha.
TEST_F(WebpTest, ReferenceDecoderReadsWhatWeWrite)
{
    const TImageBitmap picture = Picture(61, 37);
    const TImageMask mask = HalfTransparent(61, 37);
    struct Case {
        const char* name;
        bool lossless;
        bool alpha;
        // The largest mean pixel difference allowed after the round trip: 0 for lossless and 4 for
        // lossy.
        double maxDiff;
    };
    for (const Case& c : {Case{"lossy", false, false, 4.0}, Case{"lossless", true, false, 0.0},
                          Case{"lossy-alpha", false, true, 4.0}, Case{"lossless-alpha", true, true, 0.0}}) {
        SCOPED_TRACE(c.name);
        TImageParams params;
        params.WebpLossless = c.lossless;
        const std::vector<uint8_t> bytes = EncodeBitmap(WriteWebp, picture, params, c.alpha ? &mask : nullptr);
        ASSERT_FALSE(bytes.empty());
        const Decoded back = ThroughTool(bytes, dir, "webp", {"dwebp", "-quiet", "IN", "-o", "OUT"});
        ASSERT_FALSE(back.aborting) << back.error;
        EXPECT_LE(MeanDiff(back.bitmap, picture), c.maxDiff);
        // Alpha must appear in the decoded file exactly when a mask was passed to the writer.
        EXPECT_EQ(Transparent(back.mask), c.alpha);
        if (c.alpha) {
            // The mask is held to within 1.0 even in the lossy cases.
            EXPECT_LE(MeanDiff(back.mask, mask), 1.0);
        }
    }
}

// Files of the reference encoder read the same as the reference decoder
// reads them.
TEST_F(WebpTest, WeReadWhatTheReferenceEncoderWrites)
{
    const TImageBitmap picture = Picture(40, 30);
    const TImageMask mask = HalfTransparent(40, 30);
    ASSERT_TRUE(SavePng(dir / "src.png", picture, &mask));
    // Three encoder settings: lossy at quality 75, lossless with -exact, and lossy at quality 30
    // with alpha quality 100.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-q", "75"}, {"-lossless", "-exact"}, {"-q", "30", "-alpha_q", "100"}}) {
        std::vector<std::string> argv = {"cwebp", "-quiet"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {dir / "src.png", "-o", dir / "ref.webp"});
        ASSERT_EQ(RunTool(argv), 0);
        ASSERT_EQ(RunTool({"dwebp", "-quiet", dir / "ref.webp", "-o", dir / "ref.png"}), 0);
        const Decoded ours = DecodeBytes(ReadWebp, ReadFile(dir / "ref.webp"));
        ASSERT_FALSE(ours.aborting) << ours.error;
        const Decoded ref = LoadPng(dir / "ref.png");
        // Our decoding must equal the reference decoder's PNG exactly in every case, lossy ones
        // included; options[0] names the setting in a failure message.
        EXPECT_EQ(MeanDiff(ours.bitmap, ref.bitmap), 0.0) << options[0];
        EXPECT_EQ(MeanDiff(ours.mask, ref.mask), 0.0) << options[0];
        EXPECT_EQ(ours.params.WebpImageCount, 1);
    }
}

// Each frame of an animation as shown, with its display time; and an
// animation we write has the frames and times given.
TEST_F(WebpTest, AnimationFramesBothWays)
{
    TImageBitmap first = Picture(20, 12), second = Picture(20, 12);
    // Setting the second byte of every pixel to 255 makes the second frame differ from the first.
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x)
            second.ScanLine(y)[x * 3 + 1] = 255;
    ASSERT_TRUE(SavePng(dir / "a.png", first, nullptr));
    ASSERT_TRUE(SavePng(dir / "b.png", second, nullptr));
    // Builds a lossless two-frame animation with display times of 70 and 130.
    ASSERT_EQ(RunTool({"img2webp", "-lossless", "-d", "70", dir / "a.png", "-d", "130", dir / "b.png", "-o",
                       dir / "anim.webp"}),
              0);
    const std::vector<uint8_t> bytes = ReadFile(dir / "anim.webp");
    TImageParams index;
    for (int32_t i = 0; i < 2; ++i) {
        index.WebpImageIndex = i;
        // index selects the frame to decode; each frame must report two frames in total and its
        // own display time.
        const Decoded d = DecodeBytes(ReadWebp, bytes, false, kDefaultMaxPixels, &index);
        ASSERT_FALSE(d.aborting) << d.error;
        EXPECT_EQ(d.params.WebpImageCount, 2);
        EXPECT_EQ(d.params.WebpDelayTime, i == 0 ? 70 : 130);
        EXPECT_EQ(MeanDiff(d.bitmap, i == 0 ? first : second), 0.0);
    }
    // Index 2 is past the last frame, and the message numbers frames from one, hence "no frame 3".
    index.WebpImageIndex = 2;
    const Decoded beyond = DecodeBytes(ReadWebp, bytes, false, kDefaultMaxPixels, &index);
    EXPECT_TRUE(beyond.aborting);
    EXPECT_NE(beyond.error.find("no frame 3"), std::string::npos) << beyond.error;

    TImageParams params;
    params.WebpLossless = true;
    TMemoryStream out;
    bool aborting = false;
    ProgressRecord p;
    p.Aborting = &aborting;
    // Each frame is paired with its display time; webpmux must then count two frames.
    WriteWebpAnimation(out, {{&first, 50}, {&second, 250}}, params, p);
    ASSERT_FALSE(aborting);
    WriteFile(dir / "ours.webp", std::vector<uint8_t>(out.data(), out.data() + out.size()));
    std::string info;
    ASSERT_EQ(RunTool({"webpmux", "-info", dir / "ours.webp"}, &info), 0);
    EXPECT_NE(info.find("Number of frames: 2"), std::string::npos) << info;
    index.WebpImageIndex = 1;
    const Decoded d = DecodeBytes(ReadWebp, std::vector<uint8_t>(out.data(), out.data() + out.size()), false,
                                  kDefaultMaxPixels, &index);
    EXPECT_EQ(MeanDiff(d.bitmap, second), 0.0);
    EXPECT_EQ(d.params.WebpDelayTime, 250);
}

// EXIF orientation 6 (rows are the picture's right-hand column, top first)
// turns the picture; the profile and the EXIF block are kept and written
// back, the EXIF then saying upright.
TEST_F(WebpTest, OrientationProfileAndExif)
{
    // A 30×20 picture under orientation 6 decodes as 20 wide.
    const TImageBitmap picture = Picture(30, 20);
    TImageParams plain;
    plain.WebpLossless = true;
    WriteFile(dir / "plain.webp", EncodeBitmap(WriteWebp, picture, plain, nullptr));
    WriteFile(dir / "exif.bin", ExifWithOrientation(6));
    // Any bytes serve as the profile, since the container stores them without checking.
    const std::string icc = "not checked by the container: any bytes";
    WriteFile(dir / "icc.bin", icc);
    ASSERT_EQ(RunTool({"webpmux", "-set", "exif", dir / "exif.bin", dir / "plain.webp", "-o", dir / "e.webp"}), 0);
    ASSERT_EQ(RunTool({"webpmux", "-set", "icc", dir / "icc.bin", dir / "e.webp", "-o", dir / "ei.webp"}), 0);

    const Decoded d = DecodeBytes(ReadWebp, ReadFile(dir / "ei.webp"));
    ASSERT_FALSE(d.aborting) << d.error;
    EXPECT_EQ(d.bitmap.Width(), 20);
    EXPECT_EQ(d.params.Width, 20);
    // Display row 0 is stored column 0 read bottom-up.
    EXPECT_EQ(d.bitmap.PixelRGB(19, 0), picture.PixelRGB(0, 0));
    EXPECT_EQ(d.bitmap.PixelRGB(0, 0), picture.PixelRGB(0, 19));
    EXPECT_EQ(std::string(d.params.IccProfile.begin(), d.params.IccProfile.end()), icc);
    // After the picture is turned, the EXIF block is rewritten to say orientation 1.
    EXPECT_EQ(d.params.ExifRaw, ExifWithOrientation(1));

    // The preview read (true) fills params with the turned width but decodes no pixels.
    const Decoded preview = DecodeBytes(ReadWebp, ReadFile(dir / "ei.webp"), true);
    EXPECT_EQ(preview.params.Width, 20);
    EXPECT_TRUE(preview.bitmap.Empty());

    // Writing again with the decoded params must carry the profile and the upright EXIF through
    // unchanged.
    WriteFile(dir / "again.webp", EncodeBitmap(WriteWebp, d.bitmap, d.params, nullptr));
    ASSERT_EQ(RunTool({"webpmux", "-get", "icc", dir / "again.webp", "-o", dir / "icc2.bin"}), 0);
    ASSERT_EQ(RunTool({"webpmux", "-get", "exif", dir / "again.webp", "-o", dir / "exif2.bin"}), 0);
    EXPECT_EQ(ReadFile(dir / "icc2.bin"), std::vector<uint8_t>(icc.begin(), icc.end()));
    EXPECT_EQ(ReadFile(dir / "exif2.bin"), ExifWithOrientation(1));
}

// Damaged files are refused with the library's reason; a declared size over
// the pixel limit is refused before decoding.
TEST_F(WebpTest, RefusesDamagedAndOversizedFiles)
{
    TImageParams params;
    const std::vector<uint8_t> good = EncodeBitmap(WriteWebp, Picture(64, 48), params, nullptr);
    ASSERT_GT(good.size(), 100u);
    // Each damaged input must be refused with a message containing "WebP error".
    ExpectRefusals(ReadWebp,
                   {{"header only", Truncated(good, 20)},
                    {"cut in the data", Truncated(good, good.size() / 2)},
                    {"not WebP", std::vector<uint8_t>(200, 0x41)}},
                   "WebP error", good, 17, 64 * 48);
    // Empty input is refused with a message mentioning "empty".
    EXPECT_NE(DecodeBytes(ReadWebp, {}).error.find("empty"), std::string::npos);
}

// Through the format table: detection by content, the dialog list, and
// TImageIO's save and load with the mask.
TEST_F(WebpTest, FormatRow)
{
    const FormatRow* row = FormatRowForExtension("webp");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, ftWebp);
    EXPECT_TRUE(row->mask);
    TImageParams params;
    // Detection must find WebP from the bytes alone, through the format table.
    const std::vector<uint8_t> bytes = EncodeBitmap(WriteWebp, Picture(8, 8), params, nullptr);
    TMemoryStream s(bytes.data(), bytes.size());
    EXPECT_EQ(DetectBuiltInFormat(s), ftWebp);
    EXPECT_NE(OpenDialogFilter().find("*.webp"), std::string::npos);

    // A lossless save and load through TImageIO must return the same pixels and report the file
    // type as WebP.
    TImageIO io;
    *io.Bitmap() = Picture(16, 9);
    io.Params.WebpLossless = true;
    io.SaveImage(dir / "io.webp");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;
    TImageIO back;
    back.LoadImage(dir / "io.webp");
    ASSERT_FALSE(back.Aborting) << back.ErrorText;
    EXPECT_EQ(back.Params.FileType, ftWebp);
    EXPECT_EQ(MeanDiff(*back.Bitmap(), Picture(16, 9)), 0.0);
}

} // namespace
} // namespace vt
