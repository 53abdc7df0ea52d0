// Reduces a true-colour image to a palette of a requested size. Every
// palette writer goes through it.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vt {

class TColorQuantizer {
public:
    enum class TMethod {
        Exact,     // the image holds no more colours than asked for
        GrayRamp,  // 256 colours of a gray image: entry i = (i, i, i)
        BoxSplit,  // variance-based box splitting, fewer than 128 colours
        NeuQuant,  // Kohonen network, then refined to least squares; 128 colours or more
    };

    // Builds the palette of |colors| entries (1..256) for |bitmap| at once.
    // The palette always has |colors| entries; entries the image does not
    // need are black.
    TColorQuantizer(const TImageBitmap& bitmap, int colors, std::vector<TRGB>& palette);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Palette index for a colour. Not thread-safe: keeps a cache of the
    // colours it has looked up.
    int ColorIndex(const TRGB& color) const;

    // Floyd-Steinberg error diffusion: the palette index of every pixel of
    // the Rgb24 |bitmap| into |indices| (|stride| bytes a row), each
    // pixel's error spread to the neighbours not yet mapped, rows taken in
    // alternating directions. Pixels whose |hide| value (a mask of the
    // bitmap's size, may be null) is below |hideBelow| get |hideIndex| and
    // pass on no error. Not thread-safe, as ColorIndex.
    void Dither(const TImageBitmap& bitmap, uint8_t* indices, size_t stride, const TImageMask* hide = nullptr,
                int hideBelow = 0, uint8_t hideIndex = 0) const;

    TMethod Method() const { return method_; }
    // NeuQuant's sampling factor (1 = every pixel learned); 0 for the others.
    int SamplingFactor() const { return samplingFactor_; }
    // Boxes the splitter ended with (may be fewer than the colours asked for).
    int BoxCount() const { return boxCount_; }

private:
    struct Neuron {
        int32_t b, g, r, index;
    };

    bool TryExact(const TImageBitmap& rgb);
    void BuildBoxes(const TImageBitmap& rgb);
    void BuildNeuQuant(const TImageBitmap& rgb);
    void BuildSearch();
    void RefinePalette(const TImageBitmap& rgb);
    int NearestInPalette(const TRGB& c) const;
    int NeuronSearch(int b, int g, int r) const;
    int CachedLookup(const TRGB& c) const;

    TMethod method_ = TMethod::BoxSplit;
    int colors_ = 0;
    int samplingFactor_ = 0;
    int boxCount_ = 0;
    std::vector<TRGB> palette_;
    // Box splitting: 5-5-5 cell -> palette index.
    std::vector<uint8_t> cellIndex_;
    // NeuQuant: neurons sorted by green, and the start index per green value.
    std::vector<Neuron> network_;
    std::array<int, 256> greenIndex_{};
    // Exact colours: open-addressed table of colour keys -> index.
    std::vector<uint32_t> exactKeys_;
    std::vector<uint8_t> exactIndex_;
    // Direct-mapped cache of full colours for the searching methods.
    mutable std::vector<uint32_t> cacheKeys_;
    mutable std::vector<uint8_t> cacheIndex_;
};

} // namespace vt
