// Colour profiles and metadata blocks through the readers and writers:
// profile checks, the blocks each format holds read back byte for byte (and
// by exiftool and ImageMagick), sRGB pixels for formats without a profile,
// orientation and thumbnail after a turn, malformed blocks dropped.
#include "imageio/colour.h"
#include "imageio/exif.h"
#include "imageio/formats.h"
#include "imageio/imageio.h"
#include "imageio/metadata.h"
#include "lzw/lzw.h"
#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>
#include <algorithm>
#include <sstream>
#include <filesystem>
#include <functional>
#include <string>

namespace vt {
namespace {

using test::HaveTool;
using test::ReadFile;
using test::RunTool;
using test::TempDir;

// Display P3: DCI-P3 primaries, D65 white, the sRGB tone curve.
std::vector<uint8_t> P3Profile()
{
    // The white point and the three primaries are CIE xy chromaticities with luminance 1. The
    // primaries run red, green, blue, the order cmsCreateRGBProfile takes.
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // LittleCMS parametric type 4 takes gamma, a, b, c, d. It gives Y = (aX + b)^gamma when X >=
    // d, else Y = cX, and these five values make the piecewise sRGB curve.
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    // All three channels point at one curve object, so it is freed once, and only after the
    // profile has been saved and closed.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    // This description is what the exiftool check reads back as ProfileDescription.
    cmsMLUsetASCII(desc, "en", "US", "Test Display P3");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    // The save takes two passes. A null buffer makes LittleCMS report the byte size in n, then the
    // second call fills a buffer of that size.
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> out(n);
    cmsSaveProfileToMem(p, out.data(), &n);
    cmsCloseProfile(p);
    cmsFreeToneCurve(curve);
    return out;
}

// 16 x 16 distinct saturated colours: few enough for a lossless GIF.
TImageBitmap Swatches()
{
    TImageBitmap bmp;
    bmp.Allocate(16, 16, TPixelFormat::Rgb24);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = bmp.ScanLine(y) + 3 * x;
            // Bytes sit in blue, green, red order; the tests read rgb:- output at index 2 - c to
            // match. Red steps by 17 across x, so x = 15 gives 255, and green falls by 17 down y.
            // Blue alternates 40 and 220 in a checkerboard. No two pixels share a red and green
            // pair.
            p[2] = uint8_t(x * 17), p[1] = uint8_t(255 - y * 17), p[0] = uint8_t((x + y) % 2 ? 40 : 220);
        }
    return bmp;
}

// A big-endian EXIF block: IFD0 (Make, Model, Orientation, EXIF pointer), a
// thumbnail directory, and the EXIF directory (date taken, pixel size).
std::vector<uint8_t> ExifBlock(uint16_t orientation, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> b;
    // Writers append big-endian, high byte first, to match the MM header below.
    auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v >> 16)), u16(uint16_t(v)); };
    // Each directory entry is 12 bytes: tag, type, count, then a 4-byte value or offset. A SHORT
    // value fills the first two of those bytes with zero padding after it, which is what
    // shortValue selects.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value, bool shortValue = false) {
        u16(tag), u16(type), u32(count);
        if (shortValue)
            u16(uint16_t(value)), u16(0);
        else
            u32(value);
    };
    // The header is byte order MM, the magic 42, then the offset of IFD0, which is 8, right after
    // these 8 header bytes.
    b = {'M', 'M', 0, 42};
    u32(8);
    // IFD0 at 8: 4 entries -> 2 + 48 + 4 = 54 bytes, values from 62.
    u16(4);
    // Four ASCII bytes, counting the terminating NUL, fit in the value field, so Make is stored
    // inline rather than by offset.
    entry(271, 2, 4, 0x43616D00);       // Make "Cam"
    // Eight bytes do not fit in four, so the Model text lives at offset 62, just past IFD0 (8 +
    // 54).
    entry(272, 2, 8, 62);               // Model at 62
    entry(274, 3, 1, orientation, true);
    entry(34665, 4, 1, 70);             // EXIF directory at 70
    u32(120);                           // next: thumbnail directory
    // The length 8 keeps the trailing NUL, so the text matches the count of 8 in the Model entry
    // and fills 62 to 70.
    for (char c : std::string("Model X", 8))
        b.push_back(uint8_t(c));
    // EXIF directory at 70: 3 entries -> 2 + 36 + 4 = 42 bytes.
    u16(3);
    // A count of 20 is the 19 date characters plus the NUL. That is too long for the value field,
    // so the entry points at 152.
    entry(36867, 2, 20, 152);           // DateTimeOriginal
    // Pixel width and height are LONG values stored directly in the value field.
    entry(40962, 4, 1, width);
    entry(40963, 4, 1, height);
    // A zero next-directory offset ends the chain after the EXIF directory.
    u32(0);
    // The EXIF directory runs from 70 to 70 + 42 = 112. Zero padding brings the block to 120,
    // where IFD0's next link points.
    b.resize(120, 0);
    // Thumbnail directory at 120 (30 bytes): JPEGInterchangeFormat (offset,
    // length); then the date at 152 and the thumbnail bytes at 172.
    u16(2);
    // Offset 172 and, on the next line, length 4 together cover the four JPEG bytes appended at
    // the very end.
    entry(513, 4, 1, 172);
    entry(514, 4, 1, 4);
    u32(0);
    // The thumbnail directory ends at 120 + 2 + 24 + 4 = 150. Two padding bytes put the date at
    // 152, and its 20 bytes end at 172.
    b.resize(152, 0);
    for (char c : std::string("2024:05:06 07:08:09", 20))
        b.push_back(uint8_t(c));
    // These bytes form a minimal JPEG, start-of-image then end-of-image, which are the 4 bytes the
    // thumbnail entries describe. The whole block totals 176 bytes.
    b.insert(b.end(), {0xFF, 0xD8, 0xFF, 0xD9});
    return b;
}

// Copies a string's bytes unchanged, for XMP text and for tool output.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The XMP packet carries an Orientation of 6 and a single creator, which the exiftool checks read
// back.
const std::string kXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\">"
    "<dc:creator><rdf:Seq><rdf:li>Ada Lovelace</rdf:li></rdf:Seq></dc:creator>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";
// IPTC-IIM: record 2, data set 120 (caption), "A caption".
const std::vector<uint8_t> kIptc = {0x1C, 2, 120, 0, 9, 'A', ' ', 'c', 'a', 'p', 't', 'i', 'o', 'n'};

// Writes picture to file in the given format with params. Width and Height always come from the
// picture, so params taken from another load cannot carry a stale size. Returns false when the
// save aborted.
bool Save(const TImageBitmap& picture, const TImageParams& params, int32_t format, const std::string& file)
{
    TImageIO io;
    // The writer is handed a local copy, because SetAttachedBitmap takes a non-const pointer and
    // picture is const.
    TImageBitmap copy = picture;
    io.SetAttachedBitmap(&copy);
    io.Params = params;
    io.Params.Width = picture.Width();
    io.Params.Height = picture.Height();
    io.SaveFormatFile(format, file);
    return !io.Aborting;
}

struct Loaded {
    TImageBitmap picture;
    TImageParams params;
    bool ok = false;
};

// Loads file, detecting its format, and returns the bitmap and the parameters the reader filled.
// ok is set only when the load did not abort and also produced pixels.
Loaded Load(const std::string& file)
{
    Loaded out;
    TImageIO io;
    io.SetAttachedBitmap(&out.picture);
    io.LoadImage(file);
    out.ok = !io.Aborting && !out.picture.Empty();
    out.params = io.Params;
    return out;
}

std::string ExifTool(const std::vector<std::string>& args)
{
    // Three -s flags make exiftool print bare values, one per line, and -n prints numbers instead
    // of their text forms. The results can then be compared as plain lines.
    std::vector<std::string> argv = {"exiftool", "-s", "-s", "-s", "-n"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    RunTool(argv, &out);
    return out;
}

TEST(IccProfile, CheckRefusesMalformedProfiles)
{
    // A freshly built P3 profile and the library's own sRGB profile must both pass as RGB before
    // the damaged copies are tried.
    const std::vector<uint8_t> good = P3Profile();
    EXPECT_EQ(CheckIccProfile(good), TProfileSpace::Rgb);
    EXPECT_EQ(CheckIccProfile(SrgbProfile()), TProfileSpace::Rgb);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* why;
    };
    // Each case damages a fresh copy of the good profile and names a word the refusal reason must
    // contain. Byte 0 is the top byte of the big-endian size field and 36 starts the file
    // signature. 128 is the top byte of the tag count, and 136 is the top byte of the first tag's
    // offset, since that entry holds signature, offset and size from 132. A 100-byte copy is
    // shorter than the 128-byte header.
    const Case cases[] = {
        {"truncated", [](auto& p) { p.resize(p.size() / 2); }, "size field"},
        {"header only", [](auto& p) { p.resize(100); }, "truncated"},
        {"oversized size field", [](auto& p) { p[0] = 0x7F; }, "size field"},
        {"no signature", [](auto& p) { p[36] = 'x'; }, "signature"},
        {"tag count", [](auto& p) { p[128] = 0x10; }, "tag count"},
        {"tag outside", [](auto& p) { p[132 + 4] = 0x7F; }, "outside"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p = good;
        c.damage(p);
        std::string why;
        EXPECT_EQ(CheckIccProfile(p, &why), TProfileSpace::Invalid) << c.name;
        // find only checks that the word appears, so the reason may carry more detail around it.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    EXPECT_TRUE(IsSrgbEquivalent(SrgbProfile()));
    EXPECT_FALSE(IsSrgbEquivalent(good));
}

// Every writer that can hold the blocks writes them, its reader gives the
// same bytes back, and the reference tools see them.
TEST(Metadata, BlocksSurviveEveryFormatThatHoldsThem)
{
    TempDir dir;
    const std::vector<uint8_t> p3 = P3Profile();
    TImageParams params;
    params.IccProfile = p3;
    params.ExifRaw = ExifBlock(1, 16, 16);
    params.XmpPacket = Bytes(kXmp);
    params.IptcRaw = kIptc;
    struct Case {
        const char* file;
        int32_t format;
        bool exif, xmp, iptc;
    };
    // These flags say which blocks each format must hold. PNG keeps EXIF and XMP but not IPTC, and
    // JP2 is checked only for the colour profile.
    const Case cases[] = {
        {"p3.jpg", ftJpeg, true, true, true},
        {"p3.png", ftPng, true, true, false},
        {"p3.tif", ftTiff, true, true, true},
        {"p3.jp2", ftJp2, false, false, false},
    };
    for (const Case& c : cases) {
        const std::string file = dir / c.file;
        // A new swatch picture is built each time, and params stays unchanged, so every format
        // starts from the same four blocks.
        ASSERT_TRUE(Save(Swatches(), params, c.format, file)) << c.file;
        const Loaded back = Load(file);
        ASSERT_TRUE(back.ok) << c.file;
        EXPECT_EQ(back.params.IccProfile, p3) << c.file;
        // A round trip of sound blocks must raise no metadata warning.
        EXPECT_TRUE(back.params.MetadataWarnings.empty()) << c.file;
        if (c.xmp)
            EXPECT_EQ(back.params.XmpPacket, params.XmpPacket) << c.file;
        if (c.iptc)
            EXPECT_EQ(back.params.IptcRaw, kIptc) << c.file;
        if (c.exif) {
            TExifBlock exif;
            // EXIF is checked by parsing it and reading its tags, not by comparing bytes.
            ASSERT_TRUE(ParseExifTiff(back.params.ExifRaw.data(), back.params.ExifRaw.size(), exif)) << c.file;
            EXPECT_EQ(exif.ExifMake, "Cam") << c.file;
            EXPECT_EQ(exif.ExifModel, "Model X") << c.file;
            EXPECT_EQ(exif.ExifDateTimeOriginal, "2024:05:06 07:08:09") << c.file;
        }
        // Tool checks run only where the tool is installed, so the test still passes without them.
        if (HaveTool("exiftool")) {
            EXPECT_NE(ExifTool({"-ProfileDescription", file}).find("Test Display P3"), std::string::npos) << c.file;
            if (c.exif)
                EXPECT_EQ(ExifTool({"-Model", "-DateTimeOriginal", file}), "Model X\n2024:05:06 07:08:09\n") << c.file;
            if (c.xmp)
                EXPECT_EQ(ExifTool({"-XMP-dc:Creator", file}), "Ada Lovelace\n") << c.file;
            if (c.iptc)
                EXPECT_EQ(ExifTool({"-IPTC:Caption-Abstract", file}), "A caption\n") << c.file;
        }
        if (HaveTool("convert")) {
            std::string icc;
            // icc:- makes ImageMagick write the embedded profile to standard output, which must
            // equal the profile that was saved.
            RunTool({"convert", file, "icc:-"}, &icc);
            EXPECT_EQ(Bytes(icc), p3) << c.file;
        }
    }
}

// Formats without a profile get sRGB pixels, as LittleCMS and ImageMagick
// make them from the P3 file.
TEST(Metadata, FormatsWithoutProfileGetSrgbPixels)
{
    InstallDefaultCoders();
    TempDir dir;
    TImageParams params;
    params.IccProfile = P3Profile();
    const TImageBitmap swatches = Swatches();
    TImageBitmap expected = swatches;
    // The expected pixels are the swatches converted from P3 to sRGB in memory. The next check
    // confirms that P3 actually changes them, so a writer that ignored the profile would fail.
    ASSERT_TRUE(ConvertBitmapToSrgb(expected, params.IccProfile));
    EXPECT_FALSE(expected == swatches);
    ASSERT_TRUE(Save(swatches, params, ftPng, dir / "p3.png"));
    std::string magick;
    // ImageMagick's reference is used only if it runs and yields exactly 16 * 16 * 3 = 768 bytes
    // of 8-bit RGB.
    const bool haveMagick = HaveTool("convert") &&
                            RunTool({"convert", dir / "p3.png", "-profile", "/usr/share/color/icc/sRGB.icc",
                                     "-depth", "8", "rgb:-"}, &magick) == 0 && magick.size() == 16 * 16 * 3;
    // GIF, BMP, PPM and TGA files come back without a profile, so the sRGB conversion must already
    // be in their pixels.
    for (auto [file, format] : {std::pair{"s.gif", ftGif}, {"s.bmp", ftBmp}, {"s.ppm", ftPnm}, {"s.tga", ftTga}}) {
        ASSERT_TRUE(Save(swatches, params, format, dir / file)) << file;
        Loaded back = Load(dir / file);
        ASSERT_TRUE(back.ok) << file;
        // Pixels are expanded to Rgb24 first so that every format is compared in the same
        // three-byte layout.
        back.picture.ConvertToRgb24();
        EXPECT_TRUE(back.params.IccProfile.empty()) << file;
        int worstLcms = 0, worstMagick = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int got = back.picture.ScanLine(y)[3 * x + c];
                    worstLcms = std::max(worstLcms, std::abs(got - expected.ScanLine(y)[3 * x + c]));
                    if (haveMagick)
                        worstMagick = std::max(worstMagick, std::abs(got - uint8_t(magick[size_t(y * 16 + x) * 3 + 2 - c])));
                }
        // The writer must match LittleCMS exactly and ImageMagick within 2 levels. worstMagick
        // stays 0 when ImageMagick is missing.
        EXPECT_EQ(worstLcms, 0) << file;
        EXPECT_LE(worstMagick, 2) << file;
    }
}

// Values of LittleCMS's own calculator (transicc, perceptual) from |profile|
// into sRGB for |input| lines of 0-255 samples; empty when it fails.
std::vector<double> Transicc(const std::string& profile, const std::string& input, const TempDir& dir)
{
    // The samples go through a file because transicc reads them from standard input, fed here by
    // shell redirection.
    test::WriteFile(dir / "in.txt", input);
    std::string out;
    // -t0 picks the perceptual intent and *sRGB names transicc's built-in sRGB. Error output is
    // discarded so only the numbers are parsed.
    if (RunTool({"sh", "-c", "transicc -t0 -n -i '" + profile + "' -o '*sRGB' < '" + (dir / "in.txt") + "' 2>/dev/null"},
                &out) != 0)
        return {};
    std::vector<double> values;
    // Any text before the first number is skipped. std::min keeps substr at the end of the string
    // when no digit exists, so the result is empty instead of an exception.
    std::istringstream in(out.substr(std::min(out.size(), out.find_first_of("-0123456789"))));
    for (double v; in >> v;)
        values.push_back(std::clamp(v, 0.0, 255.0));
    return values;
}

// sRGB is told by its colorants and curves, whatever the profile's name,
// and left alone; a grey profile is applied to a grey picture read as
// colour (as transicc does), not refused.
TEST(IccProfile, SrgbIsLeftAloneAndGreyProfilesApply)
{
    const std::string icc = "/usr/share/color/icc/";
    if (!HaveTool("transicc") || !std::filesystem::exists(icc + "Gray-CIE_L.icc"))
        GTEST_SKIP() << "LittleCMS's tools or the grey profile is not installed";
    TempDir dir;
    const std::vector<uint8_t> otherSrgb = ReadFile(icc + "sRGB.icc");
    // Two separately made sRGB profiles both pass, while the P3 profile and the other RGB profile
    // must not.
    EXPECT_TRUE(IsSrgbProfile(otherSrgb));
    EXPECT_TRUE(IsSrgbProfile(SrgbProfile()));
    EXPECT_FALSE(IsSrgbProfile(P3Profile()));
    EXPECT_FALSE(IsSrgbProfile(ReadFile(icc + "compatibleWithAdobeRGB1998.icc")));
    TImageBitmap same = Swatches();
    // Converting through an sRGB profile must leave every byte as it was.
    ASSERT_TRUE(ConvertBitmapToSrgb(same, otherSrgb));
    EXPECT_TRUE(same == Swatches());

    TImageBitmap grey;
    // A 256-pixel ramp has R = G = B = v, and transicc gets the same v once per line, one input
    // per grey pixel.
    grey.Allocate(256, 1, TPixelFormat::Rgb24);
    std::string lines;
    for (int v = 0; v < 256; ++v) {
        std::memset(grey.ScanLine(0) + 3 * v, v, 3);
        lines += std::to_string(v) + "\n";
    }
    const std::vector<double> want = Transicc(icc + "Gray-CIE_L.icc", lines, dir);
    // transicc gives three sRGB values per grey input, so 256 lines yield 768 numbers.
    ASSERT_EQ(want.size(), 256u * 3);
    std::string why;
    ASSERT_TRUE(ConvertBitmapToSrgb(grey, ReadFile(icc + "Gray-CIE_L.icc"), &why)) << why;
    double worst = 0, moved = 0;
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c) {
            // want holds red, green, blue per line while the bitmap holds blue, green, red, hence
            // 2 - c.
            worst = std::max(worst, std::abs(grey.ScanLine(0)[3 * v + c] - want[size_t(v) * 3 + 2 - size_t(c)]));
            // moved records the largest distance any channel moved from its input grey level.
            moved = std::max(moved, std::abs(grey.ScanLine(0)[3 * v + c] - v) + 0.0);
        }
    // The result must stay within one level of transicc, and the next check needs a five-level
    // move somewhere, so a pass-through would fail.
    EXPECT_LE(worst, 1.0);
    EXPECT_GE(moved, 5.0); // the profile is not sRGB's curve
}

// CMYK JPEG and TIFF files holding a press profile are read through it:
// the colours LittleCMS's own calculator (transicc, perceptual, to sRGB)
// gives for the samples ImageMagick decodes, not the plain formula (which
// misses by far on a press profile).
TEST(IccProfile, CmykFilesConvertThroughTheirProfile)
{
    const std::string press = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!HaveTool("convert") || !HaveTool("transicc") || !std::filesystem::exists(press))
        GTEST_SKIP() << "ImageMagick, LittleCMS's tools or the CMYK press profile is not installed";
    InstallDefaultCoders();
    TempDir dir;
    // The swatches are saved as PNG first, so that ImageMagick has an RGB source to turn into
    // CMYK.
    ASSERT_TRUE(Save(Swatches(), TImageParams{}, ftPng, dir / "s.png"));
    for (const std::string file : {"c.jpg", "c.tif"}) {
        SCOPED_TRACE(file);
        // ImageMagick converts from sRGB into the press profile, so the file holds CMYK samples
        // and embeds that profile.
        ASSERT_EQ(RunTool({"convert", dir / "s.png", "-profile", "/usr/share/color/icc/sRGB.icc", "-profile", press,
                           "-quality", "100", dir / file}),
                  0);
        std::string samples, profile;
        // cmyk:- at depth 8 gives four bytes per pixel, 16 * 16 * 4 = 1024 bytes, as ImageMagick
        // decodes them.
        ASSERT_EQ(RunTool({"convert", dir / file, "-depth", "8", "cmyk:-"}, &samples), 0);
        ASSERT_EQ(samples.size(), size_t(16 * 16 * 4));
        // Writing to a .icc path pulls out the profile embedded in the file, which is the profile
        // the reader must apply.
        ASSERT_EQ(RunTool({"convert", dir / file, dir / "embedded.icc"}), 0);
        std::string lines;
        for (size_t i = 0; i < samples.size(); ++i)
            lines += std::to_string(uint8_t(samples[i]) * 100.0 / 255.0) + (i % 4 == 3 ? "\n" : " ");
        test::WriteFile(dir / "samples.txt", lines);
        std::string out;
        ASSERT_EQ(RunTool({"sh", "-c", "transicc -t0 -n -i '" + (dir / "embedded.icc") + "' -o '*sRGB' < '" +
                                           (dir / "samples.txt") + "' 2>/dev/null"},
                          &out),
                  0);
        std::vector<double> reference;
        std::istringstream values(out.substr(out.find_first_of("-0123456789")));
        for (double v; values >> v;)
            reference.push_back(std::clamp(v, 0.0, 255.0));
        // Three sRGB values per pixel, 768 in all.
        ASSERT_EQ(reference.size(), size_t(16 * 16 * 3));
        Loaded back = Load(dir / file);
        ASSERT_TRUE(back.ok);
        back.picture.ConvertToRgb24();
        double worst = 0, worstPlain = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const size_t i = size_t(y * 16 + x);
                // k is the black sample of pixel i, the fourth of its four bytes.
                const int k = uint8_t(samples[i * 4 + 3]);
                for (int c = 0; c < 3; ++c) { // c: red, green, blue
                    const double want = reference[i * 3 + size_t(c)];
                    // The bitmap stores blue, green, red, so red (c = 0) is at index 2.
                    const int got = back.picture.ScanLine(y)[3 * x + 2 - c];
                    // The plain formula is channel = (255 - ink) * (255 - black) / 255 in
                    // integers. For example, ink 0 and black 0 give 255, and ink 255 gives 0.
                    const int plain = (255 - uint8_t(samples[i * 4 + size_t(c)])) * (255 - k) / 255;
                    worst = std::max(worst, std::abs(got - want));
                    worstPlain = std::max(worstPlain, std::abs(plain - want));
                }
            }
        // The reader must land within 2 levels of transicc's result.
        EXPECT_LE(worst, 2.0);
        EXPECT_GT(worstPlain, 20.0); // the fixture tells the two ways apart
    }
}

// A picture turned upright by its EXIF orientation is saved with orientation
// 1 (EXIF and XMP), its new pixel size and no thumbnail of the old one.
TEST(Metadata, TurnedPictureResetsOrientationAndDropsThumbnail)
{
    TempDir dir;
    TImageBitmap wide;
    // The picture is 24 wide and 8 high, and its EXIF holds orientation 6 with matching pixel
    // sizes 24 and 8.
    wide.Allocate(24, 8, TPixelFormat::Rgb24);
    TImageParams params;
    params.ExifRaw = ExifBlock(6, 24, 8);
    params.XmpPacket = Bytes(kXmp);
    ASSERT_TRUE(Save(wide, params, ftJpeg, dir / "turned.jpg"));
    const Loaded back = Load(dir / "turned.jpg");
    ASSERT_TRUE(back.ok);
    // Loading applies orientation 6, a quarter turn, so width and height swap to 8 by 24.
    EXPECT_EQ(back.picture.Width(), 8);
    EXPECT_EQ(back.picture.Height(), 24);
    for (auto [file, format] : {std::pair{"upright.jpg", ftJpeg}, {"upright.png", ftPng}, {"upright.tif", ftTiff}}) {
        // The turned picture is saved with the parameters its own load produced, so any EXIF
        // orientation or thumbnail carried over would show up here.
        ASSERT_TRUE(Save(back.picture, back.params, format, dir / file));
        const Loaded again = Load(dir / file);
        EXPECT_EQ(again.picture.Width(), 8) << file;
        TExifBlock exif;
        ASSERT_TRUE(ParseExifTiff(again.params.ExifRaw.data(), again.params.ExifRaw.size(), exif)) << file;
        // This check only rules out 6, so a stored 1 and a missing tag both pass it.
        EXPECT_NE(exif.ExifOrientation, 6) << file;
        EXPECT_EQ(exif.ExifPixelXDimension, 8) << file;
        EXPECT_EQ(exif.ExifPixelYDimension, 24) << file;
        EXPECT_EQ(exif.ExifThumbnail, nullptr) << file;
        if (HaveTool("exiftool")) {
            const std::string tags = ExifTool({"-XMP-tiff:Orientation", "-ThumbnailLength", "-ExifImageWidth", dir / file});
            // Three tags are asked for but only two lines are expected: XMP orientation 1 and
            // width 8. ThumbnailLength must produce no line at all.
            EXPECT_EQ(tags, "1\n8\n") << file;
        }
    }
}

// Inserts a marker segment after the JFIF header that follows start-of-image.
std::vector<uint8_t> WithMarker(std::vector<uint8_t> jpeg, uint8_t marker, const std::vector<uint8_t>& data)
{
    // The segment header is 0xFF, the marker, then a big-endian length that counts its own two
    // bytes plus the data.
    std::vector<uint8_t> seg = {0xFF, marker, uint8_t((data.size() + 2) >> 8), uint8_t(data.size() + 2)};
    seg.insert(seg.end(), data.begin(), data.end());
    // If an APP0 marker follows start-of-image at bytes 2-3, insertion goes past that segment: 4
    // marker bytes plus its length from bytes 4-5. For example, length 16 gives 20. Otherwise the
    // segment goes right after the 2-byte start-of-image.
    const size_t at = jpeg[3] == 0xE0 ? 4 + size_t(jpeg[4] << 8 | jpeg[5]) : 2;
    jpeg.insert(jpeg.begin() + long(at), seg.begin(), seg.end());
    return jpeg;
}

// Puts an identifier in front of body. The size is explicit because these identifiers contain NUL
// bytes that would cut a C string short.
std::vector<uint8_t> Prefixed(const char* id, size_t idSize, std::vector<uint8_t> body)
{
    body.insert(body.begin(), id, id + idSize);
    return body;
}

TEST(Metadata, MalformedBlocksAreDroppedWithAWarning)
{
    TempDir dir;
    // A plain JPEG with no metadata, made by this library's own writer, is the base that each case
    // adds one segment to.
    ASSERT_TRUE(Save(Swatches(), TImageParams(), ftJpeg, dir / "plain.jpg"));
    const std::vector<uint8_t> plain = ReadFile(dir / "plain.jpg");
    std::vector<uint8_t> p3 = P3Profile();
    // The 14-byte identifier is 11 letters, a NUL, chunk number 1 and chunk count 2, so the set is
    // never complete.
    std::vector<uint8_t> chunk1of2 = Prefixed("ICC_PROFILE\0\1\2", 14, p3);
    std::vector<uint8_t> cut = p3;
    // The second case presents only the first 300 profile bytes as a complete single chunk, 1 of
    // 1.
    cut.resize(300);
    struct Case {
        const char* name;
        uint8_t marker;
        std::vector<uint8_t> data;
        const char* warning;
    };
    // Each case holds one bad segment and the start of the warning it must raise. The cases are an
    // incomplete chunk set and a cut profile. They also cover EXIF without a TIFF header and EXIF
    // whose first directory offset, 255, lies past its 8 bytes. The last two are XMP that is not
    // XML and an IPTC data set that declares 0x7FFF bytes but has 3.
    const Case cases[] = {
        {"profile chunk 1 of 2 only", 0xE2, chunk1of2, "colour profile dropped: its JPEG chunks"},
        {"truncated profile", 0xE2, Prefixed("ICC_PROFILE\0\1\1", 14, cut), "colour profile dropped"},
        {"EXIF without TIFF header", 0xE1, Prefixed("Exif\0\0", 6, Bytes("garbage!")), "EXIF block dropped"},
        {"EXIF directory outside", 0xE1, Prefixed("Exif\0\0", 6, {'I', 'I', 42, 0, 0xFF, 0, 0, 0}), "EXIF block dropped"},
        {"XMP not XML", 0xE1, Prefixed("http://ns.adobe.com/xap/1.0/\0", 29, Bytes("<x:xmpmeta <<")), "XMP packet dropped"},
        {"IPTC wrong length", 0xED,
         Prefixed("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x08", 26, {0x1C, 2, 120, 0x7F, 0xFF, 'a', 'b', 'c'}),
         "IPTC block dropped"},
    };
    for (const Case& c : cases) {
        const std::string file = dir / "bad.jpg";
        test::WriteFile(file, WithMarker(plain, c.marker, c.data));
        const Loaded back = Load(file);
        ASSERT_TRUE(back.ok) << c.name;
        // Exactly one warning must appear, and rfind(prefix, 0) == 0 tests that it starts with the
        // expected text.
        ASSERT_EQ(back.params.MetadataWarnings.size(), 1u) << c.name;
        EXPECT_EQ(back.params.MetadataWarnings[0].rfind(c.warning, 0), 0u) << c.name << ": " << back.params.MetadataWarnings[0];
        // All four blocks come back empty, so nothing of the bad segment is kept as data.
        EXPECT_TRUE(back.params.IccProfile.empty() && back.params.ExifRaw.empty() && back.params.XmpPacket.empty() &&
                    back.params.IptcRaw.empty())
            << c.name;
        // The broken block does not travel into a saved copy.
        ASSERT_TRUE(Save(back.picture, back.params, ftJpeg, dir / "copy.jpg")) << c.name;
        EXPECT_TRUE(Load(dir / "copy.jpg").params.MetadataWarnings.empty()) << c.name;
    }
}

TEST(Metadata, StripDropsMetadataButKeepsTheProfile)
{
    TImageParams params;
    params.IccProfile = P3Profile();
    params.ExifRaw = ExifBlock(1, 4, 4);
    params.XmpPacket = Bytes(kXmp);
    params.IptcRaw = kIptc;
    // Three raw JPEG segments are stored: an EXIF APP1, an APP13 and a comment. Stripping must
    // keep only the comment.
    params.JpegMarkers = {{0xE1, Prefixed("Exif\0\0", 6, params.ExifRaw)}, {0xED, {1, 2}}, {0xFE, {'h', 'i'}}};
    StripMetadata(params);
    EXPECT_TRUE(params.ExifRaw.empty() && params.XmpPacket.empty() && params.IptcRaw.empty());
    ASSERT_EQ(params.JpegMarkers.size(), 1u);
    EXPECT_EQ(params.JpegMarkers[0].Marker, 0xFE);
    // The colour profile survives stripping unchanged.
    EXPECT_EQ(params.IccProfile, P3Profile());
}

} // namespace
} // namespace vt
