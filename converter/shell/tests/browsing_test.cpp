/*
 * Unit tests for the shell's browsing helpers: drive lists from mount-table text, folder listings,
 * typed path resolution, new-folder name rules, the path history and its fixed-size file form,
 * list texts and summaries, file filters and sorting, EXIF summaries, command enabling and link
 * targets, and pane sizes. Each test feeds handmade input straight to a free function or small
 * class and checks the result. The filesystem tests build their trees inside a TempDir, which
 * removes them when the test ends.
 */
#include "converter/shell/browsing.h"
#include "converter/shell/commandstate.h"
#include "converter/shell/filelisting.h"
#include "converter/shell/links.h"
#include "converter/shell/panelayout.h"

#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"
#include "codecs/imageio/metadata.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace vt::converter;
using vt::test::TempDir;
using vt::test::WriteFile;
namespace fs = std::filesystem;

// The mount text mixes pseudo file systems (proc, tmpfs), the same device line twice, an
// octal-escaped space, a network share and a line with too few fields. The expected list keeps
// only root, the home folder and one entry per real mount.
TEST(Drives, RootHomeAndRemovableMountsOnceEachWithoutPseudoFileSystems)
{
    const std::string mounts = "proc /proc proc rw 0 0\n"
                               "/dev/sda1 / ext4 rw 0 0\n"
                               "tmpfs /run tmpfs rw 0 0\n"
                               "/dev/sdb1 /media/ann/USB\\040STICK vfat rw 0 0\n"
                               "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
                               "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
                               "server:/share /srv/share nfs4 rw 0 0\n"
                               "garbage\n";
    // The second argument is the home folder; it comes second in the result, right after root,
    // whether or not it appears in the mount text.
    const auto drives = ListDrives(mounts, "/home/ann");
    std::vector<std::string> paths;
    for (const Drive& d : drives)
        paths.push_back(d.Path);
    // The order is root, home, then mounts in table order. The repeated line yields a single
    // entry, "garbage" yields none, and the \040 escape becomes a space in the path.
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/home/ann", "/media/ann/USB STICK", "/mnt/backup", "/srv/share"}));
    // Index 2 is the mount under /media and index 4 is the nfs4 share, so the image follows the
    // mount place and the file-system type.
    EXPECT_EQ(drives[2].Image, NodeImage::Removable);
    EXPECT_EQ(drives[4].Image, NodeImage::Network);
    // The home entry's text is its last path component followed by " (Home)".
    EXPECT_EQ(drives[1].Text, "ann (Home)");
}

TEST(Subfolders, SortedVisibleFoldersAndLinksButNoFilesHiddenOrBrokenLinks)
{
    TempDir dir;
    // The names check the order: natural and case-insensitive ("alpha" before "Beta", "img2"
    // before "img10"), the hidden dot folder dropped, and the non-ASCII name last.
    for (const char* name : {"img10", "img2", "Beta", "alpha", ".hidden", "Ünïcode folder"})
        fs::create_directory(dir / name);
    WriteFile(dir / "file.png", std::string("x"));
    // A link to an existing folder is listed like a folder, while the dangling link made next is
    // left out.
    fs::create_directory_symlink(dir / "alpha", dir / "link");
    fs::create_directory_symlink(dir / "missing", dir / "broken");
    const FolderListing listing = ListSubfolders(dir.path().string());
    EXPECT_TRUE(listing.Readable);
    // The regular file and the hidden folder are absent, and the working link comes after the
    // plain folders in sorted order.
    EXPECT_EQ(listing.Names, (std::vector<std::string>{"alpha", "Beta", "img2", "img10", "link", "Ünïcode folder"}));
    EXPECT_TRUE(HasSubfolders(dir.path().string()));
    // "alpha" has nothing inside it, so HasSubfolders is false.
    EXPECT_FALSE(HasSubfolders(dir / "alpha"));
}

TEST(Subfolders, UnreadableFolderSaysWhy)
{
    // The superuser ignores permission bits, so the folder could still be read and the case cannot
    // occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::none);
    const FolderListing listing = ListSubfolders(dir / "locked");
    // Permissions are restored before the checks so TempDir can delete the folder afterward.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_FALSE(listing.Readable);
    EXPECT_FALSE(listing.Error.empty());
}

TEST(Subfolders, MissingFolderIsNotReadable)
{
    // A path that does not exist is reported like an unreadable one, with Readable false and a
    // nonempty Error.
    const FolderListing listing = ListSubfolders("/nonexistent/velotrope/folder");
    EXPECT_FALSE(listing.Readable);
    EXPECT_FALSE(listing.Error.empty());
}

TEST(TypedPath, ResolvesHomeRelativeAndDotComponents)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"/usr/share/", "/usr/share"},
        {"  /tmp  ", "/tmp"},
        {"~", "/home/ann"},
        {"~/Pictures", "/home/ann/Pictures"},
        {"Holiday 2024", "/data/photos/Holiday 2024"},
        {"../music/./x", "/data/music/x"},
        {"/", "/"},
    };
    // Every case resolves against the current folder /data/photos. Surrounding spaces and a
    // trailing slash are dropped, and "~" expands to the home argument. Relative text is joined to
    // the current folder, and "." and ".." are collapsed, so "../music/./x" becomes /data/music/x.
    for (const Case& c : cases)
        EXPECT_EQ(ResolveTypedPath(c.text, "/data/photos", "/home/ann"), std::string(c.expected)) << c.text;
    // Text that is only blanks gives an empty optional, not the current folder.
    EXPECT_FALSE(ResolveTypedPath("   ", "/data", "/home/ann"));
}

TEST(TypedPath, ChainFromRootDownToFolder)
{
    // The chain holds every folder from the first path down to the second, both ends included.
    EXPECT_EQ(PathChain("/", "/usr/share/icons"), (std::vector<std::string>{"/", "/usr", "/usr/share", "/usr/share/icons"}));
    EXPECT_EQ(PathChain("/home/ann", "/home/ann/Pictures/2024"),
              (std::vector<std::string>{"/home/ann", "/home/ann/Pictures", "/home/ann/Pictures/2024"}));
    EXPECT_EQ(PathChain("/home/ann", "/home/ann"), (std::vector<std::string>{"/home/ann"}));
    // The second path only shares a text prefix with the first, not a whole component, so there is
    // no chain.
    EXPECT_TRUE(PathChain("/home/ann", "/home/annette").empty());
}

TEST(NewFolder, NameRules)
{
    TempDir dir;
    fs::create_directory(dir / "taken");
    const std::string parent = dir.path().string();
    // Refused names are empty or blank ones, names with '?' or '/', "." and "..", and a name that
    // already exists in the parent.
    for (const char* bad : {"", " ", "   ", "New Folder ???", "a/b", ".", "..", "taken"})
        EXPECT_FALSE(IsValidNewFolderName(parent, bad)) << "'" << bad << "'";
    // Non-ASCII letters and a leading dot are allowed.
    for (const char* good : {"Holiday 2024", "Ürlaub", ".config"})
        EXPECT_TRUE(IsValidNewFolderName(parent, good)) << good;
}

TEST(PathHistoryTest, SameFolderOnceAndOldestDroppedAfterTwentyOne)
{
    PathHistory history;
    history.Record("/a", 9);
    history.Record("/b", 9);
    // Recording "/a" again adds no entry. Its entry stays at index 0 and takes the new image 5,
    // which proves it is updated in place rather than moved to the end.
    history.Record("/a", 5);
    ASSERT_EQ(history.Entries().size(), 2u);
    EXPECT_EQ(history.Shown(), 0);
    EXPECT_EQ(history.Entries()[0].Image, 5);
    for (int i = 0; i < 19; ++i)
        history.Record("/f" + std::to_string(i), 9);
    // 2 entries plus 19 more gives 21, the limit.
    ASSERT_EQ(history.Entries().size(), 21u);
    // The 22nd distinct path drops the oldest entry "/a", so "/b" moves to the front.
    history.Record("/new", 9);
    ASSERT_EQ(history.Entries().size(), 21u);
    EXPECT_EQ(history.Entries().front().Path, "/b");
    EXPECT_EQ(history.Entries().back().Path, "/new");
}

TEST(PathHistoryTest, FileRoundTripSkipsEntriesWithoutMarkerAndKeepsOldTail)
{
    std::vector<uint8_t> old;
    // An entry is the text padded with spaces to kEntrySize. The "///" in the texts below marks
    // where the path ends.
    auto entry = [](const std::string& text) {
        std::string e = text;
        e.resize(PathHistory::kEntrySize, ' ');
        return e;
    };
    // The second entry has no marker, so Load skips it and three paths remain. The trailing "tail"
    // bytes are shorter than an entry and yield nothing.
    const std::string bytes = entry("/one///") + entry("no marker here") + entry("/two///") + entry("/three///") + "tail";
    old.assign(bytes.begin(), bytes.end());
    PathHistory history;
    history.Load(old);
    ASSERT_EQ(history.Entries().size(), 3u);
    // The skipped entry takes no slot, and the marker is stripped from the stored path.
    EXPECT_EQ(history.Entries()[1].Path, "/two");

    PathHistory fewer;
    fewer.Record("/x", 9);
    // 120 characters plus the marker do not fit in an entry, so Save writes only "/x".
    fewer.Record(std::string(120, 'y'), 9); // too long for an entry
    // Save starts from the old bytes and keeps their size. It overwrites only as many entries as
    // it has, here one of 100 bytes, so the old "/two" and "/three" entries and the tail survive.
    const auto saved = fewer.Save(old);
    ASSERT_EQ(saved.size(), old.size());
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 100), entry("/x///"));
    // What lies beyond the written entries stays.
    EXPECT_EQ(std::string(saved.begin() + 100, saved.end()), bytes.substr(100));
}

TEST(ListTexts, DecimalsSizesAndDates)
{
    // DecimalText keeps one decimal and drops a trailing ".0". With true it puts a space before a
    // value that is not negative: 12.06 gives " 12.1", 3 gives " 3", but -3 gives "-3".
    EXPECT_EQ(DecimalText(0.5, false), "0.5");
    EXPECT_EQ(DecimalText(12.06, true), " 12.1");
    EXPECT_EQ(DecimalText(3, true), " 3");
    EXPECT_EQ(DecimalText(0.25, false), "0.2"); // halves to even
    // SizeText writes the bytes, then the size in KB with one decimal: 700/1024 ≈ 0.68 gives 0.7,
    // 12345/1024 ≈ 12.06 gives 12.1, 524288 gives exactly 512KB, and 1572864 gives 1.5MB.
    EXPECT_EQ(SizeText(700), "700 (0.7KB)");
    EXPECT_EQ(DecimalText(0, false), "0");
    EXPECT_EQ(DecimalText(-3, true), "-3");
    EXPECT_EQ(SizeText(12345), "12345 (12.1KB)");
    EXPECT_EQ(SizeText(524288), "524288 (512KB)");
    EXPECT_EQ(SizeText(1572864), "1572864 (1.5MB)");
    EXPECT_EQ(SizeText(0), "0 (0KB)");
    // The time is local and built with mktime. tm_year counts from 1900 and tm_mon from 0, and
    // tm_isdst -1 lets mktime decide on daylight saving time. The expected text has two spaces
    // between date and time.
    std::tm t{};
    t.tm_year = 103;
    t.tm_mon = 5;
    t.tm_mday = 6;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_isdst = -1;
    EXPECT_EQ(DateText(std::mktime(&t)), "2003-06-06  09:05:00");
}

// Builds a SummaryRow with only a byte count and a tick set.
static SummaryRow Row(uint64_t bytes, bool ticked)
{
    SummaryRow r;
    r.Bytes = bytes;
    r.Ticked = ticked;
    return r;
}

TEST(ListSummary, TotalsTicksAndUnits)
{
    // With no rows there is no total text at all.
    EXPECT_EQ(Summarise({}).Total, "");
    // 3 × 200 KB gives 600 KB. The single ticked row gives the singular "File", and the selection
    // text starts with a space.
    const auto three = Summarise({Row(200 * 1024, false), Row(200 * 1024, true), Row(200 * 1024, false)});
    EXPECT_EQ(three.Total, "Total 3 Files (600 KB)");
    EXPECT_EQ(three.Ticked, std::string(" 1 File Selected (200 KB)"));
    // 2 × 1.5 MB gives 3 MB, so the units switch to MB here.
    const auto big = Summarise({Row(1572864, true), Row(1572864, true)});
    EXPECT_EQ(big.Total, "Total 2 Files (3 MB)");
    EXPECT_EQ(big.Ticked, std::string(" 2 Files Selected (3 MB)"));
    EXPECT_EQ(big.TickedCount, 2);
    // 10 bytes shows as 0 KB. With nothing ticked, the Ticked text is empty.
    const auto none = Summarise({Row(10, false)});
    EXPECT_EQ(none.Total, "Total 1 File (0 KB)");
    EXPECT_EQ(none.Ticked, std::string()); // a stale count is cleared
    EXPECT_EQ(EmptyListText(ListFilter::AllFiles), "No file found in current folder.");
    EXPECT_EQ(EmptyListText(ListFilter::AllGraphics), "No image file found in current folder.");
}

TEST(ListFilterTest, ExtensionsAfterFirstOrLastDot)
{
    FormatTables tables;
    // BMP is enabled (-1), while PCX and the two-part "B.BMP" are disabled (0).
    for (auto [ext, enabled] : {std::pair{"BMP", int16_t(-1)}, {"PCX", int16_t(0)}, {"B.BMP", int16_t(0)}}) {
        ImportFormat f;
        f.Extension = ext;
        f.Enabled = enabled;
        tables.Import.push_back(f);
    }
    // The count is kept equal to the vector's size.
    tables.ImportFormatCount = int32_t(tables.Import.size());
    const FileFilter all(ListFilter::AllFiles, tables);
    const FileFilter graphics(ListFilter::AllGraphics, tables);
    const FileFilter import(ListFilter::ImportOnly, tables);
    EXPECT_TRUE(all.Accepts("README"));
    // AllGraphics matches the extension after the last dot or after the first dot, ignoring case.
    // It ignores Enabled, so the disabled PCX still passes.
    for (const char* name : {"a.bmp", "b.BMP", "c.b.bmp", "holiday.2024.bmp", "x.pcx"})
        EXPECT_TRUE(graphics.Accepts(name)) << name;
    // "bmp" has no dot. In "a.bmp.txt" neither "bmp.txt" nor "txt" is in the table.
    for (const char* name : {"README", "a.txt", "bmp", "a.bmp.txt"})
        EXPECT_FALSE(graphics.Accepts(name)) << name;
    // ImportOnly needs Enabled, so "x.pcx" with flag 0 is refused.
    EXPECT_TRUE(import.Accepts("a.bmp"));
    EXPECT_FALSE(import.Accepts("x.pcx"));
}

TEST(ListSort, EveryColumnWithNameAsTieBreak)
{
    FileRow nine{"/f/b9", "b9", "PNG image", 9, 200};
    FileRow ten{"/f/a10", "a10", "JPEG image", 10, 100};
    FileRow img2{"/f/img2", "img2", "PNG image", 10, 100};
    EXPECT_TRUE(RowLess(nine, ten, FileColumn::Size)); // by bytes, not by text
    EXPECT_TRUE(RowLess(ten, nine, FileColumn::Date));
    EXPECT_TRUE(RowLess(ten, nine, FileColumn::Type));
    EXPECT_TRUE(RowLess(ten, nine, FileColumn::Name));
    EXPECT_TRUE(RowLess(ten, nine, FileColumn::Index));
    // ten and img2 have the same fourth and fifth fields, so the name decides: "a10" < "img2".
    EXPECT_TRUE(RowLess(ten, img2, FileColumn::Size)); // same size: by name
    // The order is strict: a row is never less than itself.
    EXPECT_FALSE(RowLess(img2, img2, FileColumn::Name));
    // Digit runs compare by value and letters ignore case, so 2 comes before 10.
    EXPECT_TRUE(NaturalLess("img2", "IMG10"));
}

TEST(ListSort, ExifColumnsByTextWithRowsWithoutLast)
{
    // Only path and name are set, so "none" has empty Taken and Camera texts.
    FileRow early{"/f/z", "z"}, late{"/f/a", "a"}, none{"/f/m", "m"};
    early.Taken = "2019-01-02 03:04:05", late.Taken = "2024-05-06 07:08:09";
    early.Camera = "Nikon D70", late.Camera = "Canon EOS 5D";
    EXPECT_TRUE(RowLess(early, late, FileColumn::Taken));
    // A row with an empty text sorts after every row that has one, in both EXIF columns.
    EXPECT_TRUE(RowLess(late, none, FileColumn::Taken));
    EXPECT_FALSE(RowLess(none, early, FileColumn::Taken));
    // Camera compares plain text, so the text starting with "C" comes before the one starting with
    // "N".
    EXPECT_TRUE(RowLess(late, early, FileColumn::Camera));
    EXPECT_TRUE(RowLess(early, none, FileColumn::Camera));
}

// Date taken and camera from the EXIF of real files: JPEG (APP1), PNG
// (eXIf); a file without EXIF has neither.
TEST(ListExif, DateTakenAndCameraOfRealFiles)
{
    TempDir dir;
    // Builds an ASCII TIFF field of type 2. The count includes the closing NUL, which is also
    // copied.
    auto field = [](uint16_t tag, const std::string& text) {
        return vt::TTiffField{tag, 2, uint32_t(text.size() + 1), std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1)};
    };
    struct Case {
        const char* file;
        int32_t format;
        std::string make, model, expectedTaken, expectedCamera;
    };
    // The camera summary is the model alone when the model already begins with the make, and
    // otherwise make, a space and model. The bmp case gets no EXIF block and expects both texts
    // empty.
    const Case cases[] = {
        {"a.jpg", vt::ftJpeg, "Canon", "Canon EOS 5D", "2024-05-06 07:08:09", "Canon EOS 5D"},
        {"b.png", vt::ftPng, "Cam", "X1", "2024-05-06 07:08:09", "Cam X1"},
        {"c.bmp", vt::ftBmp, "", "", "", ""},
    };
    for (const Case& c : cases) {
        vt::TImageBitmap picture;
        picture.Allocate(4, 4, vt::TPixelFormat::Rgb24);
        vt::TImageIO io;
        io.SetAttachedBitmap(&picture);
        if (!c.make.empty()) {
            vt::TExifDirectories dirs;
            dirs.Main = {field(271, c.make), field(272, c.model)};
            // The date is stored with colons; ReadExifSummary reports its date part with dashes.
            dirs.Exif = {field(36867, "2024:05:06 07:08:09")};
            io.Params.ExifRaw = vt::BuildExifBlock(dirs);
        }
        io.SaveFormatFile(c.format, dir / c.file);
        // Stops this case if writing the file failed, since the reads below would then mean
        // nothing.
        ASSERT_FALSE(io.Aborting) << c.file;
        std::string taken, camera;
        ReadExifSummary(dir / c.file, taken, camera);
        EXPECT_EQ(taken, c.expectedTaken) << c.file;
        EXPECT_EQ(camera, c.expectedCamera) << c.file;
    }
}

TEST(CommandStateRules, FollowRowsTicksImageAndClipboard)
{
    CommandInputs empty;
    // Default inputs list no rows, so every command is off.
    const CommandStates start = DecideCommandStates(empty);
    EXPECT_FALSE(start.FileMenu);
    EXPECT_FALSE(start.ImageCommands);
    EXPECT_FALSE(start.ConvertCurrent || start.ConvertSelected || start.ConvertAll);

    // Three rows, none ticked, and all three flags false.
    CommandInputs listed{3, 0, false, false, false};
    auto s = DecideCommandStates(listed);
    EXPECT_TRUE(s.FileMenu && s.SelectAll && s.SlideShow && s.ConvertAll);
    EXPECT_FALSE(s.CancelSelection || s.RemoveRows || s.DeleteFiles || s.ConvertSelected);

    // Every row ticked and every flag true.
    CommandInputs allTicked{3, 3, true, true, true};
    s = DecideCommandStates(allTicked);
    EXPECT_FALSE(s.SelectAll);
    EXPECT_FALSE(s.SlideShow);
    EXPECT_TRUE(s.CancelSelection && s.DeleteFiles && s.ConvertSelected && s.PasteFromClipboard && s.ImageCommands);

    // A pasted image: only the current image can be converted.
    CommandInputs pasted{3, 2, true, false, true};
    // Two of three rows ticked with the middle flag false. That flag alone turns off the selected
    // and all conversions.
    s = DecideCommandStates(pasted);
    EXPECT_TRUE(s.ConvertCurrent);
    EXPECT_FALSE(s.ConvertSelected || s.ConvertAll);

    // A file that could not be read enables no image command.
    CommandInputs broken{3, 0, false, false, false};
    s = DecideCommandStates(broken);
    EXPECT_FALSE(s.ImageCommands || s.ConvertCurrent || s.CopyToClipboard || s.CopyWholeImport);
}

TEST(Links, OnlyWebAndMailAddressesAreOpened)
{
    struct Case {
        const char* text;
        const char* kind;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"WWW.Example.COM/Download/File.zip", "WEB", "http://www.example.com/Download/File.zip"},
        {"HTTPS://Example.com/A?b=C", "web", "https://example.com/A?b=C"},
        {"http://example.com", "WEB", "http://example.com"},
        {"support@example.com", "MAIL", "mailto:support@example.com"},
        {"MAILTO:support@example.com", "mail", "mailto:support@example.com"},
        {"file:///etc/passwd", "WEB", nullptr},
        {"javascript:alert(1)", "WEB", nullptr},
        {"ftp://example.com/x", "WEB", nullptr},
        {"/usr/bin/xterm", "WEB", nullptr},
        {"http://", "WEB", nullptr},
        {"a b.com", "WEB", nullptr},
        {"no-at-sign", "MAIL", nullptr},
        {"http://example.com", "RUN", nullptr},
        {"", "WEB", nullptr},
    };
    for (const Case& c : cases) {
        const auto target = LinkTarget(c.text, c.kind);
        if (c.expected)
            EXPECT_EQ(target, std::string(c.expected)) << c.text;
        else
            EXPECT_FALSE(target) << c.text << " gave " << target.value_or("");
    }
}

TEST(Panes, TreeWidthThirdsAndLimits)
{
    // The two widths always add up to the window width: 280 + 1120 = 1400 and 190 + 610 = 800.
    EXPECT_EQ(ColumnWidths(1400), (std::array<int, 2>{280, 1120}));
    EXPECT_EQ(ColumnWidths(800), (std::array<int, 2>{190, 610}));
    // On a wide window the tree stops growing at TreeWidthMax.
    EXPECT_EQ(ColumnWidths(3840)[0], PaneLimits::TreeWidthMax);
    // A narrow window keeps the right column at its limit, the tree at its own.
    EXPECT_EQ(ColumnWidths(100)[1], 100 - ColumnWidths(100)[0]);
    EXPECT_GE(ColumnWidths(100)[1], PaneLimits::RightMin);
    EXPECT_EQ(ColumnWidths(12)[0], PaneLimits::TreeMin);
    // 3 × 240 + 40 = 760. The second argument is kept whole in slot 2, and the other three panes
    // share the rest equally.
    const auto h = ColumnHeights(760, 40);
    EXPECT_EQ(h, (std::array<int, 4>{240, 240, 40, 240}));
    // 60 leaves too little room, so each pane drops to its own minimum instead of below it.
    const auto tiny = ColumnHeights(60, 40);
    EXPECT_EQ(tiny[0], PaneLimits::ListMin);
    EXPECT_EQ(tiny[1], PaneLimits::ImportMin);
    EXPECT_EQ(tiny[3], PaneLimits::ExportMin);
}
