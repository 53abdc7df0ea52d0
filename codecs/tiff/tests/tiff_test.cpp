/*
 * Tests the TIFF reader and writer by reading corpus, hand-built and tool-made files and comparing
 * pixels, masks, parameters and error texts with what libtiff's tools, ImageMagick and Pillow
 * produce. ReadStream and ReadPath fill a Read record through ReadTiff, and Write runs WriteTiff
 * into memory. Photo and Page make deterministic pictures, and MaxDiff, MeanDiff and Psnr score
 * the difference between two bitmaps. Reference turns any file into 8-bit RGB through
 * ImageMagick's convert, so external decoders serve as the yardstick. Tests that need the
 * conformance corpus skip when CorpusDir is empty; the others call external tools through RunTool.
 */
#include "imageio/imageio.h"
#include "lzw/lzw.h"
#include "pnm/pnm.h"
#include "testutil.h"
#include "tiff/tiff.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <random>

namespace vt {
namespace {

using test::CorpusDir;
using test::RunTool;
using test::TempDir;

// Everything one ReadTiff call leaves behind: the pixels, any transparency mask, the parameters
// read from the file, the count ReadTiff writes back (compared with page counts by the tests), and
// the abort flag and error text that the progress record points at.
struct Read {
    TImageBitmap bitmap;
    TImageMask mask;
    TImageParams params;
    int32_t count = 0;
    // Stays false on success; the tests take true as the reader's sign of failure and look in
    // |error| for the reason.
    bool aborting = false;
    std::string error;
};

// The page index goes in through r.params.TiffImageIndex before the call, and the progress record
// points at r's own flag and text, so a failure shows up in |r| after return. |maxPixels| lets a
// test lower the size limit, as the broken-file test does to 1 << 24.
void ReadStream(TStream& in, Read& r, int32_t page = 0, uint64_t maxPixels = kDefaultMaxPixels)
{
    // Called before every read so each helper works on its own, whatever test ran first.
    InstallDefaultCoders();
    ProgressRecord progress;
    progress.Aborting = &r.aborting;
    progress.ErrorText = &r.error;
    progress.MaxPixels = maxPixels;
    r.params.TiffImageIndex = page;
    ReadTiff(&r.bitmap, in, r.count, false, true, r.mask, false, progress, &r.params);
}

// Loads the whole file into memory and reads it as a stream.
void ReadPath(const std::string& path, Read& r, int32_t page = 0)
{
    TMemoryStream in(test::ReadFile(path));
    ReadStream(in, r, page);
}

// |params| is passed by reference so a test sees what the writer settled on, as
// WriterAdjustsItsParameters checks. The bitmap is copied first because WriteTiff takes a
// non-const bitmap and |source| must stay untouched for the later comparisons.
std::vector<uint8_t> Write(const TImageBitmap& source, TImageParams& params, const TImageMask* mask = nullptr)
{
    InstallDefaultCoders();
    TImageBitmap copy = source;
    TMemoryStream out;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    // The EXPECT checks are non-fatal, so after a failed write the bytes are still returned and
    // the caller's own checks still run.
    EXPECT_EQ(WriteTiff(out, copy, progress, params, mask), 1);
    EXPECT_FALSE(aborting);
    return out.Bytes();
}

// A deterministic colour picture: gradients, edges and some noise.
TImageBitmap Photo(int32_t w, int32_t h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    // Seeding by size makes each size one fixed picture, so Photo(12, 7) made again later equals
    // the page written from it, which the multi-page test relies on.
    std::mt19937 rng(uint32_t(w * 1000 + h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            // Red ramps left to right: with w = 61, x = 30 gives 30 * 255 / 60 = 127; max(1, ...)
            // keeps a one-pixel-wide picture from dividing by zero.
            p[0] = uint8_t(x * 255 / std::max(1, w - 1));
            // Green is a checkerboard of 8 x 8 cells, 200 or 30, giving hard edges.
            p[1] = uint8_t((x / 8 + y / 8) % 2 ? 200 : 30);
            // Blue ramps top to bottom; the division binds before ^, so the noise flips only the
            // low three bits of the ramp value.
            p[2] = uint8_t(y * 255 / std::max(1, h - 1) ^ (rng() & 7));
        }
    return b;
}

TImageBitmap Page(int32_t w, int32_t h)
{
    TImageBitmap b;
    // One bit per pixel: diagonal strokes, ruled lines every 31 rows and sparse random specks, for
    // the fax and bilevel codecs.
    b.Allocate(w, h, TPixelFormat::Bilevel1);
    std::mt19937 rng(uint32_t(w + h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool ink = ((x / 5 + y / 7) % 9 == 0) || (y % 31 == 0 && x > 10) || (rng() % 97 == 0);
            // Non-ink pixels get their bit set, most significant bit first within each byte: x =
            // 10 sets 0x80 >> 2 = 0x20 in byte 1.
            if (!ink)
                b.ScanLine(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    return b;
}

// Largest difference of any channel of any pixel; -1 when sizes differ.
int MaxDiff(const TImageBitmap& a, const TImageBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    // A single channel off by 3 anywhere makes the result 3 however many pixels match; the tests
    // use it for exact (0) or near-exact bounds.
    int m = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            m = std::max({m, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return m;
}

// Runs a Python script (Debian's Python, with Pillow) on |args|.
int Python(const std::string& script, const std::vector<std::string>& args)
{
    // The script runs with -c after a prelude that imports sys, Image and ImageCms, so a script
    // finds |args| at sys.argv[1] onward; RunTool's result is returned, which the tests expect to
    // be 0.
    std::vector<std::string> command = {"/usr/bin/python3", "-c", "import sys\nfrom PIL import Image, ImageCms\n" + script};
    command.insert(command.end(), args.begin(), args.end());
    return RunTool(command);
}

// Mean difference of the channels of all pixels; a large value when sizes
// differ.
double MeanDiff(const TImageBitmap& a, const TImageBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return 1e9;
    double sum = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    // Divides by three channels per pixel: a 40 x 30 picture whose every channel is off by 1
    // scores 3600 / 3600 = 1.0.
    return sum / (3.0 * a.Width() * a.Height());
}

// Peak signal-to-noise ratio in dB over all channels; 0 when sizes differ.
double Psnr(const TImageBitmap& a, const TImageBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return 0;
    double sum = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            for (int d : {p.r - q.r, p.g - q.g, p.b - q.b})
                sum += double(d) * d;
        }
    const double mse = sum / (3.0 * a.Width() * a.Height());
    // mse == 0 returns 99 in place of an infinite ratio. Otherwise an mse of 6.5, for example,
    // gives 10 * log10(65025 / 6.5) ≈ 40 dB, the bound the tests use; a smaller mse gives a higher
    // score.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Pixels of a file as ImageMagick (through libtiff) reads them.
TImageBitmap Reference(const std::string& file, const TempDir& dir, int page = 0)
{
    const std::string out = dir / "reference.ppm";
    // Removed first so a failed convert cannot leave an older reference to be read.
    std::filesystem::remove(out);
    // The [page] suffix picks the page; alpha off, depth 8 and TrueColor make convert write plain
    // 8-bit RGB whatever the source holds.
    EXPECT_EQ(RunTool({"convert", file + "[" + std::to_string(page) + "]", "-alpha", "off", "-depth", "8",
                       "-type", "TrueColor", "ppm:" + out}),
              0);
    TImageBitmap b;
    TImageParams params;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    TMemoryStream in(test::ReadFile(out));
    ReadPnm(in, b, params, false, progress);
    // Brought to Rgb24 so it compares channel for channel with the reader's bitmaps.
    b.ConvertToRgb24();
    return b;
}

TEST(TiffCorpus, PagesReadLikeLibtiff)
{
    if (CorpusDir().empty())
        GTEST_SKIP() << "conformance corpus not present";
    TempDir dir;
    struct Case {
        const char* file;
        int tolerance; // JPEG decoders may round differently
    };
    const Case cases[] = {
        {"rgb-3c-8b.tiff", 0}, {"rgb-3c-16b.tiff", 1}, {"minisblack-1c-8b.tiff", 0}, {"minisblack-1c-16b.tiff", 1},
        {"miniswhite-1c-1b.tiff", 0}, {"palette-1c-1b.tiff", 0}, {"palette-1c-4b.tiff", 1},
        {"palette-1c-8b.tiff", 1}, {"quad-lzw-compat.tiff", 0},
        {"quad-tile.jpg.tiff", 2}, {"32bpp-None.tiff", 0}, {"deflate-last-strip-extra-data.tiff", 0},
        {"testfax4.tiff", 0}, {"tiff_with_subifd_chain.tif", 0}, {"custom_dir_EXIF_GPS.tiff", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (CorpusDir() / "tiff" / c.file).string();
        Read r;
        ReadPath(path, r);
        ASSERT_FALSE(r.aborting) << r.error;
        // Converted on a copy so the comparison is made in the reference's format.
        TImageBitmap ours = r.bitmap;
        ours.ConvertToRgb24();
        EXPECT_LE(MaxDiff(ours, Reference(path, dir)), c.tolerance);
    }
}

TEST(TiffCorpus, OldJpegStripsThatAreBareScans)
{
    if (CorpusDir().empty())
        GTEST_SKIP() << "conformance corpus not present";
    // The interchange stream holds only tables and the frame header; the
    // first of 24 strips starts the scan and each strip restarts the coding.
    // (The reference reader gets this file's colours wrong, so the check is
    // on the picture itself.)
    const std::string path = (CorpusDir() / "tiff" / "ojpeg_chewey_subsamp21_multi_strip.tiff").string();
    // Skips rather than fails when this one file is absent.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "corpus file missing";
    Read r;
    ReadPath(path, r);
    ASSERT_FALSE(r.aborting) << r.error;
    ASSERT_EQ(r.bitmap.Width(), 392);
    ASSERT_EQ(r.bitmap.Height(), 575);
    // A pale cream sky in the top corners.
    for (int32_t x : {4, 386}) {
        const TRGB c = r.bitmap.PixelRGB(x, 4);
        EXPECT_GT(c.r, 200);
        EXPECT_GT(c.g, 190);
        EXPECT_GT(c.b, 150);
        EXPECT_GT(c.r, c.b);
    }
    // Rows run on smoothly across strip boundaries: no step larger than the
    // picture's own between neighbouring rows.
    auto rowStep = [&](int32_t y) {
        double sum = 0;
        for (int32_t x = 0; x < r.bitmap.Width(); ++x) {
            const TRGB p = r.bitmap.PixelRGB(x, y - 1), q = r.bitmap.PixelRGB(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
        return sum / r.bitmap.Width();
    };
    double inside = 0, across = 0;
    int nInside = 0, nAcross = 0;
    for (int32_t y = 1; y < r.bitmap.Height(); ++y) {
        // Rows at multiples of 24 are counted as crossing a strip boundary; every other row is
        // compared within a strip.
        if (y % 24 == 0) {
            across += rowStep(y);
            ++nAcross;
        } else {
            inside += rowStep(y);
            ++nInside;
        }
    }
    // A strip decoded out of step with its neighbours would show as a jump at its first row; the
    // average step across boundaries must stay under twice the average inside strips.
    EXPECT_LT(across / nAcross, 2 * inside / nInside);
}

TEST(TiffCorpus, OldJpegFromTableTags)
{
    if (CorpusDir().empty())
        GTEST_SKIP() << "conformance corpus not present";
    // No interchange stream: the quantization and Huffman tables are tags
    // and the strip (or tile) is bare entropy-coded data; studio-range
    // YCbCr subsampled 2 x 2. libtiff's RGBA interface is the reference
    // (its upsampling differs, hence a PSNR bound).
    TempDir dir;
    for (const char* file : {"ojpeg_single_strip_no_rowsperstrip.tiff", "ojpeg_zackthecat_subsamp22_single_strip.tiff"}) {
        SCOPED_TRACE(file);
        const std::string path = (CorpusDir() / "tiff" / file).string();
        Read r;
        ReadPath(path, r);
        ASSERT_FALSE(r.aborting) << r.error;
        EXPECT_EQ(r.bitmap.Width(), 234);
        EXPECT_EQ(r.bitmap.Height(), 213);
        std::filesystem::remove(dir / "rgba.tif");
        // tiff2rgba decodes through libtiff into an uncompressed RGBA file, which Reference then
        // reads; the old output is removed first so a failed run is not hidden.
        ASSERT_EQ(RunTool({"tiff2rgba", "-c", "none", path, dir / "rgba.tif"}), 0);
        EXPECT_GT(Psnr(r.bitmap, Reference(dir / "rgba.tif", dir)), 40.0);
    }
}

TEST(Tiff, OldJpegTablesMakeTheJpegStream)
{
    // The strip of this file is the scan of a JPEG file, the tables of
    // which are its JPEGQTables, JPEGDCTables and JPEGACTables tags.
    TempDir dir;
    Read r;
    ReadPath((test::DataDir() / "oldjpeg-tables.tif").string(), r);
    ASSERT_FALSE(r.aborting) << r.error;
    // The returned params keep the compression the file states.
    EXPECT_EQ(r.params.TiffCompression, 6);
    // The .jpg holding the same scan with the same tables is the reference, decoded by
    // ImageMagick, within one level.
    EXPECT_LE(MaxDiff(r.bitmap, Reference((test::DataDir() / "oldjpeg-tables.jpg").string(), dir)), 1);
}

TEST(TiffCorpus, DirectoryChains)
{
    if (CorpusDir().empty())
        GTEST_SKIP() << "conformance corpus not present";
    struct Case {
        const char* file;
        int32_t pages;
    };
    // A chain that points back at itself or at the first directory ends there, giving 1 and 2
    // pages; the sub-directory file is expected to give 5.
    for (const Case& c : {Case{"test_ifd_loop_to_self.tif", 1}, Case{"test_ifd_loop_to_first.tif", 2},
                          Case{"test_two_ifds.tif", 2}, Case{"test_ifd_loop_subifd.tif", 5}}) {
        SCOPED_TRACE(c.file);
        const std::string path = (CorpusDir() / "tiff" / c.file).string();
        EXPECT_EQ(GetTiffPageCount(path), c.pages);
        Read r;
        // Reads the last page, which must load and report the same page count as GetTiffPageCount.
        ReadPath(path, r, c.pages - 1);
        EXPECT_FALSE(r.aborting) << r.error;
        EXPECT_EQ(r.params.TiffImageCount, c.pages);
    }
}

// One writer setting: |bilevel| picks the page or the photo, and the four numbers are the TIFF
// field values for bits, samples, photometric interpretation and compression, which Params copies
// into a fresh TImageParams.
struct Variant {
    const char* name;
    bool bilevel;
    int bits, spp, photometric, compression;

    TImageParams Params() const
    {
        TImageParams params;
        params.BitsPerSample = bits;
        params.SamplesPerPixel = spp;
        params.TiffPhotometric = uint8_t(photometric);
        params.TiffCompression = uint8_t(compression);
        return params;
    }
};

TEST(Tiff, WrittenFilesReadBackHereInLibtiffAndImageMagick)
{
    TempDir dir;
    const TImageBitmap photo = Photo(61, 37), page = Page(203, 77);
    const Variant variants[] = {
        {"rgb", false, 8, 3, 2, 0},         {"rgb lzw predictor", false, 8, 3, 2, 5},
        {"rgb packbits", false, 8, 3, 2, 8}, {"bilevel", true, 1, 1, 0, 0},
        {"bilevel lzw", true, 1, 1, 0, 5},  {"bilevel packbits", true, 1, 1, 0, 8},
        {"mh", true, 1, 1, 0, 1},           {"g3", true, 1, 1, 0, 2},
        {"g3 2d", true, 1, 1, 0, 3},        {"g4", true, 1, 1, 0, 4},
    };
    // Each variant is checked three ways: read back here, rewritten uncompressed by tiffcp and
    // read here again, and read by ImageMagick.
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        TImageParams params = v.Params();
        const TImageBitmap& source = v.bilevel ? page : photo;
        const auto bytes = Write(source, params);
        Read r;
        TMemoryStream in(bytes);
        ReadStream(in, r);
        ASSERT_FALSE(r.aborting) << r.error;
        EXPECT_TRUE(r.bitmap == source);
        // The reader must report the compression that was asked for, so each variant really
        // exercises its codec.
        EXPECT_EQ(r.params.TiffCompression, v.compression);

        const std::string file = dir / "ours.tif", raw = dir / "raw.tif";
        test::WriteFile(file, bytes);
        // tiffcp decodes the compressed strips with libtiff and stores them uncompressed, so the
        // second read tests libtiff's decoding of this writer's output.
        std::filesystem::remove(raw);
        ASSERT_EQ(RunTool({"tiffcp", "-c", "none", file, raw}), 0);
        Read viaLibtiff;
        ReadPath(raw, viaLibtiff);
        EXPECT_TRUE(viaLibtiff.bitmap == source) << "libtiff decodes the same pixels";
        EXPECT_EQ(MaxDiff(Reference(file, dir), source), 0) << "ImageMagick reads the same pixels";
    }
}

TEST(Tiff, FilesWrittenByLibtiffRead)
{
    TempDir dir;
    const TImageBitmap photo = Photo(45, 29), page = Page(150, 50);
    TImageParams p;
    // Base files come from this writer, default params for the photo and one 1-bit sample for the
    // page; tiffcp then recodes them in each case's layout.
    test::WriteFile(dir / "rgb.tif", Write(photo, p));
    TImageParams pb;
    pb.BitsPerSample = 1;
    pb.SamplesPerPixel = 1;
    test::WriteFile(dir / "bw.tif", Write(page, pb));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool bilevel;
    };
    const Case cases[] = {
        {"none", {"-c", "none"}, false},        {"lzw predictor", {"-c", "lzw:2"}, false},
        {"lzw", {"-c", "lzw"}, false},          {"packbits", {"-c", "packbits"}, false},
        {"deflate", {"-c", "zip:2"}, false},    {"big-endian lzw", {"-B", "-c", "lzw:2"}, false},
        {"tiled", {"-t", "-w", "16", "-l", "16"}, false},
        {"tiles larger than the image", {"-t", "-w", "64", "-l", "64", "-c", "lzw"}, false},
        {"planar", {"-p", "separate", "-c", "lzw:2"}, false},
        {"strips of 3 rows", {"-r", "3", "-c", "packbits"}, false},
        {"g3", {"-c", "g3"}, true},             {"g3 2d", {"-c", "g3:2d"}, true},
        {"g3 fill", {"-c", "g3:fill"}, true},   {"g4", {"-c", "g4"}, true},
        {"g4 lsb first", {"-f", "lsb2msb", "-c", "g4"}, true},
        // FillOrder 2 applies to every compression and depth, not fax alone.
        {"lsb first", {"-f", "lsb2msb", "-c", "none"}, false},
        {"lzw lsb first", {"-f", "lsb2msb", "-c", "lzw:2"}, false},
        {"bilevel lsb first", {"-f", "lsb2msb", "-c", "packbits"}, true},
        {"g3 strips", {"-r", "7", "-c", "g3:2d"}, true},
        {"tiled g4", {"-t", "-w", "32", "-l", "32", "-c", "g4"}, true},
        {"big-endian packbits", {"-B", "-c", "packbits"}, true},
        // BigTIFF: 8-byte offsets and counts, 20-byte directory entries.
        {"bigtiff", {"-8", "-c", "lzw:2"}, false},
        {"big-endian tiled bigtiff", {"-8", "-B", "-t", "-w", "16", "-l", "16", "-c", "packbits"}, false},
        {"bigtiff g4 strips", {"-8", "-r", "9", "-c", "g4"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"tiffcp"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir / (c.bilevel ? "bw.tif" : "rgb.tif"));
        args.push_back(dir / "theirs.tif");
        // Removed so a failed tiffcp cannot leave the previous case's file to pass.
        std::filesystem::remove(dir / "theirs.tif");
        ASSERT_EQ(RunTool(args), 0);
        Read r;
        ReadPath(dir / "theirs.tif", r);
        ASSERT_FALSE(r.aborting) << r.error;
        // Every layout here is lossless, so the exact source must come back.
        EXPECT_TRUE(r.bitmap == (c.bilevel ? page : photo));
    }
    // JPEG (YCbCr) pages show their picture.
    std::filesystem::remove(dir / "theirs.tif");
    // JPEG is lossy, so the check is against ImageMagick's reading of the same file, within 2
    // levels, and the reported compression must be 7.
    ASSERT_EQ(RunTool({"tiffcp", "-c", "jpeg:90", dir / "rgb.tif", dir / "theirs.tif"}), 0);
    Read jpeg;
    ReadPath(dir / "theirs.tif", jpeg);
    ASSERT_FALSE(jpeg.aborting) << jpeg.error;
    EXPECT_EQ(jpeg.params.TiffCompression, 7);
    EXPECT_LE(MaxDiff(jpeg.bitmap, Reference(dir / "theirs.tif", dir)), 2);
}

TEST(Tiff, PagesOfAMultiPageFile)
{
    TempDir dir;
    std::vector<std::string> args = {"tiffcp"};
    // Three single pages of sizes 10 x 5, 11 x 6 and 12 x 7, joined by tiffcp into one file.
    for (int i = 0; i < 3; ++i) {
        TImageParams p;
        test::WriteFile(dir / ("p" + std::to_string(i) + ".tif"), Write(Photo(10 + i, 5 + i), p));
        args.push_back(dir / ("p" + std::to_string(i) + ".tif"));
    }
    args.push_back(dir / "all.tif");
    ASSERT_EQ(RunTool(args), 0);
    EXPECT_EQ(GetTiffPageCount(dir / "all.tif"), 3);
    // The same file as BigTIFF (-8) must count and read alike.
    ASSERT_EQ(RunTool({"tiffcp", "-8", dir / "all.tif", dir / "big.tif"}), 0);
    EXPECT_EQ(GetTiffPageCount(dir / "big.tif"), 3);
    Read bigThird;
    ReadPath(dir / "big.tif", bigThird, 2);
    ASSERT_FALSE(bigThird.aborting) << bigThird.error;
    EXPECT_TRUE(bigThird.bitmap == Photo(12, 7));
    Read third;
    ReadPath(dir / "all.tif", third, 2);
    ASSERT_FALSE(third.aborting);
    EXPECT_EQ(third.params.TiffImageCount, 3);
    EXPECT_TRUE(third.bitmap == Photo(12, 7));
    // Page index 3 of a three-page file aborts, and count still reports the 3 pages found.
    Read fourth;
    ReadPath(dir / "all.tif", fourth, 3);
    EXPECT_TRUE(fourth.aborting);
    EXPECT_EQ(fourth.count, 3);

    // AppendFrame reserves a slot and returns its index, SetFrame moves a bitmap into that slot,
    // and the test expects slot i to hold page i.
    struct Target : TMultiImageTarget {
        std::vector<TImageBitmap> frames;
        int AppendFrame() override { frames.emplace_back(); return int(frames.size()) - 1; }
        void SetFrame(int i, TImageBitmap&& b) override { frames[size_t(i)] = std::move(b); }
        void RemoveFrame(int i) override { frames.erase(frames.begin() + i); }
        int FrameCount() const override { return int(frames.size()); }
    } target;
    TMultiImageIO multi;
    multi.AttachedMView = &target;
    multi.LoadMultiImage(dir / "all.tif");
    ASSERT_FALSE(multi.Aborting) << multi.ErrorText;
    ASSERT_EQ(target.FrameCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(target.frames[size_t(i)] == Photo(10 + i, 5 + i));
    // Each frame keeps the params of its page; the third holds page index 2.
    EXPECT_EQ(multi.FrameParams(2)->TiffImageIndex, 2);
    EXPECT_EQ(multi.FrameParams(2)->FileType, 1);
}

TEST(Tiff, WriterAdjustsItsParameters)
{
    // 4-bit, one sample, G4 asked: an uncompressed 16-colour palette image.
    TImageParams p;
    p.BitsPerSample = 4;
    p.SamplesPerPixel = 1;
    p.TiffCompression = 4;
    const auto bytes = Write(Photo(20, 10), p);
    // |p| was passed by reference, so these checks see that the writer replaced the G4 request
    // with compression 0 and photometric 3.
    EXPECT_EQ(p.TiffCompression, 0);
    EXPECT_EQ(p.TiffPhotometric, 3);
    Read r;
    TMemoryStream in(bytes);
    ReadStream(in, r);
    EXPECT_EQ(r.params.BitsPerSample, 4);
    EXPECT_EQ(r.params.TiffPhotometric, 3);
    // A 4-bit palette holds 2^4 = 16 entries.
    EXPECT_EQ(r.params.ColorMapCount, 16);

    // A gray picture at 8 bits, one sample keeps its gray levels exactly.
    TImageBitmap gray = Photo(16, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            uint8_t* px = gray.ScanLine(y) + 3 * x;
            // x * 16 + y gives each of the 256 pixels its own level from 0 to 255, so any
            // remapping of levels would show.
            px[0] = px[1] = px[2] = uint8_t(x * 16 + y);
        }
    TImageParams g;
    g.BitsPerSample = 8;
    g.SamplesPerPixel = 1;
    g.TiffCompression = 5;
    const auto gbytes = Write(gray, g);
    // The writer chose photometric 1 for one 8-bit sample, and reading back must match the gray
    // picture exactly.
    EXPECT_EQ(g.TiffPhotometric, 1);
    Read gr;
    TMemoryStream gin(gbytes);
    ReadStream(gin, gr);
    EXPECT_TRUE(gr.bitmap == gray);

    // CMYK and CIE L*a*b* output come back close to the colours written
    // (one step of 8-bit a* or b* is about one colour difference unit, which
    // near a zero channel can be 25 sRGB levels).
    for (int photometric : {5, 8}) {
        TImageParams c;
        c.TiffPhotometric = uint8_t(photometric);
        const auto cbytes = Write(Photo(30, 20), c);
        Read cr;
        TMemoryStream cin(cbytes);
        ReadStream(cin, cr);
        ASSERT_FALSE(cr.aborting);
        // The bound depends on the photometric: 2 levels for 5, 30 for 8.
        EXPECT_LE(MaxDiff(cr.bitmap, Photo(30, 20)), photometric == 5 ? 2 : 30) << photometric;
    }
}

TEST(Tiff, OrientationIsApplied)
{
    TempDir dir;
    TImageParams p;
    const TImageBitmap src = Photo(6, 4);
    test::WriteFile(dir / "o.tif", Write(src, p));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // tiffset rewrites the Orientation tag in place, so one file serves all eight values.
        ASSERT_EQ(RunTool({"tiffset", "-s", "274", std::to_string(orientation), dir / "o.tif"}), 0);
        Read r;
        ReadPath(dir / "o.tif", r);
        EXPECT_EQ(r.params.TiffOrientation, orientation);
        ASSERT_FALSE(r.aborting);
        // ImageMagick turns the picture upright the same way.
        const std::string upright = dir / "upright.ppm";
        ASSERT_EQ(RunTool({"convert", dir / "o.tif", "-auto-orient", "-depth", "8", "ppm:" + upright}), 0);
        TImageBitmap ref;
        TImageParams rp;
        bool ab = false;
        ProgressRecord pr;
        pr.Aborting = &ab;
        TMemoryStream in(test::ReadFile(upright));
        ReadPnm(in, ref, rp, false, pr);
        EXPECT_EQ(MaxDiff(r.bitmap, ref), 0);
        // Orientation 6 turns the 6 x 4 picture into 4 x 6, and source pixel (0, 0) lands at (3,
        // 0).
        if (orientation == 6) {
            EXPECT_EQ(r.bitmap.Width(), 4);
            EXPECT_EQ(r.bitmap.PixelRGB(3, 0), src.PixelRGB(0, 0)) << "row 0 goes to the right edge";
        }
        Read asStored;
        // With TiffApplyOrientation off, the pixels come back as stored whatever the tag says.
        asStored.params.TiffApplyOrientation = false;
        TMemoryStream in2(test::ReadFile(dir / "o.tif"));
        ReadStream(in2, asStored);
        EXPECT_TRUE(asStored.bitmap == src);
    }
}

TEST(Tiff, SixteenBitSamplesShowTheirHighByte)
{
    TempDir dir;
    // A 16-bit gray and a 16-bit RGBA page in both byte orders.
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "gradient:black-white", "-depth", "16", dir / "g16.tif"}), 0);
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "gradient:red-blue", "-alpha", "set", "-channel", "A",
                       "-evaluate", "set", "50%", "+channel", "-depth", "16", dir / "rgba16.tif"}),
              0);
    for (const char* name : {"g16.tif", "rgba16.tif"}) {
        SCOPED_TRACE(name);
        // tiffcp -B makes a big-endian LZW copy; both byte orders must decode to identical
        // bitmaps.
        ASSERT_EQ(RunTool({"tiffcp", "-B", "-c", "lzw:2", dir / name, dir / "be.tif"}), 0);
        Read le, be;
        ReadPath(dir / name, le);
        ReadPath(dir / "be.tif", be);
        ASSERT_FALSE(le.aborting) << le.error;
        ASSERT_FALSE(be.aborting) << be.error;
        EXPECT_TRUE(le.bitmap == be.bitmap);
        // Within one level of ImageMagick's 8-bit reading of the 16-bit file.
        EXPECT_LE(MaxDiff(le.bitmap, Reference(dir / name, dir)), 1);
    }
    Read rgba;
    ReadPath(dir / "rgba16.tif", rgba);
    ASSERT_FALSE(rgba.mask.Empty());
    // 50% alpha is about half of 65535, which near 127 once reduced to 8 bits; ±1 allows for
    // rounding.
    EXPECT_NEAR(rgba.mask.ScanLine(10)[10], 127, 1);
}

TEST(Tiff, WideIntegerAndFloatSamplesScaleToEightBits)
{
    TempDir dir;
    const TImageBitmap photo = Photo(40, 30);
    TImageParams p;
    p.TiffCompression = 0;
    // The 8-bit photo is written uncompressed and widened by ImageMagick to each case's depth and
    // format, so every case should read back within one level of the photo.
    test::WriteFile(dir / "photo.tif", Write(photo, p));
    // Integers keep their top 8 bits; floats in 0..1 map onto 0..255.
    struct Case {
        const char* name;
        std::vector<std::string> magick; // how ImageMagick stores the samples
        std::vector<std::string> tiffcp; // then recompressed by libtiff
    };
    const std::vector<std::string> fp = {"-define", "quantum:format=floating-point", "-depth"};
    // Appends the depth to a copy of the option list, letting the float cases share their -define.
    auto with = [](std::vector<std::string> v, const char* depth) {
        v.push_back(depth);
        return v;
    };
    const Case cases[] = {
        {"12-bit", {"-depth", "12"}, {"-c", "none"}},
        {"12-bit lzw", {"-depth", "12"}, {"-c", "lzw"}},
        {"24-bit", {"-depth", "24"}, {"-c", "none"}},
        {"32-bit predictor", {"-depth", "32"}, {"-c", "lzw:2"}},
        {"32-bit big-endian", {"-depth", "32"}, {"-B", "-c", "zip:2"}},
        // Signed samples read as their bits, as ImageMagick writes and
        // reads them.
        {"signed 16-bit", {"-define", "quantum:format=signed", "-depth", "16"}, {"-c", "none"}},
        {"signed 32-bit big-endian", {"-define", "quantum:format=signed", "-depth", "32"}, {"-B", "-c", "none"}},
        {"half float predictor 3", with(fp, "16"), {"-c", "lzw:3"}},
        {"float", with(fp, "32"), {"-c", "none"}},
        {"float big-endian predictor 3", with(fp, "32"), {"-B", "-c", "zip:3"}},
        {"double predictor 2", with(fp, "64"), {"-c", "lzw:2"}},
        {"double big-endian predictor 3", with(fp, "64"), {"-B", "-c", "lzw:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"convert", dir / "photo.tif", "-compress", "zip"};
        args.insert(args.end(), c.magick.begin(), c.magick.end());
        args.push_back(dir / "deep.tif");
        ASSERT_EQ(RunTool(args), 0);
        std::vector<std::string> cp = {"tiffcp"};
        cp.insert(cp.end(), c.tiffcp.begin(), c.tiffcp.end());
        cp.push_back(dir / "deep.tif");
        cp.push_back(dir / "packed.tif");
        // Removed so a failed tiffcp cannot leave the previous case's output.
        std::filesystem::remove(dir / "packed.tif");
        ASSERT_EQ(RunTool(cp), 0);
        Read r;
        ReadPath(dir / "packed.tif", r);
        ASSERT_FALSE(r.aborting) << r.error;
        EXPECT_LE(MaxDiff(r.bitmap, photo), 1);
    }

    // Floats above 1 are scaled by the largest value; negative and NaN
    // samples are black.
    const std::string floats = dir / "floats.tif";
    ASSERT_EQ(Python("import struct\n"
                     "v = struct.pack('<6f', 0, 1, 2, 4, -1, float('nan'))\n"
                     "Image.frombytes('F', (6, 1), v).save(sys.argv[1])\n",
                     {floats}),
              0);
    Read r;
    ReadPath(floats, r);
    ASSERT_FALSE(r.aborting) << r.error;
    // The largest sample is 4, so each float is scaled by 255 / 4: 1 gives 63.75, expected as 64,
    // 2 gives 128 and 4 gives 255; -1 and NaN give 0.
    const int expected[] = {0, 64, 128, 255, 0, 0};
    for (int32_t x = 0; x < 6; ++x)
        EXPECT_EQ(r.bitmap.PixelRGB(x, 0), MakeRGB(uint8_t(expected[x]), uint8_t(expected[x]), uint8_t(expected[x])))
            << x;

    // Ends here without the corpus, keeping the checks that already ran.
    if (CorpusDir().empty())
        return;
    // The same doubles with integer differencing in both byte orders.
    Read le, be;
    ReadPath((CorpusDir() / "tiff" / "test_float64_predictor2_le_lzw.tif").string(), le);
    ReadPath((CorpusDir() / "tiff" / "test_float64_predictor2_be_lzw.tif").string(), be);
    ASSERT_FALSE(le.aborting) << le.error;
    ASSERT_FALSE(be.aborting) << be.error;
    // Both files hold the same doubles, so both byte orders must decode alike.
    EXPECT_TRUE(le.bitmap == be.bitmap);
}

TEST(Tiff, YCbCrAndLabColoursFollowTheirTags)
{
    TempDir dir;
    const TImageBitmap photo = Photo(40, 30);
    TImageParams p;
    p.TiffCompression = 0;
    test::WriteFile(dir / "photo.tif", Write(photo, p));
    // Uncompressed YCbCr (Pillow codes it with BT.601 luma), read as coded,
    // then with other luma coefficients and a studio-swing range: libtiff's
    // RGBA interface is the reference for what the tags mean.
    ASSERT_EQ(Python("Image.open(sys.argv[1]).convert('RGB').convert('YCbCr').save(sys.argv[2])\n",
                     {dir / "photo.tif", dir / "ycc.tif"}),
              0);
    Read plain;
    ReadPath(dir / "ycc.tif", plain);
    ASSERT_FALSE(plain.aborting) << plain.error;
    EXPECT_LE(MaxDiff(plain.bitmap, photo), 3);
    const std::vector<std::string> tags[] = {
        {"-s", "529", "0.2126", "0.7152", "0.0722"},                 // BT.709
        {"-s", "532", "16", "235", "128", "240", "128", "240"}, // studio swing
    };
    for (const auto& tag : tags) {
        SCOPED_TRACE(tag[1]);
        // Each tag starts from a fresh copy of the plain YCbCr file, so only one tag differs at a
        // time.
        std::filesystem::copy_file(dir / "ycc.tif", dir / "tagged.tif", std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = {"tiffset"};
        args.insert(args.end(), tag.begin(), tag.end());
        args.push_back(dir / "tagged.tif");
        ASSERT_EQ(RunTool(args), 0);
        std::filesystem::remove(dir / "rgba.tif");
        ASSERT_EQ(RunTool({"tiff2rgba", "-c", "none", dir / "tagged.tif", dir / "rgba.tif"}), 0);
        Read r;
        ReadPath(dir / "tagged.tif", r);
        ASSERT_FALSE(r.aborting) << r.error;
        const TImageBitmap reference = Reference(dir / "rgba.tif", dir);
        EXPECT_LE(MaxDiff(r.bitmap, reference), 3);
        // The picture must also move more than 10 levels away from the photo, showing the tag was
        // applied.
        EXPECT_GT(MaxDiff(r.bitmap, photo), 10) << "the tag changes the colours";
    }

    // JPEG-compressed YCbCr (coded by libjpeg with BT.601 luma, as Pillow
    // codes the uncompressed file) tagged BT.709 reads like the uncompressed
    // file so tagged; a smooth picture keeps the 2 x 2 subsampling out of it.
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "gradient:yellow-blue", "-depth", "8", "-compress", "none",
                       dir / "smooth.tif"}),
              0);
    ASSERT_EQ(Python("Image.open(sys.argv[1]).convert('RGB').convert('YCbCr').save(sys.argv[2])\n",
                     {dir / "smooth.tif", dir / "smooth-ycc.tif"}),
              0);
    ASSERT_EQ(RunTool({"tiffcp", "-c", "jpeg:95", dir / "smooth.tif", dir / "smooth-jpeg.tif"}), 0);
    for (const char* file : {"smooth-ycc.tif", "smooth-jpeg.tif"})
        ASSERT_EQ(RunTool({"tiffset", "-s", "529", "0.2126", "0.7152", "0.0722", dir / file}), 0);
    Read raw709, jpeg709;
    ReadPath(dir / "smooth-ycc.tif", raw709);
    ReadPath(dir / "smooth-jpeg.tif", jpeg709);
    ASSERT_FALSE(jpeg709.aborting) << jpeg709.error;
    // Above 40 dB means the JPEG page was read with the same BT.709 coefficients as the
    // uncompressed one.
    EXPECT_GT(Psnr(jpeg709.bitmap, raw709.bitmap), 40.0);

    // 8-bit CIE L*a*b* without a white point is relative to D50: a file
    // made by colour management (lcms through Pillow) reads back as the
    // picture, within the rounding of 8-bit a* and b*.
    ASSERT_EQ(Python("t = ImageCms.buildTransformFromOpenProfiles(ImageCms.createProfile('sRGB'),"
                     " ImageCms.createProfile('LAB'), 'RGB', 'LAB')\n"
                     "ImageCms.applyTransform(Image.open(sys.argv[1]).convert('RGB'), t).save(sys.argv[2])\n",
                     {dir / "photo.tif", dir / "lab.tif"}),
              0);
    Read lab;
    ReadPath(dir / "lab.tif", lab);
    ASSERT_FALSE(lab.aborting) << lab.error;
    // A mean bound is used because single channels may be far off after rounding of 8-bit a* and
    // b*.
    EXPECT_LE(MeanDiff(lab.bitmap, photo), 1.0);
    // Tag 318 gives the file a WhitePoint with the chromaticities of D65, so the same samples must
    // read as other colours.
    ASSERT_EQ(RunTool({"tiffset", "-s", "318", "0.3127", "0.329", dir / "lab.tif"}), 0);
    Read asD65;
    ReadPath(dir / "lab.tif", asD65);
    EXPECT_GT(MeanDiff(asD65.bitmap, photo), 3.0) << "the same samples relative to D65 are other colours";
    // A WhitePoint tag names another white: ImageMagick writes D65 L*a*b*
    // and says so.
    ASSERT_EQ(RunTool({"convert", dir / "photo.tif", "-colorspace", "Lab", "-compress", "none", dir / "lab65.tif"}), 0);
    Read lab65;
    ReadPath(dir / "lab65.tif", lab65);
    ASSERT_FALSE(lab65.aborting) << lab65.error;
    // Compared with ImageMagick's reading of its own D65 file, within a mean of 1.5 levels.
    EXPECT_LE(MeanDiff(lab65.bitmap, Reference(dir / "lab65.tif", dir)), 1.5);
}

TEST(Tiff, AlphaGoesToTheMask)
{
    TempDir dir;
    ASSERT_EQ(RunTool({"convert", "-size", "8x8", "xc:rgba(255,0,0,0.5)", "-fill", "blue", "-draw", "point 2,3",
                       "-depth", "8", "-define", "tiff:alpha=unassociated", dir / "a.tif"}),
              0);
    Read r;
    ReadPath(dir / "a.tif", r);
    ASSERT_FALSE(r.aborting) << r.error;
    ASSERT_FALSE(r.mask.Empty());
    // The half-transparent background reads as about 128 in the mask; the drawn point at (2, 3) is
    // opaque, 255.
    EXPECT_NEAR(r.mask.ScanLine(0)[0], 128, 1);
    EXPECT_EQ(r.mask.ScanLine(3)[2], 255);
    // The alpha is unassociated, so the colour reads as full red, not scaled by alpha.
    EXPECT_EQ(r.bitmap.PixelRGB(0, 0), MakeRGB(255, 0, 0));
}

TEST(Tiff, WriterStoresTheMaskAsAlpha)
{
    TempDir dir;
    TImageBitmap photo = Photo(45, 21), gray = Photo(45, 21), page = Page(45, 21);
    for (int32_t y = 0; y < gray.Height(); ++y)
        for (int32_t x = 0; x < gray.Width(); ++x) {
            uint8_t* p = gray.ScanLine(y) + 3 * x;
            // Copying channel 0 into the other two makes the gray picture for the one-sample gray
            // variant.
            p[1] = p[2] = p[0];
        }
    TImageMask mask;
    // Mask values (x * 37 + y * 11) % 256 cover many levels: at (2, 3), 74 + 33 = 107.
    ASSERT_TRUE(mask.Allocate(45, 21, 255));
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 45; ++x)
            mask.ScanLine(y)[x] = uint8_t((x * 37 + y * 11) % 256);
    // Palette and bilevel layouts hold no opacity: such pictures with
    // transparency are written as 8-bit RGB or gray with alpha.
    const Variant variants[] = {
        {"rgb", false, 8, 3, 2, 0},
        {"rgb lzw predictor", false, 8, 3, 2, 5},
        {"rgb packbits", false, 8, 3, 2, 8},
        {"gray", false, 8, 1, 1, 0},
        {"palette", false, 4, 1, 3, 0},
        {"bilevel", true, 1, 1, 0, 4},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        TImageParams params = v.Params();
        // Photometric 1 selects the gray picture; the bilevel variant takes the page and all
        // others the colour photo.
        const TImageBitmap& source = v.bilevel ? page : v.photometric == 1 ? gray : photo;
        const auto bytes = Write(source, params, &mask);
        Read r;
        TMemoryStream in(bytes);
        ReadStream(in, r);
        ASSERT_FALSE(r.aborting) << r.error;
        // A MaxDiff of 0 and the byte-for-byte mask check show colour and alpha come back for
        // palette and bilevel requests too.
        EXPECT_EQ(MaxDiff(r.bitmap, source), 0);
        ASSERT_EQ(r.mask.Width(), 45);
        for (int32_t y = 0; y < 21; ++y)
            ASSERT_EQ(std::memcmp(r.mask.ScanLine(y), mask.ScanLine(y), 45), 0) << y;

        // libtiff's tools and ImageMagick see an unassociated alpha sample
        // with the same values.
        const std::string file = dir / "alpha.tif";
        test::WriteFile(file, bytes);
        std::string info, alpha;
        ASSERT_EQ(RunTool({"tiffinfo", file}, &info), 0);
        EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
        // convert writes the alpha as raw 8-bit gray, one byte per pixel row by row, so its size
        // must be 45 * 21 = 945.
        ASSERT_EQ(RunTool({"convert", file, "-alpha", "extract", "-depth", "8", "gray:-"}, &alpha), 0);
        ASSERT_EQ(alpha.size(), 45u * 21u);
        for (int32_t y = 0; y < 21; ++y)
            ASSERT_EQ(std::memcmp(alpha.data() + 45 * y, mask.ScanLine(y), 45), 0) << y;
    }
    // An all-opaque mask adds no sample.
    TImageMask opaque;
    ASSERT_TRUE(opaque.Allocate(45, 21, 255));
    TImageParams params;
    params.TiffCompression = 0;
    test::WriteFile(dir / "opaque.tif", Write(photo, params, &opaque));
    std::string info;
    ASSERT_EQ(RunTool({"tiffinfo", dir / "opaque.tif"}, &info), 0);
    // Three samples per pixel means no alpha sample was added.
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
}

TEST(Tiff, StreamHeadersKeepImagesApart)
{
    InstallDefaultCoders();
    TImageIO io;
    // Two images, a photo and a G4 page, are saved back to back into one stream with StreamHeaders
    // on, followed by a marker text.
    io.StreamHeaders = true;
    TMemoryStream stream;
    const TImageBitmap a = Photo(9, 7), b = Page(20, 3);
    *io.Bitmap() = a;
    io.SaveImageStream(stream, 1);
    ASSERT_FALSE(io.Aborting);
    TImageIO io2;
    io2.StreamHeaders = true;
    io2.Params.BitsPerSample = 1;
    io2.Params.SamplesPerPixel = 1;
    io2.Params.TiffCompression = 4;
    *io2.Bitmap() = b;
    io2.SaveImageStream(stream, 1);
    ASSERT_FALSE(io2.Aborting);
    stream.WriteString("after");

    stream.Seek(0);
    TImageIO reader;
    reader.StreamHeaders = true;
    reader.LoadImageStream(stream, 1);
    ASSERT_FALSE(reader.Aborting);
    EXPECT_TRUE(*reader.Bitmap() == a);
    // The second load starts where the first stopped, so the first must consume exactly its own
    // image.
    reader.LoadImageStream(stream, 1);
    ASSERT_FALSE(reader.Aborting);
    EXPECT_TRUE(*reader.Bitmap() == b);
    char tail[5];
    // Reading "after" next shows the second load left the stream just past its own data.
    ASSERT_TRUE(stream.ReadExact(tail, 5));
    EXPECT_EQ(std::string(tail, 5), "after");
}

// A little-endian file of one 4 x 2 8-bit gray strip, with its directory at
// offset 8 (8 entries and the next-directory offset end at 110) and the
// pixels at offset 112, to be broken field by field.
std::vector<uint8_t> TinyGray()
{
    // 120 bytes: 112 of header and directory and 8 pixel bytes, zero elsewhere.
    std::vector<uint8_t> f(120, 0);
    // Byte order II, the number 42, then 8 as the offset of the first directory.
    const uint8_t head[] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::memcpy(f.data(), head, 8);
    struct E {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const E entries[] = {{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1},
                         {262, 3, 1, 1}, {273, 4, 1, 112}, {277, 3, 1, 1}, {279, 4, 1, 8}};
    // The 2-byte entry count sits at offset 8 and entries follow at 10, 12 bytes each, so the
    // next-directory offset is at 10 + 12 * 8 = 106 and stays 0.
    f[8] = uint8_t(std::size(entries));
    for (size_t i = 0; i < std::size(entries); ++i) {
        uint8_t* p = f.data() + 10 + 12 * i;
        std::memcpy(p, &entries[i].tag, 2);
        std::memcpy(p + 2, &entries[i].type, 2);
        std::memcpy(p + 4, &entries[i].count, 4);
        std::memcpy(p + 8, &entries[i].value, 4);
    }
    for (int i = 0; i < 8; ++i)
        f[size_t(112 + i)] = uint8_t(i * 30);
    return f;
}

TEST(Tiff, BrokenFilesAbortWithWhatWasDecoded)
{
    {
        Read r;
        TMemoryStream in(TinyGray());
        ReadStream(in, r);
        ASSERT_FALSE(r.aborting) << r.error;
        // The unbroken file reads, and pixel (3, 1) is 7 * 30 = 210.
        EXPECT_EQ(r.bitmap.PixelRGB(3, 1), MakeRGB(210, 210, 210));
    }
    // Overwrites the 4-byte value field of directory entry |index|, at 10 + 12 * index + 8.
    auto entryValue = [](std::vector<uint8_t>& f, size_t index, uint32_t v) { std::memcpy(f.data() + 10 + 12 * index + 8, &v, 4); };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> breakIt;
    };
    const Case cases[] = {
        {"byte order mark", [](auto& f) { f[0] = 'X'; }},
        {"directory past the end", [](auto& f) { f[4] = 0xFF; f[5] = 0xFF; }},
        {"strip past the end", [&](auto& f) { entryValue(f, 5, 5000); }},
        {"huge image", [&](auto& f) { entryValue(f, 0, 60000); entryValue(f, 1, 60000); }},
        {"64-bit samples", [&](auto& f) { entryValue(f, 2, 64); }},
        {"unknown compression", [&](auto& f) { entryValue(f, 3, 34676); }},
        {"cut strip", [](auto& f) { f.resize(116); }},
        {"LZW garbage", [&](auto& f) { entryValue(f, 3, 5); }},
        {"fax garbage", [&](auto& f) { entryValue(f, 2, 1); entryValue(f, 3, 4); entryValue(f, 0, 3000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = TinyGray();
        c.breakIt(f);
        Read r;
        TMemoryStream in(f);
        // The lowered limit of 1 << 24 (16,777,216 pixels) makes 60000 x 60000 = 3.6e9 too large;
        // "cut strip" leaves 4 of the 8 pixel bytes. Every broken file must abort.
        ReadStream(in, r, 0, 1 << 24);
        EXPECT_TRUE(r.aborting);
    }
    // Directories that point at each other end the chain.
    auto loop = TinyGray();
    const uint32_t self = 8;
    // Writes 8, the directory's own offset, into its next-directory field at 106; the reader stops
    // after one page without aborting.
    std::memcpy(loop.data() + 10 + 12 * 8, &self, 4);
    Read r;
    TMemoryStream in(loop);
    ReadStream(in, r);
    EXPECT_FALSE(r.aborting);
    EXPECT_EQ(r.count, 1);
    // Cut anywhere in a compressed file: never a crash.
    TImageParams p;
    p.TiffCompression = 5;
    const auto lzw = Write(Photo(30, 30), p);
    // Reads every prefix length in steps of 11 bytes; no result is checked, only that the reader
    // returns each time.
    for (size_t n = 0; n < lzw.size(); n += 11) {
        Read cut;
        TMemoryStream cin(lzw.data(), n);
        ReadStream(cin, cut);
    }
}

TEST(Tiff, MissingPagesSayWhy)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        int32_t page;
        const char* says;
    } cases[] = {
        {"directory past the end", [](auto& f) { f[4] = 0xFF, f[5] = 0xFF; }, 0, "lies outside the 120-byte file"},
        {"cut directory", [](auto& f) { f.resize(40); }, 0, "runs past the end"},
        {"BigTIFF with its directory past the end", [](auto& f) { f[2] = 43; }, 0,
         "the BigTIFF file is damaged: its first directory"},
        {"BigTIFF with 4-byte offsets", [](auto& f) { f[2] = 43, f[4] = 4; }, 0, "offsets of 4 bytes, not 8"},
        {"unknown version", [](auto& f) { f[2] = 44, f[4] = 0; }, 0, "unknown version number 44"},
        {"old-style JPEG without tables", [](auto& f) { f[10 + 12 * 3 + 8] = 6; }, 0, "lacks the JPEG tables"},
        {"8-bit floats", [](auto& f) { f[10 + 12 * 4] = 83, f[10 + 12 * 4 + 1] = 1, f[10 + 12 * 4 + 8] = 3; }, 0,
         "TIFF floating-point samples of 8 bits are not supported"}, // Photometric made SampleFormat 3
        {"page 3 of 1", [](auto&) {}, 2, "has 1 page, not a page 3"},
    };
    // Each case must abort with the expected phrase in its error text; "page 3 of 1" leaves the
    // file intact and asks for index 2.
    for (const Case& c : cases) {
        auto f = TinyGray();
        c.change(f);
        Read r;
        TMemoryStream in(f);
        ReadStream(in, r, c.page);
        EXPECT_TRUE(r.aborting) << c.name;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.name << ": " << r.error;
    }
}

TEST(Tiff, OutOfRangeFieldValuesAreRefusedOrClamped)
{
    // Field values no integer holds (a double of 1e300, NaN, a resolution
    // of 2^32 - 1 per centimetre, a field of no values) were once converted
    // with undefined results; the sanitizer build halts on any of them.
    auto setEntry = [](std::vector<uint8_t>& f, size_t index, uint16_t tag, uint16_t type, uint32_t count,
                       uint32_t value) {
        // Writes a whole 12-byte directory entry: tag, type, count and the 4-byte value or offset.
        uint8_t* p = f.data() + 10 + 12 * index;
        std::memcpy(p, &tag, 2);
        std::memcpy(p + 2, &type, 2);
        std::memcpy(p + 4, &count, 4);
        std::memcpy(p + 8, &value, 4);
    };
    auto append = [](std::vector<uint8_t>& f, const void* data, size_t n) {
        // Appends |n| bytes at the end of the file and returns their offset, for values too large
        // for the entry's 4 bytes.
        const uint32_t at = uint32_t(f.size());
        f.insert(f.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
        return at;
    };
    const double huge = 1e300, nan = std::nan("");
    const uint32_t maxRational[2] = {0xFFFFFFFF, 1};
    const int32_t negative[2] = {-5, 1};
    {
        SCOPED_TRACE("resolution");
        auto f = TinyGray();
        setEntry(f, 3, 282, 5, 1, append(f, maxRational, 8)); // in place of Compression (none)
        setEntry(f, 4, 296, 3, 1, 3);                          // centimetres
        Read r;
        TMemoryStream in(f);
        ReadStream(in, r);
        ASSERT_FALSE(r.aborting) << r.error;
        // Per centimetre, 4294967295 is about 1.09e10 per inch, beyond int32, so DpiX is clamped
        // to INT32_MAX.
        EXPECT_EQ(r.params.DpiX, INT32_MAX);
    }
    {
        SCOPED_TRACE("negative position");
        auto f = TinyGray();
        setEntry(f, 3, 286, 10, 1, append(f, negative, 8)); // XPosition as SRATIONAL
        Read r;
        TMemoryStream in(f);
        ReadStream(in, r);
        // Only success is checked: a negative signed rational must be read without aborting.
        ASSERT_FALSE(r.aborting) << r.error;
    }
    for (const double* v : {&huge, &nan}) {
        SCOPED_TRACE(*v);
        auto f = TinyGray();
        setEntry(f, 6, 277, 12, 1, append(f, v, 8)); // SamplesPerPixel as DOUBLE
        Read r;
        TMemoryStream in(f);
        ReadStream(in, r);
        // A sample count of 1e300 or NaN cannot be taken as an integer, so the read must be
        // refused.
        EXPECT_TRUE(r.aborting);
    }
    for (const char* name :
         {"bits-per-sample-5e23.tif", "bits-per-sample-negative-colormap.tif", "resolution-unit-3e10.tif"}) {
        SCOPED_TRACE(name);
        Read r;
        ReadPath((test::DataDir() / name).string(), r);
        // Each prepared file holds one such value and must be refused.
        EXPECT_TRUE(r.aborting);
    }
    {
        SCOPED_TRACE("no values");
        auto f = TinyGray();
        setEntry(f, 4, 262, 3, 0, 0);
        Read r;
        TMemoryStream in(f);
        // A field with count 0 has no expectation: the read only has to finish, which the
        // sanitizer build watches.
        ReadStream(in, r);
    }
}

} // namespace
} // namespace vt
