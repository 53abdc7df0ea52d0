// The colour profile and metadata blocks a picture carries between a reader
// and a writer (TImageParams::IccProfile, ExifRaw, XmpPacket, IptcRaw):
// checking what a reader found, fitting EXIF to the picture that is written,
// stripping, and the TIFF directory copying that EXIF needs.
#pragma once

#include "params.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// The four blocks apart from the rest of the record, for callers that keep a
// picture without its parameter record (the converter's run and image
// component): taken after a read, put into the record of a write.
struct TPictureMetadata {
    std::vector<uint8_t> IccProfile;
    std::vector<uint8_t> ExifRaw;
    std::vector<uint8_t> XmpPacket;
    std::vector<uint8_t> IptcRaw;
    std::vector<std::string> Warnings;

    static TPictureMetadata From(const TImageParams& params)
    {
        return {params.IccProfile, params.ExifRaw, params.XmpPacket, params.IptcRaw, params.MetadataWarnings};
    }
    void ApplyTo(TImageParams& params) const
    {
        params.IccProfile = IccProfile;
        params.ExifRaw = ExifRaw;
        params.XmpPacket = XmpPacket;
        params.IptcRaw = IptcRaw;
    }
    bool Empty() const { return IccProfile.empty() && ExifRaw.empty() && XmpPacket.empty() && IptcRaw.empty(); }
    // "--metadata strip": everything but the profile goes.
    void Strip()
    {
        ExifRaw.clear();
        XmpPacket.clear();
        IptcRaw.clear();
    }
};

// ---- What a reader found ------------------------------------------------------

// Checks the four blocks of |params| after a read: a block that does not
// parse is dropped (with the JPEG markers it came from) and a warning naming
// it is added to MetadataWarnings. The picture itself is not touched.
void CheckMetadata(TImageParams& params);

// Drops EXIF, XMP and IPTC (the raw blocks, the parsed IPTC list and the
// JPEG markers that hold them); the colour profile stays.
void StripMetadata(TImageParams& params);

// Before a write of a |width| x |height| picture: when the EXIF block records
// another pixel size (the picture was resized, cropped or turned upright),
// its thumbnail is dropped and the recorded size becomes the new one.
void FitMetadataToPicture(TImageParams& params, int32_t width, int32_t height);

// After a reader turned the picture upright: the EXIF and XMP orientation
// become 1 ("top-left"), so that no other program turns it again.
void ResetOrientationTags(TImageParams& params);

// Whether a format's files can hold an ICC profile (those that cannot get
// sRGB pixels on writing). Formats not listed as unable are taken as able.
bool FormatHoldsProfile(int32_t formatId);

// ---- JPEG ---------------------------------------------------------------------

// The JPEG application markers that carry these blocks.
inline constexpr uint8_t kJpegApp1 = 0xE1;
inline constexpr uint8_t kJpegApp2 = 0xE2;
inline constexpr uint8_t kJpegApp13 = 0xED;
bool IsExifMarker(const TJpegMarker& m);
bool IsXmpMarker(const TJpegMarker& m);
bool IsIccMarker(const TJpegMarker& m);

// Fills IccProfile (APP2 "ICC_PROFILE" chunks in sequence order), ExifRaw
// (APP1 "Exif"), XmpPacket (APP1 XMP) and IptcRaw (the IPTC resource of an
// APP13 "Photoshop 3.0" block) from params.JpegMarkers. Chunks that do not
// add up are dropped with a warning.
void ExtractJpegMetadata(TImageParams& params);
// Replaces the markers of the blocks that params holds by markers made from
// them: the ICC profile always (none when it is empty), EXIF and XMP when
// present, IPTC as APP13 when no APP13 marker or IPTC list is there.
void InsertJpegMetadata(TImageParams& params);

// ---- TIFF directories (EXIF in a TIFF file) --------------------------------------

// One directory entry with its values as little-endian bytes.
struct TTiffField {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::vector<uint8_t> Value;
};

struct TExifDirectories {
    std::vector<TTiffField> Main;    // the first directory (IFD0), pointers removed
    std::vector<TTiffField> Exif;    // tag 34665
    std::vector<TTiffField> Gps;     // tag 34853
    std::vector<TTiffField> Interop; // tag 40965 inside the EXIF directory
    bool HasThumbnail = false;       // a second directory follows the first
    int Dropped = 0;                 // entries and directories that did not parse, left out
};

inline constexpr uint16_t kTagExifIfd = 34665;
inline constexpr uint16_t kTagGpsIfd = 34853;
inline constexpr uint16_t kTagInteropIfd = 40965;
inline constexpr uint16_t kTagXmp = 700;
inline constexpr uint16_t kTagIptc = 33723;
inline constexpr uint16_t kTagIccProfile = 34675;

// Reads the directories of a TIFF-structured block (an EXIF block or a whole
// TIFF file). What does not parse is left out and counted in Dropped:
// entries whose values lie outside or whose type is unknown, the part of a
// directory cut short, an Orientation that is not one SHORT of 1 to 8, a
// sub-directory that leads back to one already read or lies outside. False
// with the reason when the header or first directory is unusable.
bool ReadExifDirectories(const uint8_t* data, size_t size, TExifDirectories& dirs, std::string* why = nullptr);
// A little-endian EXIF block of |dirs| (no thumbnail directory).
std::vector<uint8_t> BuildExifBlock(const TExifDirectories& dirs);
// The EXIF (with its interoperability directory) and GPS directories laid
// out for a TIFF file at offset |base|; the offsets to point at are returned
// (0 for a directory that is empty). Little-endian.
std::vector<uint8_t> LayOutSubDirectories(const TExifDirectories& dirs, uint32_t base, uint32_t& exifOffset,
                                          uint32_t& gpsOffset);
// Tags of the first directory that describe the picture rather than its
// storage, carried between EXIF and TIFF: description, make, model,
// software, date, artist, copyright.
bool IsDescriptiveTag(uint16_t tag);
// The EXIF block of a TIFF file's bytes: its descriptive tags with its EXIF
// and GPS directories; empty when it has none of them.
std::vector<uint8_t> ExifFromTiffFile(const uint8_t* data, size_t size);

} // namespace vt
