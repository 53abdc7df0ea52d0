#include "codectest.h"
#include "imageio/formats.h"
#include "jxl/jxl.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;

class JxlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("cjxl") || !HaveTool("djxl"))
            GTEST_SKIP() << "the JPEG XL reference tools are not installed";
    }
    TempDir dir;
};

// Our files, decoded by the reference decoder: lossless exactly, lossy
// close; the mask comes back as the alpha.
TEST_F(JxlTest, ReferenceDecoderReadsWhatWeWrite)
{
    const TImageBitmap picture = Picture(53, 31);
    const TImageMask mask = HalfTransparent(53, 31);
    struct Case {
        const char* name;
        bool lossless;
        double distance;
        bool alpha;
        double maxDiff;
    };
    for (const Case& c : {Case{"distance 1", false, 1.0, false, 4.0}, Case{"distance 2 alpha", false, 2.0, true, 6.0},
                          Case{"lossless alpha", true, 1.0, true, 0.0}}) {
        SCOPED_TRACE(c.name);
        TImageParams params;
        params.JxlLossless = c.lossless;
        params.JxlDistance = c.distance;
        params.JxlEffort = 3;
        const std::vector<uint8_t> bytes = EncodeBitmap(WriteJxl, picture, params, c.alpha ? &mask : nullptr);
        ASSERT_FALSE(bytes.empty());
        const Decoded back = ThroughTool(bytes, dir, "jxl", {"djxl", "IN", "OUT", "--quiet"});
        ASSERT_FALSE(back.aborting) << back.error;
        EXPECT_LE(MeanDiff(back.bitmap, picture), c.maxDiff);
        EXPECT_EQ(Transparent(back.mask), c.alpha);
        if (c.alpha) {
            EXPECT_LE(MeanDiff(back.mask, mask), c.maxDiff + 0.5);
        }
    }
}

// Files of the reference encoder read as the reference decoder reads them.
TEST_F(JxlTest, WeReadWhatTheReferenceEncoderWrites)
{
    const TImageBitmap picture = Picture(40, 30);
    const TImageMask mask = HalfTransparent(40, 30);
    ASSERT_TRUE(SavePng(dir / "src.png", picture, &mask));
    for (const char* distance : {"0", "1.5"}) {
        SCOPED_TRACE(distance);
        ASSERT_EQ(RunTool({"cjxl", dir / "src.png", dir / "ref.jxl", "-d", distance, "-e", "3", "--quiet"}), 0);
        ASSERT_EQ(RunTool({"djxl", dir / "ref.jxl", dir / "ref.png", "--quiet"}), 0);
        const Decoded ours = DecodeBytes(ReadJxl, ReadFile(dir / "ref.jxl"));
        ASSERT_FALSE(ours.aborting) << ours.error;
        const Decoded ref = LoadPng(dir / "ref.png");
        EXPECT_LE(MeanDiff(ours.bitmap, ref.bitmap), 0.6);
        EXPECT_LE(MeanDiff(ours.mask, ref.mask), 0.6);
        if (distance[0] == '0') {
            EXPECT_EQ(MeanDiff(ours.bitmap, picture), 0.0);
        }
    }
}

// The EXIF box is written and read back, marked upright (the code stream's
// own orientation is what decoders apply).
TEST_F(JxlTest, KeepsExif)
{
    TImageParams params;
    params.JxlEffort = 3;
    params.ExifRaw = ExifWithOrientation(3);
    const std::vector<uint8_t> bytes = EncodeBitmap(WriteJxl, Picture(20, 10), params, nullptr);
    ASSERT_FALSE(bytes.empty());
    const Decoded d = DecodeBytes(ReadJxl, bytes);
    ASSERT_FALSE(d.aborting) << d.error;
    EXPECT_EQ(d.params.ExifRaw, ExifWithOrientation(1));
    EXPECT_EQ(d.params.Width, 20);
    EXPECT_TRUE(d.params.IccProfile.empty()); // sRGB is described, not profiled
    WriteFile(dir / "exif.jxl", bytes);
    ASSERT_EQ(RunTool({"djxl", dir / "exif.jxl", dir / "exif.png", "--quiet"}), 0);
}

TEST_F(JxlTest, RefusesDamagedAndOversizedFiles)
{
    TImageParams params;
    params.JxlEffort = 3;
    const std::vector<uint8_t> good = EncodeBitmap(WriteJxl, Picture(64, 48), params, nullptr);
    ASSERT_GT(good.size(), 60u);
    ExpectRefusals(ReadJxl,
                   {{"signature only", Truncated(good, 2)},
                    {"cut in the data", Truncated(good, good.size() / 2)},
                    {"not JPEG XL", std::vector<uint8_t>(200, 0x41)}},
                   "JPEG XL error", good, 13, 64 * 48);
}

TEST_F(JxlTest, FormatRow)
{
    TImageParams params;
    params.JxlEffort = 3;
    const std::vector<uint8_t> bytes = EncodeBitmap(WriteJxl, Picture(8, 8), params, nullptr);
    TMemoryStream s(bytes.data(), bytes.size());
    EXPECT_EQ(DetectBuiltInFormat(s), ftJxl);
    const TImageBitmap picture = Picture(8, 8);
    ASSERT_TRUE(SavePng(dir / "c.png", picture, nullptr));
    ASSERT_EQ(RunTool({"cjxl", dir / "c.png", dir / "box.jxl", "--container=1", "--quiet"}), 0);
    const std::vector<uint8_t> boxed = ReadFile(dir / "box.jxl");
    TMemoryStream b(boxed.data(), boxed.size());
    EXPECT_EQ(DetectBuiltInFormat(b), ftJxl);
}

} // namespace
} // namespace vt
