// Runs the imageio program as tests, benchmarks and triage use it.
#include "metafile/metafile.h"
#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

using vt::test::TempDir;

// Exit code -1 means the tool was not run, popen failed, or the child ended by a signal; tests
// that expect failure also count -1 as failure because it is not 0.
struct Result {
    int code = -1;
    std::string output; // stdout and stderr together
};

// Arguments are quoted for the shell; they come from the test itself.
Result RunTool(const std::string& args)
{
    // With VT_IMAGEIO unset this returns -1 with empty output; the fixture's SetUp has already
    // skipped such tests.
    const char* tool = std::getenv("VT_IMAGEIO");
    Result r;
    if (!tool)
        return r;
    // Only the tool path is quoted here; args go to the shell as they stand, so callers wrap paths
    // in Q. "2>&1" sends error messages into the same pipe, so output holds them.
    const std::string command = std::string("'") + tool + "' " + args + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    // The whole output is read to end of file before pclose, so the child cannot block on a full
    // pipe.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Single quotes keep paths with spaces as one shell word.
std::string Q(const std::string& path) { return "'" + path + "'"; }

class ImageioTool : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each test gets its own TempDir.
    void SetUp() override
    {
        if (!std::getenv("VT_IMAGEIO"))
            GTEST_SKIP() << "VT_IMAGEIO is not set";
    }
    TempDir dir;
};

TEST_F(ImageioTool, PnmRoundTripsExactly)
{
    // "4 3 255" declares 4 x 3 pixels of three bytes, 36 sample bytes; i * 7 stays in range,
    // reaching 245 at i = 35.
    std::string ppm = "P6\n# made by hand\n4 3 255\n";
    for (int i = 0; i < 36; ++i)
        ppm.push_back(char(i * 7));
    vt::test::WriteFile(dir / "a.ppm", ppm);
    ASSERT_EQ(RunTool("convert " + Q(dir / "a.ppm") + " " + Q(dir / "b.ppm")).code, 0);
    ASSERT_EQ(RunTool("convert " + Q(dir / "b.ppm") + " " + Q(dir / "c.ppm")).code, 0);
    const auto b = vt::test::ReadFile(dir / "b.ppm");
    EXPECT_EQ(b, vt::test::ReadFile(dir / "c.ppm"));
    // Same pixels and comment as the hand-made original.
    ASSERT_GE(b.size(), 36u);
    // Both sides are compared as unsigned bytes, because char may be signed and values such as 245
    // would otherwise differ.
    EXPECT_TRUE(std::equal(b.end() - 36, b.end(), ppm.end() - 36, [](uint8_t x, char y) { return x == uint8_t(y); }));
    const Result info = RunTool("info " + Q(dir / "b.ppm"));
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.output.find("PxmComments[0]=made by hand\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Width=4\n"), std::string::npos);
    EXPECT_NE(info.output.find("FileType=12\n"), std::string::npos);
}

TEST_F(ImageioTool, FieldOverridesReachTheWriter)
{
    // 11 header bytes plus one white RGB pixel give the explicit length of 14.
    vt::test::WriteFile(dir / "a.ppm", std::string("P6 1 1 255\n\xff\xff\xff", 14));
    // SamplesPerPixel=1 makes grey P5 output, and each part of the PxmComments value split at '|'
    // becomes its own comment line, as the expected bytes show.
    ASSERT_EQ(RunTool("convert " + Q(dir / "a.ppm") + " " + Q(dir / "g.pgm") + " SamplesPerPixel=1 PxmComments='x|y'").code, 0);
    // The white pixel becomes a single grey sample of 255.
    EXPECT_EQ(vt::test::ReadFile(dir / "g.pgm"),
              std::vector<uint8_t>({'P', '5', ' ', '\n', '#', ' ', 'x', '\n', '\n', '#', ' ', 'y', '\n',
                                    '1', ' ', '1', ' ', '2', '5', '5', '\n', 255}));
    // A file with no extension the reader knows is read by its content.
    vt::test::WriteFile(dir / "noext", std::string("P6 1 1 255\n\x01\x02\x03", 14));
    EXPECT_EQ(RunTool("convert " + Q(dir / "noext") + " " + Q(dir / "n.ppm")).code, 0);
    EXPECT_EQ(RunTool("frames " + Q(dir / "n.ppm")).output, "1\n");
}

// Animations of every format that has them: frames counts them all and
// info says how many (the reference encoders made them from three frames).
TEST_F(ImageioTool, FramesOfAnimations)
{
    // Encoders are external programs; the test is skipped unless every one of them is installed.
    for (const char* tool : {"img2webp", "avifenc", "cjxl", "gifsicle", "convert"})
        if (!vt::test::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    std::vector<std::string> pngs, gifs;
    for (int k = 0; k < 3; ++k) {
        // Three solid 8 x 6 frames whose red channel is 0, 90 and 180, so each frame differs.
        const std::string png = dir / ("f" + std::to_string(k) + ".png"), gif = dir / ("f" + std::to_string(k) + ".gif");
        ASSERT_EQ(vt::test::RunTool({"convert", "-size", "8x6", "xc:rgb(" + std::to_string(90 * k) + ",40,200)", png}), 0);
        ASSERT_EQ(vt::test::RunTool({"convert", png, gif}), 0);
        pngs.push_back(png);
        gifs.push_back(gif);
    }
    // Frames without a delay would make one composite picture in JPEG XL.
    std::vector<std::string> gifsicle = {"gifsicle", "-d", "10", "-o", dir / "a.gif"};
    gifsicle.insert(gifsicle.end(), gifs.begin(), gifs.end());
    ASSERT_EQ(vt::test::RunTool(gifsicle), 0);
    std::vector<std::string> img2webp = {"img2webp", "-o", dir / "a.webp"};
    img2webp.insert(img2webp.end(), pngs.begin(), pngs.end());
    ASSERT_EQ(vt::test::RunTool(img2webp), 0);
    std::vector<std::string> avifenc = {"avifenc", "-s", "10"};
    avifenc.insert(avifenc.end(), pngs.begin(), pngs.end());
    avifenc.push_back(dir / "a.avif");
    ASSERT_EQ(vt::test::RunTool(avifenc), 0);
    // The JPEG XL file is made from the animated GIF, so it keeps the GIF's delays.
    ASSERT_EQ(vt::test::RunTool({"cjxl", dir / "a.gif", dir / "a.jxl", "--quiet"}), 0);
    for (const char* ext : {"gif", "webp", "avif", "jxl"}) {
        SCOPED_TRACE(ext);
        const std::string file = dir / (std::string("a.") + ext);
        EXPECT_EQ(RunTool("frames " + Q(file)).output, "3\n");
        EXPECT_NE(RunTool("info " + Q(file)).output.find("Frames=3\n"), std::string::npos);
    }
    // A still picture is one frame.
    ASSERT_EQ(vt::test::RunTool({"cjxl", pngs[0], dir / "s.jxl", "--quiet"}), 0);
    EXPECT_EQ(RunTool("frames " + Q(dir / "s.jxl")).output, "1\n");
}

TEST_F(ImageioTool, InfoAndFramesOnMetafiles)
{
    // A metafile written by the codec library: info gives the size convert
    // draws it at, frames counts one.
    vt::TMemoryStream emf;
    vt::TImageBitmap picture;
    picture.Allocate(30, 20, vt::TPixelFormat::Rgb24);
    ASSERT_TRUE(vt::WriteEmf(emf, picture));
    const std::string file = dir / "p.emf";
    vt::test::WriteFile(file, std::vector<uint8_t>(emf.data(), emf.data() + emf.size()));
    Result info = RunTool("info " + Q(file));
    ASSERT_EQ(info.code, 0) << info.output;
    EXPECT_NE(info.output.find("FileType=10"), std::string::npos) << info.output;
    Result frames = RunTool("frames " + Q(file));
    ASSERT_EQ(frames.code, 0) << frames.output;
    EXPECT_EQ(frames.output, "1\n");
    Result convert = RunTool("convert " + Q(file) + " " + Q(dir / "p.ppm"));
    // The renderer is a module loaded only for metafiles; when it is absent, convert reports "no
    // reader for" and the rest cannot be checked.
    if (convert.output.find("no reader for") != std::string::npos)
        GTEST_SKIP() << "built without the metafile renderer";
    ASSERT_EQ(convert.code, 0) << convert.output;
    const auto ppm = vt::test::ReadFile(dir / "p.ppm");
    // At most 20 bytes, so a short or empty output cannot be read past its end.
    const std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 20));
    const size_t w = info.output.find("Width="), h = info.output.find("Height=");
    ASSERT_NE(w, std::string::npos);
    // Builds "W H" from the info lines; 6 and 7 are the lengths of "Width=" and "Height=".
    const std::string size = info.output.substr(w + 6, info.output.find('\n', w) - w - 6) + " " +
                             info.output.substr(h + 7, info.output.find('\n', h) - h - 7);
    // Offset 3 skips the magic number and one separator, so this assumes the size directly follows
    // them with no comment line between.
    EXPECT_EQ(head.substr(3, size.size()), size) << head;
}

// The tool starts without Qt: no Qt library among what it needs to load
// (the metafile renderer is a module it opens only for a metafile).
TEST_F(ImageioTool, LinksNoQt)
{
    const char* tool = std::getenv("VT_IMAGEIO");
    if (!tool)
        GTEST_SKIP() << "VT_IMAGEIO not set";
    std::string needed;
    // libpng being listed shows that ldd's output was read at all; only then does the missing
    // libQt mean anything.
    ASSERT_EQ(vt::test::RunTool({"ldd", tool}, &needed), 0);
    EXPECT_NE(needed.find("libpng"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt"), std::string::npos) << needed;
}

TEST_F(ImageioTool, FailuresAreOneLineNamingTheFile)
{
    vt::test::WriteFile(dir / "garbage.ppm", "this is not an image at all");
    vt::test::WriteFile(dir / "short.ppm", "P6 10 10 255\nabc");
    vt::test::WriteFile(dir / "ok.ppm", std::string("P6 1 1 255\n\x01\x02\x03", 14));
    // Each case names the file that the message must begin with: the input for read errors, and
    // the output path for an unknown extension, a bad field value or an unknown field.
    const struct {
        std::string args;
        std::string file;
    } cases[] = {
        {"info " + Q(dir / "garbage.ppm"), dir / "garbage.ppm"},
        {"convert " + Q(dir / "short.ppm") + " " + Q(dir / "o.ppm"), dir / "short.ppm"},
        {"convert " + Q(dir / "missing.ppm") + " " + Q(dir / "o.ppm"), dir / "missing.ppm"},
        {"convert " + Q(dir / "ok.ppm") + " " + Q(dir / "o.ico"), dir / "o.ico"},
        {"convert " + Q(dir / "ok.ppm") + " " + Q(dir / "o.ppm") + " JpegQuality=200", dir / "o.ppm"},
        {"convert " + Q(dir / "ok.ppm") + " " + Q(dir / "o.ppm") + " Bogus=1", dir / "o.ppm"},
        {"frames " + Q(dir / "garbage.ppm"), dir / "garbage.ppm"},
    };
    for (const auto& c : cases) {
        const Result r = RunTool(c.args);
        EXPECT_NE(r.code, 0) << c.args;
        // rfind with position 0 is a prefix test: it is 0 only if the output starts with "imageio:
        // FILE: ".
        EXPECT_EQ(r.output.rfind("imageio: " + c.file + ": ", 0), 0u) << r.output;
        // Exactly one newline means the whole failure is a single line.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
    // A failed conversion must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "o.ppm"));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.ico"));
    EXPECT_NE(RunTool("").code, 0);
}

} // namespace
