// Every writable format at every depth and option its writer takes, read back
// by two independent decoders (ImageMagick and Pillow). Lossless files must
// give back exactly the pixels written.
#include "imageio/imageio.h"
#include "lzw/lzw.h"
#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

namespace vt {
namespace {

enum class Picture { BlackWhite, Colours16, Colours200, Grays256, Colours256, Many };

TImageBitmap Make(Picture kind, int w, int h)
{
    // Make builds a w by h Rgb24 bitmap in which i is the pixel's row-major index, so the palette
    // kinds cycle through their colours along the rows; at 37 by 19 (703 pixels) every value of
    // each cycle appears.
    TImageBitmap bmp;
    bmp.Allocate(w, h, TPixelFormat::Rgb24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bmp.ScanLine(y) + 3 * x;
            const int i = y * w + x;
            int r = 0, g = 0, b = 0;
            switch (kind) {
            // Black and white stripes three pixels wide that shift by one pixel per row: x = 0..2
            // on row 0 give black, and x = 3 gives white.
            case Picture::BlackWhite: r = g = b = ((x / 3 + y) & 1) ? 255 : 0; break;
            // Example for i = 17: i % 16 = 1 gives r = 17 and g = 242, and i % 4 = 1 gives b = 80.
            case Picture::Colours16: r = (i % 16) * 17, g = 255 - (i % 16) * 13, b = (i % 4) * 80; break;
            case Picture::Colours200: r = (i % 200), g = (i % 200) * 3 % 256, b = 255 - i % 200; break;
            case Picture::Grays256: r = g = b = i % 256; break;
            case Picture::Colours256: r = i % 256, g = (i % 256) * 5 % 256, b = (i % 256) / 2; break;
            case Picture::Many: r = x * 9 % 256, g = y * 13 % 256, b = (x * y) % 256; break;
            }
            // Each pixel is stored in the scan line in blue, green, red byte order.
            p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
        }
    return bmp;
}

// One file to write. bits and samples go into BitsPerSample and SamplesPerPixel, lossless chooses
// an exact or a mean-error check, mask adds a transparency mask, and options sets the format's own
// params.
struct Case {
    const char* name; // file name written
    int bits, samples;
    Picture picture;
    bool lossless;
    bool mask;
    std::function<void(TImageParams&)> options;
    // A decoder that cannot take this valid file: ImageMagick reads every
    // 1-bit PCX inverted (its reader sets bit 1 to black, also for the
    // third-party conformance files); Pillow has no 1-plane 4-bit PCX and no
    // uncompressed PCX.
    const char* skip = nullptr;
};

// RGBA bytes from the top row down as a decoder gives them; empty on failure.
std::string MagickRgba(const std::string& file)
{
    std::string out;
    // "[0]" reads only the first image, and "-depth 8" with "rgba:-" writes raw 8-bit RGBA to
    // standard output. A non-zero exit returns an empty string, which the caller's size check
    // reports as a failed read.
    return test::RunTool({"convert", file + "[0]", "-depth", "8", "rgba:-"}, &out) == 0 ? out : std::string();
}

std::string PillowRgba(const std::string& file)
{
    std::string out;
    // The script opens the file named by its first argument, converts it to RGBA and writes the
    // raw bytes to standard output. As with MagickRgba, any failure yields an empty string.
    const char* script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                         "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n";
    return test::RunTool({"/usr/bin/python3", "-c", script, file}, &out) == 0 ? out : std::string();
}

// Largest channel difference and mean difference against the source; pixels
// the mask makes transparent compare only their alpha.
void Compare(const TImageBitmap& src, const TImageMask* mask, const std::string& rgba, int& worst, double& mean)
{
    worst = 0;
    mean = 0;
    // i steps 4 bytes per pixel, so rgba must hold at least width x height x 4 bytes; the caller
    // checks this first.
    size_t i = 0;
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x, i += 4) {
            const uint8_t alpha = mask ? mask->ScanLine(y)[x] : 255;
            // Alpha is compared on every pixel. Without a mask the expected alpha is 255, so a
            // decoder that returns partial alpha on an opaque file raises worst.
            worst = std::max(worst, std::abs(int(uint8_t(rgba[i + 3])) - alpha));
            if (alpha == 0)
                continue;
            const TRGB c = src.PixelRGB(x, y);
            const int d[3] = {std::abs(c.r - uint8_t(rgba[i])), std::abs(c.g - uint8_t(rgba[i + 1])),
                              std::abs(c.b - uint8_t(rgba[i + 2]))};
            for (int k : d) {
                worst = std::max(worst, k);
                mean += k;
            }
        }
    // The sum is divided by all w x h x 3 channels, including the transparent ones that added
    // nothing, so masked pixels lower the mean.
    mean /= double(src.Width()) * src.Height() * 3;
}

TEST(Interop, EveryWriterOpensUnchangedInOtherPrograms)
{
    // Skipping here, before any file is written, replaces one failure per case when a decoder is
    // missing.
    if (test::RunTool({"convert", "-version"}) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    if (test::RunTool({"/usr/bin/python3", "-c", "import PIL"}) != 0)
        GTEST_SKIP() << "Pillow is not installed";
    InstallDefaultCoders();
    using P = TImageParams;
    // none leaves every param at its default.
    const auto none = [](P&) {};
    const Case cases[] = {
        {"b1.bmp", 1, 1, Picture::BlackWhite, true, false, none},
        {"b4.bmp", 4, 1, Picture::Colours16, true, false, none},
        {"b4rle.bmp", 4, 1, Picture::Colours16, true, false, [](P& p) { p.BmpCompression = true; }},
        {"b8.bmp", 8, 1, Picture::Colours200, true, false, none},
        {"b8rle.bmp", 8, 1, Picture::Colours200, true, false, [](P& p) { p.BmpCompression = true; }},
        {"b8gray.bmp", 8, 1, Picture::Grays256, true, false, none},
        {"b8os2.bmp", 8, 1, Picture::Colours256, true, false, [](P& p) { p.BmpVersion = 2; }},
        {"b24.bmp", 8, 3, Picture::Many, true, false, none},
        {"p1.pcx", 1, 1, Picture::BlackWhite, true, false, none, "ImageMagick"},
        {"p4.pcx", 4, 1, Picture::Colours16, true, false, none, "Pillow"},
        {"p8.pcx", 8, 1, Picture::Colours256, true, false, none},
        {"p24.pcx", 8, 3, Picture::Many, true, false, none},
        {"p24raw.pcx", 8, 3, Picture::Many, true, false, [](P& p) { p.PcxCompression = false; }, "Pillow"},
        {"t1.tga", 1, 1, Picture::BlackWhite, true, false, none},
        {"t4.tga", 4, 1, Picture::Colours16, true, false, [](P& p) { p.TgaCompressed = false; }},
        {"t8.tga", 8, 1, Picture::Colours256, true, false, none},
        {"t8gray.tga", 8, 1, Picture::Grays256, true, false, [](P& p) { p.TgaGrayLevel = true; }},
        {"t24.tga", 8, 3, Picture::Many, true, false, none},
        {"t24raw.tga", 8, 3, Picture::Many, true, false, [](P& p) { p.TgaCompressed = false; }},
        {"t32.tga", 8, 3, Picture::Many, true, true, none},
        {"n1.pbm", 1, 1, Picture::BlackWhite, true, false, none},
        {"n8.pgm", 8, 1, Picture::Grays256, true, false, none},
        {"n8.ppm", 8, 1, Picture::Colours200, true, false, none},
        {"n24.ppm", 8, 3, Picture::Many, true, false, none},
        {"g1.png", 1, 1, Picture::BlackWhite, true, false, none},
        {"g4.png", 4, 1, Picture::Colours16, true, false, none},
        {"g8.png", 8, 1, Picture::Colours256, true, false, none},
        {"g8mask.png", 8, 1, Picture::Colours200, true, true, none},
        {"g24.png", 8, 3, Picture::Many, true, false, [](P& p) { p.PngInterlaced = true, p.PngFilter = 2; }},
        {"g32.png", 8, 3, Picture::Many, true, true, none},
        {"f1.gif", 1, 1, Picture::BlackWhite, true, false, none},
        {"f4.gif", 4, 1, Picture::Colours16, true, false, none},
        {"f8.gif", 8, 1, Picture::Colours256, true, false, [](P& p) { p.GifInterlaced = true; }},
        {"i1.tif", 1, 1, Picture::BlackWhite, true, false, none},
        {"i1rle.tif", 1, 1, Picture::BlackWhite, true, false, [](P& p) { p.TiffCompression = 1; }},
        {"i1g3.tif", 1, 1, Picture::BlackWhite, true, false, [](P& p) { p.TiffCompression = 2; }},
        {"i1g32d.tif", 1, 1, Picture::BlackWhite, true, false, [](P& p) { p.TiffCompression = 3; }},
        {"i1g4.tif", 1, 1, Picture::BlackWhite, true, false, [](P& p) { p.TiffCompression = 4; }},
        {"i1pb.tif", 1, 1, Picture::BlackWhite, true, false, [](P& p) { p.TiffCompression = 8; }},
        {"i4.tif", 4, 1, Picture::Colours16, true, false, none},
        {"i8.tif", 8, 1, Picture::Colours256, true, false, [](P& p) { p.TiffCompression = 5; }},
        {"i8gray.tif", 8, 1, Picture::Grays256, true, false, [](P& p) { p.TiffCompression = 8; }},
        {"i24.tif", 8, 3, Picture::Many, true, false, none},
        {"i24lzw.tif", 8, 3, Picture::Many, true, false, [](P& p) { p.TiffCompression = 5; }},
        {"i24pb.tif", 8, 3, Picture::Many, true, false, [](P& p) { p.TiffCompression = 8; }},
        {"i32cmyk.tif", 8, 3, Picture::Many, false, false, [](P& p) { p.TiffPhotometric = 5; }},
        {"j24.jpg", 8, 3, Picture::Many, false, false, [](P& p) { p.JpegQuality = 90; }},
        {"j24p.jpg", 8, 3, Picture::Many, false, false,
         [](P& p) { p.JpegQuality = 90, p.JpegProgressive = true, p.JpegOptimalHuffman = true; }},
        {"j8.jpg", 8, 1, Picture::Grays256, false, false, [](P& p) { p.JpegQuality = 90; }},
        {"k24.jp2", 8, 3, Picture::Many, false, false, none},
        {"k24.j2k", 8, 3, Picture::Many, false, false, none},
    };
    test::TempDir tmp;
    const std::filesystem::path& dir = tmp.path();
    // Odd sizes: a 1-bit row is 37 bits and a 4-bit row 148 bits (18.5 bytes), so no row ends on a
    // byte boundary.
    const int w = 37, h = 19;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImageIO io;
        *io.Bitmap() = Make(c.picture, w, h);
        // This copy is taken before the mask and the save. It is the reference every decoder's
        // output is compared with.
        const TImageBitmap source = *io.Bitmap();
        TImageMask mask;
        if (c.mask) {
            mask.Allocate(w, h, 255);
            // Each pixel where (x + 2y) is divisible by 7 is masked. In 8-bit 3-sample cases it
            // gets partial alpha x*6 (x = 7 gives 42, and x = 36 at most 216); in every other case
            // it becomes fully transparent.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x + 2 * y) % 7 == 0)
                        mask.ScanLine(y)[x] = c.bits == 8 && c.samples == 3 ? uint8_t(x * 6) : 0;
            mask.CopyToAlpha(*io.Bitmap());
        }
        io.Params.BitsPerSample = c.bits;
        io.Params.SamplesPerPixel = c.samples;
        // options runs after the depth is set, so a case could still override bits or samples.
        c.options(io.Params);
        const std::string file = (dir / c.name).string();
        io.SaveImage(file);
        // A writer failure stops the whole test, with ErrorText as the message.
        ASSERT_FALSE(io.Aborting) << io.ErrorText;
        // tool is a std::string, so the == tests below compare text, not the addresses of string
        // literals.
        for (const std::string tool : {"ImageMagick", "Pillow"}) {
            if (c.skip && tool == c.skip)
                continue;
            const std::string rgba = tool == "Pillow" ? PillowRgba(file) : MagickRgba(file);
            // Anything other than 37 x 19 x 4 = 2812 bytes means the decoder failed or produced
            // another size. This is recorded as a failure and the next decoder is tried.
            if (rgba.size() != size_t(w) * h * 4) {
                ADD_FAILURE() << tool << " could not read " << c.name;
                continue;
            }
            int worst = 0;
            double mean = 0;
            Compare(source, c.mask ? &mask : nullptr, rgba, worst, mean);
            // Lossless cases must match every channel and alpha exactly. The CMYK TIFF, JPEG and
            // JPEG 2000 cases only need a mean channel difference under 12.
            if (c.lossless)
                EXPECT_EQ(worst, 0) << "mean " << mean << ": " << tool << " reads other pixels from " << c.name;
            else
                EXPECT_LT(mean, 12.0) << tool << " reads other pixels from " << c.name;
        }
    }
}

// 16-bit samples come down to 8 bits rounded, (v x 255 + 32767) / 65535, in
// every reader that takes them: a 16-bit PGM, and the same gray ramp as
// ImageMagick writes it to 16-bit PNG and TIFF. The values sit just below,
// at and just above the halfway points where rounding and truncation differ.
TEST(Interop, SixteenBitSamplesRoundToEightBits)
{
    if (test::RunTool({"convert", "-version"}) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    InstallDefaultCoders();
    // Example: 32895 gives (8388225 + 32767) / 65535 = 128, while truncation gives 8388225 / 65535
    // = 127. Likewise 129 rounds to 1 but truncates to 0.
    const uint16_t values[] = {0, 127, 128, 129, 32767, 32768, 32895, 32896, 65407, 65408, 65534, 65535, 200, 383};
    // The image is a single row with one pixel per value.
    const int w = int(std::size(values));
    // A PGM maxval of 65535 makes each sample two bytes with the most significant byte first, as
    // the loop appends them.
    std::string pgm = "P5\n" + std::to_string(w) + " 1\n65535\n";
    for (const uint16_t v : values)
        pgm += char(v >> 8), pgm += char(v & 0xFF);
    test::TempDir dir;
    test::WriteFile(dir / "ramp.pgm", std::vector<uint8_t>(pgm.begin(), pgm.end()));
    // ImageMagick writes the same ramp to 16-bit PNG and TIFF, so three different readers are
    // checked against one expectation.
    for (const char* name : {"ramp.png", "ramp.tif"})
        ASSERT_EQ(test::RunTool({"convert", dir / "ramp.pgm", "-depth", "16", dir / name}), 0) << name;
    for (const char* name : {"ramp.pgm", "ramp.png", "ramp.tif"}) {
        SCOPED_TRACE(name);
        TImageIO io;
        io.LoadImage(dir / name);
        ASSERT_TRUE(io.ErrorText.empty()) << io.ErrorText;
        ASSERT_EQ(io.Bitmap()->Width(), w);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(io.Bitmap()->PixelRGB(x, 0).r, (values[x] * 255 + 32767) / 65535) << values[x];
    }
}

} // namespace
} // namespace vt
