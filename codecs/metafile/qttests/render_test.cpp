// Rendering of WMF and EMF files with the offscreen platform.
#include "imageio/imageio.h"
#include "metafile/metafile.h"
#include "runtool.h"
#include "testutil.h"

#include <QImage>
#include <QtTest>

#include <algorithm>
#include <filesystem>

using namespace vt;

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

struct Render {
    TImageBitmap bitmap;
    TImageParams params;
    bool aborting = false;
    std::string error;
};

Render RenderBytes(const std::vector<uint8_t>& data, int32_t w = -1, int32_t h = -1, TRGB bg = MakeRGB(255, 255, 255))
{
    Render r;
    TMemoryStream s(data.data(), data.size());
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    LoadMetafileStream(s, w, h, bg, r.bitmap, r.params, p);
    return r;
}

// A WMF with a placeable header (|inch| units per inch) and records; with
// |inch| 0 a plain WMF without that header.
std::vector<uint8_t> Wmf(int16_t w, int16_t h, uint16_t inch, const std::vector<std::vector<uint16_t>>& records)
{
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    if (inch)
        u16(0xCDD7), u16(0x9AC6), u16(0), u16(0), u16(0), u16(uint16_t(w)), u16(uint16_t(h)), u16(inch), u16(0), u16(0), u16(0);
    // Header: file size and largest record in words (libwmf checks them).
    uint32_t words = 9 + 3, largest = 3;
    for (const auto& r : records)
        words += uint32_t(r.size()), largest = std::max(largest, uint32_t(r.size()));
    u16(1), u16(9), u16(0x0300), u16(words & 0xFFFF), u16(words >> 16), u16(8), u16(largest & 0xFFFF), u16(largest >> 16), u16(0);
    for (const auto& r : records)
        for (uint16_t v : r)
            u16(v);
    u16(3), u16(0), u16(0);
    return b;
}

std::vector<uint8_t> Bytes(const TMemoryStream& s) { return std::vector<uint8_t>(s.data(), s.data() + s.size()); }

} // namespace

class RenderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetScreenDpi(96); }

    void writtenFilesRenderBackPixelExact()
    {
        TImageBitmap src = Pattern(30, 20);
        for (const bool enhanced : {false, true}) {
            TMemoryStream out;
            QVERIFY(enhanced ? WriteEmf(out, src) : WriteWmf(out, src));
            Render r = RenderBytes(Bytes(out));
            QVERIFY2(!r.aborting, r.error.c_str());
            QCOMPARE(r.params.FileType, enhanced ? int(ftEmf) : int(ftWmf));
            // The raster is one pixel smaller each way than the picture.
            QCOMPARE(r.bitmap.Width(), 29);
            QCOMPARE(r.bitmap.Height(), 19);
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 29; ++x)
                    QVERIFY(r.bitmap.PixelRGB(x, y) == src.PixelRGB(x, y));
        }
    }

    void sizingRule_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("outW");
        QTest::addColumn<int>("outH");
        QTest::newRow("natural, capped") << -1 << -1 << 2799 << 499;
        QTest::newRow("width given") << 560 << -1 << 559 << 99;
        QTest::newRow("height given") << -1 << 50 << 279 << 49;
        QTest::newRow("both given") << 40 << 30 << 39 << 29;
        QTest::newRow("both absurd") << 100000 << 100000 << 2799 << 2799;
    }
    void sizingRule()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, outW);
        QFETCH(int, outH);
        // 5600 x 1000 units at 96 units per inch: 5600 x 1000 pixels.
        Render r = RenderBytes(Wmf(5600, 1000, 96, {}), w, h);
        QVERIFY2(!r.aborting, r.error.c_str());
        QCOMPARE(r.bitmap.Width(), outW);
        QCOMPARE(r.bitmap.Height(), outH);
    }

    void zeroSizeAborts()
    {
        Render r = RenderBytes(Wmf(0, 100, 96, {}));
        QVERIFY(r.aborting);
    }

    void shapesAndText()
    {
        Render r = RenderBytes(Wmf(100, 100, 96, ShapeRecords(true)), 101, 101);
        QVERIFY2(!r.aborting, r.error.c_str());
        QVERIFY(r.bitmap.PixelRGB(30, 30) == MakeRGB(255, 0, 0));
        QVERIFY(r.bitmap.PixelRGB(5, 5) == MakeRGB(255, 255, 255));
        QVERIFY(r.bitmap.PixelRGB(77, 77) == MakeRGB(255, 255, 255)); // inside the unfilled ellipse
        const TRGB edge = r.bitmap.PixelRGB(61, 77);
        QVERIFY(edge.b > 128 && edge.r < 128);
        int dark = 0;
        for (int y = 80; y < 100; ++y)
            for (int x = 5; x < 60; ++x)
                dark += r.bitmap.PixelRGB(x, y).r < 128;
        QVERIFY(dark > 10); // the text was drawn
    }

private:
    // Window 100 x 100; red solid brush, null pen; rectangle (10,10)-(50,50);
    // blue pen ellipse; text.
    static std::vector<std::vector<uint16_t>> ShapeRecords(bool text)
    {
        std::vector<std::vector<uint16_t>> records = {
            {5, 0, 0x020B, 0, 0},
            {5, 0, 0x020C, 100, 100},
            // White corner pixels: libwmf sizes its picture by what is drawn.
            {7, 0, 0x041F, 0xFFFF, 0x00FF, 0, 0},
            {7, 0, 0x041F, 0xFFFF, 0x00FF, 99, 99},
            {7, 0, 0x02FC, 0, 0x00FF, 0x0000, 0},      // brush 0: solid red
            {8, 0, 0x02FA, 5, 0, 0, 0, 0},             // pen 1: null
            {4, 0, 0x012D, 0},
            {4, 0, 0x012D, 1},
            {7, 0, 0x041B, 50, 50, 10, 10},            // RECTANGLE b, r, t, l
            {8, 0, 0x02FA, 0, 3, 0, 0, 0x00FF},        // pen 2: blue, 3 wide (COLORREF 0x00FF0000)
            {4, 0, 0x012D, 2},
            {7, 0, 0x02FC, 1, 0, 0, 0},                // brush 3: null
            {4, 0, 0x012D, 3},
            {7, 0, 0x0418, 95, 95, 60, 60},            // ELLIPSE
            {4, 0, 0x0102, 1},                         // transparent text background
        };
        if (text)
            records.push_back({9, 0, 0x0521, 4, 'X' | 'X' << 8, 'X' | 'X' << 8, 80, 5}); // TEXTOUT "XXXX" at (5, 80)
        return records;
    }

    // libwmf needs a font map even for pictures without text; the system
    // has no Type 1 fonts, so the standard names map to DejaVu.
    static int WmfToPng(const test::TempDir& dir, const std::string& stem)
    {
        std::string map = "<?xml version=\"1.0\"?><fontmap>";
        for (const char* name : {"Times-Roman", "Helvetica", "Courier", "Symbol"})
            map += std::string("<font format=\"type1\" name=\"") + name + "\" fullname=\"" + name + "\" familyname=\"" +
                   name + "\" weight=\"Regular\" version=\"1\" glyphs=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"/>";
        map += "</fontmap>";
        test::WriteFile(dir / "fontmap.xml", map);
        return test::RunTool({"wmf2gd", "--wmf-xtra-fonts", "--wmf-xtra-fontmap=" + (dir / "fontmap.xml"), "-t", "png",
                              "-o", dir / (stem + ".png"), dir / (stem + ".wmf")});
    }

private slots:

    void independentEmfWriter()
    {
        // Frame 100 x 60 mm at 96 dpi: 378 x 227 (rounded); the reference device has
        // 3.2 pixels a millimetre, so device pixels scale by 377 / 320.
        Render r = RenderBytes(test::ReadFile(test::DataDir() / "libemf_shapes.emf"));
        QVERIFY2(!r.aborting, r.error.c_str());
        QCOMPARE(r.bitmap.Width(), 377);
        QCOMPARE(r.bitmap.Height(), 226);
        QVERIFY(r.bitmap.PixelRGB(80, 70) == MakeRGB(255, 0, 0));   // rectangle
        QVERIFY(r.bitmap.PixelRGB(265, 82) == MakeRGB(0, 160, 0));  // ellipse
        QVERIFY(r.bitmap.PixelRGB(165, 212) == MakeRGB(0, 0, 0));   // triangle
        QVERIFY(r.bitmap.PixelRGB(340, 20) == MakeRGB(255, 255, 255));
        const TRGB edge = r.bitmap.PixelRGB(24, 70);                // blue outline
        QVERIFY(edge.b > 150 && edge.r < 100);
    }

    void pathsFilledAsOneShape()
    {
        // A circle of Bezier segments spread over several records, two
        // stars filled with the alternate and the winding rule, and an arch
        // drawn by one record of moves, Bezier points and lines.
        Render r = RenderBytes(test::ReadFile(test::DataDir() / "paths.emf"), 401, 101);
        QVERIFY2(!r.aborting, r.error.c_str());
        const TRGB red = MakeRGB(255, 0, 0), white = MakeRGB(255, 255, 255);
        struct Probe {
            int x, y;
            TRGB colour;
        };
        const Probe probes[] = {
            {50, 50, red}, {50, 25, red}, {30, 40, red}, {70, 40, red}, {50, 75, red}, // circle, inside
            {150, 50, white}, {150, 15, red},                                          // star, alternate
            {250, 50, red}, {250, 15, red},                                            // star, winding
            {350, 50, red}, {320, 80, red}, {350, 85, white}, {350, 20, white},         // arch
            {5, 5, white}, {200, 50, white},
        };
        for (const Probe& p : probes)
            QVERIFY2(r.bitmap.PixelRGB(p.x, p.y) == p.colour, QByteArray::number(p.x) + "," + QByteArray::number(p.y));
        // The outline is stroked over the fill, and only along the curve.
        for (const QPoint p : {QPoint(50, 10), QPoint(90, 50), QPoint(10, 50), QPoint(50, 90)}) {
            const TRGB c = r.bitmap.PixelRGB(p.x(), p.y());
            QVERIFY2(c.b > 200 && c.r < 60, QByteArray::number(p.x()) + "," + QByteArray::number(p.y()));
        }
        // A filled path has no outline.
        const TRGB tip = r.bitmap.PixelRGB(150, 7);
        QVERIFY(tip.b < 60);
    }

    void drawingPastTheWindow_data()
    {
        QTest::addColumn<int>("inch");
        QTest::addColumn<QList<int>>("records"); // flattened, each record its words
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("red");
        QTest::addColumn<QPoint>("white");
        // Window records: SETWINDOWORG y x, SETWINDOWEXT y x, SAVEDC,
        // OFFSETWINDOWORG y x, RESTOREDC -1; rectangles b r t l.
        const QList<int> window100 = {5, 0, 0x020B, 0, 0, 5, 0, 0x020C, 100, 100};
        QTest::newRow("drawing past the window")
            << 0 << window100 + QList<int>{7, 0, 0x041B, 190, 190, 10, 10} << QSize(189, 189) << QPoint(180, 180)
            << QPoint(5, 5);
        QTest::newRow("window origin, drawing on both sides")
            << 0 << QList<int>{5, 0, 0x020B, -50, -50, 5, 0, 0x020C, 100, 100, 7, 0, 0x041B, 140, 140, -40, -40}
            << QSize(189, 189) << QPoint(180, 180) << QPoint(2, 2);
        QTest::newRow("drawing inside a larger window")
            << 0 << QList<int>{5, 0, 0x020C, 400, 400, 7, 0, 0x041B, 190, 190, 10, 10} << QSize(399, 399)
            << QPoint(180, 180) << QPoint(300, 300);
        QTest::newRow("window moved for a part, then restored")
            << 0
            << window100 + QList<int>{3, 0, 0x001E, 5, 0, 0x020F, 0, -100, 7, 0, 0x041B, 90, 90, 10, 10,
                                      4, 0, 0x0127, 0xFFFF, 7, 0, 0x041B, 20, 20, 10, 10}
            << QSize(189, 99) << QPoint(150, 50) << QPoint(50, 50);
        QTest::newRow("window origin, no extent")
            << 0 << QList<int>{5, 0, 0x020B, -50, -50, 7, 0, 0x041B, 0, 0, -40, -40, 7, 0, 0x041B, 40, 40, 20, 20}
            << QSize(79, 79) << QPoint(10, 10) << QPoint(60, 20);
        // The placeable header's box is the picture, as other readers keep it.
        QTest::newRow("placeable box smaller than the drawing")
            << 96 << window100 + QList<int>{7, 0, 0x041B, 190, 190, 10, 10} << QSize(99, 99) << QPoint(50, 50)
            << QPoint(5, 5);
        // A placeable file that moves the window origin off the box's corner
        // while drawing from that corner: the whole drawing shows, as
        // ImageMagick and libwmf show it (not shifted and cut off).
        QTest::newRow("placeable, window origin moved")
            << 96
            << QList<int>{5, 0, 0x020B, -50, -50, 5, 0, 0x020C, 100, 100, 7, 0, 0x041B, 100, 40, 0, 0,
                          7, 0, 0x041B, 100, 100, 0, 60}
            << QSize(99, 99) << QPoint(5, 5) << QPoint(49, 50);
    }
    void drawingPastTheWindow()
    {
        QFETCH(int, inch);
        QFETCH(QList<int>, records);
        QFETCH(QSize, size);
        QFETCH(QPoint, red);
        QFETCH(QPoint, white);
        // A red solid brush and the stock null pen come first.
        std::vector<std::vector<uint16_t>> recs = {{7, 0, 0x02FC, 0, 0x00FF, 0, 0}, {4, 0, 0x012D, 0},
                                                   {8, 0, 0x02FA, 5, 0, 0, 0, 0}, {4, 0, 0x012D, 1}};
        for (qsizetype i = 0; i < records.size();) {
            const qsizetype n = records[i];
            recs.emplace_back(records.begin() + i, records.begin() + i + n);
            i += n;
        }
        Render r = RenderBytes(Wmf(100, 100, uint16_t(inch), recs));
        QVERIFY2(!r.aborting, r.error.c_str());
        QCOMPARE(QSize(r.bitmap.Width(), r.bitmap.Height()), size);
        QVERIFY(r.bitmap.PixelRGB(red.x(), red.y()) == MakeRGB(255, 0, 0));
        QVERIFY(r.bitmap.PixelRGB(white.x(), white.y()) == MakeRGB(255, 255, 255));
    }

    void corpusFilesRender()
    {
        const auto corpus = test::CorpusDir();
        if (corpus.empty())
            QSKIP("the conformance corpus (VT_CORPUS) is not there");
        int drawn = 0, files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(corpus / "emf")) {
            if (e.path().extension() != ".emf")
                continue;
            const bool corrupted = e.path().parent_path().filename() == "corrupted";
            // A fixed size keeps the run short.
            Render r = RenderBytes(test::ReadFile(e.path()), 301, -1);
            if (corrupted || r.aborting)
                continue;
            ++files;
            int marked = 0;
            for (int y = 0; y < r.bitmap.Height(); y += 3)
                for (int x = 0; x < r.bitmap.Width(); x += 3)
                    marked += !(r.bitmap.PixelRGB(x, y) == MakeRGB(255, 255, 255));
            drawn += marked > 0;
        }
        QVERIFY(files > 50);
        QVERIFY(drawn > files * 8 / 10);
    }

    void libwmfReadsTheWrittenWmf()
    {
        if (!test::HaveTool("wmf2gd"))
            QSKIP("wmf2gd is not installed");
        test::TempDir dir;
        // Blocks of 8 x 6 pixels, compared at their centres: libwmf resamples
        // the bitmap and smears edges by a pixel.
        TImageBitmap src = Pattern(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                uint8_t* p = src.ScanLine(y) + x * 3;
                p[0] = uint8_t(x / 8 * 60), p[1] = uint8_t(y / 6 * 50), p[2] = uint8_t(255 - x / 8 * 40);
            }
        TMemoryStream out;
        QVERIFY(WriteWmf(out, src, 72));
        test::WriteFile(dir / "a.wmf", Bytes(out));
        QCOMPARE(WmfToPng(dir, "a"), 0);
        QImage img(QString::fromStdString(dir / "a.png"));
        QVERIFY(!img.isNull());
        QCOMPARE(img.width(), 40);
        QCOMPARE(img.height(), 30);
        for (const QPoint p : {QPoint(4, 3), QPoint(20, 15), QPoint(36, 27), QPoint(12, 21)}) {
            const TRGB c = src.PixelRGB(p.x(), p.y());
            const QColor q = img.pixelColor(p);
            QVERIFY(std::abs(q.red() - c.r) <= 2 && std::abs(q.green() - c.g) <= 2 && std::abs(q.blue() - c.b) <= 2);
        }
    }

    void shapesMatchLibwmf()
    {
        if (!test::HaveTool("wmf2gd"))
            QSKIP("wmf2gd is not installed");
        test::TempDir dir;
        // 72 units per inch: libwmf draws 100 x 100 pixels.
        test::WriteFile(dir / "s.wmf", Wmf(100, 100, 72, ShapeRecords(false)));
        QCOMPARE(WmfToPng(dir, "s"), 0);
        QImage ref(QString::fromStdString(dir / "s.png"));
        QCOMPARE(ref.width(), 100);
        Render r = RenderBytes(Wmf(100, 100, 72, ShapeRecords(false)), 101, 101);
        QVERIFY(!r.aborting);
        for (const QPoint p : {QPoint(30, 30), QPoint(5, 5), QPoint(77, 77), QPoint(15, 45), QPoint(90, 20)}) {
            const TRGB c = r.bitmap.PixelRGB(p.x(), p.y());
            QCOMPARE(QColor(c.r, c.g, c.b), ref.pixelColor(p));
        }
    }

    void throughImageIO()
    {
        InstallMetafileCodec();
        test::TempDir dir;
        TMemoryStream out;
        QVERIFY(WriteEmf(out, Pattern(20, 10)));
        test::WriteFile(dir / "p.emf", Bytes(out));
        TImageIO io;
        io.LoadImage(dir / "p.emf");
        QVERIFY2(!io.Aborting, io.ErrorText.c_str());
        QCOMPARE(io.Params.FileType, int(ftEmf));
        QCOMPARE(io.Bitmap()->Width(), 19);
        io.LoadMetafile(dir / "p.emf", 0, 100);
        QVERIFY(!io.Aborting);
        // Without a view the paper is white: a rectangle in the middle
        // leaves the corners alone.
        test::WriteFile(dir / "r.wmf", Wmf(100, 100, 96, {{7, 0, 0x041B, 60, 60, 40, 40}}));
        io.LoadImage(dir / "r.wmf");
        QVERIFY2(!io.Aborting, io.ErrorText.c_str());
        QVERIFY(io.Bitmap()->PixelRGB(2, 2) == MakeRGB(255, 255, 255));
    }
};

QTEST_MAIN(RenderTest)
#include "render_test.moc"
