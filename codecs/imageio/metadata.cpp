/*
 * Moves the colour profile, EXIF, XMP and IPTC blocks between a picture's parameter record and its
 * JPEG markers, checks each block after a read, and rewrites EXIF blocks from their parsed TIFF
 * directories. ReadExifDirectories parses a block into TExifDirectories with values held
 * little-endian. AppendDirectory and LayOutSubDirectories lay those directories out again, and
 * BuildExifBlock joins them into a fresh block without a thumbnail. CheckMetadata,
 * FitMetadataToPicture and ResetOrientationTags run between a read and a write, and
 * ExtractJpegMetadata and InsertJpegMetadata sit at the JPEG ends. XMP and IPTC parsing goes
 * through Exiv2, whose XMP toolkit InitExiv2 sets up once per process with a shared mutex.
 */
#include "metadata.h"

#include "bytes.h"
#include "colour.h"
#include "exif.h"
#include "formats.h"

#include <exiv2/error.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <mutex>

namespace vt {

namespace {

// ---- Exiv2 set-up ---------------------------------------------------------------

std::mutex xmpToolkitLock;

// Lock callback handed to the XMP toolkit: |data| is the mutex given at initialisation, locked or
// unlocked as the toolkit asks.
void LockXmp(void* data, bool lock)
{
    auto* m = static_cast<std::mutex*>(data);
    if (lock)
        m->lock();
    else
        m->unlock();
}

// The XMP toolkit keeps global state: it is set up once, with a lock, before
// any thread parses a packet; Exiv2's own messages stay off the terminal
// (the caller reports what was dropped).
void InitExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockXmp, &xmpToolkitLock);
    });
}

// True only when Exiv2 decodes the whole packet with a zero result; a nonzero result or any
// exception thrown by the library counts as not well-formed.
bool DecodeXmp(const std::vector<uint8_t>& packet, Exiv2::XmpData& xmp)
{
    InitExiv2();
    try {
        return Exiv2::XmpParser::decode(xmp, std::string(packet.begin(), packet.end())) == 0;
    } catch (...) {
        return false;
    }
}

// An IIM block that decodes but yields no data sets also counts as not parsing, so CheckMetadata
// drops it.
bool IptcParses(const std::vector<uint8_t>& iim)
{
    InitExiv2();
    try {
        Exiv2::IptcData iptc;
        return Exiv2::IptcParser::decode(iptc, iim.data(), uint32_t(iim.size())) == 0 && !iptc.empty();
    } catch (...) {
        return false;
    }
}

// ---- JPEG marker signatures -----------------------------------------------------

constexpr char kExifId[] = "Exif\0";                          // then one more 0
// "Exif" and two zero bytes: the literal's own terminator is the second zero, so sizeof would give
// the same 6.
constexpr size_t kExifIdSize = 6;
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";     // then a 0
// The XMP namespace identifier with its terminating zero; the packet starts right after it.
constexpr size_t kXmpIdSize = sizeof kXmpId;                  // with the 0
constexpr char kIccId[] = "ICC_PROFILE";                      // then a 0, sequence number, count
constexpr size_t kIccIdSize = sizeof kIccId;
// 12 bytes of identifier with its zero, then one byte of sequence number and one of chunk count,
// making 14 bytes before the profile data.
constexpr size_t kIccChunkHeader = kIccIdSize + 2;
constexpr char kPhotoshopId[] = "Photoshop 3.0";              // then a 0
constexpr size_t kPhotoshopIdSize = sizeof kPhotoshopId;
constexpr uint16_t kIptcResource = 0x0404;
// A JPEG marker segment holds at most 65533 bytes after its length field.
constexpr size_t kMaxMarkerData = 65533;

// Matches the marker code and the first |n| bytes of its data; data shorter than the identifier
// never matches.
bool Starts(const TJpegMarker& m, uint8_t marker, const char* id, size_t n)
{
    return m.Marker == marker && m.Data.size() >= n && std::memcmp(m.Data.data(), id, n) == 0;
}

// Erase-remove keeps the surviving markers in their original order, which is the order they are
// written in.
template <typename Pred>
void RemoveMarkers(TImageParams& params, Pred pred)
{
    auto& v = params.JpegMarkers;
    v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
}

// The data of image resource |id| in a "Photoshop 3.0" block: "8BIM", id,
// Pascal name padded to even length, size, data padded to even length.
bool FindPhotoshopResource(const uint8_t* data, size_t size, uint16_t id, std::vector<uint8_t>& out)
{
    // Resources start right after the identifier. Twelve bytes is the least a resource can take:
    // "8BIM", the id, a two-byte empty name and the size.
    size_t p = kPhotoshopIdSize;
    while (size >= 12 && p <= size - 12) {
        if (std::memcmp(data + p, "8BIM", 4) != 0)
            return false;
        const uint16_t rid = LoadU16BE(data + p + 4);
        // The name is a length byte plus that many bytes, padded to even: length 0 takes 2 bytes,
        // 3 takes 4, 4 takes 6.
        const size_t nameField = (size_t(data[p + 6]) + 2) & ~size_t(1);
        size_t q = p + 6 + nameField;
        if (q > size || size - q < 4)
            return false;
        const uint32_t length = LoadU32BE(data + q);
        q += 4;
        if (length > size - q)
            return false;
        if (rid == id) {
            out.assign(data + q, data + q + length);
            return true;
        }
        // Resource data is padded to even length, so a 5-byte resource advances p by 6 past its
        // size field.
        p = q + length + (length & 1);
    }
    return false;
}

// ---- TIFF directories -----------------------------------------------------------

constexpr uint16_t kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5,
                   kTypeSByte = 6, kTypeUndefined = 7, kTypeSShort = 8, kTypeSLong = 9, kTypeSRational = 10,
                   kTypeFloat = 11, kTypeDouble = 12, kTypeIfd = 13;
constexpr uint16_t kMaxDirectoryEntries = 1000;
constexpr uint16_t kTagPixelXDimension = 40962;
constexpr uint16_t kTagPixelYDimension = 40963;
constexpr uint16_t kTagOrientation = 274;

size_t TypeBytes(uint16_t type)
{
    switch (type) {
    case kTypeByte: case kTypeAscii: case kTypeSByte: case kTypeUndefined: return 1;
    case kTypeShort: case kTypeSShort: return 2;
    case kTypeLong: case kTypeSLong: case kTypeFloat: case kTypeIfd: return 4;
    case kTypeRational: case kTypeSRational: case kTypeDouble: return 8;
    default: return 0;
    }
}

// Tags that describe where the pixels of a directory are: never carried
// from one file into another.
bool IsStorageTag(uint16_t tag)
{
    switch (tag) {
    case 254: case 255: case 256: case 257: case 258: case 259: case 262: case 273: case 277: case 278: case 279:
    case 284: case 317: case 320: case 322: case 323: case 324: case 325: case 338: case 339: case 513: case 514:
    case kTagExifIfd: case kTagGpsIfd: case kTagInteropIfd: case kTagXmp: case kTagIptc: case kTagIccProfile:
        return true;
    default:
        return false;
    }
}

// Reads directories from one TIFF-structured block. It remembers every offset it has read, across
// all its Read calls, so a sub-directory cannot lead back into any directory already read. It
// counts the entries it leaves out.
class DirectoryReader {
public:
    DirectoryReader(const uint8_t* d, size_t n, bool big) : d_(d), n_(n), big_(big) {}

    // The entries of the directory at |offset|; pointer tags go to |pointers|.
    bool Read(uint32_t offset, std::vector<TTiffField>& out, std::map<uint16_t, uint32_t>& pointers, uint32_t* next)
    {
        // The offset must leave room for the two-byte entry count. An offset read before is
        // refused, which ends pointer loops.
        if (offset > n_ || n_ - offset < 2 || visited_.count(offset))
            return false;
        visited_.insert(offset);
        uint16_t count = LoadU16(d_ + offset, big_);
        if (count > kMaxDirectoryEntries)
            return false;
        // A directory cut short keeps the entries that are whole.
        const bool whole = (n_ - offset - 2) / 12 >= count;
        // Example: 50 bytes after the count and a count of 10 fit only 4 whole 12-byte entries, so
        // 6 are counted as dropped. A cut directory also reports no next directory.
        if (!whole) {
            const uint16_t fit = uint16_t((n_ - offset - 2) / 12);
            dropped_ += count - fit;
            count = fit;
        }
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t* e = d_ + offset + 2 + size_t(i) * 12;
            TTiffField f;
            f.Tag = LoadU16(e, big_);
            f.Type = LoadU16(e + 2, big_);
            f.Count = LoadU32(e + 4, big_);
            const size_t ts = TypeBytes(f.Type);
            // Requiring Count at most n_ / ts refuses values larger than the block and keeps Count
            // * ts from overflowing.
            if (ts == 0 || f.Count == 0 || f.Count > n_ / ts) {
                ++dropped_;
                continue;
            }
            const size_t bytes = size_t(f.Count) * ts;
            // Values of at most 4 bytes sit in the entry's own value field, so their position is
            // taken relative to d_. Longer ones lie at the offset that field holds.
            const size_t at = bytes <= 4 ? size_t(e + 8 - d_) : LoadU32(e + 8, big_);
            if (at > n_ || n_ - at < bytes) {
                ++dropped_;
                continue;
            }
            // Pointer entries are never kept as fields: their target goes to |pointers| for the
            // caller to read, and only LONG or IFD types are taken.
            if (f.Tag == kTagExifIfd || f.Tag == kTagGpsIfd || f.Tag == kTagInteropIfd) {
                // A sub-directory must not lead back to one already read.
                const uint32_t target = LoadU32(d_ + at, big_);
                if ((f.Type == kTypeLong || f.Type == kTypeIfd) && !visited_.count(target))
                    pointers[f.Tag] = target;
                else
                    ++dropped_;
                continue;
            }
            if (f.Tag == kTagOrientation &&
                (f.Type != kTypeShort || f.Count != 1 || LoadU16(d_ + at, big_) < 1 || LoadU16(d_ + at, big_) > 8)) {
                ++dropped_;
                continue;
            }
            // Values are stored little-endian whatever the block's order, which is what
            // FieldNumber and AppendDirectory expect.
            f.Value.assign(d_ + at, d_ + at + bytes);
            if (big_)
                ToLittle(f);
            out.push_back(std::move(f));
        }
        // The next-directory offset is read only when the directory was whole and 4 bytes remain
        // after it. Otherwise it is 0, which means no thumbnail.
        if (next) {
            const size_t nextAt = offset + 2 + size_t(count) * 12;
            *next = whole && n_ - nextAt >= 4 ? LoadU32(d_ + nextAt, big_) : 0;
        }
        return true;
    }

    // Entries left out because they did not parse.
    int Dropped() const { return dropped_; }

private:
    // Rationals are two 4-byte numbers and are swapped per half, not as one 8-byte unit.
    // Byte-sized types need no swap; a big-endian SHORT 01 02 becomes 02 01.
    static void ToLittle(TTiffField& f)
    {
        const size_t unit = f.Type == kTypeRational || f.Type == kTypeSRational ? 4 : TypeBytes(f.Type);
        if (unit < 2)
            return;
        for (size_t i = 0; i + unit <= f.Value.size(); i += unit)
            std::reverse(f.Value.begin() + long(i), f.Value.begin() + long(i + unit));
    }

    // Borrowed block, neither copied nor freed; it must outlive the reader.
    const uint8_t* d_;
    size_t n_;
    bool big_;
    int dropped_ = 0;
    // Every directory offset this reader has read.
    std::set<uint32_t> visited_;
};

// Little-endian, like every block this file builds.
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 0; s < 32; s += 8)
        out.push_back(uint8_t(v >> s));
}

// A LONG pointer entry with a zero value; its real offset is patched in once the target directory
// has been laid out.
TTiffField Pointer(uint16_t tag)
{
    TTiffField f;
    f.Tag = tag;
    f.Type = kTypeLong;
    f.Count = 1;
    f.Value.assign(4, 0);
    return f;
}

// Appends a directory at file offset base + out.size() (made even), its
// out-of-line values after it; returns its offset. |valueAt| receives, per
// tag, where in |out| its 4-byte value field is.
uint32_t AppendDirectory(std::vector<uint8_t>& out, uint32_t base, std::vector<TTiffField> fields,
                         std::map<uint16_t, size_t>* valueAt = nullptr)
{
    // TIFF offsets must be even, so a pad byte goes in when the file position would be odd.
    if ((base + out.size()) & 1)
        out.push_back(0);
    // Entries must be in ascending tag order. The stable sort keeps duplicate tags in the order
    // they were given.
    std::stable_sort(fields.begin(), fields.end(), [](const TTiffField& a, const TTiffField& b) { return a.Tag < b.Tag; });
    const uint32_t offset = uint32_t(base + out.size());
    const size_t start = out.size();
    PutU16(out, uint16_t(fields.size()));
    // Example: 3 fields take 2 + 36 + 4 = 42 bytes. The zero next offset means no directory
    // follows.
    out.resize(out.size() + fields.size() * 12 + 4, 0); // entries and next-directory 0
    for (size_t i = 0; i < fields.size(); ++i) {
        const TTiffField& f = fields[i];
        const size_t e = start + 2 + i * 12;
        StoreU16LE(out.data() + e, f.Tag);
        StoreU16LE(out.data() + e + 2, f.Type);
        StoreU32LE(out.data() + e + 4, f.Count);
        // Slots are recorded as indices into |out|, not pointers, because |out| grows and may move
        // while values are appended.
        if (valueAt)
            (*valueAt)[f.Tag] = e + 8;
        // Short values are left-justified in the field; the rest stays zero from the resize.
        if (f.Value.size() <= 4) {
            std::copy(f.Value.begin(), f.Value.end(), out.begin() + long(e + 8));
            continue;
        }
        // Each long value goes after the directory and any earlier values, at an even file offset
        // that the entry then points to.
        if ((base + out.size()) & 1)
            out.push_back(0);
        StoreU32LE(out.data() + e + 8, uint32_t(base + out.size()));
        out.insert(out.end(), f.Value.begin(), f.Value.end());
    }
    return offset;
}

const TTiffField* FindField(const std::vector<TTiffField>& v, uint16_t tag)
{
    for (const TTiffField& f : v)
        if (f.Tag == tag)
            return &f;
    return nullptr;
}

// -1 when the field is missing, empty or neither SHORT nor LONG; values are read little-endian as
// stored.
int64_t FieldNumber(const TTiffField* f)
{
    if (!f || f->Value.empty())
        return -1;
    if (f->Type == kTypeShort && f->Value.size() >= 2)
        return LoadU16LE(f->Value.data());
    if (f->Type == kTypeLong && f->Value.size() >= 4)
        return LoadU32LE(f->Value.data());
    return -1;
}

// Removes every entry of |tag| first, so exactly one remains. A SHORT size tag becomes a LONG.
void SetLong(std::vector<TTiffField>& v, uint16_t tag, uint32_t value)
{
    v.erase(std::remove_if(v.begin(), v.end(), [tag](const TTiffField& f) { return f.Tag == tag; }), v.end());
    TTiffField f = Pointer(tag);
    StoreU32LE(f.Value.data(), value);
    v.push_back(std::move(f));
}

} // namespace

// ---- TIFF directories -----------------------------------------------------------

bool IsDescriptiveTag(uint16_t tag)
{
    switch (tag) {
    case 270: case 271: case 272: case 305: case 306: case 315: case 33432: return true;
    default: return false;
    }
}

bool ReadExifDirectories(const uint8_t* data, size_t size, TExifDirectories& dirs, std::string* why)
{
    // Reset first, so a failed read leaves the directories empty.
    dirs = TExifDirectories();
    auto fail = [&](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    // The header takes 8 bytes: byte-order mark, the number 42 and the first directory's offset.
    if (!data || size < 8)
        return fail("it is truncated");
    bool big = false;
    if (data[0] == 'M' && data[1] == 'M')
        big = true;
    else if (data[0] != 'I' || data[1] != 'I')
        return fail("it has no byte-order mark");
    if (LoadU16(data + 2, big) != 42)
        return fail("it is not TIFF-structured");
    DirectoryReader r(data, size, big);
    std::map<uint16_t, uint32_t> pointers;
    uint32_t next = 0;
    // The first directory alone reports its next offset, which tells whether a thumbnail directory
    // follows.
    if (!r.Read(LoadU32(data + 4, big), dirs.Main, pointers, &next))
        return fail("its first directory lies outside the block");
    dirs.HasThumbnail = next != 0;
    // The interoperability pointer is honoured only inside the EXIF directory. Pointers found in
    // the GPS or interoperability directories land in |none| and are ignored.
    std::map<uint16_t, uint32_t> inner;
    int lost = 0;
    // Broken sub-directories are left out; what parses is kept.
    if (pointers.count(kTagExifIfd) && !r.Read(pointers[kTagExifIfd], dirs.Exif, inner, nullptr))
        ++lost;
    std::map<uint16_t, uint32_t> none;
    if (inner.count(kTagInteropIfd) && !r.Read(inner[kTagInteropIfd], dirs.Interop, none, nullptr))
        ++lost;
    if (pointers.count(kTagGpsIfd) && !r.Read(pointers[kTagGpsIfd], dirs.Gps, none, nullptr))
        ++lost;
    dirs.Dropped = r.Dropped() + lost;
    return true;
}

std::vector<uint8_t> LayOutSubDirectories(const TExifDirectories& dirs, uint32_t base, uint32_t& exifOffset,
                                          uint32_t& gpsOffset)
{
    std::vector<uint8_t> out;
    exifOffset = gpsOffset = 0;
    // Interoperability data alone still needs an EXIF directory to point at it, even one holding
    // only that pointer.
    if (!dirs.Exif.empty() || !dirs.Interop.empty()) {
        std::vector<TTiffField> exif = dirs.Exif;
        if (!dirs.Interop.empty())
            exif.push_back(Pointer(kTagInteropIfd));
        std::map<uint16_t, size_t> at;
        // Offsets are file offsets, base plus the position in |out|, so |base| must be where the
        // caller places these bytes.
        exifOffset = AppendDirectory(out, base, std::move(exif), &at);
        if (!dirs.Interop.empty()) {
            const uint32_t interop = AppendDirectory(out, base, dirs.Interop);
            StoreU32LE(out.data() + at[kTagInteropIfd], interop);
        }
    }
    if (!dirs.Gps.empty())
        gpsOffset = AppendDirectory(out, base, dirs.Gps);
    return out;
}

std::vector<uint8_t> BuildExifBlock(const TExifDirectories& dirs)
{
    // Little-endian header with the first directory right after it, at offset 8.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::vector<TTiffField> main;
    // Storage tags are left out because the rebuilt block carries no pixels or thumbnail for them
    // to describe.
    for (const TTiffField& f : dirs.Main)
        if (!IsStorageTag(f.Tag))
            main.push_back(f);
    const bool exif = !dirs.Exif.empty() || !dirs.Interop.empty();
    if (exif)
        main.push_back(Pointer(kTagExifIfd));
    if (!dirs.Gps.empty())
        main.push_back(Pointer(kTagGpsIfd));
    std::map<uint16_t, size_t> at;
    // Base 0, since |out| already holds the whole block from its header.
    AppendDirectory(out, 0, std::move(main), &at);
    uint32_t exifOffset = 0, gpsOffset = 0;
    // Sub-directories go after the main one, laid out at the size of |out| so their offsets match
    // their final place. Their pointer slots are patched afterwards.
    const std::vector<uint8_t> sub = LayOutSubDirectories(dirs, uint32_t(out.size()), exifOffset, gpsOffset);
    out.insert(out.end(), sub.begin(), sub.end());
    if (exif)
        StoreU32LE(out.data() + at[kTagExifIfd], exifOffset);
    if (!dirs.Gps.empty())
        StoreU32LE(out.data() + at[kTagGpsIfd], gpsOffset);
    return out;
}

std::vector<uint8_t> ExifFromTiffFile(const uint8_t* data, size_t size)
{
    TExifDirectories dirs;
    if (!ReadExifDirectories(data, size, dirs))
        return {};
    // Only the first directory is filtered; the EXIF and GPS directories are carried whole,
    // interoperability included.
    std::vector<TTiffField> main;
    for (const TTiffField& f : dirs.Main)
        if (IsDescriptiveTag(f.Tag))
            main.push_back(f);
    dirs.Main = std::move(main);
    if (dirs.Main.empty() && dirs.Exif.empty() && dirs.Gps.empty())
        return {};
    return BuildExifBlock(dirs);
}

bool FormatHoldsProfile(int32_t formatId)
{
    // Any format not listed below counts as able to hold a profile.
    switch (formatId) {
    case ftGif: case ftBmp: case ftPcx: case ftTga: case ftPnm: case ftIco: case ftCur: case ftWmf: case ftEmf:
    case ftJ2k: // a bare code stream has no boxes
        return false;
    default:
        return true;
    }
}

// ---- Checks ---------------------------------------------------------------------

void CheckMetadata(TImageParams& params)
{
    std::string why;
    // Without a profile nothing is checked; Rgb here only keeps the clearing below from running.
    const TProfileSpace space = params.IccProfile.empty() ? TProfileSpace::Rgb : CheckIccProfile(params.IccProfile, &why);
    if (space == TProfileSpace::Invalid)
        params.MetadataWarnings.push_back("colour profile dropped: " + why);
    // Readers give CMYK pictures as RGB (through the profile where they
    // could): the CMYK profile no longer describes the pixels.
    if (space == TProfileSpace::Invalid || space == TProfileSpace::Cmyk) {
        params.IccProfile.clear();
        RemoveMarkers(params, IsIccMarker);
    }
    TExifDirectories dirs;
    // |why| receives ReadExifDirectories' reason, which is put into the warning.
    if (!params.ExifRaw.empty() && !ReadExifDirectories(params.ExifRaw.data(), params.ExifRaw.size(), dirs, &why)) {
        params.MetadataWarnings.push_back("EXIF block dropped: " + why);
        params.ExifRaw.clear();
        RemoveMarkers(params, IsExifMarker);
    } else if (!params.ExifRaw.empty() && dirs.Dropped > 0) {
        // What parses is written again in a block of its own; the broken
        // entries (and the thumbnail) stay behind.
        params.MetadataWarnings.push_back("EXIF block repaired: " + std::to_string(dirs.Dropped) +
                                          (dirs.Dropped == 1 ? " broken entry" : " broken entries") + " left out");
        // The rebuilt block has no thumbnail and no storage tags. The old APP1 markers go so that
        // InsertJpegMetadata writes the new block rather than the original.
        params.ExifRaw = BuildExifBlock(dirs);
        RemoveMarkers(params, IsExifMarker);
    }
    Exiv2::XmpData xmp;
    if (!params.XmpPacket.empty() && !DecodeXmp(params.XmpPacket, xmp)) {
        params.MetadataWarnings.push_back("XMP packet dropped: it is not well-formed XMP");
        params.XmpPacket.clear();
        RemoveMarkers(params, IsXmpMarker);
    }
    if (!params.IptcRaw.empty() && !IptcParses(params.IptcRaw)) {
        params.MetadataWarnings.push_back("IPTC block dropped: its data sets do not parse");
        params.IptcRaw.clear();
        // Every APP13 marker goes, with any other Photoshop resources it held.
        RemoveMarkers(params, [](const TJpegMarker& m) { return m.Marker == kJpegApp13; });
    }
}

void StripMetadata(TImageParams& params)
{
    params.ExifRaw.clear();
    params.XmpPacket.clear();
    params.IptcRaw.clear();
    params.IptcInfo.clear();
    // Every APP1 marker goes, including ones not recognised as EXIF or XMP. APP2 profile chunks
    // stay.
    RemoveMarkers(params, [](const TJpegMarker& m) {
        return IsExifMarker(m) || IsXmpMarker(m) || m.Marker == kJpegApp13 || m.Marker == kJpegApp1;
    });
}

void FitMetadataToPicture(TImageParams& params, int32_t width, int32_t height)
{
    // Nothing to fit without a block or with a size that is not positive; a block that does not
    // parse is also left as it is.
    if (params.ExifRaw.empty() || width <= 0 || height <= 0)
        return;
    TExifDirectories dirs;
    if (!ReadExifDirectories(params.ExifRaw.data(), params.ExifRaw.size(), dirs))
        return;
    // Both size tags must be in the EXIF directory as SHORT or LONG, or nothing changes. Example:
    // a block recording 4000 x 3000 before a 2000 x 1500 write gets both as LONGs.
    const int64_t w = FieldNumber(FindField(dirs.Exif, kTagPixelXDimension));
    const int64_t h = FieldNumber(FindField(dirs.Exif, kTagPixelYDimension));
    if (w < 0 || h < 0 || (w == width && h == height))
        return;
    // The thumbnail shows the old picture; the rebuilt block has none.
    SetLong(dirs.Exif, kTagPixelXDimension, uint32_t(width));
    SetLong(dirs.Exif, kTagPixelYDimension, uint32_t(height));
    // Rebuilding also drops the storage tags and any broken entries.
    params.ExifRaw = BuildExifBlock(dirs);
}

void ResetOrientationTags(TImageParams& params)
{
    if (!params.ExifRaw.empty())
        SetExifOrientation(params.ExifRaw.data(), params.ExifRaw.size(), 1);
    if (params.XmpPacket.empty())
        return;
    Exiv2::XmpData xmp;
    if (!DecodeXmp(params.XmpPacket, xmp))
        return;
    try {
        auto it = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        // A missing tag or one already 1 leaves the packet untouched, so it is not re-encoded for
        // nothing.
        if (it == xmp.end() || it->toString() == "1")
            return;
        it->setValue("1");
        std::string packet;
        // A failed encode keeps the old packet.
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
            return;
        // The toolkit pads the packet for in-place editing (about 2 KB of
        // blanks before the closing processing instruction): not needed in a
        // file written anew.
        const size_t meta = packet.rfind("</x:xmpmeta>"), end = packet.rfind("<?xpacket end");
        if (meta != std::string::npos && end != std::string::npos && end > meta)
            packet.replace(meta + 12, end - meta - 12, "\n");
        params.XmpPacket.assign(packet.begin(), packet.end());
    } catch (...) {
        // The packet stays as it was.
    }
}

// ---- JPEG -----------------------------------------------------------------------

bool IsExifMarker(const TJpegMarker& m) { return Starts(m, kJpegApp1, kExifId, kExifIdSize); }
bool IsXmpMarker(const TJpegMarker& m) { return Starts(m, kJpegApp1, kXmpId, kXmpIdSize); }
bool IsIccMarker(const TJpegMarker& m) { return Starts(m, kJpegApp2, kIccId, kIccIdSize); }

void ExtractJpegMetadata(TImageParams& params)
{
    // ICC: chunk n of count, numbered from 1; all must be there once.
    std::vector<const TJpegMarker*> chunks;
    // -1 means no ICC chunk was seen; the first usable chunk sets the expected total and the
    // slots.
    int count = -1;
    bool broken = false;
    for (const TJpegMarker& m : params.JpegMarkers) {
        if (!IsIccMarker(m))
            continue;
        if (m.Data.size() < kIccChunkHeader) {
            broken = true;
            continue;
        }
        // Sequence number and total follow the identifier, each one byte, so at most 255 chunks.
        const int seq = m.Data[kIccIdSize], n = m.Data[kIccIdSize + 1];
        if (count == -1) {
            count = n;
            chunks.assign(size_t(n), nullptr);
        }
        // A chunk is broken when its total differs from the first, its number lies outside 1 to
        // total, or its number repeats.
        if (n != count || seq < 1 || seq > count || chunks[size_t(seq - 1)]) {
            broken = true;
            continue;
        }
        chunks[size_t(seq - 1)] = &m;
    }
    // The profile comes only from the markers; without ICC chunks it stays empty.
    params.IccProfile.clear();
    if (count >= 0) {
        // Example: total 3 with only chunks 1 and 3 leaves slot 2 empty, so the profile and every
        // ICC marker are dropped.
        broken = broken || count == 0 || std::find(chunks.begin(), chunks.end(), nullptr) != chunks.end();
        if (broken) {
            params.MetadataWarnings.push_back("colour profile dropped: its JPEG chunks do not add up");
            RemoveMarkers(params, IsIccMarker);
        } else {
            // Joined in sequence order, not in file order.
            for (const TJpegMarker* m : chunks)
                params.IccProfile.insert(params.IccProfile.end(), m->Data.begin() + kIccChunkHeader, m->Data.end());
        }
    }
    // A block is filled only while still empty, so the first marker of each kind wins and a block
    // already in the record is kept.
    for (const TJpegMarker& m : params.JpegMarkers)
        if (IsExifMarker(m) && params.ExifRaw.empty())
            params.ExifRaw.assign(m.Data.begin() + kExifIdSize, m.Data.end());
        else if (IsXmpMarker(m) && params.XmpPacket.empty())
            params.XmpPacket.assign(m.Data.begin() + kXmpIdSize, m.Data.end());
        else if (Starts(m, kJpegApp13, kPhotoshopId, kPhotoshopIdSize) && params.IptcRaw.empty())
            FindPhotoshopResource(m.Data.data(), m.Data.size(), kIptcResource, params.IptcRaw);
}

void InsertJpegMetadata(TImageParams& params)
{
    std::vector<TJpegMarker> front;
    // An empty body or one too long for a single marker adds nothing; EXIF may hold 65533 - 6 =
    // 65527 bytes. Since the old markers were removed just before, such a block is not written at
    // all.
    auto add = [&](uint8_t marker, const char* id, size_t idSize, const std::vector<uint8_t>& body) {
        if (body.empty() || body.size() > kMaxMarkerData - idSize)
            return false;
        TJpegMarker m;
        m.Marker = marker;
        m.Data.assign(id, id + idSize);
        m.Data.insert(m.Data.end(), body.begin(), body.end());
        front.push_back(std::move(m));
        return true;
    };
    if (!params.ExifRaw.empty()) {
        RemoveMarkers(params, IsExifMarker);
        add(kJpegApp1, kExifId, kExifIdSize, params.ExifRaw);
    }
    if (!params.XmpPacket.empty()) {
        RemoveMarkers(params, IsXmpMarker);
        add(kJpegApp1, kXmpId, kXmpIdSize, params.XmpPacket);
    }
    // The profile the record holds is the picture's: stale chunks never travel.
    RemoveMarkers(params, IsIccMarker);
    // 65533 - 14 = 65519 profile bytes a chunk. Example: 140000 bytes make 3 chunks, the last
    // holding 140000 - 131038 = 8962.
    constexpr size_t kChunk = kMaxMarkerData - kIccChunkHeader;
    const size_t n = (params.IccProfile.size() + kChunk - 1) / kChunk;
    // An empty profile gives no chunk. More than 255 chunks cannot be numbered in one byte, so no
    // profile marker is written.
    if (n >= 1 && n <= 255)
        for (size_t i = 0; i < n; ++i) {
            TJpegMarker m;
            m.Marker = kJpegApp2;
            m.Data.assign(kIccId, kIccId + kIccIdSize);
            m.Data.push_back(uint8_t(i + 1));
            m.Data.push_back(uint8_t(n));
            const auto from = params.IccProfile.begin() + long(i * kChunk);
            m.Data.insert(m.Data.end(), from, from + long(std::min(kChunk, params.IccProfile.size() - i * kChunk)));
            front.push_back(std::move(m));
        }
    const bool hasApp13 = std::any_of(params.JpegMarkers.begin(), params.JpegMarkers.end(),
                                      [](const TJpegMarker& m) { return m.Marker == kJpegApp13; });
    // An APP13 marker that survived is kept as it is, and no second one is added beside it.
    if (!params.IptcRaw.empty() && !hasApp13 && params.IptcInfo.empty()) {
        // "8BIM", the resource id big-endian, then an empty Pascal name: a zero length byte padded
        // to two bytes.
        std::vector<uint8_t> block = {'8', 'B', 'I', 'M', uint8_t(kIptcResource >> 8), uint8_t(kIptcResource), 0, 0};
        const uint32_t length = uint32_t(params.IptcRaw.size());
        // The resource size is four bytes, big-endian.
        for (int s = 24; s >= 0; s -= 8)
            block.push_back(uint8_t(length >> s));
        block.insert(block.end(), params.IptcRaw.begin(), params.IptcRaw.end());
        if (length & 1)
            block.push_back(0);
        add(kJpegApp13, kPhotoshopId, kPhotoshopIdSize, block);
    }
    // The new markers go before all kept ones, in the order EXIF, XMP, ICC chunks, IPTC.
    params.JpegMarkers.insert(params.JpegMarkers.begin(), std::make_move_iterator(front.begin()),
                              std::make_move_iterator(front.end()));
}

} // namespace vt
