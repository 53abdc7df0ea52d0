// The save-parameters rules, the preview engine and what the written files
// say to independent readers (ImageMagick, libtiff's and giflib's tools).
#include "editor/dialogs/savepreview.h"
#include "editor/dialogs/saveprm.h"

#include "codecs/imageio/imageio.h"
#include "codecs/lzw/lzw.h"
#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

using namespace vt;
using namespace vt::editor;
namespace fs = std::filesystem;

namespace {

// Runs InstallDefaultCoders once while this file's statics are initialised, before any test body.
// The comma expression yields true so the call can sit in a constant's initialiser.
const bool kCoders = (InstallDefaultCoders(), true);

// A small colourful picture: gradients with a few flat blocks.
TImageBitmap Photo(int w, int h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    // Red climbs across the width, green down the height, and blue wraps (7x + 3y) modulo 256. In
    // 8 x 8 cells where (x / 8 + y / 8) % 5 is 0, red is fixed at 30 and green at 200. std::max
    // keeps a width or height of 1 from dividing by zero.
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const bool block = (x / 8 + y / 8) % 5 == 0;
            p[3 * x] = uint8_t(block ? 30 : x * 255 / std::max(1, w - 1));
            p[3 * x + 1] = uint8_t(block ? 200 : y * 255 / std::max(1, h - 1));
            p[3 * x + 2] = uint8_t((x * 7 + y * 3) & 0xFF);
        }
    }
    return b;
}

// Saves as the document does: the record filled from the settings, then a
// temporary file renamed into place.
std::string SaveFile(const TImageBitmap& image, SavePage page, const SaveSettings& s, const fs::path& path,
                     const TImageParams* source = nullptr)
{
    // The codec is handed a pointer to a local copy, so the caller's image can stay const.
    TImageBitmap copy = image;
    TImageIO io;
    io.SetAttachedBitmap(&copy);
    // 72 dpi is set first, then ApplyTo writes the page's own fields into the record.
    io.Params.DpiX = io.Params.DpiY = 72;
    s.ApplyTo(page, io.Params);
    if (source)
        KeepJpegMetadata(*source, io.Params);
    io.SaveFormatFile(SavePageFormat(page), path.string());
    // An empty string means success; callers assert on "".
    return io.Aborting ? io.ErrorText : std::string();
}

std::string Tool(const std::vector<std::string>& argv)
{
    std::string out;
    // Only the tool's captured output is returned, and callers search it for substrings.
    test::RunTool(argv, &out);
    return out;
}

} // namespace

TEST(SaveRules, ResetBringsBackTheDefaults)
{
    TSaveParamRules r;
    // Each control is moved off its default first, so every check after Reset proves the reset.
    r.ctl.jpegQuality = 90;
    r.ctl.tiffCompression = 5;
    r.ctl.gifColors = 0;
    r.ctl.tgaName = "job";
    r.Reset();
    EXPECT_EQ(r.ctl.jpegQuality, 50);
    EXPECT_EQ(r.ctl.jpegColorSpace, 4);
    EXPECT_EQ(r.ctl.tiffCompression, 0);
    EXPECT_EQ(r.ctl.tiffPhotometric, kRgb);
    EXPECT_EQ(r.ctl.gifColors, 7);
    EXPECT_EQ(r.ctl.pcxColors, 2);
    EXPECT_EQ(r.ctl.pngCompression, 5);
    EXPECT_TRUE(r.ctl.tgaCompressed);
    EXPECT_EQ(r.ctl.tgaName, "");
    EXPECT_EQ(r.ctl.j2000Rate, 500);
    // Settings derives the codec record from the controls: the rate control 500 becomes 0.5, and
    // GIF colour index 7 becomes 8 bits a sample.
    const SaveSettings s = r.Settings();
    EXPECT_DOUBLE_EQ(s.j2000.Rate, 0.5);
    EXPECT_EQ(s.j2000.ColorSpace, 2);
    EXPECT_EQ(s.gif.BitsPerSample, 8);
    EXPECT_EQ(s.pcx.BitsPerSample, 8);
    EXPECT_EQ(s.pcx.SamplesPerPixel, 1);
}

// The pages of the newer formats start at the codecs' defaults (WebP
// quality 80, AVIF quality 60 at speed 6, JPEG XL distance 1.0) and write
// their controls into the record; a typed distance of 0 means lossless.
TEST(SaveRules, NewFormatPagesMapOntoTheRecord)
{
    TSaveParamRules r;
    // An untouched record to compare against the fields no control writes.
    const TImageParams defaults;
    TImageParams p;
    // All four pages write into one shared record, so afterwards p holds each page's values while
    // the other fields keep their TImageParams defaults.
    for (SavePage page : {SavePage::WEBP, SavePage::AVIF, SavePage::HEIC, SavePage::JXL})
        r.Settings().ApplyTo(page, p);
    EXPECT_EQ(p.WebpQuality, 80);
    EXPECT_EQ(p.AvifQuality, 60);
    EXPECT_EQ(p.AvifSpeed, 6);
    EXPECT_DOUBLE_EQ(p.JxlDistance, 1.0);
    EXPECT_EQ(p.WebpMethod, defaults.WebpMethod);
    EXPECT_EQ(p.AvifSubsampling, defaults.AvifSubsampling);
    EXPECT_EQ(p.AvifBitDepth, defaults.AvifBitDepth);
    EXPECT_EQ(p.HeifQuality, defaults.HeifQuality);
    EXPECT_EQ(p.JxlEffort, defaults.JxlEffort);

    r.ctl.webpLossless = true;
    // "101" is clamped to quality 100, an unparsable HEIF entry gives 50, "25" gives a JPEG XL
    // distance of 2.5, depth index 2 gives 12 bits and effort control 8 gives 9.
    r.SetWebpQualityText("101");
    r.ctl.avifDepth = 2;
    r.ctl.avifSubsampling = 0;
    r.SetHeifQualityText("x");
    r.SetJxlDistanceText("25");
    r.ctl.jxlEffort = 8;
    SaveSettings s = r.Settings();
    for (SavePage page : {SavePage::WEBP, SavePage::AVIF, SavePage::HEIC, SavePage::JXL})
        s.ApplyTo(page, p);
    EXPECT_TRUE(p.WebpLossless);
    EXPECT_EQ(p.WebpQuality, 100);
    EXPECT_EQ(p.AvifBitDepth, 12);
    EXPECT_EQ(p.AvifSubsampling, 0);
    EXPECT_EQ(p.HeifQuality, 50);
    EXPECT_DOUBLE_EQ(p.JxlDistance, 2.5);
    EXPECT_FALSE(p.JxlLossless);
    EXPECT_EQ(p.JxlEffort, 9);
    r.SetJxlDistanceText("0");
    r.Settings().ApplyTo(SavePage::JXL, p);
    EXPECT_TRUE(p.JxlLossless);

    // File > Save as items 12 to 15 have these pages.
    EXPECT_EQ(PageOfSaveItem(12), SavePage::WEBP);
    EXPECT_EQ(PageOfSaveItem(15), SavePage::JXL);
    // The ".heif" spelling is accepted for the heic page.
    EXPECT_EQ(CheckSaveName("/tmp/a.heif", "heic"), SaveNameCheck::Ok);
}

TEST(SaveRules, TiffPhotometricAndColoursFollowEachOther)
{
    struct Case {
        int photometric, colors;
        bool changePhotometric;
        int value;
        int wantPhotometric, wantColors;
    } cases[] = {
        {kRgb, kTiff16M, false, kTiff16, kRgbPalette, kTiff16},
        {kRgb, kTiff16M, false, kTiff256, kRgbPalette, kTiff256},
        {kCmyk, kTiff16M, false, kTiff256, kRgbPalette, kTiff256},
        {kBlackIsZero, kTiff16M, false, kTiff256, kBlackIsZero, kTiff256},
        {kRgb, kTiff16M, false, kTiffBW, kBlackIsZero, kTiffBW},
        {kWhiteIsZero, kTiff16M, false, kTiffBW, kWhiteIsZero, kTiffBW},
        {kRgb, kTiff16M, true, kWhiteIsZero, kWhiteIsZero, kTiff256},
        {kRgb, kTiffBW, true, kBlackIsZero, kBlackIsZero, kTiffBW},
        {kRgbPalette, kTiff16, true, kYCbCr, kYCbCr, kTiff16M},
        {kRgb, kTiff16M, true, kRgbPalette, kRgbPalette, kTiff256},
        {kRgb, kTiff16, true, kTranspMask, kTranspMask, kTiff16},
    };
    // Picking 16 or 256 colours under RGB or CMYK switches to a palette, BlackIsZero stays grey
    // for 256, and black and white under RGB switches to BlackIsZero while WhiteIsZero stays. The
    // other way round, WhiteIsZero and RgbPalette pull 16M down to 256, YCbCr lifts 16 to 16M, and
    // BlackIsZero or TranspMask keep the colours they had.
    for (const Case& c : cases) {
        TSaveParamRules r;
        r.ctl.tiffPhotometric = c.photometric;
        r.ctl.tiffColors = c.colors;
        if (c.changePhotometric)
            r.SetTiffPhotometric(c.value);
        else
            r.SetTiffColors(c.value);
        EXPECT_EQ(r.ctl.tiffPhotometric, c.wantPhotometric) << c.photometric << " " << c.colors << " " << c.value;
        EXPECT_EQ(r.ctl.tiffColors, c.wantColors) << c.photometric << " " << c.colors << " " << c.value;
    }
    // CMYK writes four samples whatever the colour choice.
    TSaveParamRules r;
    r.SetTiffPhotometric(kCmyk);
    EXPECT_EQ(r.Settings().tiff.SamplesPerPixel, 4);
    EXPECT_EQ(r.Settings().tiff.BitsPerSample, 8);
}

TEST(SaveRules, TiffColourEntryFromTheStoredPair)
{
    struct Case {
        int samples, bits, photometric, want;
    } cases[] = {
        {1, 1, kBlackIsZero, kTiffBW}, {1, 4, kRgbPalette, kTiff16}, {1, 8, kRgbPalette, kTiff256},
        {1, 16, kRgbPalette, kTiff65536}, {3, 8, kRgb, kTiff16M}, {1, 8, kCmyk, kTiff16M},
        {1, 1, kRgb, kTiff16M}, {1, 8, kWhiteIsZero, kTiff256}, {1, 1, kWhiteIsZero, kTiffBW},
    };
    // One sample at 4, 8 or 16 bits maps to 16, 256 or 65536 colours and one bit to black and
    // white. RGB and CMYK give 16M whatever the stored pair.
    for (const Case& c : cases)
        EXPECT_EQ(TiffColorsFromPair(c.samples, c.bits, c.photometric), c.want)
            << c.samples << " " << c.bits << " " << c.photometric;
}

TEST(SaveRules, ColourChoicesMapOntoBitsAndSamples)
{
    TSaveParamRules r;
    r.ctl.gifColors = 0;
    // GIF colour index i gives i + 1 bits: 0 is 1 bit and 7 is 8.
    EXPECT_EQ(r.Settings().gif.BitsPerSample, 1);
    r.ctl.gifColors = 7;
    EXPECT_EQ(r.Settings().gif.BitsPerSample, 8);
    // BMP index 3 is 5 bits by 3 samples, which ColorCount turns into 2^(5 x 3) = 32768 colours; 1
    // bit by 1 sample is 2.
    EXPECT_EQ(BmpColorPair(3), std::make_pair(5, 3));
    EXPECT_EQ(BmpColorPair(5), std::make_pair(8, 3));
    EXPECT_EQ(PcxColorPair(1), std::make_pair(4, 1));
    EXPECT_EQ(PngTgaColorPair(1), std::make_pair(8, 1));
    EXPECT_EQ(J2000ColorPair(0), std::make_pair(8, 1));
    EXPECT_EQ(ColorCount(5, 3), 32768);
    EXPECT_EQ(ColorCount(1, 1), 2);

    // OK copies the active page only.
    SaveSettings target;
    r.page = SavePage::GIF;
    r.ctl.gifColors = 2;
    r.ctl.jpegQuality = 99;
    // CommitPage copies only the active page: GIF index 2 lands as 3 bits, while target.jpeg keeps
    // its default 50 though jpegQuality was set to 99.
    r.CommitPage(target);
    EXPECT_EQ(target.gif.BitsPerSample, 3);
    EXPECT_EQ(target.jpeg.Quality, 50);
}

TEST(SaveRules, NumbersAndSizes)
{
    // The numbers fit rows padded to four bytes. With true, 100 one-bit pixels need 13 bytes,
    // padded to 16, times 10 rows is 160. With false, at 3 bytes a pixel, 100 pixels take 300
    // bytes, already aligned, and 3 pixels take 9, padded to 12.
    EXPECT_EQ(OriginalSize(100, 10, true), 160);
    EXPECT_EQ(OriginalSize(100, 10, false), 10 * 300);
    EXPECT_EQ(OriginalSize(3, 1, false), 12);
    TSaveParamRules r;
    // Unparsable quality text leaves the previous 50, and 300 is clamped to 100. Smoothing "x1"
    // gives 0, an empty rate gives 1000, and spaces around a number are ignored.
    r.SetQualityText("abc");
    EXPECT_EQ(r.ctl.jpegQuality, 50);
    r.SetQualityText("75");
    EXPECT_EQ(r.ctl.jpegQuality, 75);
    r.SetQualityText("300");
    EXPECT_EQ(r.ctl.jpegQuality, 100);
    r.SetSmoothingText("x1");
    EXPECT_EQ(r.ctl.jpegSmoothing, 0);
    r.SetSmoothingText("12");
    EXPECT_EQ(r.ctl.jpegSmoothing, 12);
    r.SetRateText("");
    EXPECT_EQ(r.ctl.j2000Rate, 1000);
    r.SetRateText(" 250 ");
    EXPECT_EQ(r.ctl.j2000Rate, 250);
}

TEST(SaveRules, FileNamesAgainstThePage)
{
    // Extensions compare without case and accept the format's other spellings, such as .JPEG and
    // .tiff.
    EXPECT_EQ(CheckSaveName("/tmp/a.jpg", "jpg"), SaveNameCheck::Ok);
    EXPECT_EQ(CheckSaveName("/tmp/a.JPEG", "jpg"), SaveNameCheck::Ok);
    EXPECT_EQ(CheckSaveName("/tmp/a.tiff", "tif"), SaveNameCheck::Ok);
    // A name counts as having no extension when it has no dot, starts with its only dot, ends in a
    // dot, or has its dot only in a directory.
    EXPECT_EQ(CheckSaveName("/tmp/a", "png"), SaveNameCheck::NoExtension);
    EXPECT_EQ(CheckSaveName("/tmp/.png", "png"), SaveNameCheck::NoExtension);
    EXPECT_EQ(CheckSaveName("/tmp/a.", "png"), SaveNameCheck::NoExtension);
    EXPECT_EQ(CheckSaveName("/tmp/x.d/a", "png"), SaveNameCheck::NoExtension);
    EXPECT_EQ(CheckSaveName("/tmp/a.png", "jpg"), SaveNameCheck::WrongExtension);
    // Every name the format's codec row reads back is accepted; a portable
    // map keeps its own variant.
    EXPECT_EQ(CheckSaveName("/tmp/a.win", "tga"), SaveNameCheck::Ok);
    EXPECT_EQ(CheckSaveName("/tmp/a.pix", "tga"), SaveNameCheck::Ok);
    EXPECT_EQ(CheckSaveName("/tmp/a.jfif", "jpg"), SaveNameCheck::Ok);
    EXPECT_EQ(CheckSaveName("/tmp/a.pgm", "ppm"), SaveNameCheck::WrongExtension);
    EXPECT_EQ(CheckSaveName("/tmp/a.dib", "bmp"), SaveNameCheck::Ok);
}

// Each page's settings against what an independent reader finds in the file,
// and the preview's byte count against the file's size.
TEST(SaveFiles, ReferenceReadersSeeThePageSettings)
{
    // Any one missing reader skips the whole test, since GTEST_SKIP returns from the test body.
    for (const char* t : {"identify", "tiffinfo", "giftext", "djpeg", "webpinfo", "avifdec", "heif-info", "jxlinfo"})
        if (!test::HaveTool(t))
            GTEST_SKIP() << t << " missing";
    struct Case {
        SavePage page;
        std::function<void(TSaveParamRules&)> set;
        std::vector<std::string> tool; // the file name is appended
        std::vector<std::string> want;  // substrings of the tool's output
    };
    // ImageMagick escapes for format, compression, depth, distinct colour count, interlace,
    // quality, colour space and class (DirectClass or PseudoClass). The bars let the wanted
    // substrings anchor on field edges.
    const std::vector<std::string> im = {"identify", "-format",
                                         "%m|%[compression]|%z|%k|%[interlace]|%Q|%[colorspace]|%r\n"};
    const std::vector<std::string> imv = {"identify", "-verbose"};
    // The file name arrives as $0, never as part of the script.
    const std::vector<std::string> djpegMagic = {"sh", "-c", "djpeg -pnm \"$0\" | head -c 2"};
    // Reads two unsigned bytes from offset 2 of the PCX header, the encoding byte and the bits per
    // pixel.
    const std::vector<std::string> pcxEncoding = {"od", "-An", "-tu1", "-j2", "-N2"};
    // The rows show how controls map onto files. JPEG colour space 2 writes sRGB, 1 grey and the
    // default 4 CMYK. TIFF compression 5, 8 and 4 give LZW, PackBits and CCITT Group 4. GIF colour
    // index 3 gives 4 bits a pixel.
    const Case cases[] = {
        {SavePage::JPEG, [](TSaveParamRules& r) { r.ctl.jpegColorSpace = 2; r.ctl.jpegQuality = 85; },
         im, {"JPEG|JPEG|8|", "|None|85|sRGB"}},
        {SavePage::JPEG, [](TSaveParamRules& r) { r.ctl.jpegColorSpace = 2; r.ctl.jpegQuality = 20; r.ctl.jpegProgressive = true; },
         im, {"|JPEG|20|sRGB"}},
        {SavePage::JPEG, [](TSaveParamRules& r) { r.ctl.jpegColorSpace = 1; }, im, {"|50|Gray"}},
        {SavePage::JPEG, [](TSaveParamRules&) {}, im, {"|50|CMYK"}},
        {SavePage::JPEG, [](TSaveParamRules& r) { r.ctl.jpegColorSpace = 2; r.ctl.jpegHuffman = true; },
         imv, {"Quality: 50"}},
        // djpeg decodes grey files to PGM and colour files to PPM.
        {SavePage::JPEG, [](TSaveParamRules& r) { r.ctl.jpegColorSpace = 1; r.ctl.jpegProgressive = true; }, djpegMagic, {"P5"}},
        {SavePage::JPEG, [](TSaveParamRules& r) { r.ctl.jpegColorSpace = 0; r.ctl.jpegDct = 2; }, djpegMagic, {"P6"}},
        {SavePage::TIFF, [](TSaveParamRules&) {}, {"tiffinfo"},
         {"Compression Scheme: None", "Photometric Interpretation: RGB color", "Bits/Sample: 8", "Samples/Pixel: 3"}},
        {SavePage::TIFF, [](TSaveParamRules& r) { r.ctl.tiffCompression = 5; r.SetTiffColors(kTiff16); }, {"tiffinfo"},
         {"Compression Scheme: LZW", "Photometric Interpretation: palette color", "Bits/Sample: 4", "Samples/Pixel: 1"}},
        {SavePage::TIFF, [](TSaveParamRules& r) { r.ctl.tiffCompression = 8; r.SetTiffPhotometric(kCmyk); }, {"tiffinfo"},
         {"Compression Scheme: PackBits", "Photometric Interpretation: separated", "Samples/Pixel: 4"}},
        {SavePage::TIFF, [](TSaveParamRules& r) { r.ctl.tiffCompression = 4; r.SetTiffColors(kTiffBW); }, {"tiffinfo"},
         {"Compression Scheme: CCITT Group 4", "Photometric Interpretation: min-is-white", "Bits/Sample: 1"}},
        {SavePage::GIF, [](TSaveParamRules& r) { r.ctl.gifColors = 0; }, {"giftext"},
         {"BitsPerPixel = 1", "Transparency on: no"}},
        {SavePage::GIF, [](TSaveParamRules& r) { r.ctl.gifInterlaced = true; r.ctl.gifTransparent = true; }, {"giftext"},
         {"BitsPerPixel = 8", "Image is Interlaced", "Transparency on: yes"}},
        {SavePage::GIF, [](TSaveParamRules& r) { r.ctl.gifColors = 3; }, {"giftext"},
         {"BitsPerPixel = 4", "Image is Non Interlaced"}},
        {SavePage::BMP, [](TSaveParamRules&) {}, im, {"BMP3|None|8|", "DirectClass"}},
        {SavePage::BMP, [](TSaveParamRules& r) { r.ctl.bmpCompression = 1; r.ctl.bmpColors = 2; }, im,
         {"BMP3|RLE|8|", "PseudoClass"}},
        {SavePage::BMP, [](TSaveParamRules& r) { r.ctl.bmpColors = 0; }, im, {"BMP3|None|1|"}},
        {SavePage::PCX, [](TSaveParamRules&) {}, im, {"PCX|", "PseudoClass"}},
        // The header's encoding byte: 1 run-length, 0 none.
        {SavePage::PCX, [](TSaveParamRules&) {}, pcxEncoding, {"   1   8"}},
        {SavePage::PCX, [](TSaveParamRules& r) { r.ctl.pcxCompression = 0; r.ctl.pcxColors = 3; }, im,
         {"PCX|", "DirectClass"}},
        {SavePage::PCX, [](TSaveParamRules& r) { r.ctl.pcxCompression = 0; }, pcxEncoding, {"   0   8"}},
        {SavePage::PNG, [](TSaveParamRules&) {}, {"identify", "-format", "%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig] %[interlace]"},
         {"2 8 None"}},
        {SavePage::PNG, [](TSaveParamRules& r) { r.ctl.pngColors = 1; r.ctl.pngInterlaced = true; r.ctl.pngCompression = 9; },
         {"identify", "-format", "%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig] %[interlace]"},
         {"3 8 PNG"}},
        {SavePage::PNG, [](TSaveParamRules& r) { r.ctl.pngColors = 0; },
         {"identify", "-format", "%[png:IHDR.bit-depth-orig]"}, {"1"}},
        {SavePage::TGA, [](TSaveParamRules&) {}, im, {"TGA|RLE|8|", "DirectClass"}},
        {SavePage::TGA, [](TSaveParamRules& r) { r.ctl.tgaCompressed = false; r.ctl.tgaColors = 1; }, im,
         {"TGA|None|8|", "PseudoClass"}},
        // The newer formats, as their reference tools describe the files.
        {SavePage::WEBP, [](TSaveParamRules&) {}, {"webpinfo"}, {"Format: Lossy"}},
        {SavePage::WEBP, [](TSaveParamRules& r) { r.ctl.webpLossless = true; r.ctl.webpMethod = 6; }, {"webpinfo"},
         {"Format: Lossless"}},
        {SavePage::AVIF, [](TSaveParamRules& r) { r.ctl.avifSpeed = 10; }, {"avifdec", "--info"},
         {"Bit Depth      : 8", "Format         : YUV420"}},
        {SavePage::AVIF, [](TSaveParamRules& r) { r.ctl.avifSpeed = 10; r.ctl.avifDepth = 1; r.ctl.avifSubsampling = 0; },
         {"avifdec", "--info"}, {"Bit Depth      : 10", "Format         : YUV444"}},
        {SavePage::HEIC, [](TSaveParamRules&) {}, {"heif-info"}, {"image: 64x48", "alpha channel: no"}},
        {SavePage::JXL, [](TSaveParamRules& r) { r.ctl.jxlEffort = 2; }, {"jxlinfo"}, {"64x48, lossy"}},
        {SavePage::JXL, [](TSaveParamRules& r) { r.ctl.jxlEffort = 2; r.SetJxlDistanceText("0"); }, {"jxlinfo"},
         {"64x48, (possibly) lossless"}},
    };
    test::TempDir dir;
    // 64 x 48 is the size that heif-info and jxlinfo are expected to print.
    const TImageBitmap photo = Photo(64, 48);
    int n = 0;
    // Each row writes its own file, runs its reader on it and then checks the preview engine
    // against that file.
    for (const Case& c : cases) {
        TSaveParamRules r;
        r.page = c.page;
        c.set(r);
        const SaveSettings s = r.Settings();
        // The counter keeps every file name distinct, and the page caption serves as the
        // extension.
        const fs::path file = fs::path(dir.path()) / ("f" + std::to_string(n++) + "." + SavePageCaption(c.page));
        ASSERT_EQ(SaveFile(photo, c.page, s, file), "") << file;
        std::vector<std::string> argv = c.tool;
        argv.push_back(file.string());
        const std::string out = Tool(argv);
        for (const std::string& w : c.want)
            EXPECT_NE(out.find(w), std::string::npos) << file << ": wanted \"" << w << "\" in\n" << out;
        // The preview's count is the file's size, with and without the read-back.
        const SavePreviewResult full = ComputeSavePreview(photo, c.page, s, true, {}, 72);
        ASSERT_TRUE(full.ok) << full.error;
        EXPECT_EQ(full.bytes, int64_t(fs::file_size(file))) << file;
        EXPECT_EQ(full.image.Width(), 64);
        // Leaving out the read-back must not change the byte count.
        EXPECT_EQ(ComputeSavePreview(photo, c.page, s, false, {}, 72).bytes, full.bytes) << file;
    }
}

TEST(SaveFiles, Jpeg2000RateAndColourSpace)
{
    const TImageBitmap photo = Photo(64, 48);
    TSaveParamRules r;
    r.page = SavePage::JPEG2000;
    // The default rate of 0.5 is measured first; a rate control of 100 must then give fewer bytes.
    const SavePreviewResult half = ComputeSavePreview(photo, r.page, r.Settings(), true);
    ASSERT_TRUE(half.ok) << half.error;
    r.ctl.j2000Rate = 100;
    const SavePreviewResult tenth = ComputeSavePreview(photo, r.page, r.Settings(), true);
    ASSERT_TRUE(tenth.ok) << tenth.error;
    EXPECT_LT(tenth.bytes, half.bytes);
    // Colour space 0 writes a grey file.
    r.ctl.j2000ColorSpace = 0;
    const SavePreviewResult grey = ComputeSavePreview(photo, r.page, r.Settings(), true);
    ASSERT_TRUE(grey.ok) << grey.error;
    // A grey file reads back with equal channels.
    const uint8_t* p = grey.image.ScanLine(10);
    // Pixel 10 of row 10 lies at bytes 30 to 32 of an RGB line.
    EXPECT_EQ(p[30], p[31]);
    EXPECT_EQ(p[31], p[32]);
}

TEST(SaveFiles, JpegKeepsTheCameraData)
{
    if (!test::HaveTool("identify"))
        GTEST_SKIP() << "identify missing";
    // EXIF: a little-endian TIFF block with Make = "Maker".
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                 1, 0,                                 // one entry
                                 0x0F, 0x01, 2, 0, 6, 0, 0, 0, 26, 0, 0, 0, // Make, ASCII, 6, at 26
                                 0, 0, 0, 0,                           // no next directory
                                 'M', 'a', 'k', 'e', 'r', 0};
    // IPTC in a resource block: caption (2:120) "Hello".
    std::vector<uint8_t> iptc = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                                 '8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 10,
                                 0x1C, 2, 120, 0, 5, 'H', 'e', 'l', 'l', 'o'};
    test::TempDir dir;
    const fs::path src = fs::path(dir.path()) / "camera.jpg";
    const fs::path out = fs::path(dir.path()) / "edited.jpg";
    {
        TImageBitmap photo = Photo(32, 24);
        TImageIO io;
        io.SetAttachedBitmap(&photo);
        // The source JPEG carries the EXIF block in an APP1 marker and the IPTC block in an APP13
        // marker.
        io.Params.JpegMarkers = {{0xE1, exif}, {0xED, iptc}};
        io.SaveJpegFile(src.string());
        ASSERT_FALSE(io.Aborting) << io.ErrorText;
    }
    TImageIO doc;
    // Loading fills doc.Params with the markers, which SaveFile then passes on through
    // KeepJpegMetadata.
    doc.LoadImage(src.string());
    ASSERT_FALSE(doc.Aborting) << doc.ErrorText;
    SaveSettings s;
    s.jpeg.ColorSpace = 2;
    ASSERT_EQ(SaveFile(*doc.Bitmap(), SavePage::JPEG, s, out, &doc.Params), "");
    // identify must find both the camera make and the caption in the edited file.
    EXPECT_EQ(Tool({"identify", "-format", "%[EXIF:Make]|%[IPTC:2:120]", out.string()}), "Maker|Hello");
    // Another source format has nothing to keep.
    TImageParams fromPng;
    fromPng.FileType = ftPng;
    TImageParams target;
    target.JpegMarkers = {{0xFE, {'x'}}};
    // From a PNG source nothing is copied, and the target's existing comment marker stays in
    // place.
    KeepJpegMetadata(fromPng, target);
    EXPECT_EQ(target.JpegMarkers.size(), 1u);
}

TEST(SavePreview, SampleFollowsTheBlockGridAndTheBudget)
{
    const TImageBitmap big = Photo(1000, 800);
    // The sample snaps outward to a 16-pixel grid: x 21 goes down to 16, y 37 to 32, the right
    // edge 121 up to 128 and the bottom 87 up to 96, giving 112 x 64. Being within the budget, it
    // is copied unscaled.
    PreviewSample s = MakePreviewSample(big, 21, 37, 100, 50, 1'000'000);
    EXPECT_EQ(s.x, 16);
    EXPECT_EQ(s.y, 32);
    EXPECT_EQ(s.w, 112);
    EXPECT_EQ(s.h, 64);
    EXPECT_FALSE(s.scaled);
    EXPECT_EQ(s.bitmap.Width(), 112);
    // The sample's first row equals source row 32 from byte 16 x 3 = 48.
    EXPECT_EQ(0, std::memcmp(s.bitmap.ScanLine(0), big.ScanLine(32) + 16 * 3, 112 * 3));

    // The whole 800,000-pixel image exceeds a 10,000-pixel budget, so the sample is scaled down.
    // EstimateBytes scales the sample's 100 bytes by the full area over the sample's area.
    s = MakePreviewSample(big, 0, 0, 1000, 800, 10'000);
    EXPECT_TRUE(s.scaled);
    EXPECT_LE(int64_t(s.bitmap.Width()) * s.bitmap.Height(), 10'000);
    EXPECT_EQ(EstimateBytes(100, s, 1000, 800), std::llround(100.0 * 800'000 / (s.bitmap.Width() * s.bitmap.Height())));

    TImageBitmap result = big;
    TImageBitmap black;
    black.Allocate(s.bitmap.Width(), s.bitmap.Height(), TPixelFormat::Rgb24);
    // PlaceSample stretches the black sample back over the whole result, so even the bottom-right
    // pixel turns black.
    PlaceSample(black, s, result);
    EXPECT_EQ(result.ScanLine(799)[3 * 999], 0);
}

TEST(SavePreview, WorkerDeliversOnlyTheNewestRequest)
{
    std::mutex m;
    std::vector<uint64_t> fulls, samples;
    std::map<uint64_t, int64_t> bytes;
    std::map<uint64_t, int64_t> fullBytes;
    SavePreviewWorker::Callbacks cb;
    // Each callback takes the mutex before touching the shared containers, which are read only
    // after WaitIdle.
    cb.sample = [&](uint64_t g, SavePreviewResult&&, const PreviewSample&) {
        std::lock_guard<std::mutex> l(m);
        samples.push_back(g);
    };
    cb.bytes = [&](uint64_t g, int64_t b) {
        std::lock_guard<std::mutex> l(m);
        bytes[g] = b;
    };
    cb.full = [&](uint64_t g, SavePreviewResult&& r) {
        std::lock_guard<std::mutex> l(m);
        fulls.push_back(g);
        fullBytes[g] = r.bytes;
    };
    SavePreviewWorker worker(cb);
    auto source = std::make_shared<const TImageBitmap>(Photo(800, 600));
    uint64_t last = 0;
    // Nine requests, quality 10 to 90, go in back to back; Submit returns each one's number, and
    // last keeps the newest.
    for (int q = 10; q <= 90; q += 10) {
        SavePreviewWorker::Request r;
        r.source = source;
        r.page = SavePage::JPEG;
        r.settings.jpeg.Quality = q;
        r.settings.jpeg.ColorSpace = 2;
        r.w = 200;
        r.h = 200;
        r.samplePixels = 100'000;
        last = worker.Submit(r);
    }
    worker.WaitIdle();
    ASSERT_FALSE(fulls.empty());
    // The final full result belongs to the newest request.
    EXPECT_EQ(fulls.back(), last);
    // Everything delivered for the last request is final; nothing older came after it.
    EXPECT_TRUE(std::is_sorted(fulls.begin(), fulls.end()));
    SaveSettings s;
    s.jpeg.Quality = 90;
    s.jpeg.ColorSpace = 2;
    // The newest request's byte count must equal a direct compute at quality 90 without read-back,
    // and its full result must report the same.
    EXPECT_EQ(bytes[last], ComputeSavePreview(*source, SavePage::JPEG, s, false).bytes);
    EXPECT_EQ(fullBytes[last], bytes[last]);
    // The last sample delivered also belongs to the newest request.
    EXPECT_EQ(samples.back(), last);
}
