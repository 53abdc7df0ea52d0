/*
 * Uses Little CMS to check ICC profiles, to tell sRGB and sRGB-like profiles apart from others, to
 * move bitmap pixels into sRGB, and to build reusable transforms. Profiles and transforms sit in
 * unique_ptrs whose deleters close them, and an empty profile vector passed to Open stands for the
 * built-in sRGB profile. The library's error logger is silenced once before any profile opens, so
 * failures show only as null handles and this code's own reason texts. ConvertBitmapProfile takes
 * one of three paths by source space and pixel format: grey pixels through a grey profile with
 * sRGB's curve, a grey profile over colour pixels through a 256-entry lookup, or an RGB transform
 * on the palette or on each row. TColourTransform owns a transform made by one of its factories
 * and applies it through Convert.
 */
#include "colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vt {

namespace {

// ICC header: profile size (bytes 0-3, big-endian), data colour space at 16,
// the signature "acsp" at 36; the tag count follows the 128-byte header and
// each tag entry is signature, offset and size (12 bytes).
constexpr size_t kIccHeaderSize = 128;
constexpr size_t kIccTagEntrySize = 12;
constexpr size_t kIccSignatureOffset = 36;
// Real profiles stay far below this (large printer LUT profiles are a few MB).
constexpr size_t kMaxIccProfileSize = size_t(32) << 20;

uint32_t BigU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Discards the library's messages; callers report their own reason texts instead.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

void InitLcms()
{
    static std::once_flag once;
    // call_once installs the handler exactly once, even when first uses race on several threads.
    std::call_once(once, [] { cmsSetLogErrorHandler(Quiet); });
}

struct ProfileCloser {
    void operator()(void* h) const
    {
        if (h)
            cmsCloseProfile(h);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* t) const
    {
        if (t)
            cmsDeleteTransform(t);
    }
};
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

ProfilePtr Open(const std::vector<uint8_t>& bytes)
{
    InitLcms();
    // Every function here relies on this: an empty profile means sRGB.
    if (bytes.empty())
        return ProfilePtr(cmsCreate_sRGBProfile());
    // The result is null when the bytes do not parse as a profile.
    return ProfilePtr(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
}

// sRGB's tone curve on a grey profile: the grey counterpart of sRGB.
ProfilePtr SrgbGray()
{
    InitLcms();
    // These are the curve parameters, in order: exponent 2.4, a = 1/1.055, b = 0.055/1.055, c =
    // 1/12.92, threshold 0.04045, for a type 4 curve that computes (aX+b)^2.4 from the threshold
    // up and cX below it. For X = 0.5 that is (0.555/1.055)^2.4 ≈ 0.214.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    if (!curve)
        return nullptr;
    ProfilePtr p(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    // The curve is freed whether or not the profile was built; a null p is returned as such.
    cmsFreeToneCurve(curve);
    return p;
}

TProfileSpace SpaceOf(void* profile)
{
    switch (cmsGetColorSpace(profile)) {
    case cmsSigGrayData: return TProfileSpace::Gray;
    case cmsSigRgbData: return TProfileSpace::Rgb;
    case cmsSigCmykData: return TProfileSpace::Cmyk;
    // Lab, multichannel and any other space come out as Other.
    default: return TProfileSpace::Other;
    }
}

TransformPtr MakeTransform(void* in, cmsUInt32Number inFormat, void* out, cmsUInt32Number outFormat,
                           cmsUInt32Number flags = 0)
{
    // Perceptual intent without black-point compensation: the rendering the
    // common reference tools give by default.
    return TransformPtr(cmsCreateTransform(in, inFormat, out, outFormat, INTENT_PERCEPTUAL, flags));
}

void SetError(std::string* error, const char* text)
{
    if (error)
        *error = text;
}

} // namespace

TProfileSpace CheckIccProfile(const uint8_t* data, size_t size, std::string* why)
{
    auto bad = [&](const char* reason) {
        if (why)
            *why = reason;
        return TProfileSpace::Invalid;
    };
    // The buffer must hold at least the header plus the 4-byte tag count.
    if (!data || size < kIccHeaderSize + 4)
        return bad("the colour profile is truncated");
    if (size > kMaxIccProfileSize)
        return bad("the colour profile is too large");
    // The size field must equal the buffer length exactly, so trailing bytes are rejected too.
    if (BigU32(data) != size)
        return bad("the colour profile's size field does not match its data");
    if (std::memcmp(data + kIccSignatureOffset, "acsp", 4) != 0)
        return bad("the colour profile has no ICC signature");
    const uint32_t tags = BigU32(data + kIccHeaderSize);
    // Bounds the count by the room left for entries. A 200-byte profile allows (200 - 132) / 12 =
    // 5 tags, which also keeps every entry pointer below inside the buffer.
    if (tags > (size - kIccHeaderSize - 4) / kIccTagEntrySize)
        return bad("the colour profile's tag count is wrong");
    for (uint32_t i = 0; i < tags; ++i) {
        const uint8_t* e = data + kIccHeaderSize + 4 + size_t(i) * kIccTagEntrySize;
        const uint32_t offset = BigU32(e + 4), length = BigU32(e + 8);
        // offset is checked first so that size - offset cannot wrap. With size 200, offset 190 and
        // length 20, only 10 bytes remain, so the tag is rejected.
        if (offset > size || size - offset < length)
            return bad("a colour profile tag lies outside the profile");
    }
    InitLcms();
    // Only after the structural checks is the library asked to parse the profile.
    ProfilePtr p(cmsOpenProfileFromMem(data, cmsUInt32Number(size)));
    if (!p)
        return bad("the colour profile cannot be read");
    const TProfileSpace space = SpaceOf(p.get());
    if (space == TProfileSpace::Other)
        return bad("the colour profile is for an unsupported colour space");
    return space;
}

const std::vector<uint8_t>& SrgbProfile()
{
    // Built on the first call only, by asking once for the size and once for the bytes. The vector
    // stays empty if the library fails.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        ProfilePtr p = Open({});
        cmsUInt32Number n = 0;
        if (p && cmsSaveProfileToMem(p.get(), nullptr, &n) && n > 0) {
            out.resize(n);
            if (!cmsSaveProfileToMem(p.get(), out.data(), &n))
                out.clear();
        }
        return out;
    }();
    return bytes;
}

bool IsSrgbProfile(const std::vector<uint8_t>& profile)
{
    if (profile.empty())
        return true;
    ProfilePtr in = Open(profile), srgb = Open({});
    // Only matrix-shaper RGB profiles are compared here; table-based ones return false even when
    // they match, and IsSrgbEquivalent handles those.
    if (!in || !srgb || SpaceOf(in.get()) != TProfileSpace::Rgb || !cmsIsMatrixShaper(in.get()))
        return false;
    // Colorants (adapted to D50, as profiles store them) to the precision
    // of their s15.16 numbers and the rounding of the common sRGB profiles.
    constexpr double kXyzTolerance = 0.0005;
    for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(in.get(), tag));
        const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), tag));
        if (!a || !b || std::abs(a->X - b->X) > kXyzTolerance || std::abs(a->Y - b->Y) > kXyzTolerance ||
            std::abs(a->Z - b->Z) > kXyzTolerance)
            return false;
    }
    // Tone curves within a fifth of an 8-bit level everywhere.
    constexpr float kCurveTolerance = 0.2f / 255.0f;
    constexpr int kCurveSteps = 1024;
    for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        const auto* a = static_cast<const cmsToneCurve*>(cmsReadTag(in.get(), tag));
        const auto* b = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), tag));
        if (!a || !b)
            return false;
        // Checks 1025 points from 0 to 1 inclusive, each against a tolerance of about 0.00078.
        for (int i = 0; i <= kCurveSteps; ++i) {
            const float v = float(i) / kCurveSteps;
            if (std::abs(cmsEvalToneCurveFloat(a, v) - cmsEvalToneCurveFloat(b, v)) > kCurveTolerance)
                return false;
        }
    }
    return true;
}

bool IsSrgbEquivalent(const std::vector<uint8_t>& profile)
{
    // The tag comparison is cheaper, so it runs before the grid transform.
    if (IsSrgbProfile(profile))
        return true;
    ProfilePtr in = Open(profile), out = Open({});
    if (!in || !out || SpaceOf(in.get()) != TProfileSpace::Rgb)
        return false;
    TransformPtr t = MakeTransform(in.get(), TYPE_RGB_8, out.get(), TYPE_RGB_8);
    if (!t)
        return false;
    // A grid through the cube, its corners and the grey axis included.
    constexpr int kSteps = 9;
    std::vector<uint8_t> grid;
    // With 9 steps of 32, the levels are 0, 32, ... 224 and 256 clamped to 255, giving 729 colours
    // in 2187 bytes.
    for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b)
                for (int v : {r, g, b})
                    grid.push_back(uint8_t(std::min(255, v * 32)));
    std::vector<uint8_t> result(grid.size());
    cmsDoTransform(t.get(), grid.data(), result.data(), cmsUInt32Number(grid.size() / 3));
    for (size_t i = 0; i < grid.size(); ++i)
        if (std::abs(int(grid[i]) - int(result[i])) > 1)
            return false;
    return true;
}

bool ConvertBitmapProfile(TImageBitmap& bitmap, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                          std::string* error)
{
    // Without a source profile, or for a bilevel image, there is nothing to convert and the call
    // succeeds.
    if (from.empty() || bitmap.Empty() || bitmap.PixelFormat() == TPixelFormat::Bilevel1)
        return true;
    // sRGB to sRGB would only add rounding.
    if ((to.empty() || IsSrgbProfile(to)) && IsSrgbProfile(from))
        return true;
    ProfilePtr in = Open(from);
    ProfilePtr out = Open(to);
    if (!in || !out) {
        SetError(error, "the colour profile cannot be read");
        return false;
    }
    const TProfileSpace inSpace = SpaceOf(in.get());
    const TProfileSpace outSpace = SpaceOf(out.get());
    // Only RGB targets are accepted, and CMYK sources are turned away here.
    if (outSpace != TProfileSpace::Rgb || (inSpace != TProfileSpace::Rgb && inSpace != TProfileSpace::Gray)) {
        SetError(error, "the colour profile does not fit the picture");
        return false;
    }
    const TPixelFormat format = bitmap.PixelFormat();
    const bool gray = format == TPixelFormat::Gray8 || format == TPixelFormat::Gray16;

    // In both grey paths the target is the grey profile with sRGB's curve, whatever RGB profile to
    // names.
    if (inSpace == TProfileSpace::Gray && gray) {
        // Grey stays grey: through the source curve into sRGB's curve.
        ProfilePtr target = SrgbGray();
        const cmsUInt32Number type = format == TPixelFormat::Gray8 ? TYPE_GRAY_8 : TYPE_GRAY_16;
        TransformPtr t = target ? MakeTransform(in.get(), type, target.get(), type) : nullptr;
        if (!t) {
            SetError(error, "the colour profile cannot be applied");
            return false;
        }
        for (int32_t y = 0; y < bitmap.Height(); ++y)
            cmsDoTransform(t.get(), bitmap.ScanLine(y), bitmap.ScanLine(y), cmsUInt32Number(bitmap.Width()));
        return true;
    }
    if (inSpace == TProfileSpace::Gray) {
        // A grey picture the reader expanded to colour: the grey profile's
        // curve into sRGB's, channel by channel (grey stays grey; the
        // colours of a later edit move as their grey levels would).
        ProfilePtr target = SrgbGray();
        TransformPtr t = target ? MakeTransform(in.get(), TYPE_GRAY_16, target.get(), TYPE_GRAY_16) : nullptr;
        if (!t || (format != TPixelFormat::Rgb24 && format != TPixelFormat::Palette8)) {
            SetError(error, "the colour profile cannot be applied");
            return false;
        }
        // The 256 levels through 16-bit samples, rounded once at the end.
        uint16_t levels[256];
        for (int i = 0; i < 256; ++i)
            levels[i] = uint16_t(i * 257);
        cmsDoTransform(t.get(), levels, levels, 256);
        uint8_t lut[256];
        // Rounds back to 8 bits: 32896 gives (32896 + 128) / 257 = 128.
        for (int i = 0; i < 256; ++i)
            lut[i] = uint8_t((levels[i] + 128) / 257);
        if (format == TPixelFormat::Palette8) {
            // Only the palette's colours pass through the table; the pixel indices stay the same.
            TPaletteEntry* pal = bitmap.Palette();
            for (int i = 0; i < 256; ++i)
                pal[i].b = lut[pal[i].b], pal[i].g = lut[pal[i].g], pal[i].r = lut[pal[i].r];
            return true;
        }
        for (int32_t y = 0; y < bitmap.Height(); ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            for (size_t i = 0; i < size_t(bitmap.Width()) * 3; ++i)
                row[i] = lut[row[i]];
        }
        return true;
    }
    // The BGR layout matches the byte order of Rgb24 rows and the channel order of the palette.
    TransformPtr t = MakeTransform(in.get(), TYPE_BGR_8, out.get(), TYPE_BGR_8);
    if (!t) {
        SetError(error, "the colour profile cannot be applied");
        return false;
    }
    if (format == TPixelFormat::Palette8) {
        // Only the colours of the palette change.
        TPaletteEntry* pal = bitmap.Palette();
        for (int i = 0; i < 256; ++i) {
            uint8_t bgr[3] = {pal[i].b, pal[i].g, pal[i].r};
            cmsDoTransform(t.get(), bgr, bgr, 1);
            pal[i].b = bgr[0], pal[i].g = bgr[1], pal[i].r = bgr[2];
        }
        return true;
    }
    // Grey pixels with an RGB profile are first expanded into a copy, so a failure leaves the
    // bitmap as it was.
    if (format != TPixelFormat::Rgb24) {
        TImageBitmap copy = bitmap;
        // The format check also rejects anything that ConvertToRgb24 returns unexpanded.
        if (!copy.ConvertToRgb24() || copy.PixelFormat() != TPixelFormat::Rgb24) {
            SetError(error, "out of memory for the colour conversion");
            return false;
        }
        bitmap = std::move(copy);
    }
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        cmsDoTransform(t.get(), bitmap.ScanLine(y), bitmap.ScanLine(y), cmsUInt32Number(bitmap.Width()));
    return true;
}

std::unique_ptr<TColourTransform> TColourTransform::CmykToSrgb(const std::vector<uint8_t>& profile, bool inverted)
{
    ProfilePtr in = Open(profile);
    // Checking for an empty profile first stops Open from substituting sRGB, so a missing profile
    // gives null.
    if (profile.empty() || !in || SpaceOf(in.get()) != TProfileSpace::Cmyk)
        return nullptr;
    ProfilePtr out = Open({});
    // Press profiles are tables whose colours leave the sRGB gamut in
    // places; the usual 8-bit shortcut (a coarse table of the whole way)
    // misses there by a dozen levels, so the whole way is kept.
    TransformPtr t =
        MakeTransform(in.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out.get(), TYPE_BGR_8, cmsFLAGS_NOOPTIMIZE);
    if (!t)
        return nullptr;
    // Ownership of the handle moves to the TColourTransform, whose destructor deletes it.
    return std::unique_ptr<TColourTransform>(new TColourTransform(t.release()));
}

std::unique_ptr<TColourTransform> TColourTransform::ForDisplay(const std::vector<uint8_t>& picture,
                                                               const std::vector<uint8_t>& display)
{
    // Null here means the pixels can be shown as they are; any failure below also returns null.
    if (IsSrgbEquivalent(picture) && IsSrgbEquivalent(display))
        return nullptr;
    ProfilePtr in = Open(picture), out = Open(display);
    if (!in || !out || SpaceOf(in.get()) != TProfileSpace::Rgb || SpaceOf(out.get()) != TProfileSpace::Rgb)
        return nullptr;
    InitLcms();
    // With COPY_ALPHA, the fourth byte of each pixel passes through unchanged.
    TransformPtr t(cmsCreateTransform(in.get(), TYPE_BGRA_8, out.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                      cmsFLAGS_COPY_ALPHA));
    if (!t)
        return nullptr;
    return std::unique_ptr<TColourTransform>(new TColourTransform(t.release()));
}

std::unique_ptr<TColourTransform> TColourTransform::FloatTo8(const std::vector<uint8_t>& from,
                                                             const std::vector<uint8_t>& to, bool gray, bool alpha)
{
    // Unlike Open's default, an empty profile on either side yields no transform.
    if (from.empty() || to.empty())
        return nullptr;
    ProfilePtr in = Open(from), out = Open(to);
    const TProfileSpace space = gray ? TProfileSpace::Gray : TProfileSpace::Rgb;
    if (!in || !out || SpaceOf(in.get()) != space || SpaceOf(out.get()) != space)
        return nullptr;
    const cmsUInt32Number inFormat = gray ? (alpha ? TYPE_GRAYA_FLT : TYPE_GRAY_FLT) : (alpha ? TYPE_RGBA_FLT : TYPE_RGB_FLT);
    const cmsUInt32Number outFormat = gray ? (alpha ? TYPE_GRAYA_8 : TYPE_GRAY_8) : (alpha ? TYPE_RGBA_8 : TYPE_RGB_8);
    // Float input keeps colours outside the working space's gamut (negative
    // or above 1) until the picture's own space takes them in.
    TransformPtr t(cmsCreateTransform(in.get(), inFormat, out.get(), outFormat, INTENT_RELATIVE_COLORIMETRIC,
                                      alpha ? cmsFLAGS_COPY_ALPHA : 0));
    if (!t)
        return nullptr;
    return std::unique_ptr<TColourTransform>(new TColourTransform(t.release()));
}

TColourTransform::~TColourTransform()
{
    if (transform_)
        cmsDeleteTransform(transform_);
}

void TColourTransform::Convert(const void* in, void* out, size_t pixels) const
{
    // The buffers must use the layouts the factory chose, and the pixel count is narrowed to the
    // library's 32-bit type.
    cmsDoTransform(transform_, in, out, cmsUInt32Number(pixels));
}

} // namespace vt
