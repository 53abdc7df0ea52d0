/*
 * Tests for the settings file: the fixed byte layout of block 1 and the slide block, round trips
 * of both, writes that keep every other byte, setting aside files that cannot be read, the folder
 * list of block 3, folder fields and the tagged output-options block. Each test works on a file in
 * a TempDir and checks raw bytes at fixed offsets with At16 and At32, which read little-endian
 * values.
 */
#include "converter/shell/settings.h"
#include "converter/shell/shellstate.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vt::converter;
using vt::test::ReadFile;
using vt::test::TempDir;
using vt::test::WriteFile;

namespace {

// Low byte first; the cast restores the sign, so bytes FF FF read as -1.
int16_t At16(const std::vector<uint8_t>& b, size_t at) { return int16_t(uint16_t(b[at] | (b[at + 1] << 8))); }
// Little-endian 32-bit read: bytes D0 07 00 00 give 0x07D0 = 2000.
int32_t At32(const std::vector<uint8_t>& b, size_t at)
{
    return int32_t(uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24));
}

} // namespace

TEST(SettingsFile, NewFileHasBothBlocksAtTheirOffsets)
{
    TempDir dir;
    SettingsFile file(dir / "vt50.cfg");
    // The first argument, 96, shows up both as the number of ImportEnabled entries set to -1 and
    // as the value at 1749, and 20 shows up at 1753.
    const SettingsRecord defaults = DefaultSettings(96, 20, "/home/u/pics");
    ASSERT_TRUE(file.WriteNew(defaults, SlideRecord{}));
    const auto b = ReadFile(dir / "vt50.cfg");
    // 2808 bytes: block 1 fills 0 to 2798, and the 9-byte slide block starts at 2799.
    ASSERT_EQ(b.size(), 2808u);
    EXPECT_EQ(At16(b, 0), 0);             // ListAllFiles
    EXPECT_EQ(At16(b, 2), -1);            // ImportEnabled[1]
    // ImportEnabled entries are 2 bytes each from offset 2; with the 1-based numbering of the
    // comments, entry n sits at 2 + 2(n-1).
    EXPECT_EQ(At16(b, 2 + 2 * 95), -1);   // ImportEnabled[96]
    EXPECT_EQ(At16(b, 2 + 2 * 96), 0);    // beyond the count
    EXPECT_EQ(b[1102], 1);                // ConvertScope
    EXPECT_EQ(At16(b, 1103), 0);          // BMP
    EXPECT_EQ(At16(b, 1105), -1);         // GIF
    EXPECT_EQ(At16(b, 1107), -1);         // JPG
    EXPECT_EQ(At16(b, 1109), 0);
    // The folder fields are 200 bytes each, the output folder from 1323 and the input folder from
    // 1523. Each holds the path, the "///" marker, then space padding.
    const std::string out(b.begin() + 1323, b.begin() + 1523);
    EXPECT_EQ(out, "/home/u/pics///" + std::string(200 - 15, ' '));
    EXPECT_EQ(std::string(b.begin() + 1523, b.begin() + 1538), "/home/u/pics///");
    EXPECT_EQ(b[1723], 0);                // OverwriteMode
    EXPECT_EQ(At32(b, 1749), 96);
    EXPECT_EQ(At32(b, 1753), 20);
    EXPECT_EQ(At16(b, 1757), -1);         // UseLastFolder
    // A new file has zeros everywhere from 1759 up to the slide block.
    for (size_t i = 1759; i < 2799; ++i)
        ASSERT_EQ(b[i], 0) << i;
    const std::vector<uint8_t> slide(b.begin() + 2799, b.end());
    // The slide block's 0xD0 0x07 is 2000 in little-endian order.
    EXPECT_EQ(slide, (std::vector<uint8_t>{1, 0, 0, 1, 0xD0, 0x07, 0, 0, 0}));
}

TEST(SettingsFile, EveryFieldRoundTrips)
{
    // Every field gets a value that is not its default, so a field lost in encoding or decoding
    // makes the records differ.
    SettingsRecord r;
    r.ListAllFiles = -1;
    r.ImportEnabled[549] = -1;
    r.ConvertScope = 2;
    r.ExportChecked[109] = -1;
    r.OutputFolder = *MakeFolderField("/out");
    r.InputFolder = *MakeFolderField("/in");
    r.OverwriteMode = 2;
    r.ListImportOnly = -1;
    r.UseDefaultEffect = 1;
    r.HasDefaultEffect = -1;
    r.DefaultEffectCode = 1054;
    r.DefaultEffectParam1 = -7;
    r.DefaultEffectParam2 = 300;
    r.DefaultEffectParam3 = 12;
    r.DefaultEffectTransparent = 1;
    r.DefaultEffectAllColors = 1;
    r.ResizeByPixel = -1;
    r.ResizeWidth = 640;
    r.ResizeHeight = 480;
    r.ImportFormatCount = 5;
    r.ExportFormatCount = 3;
    r.UseLastFolder = 0;
    const auto bytes = EncodeSettings(r);
    EXPECT_EQ(DecodeSettings(bytes.data()), r);
    // DefaultEffectCode is stored as a 16-bit value at offset 1729.
    EXPECT_EQ(At16(std::vector<uint8_t>(bytes.begin(), bytes.end()), 1729), 1054);
    SlideRecord s{0, 1, 1, 0, 5000, 2};
    const auto sb = EncodeSlide(s);
    EXPECT_EQ(DecodeSlide(sb.data()), s);
}

TEST(SettingsFile, WritingBlockOneKeepsEveryOtherByte)
{
    TempDir dir;
    const std::string path = dir / "vt50.cfg";
    // A file of another writer: bytes in the gap, a slide block, a folder
    // list and something beyond it.
    std::vector<uint8_t> original(3700);
    // The i*7+3 pattern gives every byte a value tied to its place, so any shifted or changed byte
    // is caught. A valid block 1 is then copied over the start so Load accepts the file.
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = uint8_t(i * 7 + 3);
    const auto plausible = EncodeSettings(DefaultSettings(3, 2, "/x"));
    std::copy(plausible.begin(), plausible.end(), original.begin());
    WriteFile(path, original);

    SettingsFile file(path);
    SettingsRecord r;
    SlideRecord s;
    // A file longer than 2808 bytes still loads.
    ASSERT_EQ(file.Load(r, s), SettingsFile::LoadResult::Loaded);
    r.ConvertScope = 0;
    // Only the first kSettingsRecordSize bytes are rewritten; the size and everything after them
    // must match the original.
    ASSERT_TRUE(file.WriteSettings(r));
    const auto after = ReadFile(path);
    ASSERT_EQ(after.size(), original.size());
    EXPECT_EQ(after[1102], 0);
    EXPECT_TRUE(std::equal(after.begin() + kSettingsRecordSize, after.end(), original.begin() + kSettingsRecordSize));
}

TEST(SettingsFile, UnreadableFilesAreKeptAsideNotOverwritten)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The file is full size, but ConvertScope 9 makes it unreadable too.
    std::vector<uint8_t> otherVersion(2808, 0);
    otherVersion[1102] = 9; // no such scope
    const std::vector<Case> cases{{"short", std::vector<uint8_t>(1000, 0)}, {"other version", otherVersion}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "vt50.cfg";
        WriteFile(path, c.bytes);
        SettingsFile file(path);
        SettingsRecord r;
        SlideRecord s;
        // In both cases the file is gone from its path and its bytes are unchanged at
        // KeptAsidePath().
        EXPECT_EQ(file.Load(r, s), SettingsFile::LoadResult::KeptAside) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        EXPECT_EQ(ReadFile(file.KeptAsidePath()), c.bytes) << c.what;
    }
}

TEST(SettingsFile, MissingOrEmptyFileIsNew)
{
    TempDir dir;
    SettingsRecord r;
    SlideRecord s;
    // An absent file and a zero-length file both count as Missing.
    EXPECT_EQ(SettingsFile(dir / "none.cfg").Load(r, s), SettingsFile::LoadResult::Missing);
    WriteFile(dir / "empty.cfg", std::string());
    EXPECT_EQ(SettingsFile(dir / "empty.cfg").Load(r, s), SettingsFile::LoadResult::Missing);
}

TEST(SettingsFile, FolderListOfBlockThree)
{
    // The buffer holds a count at 2999 (with byte 3000 cleared) and 200-byte entries from 3200. At
    // 3600 bytes it has room for exactly two entries.
    std::vector<uint8_t> file(3000 + 200 * 2 + 200, ' ');
    file[2999] = 2;
    file[3000] = 0;
    // The two backslashes end the text, and the rest of the entry up to byte 198 is ignored. Bytes
    // 198 and 199 hold the image index, 5.
    const std::string first = "/media/usb\\\\rest";
    std::copy(first.begin(), first.end(), file.begin() + 3200);
    file[3200 + 198] = 5;
    file[3200 + 199] = 0;
    const std::string second = "no end marker";
    std::copy(second.begin(), second.end(), file.begin() + 3400);
    const auto list = DecodeFolderList(file);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Text, "/media/usb");
    EXPECT_EQ(list[0].ImageIndex, 5);
    // An entry without the end marker gives empty text but still counts.
    EXPECT_EQ(list[1].Text, "");
    // A count beyond the file's end stops at the last whole entry.
    file[2999] = 100;
    EXPECT_EQ(DecodeFolderList(file).size(), 2u);
}

TEST(SettingsFile, FolderFieldsNeedTheirMarker)
{
    FolderField field;
    field.fill(' ');
    // A field of spaces lacks the "///" marker and has no value. An empty path, by contrast, is
    // the marker alone.
    EXPECT_FALSE(FolderFieldValue(field).has_value());
    EXPECT_EQ(FolderFieldValue(*MakeFolderField("")), "");
    // 198 + 3 marker bytes exceed the 200-byte field, while 197 + 3 fit exactly.
    EXPECT_FALSE(MakeFolderField(std::string(198, 'a')).has_value());
    EXPECT_EQ(FolderFieldValue(*MakeFolderField(std::string(197, 'a'))), std::string(197, 'a'));
}

// Blocks 4 and 5 hold the output options both the window and --batch use:
// read as the defaults until written, written without touching any other byte,
// clamped when the file says something impossible.
TEST(SettingsFile, OutputOptionsBlock)
{
    TempDir dir;
    const std::string path = dir / "vt50.cfg";
    SettingsFile file(path);
    // ReadOutputOptions returns the defaults both when the file is missing and when the block
    // lacks its tag.
    EXPECT_EQ(file.ReadOutputOptions(), OutputOptionsRecord{}); // no file
    ASSERT_TRUE(file.WriteNew(DefaultSettings(3, 2, "/x"), SlideRecord{}));
    EXPECT_EQ(file.ReadOutputOptions(), OutputOptionsRecord{}); // no tag
    const auto before = ReadFile(path);

    const OutputOptionsRecord chosen{93, true, false, true};
    ASSERT_TRUE(file.WriteOutputOptions(chosen));
    EXPECT_EQ(file.ReadOutputOptions(), chosen);
    auto after = ReadFile(path);
    ASSERT_EQ(after.size(), before.size());
    // Every byte outside the range from kOutputOptionsOffset to the end of the resize naming block
    // must match the earlier read.
    for (size_t i = 0; i < after.size(); ++i)
        if (i < size_t(kOutputOptionsOffset) || i >= size_t(kResizeNamingOffset + kResizeNamingSize)) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    EXPECT_EQ(std::string(after.begin() + kOutputOptionsOffset, after.begin() + kOutputOptionsOffset + 4), "VTO1");
    EXPECT_EQ(after[kOutputOptionsOffset + 4], 93);

    // Read values are clamped to 1–100, so 0 reads as 1 and 250 as 100.
    after[kOutputOptionsOffset + 4] = 0; // quality 0 does not exist
    WriteFile(path, after);
    EXPECT_EQ(file.ReadOutputOptions().JpegQuality, 1);
    after[kOutputOptionsOffset + 4] = 250;
    WriteFile(path, after);
    EXPECT_EQ(file.ReadOutputOptions().JpegQuality, 100);

    // Block 1 written later keeps block 4.
    SettingsRecord r;
    SlideRecord s;
    // Reloading and rewriting block 1 must leave the output options as they were written.
    ASSERT_EQ(file.Load(r, s), SettingsFile::LoadResult::Loaded);
    ASSERT_TRUE(file.WriteSettings(r));
    EXPECT_TRUE(file.ReadOutputOptions().NoTransparentColour);
}
