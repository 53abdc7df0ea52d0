/*
 * Checks the format tables end to end. EncodeFormatData packs records into fixed-size bytes and
 * DecodeFormatData reads them back. BuildFormatTables turns the records into import and export
 * lists, which the lookup and name-splitting functions then query. Record builds small records for
 * these tests. ShippedTable reads the table source named by VT_FORMATS_TABLE, which
 * ParseFormatTable must accept and whose first ten exports must be the fixed ones.
 */
#include "converter/conversion/formattables.h"
#include "imageio/formats.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <iterator>

using namespace vt::converter;
using vt::test::TempDir;
using vt::test::WriteFile;
using vt::FormatRow;
using vt::FormatRowForExtension;
using vt::FormatRows;
using vt::RowExtensions;

namespace {

// Builds a record that is not read natively (ReaderKind 1). |exportable| sets ExportFlagB to -1,
// the true value in these records, and the remark of 100 spaces shows as empty text.
FormatRecord Record(const std::string& ext, bool exportable, const std::string& component = "X")
{
    FormatRecord r;
    r.ImportExtension = ext;
    r.ReaderKind = 1;
    r.ExportFlagB = exportable ? -1 : 0;
    r.ComponentFormatName = component;
    r.FormatName = FixedField("Name of " + ext, 50, "//");
    r.Remark = std::string(100, ' ');
    return r;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ShippedTable()
{
    std::ifstream in(VT_FORMATS_TABLE, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FormatData, RecordLayout)
{
    FormatData data;
    FormatRecord r;
    r.ImportExtension = "PNG/";
    r.ReaderKind = -1;
    r.ExportFlagA = -1;
    r.ExportFlagB = 0;
    r.ComponentFormatName = "PNG/";
    r.FormatName = "Portable Network Graphics//";
    r.Remark = "Remark//";
    data.Records = {r};
    data.ImportCount = 1;
    data.ExportCount = 1;
    // The bytes are a 200-byte header with the import count at 0 and the export count at 4, then
    // one 200-byte record. In the record, the extension is at 200–205 padded with spaces,
    // ReaderKind is at 206, -1 flags are stored as 0xFF bytes, the component name is at 212–217,
    // the format name starts at 218 and the remark at 268.
    const auto b = EncodeFormatData(data);
    ASSERT_EQ(b.size(), 400u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(std::string(b.begin() + 200, b.begin() + 206), "PNG/  ");
    EXPECT_EQ(b[206], 0xFF);
    EXPECT_EQ(b[207], 0xFF);
    EXPECT_EQ(b[208], 0xFF);
    EXPECT_EQ(b[210], 0);
    EXPECT_EQ(std::string(b.begin() + 212, b.begin() + 218), "PNG/  ");
    EXPECT_EQ(std::string(b.begin() + 218, b.begin() + 245), "Portable Network Graphics//");
    EXPECT_EQ(std::string(b.begin() + 268, b.begin() + 276), "Remark//");

    // Decoding keeps the -1 flag, and ShownText drops the trailing "//" marker and the padding, so
    // a field of spaces alone shows as empty text.
    const FormatData back = DecodeFormatData(b);
    ASSERT_EQ(back.Records.size(), 1u);
    EXPECT_EQ(back.Records[0].ExportFlagA, -1);
    EXPECT_EQ(ShownText(back.Records[0].FormatName), "Portable Network Graphics");
    EXPECT_EQ(ShownText(back.Records[0].Remark), "Remark");
    EXPECT_EQ(ShownText(std::string(100, ' ')), "");
}

TEST(FormatData, MissingOrShortFileGivesEmptyTables)
{
    TempDir dir;
    EXPECT_EQ(ReadFormatData(dir / "none.dat").ImportCount, 0);
    FormatData data;
    data.Records = {Record("BMP/", true), Record("GIF/", true)};
    data.ImportCount = 2;
    data.ExportCount = 2;
    auto bytes = EncodeFormatData(data);
    // The last record's unread tail may be missing...
    bytes.resize(400 + 168);
    // The second record starts at 400 and its remark ends 168 bytes in (368 minus 200), so only
    // the unused bytes after the remark may be cut.
    EXPECT_EQ(DecodeFormatData(bytes).ImportCount, 2);
    // ...but not more.
    bytes.resize(400 + 167);
    // One byte short, the decoded data yields no import entries at all rather than a partial
    // table.
    const FormatTables tables = BuildFormatTables(DecodeFormatData(bytes));
    EXPECT_EQ(tables.ImportFormatCount, 0);
    EXPECT_TRUE(tables.Import.empty());
}

TEST(FormatTables, BuiltFromRecords)
{
    FormatData data;
    data.Records = {Record("JPEG/x", false), Record("abcdef", true, "pcx/zz"), Record("tga/", true, "TGA/"),
                    Record("PCX/", false)};
    data.Records[0].ReaderKind = -1;
    data.ImportCount = 4;
    data.ExportCount = 2;
    // Extensions are cut at the '/' and upper-cased: "JPEG/x" gives "JPEG" and "tga/" gives "TGA".
    // The two records built exportable become the two exports, with 1-based SourceIndex values and
    // the component name cut the same way ("pcx/zz" gives "PCX"). New imports start enabled (-1)
    // and new exports start unchecked.
    const FormatTables t = BuildFormatTables(data);
    ASSERT_EQ(t.Import.size(), 4u);
    EXPECT_EQ(t.Import[0].Extension, "JPEG");
    EXPECT_EQ(t.Import[0].ReaderKind, -1);
    EXPECT_EQ(t.Import[1].Extension, "abcdef"); // six letters: taken as they are
    EXPECT_EQ(t.Import[2].Extension, "TGA");
    EXPECT_EQ(t.Import[0].Enabled, -1);
    ASSERT_EQ(t.Export.size(), 2u);
    EXPECT_EQ(t.Export[0].Extension, "abcdef");
    EXPECT_EQ(t.Export[0].SourceIndex, 2);
    EXPECT_EQ(t.Export[0].ComponentFormat, "PCX");
    EXPECT_EQ(t.Export[0].Checked, 0);
    EXPECT_EQ(t.Export[1].SourceIndex, 3);
    EXPECT_EQ(t.ExportFormatCount, 2);

    // A header that claims more exports than the records give is cut down.
    data.ExportCount = 40;
    // The export count becomes the smaller of the header's 40 and the two exports actually built.
    EXPECT_EQ(BuildFormatTables(data).ExportFormatCount, 2);
}

TEST(FormatTables, IsImportEnabledTakesTheFirstMatch)
{
    FormatData data;
    // ImportCount 2 keeps the third JPG record out of the table, so disabling entry 0 leaves no
    // enabled JPG. Matching ignores case, and FindImportEntry returns a 1-based number (2 for
    // PNG).
    data.Records = {Record("JPG/", false), Record("PNG/", false), Record("JPG/", false)};
    data.ImportCount = 2; // the third record is out of use
    FormatTables t = BuildFormatTables(data);
    t.Import[0].Enabled = 0;
    EXPECT_FALSE(IsImportEnabled(t, "jpg"));
    EXPECT_TRUE(IsImportEnabled(t, "Png"));
    EXPECT_FALSE(IsImportEnabled(t, "gif"));
    EXPECT_EQ(FindImportEntry(t, "png"), 2);
}

// A picture's name splits at the first dot unless only its last dot names
// a format: "holiday.2024.jpg" is a JPEG named "holiday.2024".
TEST(FormatTables, SplitPictureNameFallsBackToTheLastDot)
{
    FormatData data;
    data.Records = {Record("JPG/", false), Record("B.JPG/", false)};
    data.ImportCount = 2;
    const FormatTables t = BuildFormatTables(data);
    struct Case {
        const char* path;
        const char* base;
        const char* ext;
    };
    const Case cases[] = {
        {"/p/holiday.2024.jpg", "holiday.2024", "jpg"},
        {"/p/a.b.jpg", "a", "b.jpg"}, // the first dot's text is a format: it stands
        {"/p/photo.jpg", "photo", "jpg"},
        {"/p/notes.2024.txt", "notes", "2024.txt"}, // neither is: as SplitFileName
        {"/p/README", "", ""},
    };
    for (const Case& c : cases) {
        const SplitName s = SplitPictureName(t, c.path);
        EXPECT_EQ(s.Folder, "/p/") << c.path;
        EXPECT_EQ(s.BaseName, c.base) << c.path;
        EXPECT_EQ(s.Extension, c.ext) << c.path;
    }
}

TEST(FormatTables, SplitFileName)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* base;
        const char* ext;
    };
    // A trailing slash stays on the folder, and a bare drive prefix such as "C:" gets one added. A
    // name without a dot gives an empty base and extension, not the whole name as base. Dots
    // inside folder names are never used for the split.
    const Case cases[] = {
        {"/pics/Photo.JPG", "/pics/", "Photo", "JPG"},
        {"/pics/a.b.jpg", "/pics/", "a", "b.jpg"},
        {"/pics/README", "/pics/", "", ""},
        {"/photo.png", "/", "photo", "png"},
        {"C:photo.gif", "C:/", "photo", "gif"},
        {"photo.gif", "", "photo", "gif"},
        {"/pics/.hidden", "/pics/", "", "hidden"},
        {"/pics/dir.d/file", "/pics/dir.d/", "", ""},
    };
    for (const Case& c : cases) {
        const SplitName s = SplitFileName(c.path);
        EXPECT_EQ(s.Folder, c.folder) << c.path;
        EXPECT_EQ(s.BaseName, c.base) << c.path;
        EXPECT_EQ(s.Extension, c.ext) << c.path;
    }
}

TEST(FormatTables, FallbackTables)
{
    EXPECT_EQ(FallbackImportExtensions().size(), 25u);
    EXPECT_EQ(FallbackExportExtensions().size(), 10u);
    EXPECT_TRUE(InFallbackImport("PSD"));
    EXPECT_TRUE(InFallbackImport("tiff"));
    EXPECT_FALSE(InFallbackImport("webp"));
    EXPECT_TRUE(InFallbackExport("WBMP"));
    EXPECT_FALSE(InFallbackExport("JPEG"));
}

TEST(FormatTableSource, ShippedTableKeepsTheFixedExports)
{
    FormatData data;
    std::string error;
    ASSERT_TRUE(ParseFormatTable(ShippedTable(), data, error)) << error;
    // Encoding and decoding before building tests the parsed table against the fixed record layout
    // as well.
    const FormatTables t = BuildFormatTables(DecodeFormatData(EncodeFormatData(data)));
    ASSERT_GE(t.ExportFormatCount, 10);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(t.Export[i].Extension, FixedExportExtensions()[i]);
        // SourceIndex is 1-based, hence the -1; each of the ten fixed exports must come from a
        // natively read record.
        EXPECT_EQ(t.Import[size_t(t.Export[i].SourceIndex - 1)].ReaderKind, -1);
    }
    // Later exports are the extended library's, or a codec's that writes the
    // format natively (WEBP, HEIC, AVIF, JXL).
    std::vector<std::string> codecExports;
    for (size_t i = 10; i < t.Export.size(); ++i) {
        // A later export counts as native exactly when its source record has ReaderKind -1, and
        // that must match a nonzero CodecFormat.
        const bool native = t.Import[size_t(t.Export[i].SourceIndex - 1)].ReaderKind == -1;
        EXPECT_EQ(native, t.Export[i].CodecFormat != 0) << t.Export[i].Extension;
        if (native)
            codecExports.push_back(t.Export[i].Extension);
    }
    EXPECT_EQ(codecExports, (std::vector<std::string>{"WEBP", "HEIC", "AVIF", "JXL"}));
    // Rows of one extension read natively come first, so files open natively.
    EXPECT_EQ(t.Import[size_t(FindImportEntry(t, "JPEG") - 1)].ReaderKind, -1);
    EXPECT_EQ(t.Import[size_t(FindImportEntry(t, "PCX") - 1)].ReaderKind, -1);
}

// Natively read records are the codec rows of the same extension: the
// record's extension and its component format name find the same readable
// row (WBMP, which the converter reads itself, finds none), and a file of
// any extension the codecs list opens natively.
TEST(FormatTableSource, NativeRecordsAgreeWithTheCodecRows)
{
    FormatData data;
    std::string error;
    ASSERT_TRUE(ParseFormatTable(ShippedTable(), data, error)) << error;
    for (const FormatRecord& r : data.Records) {
        if (r.ReaderKind != -1)
            continue;
        // ImportExtensionOf reduces a stored field to its extension, so the record's extension and
        // its component name are looked up in the codec rows alike.
        const std::string ext = ImportExtensionOf(r.ImportExtension);
        SCOPED_TRACE(ext);
        const FormatRow* row = FormatRowForExtension(ext);
        EXPECT_EQ(row, FormatRowForExtension(ImportExtensionOf(r.ComponentFormatName)));
        if (row) {
            EXPECT_TRUE(row->read || row->rendered);
        } else {
            EXPECT_EQ(ext, "WBMP");
        }
    }
    FormatTables t = BuildFormatTables(DecodeFormatData(EncodeFormatData(data)));
    // This is the reverse direction: any extension a codec row lists, if the table has an entry
    // for it, must resolve to a native entry.
    for (const FormatRow& row : FormatRows())
        for (const std::string& ext : RowExtensions(row)) {
            const int n = FindImportEntry(t, ext);
            // Only the table's own names: ".pnm" files go to the extended
            // library, which also writes them.
            const bool listed =
                (";" + std::string(row.extensions) + ";").find(";" + ToUpperAscii(ext) + ";") != std::string::npos;
            // The semicolons around both the row's list and the upper-cased extension make this a
            // whole-item match, so a shorter name cannot match inside a longer one.
            if (n > 0 && listed) {
                EXPECT_EQ(t.ImportEntry(n)->ReaderKind, -1) << ext;
            }
        }
}

TEST(FormatTableSource, RefusesBrokenTables)
{
    // These are two valid six-field rows starting with the required BMP row, but too few rows in
    // all.
    const std::string head = "BMP\tnative\tyes\tBMP\tn\tr\nGIF\tnative\tyes\tGIF\tn\tr\n";
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"PNG\tnative\tyes\tPNG\tn\tr\n", "must be BMP"},
        {"BMP\tnative\tyes\tBMP\tn\n", "six tab-separated"},
        {"TOOLONG\tnative\tno\tX\tn\tr\n", "extension"},
        {ShippedTable() + "WBMP\tnative\tyes\tWBMP\tn\tr\n", "a codec writes"},
        {"BMP\tsome\tyes\tBMP\tn\tr\n", "reader"},
        {head, "fewer than ten"},
    };
    for (const Case& c : cases) {
        FormatData data;
        std::string error;
        // Each text must be refused with an error containing the phrase in |why|, so a case
        // refused for another reason still fails.
        EXPECT_FALSE(ParseFormatTable(c.text, data, error)) << c.why;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(FormatTableSource, ExtendedFormatsAreThoseTheLibraryHandlesHere)
{
    // When convert is missing or fails, execute returns nonzero and the test is skipped rather
    // than failed. Otherwise the check script runs on the shipped table with a one-minute limit,
    // and on a nonzero exit its output is printed.
    if (QProcess::execute("convert", {"-version"}) != 0)
        GTEST_SKIP() << "the extended-format library's tools are not installed";
    QProcess check;
    check.start("sh", {VT_FORMATS_CHECK, VT_FORMATS_TABLE});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}
