/*
 * Parses TIFF-structured EXIF blocks and Photoshop IPTC resources, writes IPTC back, and patches
 * the orientation field of an EXIF block in place. TiffBlock wraps the bytes with bounds-checked
 * readers whose byte order Header sets, so Header must run before any other read. Reader decodes
 * the 12-byte directory entries into Entry records and reads numbers or text from them.
 * WalkDirectory hands each entry to Store, which copies the known tags into a TExifBlock.
 * ParseExifTiff walks the first directory, then the EXIF sub-directory into the same block, then
 * the second directory, whose JPEG thumbnail it decodes through ReadJpeg.
 */
#include "exif.h"
#include "numeric.h"

#include "jpeg/jpeg.h"
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vt {

namespace {

// TIFF field types and their sizes in bytes (0 for unknown types).
constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6,
                   kUndefined = 7, kSShort = 8, kSLong = 9, kSRational = 10;
// A zero size makes Reader::At leave the entry invalid, so unknown types are read as 0 or as empty
// text.
int TypeSize(uint16_t type)
{
    switch (type) {
    case kByte: case kAscii: case kSByte: case kUndefined: return 1;
    case kShort: case kSShort: return 2;
    case kLong: case kSLong: return 4;
    case kRational: case kSRational: return 8;
    default: return 0;
    }
}

// Pointer tags that WalkDirectory records for the walk itself instead of handing them to Store.
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagJpegThumbOffset = 513;
constexpr uint16_t kTagJpegThumbLength = 514;
// Directories hold at most this many entries; more is a broken block.
constexpr uint16_t kMaxEntries = 1000;

// Bounds-checked view of a TIFF block in a buffer it does not own; the buffer must outlive it.
class TiffBlock {
public:
    TiffBlock(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Accepts "II" (little-endian) or "MM" (big-endian) followed by 42 in that order. For example,
    // the bytes 49 49 2A 00 08 00 00 00 give little-endian, 42 and a first directory at offset 8.
    bool Header(uint32_t& firstIfd)
    {
        if (size_ < 8)
            return false;
        if (data_[0] == 'I' && data_[1] == 'I')
            big_ = false;
        else if (data_[0] == 'M' && data_[1] == 'M')
            big_ = true;
        else
            return false;
        // U16 already reads in the byte order chosen just above, so the order of these steps
        // matters.
        if (U16(2) != 42)
            return false;
        firstIfd = U32(4);
        return true;
    }

    // Written as a subtraction so that offset + count cannot overflow. With size 100, offset 98
    // and count 4, only 2 bytes remain, so the result is false.
    bool Has(size_t offset, size_t count) const { return offset <= size_ && size_ - offset >= count; }
    uint16_t U16(size_t o) const
    {
        // Reads past the end give 0, which callers treat as an absent value or a zero count.
        if (!Has(o, 2)) return 0;
        return big_ ? uint16_t(data_[o] << 8 | data_[o + 1]) : uint16_t(data_[o + 1] << 8 | data_[o]);
    }
    uint32_t U32(size_t o) const
    {
        if (!Has(o, 4)) return 0;
        const uint8_t* p = data_ + o;
        return big_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    const uint8_t* data() const { return data_; }

private:
    const uint8_t* data_;
    size_t size_;
    // Little-endian until Header has read the byte-order mark.
    bool big_ = false;
};

// An entry with an unknown type or an oversized count keeps valueOffset 0 and valid false.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    size_t valueOffset = 0; // where the values are (inline or pointed to)
    bool valid = false;     // values lie inside the block
};

struct Reader {
    const TiffBlock& t;

    // An entry is tag (2 bytes), type (2), count (4), then 4 bytes holding either the values or
    // their offset. A SHORT with count 2 (4 bytes) sits inline at entryOffset + 8, while a
    // RATIONAL with count 1 (8 bytes) is found at the offset stored there.
    Entry At(size_t entryOffset) const
    {
        Entry e;
        e.tag = t.U16(entryOffset);
        e.type = t.U16(entryOffset + 2);
        e.count = t.U32(entryOffset + 4);
        const int ts = TypeSize(e.type);
        // Keeps count times size within 31 bits. A LONG with count 0x20000000 exceeds 0x7FFFFFFF /
        // 4 and is left invalid.
        if (ts == 0 || e.count > 0x7FFFFFFF / uint32_t(ts))
            return e;
        const size_t bytes = size_t(e.count) * size_t(ts);
        e.valueOffset = bytes <= 4 ? entryOffset + 8 : t.U32(entryOffset + 8);
        e.valid = t.Has(e.valueOffset, bytes);
        return e;
    }

    // Returns the i-th value as a double. An invalid entry or an index at or past count gives 0,
    // and so does a rational with a zero denominator.
    double Number(const Entry& e, uint32_t i) const
    {
        if (!e.valid || i >= e.count)
            return 0;
        const size_t o = e.valueOffset + size_t(i) * size_t(TypeSize(e.type));
        switch (e.type) {
        case kByte: case kUndefined: return t.data()[o];
        case kSByte: return int8_t(t.data()[o]);
        case kShort: return t.U16(o);
        case kSShort: return int16_t(t.U16(o));
        case kLong: return t.U32(o);
        case kSLong: return int32_t(t.U32(o));
        case kRational: {
            const uint32_t d = t.U32(o + 4);
            return d ? double(t.U32(o)) / double(d) : 0.0;
        }
        case kSRational: {
            const int32_t d = int32_t(t.U32(o + 4));
            return d ? double(int32_t(t.U32(o))) / double(d) : 0.0;
        }
        default: return 0;
        }
    }
    int32_t Int(const Entry& e, uint32_t i = 0) const { return SaturateCast<int32_t>(Number(e, i)); }

    // Text of an ASCII or UNDEFINED field, up to the first zero byte.
    std::string Text(const Entry& e, size_t from = 0) const
    {
        if (!e.valid || TypeSize(e.type) != 1 || from >= e.count)
            return {};
        // Stops at the first zero byte or at count. A 6-byte field holding "Canon" and a zero
        // gives "Canon".
        const char* p = reinterpret_cast<const char*>(t.data() + e.valueOffset + from);
        size_t n = e.count - from;
        const void* zero = std::memchr(p, 0, n);
        if (zero)
            n = size_t(static_cast<const char*>(zero) - p);
        return std::string(p, n);
    }
};

// Slots past the entry's count stay 0, because Number returns 0 there.
template <size_t N>
void Numbers(const Reader& r, const Entry& e, std::array<double, N>& out)
{
    for (size_t i = 0; i < N; ++i)
        out[i] = r.Number(e, uint32_t(i));
}

// Tags not listed are ignored. Because the EXIF sub-directory is stored into the same block after
// the first directory, a tag present in both ends with the sub-directory's value.
void Store(const Reader& r, const Entry& e, TExifBlock& x)
{
    switch (e.tag) {
    case 270: x.ExifImageDescription = r.Text(e); break;
    case 271: x.ExifMake = r.Text(e); break;
    case 272: x.ExifModel = r.Text(e); break;
    case 274: {
        // One of the eight orientations, or none at all.
        const int32_t v = e.count == 1 ? r.Int(e) : 0;
        if (v >= 1 && v <= 8)
            x.ExifOrientation = v;
        break;
    }
    case 282: x.ExifXResolution = r.Number(e, 0); break;
    case 283: x.ExifYResolution = r.Number(e, 0); break;
    case 296: x.ExifResolutionUnit = r.Int(e); break;
    case 305: x.ExifSoftware = r.Text(e); break;
    case 306: x.ExifDateTime = r.Text(e); break;
    case 318: Numbers(r, e, x.ExifWhitePoint); break;
    case 319: Numbers(r, e, x.ExifPrimaryChromaticities); break;
    case 529: Numbers(r, e, x.ExifYCbCrCoefficients); break;
    case 531: x.ExifYCbCrPositioning = r.Int(e); break;
    case 532: Numbers(r, e, x.ExifReferenceBlackWhite); break;
    case 33432: x.ExifRightsHolder = r.Text(e); break;
    case 33434: x.ExifExposureTime = r.Number(e, 0); break;
    case 33437: x.ExifFNumber = r.Number(e, 0); break;
    case 34850: x.ExifExposureProgram = r.Int(e); break;
    // An entry with a single value leaves the second number 0.
    case 34855: x.ExifISOSpeedRatings = {r.Int(e, 0), r.Int(e, 1)}; break;
    case 36864: x.ExifVersion = r.Text(e).substr(0, 4); break;
    case 36867: x.ExifDateTimeOriginal = r.Text(e); break;
    case 36868: x.ExifDateTimeDigitized = r.Text(e); break;
    case 37122: x.ExifCompressedBitsPerPixel = r.Number(e, 0); break;
    case 37377: x.ExifShutterSpeedValue = r.Number(e, 0); break;
    case 37378: x.ExifApertureValue = r.Number(e, 0); break;
    case 37379: x.ExifBrightnessValue = r.Number(e, 0); break;
    case 37380: x.ExifExposureBiasValue = r.Number(e, 0); break;
    case 37381: x.ExifMaxApertureValue = r.Number(e, 0); break;
    case 37382: x.ExifSubjectDistance = r.Number(e, 0); break;
    case 37383: x.ExifMeteringMode = r.Int(e); break;
    case 37384: x.ExifLightSource = r.Int(e); break;
    case 37385: x.ExifFlash = r.Int(e); break;
    case 37386: x.ExifFocalLength = r.Number(e, 0); break;
    case 37510:
        // Eight bytes of character code ("ASCII\0\0\0", "UNICODE\0"), then text.
        if (e.valid && TypeSize(e.type) == 1) {
            // The code is at most the first 8 bytes, cut at their first zero. The text starts at
            // byte 8, so a field of 8 bytes or fewer gives an empty comment.
            const std::string code(reinterpret_cast<const char*>(r.t.data() + e.valueOffset),
                                   std::min<size_t>(8, e.count));
            x.ExifUserCommentCode = code.substr(0, code.find('\0'));
            x.ExifUserComment = r.Text(e, 8);
        }
        break;
    case 37520: x.ExifSubsecTime = r.Text(e); break;
    case 37521: x.ExifSubsecTimeOriginal = r.Text(e); break;
    case 37522: x.ExifSubsecTimeDigitized = r.Text(e); break;
    case 40960: x.ExifFlashPixVersion = r.Text(e).substr(0, 4); break;
    case 40961: x.ExifColorSpace = r.Int(e); break;
    case 40962: x.ExifPixelXDimension = r.Int(e); break;
    case 40963: x.ExifPixelYDimension = r.Int(e); break;
    case 40964: x.ExifRelatedSoundFile = r.Text(e); break;
    case 41486: x.ExifFocalPlaneXResolution = r.Number(e, 0); break;
    case 41487: x.ExifFocalPlaneYResolution = r.Number(e, 0); break;
    case 41488: x.ExifFocalPlaneResolutionUnit = r.Int(e); break;
    case 41493: x.ExifExposureIndex = r.Number(e, 0); break;
    case 41495: x.ExifSensingMethod = r.Int(e); break;
    case 41728: x.ExifFileSource = r.Int(e); break;
    case 41729: x.ExifSceneType = r.Int(e); break;
    default: break;
    }
}

// Walks one directory; returns the offset of the next one (0 when none) and
// the EXIF sub-directory and JPEG thumbnail pointers it met.
struct DirResult {
    // False when the entry count is unreadable or above kMaxEntries.
    bool ok = false;
    uint32_t next = 0;
    uint32_t exifIfd = 0;
    uint32_t thumbOffset = 0;
    uint32_t thumbLength = 0;
};

// A directory is a 2-byte count, that many 12-byte entries, then a 4-byte offset of the next
// directory.
DirResult WalkDirectory(const Reader& r, uint32_t offset, TExifBlock* store)
{
    DirResult d;
    if (!r.t.Has(offset, 2))
        return d;
    uint16_t count = r.t.U16(offset);
    if (count > kMaxEntries)
        return d;
    // A directory cut short keeps the entries that are whole.
    const bool whole = r.t.Has(offset + 2, size_t(count) * 12 + 4);
    // If the block holds only 5 whole entries while the count says 7, the count drops to 5 and,
    // because whole is false, next stays 0.
    while (count > 0 && !r.t.Has(offset + 2, size_t(count) * 12))
        --count;
    for (uint16_t i = 0; i < count; ++i) {
        const Entry e = r.At(offset + 2 + size_t(i) * 12);
        // The pointer tags never reach Store, even when store is set.
        if (e.tag == kTagExifIfd)
            d.exifIfd = SaturateCast<uint32_t>(r.Number(e, 0));
        else if (e.tag == kTagJpegThumbOffset)
            d.thumbOffset = SaturateCast<uint32_t>(r.Number(e, 0));
        else if (e.tag == kTagJpegThumbLength)
            d.thumbLength = SaturateCast<uint32_t>(r.Number(e, 0));
        else if (store)
            Store(r, e, *store);
    }
    d.next = whole ? r.t.U32(offset + 2 + size_t(count) * 12) : 0;
    d.ok = true;
    return d;
}

} // namespace

bool ParseExifTiff(const uint8_t* data, size_t size, TExifBlock& exif)
{
    // Cleared first, so every false return leaves an empty block.
    exif = TExifBlock();
    if (!data)
        return false;
    TiffBlock block(data, size);
    uint32_t first = 0;
    if (!block.Header(first))
        return false;
    const Reader r{block};
    const DirResult ifd0 = WalkDirectory(r, first, &exif);
    if (!ifd0.ok) {
        exif = TExifBlock();
        return false;
    }
    // The EXIF sub-directory and the thumbnail directory must not point back
    // at a directory already read.
    if (ifd0.exifIfd && ifd0.exifIfd != first)
        WalkDirectory(r, ifd0.exifIfd, &exif);
    if (ifd0.next && ifd0.next != first && ifd0.next != ifd0.exifIfd) {
        const DirResult ifd1 = WalkDirectory(r, ifd0.next, nullptr);
        // A thumbnail needs a nonzero offset and length whose bytes lie wholly inside the block.
        if (ifd1.ok && ifd1.thumbOffset && ifd1.thumbLength && block.Has(ifd1.thumbOffset, ifd1.thumbLength)) {
            TMemoryStream thumbStream(data + ifd1.thumbOffset, ifd1.thumbLength);
            auto thumb = std::make_unique<TImageBitmap>();
            TImageParams thumbParams;
            bool aborting = false;
            ProgressRecord progress;
            progress.Aborting = &aborting;
            // A thumbnail is small; anything large is not one.
            progress.MaxPixels = 1 << 20;
            ReadJpeg(thumbStream, *thumb, thumbParams, false, progress);
            if (!aborting && !thumb->Empty())
                exif.ExifThumbnail = std::move(thumb);
        }
    }
    exif.ExifHasExif = true;
    return true;
}

namespace {
constexpr uint8_t kIptcTag = 0x1C;
constexpr uint16_t kIptcResourceId = 1028;
const char kPhotoshopSignature[] = "Photoshop 3.0";
} // namespace

// The result is true only when at least one record was read. A bad resource header ends the walk
// but keeps the records already found.
bool ParseIptc(const uint8_t* data, size_t size, std::vector<TIptcRecord>& records)
{
    records.clear();
    if (!data)
        return false;
    TByteReader r(data, size);
    // "Photoshop 3.0\0", then image resources "8BIM", id, Pascal name padded
    // to even length, size, data padded to even length.
    const uint8_t* sig = r.Bytes(sizeof kPhotoshopSignature);
    if (!sig || std::memcmp(sig, kPhotoshopSignature, sizeof kPhotoshopSignature) != 0)
        return false;
    // 12 bytes is the smallest resource header: type 4, id 2, name length 1 with its pad byte 1,
    // and size 4.
    while (r.remaining() >= 12) {
        const uint8_t* type = r.Bytes(4);
        if (!type || std::memcmp(type, "8BIM", 4) != 0)
            return !records.empty();
        const uint16_t id = r.U16BE();
        const uint8_t nameLength = r.U8();
        // Pads the length byte plus the name to an even count. A length of 0 skips 1 byte, and a
        // length of 3 skips 3.
        r.Skip(nameLength + ((nameLength + 1) % 2)); // name and pad to even
        const uint32_t length = r.U32BE();
        if (!r.ok() || length > r.remaining())
            return !records.empty();
        const size_t start = r.pos();
        if (id == kIptcResourceId) {
            TByteReader d(data + start, length);
            // A data set is tag 0x1C, record number, data set number and a 2-byte length, so it
            // needs at least 5 bytes. Reads are bounded by this resource's length.
            while (d.remaining() >= 5) {
                if (d.U8() != kIptcTag)
                    break;
                TIptcRecord rec;
                rec.RecordNumber = d.U8();
                rec.DataSet = d.U8();
                uint32_t n = d.U16BE();
                // For example, 0x8004 means the next 4 bytes, big-endian, give the value's length.
                // A size field of 0 or more than 4 bytes stops the resource.
                if (n & 0x8000) {
                    // Extended form: the low bits give the size of the length field.
                    const uint16_t lengthBytes = n & 0x7FFF;
                    if (lengthBytes == 0 || lengthBytes > 4)
                        break;
                    n = 0;
                    for (uint16_t i = 0; i < lengthBytes; ++i)
                        n = n << 8 | d.U8();
                }
                const uint8_t* value = d.Bytes(n);
                if (!d.ok() || !value)
                    break;
                rec.Value.assign(reinterpret_cast<const char*>(value), n);
                records.push_back(std::move(rec));
            }
        }
        // Skips the data and its pad byte. A length of 5 puts the next resource at start + 6.
        r.Seek(start + length + (length & 1));
        if (!r.ok())
            break;
    }
    return !records.empty();
}

// Values under 0x8000 bytes use the 2-byte length. Larger ones use the extended form: 40000 bytes
// becomes 80 04 followed by 00 00 9C 40. The result always carries the signature and resource
// header, even when there are no records.
std::vector<uint8_t> SerializeIptc(const std::vector<TIptcRecord>& records)
{
    std::vector<uint8_t> body;
    for (const TIptcRecord& rec : records) {
        if (rec.RecordNumber == 2 && rec.DataSet == 0)
            continue; // the version record is not written
        body.push_back(kIptcTag);
        body.push_back(rec.RecordNumber);
        body.push_back(rec.DataSet);
        const size_t n = rec.Value.size();
        if (n < 0x8000) {
            body.push_back(uint8_t(n >> 8));
            body.push_back(uint8_t(n));
        } else {
            body.push_back(0x80);
            body.push_back(4);
            for (int s = 24; s >= 0; s -= 8)
                body.push_back(uint8_t(n >> s));
        }
        body.insert(body.end(), rec.Value.begin(), rec.Value.end());
    }
    std::vector<uint8_t> out(kPhotoshopSignature, kPhotoshopSignature + sizeof kPhotoshopSignature);
    // An empty name: a zero length byte plus its pad, matching the skip in ParseIptc.
    const uint8_t header[] = {'8', 'B', 'I', 'M', uint8_t(kIptcResourceId >> 8), uint8_t(kIptcResourceId & 0xFF), 0, 0};
    out.insert(out.end(), header, header + sizeof header);
    const uint32_t n = uint32_t(body.size());
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(n >> s));
    out.insert(out.end(), body.begin(), body.end());
    // The stored size counts the body without this pad byte, as the reader's seek expects.
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

// Only the first directory is searched, and only for tag 274 with type SHORT. The value is written
// into the entry's inline bytes in the block's byte order: 1 becomes 00 01 in "MM" blocks and 01
// 00 in "II" blocks.
bool SetExifOrientation(uint8_t* data, size_t size, uint16_t value)
{
    TByteReader r(data, size);
    const uint16_t order = r.U16LE();
    if (!r.ok() || (order != 0x4949 && order != 0x4D4D))
        return false;
    const bool big = order == 0x4D4D;
    auto u16 = [&] { return big ? r.U16BE() : r.U16LE(); };
    // Reads past the 42 without checking it.
    u16();
    const uint32_t first = big ? r.U32BE() : r.U32LE();
    if (!r.ok() || !r.Seek(first))
        return false;
    const uint16_t count = u16();
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        const size_t at = r.pos();
        const uint16_t tag = u16(), type = u16();
        r.Skip(8);
        if (r.ok() && tag == 274 && type == 3) {
            data[at + 8] = uint8_t(big ? value >> 8 : value);
            data[at + 9] = uint8_t(big ? value : value >> 8);
            return true;
        }
    }
    return false;
}

} // namespace vt
