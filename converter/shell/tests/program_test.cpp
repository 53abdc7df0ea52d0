// Start-up rules checked on the real program binary against a temporary
// program folder.
#include "converter/shell/settings.h"
#include "converter/shell/startup.h"

#include "platform/folders.h"
#include "platform/programfolder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using vt::test::ReadFile;
using vt::test::TempDir;
using vt::test::WriteFile;
namespace fs = std::filesystem;

namespace {

std::string Program()
{
    const char* p = std::getenv("VT_VELOTROPE");
    return p ? p : "";
}

// Starts the program with |args| in |cwd|; the environment holds the
// program folder (none when |home| is empty), |environment| and, when
// |offscreen|, the offscreen platform. No display.
pid_t Start(const std::vector<std::string>& args, const std::string& home, const std::string& cwd, bool offscreen,
            const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(120);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        if (offscreen)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (home.empty())
            unsetenv("VELOTROPE_HOME");
        else
            setenv("VELOTROPE_HOME", home.c_str(), 1);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string program = Program();
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(121);
    }
    return pid;
}

// Waits up to |seconds|; the exit status, or -1 when still running.
int Wait(pid_t pid, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

bool WaitFor(const std::function<bool()>& condition, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// A 2 x 1 plain PPM: red, then white.
const std::string kPicture = "P3\n2 1\n255\n255 0 0 255 255 255\n";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Program().empty())
            GTEST_SKIP() << "VT_VELOTROPE not set";
    }
    TempDir home;
    TempDir work;
};

} // namespace

TEST_F(ProgramTest, CommaArgumentConvertsWithoutAnyDisplay)
{
    WriteFile(work / "a.ppm", kPicture);
    const pid_t pid = Start({work / "a.ppm," + (work / "b.wbmp")}, home.path().string(), work.path().string(), false);
    ASSERT_EQ(Wait(pid, 60), 0);
    const auto out = ReadFile(work / "b.wbmp");
    // type 0, header 0, width 2, height 1, one row: black then white.
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 2, 1, 0x40}));
    // No window was made, so no settings file either.
    EXPECT_FALSE(fs::exists(home / "vt50.cfg"));
}

TEST_F(ProgramTest, CommaArgumentWritesTheErrorFileIntoTheCurrentFolder)
{
    WriteFile(work / "a.ppm", kPicture);
    WriteFile(work / "b.gif", std::string("old"));
    const std::string args = work / "a.ppm," + (work / "b.gif");
    const pid_t pid = Start({args}, home.path().string(), work.path().string(), false);
    EXPECT_EQ(Wait(pid, 60), 1);
    const auto text = ReadFile(work / "a.ppm-b.gif.err.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), args + "\n \nExport file already exists.\n");
    EXPECT_EQ(ReadFile(work / "b.gif"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ProgramTest, FirstStartCreatesSettingsAndSecondStartHandsOver)
{
    const pid_t first = Start({}, home.path().string(), work.path().string(), true);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(home / "vt50.cfg") && fs::file_size(home / "vt50.cfg") == 2808; }, 60))
        << "no settings file";
    ASSERT_EQ(Wait(first, 0.5), -1) << "the first copy ended";

    // A plain second start asks the running copy to come to the front (a
    // hand-over without a file) and ends at once.
    EXPECT_EQ(Wait(Start({}, home.path().string(), work.path().string(), true), 60), 0);
    const auto raise = ReadFile(home / "Openfile.src");
    ASSERT_EQ(raise.size(), 200u);
    EXPECT_EQ(std::string(raise.begin(), raise.begin() + 5), "/////");

    // A second start with a file leaves the path for the running copy.
    WriteFile(work / "photo.ppm", kPicture);
    EXPECT_EQ(Wait(Start({"photo.ppm"}, home.path().string(), work.path().string(), true), 60), 0);
    const auto handover = ReadFile(home / "Openfile.src");
    ASSERT_EQ(handover.size(), 200u);
    const std::string expected = (work / "photo.ppm") + "/////";
    EXPECT_EQ(std::string(handover.begin(), handover.begin() + long(expected.size())), expected);

    // Started the way file managers do, a name holding a comma is a file to
    // show, never a conversion of "photo.ppm" into "copy.wbmp".
    WriteFile(work / "photo.ppm,copy.wbmp", kPicture);
    EXPECT_EQ(Wait(Start({"--open", "photo.ppm,copy.wbmp"}, home.path().string(), work.path().string(), true), 60), 0);
    const auto named = ReadFile(home / "Openfile.src");
    const std::string withComma = (work / "photo.ppm,copy.wbmp") + "/////";
    ASSERT_EQ(named.size(), 200u);
    EXPECT_EQ(std::string(named.begin(), named.begin() + long(withComma.size())), withComma);
    EXPECT_FALSE(fs::exists(work / "copy.wbmp"));
    EXPECT_EQ(Wait(Start({"--open"}, home.path().string(), work.path().string(), true), 60), 2);

    // Closing the running copy writes block 1 and keeps the file's size.
    kill(first, SIGTERM);
    EXPECT_EQ(Wait(first, 60), 0);
    EXPECT_EQ(fs::file_size(home / "vt50.cfg"), 2808u);
    const auto flags = vt::converter::ReadAssociateUpdateFlags(home / "associateupdate.src");
    EXPECT_EQ(flags.FirstRunDone, 1);
}

TEST_F(ProgramTest, UnreadableSettingsAreKeptAside)
{
    WriteFile(home / "vt50.cfg", std::string(100, 'x'));
    const pid_t pid = Start({}, home.path().string(), work.path().string(), true);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(home / "vt50.cfg") && fs::file_size(home / "vt50.cfg") == 2808; }, 60));
    kill(pid, SIGTERM);
    Wait(pid, 60);
    int kept = 0;
    for (const auto& e : fs::directory_iterator(home.path()))
        if (e.path().filename().string().rfind("vt50.cfg.unreadable-", 0) == 0) {
            ++kept;
            EXPECT_EQ(ReadFile(e.path()), std::vector<uint8_t>(100, 'x'));
        }
    EXPECT_EQ(kept, 1);
}

TEST_F(ProgramTest, WindowWithoutADisplaySaysSoInOneLine)
{
    const pid_t pid = Start({}, home.path().string(), work.path().string(), false);
    EXPECT_EQ(Wait(pid, 60), 2);
    EXPECT_FALSE(fs::exists(home / "vt50.cfg"));
}

// Without VELOTROPE_HOME the settings go to the XDG settings folder and the
// work files (undo steps, the lock) to the XDG cache folder; nothing is
// written beside the program.
TEST_F(ProgramTest, UserFilesLiveInTheXdgFolders)
{
    const fs::path config = home.path() / "config", cache = home.path() / "cache";
    const pid_t pid = Start({}, "", work.path().string(), true,
                            {{"HOME", home.path().string()},
                             {"XDG_CONFIG_HOME", config.string()},
                             {"XDG_CACHE_HOME", cache.string()}});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(config / "velotrope" / "vt50.cfg"); }, 60)) << "no settings file";
    EXPECT_TRUE(WaitFor([&] { return fs::is_directory(cache / "velotrope" / "Undo"); }, 10));
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid, 60), 0);
    EXPECT_GE(fs::file_size(config / "velotrope" / "vt50.cfg"), 2808u);
    EXPECT_TRUE(fs::exists(config / "velotrope" / "associateupdate.src"));
}

TEST(UserFolders, XdgFoldersOrTheOverride)
{
    TempDir root;
    setenv("HOME", root.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "conf").c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    auto paths = vt::platform::ResolveUserFolderPaths("velotrope", "");
    EXPECT_EQ(paths.Config, root / "conf/velotrope");
    EXPECT_EQ(paths.Cache, root / ".cache/velotrope");
    EXPECT_TRUE(fs::is_directory(paths.Config));
    EXPECT_TRUE(fs::is_directory(paths.Cache));
    // A relative XDG value is not used.
    setenv("XDG_CONFIG_HOME", "relative/conf", 1);
    EXPECT_EQ(vt::platform::ResolveUserFolderPaths("velotrope", "").Config, root / ".config/velotrope");
    paths = vt::platform::ResolveUserFolderPaths("velotrope", root / "portable");
    EXPECT_EQ(paths.Config, root / "portable");
    EXPECT_EQ(paths.Cache, root / "portable");
    unsetenv("XDG_CONFIG_HOME");
}

// The settings an older version left beside the program are taken once;
// the user's settings folder is never overwritten.
TEST(UserFolders, SettingsMigrateOnce)
{
    TempDir old, config;
    WriteFile(old / "vt50.cfg", std::string(2808, 'a'));
    WriteFile(old / "Recentlyused.src", std::string(100, 'r'));
    EXPECT_TRUE(vt::converter::MigrateUserFiles(old.path(), config.path()));
    EXPECT_EQ(ReadFile(config / "vt50.cfg"), std::vector<uint8_t>(2808, 'a'));
    EXPECT_EQ(ReadFile(config / "Recentlyused.src"), std::vector<uint8_t>(100, 'r'));
    EXPECT_FALSE(fs::exists(config / "associateupdate.src"));
    EXPECT_TRUE(fs::exists(old / "vt50.cfg")); // the old folder may be read-only: left as it was
    WriteFile(old / "vt50.cfg", std::string(2808, 'b'));
    EXPECT_FALSE(vt::converter::MigrateUserFiles(old.path(), config.path()));
    EXPECT_EQ(ReadFile(config / "vt50.cfg"), std::vector<uint8_t>(2808, 'a'));
    EXPECT_FALSE(vt::converter::MigrateUserFiles(config.path(), config.path()));
}

TEST(ProgramFolder, ResolutionOrder)
{
    TempDir exe;
    TempDir home;
    setenv("VELOTROPE_HOME", home.path().c_str(), 1);
    EXPECT_EQ(vt::platform::ResolveProgramFolder(QString::fromStdString(exe.path().string())).toStdString(), home.path().string());
    unsetenv("VELOTROPE_HOME");
    EXPECT_EQ(vt::platform::ResolveProgramFolder(QString::fromStdString(exe.path().string())).toStdString(), exe.path().string());
    if (geteuid() != 0) {
        TempDir data;
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        fs::permissions(exe.path(), fs::perms::owner_read | fs::perms::owner_exec);
        const auto folder = vt::platform::ResolveProgramFolder(QString::fromStdString(exe.path().string())).toStdString();
        EXPECT_NE(folder, exe.path().string());
        EXPECT_EQ(folder, (data.path() / "velotrope").string());
        fs::permissions(exe.path(), fs::perms::owner_all);
    }
}

// Read-only data are found from the executable's folder: installed, in
// <prefix>/share/<program>; in the build tree, beside the program. An
// installed program keeps its own files out of <prefix>/bin even when it
// could write there.
TEST(ProgramFolder, InstalledDataLieInShare)
{
    TempDir prefix;
    TempDir data;
    const std::string bin = prefix / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(vt::platform::ProgramDataFolderPath(bin, "ostravia"), bin);
    EXPECT_EQ(vt::platform::ProgramDataFolderPath("", "ostravia"), "");
    fs::create_directories(prefix.path() / "share" / "ostravia");
    fs::create_directories(prefix.path() / "share" / "velotrope");
    EXPECT_EQ(vt::platform::ProgramDataFolderPath(bin, "ostravia"), (prefix.path() / "share" / "ostravia").string());
    EXPECT_EQ(vt::platform::ProgramDataFolderPath(bin, "velotrope"), (prefix.path() / "share" / "velotrope").string());

    unsetenv("VELOTROPE_HOME");
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    EXPECT_EQ(vt::platform::ResolveProgramFolderPath(bin), (data.path() / "velotrope").string());
    unsetenv("XDG_DATA_HOME");
}

TEST(ProgramFolder, SeedingNeverReplacesTheUsersFiles)
{
    TempDir share;
    TempDir folder;
    WriteFile(share / "Formatsdata.dat", std::string("new"));
    WriteFile(share / "extra.txt", std::string("x"));
    WriteFile(folder / "Formatsdata.dat", std::string("mine"));
    vt::platform::SeedProgramFolder(QString::fromStdString(folder.path().string()), QString::fromStdString(share.path().string()));
    EXPECT_EQ(ReadFile(folder / "Formatsdata.dat"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(ReadFile(folder / "extra.txt"), (std::vector<uint8_t>{'x'}));
}

TEST_F(ProgramTest, HelpAndVersionAnswerWithoutAnyDisplay)
{
    for (const char* option : {"--help", "--version"}) {
        const pid_t pid = Start({option}, home.path().string(), work.path().string(), false);
        EXPECT_EQ(Wait(pid, 60), 0) << option;
    }
    // Nothing was started: no settings file.
    EXPECT_FALSE(fs::exists(home.path() / "vt50.cfg"));
}
