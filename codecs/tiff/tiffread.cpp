/*
 * Reads one page of a TIFF file into a bitmap and its tags into image parameters. ReadTiff reads
 * the header, follows the chain of directories to count the pages and keep the one asked for,
 * parses it into a Page, gathers EXIF, ICC, XMP and IPTC blocks and fills the parameters through
 * Reader::FillParams; when a bitmap is wanted, Supported and MostPixels screen the page before
 * Reader::Decode runs. Decode hands old-style JPEG pages that have an interchange stream to
 * DecodeOldJpeg and all others to WalkRows, which builds a ChunkDecoder for each strip or tile and
 * passes every row to a sink that converts it into the bitmap. Floating-point pages take two
 * WalkRows passes, the first only to find the value range.
 */
#include "tiff.h"
#include "imageio/metadata.h"

#include "imageio/bytes.h"
#include "imageio/exif.h"
#include "imageio/numeric.h"
#include "tiffcolor.h"
#include "tiffdecode.h"
#include "tiffdir.h"
#include "tiffjpeg.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vt {

namespace {

using namespace tiff;

// Upper bound on the directories followed, so a long or endless chain stops.
constexpr int kMaxPages = 65536;
// At most 64 MiB from the start of the file are read for the EXIF parser.
constexpr int64_t kExifReadLimit = 64 * 1024 * 1024;

// Holds references to the source, directory, parameters and progress it was built with, so it must
// not outlive them.
class Reader {
public:
    Reader(TiffSource& src, const Directory& dir, TImageParams& params, ProgressRecord& progress)
        : src_(src), dir_(dir), params_(params), progress_(progress)
    {
    }

    void FillParams(const Page& p, const std::string& software);
    void Decode(Page& p, TImageBitmap& bitmap, TImageMask* mask);

private:
    // Receives a decoded raw row: image row |y|, first column |x0|, |count|
    // pixels of |spp| samples in |photometric|.
    using RowSink = std::function<void(int64_t y, int64_t x0, const uint8_t* raw, int64_t count, int photometric,
                                       int spp)>;
    // Decodes every strip or tile of the page and hands each row to |sink|;
    // false on failure or abort. With |reportRows| it counts the rows in the
    // progress and gives the reason of a failure; without, it stays silent.
    bool WalkRows(const Page& p, bool reportRows, const RowSink& sink);

private:
    // index picks one value of a tag that has several; fallback is returned when it is absent.
    double Number(uint16_t tag, double fallback, size_t index = 0)
    {
        return TagNumber(src_, dir_, tag, fallback, index);
    }
    std::string Text(uint16_t tag) { return TagText(src_, dir_, tag); }
    bool ChunkExtent(const Page& p, size_t index, int64_t& offset, int64_t& count);
    bool ReadChunk(const Page& p, size_t index, std::vector<uint8_t>& data);
    std::unique_ptr<ChunkDecoder> MakeDecoder(const Page& p, std::vector<uint8_t> data, int64_t width, int64_t rows,
                                              size_t rowBytes, int& photometric, int& spp);
    bool DecodeOldJpeg(const Page& p, TImageBitmap& bitmap);
    bool DecodeOldJpegStrips(const Page& p, TImageBitmap& bitmap, std::vector<uint8_t> header, size_t sofAt);

    TiffSource& src_;
    const Directory& dir_;
    TImageParams& params_;
    ProgressRecord& progress_;
};

void Reader::FillParams(const Page& p, const std::string& software)
{
    TImageParams& q = params_;
    // Clamped so negative or oversized page sizes fit in int32.
    q.Width = int32_t(std::clamp<int64_t>(p.width, 0, INT32_MAX));
    q.Height = int32_t(std::clamp<int64_t>(p.height, 0, INT32_MAX));
    q.BitsPerSample = p.bits;
    q.SamplesPerPixel = p.spp;
    // Maps the TIFF compression onto the parameters' own codes; T4 with bit 0 of its options (2-D
    // coding) becomes 3 instead of 2, and any other compression becomes 9.
    switch (p.compression) {
    case cNone: q.TiffCompression = 0; break;
    case cCcittRle: q.TiffCompression = 1; break;
    case cCcittT4: q.TiffCompression = (p.t4 & 1) ? 3 : 2; break;
    case cCcittT6: q.TiffCompression = 4; break;
    case cLzw: q.TiffCompression = 5; break;
    case cOldJpeg: q.TiffCompression = 6; break;
    case cJpeg: q.TiffCompression = 7; break;
    case cPackBits: q.TiffCompression = 8; break;
    default: q.TiffCompression = 9; break;
    }
    // Photometric values 0 to 6 pass through, CIELab becomes 7 and any other value keeps its low
    // byte.
    q.TiffPhotometric = uint8_t(p.photometric >= 0 && p.photometric <= 6 ? p.photometric : p.photometric == pCieLab ? 7 : p.photometric & 0xFF);
    q.TiffPlanarConfig = p.planar;
    q.TiffDocumentName = Text(tgDocumentName);
    q.TiffImageDescription = Text(tgImageDescription);
    q.TiffPageName = Text(tgPageName);
    const double unit = Number(tgResolutionUnit, 2);
    // Unit 3 is centimetres, so values are scaled to inches: 100 pixels per cm gives 254 dpi.
    const double k = unit == 3 ? 2.54 : 1.0;
    const double xres = Number(tgXResolution, 0), yres = Number(tgYResolution, 0);
    auto toInt = [](double v) { return SaturateCast<int32_t>(v); };
    q.DpiX = toInt(xres * k);
    q.DpiY = toInt(yres * k);
    // A missing or zero resolution falls back to the screen's DPI.
    if (q.DpiX <= 0)
        q.DpiX = ScreenDpi();
    if (q.DpiY <= 0)
        q.DpiY = ScreenDpi();
    q.TiffXPos = toInt(Number(tgXPosition, 0) * k);
    q.TiffYPos = toInt(Number(tgYPosition, 0) * k);
    // The PageNumber tag has two values: the page number at index 0 and the page count at index 1.
    q.TiffPageNumber = SaturateCast<int32_t>(Number(tgPageNumber, 0, 0));
    q.TiffPageCount = SaturateCast<int32_t>(Number(tgPageNumber, 0, 1));
    q.TiffOrientation = p.orientation;
    q.ColorMap = p.palette;
    q.ColorMapCount = int32_t(p.palette.size());

    // ReadTiff fills ExifTags from the EXIF sub-directory before calling this, so every field set
    // here overrides the parsed one.
    TExifBlock& x = q.ExifTags;
    x.ExifImageDescription = q.TiffImageDescription;
    x.ExifMake = Text(tgMake);
    x.ExifModel = Text(tgModel);
    x.ExifSoftware = software;
    x.ExifDateTime = Text(tgDateTime);
    x.ExifOrientation = p.orientation;
    x.ExifXResolution = xres;
    x.ExifYResolution = yres;
    x.ExifResolutionUnit = SaturateCast<int32_t>(unit);
    x.ExifRightsHolder = Text(tgCopyright);
    // Missing values of these multi-valued tags become 0.
    for (size_t i = 0; i < 2; ++i)
        x.ExifWhitePoint[i] = Number(tgWhitePoint, 0, i);
    for (size_t i = 0; i < 6; ++i)
        x.ExifPrimaryChromaticities[i] = Number(tgPrimaries, 0, i);
    for (size_t i = 0; i < 3; ++i)
        x.ExifYCbCrCoefficients[i] = Number(tgYCbCrCoefficients, 0, i);
    x.ExifYCbCrPositioning = SaturateCast<int32_t>(Number(tgYCbCrPositioning, 0));
    for (size_t i = 0; i < 6; ++i)
        x.ExifReferenceBlackWhite[i] = Number(tgReferenceBlackWhite, 0, i);
}

// Finds where chunk index lies in the file: its offset must fall inside the file, and its byte
// count, when absent or not positive, is taken as the rest of the file. E.g. file size 1000,
// offset 900 and count 500 give count 100.
bool Reader::ChunkExtent(const Page& p, size_t index, int64_t& offset, int64_t& count)
{
    if (index >= p.offsets.size())
        return false;
    const double off = p.offsets[index];
    // A negative offset or one at or past the end of the file is refused.
    if (!(off >= 0 && off < double(src_.Size()))) // NaN too
        return false;
    offset = int64_t(off);
    const int64_t rest = src_.Size() - offset;
    count = index < p.counts.size() && p.counts[index] > 0 ? int64_t(std::min(p.counts[index], double(rest))) : rest;
    count = std::min(count, rest);
    return true;
}

// Reads chunk index whole into data, reversing the bits of each byte for FillOrder 2 except on fax
// pages.
bool Reader::ReadChunk(const Page& p, size_t index, std::vector<uint8_t>& data)
{
    data.clear();
    int64_t offset = 0, count = 0;
    if (!ChunkExtent(p, index, offset, count))
        return false;
    data.resize(size_t(count));
    if (!src_.ReadAt(offset, data.data(), data.size()))
        return false;
    // FillOrder 2 stores the first pixel of each byte in its low bit, for any
    // compression; the fax decoder takes that order itself.
    const bool fax = p.compression == cCcittRle || p.compression == cCcittT4 || p.compression == cCcittT6;
    if (p.fillOrder == 2 && !fax)
        for (uint8_t& b : data)
            b = kReversedBits[b];
    return true;
}

// Builds the row decoder for one chunk by its compression; data is taken by value so it can be
// moved into the decoder. For JPEG, photometric and spp are set to what the decoded samples are.
// Returns nullptr for compressions not handled here and for JPEG data that cannot be decoded, the
// latter after a Fail.
std::unique_ptr<ChunkDecoder> Reader::MakeDecoder(const Page& p, std::vector<uint8_t> data, int64_t width,
                                                  int64_t rows, size_t rowBytes, int& photometric, int& spp)
{
    switch (p.compression) {
    case cNone: {
        // Only whole rows count as present: 1000 bytes with 300-byte rows gives 3. The max with 1
        // keeps a zero row size from dividing by zero.
        const size_t good = data.size() / std::max<size_t>(rowBytes, 1);
        return MakeBufferDecoder(std::move(data), rowBytes, good);
    }
    case cPackBits:
        return MakePackBitsDecoder(std::move(data), rowBytes);
    case cLzw:
        return MakeLzwDecoder(std::move(data), rowBytes, params_.TiffDecoder());
    case cAdobeDeflate:
    case cDeflate:
        return InflateChunk(data, rowBytes, rows);
    case cCcittRle:
    case cCcittT4:
    case cCcittT6:
        return MakeFaxDecoder(std::move(data), width, p);
    case cJpeg:
    case cOldJpeg: {
        // Old-style strips and tiles are whole JPEG streams, or bare
        // entropy-coded data for the tables given as tags.
        const bool wholeStream = data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
        if (p.compression == cOldJpeg && !wholeStream) {
            if (!p.oldJpeg.Complete(p.spp)) {
                progress_.Fail("old-style JPEG TIFF: the strips hold no JPEG stream and the page lacks the JPEG "
                               "tables to decode them");
                return nullptr;
            }
            // The stream is built for the chunk's own width and rows, each cut to int32.
            data = BuildOldJpegStream(p.oldJpeg, p.spp, p.subH, p.subV, int32_t(width), int32_t(rows), data.data(),
                                      data.size());
        }
        // Old-style YCbCr comes out as YCbCr, converted with the page's
        // coefficients and reference range as the tags describe them (as
        // libtiff reads such pages). The JPEG library converts new-style
        // pages itself unless their luma coefficients are not its own.
        const bool bt601 = p.lumaRed == 0.299 && p.lumaGreen == 0.587 && p.lumaBlue == 0.114;
        // E.g. a new-style YCbCr page with 0.299, 0.587, 0.114 lets libjpeg convert to RGB; an
        // old-style YCbCr page, or one with other coefficients, is kept as YCbCr.
        const bool keepYCbCr = p.photometric == pYCbCr && (p.compression == cOldJpeg || !bt601);
        TTiffJpegImage img;
        const bool ok = DecodeTiffJpeg(p.jpegTables.data(), p.jpegTables.size(), data.data(), data.size(),
                                       p.photometric == pRgb, progress_.MaxPixels, img, keepYCbCr);
        // Components stays 0 only when the header could not be decoded; a partly decoded image
        // still has it set.
        if (img.Components == 0) {
            progress_.Fail("the JPEG data of the TIFF page is corrupt");
            return nullptr;
        }
        // Decoded samples: RGB (or YCbCr, when kept), gray or CMYK, 8 bits.
        spp = img.Components;
        // The photometric follows the decoded components, so a YCbCr page that libjpeg converted
        // is passed on as RGB.
        photometric = spp == 3 ? (keepYCbCr ? pYCbCr : pRgb) : spp == 4 ? pCmyk : pBlackIsZero;
        const size_t stride = size_t(width) * size_t(spp);
        // The buffer has the chunk's size and is zero-filled; the decoded image may be larger or
        // smaller, so the copy is clipped both in rows and in bytes.
        std::vector<uint8_t> out(stride * size_t(rows), 0);
        const int64_t h = std::min<int64_t>(rows, img.Height);
        const size_t copy = std::min(stride, size_t(img.Width) * size_t(spp));
        for (int64_t y = 0; y < h; ++y)
            std::memcpy(out.data() + stride * size_t(y), img.Pixels.data() + size_t(img.Width) * spp * size_t(y), copy);
        // After a failed decode the count of good rows is cut to the decoded image's height; rows
        // libjpeg did not reach within it remain zero.
        return MakeBufferDecoder(std::move(out), stride, ok ? size_t(rows) : size_t(h));
    }
    default:
        return nullptr;
    }
}

// Copies |rows| rows of a decoded JPEG image (RGB or gray) into the Rgb24
// bitmap from row |y0|.
void CopyJpegRows(const TTiffJpegImage& img, TImageBitmap& bitmap, int64_t y0, int64_t rows)
{
    // Samples of three or more components are written in reverse order (third sample first), any
    // fourth is dropped, and gray is repeated into all three bytes. Columns past the bitmap's
    // width are skipped; the caller keeps y0 + rows within the bitmap and rows within img.Height.
    const int64_t w = std::min<int64_t>(img.Width, bitmap.Width());
    for (int64_t r = 0; r < rows; ++r) {
        const uint8_t* s = img.Pixels.data() + size_t(img.Width) * size_t(img.Components) * size_t(r);
        uint8_t* d = bitmap.ScanLine(int32_t(y0 + r));
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* px = s + x * img.Components;
            if (img.Components >= 3) {
                d[3 * x] = px[2];
                d[3 * x + 1] = px[1];
                d[3 * x + 2] = px[0];
            } else {
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = px[0];
            }
        }
    }
}

// Result of ScanJpegHeader: no usable header, tables and a frame header with no scan, or a stream
// that reaches a scan.
enum class JpegHeader { Invalid, TablesOnly, WithScan };

// Walks the segments of a JPEG stream's start. |sofAt| is where the frame
// header starts and |endAt| where the table segments end.
JpegHeader ScanJpegHeader(const std::vector<uint8_t>& h, size_t& sofAt, size_t& endAt)
{
    // At least SOI and the start of one more segment are needed.
    if (h.size() < 4 || h[0] != 0xFF || h[1] != 0xD8)
        return JpegHeader::Invalid;
    sofAt = 0;
    size_t i = 2;
    // Walks segment by segment while each begins with 0xFF; stops at SOS, at a bad or overrunning
    // length, or when fewer than four bytes are left.
    while (i + 4 <= h.size() && h[i] == 0xFF) {
        const uint8_t m = h[i + 1];
        if (m == 0xDA)
            return JpegHeader::WithScan;
        // The big-endian length includes its own two bytes, so the next segment starts at i + 2 +
        // len.
        const size_t len = size_t(h[i + 2]) << 8 | h[i + 3];
        if (len < 2 || i + 2 + len > h.size())
            break;
        // SOF0 or SOF1; a length of at least 8 guarantees that the height bytes at sofAt + 5 and +
        // 6, which DecodeOldJpegStrips patches, lie inside the segment.
        if (m == 0xC0 || m == 0xC1) {
            if (len < 8)
                return JpegHeader::Invalid;
            // A later frame header replaces an earlier one. SOI occupies offset 0, so sofAt 0
            // means none was found.
            sofAt = i;
        }
        i += 2 + len;
    }
    // endAt is where the walk stopped: the first byte not in a walked segment.
    endAt = i;
    return sofAt > 0 ? JpegHeader::TablesOnly : JpegHeader::Invalid;
}

// Returns false only when the caller should report the JPEG data as corrupt; true means the page
// was decoded or its failure reason is already given.
bool Reader::DecodeOldJpeg(const Page& p, TImageBitmap& bitmap)
{
    if (p.offsets.size() > 1) {
        // The interchange stream may be only the tables and frame header,
        // with the strips holding the scan.
        const int64_t avail = src_.Size() - p.jifOffset;
        // The interchange length when given, else 64 KiB; the read is also capped at the bytes
        // left in the file and at 1 MiB.
        const int64_t want = p.jifLength > 0 ? p.jifLength : int64_t(1) << 16;
        std::vector<uint8_t> header(size_t(std::clamp<int64_t>(std::min(want, avail), 0, 1 << 20)));
        size_t sofAt = 0, endAt = 0;
        JpegHeader kind = JpegHeader::Invalid;
        // An empty buffer or a failed read leaves kind Invalid.
        if (!header.empty() && src_.ReadAt(p.jifOffset, header.data(), header.size()))
            kind = ScanJpegHeader(header, sofAt, endAt);
        if (kind == JpegHeader::TablesOnly) {
            // Cut back to the table segments and the frame header, dropping what follows them.
            header.resize(endAt);
            return DecodeOldJpegStrips(p, bitmap, header, sofAt);
        }
        if (kind == JpegHeader::Invalid) {
            progress_.Fail("old-style JPEG TIFF: the strips are not whole JPEG streams and the JPEG header cannot be "
                           "rebuilt for them");
            return true; // the reason given is the one to keep
        }
    }
    // A single strip, or a header that reaches its own scan, is decoded as one stream read from
    // the interchange offset to the end of the file.
    const int64_t offset = p.jifOffset;
    if (offset <= 0 || offset >= src_.Size())
        return false;
    std::vector<uint8_t> data(size_t(src_.Size() - offset));
    if (!src_.ReadAt(offset, data.data(), data.size()))
        return false;
    TTiffJpegImage img;
    const bool ok = DecodeTiffJpeg(nullptr, 0, data.data(), data.size(), false, progress_.MaxPixels, img);
    if (img.Components == 0)
        return false;
    // Rows are copied even after a partial decode, clipped to both heights, before the result is
    // returned.
    CopyJpegRows(img, bitmap, 0, std::min<int64_t>(img.Height, bitmap.Height()));
    return ok;
}

// Decodes each strip as the scan of a stream made of |header| (its frame
// height set to the strip's rows), the strip and an end marker.
bool Reader::DecodeOldJpegStrips(const Page& p, TImageBitmap& bitmap, std::vector<uint8_t> header, size_t sofAt)
{
    const int64_t rps = std::max<int64_t>(p.rowsPerStrip, 1);
    const int64_t height = bitmap.Height(), width = bitmap.Width();
    std::vector<uint8_t> stream, scanHeader;
    // Stops after the last strip offset or once strips cover the bitmap's height.
    for (size_t strip = 0; strip < p.offsets.size() && int64_t(strip) * rps < height; ++strip) {
        const int64_t y0 = int64_t(strip) * rps;
        // The last strip may be shorter: height 100 with 32 rows per strip gives 32, 32, 32 and 4
        // rows.
        const int64_t rows = std::min(rps, height - y0);
        std::vector<uint8_t> data;
        if (!ReadChunk(p, strip, data)) {
            progress_.Fail("the TIFF image data is corrupt or cut short");
            return true;
        }
        // The first strip starts with the scan header; later ones are bare
        // entropy-coded data that reuse it.
        const bool hasScan = data.size() >= 4 && data[0] == 0xFF && data[1] == 0xDA;
        if (hasScan && scanHeader.empty())
            scanHeader.assign(data.begin(), data.begin() + std::min(data.size(), 2 + (size_t(data[2]) << 8 | data[3])));
        if (!hasScan && scanHeader.empty()) {
            progress_.Fail("old-style JPEG TIFF: the first strip holds no JPEG scan header");
            return true;
        }
        // The frame height is set to this strip's rows so libjpeg expects exactly those rows.
        header[sofAt + 5] = uint8_t(rows >> 8);
        header[sofAt + 6] = uint8_t(rows);
        stream.assign(header.begin(), header.end());
        // A strip with its own scan header keeps it; bare strips borrow the saved one.
        if (!hasScan)
            stream.insert(stream.end(), scanHeader.begin(), scanHeader.end());
        stream.insert(stream.end(), data.begin(), data.end());
        stream.push_back(0xFF);
        stream.push_back(0xD9);
        TTiffJpegImage img;
        const bool ok = DecodeTiffJpeg(nullptr, 0, stream.data(), stream.size(), false, progress_.MaxPixels, img);
        // A decoded image narrower than the bitmap is refused rather than copied with columns left
        // unset.
        if (img.Components == 0 || img.Width < width) {
            progress_.Fail("the JPEG data of the TIFF page is corrupt");
            return true;
        }
        // Rows decoded before a failure reach the bitmap before the failure is reported.
        CopyJpegRows(img, bitmap, y0, std::min<int64_t>(rows, img.Height));
        if (!ok) {
            progress_.Fail("the JPEG data of the TIFF page is corrupt");
            return true;
        }
    }
    return true;
}

// Bilevel pages (one 1-bit sample, no palette) get a 1-bit bitmap; all others are converted to
// 24-bit.
void Reader::Decode(Page& p, TImageBitmap& bitmap, TImageMask* mask)
{
    const int32_t width = int32_t(p.width), height = int32_t(p.height);
    const bool bilevel = p.bits == 1 && p.spp == 1 && p.photometric != pPalette;
    if (!bitmap.Allocate(width, height, bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        progress_.Fail("out of memory");
        return;
    }
    if (bilevel) // white until decoded
        std::memset(bitmap.Bits(), 0xFF, bitmap.ByteSize());
    // The row count is set before either decoding path runs.
    progress_.SetRows(height);
    // Old-style JPEG: the interchange-format stream when there is one, else
    // strips that hold whole JPEG streams of their own.
    if (p.compression == cOldJpeg && p.jifOffset > 0) {
        if (!DecodeOldJpeg(p, bitmap))
            progress_.Fail("the JPEG data of the TIFF page is corrupt");
        return;
    }
    Converter conv(p, src_.big);
    // The ICC profile comes from params, so ReadTiff must have read it before calling Decode.
    conv.SetCmykProfile(params_.IccProfile);
    if (p.sampleFormat == 3) {
        // Floating-point samples: a first pass finds the largest colour value
        // (of the rows there are, when the data is damaged).
        double maxValue = 0;
        // This silent pass never fails the read; its rows still count toward maxValue when the
        // data breaks off, and the second pass reports the failure.
        WalkRows(p, false, [&](int64_t, int64_t, const uint8_t* raw, int64_t count, int, int spp) {
            maxValue = std::max(maxValue, conv.MaxFloatSample(raw, count, spp));
        });
        // The silent pass returns on abort without a message, so the abort is checked here.
        if (progress_.IsAborting())
            return;
        conv.SetFloatRange(maxValue);
    }
    WalkRows(p, true, [&](int64_t y, int64_t x0, const uint8_t* raw, int64_t count, int photometric, int spp) {
        uint8_t* dst = bitmap.ScanLine(int32_t(y));
        if (bilevel) {
            // Packed bits are placed from column x0, told whether the page is WhiteIsZero.
            PutBits(raw, count, dst, x0, p.photometric == pWhiteIsZero);
            return;
        }
        // Alpha goes to the mask only when one was allocated, at the same column offset as the
        // pixels.
        uint8_t* alpha = mask && !mask->Empty() ? mask->ScanLine(int32_t(y)) + x0 : nullptr;
        conv.ToRgb(raw, count, dst + 3 * x0, alpha, photometric, spp);
    });
}

// Strips are walked as full-width tiles, so one loop serves both layouts; decoders are made chunk
// by chunk and rows pass to sink in order, top to bottom within each chunk.
bool Reader::WalkRows(const Page& p, bool reportRows, const RowSink& sink)
{
    // Only the pass that fills the bitmap reports what went wrong.
    auto fail = [&](const char* reason) {
        if (reportRows)
            progress_.Fail(reason);
    };
    // Either tile tag marks the page as tiled; a missing tile dimension falls back to the page's.
    const bool tiled = p.tileWidth > 0 || p.tileLength > 0;
    const int64_t cw = tiled ? (p.tileWidth > 0 ? p.tileWidth : p.width) : p.width;
    const int64_t ch = tiled ? (p.tileLength > 0 ? p.tileLength : p.height) : std::max<int64_t>(p.rowsPerStrip, 1);
    // A tile may stick out of the image, but not by more than this.
    const uint64_t chunkLimit = 4 * uint64_t(p.width) * uint64_t(p.height) + (uint64_t(1) << 20);
    if (uint64_t(cw) * uint64_t(ch) > chunkLimit) {
        fail("the TIFF tiles are too large");
        return false;
    }
    // Rounded-up division: width 1000 in 256-wide tiles gives 4 across.
    const int64_t across = (p.width + cw - 1) / cw;
    const int64_t down = (p.height + ch - 1) / ch;
    // With separate planes each sample has its own set of chunks, one plane after another,
    // perPlane indexes apart.
    const int planes = p.planar == 2 ? p.spp : 1;
    const int rowSpp = p.planar == 2 ? 1 : p.spp;
    // Row bits rounded up to whole bytes: 10 pixels of 3 samples at 4 bits is 120 bits, 15 bytes.
    const size_t rowBytes = size_t((uint64_t(cw) * uint64_t(rowSpp) * uint64_t(p.bits) + 7) / 8);
    const size_t perPlane = size_t(across * down);
    if (p.offsets.size() < perPlane * size_t(planes) && p.offsets.empty()) {
        fail("the TIFF page has no image data");
        return false;
    }
    // LZW data needs the decoder held by the parameters.
    if (p.compression == cLzw && !params_.TiffDecoder()) {
        fail("no TIFF LZW decoder is installed");
        return false;
    }
    std::vector<uint8_t> chunky;
    int64_t rowsReported = 0;
    for (int64_t ty = 0; ty < down; ++ty) {
        for (int64_t tx = 0; tx < across; ++tx) {
            // Chunks are numbered row by row across the grid.
            const size_t index = size_t(ty * across + tx);
            const int64_t x0 = tx * cw, y0 = ty * ch;
            // Strips stop at the page bottom; tiles keep their full height, and rows below the
            // page are decoded and then skipped.
            const int64_t rows = tiled ? ch : std::min(ch, p.height - y0);
            std::vector<std::unique_ptr<ChunkDecoder>> decoders;
            int photometric = p.photometric, spp = p.spp;
            for (int plane = 0; plane < planes; ++plane) {
                std::vector<uint8_t> data;
                const size_t ci = index + size_t(plane) * perPlane;
                int64_t offset = 0, count = 0;
                // Uncompressed data in normal bit order is streamed from the file instead of read
                // whole.
                const bool inPlace = p.compression == cNone && p.fillOrder != 2;
                if (!ChunkExtent(p, ci, offset, count) || (!inPlace && !ReadChunk(p, ci, data))) {
                    fail("the TIFF image data lies outside the file");
                    return false;
                }
                int ph = photometric, sp = rowSpp;
                std::unique_ptr<ChunkDecoder> d;
                if (inPlace)
                    d = MakeStreamRawDecoder(src_, offset, count, rowBytes);
                else
                    d = MakeDecoder(p, std::move(data), cw, rows, rowBytes, ph, sp);
                if (!d) {
                    fail("the TIFF image data cannot be decoded");
                    return false;
                }
                // Only a single-plane decoder may change the photometric and samples per pixel, as
                // JPEG does; planar pages keep the page's.
                if (planes == 1) {
                    photometric = ph;
                    spp = sp;
                }
                decoders.push_back(std::move(d));
            }
            const bool jpegRows = p.compression == cJpeg || p.compression == cOldJpeg;
            // JPEG rows are one byte per decoded sample; otherwise all page samples are packed at
            // the page's bit depth.
            const size_t chunkyBytes = jpegRows ? size_t(cw) * size_t(spp) : size_t((uint64_t(cw) * uint64_t(p.spp) * uint64_t(p.bits) + 7) / 8);
            if (planes > 1)
                chunky.assign(chunkyBytes, 0);
            // Width of the chunk left of the page's right edge; zero or less for a chunk wholly
            // outside it.
            const int64_t visibleW = std::min(cw, p.width - x0);
            for (int64_t r = 0; r < rows; ++r) {
                const int64_t y = y0 + r;
                // Each image row is counted once, when the leftmost chunk column reaches it; Row
                // returning false stops the walk.
                if (reportRows && y < p.height && tx == 0 && !progress_.Row(rowsReported++))
                    return false;
                if (!reportRows && progress_.IsAborting())
                    return false;
                const uint8_t* raw = nullptr;
                if (planes == 1) {
                    raw = decoders[0]->NextRow();
                    if (!raw) {
                        fail("the TIFF image data is corrupt or cut short");
                        return false;
                    }
                    // The predictor is undone on a copy, leaving the decoder's buffer as it was;
                    // JPEG rows never take a predictor.
                    if (p.predictor != 1 && !jpegRows) {
                        chunky.assign(raw, raw + rowBytes);
                        UndoPredictor(chunky.data(), cw, spp, p.bits, src_.big, p.predictor);
                        raw = chunky.data();
                    }
                } else {
                    // Supported refuses planar data whose bits are not a multiple of 8, so samples
                    // are whole bytes. E.g. 3 planes of 16 bits put sample x of plane 1 at bytes
                    // (3x + 1) x 2 and the next.
                    const int bytesPer = p.bits / 8;
                    for (int plane = 0; plane < planes; ++plane) {
                        const uint8_t* pr = decoders[size_t(plane)]->NextRow();
                        if (!pr) {
                            fail("the TIFF image data is corrupt or cut short");
                            return false;
                        }
                        std::vector<uint8_t> tmp;
                        if (p.predictor != 1) {
                            tmp.assign(pr, pr + rowBytes);
                            UndoPredictor(tmp.data(), cw, 1, p.bits, src_.big, p.predictor);
                            pr = tmp.data();
                        }
                        for (int64_t x = 0; x < cw; ++x)
                            for (int k = 0; k < bytesPer; ++k)
                                chunky[size_t((x * planes + plane) * bytesPer + k)] = pr[x * bytesPer + k];
                    }
                    raw = chunky.data();
                }
                // Rows below the page or chunks past its right edge are still read, keeping the
                // decoders in step, but are not passed on.
                if (y >= p.height || visibleW <= 0)
                    continue;
                sink(y, x0, raw, visibleW, photometric, spp);
            }
        }
    }
    return true;
}


// Checks that the page is one this reader can decode.
bool Supported(const Page& p, ProgressRecord& progress)
{
    // Integers of 1 to 32 bits; IEEE floating point of 16, 32 or 64 bits.
    const bool isFloat = p.sampleFormat == 3;
    // Integers of 1 to 32 bits; IEEE floating point of 16, 32 or 64 bits.
    const bool bitsOk = isFloat ? p.bits == 16 || p.bits == 32 || p.bits == 64 : p.bits >= 1 && p.bits <= 32;
    if (!bitsOk || p.spp < 1 || p.spp > 16) {
        progress.Fail(std::string(isFloat ? "TIFF floating-point samples of " : "TIFF samples of ") +
                      std::to_string(p.bits) + " bits are not supported");
        return false;
    }
    // Palette indexes of more than 8 bits are refused.
    if (p.photometric == pPalette && p.bits > 8) {
        progress.Fail("TIFF palette images of " + std::to_string(p.bits) + " bits are not supported");
        return false;
    }
    // Interleaving planes copies whole bytes, so sample sizes that are not whole bytes are
    // refused.
    if (p.planar == 2 && p.spp > 1 && p.bits % 8 != 0) {
        progress.Fail("planar TIFF data of " + std::to_string(p.bits) + " bits is not supported");
        return false;
    }
    if (p.predictor == 3 && !isFloat) {
        progress.Fail("the TIFF floating-point predictor is set for integer samples");
        return false;
    }
    if (p.predictor != 1 && p.predictor != 2 && p.predictor != 3) {
        progress.Fail("the TIFF predictor " + std::to_string(p.predictor) + " is not supported");
        return false;
    }
    switch (p.compression) {
    // Only these compressions have a decoder here.
    case cNone: case cCcittRle: case cCcittT4: case cCcittT6: case cLzw: case cOldJpeg: case cJpeg:
    case cAdobeDeflate: case cDeflate: case cPackBits:
        break;
    default:
        progress.Fail("TIFF compression " + std::to_string(p.compression) + " is not supported");
        return false;
    }
    if ((p.compression == cCcittRle || p.compression == cCcittT4 || p.compression == cCcittT6)
        && (p.bits != 1 || p.spp != 1)) {
        progress.Fail("fax compression needs a bilevel TIFF page");
        return false;
    }
    const bool jpeg = p.compression == cJpeg || p.compression == cOldJpeg;
    // Only the JPEG path can undo subsampling, so other subsampled YCbCr pages are refused.
    if (p.photometric == pYCbCr && !jpeg && (p.subH != 1 || p.subV != 1)) {
        progress.Fail("subsampled YCbCr TIFF data is only read JPEG-compressed");
        return false;
    }
    if (jpeg && p.bits != 8) {
        progress.Fail("JPEG-compressed TIFF data must have 8-bit samples");
        return false;
    }
    if (jpeg && p.planar == 2) {
        progress.Fail("planar JPEG-compressed TIFF data is not supported");
        return false;
    }
    // JPEGProc 14 is the lossless process, which is not read here.
    if (p.compression == cOldJpeg && p.jpegProc == 14) {
        progress.Fail("lossless old-style JPEG TIFF data is not supported");
        return false;
    }
    return true;
}

// An upper bound of the pixels |bytes| of image data can give a page, by
// its compression, so that a tiny file declaring a huge page is refused
// before anything is allocated and no real file ever is.
uint64_t MostPixels(const Page& p, uint64_t bytes)
{
    constexpr uint64_t kUnbounded = UINT64_MAX;
    // Past 1 TiB of data no bound is given.
    if (bytes > (uint64_t(1) << 40))
        return kUnbounded;
    // Bits per pixel, at least 1 so the division below cannot be by zero.
    const uint64_t pixelBits = std::max<uint64_t>(1, uint64_t(std::max(p.bits, 1)) * uint64_t(std::max(p.spp, 1)));
    // The + 1 rounds up: 100 uncompressed bytes at 8 bits and 3 samples give 800 / 24 + 1 = 34
    // pixels.
    auto fromBytes = [&](uint64_t outBytes) { return outBytes * 8 / pixelBits + 1; };
    switch (p.compression) {
    case cNone:
        return fromBytes(bytes);
    case cPackBits: // two bytes repeat one byte up to 128 times
        // Each byte pair may give 128 bytes: 10 bytes allow 5 x 128 = 640.
        return fromBytes((bytes + 1) / 2 * 128);
    case cLzw: {
        // Codes of 9 bits and more; each gives one byte more than the one
        // before it, and none more than the table's 4096.
        const uint64_t codes = bytes * 8 / 9 + 1;
        // Below 8192 codes the growing outputs sum to a triangle number (9 bytes give 9 codes and
        // 45 bytes); beyond that each code is bounded by 4096.
        return fromBytes(codes < 8192 ? codes * (codes + 1) / 2 : codes * 4096);
    }
    case cAdobeDeflate:
    case cDeflate: // at most 1032:1
        return fromBytes(bytes * 1032);
    case cCcittRle:
    case cCcittT4:
    case cCcittT6: // a row costs at least one bit
        // Each row of width pixels costs at least one bit.
        return (bytes * 8 + 1) * uint64_t(std::max<int64_t>(p.width, 1));
    case cJpeg:
    case cOldJpeg: // at least one bit for each 8 x 8 block
        // Each bit may be one 8 x 8 block of 64 pixels.
        return (bytes + 1) * 8 * 64;
    default:
        return kUnbounded;
    }
}

} // namespace

// Counts the pages and, when params is given, reads the page at params->TiffImageIndex; with
// preview or no bitmap only the parameters are filled.
void ReadTiff(TImageBitmap* bitmap, TStream& stream, int32_t& imageCount, bool maskOff, bool relativeOffsets,
              TImageMask& mask, bool preview, ProgressRecord& progress, TImageParams* params)
{
    imageCount = 0;
    Report(progress, 0);
    // With relative offsets, file offsets count from the stream's current position.
    const int64_t base = relativeOffsets ? stream.Position() : 0;
    TiffSource src(stream, base);
    uint64_t first = 0;
    std::string headerError;
    if (!ReadHeader(src, first, headerError)) {
        progress.Fail(headerError);
        return;
    }
    const int32_t wanted = params ? params->TiffImageIndex : -1;
    Directory dir;
    bool found = false;
    std::set<uint64_t> seen;
    uint64_t offset = first;
    int32_t count = 0;
    // Stops at a zero next offset, at the page cap, or when an offset repeats, so a directory loop
    // ends.
    while (offset != 0 && count < kMaxPages && seen.insert(offset).second) {
        Directory d;
        uint64_t next = 0;
        // An unreadable directory ends the chain; pages counted so far stand.
        if (!ReadDirectory(src, offset, d, &next))
            break;
        // Without params wanted is -1 and never matches, so no directory is kept.
        if (count == wanted) {
            dir = std::move(d);
            found = true;
        }
        ++count;
        offset = next;
    }
    imageCount = count;
    // Without params only the page count is wanted.
    if (!params)
        return;
    params->TiffImageCount = count;
    if (!found) {
        progress.Fail(NoPageReason(src, first, wanted, count));
        return;
    }
    // The Reader refers to src, dir, params and progress, all of which outlive it here.
    Reader reader(src, dir, *params, progress);
    Page page;
    if (!ParsePage(src, dir, page, progress))
        return;
    // The EXIF parser reads the first directory and its EXIF sub-directory
    // from the file's own bytes; this directory's tags then take precedence.
    std::string software;
    if (const Entry* e = dir.Find(tgSoftware))
        software = src.Ascii(*e);
    // Only classic TIFF files go to the EXIF parser, with at most kExifReadLimit bytes from the
    // start of the file.
    if (dir.Find(tgExifIfd) && count > 0 && !src.bigTiff) { // the EXIF parser reads classic files
        std::vector<uint8_t> bytes(size_t(std::min(src.Size(), kExifReadLimit)));
        if (src.ReadAt(0, bytes.data(), bytes.size())) {
            TExifBlock exif;
            if (ParseExifTiff(bytes.data(), bytes.size(), exif))
                params->ExifTags = std::move(exif);
            params->ExifRaw = ExifFromTiffFile(bytes.data(), bytes.size());
        }
    }
    // Profile, XMP and IPTC are whole blocks in tags of the page itself.
    for (auto [tag, block] : {std::pair{kTagIccProfile, &params->IccProfile}, std::pair{kTagXmp, &params->XmpPacket},
                              std::pair{kTagIptc, &params->IptcRaw}})
        if (const Entry* e = dir.Find(tag); e && !src.Bytes(*e, *block))
            params->MetadataWarnings.push_back("a metadata block of the TIFF file lies outside it");
    reader.FillParams(page, software);
    // Checked before the preview return, so even a preview of an LZW page fails without a decoder.
    if (page.compression == cLzw && !params->TiffDecoder()) {
        progress.Fail("no TIFF LZW decoder is installed");
        return;
    }
    if (preview || !bitmap)
        return;
    if (!Supported(page, progress))
        return;
    // The declared size is weighed against the most pixels the file's size could hold under this
    // compression.
    if (!progress.AllowData(page.width, page.height, MostPixels(page, uint64_t(std::max<int64_t>(0, src.Size())))))
        return;
    const bool alpha = page.alphaIndex >= 0;
    TImageMask* target = nullptr;
    if (!maskOff && alpha) {
        // The mask is filled with 255 before decoding, so pixels never decoded keep that value.
        mask.Allocate(int32_t(page.width), int32_t(page.height), 255);
        target = &mask;
    }
    reader.Decode(page, *bitmap, target);
    // Orientations 2 to 8 are applied to bitmap and mask; the size parameters are updated, since
    // turning can swap width and height, and the orientation tags are reset.
    if (params->TiffApplyOrientation && page.orientation >= 2 && page.orientation <= 8 && !bitmap->Empty()) {
        ApplyOrientation(*bitmap, mask, page.orientation);
        params->Width = bitmap->Width();
        params->Height = bitmap->Height();
        ResetOrientationTags(*params);
    }
    // 100 % is reported only when the read was not aborted.
    if (!progress.IsAborting())
        Report(progress, 100);
}

// Counts the pages of a file by running ReadTiff as a preview with no bitmap and no parameters; 0
// when the file cannot be opened or the read was aborted.
int32_t GetTiffPageCount(const std::string& fileName)
{
    auto file = TFileStream::Open(fileName, TFileStream::Mode::Read);
    if (!file)
        return 0;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    TImageMask mask;
    int32_t count = 0;
    ReadTiff(nullptr, *file, count, true, true, mask, true, progress, nullptr);
    return aborting ? 0 : count;
}

} // namespace vt
