// The per-image I/O parameter record: format, size, resolution, depth,
// palette, every format's writing options and what the readers found.
#pragma once

#include "bitmap.h"
#include "lzwdefaults.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

class TImageIO;

struct TJpegMarker {
    uint8_t Marker = 0; // marker code byte (APPn 0xE0..0xEF, COM 0xFE)
    std::vector<uint8_t> Data;
    friend bool operator==(const TJpegMarker&, const TJpegMarker&) = default;
};

// One IPTC data set (record number, data set number, value bytes).
struct TIptcRecord {
    uint8_t RecordNumber = 2;
    uint8_t DataSet = 0;
    std::string Value;
    friend bool operator==(const TIptcRecord&, const TIptcRecord&) = default;
};

struct TExifBlock {
    bool ExifHasExif = false;
    std::unique_ptr<TImageBitmap> ExifThumbnail;
    std::string ExifImageDescription;
    std::string ExifMake;
    std::string ExifModel;
    int32_t ExifOrientation = 0;
    double ExifXResolution = 0;
    double ExifYResolution = 0;
    int32_t ExifResolutionUnit = 0;
    std::string ExifSoftware;
    std::string ExifDateTime;
    std::array<double, 2> ExifWhitePoint{};
    std::array<double, 6> ExifPrimaryChromaticities{};
    std::array<double, 3> ExifYCbCrCoefficients{};
    int32_t ExifYCbCrPositioning = 0;
    std::array<double, 6> ExifReferenceBlackWhite{};
    std::string ExifRightsHolder;
    double ExifExposureTime = 0;
    double ExifFNumber = 0;
    int32_t ExifExposureProgram = 0;
    std::array<int32_t, 2> ExifISOSpeedRatings{};
    std::string ExifVersion;
    std::string ExifDateTimeOriginal;
    std::string ExifDateTimeDigitized;
    double ExifCompressedBitsPerPixel = 0;
    double ExifShutterSpeedValue = 0;
    double ExifApertureValue = 0;
    double ExifBrightnessValue = 0;
    double ExifExposureBiasValue = 0;
    double ExifMaxApertureValue = 0;
    double ExifSubjectDistance = 0;
    int32_t ExifMeteringMode = 0;
    int32_t ExifLightSource = 0;
    int32_t ExifFlash = 0;
    double ExifFocalLength = 0;
    std::string ExifSubsecTime;
    std::string ExifSubsecTimeOriginal;
    std::string ExifSubsecTimeDigitized;
    std::string ExifFlashPixVersion;
    int32_t ExifColorSpace = 0;
    int32_t ExifPixelXDimension = 0;
    int32_t ExifPixelYDimension = 0;
    std::string ExifRelatedSoundFile;
    double ExifFocalPlaneXResolution = 0;
    double ExifFocalPlaneYResolution = 0;
    int32_t ExifFocalPlaneResolutionUnit = 0;
    double ExifExposureIndex = 0;
    int32_t ExifSensingMethod = 0;
    int32_t ExifFileSource = 0;
    int32_t ExifSceneType = 0;
    std::string ExifUserComment;
    std::string ExifUserCommentCode;

    TExifBlock() = default;
    TExifBlock(const TExifBlock& other) { *this = other; }
    TExifBlock& operator=(const TExifBlock& other);
    TExifBlock(TExifBlock&&) = default;
    TExifBlock& operator=(TExifBlock&&) = default;
};

// Screen resolution used where a format carries none; set once at start-up.
int32_t ScreenDpi();
void SetScreenDpi(int32_t dpi);

// Today's date at midnight as days since 1899-12-30 (the date-time format of
// the Targa extension area).
double TodayAsDateTime();

class TImageParams {
public:
    explicit TImageParams(TImageIO* owner = nullptr);
    TImageParams(const TImageParams& other);
    TImageParams& operator=(const TImageParams& other) { Assign(other); return *this; }

    void SetDefaultParams();
    void ResetInfo();
    void ResetExif();
    // Copies every field but Owner; palette, thumbnail and lists are deep
    // copies. A field added to the record must be added to Assign too.
    void Assign(const TImageParams& source);

    TImageIO* Owner = nullptr;
    int32_t BitsPerSample = 8;
    int32_t SamplesPerPixel = 3;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t DpiX = 0;
    int32_t DpiY = 0;
    int32_t FileType = 0;

    uint8_t TiffCompression = 0;
    int32_t TiffImageIndex = 0;
    uint8_t TiffPhotometric = 2;
    int32_t TiffPlanarConfig = 1;
    int32_t TiffXPos = 0;
    int32_t TiffYPos = 0;
    std::string TiffDocumentName;
    std::string TiffImageDescription;
    std::string TiffPageName;
    int32_t TiffPageNumber = 0;
    int32_t TiffPageCount = 0;
    int32_t TiffOrientation = 1;
    TTiffLzwDecompressProc TiffLzwDecompress = nullptr;
    TTiffLzwCompressProc TiffLzwCompress = nullptr;
    bool TiffApplyOrientation = true;

    std::string GifVersion = "GIF89a";
    int32_t GifImageIndex = 0;
    int32_t GifXPos = 0;
    int32_t GifYPos = 0;
    int32_t GifDelayTime = 0;
    bool GifHasTransparentColor = false;
    // What happens to the frame's area before the next one is drawn: 0 or 1
    // leave it, 2 restore the background, 3 restore what was there before.
    int32_t GifDisposal = 0;
    TRGB GifTransparentColor{};
    bool GifInterlaced = false;
    // Floyd-Steinberg dithering when colours are reduced (off: each pixel
    // takes its nearest palette colour).
    bool GifDither = false;
    int32_t GifWinWidth = 0;
    int32_t GifWinHeight = 0;
    TRGB GifBackground{};
    int32_t GifRatio = 0;
    std::vector<std::string> GifComments;
    TGifLzwDecompressProc GifLzwDecompress = nullptr;
    TGifLzwCompressProc GifLzwCompress = nullptr;

    uint8_t JpegColorSpace = 2;
    // Reading sets the quality that the file's quantisation tables were
    // scaled for (libjpeg's scaling of the standard tables, inverted) and
    // the chroma subsampling as stored: 0 = 4:4:4, 1 = 4:2:2, 2 = 4:2:0.
    int32_t JpegQuality = 50;
    int32_t JpegSubsampling = 2;
    uint8_t JpegDctMethod = 0;
    bool JpegOptimalHuffman = false;
    int32_t JpegSmoothing = 0;
    bool JpegProgressive = false;
    uint8_t JpegScale = 1;
    std::vector<TJpegMarker> JpegMarkers;
    int32_t JpegScaleUsed = 1;
    int32_t JpegWarningCount = 0;
    int32_t JpegWarningCode = 0;
    int32_t JpegOriginalWidth = 0;
    int32_t JpegOriginalHeight = 0;
    // Turn the picture upright by its EXIF orientation on reading (the kept
    // EXIF then says orientation 1).
    bool JpegApplyOrientation = true;

    uint8_t J2000ColorSpace = 1;
    double J2000Rate = 1.0;
    uint8_t J2000ProgressionOrder = 0;

    // WebP: quality 0..100 of lossy coding (in lossless coding the effort
    // put into size), method 0 (fastest) to 6 (smallest); the frame read
    // from an animation, the frames found and a frame's display time in
    // milliseconds.
    int32_t WebpQuality = 80;
    bool WebpLossless = false;
    int32_t WebpMethod = 4;
    int32_t WebpImageIndex = 0;
    int32_t WebpImageCount = 0;
    int32_t WebpDelayTime = 100;

    // AVIF: quality 0..100 (100 lossless), speed 0 (slowest) to 10, chroma
    // subsampling 0 = 4:4:4, 1 = 4:2:2, 2 = 4:2:0, and the bits a sample
    // written (8, 10 or 12).
    int32_t AvifQuality = 60;
    int32_t AvifSpeed = 6;
    int32_t AvifSubsampling = 2;
    int32_t AvifBitDepth = 8;

    // HEIF (HEVC-coded): quality 0..100, lossless, chroma subsampling as
    // for AVIF.
    int32_t HeifQuality = 50;
    bool HeifLossless = false;
    int32_t HeifSubsampling = 2;

    // JPEG XL: Butteraugli distance (0 lossless .. 25; 1.0 is visually
    // lossless), lossless, effort 1 (fastest) to 9.
    double JxlDistance = 1.0;
    bool JxlLossless = false;
    int32_t JxlEffort = 7;

    int32_t PcxVersion = 5;
    bool PcxCompression = true;

    uint8_t BmpVersion = 1;
    bool BmpCompression = false;

    int32_t IcoImageIndex = 0;
    TRGB IcoBackground{255, 255, 255};
    int32_t CurImageIndex = 0;
    int32_t CurXHotSpot = 0;
    int32_t CurYHotSpot = 0;
    TRGB CurBackground{255, 255, 255};

    bool PngInterlaced = false;
    TRGB PngBackground{};
    uint8_t PngFilter = 0; // 0 none, 1 sub, 2 Paeth, 3 adaptive (png/png.h)
    int32_t PngCompression = 5;

    int32_t TgaXPos = 0;
    int32_t TgaYPos = 0;
    bool TgaCompressed = true;
    std::string TgaDescriptor;
    std::string TgaAuthor;
    double TgaDate = 0;
    std::string TgaImageName;
    TRGB TgaBackground{};
    double TgaAspectRatio = 1.0;
    double TgaGamma = 2.2;
    bool TgaGrayLevel = false;

    std::vector<TIptcRecord> IptcInfo;
    std::vector<std::string> PxmComments;
    // Colour profile and metadata blocks carried from reader to writer as the
    // file stored them: ICC profile bytes; EXIF as a TIFF structure starting
    // "II*\0" or "MM\0*" (no "Exif\0\0" prefix); the XMP packet; IPTC-IIM
    // records. Empty when the file had none.
    std::vector<uint8_t> IccProfile;
    std::vector<uint8_t> ExifRaw;
    std::vector<uint8_t> XmpPacket;
    std::vector<uint8_t> IptcRaw;
    // Blocks a reader found broken and dropped, one line each, for the
    // caller's report (the picture was read all the same).
    std::vector<std::string> MetadataWarnings;
    TExifBlock ExifTags;
    std::string FileName;
    std::vector<TRGB> ColorMap;
    int32_t ColorMapCount = 0;
    int32_t GifImageCount = 0;
    int32_t TiffImageCount = 0;

    // The coder to use: the record's own, else the process-wide default.
    TGifLzwDecompressProc GifDecoder() const { return GifLzwDecompress ? GifLzwDecompress : DefGifLzwDecompress; }
    TGifLzwCompressProc GifEncoder() const { return GifLzwCompress ? GifLzwCompress : DefGifLzwCompress; }
    TTiffLzwDecompressProc TiffDecoder() const { return TiffLzwDecompress ? TiffLzwDecompress : DefTiffLzwDecompress; }
    TTiffLzwCompressProc TiffEncoder() const { return TiffLzwCompress ? TiffLzwCompress : DefTiffLzwCompress; }

    void FreeColorMap() { ColorMap.clear(); ColorMapCount = 0; }

private:
    // Member defaults only, without the owner's geometry (SetDefaultParams).
    TImageParams(TImageIO* owner, int) : Owner(owner) {}
};

} // namespace vt
