// Reduces a true-colour image to a palette of a requested size. Every
// palette writer goes through it.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

#include <vector>

namespace vt {

class TColorQuantizer {
public:
    // Builds the palette of |colors| entries for |bitmap| at once.
    TColorQuantizer(const TImageBitmap& bitmap, int colors, std::vector<TRGB>& palette);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    int ColorIndex(const TRGB& color) const;

private:
    std::vector<TRGB> palette_;
};

} // namespace vt
