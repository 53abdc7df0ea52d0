// Resize and output names in a real run, "No to All" without reading the
// files it keeps, and the command line giving the same files as the window's
// settings do.
#include "converter/batch/batchcli.h"
#include "converter/batch/batchrun.h"
#include "converter/conversion/exportwriters.h"

#include "codecs/imageio/stream.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <sstream>

namespace vt::converter {
namespace {

namespace fs = std::filesystem;
using vt::test::TempDir;

// Reads the format data named by VT_FORMATSDATA. When the variable is unset, the failure is
// recorded and the tables are still built from an empty path, so the test goes on and fails where
// they are used.
FormatTables Tables()
{
    const char* path = std::getenv("VT_FORMATSDATA");
    EXPECT_NE(path, nullptr);
    return BuildFormatTables(ReadFormatData(path ? path : ""));
}

// For each extension, ticks the first export entry whose extension matches it without regard to
// case. Entries run from 1 through ExportFormatCount, and an extension that matches nothing is
// passed over silently.
void Tick(FormatTables& tables, const std::vector<std::string>& extensions)
{
    for (const auto& ext : extensions)
        for (int e = 1; e <= tables.ExportFormatCount; ++e)
            if (ToUpperAscii(tables.ExportEntry(e)->Extension) == ToUpperAscii(ext)) {
                tables.ExportEntry(e)->Checked = kTrue;
                break;
            }
}

// PNG files of the given sizes named as given; their paths in list order.
std::vector<std::string> MakePngs(const fs::path& folder, const std::vector<std::tuple<std::string, int, int>>& files)
{
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (const auto& [name, w, h] : files) {
        TImageBitmap b;
        b.Allocate(w, h, TPixelFormat::Rgb24);
        // Rgb24 rows hold 3 * w bytes; the uint8_t cast wraps each value. For example, x = 60 and
        // y = 0 give 300, stored as 44.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < 3 * w; ++x)
                b.ScanLine(y)[x] = uint8_t(x * 5 + y * 3);
        TMemoryStream s;
        std::string error;
        EXPECT_TRUE(EncodeNative(NativeFormat::Png, b, {}, s, error)) << error;
        vt::test::WriteFile(folder / name, s.Bytes());
        // Paths come back in list order, which the tests below use as source order, for example
        // for the {n} numbers.
        paths.push_back((folder / name).string());
    }
    return paths;
}

// Every file under |folder|: relative name -> "W x H" as read back.
std::map<std::string, std::string> Tree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    const FormatTables tables = Tables();
    // Each output is read back with the program's own loader; a file it cannot read is recorded as
    // "unreadable" instead of stopping the walk, so it shows in the map comparison.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        TImageBitmap picture;
        std::string error;
        const bool ok = LoadSourcePicture(tables, entry.path().string(), kDefaultMaxPixels, picture, error);
        files[fs::relative(entry.path(), folder).string()]
            = ok ? std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) : "unreadable";
    }
    return files;
}

RunSettings Settings(const fs::path& out, const std::vector<std::string>& targets, int policy)
{
    RunSettings s;
    s.OutputFolder = out.string();
    s.OverwriteMode = policy;
    s.Tables = Tables();
    Tick(s.Tables, targets);
    s.Jobs = 2;
    return s;
}

TEST(SizeAndName, ResizedOutputsInPatternFolders)
{
    TempDir dir;
    const auto sources = MakePngs(dir.path() / "in", {{"Wide.png", 40, 30}, {"tall.png", 30, 40}, {"tiny.png", 8, 6}});
    RunSettings s = Settings(dir.path() / "out", {"png", "gif"}, kOverwriteReplace);
    // Long edge 20 without enlarging: Wide 40 x 30 becomes 20 x 15, tall 30 x 40 becomes 15 x 20,
    // and tiny 8 x 6 stays as it is because its long edge of 8 is already below 20.
    s.Resize.Mode = ResizeMode::LongEdge;
    s.Resize.LongEdge = 20;
    s.Resize.NeverEnlarge = true;
    // One folder per format; a two-digit number in source order; the base name lowercased, since
    // KeepCase is not set, so Wide gives wide; and the output width, for example 01-wide-20.
    s.NamePattern = "{format}/{n:2}-{name}-{width}";
    ConversionRun run(std::move(s));
    run.SetSources(sources);
    run.Run();
    // Three sources times two formats make six outputs.
    EXPECT_EQ(run.Counters().Created, 6);
    EXPECT_EQ(Tree(dir.path() / "out"), (std::map<std::string, std::string>{
                                            {"gif/01-wide-20.gif", "20 x 15"},
                                            {"gif/02-tall-15.gif", "15 x 20"},
                                            {"gif/03-tiny-8.gif", "8 x 6"},
                                            {"png/01-wide-20.png", "20 x 15"},
                                            {"png/02-tall-15.png", "15 x 20"},
                                            {"png/03-tiny-8.png", "8 x 6"},
                                        }));
}

// Names that the pattern makes alike get numbers, before anything is
// written, as names of one base name always did; the case is kept on asking.
TEST(SizeAndName, ClashesAreNumberedAndReported)
{
    struct Case {
        const char* pattern;
        bool keepCase;
        std::vector<std::string> expected;
        size_t renamed;
    } cases[] = {
        {"{camera}", false, {"unknown-camera.png", "unknown-camera-1.png", "unknown-camera-2.png"}, 2},
        {"{name}", true, {"Photo.png", "photo-1.png", "x.png"}, 1},
        {"{name}", false, {"photo.png", "photo-1.png", "x.png"}, 1},
        {"{n}", false, {"1.png", "2.png", "3.png"}, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto a = MakePngs(dir.path() / "a", {{"Photo.png", 4, 4}, {"x.png", 4, 4}});
        const auto b = MakePngs(dir.path() / "b", {{"photo.png", 4, 4}});
        RunSettings s = Settings(dir.path() / "out", {"png"}, kOverwriteReplace);
        s.NamePattern = c.pattern;
        s.KeepCase = c.keepCase;
        ConversionRun run(std::move(s));
        run.SetSources({a[0], b[0], a[1]});
        std::vector<RunRename> reported;
        run.OnRenamed = [&](const RunRename& r) { reported.push_back(r); };
        run.Run();
        std::vector<std::string> names;
        for (const auto& [name, size] : Tree(dir.path() / "out"))
            names.push_back(name);
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.pattern;
        EXPECT_EQ(reported.size(), c.renamed) << c.pattern;
    }
}

// "No to All" costs what Skip costs: no source whose outputs are all there
// is read, and the skipped outputs are counted.
TEST(SizeAndName, NoToAllReadsNothing)
{
    TempDir dir;
    const auto sources = MakePngs(dir.path() / "in", {{"a.png", 6, 6}, {"b.png", 6, 6}, {"c.png", 6, 6}, {"d.png", 6, 6}});
    {
        // Fills out with all eight outputs first; each source is decoded once for both of its
        // formats, hence four decodes.
        ConversionRun first(Settings(dir.path() / "out", {"png", "gif"}, kOverwriteReplace));
        first.SetSources(sources);
        first.Run();
        ASSERT_EQ(first.Counters().Created, 8);
        EXPECT_EQ(first.Counters().Decoded, 4);
    }
    struct Case {
        const char* what;
        int policy;
        int answersBeforeAll; // plain "No" answers before "No to All" (Ask)
        // With Skip nothing is asked. Under Ask, the callback switches to Skip once it has been
        // called more than answersBeforeAll times, so there is one ask for 0 and two asks for 1.
        // In every case all eight outputs are skipped without a single decode.
        int decoded, skipped, asked;
    } cases[] = {
        {"Skip", kOverwriteSkip, 0, 0, 8, 0},
        {"No to All at once", kOverwriteAsk, 0, 0, 8, 1},
        {"No, then No to All", kOverwriteAsk, 1, 0, 8, 2},
    };
    for (const Case& c : cases) {
        ConversionRun run(Settings(dir.path() / "out", {"png", "gif"}, c.policy));
        run.SetSources(sources);
        int asked = 0;
        run.OnAsk = [&](const std::string& path) {
            if (++asked > c.answersBeforeAll)
                run.SetOverwriteMode(kOverwriteSkip); // what the window does on "No to All"
            // Declining keeps the existing output; the mode change made just before covers every
            // later output.
            return Resolution{false, path};
        };
        run.Run();
        EXPECT_EQ(run.Counters().Decoded, c.decoded) << c.what;
        EXPECT_EQ(run.Counters().Skipped, c.skipped) << c.what;
        EXPECT_EQ(run.Counters().Created, 0) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
    // "Yes" to one output reads its source once, then writes it.
    ConversionRun run(Settings(dir.path() / "out", {"png", "gif"}, kOverwriteAsk));
    run.SetSources(sources);
    // Only b.gif gets "Yes", so only source b is read, once, and one output is written; the other
    // seven are declined without reading their sources.
    run.OnAsk = [&](const std::string& path) {
        if (!path.ends_with("b.gif"))
            return Resolution{false, path};
        return Resolution{true, path};
    };
    run.Run();
    EXPECT_EQ(run.Counters().Decoded, 1);
    EXPECT_EQ(run.Counters().Created, 1);
    EXPECT_EQ(run.Counters().Converted, 1);
}

TEST(SizeAndName, AnEmptyFileIsCalledEmpty)
{
    TempDir dir;
    vt::test::WriteFile(dir.path() / "zero.jpg", std::string());
    TImageBitmap picture;
    std::string error;
    // A zero-byte file gets a message of its own instead of the error an unknown or broken format
    // would give.
    EXPECT_FALSE(LoadSourcePicture(Tables(), (dir.path() / "zero.jpg").string(), kDefaultMaxPixels, picture, error));
    EXPECT_EQ(error, "the file is empty");
}

// The command line and the window's settings make the same files.
TEST(SizeAndName, CommandLineMatchesTheWindow)
{
    const char* formats = std::getenv("VT_FORMATSDATA");
    ASSERT_NE(formats, nullptr);
    // The program folder passed to RunBatch is the folder holding the format data file.
    const std::string programFolder = fs::path(formats).parent_path().string();
    struct Case {
        std::vector<std::string> args;
        std::function<void(RunSettings&)> window;
    } cases[] = {
        {{"--resize", "50%"}, [](RunSettings& s) { s.Resize.Mode = ResizeMode::Percent; s.Resize.Percent = 50; }},
        {{"--resize", "24x24"},
         [](RunSettings& s) { s.Resize.Mode = ResizeMode::Fit; s.Resize.Width = s.Resize.Height = 24; }},
        {{"--resize", "long:10", "--resample", "mitchell"},
         [](RunSettings& s) { s.Resize.Mode = ResizeMode::LongEdge; s.Resize.LongEdge = 10; s.Resize.Filter = 6; }},
        {{"--resize", "64x64", "--never-enlarge"},
         [](RunSettings& s) {
             s.Resize.Mode = ResizeMode::Fit;
             s.Resize.Width = s.Resize.Height = 64;
             s.Resize.NeverEnlarge = true;
         }},
        {{"--resize", "7x9!"},
         [](RunSettings& s) { s.Resize.Mode = ResizeMode::Exact; s.Resize.Width = 7; s.Resize.Height = 9; }},
        {{"--name", "{format}/{n:3}_{name}"}, [](RunSettings& s) { s.NamePattern = "{format}/{n:3}_{name}"; }},
        {{"--name", "{name}-{width}x{height}", "--keep-case", "--resize", "50%"},
         [](RunSettings& s) {
             s.NamePattern = "{name}-{width}x{height}";
             s.KeepCase = true;
             s.Resize.Mode = ResizeMode::Percent;
             s.Resize.Percent = 50;
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto sources = MakePngs(dir.path() / "in", {{"A.png", 40, 30}, {"b.png", 12, 20}});
        const fs::path home = dir.path() / "home";
        fs::create_directories(home);
        // Both sides write into flat folders, cli and window, with the same two formats and the
        // same two sources, so their trees can be compared name by name and size by size.
        std::vector<std::string> args = {"--to", "png,gif", "--flat", "--out", (dir.path() / "cli").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), sources.begin(), sources.end());
        BatchCommand command;
        std::string error;
        ASSERT_TRUE(ParseBatchArguments(args, command, error)) << error;
        std::ostringstream out, err;
        EXPECT_EQ(RunBatch(command, programFolder, out, err, home.string()), kBatchOk) << err.str();

        // The window side starts from Settings with Skip, and each case's lambda applies the same
        // choice its arguments make.
        RunSettings s = Settings(dir.path() / "window", {"png", "gif"}, kOverwriteSkip);
        c.window(s);
        ConversionRun run(std::move(s));
        run.SetSources(sources);
        run.Run();
        const auto cli = Tree(dir.path() / "cli");
        // Two sources times two formats make four outputs; the comparison that follows checks both
        // their names and their read-back sizes.
        EXPECT_EQ(cli.size(), 4u) << c.args[1];
        EXPECT_EQ(cli, Tree(dir.path() / "window")) << c.args[1];
    }
    // Bad values are usage errors.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--resize", "big"}, {"--resample", "sharpest"}, {"--name", "{nope}"}, {"--name", "../{name}"}}) {
        // Only parsing is tried here, so x.png need not exist. An unknown size, an unknown filter,
        // an unknown placeholder and a pattern that climbs out of the output folder must each fail
        // with a message.
        std::vector<std::string> args = {"--to", "png", bad[0], bad[1], "x.png"};
        BatchCommand command;
        std::string error;
        EXPECT_FALSE(ParseBatchArguments(args, command, error)) << bad[1];
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace vt::converter
