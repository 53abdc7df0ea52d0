/*
 * Holds the shared defaults and the copy logic for TImageParams and TExifBlock. The four LZW
 * procedure pointers and the screen DPI are process-wide values that are read when a record is
 * reset, so they must be set before the records that should use them are created or reset.
 * SetDefaultParams rebuilds a record while keeping its Owner, and ResetInfo and ResetExif clear
 * only metadata. Assign copies every other field from another record, again keeping the receiver's
 * Owner. TExifBlock's assignment gives the receiver its own copy of the thumbnail bitmap.
 */
#include "params.h"

#include "imageio.h"

#include <atomic>
#include <chrono>

namespace vt {

// These start null here. SetDefaultParams copies whatever they hold into each record it resets, so
// later changes reach only records reset afterwards.
TGifLzwDecompressProc DefGifLzwDecompress = nullptr;
TGifLzwCompressProc DefGifLzwCompress = nullptr;
TTiffLzwDecompressProc DefTiffLzwDecompress = nullptr;
TTiffLzwCompressProc DefTiffLzwCompress = nullptr;

namespace {
// Atomic so the DPI can be read and changed from different threads without a data race; it starts
// at 96.
std::atomic<int32_t> gScreenDpi{96};
}

int32_t ScreenDpi() { return gScreenDpi.load(); }
// Zero and negative values are ignored and keep the previous DPI.
void SetScreenDpi(int32_t dpi) { if (dpi > 0) gScreenDpi.store(dpi); }

double TodayAsDateTime()
{
    using namespace std::chrono;
    // 1899-12-30 is 25569 days before the Unix epoch.
    const auto days = duration_cast<duration<int64_t, std::ratio<86400>>>(system_clock::now().time_since_epoch()).count();
    // The cast to a day-length duration truncates, so the result is a whole day count with no
    // time-of-day fraction. One day after the epoch gives 25570.
    return double(days + 25569);
}

TExifBlock& TExifBlock::operator=(const TExifBlock& other)
{
    // Self-assignment returns early, which also avoids copying a thumbnail onto itself.
    if (this == &other)
        return *this;
    // The thumbnail is deep-copied into a local first and moved in last, so each block owns its
    // own bitmap. An empty source thumbnail clears the receiver's.
    std::unique_ptr<TImageBitmap> thumb;
    if (other.ExifThumbnail)
        thumb = std::make_unique<TImageBitmap>(*other.ExifThumbnail);
    // Copy the plain fields through a temporary without the thumbnail.
    ExifHasExif = other.ExifHasExif;
    ExifImageDescription = other.ExifImageDescription;
    ExifMake = other.ExifMake;
    ExifModel = other.ExifModel;
    ExifOrientation = other.ExifOrientation;
    ExifXResolution = other.ExifXResolution;
    ExifYResolution = other.ExifYResolution;
    ExifResolutionUnit = other.ExifResolutionUnit;
    ExifSoftware = other.ExifSoftware;
    ExifDateTime = other.ExifDateTime;
    ExifWhitePoint = other.ExifWhitePoint;
    ExifPrimaryChromaticities = other.ExifPrimaryChromaticities;
    ExifYCbCrCoefficients = other.ExifYCbCrCoefficients;
    ExifYCbCrPositioning = other.ExifYCbCrPositioning;
    ExifReferenceBlackWhite = other.ExifReferenceBlackWhite;
    ExifRightsHolder = other.ExifRightsHolder;
    ExifExposureTime = other.ExifExposureTime;
    ExifFNumber = other.ExifFNumber;
    ExifExposureProgram = other.ExifExposureProgram;
    ExifISOSpeedRatings = other.ExifISOSpeedRatings;
    ExifVersion = other.ExifVersion;
    ExifDateTimeOriginal = other.ExifDateTimeOriginal;
    ExifDateTimeDigitized = other.ExifDateTimeDigitized;
    ExifCompressedBitsPerPixel = other.ExifCompressedBitsPerPixel;
    ExifShutterSpeedValue = other.ExifShutterSpeedValue;
    ExifApertureValue = other.ExifApertureValue;
    ExifBrightnessValue = other.ExifBrightnessValue;
    ExifExposureBiasValue = other.ExifExposureBiasValue;
    ExifMaxApertureValue = other.ExifMaxApertureValue;
    ExifSubjectDistance = other.ExifSubjectDistance;
    ExifMeteringMode = other.ExifMeteringMode;
    ExifLightSource = other.ExifLightSource;
    ExifFlash = other.ExifFlash;
    ExifFocalLength = other.ExifFocalLength;
    ExifSubsecTime = other.ExifSubsecTime;
    ExifSubsecTimeOriginal = other.ExifSubsecTimeOriginal;
    ExifSubsecTimeDigitized = other.ExifSubsecTimeDigitized;
    ExifFlashPixVersion = other.ExifFlashPixVersion;
    ExifColorSpace = other.ExifColorSpace;
    ExifPixelXDimension = other.ExifPixelXDimension;
    ExifPixelYDimension = other.ExifPixelYDimension;
    ExifRelatedSoundFile = other.ExifRelatedSoundFile;
    ExifFocalPlaneXResolution = other.ExifFocalPlaneXResolution;
    ExifFocalPlaneYResolution = other.ExifFocalPlaneYResolution;
    ExifFocalPlaneResolutionUnit = other.ExifFocalPlaneResolutionUnit;
    ExifExposureIndex = other.ExifExposureIndex;
    ExifSensingMethod = other.ExifSensingMethod;
    ExifFileSource = other.ExifFileSource;
    ExifSceneType = other.ExifSceneType;
    ExifUserComment = other.ExifUserComment;
    ExifUserCommentCode = other.ExifUserCommentCode;
    ExifThumbnail = std::move(thumb);
    return *this;
}

// Every new record starts from SetDefaultParams, so it picks up the current default LZW procedures
// and, when it has an owner, the owner's default geometry.
TImageParams::TImageParams(TImageIO* owner) : Owner(owner)
{
    SetDefaultParams();
}

// Assign keeps this object's Owner, so a copy does not take the source's Owner.
TImageParams::TImageParams(const TImageParams& other)
{
    Assign(other);
}

void TImageParams::SetDefaultParams()
{
    // Owner is saved first because the whole-object assignment on the next line replaces it.
    TImageIO* const owner = Owner;
    *this = TImageParams(nullptr, 0);
    Owner = owner;
    // These are installed after the assignment so every reset record gets the current defaults.
    TiffLzwDecompress = DefTiffLzwDecompress;
    TiffLzwCompress = DefTiffLzwCompress;
    GifLzwDecompress = DefGifLzwDecompress;
    GifLzwCompress = DefGifLzwCompress;
    TgaDate = TodayAsDateTime();
    // Without an owner, Width, Height, DpiX and DpiY keep whatever the rebuilt record holds.
    if (owner)
        owner->DefaultGeometry(Width, Height, DpiX, DpiY);
    ResetExif();
}

void TImageParams::ResetInfo()
{
    // Clears only metadata and per-file text; geometry, format settings and the LZW procedures
    // stay as they are.
    IptcInfo.clear();
    JpegMarkers.clear();
    GifComments.clear();
    PxmComments.clear();
    IccProfile.clear();
    ExifRaw.clear();
    XmpPacket.clear();
    IptcRaw.clear();
    MetadataWarnings.clear();
    TiffDocumentName.clear();
    TiffImageDescription.clear();
    TiffPageName.clear();
    TgaDescriptor.clear();
    TgaAuthor.clear();
    TgaImageName.clear();
    ResetExif();
}

void TImageParams::ResetExif()
{
    // A fresh TExifBlock drops every EXIF value and frees any thumbnail the old block owned.
    ExifTags = TExifBlock();
}

void TImageParams::Assign(const TImageParams& source)
{
    // Self-assignment is skipped; otherwise the saved owner is restored at the end.
    if (this == &source)
        return;
    TImageIO* const owner = Owner;
    // Member-wise copy; TExifBlock deep-copies its thumbnail and the vectors
    // copy their items.
    BitsPerSample = source.BitsPerSample;
    SamplesPerPixel = source.SamplesPerPixel;
    Width = source.Width;
    Height = source.Height;
    DpiX = source.DpiX;
    DpiY = source.DpiY;
    FileType = source.FileType;
    TiffCompression = source.TiffCompression;
    TiffImageIndex = source.TiffImageIndex;
    TiffPhotometric = source.TiffPhotometric;
    TiffPlanarConfig = source.TiffPlanarConfig;
    TiffXPos = source.TiffXPos;
    TiffYPos = source.TiffYPos;
    TiffDocumentName = source.TiffDocumentName;
    TiffImageDescription = source.TiffImageDescription;
    TiffPageName = source.TiffPageName;
    TiffPageNumber = source.TiffPageNumber;
    TiffPageCount = source.TiffPageCount;
    TiffOrientation = source.TiffOrientation;
    // Codec procedure pointers are copied too, so the receiver uses the source's LZW procedures,
    // not the current defaults.
    TiffLzwDecompress = source.TiffLzwDecompress;
    TiffLzwCompress = source.TiffLzwCompress;
    TiffApplyOrientation = source.TiffApplyOrientation;
    JpegApplyOrientation = source.JpegApplyOrientation;
    GifVersion = source.GifVersion;
    GifImageIndex = source.GifImageIndex;
    GifXPos = source.GifXPos;
    GifYPos = source.GifYPos;
    GifDelayTime = source.GifDelayTime;
    GifHasTransparentColor = source.GifHasTransparentColor;
    GifDisposal = source.GifDisposal;
    GifTransparentColor = source.GifTransparentColor;
    GifInterlaced = source.GifInterlaced;
    GifDither = source.GifDither;
    GifWinWidth = source.GifWinWidth;
    GifWinHeight = source.GifWinHeight;
    GifBackground = source.GifBackground;
    GifRatio = source.GifRatio;
    GifComments = source.GifComments;
    GifLzwDecompress = source.GifLzwDecompress;
    GifLzwCompress = source.GifLzwCompress;
    JpegColorSpace = source.JpegColorSpace;
    JpegQuality = source.JpegQuality;
    JpegSubsampling = source.JpegSubsampling;
    JpegDctMethod = source.JpegDctMethod;
    JpegOptimalHuffman = source.JpegOptimalHuffman;
    JpegSmoothing = source.JpegSmoothing;
    JpegProgressive = source.JpegProgressive;
    JpegScale = source.JpegScale;
    JpegMarkers = source.JpegMarkers;
    JpegScaleUsed = source.JpegScaleUsed;
    JpegWarningCount = source.JpegWarningCount;
    JpegWarningCode = source.JpegWarningCode;
    JpegOriginalWidth = source.JpegOriginalWidth;
    JpegOriginalHeight = source.JpegOriginalHeight;
    J2000ColorSpace = source.J2000ColorSpace;
    J2000Rate = source.J2000Rate;
    J2000ProgressionOrder = source.J2000ProgressionOrder;
    WebpQuality = source.WebpQuality;
    WebpLossless = source.WebpLossless;
    WebpMethod = source.WebpMethod;
    WebpImageIndex = source.WebpImageIndex;
    WebpImageCount = source.WebpImageCount;
    WebpDelayTime = source.WebpDelayTime;
    AvifQuality = source.AvifQuality;
    AvifSpeed = source.AvifSpeed;
    AvifSubsampling = source.AvifSubsampling;
    AvifBitDepth = source.AvifBitDepth;
    HeifQuality = source.HeifQuality;
    HeifLossless = source.HeifLossless;
    HeifSubsampling = source.HeifSubsampling;
    JxlDistance = source.JxlDistance;
    JxlLossless = source.JxlLossless;
    JxlEffort = source.JxlEffort;
    PcxVersion = source.PcxVersion;
    PcxCompression = source.PcxCompression;
    BmpVersion = source.BmpVersion;
    BmpCompression = source.BmpCompression;
    IcoImageIndex = source.IcoImageIndex;
    IcoBackground = source.IcoBackground;
    CurImageIndex = source.CurImageIndex;
    CurXHotSpot = source.CurXHotSpot;
    CurYHotSpot = source.CurYHotSpot;
    CurBackground = source.CurBackground;
    PngInterlaced = source.PngInterlaced;
    PngBackground = source.PngBackground;
    PngFilter = source.PngFilter;
    PngCompression = source.PngCompression;
    TgaXPos = source.TgaXPos;
    TgaYPos = source.TgaYPos;
    TgaCompressed = source.TgaCompressed;
    TgaDescriptor = source.TgaDescriptor;
    TgaAuthor = source.TgaAuthor;
    TgaDate = source.TgaDate;
    TgaImageName = source.TgaImageName;
    TgaBackground = source.TgaBackground;
    TgaAspectRatio = source.TgaAspectRatio;
    TgaGamma = source.TgaGamma;
    TgaGrayLevel = source.TgaGrayLevel;
    IptcInfo = source.IptcInfo;
    PxmComments = source.PxmComments;
    IccProfile = source.IccProfile;
    ExifRaw = source.ExifRaw;
    XmpPacket = source.XmpPacket;
    IptcRaw = source.IptcRaw;
    MetadataWarnings = source.MetadataWarnings;
    // Goes through TExifBlock's own assignment, which gives the receiver a separate thumbnail.
    ExifTags = source.ExifTags;
    FileName = source.FileName;
    ColorMap = source.ColorMap;
    // ColorMapCount and the image counts are copied as stored and are not recomputed from
    // ColorMap.
    ColorMapCount = source.ColorMapCount;
    GifImageCount = source.GifImageCount;
    TiffImageCount = source.TiffImageCount;
    // Restoring the owner last means a record copied between two TImageIO objects stays with its
    // own.
    Owner = owner;
}

} // namespace vt
