// The converter's own saves: PNG with a row filter chosen per row, JPEG with
// fitted Huffman tables, GIF from pictures with alpha. Each output is
// decoded again and compared with the picture it came from.
#include "converter/conversion/exportwriters.h"

#include "codecs/gif/gif.h"
#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"
#include "codecs/lzw/lzw.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>

namespace vt::converter {
namespace {

// A photograph stand-in: smooth gradients with a little grain, so that the
// row filters matter and no two rows are alike.
TImageBitmap Photo(int32_t w, int32_t h, bool withAlpha = false)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    std::mt19937 grain(11);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            const int g = int(grain() % 9) - 4;
            p[3 * x] = uint8_t(std::clamp(x * 200 / w + g, 0, 255));
            p[3 * x + 1] = uint8_t(std::clamp(y * 220 / h + g, 0, 255));
            p[3 * x + 2] = uint8_t(std::clamp((x + y) * 120 / (w + h) + 60 + g, 0, 255));
        }
    }
    if (withAlpha) {
        b.CreateAlpha(255);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w / 3; ++x)
                b.AlphaLine(y)[x] = 0; // a transparent band on the left
    }
    return b;
}

std::vector<uint8_t> Save(NativeFormat format, const TImageBitmap& picture, const NativeSaveOptions& options = {})
{
    TMemoryStream out;
    std::string error;
    EXPECT_TRUE(EncodeNative(format, picture, options, out, error)) << error;
    return out.Bytes();
}

// Written by the codec with the parameter record's defaults and |set|.
std::vector<uint8_t> SaveWithParams(int32_t formatId, TImageBitmap picture, const std::function<void(TImageParams&)>& set)
{
    TImageIO io;
    io.SetAttachedBitmap(&picture);
    io.Params.BitsPerSample = 8;
    io.Params.SamplesPerPixel = 3;
    set(io.Params);
    TMemoryStream out;
    io.SaveFormatStream(formatId, out);
    EXPECT_FALSE(io.Aborting) << io.ErrorText;
    return out.Bytes();
}

TImageBitmap Load(const std::vector<uint8_t>& bytes, int32_t formatId, TImageMask* alpha = nullptr)
{
    TImageBitmap picture;
    TImageIO io;
    io.SetAttachedBitmap(&picture);
    TMemoryStream in(bytes);
    io.LoadFormatStream(formatId, in);
    EXPECT_FALSE(io.Aborting) << io.ErrorText;
    if (alpha && picture.HasAlpha()) {
        alpha->Allocate(picture.Width(), picture.Height());
        for (int32_t y = 0; y < picture.Height(); ++y)
            std::memcpy(alpha->ScanLine(y), picture.AlphaLine(y), size_t(picture.Width()));
    }
    return picture;
}

bool SamePixels(const TImageBitmap& a, const TImageBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (!(a.PixelRGB(x, y) == b.PixelRGB(x, y)))
                return false;
    return true;
}

// The filter type byte in front of every row of a non-interlaced PNG.
std::vector<int> RowFilters(const std::vector<uint8_t>& png, int32_t width, int32_t height, int bytesPerPixel)
{
    std::vector<uint8_t> idat;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)) == "IDAT")
            idat.insert(idat.end(), png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length));
        at += 12 + length;
    }
    const size_t stride = 1 + size_t(width) * size_t(bytesPerPixel);
    std::vector<uint8_t> raw(stride * size_t(height));
    uLongf rawLength = uLongf(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &rawLength, idat.data(), uLong(idat.size())), Z_OK);
    EXPECT_EQ(rawLength, raw.size());
    std::vector<int> filters;
    for (int32_t y = 0; y < height; ++y)
        filters.push_back(raw[size_t(y) * stride]);
    return filters;
}

TEST(ConverterSaves, PngFiltersRowByRowWithoutChangingAPixel)
{
    const TImageBitmap picture = Photo(160, 120);
    const auto png = Save(NativeFormat::Png, picture);
    EXPECT_TRUE(SamePixels(Load(png, ftPng), picture));
    const auto filters = RowFilters(png, 160, 120, 3);
    for (int f : filters)
        EXPECT_LE(f, 4);
    EXPECT_GE(std::set<int>(filters.begin(), filters.end()).size(), 2u) << "one filter for every row";
    // The record's defaults (no filter, level 5), which the editor keeps.
    const auto plain = SaveWithParams(ftPng, picture, [](TImageParams&) {});
    const auto plainFilters = RowFilters(plain, 160, 120, 3);
    EXPECT_EQ(std::set<int>(plainFilters.begin(), plainFilters.end()), std::set<int>{0});
    EXPECT_LT(png.size(), plain.size());
}

TEST(ConverterSaves, JpegHuffmanTablesFittedWithTheSamePixels)
{
    const TImageBitmap picture = Photo(200, 144);
    for (const bool gray : {false, true})
        for (const bool progressive : {false, true})
            for (const int quality : {60, 85}) {
                SCOPED_TRACE(testing::Message() << "gray " << gray << " progressive " << progressive << " q" << quality);
                NativeSaveOptions options;
                options.JpegQuality = quality;
                options.JpegGrayscale = gray;
                options.JpegProgressive = progressive;
                const auto fitted = Save(NativeFormat::Jpg, picture, options);
                const auto standard = SaveWithParams(ftJpeg, picture, [&](TImageParams& p) {
                    p.JpegQuality = quality;
                    p.JpegProgressive = progressive;
                    p.JpegColorSpace = gray ? 1 : 2;
                    p.JpegOptimalHuffman = false;
                });
                // Only the entropy coding differs, so the decoded pixels agree.
                EXPECT_TRUE(SamePixels(Load(fitted, ftJpeg), Load(standard, ftJpeg)));
                if (!progressive) { // progressive scans are always fitted
                    EXPECT_LT(fitted.size(), standard.size());
                }
            }
}

// The transparent band of a picture with alpha stays transparent; white
// pixels outside it stay opaque, although white is the run's transparent
// colour.
TEST(ConverterSaves, GifFromAPictureWithAlpha)
{
    InstallDefaultCoders();
    TImageBitmap picture = Photo(90, 40, true);
    for (int32_t x = 60; x < 70; ++x)
        std::memset(picture.ScanLine(5) + 3 * x, 255, 3);
    NativeSaveOptions options;
    options.UseTransparency = true;
    options.TransparentColour = 0xFFFFFF;
    const auto gif = Save(NativeFormat::Gif, picture, options);
    TImageMask alpha;
    const TImageBitmap back = Load(gif, ftGif, &alpha);
    ASSERT_FALSE(alpha.Empty());
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 90; ++x)
            ASSERT_EQ(alpha.ScanLine(y)[x], x < 30 ? 0 : 255) << x << "," << y;
    EXPECT_EQ(back.Width(), 90);
}

// Only pixels of exactly the transparent colour become transparent: a
// photo without white, a one-colour picture of another colour and colours
// next to white keep every pixel.
TEST(ConverterSaves, GifMakesOnlyTheTransparentColourTransparent)
{
    InstallDefaultCoders();
    struct Case {
        const char* Name;
        uint8_t Base; // each channel of the picture lies in Base .. Base + 4
        int Hidden;   // white pixels put in
    } cases[] = {{"photo", 20, 0}, {"near white", 250, 0}, {"with white", 100, 12}};
    for (const auto& c : cases) {
        TImageBitmap picture;
        picture.Allocate(24, 16, TPixelFormat::Rgb24);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 72; ++x)
                picture.ScanLine(y)[x] = uint8_t(c.Base + (x + y) % 5);
        for (int i = 0; i < c.Hidden; ++i)
            std::memset(picture.ScanLine(i % 4) + 3 * (i / 4), 255, 3);
        NativeSaveOptions options;
        options.UseTransparency = true;
        options.TransparentColour = 0xFFFFFF;
        const auto gif = Save(NativeFormat::Gif, picture, options);
        TImageMask alpha;
        Load(gif, ftGif, &alpha);
        int hidden = 0;
        for (int32_t y = 0; y < alpha.Height(); ++y)
            for (int32_t x = 0; x < alpha.Width(); ++x)
                hidden += alpha.ScanLine(y)[x] == 0;
        EXPECT_EQ(hidden, c.Hidden) << c.Name;
    }
}

} // namespace
} // namespace vt::converter
