/*
 * Round-trip tests of the HEIF adapter against libheif's heif-enc and heif-convert tools and the
 * convert tool. Our files go to the reference decoder, reference files come back through ReadHeif,
 * metadata must survive byte for byte, and damaged input must be refused. Format detection and
 * file extensions are also checked. Each test is skipped when the tools or an HEVC encoder are
 * missing.
 */
#include "codectest.h"
#include "heif/heif.h"
#include "imageio/formats.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;

class HeifTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp skips the whole test body, so no test runs against a missing tool.
        if (!HaveTool("heif-enc") || !HaveTool("heif-convert") || !HaveTool("convert"))
            GTEST_SKIP() << "the HEIF reference tools are not installed";
        if (!CanWriteHeif())
            GTEST_SKIP() << "the HEIF library has no HEVC encoder here";
    }
    // Per-test scratch directory for the files passed to the tools.
    TempDir dir;
};

// Our files, decoded by the reference decoder; the mask comes back as the
// alpha.
TEST_F(HeifTest, ReferenceDecoderReadsWhatWeWrite)
{
    const TImageBitmap picture = Picture(64, 40);
    const TImageMask mask = HalfTransparent(64, 40);
    // maxDiff bounds the mean difference after the reference decode: 6.0 for lossy cases and 0.5
    // for lossless. The lossless case passes subsampling 2 and quality 100, which WriteHeif
    // ignores in favour of 4:4:4.
    struct Case {
        const char* name;
        int quality, subsampling;
        bool alpha;
        bool lossless = false;
        double maxDiff = 6.0;
    };
    for (const Case& c : {Case{"q50 4:2:0", 50, 2, false}, Case{"q90 4:4:4 alpha", 90, 0, true},
                          Case{"lossless", 100, 2, false, true, 0.5}}) {
        SCOPED_TRACE(c.name);
        TImageParams params;
        params.HeifQuality = c.quality;
        params.HeifSubsampling = c.subsampling;
        params.HeifLossless = c.lossless;
        std::string error;
        const std::vector<uint8_t> bytes = EncodeBitmap(WriteHeif, picture, params, c.alpha ? &mask : nullptr, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        const Decoded back = ThroughTool(bytes, dir, "heic", {"heif-convert", "--quiet", "IN", "OUT"});
        ASSERT_FALSE(back.aborting) << back.error;
        EXPECT_LE(MeanDiff(back.bitmap, picture), c.maxDiff);
        // The cases without a mask must come back without transparency too.
        EXPECT_EQ(Transparent(back.mask), c.alpha);
        if (c.alpha) {
            EXPECT_LE(MeanDiff(back.mask, mask), 6.0);
        }
    }
}

// Files of the reference encoder read as the reference decoder reads them.
TEST_F(HeifTest, WeReadWhatTheReferenceEncoderWrites)
{
    const TImageBitmap picture = Picture(40, 30);
    const TImageMask mask = HalfTransparent(40, 30);
    ASSERT_TRUE(SavePng(dir / "src.png", picture, &mask));
    ASSERT_EQ(RunTool({"heif-enc", "-q", "60", dir / "src.png", "-o", dir / "ref.heic"}), 0);
    ASSERT_EQ(RunTool({"heif-convert", "--quiet", dir / "ref.heic", dir / "ref.png"}), 0);
    const Decoded ours = DecodeBytes(ReadHeif, ReadFile(dir / "ref.heic"));
    ASSERT_FALSE(ours.aborting) << ours.error;
    const Decoded ref = LoadPng(dir / "ref.png");
    // The bounds are near zero: ReadHeif is expected to match the reference decoder, alpha
    // included, not just come close.
    EXPECT_LE(MeanDiff(ours.bitmap, ref.bitmap), 0.01);
    EXPECT_LE(MeanDiff(ours.mask, ref.mask), 0.01);
}

// A phone-style picture: EXIF from the camera's JPEG is kept (marked
// upright: the container's own transforms are what turns a HEIF picture).
TEST_F(HeifTest, KeepsExifAndProfile)
{
    const TImageBitmap picture = Picture(32, 24);
    TImageParams params;
    params.ExifRaw = ExifWithOrientation(1);
    // 200 arbitrary bytes; the reader must return the raw profile exactly, without parsing it.
    params.IccProfile.assign(200, 7);
    const std::vector<uint8_t> bytes = EncodeBitmap(WriteHeif, picture, params, nullptr);
    ASSERT_FALSE(bytes.empty());
    WriteFile(dir / "meta.heic", bytes);
    ASSERT_EQ(RunTool({"heif-convert", "--quiet", "--with-exif", "--skip-exif-offset", dir / "meta.heic",
                       dir / "meta.png"}),
              0);
    // The written EXIF is checked through the reference tool first, then through ReadHeif.
    // Orientation 1 keeps MarkExifUpright from changing the block, so equality can hold.
    EXPECT_EQ(ReadFile(dir / "meta.exif"), ExifWithOrientation(1));
    const Decoded d = DecodeBytes(ReadHeif, bytes);
    ASSERT_FALSE(d.aborting) << d.error;
    EXPECT_EQ(d.params.ExifRaw, ExifWithOrientation(1));
    EXPECT_EQ(d.params.IccProfile, params.IccProfile);
}

TEST_F(HeifTest, RefusesDamagedAndOversizedFiles)
{
    TImageParams params;
    const std::vector<uint8_t> good = EncodeBitmap(WriteHeif, Picture(64, 48), params, nullptr);
    ASSERT_GT(good.size(), 100u);
    // The refusal cases cover a header-only file, a file cut in its data and non-HEIF bytes;
    // messages are expected to start with "HEIF error".
    ExpectRefusals(ReadHeif,
                   {{"header only", Truncated(good, 40)},
                    {"cut in the data", Truncated(good, good.size() - 40)},
                    {"not HEIF", std::vector<uint8_t>(200, 0x41)}},
                   "HEIF error", good, 29, 64 * 48);
}

TEST_F(HeifTest, FormatRow)
{
    TImageParams params;
    const std::vector<uint8_t> bytes = EncodeBitmap(WriteHeif, Picture(16, 16), params, nullptr);
    TMemoryStream s(bytes.data(), bytes.size());
    // Detection works from the bytes alone, and the extensions are matched without regard to case.
    EXPECT_EQ(DetectBuiltInFormat(s), ftHeif);
    for (const char* ext : {"heic", "HEIF", "hif"}) {
        const FormatRow* row = FormatRowForExtension(ext);
        ASSERT_NE(row, nullptr) << ext;
        EXPECT_EQ(row->id, ftHeif);
    }
}

} // namespace
} // namespace vt
