// The batch command where a user's picture could be damaged, lost or
// silently left out: outputs that would replace a source, output folders
// inside the tree walked, reruns over earlier outputs, sources that change
// under the run, and the report.
#include "converter/batch/batchrun.h"
#include "converter/batch/batchsources.h"

#include "batchtools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace vt::converter {
namespace {

using namespace batchtest;

std::string Text(const fs::path& path)
{
    const auto bytes = vt::test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// ---- An output never takes the place of a source -----------------------------

TEST_F(BatchHostile, AnOutputNeverReplacesItsSource)
{
    const std::vector<uint8_t> photo = SmallPicture(NativeFormat::Jpg, 24, 16);
    struct Case {
        const char* Label;
        std::vector<std::string> Args; // after --to jpg --overwrite replace
        bool InOut = false;            // the photo lies in the output folder
        bool Linked = false;           // out/photo.jpg is a second name of in/photo.jpg
    } cases[] = {
        {"output folder given", {"--out", "OUT", "OUT/photo.jpg"}, true},
        {"default output folder", {"photo.jpg"}, true},
        {"folder walked", {"--out", "OUT", "OUT"}, true},
        {"hard link", {"--out", "OUT", "IN/photo.jpg"}, false, true},
    };
    for (const auto& c : cases) {
        fs::remove_all(out);
        fs::remove_all(in);
        fs::create_directories(out);
        fs::create_directories(in);
        const fs::path source = c.InOut ? out / "photo.jpg" : in / "photo.jpg";
        vt::test::WriteFile(source, photo);
        if (c.Linked)
            fs::create_hard_link(source, out / "photo.jpg");
        std::vector<std::string> args = {"--batch", "--to", "jpg", "--overwrite", "replace", "--quality", "20"};
        for (std::string arg : c.Args) {
            if (arg.rfind("OUT", 0) == 0)
                arg = out.string() + arg.substr(3);
            if (arg.rfind("IN", 0) == 0)
                arg = in.string() + arg.substr(2);
            args.push_back(arg);
        }
        RunOptions options;
        options.Cwd = out;
        const Outcome r = Velotrope(args, home, options);
        EXPECT_EQ(r.Code, 1) << c.Label << "\n" << r.Err;
        EXPECT_NE(r.Err.find("photo.jpg: the output would replace its own source"), std::string::npos)
            << c.Label << "\n" << r.Err;
        EXPECT_EQ(r.Out, "0 files converted.\n0 files created.\n") << c.Label;
        EXPECT_EQ(vt::test::ReadFile(source), photo) << c.Label;
    }
}

// ---- The output folder is not walked again ---------------------------------

TEST_F(BatchHostile, TheOutputFolderInsideTheTreeIsNotWalked)
{
    vt::test::WriteFile(in / "a.png", SmallPicture(NativeFormat::Png, 8, 8));
    vt::test::WriteFile(in / "sub" / "b.bmp", SmallPicture(NativeFormat::Bmp, 9, 8));
    const fs::path converted = in / "converted";
    const std::set<std::string> expected = {"a.gif", "a.png", "sub/b.gif", "sub/b.png"};
    for (int round = 0; round < 3; ++round) {
        const Outcome r = Velotrope({"--batch", "--to", "gif,png", "--out", converted.string(), in.string()}, home);
        EXPECT_EQ(r.Code, 0) << round << r.Err;
        EXPECT_EQ(FilesBelow(converted), expected) << round;
    }
    // Given as a relative name from inside the tree, too.
    RunOptions inside;
    inside.Cwd = in;
    const Outcome r = Velotrope({"--batch", "--to", "gif,png", "--out", "converted", "."}, home, inside);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(FilesBelow(converted), expected);
}

} // namespace
} // namespace vt::converter
