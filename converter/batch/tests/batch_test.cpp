// The conversion run on real files: a folder of mixed images made here (every
// native format, PSD and XPM written by ImageMagick, a truncated JPEG, an
// empty PNG, files whose extension lies), converted under each overwrite
// policy, cancelled, and killed half-way.
#include "converter/batch/batchcli.h"
#include "converter/batch/batchrun.h"
#include "converter/batch/extformats.h"
#include "converter/batch/outputfile.h"
#include "converter/conversion/exportwriters.h"
#include "converter/conversion/imagecomponent.h"
#include "converter/conversion/options.h"
#include "converter/shell/settings.h"
#include "converter/shell/tests/fakeprompts.h"

#include "codecs/imageio/colour.h"
#include "codecs/imageio/exif.h"
#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"
#include "codecs/lzw/lzw.h"
#ifdef VT_HAVE_METAFILE
#include "codecs/metafile/metafile.h"
#endif
#include "testutil.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// The process environment, copied by Spawn so the child keeps PATH and the VT_ variables.
extern char** environ;

namespace vt::converter {
namespace {

namespace fs = std::filesystem;
using vt::test::TempDir;

// Registered once for the whole test binary: ImageMagick is initialised before any Magick++ call,
// the extended-format library backed by it is plugged in, and the codecs are registered before any
// run.
class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Magick::InitializeMagick(nullptr);
        UseExtLibrary(&MagickExtLibrary());
        InstallDefaultCoders();
#ifdef VT_HAVE_METAFILE
        InstallMetafileCodec();
#endif
    }
};
// The pointer is kept only so that the registration happens during static initialisation.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// A picture whose colours change across and down, |tint| shifting them.
TImageBitmap Picture(int32_t w, int32_t h, int tint = 0)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            // std::max(1, w - 1) keeps a picture one pixel wide from dividing by zero; byte 0 runs
            // from 0 to 255 across the width, byte 1 down the height, byte 2 wraps in steps of 7,
            // and & 0xFF lets |tint| wrap.
            row[3 * x] = uint8_t((x * 255 / std::max(1, w - 1) + tint) & 0xFF);
            row[3 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));
            row[3 * x + 2] = uint8_t((x + y + tint) * 7);
        }
    }
    return b;
}

std::vector<uint8_t> Encoded(NativeFormat format, const TImageBitmap& picture)
{
    TMemoryStream stream;
    std::string error;
    NativeSaveOptions options;
    // A failed encode is recorded with its error text, and whatever bytes were written are
    // returned anyway.
    EXPECT_TRUE(EncodeNative(format, picture, options, stream, error)) << error;
    return stream.Bytes();
}

// Saves through TImageIO's numbered-format path, used here for PCX and PNM.
std::vector<uint8_t> EncodedIO(int32_t formatId, TImageBitmap picture)
{
    TImageIO io;
    io.SetAttachedBitmap(&picture);
    TMemoryStream stream;
    io.SaveFormatStream(formatId, stream);
    EXPECT_FALSE(io.Aborting) << io.ErrorText;
    return stream.Bytes();
}

// Written by ImageMagick itself, independent of the converter's writers.
std::vector<uint8_t> EncodedMagick(const std::string& coder, const TImageBitmap& picture)
{
    // The rows are copied without padding and handed to Magick++ in BGR order.
    std::vector<uint8_t> rows;
    for (int32_t y = 0; y < picture.Height(); ++y)
        rows.insert(rows.end(), picture.ScanLine(y), picture.ScanLine(y) + 3 * picture.Width());
    Magick::Image image(size_t(picture.Width()), size_t(picture.Height()), "BGR", Magick::CharPixel, rows.data());
    image.magick(coder);
    Magick::Blob blob;
    image.write(&blob);
    const auto* data = static_cast<const uint8_t*>(blob.data());
    return std::vector<uint8_t>(data, data + blob.length());
}

FormatTables Tables()
{
    const char* path = std::getenv("VT_FORMATSDATA");
    EXPECT_NE(path, nullptr);
    return BuildFormatTables(ReadFormatData(path ? path : ""));
}

void Tick(FormatTables& tables, const std::vector<std::string>& extensions)
{
    for (const auto& ext : extensions)
        for (int e = 1; e <= tables.ExportFormatCount; ++e)
            if (ToUpperAscii(tables.ExportEntry(e)->Extension) == ToUpperAscii(ext)) {
                tables.ExportEntry(e)->Checked = kTrue;
                break;
            }
}

// Width and Height are the size every output of the source must have; zero marks a source whose
// conversion must fail.
struct Source {
    std::string Name;
    int32_t Width = 0, Height = 0; // 0: must fail
};

// ~30 files of every kind; the ones with size 0 cannot be converted.
std::vector<Source> MakeMixedFolder(const fs::path& folder, int tint = 0)
{
    std::vector<Source> made;
    const auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes, int32_t w, int32_t h) {
        vt::test::WriteFile(folder / name, bytes);
        made.push_back({name, w, h});
    };
    // Three sizes, one of them the odd 17 x 9; TGA, TIF and PCX use only the first two. That gives
    // 12 + 6 + 3 = 21 files, then long1, long2, PSD, XPM, the two bad files and the two liars make
    // 29, or 31 with the metafiles, hence the ">= 28" below.
    const int sizes[][2] = {{40, 30}, {64, 48}, {17, 9}};
    for (int i = 0; i < 3; ++i) {
        const int w = sizes[i][0], h = sizes[i][1];
        const TImageBitmap p = Picture(w, h, tint + i);
        const std::string n = std::to_string(i);
        put("bmp" + n + ".bmp", Encoded(NativeFormat::Bmp, p), w, h);
        put("gif" + n + ".gif", Encoded(NativeFormat::Gif, p), w, h);
        put("jpg" + n + ".jpg", Encoded(NativeFormat::Jpg, p), w, h);
        put("png" + n + ".png", Encoded(NativeFormat::Png, p), w, h);
        if (i < 2) {
            put("tga" + n + ".tga", Encoded(NativeFormat::Tga, p), w, h);
            put("tif" + n + ".tif", Encoded(NativeFormat::Tif, p), w, h);
            put("pcx" + n + ".pcx", EncodedIO(ftPcx, p), w, h);
        }
    }
    const TImageBitmap p = Picture(32, 32, tint);
    put("ppm.ppm", EncodedIO(ftPnm, p), 32, 32);
    put("icon.ico", Encoded(NativeFormat::Ico, p), 32, 32);
    put("wireless.wbmp", Encoded(NativeFormat::Wbmp, p), 32, 32);
#ifdef VT_HAVE_METAFILE
    put("meta1.emf", Encoded(NativeFormat::Emf, p), 32, 32);
    put("meta2.wmf", Encoded(NativeFormat::Wmf, p), 32, 32);
#endif
    put("long1.jpeg", Encoded(NativeFormat::Jpg, Picture(24, 20, tint)), 24, 20);
    put("long2.tiff", Encoded(NativeFormat::Tif, Picture(20, 24, tint)), 20, 24);
    // Extended formats, written by ImageMagick.
    put("layers.psd", EncodedMagick("PSD", Picture(30, 20, tint)), 30, 20);
    put("pixmap.xpm", EncodedMagick("XPM", Picture(12, 10, tint)), 12, 10);
    // Bad input.
    std::vector<uint8_t> jpeg = Encoded(NativeFormat::Jpg, Picture(300, 200, tint));
    // A JPEG of 300 x 200 cut to a third of its length.
    jpeg.resize(jpeg.size() / 3);
    put("truncated.jpg", jpeg, 0, 0);
    put("empty.png", {}, 0, 0);
    // Names that lie: PNG bytes called .jpg, BMP bytes called .gif.
    put("liar1.jpg", Encoded(NativeFormat::Png, Picture(21, 13, tint)), 21, 13);
    put("liar2.gif", Encoded(NativeFormat::Bmp, Picture(13, 21, tint)), 13, 21);
    return made;
}

// |count| small pictures in |folder| named <prefix><i>.<ext>; their paths.
std::vector<std::string> MakeFiles(const fs::path& folder, const std::string& prefix, NativeFormat format,
                                   const std::string& ext, int count, int32_t w, int32_t h)
{
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        // Each picture is one pixel wider than the one before and tinted by its index, so no two
        // files share their bytes.
        const fs::path path = folder / (prefix + std::to_string(i) + "." + ext);
        vt::test::WriteFile(path, Encoded(format, Picture(w + i, h, i)));
        paths.push_back(path.string());
    }
    return paths;
}

std::vector<std::string> Paths(const fs::path& folder, const std::vector<Source>& sources)
{
    std::vector<std::string> paths;
    for (const auto& s : sources)
        paths.push_back((folder / s.Name).string());
    return paths;
}

struct Snapshot {
    std::map<std::string, std::pair<int64_t, std::vector<uint8_t>>> Files; // mtime ns, bytes
    bool operator==(const Snapshot&) const = default;
};

// Keyed by file name; the nanosecond modification time shows a rewrite even when the bytes come
// out the same.
Snapshot Take(const fs::path& folder)
{
    Snapshot s;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat st {};
        ::stat(entry.path().c_str(), &st);
        s.Files[entry.path().filename().string()] = {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                                    vt::test::ReadFile(entry.path())};
    }
    return s;
}

// Every name in |folder| that is not a finished output.
std::vector<std::string> Leftovers(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // A leftover is any private output name, any name starting with "!!!", or any name
        // containing ".part".
        if (IsPrivateOutputName(name) || name.rfind("!!!", 0) == 0 || name.find(".part") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// Opens |path| in ImageMagick and returns its size (0 x 0 when it cannot).
std::pair<size_t, size_t> MagickSize(const fs::path& path)
{
    try {
        Magick::Image image;
        // quiet(true) silences warnings; a file that cannot be read throws and is given 0 x 0.
        image.quiet(true);
        image.read(path.string());
        return {image.columns(), image.rows()};
    } catch (const std::exception&) {
        return {0, 0};
    }
}

// Two workers by default, so most runs go through the parallel path.
RunSettings Settings(const fs::path& out, const std::vector<std::string>& targets, int policy, int jobs = 2)
{
    RunSettings s;
    s.OutputFolder = out.string();
    s.OverwriteMode = policy;
    s.Tables = Tables();
    Tick(s.Tables, targets);
    s.Jobs = jobs;
    return s;
}

TEST(BatchRun, MixedFolderUnderEveryPolicy)
{
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    fs::create_directories(in);
    const auto sources = MakeMixedFolder(in);
    ASSERT_GE(sources.size(), 28u);
    const std::vector<std::string> targets = {"gif", "png", "pcx"};
    size_t good = 0;
    for (const auto& s : sources)
        good += s.Width > 0;

    // A fresh folder (created by the run): every readable source makes
    // three files; each unreadable one is reported by name, with a reason.
    {
        ConversionRun run(Settings(out, targets, kOverwriteAsk));
        run.SetSources(Paths(in, sources));
        std::vector<int> saved;
        // The saved indices are recorded to show that sources are reported in their given order
        // even with two workers.
        run.OnSourceSaved = [&](int i) { saved.push_back(i); };
        run.Run();
        const RunCounters c = run.Counters();
        EXPECT_EQ(size_t(c.Converted), good);
        EXPECT_EQ(size_t(c.Created), good * targets.size());
        EXPECT_EQ(size_t(c.Failed), sources.size() - good);
        std::set<std::string> failed;
        for (const auto& f : run.Failures()) {
            failed.insert(fs::path(f.Path).filename().string());
            EXPECT_FALSE(f.Reason.empty()) << f.Path;
        }
        // Only the two broken files fail; the liars, named for the wrong format, convert like the
        // rest.
        EXPECT_EQ(failed, (std::set<std::string>{"truncated.jpg", "empty.png"}));
        EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
    }
    for (const auto& s : sources) {
        // The output stem is the name up to its first dot, so long1.jpeg gives long1.gif and so
        // on, and every source has its own stem.
        const std::string base = s.Name.substr(0, s.Name.find('.'));
        for (const auto& t : targets) {
            const fs::path made = out / (base + "." + t);
            if (s.Width == 0) {
                EXPECT_FALSE(fs::exists(made)) << made << " made from an unreadable file";
                continue;
            }
            // Metafiles are drawn at their own size.
            const auto size = MagickSize(made);
            // Metafiles are checked only for a width above zero.
            if (base.rfind("meta", 0) == 0)
                EXPECT_GT(size.first, 0u) << made;
            else
                EXPECT_EQ(size, std::make_pair(size_t(s.Width), size_t(s.Height))) << made;
        }
    }
    EXPECT_TRUE(Leftovers(out).empty());

    // Skip: nothing is written, nothing touched.
    const Snapshot before = Take(out);
    {
        ConversionRun run(Settings(out, targets, kOverwriteSkip));
        run.SetSources(Paths(in, sources));
        run.Run();
        EXPECT_EQ(run.Counters().Created, 0);
        EXPECT_EQ(run.Counters().Converted, 0);
    }
    EXPECT_TRUE(Take(out) == before);

    // Ask without anyone to answer writes nothing over existing files either.
    {
        ConversionRun run(Settings(out, targets, kOverwriteAsk));
        run.SetSources(Paths(in, sources));
        // No OnAsk is set, so no question is answered, and Created must stay 0.
        run.Run();
        EXPECT_EQ(run.Counters().Created, 0);
    }
    EXPECT_TRUE(Take(out) == before);

    // Replace: every output is written again, in place.
    {
        ConversionRun run(Settings(out, targets, kOverwriteReplace));
        run.SetSources(Paths(in, sources));
        run.Run();
        EXPECT_EQ(size_t(run.Counters().Created), good * targets.size());
    }
    const Snapshot after = Take(out);
    EXPECT_EQ(after.Files.size(), before.Files.size());
    // Every file's modification time must differ from before, showing each output was written
    // again.
    for (const auto& [name, file] : after.Files)
        EXPECT_NE(file.first, before.Files.at(name).first) << name;
    EXPECT_TRUE(Leftovers(out).empty());
}

TEST(BatchRun, OneWorkerAndManyGiveTheSameFiles)
{
    TempDir dir;
    const auto paths = MakeFiles(dir.path() / "in", "p", NativeFormat::Png, "png", 6, 50, 40);
    std::map<int, Snapshot> results;
    // The same six sources with one, two and five workers.
    for (int jobs : {1, 2, 5}) {
        const fs::path out = dir.path() / ("out" + std::to_string(jobs));
        ConversionRun run(Settings(out, {"gif", "jpg", "tif", "ico", "xpm"}, kOverwriteAsk, jobs));
        run.SetSources(paths);
        run.Run();
        // 6 sources x 5 formats = 30 files.
        EXPECT_EQ(run.Counters().Created, 30);
        Snapshot s = Take(out);
        // Times are zeroed because separate runs write at different moments; only names and bytes
        // must agree.
        for (auto& [name, file] : s.Files)
            file.first = 0;
        results[jobs] = s;
    }
    EXPECT_TRUE(results[1] == results[2]);
    EXPECT_TRUE(results[1] == results[5]);
}

TEST(BatchRun, CancelStopsAtTheNextOutputAndTheNextFile)
{
    TempDir dir;
    const auto paths = MakeFiles(dir.path() / "in", "c", NativeFormat::Bmp, "bmp", 4, 30, 30);
    // Cancel after the first file is created: the second format is not written.
    {
        const fs::path out = dir.path() / "a";
        ConversionRun run(Settings(out, {"gif", "png"}, kOverwriteAsk));
        run.SetSources(paths);
        // Cancelling once the first file is created stops the run before the second format of that
        // source, so the folder holds exactly one file.
        run.OnProgress = [&](const RunCounters& c) {
            if (c.Created == 1)
                run.Cancel();
        };
        run.Run();
        EXPECT_EQ(run.Counters().Created, 1);
        EXPECT_EQ(run.Counters().Converted, 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    }
    // Cancel when the first file is done: no later file is started.
    {
        const fs::path out = dir.path() / "b";
        ConversionRun run(Settings(out, {"gif", "png"}, kOverwriteAsk));
        run.SetSources(paths);
        std::vector<int> started;
        run.OnSourceStarted = [&](int i) { started.push_back(i); };
        // Start returns at once and Wait blocks until the run ends; cancelling from the saved
        // report of source 0 keeps both its outputs but starts no other source.
        run.OnSourceSaved = [&](int) { run.Cancel(); };
        run.Start();
        run.Wait();
        EXPECT_EQ(started, std::vector<int>{0});
        EXPECT_EQ(run.Counters().Created, 2);
        EXPECT_TRUE(Leftovers(out).empty());
    }
}

class SavingPrompts : public test::FakePrompts {
public:
    std::string Chosen;
    std::vector<std::string> Dialogs;
    std::string SaveFileName(const std::string&, const std::string& folder, const std::string& name,
                             const std::string& filter, int index) override
    {
        // Each call is kept as folder|name|index|filter, with "filter" when the offered filter is
        // SaveDialogFilter(); the reply is whatever Chosen holds, empty standing for a cancelled
        // dialog.
        Dialogs.push_back(folder + "|" + name + "|" + std::to_string(index) + "|" + (filter == SaveDialogFilter() ? "filter" : "?"));
        return Chosen;
    }
};

TEST(BatchRun, AskQuestionsAndTheSaveDialog)
{
    TempDir dir;
    const std::string existing = dir / "photo.gif";
    vt::test::WriteFile(existing, std::string("old"));
    SavingPrompts prompts;

    prompts.Answers = {PromptAnswer::Yes};
    // An existing file under ask brings one question with a warning icon, and "Yes" keeps the same
    // path.
    Resolution r = ResolveExisting(existing, kOverwriteAsk, &prompts);
    EXPECT_TRUE(r.Go);
    EXPECT_EQ(r.Path, existing);
    EXPECT_EQ(prompts.Last(), "File " + existing + " already exists.\n\nDo you want to replace it?");
    EXPECT_EQ(prompts.Messages.back().Icon, PromptIcon::Warning);

    // No: the save dialog opens on the GIF entry with the name minus ".gif".
    prompts.Answers = {PromptAnswer::No};
    prompts.Chosen = dir / "other.gif";
    r = ResolveExisting(existing, kOverwriteAsk, &prompts);
    EXPECT_TRUE(r.Go);
    EXPECT_EQ(r.Path, dir / "other.gif");
    // The dialog opens in the file's folder, written with a trailing slash, on the stem "photo"
    // and filter index 1, the GIF entry.
    EXPECT_EQ(prompts.Dialogs.back(), dir.path().string() + "/|photo|1|filter");
    prompts.Answers = {PromptAnswer::No};
    prompts.Chosen.clear();
    // An empty name from the dialog means the output is not written.
    EXPECT_FALSE(ResolveExisting(existing, kOverwriteAsk, &prompts).Go);

    // Replace and Skip never ask, so no Prompts is passed; Skip holds back only an output whose
    // file exists.
    EXPECT_TRUE(ResolveExisting(existing, kOverwriteReplace, nullptr).Go);
    EXPECT_FALSE(ResolveExisting(existing, kOverwriteSkip, nullptr).Go);
    EXPECT_TRUE(ResolveExisting(dir / "absent.gif", kOverwriteSkip, nullptr).Go);
    EXPECT_EQ(SaveDialogFilterIndex("jpg"), 2);
    EXPECT_EQ(SaveDialogFilterIndex("BMP"), 5);
    EXPECT_EQ(SaveDialogFilterIndex("ICO"), 10);
    EXPECT_EQ(SaveDialogFilterIndex("pcx"), 11);

    // In a run the answer decides per output, in order; the chosen name is used.
    const fs::path in = dir.path() / "in";
    fs::create_directories(in);
    vt::test::WriteFile(in / "photo.png", Encoded(NativeFormat::Png, Picture(8, 8)));
    vt::test::WriteFile(dir / "photo.jpg", std::string("old jpg"));
    // The output folder is dir itself, where photo.gif ("old") and photo.jpg ("old jpg", 7 bytes)
    // already exist, so both outputs are asked about, GIF first.
    ConversionRun run(Settings(dir.path(), {"gif", "jpg"}, kOverwriteAsk));
    run.SetSources({(in / "photo.png").string()});
    std::vector<std::string> asked;
    run.OnAsk = [&](const std::string& path) {
        asked.push_back(path);
        // The GIF goes to a new name; the JPG is declined, so the old 7-byte file stays.
        return path.ends_with(".gif") ? Resolution{true, dir / "renamed.gif"} : Resolution{false, path};
    };
    run.Run();
    EXPECT_EQ(asked, (std::vector<std::string>{dir / "photo.gif", dir / "photo.jpg"}));
    EXPECT_EQ(run.Counters().Created, 1);
    EXPECT_EQ(MagickSize(dir / "renamed.gif"), std::make_pair(size_t(8), size_t(8)));
    EXPECT_EQ(vt::test::ReadFile(dir / "photo.jpg").size(), 7u);
}

TEST(BatchRun, CurrentImageNamesAndTheWhiteRule)
{
    TempDir dir;
    // Names come out in lower case; a typed name is used as typed.
    {
        RunSettings s = Settings(dir.path(), {"gif", "ico"}, kOverwriteAsk);
        ConversionRun run(std::move(s));
        // A picture held in memory is saved under its file's stem in lower case: Photo.JPG gives
        // photo.gif and photo.ico, and the ICO comes out 32 x 32 from a 64 x 64 picture.
        run.SetCurrentImage("/pics/Photo.JPG", Picture(64, 64));
        run.Run();
        EXPECT_EQ(run.Counters().Converted, 1);
        EXPECT_EQ(run.Counters().Created, 2);
        // Without a setting the run's transparent colour is white.
        EXPECT_EQ(run.TransparentColour(), int32_t(kWhite));
        EXPECT_EQ(MagickSize(dir / "photo.ico"), std::make_pair(size_t(32), size_t(32)));
        EXPECT_TRUE(fs::exists(dir / "photo.gif"));
    }
    {
        RunSettings s = Settings(dir.path(), {"gif"}, kOverwriteSkip);
        // The override is used just as typed, capital included.
        s.OutputNameOverride = "Typed";
        s.TransparentColour = 0x0000FF;
        ConversionRun run(std::move(s));
        run.SetCurrentImage("/pics/Photo.JPG", Picture(8, 8));
        run.Run();
        EXPECT_TRUE(fs::exists(dir / "Typed.gif"));
        EXPECT_EQ(run.TransparentColour(), 0x0000FF);
    }
    // Everything skipped: the current image still counts as converted.
    {
        // photo.gif exists from the first block, so under Skip nothing is written.
        ConversionRun run(Settings(dir.path(), {"gif"}, kOverwriteSkip));
        run.SetCurrentImage("/pics/photo.jpg", Picture(8, 8));
        run.Run();
        EXPECT_EQ(run.Counters().Converted, 1);
        EXPECT_EQ(run.Counters().Created, 0);
    }
}

// "No transparent colour": the white of an opaque picture stays opaque and
// the transparent colour stays unset.
TEST(BatchRun, NoTransparentColourKeepsWhiteOpaque)
{
    TempDir dir;
    TImageBitmap picture = Picture(16, 16);
    // Row 3 is made pure white, 16 pixels of three bytes each, so the picture holds white for the
    // transparent colour to meet.
    std::memset(picture.ScanLine(3), 255, 3 * 16);
    for (const bool none : {false, true}) {
        RunSettings s = Settings(dir.path(), {"gif"}, kOverwriteReplace);
        s.NoTransparentColour = none;
        ConversionRun run(std::move(s));
        run.SetCurrentImage("/pics/white.png", picture);
        run.Run();
        ASSERT_EQ(run.Counters().Created, 1);
        // -1 means no transparent colour is set.
        EXPECT_EQ(run.TransparentColour(), none ? -1 : int32_t(kWhite));
        TImageIO io;
        TImageBitmap back;
        io.SetAttachedBitmap(&back);
        io.LoadFormatFile(ftGif, dir / "white.gif");
        ASSERT_FALSE(io.Aborting);
        // With white as the transparent colour, the GIF carries a transparent index and reads back
        // with alpha; with "none" it has neither.
        EXPECT_EQ(io.Params.GifHasTransparentColor, !none);
        EXPECT_EQ(back.HasAlpha(), !none);
    }
}

TEST(BatchRun, DefaultEffectReplayedOnEveryFile)
{
    TempDir dir;
    const TImageBitmap picture = Picture(4, 6);
    vt::test::WriteFile(dir / "a.bmp", Encoded(NativeFormat::Bmp, picture));
    const fs::path out = dir.path() / "out";
    // Converts a.bmp into out under Replace with default effect |code|, |more| filling in its
    // parameters, and returns the run's counters.
    const auto runWith = [&](int code, const std::function<void(DefaultEffectSettings&)>& more = nullptr) {
        RunSettings s = Settings(out, {"bmp"}, kOverwriteReplace);
        s.UseDefaultEffect = true;
        s.Effect.Code = code;
        if (more)
            more(s.Effect);
        ConversionRun run(std::move(s));
        run.SetSources({dir / "a.bmp"});
        run.Run();
        return run.Counters();
    };
    const auto result = [&] {
        TImageComponent back;
        back.LoadFromFile((out / "a.bmp").string());
        // Each call reads the current a.bmp afresh, so it shows the latest run's output.
        return back.Bitmap();
    };
    // 1054 reflects up-down: the picture changes, its size does not.
    EXPECT_EQ(runWith(1054).Created, 1);
    const TImageBitmap reflected = result();
    EXPECT_EQ(reflected.Width(), 4);
    bool same = true;
    // A row is 4 pixels x 3 bytes = 12 bytes; one differing row shows the picture changed.
    for (int32_t y = 0; y < 6; ++y)
        same = same && std::equal(reflected.ScanLine(y), reflected.ScanLine(y) + 12, picture.ScanLine(y));
    EXPECT_FALSE(same);
    // 1060 resizes by percent: 4 x 50 % = 2; 6 x 75 % = 4.5, halves to even: 4.
    runWith(kResizeEffectCode, [](DefaultEffectSettings& e) {
        e.ResizeWidth = 50;
        e.ResizeHeight = 75;
    });
    EXPECT_EQ(result().Width(), 2);
    EXPECT_EQ(result().Height(), 4);

    // A code without a component operation goes through the hook; without
    // one the file is reported, not saved without its effect.
    SetDefaultEffectHook(nullptr);
    RunCounters c = runWith(201);
    EXPECT_EQ(c.Failed, 1);
    EXPECT_EQ(c.Created, 0);
    int calls = 0;
    SetDefaultEffectHook([&](TImageComponent& image, int code, const TEffectValues&) {
        ++calls;
        // The hook succeeds only for code 201, flipping the picture horizontally; the call count
        // shows it ran once, for the one file.
        return code == 201 && image.FlipHorizontal();
    });
    EXPECT_EQ(runWith(201).Created, 1);
    SetDefaultEffectHook(nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(BatchRun, TextsAndExtendedNames)
{
    EXPECT_EQ(ConvertedText(1), "1 file converted.");
    EXPECT_EQ(ConvertedText(12), "12 files converted.");
    EXPECT_EQ(ConvertedText(0), "0 files converted.");
    // The singular "created" text ends with "!", the plural with a full stop; zero takes the
    // plural.
    EXPECT_EQ(CreatedText(1), "1 file created!");
    EXPECT_EQ(CreatedText(24), "24 files created.");
    EXPECT_EQ(ExtFormatNumber("jpeg"), 1);
    EXPECT_EQ(ExtFormatNumber("PRC"), 42);
    EXPECT_EQ(ExtFormatNumber("RAW"), 49);
    // 0 means the name is not one of the extended formats.
    EXPECT_EQ(ExtFormatNumber("WEBP"), 0);
    EXPECT_EQ(ExtCoderName(40), "HDR");
    EXPECT_TRUE(ExtCanWrite("PCX"));
    EXPECT_FALSE(ExtCanWrite("SOFT"));
    EXPECT_FALSE(ExtCanWrite("WEBP"));

    // The options dialog greys out what cannot be written here.
    FormatTables tables = Tables();
    ASSERT_GT(tables.ExportFormatCount, kFixedExportCount + 1);
    // The first entry after the fixed exports is given a coder name that ExtCanWrite rejects.
    tables.ExportEntry(kFixedExportCount + 1)->ComponentFormat = "SOFT";
    InstallExportAvailability();
    // rows counts from zero, entry n being rows[n - 1], so rows[kFixedExportCount] is the altered
    // entry and the only one that may be unavailable.
    auto rows = BuildExportRows(tables);
    // Availability is a global hook, removed as soon as the rows are built.
    SetExportAvailability(nullptr);
    for (int n = 1; n <= tables.ExportFormatCount; ++n)
        EXPECT_EQ(rows[size_t(n - 1)].Unavailable, n == kFixedExportCount + 1) << n;
    EXPECT_TRUE(rows[kFixedExportCount].Cells[2].ends_with(" (unavailable)"));
    TickExportRow(rows, tables, kFixedExportCount, true);
    // Ticking the unavailable row leaves its entry unchecked.
    EXPECT_NE(tables.ExportEntry(kFixedExportCount + 1)->Checked, kTrue);
}

TEST(OutputFile, FailedOrDroppedWritesLeaveTheOldFile)
{
    TempDir dir;
    const std::string target = dir / "x.bin";
    vt::test::WriteFile(target, std::string("old"));
    {
        OutputFile file;
        std::string error;
        // Begin opens a private file in the folder and only Commit gives it the target's name, so
        // an OutputFile dropped without Commit leaves "old" (3 bytes) in place.
        ASSERT_TRUE(file.Begin(dir.path().string(), error)) << error;
        file.Stream().WriteString("new data");
        // Dropped: not committed.
    }
    EXPECT_EQ(vt::test::ReadFile(target).size(), 3u);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Begin(dir.path().string(), error));
    file.Stream().WriteString("0123456789");
    file.Stream().Seek(2);
    // The stream can seek: "ab" written at offset 2 replaces two bytes, giving "01ab456789".
    file.Stream().WriteString("ab");
    ASSERT_TRUE(file.Commit(target, error)) << error;
    const auto bytes = vt::test::ReadFile(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "01ab456789");
    EXPECT_TRUE(Leftovers(dir.path()).empty());
    // Leftovers of a dead program are swept; a live one's are kept.
    vt::test::WriteFile(dir / ".vt-999999999-0.part", std::string("x"));
    vt::test::WriteFile(dir / (".vt-" + std::to_string(::getpid()) + "-77.part"), std::string("x"));
    EXPECT_EQ(SweepStaleOutputs(dir.path().string()), 1);
}

// ---- The program ----------------------------------------------------------

struct Result {
    int Code = -1;
    std::string Out, Err;
};

pid_t Spawn(const std::vector<std::string>& args, const fs::path& home, const fs::path& outFile, const fs::path& errFile)
{
    // posix_spawn takes null-terminated char* arrays; the strings in |args| outlive the call.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // Every variable but VELOTROPE_HOME is passed on, and VELOTROPE_HOME is set to |home|, where
    // the program finds its settings file.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VELOTROPE_HOME=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("VELOTROPE_HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to files, truncated each time, and are read once it exits.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Result RunProgram(const std::vector<std::string>& batchArgs, const fs::path& home)
{
    // The program's path comes from VT_VELOTROPE; every run is prefixed with "--batch".
    std::vector<std::string> args = {std::getenv("VT_VELOTROPE"), "--batch"};
    args.insert(args.end(), batchArgs.begin(), batchArgs.end());
    const pid_t pid = Spawn(args, home, home / "stdout.txt", home / "stderr.txt");
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    // -1 when the program did not exit on its own, for example when a signal killed it.
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto out = vt::test::ReadFile(home / "stdout.txt"), err = vt::test::ReadFile(home / "stderr.txt");
    r.Out.assign(out.begin(), out.end());
    r.Err.assign(err.begin(), err.end());
    return r;
}

// The program run with a program folder of its own.
class BatchCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipped unless VT_VELOTROPE names the program to run.
        if (!std::getenv("VT_VELOTROPE"))
            GTEST_SKIP() << "VT_VELOTROPE not set";
        fs::create_directories(home);
        fs::create_directories(in);
    }
    TempDir dir;
    const fs::path home = dir.path() / "home", in = dir.path() / "in", out = dir.path() / "out";
};

TEST_F(BatchCommand, ExitCodesLinesAndCounts)
{
    vt::test::WriteFile(in / "a.png", Encoded(NativeFormat::Png, Picture(10, 10)));
    vt::test::WriteFile(in / "b.bmp", Encoded(NativeFormat::Bmp, Picture(10, 10)));
    // notes.txt is not a picture; the counts pass it over, and the exit code stays 0.
    vt::test::WriteFile(in / "notes.txt", std::string("not a picture"));

    Result r = RunProgram({"--to", "gif,jpg", "--out", out.string(), in.string()}, home);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "2 files converted.\n4 files created.\n");
    // Without --overwrite, existing outputs are skipped, and a third line counts them.
    r = RunProgram({"--to", "gif,jpg", "--out", out.string(), in.string()}, home);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "0 files converted.\n0 files created.\n4 files skipped: already there.\n");
    r = RunProgram({"--to=png", "--overwrite", "replace", "--jobs", "1", "--out", out.string(), (in / "a.png").string()}, home);
    EXPECT_EQ(r.Out, "1 file converted.\n1 file created!\n");

    vt::test::WriteFile(in / "broken.png", std::string());
    r = RunProgram({"--to", "png", "--out", out.string(), (in / "broken.png").string(), (in / "missing.png").string()}, home);
    // Exit code 1 when any source fails; each failure is a stderr line starting with its path,
    // "not found" for a missing one.
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find((in / "broken.png").string() + ": "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find((in / "missing.png").string() + ": not found"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "0 files converted.\n0 files created.\n");

    // Each row is a usage error that must give exit code 2 and the usage text: no --to, no source,
    // an unknown format, "ask" with no one to answer, zero jobs, a bad --colour and an unknown
    // --metadata value.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {in.string()},
             {"--to", "gif"},
             {"--to", "doc", in.string()},
             {"--to", "gif", "--overwrite", "ask", in.string()},
             {"--to", "gif", "--jobs", "0", in.string()},
             {"--to", "gif", "--colour", in.string()},
             {"--to", "gif", "--metadata", "maybe", in.string()}}) {
        r = RunProgram(bad, home);
        EXPECT_EQ(r.Code, 2) << bad.back();
        EXPECT_NE(r.Err.find("--batch"), std::string::npos) << "usage shown";
    }
    // --help prints the usage to stdout and exits with 0.
    r = RunProgram({"--help"}, home);
    EXPECT_EQ(r.Code, 0);
    EXPECT_NE(r.Out.find("--overwrite"), std::string::npos);
}

// JPEG options: the ones saved from the window's options are the defaults,
// the command line's win; the bytes are those of the converter's own save
// with the same options.
TEST_F(BatchCommand, JpegOptionsFromTheSettingsAndTheCommandLine)
{
    const TImageBitmap picture = Picture(48, 32);
    vt::test::WriteFile(in / "a.png", Encoded(NativeFormat::Png, picture));
    struct Case {
        std::optional<OutputOptionsRecord> saved;
        std::vector<std::string> args;
        int quality;
        bool progressive, grayscale;
    };
    // Without saved options the quality is 60; saved options apply alone; --quality beats a saved
    // quality while the saved progressive flag stays; and flags alone set everything.
    const Case cases[] = {
        {std::nullopt, {}, 60, false, false},
        {OutputOptionsRecord{95, false, false, false}, {}, 95, false, false},
        {OutputOptionsRecord{95, true, false, false}, {"--quality", "30"}, 30, true, false},
        {std::nullopt, {"--quality=85", "--progressive", "--grayscale"}, 85, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality);
        // The settings file is removed before each row so a saved record never carries over to the
        // next.
        fs::remove(home / "vt50.cfg");
        if (c.saved) {
            ASSERT_TRUE(SettingsFile((home / "vt50.cfg").string()).WriteOutputOptions(*c.saved));
        }
        std::vector<std::string> args = {"--to", "jpg", "--overwrite", "replace", "--out", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back((in / "a.png").string());
        const Result r = RunProgram(args, home);
        ASSERT_EQ(r.Code, 0) << r.Err;
        NativeSaveOptions options;
        options.JpegQuality = c.quality;
        options.JpegProgressive = c.progressive;
        options.JpegGrayscale = c.grayscale;
        TMemoryStream expected;
        std::string error;
        ASSERT_TRUE(EncodeNative(NativeFormat::Jpg, picture, options, expected, error)) << error;
        // The file must equal EncodeNative's output with the expected options byte for byte.
        EXPECT_TRUE(vt::test::ReadFile(out / "a.jpg") == expected.Bytes());
    }
    // Zero, 101, a word and an empty string are each rejected with the same message.
    for (const auto& bad : std::vector<std::string>{"0", "101", "high", ""}) {
        const Result r = RunProgram({"--to", "jpg", "--quality", bad, in.string()}, home);
        EXPECT_EQ(r.Code, 2) << bad;
        EXPECT_NE(r.Err.find("--quality takes a number from 1 to 100"), std::string::npos) << r.Err;
    }
}

// GIF dithering comes from the saved options or --dither: both make the
// same file, and it is not the plain one.
TEST_F(BatchCommand, GifDitherFromTheSettingsAndTheCommandLine)
{
    // A 300 x 200 gradient has more colours than a GIF palette holds, so dithering changes the
    // bytes.
    vt::test::WriteFile(in / "a.png", Encoded(NativeFormat::Png, Picture(300, 200)));
    auto run = [&](bool saved, bool option) {
        fs::remove(home / "vt50.cfg");
        OutputOptionsRecord record;
        record.GifDither = saved;
        // A record is written even for the plain run, so only GifDither differs between the saved
        // runs.
        EXPECT_TRUE(SettingsFile((home / "vt50.cfg").string()).WriteOutputOptions(record));
        std::vector<std::string> args = {"--to", "gif", "--overwrite", "replace", "--out", out.string()};
        if (option)
            args.push_back("--dither");
        args.push_back((in / "a.png").string());
        const Result r = RunProgram(args, home);
        EXPECT_EQ(r.Code, 0) << r.Err;
        return vt::test::ReadFile(out / "a.gif");
    };
    const auto plain = run(false, false);
    const auto fromSettings = run(true, false);
    EXPECT_FALSE(plain.empty());
    EXPECT_TRUE(fromSettings != plain);
    EXPECT_TRUE(run(false, true) == fromSettings);
}

// The conversions without a window need none of the program's modules and
// no Qt: a copy of the program alone in a folder converts, and says clearly
// what it cannot do without them.
TEST_F(BatchCommand, RunsWithoutItsModules)
{
    const fs::path alone = dir.path() / "alone";
    fs::create_directories(alone);
    // The program and Formatsdata.dat are copied alone into a folder, away from the modules beside
    // the original.
    fs::copy_file(std::getenv("VT_VELOTROPE"), alone / "velotrope");
    fs::copy_file(std::getenv("VT_FORMATSDATA"), alone / "Formatsdata.dat");
    const std::string program = (alone / "velotrope").string();
    vt::test::WriteFile(in / "a.png", Encoded(NativeFormat::Png, Picture(10, 10)));
    vt::test::WriteFile(in / "b.psd", EncodedMagick("PSD", Picture(10, 10)));

    const auto run = [&](std::vector<std::string> args) {
        // Unlike RunProgram, no "--batch" is added, so each call gives its arguments in full.
        args.insert(args.begin(), program);
        const pid_t pid = Spawn(args, home, home / "o.txt", home / "e.txt");
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const auto err = vt::test::ReadFile(home / "e.txt");
        r.Err.assign(err.begin(), err.end());
        return r;
    };
    EXPECT_EQ(run({"--batch", "--to", "gif,bmp", "--out", out.string(), (in / "a.png").string()}).Code, 0);
    EXPECT_EQ(MagickSize(out / "a.gif").first, 10u);
    // Without --batch, one "source,target" argument converts too.
    EXPECT_EQ(run({(in / "a.png").string() + "," + (out / "c.tga").string()}).Code, 0);
    EXPECT_EQ(MagickSize(out / "c.tga").first, 10u);

    Result r = run({"--batch", "--to", "pcx", "--out", out.string(), (in / "a.png").string()});
    EXPECT_EQ(r.Code, 1);
    // PCX output needs the extended library, which the copy cannot find; the error names it.
    EXPECT_NE(r.Err.find("extended formats are not available: velotrope-ext.so"), std::string::npos) << r.Err;
    r = run({"--batch", "--to", "png", "--out", out.string(), (in / "b.psd").string()});
    EXPECT_EQ(r.Code, 1);
    // A PSD source needs the same library, and the error starts with the source's name.
    EXPECT_NE(r.Err.find("b.psd: extended formats are not available"), std::string::npos) << r.Err;
    // With no arguments the program tries to open its window, which this copy cannot do.
    r = run({});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("the window cannot be opened"), std::string::npos) << r.Err;

    // The program itself names no Qt library.
    FILE* pipe = ::popen(("readelf -d '" + program + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dynamic;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        dynamic.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_NE(dynamic.find("libpng"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libQt6"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("Magick"), std::string::npos) << dynamic;
}

TEST_F(BatchCommand, KilledHalfWayLeavesEveryFileWhole)
{
    constexpr int kFiles = 12;
    // Twelve BMPs of 400 x 300 in four formats each, enough work that the kill lands during the
    // run.
    MakeFiles(in, "k", NativeFormat::Bmp, "bmp", kFiles, 400, 300);
    const std::vector<std::string> args = {"--to", "gif,png,tif,pcx", "--overwrite", "replace", "--out", out.string(),
                                           in.string()};
    ASSERT_EQ(RunProgram(args, home).Code, 0);
    const Snapshot before = Take(out);
    // 12 sources x 4 formats = 48 files.
    ASSERT_EQ(before.Files.size(), size_t(kFiles * 4));

    // Replace them all and kill the program once the first new file is in place.
    std::vector<std::string> full = {std::getenv("VT_VELOTROPE"), "--batch"};
    full.insert(full.end(), args.begin(), args.end());
    const pid_t pid = Spawn(full, home, home / "o.txt", home / "e.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool changed = false;
    // Polls every 2 ms, for at most 20 seconds, until any output's modification time differs from
    // the first run's, then kills the program during its run.
    while (!changed && std::chrono::steady_clock::now() < deadline) {
        for (const auto& [name, file] : before.Files) {
            struct stat st {};
            if (::stat((out / name).c_str(), &st) == 0
                && int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != file.first) {
                changed = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    // waitpid reaps the killed child before the folder is read.
    int status = 0;
    ::waitpid(pid, &status, 0);

    // What can be left is a private name from the instant between naming
    // a finished file and renaming it into place; the next run sweeps it.
    for (const auto& name : Leftovers(out))
        EXPECT_TRUE(IsPrivateOutputName(name)) << name;
    // A later run sweeps the private leftovers; with the GIFs already there and the default skip,
    // it writes nothing new.
    EXPECT_EQ(RunProgram({"--to", "gif", "--out", out.string(), in.string()}, home).Code, 0);
    EXPECT_TRUE(Leftovers(out).empty());
    const Snapshot after = Take(out);
    ASSERT_EQ(after.Files.size(), before.Files.size());
    // Every file reads back with its full 300-row height, so none was left half-written.
    for (const auto& [name, file] : after.Files)
        EXPECT_EQ(MagickSize(out / name).second, size_t(300)) << name;
}

// webp, avif, jxl and heic are written by the program's own codecs (the
// extended library writes none of them here): the reference decoders read
// the files back, and the program reads them back in turn.
TEST_F(BatchCommand, NewFormatsAreWrittenByTheOwnCodecs)
{
    // All four reference decoders must be present.
    for (const char* tool : {"dwebp", "avifdec", "djxl", "heif-convert"})
        if (!vt::test::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    vt::test::WriteFile(in / "a.png", Encoded(NativeFormat::Png, Picture(24, 16)));
    Result r = RunProgram({"--to", "webp,avif,jxl,heic", "--out", out.string(), (in / "a.png").string()}, home);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "1 file converted.\n4 files created.\n");
    // dwebp takes its output after -o; the other three take it as the last argument, which the
    // loop appends.
    const std::vector<std::vector<std::string>> decoders = {
        {"dwebp", "-quiet", (out / "a.webp").string(), "-o"},
        {"avifdec", (out / "a.avif").string()},
        {"djxl", (out / "a.jxl").string()},
        {"heif-convert", "--quiet", (out / "a.heic").string()},
    };
    int n = 0;
    for (std::vector<std::string> argv : decoders) {
        const fs::path png = out / ("back" + std::to_string(n++) + ".png");
        argv.push_back(png.string());
        EXPECT_EQ(vt::test::RunTool(argv), 0) << argv[0];
        EXPECT_EQ(MagickSize(png), std::make_pair(size_t(24), size_t(16))) << argv[0];
    }
    for (const char* ext : {"webp", "avif", "jxl", "heic"}) {
        const fs::path again = out / ext;
        // Each file in a new format is converted back to BMP into a folder of its own.
        r = RunProgram({"--to", "bmp", "--out", again.string(), (out / ("a." + std::string(ext))).string()}, home);
        EXPECT_EQ(r.Code, 0) << ext << ": " << r.Err;
        EXPECT_EQ(MagickSize(again / "a.bmp"), std::make_pair(size_t(24), size_t(16))) << ext;
    }
}

// --quality reaches the newer formats: a low quality makes smaller files
// than a high one in each.
TEST_F(BatchCommand, QualityOptionReachesTheNewerFormats)
{
    vt::test::WriteFile(in / "a.png", Encoded(NativeFormat::Png, Picture(96, 64)));
    std::map<std::string, uintmax_t> low;
    // The run at 30 comes first and fills |low|, so the run at 95 can compare against it.
    for (const int quality : {30, 95}) {
        const fs::path to = out / std::to_string(quality);
        const Result r = RunProgram(
            {"--to", "webp,avif,jxl,heic", "--quality", std::to_string(quality), "--out", to.string(), in.string()},
            home);
        ASSERT_EQ(r.Code, 0) << r.Err;
        for (const char* ext : {"webp", "avif", "jxl", "heic"}) {
            const uintmax_t bytes = fs::file_size(to / ("a." + std::string(ext)));
            if (quality == 30)
                low[ext] = bytes;
            else
                EXPECT_LT(low[ext], bytes) << ext;
        }
    }
}

// A YCbCr 4:2:0 JPEG goes into AVIF from its own planes: the bytes the
// reference encoder makes from the same file at the same settings (also
// with --quality). A picture the read turns (EXIF orientation) or an
// effect changes goes the usual way.
TEST_F(BatchCommand, AvifFromJpegTakesTheStoredPlanes)
{
    if (!vt::test::HaveTool("avifenc"))
        GTEST_SKIP() << "avifenc is not installed";
    auto save = [&](const std::string& name, uint16_t orientation) {
        TImageBitmap picture = Picture(40, 24);
        TImageIO io;
        io.SetAttachedBitmap(&picture);
        if (orientation) {
            TExifDirectories dirs;
            // EXIF tag 274 is the orientation; value 3 turns the picture by 180 degrees, which
            // keeps its 40 x 24 size.
            dirs.Main.push_back({274, 3, 1, {uint8_t(orientation), 0}});
            io.Params.ExifRaw = BuildExifBlock(dirs);
        }
        io.SaveFormatFile(ftJpeg, (in / name).string());
        ASSERT_FALSE(io.Aborting) << io.ErrorText;
    };
    save("plain.jpg", 0);
    // Upside down: the same size, so only the orientation tells.
    save("turned.jpg", 3);
    auto corner = [](const fs::path& path) {
        TImageBitmap picture;
        TImageIO io;
        io.SetAttachedBitmap(&picture);
        io.LoadImage(path.string());
        EXPECT_FALSE(io.Aborting) << path << ": " << io.ErrorText;
        picture.ConvertToRgb24();
        // Byte 0 of the top-left pixel; -1 when nothing was read.
        return picture.Empty() ? -1 : int(picture.ScanLine(0)[0]);
    };
    // Quality 60 (the default) and 80 are quantizers 25 and 13.
    for (const auto& [quality, quantizer] : {std::pair{0, "25"}, std::pair{80, "13"}}) {
        const fs::path to = out / std::to_string(quality);
        std::vector<std::string> args = {"--to", "avif", "--out", to.string()};
        if (quality)
            args.insert(args.end(), {"--quality", std::to_string(quality)});
        args.push_back(in.string());
        const Result r = RunProgram(args, home);
        ASSERT_EQ(r.Code, 0) << r.Err;
        const fs::path reference = to / "reference.avif";
        // The reference is encoded on one thread at speed 6 with min and max quantizer equal and
        // 4:2:0 chroma; the program's plain.avif must match it byte for byte.
        ASSERT_EQ(vt::test::RunTool({"avifenc", "-j", "1", "-s", "6", "--min", quantizer, "--max", quantizer, "-y",
                                     "420", (in / "plain.jpg").string(), reference.string()}),
                  0);
        EXPECT_EQ(vt::test::ReadFile(to / "plain.avif"), vt::test::ReadFile(reference)) << "quality " << quality;
        // The stored top-left corner is dark, the upright one bright.
        EXPECT_GT(corner(to / "turned.avif"), 200) << "the turned picture is written upright";
        EXPECT_LT(corner(to / "plain.avif"), 40);
    }
}

// The colour profile and EXIF of a source go into the targets that hold
// them; BMP gets sRGB pixels; --colour srgb and --metadata strip make every
// output sRGB without metadata; a broken block is reported and left out.
TEST_F(BatchCommand, ColourProfileAndMetadataOptions)
{
    // An RGB profile read from the system's ICC folder; when it is absent or not RGB the test is
    // skipped.
    const std::vector<uint8_t> adobe = vt::test::ReadFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    if (CheckIccProfile(adobe) != TProfileSpace::Rgb)
        GTEST_SKIP() << "no Adobe RGB profile installed";
    TExifDirectories dirs;
    // Tag 271 is the make, "Cam" with its closing zero (count 4); tag 36867 in the EXIF directory
    // holds the 19-character date plus a zero (count 20).
    dirs.Main.push_back({271, 2, 4, {'C', 'a', 'm', 0}});
    const std::string date = "2024:05:06 07:08:09";
    dirs.Exif.push_back({36867, 2, 20, std::vector<uint8_t>(date.c_str(), date.c_str() + 20)});
    TImageBitmap picture = Picture(16, 16);
    {
        TImageIO io;
        io.SetAttachedBitmap(&picture);
        io.Params.IccProfile = adobe;
        io.Params.ExifRaw = BuildExifBlock(dirs);
        io.SaveFormatFile(ftJpeg, (in / "photo.jpg").string());
        ASSERT_FALSE(io.Aborting) << io.ErrorText;
    }
    struct Read {
        TImageBitmap Picture;
        TImageParams Params;
    };
    auto read = [](const fs::path& path) {
        Read r;
        TImageIO io;
        io.SetAttachedBitmap(&r.Picture);
        io.LoadImage(path.string());
        EXPECT_FALSE(io.Aborting) << path << ": " << io.ErrorText;
        r.Picture.ConvertToRgb24();
        r.Params = io.Params;
        return r;
    };
    auto make = [](const Read& r) {
        TExifBlock exif;
        ParseExifTiff(r.Params.ExifRaw.data(), r.Params.ExifRaw.size(), exif);
        return exif.ExifMake;
    };
    TImageBitmap inSrgb = read(in / "photo.jpg").Picture;
    // The expected sRGB pixels are the source as read, converted out of its profile.
    ASSERT_TRUE(ConvertBitmapToSrgb(inSrgb, adobe));

    Result r = RunProgram({"--to", "jpg,png,tif,bmp", "--out", out.string(), in.string()}, home);
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Targets that can hold a profile and EXIF keep both unchanged.
    for (const char* name : {"photo.jpg", "photo.png", "photo.tif"}) {
        const Read got = read(out / name);
        EXPECT_EQ(got.Params.IccProfile, adobe) << name;
        EXPECT_EQ(make(got), "Cam") << name;
    }
    const Read bmp = read(out / "photo.bmp");
    EXPECT_TRUE(bmp.Picture == inSrgb) << "BMP holds the pixels in sRGB";

    const fs::path plain = dir.path() / "plain";
    r = RunProgram({"--to", "png", "--colour", "srgb", "--metadata=strip", "--out", plain.string(), in.string()}, home);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const Read png = read(plain / "photo.png");
    // --colour srgb with --metadata=strip leaves neither a profile nor EXIF, only sRGB pixels.
    EXPECT_TRUE(png.Params.IccProfile.empty() && png.Params.ExifRaw.empty());
    EXPECT_TRUE(png.Picture == inSrgb);

    {
        TImageIO io;
        io.SetAttachedBitmap(&picture);
        // An APP1 marker (0xE1) that begins like an EXIF block but holds only "junk" after its
        // header.
        io.Params.JpegMarkers = {{0xE1, {'E', 'x', 'i', 'f', 0, 0, 'j', 'u', 'n', 'k'}}};
        io.SaveFormatFile(ftJpeg, (in / "broken.jpg").string());
    }
    r = RunProgram({"--to", "png", "--out", plain.string(), (in / "broken.jpg").string()}, home);
    EXPECT_EQ(r.Code, 0) << r.Err;
    // The broken block is dropped with a warning on stderr, the exit code stays 0, and the output
    // is still written.
    EXPECT_NE(r.Err.find((in / "broken.jpg").string() + ": warning: EXIF block dropped"), std::string::npos) << r.Err;
    EXPECT_TRUE(fs::exists(plain / "broken.png"));
}

} // namespace
} // namespace vt::converter
