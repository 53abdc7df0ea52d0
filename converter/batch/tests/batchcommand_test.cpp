// The batch command and the one-file form against hostile files and faults,
// run as the real program: files that lie about their format or point at
// other files, names the extended-format library would read as
// instructions, sources that share an output name, replaced files with
// their own permissions, unreadable folders, a full disk, and the scale-out
// options with GNU parallel running shards side by side.
#include "converter/batch/batchrun.h"
#include "converter/batch/batchsources.h"
#include "converter/batch/extformats.h"
#include "converter/batch/outputfile.h"
#include "converter/conversion/exportwriters.h"

#include "batchtools.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vt::converter {
namespace {

namespace fs = std::filesystem;
using vt::test::TempDir;

using namespace batchtest;

// ---- Extended formats: only the file given, only as the format its name says

TEST_F(BatchHostile, ExtendedReadsRefuseFilesThatPointElsewhere)
{
    UseExtLibrary(&MagickExtLibrary());
    const fs::path secret = dir.path() / "private.png";
    vt::test::WriteFile(secret, SmallPicture(NativeFormat::Png, 7, 5));
    vt::test::WriteFile(in / "secret.txt", std::string("account 12345\n"));
    const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"7\" height=\"5\">"
                            "<image xlink:href=\"" + secret.string() + "\" width=\"7\" height=\"5\"/></svg>\n";
    const std::string mvg = "viewbox 0 0 7 5\nimage over 0,0 7,5 '" + secret.string() + "'\n";
    const std::string msl = "<?xml version=\"1.0\"?>\n<image><read filename=\"" + secret.string() + "\"/></image>\n";
    const std::string ps = "%!PS-Adobe-3.0\n(" + (in / "secret.txt").string() + ") run\n";
    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Reason;
    } cases[] = {
        {"svg.xpm", svg, "holds SVG data, not XPM"},
        {"mvg.xpm", mvg, ""},
        {"msl.pcx", msl, "not PCX"},
        {"ps.sgi", ps, "holds PS data, not SGI"},
        // No signature: read as what the name says, which they are not.
        {"text.xpm", "text:" + (in / "secret.txt").string() + "\n", ""},
        {"list.xpm", "@" + (in / "secret.txt").string() + "\n", ""},
    };
    for (const auto& c : cases) {
        vt::test::WriteFile(in / c.Name, c.Bytes);
        TImageBitmap picture;
        std::string error;
        EXPECT_FALSE(ReadExtended((in / c.Name).string(), fs::path(c.Name).extension().string().substr(1), {}, picture,
                                  error))
            << c.Name;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Name << ": " << error;
        EXPECT_FALSE(error.empty()) << c.Name;
        EXPECT_TRUE(picture.Empty()) << c.Name;
    }

    // A sparse 8 GiB file is refused before a byte of it is read.
    const fs::path huge = in / "huge.xpm";
    vt::test::WriteFile(huge, std::string("/* XPM */\n"));
    fs::resize_file(huge, uint64_t(8) << 30);
    TImageBitmap picture;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadExtended(huge.string(), "XPM", {}, picture, error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(error, "the file is larger than 2048 MiB, the limit for extended formats");

    // A FIFO is no file: refused without blocking on it.
    ASSERT_EQ(::mkfifo((in / "pipe.xpm").c_str(), 0600), 0);
    EXPECT_FALSE(ReadExtended((in / "pipe.xpm").string(), "XPM", {}, picture, error));
    EXPECT_EQ(error, "is a FIFO (named pipe), not a file");

    // A read that goes past its time is stopped, or refused when it ends,
    // and says so; the same file reads within its time.
    vt::test::WriteFile(in / "big.xpm", Xpm(1500, 1500));
    ExtReadLimits quick;
    quick.MaxSeconds = 0;
    EXPECT_FALSE(ReadExtended((in / "big.xpm").string(), "XPM", quick, picture, error));
    EXPECT_EQ(error, "reading took longer than 0 s, the limit for one file");
    ASSERT_TRUE(ReadExtended((in / "big.xpm").string(), "XPM", {}, picture, error)) << error;
    EXPECT_EQ(picture.Width(), 1500);
}

TEST_F(BatchHostile, TheProgramReadsOnlyTheNamesGiven)
{
    const fs::path secret = dir.path() / "private.png";
    vt::test::WriteFile(secret, SmallPicture(NativeFormat::Png, 7, 5));
    vt::test::WriteFile(in / "x.xpm",
                        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"7\" height=\"5\"><image xlink:href=\""
                            + secret.string() + "\" width=\"7\" height=\"5\"/></svg>\n");
    Outcome r = Velotrope({"--batch", "--to", "png", "--out", out.string(), (in / "x.xpm").string()}, home);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("x.xpm: the file holds SVG data, not XPM: refused"), std::string::npos) << r.Err;
    EXPECT_TRUE(FilesBelow(out).empty());

    // Names the library would take for a format prefix ("text:"), an
    // indirect list ("@") or a frame selection ("[...]") are plain names:
    // the picture read is the file of that name. The files those names
    // would point to are other pictures, so a wrong read shows in the size.
    const fs::path work = dir.path() / "work";
    fs::create_directories(work / "text:sub");
    fs::create_directories(work / "sub");
    vt::test::WriteFile(work / "text:sub" / "a.xpm", Xpm(3, 2));
    vt::test::WriteFile(work / "sub" / "a.xpm", Xpm(9, 9));
    vt::test::WriteFile(work / "@b.xpm", Xpm(4, 3));
    vt::test::WriteFile(work / "b.xpm", Xpm(9, 9));
    RunOptions here;
    here.Cwd = work;
    r = Velotrope({"--batch", "--flat", "--to", "png", "--out", out.string(), "text:sub/a.xpm", "@b.xpm"}, home, here);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(SizeOf(out / "a.png"), "3 2");
    EXPECT_EQ(SizeOf(out / "@b.png"), "4 3");
}

// ---- Output names -------------------------------------------------------------

TEST_F(BatchHostile, SourcesOfOneNameGetNumberedOutputs)
{
    vt::test::WriteFile(in / "a.jpg", SmallPicture(NativeFormat::Jpg, 8, 8));
    vt::test::WriteFile(in / "a.png", SmallPicture(NativeFormat::Png, 9, 8));
    vt::test::WriteFile(in / "Photo.bmp", SmallPicture(NativeFormat::Bmp, 10, 8));
    vt::test::WriteFile(in / "PHOTO.tga", SmallPicture(NativeFormat::Tga, 11, 8));
    vt::test::WriteFile(in / "a-1.bmp", SmallPicture(NativeFormat::Bmp, 7, 8));
    for (const auto& sub : {"x", "y", "y/z"}) {
        fs::create_directories(in / sub);
        vt::test::WriteFile(in / sub / "a.png", SmallPicture(NativeFormat::Png, 12, 8));
    }
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Outputs;
        std::vector<std::string> Renamed; // sources reported with a numbered name
    } cases[] = {
        {{"--overwrite", "skip", (in / "a.jpg").string(), (in / "a.png").string()},
         {"a.gif", "a-1.gif"},
         {"a.png"}},
        {{"--overwrite", "replace", (in / "a.jpg").string(), (in / "a.png").string()},
         {"a.gif", "a-1.gif"},
         {"a.png"}},
        // A source's own name is kept free for it.
        {{(in / "a.jpg").string(), (in / "a.png").string(), (in / "x" / "a.png").string(), (in / "a-1.bmp").string()},
         {"a.gif", "a-2.gif", "a-3.gif", "a-1.gif"},
         {"in/a.png", "x/a.png"}},
        // Upper and lower case give one output name.
        {{(in / "Photo.bmp").string(), (in / "PHOTO.tga").string()}, {"photo.gif", "photo-1.gif"}, {"PHOTO.tga"}},
        // A folder keeps its sub-folders under the output folder ...
        {{in.string()},
         {"a.gif", "a-1.gif", "a-2.gif", "photo.gif", "photo-1.gif", "x/a.gif", "y/a.gif", "y/z/a.gif"},
         {"in/a.png", "Photo.bmp"}},
        // ... or, with --flat, numbers what clashes.
        {{"--flat", in.string()},
         {"a.gif", "a-1.gif", "a-2.gif", "photo.gif", "photo-1.gif", "a-3.gif", "a-4.gif", "a-5.gif"},
         {"in/a.png", "Photo.bmp", "x/a.png", "y/a.png", "z/a.png"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(out);
        std::vector<std::string> args = {"--batch", "--to", "gif", "--out", out.string()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        Outcome r = Velotrope(args, home);
        const std::string label = c.Args.back() + " " + c.Args.front();
        EXPECT_EQ(r.Code, 0) << label << r.Err;
        const std::set<std::string> expected(c.Outputs.begin(), c.Outputs.end());
        EXPECT_EQ(FilesBelow(out), expected) << label;
        // The counts claim exactly the files there.
        const std::string n = std::to_string(c.Outputs.size());
        EXPECT_EQ(r.Out, n + " files converted.\n" + n + " files created.\n") << label;
        for (const auto& name : c.Renamed)
            EXPECT_NE(r.Err.find(name + ": written as "), std::string::npos) << label << ": " << name << "\n" << r.Err;

        // Run again: everything is there; nothing is written, and that is no failure.
        if (c.Args.front() == "--overwrite" && c.Args[1] == "replace")
            continue;
        r = Velotrope(args, home);
        EXPECT_EQ(r.Code, 0) << label << r.Err;
        EXPECT_EQ(r.Out, "0 files converted.\n0 files created.\n" + n + " files skipped: already there.\n") << label;
        EXPECT_EQ(FilesBelow(out), expected) << label;
    }
}

// A name with more dots than the extension's ("holiday.2024.jpg") is a
// picture like any other: converted from a folder, under its whole name.
TEST_F(BatchHostile, NamesWithMoreDotsAreConvertedUnderTheirWholeName)
{
    const fs::path dots = in / "dots";
    fs::create_directories(dots);
    vt::test::WriteFile(dots / "holiday.2024.jpg", SmallPicture(NativeFormat::Jpg, 8, 8));
    vt::test::WriteFile(dots / "holiday.2025.jpg", SmallPicture(NativeFormat::Jpg, 9, 8));
    vt::test::WriteFile(dots / "scan.page1.bmp", SmallPicture(NativeFormat::Bmp, 10, 8));
    vt::test::WriteFile(dots / "notes.2024.txt", std::string("not a picture"));
    const Outcome r = Velotrope({"--batch", "--to", "gif", "--out", out.string(), dots.string()}, home);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"holiday.2024.gif", "holiday.2025.gif", "scan.page1.gif"}));
    EXPECT_EQ(r.Out, "3 files converted.\n3 files created.\n");
}

// ---- Replacing files ----------------------------------------------------------

TEST_F(BatchHostile, AReplacedFileKeepsItsModeOwnerAndAttributes)
{
    vt::test::WriteFile(in / "p.png", SmallPicture(NativeFormat::Png, 6, 6));
    const fs::path old = out / "p.gif", fresh = out / "p.bmp";
    vt::test::WriteFile(old, std::string("old"));
    ASSERT_EQ(::chmod(old.c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0);
    }
    const bool xattrs = ::setxattr(old.c_str(), "user.origin", "camera", 6, 0) == 0;
    // Set-ID bits are not carried over to a picture.
    const fs::path setId = out / "p.tga";
    vt::test::WriteFile(setId, std::string("old"));
    ASSERT_EQ(::chmod(setId.c_str(), 06755), 0);

    const mode_t mask = ::umask(027);
    Outcome r = Velotrope({"--batch", "--to", "gif,bmp,tga", "--overwrite", "replace", "--out", out.string(),
                           (in / "p.png").string()},
                          home);
    ::umask(mask);
    ASSERT_EQ(r.Code, 0) << r.Err;
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 3);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    if (xattrs) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(old.c_str(), "user.origin", value, sizeof value), 6);
        EXPECT_STREQ(value, "camera");
    }
    ASSERT_EQ(::stat(setId.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // A new file follows the umask.
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFileNew, ANameTakenMeanwhileIsKept)
{
    TempDir dir;
    const std::string target = dir / "t.png";
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Begin(dir.path().string(), error)) << error;
    file.Stream().WriteString("mine");
    // Another program writes the name after the plan looked.
    vt::test::WriteFile(target, std::string("theirs"));
    EXPECT_EQ(file.CommitNew(target, error), OutputFile::Placed::Exists);
    const auto bytes = vt::test::ReadFile(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    OutputFile second;
    ASSERT_TRUE(second.Begin(dir.path().string(), error)) << error;
    second.Stream().WriteString("new");
    EXPECT_EQ(second.CommitNew(dir / "u.png", error), OutputFile::Placed::Done) << error;
    EXPECT_EQ(vt::test::ReadFile(dir / "u.png").size(), 3u);
}

// ---- What cannot be read or written says what it is --------------------------

TEST_F(BatchHostile, UnreadableFoldersAndOddFilesAreReported)
{
    vt::test::WriteFile(in / "good.png", SmallPicture(NativeFormat::Png, 5, 5));
    const fs::path locked = dir.path() / "locked", tree = dir.path() / "tree";
    fs::create_directories(locked);
    vt::test::WriteFile(locked / "a.png", SmallPicture(NativeFormat::Png, 5, 5));
    fs::create_directories(tree / "inner");
    vt::test::WriteFile(tree / "t.png", SmallPicture(NativeFormat::Png, 5, 5));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(::chmod((tree / "inner").c_str(), 0), 0);
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0666), 0);
    fs::create_symlink("loop2.png", dir.path() / "loop1.png");
    fs::create_symlink("loop1.png", dir.path() / "loop2.png");
    fs::create_symlink("gone.png", dir.path() / "dangling.png");
    fs::permissions(out, fs::perms::all);

    RunOptions nobody;
    nobody.Unprivileged = true;
    if (::geteuid() == 0
        && vt::test::RunTool({"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                              "--clear-groups", "test", "-x", std::getenv("VT_VELOTROPE")})
               != 0)
        GTEST_SKIP() << "the unprivileged user cannot run the program where it was built";
    const Outcome r = Velotrope({"--batch", "--to", "gif", "--out", out.string(), locked.string(), tree.string(),
                                 (dir.path() / "pipe.png").string(), (dir.path() / "loop1.png").string(),
                                 (dir.path() / "dangling.png").string(), (dir.path() / "none.png").string(),
                                 (in / "good.png").string()},
                                home, nobody);
    EXPECT_EQ(r.Code, 1);
    for (const auto& line : {locked.string() + ": cannot read the folder: Permission denied",
                             (tree / "inner").string() + ": cannot read the folder: Permission denied",
                             (dir.path() / "pipe.png").string() + ": is a FIFO (named pipe), not a file",
                             (dir.path() / "loop1.png").string() + ": is a symbolic link loop",
                             (dir.path() / "dangling.png").string() + ": is a symbolic link to a missing file",
                             (dir.path() / "none.png").string() + ": not found"})
        EXPECT_NE(r.Err.find(line + "\n"), std::string::npos) << line << "\n" << r.Err;
    EXPECT_EQ(r.Out, "2 files converted.\n2 files created.\n");
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"good.gif", "t.gif"}));
    ::chmod(locked.c_str(), 0755);
    ::chmod((tree / "inner").c_str(), 0755);
}

TEST_F(BatchHostile, AFullDiskIsNamed)
{
    const fs::path small = dir.path() / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        fs::path Path;
        ~Unmount() { ::umount(Path.c_str()); }
    } unmount{small};
    // Noise: no encoder can squeeze it into the space there is.
    TImageBitmap noise;
    noise.Allocate(300, 300, TPixelFormat::Rgb24);
    std::mt19937 random(7);
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 900; ++x)
            noise.ScanLine(y)[x] = uint8_t(random());
    TMemoryStream png;
    std::string error;
    ASSERT_TRUE(EncodeNative(NativeFormat::Png, noise, NativeSaveOptions{}, png, error)) << error;
    vt::test::WriteFile(in / "big.png", png.Bytes());
    Outcome r = Velotrope({"--batch", "--to", "bmp,tif", "--out", small.string(), (in / "big.png").string()}, home);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("big.bmp: write error: No space left on device"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("big.tif: write error: No space left on device"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "0 files converted.\n0 files created.\n");
    r = Velotrope({(in / "big.png").string() + "," + (small / "one.bmp").string()}, home);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("Export file can't be written. write error: No space left on device"), std::string::npos)
        << r.Err;
    EXPECT_TRUE(FilesBelow(small).empty());
}

// ---- The one-file form --------------------------------------------------------

TEST_F(BatchHostile, OneFileFormWritesLongNamesAndLeavesNothingWhenKilled)
{
    vt::test::WriteFile(in / "p.png", SmallPicture(NativeFormat::Png, 6, 6));
    // 250 bytes: the longest names a file system takes, less room for the
    // extension, leave no room for a temporary name built from them.
    const std::string longName = std::string(246, 'n') + ".bmp";
    Outcome r = Velotrope({(in / "p.png").string() + "," + (out / longName).string()}, home);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(SizeOf(out / longName), "6 6");

    // A FIFO says what it is; the error file keeps its message.
    ASSERT_EQ(::mkfifo((in / "pipe.png").c_str(), 0600), 0);
    RunOptions here;
    here.Cwd = out;
    r = Velotrope({(in / "pipe.png").string() + "," + (out / "f.gif").string()}, home, here);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("Import file not found. it is a FIFO (named pipe), not a file"), std::string::npos) << r.Err;

    // Killed while it writes a large file: nothing but whole files is left.
    vt::test::WriteFile(in / "large.bmp", SmallPicture(NativeFormat::Bmp, 3000, 2000));
    for (int delayMs : {5, 40, 120}) {
        const fs::path target = out / ("large" + std::to_string(delayMs) + ".tif");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("VELOTROPE_HOME", home.c_str(), 1);
            const std::string arg = (in / "large.bmp").string() + "," + target.string();
            ::execl(std::getenv("VT_VELOTROPE"), "velotrope", arg.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        for (const auto& name : FilesBelow(out)) {
            if (name != longName && name.rfind("pipe.png-", 0) != 0) {
                EXPECT_EQ(SizeOf(out / name), "3000 2000") << name;
            }
        }
    }
}

// ---- Scale-out ------------------------------------------------------------------

TEST(BatchSources, ShardsSplitTheListStablyAndCompletely)
{
    const std::vector<std::string> names = {"a.png", "b/c.png", "b/d.png", "e f.png", "g/h/i.png", "j.png", "k.png"};
    for (int n : {1, 2, 3, 5}) {
        std::multiset<std::string> covered;
        for (int k = 0; k < n; ++k)
            for (const auto& name : names)
                if (InShard(name, {k, n}))
                    covered.insert(name);
        EXPECT_EQ(covered, std::multiset<std::string>(names.begin(), names.end())) << n;
    }

    struct Case {
        std::string Text;
        std::map<std::string, std::string> Env;
        int Index, Count; // -1: refused
    } cases[] = {
        {"0/4", {}, 0, 4},
        {"3/4", {}, 3, 4},
        {"4/4", {}, -1, -1},
        {"1", {}, -1, -1},
        {"a/4", {}, -1, -1},
        {"1/0", {}, -1, -1},
        {"auto", {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "5"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 2, 4},
        {"auto", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 2, 3},
        // --array=0-6:2 gives the tasks 0, 2, 4, 6 (and a count of 4) ...
        {"auto", {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "6"},
                  {"SLURM_ARRAY_TASK_STEP", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 2, 4},
        {"auto", {{"SLURM_ARRAY_TASK_ID", "6"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "6"},
                  {"SLURM_ARRAY_TASK_STEP", "2"}}, 3, 4},
        {"auto", {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "6"},
                  {"SLURM_ARRAY_TASK_STEP", "2"}}, -1, -1},
        // ... and --array=1-4 the tasks 1 to 4.
        {"auto", {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"},
                  {"SLURM_ARRAY_TASK_STEP", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 3, 4},
        {"auto/8", {{"JOB_COMPLETION_INDEX", "5"}}, 5, 8},
        {"auto", {{"JOB_COMPLETION_INDEX", "5"}}, -1, -1},
        {"auto/4", {{"JOB_COMPLETION_INDEX", "4"}}, -1, -1},
        {"auto", {}, -1, -1},
    };
    static std::map<std::string, std::string> env;
    for (const auto& c : cases) {
        env = c.Env;
        Shard shard;
        std::string error;
        const bool ok = ParseShard(c.Text, shard, error, [](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(ok, c.Index >= 0) << c.Text << " " << error;
        if (ok && c.Index >= 0) {
            EXPECT_EQ(shard.Index, c.Index) << c.Text;
            EXPECT_EQ(shard.Count, c.Count) << c.Text;
        }
    }

    static const char kNulList[] = "a.png\0b c.png\0\0d\ne.png\0";
    std::istringstream nul(std::string(kNulList, sizeof kNulList - 1));
    EXPECT_EQ(ReadPathList(nul, true), (std::vector<std::string>{"a.png", "b c.png", "d\ne.png"}));
    std::istringstream lines("a.png\r\n\nb.png\n");
    EXPECT_EQ(ReadPathList(lines, false), (std::vector<std::string>{"a.png", "b.png"}));

    SourceResult result;
    result.Path = "in/\"odd\"\n\xff name.png";
    result.Now = SourceResult::Status::Failed;
    result.Outputs = {"out/odd.gif"};
    result.Reason = "caf\xc3\xa9";
    result.Bytes = 12;
    result.Milliseconds = 3;
    // A stray byte: a replacement character, and the exact bytes beside it.
    EXPECT_EQ(ReportLine(result), "{\"path\":\"in/\\\"odd\\\"\\u000a\\ufffd name.png\",\"path_bytes\":"
                                  "\"in/\\\"odd\\\"\\u000a\\\\xff name.png\",\"status\":\"failed\","
                                  "\"outputs\":[\"out/odd.gif\"],\"reason\":\"caf\xc3\xa9\",\"bytes\":12,"
                                  "\"milliseconds\":3}\n");
}

// The value of "key":"..." or "key":N in one report line (no nesting).
std::string Field(const std::string& line, const std::string& key)
{
    const std::string tag = "\"" + key + "\":";
    size_t at = line.find(tag);
    if (at == std::string::npos)
        return {};
    at += tag.size();
    if (line[at] != '"')
        return line.substr(at, line.find_first_of(",}", at) - at);
    std::string value;
    for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i)
        value += line[i] == '\\' ? line[++i] : line[i];
    return value;
}

TEST_F(BatchHostile, ParallelShardsCoverATreeOnceAndAKilledShardResumes)
{
    if (!vt::test::HaveTool("parallel"))
        GTEST_SKIP() << "GNU parallel is not installed";
    constexpr int kFiles = 400, kShards = 4;
    std::set<std::string> sources;
    const std::vector<uint8_t> picture = SmallPicture(NativeFormat::Png, 4, 4);
    for (int i = 0; i < kFiles; ++i) {
        const fs::path path = in / ("d" + std::to_string(i % 7)) / ("s" + std::to_string(i % 3)) / ("p" + std::to_string(i) + ".png");
        fs::create_directories(path.parent_path());
        vt::test::WriteFile(path, picture);
        sources.insert(path.string());
    }
    const auto runShards = [&](const std::vector<std::string>& shards) {
        std::vector<std::string> argv = {"parallel", "--will-cite", "-q", "-j", std::to_string(kShards), "env",
                                         "VELOTROPE_HOME=" + home.string(), std::getenv("VT_VELOTROPE"), "--batch",
                                         "--to", "gif", "--jobs", "1", "--out", out.string(), "--shard",
                                         "{}/" + std::to_string(kShards), "--report", (home / "report-{}.jsonl").string(),
                                         in.string(), ":::"};
        argv.insert(argv.end(), shards.begin(), shards.end());
        return vt::test::RunTool(argv);
    };
    // Shard 2 is killed first, as soon as its first output is there.
    const pid_t killed = ::fork();
    if (killed == 0) {
        ::setenv("VELOTROPE_HOME", home.c_str(), 1);
        const std::string report = (home / "report-2.jsonl").string();
        ::execl(std::getenv("VT_VELOTROPE"), "velotrope", "--batch", "--to", "gif", "--jobs", "1", "--out",
                out.c_str(), "--shard", "2/4", "--report", report.c_str(), in.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int wait = 0; wait < 10000 && FilesBelow(out).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);

    ASSERT_EQ(runShards({"0", "1", "2", "3"}), 0);
    std::map<std::string, int> reported;
    for (int k = 0; k < kShards; ++k) {
        std::istringstream report(
            [&] {
                const auto bytes = vt::test::ReadFile(home / ("report-" + std::to_string(k) + ".jsonl"));
                return std::string(bytes.begin(), bytes.end());
            }());
        for (std::string line; std::getline(report, line);) {
            ++reported[Field(line, "path")];
            const std::string status = Field(line, "status");
            EXPECT_TRUE(status == "converted" || status == "skipped") << line;
        }
    }
    // Every source is reported exactly once over the shards ...
    EXPECT_EQ(reported.size(), sources.size());
    for (const auto& source : sources)
        EXPECT_EQ(reported[source], 1) << source;
    // ... and has its one output, in its sub-folder, with nothing else left.
    const std::set<std::string> files = FilesBelow(out);
    EXPECT_EQ(files.size(), size_t(kFiles));
    for (const auto& source : sources) {
        const std::string rel = fs::relative(source, in).replace_extension(".gif").string();
        EXPECT_TRUE(files.count(rel)) << rel;
    }

    // A rerun of every shard writes nothing and reports every source as there.
    ASSERT_EQ(runShards({"0", "1", "2", "3"}), 0);
    int skipped = 0;
    for (int k = 0; k < kShards; ++k) {
        const auto bytes = vt::test::ReadFile(home / ("report-" + std::to_string(k) + ".jsonl"));
        std::istringstream report(std::string(bytes.begin(), bytes.end()));
        for (std::string line; std::getline(report, line);)
            skipped += Field(line, "status") == "skipped";
    }
    EXPECT_EQ(skipped, kFiles);
    EXPECT_EQ(FilesBelow(out).size(), size_t(kFiles));
}

TEST_F(BatchHostile, FilesFromAListOrStandardInput)
{
    vt::test::WriteFile(in / "a b.png", SmallPicture(NativeFormat::Png, 5, 5));
    vt::test::WriteFile(in / "c\nd.png", SmallPicture(NativeFormat::Png, 6, 5));
    RunOptions piped;
    piped.Input = (in / "a b.png").string() + '\0' + (in / "c\nd.png").string() + '\0';
    Outcome r = Velotrope({"--batch", "--to", "gif", "--out", out.string(), "--files-from", "-", "--null"}, home, piped);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"a b.gif", "c\nd.gif"}));

    const fs::path list = dir.path() / "list.txt";
    vt::test::WriteFile(list, (in / "a b.png").string() + "\n" + (dir.path() / "missing.png").string() + "\n");
    r = Velotrope({"--batch", "--to", "bmp", "--out", out.string(), "--files-from", list.string(), "--report",
                   (dir.path() / "r.jsonl").string()},
                  home);
    EXPECT_EQ(r.Code, 1);
    const auto bytes = vt::test::ReadFile(dir.path() / "r.jsonl");
    const std::string report(bytes.begin(), bytes.end());
    EXPECT_NE(report.find("{\"path\":" + JsonString((dir.path() / "missing.png").string())
                          + ",\"status\":\"failed\",\"outputs\":[],\"reason\":\"not found\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("{\"path\":" + JsonString((in / "a b.png").string()) + ",\"status\":\"converted\",\"outputs\":["
                          + JsonString((out / "a b.bmp").string()) + "]"),
              std::string::npos)
        << report;
    r = Velotrope({"--batch", "--to", "gif", "--files-from"}, home);
    EXPECT_EQ(r.Code, 2);
}

} // namespace
} // namespace vt::converter
