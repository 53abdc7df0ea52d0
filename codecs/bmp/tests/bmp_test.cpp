/*
 * Tests the BMP reader and writer and the icon and cursor readers by building files byte by byte
 * in memory, reading them back and checking pixels, parameters and masks. MakeBmp and MakeIcon
 * assemble the files. ReadBytes, ReadIcon and Write wrap each call with a TMemoryStream and a
 * ProgressRecord whose abort flag and error text point into the caller's variables. Failures are
 * detected only through that flag and text. Some tests also compare against ImageMagick output or
 * a conformance corpus, and skip when either is absent.
 */
#include "bmp/bmp.h"
#include "imageio/imageio.h"
#include "rastertest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::ExpectSamePixels;
using Bytes = std::vector<uint8_t>;

// Little-endian, as BMP fields are: Put16 of 0x1234 appends 0x34 then 0x12, and Put32 appends the
// low half before the high half. Bits above the width are dropped, so Put16 of v >> 7 keeps only
// its low 16 bits.
void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v); Put16(b, v >> 16); }

// Parts of an info-header bitmap that MakeBmp serialises. A negative height gives top-down rows.
// |pixels| must already hold rows padded to four bytes, because MakeBmp copies it unchanged.
struct Dib {
    // MakeBmp always writes the 40 bytes of fields and then resizes to this size. A smaller value
    // such as 9 truncates the header, which is how the bad-header case is made.
    uint32_t headerSize = 40;
    int32_t width = 0, height = 0;
    uint16_t bits = 24;
    uint32_t compression = 0;
    // Each entry is written with Put32, so 0x00RRGGBB lands in the file as blue, green, red, 0.
    std::vector<uint32_t> palette; // 0x00RRGGBB
    std::vector<uint32_t> masks;   // after a 40-byte header, inside longer ones
    Bytes pixels;
};

// A BMP file from its parts; the data offset points just past the palette.
Bytes MakeBmp(const Dib& d)
{
    Bytes h;
    Put32(h, d.headerSize);
    Put32(h, uint32_t(d.width));
    Put32(h, uint32_t(d.height));
    Put16(h, 1);
    Put16(h, d.bits);
    Put32(h, d.compression);
    // Image size field: the byte count of |pixels| as given, padding included.
    Put32(h, uint32_t(d.pixels.size()));
    Put32(h, 2835); // 72 dpi
    Put32(h, 2835);
    // Colours used: the palette length, so an empty palette declares 0.
    Put32(h, uint32_t(d.palette.size()));
    Put32(h, 0);
    // Headers of 52 bytes and more hold the masks at bytes 40..55; a 40-byte
    // header is followed by them.
    if (d.headerSize >= 52) {
        // With 52 bytes there is room for three masks and with 56 for four. Longer headers get
        // zeros after the masks, including the colour space and profile fields.
        for (uint32_t m : d.masks)
            Put32(h, m);
        h.resize(d.headerSize, 0);
    } else {
        // A 40-byte header is written whole, and the masks follow it as the three bit-field
        // dwords.
        h.resize(d.headerSize, 0);
        for (uint32_t m : d.masks)
            Put32(h, m);
    }
    for (uint32_t c : d.palette)
        Put32(h, c);
    // 14-byte file header: signature, file size, two reserved words, pixel data offset.
    Bytes f = {'B', 'M'};
    // For the 8 x 1 one-bit case the header is 40 bytes, plus 8 of palette, plus 4 of pixels, so
    // the total is 14 + 48 + 4 = 66.
    Put32(f, uint32_t(14 + h.size() + d.pixels.size()));
    Put32(f, 0);
    Put32(f, uint32_t(14 + h.size()));
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), d.pixels.begin(), d.pixels.end());
    return f;
}

// Everything one read produces. |aborting| and |error| are filled through the ProgressRecord
// pointers rather than by a return value.
struct Result {
    TImageBitmap bitmap;
    TImageParams params;
    TImageMask mask;
    bool aborting = false;
    std::string error;
};

// Passes a size of 0 so that, per ReadBmp's contract, the bitmap size comes from the file header.
Result ReadBytes(const Bytes& file, bool preview = false)
{
    Result r;
    TMemoryStream s(file.data(), file.size());
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    ReadBmp(s, r.bitmap, 0, preview, p, r.params);
    return r;
}

// maskOff is false so the AND mask or alpha plane lands in |mask|. Index selection comes from
// |params|, which starts with its defaults.
Result ReadIcon(const Bytes& file, bool cursor)
{
    Result r;
    TMemoryStream s(file.data(), file.size());
    ProgressRecord p;
    p.Aborting = &r.aborting;
    p.ErrorText = &r.error;
    if (cursor)
        ReadCur(s, r.bitmap, r.params, false, r.mask, p, false);
    else
        ReadIco(s, r.bitmap, r.params, false, r.mask, p, false);
    return r;
}

// Writes into a growing TMemoryStream and fails the calling test if the writer aborted. The
// returned bytes are a copy of the stream.
Bytes Write(TImageBitmap& bmp, TImageParams& params)
{
    TMemoryStream out;
    bool aborting = false;
    std::string error;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &error;
    WriteBmp(out, bmp, params, p);
    EXPECT_FALSE(aborting) << error;
    return Bytes(out.data(), out.data() + out.size());
}

// Deterministic RGB test picture with at most |colours| distinct colours. Example: x = 4, y = 2
// gives 1 + 10 + 1 = 12 before the modulus. At 37 x 11 that sum never exceeds 12 + 50 + 6 = 68, so
// asking for 1000 colours still yields at most 69 values. Because it is deterministic, tests can
// regenerate the source instead of keeping it.
TImageBitmap Pattern(int w, int h, int colours)
{
    TImageBitmap bmp;
    bmp.Allocate(w, h, TPixelFormat::Rgb24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (x / 3 + y * 5 + (x * y) % 7) % colours;
            uint8_t* p = bmp.ScanLine(y) + 3 * x;
            p[0] = uint8_t(k * 37);
            p[1] = uint8_t(255 - k * 11);
            p[2] = uint8_t(k * 16 + 5);
        }
    return bmp;
}

// ---- reading -----------------------------------------------------------------

TEST(BmpRead, OneBitPaletteDecidesInversionAndColour)
{
    Dib d;
    d.width = 8;
    d.height = 1;
    d.bits = 1;
    // 0xF0 gives the first four pixels index 1 and the last four index 0. The remaining three
    // bytes pad the row to four.
    d.pixels = {0xF0, 0, 0, 0};
    struct Case {
        std::vector<uint32_t> palette;
        TPixelFormat format;
        TRGB left, right;
    } cases[] = {
        {{0x000000, 0xFFFFFF}, TPixelFormat::Bilevel1, MakeRGB(255, 255, 255), MakeRGB(0, 0, 0)},
        {{0xFFFFFF, 0x000000}, TPixelFormat::Bilevel1, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)},
        {{0x4040FF, 0x40FF40}, TPixelFormat::Rgb24, MakeRGB(64, 255, 64), MakeRGB(64, 64, 255)},
    };
    // The same Dib is reused each time, with only the palette swapped. A black and white palette
    // gives Bilevel1 in either order, while two other colours expand to Rgb24.
    for (const Case& c : cases) {
        d.palette = c.palette;
        Result r = ReadBytes(MakeBmp(d));
        ASSERT_FALSE(r.aborting) << r.error;
        EXPECT_EQ(r.bitmap.PixelFormat(), c.format);
        EXPECT_EQ(r.bitmap.PixelRGB(0, 0), c.left);
        EXPECT_EQ(r.bitmap.PixelRGB(7, 0), c.right);
        // The source depth is reported as one bit even when the pixels were expanded to Rgb24.
        EXPECT_EQ(r.params.BitsPerSample, 1);
    }
}

TEST(BmpRead, SixteenBitMasksAndTopDownRows)
{
    // 5-5-5 by default; 5-6-5 through bit fields. Two rows stored top-down.
    Dib d;
    d.width = 1;
    // A negative height stores rows top-down, and the reported height is its magnitude. Each
    // 16-bit pixel is padded to a four-byte row.
    d.height = -2;
    d.bits = 16;
    d.pixels = {0x1F, 0x00, 0, 0, 0x00, 0x7C, 0, 0}; // blue max, then red max (5-5-5)
    Result r = ReadBytes(MakeBmp(d));
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.params.BitsPerSample, 5);
    EXPECT_EQ(r.params.Height, 2);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(0, 0, 255));
    EXPECT_EQ(r.bitmap.PixelRGB(0, 1), MakeRGB(255, 0, 0));

    // Compression 3 is bit fields. With a 40-byte header MakeBmp puts the three masks right after
    // it.
    d.compression = 3;
    d.masks = {0xF800, 0x07E0, 0x001F};
    d.pixels = {0xE0, 0x07, 0, 0, 0x20, 0x00, 0, 0}; // green max; green 1 of 63
    r = ReadBytes(MakeBmp(d));
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(0, 255, 0));
    // A 6-bit green of 1 widens to about 1 x 255 / 63 = 4.
    EXPECT_EQ(r.bitmap.PixelRGB(0, 1), MakeRGB(0, 4, 0));
}

TEST(BmpRead, BitFieldHeadersMatchImageMagick)
{
    if (!test::HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    test::TempDir dir;
    // Every header kind that carries bit-field masks, with masks that differ
    // from the defaults so that masks read from the wrong place show.
    struct Case {
        uint32_t headerSize;
        uint16_t bits;
        std::vector<uint32_t> masks; // red, green, blue (, alpha)
    } cases[] = {
        {40, 16, {0xF800, 0x07E0, 0x001F}},
        {52, 16, {0xF800, 0x07E0, 0x001F}},
        {56, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {108, 16, {0x001F, 0x03E0, 0x7C00, 0}},
        {124, 16, {0xF800, 0x07E0, 0x001F, 0}},
        {40, 32, {0x000000FF, 0x0000FF00, 0x00FF0000}},
        {52, 32, {0x0000FF00, 0x00FF0000, 0xFF000000}},
        {56, 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},
        {108, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
        {124, 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}},
    };
    // At 16 bits a row of 37 pixels is 74 bytes and needs 2 pad bytes. At 32 bits it is 148 bytes
    // and needs none.
    constexpr int kW = 37, kH = 5;
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.headerSize) + "-" + std::to_string(c.bits) + ".bmp";
        Dib d;
        d.headerSize = c.headerSize;
        d.width = kW;
        d.height = kH;
        d.bits = c.bits;
        d.compression = 3;
        d.masks = c.masks;
        // (37 x 16 / 8 + 3) / 4 x 4 = 76 for 16 bits, and 148 for 32 bits.
        const size_t rowBytes = (size_t(kW) * c.bits / 8 + 3) / 4 * 4;
        for (int y = 0; y < kH; ++y) {
            Bytes row;
            for (int x = 0; x < kW; ++x) {
                // Mixes x and y so that neighbouring pixels carry different bits in every channel
                // position the masks pick out.
                const uint32_t v = uint32_t(x * 0x9E3779B1u + y * 0x85EBCA77u) ^ uint32_t(x << 11);
                if (c.bits == 16)
                    Put16(row, v >> 7);
                else
                    Put32(row, v);
            }
            row.resize(rowBytes, 0);
            d.pixels.insert(d.pixels.end(), row.begin(), row.end());
        }
        const Bytes file = MakeBmp(d);
        // The file is saved so ImageMagick decodes exactly the bytes given to ReadBytes.
        test::WriteFile(dir / name, file);
        Result r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << name << ": " << r.error;
        int w = 0, h = 0;
        const std::string rgb = test::MagickRgb(dir / name, w, h);
        ASSERT_EQ(w, kW) << name;
        // 5- and 6-bit channels widen to 8 bits by rounding; ImageMagick's
        // bit copying gives a level more or less for some values.
        EXPECT_LE(test::MaxDifference(r.bitmap, rgb), c.bits == 16 ? 1 : 0) << name;
    }

    // ImageMagick's own 32-bit picture with alpha (a version 5 header with
    // bit fields) and its 5-6-5 one.
    const std::vector<std::vector<std::string>> options = {{"-alpha", "on"}, {"-define", "bmp:subtype=RGB565"}};
    // "rose:" is ImageMagick's built-in 70-pixel-wide sample picture. Each option set makes a
    // different bit-field layout of it.
    for (const auto& opts : options) {
        const std::string file = dir / "rose.bmp";
        std::vector<std::string> argv = {"convert", "rose:"};
        argv.insert(argv.end(), opts.begin(), opts.end());
        argv.push_back(file);
        bool ok = false;
        test::RunCapture(argv, ok);
        ASSERT_TRUE(ok) << opts[1];
        Result r = ReadBytes(test::ReadFile(file));
        ASSERT_FALSE(r.aborting) << opts[1] << ": " << r.error;
        int w = 0, h = 0;
        const std::string rgb = test::MagickRgb(file, w, h);
        ASSERT_EQ(w, 70) << opts[1];
        // The alpha variant must match exactly; the 5-6-5 one may differ by a level from the
        // widening.
        EXPECT_LE(test::MaxDifference(r.bitmap, rgb), opts[0] == "-alpha" ? 0 : 1) << opts[1];
    }
}

TEST(BmpRead, LongHeaderPaletteFollowsTheHeader)
{
    Dib d;
    d.headerSize = 108;
    d.width = 2;
    d.height = 1;
    d.bits = 8;
    // All 256 entries are stored, so the palette fills exactly the space between the 108-byte
    // header and the pixel offset.
    d.palette.assign(256, 0);
    d.palette[7] = 0x123456;
    d.palette[255] = 0xABCDEF;
    d.pixels = {7, 255, 0, 0};
    Result r = ReadBytes(MakeBmp(d));
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.params.BmpVersion, 0);
    EXPECT_EQ(r.params.ColorMapCount, 256);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(0x12, 0x34, 0x56));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(0xAB, 0xCD, 0xEF));
    // 2835 pixels per metre is about 72.01 dpi, reported as 72.
    EXPECT_EQ(r.params.DpiX, 72);
}

TEST(BmpRead, RunLengthCodes)
{
    // RLE8 on a 4 x 3 image: a run, an absolute run with its pad byte, a
    // delta and the end of the bitmap. Pixels never written stay black.
    Dib d;
    d.width = 4;
    d.height = 3;
    d.bits = 8;
    d.compression = 1;
    d.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // Stored bottom row first, so stored row 0 is y = 2 of the bitmap. Each 0, 0 pair ends a line.
    // The absolute run of three is followed by a pad byte so that the next code starts on an even
    // offset.
    d.pixels = {2, 1, 0, 0,          // row 0 (bottom): red red
                0, 3, 1, 2, 3, 0,    // row 1: red green blue (+pad)
                0, 2, 1, 1,          // delta: one right, one up
                1, 3, 0, 1};         // row 2 at x=4: blue; end
    Result r = ReadBytes(MakeBmp(d));
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_TRUE(r.params.BmpCompression);
    // The absolute run leaves x at 3; the delta moves to x = 4 of the top
    // row, which is past the last column, so the blue pixel is dropped.
    EXPECT_EQ(r.bitmap.PixelRGB(1, 2), MakeRGB(255, 0, 0));
    EXPECT_EQ(r.bitmap.PixelRGB(2, 2), MakeRGB(0, 0, 0));
    EXPECT_EQ(r.bitmap.PixelRGB(2, 1), MakeRGB(0, 0, 255));
    EXPECT_EQ(r.bitmap.PixelRGB(3, 1), MakeRGB(0, 0, 0));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(r.bitmap.PixelRGB(x, 0), MakeRGB(0, 0, 0));

    // End of line, then a delta of two columns: blue at x = 2 of the top row.
    d.pixels = {2, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 1, 3, 0, 1};
    r = ReadBytes(MakeBmp(d));
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(2, 0), MakeRGB(0, 0, 255));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(0, 0, 0));

    // RLE4: a run alternates nibbles; an absolute run of 3 takes 2 bytes.
    d.bits = 4;
    d.compression = 2;
    d.height = 1;
    // 3, 0x12 decodes as 1, 2, 1. 0, 3, 0x31, 0x20 is an absolute run giving 3, 1, 2, and 0, 1
    // ends the bitmap. Against the four-entry palette left from above, that is red, green, red,
    // blue, red, green.
    d.pixels = {3, 0x12, 0, 3, 0x31, 0x20, 0, 1};
    d.width = 6;
    r = ReadBytes(MakeBmp(d));
    ASSERT_FALSE(r.aborting) << r.error;
    const TRGB red = MakeRGB(255, 0, 0), green = MakeRGB(0, 255, 0), blue = MakeRGB(0, 0, 255);
    const TRGB want[6] = {red, green, red, blue, red, green};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(r.bitmap.PixelRGB(x, 0), want[x]) << x;
}

TEST(BmpRead, BadInputAbortsAndKeepsDecodedRows)
{
    Dib d;
    d.width = 2;
    d.height = 3;
    d.bits = 24;
    // Each row is 2 x 3 = 6 bytes padded to 8, so three rows make 24 bytes.
    d.pixels.assign(8 * 3, 0x80);
    Bytes whole = MakeBmp(d);
    // Truncated in the second stored row (first stored row is the bottom).
    Bytes cut(whole.begin(), whole.end() - 12);
    Result r = ReadBytes(cut);
    EXPECT_TRUE(r.aborting);
    EXPECT_EQ(r.bitmap.PixelRGB(0, 2), MakeRGB(0x80, 0x80, 0x80));
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(0, 0, 0));

    std::vector<std::pair<std::string, Bytes>> bad;
    // Four bytes whose signature is not "BM".
    bad.push_back({"no signature", Bytes{'B', 'X', 0, 0}});
    Dib huge = d;
    // 10^10 pixels declared against 24 bytes of data.
    huge.width = 100000;
    huge.height = 100000;
    bad.push_back({"huge", MakeBmp(huge)});
    Dib zero = d;
    zero.width = 0;
    bad.push_back({"zero width", MakeBmp(zero)});
    Dib bits = d;
    bits.bits = 7;
    bad.push_back({"7 bits", MakeBmp(bits)});
    Dib rle = d;
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = {0xFFFFFF};
    // The absolute run asks for five index bytes, but only 1, 1 follows the 0, 5 code.
    rle.pixels = {0, 5, 1, 1}; // absolute run of 5 with only 2 bytes left
    bad.push_back({"rle past end", MakeBmp(rle)});
    Dib rleTopDown = rle;
    // Run-length data with a negative (top-down) height must also be refused.
    rleTopDown.height = -3;
    rleTopDown.pixels = {2, 0, 0, 1};
    bad.push_back({"rle top-down", MakeBmp(rleTopDown)});
    Dib header = d;
    header.headerSize = 9;
    bad.push_back({"header size 9", MakeBmp(header)});
    // Every malformed file must abort and leave a message, not merely stop.
    for (const auto& [name, file] : bad) {
        Result b = ReadBytes(file);
        EXPECT_TRUE(b.aborting) << name;
        EXPECT_FALSE(b.error.empty()) << name;
    }
}

TEST(BmpRead, HeaderlessDibAndOffsetIntoThePalette)
{
    // A DIB as the clipboard holds it: no "BM" file header.
    Dib d;
    d.width = 2;
    d.height = 1;
    d.bits = 8;
    d.palette = {0x102030, 0xA0B0C0};
    d.pixels = {1, 0, 0, 0};
    const Bytes file = MakeBmp(d);
    // Dropping the first 14 bytes leaves the info header, palette and pixels.
    const Bytes dib(file.begin() + 14, file.end());
    TMemoryStream s(dib.data(), dib.size());
    EXPECT_TRUE(IsDib(s));
    Result r = ReadBytes(dib);
    ASSERT_FALSE(r.aborting) << r.error;
    // Index 1 is the second entry, 0xA0B0C0.
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(0xA0, 0xB0, 0xC0));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(0x10, 0x20, 0x30));
    // Found by content too, as a ".dib" file would be.
    test::TempDir dir;
    test::WriteFile(dir / "clip.dib", dib);
    TImageIO io;
    // The ".dib" name is not enough by itself; the format is found from the content.
    EXPECT_EQ(io.FindFileFormat(dir / "clip.dib", false), int32_t(ftBmp));
    io.LoadImage(dir / "clip.dib");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;
    EXPECT_EQ(io.Bitmap()->PixelRGB(0, 0), MakeRGB(0xA0, 0xB0, 0xC0));
    TMemoryStream withHeader(file.data(), file.size());
    EXPECT_FALSE(IsDib(withHeader));

    // Two colours declared, the pixel data offset four bytes after the
    // header: the entry that fits is read, and the pixels come from the
    // offset (the bytes of the second entry: indices 0xC0 and 0xB0, black).
    Bytes into = file;
    // Byte 10 is the low byte of the data offset, and 58 fits in it, so the other three offset
    // bytes stay zero. That leaves room for one of the two palette entries.
    into[10] = uint8_t(14 + 40 + 4);
    Result cut = ReadBytes(into);
    ASSERT_FALSE(cut.aborting) << cut.error;
    ASSERT_EQ(cut.params.ColorMapCount, 1);
    EXPECT_EQ(cut.params.ColorMap[0], MakeRGB(0x10, 0x20, 0x30));
    EXPECT_EQ(cut.bitmap.PixelRGB(0, 0), MakeRGB(0, 0, 0));
    EXPECT_EQ(cut.bitmap.PixelRGB(1, 0), MakeRGB(0, 0, 0));
}

TEST(BmpRead, Os2PaletteCutShortByThePixelOffset)
{
    // An OS/2 core header at 8 bits implies 256 three-byte entries; the
    // writer stored 252 and put the pixels right after them.
    Bytes f = {'B', 'M'};
    Put32(f, 0);
    Put32(f, 0);
    // 14 + 12 + 756 = 782. The file size field above is left at 0.
    Put32(f, 14 + 12 + 252 * 3);
    // A 12-byte core header: 16-bit width and height, planes and bit count, then three-byte
    // palette entries.
    Put32(f, 12);
    Put16(f, 4); // width
    Put16(f, 1); // height
    Put16(f, 1);
    Put16(f, 8);
    // Entry i holds blue i, green i and red 255 - i.
    for (int i = 0; i < 252; ++i) {
        const uint8_t v = uint8_t(i);
        f.insert(f.end(), {v, v, uint8_t(255 - v)}); // blue, green, red
    }
    // Four pixels of one byte each fill the four-byte row exactly, so there are no pad bytes.
    f.insert(f.end(), {251, 7, 0, 0});
    Result r = ReadBytes(f);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.params.BmpVersion, 2);
    EXPECT_EQ(r.params.ColorMapCount, 252);
    // Entry 251 is red 4 with green and blue 251, entry 7 is (248, 7, 7), and entry 0 is pure red.
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(4, 251, 251));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(248, 7, 7));
    EXPECT_EQ(r.bitmap.PixelRGB(2, 0), MakeRGB(255, 0, 0));
}

TEST(BmpRead, TinyFilesDoNotAllocateHugeImages)
{
    // 10000 x 10000 pixels declared in a file of a few bytes: refused before
    // 300 MB are allocated, plain or run-length coded.
    Dib plain;
    plain.width = plain.height = 10000;
    // 10000 x 10000 pixels at 24 bits is 300 MB, declared in 3 bytes of data.
    plain.pixels = {1, 2, 3};
    Dib rle = plain;
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = {0xFFFFFF};
    // A run of two and the end-of-bitmap code: valid run-length data that covers almost nothing.
    rle.pixels = {2, 0, 0, 1};
    for (const Dib& d : {plain, rle}) {
        Result r = ReadBytes(MakeBmp(d));
        EXPECT_TRUE(r.aborting);
        EXPECT_NE(r.error.find("too little data"), std::string::npos) << r.error;
        // The refusal must come before allocation, so the bitmap stays empty.
        EXPECT_TRUE(r.bitmap.Empty());
    }
    // An 83-byte icon whose bitmap header says 16 x 229392 (the fuzzer's
    // find): refused, as an icon and as a cursor.
    const Bytes tall = test::ReadFile(test::DataDir() / "fuzz" / "ico-tall-header-tiny-file.ico");
    // The size check makes sure the fixture really is the tiny file the test describes.
    ASSERT_EQ(tall.size(), 83u);
    for (bool cursor : {false, true}) {
        Result r = ReadIcon(tall, cursor);
        EXPECT_TRUE(r.aborting);
        EXPECT_NE(r.error.find("too little data"), std::string::npos) << r.error;
        EXPECT_TRUE(r.bitmap.Empty());
    }
}

TEST(BmpRead, CorpusGoodSetMatchesReferenceRenderings)
{
    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "conformance corpus not found";
    if (!test::HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // Files without their own rendering share that of the same picture.
    const std::map<std::string, std::string> shared = {
        {"pal1wb", "pal1"},        {"pal4rle", "pal4"},   {"pal8-0", "pal8"},      {"pal8rle", "pal8"},
        {"pal8topdown", "pal8"},   {"pal8os2", "pal8"},   {"pal8v4", "pal8"},      {"pal8v5", "pal8"},
        {"pal8nonsquare", "pal8nonsquare-e"}, {"rgb16-565pal", "rgb16-565"}, {"rgb24pal", "rgb24"},
        {"rgb32", "rgb24"},        {"rgb32bf", "rgb24"},
    };
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "bmp" / "g")) {
        const std::string stem = entry.path().stem().string();
        const auto it = shared.find(stem);
        const auto ref = corpus / "bmp" / "html" / ((it == shared.end() ? stem : it->second) + ".png");
        ASSERT_TRUE(std::filesystem::exists(ref)) << stem;
        const Bytes file = test::ReadFile(entry.path());
        Result r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << stem << ": " << r.error;
        int w = 0, h = 0;
        // The PNG reference is decoded to raw RGB by ImageMagick, then compared after the
        // dimensions match.
        const std::string rgb = test::MagickRgb(ref.string(), w, h);
        ASSERT_EQ(r.bitmap.Width(), w) << stem;
        ASSERT_EQ(r.bitmap.Height(), h) << stem;
        // The renderings round a few palette entries one level differently.
        EXPECT_LE(test::MaxDifference(r.bitmap, rgb), 2) << stem;
        ++checked;
    }
    // Requiring at least 20 files stops a wrong or empty directory from passing silently.
    EXPECT_GE(checked, 20);
}

TEST(BmpRead, CorpusQuestionableAndBadSetsNeverCrash)
{
    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "conformance corpus not found";
    for (const char* set : {"q", "b"})
        for (const auto& entry : std::filesystem::directory_iterator(corpus / "bmp" / set)) {
            const Bytes file = test::ReadFile(entry.path());
            Result r = ReadBytes(file);
            // For these sets either outcome is allowed, but a read that does not abort must
            // produce pixels.
            if (!r.aborting) {
                EXPECT_FALSE(r.bitmap.Empty()) << entry.path();
            }
        }
    // Fuzzing finds kept as fixtures must all be handled without a crash.
    const auto finds = test::DataDir() / "fuzz";
    // Fixtures are only read; the test just has to finish without crashing.
    if (std::filesystem::is_directory(finds))
        for (const auto& entry : std::filesystem::directory_iterator(finds))
            ReadBytes(test::ReadFile(entry.path()));
}

// ---- writing -----------------------------------------------------------------

TEST(BmpWrite, RunLengthEncoders)
{
    Bytes out;
    const Bytes same(300, 9);
    EncodeBmpRleRow(same.data(), same.size(), false, out);
    // 255 + 45 = 300: a run is capped at 255 in its count byte, and 0, 0 ends the line.
    EXPECT_EQ(out, (Bytes{255, 9, 45, 9, 0, 0}));

    out.clear();
    const Bytes three = {1, 2, 3};
    EncodeBmpRleRow(three.data(), three.size(), true, out);
    // RLE4 absolute runs have an even length (some readers drop the last
    // pixel of an odd one): a pair, then a run of one.
    EXPECT_EQ(out, (Bytes{2, 0x12, 1, 0x30, 0, 0}));
    out.clear();
    const Bytes four = {1, 2, 3, 4, 5};
    EncodeBmpRleRow(four.data(), four.size(), true, out);
    // Four nibbles make an absolute run of two bytes, already an even length, so no pad byte
    // follows it.
    EXPECT_EQ(out, (Bytes{0, 4, 0x12, 0x34, 1, 0x50, 0, 0}));

    out.clear();
    const Bytes mixed = {4, 5, 6, 6, 6, 7};
    EncodeBmpRleRow(mixed.data(), mixed.size(), false, out);
    // Single pixels are coded as runs of one. Absolute counts of 0, 1 and 2 are escape codes in
    // BMP run-length coding, so an absolute run needs at least three pixels.
    EXPECT_EQ(out, (Bytes{1, 4, 1, 5, 3, 6, 1, 7, 0, 0}));

    out.clear();
    const Bytes literal = {1, 2, 3, 4, 5};
    EncodeBmpRleRow(literal.data(), literal.size(), false, out);
    // Five index bytes plus one pad byte make the absolute run even, and 0, 0 ends the line.
    EXPECT_EQ(out, (Bytes{0, 5, 1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(BmpWrite, EveryLayoutReadsBackTheSame)
{
    struct Case {
        const char* name;
        int bits, samples, version;
        bool rle;
        int colours;
        // Bit count expected in the written header, which may differ from what was asked for. A
        // 5-bit request is written as 24 bits.
        int expectBits;
    } cases[] = {
        {"24-bit", 8, 3, 1, false, 1000, 24},
        {"16-bit asks 24", 5, 3, 1, false, 1000, 24},
        {"8-bit", 8, 1, 1, false, 200, 8},
        {"RLE8", 8, 1, 1, true, 200, 8},
        {"4-bit", 4, 1, 1, false, 16, 4},
        {"RLE4", 4, 1, 1, true, 16, 4},
        {"1-bit two colours", 1, 1, 1, false, 2, 1},
        {"OS/2 core 8-bit", 8, 1, 2, true, 100, 8},
        {"OS/2 v2 24-bit", 8, 3, 3, false, 1000, 24},
    };
    for (const Case& c : cases) {
        TImageBitmap src = Pattern(37, 11, c.colours);
        TImageParams params;
        params.BitsPerSample = c.bits;
        params.SamplesPerPixel = c.samples;
        params.BmpVersion = uint8_t(c.version);
        params.BmpCompression = c.rle;
        params.DpiX = 300;
        params.DpiY = 150;
        const Bytes file = Write(src, params);
        Result r = ReadBytes(file);
        ASSERT_FALSE(r.aborting) << c.name << ": " << r.error;
        ExpectSamePixels(src, r.bitmap, c.name);
        EXPECT_EQ(r.params.BmpVersion, c.version) << c.name;
        // Version 2 reads back uncompressed even when run-length coding was asked for.
        EXPECT_EQ(r.params.BmpCompression, c.rle && c.version != 2) << c.name;
        // The 12-byte core header has no resolution fields, as the OS/2 test's hand-built header
        // shows.
        if (c.version != 2) {
            EXPECT_EQ(r.params.DpiX, 300) << c.name;
        }
        // The bit count sits after the 14-byte file header, the 4-byte header size, the width,
        // height and 2-byte planes. That is offset 14 + 4 + 2 + 2 + 2 = 24 with 16-bit dimensions,
        // or 14 + 4 + 4 + 4 + 2 = 28 with 32-bit ones.
        const int bits = file[c.version == 2 ? 24 : 28];
        EXPECT_EQ(bits, c.expectBits) << c.name;
        // Bytes 2 to 5 are the little-endian file size, and they must equal the length actually
        // written.
        EXPECT_EQ(uint32_t(file[2] | file[3] << 8 | file[4] << 16 | uint32_t(file[5]) << 24), file.size()) << c.name;
    }
}

TEST(BmpWrite, BilevelSourceAndManyColoursAsOneBit)
{
    TImageBitmap bilevel;
    ASSERT_TRUE(bilevel.Allocate(13, 2, TPixelFormat::Bilevel1));
    // At 13 pixels wide a row takes two bytes. These bytes set scattered bits in each of the two
    // rows.
    bilevel.ScanLine(0)[0] = 0xA5;
    bilevel.ScanLine(1)[1] = 0x18;
    TImageParams params;
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    Result r = ReadBytes(Write(bilevel, params));
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    ExpectSamePixels(bilevel, r.bitmap, "bilevel");

    // More than two colours: thresholded to black and white.
    TImageBitmap photo = Pattern(16, 4, 50);
    // Only the output format is checked, because thresholding does not keep the source pixels.
    r = ReadBytes(Write(photo, params));
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
}

TEST(BmpWrite, OtherProgramsReadOurFiles)
{
    if (!test::HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    test::TempDir dir;
    struct Case {
        const char* name;
        int bits, samples, version;
        bool rle;
    } cases[] = {{"rgb24.bmp", 8, 3, 1, false}, {"rle8.bmp", 8, 1, 1, true}, {"rle4.bmp", 4, 1, 1, true},
                 {"os2.bmp", 8, 1, 2, false}, {"mono.bmp", 1, 1, 1, false}};
    for (const Case& c : cases) {
        // Two colours for the one-bit file, and 16 for the rest so the 4-bit palette can hold
        // them.
        TImageBitmap src = Pattern(41, 9, c.bits == 1 ? 2 : 16);
        TImageParams params;
        params.BitsPerSample = c.bits;
        params.SamplesPerPixel = c.samples;
        params.BmpVersion = uint8_t(c.version);
        params.BmpCompression = c.rle;
        test::WriteFile(dir / c.name, Write(src, params));
        int w = 0, h = 0;
        const std::string rgb = test::MagickRgb(dir / c.name, w, h);
        ASSERT_EQ(w, 41) << c.name;
        // Other readers must agree to the level on every pixel.
        EXPECT_EQ(test::MaxDifference(src, rgb), 0) << c.name;
    }
}

// ---- icons and cursors ---------------------------------------------------------

// Optional parts of an icon entry beyond the plain layout.
struct IconExtras {
    uint32_t headerSize = 40;
    Bytes profile;              // embedded colour profile (version 5 header)
    // When true the profile goes between the colour rows and the mask; otherwise it goes after the
    // mask.
    bool profileBeforeMask = false;
    int entryHeight = -1;       // directory height; -1: the image's
};

// An icon or cursor directory with one image of |w| x |h| at |bits|.
Bytes MakeIcon(bool cursor, uint8_t entryWidth, int w, int h, int bits, const std::vector<uint32_t>& palette,
               const Bytes& xorRows, const Bytes& andRows, const IconExtras& x = {})
{
    Bytes img;
    Put32(img, x.headerSize);
    Put32(img, uint32_t(w));
    // The height field is doubled, counting the colour rows and the AND rows together.
    Put32(img, uint32_t(2 * h));
    Put16(img, 1);
    Put16(img, uint16_t(bits));
    // Six zero dwords fill the rest of a 40-byte header, from compression to important colours.
    for (int i = 0; i < 6; ++i)
        Put32(img, 0);
    img.resize(x.headerSize, 0);
    for (uint32_t c : palette)
        Put32(img, c);
    img.insert(img.end(), xorRows.begin(), xorRows.end());
    if (!x.profile.empty()) {
        // Colour space "MBED", then the profile's place and length.
        const uint8_t mbed[4] = {'D', 'E', 'B', 'M'};
        // Offset 56 is the colour space type in a version 4 or 5 header: 40 bytes of fields plus
        // four masks.
        std::copy(mbed, mbed + 4, img.begin() + 56);
        // Relative to the start of the bitmap header, where version 5 profile offsets count from.
        const uint32_t at = uint32_t(x.profileBeforeMask ? img.size() : img.size() + andRows.size());
        for (int i = 0; i < 4; ++i) {
            img[112 + i] = uint8_t(at >> (8 * i));
            img[116 + i] = uint8_t(x.profile.size() >> (8 * i));
        }
        if (x.profileBeforeMask)
            img.insert(img.end(), x.profile.begin(), x.profile.end());
    }
    img.insert(img.end(), andRows.begin(), andRows.end());
    if (!x.profile.empty() && !x.profileBeforeMask)
        img.insert(img.end(), x.profile.begin(), x.profile.end());
    // Directory: a reserved word, the type (1 icon, 2 cursor) and an image count of 1. One 16-byte
    // entry follows, then the image at offset 6 + 16 = 22.
    Bytes f;
    Put16(f, 0);
    Put16(f, cursor ? 2 : 1);
    Put16(f, 1);
    f.push_back(entryWidth);
    f.push_back(uint8_t(x.entryHeight >= 0 ? x.entryHeight : h));
    f.push_back(0);
    f.push_back(0);
    Put16(f, cursor ? 3 : 1); // planes, or hot spot x
    // For a cursor these two words are the hot spot (3, 1), which the cursor checks expect back.
    Put16(f, cursor ? 1 : uint16_t(bits));
    Put32(f, uint32_t(img.size()));
    Put32(f, 22);
    f.insert(f.end(), img.begin(), img.end());
    return f;
}

TEST(Icon, MasksAndBackgrounds)
{
    // 4 x 1 at 8 bits; the AND mask makes pixel 1 transparent.
    const Bytes xorRow = {1, 2, 1, 2};
    // AND bits run from the most significant bit, so 0x40 marks pixel 1. The row is padded to four
    // bytes.
    const Bytes andRow = {0x40, 0, 0, 0};
    std::vector<uint32_t> palette = {0, 0xFF0000, 0x00FF00};
    palette.resize(256, 0);
    for (bool cursor : {false, true}) {
        Bytes file = MakeIcon(cursor, 4, 4, 1, 8, palette, xorRow, andRow);
        TMemoryStream probe(file.data(), file.size());
        // The same bytes are probed for both kinds; only the type word in the directory tells them
        // apart.
        EXPECT_EQ(IsIco(probe), !cursor);
        EXPECT_EQ(IsCur(probe), cursor);
        Result r = ReadIcon(file, cursor);
        ASSERT_FALSE(r.aborting) << r.error;
        EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(255, 0, 0));
        // A transparent pixel is painted white, and the mask gives 0 for clear and 255 for opaque.
        EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(255, 255, 255)) << "background";
        EXPECT_EQ(r.mask.ScanLine(0)[0], 255);
        EXPECT_EQ(r.mask.ScanLine(0)[1], 0);
        if (cursor) {
            EXPECT_EQ(r.params.CurXHotSpot, 3);
            EXPECT_EQ(r.params.CurYHotSpot, 1);
        }
    }

    // 32 bits with alpha: the alpha plane is the mask.
    Bytes bgra = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0};
    // Entry width 0 is used, and the AND mask is 3 one-bit pixels padded to four zero bytes.
    Bytes file = MakeIcon(false, 0, 3, 1, 32, {}, bgra, Bytes(4, 0));
    Result r = ReadIcon(file, false);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.params.Width, 3) << "entry width 0 comes from the header";
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(30, 20, 10));
    EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(60, 50, 40));
    EXPECT_EQ(r.mask.ScanLine(0)[1], 128);
    EXPECT_EQ(r.mask.ScanLine(0)[2], 0);

    // Out-of-range index: nothing read, no failure.
    Result none;
    TMemoryStream s(file.data(), file.size());
    ProgressRecord p;
    p.Aborting = &none.aborting;
    none.params.IcoImageIndex = 1;
    // Only one image exists, so index 1 selects nothing. Only the abort flag is wired up here.
    ReadIco(s, none.bitmap, none.params, false, none.mask, p, false);
    EXPECT_FALSE(none.aborting);
    EXPECT_TRUE(none.bitmap.Empty());
}

TEST(Icon, ProfileAndDirectoryDisagreements)
{
    // 2 x 2 at 24 bits, red and green over blue and white (rows bottom-up,
    // 8 bytes each); the AND mask clears the top-left pixel.
    const Bytes xorRows = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    const Bytes andRows = {0, 0, 0, 0, 0x80, 0, 0, 0};
    Bytes profile(200, 0xFF); // all ones: as a mask it would clear every pixel
    // The ICC signature "acsp" at offset 36 makes the block a recognisable profile.
    profile[36] = 'a', profile[37] = 'c', profile[38] = 's', profile[39] = 'p';
    Bytes noMask = MakeIcon(false, 2, 2, 2, 24, {}, xorRows, andRows, {124, profile, true});
    // The directory's size still counts the removed rows. The profile now ends the file where the
    // mask would be.
    noMask.resize(noMask.size() - andRows.size()); // the profile takes the mask's place
    struct Case {
        const char* what;
        bool cursor;
        Bytes file;
        bool topLeftClear;
    } cases[] = {
        {"profile after the mask", false, MakeIcon(false, 2, 2, 2, 24, {}, xorRows, andRows, {124, profile, false}), true},
        {"profile before the mask", false, MakeIcon(false, 2, 2, 2, 24, {}, xorRows, andRows, {124, profile, true}), true},
        {"profile and no mask", false, noMask, false},
        {"directory says 32 x 32", false, MakeIcon(false, 32, 2, 2, 24, {}, xorRows, andRows, {40, {}, false, 32}), true},
        {"cursor directory says 1 x 1", true, MakeIcon(true, 1, 2, 2, 24, {}, xorRows, andRows, {40, {}, false, 1}), true},
        {"directory says 0 (256)", false, MakeIcon(false, 0, 2, 2, 24, {}, xorRows, andRows, {40, {}, false, 0}), true},
        // The directory gives the header's doubled height: 2 x 4.
        {"directory says 2 x 4", false, MakeIcon(false, 2, 2, 2, 24, {}, xorRows, andRows, {40, {}, false, 4}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = ReadIcon(c.file, c.cursor);
        ASSERT_FALSE(r.aborting) << r.error;
        ASSERT_EQ(r.bitmap.Width(), 2);
        ASSERT_EQ(r.bitmap.Height(), 2);
        // With no mask every pixel is opaque. In the other cases the 0x80 bit of the top row
        // clears the top-left pixel.
        EXPECT_EQ(r.mask.ScanLine(0)[0], c.topLeftClear ? 0 : 255);
        EXPECT_EQ(r.mask.ScanLine(0)[1], 255);
        EXPECT_EQ(r.mask.ScanLine(1)[0], 255);
        EXPECT_EQ(r.mask.ScanLine(1)[1], 255);
        // Pixel (0, 0) is checked only when it is opaque, since a clear pixel's colour is not
        // fixed by this test.
        if (!c.topLeftClear) {
            EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(255, 0, 0));
        }
        EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(0, 255, 0));
        EXPECT_EQ(r.bitmap.PixelRGB(0, 1), MakeRGB(0, 0, 255));
        EXPECT_EQ(r.bitmap.PixelRGB(1, 1), MakeRGB(255, 255, 255));
    }
}

TEST(Icon, BitmapInsideAnIconFileAndCorpus)
{
    Dib d;
    d.width = 1;
    d.height = 1;
    // One BGR pixel padded to four bytes: a plain bitmap handed to the icon reader.
    d.pixels = {1, 2, 3, 0};
    Result r = ReadIcon(MakeBmp(d), false);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(3, 2, 1));

    const auto corpus = test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "conformance corpus not found";
    const auto dir = corpus / "ico" / "images";
    // The same picture with 32-bit alpha and with a 24-bit AND mask.
    Result alpha = ReadIcon(test::ReadFile(dir / "bmp-32bpp-alpha.ico"), false);
    ASSERT_FALSE(alpha.aborting) << alpha.error;
    Result masked = ReadIcon(test::ReadFile(dir / "bmp-24bpp-mask.ico"), false);
    ASSERT_FALSE(masked.aborting) << masked.error;
    ASSERT_EQ(alpha.mask.Width(), masked.mask.Width());
    int clear = 0;
    for (int y = 0; y < alpha.mask.Height(); ++y)
        for (int x = 0; x < alpha.mask.Width(); ++x) {
            // The 32-bit alpha and the 24-bit AND-mask versions must give the same mask and
            // colours at every pixel.
            ASSERT_EQ(alpha.mask.ScanLine(y)[x], masked.mask.ScanLine(y)[x]) << x << "," << y;
            ASSERT_EQ(alpha.bitmap.PixelRGB(x, y), masked.bitmap.PixelRGB(x, y)) << x << "," << y;
            clear += alpha.mask.ScanLine(y)[x] == 0;
        }
    // Requiring more than 100 clear pixels shows the comparison actually covered transparency.
    EXPECT_GT(clear, 100);
    // A version 5 header whose colour profile sits where the mask would be.
    Result v5 = ReadIcon(test::ReadFile(dir / "bmp_v5_with_icc.ico"), false);
    ASSERT_FALSE(v5.aborting) << v5.error;
    ASSERT_EQ(v5.mask.Width(), 127);
    ASSERT_EQ(v5.mask.Height(), 64);
    // Every pixel must stay opaque, so the profile bytes must not be read as an AND mask.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 127; ++x)
            ASSERT_EQ(v5.mask.ScanLine(y)[x], 255) << x << "," << y;
    // Every corpus icon is read, for no crash only.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        ReadIcon(test::ReadFile(entry.path()), false);
}

TEST(ImageIo, BmpFilesAndStreamsThroughTheComponent)
{
    test::TempDir dir;
    TImageIO io;
    ASSERT_TRUE(io.Bitmap()->Allocate(5, 3, TPixelFormat::Rgb24));
    *io.Bitmap() = Pattern(5, 3, 5);
    io.Params.BitsPerSample = 8;
    // One 8-bit sample with compression set asks for a run-length coded palette bitmap.
    io.Params.SamplesPerPixel = 1;
    io.Params.BmpCompression = true;
    io.SaveImage(dir / "a.rle");
    ASSERT_FALSE(io.Aborting) << io.ErrorText;
    EXPECT_EQ(io.FindFileFormat(dir / "a.rle", true), ftBmp);

    TImageIO back;
    back.LoadImage(dir / "a.rle");
    ASSERT_FALSE(back.Aborting) << back.ErrorText;
    ExpectSamePixels(Pattern(5, 3, 5), *back.Bitmap(), "file");

    const Bytes bytes = test::ReadFile(dir / "a.rle");
    TMemoryStream stream(bytes.data(), bytes.size());
    TImageIO fromStream;
    // Loading from a stream has no file name, so the format has to come from the bytes, and
    // FileType must report it.
    fromStream.LoadImageStream(stream);
    ASSERT_FALSE(fromStream.Aborting) << fromStream.ErrorText;
    EXPECT_EQ(fromStream.Params.FileType, ftBmp);
    ExpectSamePixels(Pattern(5, 3, 5), *fromStream.Bitmap(), "stream");
}

} // namespace
} // namespace vt
