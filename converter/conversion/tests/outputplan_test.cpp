// Output sizes and names: the resize modes with "never enlarge", their
// command-line form, name patterns with their fields and the settings
// block that keeps both.
#include "converter/conversion/outputplan.h"
#include "converter/conversion/presets.h"
#include "converter/shell/settings.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt::converter {
namespace {

namespace fs = std::filesystem;

// Builds ResizeOptions field by field, with Filter left at its default. Fields a mode does not use
// are still filled, so each case shows they are ignored.
ResizeOptions Resize(ResizeMode mode, int percent, int32_t w, int32_t h, int32_t edge, bool neverEnlarge)
{
    ResizeOptions r;
    r.Mode = mode;
    r.Percent = percent;
    r.Width = w;
    r.Height = h;
    r.LongEdge = edge;
    r.NeverEnlarge = neverEnlarge;
    return r;
}

TEST(OutputSize, ModesOnLandscapeAndPortrait)
{
    // Worked values: 50 % of 101 × 51 rounds 50.5 and 25.5 up to 51 × 26, and 1 % of 20 × 10 is
    // held at 1 × 1. Fitting 4000 × 3000 into 1920 × 1080 takes the smaller ratio, 1080 / 3000 =
    // 0.36, giving 1440 × 1080. A 10000 × 3 strip with long edge 100 keeps a height of 1 rather
    // than 0.
    struct Case {
        const char* what;
        int32_t w, h;
        ResizeOptions options;
        PixelSize expected;
    } cases[] = {
        {"none", 4000, 3000, Resize(ResizeMode::None, 50, 1, 1, 1, false), {4000, 3000}},
        {"50 %", 4000, 3000, Resize(ResizeMode::Percent, 50, 0, 0, 0, false), {2000, 1500}},
        {"50 % of odd sides rounds", 101, 51, Resize(ResizeMode::Percent, 50, 0, 0, 0, false), {51, 26}},
        {"1 % never below one pixel", 20, 10, Resize(ResizeMode::Percent, 1, 0, 0, 0, false), {1, 1}},
        {"200 %", 30, 20, Resize(ResizeMode::Percent, 200, 0, 0, 0, false), {60, 40}},
        {"200 % never enlarged", 30, 20, Resize(ResizeMode::Percent, 200, 0, 0, 0, true), {30, 20}},
        {"fit: width bounds", 4000, 3000, Resize(ResizeMode::Fit, 0, 800, 800, 0, false), {800, 600}},
        {"fit: height bounds", 3000, 4000, Resize(ResizeMode::Fit, 0, 800, 800, 0, false), {600, 800}},
        {"fit: wide box", 4000, 3000, Resize(ResizeMode::Fit, 0, 1920, 1080, 0, false), {1440, 1080}},
        {"fit enlarges", 40, 30, Resize(ResizeMode::Fit, 0, 800, 800, 0, false), {800, 600}},
        {"fit never enlarged", 40, 30, Resize(ResizeMode::Fit, 0, 800, 800, 0, true), {40, 30}},
        {"fit: already inside, shrinking", 800, 600, Resize(ResizeMode::Fit, 0, 800, 600, 0, true), {800, 600}},
        {"long edge landscape", 4000, 3000, Resize(ResizeMode::LongEdge, 0, 0, 0, 1200, false), {1200, 900}},
        {"long edge portrait", 3000, 4000, Resize(ResizeMode::LongEdge, 0, 0, 0, 1200, false), {900, 1200}},
        {"long edge square", 500, 500, Resize(ResizeMode::LongEdge, 0, 0, 0, 100, false), {100, 100}},
        {"long edge: thin strip", 10000, 3, Resize(ResizeMode::LongEdge, 0, 0, 0, 100, false), {100, 1}},
        {"exact", 4000, 3000, Resize(ResizeMode::Exact, 0, 640, 640, 0, false), {640, 640}},
        {"exact larger never enlarged", 400, 300, Resize(ResizeMode::Exact, 0, 640, 200, 0, true), {400, 300}},
        {"exact smaller with never enlarge", 400, 300, Resize(ResizeMode::Exact, 0, 200, 200, 0, true), {200, 200}},
        {"unknown size stays", 0, 0, Resize(ResizeMode::Percent, 50, 0, 0, 0, false), {0, 0}},
    };
    // With never enlarge, exact 640 × 200 on 400 × 300 would widen the picture and keeps the
    // original size, while 200 × 200 shrinks both sides and applies. An unknown 0 × 0 size passes
    // through unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(ResizedSize(c.w, c.h, c.options), c.expected) << c.what;
}

TEST(OutputSize, CommandLineForms)
{
    struct Case {
        const char* text;
        ResizeMode mode;
        const char* back; // ResizeText of the result
    } good[] = {
        {"50%", ResizeMode::Percent, "50%"},       {"1000%", ResizeMode::Percent, "1000%"},
        {"800x600", ResizeMode::Fit, "800x600"},   {"800x600!", ResizeMode::Exact, "800x600!"},
        {"long:1200", ResizeMode::LongEdge, "long:1200"}, {"none", ResizeMode::None, "none"},
    };
    for (const Case& c : good) {
        ResizeOptions r;
        std::string error;
        // Each accepted form prints back unchanged through ResizeText, so parsing and printing
        // agree.
        ASSERT_TRUE(ParseResizeText(c.text, r, error)) << c.text << ": " << error;
        EXPECT_EQ(r.Mode, c.mode) << c.text;
        EXPECT_EQ(ResizeText(r), c.back);
    }
    // Rejected forms include a missing %, a percentage outside 1–1000, an empty or zero side, an
    // upper-case X, a doubled !, spaces, and long edges of 0 or 70000.
    for (const char* bad : {"", "50", "0%", "1001%", "-5%", "x600", "800x", "800x0", "800X600", "long:", "long:0",
                            "long:70000", "800x600!!", "50 %", "abc"}) {
        ResizeOptions r;
        std::string error;
        EXPECT_FALSE(ParseResizeText(bad, r, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        // A failed parse leaves the mode at None with a non-empty error, so a half-read text
        // leaves no size behind.
        EXPECT_EQ(r.Mode, ResizeMode::None) << bad;
    }
    // An unknown key gives -1 rather than the default filter.
    EXPECT_EQ(ResizeFilterFromKey("Lanczos"), kDefaultResizeFilter);
    EXPECT_EQ(ResizeFilterFromKey("mitchell"), 6);
    EXPECT_EQ(ResizeFilterFromKey("sharp"), -1);
}

TEST(NamePattern, FieldsCaseAndFolders)
{
    // {name} and {ext} are lower-cased unless keepCase is set, and {n:k} zero-pads the counter to
    // k digits. A '/' in the pattern makes folders. ExpandNamePattern leaves {format} as it is for
    // FillFormatField, which fills it in lower case.
    NameFacts f;
    f.Name = "IMG_0042";
    f.Ext = "JPG";
    f.Counter = 7;
    f.Date = "2024-06-01";
    f.Camera = "Canon EOS R6";
    f.Width = 1200;
    f.Height = 800;
    struct Case {
        const char* pattern;
        bool keepCase;
        const char* expected;
    } cases[] = {
        {"{name}", false, "img_0042"},
        {"{name}", true, "IMG_0042"},
        {"Holiday {n:3}", false, "Holiday 007"},
        {"{n}-{n:1}-{n:2}", false, "7-7-07"},
        {"{date}_{name}.{ext}", false, "2024-06-01_img_0042.jpg"},
        {"{camera}/{name}", true, "Canon EOS R6/IMG_0042"},
        {"{name}-{width}x{height}", false, "img_0042-1200x800"},
        {"{format}/{name}", false, "{format}/img_0042"},
        {"plain", true, "plain"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(CheckNamePattern(c.pattern, error)) << c.pattern << ": " << error;
        EXPECT_EQ(ExpandNamePattern(c.pattern, f, c.keepCase), c.expected) << c.pattern;
    }
    EXPECT_EQ(FillFormatField("{format}/a-{format}", "WEBP"), "webp/a-webp");

    // Field values never make or climb folders.
    NameFacts hostile = f;
    hostile.Name = "..";
    hostile.Camera = "Maker/../../etc";
    EXPECT_EQ(ExpandNamePattern("{name}", hostile, true), "__");
    EXPECT_EQ(ExpandNamePattern("{camera}", hostile, true), "Maker_.._.._etc");
    hostile.Camera.clear();
    hostile.Date.clear();
    EXPECT_EQ(ExpandNamePattern("{camera} {date}", hostile, false), "unknown-camera unknown-date");

    // Refused patterns: empty, absolute, unbalanced braces, unknown fields, widths of 0 or 10, and
    // empty, "..", "." or trailing path parts.
    for (const char* bad : {"", "/abs/{name}", "{name", "name}", "{size}", "{n:0}", "{n:10}", "a//{name}",
                            "../{name}", "{name}/", "./{name}"}) {
        std::string error;
        EXPECT_FALSE(CheckNamePattern(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(NamePattern, FactsFromTheFileAndItsClock)
{
    vt::test::TempDir dir;
    // The file is not a picture, so no fact can come from a header.
    const std::string path = dir / "scan.bin";
    vt::test::WriteFile(path, std::string("not a picture"));
    ResizeOptions none;
    // A pattern without header fields does not read the file.
    NameFacts f = GatherNameFacts(path, "scan", "bin", 3, "{name}-{n}", none);
    EXPECT_EQ(f.Name, "scan");
    EXPECT_EQ(f.Counter, 3);
    EXPECT_TRUE(f.Date.empty());
    // Without a date taken the file's own date is used.
    f = GatherNameFacts(path, "scan", "bin", 1, "{date}", none);
    // The date is ten characters with a '-' at index 4, as in 2024-06-01, and Width stays 0
    // because no header was read.
    ASSERT_EQ(f.Date.size(), 10u);
    EXPECT_EQ(f.Date[4], '-');
    EXPECT_EQ(f.Width, 0);
}

TEST(SettingsBlocks, ResizeAndNamesRoundTripBesideTheRecord)
{
    vt::test::TempDir dir;
    SettingsFile file(dir / "vt50.cfg");
    SettingsRecord record;
    SlideRecord slide;
    // A fresh file holds the main record and the slide block; its bytes are kept to compare after
    // the options block is written.
    ASSERT_TRUE(file.WriteNew(record, slide));
    const auto before = vt::test::ReadFile(dir / "vt50.cfg");

    // An older file reads as the defaults: no resize, no pattern, lower case.
    OutputOptionsRecord read = file.ReadOutputOptions();
    EXPECT_EQ(read, OutputOptionsRecord{});

    OutputOptionsRecord options;
    options.JpegQuality = 91;
    options.Resize = Resize(ResizeMode::LongEdge, 33, 640, 480, 2048, true);
    options.Resize.Filter = 6;
    options.NamePattern = "{date}/{name}-{n:3}";
    options.KeepCase = true;
    ASSERT_TRUE(file.WriteOutputOptions(options));
    // Quality, every resize field including the filter, the pattern and KeepCase all survive the
    // round trip.
    EXPECT_EQ(file.ReadOutputOptions(), options);

    // Block 1 and the slide block are untouched, byte for byte.
    const auto after = vt::test::ReadFile(dir / "vt50.cfg");
    // Writing the options block keeps the file's size. The bytes up to kSettingsRecordSize must
    // match, and so must those from kResizeNamingOffset + kResizeNamingSize on.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + kSettingsRecordSize, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + kResizeNamingOffset + kResizeNamingSize, before.end(),
                           after.begin() + kResizeNamingOffset + kResizeNamingSize));
    SettingsRecord loaded;
    ASSERT_EQ(file.Load(loaded, slide), SettingsFile::LoadResult::Loaded);
    EXPECT_EQ(loaded, record);

    // Out-of-range bytes are clamped; a pattern too long for its field is dropped.
    auto bytes = EncodeResizeNaming(options);
    // Byte 4 holds the mode and byte 5 the filter; 77 and 200 lie outside their ranges and decode
    // to None and kDefaultResizeFilter.
    bytes[4] = 77;  // mode
    bytes[5] = 200; // filter
    OutputOptionsRecord odd;
    DecodeResizeNaming(bytes.data(), odd);
    EXPECT_EQ(odd.Resize.Mode, ResizeMode::None);
    EXPECT_EQ(odd.Resize.Filter, kDefaultResizeFilter);
    options.NamePattern = std::string(300, 'a');
    // A 300-character pattern decodes as empty rather than truncated.
    DecodeResizeNaming(EncodeResizeNaming(options).data(), odd);
    EXPECT_EQ(odd.NamePattern, "");
}

TEST(Presets, SavedListedLoadedAndDeleted)
{
    vt::test::TempDir dir;
    // Presets are files named "<name>.preset" in a presets folder inside the config directory.
    const std::string config = dir.path().string();
    EXPECT_TRUE(ListPresets(config).empty());

    Preset web;
    web.Formats = {"png", "webp"};
    web.Options.JpegQuality = 85;
    web.Options.JpegProgressive = true;
    web.Options.Resize = Resize(ResizeMode::Percent, 50, 1920, 1080, 1600, true);
    web.Options.Resize.Filter = 6;
    web.Options.NamePattern = "{format}/{name}";
    web.Options.KeepCase = true;
    web.CodecQuality = 70;
    // The output folder contains " = ", the text that separates key and value in a preset file,
    // and still loads back whole.
    web.OutputFolder = "/srv/pictures/web = out";
    web.OverwriteMode = 1;
    Preset thumbs;
    thumbs.Formats = {"jpg"};
    thumbs.Options.Resize = Resize(ResizeMode::Exact, 50, 160, 120, 1920, false);
    std::string error;
    ASSERT_TRUE(SavePreset(config, "Web 50%", web, error)) << error;
    ASSERT_TRUE(SavePreset(config, "thumbs", thumbs, error)) << error;
    EXPECT_TRUE(fs::exists(dir.path() / "presets" / "Web 50%.preset"));
    EXPECT_EQ(ListPresets(config), (std::vector<std::string>{"Web 50%", "thumbs"}));

    Preset read;
    ASSERT_TRUE(LoadPreset(config, "Web 50%", read, error)) << error;
    EXPECT_EQ(read, web);
    ASSERT_TRUE(LoadPreset(config, "thumbs", read, error)) << error;
    EXPECT_EQ(read, thumbs);

    // Saving again replaces; deleting removes.
    thumbs.Formats = {"gif"};
    ASSERT_TRUE(SavePreset(config, "thumbs", thumbs, error));
    ASSERT_TRUE(LoadPreset(config, "thumbs", read, error));
    EXPECT_EQ(read.Formats, (std::vector<std::string>{"gif"}));
    EXPECT_TRUE(DeletePreset(config, "thumbs", error));
    EXPECT_FALSE(LoadPreset(config, "thumbs", read, error));
    EXPECT_NE(error.find("no preset"), std::string::npos) << error;
    EXPECT_EQ(ListPresets(config), (std::vector<std::string>{"Web 50%"}));

    // Names are file names of their own.
    for (const char* bad : {"", "../escape", "a/b", ".hidden", "tab\there"}) {
        // Names that are empty, hold a slash or a tab, or start with a dot are refused by both
        // save and load, and nothing is written outside the presets folder.
        EXPECT_FALSE(SavePreset(config, bad, web, error)) << bad;
        EXPECT_FALSE(LoadPreset(config, bad, read, error)) << bad;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "escape.preset"));

    // A damaged file says where and what; unknown keys (a newer version's) are left alone.
    vt::test::WriteFile(dir.path() / "presets" / "odd.preset", std::string("formats = png\nfuture-key = 3\n"));
    // An unknown key is ignored, but a value that does not parse fails with the file's name in the
    // error; a quality of 101 is out of range.
    EXPECT_TRUE(LoadPreset(config, "odd", read, error)) << error;
    vt::test::WriteFile(dir.path() / "presets" / "bad.preset", std::string("formats = png\nresize = huge\n"));
    EXPECT_FALSE(LoadPreset(config, "bad", read, error));
    EXPECT_NE(error.find("bad.preset"), std::string::npos) << error;
    vt::test::WriteFile(dir.path() / "presets" / "bad2.preset", std::string("jpeg-quality = 101\n"));
    EXPECT_FALSE(LoadPreset(config, "bad2", read, error));
}

} // namespace
} // namespace vt::converter
