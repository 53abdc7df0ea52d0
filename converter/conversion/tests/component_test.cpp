#include "converter/conversion/cmdline.h"
#include "converter/conversion/imagecomponent.h"
#include "converter/conversion/wbmp.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

using namespace vt::converter;
using vt::test::ReadFile;
using vt::test::TempDir;
using vt::test::WriteFile;
namespace fs = std::filesystem;

namespace {

// 3 x 2 plain PPM: red, green, blue / black, white, gray.
const std::string kPpm = "P3\n3 2\n255\n255 0 0  0 255 0  0 0 255\n0 0 0  255 255 255  128 128 128\n";

bool HaveConvert() { return QProcess::execute("convert", {"-version"}) == 0; }

// The pixels of |file| as ImageMagick decodes them, R G B a pixel.
std::vector<uint8_t> DecodeWithConvert(const std::string& file)
{
    QProcess p;
    p.start("convert", {QString::fromStdString(file) + "[0]", "-depth", "8", "rgb:-"});
    p.waitForFinished(30000);
    const QByteArray out = p.readAllStandardOutput();
    return std::vector<uint8_t>(out.begin(), out.end());
}

} // namespace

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
    ASSERT_TRUE(image.SaveICO(dir / "a.ico", true, kWhite));
    QProcess p;
    p.start("convert", {QString::fromStdString(dir / "a.ico"), "-depth", "8", "rgba:-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray rgba = p.readAllStandardOutput();
    ASSERT_EQ(rgba.size(), 24);
    EXPECT_EQ(uint8_t(rgba[0]), 255); // red, opaque
    EXPECT_EQ(uint8_t(rgba[3]), 255);
    EXPECT_EQ(uint8_t(rgba[4 * 4 + 3]), 0);   // white: masked out
    EXPECT_EQ(uint8_t(rgba[5 * 4]), 128);     // gray kept
    EXPECT_EQ(uint8_t(rgba[5 * 4 + 3]), 255);
}

TEST(ImageComponent, RotateAndResample)
{
    TempDir dir;
    TImageComponent image;
    WriteFile(dir / "a.ppm", kPpm);
    ASSERT_TRUE(image.LoadFromFile(dir / "a.ppm"));
    ASSERT_TRUE(image.Rotate(-90, kWhite)); // turns right
    EXPECT_EQ(image.ImageWidth(), 2);
    EXPECT_EQ(image.ImageHeight(), 3);
    EXPECT_EQ(image.Bitmap().PixelRGB(1, 0), vt::MakeRGB(255, 0, 0)); // top-left went top-right
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(0, 0, 0));
    ASSERT_TRUE(image.Rotate(90, kWhite));
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(255, 0, 0));
    ASSERT_TRUE(image.Rotate(45, RgbValue(0, 0, 255)));
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(0, 0, 255)); // corner filled

    ASSERT_TRUE(image.LoadFromFile(dir / "a.ppm"));
    ASSERT_TRUE(image.Resample(30, 20, true));
    EXPECT_EQ(image.ImageWidth(), 3); // view zoom only
    EXPECT_EQ(image.DisplayWidth(), 30);
    ASSERT_TRUE(image.Resample(6, 4, false));
    EXPECT_EQ(image.ImageWidth(), 6);
    EXPECT_FALSE(image.Resample(0, 4, false));
    EXPECT_EQ(image.ImageWidth(), 6);
}

TEST(CommandLine, ChecksInOrderWithTheirMessages)
{
    TempDir dir;
    const std::string a = dir / "a.ppm";
    WriteFile(a, kPpm);
    WriteFile(dir / "exists.ico", std::string("x"));
    WriteFile(dir / "pic.xyz", kPpm);
    WriteFile(dir / "noext", kPpm);
    struct Case {
        std::string args;
        const char* message;
        const char* errorFile;
    };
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
        EXPECT_EQ(std::string(text.begin(), text.end()), c.args + "\n \n" + c.message + "\n");
    }
}

TEST(CommandLine, OverwriteFlagBlanksAndCase)
{
    TempDir dir;
    WriteFile(dir / "a.ppm", kPpm);
    WriteFile(dir / "b.wbmp", std::string("old"));
    TImageComponent image;
    for (const std::string& prefix : {"-O ", "  -o "}) {
        const CommandLineResult r = ConvertFromCommandLine(prefix + (dir / "a.ppm") + " , " + (dir / "b.wbmp") + " ", image,
                                                           dir.path().string());
        EXPECT_TRUE(r.Converted) << r.Message;
        EXPECT_EQ(ReadFile(dir / "b.wbmp").size(), 6u);
    }
    EXPECT_TRUE(ConvertFromCommandLine((dir / "a.ppm") + "," + (dir / "c.ICO"), image, dir.path().string()).Converted);
    EXPECT_TRUE(fs::exists(dir / "c.ICO"));
}

TEST(CommandLine, UnreadableInputIsReportedNotWritten)
{
    TempDir dir;
    WriteFile(dir / "a.bmp", std::string("not a bitmap"));
    TImageComponent image;
    const CommandLineResult r = ConvertFromCommandLine((dir / "a.bmp") + "," + (dir / "b.wbmp"), image, dir.path().string());
    EXPECT_FALSE(r.Converted);
    EXPECT_EQ(r.Message, "Import file can't be read.");
    EXPECT_FALSE(fs::exists(dir / "b.wbmp"));
}
