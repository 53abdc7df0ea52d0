/*
 * Checks the AVIF codec against the libavif command-line tools and ImageMagick, skipping every
 * test when any of them is missing. Files written by WriteAvif go through avifdec, and files
 * written by avifenc come back through ReadAvif. Both directions are compared by mean pixel
 * difference. Further cases cover "irot" rotation with profile and EXIF, clean-aperture cropping,
 * a forged "ispe" size, damaged input, and format detection.
 */
#include "avif/avifcodec.h"
#include "codectest.h"
#include "imageio/formats.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

using namespace vt::test;

// SetUp checks for avifenc, avifdec and convert before each test; GTEST_SKIP leaves the test body
// unrun.
class AvifTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("avifenc") || !HaveTool("avifdec") || !HaveTool("convert"))
            GTEST_SKIP() << "the AVIF reference tools are not installed";
    }
    // Each test writes its tool inputs and outputs into this directory.
    TempDir dir;
};

// Our files, decoded by the reference decoder: lossless exactly, lossy
// close, at every depth and subsampling; the mask comes back as the alpha.
TEST_F(AvifTest, ReferenceDecoderReadsWhatWeWrite)
{
    const TImageBitmap picture = Picture(45, 29);
    const TImageMask mask = HalfTransparent(45, 29);
    struct Case {
        const char* name;
        int quality, subsampling, depth;
        bool alpha;
        double maxDiff;
    };
    // The lossless case asks for 4:2:0, yet WriteAvif forces 4:4:4 at quality 100, so its maximum
    // difference is 0.
    for (const Case& c : {Case{"q60 4:2:0", 60, 2, 8, false, 6.0}, Case{"q80 4:4:4 10-bit", 80, 0, 10, true, 4.0},
                          Case{"q70 4:2:2 12-bit", 70, 1, 12, false, 5.0}, Case{"lossless", 100, 2, 8, true, 0.0}}) {
        SCOPED_TRACE(c.name);
        TImageParams params;
        params.AvifQuality = c.quality;
        params.AvifSubsampling = c.subsampling;
        params.AvifBitDepth = c.depth;
        params.AvifSpeed = 9;
        const std::vector<uint8_t> bytes = EncodeBitmap(WriteAvif, picture, params, c.alpha ? &mask : nullptr);
        ASSERT_FALSE(bytes.empty());
        // avifdec reduces every depth to 8 bits, so each case is compared with the 8-bit source.
        const Decoded back = ThroughTool(bytes, dir, "avif", {"avifdec", "-d", "8", "IN", "OUT"});
        std::string info;
        // "--info" on the file sent to the tool confirms the depth actually written, not only what
        // was requested.
        ASSERT_EQ(RunTool({"avifdec", "--info", dir / "tool-in.avif"}, &info), 0);
        EXPECT_NE(info.find("Bit Depth      : " + std::to_string(c.depth)), std::string::npos) << info;
        ASSERT_FALSE(back.aborting) << back.error;
        EXPECT_LE(MeanDiff(back.bitmap, picture), c.maxDiff);
        // The decoded mask has transparent pixels exactly when a mask was written.
        EXPECT_EQ(Transparent(back.mask), c.alpha);
        if (c.alpha) {
            // The alpha is allowed half a level more than the colour.
            EXPECT_LE(MeanDiff(back.mask, mask), c.maxDiff + 0.5);
        }
    }
}

// Files of the reference encoder (8, 10 and 12 bits, alpha) read as the
// reference decoder reads them at 8 bits.
TEST_F(AvifTest, WeReadWhatTheReferenceEncoderWrites)
{
    const TImageBitmap picture = Picture(40, 30);
    const TImageMask mask = HalfTransparent(40, 30);
    ASSERT_TRUE(SavePng(dir / "src.png", picture, &mask));
    for (const char* depth : {"8", "10", "12"}) {
        SCOPED_TRACE(depth);
        // The reference encoder uses quantizers 20 to 30 at the fastest speed; only the depth
        // changes between rounds.
        ASSERT_EQ(RunTool({"avifenc", "-s", "10", "--min", "20", "--max", "30", "-d", depth, dir / "src.png",
                           dir / "ref.avif"}),
                  0);
        ASSERT_EQ(RunTool({"avifdec", "-d", "8", dir / "ref.avif", dir / "ref.png"}), 0);
        const Decoded ours = DecodeBytes(ReadAvif, ReadFile(dir / "ref.avif"));
        ASSERT_FALSE(ours.aborting) << ours.error;
        const Decoded ref = LoadPng(dir / "ref.png");
        // Both decoders reduce to 8 bits, so their pictures and alpha must agree within 0.01 on
        // average.
        EXPECT_LE(MeanDiff(ours.bitmap, ref.bitmap), 0.01);
        EXPECT_LE(MeanDiff(ours.mask, ref.mask), 0.01);
        EXPECT_EQ(ours.params.BitsPerSample, 8);
    }
}

// "irot" turns the picture anti-clockwise; the result matches the source
// turned by ImageMagick. The ICC profile and EXIF are kept.
TEST_F(AvifTest, RotationProfileAndExif)
{
    const TImageBitmap picture = Picture(30, 20);
    ASSERT_TRUE(SavePng(dir / "src.png", picture, nullptr));
    // ImageMagick's -rotate -90 turns the PNG a quarter turn anti-clockwise, the same turn as
    // "irot" 1.
    ASSERT_EQ(RunTool({"convert", dir / "src.png", "-rotate", "-90", dir / "turned.png"}), 0);
    WriteFile(dir / "exif.bin", ExifWithOrientation(8));
    const std::string icc = "profile bytes kept as they are";
    WriteFile(dir / "icc.bin", icc);
    // Quantizers 0 and 4:4:4 keep the coded picture close to the source, so the 3.0 tolerance
    // below mostly measures the rotation.
    ASSERT_EQ(RunTool({"avifenc", "-s", "10", "--min", "0", "--max", "0", "-y", "444", "--irot", "1", "--exif",
                       dir / "exif.bin", "--icc", dir / "icc.bin", dir / "src.png", dir / "rot.avif"}),
              0);
    const Decoded d = DecodeBytes(ReadAvif, ReadFile(dir / "rot.avif"));
    ASSERT_FALSE(d.aborting) << d.error;
    const Decoded turned = LoadPng(dir / "turned.png");
    // The 30 x 20 source is 20 wide once turned.
    EXPECT_EQ(d.params.Width, 20);
    EXPECT_LE(MeanDiff(d.bitmap, turned.bitmap), 3.0);
    EXPECT_EQ(std::string(d.params.IccProfile.begin(), d.params.IccProfile.end()), icc);
    // The EXIF comes back with orientation 1, since the "irot" property already turned the pixels.
    EXPECT_EQ(d.params.ExifRaw, ExifWithOrientation(1));
    // A preview reports the turned size without decoding a bitmap.
    const Decoded preview = DecodeBytes(ReadAvif, ReadFile(dir / "rot.avif"), true);
    EXPECT_EQ(preview.params.Width, 20);
    EXPECT_TRUE(preview.bitmap.Empty());
}

// The clean aperture crops the picture (the reference decoder gives the
// whole coded picture: its crop is the expectation).
TEST_F(AvifTest, CleanAperture)
{
    const TImageBitmap picture = Picture(34, 12);
    ASSERT_TRUE(SavePng(dir / "src.png", picture, nullptr));
    // --crop 4,2,8,10 declares a clean aperture at x 4, y 2, 8 wide and 10 high; -l codes it
    // lossless so pixels can be compared exactly.
    ASSERT_EQ(RunTool({"avifenc", "-l", "-s", "10", "--crop", "4,2,8,10", dir / "src.png", dir / "crop.avif"}), 0);
    ASSERT_EQ(RunTool({"avifdec", dir / "crop.avif", dir / "whole.png"}), 0);
    const Decoded whole = LoadPng(dir / "whole.png");
    ASSERT_FALSE(whole.aborting);
    const Decoded ours = DecodeBytes(ReadAvif, ReadFile(dir / "crop.avif"));
    ASSERT_FALSE(ours.aborting) << ours.error;
    ASSERT_EQ(ours.bitmap.Width(), 8);
    ASSERT_EQ(ours.bitmap.Height(), 10);
    EXPECT_EQ(ours.params.Width, 8);
    // Each pixel of our 8 x 10 crop must equal the full decode shifted by (4, 2).
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(ours.bitmap.PixelRGB(x, y), whole.bitmap.PixelRGB(x + 4, y + 2)) << x << "," << y;

}

// A small file whose "ispe" declares a huge picture around a small coded
// frame is refused before the library scales the frame up to it.
TEST_F(AvifTest, RefusesADeclaredSizeTheDataCannotHold)
{
    ASSERT_TRUE(SavePng(dir / "s.png", Picture(16, 16), nullptr));
    ASSERT_EQ(RunTool({"avifenc", "-s", "10", dir / "s.png", dir / "s.avif"}), 0);
    std::vector<uint8_t> bytes = ReadFile(dir / "s.avif");
    const std::string ispe = "ispe";
    const auto at = std::search(bytes.begin(), bytes.end(), ispe.begin(), ispe.end());
    ASSERT_NE(at, bytes.end());
    // "at" points to the box type; the 4-byte version and flags follow it, and then the 32-bit
    // width and height.
    const size_t sizes = size_t(at - bytes.begin()) + 8; // after the version and flags
    for (size_t i = 0; i < 8; i += 4) {
        // Each of the two fields is rewritten big-endian to 0x00004000, which is 16384, so the
        // small 16 x 16 file declares 16384 x 16384.
        bytes[sizes + i + 0] = 0, bytes[sizes + i + 1] = 0, bytes[sizes + i + 2] = 0x40, bytes[sizes + i + 3] = 0;
    }
    const Decoded d = DecodeBytes(ReadAvif, bytes);
    EXPECT_TRUE(d.aborting);
    EXPECT_TRUE(d.bitmap.Empty());
    // Refusal is expected before decoding: nothing lands in the bitmap, and the reason mentions
    // too little data.
    EXPECT_NE(d.error.find("too little data"), std::string::npos) << d.error;
}

TEST_F(AvifTest, RefusesDamagedAndOversizedFiles)
{
    TImageParams params;
    params.AvifSpeed = 10;
    const std::vector<uint8_t> good = EncodeBitmap(WriteAvif, Picture(64, 48), params, nullptr);
    ASSERT_GT(good.size(), 100u);
    // Each damaged input must be refused with an "AVIF error" reason, while the good file still
    // reads.
    ExpectRefusals(ReadAvif,
                   {{"header only", Truncated(good, 40)},
                    {"cut in the data", Truncated(good, good.size() - 30)},
                    {"not AVIF", std::vector<uint8_t>(200, 0x41)}},
                   "AVIF error", good, 23, 64 * 48);
}

TEST_F(AvifTest, FormatRow)
{
    TImageParams params;
    params.AvifSpeed = 10;
    const std::vector<uint8_t> bytes = EncodeBitmap(WriteAvif, Picture(8, 8), params, nullptr);
    TMemoryStream s(bytes.data(), bytes.size());
    // The bytes of a freshly written file must be detected as ftAvif without any file name to go
    // by.
    EXPECT_EQ(DetectBuiltInFormat(s), ftAvif);
    const FormatRow* row = FormatRowForExtension("AVIF");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, ftAvif);
}

} // namespace
} // namespace vt
