// The rules of the save-parameters dialog without widgets: the writer
// options of the eight format pages, the program-wide save settings they are
// confirmed into, the controls' working copy with its reset and coupling
// rules, and the mapping onto the image parameter record.
#pragma once

#include "codecs/imageio/params.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt::editor {

// The format pages, in tab order.
enum class SavePage { JPEG, TIFF, GIF, BMP, PCX, PNG, TGA, JPEG2000, WEBP, AVIF, HEIC, JXL };
inline constexpr int kSavePageCount = 12;
// The page's tab caption ("JPEG", "TIFF", ... "JPEG2000").
const char* SavePageCaption(SavePage page);
// The format table's id written by the page (JPEG 2000: the code stream).
int32_t SavePageFormat(SavePage page);

// The writer options confirmed in the dialog, one block per page, holding
// the parameter record's fields. The document's save fills the record from
// here.
struct SaveSettings {
    struct Jpeg {
        int32_t Quality = 50;
        uint8_t DctMethod = 0;
        int32_t Smoothing = 0;
        uint8_t ColorSpace = 4;
        bool OptimalHuffman = false;
        bool Progressive = false;
        // 0 = 4:4:4, 1 = 4:2:2, 2 = 4:2:0 (YCbCr only).
        int32_t Subsampling = 2;
    } jpeg;
    struct Tiff {
        uint8_t Compression = 0;
        uint8_t Photometric = 2;
        int32_t BitsPerSample = 8, SamplesPerPixel = 3;
    } tiff;
    struct Gif {
        int32_t BitsPerSample = 8;
        bool HasTransparentColor = false;
        TRGB TransparentColor{};
        bool Interlaced = false;
        bool Dither = false;
        TRGB Background{};
    } gif;
    struct Bmp {
        bool Compression = false;
        int32_t BitsPerSample = 8, SamplesPerPixel = 3;
    } bmp;
    struct Pcx {
        bool Compression = true;
        int32_t BitsPerSample = 8, SamplesPerPixel = 1;
    } pcx;
    struct Png {
        int32_t BitsPerSample = 8, SamplesPerPixel = 3;
        TRGB Background{};
        uint8_t Filter = 0;
        int32_t Compression = 5;
        bool Interlaced = false;
    } png;
    struct Tga {
        int32_t BitsPerSample = 8, SamplesPerPixel = 3;
        TRGB Background{};
        bool Compressed = true;
        std::string ImageName, Descriptor;
    } tga;
    struct J2000 {
        double Rate = 0.5;
        uint8_t ColorSpace = 2;
        int32_t BitsPerSample = 8, SamplesPerPixel = 3;
    } j2000;
    struct Webp {
        int32_t Quality = 80;
        bool Lossless = false;
        int32_t Method = 4;
    } webp;
    struct Avif {
        int32_t Quality = 60;
        int32_t Speed = 6;
        int32_t Subsampling = 2;
        int32_t BitDepth = 8;
    } avif;
    struct Heif {
        int32_t Quality = 50;
        bool Lossless = false;
        int32_t Subsampling = 2;
    } heif;
    struct Jxl {
        double Distance = 1.0;
        bool Lossless = false;
        int32_t Effort = 7;
    } jxl;

    // "Keep metadata": the source's EXIF, XMP and IPTC go into the saved
    // file where the format holds them (the colour profile always does).
    bool KeepMetadata = true;

    // Writes the page's options into the record; other fields stay.
    void ApplyTo(SavePage page, TImageParams& params) const;
};

// The choice lists of the pages.
namespace savelists {
extern const std::vector<std::string> JpegDct, JpegColorSpace;
extern const std::vector<std::string> TiffCompression, TiffPhotometric, TiffColors;
extern const std::vector<std::string> GifColors, BmpCompression, BmpColors, PcxCompression, PcxColors;
extern const std::vector<std::string> PngColors, PngFilter, PngCompression, TgaColors, J2000ColorSpace;
extern const std::vector<std::string> WebpMethod, AvifSpeed, Subsampling, AvifDepth, JxlEffort;
} // namespace savelists

// TIFF photometric choices.
enum TiffPhotometricIndex { kWhiteIsZero, kBlackIsZero, kRgb, kRgbPalette, kTranspMask, kCmyk, kYCbCr, kCieLab };
// TIFF colour choices.
enum TiffColorsIndex { kTiffBW, kTiff16, kTiff256, kTiff65536, kTiff16M };

// (BitsPerSample, SamplesPerPixel) of the colour choices.
std::pair<int32_t, int32_t> TiffColorPair(int colors, int photometric);
std::pair<int32_t, int32_t> BmpColorPair(int colors);
std::pair<int32_t, int32_t> PcxColorPair(int colors);
// PNG and Targa share their list.
std::pair<int32_t, int32_t> PngTgaColorPair(int colors);
std::pair<int32_t, int32_t> J2000ColorPair(int colorSpace);
// The TIFF colour entry that shows a stored (samples, bits) pair.
int TiffColorsFromPair(int32_t samples, int32_t bits, int photometric);
// (2 ^ bits) ^ samples, saturated.
int64_t ColorCount(int32_t bits, int32_t samples);

// The uncompressed size shown after "Original size:".
int64_t OriginalSize(int32_t width, int32_t height, bool oneBit);

// A number typed into an edit; |fallback| when the text is not a number.
int ParseNumberOr(const std::string& text, int fallback);

// The working copy of every page's controls and the rules between them.
class TSaveParamRules {
public:
    struct Controls {
        int jpegQuality = 50;
        int jpegDct = 0;
        int jpegSmoothing = 0;
        int jpegColorSpace = 4;
        bool jpegHuffman = false;
        bool jpegProgressive = false;
        int jpegSubsampling = 2;

        int tiffCompression = 0;
        int tiffPhotometric = kRgb;
        int tiffColors = kTiff16M;

        int gifColors = 7;
        bool gifTransparent = false;
        TRGB gifTransparentColor{};
        bool gifInterlaced = false;
        bool gifDither = false;
        TRGB gifBackground{};

        int bmpCompression = 0;
        int bmpColors = 4;

        int pcxCompression = 1;
        int pcxColors = 2;

        int pngColors = 2;
        TRGB pngBackground{};
        int pngFilter = 0;
        int pngCompression = 5;
        bool pngInterlaced = false;

        int tgaColors = 2;
        TRGB tgaBackground{};
        bool tgaCompressed = true;
        std::string tgaName, tgaDescription;

        int j2000Rate = 500;
        int j2000ColorSpace = 2;

        // The newer formats; the JPEG XL distance in tenths.
        int webpQuality = 80;
        bool webpLossless = false;
        int webpMethod = 4;
        int avifQuality = 60;
        int avifSpeed = 6;
        int avifSubsampling = 2;
        int avifDepth = 0; // 8, 10, 12 bits
        int heifQuality = 50;
        bool heifLossless = false;
        int heifSubsampling = 2;
        int jxlDistance = 10;
        bool jxlLossless = false;
        int jxlEffort = 6; // effort 7

        bool keepMetadata = true;
    };

    static constexpr int kQualityMax = 100, kQualityFrequency = 5;
    static constexpr int kRateMax = 1000, kRateFrequency = 20;
    // JPEG XL distance 0.0 .. 15.0 in tenths.
    static constexpr int kDistanceMax = 150, kDistanceFrequency = 5;
    // Fallbacks of the number edits.
    static constexpr int kQualityFallback = 50, kSmoothingFallback = 0, kRateFallback = 1000;

    Controls ctl;
    SavePage page = SavePage::JPEG;

    // Back to the defaults (every activation).
    void Reset();
    // The page's controls from the record a file of the page's format was
    // read with, so that a save keeps the file's own encoding: JPEG colour
    // space, subsampling, quality and progressive coding; PNG colours and
    // interlacing; TIFF compression, photometric and colours. False (and
    // nothing changed) when the record is of another format.
    bool SeedFrom(const TImageParams& read);
    // The controls as loaded for display: the TIFF colour entry follows the
    // stored pair and photometric.
    void LoadPage();
    // TIFF coupling: a changed photometric or colour choice adjusts the other.
    void SetTiffPhotometric(int index);
    void SetTiffColors(int index);
    // The typed texts of the number edits (clamped to their ranges).
    void SetQualityText(const std::string& text);
    void SetSmoothingText(const std::string& text);
    void SetRateText(const std::string& text);
    void SetWebpQualityText(const std::string& text);
    void SetAvifQualityText(const std::string& text);
    void SetHeifQualityText(const std::string& text);
    void SetJxlDistanceText(const std::string& text);

    // The working copy as parameter-record values.
    SaveSettings Settings() const;
    // OK: copies the active page into |target|, the other pages stay.
    void CommitPage(SaveSettings& target) const;
    // The colour count the active page reduces to (0: no palette page).
    int PageColorCount() const;
};

} // namespace vt::editor

namespace vt::editor {

// The page of a File > Save as item (menu order: BMP, JPG, GIF, TIF, PCX,
// PNG, TGA, PPM, PGM, PBM, JP2, J2K, WEBP, AVIF, HEIC, JXL); none for the
// portable maps.
std::optional<SavePage> PageOfSaveItem(int item);

// File names of a save.
enum class SaveNameCheck { Ok, NoExtension, WrongExtension };
// The extensions a file of the format may carry; the first is the one added
// to a name without extension ("jpg" gives jpg, jpeg, jpe, jfif).
std::vector<std::string> SaveExtensions(const std::string& defaultExtension);
SaveNameCheck CheckSaveName(const std::string& path, const std::string& defaultExtension);

// Carries the camera data of a JPEG source into a JPEG save: its EXIF
// (APP1) and IPTC (APP13) markers, as read.
void KeepJpegMetadata(const TImageParams& source, TImageParams& target);

} // namespace vt::editor
