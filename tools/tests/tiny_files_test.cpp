// Tiny files that declare huge pictures: every reader must refuse them from
// what the file can hold, before it allocates for what the header says. Each
// file is converted by the imageio program in a child process limited to
// 256 MB of address space, and the child's peak memory is measured.
#include "testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr rlim_t kAddressSpace = rlim_t(256) << 20;
constexpr long kPeakLimitKb = 64 * 1024;

struct ToolRun {
    int exitCode = -1; // -1: killed by a signal
    long peakKb = 0;
};

// "imageio convert IN OUT" under the address-space limit; output discarded.
ToolRun Convert(const std::string& in, const std::string& out)
{
    ToolRun r;
    const char* tool = std::getenv("VT_IMAGEIO");
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(tool, tool, "convert", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKb = usage.ru_maxrss;
    return r;
}

class TinyFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("VT_IMAGEIO"))
            GTEST_SKIP() << "VT_IMAGEIO is not set";
        if (kAddressSanitizer)
            GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
    }
    vt::test::TempDir dir;
};

TEST_F(TinyFiles, HugeDeclaredSizesAreRefusedCheaply)
{
    const auto tiny = vt::test::DataDir() / "tiny";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tiny)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ASSERT_LT(std::filesystem::file_size(entry.path()), 2048u);
        const std::string out = dir / "out.ppm";
        const ToolRun r = Convert(entry.path().string(), out);
        EXPECT_EQ(r.exitCode, 1) << "refused with an error, no crash";
        EXPECT_LT(r.peakKb, kPeakLimitKb);
        EXPECT_FALSE(std::filesystem::exists(out));
        ++checked;
    }
    EXPECT_GE(checked, 15);
}

TEST_F(TinyFiles, RealPicturesStillConvertUnderTheLimit)
{
    // The limit itself does not make conversions fail: a real 1024 x 1024
    // picture of each kind converts.
    const int side = 1024;
    std::string ppm = "P6 " + std::to_string(side) + " " + std::to_string(side) + " 255\n";
    for (int i = 0; i < side * side; ++i)
        ppm += {char(i), char(i >> 4), char(i >> 8)};
    vt::test::WriteFile(dir / "a.ppm", ppm);
    for (const char* ext : {"png", "jpg", "tif", "tga", "pcx"}) {
        SCOPED_TRACE(ext);
        const std::string coded = dir / (std::string("a.") + ext);
        ASSERT_EQ(Convert(dir / "a.ppm", coded).exitCode, 0);
        const ToolRun back = Convert(coded, dir / "back.ppm");
        EXPECT_EQ(back.exitCode, 0);
        EXPECT_EQ(std::filesystem::file_size(dir / "back.ppm"), std::filesystem::file_size(dir / "a.ppm"));
    }
}

} // namespace
