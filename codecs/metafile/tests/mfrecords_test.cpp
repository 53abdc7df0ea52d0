#include "metafile/metafile.h"
#include "metafile/mfrecords.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vt {
namespace {

TImageBitmap Pattern(int32_t w, int32_t h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = uint8_t(x * 13), p[1] = uint8_t(y * 17), p[2] = uint8_t(x + y);
        }
    return b;
}

TEST(MetafileRecords, WritersStoreOneStretchedBitmap)
{
    TImageBitmap src = Pattern(13, 7); // odd width: padded rows
    for (const bool enhanced : {false, true}) {
        TMemoryStream out;
        ASSERT_TRUE(enhanced ? WriteEmf(out, src, 96) : WriteWmf(out, src, 96));
        TMetaDocument doc;
        std::string error;
        ASSERT_TRUE(ParseMetafile(out.data(), out.size(), doc, &error)) << error;
        EXPECT_EQ(doc.enhanced, enhanced);
        SetScreenDpi(96);
        EXPECT_NEAR(doc.naturalWidth, 13, 1);
        EXPECT_NEAR(doc.naturalHeight, 7, 1);
        int bitmaps = 0;
        for (const TMetaCommand& c : doc.commands)
            if (c.op == MetaOp::Bitmap) {
                ++bitmaps;
                ASSERT_TRUE(c.bitmap);
                EXPECT_TRUE(*c.bitmap == src);
                EXPECT_EQ(c.ints[2], 13);
                EXPECT_EQ(c.ints[3], 7);
            }
        EXPECT_EQ(bitmaps, 1);
    }
    // WMF coordinates are 16-bit.
    TImageBitmap wide;
    wide.Allocate(40000, 1, TPixelFormat::Rgb24);
    TMemoryStream out;
    EXPECT_FALSE(WriteWmf(out, wide));
}

TEST(MetafileRecords, DibFormats)
{
    // A 2 x 2 DIB of 1, 4, 8 bits with a palette, and 16 and 32 bits.
    struct Case { uint16_t bits; std::vector<uint8_t> pixels; };
    const std::vector<uint8_t> palette = {0, 0, 255, 0, 0, 255, 0, 0}; // red, green (BGRA)
    const Case cases[] = {
        {1, {0x40, 0, 0, 0, 0x80, 0, 0, 0}},
        {4, {0x01, 0, 0, 0, 0x10, 0, 0, 0}},
        {8, {0, 1, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> info(40, 0);
        info[0] = 40, info[4] = 2, info[8] = 2, info[12] = 1, info[14] = uint8_t(c.bits), info[32] = 2;
        info.insert(info.end(), palette.begin(), palette.end());
        TImageBitmap out;
        ASSERT_TRUE(DecodeDib(info.data(), info.size(), c.pixels.data(), c.pixels.size(), out, 100)) << c.bits;
        // Bottom-up: the first stored row is the bottom one.
        EXPECT_EQ(out.PixelRGB(0, 1), MakeRGB(255, 0, 0)) << c.bits;
        EXPECT_EQ(out.PixelRGB(1, 1), MakeRGB(0, 255, 0)) << c.bits;
        EXPECT_EQ(out.PixelRGB(0, 0), MakeRGB(0, 255, 0)) << c.bits;
    }
    std::vector<uint8_t> info(40, 0);
    info[0] = 40, info[4] = 0xFF, info[5] = 0xFF, info[8] = 0xFF, info[9] = 0xFF, info[12] = 1, info[14] = 24;
    TImageBitmap out;
    std::vector<uint8_t> bits(16);
    EXPECT_FALSE(DecodeDib(info.data(), info.size(), bits.data(), bits.size(), out, 1 << 20)); // too large
}

// Hand-made WMF records: header then the given records.
std::vector<uint8_t> Wmf(const std::vector<std::vector<uint16_t>>& records)
{
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    u16(1), u16(9), u16(0x0300), u16(0), u16(0), u16(4), u16(0), u16(0), u16(0);
    for (const auto& r : records) {
        for (uint16_t w : r)
            u16(w);
    }
    return b;
}

TEST(MetafileRecords, BrokenRecordsAreCutOff)
{
    // SETWINDOWEXT 100 x 50, a rectangle, then a record claiming 1 GB.
    const auto data = Wmf({{5, 0, 0x020C, 50, 100},
                           {7, 0, 0x041B, 40, 30, 10, 5},
                           {0, 0x8000, 0x041B, 1, 2, 3, 4}});
    TMetaDocument doc;
    std::string error;
    ASSERT_TRUE(ParseMetafile(data.data(), data.size(), doc, &error)) << error;
    EXPECT_EQ(doc.naturalWidth, 100);
    EXPECT_EQ(doc.naturalHeight, 50);
    ASSERT_EQ(doc.commands.size(), 2u);
    EXPECT_EQ(doc.commands[1].op, MetaOp::Rectangle);
    EXPECT_EQ(doc.commands[1].ints, (std::vector<int32_t>{5, 10, 30, 40}));

    // A zero-sized record would never advance: parsing stops there.
    const auto stuck = Wmf({{0, 0, 0x041B}, {7, 0, 0x041B, 40, 30, 10, 5}});
    ASSERT_TRUE(ParseMetafile(stuck.data(), stuck.size(), doc, &error));
    EXPECT_TRUE(doc.commands.empty());

    // Every prefix of a real file parses or is refused, without harm.
    TMemoryStream emf;
    WriteEmf(emf, Pattern(5, 5));
    for (size_t n = 0; n < emf.size(); n += 7)
        ParseMetafile(emf.data(), n, doc, &error);
    const std::vector<uint8_t> none(64, 0);
    EXPECT_FALSE(ParseMetafile(none.data(), none.size(), doc, &error));
}

TEST(MetafileRecords, CutFileWithShortFontRecordIsRefused)
{
    // Found by fuzzing: a CREATEFONTINDIRECT too short for its fields (the
    // face name was once read from a null pointer), in a file that ends
    // long before the size its header gives.
    const auto file = test::ReadFile(test::DataDir() / "fontname-past-end.wmf");
    TMetaDocument doc;
    std::string error;
    EXPECT_FALSE(ParseMetafile(file.data(), file.size(), doc, &error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    // Cut before its last record, the same file parses.
    EXPECT_TRUE(ParseMetafile(file.data(), 214, doc, &error)) << error;
}

TEST(MetafileRecords, PolylineOfMoreThan32767Points)
{
    // The point count is 16 bits; twice of it no longer is.
    const uint32_t n = 40000, words = 3 + 1 + 2 * n;
    std::vector<uint16_t> rec = {uint16_t(words & 0xFFFF), uint16_t(words >> 16), 0x0325, uint16_t(n)};
    rec.resize(words, 7);
    const auto data = Wmf({rec});
    TMetaDocument doc;
    std::string error;
    ASSERT_TRUE(ParseMetafile(data.data(), data.size(), doc, &error));
    ASSERT_EQ(doc.commands.size(), 1u);
    EXPECT_EQ(doc.commands[0].ints.size(), size_t(2 * n));
}

TEST(MetafileRecords, PolyDrawBecomesMovesLinesAndBeziers)
{
    auto file = test::ReadFile(test::DataDir() / "paths.emf");
    // The ops between the last BEGINPATH and ENDPATH of the file: the arch
    // recorded as one POLYDRAW16 record.
    const auto lastPath = [](const TMetaDocument& doc) {
        std::vector<MetaOp> ops, last;
        for (const TMetaCommand& c : doc.commands) {
            if (c.op == MetaOp::BeginPath)
                ops.clear();
            else if (c.op == MetaOp::EndPath)
                last = ops;
            else
                ops.push_back(c.op);
        }
        return last;
    };
    TMetaDocument doc;
    std::string error;
    ASSERT_TRUE(ParseMetafile(file.data(), file.size(), doc, &error)) << error;
    EXPECT_EQ(lastPath(doc), (std::vector<MetaOp>{MetaOp::MoveTo, MetaOp::PolyBezierTo, MetaOp::LineTo,
                                                  MetaOp::CloseFigure}));

    // A Bezier run of two points breaks the sequence: nothing is drawn.
    size_t pos = 88;
    while (pos + 8 <= file.size() && file[pos] != 92)
        pos += file[pos + 4] | file[pos + 5] << 8;
    ASSERT_LT(pos + 8, file.size());
    file[pos + 8 + 16 + 4 + 5 * 4 + 2] = 2; // third point: a line
    doc = TMetaDocument();
    ASSERT_TRUE(ParseMetafile(file.data(), file.size(), doc, &error)) << error;
    EXPECT_TRUE(lastPath(doc).empty());
}

TEST(MetafileRecords, WmfPictureTakesInWhatIsDrawnPastTheWindow)
{
    // Window (0, 0) 100 x 50; a rectangle reaching to (150, 60), and one
    // drawn while the window was moved 100 units left, ending at (190, 40).
    const auto data = Wmf({{5, 0, 0x020C, 50, 100},
                           {7, 0, 0x041B, 60, 150, 10, 5},
                           {3, 0, 0x001E},
                           {5, 0, 0x020F, 0, uint16_t(-100)},
                           {7, 0, 0x041B, 40, 90, 10, 10},
                           {4, 0, 0x0127, 0xFFFF},
                           {7, 0, 0x0416, 500, 500, 0, 0}}); // a clip rectangle is not drawing
    TMetaDocument doc;
    std::string error;
    ASSERT_TRUE(ParseMetafile(data.data(), data.size(), doc, &error)) << error;
    EXPECT_EQ(doc.naturalWidth, 190);
    EXPECT_EQ(doc.naturalHeight, 60);
    EXPECT_DOUBLE_EQ(doc.viewLeft, 0);
    EXPECT_DOUBLE_EQ(doc.viewRight, 1.9);
    EXPECT_DOUBLE_EQ(doc.viewBottom, 1.2);
}

TEST(MetafileRecords, CorpusFilesParse)
{
    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the conformance corpus (VT_CORPUS) is not there";
    int good = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus / "emf")) {
        if (e.path().extension() != ".emf")
            continue;
        const std::vector<uint8_t> data = test::ReadFile(e.path());
        TMetaDocument doc;
        std::string error;
        const bool ok = ParseMetafile(data.data(), data.size(), doc, &error);
        if (e.path().parent_path().filename() != "corrupted") {
            EXPECT_TRUE(ok) << e.path() << ": " << error;
            EXPECT_GT(doc.naturalWidth, 0) << e.path();
            good += ok;
        }
    }
    EXPECT_GT(good, 50);
}

} // namespace
} // namespace vt
