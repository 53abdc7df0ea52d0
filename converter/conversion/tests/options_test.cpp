/*
 * Tests the options dialog's logic without a window. Rows for the import and export lists are
 * built from FormatTables, then sorted and ticked, with each tick written back to the tables.
 * OptionsModel decides scope, tab, captions and capture sizes when it is opened. Tables supplies
 * five records, two of them JPEG, so that shared ticks can be seen.
 */
#include "converter/conversion/options.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vt::converter;

namespace {

// There are five import entries, with ExportFlagA 0 on both JPEG records and an export count of 3.
// This yields three export rows, the first for BMP.
FormatTables Tables()
{
    FormatData data;
    for (const char* ext : {"BMP/", "GIF/", "JPEG/", "JPEG/", "PCX/"}) {
        FormatRecord r;
        r.ImportExtension = ext;
        r.ExportFlagA = std::string(ext) == "JPEG/" ? 0 : -1;
        r.ComponentFormatName = "X/";
        const std::string name(ext, std::string(ext).find('/'));
        r.FormatName = FixedField("Format " + name, 50, "//");
        r.Remark = FixedField("A remark", 100, "//");
        data.Records.push_back(r);
    }
    data.ImportCount = 5;
    data.ExportCount = 3;
    return BuildFormatTables(data);
}

} // namespace

TEST(OptionsLists, RowsKeysAndCells)
{
    FormatTables t = Tables();
    t.Export[1].Checked = -1;
    const auto exportRows = BuildExportRows(t);
    ASSERT_EQ(exportRows.size(), 3u);
    // A key joins the extension and the entry number with "##". Cells hold the zero-padded number
    // and space-led text.
    EXPECT_EQ(exportRows[0].Key, "BMP##1");
    EXPECT_EQ(exportRows[0].Cells, (std::vector<std::string>{"001", "  BMP", "   Format BMP"}));
    EXPECT_TRUE(exportRows[1].Ticked);
    const auto importRows = BuildImportRows(t);
    ASSERT_EQ(importRows.size(), 5u);
    EXPECT_EQ(importRows[2].Cells, (std::vector<std::string>{"003", " JPEG", " Format JPEG", "", " A remark"}));
    EXPECT_EQ(importRows[4].Cells[3], "Yes ");
    EXPECT_EQ(ExportHeaders()[1], "  Extension");
    EXPECT_EQ(ImportHeaders()[4], " Remark");
    EXPECT_EQ(OptionsTabCaptions()[1], "List    ");
}

TEST(OptionsLists, SameExtensionRowsShareTheirTick)
{
    FormatTables t = Tables();
    auto rows = BuildImportRows(t);
    SortRows(rows, 1, false); // sorted rows still find their entries
    size_t jpeg = 0;
    while (rows[jpeg].Number != 4)
        ++jpeg;
    // Unticking one JPEG row disables both JPEG entries and unticks every row keyed "JPEG##",
    // while other extensions stay ticked.
    TickImportRow(rows, t, jpeg, false);
    EXPECT_EQ(t.Import[2].Enabled, 0);
    EXPECT_EQ(t.Import[3].Enabled, 0);
    EXPECT_EQ(t.Import[0].Enabled, -1);
    for (const auto& r : rows)
        EXPECT_EQ(r.Ticked, r.Key.rfind("JPEG##", 0) != 0) << r.Key;
    SetAllImportRows(rows, t, true);
    EXPECT_EQ(t.Import[3].Enabled, -1);

    auto exportRows = BuildExportRows(t);
    SortRows(exportRows, 0, false);
    // After sorting the number column with false, row 0 is export 3, so the tick lands on
    // Export[2].
    TickExportRow(exportRows, t, 0, true); // row "003"
    EXPECT_EQ(t.Export[2].Checked, -1);
    EXPECT_EQ(t.Export[0].Checked, 0);
}

TEST(OptionsLists, LoadingCaption)
{
    EXPECT_EQ(LoadingCaption(0, 35), "Loading format data ...");
    // The dots become 'o' marks as progress grows; 20 of 35 shows two.
    EXPECT_EQ(LoadingCaption(20, 35), "Loading format data oo.");
}

TEST(OptionsModel, OpeningChoosesScopeTabAndButtons)
{
    OptionsModel m;
    SettingsRecord s;
    s.HasDefaultEffect = 0;
    s.UseDefaultEffect = 1;
    OptionsContext c;
    c.ListHasItems = true;
    c.TickedCount = 0;
    c.SelectedFile = "/pics/holiday.photo.jpg";
    // With nothing ticked the scope is 0, and the name box takes the selected file's base up to
    // its first dot. HasDefaultEffect 0 turns the default effect off even though UseDefaultEffect
    // is 1.
    m.Open(c, s);
    EXPECT_EQ(m.Scope, 0);
    EXPECT_TRUE(m.FileNameEnabled());
    EXPECT_EQ(m.FileNameBox, "holiday");
    EXPECT_EQ(m.OutputNameOverride, "holiday");
    EXPECT_FALSE(m.DefaultEffectEnabled);
    EXPECT_FALSE(m.DefaultEffectTicked);
    EXPECT_EQ(m.OkCaption(), "OK");
    EXPECT_EQ(m.Tab, OptionsTab::Convert);

    s.HasDefaultEffect = -1;
    c.TickedCount = 2;
    c.ForConversion = true;
    c.ImageLoaded = true;
    c.CaptureMode = true;
    // Two ticked files in a conversion, with a captured picture loaded, switch to scope 1, the
    // List tab, an Exit button and a visible Convert now.
    m.Open(c, s);
    EXPECT_EQ(m.Scope, 1);
    EXPECT_TRUE(m.DefaultEffectTicked);
    EXPECT_TRUE(m.ConvertNowVisible);
    EXPECT_EQ(m.OkCaption(), "Exit");
    EXPECT_EQ(m.Tab, OptionsTab::List);

    // Ticked files without a picture shown are a conversion all the same;
    // with neither there is nothing to convert now.
    c.ImageLoaded = false;
    c.CaptureMode = false;
    m.Open(c, s);
    EXPECT_TRUE(m.ConvertNowVisible);
    EXPECT_EQ(m.Scope, 1);
    c.TickedCount = 0;
    m.Open(c, s);
    EXPECT_FALSE(m.ConvertNowVisible);
}

TEST(OptionsModel, CaptureSizesAndQualityLabel)
{
    OptionsModel m;
    m.CaptureLimit = 1920;
    // Sizes are clamped to 0 through CaptureLimit, and while Square is set the height follows the
    // width.
    m.SetCaptureWidth(-5);
    EXPECT_EQ(m.CaptureWidth, 0);
    EXPECT_EQ(m.CaptureHeight, 0); // square
    m.SetCaptureHeight(5000);
    EXPECT_EQ(m.CaptureHeight, 1920);
    m.Square = false;
    // The width bar runs reversed: bar value 1820 sets a width of 1920 − 1820 = 100, and
    // BarValue(100) gives 1820 back.
    m.SetFromWidthBar(1920 - 100);
    EXPECT_EQ(m.CaptureWidth, 100);
    EXPECT_EQ(m.CaptureHeight, 1920);
    EXPECT_EQ(m.BarValue(100), 1820);
    m.JpegQuality = 75;
    EXPECT_EQ(m.QualityLabel(), "Image Quality (1-100): 75");
    m.Tab = OptionsTab::Jpeg;
    EXPECT_EQ(m.PageHeight(), 3700);
}

TEST(OptionsModel, FolderAndNameChecks)
{
    vt::test::TempDir dir;
    EXPECT_TRUE(FolderCheck(dir.path().string()));
    // A missing folder whose parent exists passes but is not created; one whose parent is missing
    // fails.
    EXPECT_TRUE(FolderCheck(dir / "creatable"));
    EXPECT_FALSE(std::filesystem::exists(dir / "creatable"));
    EXPECT_FALSE(FolderCheck(dir / "missing/parent"));
    EXPECT_FALSE(FolderCheck(""));
    EXPECT_TRUE(NameCheck(dir.path().string(), "photo"));
    EXPECT_FALSE(NameCheck(dir.path().string(), "a/b"));
    EXPECT_FALSE(NameCheck(dir.path().string(), ""));
}
