// TIFF directories: tag numbers, the file seen from its first byte, the
// entries of a directory and the page description decoded from them.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"
#include "tiffjpeg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vt::tiff {

// Tags.
enum : uint16_t {
    tgImageWidth = 256,
    tgImageLength = 257,
    tgBitsPerSample = 258,
    tgCompression = 259,
    tgPhotometric = 262,
    tgFillOrder = 266,
    tgDocumentName = 269,
    tgImageDescription = 270,
    tgMake = 271,
    tgModel = 272,
    tgStripOffsets = 273,
    tgOrientation = 274,
    tgSamplesPerPixel = 277,
    tgRowsPerStrip = 278,
    tgStripByteCounts = 279,
    tgXResolution = 282,
    tgYResolution = 283,
    tgPlanarConfig = 284,
    tgPageName = 285,
    tgXPosition = 286,
    tgYPosition = 287,
    tgT4Options = 292,
    tgResolutionUnit = 296,
    tgPageNumber = 297,
    tgSoftware = 305,
    tgDateTime = 306,
    tgPredictor = 317,
    tgWhitePoint = 318,
    tgPrimaries = 319,
    tgColorMap = 320,
    tgTileWidth = 322,
    tgTileLength = 323,
    tgTileOffsets = 324,
    tgTileByteCounts = 325,
    tgExtraSamples = 338,
    tgSampleFormat = 339,
    tgJpegTables = 347,
    tgJpegProc = 512,
    tgJpegIfOffset = 513,
    tgJpegIfLength = 514,
    tgJpegRestartInterval = 515,
    tgJpegQTables = 519,
    tgJpegDcTables = 520,
    tgJpegAcTables = 521,
    tgYCbCrCoefficients = 529,
    tgYCbCrSubsampling = 530,
    tgYCbCrPositioning = 531,
    tgReferenceBlackWhite = 532,
    tgCopyright = 33432,
    tgExifIfd = 34665,
};

// Compression values.
enum : uint32_t {
    cNone = 1,
    cCcittRle = 2,
    cCcittT4 = 3,
    cCcittT6 = 4,
    cLzw = 5,
    cOldJpeg = 6,
    cJpeg = 7,
    cAdobeDeflate = 8,
    cDeflate = 32946,
    cPackBits = 32773,
};

// Photometric interpretations.
enum : int {
    pWhiteIsZero = 0,
    pBlackIsZero = 1,
    pRgb = 2,
    pPalette = 3,
    pCmyk = 5,
    pYCbCr = 6,
    pCieLab = 8,
};

constexpr int kTagTypeAscii = 2;
constexpr int kTagTypeShort = 3;
constexpr int kTagTypeLong = 4;
constexpr int kTagTypeRational = 5;

// Bytes of one value of a field type; 0 for unknown types.
int TypeSize(uint16_t type);

inline void Report(ProgressRecord& progress, int percent)
{
    if (progress.OnProgress)
        progress.OnProgress(progress.Sender, percent);
}

// One directory entry; |value| holds the values themselves when they fit
// (4 bytes in classic files, 8 in BigTIFF files), else their offset.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    uint8_t value[8] = {};
};

// The stream seen from the TIFF's first byte, in the file's byte order.
class TiffSource {
public:
    TiffSource(TStream& stream, int64_t base);

    bool big = false;     // big-endian ("MM")
    bool bigTiff = false; // 64-bit offsets and counts (version 43)
    int64_t Size() const { return size_; }

    // The bytes at |offset| where they lie when the file is in memory; null
    // otherwise or when they are not all there.
    const uint8_t* View(int64_t offset, size_t count) const;
    bool ReadAt(int64_t offset, void* buffer, size_t count);

    // Raw bytes of an entry's values (inline or at their offset).
    bool Bytes(const Entry& e, std::vector<uint8_t>& out, size_t maxCount = SIZE_MAX);
    // Numeric values of an entry (rationals as quotients).
    bool Numbers(const Entry& e, std::vector<double>& out, size_t maxCount = SIZE_MAX);
    std::string Ascii(const Entry& e);

private:
    TStream& s_;
    const TMemoryStream* mem_;
    int64_t base_;
    int64_t size_;
};

struct Directory {
    std::vector<Entry> entries;
    const Entry* Find(uint16_t tag) const
    {
        for (const Entry& e : entries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    }
};

// Reads the file header: sets the byte order and layout of |src| and gives
// the first directory's offset, or false with the reason in |error|.
bool ReadHeader(TiffSource& src, uint64_t& first, std::string& error);

// Reads the directory at |offset|; |next| (when given) receives the offset
// of the next one, 0 when there is none.
bool ReadDirectory(TiffSource& src, uint64_t offset, Directory& dir, uint64_t* next);

// Why page |wanted| (0-based) cannot be had from a file of |count| pages
// whose first directory is at |first|.
std::string NoPageReason(TiffSource& src, uint64_t first, int32_t wanted, int32_t count);

// A tag's value number |index|, or |fallback| when it has none.
double TagNumber(TiffSource& src, const Directory& dir, uint16_t tag, double fallback, size_t index = 0);
std::string TagText(TiffSource& src, const Directory& dir, uint16_t tag);

// The tables of an old-style JPEG page given as tags (empty when absent).
void ReadOldJpegTables(TiffSource& src, const Directory& dir, TOldJpegTables& tables);

// Everything about one page that decoding needs.
// The tables of an old-style JPEG page given as tags (empty when absent).
void ReadOldJpegTables(TiffSource& src, const Directory& dir, TOldJpegTables& tables);

// Everything about one page that decoding needs.
struct Page {
    int64_t width = 0, height = 0;
    int bits = 1;
    int spp = 1;
    uint32_t compression = cNone;
    int photometric = pRgb;
    int fillOrder = 1;
    int orientation = 1;
    int64_t rowsPerStrip = 0;
    int planar = 1;
    int predictor = 1;
    uint32_t t4 = 0;
    int extra = 0;
    int sampleFormat = 1;
    int64_t tileWidth = 0, tileLength = 0;
    std::vector<double> offsets, counts;
    std::vector<TRGB> palette;
    std::vector<uint8_t> jpegTables;
    bool hasJpegProc = false;
    int jpegProc = 1; // 1 baseline, 14 lossless
    // Old-style JPEG without an interchange stream: per component, the
    // quantization table (64 bytes) and the DC and AC Huffman tables (16
    // counts and the values).
    TOldJpegTables oldJpeg;
    int64_t jifOffset = 0, jifLength = 0;
    int subH = 2, subV = 2;
    // YCbCr: luma coefficients (BT.601 unless the file says otherwise) and
    // the coding range of Y, Cb and Cr.
    double lumaRed = 0.299, lumaGreen = 0.587, lumaBlue = 0.114;
    double referenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    // CIE L*a*b*: the white point's chromaticity, 0 when not given.
    double whitePointX = 0, whitePointY = 0;
    bool molli = false;
    // Derived.
    int colorSamples = 1;
    int alphaIndex = -1;
    bool premultiplied = false;
};

// Decodes the tags of |dir| into |page|; false (with the reason given to
// |progress|) when the page is malformed.
bool ParsePage(TiffSource& src, const Directory& dir, Page& page, ProgressRecord& progress);

} // namespace vt::tiff
