#include "codectest.h"
#include "imageio/colour.h"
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

// Saturated colours in every corner of the cube, so that a picture read in
// the wrong colour space shows.
TImageBitmap Saturated(int32_t w, int32_t h)
{
    TImageBitmap b = Picture(w, h);
    for (int32_t y = 0; y < h / 2; ++y)
        for (int32_t x = w / 2; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            const int k = (x / 4 + y / 4) % 6;
            p[0] = uint8_t(k & 1 ? 250 : 10), p[1] = uint8_t(k & 2 ? 245 : 20), p[2] = uint8_t(k < 3 ? 240 : 5);
        }
    return b;
}

TImageBitmap InSrgb(TImageBitmap b, const std::vector<uint8_t>& profile)
{
    EXPECT_TRUE(ConvertBitmapToSrgb(b, profile));
    return b;
}

// Lossy pictures come back in their own colour space with its profile, a
// colour space the code stream names gets a profile made for it, and a
// premultiplied alpha comes back straight: against the reference decoder,
// and (for profiles) against the source in sRGB.
TEST_F(JxlTest, ColourSpacesAndAlphaAsTheReferenceDecoderGivesThem)
{
    const std::string icc = "/usr/share/color/icc/";
    struct Case {
        const char* name;
        std::string profile;        // ICC of the source PNG
        std::vector<std::string> options;
        bool premultiplied;
    };
    const std::vector<Case> cases = {
        {"Adobe RGB lossy", icc + "compatibleWithAdobeRGB1998.icc", {"-d", "1"}, false},
        {"ProPhoto lossy", icc + "ghostscript/rommrgb.icc", {"-d", "1"}, false},
        {"ProPhoto lossless", icc + "ghostscript/rommrgb.icc", {"-d", "0"}, false},
        {"Display P3 named", "", {"-d", "1", "-x", "color_space=RGB_D65_DCI_Rel_SRG"}, false},
        {"BT.709 transfer", "", {"-d", "1", "-x", "color_space=RGB_D65_SRG_Rel_709"}, false},
        {"gamma 0.4545", "", {"-d", "0", "-x", "color_space=RGB_D65_SRG_Rel_g0.45455"}, false},
        {"premultiplied alpha", "", {"-d", "0", "--premultiply=1"}, true},
    };
    const TImageBitmap picture = Saturated(48, 32);
    const TImageMask mask = HalfTransparent(48, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImageParams source;
        if (!c.profile.empty()) {
            source.IccProfile = ReadFile(c.profile);
            ASSERT_FALSE(source.IccProfile.empty()) << c.profile;
        }
        {
            TMemoryStream out;
            bool aborting = false;
            ProgressRecord p;
            p.Aborting = &aborting;
            TImageBitmap copy = picture;
            source.Width = picture.Width(), source.Height = picture.Height();
            WritePng(out, copy, source, c.premultiplied ? &mask : nullptr, p);
            ASSERT_FALSE(aborting);
            WriteFile(dir / "src.png", std::vector<uint8_t>(out.data(), out.data() + out.size()));
        }
        std::vector<std::string> argv = {"cjxl", dir / "src.png", dir / "c.jxl", "-e", "3", "--quiet"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(RunTool(argv), 0);
        ASSERT_EQ(RunTool({"djxl", dir / "c.jxl", dir / "ref.png", "--quiet"}), 0);
        const Decoded ours = DecodeBytes(ReadJxl, ReadFile(dir / "c.jxl"));
        ASSERT_FALSE(ours.aborting) << ours.error;
        const Decoded ref = LoadPng(dir / "ref.png");
        ASSERT_FALSE(ref.aborting);
        EXPECT_EQ(ours.params.IccProfile.empty(), c.premultiplied); // sRGB alone goes without one
        const TImageBitmap oursInSrgb = InSrgb(ours.bitmap, ours.params.IccProfile);
        const TImageBitmap refInSrgb = InSrgb(ref.bitmap, ref.params.IccProfile);
        EXPECT_LE(MeanDiff(oursInSrgb, refInSrgb), 1.0);
        if (!c.profile.empty()) {
            // As close to the source as the reference decoder gets (the
            // lossy coding's own loss on these hard edges is a few levels).
            const TImageBitmap sourceInSrgb = InSrgb(picture, source.IccProfile);
            EXPECT_LE(MeanDiff(oursInSrgb, sourceInSrgb), MeanDiff(refInSrgb, sourceInSrgb) + 0.5);
            EXPECT_LE(MeanDiff(oursInSrgb, sourceInSrgb), 5.0);
        }
        if (c.premultiplied) {
            // Straight samples: the source's colours wherever alpha leaves
            // enough of them to tell.
            int worst = 0;
            for (int32_t y = 0; y < picture.Height(); ++y)
                for (int32_t x = 0; x < picture.Width(); ++x)
                    if (mask.ScanLine(y)[x] >= 32) {
                        const TRGB a = ours.bitmap.PixelRGB(x, y), b = picture.PixelRGB(x, y);
                        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                    }
            EXPECT_LE(worst, 4);
            EXPECT_LE(MeanDiff(ours.mask, mask), 0.0);
        }
    }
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
