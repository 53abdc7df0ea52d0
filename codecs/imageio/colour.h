// Colour management on LittleCMS 2: checks of embedded ICC profiles and the
// conversions a reader, a writer or a preview needs. Every function is safe
// to call from several threads at once.
#pragma once

#include "bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// Colour space of a profile's data side (the pixels it describes).
enum class TProfileSpace { Invalid, Gray, Rgb, Cmyk, Other };

// Checks an ICC profile taken from a file: the header's size field matches
// the bytes, the "acsp" signature is there, the tag table lies inside and
// LittleCMS opens it. Returns its data colour space, Invalid with the reason
// in |why| when it is unusable.
TProfileSpace CheckIccProfile(const uint8_t* data, size_t size, std::string* why = nullptr);
inline TProfileSpace CheckIccProfile(const std::vector<uint8_t>& p, std::string* why = nullptr)
{
    return CheckIccProfile(p.data(), p.size(), why);
}

// The bytes of a standard sRGB (IEC 61966-2.1) profile made by LittleCMS.
const std::vector<uint8_t>& SrgbProfile();

// True when |profile| is sRGB by its contents, whatever its name: an RGB
// matrix profile whose colorants and tone curves are sRGB's (empty counts
// as sRGB).
bool IsSrgbProfile(const std::vector<uint8_t>& profile);

// True when |profile| describes sRGB closely enough that converting would
// change no 8-bit value (its primaries, white and tone curves match).
bool IsSrgbEquivalent(const std::vector<uint8_t>& profile);

// Converts the pixels of |bitmap| from the colour space of |from| into that
// of |to| (an empty |to| means sRGB), in place, with perceptual intent and
// black-point compensation. Rgb24 pixels and Palette8 palettes are
// converted; a Gray8 or Gray16 picture with an RGB source profile becomes
// Rgb24 first; a grey profile converts grey pixels through its tone curve,
// and the channels of an Rgb24 or Palette8 picture each through it. From
// sRGB to sRGB (by IsSrgbProfile) nothing is done.
// Bilevel pictures and an empty |from| are left alone (true). False with
// the reason when a profile is unusable or memory runs out; the bitmap is
// then unchanged.
bool ConvertBitmapProfile(TImageBitmap& bitmap, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                          std::string* error = nullptr);

// The usual call of a writer that cannot store a profile: the pixels into
// sRGB, after which the caller drops the profile.
inline bool ConvertBitmapToSrgb(TImageBitmap& bitmap, const std::vector<uint8_t>& from, std::string* error = nullptr)
{
    return ConvertBitmapProfile(bitmap, from, {}, error);
}

// A conversion made once and then used row by row.
class TColourTransform {
public:
    // CMYK samples (4 bytes a pixel) into blue-green-red through a CMYK
    // profile; |inverted|: the samples are stored inverted (0 is full ink),
    // as in Adobe-written JPEG files. Null when the profile is no CMYK one.
    static std::unique_ptr<TColourTransform> CmykToSrgb(const std::vector<uint8_t>& profile, bool inverted);
    // 32-bit display pixels (blue, green, red, then alpha or unused, which is
    // kept) from a picture's profile into the monitor's; an empty profile on
    // either side is sRGB. Null when nothing would change (both sRGB) or a
    // profile is unusable.
    static std::unique_ptr<TColourTransform> ForDisplay(const std::vector<uint8_t>& picture,
                                                        const std::vector<uint8_t>& display);
    // Unbounded float samples (grey or red-green-blue, |alpha| after them,
    // copied) in the space of |from| into 8-bit samples of the same layout
    // in the space of |to|, colorimetrically: a decoder's working space back
    // into the picture's own. Both profiles grey or both RGB; null when a
    // profile is unusable or they do not fit each other.
    static std::unique_ptr<TColourTransform> FloatTo8(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                                                      bool gray, bool alpha);
    ~TColourTransform();
    TColourTransform(const TColourTransform&) = delete;
    TColourTransform& operator=(const TColourTransform&) = delete;
    // |in| and |out| may be the same buffer when both layouts have the same
    // size.
    void Convert(const void* in, void* out, size_t pixels) const;

private:
    explicit TColourTransform(void* transform) : transform_(transform) {}
    void* transform_;
};

} // namespace vt
