// Colour conversion of TIFF samples: unpacking samples of any size to 8
// bits and turning gray, palette, RGB, CMYK, YCbCr and CIE L*a*b* pixels
// into the bitmap's colours.
#pragma once

#include "imageio/colour.h"
#include "tiffdir.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt::tiff {

// The white of CIE L*a*b* samples, given as chromaticity x, y (D50 when
// either is 0), and the matrix from its XYZ to linear sRGB.
struct TLabSpace {
    TLabSpace(double whiteX = 0, double whiteY = 0);
    std::array<double, 3> white;
    std::array<std::array<double, 3>, 3> toRgb;
};

// CIE L*a*b* (8-bit L*, signed 8-bit a* and b*) to sRGB, and sRGB to D50
// L*a*b*.
void LabToRgb(const TLabSpace& space, uint8_t L8, int8_t a8, int8_t b8, uint8_t& r, uint8_t& g, uint8_t& b);
void RgbToLab(uint8_t r8, uint8_t g8, uint8_t b8, uint8_t& L, int8_t& a, int8_t& b);

// Converts raw chunky rows of a page into bitmap rows.
class Converter {
public:
    Converter(const Page& page, bool big);

    // CMYK pages with an embedded CMYK profile convert through it instead
    // of the plain ink formula (other profiles are ignored here).
    void SetCmykProfile(const std::vector<uint8_t>& profile);

    // Writes |count| pixels of a raw row to |dst| (Rgb24) and |alpha|.
    void ToRgb(const uint8_t* raw, int64_t count, uint8_t* dst, uint8_t* alpha, int photometric, int spp);

    // Floating-point pages: the nominal range is 0..1, but data that goes
    // above 1 (unnormalised or high-dynamic-range values) is scaled by its
    // largest colour value instead, so the picture neither clips to white
    // nor needs a tone curve. A first pass over the rows finds that value.
    double MaxFloatSample(const uint8_t* raw, int64_t count, int spp) const;
    void SetFloatRange(double maxValue);

private:
    double FloatSample(const uint8_t* p) const;
    // Samples of |count| pixels as 8-bit values (palette indices unscaled).
    void Unpack(const uint8_t* raw, int64_t count, int spp);

    const Page& p_;
    bool big_;
    std::vector<uint8_t> samples_;
    uint8_t scale_[256];
    std::array<TRGB, 256> palette_;
    TLabSpace lab_;
    std::unique_ptr<TColourTransform> cmyk_;
    double floatScale_ = 1.0;
    struct {
        double y[256], crR[256], cbB[256], cbG[256], crG[256];
        double yG = 1.0;
    } ycc_;
};

} // namespace vt::tiff
