#include "quantizer.h"

#include <climits>

namespace vt {

// Placeholder: a uniform 6x6x6 cube until the real quantizer lands.
TColorQuantizer::TColorQuantizer(const TImageBitmap&, int colors, std::vector<TRGB>& palette)
{
    palette.clear();
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                if (static_cast<int>(palette.size()) < colors)
                    palette.push_back(MakeRGB(uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)));
    palette_ = palette;
}

TColorQuantizer::~TColorQuantizer() = default;

int TColorQuantizer::ColorIndex(const TRGB& c) const
{
    int best = 0;
    int bestD = INT_MAX;
    for (size_t i = 0; i < palette_.size(); ++i) {
        const int dr = c.r - palette_[i].r, dg = c.g - palette_[i].g, db = c.b - palette_[i].b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) { bestD = d; best = int(i); }
    }
    return best;
}

} // namespace vt
