// The built-in format rows and the adapters that give every codec the same
// call shape.
#include "colour.h"
#include "exif.h"
#include "formats.h"
#include "interleaved.h"
#include "metadata.h"
#include "stream.h"

#include "avif/avifcodec.h"
#include "bmp/bmp.h"
#include "gif/gif.h"
#include "heif/heif.h"
#include "j2k/j2k.h"
#include "jpeg/jpeg.h"
#include "jxl/jxl.h"
#include "metafile/mfrecords.h"
#include "pcx/pcx.h"
#include "png/png.h"
#include "pnm/pnm.h"
#include "tga/tga.h"
#include "tiff/tiff.h"
#include "webp/webp.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vt {

namespace {

// ---- content tests ---------------------------------------------------------

// The first bytes of the stream and its whole size; the position is kept.
struct Head {
    // Up to 8 bytes; got can be smaller for short streams, and Starts checks it.
    uint8_t b[8] = {};
    size_t got = 0;
    int64_t size = 0;
    explicit Head(TStream& s)
    {
        const int64_t start = s.Position();
        size = s.Size();
        got = s.Read(b, sizeof b);
        s.Seek(start);
    }
    bool Starts(const char* text, size_t n) const { return got >= n && std::memcmp(b, text, n) == 0; }
};

// A 12-byte stream header with |tag| in front of the image.
bool HasStreamHeader(const Head& h, const char* tag) { return h.size > 12 && h.Starts(tag, 5); }

bool SniffTiff(TStream& s)
{
    const Head h(s);
    // Beyond the stream header, only the byte-order mark is checked.
    return HasStreamHeader(h, "TIFF\0") || (h.size > 8 && (h.Starts("II", 2) || h.Starts("MM", 2)));
}

bool SniffGif(TStream& s)
{
    const Head h(s);
    return h.size > 13 && h.Starts("GIF", 3);
}

bool SniffJpegHeader(TStream& s) { return HasStreamHeader(Head(s), "JFIF\0"); }

bool SniffJpeg(TStream& s)
{
    // FindJpegStart may move the stream, so the position is restored.
    const int64_t start = s.Position();
    const bool found = FindJpegStart(s) >= 0;
    s.Seek(start);
    return found;
}

bool SniffPcx(TStream& s)
{
    const Head h(s);
    // The last test accepts a first byte of 10 and a second byte of at most 5 in any stream longer
    // than 128 bytes.
    return HasStreamHeader(h, "PCX2\0") || (h.size > 4 && h.Starts("PCX\0", 4)) ||
           (h.size > 128 && h.got >= 2 && h.b[0] == 10 && h.b[1] <= 5);
}

bool SniffBmp(TStream& s)
{
    const Head h(s);
    return h.size > 14 && h.Starts("BM", 2);
}

bool SniffPng(TStream& s) { return s.Size() > 8 && IsPng(s); }

int32_t MetafileKind(TStream& s)
{
    const int64_t start = s.Position();
    uint8_t head[48] = {};
    const size_t got = s.Read(head, sizeof head);
    s.Seek(start);
    // EMF is tested before WMF on the same 48 bytes.
    if (IsEmf(head, got))
        return ftEmf;
    return IsWmf(head, got) ? ftWmf : ftNone;
}
bool SniffWmf(TStream& s) { return MetafileKind(s) == ftWmf; }
bool SniffEmf(TStream& s) { return MetafileKind(s) == ftEmf; }

// ---- readers and writers ---------------------------------------------------

// Turns a JPEG picture upright by its EXIF orientation when the record asks
// for it; the kept EXIF then says orientation 1, so that a save does not
// turn it again in other programs.
void UprightJpeg(TImageBitmap& bitmap, TImageMask& mask, TImageParams& params, bool preview)
{
    // False means nothing was turned, so the EXIF record is left as read.
    if (!UprightByOrientation(bitmap, mask, params, preview))
        return;
    // Only the first APP1 marker with the Exif id is patched. Skipping its 6 bytes puts the data
    // at the byte-order mark, where SetExifOrientation starts.
    static const uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (TJpegMarker& m : params.JpegMarkers)
        if (m.Marker == 0xE1 && m.Data.size() > 6 && std::memcmp(m.Data.data(), kExifId, 6) == 0) {
            SetExifOrientation(m.Data.data() + 6, m.Data.size() - 6, 1);
            break;
        }
    ResetOrientationTags(params);
}

void ReadTiffRow(const TRowReadCall& c)
{
    int32_t count = 0;
    // A preview passes no target bitmap. The number of images found is stored in the parameters.
    ReadTiff(c.preview ? nullptr : &c.bitmap, c.stream, count, false, c.relativeOffsets, c.mask, c.preview, c.progress,
             &c.params);
    c.params.TiffImageCount = count;
}
void ReadGifRow(const TRowReadCall& c)
{
    int32_t count = 0;
    ReadGif(c.stream, c.bitmap, count, false, c.mask, c.preview, c.progress, c.params);
    c.params.GifImageCount = count;
}
void ReadJpegRow(const TRowReadCall& c)
{
    ReadJpeg(c.stream, c.bitmap, c.params, c.preview, c.progress);
    // Runs before UprightJpeg, so turning works on the parameters as adjusted after the read.
    JpegAfterRead(c.params);
    UprightJpeg(c.bitmap, c.mask, c.params, c.preview);
}
void ReadPcxRow(const TRowReadCall& c) { ReadPcx(c.stream, c.bitmap, c.params, c.preview, c.progress, c.size); }
void ReadBmpRow(const TRowReadCall& c) { ReadBmp(c.stream, c.bitmap, c.size, c.preview, c.progress, c.params); }
void ReadIcoRow(const TRowReadCall& c) { ReadIco(c.stream, c.bitmap, c.params, false, c.mask, c.progress, c.preview); }
void ReadCurRow(const TRowReadCall& c) { ReadCur(c.stream, c.bitmap, c.params, false, c.mask, c.progress, c.preview); }
void ReadPngRow(const TRowReadCall& c) { ReadPng(c.stream, c.bitmap, c.params, false, c.mask, c.preview, c.progress); }
void ReadTgaRow(const TRowReadCall& c) { ReadTga(c.stream, c.bitmap, c.params, false, c.mask, c.preview, c.progress); }
void ReadPnmRow(const TRowReadCall& c) { ReadPnm(c.stream, c.bitmap, c.params, c.preview, c.progress); }
void ReadJ2000Row(const TRowReadCall& c) { ReadJ2000(c.stream, c.bitmap, c.params, c.preview, c.progress, &c.mask); }

void ReadWebpRow(const TRowReadCall& c) { ReadWebp(c.stream, c.bitmap, c.params, c.mask, c.preview, c.progress); }
void ReadAvifRow(const TRowReadCall& c) { ReadAvif(c.stream, c.bitmap, c.params, c.mask, c.preview, c.progress); }
void ReadHeifRow(const TRowReadCall& c) { ReadHeif(c.stream, c.bitmap, c.params, c.mask, c.preview, c.progress); }
void ReadJxlRow(const TRowReadCall& c) { ReadJxl(c.stream, c.bitmap, c.params, c.mask, c.preview, c.progress); }

void WriteTiffRow(const TRowWriteCall& c) { WriteTiff(c.stream, c.bitmap, c.progress, c.params, c.mask); }
void WriteGifRow(const TRowWriteCall& c) { WriteGif(c.stream, c.bitmap, c.params, c.progress, c.mask); }
void WriteJpegRow(const TRowWriteCall& c)
{
    // Grey and CMYK files cannot use the RGB profile of the picture: they are
    // made from its sRGB pixels and carry none; the record keeps it.
    constexpr uint8_t kJpegRgb = 0, kJpegYCbCr = 2;
    const bool rgbOut = c.params.JpegColorSpace == kJpegRgb || c.params.JpegColorSpace == kJpegYCbCr;
    TImageBitmap inSrgb;
    TImageBitmap* bitmap = &c.bitmap;
    std::vector<uint8_t> profile;
    // If conversion fails, the original pixels are written. The profile is still moved out, so the
    // writer sees none either way.
    if (!rgbOut && !c.params.IccProfile.empty()) {
        inSrgb = c.bitmap;
        if (ConvertBitmapToSrgb(inSrgb, c.params.IccProfile))
            bitmap = &inSrgb;
        profile.swap(c.params.IccProfile);
    }
    JpegBeforeWrite(c.params);
    WriteJpeg(c.stream, *bitmap, c.params, c.progress);
    // Puts the picture's profile back into the record after writing. When it was moved out,
    // IccProfile was left empty at that point.
    if (!profile.empty())
        c.params.IccProfile.swap(profile);
}
void WritePcxRow(const TRowWriteCall& c) { WritePcx(c.stream, c.bitmap, c.params, c.progress); }
void WriteBmpRow(const TRowWriteCall& c) { WriteBmp(c.stream, c.bitmap, c.params, c.progress); }
void WritePngRow(const TRowWriteCall& c) { WritePng(c.stream, c.bitmap, c.params, c.mask, c.progress); }
void WriteTgaRow(const TRowWriteCall& c) { WriteTga(c.stream, c.bitmap, c.params, c.mask, c.progress); }
// The extension counts only after the last dot, and only when no path separator follows it.
// "X.PGM" gives Gray, while "a.b/pic" has none and gives Auto.
void WritePnmRow(const TRowWriteCall& c)
{
    std::string ext;
    const size_t dot = c.fileName.find_last_of('.');
    const size_t slash = c.fileName.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        for (char ch : c.fileName.substr(dot + 1))
            ext += char(std::tolower(static_cast<unsigned char>(ch)));
    WritePnm(c.stream, c.bitmap, c.params, c.progress,
             ext == "pgm"   ? TPnmTarget::Gray
             : ext == "pbm" ? TPnmTarget::Bilevel
                            : TPnmTarget::Auto);
}
void WriteJp2Row(const TRowWriteCall& c)
{
    if (c.params.IccProfile.empty()) {
        WriteJ2000(c.stream, c.bitmap, c.params, ftJp2, c.progress);
        return;
    }
    // The JPEG 2000 library writes no profile of its own: the file is made
    // in memory and its colour specification replaced by the profile.
    TMemoryStream memory;
    WriteJ2000(memory, c.bitmap, c.params, ftJp2, c.progress);
    // An aborted write leaves the target stream untouched.
    if (c.progress.IsAborting())
        return;
    std::vector<uint8_t>& file = memory.Bytes();
    EmbedJp2Profile(file, c.params.IccProfile);
    // A short write of the finished file is reported through the progress record.
    if (!c.stream.WriteAll(file.data(), file.size()))
        c.progress.Fail("write error");
}
void WriteJ2kRow(const TRowWriteCall& c) { WriteJ2000(c.stream, c.bitmap, c.params, ftJ2k, c.progress); }
void WriteWebpRow(const TRowWriteCall& c) { WriteWebp(c.stream, c.bitmap, c.params, c.mask, c.progress); }
void WriteAvifRow(const TRowWriteCall& c) { WriteAvif(c.stream, c.bitmap, c.params, c.mask, c.progress); }
void WriteHeifRow(const TRowWriteCall& c) { WriteHeif(c.stream, c.bitmap, c.params, c.mask, c.progress); }
void WriteJxlRow(const TRowWriteCall& c) { WriteJxl(c.stream, c.bitmap, c.params, c.mask, c.progress); }

// Detection order: stream headers and fixed signatures first, then the
// tests that look at structure, then the loose ones (a JPEG start anywhere
// in the first bytes, the JPEG 2000 boxes).
constexpr FormatRow kFormatRows[] = {
    // id, full name, extensions, more, dialog, order, sniff, read, write, rendered, mask, stream tag
    {ftTiff, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F", nullptr, "TIF;TIFF", 70, SniffTiff, ReadTiffRow, WriteTiffRow,
     false, true, "TIFF"},
    {ftGif, "CompuServe Bitmap", "GIF", nullptr, nullptr, 20, SniffGif, ReadGifRow, WriteGifRow, false, true, nullptr},
    {ftJpeg, "JPEG Bitmap", "JPG;JPEG;JPE", "JFIF", "JPG;JPEG;JPE", 140, SniffJpeg, ReadJpegRow, WriteJpegRow, false, false,
     "JFIF"},
    {ftPcx, "PaintBrush", "PCX", nullptr, nullptr, 30, SniffPcx, ReadPcxRow, WritePcxRow, false, false, "PCX2"},
    {ftBmp, "Windows Bitmap", "BMP;DIB;RLE", nullptr, nullptr, 50, SniffBmp, ReadBmpRow, WriteBmpRow, false, false,
     nullptr},
    {ftIco, "Windows Icon", "ICO", nullptr, nullptr, 100, IsIco, ReadIcoRow, nullptr, false, true, nullptr},
    {ftCur, "Windows Cursor", "CUR", nullptr, nullptr, 110, IsCur, ReadCurRow, nullptr, false, true, nullptr},
    {ftPng, "Portable Network Graphics", "PNG", nullptr, nullptr, 90, SniffPng, ReadPngRow, WritePngRow, false, true,
     nullptr},
    {ftWmf, "Windows Metafile", "WMF", nullptr, nullptr, 96, SniffWmf, nullptr, nullptr, true, false, nullptr},
    {ftEmf, "Enhanced Windows Metafile", "EMF", nullptr, nullptr, 95, SniffEmf, nullptr, nullptr, true, false, nullptr},
    // Targa files also go by ".win"; the table keeps its own list.
    {ftTga, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", "WIN", nullptr, 120, IsTga, ReadTgaRow, WriteTgaRow, false,
     true, nullptr},
    // ".pnm" is the common name of all three variants.
    {ftPnm, "Portable Pixmap, GreyMap, BitMap", "PXM;PPM;PGM;PBM", "PNM", nullptr, 130, IsPnm, ReadPnmRow,
     WritePnmRow, false, false, nullptr},
    {ftJp2, "JPEG2000", "JP2", nullptr, nullptr, 150, IsJp2, ReadJ2000Row, WriteJp2Row, false, true, nullptr},
    {ftJ2k, "JPEG2000 Code Stream", "J2K;JPC;J2C", nullptr, nullptr, 160, IsJ2k, ReadJ2000Row, WriteJ2kRow, false,
     true, nullptr},
    // The newer formats: fixed signatures ("RIFF....WEBP", an "ftyp" box
    // naming the brand, the JPEG XL code stream or container signature).
    {ftWebp, "WebP Image", "WEBP", nullptr, nullptr, 25, IsWebp, ReadWebpRow, WriteWebpRow, false, true, nullptr},
    {ftAvif, "AV1 Image File", "AVIF", nullptr, nullptr, 60, IsAvif, ReadAvifRow, WriteAvifRow, false, true, nullptr},
    {ftHeif, "High Efficiency Image File", "HEIC;HEIF", "HIF", nullptr, 62, IsHeif, ReadHeifRow, WriteHeifRow, false,
     true, nullptr},
    {ftJxl, "JPEG XL", "JXL", nullptr, nullptr, 64, IsJxl, ReadJxlRow, WriteJxlRow, false, true, nullptr},
};

// Tests run before the rows' own: a JPEG behind its stream header, and a
// headerless bitmap after the icon and cursor tests.
struct ExtraSniff {
    // Step position among the rows' sniffOrder values; lower runs first.
    int order;
    TTestFunction sniff;
    int32_t id;
};
// 10 runs before every row, whose lowest order is 20. 115 falls between Cursor (110) and Targa
// (120).
constexpr ExtraSniff kExtraSniffs[] = {
    {10, SniffJpegHeader, ftJpeg},
    {115, IsDib, ftBmp},
};

// Lower-cases and drops empty items: "TIF;;TIFF" gives "tif" and "tiff", and null gives an empty
// list.
std::vector<std::string> Split(const char* list)
{
    std::vector<std::string> out;
    if (!list)
        return out;
    std::string item;
    for (const char* p = list;; ++p) {
        if (*p == ';' || *p == 0) {
            if (!item.empty())
                out.push_back(item);
            item.clear();
            if (*p == 0)
                break;
        } else {
            item += char(std::tolower(static_cast<unsigned char>(*p)));
        }
    }
    return out;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::span<const FormatRow> FormatRows() { return kFormatRows; }

// Linear search that returns the first row with the id, or null.
const FormatRow* FindFormatRow(int32_t id)
{
    for (const FormatRow& row : kFormatRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// The main list first, then the extra names such as "win" or "pnm".
std::vector<std::string> RowExtensions(const FormatRow& row)
{
    std::vector<std::string> all = Split(row.extensions);
    for (std::string& e : Split(row.moreExtensions))
        all.push_back(std::move(e));
    return all;
}

// The leading dot is dropped and the case folded, and the first row in table order wins. ".JPE"
// finds the JPEG row, and "WIN" finds Targa through its extra list.
const FormatRow* FormatRowForExtension(const std::string& ext)
{
    std::string e = ext;
    if (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    for (char& c : e)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (e.empty())
        return nullptr;
    for (const FormatRow& row : kFormatRows)
        for (const std::string& candidate : RowExtensions(row))
            if (candidate == e)
                return &row;
    return nullptr;
}

int32_t DetectBuiltInFormat(TStream& stream)
{
    struct Step {
        int order;
        TTestFunction sniff;
        int32_t id;
    };
    // Built once on first use: rows without a sniff are skipped, and the rest are merged with the
    // extra tests by order. The stable sort keeps table order for equal orders. The result runs
    // JFIF header 10, GIF 20, WebP 25, PCX 30 and so on up to J2K 160.
    static const std::vector<Step> steps = [] {
        std::vector<Step> v;
        for (const FormatRow& row : kFormatRows)
            if (row.sniff)
                v.push_back({row.sniffOrder, row.sniff, row.id});
        for (const ExtraSniff& x : kExtraSniffs)
            v.push_back({x.order, x.sniff, x.id});
        std::stable_sort(v.begin(), v.end(), [](const Step& a, const Step& b) { return a.order < b.order; });
        return v;
    }();
    const int64_t start = stream.Position();
    for (const Step& step : steps) {
        // Seeking before and after each test keeps one test's leftover position from reaching the
        // next test or the caller.
        stream.Seek(start);
        const bool match = step.sniff(stream);
        stream.Seek(start);
        if (match)
            return step.id;
    }
    return ftNone;
}

std::vector<std::string> DialogExtensions(const FormatRow& row)
{
    // The dialog list when the row gives one, otherwise all its extensions.
    return row.dialogExtensions ? Split(row.dialogExtensions) : RowExtensions(row);
}

std::string OpenDialogFilter()
{
    std::string all, entries;
    for (const FormatRow& row : kFormatRows) {
        if (!row.read && !row.rendered)
            continue;
        const std::vector<std::string> exts = DialogExtensions(row);
        std::string label, patterns;
        for (const std::string& e : exts) {
            label += (label.empty() ? "" : ";") + Upper(e);
            patterns += (patterns.empty() ? "*." : " *.") + e;
        }
        all += (all.empty() ? "" : " ") + patterns;
        entries += std::string(row.fullName) + " (" + label + ") (" + patterns + ");;";
    }
    return "All graphics (" + all + ");;" + entries + "All files (*)";
}

} // namespace vt
