/*
 * Maps each scalar field of TImageParams to a name with a text getter and a text setter, so a
 * record can be printed as name/value pairs and single fields overridden from text. Fields builds
 * the table once. DescribeParams walks it in table order and then appends comment lists, JPEG
 * markers, IPTC items, the colour map and, when present, a fixed set of EXIF values. SetParamField
 * finds a field by name and runs its setter, which validates the text before writing. Fields
 * without a setter can be printed but not set.
 */
#include "paramfields.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

namespace vt {

namespace {

// One table row. The name is the member's spelling taken from the macro, get formats the value,
// and set returns false when the text does not fit. set is null for fields that only a reader
// fills.
struct Field {
    const char* name;
    std::function<std::string(const TImageParams&)> get;
    std::function<bool(TImageParams&, const std::string&)> set;
};

// strtoll skips leading whitespace, so " 42" is accepted. Trailing text, overflow (errno set to
// ERANGE) or a value outside lo..hi rejects the input and leaves out untouched.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool ParseBool(const std::string& text, bool& out)
{
    // Only these exact spellings count, so "TRUE" and "Yes" are rejected.
    if (text == "1" || text == "true" || text == "True" || text == "yes") { out = true; return true; }
    if (text == "0" || text == "false" || text == "False" || text == "no") { out = false; return true; }
    return false;
}

bool ParseDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // out is written before the checks. "inf", "nan" and overflowing text such as "1e999" parse
    // but fail the finiteness test, and trailing characters fail the end test.
    out = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(out);
}

// Colours as six hex digits RRGGBB.
std::string ColorText(const TRGB& c)
{
    char buf[8];
    // Each byte is printed with %02X, so red 255, green 0, blue 16 prints as FF0010.
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

bool ParseColor(const std::string& text, TRGB& out)
{
    // Exactly six characters are required, so "FF0010" parses into red 255, green 0, blue 16,
    // while "F0010" is rejected.
    if (text.size() != 6)
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0')
        return false;
    // Each channel keeps the low byte of its shift. For 0xFF0010, v >> 8 is 0xFF00, which becomes
    // 0 for green.
    out = MakeRGB(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    return true;
}

std::string DoubleText(double v)
{
    char buf[64];
    // Ten significant digits with %g, so 0.1 prints as 0.1 and 1e12 as 1e+12.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Builds an integer row. The getter prints with std::to_string, and the setter parses as int64_t
// within LO..HI before casting to the member's type, so the bounds decide what the cast receives.
// U8 allows 0..255 and I32 the full int32_t range.
#define INT_FIELD(F, LO, HI)                                                                   \
    Field{#F, [](const TImageParams& p) { return std::to_string(p.F); },                        \
          [](TImageParams& p, const std::string& t) {                                           \
              int64_t v;                                                                        \
              if (!ParseInt(t, LO, HI, v)) return false;                                        \
              p.F = static_cast<decltype(p.F)>(v);                                              \
              return true;                                                                      \
          }}
#define I32(F) INT_FIELD(F, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())
#define U8(F) INT_FIELD(F, 0, 255)
// Printed as 1 or 0; the setter accepts the spellings listed in ParseBool.
#define BOOL_FIELD(F)                                                                          \
    Field{#F, [](const TImageParams& p) { return std::string(p.F ? "1" : "0"); },               \
          [](TImageParams& p, const std::string& t) { return ParseBool(t, p.F); }}
#define DOUBLE_FIELD(F)                                                                        \
    Field{#F, [](const TImageParams& p) { return DoubleText(p.F); },                            \
          [](TImageParams& p, const std::string& t) { return ParseDouble(t, p.F); }}
// Any text, including an empty one, is accepted as is.
#define STRING_FIELD(F)                                                                        \
    Field{#F, [](const TImageParams& p) { return p.F; },                                        \
          [](TImageParams& p, const std::string& t) { p.F = t; return true; }}
#define COLOR_FIELD(F)                                                                         \
    Field{#F, [](const TImageParams& p) { return ColorText(p.F); },                             \
          [](TImageParams& p, const std::string& t) { return ParseColor(t, p.F); }}
// A row with a null setter: printed like an integer, but refused by SetParamField.
#define INFO_FIELD(F)                                                                          \
    Field{#F, [](const TImageParams& p) { return std::to_string(p.F); }, nullptr}

const std::vector<Field>& Fields()
{
    // A function-local static is built once on the first call, and C++11 makes that initialisation
    // thread-safe. The order here is the order in which DescribeParams prints.
    static const std::vector<Field> fields = {
        I32(BitsPerSample), I32(SamplesPerPixel), I32(Width), I32(Height), I32(DpiX), I32(DpiY),
        I32(FileType),
        U8(TiffCompression), I32(TiffImageIndex), U8(TiffPhotometric), I32(TiffPlanarConfig),
        I32(TiffXPos), I32(TiffYPos), STRING_FIELD(TiffDocumentName), STRING_FIELD(TiffImageDescription),
        STRING_FIELD(TiffPageName), I32(TiffPageNumber), I32(TiffPageCount), I32(TiffOrientation),
        BOOL_FIELD(TiffApplyOrientation), BOOL_FIELD(JpegApplyOrientation),
        STRING_FIELD(GifVersion), I32(GifImageIndex), I32(GifXPos), I32(GifYPos), I32(GifDelayTime), I32(GifDisposal),
        BOOL_FIELD(GifHasTransparentColor), COLOR_FIELD(GifTransparentColor), BOOL_FIELD(GifInterlaced), BOOL_FIELD(GifDither),
        I32(GifWinWidth), I32(GifWinHeight), COLOR_FIELD(GifBackground), I32(GifRatio),
        U8(JpegColorSpace), INT_FIELD(JpegQuality, 0, 100), INT_FIELD(JpegSubsampling, 0, 2), U8(JpegDctMethod), BOOL_FIELD(JpegOptimalHuffman),
        INT_FIELD(JpegSmoothing, 0, 100), BOOL_FIELD(JpegProgressive), U8(JpegScale), I32(JpegScaleUsed),
        I32(JpegWarningCount), I32(JpegWarningCode), I32(JpegOriginalWidth), I32(JpegOriginalHeight),
        U8(J2000ColorSpace), DOUBLE_FIELD(J2000Rate), U8(J2000ProgressionOrder),
        INT_FIELD(WebpQuality, 0, 100), BOOL_FIELD(WebpLossless), INT_FIELD(WebpMethod, 0, 6),
        INT_FIELD(WebpImageIndex, 0, std::numeric_limits<int32_t>::max()), INFO_FIELD(WebpImageCount),
        INT_FIELD(WebpDelayTime, 0, std::numeric_limits<int32_t>::max()),
        INT_FIELD(AvifQuality, 0, 100), INT_FIELD(AvifSpeed, 0, 10), INT_FIELD(AvifSubsampling, 0, 2),
        INT_FIELD(AvifBitDepth, 8, 12),
        INT_FIELD(HeifQuality, 0, 100), BOOL_FIELD(HeifLossless), INT_FIELD(HeifSubsampling, 0, 2),
        DOUBLE_FIELD(JxlDistance), BOOL_FIELD(JxlLossless), INT_FIELD(JxlEffort, 1, 9),
        I32(PcxVersion), BOOL_FIELD(PcxCompression),
        U8(BmpVersion), BOOL_FIELD(BmpCompression),
        I32(IcoImageIndex), COLOR_FIELD(IcoBackground), I32(CurImageIndex), I32(CurXHotSpot), I32(CurYHotSpot),
        COLOR_FIELD(CurBackground),
        BOOL_FIELD(PngInterlaced), COLOR_FIELD(PngBackground), U8(PngFilter), INT_FIELD(PngCompression, 0, 9),
        I32(TgaXPos), I32(TgaYPos), BOOL_FIELD(TgaCompressed), STRING_FIELD(TgaDescriptor), STRING_FIELD(TgaAuthor),
        DOUBLE_FIELD(TgaDate), STRING_FIELD(TgaImageName), COLOR_FIELD(TgaBackground), DOUBLE_FIELD(TgaAspectRatio),
        DOUBLE_FIELD(TgaGamma), BOOL_FIELD(TgaGrayLevel),
        STRING_FIELD(FileName), INFO_FIELD(ColorMapCount), INFO_FIELD(GifImageCount), INFO_FIELD(TiffImageCount),
    };
    return fields;
}

void AddList(std::vector<std::pair<std::string, std::string>>& out, const char* name, const std::vector<std::string>& list)
{
    // Each item becomes its own pair named with its index, such as GifComments[0] and
    // GifComments[1]. An empty list adds nothing.
    for (size_t i = 0; i < list.size(); ++i)
        out.emplace_back(std::string(name) + "[" + std::to_string(i) + "]", list[i]);
}

} // namespace

std::vector<std::pair<std::string, std::string>> DescribeParams(const TImageParams& p)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const Field& f : Fields())
        out.emplace_back(f.name, f.get(p));
    AddList(out, "GifComments", p.GifComments);
    AddList(out, "PxmComments", p.PxmComments);
    // Marker payloads are summarised as the marker number and a byte count instead of being
    // printed.
    for (size_t i = 0; i < p.JpegMarkers.size(); ++i)
        out.emplace_back("JpegMarkers[" + std::to_string(i) + "]",
                         std::to_string(p.JpegMarkers[i].Marker) + ":" + std::to_string(p.JpegMarkers[i].Data.size()) + " bytes");
    for (size_t i = 0; i < p.IptcInfo.size(); ++i)
        out.emplace_back("IptcInfo[" + std::to_string(i) + "]",
                         std::to_string(p.IptcInfo[i].RecordNumber) + ":" + std::to_string(p.IptcInfo[i].DataSet) + ":" + p.IptcInfo[i].Value);
    for (size_t i = 0; i < p.ColorMap.size(); ++i)
        out.emplace_back("ColorMap[" + std::to_string(i) + "]", ColorText(p.ColorMap[i]));
    const TExifBlock& e = p.ExifTags;
    // Only this subset of EXIF values is printed. ExifThumbnail prints its size as WxH, or the
    // word none.
    if (e.ExifHasExif) {
        out.emplace_back("ExifHasExif", "1");
        out.emplace_back("ExifMake", e.ExifMake);
        out.emplace_back("ExifModel", e.ExifModel);
        out.emplace_back("ExifOrientation", std::to_string(e.ExifOrientation));
        out.emplace_back("ExifXResolution", DoubleText(e.ExifXResolution));
        out.emplace_back("ExifYResolution", DoubleText(e.ExifYResolution));
        out.emplace_back("ExifResolutionUnit", std::to_string(e.ExifResolutionUnit));
        out.emplace_back("ExifSoftware", e.ExifSoftware);
        out.emplace_back("ExifDateTime", e.ExifDateTime);
        out.emplace_back("ExifDateTimeOriginal", e.ExifDateTimeOriginal);
        out.emplace_back("ExifExposureTime", DoubleText(e.ExifExposureTime));
        out.emplace_back("ExifFNumber", DoubleText(e.ExifFNumber));
        out.emplace_back("ExifFocalLength", DoubleText(e.ExifFocalLength));
        out.emplace_back("ExifPixelXDimension", std::to_string(e.ExifPixelXDimension));
        out.emplace_back("ExifPixelYDimension", std::to_string(e.ExifPixelYDimension));
        out.emplace_back("ExifThumbnail", e.ExifThumbnail ? std::to_string(e.ExifThumbnail->Width()) + "x" + std::to_string(e.ExifThumbnail->Height()) : "none");
    }
    return out;
}

bool SetParamField(TImageParams& params, const std::string& name, const std::string& value, std::string* error)
{
    // Comment lists take the whole value split at each bar. "a|b" gives two items, "a|" gives "a"
    // plus an empty item, and an empty value leaves the list empty.
    if (name == "PxmComments" || name == "GifComments") {
        // Lines separated by "|" replace the list.
        std::vector<std::string>& list = name == "PxmComments" ? params.PxmComments : params.GifComments;
        list.clear();
        size_t start = 0;
        while (!value.empty()) {
            const size_t bar = value.find('|', start);
            list.push_back(value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        return true;
    }
    // Linear search by exact, case-sensitive name; the first matching row decides.
    for (const Field& f : Fields()) {
        if (name != f.name)
            continue;
        if (!f.set) {
            if (error)
                *error = name + " is set by the reader and cannot be given";
            return false;
        }
        if (!f.set(params, value)) {
            if (error)
                *error = "\"" + value + "\" is not a valid value for " + name;
            return false;
        }
        return true;
    }
    // Reached only when no table row and neither list name matched.
    if (error)
        *error = "unknown field " + name;
    return false;
}

} // namespace vt
