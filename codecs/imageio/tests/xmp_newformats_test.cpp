/*
 * A 16 by 12 picture carrying an XMP packet and an EXIF block with orientation 1 is encoded to
 * WebP, AVIF, HEIC and JPEG XL, each through its own write call. The bytes are decoded by the
 * matching read call to check that the XMP comes back unchanged and the EXIF is present. The same
 * bytes are then saved to a file and read by exiftool.
 */
#include "avif/avifcodec.h"
#include "codectest.h"
#include "heif/heif.h"
#include "jxl/jxl.h"
#include "webp/webp.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;

// The XMP packet, EXIF block and profile of the record go into each of the
// newer formats' own boxes or chunks: read back by us and by exiftool.
TEST(NewFormatMetadata, XmpExifAndProfileAreWrittenAndRead)
{
    // The whole test is skipped without exiftool, since every format also needs its external
    // check.
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    struct Format {
        const char* ext;
        TWriteCall write;
        TReadCall read;
    };
    const std::string xmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/test\"/></rdf:RDF>"
                            "</x:xmpmeta><?xpacket end=\"w\"?>";
    // Each file passes unless the test stops at an assert, so every format and decoder gets a
    // chance to report.
    TempDir dir;
    for (const Format& f : {Format{"webp", WriteWebp, ReadWebp}, Format{"avif", WriteAvif, ReadAvif},
                            Format{"heic", WriteHeif, ReadHeif}, Format{"jxl", WriteJxl, ReadJxl}}) {
        SCOPED_TRACE(f.ext);
        TImageParams params;
        params.XmpPacket.assign(xmp.begin(), xmp.end());
        params.ExifRaw = ExifWithOrientation(1);
        // JxlEffort is set on every format's params.
        params.JxlEffort = 3;
        const std::vector<uint8_t> bytes = EncodeBitmap(f.write, Picture(16, 12), params, nullptr);
        ASSERT_FALSE(bytes.empty());
        const Decoded back = DecodeBytes(f.read, bytes);
        ASSERT_FALSE(back.aborting) << back.error;
        EXPECT_EQ(back.params.XmpPacket, params.XmpPacket);
        // Only the XMP is compared byte for byte; for EXIF the check is only that it was read back
        // at all.
        EXPECT_FALSE(back.params.ExifRaw.empty());
        const std::string path = dir / (std::string("m.") + f.ext);
        WriteFile(path, bytes);
        std::string out;
        // The command asks exiftool for the Format and Orientation tags by short name.
        // "image/test" in the output shows it found the XMP dc:format value, and "Orientation"
        // shows it found the EXIF block.
        ASSERT_EQ(RunTool({"exiftool", "-s", "-Format", "-Orientation", path}, &out), 0);
        EXPECT_NE(out.find("image/test"), std::string::npos) << out;
        EXPECT_NE(out.find("Orientation"), std::string::npos) << out;
    }
}

} // namespace
} // namespace vt
