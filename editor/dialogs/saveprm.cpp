/*
 * Turns the save dialog's control state into writer parameters. TSaveParamRules keeps one working
 * copy, ctl, of every page's controls. SeedFrom fills part of it from the record a file was read
 * with, LoadPage and the TIFF setters keep colour and photometric choices consistent, and the
 * Set...Text methods turn typed numbers into clamped values. Settings converts the whole copy into
 * a SaveSettings, CommitPage copies only the active page's block out, and SaveSettings::ApplyTo
 * moves one page's block into a TImageParams record. Free helpers map menu items to pages, check
 * file-name extensions and carry JPEG metadata markers.
 */
#include "saveprm.h"

#include "codecs/imageio/formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vt::editor {

const char* SavePageCaption(SavePage page)
{
    // Indexed by the enum's integer value, so the entries must stay in SavePage declaration order.
    static const char* const captions[kSavePageCount] = {"JPEG", "TIFF", "GIF", "BMP", "PCX", "PNG",
                                                              "TGA",  "JPEG2000", "WebP", "AVIF", "HEIC", "JPEG XL"};
    return captions[int(page)];
}

int32_t SavePageFormat(SavePage page)
{
    // Same order as the captions; the JPEG2000 page writes ftJ2k, and SeedFrom also accepts ftJp2
    // for that page.
    static const int32_t ids[kSavePageCount] = {ftJpeg, ftTiff, ftGif, ftBmp, ftPcx, ftPng,
                                                     ftTga,  ftJ2k,  ftWebp, ftAvif, ftHeif, ftJxl};
    return ids[int(page)];
}

namespace savelists {
// In each list the entry's index is the value the matching control stores, and Settings, ApplyTo
// and the pair tables rely on that order.
const std::vector<std::string> JpegDct{"ISLOW", "IFAST", "FLOAT"};
const std::vector<std::string> JpegColorSpace{"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"};
// SeedFrom relies on index 5 being LZW, 6 OLDJPEG and 7 JPEG.
const std::vector<std::string> TiffCompression{"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX",
                                               "LZW",          "OLDJPEG", "JPEG",    "PACKBITS"};
const std::vector<std::string> TiffPhotometric{"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE",
                                               "TRANSPMASK",       "CMYK",             "YCBCR", "CIELAB"};
const std::vector<std::string> TiffColors{"B/W", "16", "256", "65536", "16M"};
// Entry i is written as i + 1 bits per sample (Settings), so "256" at index 7 gives 8 bits.
const std::vector<std::string> GifColors{"B/W", "4", "8", "16", "32", "64", "128", "256"};
const std::vector<std::string> BmpCompression{"UNCOMPRESSED", "RLE"};
const std::vector<std::string> BmpColors{"B/W", "16", "256", "65536", "16M", "16M (32bit)"};
const std::vector<std::string> PcxCompression{"UNCOMPRESSED", "RLE"};
const std::vector<std::string> PcxColors{"B/W", "16", "256", "16M"};
const std::vector<std::string> PngColors{"B/W", "256", "16M"};
// "ADAPTIVE" picks the filter row by row; "NONE" stays the page's default.
const std::vector<std::string> PngFilter{"NONE", "SUB", "PAETH", "ADAPTIVE"};
// The index is stored directly as the PNG compression level, so "MAX" is 9.
const std::vector<std::string> PngCompression{"NONE", "1", "2", "3", "4", "5", "6", "7", "8", "MAX"};
const std::vector<std::string> TgaColors{"B/W", "256", "16M"};
const std::vector<std::string> J2000ColorSpace{"GrayScale", "RGB", "YCbCr"};
// The index is the method number itself (0..6).
const std::vector<std::string> WebpMethod{"0 (fastest)", "1", "2", "3", "4", "5", "6 (smallest)"};
const std::vector<std::string> AvifSpeed{"0 (slowest)", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10 (fastest)"};
const std::vector<std::string> Subsampling{"4:4:4", "4:2:2", "4:2:0"};
// Index i becomes 8 + 2 * i bits in Settings: 0 → 8, 1 → 10, 2 → 12.
const std::vector<std::string> AvifDepth{"8 bits", "10 bits", "12 bits"};
// Index i becomes effort i + 1, so the default index 6 is effort 7.
const std::vector<std::string> JxlEffort{"1 (fastest)", "2", "3", "4", "5", "6", "7", "8", "9 (smallest)"};
} // namespace savelists

namespace {

// Out-of-range indices never read past the table: they clamp to the first or last entry, e.g.
// index 9 of a three-entry table returns entry 2.
template <size_t N>
std::pair<int32_t, int32_t> Pick(const std::pair<int32_t, int32_t> (&table)[N], int index)
{
    return table[size_t(std::clamp(index, 0, int(N) - 1))];
}

} // namespace

std::pair<int32_t, int32_t> TiffColorPair(int colors, int photometric)
{
    // CMYK is always written as four 8-bit samples, whatever colour entry is chosen.
    if (photometric == kCmyk)
        return {8, 4};
    // Pairs are (bits, samples) in TiffColors order: B/W 1x1, 16 colours 4x1, 256 8x1, 65536 16x1,
    // 16M 8x3.
    static const std::pair<int32_t, int32_t> t[] = {{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}};
    return Pick(t, colors);
}

std::pair<int32_t, int32_t> BmpColorPair(int colors)
{
    // 65536 colours is three 5-bit samples; both 16M entries map to 8x3, so the pair cannot tell
    // them apart.
    static const std::pair<int32_t, int32_t> t[] = {{1, 1}, {4, 1}, {8, 1}, {5, 3}, {8, 3}, {8, 3}};
    return Pick(t, colors);
}

std::pair<int32_t, int32_t> PcxColorPair(int colors)
{
    static const std::pair<int32_t, int32_t> t[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
    return Pick(t, colors);
}

std::pair<int32_t, int32_t> PngTgaColorPair(int colors)
{
    static const std::pair<int32_t, int32_t> t[] = {{1, 1}, {8, 1}, {8, 3}};
    return Pick(t, colors);
}

std::pair<int32_t, int32_t> J2000ColorPair(int colorSpace)
{
    static const std::pair<int32_t, int32_t> t[] = {{8, 1}, {8, 3}, {8, 3}};
    return Pick(t, colorSpace);
}

// Works in two steps: the pair picks an entry, then the photometric overrides it. Example: samples
// 1, bits 16, BlackIsZero first gives 65536, then the grey rule turns it into 256.
int TiffColorsFromPair(int32_t samples, int32_t bits, int photometric)
{
    // Any pair not matched below, such as 12-bit single samples, stays at 16M.
    int colors = kTiff16M;
    if (samples == 1) {
        if (bits == 1)
            colors = kTiffBW;
        else if (bits >= 2 && bits <= 4)
            colors = kTiff16;
        else if (bits >= 5 && bits <= 8)
            colors = kTiff256;
        else if (bits == 16)
            colors = kTiff65536;
    } else if (samples == 3 && bits == 8) {
        colors = kTiff16M;
    }
    const bool grey = photometric == kWhiteIsZero || photometric == kBlackIsZero;
    // CMYK, YCbCr and CIELab always show 16M; a 1-bit non-grey pair (RGB or palette) shows 16M as
    // well.
    if (photometric == kCmyk || photometric == kYCbCr || photometric == kCieLab)
        colors = kTiff16M;
    else if (!grey && colors == kTiffBW)
        colors = kTiff16M;
    else if (grey)
        colors = bits == 1 ? kTiffBW : kTiff256;
    return colors;
}

int64_t ColorCount(int32_t bits, int32_t samples)
{
    // Bits are clamped to 0..32 and samples to 0..8, so the product is at most 256 before the
    // shift test.
    const int64_t total = int64_t(std::clamp(bits, 0, 32)) * std::clamp(samples, 0, 8);
    // At 62 or more total bits the shift could overflow, so the result saturates. Example: 8 bits
    // x 3 samples = 24 → 16777216.
    return total >= 62 ? INT64_MAX : (int64_t(1) << total);
}

int64_t OriginalSize(int32_t width, int32_t height, bool oneBit)
{
    const int64_t b = oneBit ? 1 : 24;
    // Each row is padded to a multiple of 32 bits. Example: width 10 at 24 bits is 240 bits, (240
    // + 31) / 32 = 8 words = 32 bytes, so height 5 gives 160.
    return int64_t(height) * ((b * width + 31) / 32 * 4);
}

int ParseNumberOr(const std::string& text, int fallback)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // Only spaces are trimmed; tabs or other whitespace make the text fail to parse.
    while (first < last && *first == ' ')
        ++first;
    while (last > first && last[-1] == ' ')
        --last;
    int value = 0;
    const auto r = std::from_chars(first, last, value);
    // The whole trimmed text must be consumed. Empty text, trailing characters, a leading '+'
    // (rejected by from_chars) or a value out of int range all give the fallback. A negative
    // number parses and is left to the caller's clamp.
    return (r.ec == std::errc() && r.ptr == last && first != last) ? value : fallback;
}

void SaveSettings::ApplyTo(SavePage page, TImageParams& p) const
{
    // Only the chosen page's fields are written. The WebP, AVIF, HEIC and JXL cases leave
    // BitsPerSample and SamplesPerPixel as the record already held them.
    switch (page) {
    case SavePage::JPEG:
        p.JpegQuality = jpeg.Quality;
        p.JpegDctMethod = jpeg.DctMethod;
        p.JpegSmoothing = jpeg.Smoothing;
        p.JpegColorSpace = jpeg.ColorSpace;
        p.JpegOptimalHuffman = jpeg.OptimalHuffman;
        p.JpegProgressive = jpeg.Progressive;
        p.JpegSubsampling = jpeg.Subsampling;
        break;
    case SavePage::TIFF:
        p.TiffCompression = tiff.Compression;
        p.TiffPhotometric = tiff.Photometric;
        p.BitsPerSample = tiff.BitsPerSample;
        p.SamplesPerPixel = tiff.SamplesPerPixel;
        break;
    case SavePage::GIF:
        p.BitsPerSample = gif.BitsPerSample;
        // GIF is always written with one sample per pixel.
        p.SamplesPerPixel = 1;
        p.GifHasTransparentColor = gif.HasTransparentColor;
        p.GifTransparentColor = gif.TransparentColor;
        p.GifInterlaced = gif.Interlaced;
        p.GifDither = gif.Dither;
        p.GifBackground = gif.Background;
        break;
    case SavePage::BMP:
        p.BmpCompression = bmp.Compression;
        p.BitsPerSample = bmp.BitsPerSample;
        p.SamplesPerPixel = bmp.SamplesPerPixel;
        break;
    case SavePage::PCX:
        p.PcxCompression = pcx.Compression;
        p.BitsPerSample = pcx.BitsPerSample;
        p.SamplesPerPixel = pcx.SamplesPerPixel;
        break;
    case SavePage::PNG:
        p.BitsPerSample = png.BitsPerSample;
        p.SamplesPerPixel = png.SamplesPerPixel;
        p.PngBackground = png.Background;
        p.PngFilter = png.Filter;
        p.PngCompression = png.Compression;
        p.PngInterlaced = png.Interlaced;
        break;
    case SavePage::TGA:
        p.BitsPerSample = tga.BitsPerSample;
        p.SamplesPerPixel = tga.SamplesPerPixel;
        p.TgaBackground = tga.Background;
        p.TgaCompressed = tga.Compressed;
        p.TgaImageName = tga.ImageName;
        p.TgaDescriptor = tga.Descriptor;
        break;
    case SavePage::JPEG2000:
        p.J2000Rate = j2000.Rate;
        p.J2000ColorSpace = j2000.ColorSpace;
        p.BitsPerSample = j2000.BitsPerSample;
        p.SamplesPerPixel = j2000.SamplesPerPixel;
        break;
    case SavePage::WEBP:
        p.WebpQuality = webp.Quality;
        p.WebpLossless = webp.Lossless;
        p.WebpMethod = webp.Method;
        break;
    case SavePage::AVIF:
        p.AvifQuality = avif.Quality;
        p.AvifSpeed = avif.Speed;
        p.AvifSubsampling = avif.Subsampling;
        p.AvifBitDepth = avif.BitDepth;
        break;
    case SavePage::HEIC:
        p.HeifQuality = heif.Quality;
        p.HeifLossless = heif.Lossless;
        p.HeifSubsampling = heif.Subsampling;
        break;
    case SavePage::JXL:
        p.JxlDistance = jxl.Distance;
        p.JxlLossless = jxl.Lossless;
        p.JxlEffort = jxl.Effort;
        break;
    }
}

// ------------------------------------------------------------------ rules

void TSaveParamRules::Reset() { ctl = Controls{}; }

bool TSaveParamRules::SeedFrom(const TImageParams& read)
{
    // Returns before touching ctl when the formats differ, so a rejected record leaves the
    // controls as they were.
    if (read.FileType != SavePageFormat(page) && !(page == SavePage::JPEG2000 && read.FileType == ftJp2))
        return false;
    switch (page) {
    case SavePage::JPEG:
        // Clamped to the five JpegColorSpace entries.
        ctl.jpegColorSpace = std::clamp<int>(read.JpegColorSpace, 0, 4);
        ctl.jpegQuality = std::clamp(read.JpegQuality, 0, kQualityMax);
        ctl.jpegSubsampling = std::clamp(read.JpegSubsampling, 0, 2);
        ctl.jpegProgressive = read.JpegProgressive;
        break;
    case SavePage::PNG:
        // A grey or black-and-white 1-bit file stays 1 bit; any other file
        // of one sample (palette, grey) keeps a palette of up to 256.
        if (read.SamplesPerPixel == 1 && read.BitsPerSample == 1 &&
            (read.ColorMap.empty() || (read.ColorMap.size() == 2 && read.ColorMap[0] == MakeRGB(0, 0, 0) &&
                                       read.ColorMap[1] == MakeRGB(255, 255, 255))))
            ctl.pngColors = 0;
        else
            ctl.pngColors = read.SamplesPerPixel == 1 && read.BitsPerSample <= 8 ? 1 : 2;
        ctl.pngInterlaced = read.PngInterlaced;
        break;
    case SavePage::TIFF: {
        // What the writer has no coder for becomes its nearest lossless or
        // JPEG choice: old-style JPEG is written as JPEG, others as LZW.
        int c = read.TiffCompression;
        // Read values are treated as TiffCompression list indices: 6 (OLDJPEG) becomes 7 (JPEG),
        // anything outside 0..8 becomes 5 (LZW).
        if (c == 6)
            c = 7;
        else if (c < 0 || c > 8)
            c = 5;
        ctl.tiffCompression = c;
        ctl.tiffPhotometric = std::clamp<int>(read.TiffPhotometric, 0, kCieLab);
        // Uses the already clamped photometric, so the colour entry agrees with the photometric
        // just stored.
        ctl.tiffColors = TiffColorsFromPair(read.SamplesPerPixel, read.BitsPerSample, ctl.tiffPhotometric);
        break;
    }
    // Pages other than JPEG, PNG and TIFF are not seeded; they report false even when the format
    // matches.
    default: return false;
    }
    return true;
}

void TSaveParamRules::LoadPage()
{
    // Round-trips the colour entry through its pair to normalise it. Example: kTiffBW with kRgb
    // gives (1, 1), which TiffColorsFromPair shows as 16M; kTiff65536 with BlackIsZero gives (16,
    // 1), shown as 256.
    const auto [bits, samples] = TiffColorPair(ctl.tiffColors, ctl.tiffPhotometric);
    ctl.tiffColors = TiffColorsFromPair(samples, bits, ctl.tiffPhotometric);
}

void TSaveParamRules::SetTiffPhotometric(int index)
{
    ctl.tiffPhotometric = std::clamp(index, 0, int(kCieLab));
    // Grey keeps B/W and turns any other choice into 256; colour models force 16M; a palette
    // forces 256; TRANSPMASK leaves the colours alone.
    switch (ctl.tiffPhotometric) {
    case kWhiteIsZero:
    case kBlackIsZero:
        if (ctl.tiffColors != kTiffBW)
            ctl.tiffColors = kTiff256;
        break;
    case kRgb:
    case kCmyk:
    case kYCbCr:
    case kCieLab: ctl.tiffColors = kTiff16M; break;
    case kRgbPalette: ctl.tiffColors = kTiff256; break;
    default: break;
    }
}

void TSaveParamRules::SetTiffColors(int index)
{
    ctl.tiffColors = std::clamp(index, 0, int(kTiff16M));
    // B/W pulls any non-grey photometric back to BlackIsZero; 16 forces a palette; 256 keeps grey
    // or a palette and turns anything else into a palette; 65536 and 16M leave the photometric as
    // it is.
    switch (ctl.tiffColors) {
    case kTiffBW:
        if (ctl.tiffPhotometric > kBlackIsZero)
            ctl.tiffPhotometric = kBlackIsZero;
        break;
    case kTiff16: ctl.tiffPhotometric = kRgbPalette; break;
    case kTiff256:
        if (ctl.tiffPhotometric == kRgb || ctl.tiffPhotometric > kRgbPalette)
            ctl.tiffPhotometric = kRgbPalette;
        break;
    default: break;
    }
}

void TSaveParamRules::SetQualityText(const std::string& text)
{
    // Text that is not a number yields 50 before clamping to 0..100; "150" is stored as 100.
    ctl.jpegQuality = std::clamp(ParseNumberOr(text, kQualityFallback), 0, kQualityMax);
}

void TSaveParamRules::SetSmoothingText(const std::string& text)
{
    ctl.jpegSmoothing = std::clamp(ParseNumberOr(text, kSmoothingFallback), 0, 100);
}

void TSaveParamRules::SetRateText(const std::string& text)
{
    // The rate edit works in thousandths: an unparsable entry gives 1000, which Settings turns
    // into 1.0.
    ctl.j2000Rate = std::clamp(ParseNumberOr(text, kRateFallback), 0, kRateMax);
}

void TSaveParamRules::SetWebpQualityText(const std::string& text)
{
    // The fallback is the SaveSettings default quality, 80 for WebP.
    ctl.webpQuality = std::clamp(ParseNumberOr(text, SaveSettings::Webp{}.Quality), 0, kQualityMax);
}

void TSaveParamRules::SetAvifQualityText(const std::string& text)
{
    ctl.avifQuality = std::clamp(ParseNumberOr(text, SaveSettings::Avif{}.Quality), 0, kQualityMax);
}

void TSaveParamRules::SetHeifQualityText(const std::string& text)
{
    ctl.heifQuality = std::clamp(ParseNumberOr(text, SaveSettings::Heif{}.Quality), 0, kQualityMax);
}

void TSaveParamRules::SetJxlDistanceText(const std::string& text)
{
    // The fallback is the Controls default, 10 tenths, i.e. distance 1.0.
    ctl.jxlDistance = std::clamp(ParseNumberOr(text, Controls{}.jxlDistance), 0, kDistanceMax);
}

SaveSettings TSaveParamRules::Settings() const
{
    // Every page is converted, not only the active one; CommitPage picks out the active block.
    SaveSettings s;
    s.jpeg.Quality = ctl.jpegQuality;
    s.jpeg.DctMethod = uint8_t(ctl.jpegDct);
    s.jpeg.Smoothing = ctl.jpegSmoothing;
    s.jpeg.ColorSpace = uint8_t(ctl.jpegColorSpace);
    s.jpeg.OptimalHuffman = ctl.jpegHuffman;
    s.jpeg.Progressive = ctl.jpegProgressive;
    s.jpeg.Subsampling = std::clamp(ctl.jpegSubsampling, 0, 2);

    s.tiff.Compression = uint8_t(ctl.tiffCompression);
    s.tiff.Photometric = uint8_t(ctl.tiffPhotometric);
    std::tie(s.tiff.BitsPerSample, s.tiff.SamplesPerPixel) = TiffColorPair(ctl.tiffColors, ctl.tiffPhotometric);

    // Index 0..7 becomes 1..8 bits per sample.
    s.gif.BitsPerSample = std::clamp(ctl.gifColors, 0, 7) + 1;
    s.gif.HasTransparentColor = ctl.gifTransparent;
    s.gif.TransparentColor = ctl.gifTransparentColor;
    s.gif.Interlaced = ctl.gifInterlaced;
    s.gif.Dither = ctl.gifDither;
    s.gif.Background = ctl.gifBackground;

    // Any non-zero list index (RLE) means compression on.
    s.bmp.Compression = ctl.bmpCompression != 0;
    std::tie(s.bmp.BitsPerSample, s.bmp.SamplesPerPixel) = BmpColorPair(ctl.bmpColors);

    s.pcx.Compression = ctl.pcxCompression != 0;
    std::tie(s.pcx.BitsPerSample, s.pcx.SamplesPerPixel) = PcxColorPair(ctl.pcxColors);

    std::tie(s.png.BitsPerSample, s.png.SamplesPerPixel) = PngTgaColorPair(ctl.pngColors);
    s.png.Background = ctl.pngBackground;
    s.png.Filter = uint8_t(ctl.pngFilter);
    s.png.Compression = ctl.pngCompression;
    s.png.Interlaced = ctl.pngInterlaced;

    std::tie(s.tga.BitsPerSample, s.tga.SamplesPerPixel) = PngTgaColorPair(ctl.tgaColors);
    s.tga.Background = ctl.tgaBackground;
    s.tga.Compressed = ctl.tgaCompressed;
    s.tga.ImageName = ctl.tgaName;
    s.tga.Descriptor = ctl.tgaDescription;

    // Thousandths to a fraction: the default 500 gives 0.5.
    s.j2000.Rate = double(ctl.j2000Rate) / kRateMax;
    s.j2000.ColorSpace = uint8_t(ctl.j2000ColorSpace);
    std::tie(s.j2000.BitsPerSample, s.j2000.SamplesPerPixel) = J2000ColorPair(ctl.j2000ColorSpace);

    s.webp.Quality = ctl.webpQuality;
    s.webp.Lossless = ctl.webpLossless;
    s.webp.Method = std::clamp(ctl.webpMethod, 0, 6);
    s.avif.Quality = ctl.avifQuality;
    s.avif.Speed = std::clamp(ctl.avifSpeed, 0, 10);
    s.avif.Subsampling = std::clamp(ctl.avifSubsampling, 0, 2);
    // Index 0, 1, 2 becomes 8, 10, 12 bits.
    s.avif.BitDepth = 8 + 2 * std::clamp(ctl.avifDepth, 0, 2);
    s.heif.Quality = ctl.heifQuality;
    s.heif.Lossless = ctl.heifLossless;
    s.heif.Subsampling = std::clamp(ctl.heifSubsampling, 0, 2);
    // Distance 0 is lossless coding.
    s.jxl.Distance = double(ctl.jxlDistance) / 10.0;
    // Example: 0 tenths gives distance 0.0 and forces Lossless even when the lossless box is
    // unchecked.
    s.jxl.Lossless = ctl.jxlLossless || ctl.jxlDistance == 0;
    // Index 0..8 becomes effort 1..9.
    s.jxl.Effort = std::clamp(ctl.jxlEffort, 0, 8) + 1;

    s.KeepMetadata = ctl.keepMetadata;
    return s;
}

void TSaveParamRules::CommitPage(SaveSettings& target) const
{
    // The whole conversion is built, but only KeepMetadata and the active page's block reach
    // target, so settings confirmed earlier on other pages survive.
    const SaveSettings s = Settings();
    target.KeepMetadata = s.KeepMetadata;
    switch (page) {
    case SavePage::JPEG: target.jpeg = s.jpeg; break;
    case SavePage::TIFF: target.tiff = s.tiff; break;
    case SavePage::GIF: target.gif = s.gif; break;
    case SavePage::BMP: target.bmp = s.bmp; break;
    case SavePage::PCX: target.pcx = s.pcx; break;
    case SavePage::PNG: target.png = s.png; break;
    case SavePage::TGA: target.tga = s.tga; break;
    case SavePage::JPEG2000: target.j2000 = s.j2000; break;
    case SavePage::WEBP: target.webp = s.webp; break;
    case SavePage::AVIF: target.avif = s.avif; break;
    case SavePage::HEIC: target.heif = s.heif; break;
    case SavePage::JXL: target.jxl = s.jxl; break;
    }
}

int TSaveParamRules::PageColorCount() const
{
    const SaveSettings s = Settings();
    // Caps the count at INT32_MAX; a 16M page gives 8 x 3 = 24 bits = 16777216, which fits.
    auto count = [](int32_t bits, int32_t samples) { return int(std::min<int64_t>(ColorCount(bits, samples), INT32_MAX)); };
    switch (page) {
    // GIF counts one sample; its entry i gives 2^(i+1) colours, e.g. index 7 → 256.
    case SavePage::GIF: return count(s.gif.BitsPerSample, 1);
    case SavePage::PNG: return count(s.png.BitsPerSample, s.png.SamplesPerPixel);
    case SavePage::TGA: return count(s.tga.BitsPerSample, s.tga.SamplesPerPixel);
    default: return 0;
    }
}

} // namespace vt::editor

namespace vt::editor {

std::optional<SavePage> PageOfSaveItem(int item)
{
    // Indexed by menu position; the three portable maps hold -1 and both JP2 and J2K open the
    // JPEG2000 page.
    static const int pages[] = {int(SavePage::BMP), int(SavePage::JPEG), int(SavePage::GIF), int(SavePage::TIFF),
                                int(SavePage::PCX), int(SavePage::PNG),  int(SavePage::TGA), -1, -1, -1,
                                int(SavePage::JPEG2000), int(SavePage::JPEG2000), int(SavePage::WEBP),
                                int(SavePage::AVIF), int(SavePage::HEIC), int(SavePage::JXL)};
    // Negative, past-the-end and portable-map items all give no page.
    if (item < 0 || item >= int(std::size(pages)) || pages[item] < 0)
        return std::nullopt;
    return SavePage(pages[item]);
}

std::vector<std::string> SaveExtensions(const std::string& ext)
{
    // A portable-map variant is one extension; the other formats take every
    // name their row lists, the given one first.
    const FormatRow* row = FormatRowForExtension(ext);
    // An extension with no format row is returned alone, unchanged.
    if (!row || row->id == ftPnm)
        return {ext};
    std::vector<std::string> out{ext};
    // The comparison is case-sensitive, so a differently cased copy of ext would be listed twice.
    for (const std::string& e : RowExtensions(*row))
        if (e != ext)
            out.push_back(e);
    return out;
}

SaveNameCheck CheckSaveName(const std::string& path, const std::string& defaultExtension)
{
    // Only '/' is taken as a directory separator.
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot makes a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return SaveNameCheck::NoExtension;
    std::string ext = name.substr(dot + 1);
    // Only the typed extension is lowercased, so "photo.JPG" matches a lowercase default such as
    // "jpg".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Everything after the last dot is compared: "a.tar.gz" is checked as "gz".
    for (const std::string& e : SaveExtensions(defaultExtension))
        if (e == ext)
            return SaveNameCheck::Ok;
    return SaveNameCheck::WrongExtension;
}

void KeepJpegMetadata(const TImageParams& source, TImageParams& target)
{
    constexpr uint8_t kApp1 = 0xE1, kApp13 = 0xED;
    // A non-JPEG source leaves the target's markers and IPTC list untouched.
    if (source.FileType != ftJpeg)
        return;
    // The target's own markers are dropped first; only the source's APP1 and APP13 markers remain,
    // in their read order.
    target.JpegMarkers.clear();
    for (const TJpegMarker& m : source.JpegMarkers)
        if (m.Marker == kApp1 || m.Marker == kApp13)
            target.JpegMarkers.push_back(m);
    // The APP13 marker travels as read; an IPTC list would be written anew.
    target.IptcInfo.clear();
}

} // namespace vt::editor
