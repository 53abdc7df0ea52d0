/*
 * Exercises the image input and output layer through its public calls. Covered are bitmap row
 * layout, the pixel limit and the bounded byte reader, and the parameter record's defaults, reset,
 * deep copy and text fields. Also covered are the format table and registration, detection by
 * content, and loads and saves by file and by stream. A TImageIO holds a Params record and a
 * bitmap, either its own or one attached from outside. Its load and save calls fill them and
 * report failure through Aborting and ErrorText. Two test formats, ids 100 and 101, go into the
 * shared format table once each behind static flags.
 */
#include "imageio/imageio.h"
#include "imageio/paramfields.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>

namespace vt {
namespace {

// Byte values wrap at 256, so x = 40 gives 280 stored as 24. Any size gives the same repeatable
// pattern, which tests compare with ==.
TImageBitmap Gradient(int32_t w, int32_t h)
{
    TImageBitmap bmp;
    bmp.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = bmp.ScanLine(y) + 3 * x;
            p[0] = uint8_t(x * 7);
            p[1] = uint8_t(y * 11);
            p[2] = uint8_t(x + y);
        }
    return bmp;
}

// ---------------------------------------------------------------------------
// Bitmap

TEST(Bitmap, RowsArePaddedAndStoredBottomUp)
{
    // Rows are padded to a multiple of 4 bytes. 1 bit rounds up to 4 bytes and 33 bits (5 bytes)
    // to 8. Gray16 width 3 (6 bytes) becomes 8, and Rgb24 width 5 (15 bytes) becomes 16.
    const struct {
        TPixelFormat format;
        int32_t width;
        size_t rowBytes;
    } cases[] = {
        {TPixelFormat::Bilevel1, 1, 4}, {TPixelFormat::Bilevel1, 33, 8}, {TPixelFormat::Palette8, 5, 8},
        {TPixelFormat::Gray8, 4, 4},    {TPixelFormat::Gray16, 3, 8},    {TPixelFormat::Rgb24, 5, 16},
    };
    for (const auto& c : cases) {
        TImageBitmap bmp;
        ASSERT_TRUE(bmp.Allocate(c.width, 3, c.format));
        EXPECT_EQ(bmp.RowBytes(), c.rowBytes) << c.width;
        // The first stored row is the last image row.
        EXPECT_EQ(bmp.ScanLine(2), bmp.Bits());
        // With 3 rows, image row 0 sits two padded rows after the start of the buffer.
        EXPECT_EQ(bmp.ScanLine(0), bmp.Bits() + 2 * c.rowBytes);
    }
    TImageBitmap none;
    // A zero size or the None format is refused and nothing is allocated.
    EXPECT_FALSE(none.Allocate(0, 3, TPixelFormat::Rgb24));
    EXPECT_FALSE(none.Allocate(3, 3, TPixelFormat::None));
}

TEST(Bitmap, GrayAndPaletteExpandToRgb)
{
    TImageBitmap bmp;
    bmp.Allocate(2, 1, TPixelFormat::Palette8);
    // Palette entry 7 is set by hand. Index 200 uses the untouched palette, which the test expects
    // to read as grey 200.
    bmp.Palette()[7] = TPaletteEntry{1, 2, 3, 0};
    bmp.ScanLine(0)[0] = 7;
    bmp.ScanLine(0)[1] = 200;
    ASSERT_TRUE(bmp.ConvertToRgb24());
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::Rgb24);
    EXPECT_EQ(bmp.PixelRGB(0, 0), (TRGB{1, 2, 3}));
    EXPECT_EQ(bmp.PixelRGB(1, 0), (TRGB{200, 200, 200}));
}

TEST(Progress, PixelLimitIsCheckedBeforeAllocation)
{
    bool aborting = false;
    std::string error;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &error;
    p.MaxPixels = 100;
    // The limit is inclusive: 10 x 10 = 100 passes. 11 x 10 = 110 fails, sets the shared aborting
    // flag and writes an error that mentions the limit.
    EXPECT_TRUE(p.AllowSize(10, 10));
    EXPECT_FALSE(aborting);
    EXPECT_FALSE(p.AllowSize(11, 10));
    EXPECT_TRUE(aborting);
    EXPECT_NE(error.find("limit"), std::string::npos);
    // The flag is cleared so the next checks start from a clean state.
    aborting = false;
    p.MaxPixels = kDefaultMaxPixels;
    // 2^40 x 2^40 would overflow a 64-bit product, so the check must refuse it rather than let it
    // wrap to a small number. A negative width is refused too.
    EXPECT_FALSE(p.AllowSize(int64_t(1) << 40, int64_t(1) << 40)); // no overflow
    EXPECT_FALSE(p.AllowSize(-1, 5));
}

TEST(ByteReader, NeverReadsPastTheEnd)
{
    const uint8_t data[] = {1, 2, 3};
    TByteReader r(data, sizeof data);
    // Reading is little-endian, so bytes 1, 2 read as 0x0201. Only one byte is left, so the second
    // U16LE fails and returns 0.
    EXPECT_EQ(r.U16LE(), 0x0201);
    EXPECT_EQ(r.U16LE(), 0);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.U8(), 0); // stays failed
    // Nothing remains after a failure, so Bytes(remaining()) is no
    // pointer to use with a length.
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.Bytes(r.remaining()), nullptr);
    // An empty memory stream reads nothing without touching its storage.
    TMemoryStream empty;
    uint8_t byte = 7;
    EXPECT_EQ(empty.Read(&byte, 1), 0u);
    EXPECT_EQ(empty.Read(nullptr, 0), 0u);
    TByteReader s(data, sizeof data);
    // A length of size_t(-1) must give null rather than a pointer that wrapped past the end, and
    // skipping 4 of 3 bytes fails.
    EXPECT_EQ(s.Bytes(size_t(-1)), nullptr);
    EXPECT_FALSE(s.Skip(4));
}

// ---------------------------------------------------------------------------
// Parameter record

TEST(Params, Defaults)
{
    // A fresh record describes an 8-bit, three-sample picture with each format's default options.
    TImageParams p;
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.FileType, 0);
    EXPECT_EQ(p.TiffCompression, 0);
    EXPECT_EQ(p.TiffPhotometric, 2);
    EXPECT_EQ(p.JpegQuality, 50);
    EXPECT_EQ(p.JpegColorSpace, 2);
    EXPECT_EQ(p.JpegScale, 1);
    EXPECT_EQ(p.GifVersion, "GIF89a");
    EXPECT_EQ(p.PcxVersion, 5);
    EXPECT_TRUE(p.PcxCompression);
    EXPECT_EQ(p.BmpVersion, 1);
    EXPECT_EQ(p.IcoBackground, MakeRGB(255, 255, 255));
    EXPECT_EQ(p.PngCompression, 5);
    EXPECT_TRUE(p.TgaCompressed);
    EXPECT_DOUBLE_EQ(p.TgaGamma, 2.2);
    EXPECT_DOUBLE_EQ(p.J2000Rate, 1.0);
    EXPECT_GT(p.TgaDate, 40000.0); // a date of this century
    EXPECT_TRUE(p.FileName.empty());
    EXPECT_FALSE(p.ExifTags.ExifHasExif);
}

TEST(Params, OwnerGivesSizeAndResolution)
{
    // The view supplies the bitmap and a fixed 150 dpi for SetDefaultParams to pick up.
    struct View : TImageIOTarget {
        TImageBitmap bmp;
        TImageBitmap& TargetBitmap() override { return bmp; }
        int32_t TargetDpi() const override { return 150; }
    } view;
    view.bmp.Allocate(30, 20, TPixelFormat::Rgb24);
    TImageIO io;
    io.SetAttachedImageView(&view);
    // SetDefaultParams takes Width, Height and DpiX from the attached view's bitmap and
    // resolution, and Owner points back at the TImageIO.
    io.Params.SetDefaultParams();
    EXPECT_EQ(io.Params.Width, 30);
    EXPECT_EQ(io.Params.Height, 20);
    EXPECT_EQ(io.Params.DpiX, 150);
    EXPECT_EQ(io.Params.Owner, &io);
}

TEST(Params, ResetInfoKeepsOptions)
{
    TImageParams p;
    p.TiffCompression = 5;
    p.JpegQuality = 90;
    p.IptcInfo.push_back({2, 5, "title"});
    p.JpegMarkers.push_back({0xE1, {1, 2}});
    p.GifComments = {"g"};
    p.PxmComments = {"p"};
    p.TgaAuthor = "me";
    p.TiffPageName = "page";
    p.ExifTags.ExifHasExif = true;
    p.ExifTags.ExifMake = "cam";
    // ResetInfo clears what a file supplied (IPTC entries, raw markers, comments, author, page
    // name, EXIF tags) but keeps options such as compression and quality.
    p.ResetInfo();
    EXPECT_EQ(p.TiffCompression, 5);
    EXPECT_EQ(p.JpegQuality, 90);
    EXPECT_TRUE(p.IptcInfo.empty());
    EXPECT_TRUE(p.JpegMarkers.empty());
    EXPECT_TRUE(p.GifComments.empty());
    EXPECT_TRUE(p.PxmComments.empty());
    EXPECT_TRUE(p.TgaAuthor.empty());
    EXPECT_TRUE(p.TiffPageName.empty());
    EXPECT_FALSE(p.ExifTags.ExifHasExif);
    EXPECT_TRUE(p.ExifTags.ExifMake.empty());
}

TEST(Params, AssignCopiesDeeplyAndKeepsOwner)
{
    TImageIO a, b;
    a.Params.ColorMap = {MakeRGB(1, 2, 3)};
    a.Params.ColorMapCount = 1;
    a.Params.JpegQuality = 77;
    a.Params.PxmComments = {"x"};
    a.Params.ExifTags.ExifThumbnail = std::make_unique<TImageBitmap>(Gradient(4, 4));
    // Assign copies a's values, including a new thumbnail object, but b keeps itself as Owner.
    b.Params.Assign(a.Params);
    EXPECT_EQ(b.Params.Owner, &b);
    EXPECT_EQ(b.Params.JpegQuality, 77);
    ASSERT_TRUE(b.Params.ExifTags.ExifThumbnail);
    EXPECT_NE(b.Params.ExifTags.ExifThumbnail.get(), a.Params.ExifTags.ExifThumbnail.get());
    // Changing b afterwards must leave a untouched, which shows that vectors and the thumbnail are
    // not shared.
    b.Params.ColorMap[0].r = 99;
    b.Params.ExifTags.ExifThumbnail.reset();
    b.Params.PxmComments.clear();
    EXPECT_EQ(a.Params.ColorMap[0].r, 1);
    EXPECT_TRUE(a.Params.ExifTags.ExifThumbnail);
    EXPECT_EQ(a.Params.PxmComments.size(), 1u);
}

TEST(ParamFields, SetAndDescribe)
{
    TImageParams p;
    std::string error;
    EXPECT_TRUE(SetParamField(p, "JpegQuality", "80", &error));
    // Colours are given as RRGGBB hex, so FF8000 becomes red 255, green 128, blue 0. List fields
    // split on |.
    EXPECT_TRUE(SetParamField(p, "PngBackground", "FF8000", &error));
    EXPECT_TRUE(SetParamField(p, "PxmComments", "a|b", &error));
    EXPECT_EQ(p.JpegQuality, 80);
    EXPECT_EQ(p.PngBackground, MakeRGB(255, 128, 0));
    EXPECT_EQ(p.PxmComments, (std::vector<std::string>{"a", "b"}));
    // 101 is past the quality range and 8x has trailing text, so both fail. An unknown name puts
    // that name into the error.
    EXPECT_FALSE(SetParamField(p, "JpegQuality", "101", &error));
    EXPECT_FALSE(SetParamField(p, "JpegQuality", "8x", &error));
    EXPECT_FALSE(SetParamField(p, "NoSuchField", "1", &error));
    EXPECT_NE(error.find("NoSuchField"), std::string::npos);
    bool sawQuality = false;
    // DescribeParams yields name and text value pairs. If JpegQuality appeared twice, the last
    // pair seen would decide.
    for (const auto& [k, v] : DescribeParams(p))
        if (k == "JpegQuality")
            sawQuality = v == "80";
    EXPECT_TRUE(sawQuality);
}

// ---------------------------------------------------------------------------
// Format table

TEST(Formats, BuiltInTable)
{
    ASSERT_NE(GetFileFormatInfo(ftTga), nullptr);
    EXPECT_EQ(GetFileFormatInfo(ftTga)->FullName, "Targa Bitmap");
    // TIFF has five extensions and index 2 is FAX. An index past the end gives an empty string.
    EXPECT_EQ(GetExtensionCount(ftTiff), 5);
    EXPECT_EQ(GetExtension(ftTiff, 2), "FAX");
    EXPECT_EQ(GetExtension(ftTiff, 9), "");
    EXPECT_EQ(FindFormatByExtension("jpe")->FileType, ftJpeg);
    // Extension lookup ignores case, so Pgm finds PNM.
    EXPECT_EQ(FindFormatByExtension("Pgm")->FileType, ftPnm);
    EXPECT_EQ(FindFormatByExtension("xyz"), nullptr);
    // Icons, cursors and metafiles are read-only.
    EXPECT_EQ(GetFileFormatInfo(ftIco)->WriteFunction, nullptr);
    EXPECT_EQ(GetFileFormatInfo(ftEmf)->WriteFunction, nullptr);
    EXPECT_NE(GetFileFormatInfo(ftPnm)->WriteFunction, nullptr);
    // Id 0 names no format.
    EXPECT_EQ(GetFileFormatInfo(0), nullptr);
}

// Every name of a writable built-in format saves that format and loads it
// back by name and by content; the open dialog offers every readable one.
TEST(Formats, EveryNameOfABuiltInFormatReachesItsCodec)
{
    test::TempDir dir;
    const std::string filter = OpenDialogFilter();
    // For each table row, lookup by id returns that same row. The format info must agree on
    // extensions and on writability, and readable or rendered formats must appear in the
    // open-dialog filter.
    for (const FormatRow& row : FormatRows()) {
        ASSERT_EQ(FindFormatRow(row.id), &row);
        ASSERT_NE(GetFileFormatInfo(row.id), nullptr);
        EXPECT_EQ(GetFileFormatInfo(row.id)->Extensions, row.extensions);
        // GIF is left out of the writability check. Its save below is also skipped when LZW
        // compression is off.
        if (row.id != ftGif) {
            EXPECT_EQ(GetFileFormatInfo(row.id)->WriteFunction != nullptr, row.write != nullptr) << row.fullName;
        }
        if (row.read || row.rendered) {
            // Filter entries are separated by ;; and each starts with the full name, a space and
            // an opening bracket.
            EXPECT_NE(filter.find(std::string(";;") + row.fullName + " ("), std::string::npos) << row.fullName;
        }
        for (const std::string& ext : RowExtensions(row)) {
            SCOPED_TRACE(ext);
            // Lookup by extension takes the leading dot.
            const FormatRow* named = FormatRowForExtension("." + ext);
            ASSERT_NE(named, nullptr);
            EXPECT_EQ(named->id, row.id);
            if (!row.write || (row.id == ftGif && !DefGifLzwCompress))
                continue;
            const std::string path = dir / ("a." + ext);
            TImageIO io;
            *io.Bitmap() = Gradient(6, 4);
            io.SaveImage(path);
            ASSERT_FALSE(io.Aborting) << io.ErrorText;
            TImageIO back;
            back.LoadImage(path);
            ASSERT_FALSE(back.Aborting) << back.ErrorText;
            EXPECT_EQ(back.Params.FileType, row.id);
            EXPECT_EQ(back.Bitmap()->Width(), 6);
            EXPECT_EQ(back.FindFileFormat(path, true), row.id);
        }
    }
    EXPECT_EQ(FormatRowForExtension("xyz"), nullptr);
    EXPECT_EQ(FormatRowForExtension(""), nullptr);
    // The table keeps its own Targa list; ".win" is read and written too.
    EXPECT_EQ(GetExtensionCount(ftTga), 6);
    EXPECT_EQ(FindFormatByExtension("win"), nullptr);
    // rfind(text, 0) == 0 checks that the filter begins with the All graphics entry, with these
    // patterns in this order.
    EXPECT_EQ(filter.rfind("All graphics (*.tif *.tiff *.gif *.jpg *.jpeg *.jpe *.pcx *.bmp *.dib *.rle *.ico *.cur "
                           "*.png *.wmf *.emf *.tga",
                           0),
              0u);
}

// A registered format: 4 bytes "RAW1", width, height (bytes), then RGB.
void ReadRaw(TStream& s, TImageBitmap& bmp, TImageParams& params, bool preview, ProgressRecord& progress)
{
    // The header is 6 bytes: the RAW1 tag, then width and height as one byte each, so this format
    // holds at most 255 by 255.
    uint8_t h[6];
    if (!s.ReadExact(h, 6) || std::memcmp(h, "RAW1", 4) != 0) {
        progress.Fail("not raw");
        return;
    }
    params.Width = h[4];
    params.Height = h[5];
    // A preview load stops after the size and does not allocate the bitmap.
    if (preview)
        return;
    bmp.Allocate(h[4], h[5], TPixelFormat::Rgb24);
    for (int y = 0; y < h[5]; ++y)
        s.ReadExact(bmp.ScanLine(y), size_t(h[4]) * 3);
}
void WriteRaw(TStream& s, TImageBitmap& bmp, TImageParams&, ProgressRecord&)
{
    s.WriteString("RAW1");
    s.WriteU8(uint8_t(bmp.Width()));
    s.WriteU8(uint8_t(bmp.Height()));
    for (int y = 0; y < bmp.Height(); ++y)
        s.WriteAll(bmp.ScanLine(y), size_t(bmp.Width()) * 3);
}
// This is the content test used for detection: the first four bytes must be RAW1.
bool TestRaw(TStream& s)
{
    char b[4];
    return s.ReadExact(b, 4) && std::memcmp(b, "RAW1", 4) == 0;
}

TEST(Formats, RegisteredFormatIsReadWrittenAndDetected)
{
    // RegisterFileFormat adds to a table shared by the whole process. The static flag registers id
    // 100 only once, even if the test body runs again.
    static bool registered = false;
    if (!registered) {
        RegisterFileFormat({100, "Raw test", "RAWT", ReadRaw, WriteRaw, TestRaw});
        registered = true;
    }
    test::TempDir dir;
    TImageIO io;
    *io.Bitmap() = Gradient(5, 4);
    io.SaveImage(dir / "x.rawt");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;
    // Saving by the .rawt extension picks format 100, and content detection finds it again.
    EXPECT_EQ(io.Params.FileType, 100);
    EXPECT_EQ(io.FindFileFormat(dir / "x.rawt", true), 100);
    TImageIO back;
    back.LoadImage(dir / "x.rawt");
    ASSERT_FALSE(back.Aborting) << back.ErrorText;
    EXPECT_EQ(back.Params.FileType, 100);
    EXPECT_TRUE(*back.Bitmap() == Gradient(5, 4));
}

// ---------------------------------------------------------------------------
// Detection

int Detect(const std::string& bytes)
{
    // Runs detection over bytes held in memory.
    TMemoryStream s(bytes.data(), bytes.size());
    return TImageIO::FindStreamFormat(s);
}

TEST(Detection, FixedOrder)
{
    // The padding gives each format's signature check enough bytes to read.
    const std::string pad(200, '\0');
    // In these cases BM is taken before the PNM text after it, and BM with only 12 bytes in all is
    // too short. PCX is recognised by version byte 5 but not 6. A JPEG start at offset 99 is found
    // but one at 100 is not.
    const struct {
        const char* name;
        std::string bytes;
        int id;
    } cases[] = {
        {"stream header JFIF", std::string("JFIF\0", 5) + pad, ftJpeg},
        {"GIF", "GIF89a" + pad, ftGif},
        {"PCX2 header", std::string("PCX2\0", 5) + pad, ftPcx},
        {"old PCX header", std::string("PCX\0", 4) + "x", ftPcx},
        {"BM wins whatever follows", "BM" + std::string("P6 2 2 255\n") + pad, ftBmp},
        {"BM too short", "BM" + std::string(10, 'x'), ftNone},
        {"PCX version 5", std::string("\x0a\x05", 2) + pad, ftPcx},
        {"PCX version 6 is not detected", std::string("\x0a\x06", 2) + pad, ftNone},
        {"TIFF header", std::string("TIFF\0", 5) + pad, ftTiff},
        {"little-endian TIFF", "II*" + pad, ftTiff},
        {"big-endian TIFF", "MM" + pad, ftTiff},
        {"PNG", std::string("\x89PNG\r\n\x1a\n", 8) + pad, ftPng},
        {"PNM", "P6 2 2 255\n" + std::string(12, 'x'), ftPnm},
        {"JPEG after 99 bytes", std::string(99, 'z') + "\xff\xd8\xff\xe0" + pad, ftJpeg},
        {"JPEG after 100 bytes", std::string(100, 'z') + "\xff\xd8\xff\xe0" + pad, ftNone},
        {"JP2", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + pad, ftJp2},
        {"J2K", std::string("\xff\x4f\xff\x51", 4) + pad, ftJ2k},
        {"nothing", "hello world, this is not an image" + pad, ftNone},
        {"empty", "", ftNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Detect(c.bytes), c.id) << c.name;
}

TEST(Detection, StreamPositionIsRestored)
{
    const std::string bytes = "junkP6 2 2 255\n" + std::string(12, 'x');
    TMemoryStream s(bytes.data(), bytes.size());
    // Detection starts at the current position, where P6 begins after 4 bytes of junk, and puts
    // the position back afterwards.
    s.Seek(4);
    EXPECT_EQ(TImageIO::FindStreamFormat(s), ftPnm);
    EXPECT_EQ(s.Position(), 4);
}

TEST(Detection, FindFileFormatVerifiesTheExtension)
{
    test::TempDir dir;
    const std::string ppm = "P6 1 1 255\n" + std::string(3, '\x10');
    test::WriteFile(dir / "a.ppm", ppm);
    test::WriteFile(dir / "a.bmp", ppm);
    test::WriteFile(dir / "a.xyz", ppm);
    TImageIO io;
    // With checking on, a.bmp holding PNM content gives no format, because content and extension
    // disagree, and with checking off the content wins. An unknown extension or a missing file
    // gives none.
    EXPECT_EQ(io.FindFileFormat(dir / "a.ppm", true), ftPnm);
    EXPECT_EQ(io.FindFileFormat(dir / "a.bmp", true), ftNone);
    EXPECT_EQ(io.FindFileFormat(dir / "a.bmp", false), ftPnm);
    EXPECT_EQ(io.FindFileFormat(dir / "a.xyz", true), ftNone);
    EXPECT_EQ(io.FindFileFormat(dir / "missing.ppm", false), ftNone);
}

// ---------------------------------------------------------------------------
// Loads and saves

TEST(ImageIO, FileRoundTripAndExtensionCase)
{
    test::TempDir dir;
    TImageIO io;
    *io.Bitmap() = Gradient(17, 9);
    // An upper-case extension still selects PNM.
    io.SaveImage(dir / "PHOTO.PPM");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;
    // Saving by format leaves FileName and FileType alone.
    EXPECT_TRUE(io.Params.FileName.empty());

    TImageIO back;
    std::atomic<int> finished{0};
    int lastPercent = -1;
    // Counters record how often the finish and progress handlers fire during the load.
    back.OnFinishWork = [&](void*) { ++finished; };
    back.OnProgress = [&](void*, int percent) { lastPercent = percent; };
    back.LoadImage(dir / "PHOTO.PPM");
    ASSERT_FALSE(back.Aborting) << back.ErrorText;
    EXPECT_EQ(back.Params.FileType, ftPnm);
    EXPECT_EQ(back.Params.FileName, dir / "PHOTO.PPM");
    EXPECT_TRUE(*back.Bitmap() == Gradient(17, 9));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(lastPercent, 88); // trunc(8 * 100 / 9) before the last of 9 rows
}

TEST(ImageIO, UnknownExtensionAborts)
{
    test::TempDir dir;
    test::WriteFile(dir / "a.qqq", "P6 1 1 255\nabc");
    TImageIO io;
    // Old values are set first, to show that a failed load clears FileType and FileName.
    io.Params.FileName = "old";
    io.Params.FileType = ftPnm;
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    io.LoadImage(dir / "a.qqq");
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.Params.FileType, 0);
    EXPECT_TRUE(io.Params.FileName.empty());
    EXPECT_FALSE(io.ErrorText.empty());
    // The finish handler fires even when the load aborts.
    EXPECT_EQ(finished, 1);
}

TEST(ImageIO, SavingAnIconWritesNothing)
{
    test::TempDir dir;
    TImageIO io;
    *io.Bitmap() = Gradient(4, 4);
    // Icons have no writer, so the save aborts and no file is created, which leaves the directory
    // empty.
    io.SaveImage(dir / "x.ico");
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.ico"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ImageIO, FailedSaveKeepsTheOldFile)
{
    test::TempDir dir;
    test::WriteFile(dir / "keep.ppm", "old contents");
    TImageIO io; // empty bitmap: nothing to save
    io.SaveImage(dir / "keep.ppm");
    EXPECT_TRUE(io.Aborting);
    // The 12 bytes of old contents stay in place.
    EXPECT_EQ(test::ReadFile(dir / "keep.ppm").size(), 12u);
    // No temporary file is left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(ImageIO, MissingFileAndGarbage)
{
    test::TempDir dir;
    // garbage.ppm has no PNM header, and short.ppm declares 4 x 4 pixels (48 bytes) but holds 2.
    // Each load aborts with a message, as the missing file does.
    test::WriteFile(dir / "garbage.ppm", std::string("\x01\x02\x03 not a pnm", 14));
    test::WriteFile(dir / "short.ppm", std::string("P6 4 4 255\n\x01\x02", 13));
    for (const char* name : {"missing.ppm", "garbage.ppm", "short.ppm"}) {
        TImageIO io;
        io.LoadImage(dir / name);
        EXPECT_TRUE(io.Aborting) << name;
        EXPECT_FALSE(io.ErrorText.empty()) << name;
    }
}

TEST(ImageIO, StreamLoadsByContentOneAfterAnother)
{
    TImageIO io;
    TMemoryStream s;
    *io.Bitmap() = Gradient(3, 2);
    // Two PNM images are written back to back into one stream, and loading from position 0 reads
    // only the first.
    io.SavePnmStream(s);
    *io.Bitmap() = Gradient(5, 5);
    io.SavePnmStream(s);
    s.Seek(0);
    TImageIO back;
    back.LoadImageStream(s);
    ASSERT_FALSE(back.Aborting) << back.ErrorText;
    EXPECT_EQ(back.Params.FileType, ftPnm);
    EXPECT_TRUE(*back.Bitmap() == Gradient(3, 2));

    // 64 bytes of 0x55 match no format, so the load aborts.
    TMemoryStream junk(std::vector<uint8_t>(64, 0x55));
    back.LoadImageStream(junk);
    EXPECT_TRUE(back.Aborting);
}

TEST(ImageIO, FormatsWithoutCodecAbortCleanly)
{
    const std::string pad(300, '\0');
    // Each format is forced by id on 300 zero bytes. The load may succeed or abort, but an abort
    // must come with a message.
    for (int id : {ftTiff, ftGif, ftJpeg, ftPcx, ftBmp, ftIco, ftCur, ftPng, ftTga, ftJp2, ftJ2k}) {
        TImageIO io;
        TMemoryStream s(pad.data(), pad.size());
        io.LoadImageStream(s, id);
        if (io.Aborting) {
            EXPECT_FALSE(io.ErrorText.empty()) << id;
        }
    }
    TImageIO io;
    TMemoryStream s;
    // An icon save to a stream aborts and writes no bytes.
    io.SaveImageStream(s, ftIco);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(s.size(), 0u);
}

TEST(ImageIO, ReadParamsFileReadsOnlyTheHeader)
{
    test::TempDir dir;
    // The header alone, with one comment line, is enough: width, height and comments are read and
    // no bitmap is made.
    test::WriteFile(dir / "h.pgm", "P5\n# note\n640 480 255\n"); // no pixel data at all
    TImageIO io;
    io.ReadParamsFile(dir / "h.pgm");
    EXPECT_FALSE(io.Aborting) << io.ErrorText;
    EXPECT_EQ(io.Params.FileType, ftPnm);
    EXPECT_EQ(io.Params.Width, 640);
    EXPECT_EQ(io.Params.Height, 480);
    EXPECT_EQ(io.Params.PxmComments, std::vector<std::string>{"note"});
    EXPECT_TRUE(io.Bitmap()->Empty());

    // Zero width and height abort the read, and FileType is reset to 0.
    test::WriteFile(dir / "bad.pgm", "P5 0 0 255\n");
    io.ReadParamsFile(dir / "bad.pgm");
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.Params.FileType, 0);
}

TEST(ImageIO, PixelLimitRefusesBeforeAllocation)
{
    TImageIO io;
    // 100 x 100 = 10000 pixels exceeds the limit of 1000, so the header is refused and no bitmap
    // is made.
    io.MaxPixels = 1000;
    const std::string big = "P6 100 100 255\n";
    TMemoryStream s(big.data(), big.size());
    io.LoadImageStream(s);
    EXPECT_TRUE(io.Aborting);
    EXPECT_TRUE(io.Bitmap()->Empty());
    EXPECT_NE(io.ErrorText.find("limit"), std::string::npos);
}

// A registered format whose reader reports a given resolution.
int32_t gDpiX = 0, gDpiY = 0, gW = 0, gH = 0;
// Reports gDpiX and gDpiY and, outside preview, a gW by gH gradient. The globals carry each case's
// values because the reader's signature offers no other way in.
void ReadDpi(TStream&, TImageBitmap& bmp, TImageParams& params, bool preview, ProgressRecord&)
{
    params.DpiX = gDpiX;
    params.DpiY = gDpiY;
    if (!preview)
        bmp = Gradient(gW, gH);
}

TEST(ImageIO, AutoAdjustDpi)
{
    static bool registered = false;
    if (!registered) {
        // Id 101 has a reader only, with no writer and no content test; the loads below name it by
        // the .dpit extension.
        RegisterFileFormat({101, "Dpi test", "DPIT", ReadDpi, nullptr, nullptr});
        registered = true;
    }
    test::TempDir dir;
    test::WriteFile(dir / "a.dpit", "x");
    // When the resolutions differ, one side is rescaled. If height is below width, height becomes
    // h * dpiX / dpiY (100 * 200 / 100 = 200) and both resolutions become dpiX. Otherwise width
    // becomes w * dpiY / dpiX (100 * 100 / 300 = 33, truncated) and both become dpiY.
    const struct {
        int32_t w, h, dpiX, dpiY;
        int32_t ew, eh, edpi;
    } cases[] = {
        {200, 100, 200, 100, 200, 200, 200}, // height < width: height follows
        {100, 200, 100, 200, 200, 200, 200}, // else width follows
        {100, 300, 300, 100, 33, 300, 100},
        {50, 50, 72, 72, 50, 50, 72},        // equal: nothing to do
    };
    for (const auto& c : cases) {
        // Filtered and unfiltered resizing must give the same sizes and resolution.
        for (bool filtered : {false, true}) {
            gDpiX = c.dpiX, gDpiY = c.dpiY, gW = c.w, gH = c.h;
            TImageIO io;
            io.AutoAdjustDPI = true;
            io.FilteredAdjustDPI = filtered;
            io.LoadImage(dir / "a.dpit");
            ASSERT_FALSE(io.Aborting) << io.ErrorText;
            EXPECT_EQ(io.Bitmap()->Width(), c.ew);
            EXPECT_EQ(io.Bitmap()->Height(), c.eh);
            EXPECT_EQ(io.Params.DpiX, c.edpi);
            EXPECT_EQ(io.Params.DpiY, c.edpi);
        }
    }
}

TEST(ImageIO, ReplicationKeepsPixelsAndFormat)
{
    TImageBitmap bmp;
    bmp.Allocate(2, 1, TPixelFormat::Bilevel1);
    // 0x40 holds the pixel bits 0 and 1 in its top two places.
    bmp.ScanLine(0)[0] = 0x40; // black, white
    ASSERT_TRUE(ResizeBitmap(bmp, 4, 2, false));
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::Bilevel1);
    // Unfiltered enlargement replicates pixels. Each bit doubles across to give 0011 in the top
    // nibble, and row 1 repeats row 0.
    EXPECT_EQ(bmp.ScanLine(1)[0] & 0xF0, 0x30);
}

TEST(ImageIO, AsyncModeRunsOnAWorker)
{
    test::TempDir dir;
    {
        // The file is written by a separate TImageIO that is destroyed before the asynchronous
        // load starts.
        TImageIO io;
        *io.Bitmap() = Gradient(40, 30);
        io.SaveImage(dir / "a.ppm");
    }
    TImageBitmap target;
    TImageIO io;
    io.SetAttachedBitmap(&target);
    io.AsyncMode = true;
    std::atomic<bool> onWorker{false};
    const auto caller = std::this_thread::get_id();
    io.OnFinishWork = [&](void*) { onWorker = std::this_thread::get_id() != caller; };
    io.LoadImage(dir / "a.ppm");
    // Results are read only after WaitForWorkers returns. The finish handler compares thread ids
    // to show that it ran off the calling thread.
    io.WaitForWorkers();
    EXPECT_FALSE(io.Aborting) << io.ErrorText;
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(target == Gradient(40, 30));
}

TEST(ImageIO, ProgressHandlerCanCancel)
{
    TImageIO io;
    TMemoryStream s;
    *io.Bitmap() = Gradient(10, 50);
    io.SavePnmStream(s);
    s.Seek(0);
    int calls = 0;
    // The handler receives the TImageIO as sender and cancels through its Aborting flag. With 50
    // rows, each row adds 2 percent.
    io.OnProgress = [&](void* sender, int percent) {
        ++calls;
        if (percent >= 10)
            static_cast<TImageIO*>(sender)->Aborting = true;
    };
    io.LoadImageStream(s);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(calls, 6); // rows 0..5: 0, 2, 4, 6, 8, 10 percent
}

TEST(ImageIO, MetafileWithZeroSizeDoesNothing)
{
    TImageIO io;
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    // A zero width means nothing is rendered, yet there is no abort and the finish handler still
    // fires once.
    io.LoadMetafile("/nonexistent.wmf", 0, 100);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(finished, 1);
}

// ---------------------------------------------------------------------------

TEST(MultiImageIO, FrameParamsAreRenumbered)
{
    TMultiImageIO m;
    // Frame 0 is created and given quality 11, which the later inserts carry over.
    m.InsertFrameParams(0);
    m.FrameParams(0)->JpegQuality = 11;
    m.InsertFrameParams(5); // past the end: a copy of the last
    // Inserting at 0 shifts the others, and every frame's TIFF and GIF index is renumbered to its
    // position.
    m.InsertFrameParams(0);
    ASSERT_EQ(m.FrameParamsCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.FrameParams(i)->TiffImageIndex, i);
        EXPECT_EQ(m.FrameParams(i)->GifImageIndex, i);
        EXPECT_EQ(m.FrameParams(i)->JpegQuality, 11);
    }
    // Indexes past the end or below 0 give null.
    EXPECT_EQ(m.FrameParams(3), nullptr);
    EXPECT_EQ(m.FrameParams(-1), nullptr);
}

} // namespace
} // namespace vt
