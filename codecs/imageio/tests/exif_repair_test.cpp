#include "imageio/exif.h"
#include "imageio/metadata.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// A little-endian EXIF block: IFD0 at 8 with Orientation, Make ("Acme") and
// a pointer to the EXIF directory, which holds ExposureTime.
std::vector<uint8_t> Block(uint16_t orientationCount, uint16_t orientation, uint32_t exifPointer, uint32_t makeAt)
{
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, // header, IFD0 at 8
                              3, 0,                        // three entries
                              0x12, 0x01, 3, 0, uint8_t(orientationCount), 0, 0, 0, uint8_t(orientation), 0, 0, 0,
                              0x0F, 0x01, 2, 0, 5, 0, 0, 0, uint8_t(makeAt), uint8_t(makeAt >> 8), 0, 0, // Make
                              0x69, 0x87, 4, 0, 1, 0, 0, 0, uint8_t(exifPointer), 0, 0, 0,                 // EXIF IFD
                              0, 0, 0, 0,                  // no next directory (at 46)
                              1, 0,                        // EXIF directory at 50: one entry
                              0x9A, 0x82, 5, 0, 1, 0, 0, 0, 74, 0, 0, 0, // ExposureTime, RATIONAL at 74
                              0, 0, 0, 0,                  // no next directory (at 64)
                              'A', 'c', 'm', 'e', 0, 0,    // the Make text at 68
                              1, 0, 0, 0, 125, 0, 0, 0};   // 1/125 at 74
    return b;
}

// Broken parts of an EXIF block are left out and the rest is kept, with
// one warning; an intact Orientation still counts.
TEST(ExifRepair, KeepsWhatParsesAndWarnsOnce)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        bool repaired;
        int orientation; // 0: none
        bool make, exposure;
    };
    const std::vector<uint8_t> good = Block(1, 6, 50, 68);
    std::vector<uint8_t> cut(good.begin(), good.begin() + 22); // IFD0 ends after its first entry
    const std::vector<Case> cases = {
        {"sound", good, false, 6, true, true},
        {"value offset out of range", Block(1, 6, 50, 250), true, 6, false, true},
        {"EXIF directory pointing at IFD0", Block(1, 6, 8, 68), true, 6, true, false},
        {"orientation 9", Block(1, 9, 50, 68), true, 0, true, true},
        {"orientation count 0", Block(0, 6, 50, 68), true, 0, true, true},
        {"IFD0 cut short", cut, true, 6, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImageParams params;
        params.ExifRaw = c.block;
        CheckMetadata(params);
        ASSERT_FALSE(params.ExifRaw.empty());
        ASSERT_EQ(params.MetadataWarnings.size(), c.repaired ? 1u : 0u);
        if (c.repaired) {
            EXPECT_EQ(params.MetadataWarnings[0].rfind("EXIF block repaired: ", 0), 0u) << params.MetadataWarnings[0];
        } else {
            EXPECT_EQ(params.ExifRaw, c.block);
        }
        TExifBlock tags;
        ASSERT_TRUE(ParseExifTiff(params.ExifRaw.data(), params.ExifRaw.size(), tags));
        EXPECT_EQ(tags.ExifOrientation, c.orientation);
        EXPECT_EQ(tags.ExifMake == "Acme", c.make) << tags.ExifMake;
        EXPECT_EQ(tags.ExifExposureTime > 0, c.exposure);
        // The reader's own parse of the block as it came sees the same orientation.
        TExifBlock original;
        ParseExifTiff(c.block.data(), c.block.size(), original);
        EXPECT_EQ(original.ExifOrientation, c.orientation);
    }
}

} // namespace
} // namespace vt
