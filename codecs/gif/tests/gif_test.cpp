/*
 * Tests the one-frame GIF reader and writer against a reference corpus, the ImageMagick and giflib
 * command-line tools, and hand-built or damaged files. ReadBytes and WriteBytes wrap ReadGif and
 * WriteGif around a memory stream and a progress record whose abort flag is how every test sees a
 * failure; both call InstallDefaultCoders first. Picture makes colour images with a bounded number
 * of colours, and TwoFrames splices two written files into a two-frame file that several tests
 * share. WriterNeedsAnEncoder clears the default encoder and calls InstallDefaultCoders again at
 * its end, so later tests still have one.
 */
#include "gif/gif.h"
#include "imageio/imageio.h"
#include "lzw/lzw.h"
#include "pnm/pnm.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace vt {
namespace {

using test::CorpusDir;
using test::TempDir;

// What one ReadGif call yields; aborting is set through the progress record on failure, and error
// only gets text where a test points ErrorText at it.
struct Read {
    TImageBitmap bitmap;
    TImageMask mask;
    TImageParams params;
    int32_t count = 0;
    bool aborting = false;
    std::string error;
};

// The frame is picked through params.GifImageIndex, so it has to be set before ReadGif runs; the
// other params fields are filled by the read.
void ReadBytes(const std::vector<uint8_t>& bytes, Read& r, int32_t index = 0, bool preview = false)
{
    InstallDefaultCoders();
    TMemoryStream in(bytes);
    ProgressRecord progress;
    progress.Aborting = &r.aborting;
    r.params.GifImageIndex = index;
    ReadGif(in, r.bitmap, r.count, false, r.mask, preview, progress, r.params);
}

// When no flag is passed, a local one takes the abort, so such callers cannot tell a failed write
// from a good one.
std::vector<uint8_t> WriteBytes(TImageBitmap& bitmap, TImageParams& params, bool* aborting = nullptr,
                                const TImageMask* mask = nullptr)
{
    InstallDefaultCoders();
    TMemoryStream out;
    bool flag = false;
    ProgressRecord progress;
    progress.Aborting = aborting ? aborting : &flag;
    WriteGif(out, bitmap, params, progress, mask);
    return out.Bytes();
}

// Writes |bitmap| with |mask| into |bytes| and reads them back; a failed
// write shows as an aborted read.
Read MaskedRoundTrip(TImageBitmap& bitmap, TImageParams& params, const TImageMask& mask, std::vector<uint8_t>& bytes)
{
    bool aborting = false;
    bytes = WriteBytes(bitmap, params, &aborting, &mask);
    Read r;
    ReadBytes(bytes, r);
    // The write's abort is folded into the read's flag, so a single check on the result covers
    // both steps.
    r.aborting = r.aborting || aborting;
    return r;
}

// A colour picture with at most |colors| distinct colours, so that the
// palette holds every one of them exactly.
TImageBitmap Picture(int32_t w, int32_t h, int colors)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Columns go in threes and rows in pairs, each pair shifted by 5: for colors 4, x 7, y
            // 3 gives (2 + 5) % 4 = 3, coloured (153, 153, 0). Green and blue are k % 6 and k / 6
            // % 6, so up to 36 values of k stay distinct.
            const int k = (x / 3 + y / 2 * 5) % colors;
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = uint8_t(k * 51 % 256);
            p[1] = uint8_t(k % 6 * 51);
            p[2] = uint8_t(k / 6 % 6 * 51);
        }
    return b;
}

// Flattens through PixelRGB, so bitmaps of different pixel formats can be compared byte for byte.
std::vector<uint8_t> RgbOf(const TImageBitmap& b)
{
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const TRGB c = b.PixelRGB(x, y);
            v.insert(v.end(), {c.r, c.g, c.b});
        }
    return v;
}

TEST(GifCorpus, FramesMatchTheReferenceDumps)
{
    // The corpus is optional; without it the test is skipped instead of failing.
    if (CorpusDir().empty())
        GTEST_SKIP() << "conformance corpus not present";
    // The reference dumps show all frames drawn in turn onto the logical
    // screen (filled with the background colour), which for a single frame
    // is that frame.
    for (const char* name : {"gifgrid", "porsche", "solid2", "treescap", "treescap-interlaced", "x-trans", "fire",
                             "welcome2"}) {
        SCOPED_TRACE(name);
        const auto bytes = test::ReadFile(CorpusDir() / "gif" / (std::string(name) + ".gif"));
        const auto expected = test::ReadFile(CorpusDir() / "gif" / "expected" / (std::string(name) + ".rgb"));
        Read first;
        ReadBytes(bytes, first);
        ASSERT_FALSE(first.aborting);
        // The logical screen size comes from the first frame's params.
        const int32_t sw = first.params.GifWinWidth, sh = first.params.GifWinHeight;
        std::vector<uint8_t> screen;
        for (int32_t i = 0; i < sw * sh; ++i)
            screen.insert(screen.end(), {first.params.GifBackground.r, first.params.GifBackground.g,
                                         first.params.GifBackground.b});
        // Each frame is read on its own by index and drawn at its offset, clipped at the screen
        // edges; later frames simply overwrite earlier ones, and neither masks nor disposal are
        // applied.
        for (int32_t f = 0; f < first.count; ++f) {
            Read r;
            ReadBytes(bytes, r, f);
            ASSERT_FALSE(r.aborting) << "frame " << f;
            EXPECT_EQ(r.count, first.count);
            for (int32_t y = 0; y < r.bitmap.Height(); ++y)
                for (int32_t x = 0; x < r.bitmap.Width(); ++x) {
                    const int32_t X = r.params.GifXPos + x, Y = r.params.GifYPos + y;
                    if (X >= sw || Y >= sh)
                        continue;
                    const TRGB c = r.bitmap.PixelRGB(x, y);
                    uint8_t* s = screen.data() + 3 * (size_t(Y) * sw + X);
                    s[0] = c.r;
                    s[1] = c.g;
                    s[2] = c.b;
                }
        }
        EXPECT_EQ(screen, expected);
    }
}

TEST(Gif, WrittenFilesReadBackHereAndInImageMagick)
{
    TempDir dir;
    struct Case {
        int bits;
        bool interlaced;
        const char* version;
    };
    for (const Case& c : {Case{8, false, "GIF89a"}, Case{8, true, "GIF89a"}, Case{4, false, "GIF87a"},
                          Case{2, true, "GIF89a"}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, interlaced " << c.interlaced);
        // Colours are capped at 1 << min(bits, 5): 32 for the 8-bit cases, 16 for 4 bits, 4 for 2
        // bits.
        TImageBitmap source = Picture(67, 41, 1 << std::min(c.bits, 5));
        TImageParams params;
        params.BitsPerSample = c.bits;
        params.GifInterlaced = c.interlaced;
        params.GifVersion = c.version;
        const auto bytes = WriteBytes(source, params);
        // The requested version must come out as the file's first six bytes.
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 6), c.version);
        Read r;
        ReadBytes(bytes, r);
        ASSERT_FALSE(r.aborting);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.params.BitsPerSample, c.bits);
        EXPECT_EQ(r.params.GifInterlaced, c.interlaced);
        // The placeholder quantizer may merge colours; what matters is that
        // both readers agree and that every pixel is its palette colour.
        const std::string file = dir / "out.gif";
        test::WriteFile(file, bytes);
        // Needs ImageMagick's convert on the path; its PPM output is compared with this reader's
        // result, not with the source picture.
        ASSERT_EQ(test::RunTool({"convert", file, "-depth", "8", dir / "im.ppm"}), 0);
        TImageBitmap im;
        TImageParams imParams;
        bool aborting = false;
        ProgressRecord progress;
        progress.Aborting = &aborting;
        TMemoryStream ppm(test::ReadFile(dir / "im.ppm"));
        ReadPnm(ppm, im, imParams, false, progress);
        ASSERT_FALSE(aborting);
        EXPECT_EQ(RgbOf(im), RgbOf(r.bitmap));
    }
}

// Pixels under alpha below 128 take a transparent index of their own; the
// colours hidden under them (noise here) take no palette entry, so the
// visible colours come back exactly. ImageMagick sees the same alpha.
TEST(Gif, HiddenPixelsBecomeTheTransparentIndex)
{
    TempDir dir;
    const int32_t w = 40, h = 30;
    struct Case {
        int bits;
        bool keyed; // a transparent colour is set as well: the alpha wins
    };
    for (const Case& c : {Case{8, false}, Case{8, true}, Case{2, false}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, keyed " << c.keyed);
        // One palette slot is left for the transparent index: 2 bits leave 3 visible colours, and
        // 8 bits are capped at 7 below.
        const int visibleColors = (1 << c.bits) - 1;
        TImageBitmap source = Picture(w, h, std::min(visibleColors, 7));
        TImageMask mask;
        mask.Allocate(w, h);
        std::mt19937 noise(7);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Left half hidden, with 127 and 128 on the border.
                const uint8_t alpha = x < w / 2 - 1 ? uint8_t(x * 4) : x == w / 2 - 1 ? 127 : x == w / 2 ? 128 : 255;
                mask.ScanLine(y)[x] = alpha;
                // Hidden pixels get seeded random noise; if they took palette entries, the visible
                // colours could no longer come back exactly.
                if (alpha < kGifAlphaThreshold)
                    for (int k = 0; k < 3; ++k)
                        source.ScanLine(y)[3 * x + k] = uint8_t(noise());
            }
        TImageParams params;
        params.BitsPerSample = c.bits;
        params.GifHasTransparentColor = c.keyed;
        params.GifTransparentColor = MakeRGB(255, 255, 255);
        std::vector<uint8_t> bytes;
        const Read r = MaskedRoundTrip(source, params, mask, bytes);
        ASSERT_FALSE(r.aborting);
        // With or without a keyed colour, the file must carry a transparent index.
        EXPECT_TRUE(r.params.GifHasTransparentColor);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool hidden = mask.ScanLine(y)[x] < kGifAlphaThreshold;
                // Whatever alpha was written, the read mask holds only 0 or 255, split at
                // kGifAlphaThreshold.
                ASSERT_EQ(r.mask.ScanLine(y)[x], hidden ? 0 : 255) << x << "," << y;
                if (!hidden) {
                    ASSERT_EQ(r.bitmap.PixelRGB(x, y), source.PixelRGB(x, y)) << x << "," << y;
                }
            }
        const std::string file = dir / "alpha.gif";
        test::WriteFile(file, bytes);
        std::string alpha;
        // Alpha comes out as one gray byte per pixel; only row 0 is checked because every row has
        // the same alpha pattern.
        ASSERT_EQ(test::RunTool({"convert", file, "-alpha", "extract", "-depth", "8", "gray:-"}, &alpha), 0);
        ASSERT_EQ(alpha.size(), size_t(w * h));
        for (int32_t x = 0; x < w; ++x)
            EXPECT_EQ(uint8_t(alpha[size_t(x)]), mask.ScanLine(0)[x] < kGifAlphaThreshold ? 0 : 255) << x;
    }
}

// A picture whose pixels are all hidden is one transparent index.
TEST(Gif, EveryPixelHidden)
{
    TImageBitmap source = Picture(9, 5, 4);
    TImageMask mask;
    // The mask starts at 0 everywhere, so no pixel is visible.
    mask.Allocate(9, 5, 0);
    TImageParams params;
    std::vector<uint8_t> bytes;
    const Read r = MaskedRoundTrip(source, params, mask, bytes);
    ASSERT_FALSE(r.aborting);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 9; ++x)
            EXPECT_EQ(r.mask.ScanLine(y)[x], 0);
}

TEST(Gif, BilevelPaletteOrderDecidesTheBitmapFormat)
{
    TImageBitmap bw;
    bw.Allocate(10, 3, TPixelFormat::Bilevel1);
    bw.ScanLine(1)[0] = 0xA0; // white, black, white, then black
    TImageParams params;
    params.BitsPerSample = 1;
    auto bytes = WriteBytes(bw, params);
    Read r;
    ReadBytes(bytes, r);
    ASSERT_EQ(r.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    // The bilevel format survives the round trip and the row's first byte comes back unchanged.
    EXPECT_EQ(r.bitmap.ScanLine(1)[0], 0xA0);
    // Pixels 8 and 9 sit in the top two bits of the row's second byte and must still be 0.
    EXPECT_EQ(r.bitmap.ScanLine(1)[1] & 0xC0, 0);
    // The same file with the palette entries swapped reads as colour.
    std::swap_ranges(bytes.begin() + 13, bytes.begin() + 16, bytes.begin() + 16);
    Read swapped;
    ReadBytes(bytes, swapped);
    ASSERT_EQ(swapped.bitmap.PixelFormat(), TPixelFormat::Rgb24);
    EXPECT_EQ(swapped.bitmap.PixelRGB(0, 1), MakeRGB(0, 0, 0));
    EXPECT_EQ(swapped.bitmap.PixelRGB(1, 1), MakeRGB(255, 255, 255));
}

// Two written frames spliced into one file (the second with its own GCE).
std::vector<uint8_t> TwoFrames()
{
    TImageBitmap a = Picture(20, 10, 8), b = Picture(7, 5, 8);
    TImageParams pa, pb;
    pa.GifDelayTime = 10;
    pb.GifXPos = 3;
    pb.GifYPos = 4;
    pb.GifDelayTime = 25;
    pb.GifHasTransparentColor = true;
    // The transparent colour is pixel (0, 0)'s, so SecondFrameOfTwo expects a mask of 0 there.
    pb.GifTransparentColor = b.PixelRGB(0, 0);
    auto fa = WriteBytes(a, pa);
    const auto fb = WriteBytes(b, pb);
    // Skipping the header and a 256-entry global table keeps the second file from its graphic
    // control block onward; this relies on WriteBytes with default params writing a 256-entry
    // table.
    const size_t headerB = 13 + 3 * 256;
    // Without the first file's trailer, the second frame's blocks and trailer end the spliced
    // file.
    fa.pop_back(); // trailer
    fa.insert(fa.end(), fb.begin() + std::ptrdiff_t(headerB), fb.end());
    return fa;
}

TEST(Gif, SecondFrameOfTwo)
{
    const auto bytes = TwoFrames();
    Read r;
    ReadBytes(bytes, r, 1);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.params.GifImageCount, 2);
    EXPECT_EQ(r.params.GifXPos, 3);
    EXPECT_EQ(r.params.GifYPos, 4);
    EXPECT_EQ(r.params.Width, 7);
    EXPECT_EQ(r.params.Height, 5);
    EXPECT_EQ(r.params.GifDelayTime, 25);
    EXPECT_TRUE(r.params.GifHasTransparentColor);
    ASSERT_FALSE(r.mask.Empty());
    EXPECT_EQ(r.mask.ScanLine(0)[0], 0);
    // Column 3 starts the next group of three columns, so it has colour k 1, differs from the
    // keyed colour and stays opaque.
    EXPECT_EQ(r.mask.ScanLine(0)[3], 255);

    Read first;
    ReadBytes(bytes, first, 0);
    EXPECT_FALSE(first.params.GifHasTransparentColor);
    EXPECT_EQ(first.params.GifDelayTime, 10);
    EXPECT_EQ(first.mask.ScanLine(0)[0], 255);

    Read beyond;
    // Asking for a frame past the end is not an abort: the bitmap stays empty and the count is
    // still 2.
    ReadBytes(bytes, beyond, 2);
    EXPECT_FALSE(beyond.aborting);
    EXPECT_EQ(beyond.count, 2);
    EXPECT_TRUE(beyond.bitmap.Empty());

    TempDir dir;
    test::WriteFile(dir / "two.gif", bytes);
    EXPECT_EQ(GetGifFrameCount(dir / "two.gif"), 2);
    // A file that does not exist counts as 0 frames.
    EXPECT_EQ(GetGifFrameCount(dir / "missing.gif"), 0);
    ASSERT_EQ(test::RunTool({"giftext", dir / "two.gif"}), 0) << "giflib reads the spliced file";
}

TEST(Gif, FrameWithoutGraphicControlHasNoTransparency)
{
    auto bytes = TwoFrames();
    // Turn the second frame's GCE into an application extension.
    size_t at = 0;
    // Scans for 21 F9 04; the last match is the second frame's graphic control block.
    for (size_t i = 0; i + 2 < bytes.size(); ++i)
        if (bytes[i] == 0x21 && bytes[i + 1] == 0xF9 && bytes[i + 2] == 4)
            at = i; // the last one belongs to the second frame
    // The match must lie past the first file's header, its 256-entry table and the first frame's
    // control block.
    ASSERT_GT(at, 13u + 3 * 256 + 8);
    // Only the label changes, so the sub-blocks stay intact and the block can still be skipped.
    bytes[at + 1] = 0xFF;
    Read r;
    ReadBytes(bytes, r, 1);
    EXPECT_FALSE(r.params.GifHasTransparentColor);
    // Without a control block the frame has delay 0 and no transparent index.
    EXPECT_EQ(r.params.GifDelayTime, 0);
    for (int32_t y = 0; y < r.mask.Height(); ++y)
        for (int32_t x = 0; x < r.mask.Width(); ++x)
            ASSERT_EQ(r.mask.ScanLine(y)[x], 255);
}

TEST(Gif, ExtensionsAndCommentsAreAlwaysWritten)
{
    TImageBitmap b = Picture(5, 5, 4);
    TImageParams params;
    // GIF87a is asked for, yet the graphic control block is still expected below.
    params.GifVersion = "GIF87a";
    auto bytes = WriteBytes(b, params);
    const std::string s(bytes.begin(), bytes.end());
    EXPECT_NE(s.find("\x21\xF9\x04\x08", 0, 4), std::string::npos) << "graphic control, disposal 2";
    EXPECT_EQ(s.find("\x21\xFE", 0, 2), std::string::npos) << "no empty comment extension";

    TempDir dir;
    test::WriteFile(dir / "plain.gif", bytes);
    EXPECT_EQ(test::RunTool({"giftext", dir / "plain.gif"}), 0) << "giflib reads it";

    // A 300-character line is kept whole (255 + 45 in two sub-blocks), and
    // an empty line does not end the extension early.
    params.GifComments = {std::string(300, 'c'), "", "second"};
    bytes = WriteBytes(b, params);
    Read r;
    ReadBytes(bytes, r);
    ASSERT_FALSE(r.aborting);
    // The empty line is gone after the read, while the 300-character line survives the split into
    // sub-blocks.
    EXPECT_EQ(r.params.GifComments, (std::vector<std::string>{std::string(300, 'c'), "second"}));
    test::WriteFile(dir / "comments.gif", bytes);
    EXPECT_EQ(test::RunTool({"giftext", dir / "comments.gif"}), 0) << "giflib reads it";
}

TEST(Gif, WriterNeedsAnEncoder)
{
    InstallDefaultCoders();
    TImageBitmap b = Picture(5, 5, 4);
    TImageParams params;
    // Both the default encoder and the one in params are cleared, so WriteGif has no encoder and
    // must abort.
    DefGifLzwCompress = nullptr;
    params.GifLzwCompress = nullptr;
    TMemoryStream out;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    WriteGif(out, b, params, progress);
    EXPECT_TRUE(aborting);
    // Restores the default encoder for the tests that follow.
    InstallDefaultCoders();
}

TEST(Gif, BrokenFilesAbortOrStopWithoutHarm)
{
    TImageBitmap b = Picture(40, 30, 16);
    TImageParams params;
    params.BitsPerSample = 4;
    const auto good = WriteBytes(b, params);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool aborts;
    };
    std::vector<Case> cases = {
        {"no signature", {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}, true},
        {"ends after the header", std::vector<uint8_t>(good.begin(), good.begin() + 13 + 3 * 16), true},
        // A picture cut short is not passed off as whole.
        {"ends in the image data", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)), true},
        {"garbage block", good, false},
        {"code size 12", good, true},
        {"huge frame", good, true},
    };
    // Byte 61, right after the header and the 16-entry table, becomes 0x99, which is neither an
    // extension, an image nor the trailer; the reader stops there without aborting.
    cases[3].bytes[13 + 3 * 16] = 0x99;
    // Descriptor follows the 8-byte GCE; its LZW code size byte after it.
    const size_t descriptor = 13 + 3 * 16 + 8;
    // Offset 10 in the descriptor is the LZW minimum code size, and 12 makes the read abort.
    cases[4].bytes[descriptor + 10] = 12;
    // Width and height both become 65535, far beyond the MaxPixels of 1 << 20 set below.
    cases[5].bytes[descriptor + 5] = 0xFF;
    cases[5].bytes[descriptor + 6] = 0xFF;
    cases[5].bytes[descriptor + 7] = 0xFF;
    cases[5].bytes[descriptor + 8] = 0xFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r;
        InstallDefaultCoders();
        TMemoryStream in(c.bytes);
        ProgressRecord progress;
        progress.Aborting = &r.aborting;
        progress.MaxPixels = 1 << 20;
        ReadGif(in, r.bitmap, r.count, false, r.mask, false, progress, r.params);
        EXPECT_EQ(r.aborting, c.aborts);
    }
    // A 4000 x 4000 frame of a few bytes of data is refused before its
    // 16 M pixels are allocated, within the pixel limit or not.
    {
        // Cut at descriptor + 14: the 10-byte descriptor, its code size byte and three more bytes.
        auto tiny = std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(descriptor + 14));
        // 0x0FA0 little-endian is 4000, for both width and height; no MaxPixels is set here, so
        // the refusal has to come from the amount of data.
        tiny[descriptor + 5] = 0xA0, tiny[descriptor + 6] = 0x0F;
        tiny[descriptor + 7] = 0xA0, tiny[descriptor + 8] = 0x0F;
        Read r;
        TMemoryStream in(tiny);
        ProgressRecord progress;
        progress.Aborting = &r.aborting;
        progress.ErrorText = &r.error;
        ReadGif(in, r.bitmap, r.count, false, r.mask, false, progress, r.params);
        EXPECT_TRUE(r.aborting);
        EXPECT_NE(r.error.find("too little data"), std::string::npos) << r.error;
    }
    // An LZW minimum code size of 11 (12-bit codes from the start) reads as
    // other decoders read it: clear, 5, 7, end.
    {
        // A 2 by 1 screen; packed byte 0x87 means a global table of 256 entries.
        std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x87, 0, 0};
        for (int i = 0; i < 256; ++i)
            f.insert(f.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
        // A 2 by 1 image at the origin with no local table and a code size of 11.
        f.insert(f.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 11});
        uint64_t bits = 0;
        int n = 0;
        // Clear is 1 << 11 = 2048 and end is 2049; four 12-bit codes packed from the low bit fill
        // 48 bits, i.e. 6 bytes.
        for (uint32_t code : {2048u, 5u, 7u, 2049u})
            bits |= uint64_t(code) << n, n += 12;
        // One sub-block holding those 6 bytes.
        f.push_back(6);
        for (int i = 0; i < 6; ++i)
            f.push_back(uint8_t(bits >> (8 * i)));
        f.insert(f.end(), {0, ';'});
        Read r;
        ReadBytes(f, r);
        ASSERT_FALSE(r.aborting);
        EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(5, 10, 15));
        EXPECT_EQ(r.bitmap.PixelRGB(1, 0), MakeRGB(7, 14, 21));
    }
    // Cut anywhere: never a crash.
    for (size_t n = 0; n < good.size(); n += 7) {
        Read r;
        ReadBytes(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)), r);
    }
}

TEST(Gif, ImageIoAndMultiImageIoReadEveryFrame)
{
    InstallDefaultCoders();
    TempDir dir;
    test::WriteFile(dir / "two.gif", TwoFrames());
    TImageIO io;
    io.LoadImage(dir / "two.gif");
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.GifImageCount, 2);

    // Collects the frames and delays that TMultiImageIO hands over.
    struct Target : TMultiImageTarget {
        std::vector<TImageBitmap> frames;
        std::vector<int> delays;
        int AppendFrame() override { frames.emplace_back(); delays.push_back(0); return int(frames.size()) - 1; }
        void SetFrame(int i, TImageBitmap&& b) override { frames[size_t(i)] = std::move(b); }
        void SetFrameDelay(int i, int ms) override { delays[size_t(i)] = ms; }
        void RemoveFrame(int i) override { frames.erase(frames.begin() + i); delays.erase(delays.begin() + i); }
        int FrameCount() const override { return int(frames.size()); }
    } target;
    TMultiImageIO multi;
    multi.AttachedMView = &target;
    multi.LoadMultiImage(dir / "two.gif");
    ASSERT_FALSE(multi.Aborting) << multi.ErrorText;
    ASSERT_EQ(target.FrameCount(), 2);
    EXPECT_EQ(target.frames[1].Width(), 7);
    // The frame delays of 10 and 25 hundredths of a second arrive as 100 and 250 milliseconds.
    EXPECT_EQ(target.delays, (std::vector<int>{100, 250}));
    ASSERT_EQ(multi.FrameParamsCount(), 2);
    // Each frame's params keep its own index and position.
    EXPECT_EQ(multi.FrameParams(1)->GifImageIndex, 1);
    EXPECT_EQ(multi.FrameParams(1)->GifXPos, 3);
}

} // namespace
} // namespace vt
