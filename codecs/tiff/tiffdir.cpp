/*
 * Reads the structure of a TIFF from a stream: the header, the entries of each directory, the
 * values of each entry, and from these the Page that drives decoding. TiffSource addresses the
 * file relative to a base offset. ReadHeader sets its byte order and its classic or BigTIFF
 * layout, and only then do Bytes, Numbers and Ascii find values correctly, either inside the entry
 * or at the offset it holds. ReadDirectory fills a Directory, and ParsePage looks up tags there
 * through TagNumber and TagText, keeps defaults for absent tags, and derives the colour sample
 * count and alpha position. NoPageReason puts into words why a requested page cannot be reached.
 */
#include "tiffdir.h"

#include "imageio/bytes.h"
#include "imageio/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace vt::tiff {

namespace {

// BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG,
// SRATIONAL, FLOAT, DOUBLE, IFD; then (BigTIFF) 14 and 15 unused, LONG8,
// SLONG8, IFD8.
constexpr int kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};

} // namespace

// Types outside the table, and the unused codes 0, 14 and 15, have size 0, which Bytes refuses.
int TypeSize(uint16_t type)
{
    return type < std::size(kTypeSize) ? kTypeSize[type] : 0;
}

// A TMemoryStream is detected so that View can return pointers into its data. size_ is what lies
// after base and is never negative.
TiffSource::TiffSource(TStream& stream, int64_t base)
    : s_(stream), mem_(dynamic_cast<const TMemoryStream*>(&stream)), base_(base),
      size_(std::max<int64_t>(0, stream.Size() - base))
{
}

const uint8_t* TiffSource::View(int64_t offset, size_t count) const
{
    // Writing the test as count > size_ - offset keeps offset + count from overflowing. Offsets
    // are relative to base_, which is added only when indexing memory.
    if (!mem_ || offset < 0 || offset > size_ || int64_t(count) > size_ - offset)
        return nullptr;
    return mem_->data() + base_ + offset;
}

bool TiffSource::ReadAt(int64_t offset, void* buffer, size_t count)
{
    if (offset < 0 || offset > size_ || int64_t(count) > size_ - offset)
        return false;
    // Same bounds as View; a failed seek or a short read gives false.
    return s_.Seek(base_ + offset) && s_.ReadExact(buffer, count);
}

bool TiffSource::Bytes(const Entry& e, std::vector<uint8_t>& out, size_t maxCount)
{
    out.clear();
    const int size = TypeSize(e.type);
    if (size == 0)
        return false;
    // maxCount caps how many values are read. The inline test below uses the entry's full count,
    // so a large count still reads from its offset.
    const uint64_t count = std::min<uint64_t>(e.count, maxCount);
    const uint64_t bytes = count * uint64_t(size);
    // A value block bigger than the whole file is refused before anything is allocated.
    if (bytes > uint64_t(size_))
        return false;
    out.resize(size_t(bytes));
    if (bytes == 0)
        return true;
    const uint64_t inlineBytes = bigTiff ? 8 : 4;
    // Values sit inside the entry when all of them fit in the 4 or 8 value bytes. In a classic
    // file, two SHORTs (4 bytes) are inline, while three are at an offset.
    if (e.count <= inlineBytes / uint64_t(size)) {
        std::memcpy(out.data(), e.value, size_t(bytes));
        return true;
    }
    // Otherwise the value field holds an offset, in the file's byte order and width.
    const uint64_t at = bigTiff ? LoadU64(e.value, big) : LoadU32(e.value, big);
    return at <= uint64_t(size_) && ReadAt(int64_t(at), out.data(), out.size());
}

bool TiffSource::Numbers(const Entry& e, std::vector<double>& out, size_t maxCount)
{
    out.clear();
    std::vector<uint8_t> raw;
    if (!Bytes(e, raw, maxCount))
        return false;
    // n is the number of values actually fetched, which is at most maxCount.
    const size_t n = raw.size() / size_t(TypeSize(e.type));
    out.reserve(n);
    TByteReader r(raw.data(), raw.size());
    for (size_t i = 0; i < n; ++i) {
        double v = 0;
        switch (e.type) {
        // Codes follow kTypeSize's order. Signed types reinterpret the same bits, and LONG8, IFD8
        // and SLONG8 may lose precision as doubles.
        case 1: case 2: case 7: v = r.U8(); break;
        case 6: v = int8_t(r.U8()); break;
        case 3: v = r.U16(big); break;
        case 8: v = int16_t(r.U16(big)); break;
        case 4: case 13: v = r.U32(big); break;
        case 16: case 18: v = double(r.U64(big)); break;
        case 17: v = double(int64_t(r.U64(big))); break;
        case 9: v = int32_t(r.U32(big)); break;
        case 5: {
            const uint32_t num = r.U32(big), den = r.U32(big);
            // A zero denominator gives 0 rather than an infinite or undefined value.
            v = den ? double(num) / den : 0;
            break;
        }
        case 10: {
            const int32_t num = int32_t(r.U32(big)), den = int32_t(r.U32(big));
            v = den ? double(num) / den : 0;
            break;
        }
        case 11: { const uint32_t u = r.U32(big); float f; std::memcpy(&f, &u, 4); v = f; break; }
        case 12: { const uint64_t u = r.U64(big); std::memcpy(&v, &u, 8); break; }
        default: break;
        }
        out.push_back(v);
    }
    // The result is the reader's status after every value has been taken.
    return r.ok();
}

std::string TiffSource::Ascii(const Entry& e)
{
    std::vector<uint8_t> raw;
    // Text is capped at 65536 bytes and ends at its first NUL; a value with no NUL is kept whole.
    if (!Bytes(e, raw, 65536))
        return {};
    std::string s(raw.begin(), raw.end());
    if (const size_t z = s.find('\0'); z != std::string::npos)
        s.resize(z);
    return s;
}

bool ReadHeader(TiffSource& src, uint64_t& first, std::string& error)
{
    uint8_t h[16];
    // II marks little-endian and MM big-endian. Any other mark, or a file shorter than 8 bytes, is
    // not TIFF.
    if (!src.ReadAt(0, h, 8) || !((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) {
        error = "not a TIFF file";
        return false;
    }
    src.big = h[0] == 'M';
    // Version 43 marks BigTIFF, which has 64-bit offsets and counts.
    src.bigTiff = LoadU16(h + 2, src.big) == 43;
    if (!src.bigTiff) {
        // Other version numbers than 42 are read as the classic layout.
        first = LoadU32(h + 4, src.big);
        return true;
    }
    // A BigTIFF header is 16 bytes. Bytes 4-5 give the offset size, which must be 8, bytes 6-7
    // must be 0, and bytes 8-15 hold the first directory offset.
    if (!src.ReadAt(8, h + 8, 8)) {
        error = "the BigTIFF file is cut short in its header";
        return false;
    }
    const uint16_t offsetSize = LoadU16(h + 4, src.big);
    if (offsetSize != 8 || LoadU16(h + 6, src.big) != 0) {
        error = "the BigTIFF file declares offsets of " + std::to_string(offsetSize) + " bytes, not 8";
        return false;
    }
    first = LoadU64(h + 8, src.big);
    return true;
}

bool ReadDirectory(TiffSource& src, uint64_t offset, Directory& dir, uint64_t* next)
{
    // Classic: 2-byte count, 12-byte entries, 4-byte next offset; BigTIFF:
    // 8-byte count, 20-byte entries, 8-byte next offset.
    const size_t countSize = src.bigTiff ? 8 : 2, entrySize = src.bigTiff ? 20 : 12, valueSize = src.bigTiff ? 8 : 4;
    uint8_t b[8];
    // The entry count is read first, because it sizes the rest.
    if (offset > uint64_t(src.Size()) || !src.ReadAt(int64_t(offset), b, countSize))
        return false;
    const uint64_t n = src.bigTiff ? LoadU64(b, src.big) : LoadU16(b, src.big);
    // A count whose entries could not fit in the file is refused before allocating. For example, a
    // classic count of 65535 needs 786420 bytes.
    if (n > uint64_t(src.Size()) / entrySize)
        return false;
    std::vector<uint8_t> raw(size_t(n) * entrySize);
    const int64_t entriesAt = int64_t(offset + countSize);
    if (!src.ReadAt(entriesAt, raw.data(), raw.size()))
        return false;
    TByteReader r(raw.data(), raw.size());
    dir.entries.resize(size_t(n));
    for (Entry& e : dir.entries) {
        e.tag = r.U16(src.big);
        e.type = r.U16(src.big);
        e.count = src.bigTiff ? r.U64(src.big) : r.U32(src.big);
        // Classic entries copy 4 value bytes and BigTIFF entries copy 8.
        if (const uint8_t* v = r.Bytes(valueSize))
            std::memcpy(e.value, v, valueSize);
    }
    // The next offset is optional: a file that ends right after the entries gives 0, as for a last
    // directory, and the directory still counts as read.
    if (next) {
        const int64_t nextAt = entriesAt + int64_t(raw.size());
        *next = 0;
        if (src.ReadAt(nextAt, b, valueSize))
            *next = src.bigTiff ? LoadU64(b, src.big) : LoadU32(b, src.big);
    }
    return r.ok();
}

std::string NoPageReason(TiffSource& src, uint64_t first, int32_t wanted, int32_t count)
{
    // When pages were found, the reason is just the page count. wanted is 0-based, so asking for
    // index 3 of 2 pages reports "not a page 4".
    if (count > 0)
        return "the TIFF file has " + std::to_string(count) + (count == 1 ? " page" : " pages") + ", not a page " +
               std::to_string(wanted + 1);
    const std::string kind = src.bigTiff ? "the BigTIFF file" : "the TIFF file";
    uint8_t h[4];
    // With no pages, a classic header whose version is not 42 is named first, because ReadHeader
    // accepted it as classic.
    if (!src.bigTiff && src.ReadAt(0, h, 4)) {
        const uint16_t version = LoadU16(h + 2, src.big);
        if (version != 42)
            return "the TIFF file has an unknown version number " + std::to_string(version);
    }
    // Otherwise the first offset is blamed. A zero offset, one past the end, or one with fewer
    // than 2 bytes left lies outside the file; any other offset means the directory runs past the
    // end.
    if (first == 0 || first > uint64_t(src.Size()) || uint64_t(src.Size()) - first < 2)
        return kind + " is damaged: its first directory (offset " + std::to_string(first) + ") lies outside the " +
               std::to_string(src.Size()) + "-byte file";
    return kind + " is damaged: its first directory (offset " + std::to_string(first) +
           ") runs past the end of the file";
}

namespace {

// Reads each table that the offsets in |tag| point at: |fixed| bytes, or
// (Huffman tables, |fixed| 0) 16 counts and as many values as they add up to.
std::vector<std::vector<uint8_t>> ReadTablesAt(TiffSource& src, const Directory& dir, uint16_t tag, size_t fixed)
{
    // At most 4 offsets are taken. Any bad offset or short read discards every table gathered so
    // far.
    std::vector<std::vector<uint8_t>> tables;
    std::vector<double> offsets;
    const Entry* e = dir.Find(tag);
    if (!e || !src.Numbers(*e, offsets, 4))
        return tables;
    for (double offset : offsets) {
        // The negated test also rejects NaN offsets.
        if (!(offset >= 0 && offset < double(src.Size())))
            return {};
        std::vector<uint8_t> t(fixed ? fixed : 16);
        if (!src.ReadAt(int64_t(offset), t.data(), t.size()))
            return {};
        if (!fixed) {
            // A Huffman table lists at most 256 values in all. Counts that add up to 12 give a
            // 28-byte table.
            size_t values = 0;
            for (uint8_t n : t)
                values += n;
            if (values > 256)
                return {};
            t.resize(16 + values);
            if (!src.ReadAt(int64_t(offset) + 16, t.data() + 16, values))
                return {};
        }
        tables.push_back(std::move(t));
    }
    return tables;
}

} // namespace

void ReadOldJpegTables(TiffSource& src, const Directory& dir, TOldJpegTables& tables)
{
    // Quantization tables are fixed at 64 bytes each, while the DC and AC Huffman tables vary in
    // length.
    tables.quantization = ReadTablesAt(src, dir, tgJpegQTables, 64);
    tables.dc = ReadTablesAt(src, dir, tgJpegDcTables, 0);
    tables.ac = ReadTablesAt(src, dir, tgJpegAcTables, 0);
    // The restart interval is 0 when the tag is absent.
    tables.restartInterval = SaturateCast<int>(TagNumber(src, dir, tgJpegRestartInterval, 0));
}

double TagNumber(TiffSource& src, const Directory& dir, uint16_t tag, double fallback, size_t index)
{
    const Entry* e = dir.Find(tag);
    std::vector<double> v;
    // Only index+1 values are read, so asking for the second value reads two.
    if (!e || !src.Numbers(*e, v, index + 1) || v.size() <= index)
        return fallback;
    return v[index];
}

std::string TagText(TiffSource& src, const Directory& dir, uint16_t tag)
{
    const Entry* e = dir.Find(tag);
    return e ? src.Ascii(*e) : std::string();
}

bool ParsePage(TiffSource& src, const Directory& dir, Page& p, ProgressRecord& progress)
{
    auto Number = [&](uint16_t tag, double fallback, size_t index = 0) {
        return TagNumber(src, dir, tag, fallback, index);
    };
    p.width = SaturateCast<int64_t>(Number(tgImageWidth, 0));
    p.height = SaturateCast<int64_t>(Number(tgImageLength, 0));
    // Every BitsPerSample value must agree, and mixed sizes fail the page. When the tag is absent
    // or unreadable, bits keeps the value p already holds.
    if (const Entry* e = dir.Find(tgBitsPerSample)) {
        std::vector<double> v;
        src.Numbers(*e, v, 64);
        if (!v.empty()) {
            p.bits = SaturateCast<int>(v[0]);
            for (double b : v)
                if (SaturateCast<int>(b) != p.bits) {
                    progress.Fail("the samples of the TIFF page differ in size");
                    return false;
                }
        }
    }
    // Absent tags take the defaults given here, such as no compression, RGB, fill order 1 and one
    // sample per pixel.
    p.compression = SaturateCast<uint32_t>(Number(tgCompression, cNone));
    p.photometric = SaturateCast<int>(Number(tgPhotometric, pRgb));
    p.fillOrder = SaturateCast<int>(Number(tgFillOrder, 1));
    p.orientation = SaturateCast<int>(Number(tgOrientation, 1));
    p.spp = SaturateCast<int>(Number(tgSamplesPerPixel, 1));
    const double rps = Number(tgRowsPerStrip, -1);
    // A RowsPerStrip that is absent, non-positive, the 32-bit all-ones value, or larger than the
    // height means one strip for the whole page. For example, height 100 with rps 4294967295 gives
    // 100.
    p.rowsPerStrip = (rps <= 0 || rps >= 4294967295.0 || rps > double(p.height)) ? p.height : int64_t(rps);
    p.planar = SaturateCast<int>(Number(tgPlanarConfig, 1));
    p.predictor = SaturateCast<int>(Number(tgPredictor, 1));
    p.t4 = SaturateCast<uint32_t>(Number(tgT4Options, 0));
    // Only the first ExtraSamples value is kept.
    p.extra = SaturateCast<int>(Number(tgExtraSamples, 0));
    p.sampleFormat = SaturateCast<int>(Number(tgSampleFormat, 1));
    // A tile size of -1 marks the page as untiled.
    p.tileWidth = SaturateCast<int64_t>(Number(tgTileWidth, -1));
    p.tileLength = SaturateCast<int64_t>(Number(tgTileLength, -1));
    p.hasJpegProc = dir.Find(tgJpegProc) != nullptr;
    p.jpegProc = SaturateCast<int>(Number(tgJpegProc, 1));
    ReadOldJpegTables(src, dir, p.oldJpeg);
    p.jifOffset = SaturateCast<int64_t>(Number(tgJpegIfOffset, 0));
    p.jifLength = SaturateCast<int64_t>(Number(tgJpegIfLength, 0));
    // When YCbCrSubsampling is absent, both factors default to 2.
    p.subH = SaturateCast<int>(Number(tgYCbCrSubsampling, 2, 0));
    p.subV = SaturateCast<int>(Number(tgYCbCrSubsampling, 2, 1));
    if (const Entry* e = dir.Find(tgYCbCrCoefficients)) {
        std::vector<double> v;
        // Coefficients that cannot describe a luma are ignored.
        if (src.Numbers(*e, v, 3) && v.size() == 3 && v[0] > 0 && v[1] >= 0.01 && v[2] > 0 && v[0] < 1 &&
            v[1] <= 1 && v[2] < 1) {
            p.lumaRed = v[0];
            p.lumaGreen = v[1];
            p.lumaBlue = v[2];
        }
    }
    p.whitePointX = Number(tgWhitePoint, 0, 0);
    p.whitePointY = Number(tgWhitePoint, 0, 1);
    // New-style JPEG codes YCbCr in the full range whatever the tag says
    // (JPEG readers ignore it there).
    if (const Entry* e = dir.Find(tgReferenceBlackWhite); e && p.photometric == pYCbCr && p.compression != cJpeg) {
        std::vector<double> v;
        // Ranges of at least one step, within what samples can hold.
        if (src.Numbers(*e, v, 6) && v.size() == 6 &&
            std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x) && std::abs(x) < 1e6; }) &&
            std::abs(v[1] - v[0]) >= 1 && std::abs(v[3] - v[2]) >= 1 && std::abs(v[5] - v[4]) >= 1)
            std::copy(v.begin(), v.end(), p.referenceBlackWhite);
    }
    // A 1-bit, single-sample page that is uncompressed or CCITT-coded and still reads as RGB is
    // treated as WhiteIsZero.
    if (p.bits == 1 && p.spp == 1 && p.compression >= cNone && p.compression <= cCcittT6 && p.photometric == pRgb)
        p.photometric = pWhiteIsZero;
    // A page is tiled when either tile size is positive. Tile tags missing on such a page fall
    // back to the strip tags.
    const bool tiled = p.tileWidth > 0 || p.tileLength > 0;
    const Entry* offs = dir.Find(tiled ? tgTileOffsets : tgStripOffsets);
    if (!offs && tiled)
        offs = dir.Find(tgStripOffsets);
    const Entry* counts = dir.Find(tiled ? tgTileByteCounts : tgStripByteCounts);
    if (!counts && tiled)
        counts = dir.Find(tgStripByteCounts);
    // A chunk table can list at most one chunk per byte of the file.
    const size_t maxChunks = size_t(std::min<int64_t>(src.Size(), int64_t(1) << 26));
    if (offs)
        src.Numbers(*offs, p.offsets, maxChunks);
    if (counts)
        src.Numbers(*counts, p.counts, maxChunks);
    // The colour map holds 2^bits red values, then green, then blue, each 16-bit. With 4 bits, n
    // is 16 and at least 48 values are needed. Only the first 256 entries are kept, each scaled to
    // 8 bits.
    if (const Entry* e = dir.Find(tgColorMap); e && p.bits >= 1 && p.bits <= 16) {
        const size_t n = size_t(1) << p.bits;
        std::vector<double> v;
        if (src.Numbers(*e, v, 3 * n) && v.size() >= 3 * n) {
            const size_t entries = std::min<size_t>(n, 256);
            p.palette.resize(entries);
            auto level = [](double x) { return ScaleTo8(uint64_t(std::clamp(SaturateCast<int>(x), 0, 65535)), 65535); };
            for (size_t i = 0; i < entries; ++i)
                p.palette[i] = MakeRGB(level(v[i]), level(v[n + i]), level(v[2 * n + i]));
        }
    }
    if (const Entry* e = dir.Find(tgJpegTables))
        src.Bytes(*e, p.jpegTables, 1 << 20);
    // molli is set only when the Software text starts with that exact prefix.
    p.molli = TagText(src, dir, tgSoftware).rfind("Look@Molli v1.1", 0) == 0;
    // CIE L*a*b*, YCbCr and RGB have three colour samples and CMYK has four; anything else counts
    // as one.
    switch (p.photometric) {
    case pRgb: case pYCbCr: case pCieLab: p.colorSamples = 3; break;
    case pCmyk: p.colorSamples = 4; break;
    default: p.colorSamples = 1; break;
    }
    // The first extra sample becomes alpha in two cases. Either ExtraSamples says associated (1)
    // or unassociated (2), or the tag is absent and the page is gray plus one sample or RGB plus
    // one. Alpha is premultiplied only for the value 1.
    if (p.spp > p.colorSamples) {
        if (p.extra == 1 || p.extra == 2 || (!dir.Find(tgExtraSamples) && (p.spp == 2 || (p.spp == 4 && p.photometric == pRgb)))) {
            p.alphaIndex = p.colorSamples;
            p.premultiplied = p.extra == 1;
        }
    }
    return true;
}

} // namespace vt::tiff
