// The batch command run as the real program, for the tests that try it
// against hostile files and faults: small pictures, the program with its
// own program folder, and the files it left.
#pragma once

#include "converter/conversion/exportwriters.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace vt::converter::batchtest {

namespace fs = std::filesystem;
using vt::test::TempDir;

// A small picture in a native format, its colours set by |seed|.
inline std::vector<uint8_t> SmallPicture(NativeFormat format, int32_t w, int32_t h, int seed = 0)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 3 * w; ++x)
            b.ScanLine(y)[x] = uint8_t(x * 11 + y * 5 + seed * 37);
    TMemoryStream stream;
    std::string error;
    EXPECT_TRUE(EncodeNative(format, b, NativeSaveOptions{}, stream, error)) << error;
    return stream.Bytes();
}

// An XPM picture of |w| x |h| in two colours, written out by hand.
inline std::string Xpm(int w, int h)
{
    std::string text = "/* XPM */\nstatic char *p[] = {\n\"" + std::to_string(w) + " " + std::to_string(h)
                       + " 2 1\",\n\"r c #FF0000\",\n\"g c #00FF00\",\n";
    for (int y = 0; y < h; ++y) {
        text += "\"";
        for (int x = 0; x < w; ++x)
            text += (x + y) % 2 ? 'g' : 'r';
        text += y + 1 < h ? "\",\n" : "\"};\n";
    }
    return text;
}

// Width and height of a picture as ImageMagick's identify sees it; empty
// when it is not a picture.
inline std::string SizeOf(const fs::path& path)
{
    std::string out;
    if (vt::test::RunTool({"identify", "-format", "%w %h", path.string() + "[0]"}, &out) != 0)
        return {};
    return out;
}

struct Outcome {
    int Code = -1;
    std::string Out, Err;
};

struct RunOptions {
    fs::path Cwd = ".";
    bool Unprivileged = false; // as nobody, through setpriv
    std::string Input;         // standard input
};

inline constexpr char kNobody[] = "65534";

// The program with |args|, its program folder in |home|; standard output
// and error apart.
inline Outcome Velotrope(const std::vector<std::string>& args, const fs::path& home, const RunOptions& options = {})
{
    const fs::path errFile = home / "stderr.txt", inFile = home / "stdin.txt";
    vt::test::WriteFile(inFile, options.Input);
    std::vector<std::string> argv = {"sh", "-c", "d=$0; e=$1; i=$2; shift 2; cd \"$d\" && exec \"$@\" 2>\"$e\" <\"$i\"",
                                     options.Cwd.string(), errFile.string(), inFile.string()};
    // Only root can, and needs to, change user: for root no permission is denied.
    if (options.Unprivileged && ::geteuid() == 0)
        argv.insert(argv.end(), {"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                                 "--clear-groups"});
    argv.insert(argv.end(), {"env", "VELOTROPE_HOME=" + home.string(), std::getenv("VT_VELOTROPE")});
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome r;
    r.Code = vt::test::RunTool(argv, &r.Out);
    const auto err = vt::test::ReadFile(errFile);
    r.Err.assign(err.begin(), err.end());
    return r;
}

// Every name below |folder|, relative to it, files only.
inline std::set<std::string> FilesBelow(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            names.insert(fs::relative(it->path(), folder).string());
    return names;
}

class BatchHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("VT_VELOTROPE"))
            GTEST_SKIP() << "VT_VELOTROPE not set";
        // Open to the unprivileged user of the permission cases.
        fs::permissions(dir.path(), fs::perms::all);
        for (const auto& folder : {home, in, out})
            fs::create_directories(folder);
        fs::permissions(home, fs::perms::all);
    }
    TempDir dir;
    const fs::path home = dir.path() / "home", in = dir.path() / "in", out = dir.path() / "out";
};

} // namespace vt::converter::batchtest
