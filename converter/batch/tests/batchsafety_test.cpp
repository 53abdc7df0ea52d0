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

// Reads the whole file and hands its bytes back as one string, for searching the report and
// printing it when a check fails.
std::string Text(const fs::path& path)
{
    const auto bytes = vt::test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// ---- An output never takes the place of a source -----------------------------

TEST_F(BatchHostile, AnOutputNeverReplacesItsSource)
{
    // A 24 x 16 JPEG used as the source in every case; after each run the file at its place must
    // still hold exactly these bytes.
    const std::vector<uint8_t> photo = SmallPicture(NativeFormat::Jpg, 24, 16);
    // In each case the output named photo.jpg would land on the source. It is named inside the
    // output folder, found by a bare name from the working folder, found by walking the output
    // folder itself, or reached through a hard link whose other name lies in the output folder.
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
        // Each case starts from empty in and out folders, so no file left by an earlier case can
        // satisfy or spoil the checks.
        fs::remove_all(out);
        fs::remove_all(in);
        fs::create_directories(out);
        fs::create_directories(in);
        const fs::path source = c.InOut ? out / "photo.jpg" : in / "photo.jpg";
        vt::test::WriteFile(source, photo);
        // The two names share one file, so writing out/photo.jpg would change in/photo.jpg even
        // though the paths differ.
        if (c.Linked)
            fs::create_hard_link(source, out / "photo.jpg");
        // Converting jpg to jpg with leave to replace means the output has the very name of its
        // source, so only the refusal can keep the photo.
        std::vector<std::string> args = {"--batch", "--to", "jpg", "--overwrite", "replace", "--quality", "20"};
        // The placeholders OUT and IN become the real folders; for example "OUT/photo.jpg" becomes
        // out.string() + "/photo.jpg". rfind with position 0 is a prefix test, and arg is a copy
        // so it can be rewritten.
        for (std::string arg : c.Args) {
            if (arg.rfind("OUT", 0) == 0)
                arg = out.string() + arg.substr(3);
            if (arg.rfind("IN", 0) == 0)
                arg = in.string() + arg.substr(2);
            args.push_back(arg);
        }
        RunOptions options;
        // Running from out lets the bare name photo.jpg of the "default output folder" case reach
        // the source lying there.
        options.Cwd = out;
        const Outcome r = Velotrope(args, home, options);
        EXPECT_EQ(r.Code, 1) << c.Label << "\n" << r.Err;
        EXPECT_NE(r.Err.find("photo.jpg: the output would replace its own source"), std::string::npos)
            << c.Label << "\n" << r.Err;
        // The counters still print when everything is refused, both with the plural "files".
        EXPECT_EQ(r.Out, "0 files converted.\n0 files created.\n") << c.Label;
        EXPECT_EQ(vt::test::ReadFile(source), photo) << c.Label;
    }
}

// ---- The output folder is not walked again ---------------------------------

TEST_F(BatchHostile, TheOutputFolderInsideTheTreeIsNotWalked)
{
    vt::test::WriteFile(in / "a.png", SmallPicture(NativeFormat::Png, 8, 8));
    fs::create_directories(in / "sub");
    vt::test::WriteFile(in / "sub" / "b.bmp", SmallPicture(NativeFormat::Bmp, 9, 8));
    const fs::path converted = in / "converted";
    const std::set<std::string> expected = {"a.gif", "a.png", "sub/b.gif", "sub/b.png"};
    // Three rounds over the same tree: if the outputs in converted were taken as sources, later
    // rounds would add files such as converted/a.gif converted again, and the set would grow
    // beyond these four.
    for (int round = 0; round < 3; ++round) {
        const Outcome r = Velotrope({"--batch", "--to", "gif,png", "--out", converted.string(), in.string()}, home);
        EXPECT_EQ(r.Code, 0) << round << r.Err;
        EXPECT_EQ(FilesBelow(converted), expected) << round;
    }
    // Given as a relative name from inside the tree, too.
    RunOptions inside;
    inside.Cwd = in;
    // The same folder is now spelt "converted" and "." relative to in, so it must be recognised by
    // where it resolves, not by how it is written.
    const Outcome r = Velotrope({"--batch", "--to", "gif,png", "--out", "converted", "."}, home, inside);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(FilesBelow(converted), expected);
}

TEST_F(BatchHostile, OneFileListedTwiceIsConvertedOnce)
{
    vt::test::WriteFile(in / "x.jpg", SmallPicture(NativeFormat::Jpg, 8, 8));
    fs::create_hard_link(in / "x.jpg", in / "same.jpg");
    // Four entries that are all one file: x.jpg, ./x.jpg, x.jpg again, and the absolute name of a
    // hard link to it. They are relative to the working folder in, since the list's own folder
    // holds no x.jpg.
    vt::test::WriteFile(dir.path() / "list.txt", std::string("x.jpg\n./x.jpg\nx.jpg\n") + (in / "same.jpg").string() + "\n");
    RunOptions inside;
    inside.Cwd = in;
    const fs::path report = dir.path() / "report.jsonl";
    const Outcome r = Velotrope({"--batch", "--to", "png", "--out", out.string(), "--report", report.string(),
                                 "--files-from", (dir.path() / "list.txt").string()},
                                home, inside);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"x.png"}));
    EXPECT_EQ(r.Out, "1 file converted.\n1 file created!\n");
    for (const std::string name : {std::string("./x.jpg"), std::string("x.jpg"), (in / "same.jpg").string()})
        EXPECT_NE(r.Err.find(name + ": the same file as x.jpg, converted once\n"), std::string::npos) << name << r.Err;
    const std::string lines = Text(report);
    size_t duplicates = 0;
    // Counts the occurrences of the duplicate status, moving one character past each match. Three
    // are expected, one for each entry after the first.
    for (size_t at = 0; (at = lines.find("\"status\":\"duplicate\"", at)) != std::string::npos; ++at)
        ++duplicates;
    EXPECT_EQ(duplicates, 3u) << lines;
}

// ---- The report ----------------------------------------------------------------

TEST_F(BatchHostile, AReportThatCannotBeWrittenFailsTheRun)
{
    vt::test::WriteFile(in / "a.png", SmallPicture(NativeFormat::Png, 4, 4));
    // Writes to /dev/full fail with "No space left on device", so the report cannot be written and
    // the run must end with code 1.
    const Outcome r = Velotrope({"--batch", "--to", "gif", "--out", out.string(), "--report", "/dev/full",
                                 (in / "a.png").string()},
                                home);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("velotrope: cannot write the report /dev/full: No space left on device"), std::string::npos)
        << r.Err;
}

// Every line names exactly one file, whatever bytes its name holds.
TEST_F(BatchHostile, ReportLinesNameFilesWhoseNamesAreNotUtf8)
{
    // A name holding the lone byte 0xE9, which is not UTF-8; a name with a valid two-byte UTF-8
    // sequence; and a name holding a backslash, x, e and 9 as plain characters, which must not be
    // taken for an escaped byte.
    const std::vector<std::string> names = {"caf\xe9.png", "caf\xc3\xa9.png", "x\\xe9.png"};
    for (const auto& name : names)
        vt::test::WriteFile(in / name, SmallPicture(NativeFormat::Png, 4, 4));
    const fs::path report = dir.path() / "report.jsonl";
    const Outcome r = Velotrope({"--batch", "--to", "gif", "--out", out.string(), "--report", report.string(),
                                 in.string()},
                                home);
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Read back as a program would: Python's JSON, path_bytes where given.
    std::string decoded;
    // For each report line, the script recovers the raw bytes from path_bytes by undoing its
    // escapes, or else uses path as UTF-8, and prints them as lowercase hex, one line per report
    // line.
    const std::string script =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    r = json.loads(line)\n"
        "    p = r.get('path_bytes')\n"
        "    raw = p.encode('utf-8').decode('unicode_escape').encode('latin-1') if p is not None else r['path'].encode()\n"
        "    sys.stdout.write(raw.hex() + '\\n')\n";
    ASSERT_EQ(vt::test::RunTool({"/usr/bin/python3", "-c", script, report.string()}, &decoded), 0) << decoded;
    std::set<std::string> expected, got;
    for (const auto& name : names) {
        std::string hex;
        // Lowercase hex of every byte of the full path, matching Python's hex(). For example, byte
        // 0xE9 gives digits[14] = 'e' then digits[9] = '9'.
        for (const unsigned char c : (in / name).string()) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        expected.insert(hex);
    }
    std::istringstream lines(decoded);
    for (std::string line; std::getline(lines, line);)
        got.insert(line);
    // The decoded paths must equal the source paths exactly: none missing, none changed, and none
    // extra.
    EXPECT_EQ(got, expected) << Text(report);
}

} // namespace
} // namespace vt::converter
