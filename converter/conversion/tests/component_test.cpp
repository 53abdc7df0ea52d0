/*
 * Tests the image component and the command-line converter without any window. They cover loading,
 * writing WBMP and ICO, rotating and resampling, every effect call and its value ranges, the
 * numeric effect codes, and the command-line checks with their error files. Small pictures come
 * from the PPM text kPpm or the TestPicture pattern, written to temporary folders and read back
 * through LoadFromFile. Where the ImageMagick convert tool runs, its decoding of the written files
 * is checked as well, and the tests that need it skip otherwise. The run over every export format
 * starts the program named in VT_VELOTROPE as a child process, once per format.
 */
#include "converter/conversion/cmdline.h"
#include "converter/conversion/effectcalls.h"
#include "converter/conversion/imagecomponent.h"
#include "converter/conversion/wbmp.h"

#include "codecs/lzw/lzw.h"
#ifdef VT_HAVE_METAFILE
#include "codecs/metafile/metafile.h"
#endif
#include "testutil.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>
#include <filesystem>

using namespace vt::converter;
using vt::test::ReadFile;
using vt::test::TempDir;
using vt::test::WriteFile;
namespace fs = std::filesystem;

namespace {

// 3 x 2 plain PPM: red, green, blue / black, white, gray.
const std::string kPpm = "P3\n3 2\n255\n255 0 0  0 255 0  0 0 255\n0 0 0  255 255 255  128 128 128\n";

// True when the ImageMagick convert tool runs and exits with 0 for -version.
bool HaveConvert() { return QProcess::execute("convert", {"-version"}) == 0; }

// The pixels of |file| as ImageMagick decodes them, R G B a pixel.
std::vector<uint8_t> DecodeWithConvert(const std::string& file)
{
    // Asks convert for the first frame ([0]) as raw 8-bit RGB on standard output, waiting up to 30
    // s. The bytes carry no header, so a 3 x 2 picture gives 18 of them.
    QProcess p;
    p.start("convert", {QString::fromStdString(file) + "[0]", "-depth", "8", "rgb:-"});
    p.waitForFinished(30000);
    const QByteArray out = p.readAllStandardOutput();
    return std::vector<uint8_t>(out.begin(), out.end());
}

} // namespace

// Saves the 3 x 2 PPM as WBMP, checks the exact bytes and reads them back. It then feeds damaged
// inputs to ReadWbmp directly.
TEST(Wbmp, ReadsWhatItWritesAndRefusesDamage)
{
    TImageComponent image;
    TempDir dir;
    WriteFile(dir / "a.ppm", kPpm);
    ASSERT_TRUE(image.LoadFromFile(dir / "a.ppm")) << image.ErrorText();
    ASSERT_TRUE(image.SaveWBMP(dir / "a.wbmp"));
    // Rows: red (dark) green (bright) blue (dark) -> 010, then black white gray(128) -> 011.
    EXPECT_EQ(ReadFile(dir / "a.wbmp"), (std::vector<uint8_t>{0, 0, 3, 2, 0x40, 0x60}));
    ASSERT_TRUE(image.LoadFromFile(dir / "a.wbmp"));
    EXPECT_EQ(image.ImageWidth(), 3);
    // Read back, a bright bit is white and a dark bit is black: pixel (1, 0) was green and pixel
    // (0, 0) was red.
    EXPECT_EQ(image.Bitmap().PixelRGB(1, 0), vt::MakeRGB(255, 255, 255));
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(0, 0, 0));

    const std::vector<std::vector<uint8_t>> bad{
        {},
        {1, 0, 3, 2, 0, 0},          // type 1
        {0, 0, 3, 2, 0x40},          // one row short
        {0, 0, 0x81, 0x80, 0x80, 0x80, 0x80, 1}, // endless width
        {0, 0, 0, 2, 0, 0},          // zero width
        {0, 0, 0x8F, 0xFF, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0x7F}, // too large
    };
    // Each damaged input must be refused and must leave the output bitmap empty. The failure
    // message prints the input's size to tell the cases apart.
    for (const auto& bytes : bad) {
        vt::TMemoryStream s(bytes.data(), bytes.size());
        vt::TImageBitmap bitmap;
        std::string error;
        EXPECT_FALSE(ReadWbmp(s, bitmap, vt::kDefaultMaxPixels, error)) << bytes.size();
        EXPECT_TRUE(bitmap.Empty());
    }
    // A failed load leaves the image as it was.
    WriteFile(dir / "bad.wbmp", std::string("\x01\x00", 2));
    EXPECT_FALSE(image.LoadFromFile(dir / "bad.wbmp"));
    EXPECT_EQ(image.ImageWidth(), 3);
}

TEST(Wbmp, OthersReadOurFiles)
{
    if (!HaveConvert())
        GTEST_SKIP() << "convert not installed";
    TempDir dir;
    TImageComponent image;
    WriteFile(dir / "a.ppm", kPpm);
    ASSERT_TRUE(image.LoadFromFile(dir / "a.ppm"));
    ASSERT_TRUE(image.SaveWBMP(dir / "a.wbmp"));
    const auto rgb = DecodeWithConvert(dir / "a.wbmp");
    // 3 x 2 pixels at 3 bytes each is 18 bytes. Only the first byte of each pixel, at i * 3, is
    // compared against the expected black or white.
    ASSERT_EQ(rgb.size(), 18u);
    const uint8_t expected[6] = {0, 255, 0, 0, 255, 255};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rgb[size_t(i) * 3], expected[i]) << i;
}

TEST(IcoWriter, OthersReadOurIconsWithTheirMask)
{
    if (!HaveConvert())
        GTEST_SKIP() << "convert not installed";
    TempDir dir;
    TImageComponent image;
    WriteFile(dir / "a.ppm", kPpm);
    ASSERT_TRUE(image.LoadFromFile(dir / "a.ppm"));
    // The icon is written with its mask on and white as the masked colour. convert's RGBA output
    // then shows that colour with alpha 0.
    ASSERT_TRUE(image.SaveICO(dir / "a.ico", true, kWhite));
    QProcess p;
    p.start("convert", {QString::fromStdString(dir / "a.ico"), "-depth", "8", "rgba:-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray rgba = p.readAllStandardOutput();
    // 6 pixels at 4 bytes each make 24 bytes. Pixel 4 is the white one (row 1, column 1) and pixel
    // 5 is the gray one.
    ASSERT_EQ(rgba.size(), 24);
    EXPECT_EQ(uint8_t(rgba[0]), 255); // red, opaque
    EXPECT_EQ(uint8_t(rgba[3]), 255);
    EXPECT_EQ(uint8_t(rgba[4 * 4 + 3]), 0);   // white: masked out
    EXPECT_EQ(uint8_t(rgba[5 * 4]), 128);     // gray kept
    EXPECT_EQ(uint8_t(rgba[5 * 4 + 3]), 255);
}

// A 16 x 12 picture with hard edges and gradients: red ramp across, green
// ramp down, a blue block in the top-left quarter.
vt::TImageBitmap TestPicture(int32_t w = 16, int32_t h = 12)
{
    // Both ramps divide by w - 1 and h - 1, so w and h must be at least 2. x * 255 / (w - 1) runs
    // from 0 at the left edge to 255 at the right; for w = 16, x = 8 gives 136.
    vt::TImageBitmap b;
    b.Allocate(w, h, vt::TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            const bool block = x < w / 4 && y < h / 4;
            p[0] = block ? 255 : 40;          // blue
            p[1] = uint8_t(y * 255 / (h - 1)); // green
            p[2] = uint8_t(x * 255 / (w - 1)); // red
        }
    return b;
}

std::string ToPpm(const vt::TImageBitmap& b)
{
    // Builds a binary P6 PPM with three bytes per pixel, R, G then B, so a picture can be handed
    // to the program as a file.
    std::string out = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const vt::TRGB c = b.PixelRGB(x, y);
            out += char(c.r);
            out += char(c.g);
            out += char(c.b);
        }
    return out;
}

bool SamePixels(const vt::TImageBitmap& a, const vt::TImageBitmap& b)
{
    // Compares the size, then each pixel's RGB; alpha is not compared.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.PixelRGB(x, y) != b.PixelRGB(x, y))
                return false;
    return true;
}

TEST(ImageComponent, RotateAndResample)
{
    TempDir dir;
    TImageComponent image;
    WriteFile(dir / "a.ppm", kPpm);
    ASSERT_TRUE(image.LoadFromFile(dir / "a.ppm"));
    // Turning by -90 makes the 3 x 2 picture 2 x 3. The red top-left pixel goes to the top right,
    // and black from the lower row comes to the top left.
    ASSERT_TRUE(image.Rotate(-90, kWhite)); // turns right
    EXPECT_EQ(image.ImageWidth(), 2);
    EXPECT_EQ(image.ImageHeight(), 3);
    EXPECT_EQ(image.Bitmap().PixelRGB(1, 0), vt::MakeRGB(255, 0, 0)); // top-left went top-right
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(0, 0, 0));
    // Turning by +90 undoes it, putting red back at (0, 0).
    ASSERT_TRUE(image.Rotate(90, kWhite));
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(255, 0, 0));
    EXPECT_EQ(image.ImageWidth(), 3);

    // Any other angle widens the picture; the corners take the background.
    image.SetBitmap(TestPicture(40, 20));
    // At 30 degrees the 40 x 20 picture no longer fits its old box, so the result is larger both
    // ways. Corners outside the turned picture take the given background, blue here.
    ASSERT_TRUE(image.Rotate(30, RgbValue(0, 0, 255)));
    EXPECT_GT(image.ImageWidth(), 40);
    EXPECT_GT(image.ImageHeight(), 20);
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(0, 0, 255));
    EXPECT_EQ(image.Bitmap().PixelRGB(image.ImageWidth() - 1, image.ImageHeight() - 1), vt::MakeRGB(0, 0, 255));
    const int32_t w = image.ImageWidth();
    // A NaN angle is refused and the width stays the same.
    EXPECT_FALSE(image.Rotate(std::nan(""), kWhite));
    EXPECT_EQ(image.ImageWidth(), w);

    ASSERT_TRUE(image.LoadFromFile(dir / "a.ppm"));
    // This changes the view zoom only. For 3 x 2 into 30 x 40 the smaller ratio applies to both
    // sides: 30/3 = 10 beats 40/2 = 20. The picture shows at 30 x 20 while staying 3 pixels wide.
    ASSERT_TRUE(image.Resample(30, 40, true));
    EXPECT_EQ(image.ImageWidth(), 3); // view zoom only, proportions kept
    EXPECT_EQ(image.DisplayWidth(), 30);
    EXPECT_EQ(image.DisplayHeight(), 20);
    // With false the pixels themselves become 6 x 4, and the shown size follows.
    ASSERT_TRUE(image.Resample(6, 4, false));
    EXPECT_EQ(image.ImageWidth(), 6);
    EXPECT_EQ(image.DisplayWidth(), 6); // a real resample ends the zoom
    // A zero side is refused, and so is 65536 x 65536; the 6-pixel width stays.
    EXPECT_FALSE(image.Resample(0, 4, false));
    EXPECT_FALSE(image.Resample(1 << 16, 1 << 16, false));
    EXPECT_EQ(image.ImageWidth(), 6);
}

TEST(ImageComponent, ResampleFiltersAndKeepsAlpha)
{
    TImageComponent image;
    vt::TImageBitmap picture = TestPicture();
    // The left half (x < 8) is transparent and the right half opaque.
    picture.CreateAlpha();
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x)
            picture.AlphaLine(y)[x] = x < 8 ? 0 : 255;
    image.SetBitmap(picture);
    // Halving to 8 x 6 keeps an alpha channel. Output column 0 comes from the transparent left
    // edge and column 7 from the opaque right edge.
    ASSERT_TRUE(image.Resample(8, 6, false));
    ASSERT_EQ(image.ImageWidth(), 8);
    ASSERT_TRUE(image.Bitmap().HasAlpha());
    EXPECT_EQ(image.Bitmap().AlphaLine(3)[0], 0);
    EXPECT_EQ(image.Bitmap().AlphaLine(3)[7], 255);
    // Filtered, not picked: the red ramp stays a ramp through the middle.
    const vt::TRGB mid = image.Bitmap().PixelRGB(4, 4);
    // Output pixel 4 draws on source columns 8 and 9, whose red is 136 and 153 (x * 255 / 15). A
    // filter averages these to about 145.
    EXPECT_NEAR(mid.r, 145, 20);

    // Enlarging to 32 x 24 keeps the Rgb24 format.
    ASSERT_TRUE(image.Resample(32, 24, false));
    EXPECT_EQ(image.ImageHeight(), 24);
    EXPECT_EQ(image.Bitmap().PixelFormat(), vt::TPixelFormat::Rgb24);
}

// Every effect call on a small picture: it works, keeps the size (the
// geometric ones aside) and changes the picture.
TEST(ImageComponent, EffectCallsChangeThePicture)
{
    using Call = std::function<bool(TImageComponent&)>;
    uint32_t mask = RgbValue(255, 0, 255);
    float gamma = 2.0f;
    // Each entry pairs a name for the failure messages with one call on a component.
    const std::vector<std::pair<const char*, Call>> calls{
        {"Colorize", [](TImageComponent& c) { return c.Colorize(100, 50, -20); }},
        {"ColorBalance", [](TImageComponent& c) { return c.ColorBalance(100, 0, -100); }},
        {"Brightness", [](TImageComponent& c) { return c.Brightness(30); }},
        {"Contrast", [](TImageComponent& c) { return c.Contrast(50); }},
        {"TweakGamma", [&](TImageComponent& c) { return c.TweakGamma(gamma); }},
        {"GrayScale", [](TImageComponent& c) { return c.GrayScale(); }},
        {"SwapRedBlue", [](TImageComponent& c) { return c.SwapRedBlue(); }},
        {"SwapRedGreen", [](TImageComponent& c) { return c.SwapRedGreen(); }},
        {"SwapGreenBlue", [](TImageComponent& c) { return c.SwapGreenBlue(); }},
        {"BlurStep", [](TImageComponent& c) { return c.BlurStep(); }},
        {"SoftenStep", [](TImageComponent& c) { return c.SoftenStep(); }},
        {"SharpenStep", [](TImageComponent& c) { return c.SharpenStep(); }},
        {"HighPass", [](TImageComponent& c) { return c.HighPass(); }},
        {"AntiAlias", [](TImageComponent& c) { return c.AntiAlias(); }},
        {"FindEdges", [](TImageComponent& c) { return c.FindEdges(); }},
        {"EnhanceEdge", [](TImageComponent& c) { return c.EnhanceEdge(); }},
        {"MaskEllipse", [&](TImageComponent& c) { return c.MaskEllipse(mask); }},
        {"RippleSine", [](TImageComponent& c) { return c.RippleSine(3); }},
        {"RippleTooth", [](TImageComponent& c) { return c.RippleTooth(3); }},
        {"RippleRandom", [](TImageComponent& c) { return c.RippleRandom(3); }},
        {"RippleTriangle", [](TImageComponent& c) { return c.RippleTriangle(3); }},
        {"ShakeUpDown", [](TImageComponent& c) { return c.ShakeUpDown(0.1f); }},
        {"ShakeLeftRight", [](TImageComponent& c) { return c.ShakeLeftRight(0.1f); }},
        {"StretchUpLeft", [](TImageComponent& c) { return c.StretchUpLeft(); }},
        {"StretchUpRight", [](TImageComponent& c) { return c.StretchUpRight(); }},
        {"StretchDownLeft", [](TImageComponent& c) { return c.StretchDownLeft(); }},
        {"StretchDownRight", [](TImageComponent& c) { return c.StretchDownRight(); }},
        {"Wind", [](TImageComponent& c) { return c.Wind(20); }},
        {"Swirl", [](TImageComponent& c) { return c.Swirl(200); }},
        {"FishEye", [](TImageComponent& c) { return c.FishEye(2.0f); }},
        {"TexturedGlass", [](TImageComponent& c) { return c.TexturedGlass(2.0f, 10); }},
        {"EmbossStep", [](TImageComponent& c) { return c.EmbossStep(); }},
        {"EmbossColorStep", [](TImageComponent& c) { return c.EmbossColorStep(); }},
        {"Diffuse", [](TImageComponent& c) { return c.Diffuse(5); }},
        {"Negative", [](TImageComponent& c) { return c.Negative(); }},
        {"NeonTrace", [](TImageComponent& c) { return c.NeonTrace(); }},
        {"Posterize", [](TImageComponent& c) { return c.Posterize(1); }},
        {"Solarize", [](TImageComponent& c) { return c.Solarize(100); }},
        {"ButtonizeSmooth", [](TImageComponent& c) { return c.ButtonizeSmooth(40); }},
        {"ButtonizeSimple", [](TImageComponent& c) { return c.ButtonizeSimple(40, 40); }},
        {"ButtonizeEllipse1", [](TImageComponent& c) { return c.ButtonizeEllipse1(40, 40); }},
        {"ButtonizeEllipse2", [](TImageComponent& c) { return c.ButtonizeEllipse2(40, 40); }},
        {"ButtonizeEllipse3", [](TImageComponent& c) { return c.ButtonizeEllipse3(40, 40); }},
        {"FlipHorizontal", [](TImageComponent& c) { return c.FlipHorizontal(); }},
        {"FlipVertical", [](TImageComponent& c) { return c.FlipVertical(); }},
        {"Tile1", [](TImageComponent& c) { return c.Tile1(50); }},
        {"Tile2", [](TImageComponent& c) { return c.Tile2(50); }},
        {"Mosaic", [](TImageComponent& c) { return c.Mosaic(4, 3); }},
        {"AddNoise", [](TImageComponent& c) { return c.AddNoise(30, false); }},
        {"ReflectLeftRight", [](TImageComponent& c) { return c.ReflectLeftRight(); }},
        {"ReflectUpDown", [](TImageComponent& c) { return c.ReflectUpDown(); }},
        {"Rotate", [](TImageComponent& c) { return c.Rotate(-90, kWhite); }},
        {"Resample", [](TImageComponent& c) { return c.Resample(8, 6, false); }},
    };
    const vt::TImageBitmap original = TestPicture();
    // Each call gets a new component loaded with the same picture. The change count is reset after
    // SetBitmap, so it counts only the effect's own notification, which must come exactly once.
    for (const auto& [name, call] : calls) {
        TImageComponent image;
        int changes = 0;
        image.OnChanged = [&] { ++changes; };
        image.SetBitmap(original);
        changes = 0;
        ASSERT_TRUE(call(image)) << name << ": " << image.ErrorText();
        EXPECT_EQ(changes, 1) << name;
        EXPECT_FALSE(SamePixels(image.Bitmap(), original)) << name;
        EXPECT_EQ(image.Bitmap().PixelFormat(), vt::TPixelFormat::Rgb24) << name;
        // An empty component refuses every call.
        TImageComponent empty;
        // With no picture the call must fail, and the component still has width 0.
        EXPECT_FALSE(call(empty)) << name;
        EXPECT_EQ(empty.ImageWidth(), 0) << name;
    }
}

// Values outside the effect dialog's ranges are refused; the picture stays.
TEST(ImageComponent, EffectValuesOutOfRangeLeaveThePicture)
{
    using Call = std::function<bool(TImageComponent&)>;
    // These gamma values lie just outside the accepted range, one on each side.
    float gammaLow = 0.05f, gammaHigh = 3.5f;
    const std::vector<std::pair<const char*, Call>> refused{
        {"Colorize hue", [](TImageComponent& c) { return c.Colorize(251, 0, 0); }},
        {"ColorBalance blue", [](TImageComponent& c) { return c.ColorBalance(0, 0, -251); }},
        {"Brightness", [](TImageComponent& c) { return c.Brightness(101); }},
        {"Contrast", [](TImageComponent& c) { return c.Contrast(-101); }},
        {"TweakGamma low", [&](TImageComponent& c) { return c.TweakGamma(gammaLow); }},
        {"TweakGamma high", [&](TImageComponent& c) { return c.TweakGamma(gammaHigh); }},
        {"Ripple 0", [](TImageComponent& c) { return c.RippleSine(0); }},
        {"Ripple 21", [](TImageComponent& c) { return c.RippleTriangle(21); }},
        {"Shake", [](TImageComponent& c) { return c.ShakeUpDown(0.2f); }},
        {"Wind", [](TImageComponent& c) { return c.Wind(4); }},
        {"Swirl", [](TImageComponent& c) { return c.Swirl(0); }},
        {"FishEye", [](TImageComponent& c) { return c.FishEye(0.0f); }},
        {"TexturedGlass", [](TImageComponent& c) { return c.TexturedGlass(0.5f, 10); }},
        {"Diffuse", [](TImageComponent& c) { return c.Diffuse(21); }},
        {"Posterize", [](TImageComponent& c) { return c.Posterize(5); }},
        {"Solarize", [](TImageComponent& c) { return c.Solarize(0); }},
        {"Buttonize", [](TImageComponent& c) { return c.ButtonizeSimple(101, 40); }},
        {"Tile", [](TImageComponent& c) { return c.Tile1(0); }},
        {"Mosaic", [](TImageComponent& c) { return c.Mosaic(1, 5); }},
        {"AddNoise", [](TImageComponent& c) { return c.AddNoise(101, true); }},
    };
    const vt::TImageBitmap original = TestPicture();
    for (const auto& [name, call] : refused) {
        TImageComponent image;
        image.SetBitmap(original);
        // A selection is set first. A refused call must keep both the pixels and the selection,
        // whose right edge is 4.
        image.SetSelection(1, 1, 4, 4);
        EXPECT_FALSE(call(image)) << name;
        EXPECT_TRUE(SamePixels(image.Bitmap(), original)) << name;
        EXPECT_EQ(image.SelectionRight(), 4) << name;
    }
}

TEST(ImageComponent, EffectRules)
{
    TImageComponent image;
    // Gamma 1 and zero shifts change nothing.
    float one = 1.0f;
    // Gamma 1, Colorize(0, 0, 0) and Brightness(0) in a row must still give the original pixels,
    // compared against a fresh TestPicture.
    image.SetBitmap(TestPicture());
    ASSERT_TRUE(image.TweakGamma(one));
    ASSERT_TRUE(image.Colorize(0, 0, 0));
    ASSERT_TRUE(image.Brightness(0));
    EXPECT_TRUE(SamePixels(image.Bitmap(), TestPicture()));

    // Random effects give the same picture every time, so pressing "Apply"
    // twice from the same start gives the same result.
    TImageComponent again;
    again.SetBitmap(TestPicture());
    image.SetBitmap(TestPicture());
    // Two separate components with the same start and the same noise call must end with equal
    // pixels.
    ASSERT_TRUE(image.AddNoise(30, true));
    ASSERT_TRUE(again.AddNoise(30, true));
    EXPECT_TRUE(SamePixels(image.Bitmap(), again.Bitmap()));

    // Flips are exact; an effect keeps the selection.
    image.SetBitmap(TestPicture());
    image.SetSelection(0, 0, 3, 2);
    ASSERT_TRUE(image.FlipHorizontal());
    // After a horizontal flip of the 16-wide picture, column 15 holds what column 0 held.
    EXPECT_EQ(image.Bitmap().PixelRGB(15, 0), TestPicture().PixelRGB(0, 0));
    EXPECT_EQ(image.SelectionBottom(), 2);

    // Mask Ellipse paints the corners outside the ellipse.
    uint32_t magenta = RgbValue(255, 0, 255);
    ASSERT_TRUE(image.MaskEllipse(magenta));
    // Pixel (0, 0) lies outside the ellipse and turns magenta. Pixel (8, 6), the centre of the 16
    // x 12 picture, keeps its colour.
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(255, 0, 255));
    EXPECT_NE(image.Bitmap().PixelRGB(8, 6), vt::MakeRGB(255, 0, 255));

    // A 1-bit file is turned into colour at load, so effects work on it.
    TempDir dir;
    WriteFile(dir / "a.ppm", kPpm);
    ASSERT_TRUE(image.LoadFromFile(dir / "a.ppm"));
    ASSERT_TRUE(image.SaveWBMP(dir / "a.wbmp"));
    // The WBMP written from the PPM is read back as colour. Negative then turns its black (0, 0),
    // which came from red, into white, and a blur step also works on it.
    ASSERT_TRUE(image.LoadFromFile(dir / "a.wbmp"));
    ASSERT_TRUE(image.Negative());
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(255, 255, 255));
    ASSERT_TRUE(image.BlurStep());
}

TEST(CommandLine, ChecksInOrderWithTheirMessages)
{
    TempDir dir;
    const std::string a = dir / "a.ppm";
    WriteFile(a, kPpm);
    // exists.ico is created so the export-exists case has a file to hit. pic.xyz has an unknown
    // extension and noext has none; both hold valid PPM text, so only the name differs.
    WriteFile(dir / "exists.ico", std::string("x"));
    WriteFile(dir / "pic.xyz", kPpm);
    WriteFile(dir / "noext", kPpm);
    struct Case {
        std::string args;
        const char* message;
        const char* errorFile;
    };
    // Arguments take the form "input,output". The error file's name joins the two file names with
    // "-" and adds .err.txt, so a.ppm with b gives a.ppm-b.err.txt.
    const Case cases[] = {
        {dir / "none.bmp," + (dir / "b.gif"), "Import file not found.", "none.bmp-b.gif.err.txt"},
        {a + "," + (dir / "exists.ico"), "Export file already exists.", "a.ppm-exists.ico.err.txt"},
        {(dir / "noext") + "," + (dir / "b.gif"), "Import file's format error.", "noext-b.gif.err.txt"},
        {a + "," + (dir / "b"), "Export file's format error.", "a.ppm-b.err.txt"},
        {(dir / "pic.xyz") + "," + (dir / "b.gif"), "Import file's format isn't supported.", "pic.xyz-b.gif.err.txt"},
        {a + "," + (dir / "b.jpeg"), "Export file's format isn't supported.", "a.ppm-b.jpeg.err.txt"},
    };
    TempDir errors;
    for (const Case& c : cases) {
        TImageComponent image;
        const CommandLineResult r = ConvertFromCommandLine(c.args, image, errors.path().string());
        EXPECT_FALSE(r.Converted) << c.args;
        EXPECT_EQ(r.Message, c.message);
        const auto text = ReadFile(errors / c.errorFile);
        // The error file holds the arguments, a line with a single space and the message, each
        // line ending in a newline.
        EXPECT_EQ(std::string(text.begin(), text.end()), c.args + "\n \n" + c.message + "\n");
    }
}

TEST(CommandLine, OverwriteFlagBlanksAndCase)
{
    TempDir dir;
    WriteFile(dir / "a.ppm", kPpm);
    WriteFile(dir / "b.wbmp", std::string("old"));
    TImageComponent image;
    // The overwrite flag is accepted in either case and after leading blanks. Blanks around the
    // comma and at the end are dropped. b.wbmp exists already, so both runs replace it.
    for (const char* prefix : {"-O ", "  -o "}) {
        const CommandLineResult r = ConvertFromCommandLine(prefix + (dir / "a.ppm") + " , " + (dir / "b.wbmp") + " ", image,
                                                           dir.path().string());
        EXPECT_TRUE(r.Converted) << r.Message;
        // The 3 x 2 picture as WBMP is 6 bytes, the same as in the first test.
        EXPECT_EQ(ReadFile(dir / "b.wbmp").size(), 6u);
    }
    // An upper-case extension is accepted, and the file is created under the name as given.
    EXPECT_TRUE(ConvertFromCommandLine((dir / "a.ppm") + "," + (dir / "c.ICO"), image, dir.path().string()).Converted);
    EXPECT_TRUE(fs::exists(dir / "c.ICO"));
}

TEST(CommandLine, UnreadableInputIsReportedNotWritten)
{
    TempDir dir;
    WriteFile(dir / "a.bmp", std::string("not a bitmap"));
    TImageComponent image;
    // A .bmp whose bytes are not a bitmap passes the name checks and fails at reading.
    const CommandLineResult r = ConvertFromCommandLine((dir / "a.bmp") + "," + (dir / "b.wbmp"), image, dir.path().string());
    EXPECT_FALSE(r.Converted);
    EXPECT_EQ(r.Message, "Import file can't be read.");
    // The codec's reason goes with it, for the terminal and the error file.
    EXPECT_FALSE(r.Reason.empty());
    // On a read failure nothing is written to the output.
    EXPECT_FALSE(fs::exists(dir / "b.wbmp"));
    // The error file's path comes back in r.ErrorFile, and its text gains the codec's reason as a
    // fourth line.
    const auto text = ReadFile(r.ErrorFile);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              (dir / "a.bmp") + "," + (dir / "b.wbmp") + "\n \nImport file can't be read.\n" + r.Reason + "\n");
}

// Effect codes reach the component operation with the slider values turned
// into its arguments.
TEST(EffectCodes, RunTheirOperationWithTheSliderValues)
{
    struct Case {
        int code;
        TEffectValues values;
        std::function<bool(TImageComponent&)> same; // the direct call it stands for
    };
    // The pairs show how slider values become arguments. Gamma 15 gives 1.5 (tenths), shake 50
    // gives 0.05 (thousandths) and fish eye 150 gives 1.5 (hundredths). Blur depth 3 runs three
    // steps. Code 1 applies brightness from the first slider, then contrast from the second. Code
    // 107 turns by the second slider with the fifth field as background.
    const Case cases[] = {
        {205, {0, 15, 0}, [](TImageComponent& c) { float g = 1.5f; return c.TweakGamma(g); }},
        {1, {20, -30, 0}, [](TImageComponent& c) { return c.Brightness(20) && c.Contrast(-30); }},
        {9, {0, 3, 0}, [](TImageComponent& c) { return c.BlurStep() && c.BlurStep() && c.BlurStep(); }},
        {215, {0, 50, 0}, [](TImageComponent& c) { return c.ShakeUpDown(0.05f); }},
        {219, {0, 150, 0}, [](TImageComponent& c) { return c.FishEye(1.5f); }},
        {220, {4, 7, 0}, [](TImageComponent& c) { return c.TexturedGlass(4.0f, 7); }},
        {241, {30, 60, 0}, [](TImageComponent& c) { return c.ButtonizeSimple(30, 60); }},
        {117, {0, 40, 0, true}, [](TImageComponent& c) { return c.AddNoise(40, true); }},
        {1040, {}, [](TImageComponent& c) { return c.Rotate(-90, kWhite); }},
        {107, {0, 30, 0, false, RgbValue(1, 2, 3)}, [](TImageComponent& c) { return c.Rotate(30, RgbValue(1, 2, 3)); }},
        {252, {3, 4, 0}, [](TImageComponent& c) { return c.Mosaic(3, 4); }},
    };
    // Two components start from the same picture; one is run by code, the other by the direct
    // call, and their pixels must match.
    for (const Case& c : cases) {
        TImageComponent byCode, direct;
        byCode.SetBitmap(TestPicture());
        direct.SetBitmap(TestPicture());
        ASSERT_TRUE(CallComponentEffect(byCode, c.code, c.values)) << c.code;
        ASSERT_TRUE(c.same(direct)) << c.code;
        EXPECT_TRUE(SamePixels(byCode.Bitmap(), direct.Bitmap())) << c.code;
    }

    TImageComponent image;
    image.SetBitmap(TestPicture());
    // Depth 0 runs no step; pixel effects and resize are not component calls.
    EXPECT_TRUE(CallComponentEffect(image, 9, {0, 0, 0}));
    EXPECT_TRUE(SamePixels(image.Bitmap(), TestPicture()));
    // None of these codes is a component effect. IsComponentEffect says so, and
    // CallComponentEffect refuses each one without touching the picture.
    for (int code : {19, 25, 27, 30, 114, 1060, 2, 1005, -1}) {
        EXPECT_FALSE(IsComponentEffect(code)) << code;
        EXPECT_FALSE(CallComponentEffect(image, code, {0, 50, 0})) << code;
    }
    // A refused contrast takes the brightness back with it.
    EXPECT_FALSE(CallComponentEffect(image, 1, {50, 101, 0}));
    EXPECT_FALSE(CallComponentEffect(image, 10, {0, 11, 0}));
    EXPECT_TRUE(SamePixels(image.Bitmap(), TestPicture()));
}

namespace {

std::string Velotrope()
{
    // Returns the program to run, taken from VT_VELOTROPE; an empty result makes the test below
    // skip.
    const char* p = std::getenv("VT_VELOTROPE");
    return p ? p : "";
}

} // namespace

// The program converts a picture to each export format from the command line;
// each file is read back by the component and, where it reads the format, by
// ImageMagick.
TEST(CommandLine, ConvertsToEveryExportFormat)
{
    if (Velotrope().empty())
        GTEST_SKIP() << "VT_VELOTROPE not set";
    // Installs the coders in this process so the component can read each output back, plus the
    // metafile codec where it is built.
    vt::InstallDefaultCoders();
#ifdef VT_HAVE_METAFILE
    vt::InstallMetafileCodec();
#endif
    TempDir dir, home;
    const vt::TImageBitmap picture = TestPicture();
    WriteFile(dir / "in.ppm", ToPpm(picture));
    struct Case {
        const char* ext;
        int tolerance; // mean difference per channel; -1: bilevel
        bool othersRead;
        int sizeSlack; // the metafile loader draws onto a raster a pixel smaller
    };
    // A tolerance of 0 marks lossless formats, 8 is for JPEG and -1 marks WBMP, which is checked
    // pixel by pixel. EMF and WMF may come back one pixel smaller each way and are not given to
    // convert.
    const Case cases[] = {
        {"bmp", 0, true, 0}, {"png", 0, true, 0}, {"gif", 0, true, 0}, {"tif", 0, true, 0}, {"tga", 0, true, 0},
        {"jpg", 8, true, 0}, {"wbmp", -1, true, 0}, {"ico", 0, true, 0}, {"emf", 0, false, 1}, {"wmf", 0, false, 1},
    };
    const bool convert = HaveConvert();
    for (const Case& c : cases) {
        const std::string out = dir / (std::string("out.") + c.ext);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child runs in the temporary folder, with VELOTROPE_HOME set to a second, empty
        // temporary folder rather than the user's own.
        env.insert("VELOTROPE_HOME", QString::fromStdString(home.path().string()));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        // The single argument is "in.ppm,out.<ext>", the same form as in the command-line tests
        // above, with up to 60 s per format.
        p.start(QString::fromStdString(Velotrope()), {QString::fromStdString((dir / "in.ppm") + "," + out)});
        ASSERT_TRUE(p.waitForFinished(60000)) << c.ext;
        EXPECT_EQ(p.exitCode(), 0) << c.ext << " " << p.readAllStandardError().toStdString();
        ASSERT_TRUE(fs::exists(out)) << c.ext;

        TImageComponent back;
        ASSERT_TRUE(back.LoadFromFile(out)) << c.ext << ": " << back.ErrorText();
        // The width and height read back may fall short of 16 x 12 by at most sizeSlack and never
        // exceed it. The pixel loop covers only what came back.
        ASSERT_LE(16 - back.ImageWidth(), c.sizeSlack) << c.ext;
        ASSERT_LE(12 - back.ImageHeight(), c.sizeSlack) << c.ext;
        ASSERT_LE(back.ImageWidth(), 16) << c.ext;
        ASSERT_LE(back.ImageHeight(), 12) << c.ext;
        int64_t total = 0;
        for (int32_t y = 0; y < back.ImageHeight(); ++y)
            for (int32_t x = 0; x < back.ImageWidth(); ++x) {
                const vt::TRGB a = picture.PixelRGB(x, y), b = back.Bitmap().PixelRGB(x, y);
                if (c.tolerance < 0) {
                    // WBMP holds only black and white. A pixel whose weighted sum 299 r + 587 g +
                    // 114 b reaches 128 * 1000 must read white, otherwise black; gray 128, 128,
                    // 128 sums to exactly 128000 and reads white.
                    const bool bright = 299 * a.r + 587 * a.g + 114 * a.b >= 128 * 1000;
                    EXPECT_EQ(b, bright ? vt::MakeRGB(255, 255, 255) : vt::MakeRGB(0, 0, 0)) << c.ext << " " << x << "," << y;
                    continue;
                }
                total += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            }
        // The mean absolute difference per channel over the pixels read back. For WBMP the total
        // stays 0 and the bound max(0, -1) is 0.
        EXPECT_LE(double(total) / (3.0 * back.ImageWidth() * back.ImageHeight()), std::max(0, c.tolerance)) << c.ext;
        // Where convert runs and reads the format, it must decode the full 16 x 12 picture: 576
        // bytes.
        if (convert && c.othersRead) {
            const auto rgb = DecodeWithConvert(out);
            EXPECT_EQ(rgb.size(), 16u * 12u * 3u) << c.ext;
        }
    }
}
