/*
 * Reduces a picture to a palette of 1 to 256 colours and maps colours to palette indices. The
 * constructor converts the input to Rgb24 when needed and picks one method: a gray ramp, an exact
 * table of the picture's own colours, box splitting of a 5-bit histogram below 128 colours, or a
 * self-organising network refined by Lloyd rounds. The chosen method_ steers ColorIndex, which
 * Dither calls for each error-adjusted pixel, so the tables built during construction serve every
 * later lookup. Pixels are stored blue, green, red, and TRGB is brace-initialised in that order
 * too.
 */
#include "quantizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

namespace {

// ---- shared -------------------------------------------------------------

constexpr uint32_t kKeyValid = 0x1000000u;
// Colours the lookup cache of the searching methods holds (a photo has some
// hundred thousand).
constexpr int kCacheBits = 18;

// Packs red, green and blue into 24 bits: red 1, green 2, blue 3 gives 0x010203.
uint32_t ColorKey(const TRGB& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }
// Multiplies by a fixed odd constant and keeps the top |bits| bits of the 32-bit product, giving a
// slot in [0, 2^bits).
uint32_t HashKey(uint32_t key, int bits) { return (key * 2654435761u) >> (32 - bits); }

// A 24-bit copy of a bitmap that is not Rgb24 already (the writers pass
// Rgb24 or Bilevel1; the other formats are accepted for completeness).
bool MakeRgb24(const TImageBitmap& src, TImageBitmap& out)
{
    // An empty source or a failed allocation returns false; the constructor then falls back to an
    // all-default palette.
    if (src.Empty() || !out.Allocate(src.Width(), src.Height(), TPixelFormat::Rgb24))
        return false;
    for (int32_t y = 0; y < src.Height(); ++y) {
        uint8_t* dst = out.ScanLine(y);
        for (int32_t x = 0; x < src.Width(); ++x, dst += 3) {
            const TRGB c = src.PixelRGB(x, y);
            dst[0] = c.b;
            dst[1] = c.g;
            dst[2] = c.r;
        }
    }
    return true;
}

// ---- box splitting --------------------------------------------------------

constexpr int kCells = 32;              // 5 bits a channel
// 32768 cells, one per 15-bit colour.
constexpr int kCellCount = kCells * kCells * kCells;
constexpr double kNoSplit = 17523.6;    // score of an axis that cannot be split
// Indices are 0..126 because box splitting runs only when fewer than 128 colours are wanted, so
// 0xFF can mark a cell not yet given a box.
constexpr uint8_t kUnassigned = 0xFF;   // box splitting makes at most 127 boxes

enum Axis { kRed = 0, kGreen = 1, kBlue = 2 };

// Red takes the high five bits: (1, 2, 3) gives 1024 + 64 + 3 = 1091.
inline int CellOf(int r5, int g5, int b5) { return (r5 << 10) | (g5 << 5) | b5; }

// A box of cells, half-open on each axis, with its pixel count per cell coordinate on each axis,
// filled by Measure.
struct Box {
    int lo[3] = {0, 0, 0};   // inclusive
    int hi[3] = {kCells, kCells, kCells}; // exclusive
    uint64_t count = 0;
    uint64_t hist[3][kCells] = {};
    double mean[3] = {0, 0, 0};
    // Summed squared spread of the box's pixels along the three axes in cell units, divided by the
    // image's pixel count; SplitBoxes picks the largest.
    double variance = 0;
};

// Per-cell pixel counts over the whole image; total is the pixel count.
struct CellHistogram {
    std::vector<uint32_t> count = std::vector<uint32_t>(kCellCount, 0);
    // Sum of the low 3 bits of each channel per cell, so that a box's colour
    // is the true mean of its pixels and not the corner of its cells.
    std::vector<uint32_t> low[3] = {std::vector<uint32_t>(kCellCount, 0), std::vector<uint32_t>(kCellCount, 0),
                                    std::vector<uint32_t>(kCellCount, 0)};
    uint64_t total = 0;
};

// Recomputes a box's marginals, count, shrunk bounds, means and variance
// figure from the cells inside its current bounds.
void Measure(Box& box, const CellHistogram& h)
{
    // Marginals are rebuilt from scratch because a split box starts as a copy of its parent.
    for (auto& axis : box.hist)
        std::fill(std::begin(axis), std::end(axis), 0);
    box.count = 0;
    for (int r = box.lo[kRed]; r < box.hi[kRed]; ++r)
        for (int g = box.lo[kGreen]; g < box.hi[kGreen]; ++g) {
            const uint32_t* row = &h.count[CellOf(r, g, 0)];
            for (int b = box.lo[kBlue]; b < box.hi[kBlue]; ++b) {
                const uint32_t n = row[b];
                if (n == 0)
                    continue;
                box.hist[kRed][r] += n;
                box.hist[kGreen][g] += n;
                box.hist[kBlue][b] += n;
                box.count += n;
            }
        }
    box.variance = 0;
    if (box.count == 0) {
        for (double& m : box.mean)
            m = 0;
        return;
    }
    // Each axis is shrunk to its first and last non-empty bins, so later cuts only consider
    // occupied ranges; mean and spread are then taken over those bins.
    for (int a = 0; a < 3; ++a) {
        int lo = box.lo[a], hi = box.hi[a];
        while (lo < hi && box.hist[a][lo] == 0)
            ++lo;
        while (hi > lo && box.hist[a][hi - 1] == 0)
            --hi;
        box.lo[a] = lo;
        box.hi[a] = hi;
        double m1 = 0, m2 = 0;
        for (int j = lo; j < hi; ++j) {
            const double n = double(box.hist[a][j]);
            m1 += j * n;
            m2 += double(j) * j * n;
        }
        box.mean[a] = m1 / double(box.count);
        // Sum of j squared times n, minus count times mean squared, is the count times the
        // variance along this axis.
        box.variance += m2 - double(box.count) * box.mean[a] * box.mean[a];
    }
    box.variance /= double(h.total);
}

// Best cut of |box| along |axis| (cells below the cut go to the lower part),
// or -1 when every candidate leaves one part empty.
int BestCut(const Box& box, int axis)
{
    // Candidate cuts lie between the midpoint of lo and the mean and the midpoint of the mean and
    // hi: lo 0, hi 8, mean 4 tries cuts 2 to 6.
    const int lo = box.lo[axis], hi = box.hi[axis];
    const double mean = box.mean[axis];
    const int first = int(std::nearbyint((lo + mean) / 2));
    const int last = int(std::nearbyint((mean + hi) / 2));
    uint64_t lowerCount = 0;
    double lowerMoment = 0;
    // Bins below the first candidate are summed in advance, so each candidate adds one bin to the
    // running totals.
    for (int j = lo; j < first && j < hi; ++j) {
        lowerCount += box.hist[axis][j];
        lowerMoment += double(j) * double(box.hist[axis][j]);
    }
    int best = -1;
    double bestScore = -1;
    for (int s = std::max(first, lo); s <= last && s <= hi; ++s) { // lower part: bins lo..s-1
        const uint64_t upperCount = box.count - lowerCount;
        if (lowerCount > 0 && upperCount > 0) {
            const double d = mean - lowerMoment / double(lowerCount);
            // mean minus the lower mean equals upperCount / count times the gap between the two
            // part means, so this score is proportional to lowerCount x upperCount x gap squared,
            // the spread between the parts.
            const double score = double(lowerCount) / double(upperCount) * d * d;
            if (score > bestScore) {
                bestScore = score;
                best = s;
            }
        }
        // Cut hi leaves the upper part empty; the bin at hi is outside the box and is not added.
        if (s < hi) {
            lowerCount += box.hist[axis][s];
            lowerMoment += double(s) * double(box.hist[axis][s]);
        }
    }
    return best;
}

// Splits boxes until there are |wanted| of them or none can be split.
std::vector<Box> SplitBoxes(const CellHistogram& h, int wanted)
{
    // Starts with one box over the whole cube, shrunk by Measure to the occupied range.
    std::vector<Box> boxes(1);
    Measure(boxes[0], h);
    boxes.reserve(size_t(wanted));
    // Each pass either adds a box or sets one box's variance to 0, so the loop ends when there are
    // |wanted| boxes or every variance is 0.
    while (int(boxes.size()) < wanted) {
        size_t pick = 0;
        for (size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].variance > boxes[pick].variance)
                pick = i;
        // Also stops on a NaN variance, since the comparison is false for it.
        if (!(boxes[pick].variance > 0))
            break;
        Box bestLower, bestUpper;
        // kNoSplit is the starting best score; a candidate pair counts only when its summed
        // variance is below it.
        double bestScore = kNoSplit;
        for (int axis = kRed; axis <= kBlue; ++axis) {
            const int cut = BestCut(boxes[pick], axis);
            if (cut < 0)
                continue;
            // Both parts start as copies of the parent and are remeasured, which shrinks them to
            // their occupied cells.
            Box lower = boxes[pick], upper = boxes[pick];
            lower.hi[axis] = cut;
            upper.lo[axis] = cut;
            Measure(lower, h);
            Measure(upper, h);
            if (lower.count == 0 || upper.count == 0)
                continue;
            // The axis whose two parts leave the least total spread wins.
            const double score = lower.variance + upper.variance;
            if (score < bestScore) {
                bestScore = score;
                bestLower = lower;
                bestUpper = upper;
            }
        }
        if (bestScore >= kNoSplit) {
            // Never chosen again; its mean still gives its palette colour.
            boxes[pick].variance = 0;
            continue;
        }
        boxes[pick] = bestLower;
        boxes.push_back(bestUpper);
    }
    return boxes;
}

// ---- NeuQuant ---------------------------------------------------------------
// Kohonen self-organising map as published by A. Dekker (1994).

constexpr int kCycles = 100;
constexpr int kNetBiasShift = 4;
constexpr int kIntBiasShift = 16;
constexpr int64_t kIntBias = int64_t(1) << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int64_t kBeta = kIntBias >> kBetaShift;
constexpr int64_t kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDec = 30;
constexpr int kInitAlpha = 1 << 10;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int64_t kAlphaRadBias = int64_t(1) << 18;
constexpr int kPrimes[4] = {499, 491, 487, 503};

} // namespace

// colors is held to 1..256 and palette_ gets that many default entries; the chosen palette is
// copied to |palette| at the end of every path.
TColorQuantizer::TColorQuantizer(const TImageBitmap& bitmap, int colors, std::vector<TRGB>& palette)
{
    colors_ = std::clamp(colors, 1, 256);
    palette_.assign(size_t(colors_), TRGB{});

    TImageBitmap converted;
    const TImageBitmap* src = &bitmap;
    // Other formats are converted into a local copy that lives only during construction; the
    // lookup tables keep no pointer to it.
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        if (MakeRgb24(bitmap, converted))
            src = &converted;
        else
            src = nullptr;
    }
    // No picture: the Exact method with an empty exact table, so later lookups go to
    // NearestInPalette over the default entries.
    if (src == nullptr || src->Empty()) {
        method_ = TMethod::Exact;
        palette = palette_;
        return;
    }

    // The gray ramp needs all 256 entries, because ColorIndex then returns the red value itself as
    // the index.
    bool gray = colors_ == 256;
    for (int32_t y = 0; gray && y < src->Height(); ++y) {
        const uint8_t* p = src->ScanLine(y);
        for (int32_t x = 0; x < src->Width(); ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2]) {
                gray = false;
                break;
            }
    }
    if (gray) {
        method_ = TMethod::GrayRamp;
        for (int i = 0; i < 256; ++i)
            palette_[size_t(i)] = MakeRGB(uint8_t(i), uint8_t(i), uint8_t(i));
    } else if (TryExact(*src)) {
        method_ = TMethod::Exact;
    } else if (colors_ < 128) {
        method_ = TMethod::BoxSplit;
        BuildBoxes(*src);
    } else {
        method_ = TMethod::NeuQuant;
        BuildNeuQuant(*src);
    }
    palette = palette_;
}

TColorQuantizer::~TColorQuantizer() = default;

// An image with no more distinct colours than palette entries keeps them all.
bool TColorQuantizer::TryExact(const TImageBitmap& rgb)
{
    // With at most 256 keys in 1024 slots the table is never more than a quarter full, so each
    // probe chain reaches an empty slot.
    constexpr int kBits = 10; // 1024 slots for at most 256 colours
    exactKeys_.assign(size_t(1) << kBits, 0);
    exactIndex_.assign(size_t(1) << kBits, 0);
    int found = 0;
    uint32_t last = 0;
    for (int32_t y = 0; y < rgb.Height(); ++y) {
        const uint8_t* p = rgb.ScanLine(y);
        for (int32_t x = 0; x < rgb.Width(); ++x, p += 3) {
            // kKeyValid makes every stored key non-zero, so 0 marks an empty slot.
            const uint32_t key = ((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]) | kKeyValid;
            // Runs of equal pixels skip the hash probe.
            if (key == last)
                continue;
            last = key;
            uint32_t slot = HashKey(key, kBits);
            while (exactKeys_[slot] != 0 && exactKeys_[slot] != key)
                slot = (slot + 1) & ((1u << kBits) - 1);
            if (exactKeys_[slot] == key)
                continue;
            // A new colour after colors_ have been found: the tables are cleared so ColorIndex
            // sees them empty and falls back to CachedLookup.
            if (found == colors_) {
                exactKeys_.clear();
                exactIndex_.clear();
                return false;
            }
            exactKeys_[slot] = key;
            // Indices follow first appearance in scan order; entries past the last found colour
            // keep their default value.
            exactIndex_[slot] = uint8_t(found);
            palette_[size_t(found)] = MakeRGB(p[2], p[1], p[0]);
            ++found;
        }
    }
    return true;
}

void TColorQuantizer::BuildBoxes(const TImageBitmap& rgb)
{
    CellHistogram h;
    for (int32_t y = 0; y < rgb.Height(); ++y) {
        const uint8_t* p = rgb.ScanLine(y);
        for (int32_t x = 0; x < rgb.Width(); ++x, p += 3) {
            // Bytes are blue, green, red, so p[2] supplies the red cell coordinate; the low three
            // bits of each channel are kept in low.
            const int cell = CellOf(p[2] >> 3, p[1] >> 3, p[0] >> 3);
            ++h.count[size_t(cell)];
            h.low[kRed][size_t(cell)] += p[2] & 7;
            h.low[kGreen][size_t(cell)] += p[1] & 7;
            h.low[kBlue][size_t(cell)] += p[0] & 7;
        }
    }
    // Measure divides each variance by this total.
    h.total = uint64_t(rgb.Width()) * uint64_t(rgb.Height());

    const std::vector<Box> boxes = SplitBoxes(h, colors_);
    boxCount_ = int(boxes.size());
    // Every cell inside a final box's shrunk bounds takes that box's index; the rest stay
    // kUnassigned until the loop at the end.
    cellIndex_.assign(kCellCount, kUnassigned);
    for (size_t k = 0; k < boxes.size(); ++k) {
        const Box& box = boxes[k];
        uint64_t n = 0;
        double sum[3] = {0, 0, 0};
        for (int r = box.lo[kRed]; r < box.hi[kRed]; ++r)
            for (int g = box.lo[kGreen]; g < box.hi[kGreen]; ++g)
                for (int b = box.lo[kBlue]; b < box.hi[kBlue]; ++b) {
                    const size_t cell = size_t(CellOf(r, g, b));
                    cellIndex_[cell] = uint8_t(k);
                    const uint32_t c = h.count[cell];
                    if (c == 0)
                        continue;
                    n += c;
                    // The cell's base value times its count plus the summed low bits gives the
                    // exact channel sum: two reds 83 and 85 in cell 10 give 160 + 8 = 168, mean
                    // 84.
                    sum[kRed] += double(r) * 8 * c + h.low[kRed][cell];
                    sum[kGreen] += double(g) * 8 * c + h.low[kGreen][cell];
                    sum[kBlue] += double(b) * 8 * c + h.low[kBlue][cell];
                }
        // A box with no pixels keeps its default palette entry.
        if (n == 0)
            continue;
        auto channel = [&](int a) { return uint8_t(std::min(255.0, std::nearbyint(sum[a] / double(n)))); };
        palette_[k] = MakeRGB(channel(kRed), channel(kGreen), channel(kBlue));
    }
    // Cells no pixel fell in (outside every shrunk box) take the nearest
    // palette colour of their centre, so any colour maps somewhere sensible.
    for (int cell = 0; cell < kCellCount; ++cell) {
        if (cellIndex_[size_t(cell)] != kUnassigned)
            continue;
        // The centre of a cell is its base value plus 4 on each channel: cell coordinate 10 gives
        // 84.
        const TRGB centre = MakeRGB(uint8_t(((cell >> 10) & 31) * 8 + 4), uint8_t(((cell >> 5) & 31) * 8 + 4),
                                    uint8_t((cell & 31) * 8 + 4));
        // Palette entries are final here, so the nearest search sees the box colours.
        cellIndex_[size_t(cell)] = uint8_t(NearestInPalette(centre));
    }
}

void TColorQuantizer::BuildNeuQuant(const TImageBitmap& rgb)
{
    const int netSize = colors_;
    const int64_t pixels = int64_t(rgb.Width()) * rgb.Height();
    // Every pixel is a sample below 2000 pixels; larger pictures use every sampleFac-th pixel,
    // held to 1..30.
    int sampleFac = 1;
    // For 100000 pixels, (1300000 - 26000) / 148000 + 2 = 10.6, rounded to 11.
    if (pixels >= 2000)
        sampleFac = std::clamp(int(std::nearbyint(double(pixels * 13 - 26000) / 148000.0 + 2)), 1, 30);
    samplingFactor_ = sampleFac;

    // The network as arrays of 32-bit values, as the published algorithm
    // keeps it (its products stay below 2^31: at most 2^18 x 4080), so the
    // distance pass over all neurons runs several neurons a step.
    const size_t n = size_t(netSize);
    std::vector<int32_t> nb(n), ng(n), nr(n), freq(n), bias(n, 0), dist(n), biasDist(n);
    for (int i = 0; i < netSize; ++i) {
        // Neurons start along the gray diagonal with 4 extra bits: netSize 256, i = 128 gives
        // 2048, which is 128 << 4.
        nb[size_t(i)] = ng[size_t(i)] = nr[size_t(i)] = int32_t((int64_t(i) << (kNetBiasShift + 8)) / netSize);
        // Frequencies start equal and sum to about kIntBias; bias starts at 0.
        freq[size_t(i)] = int32_t(kIntBias / netSize);
    }

    // The neighbourhood radius starts at an eighth of the network and is kept with 6 extra bits in
    // radius.
    const int initRad = netSize >> 3;
    std::vector<int32_t> radPower(size_t(std::max(initRad, 1)) + 1, 0);
    const int alphaDec = 30 + (sampleFac - 1) / 3;
    const int64_t samples = pixels / sampleFac;
    int64_t delta = samples / kCycles;
    if (delta == 0)
        delta = 1;
    int32_t alpha = kInitAlpha;
    int64_t radius = int64_t(initRad) * kRadiusBias;
    int rad = int(radius >> kRadiusBiasShift);
    // A radius of 1 or less turns neighbour updates off.
    if (rad <= 1)
        rad = 0;
    // radPower[i] falls from alpha x 256 at the winner to near 0 at distance rad; it is refilled
    // whenever alpha or rad changes.
    auto fillRadPower = [&] {
        for (int i = 0; i < rad; ++i)
            radPower[size_t(i)] =
                int32_t(alpha * (((int64_t(rad) * rad - int64_t(i) * i) * kRadBias) / (int64_t(rad) * rad)));
    };
    fillRadPower();

    // The walk steps by the first of the four primes that does not divide the pixel count; being
    // prime, it is coprime with it, so each pixel is visited once per pixels steps.
    int64_t step = kPrimes[3];
    for (int prime : kPrimes)
        if (pixels % prime != 0) {
            step = prime;
            break;
        }
    // Small pictures: the step is taken modulo the pixel count so pos stays in range.
    step %= pixels;

    // Moves neuron k a fraction a / divisor of the way towards the sample, in integer arithmetic.
    auto moveTowards = [&](size_t k, int32_t a, int32_t divisor, int32_t b, int32_t g, int32_t r) {
        nb[k] -= a * (nb[k] - b) / divisor;
        ng[k] -= a * (ng[k] - g) / divisor;
        nr[k] -= a * (nr[k] - r) / divisor;
    };
    const int32_t width = rgb.Width();
    int64_t pos = 0;
    // Samples are taken along the walk, not in raster order, so neighbouring samples are spread
    // over the picture.
    for (int64_t i = 0; i < samples;) {
        const uint8_t* p = rgb.ScanLine(int32_t(pos / width)) + size_t(pos % width) * 3;
        // Sample channels get the same 4 extra bits as the neurons.
        const int32_t b = int32_t(p[0]) << kNetBiasShift;
        const int32_t g = int32_t(p[1]) << kNetBiasShift;
        const int32_t r = int32_t(p[2]) << kNetBiasShift;

        // Distances of every neuron, plain and biased; frequencies and
        // biases move on. Then the best of each (the first on ties).
        size_t k = 0;
#if defined(__SSE2__)
        const __m128i vb = _mm_set1_epi32(b), vg = _mm_set1_epi32(g), vr = _mm_set1_epi32(r);
        auto load = [](const int32_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
        auto store = [](int32_t* v, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(v), x); };
        // Absolute value through the sign mask: (d xor s) - s negates d exactly when s is all
        // ones.
        auto absDiff = [](__m128i x, __m128i y) {
            const __m128i d = _mm_sub_epi32(x, y);
            const __m128i sign = _mm_srai_epi32(d, 31);
            return _mm_sub_epi32(_mm_xor_si128(d, sign), sign);
        };
        // Four neurons a step; the scalar loop below does the same arithmetic for the rest, and
        // for all of them without SSE2.
        for (; k + 4 <= n; k += 4) {
            const __m128i d = _mm_add_epi32(_mm_add_epi32(absDiff(load(&nb[k]), vb), absDiff(load(&ng[k]), vg)),
                                            absDiff(load(&nr[k]), vr));
            store(&dist[k], d);
            const __m128i bi = load(&bias[k]);
            // Biased distance: the bias, shifted down to the neurons' scale, is subtracted, so
            // neurons that rarely win get picked more easily.
            store(&biasDist[k], _mm_sub_epi32(d, _mm_srai_epi32(bi, kIntBiasShift - kNetBiasShift)));
            const __m128i f = load(&freq[k]);
            const __m128i betaFreq = _mm_srai_epi32(f, kBetaShift);
            // Each frequency decays by 1/1024 and that amount, times 1024, is added to the bias.
            store(&freq[k], _mm_sub_epi32(f, betaFreq));
            store(&bias[k], _mm_add_epi32(bi, _mm_slli_epi32(betaFreq, kGammaShift)));
        }
#endif
        for (; k < n; ++k) {
            const int32_t d = std::abs(nb[k] - b) + std::abs(ng[k] - g) + std::abs(nr[k] - r);
            dist[k] = d;
            biasDist[k] = d - (bias[k] >> (kIntBiasShift - kNetBiasShift));
            const int32_t betaFreq = freq[k] >> kBetaShift;
            freq[k] -= betaFreq;
            bias[k] += betaFreq << kGammaShift;
        }
        // Strict comparisons keep the lowest index on ties.
        size_t bestPos = 0, bestBiasPos = 0;
        int32_t bestD = dist[0], bestBiasD = biasDist[0];
        for (k = 1; k < n; ++k) {
            if (dist[k] < bestD) {
                bestD = dist[k];
                bestPos = k;
            }
            if (biasDist[k] < bestBiasD) {
                bestBiasD = biasDist[k];
                bestBiasPos = k;
            }
        }
        // The winner by plain distance gains frequency and loses bias, which makes it less likely
        // to win the biased search.
        freq[bestPos] += int32_t(kBeta);
        bias[bestPos] -= int32_t(kBetaGamma);

        // The biased winner moves by alpha / 1024 towards the sample; neighbours use radPower over
        // 2^18.
        moveTowards(bestBiasPos, alpha, kInitAlpha, b, g, r);
        if (rad > 0) {
            const int winner = int(bestBiasPos);
            const int lo = std::max(winner - rad, -1);
            const int hi = std::min(winner + rad, netSize);
            // j walks up and k walks down from the winner, both using the weight radPower[m] for
            // distance m, and stop at the exclusive bounds lo and hi.
            int j = winner + 1, k = winner - 1, m = 1;
            while (j < hi || k > lo) {
                const int32_t a = radPower[size_t(m++)];
                if (j < hi)
                    moveTowards(size_t(j++), a, int32_t(kAlphaRadBias), b, g, r);
                if (k > lo)
                    moveTowards(size_t(k--), a, int32_t(kAlphaRadBias), b, g, r);
            }
        }

        // Wraps the walk position around the end of the picture.
        pos += step;
        if (pos >= pixels)
            pos -= pixels;
        ++i;
        // Every delta samples alpha shrinks by 1/alphaDec and the radius by 1/30; with 100 cycles
        // this happens about 100 times in all.
        if (i % delta == 0) {
            alpha -= alpha / alphaDec;
            radius -= radius / kRadiusDec;
            rad = int(radius >> kRadiusBiasShift);
            if (rad <= 1)
                rad = 0;
            fillRadPower();
        }
    }

    // Back to 8 bits a channel (rounded); the palette keeps neuron order.
    for (int i = 0; i < netSize; ++i) {
        // Adds half of the 4 extra bits before shifting them off, so rounding is to nearest, then
        // holds the result to 0..255.
        auto unbias = [](int64_t v) {
            return uint8_t(std::clamp<int64_t>((v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255));
        };
        palette_[size_t(i)] = TRGB{unbias(nb[size_t(i)]), unbias(ng[size_t(i)]), unbias(nr[size_t(i)])};
    }
    // RefinePalette runs NeuronSearch, which needs network_ and greenIndex_ built first; the cache
    // starts empty for the final palette.
    BuildSearch();
    RefinePalette(rgb);
    cacheKeys_.assign(size_t(1) << kCacheBits, 0);
    cacheIndex_.assign(size_t(1) << kCacheBits, 0);
}

// The palette sorted by green, with the middle entry of each green value
// indexed: where a search for a colour starts.
void TColorQuantizer::BuildSearch()
{
    // Each neuron keeps its palette index, so results of NeuronSearch stay palette indices after
    // sorting.
    const int netSize = int(palette_.size());
    network_.resize(size_t(netSize));
    for (int i = 0; i < netSize; ++i) {
        const TRGB& c = palette_[size_t(i)];
        network_[size_t(i)] = {c.b, c.g, c.r, i};
    }
    // Stable sort keeps palette order among equal greens.
    std::stable_sort(network_.begin(), network_.end(), [](const Neuron& a, const Neuron& b) { return a.g < b.g; });
    greenIndex_.fill(0);
    // greenIndex_[g] is the middle of the run with green g, a green absent from the palette points
    // to the first entry of the next green above, and greens above the largest point to the last
    // entry. Greens 10, 10, 20 give 0 for 0..9, 1 for 10, 2 for 11..255.
    const int maxPos = netSize - 1;
    int previous = 0, start = 0;
    for (int i = 0; i < netSize; ++i) {
        const int g = network_[size_t(i)].g;
        // previous starts at 0, so a run of green 0 is not closed until a different green appears.
        if (g != previous) {
            greenIndex_[size_t(previous)] = (start + i) >> 1;
            for (int j = previous + 1; j < g; ++j)
                greenIndex_[size_t(j)] = i;
            previous = g;
            start = i;
        }
    }
    // Closes the last run and fills every green above it.
    greenIndex_[size_t(previous)] = (start + maxPos) >> 1;
    for (int j = previous + 1; j < 256; ++j)
        greenIndex_[size_t(j)] = maxPos;
}

// Lloyd's refinement of the learned palette: each entry moves to the mean
// of the colours nearest to it, a few rounds over a histogram of the
// picture (6 bits a channel, with the exact sums of the colours in each
// cell). The network learns from a sample and by city-block distance; the
// rounds bring the palette to the least squared error, about 1 dB more.
void TColorQuantizer::RefinePalette(const TImageBitmap& rgb)
{
    const int64_t pixels = int64_t(rgb.Width()) * rgb.Height();
    // A sample of every step-th pixel (at most 2^22 of them: the sums stay
    // within 32 bits) says where the means lie as well as all would.
    const auto stepFor = [pixels](int bits) {
        // Rounds pixels / 2^bits up: 12000000 pixels with bits 22 give a step of 3, so at most
        // 2^22 samples.
        return int32_t(std::max<int64_t>(1, (pixels + (int64_t(1) << bits) - 1) >> bits));
    };
    // x keeps its remainder across rows: width 10 and step 3 take x 0, 3, 6, 9, then 2 on the next
    // row, so the stride stays even over the whole picture.
    const auto forSample = [&rgb](int32_t step, auto&& visit) {
        int32_t x = 0;
        for (int32_t y = 0; y < rgb.Height(); ++y, x -= rgb.Width()) {
            const uint8_t* row = rgb.ScanLine(y);
            for (; x < rgb.Width(); x += step)
                visit(row + 3 * size_t(x));
        }
    };
    // Per palette entry: the sums of the colours that chose it.
    struct Sums {
        std::vector<uint64_t> r, g, b, n;
        void Clear(size_t size)
        {
            r.assign(size, 0);
            g.assign(size, 0);
            b.assign(size, 0);
            n.assign(size, 0);
        }
        void Add(size_t i, uint64_t cb, uint64_t cg, uint64_t cr, uint64_t cn)
        {
            b[i] += cb;
            g[i] += cg;
            r[i] += cr;
            n[i] += cn;
        }
    } sums;
    // Entries nothing chose keep their colour; the others move to the rounded mean of their sums.
    const auto moveToMeans = [this, &sums] {
        for (size_t i = 0; i < palette_.size(); ++i)
            if (const uint64_t n = sums.n[i])
                palette_[i] = TRGB{uint8_t((sums.b[i] + n / 2) / n), uint8_t((sums.g[i] + n / 2) / n),
                                   uint8_t((sums.r[i] + n / 2) / n)};
    };

    // 64 levels a channel: 2^18 cells, indexed red, green, blue from the high bits.
    struct Cell {
        uint32_t r = 0, g = 0, b = 0, n = 0;
    };
    std::vector<Cell> cells(size_t(1) << 18);
    // With at most 2^22 samples each channel sum stays below 2^30.
    forSample(stepFor(22), [&cells](const uint8_t* p) {
        Cell& c = cells[(size_t(p[2] >> 2) << 12) | (size_t(p[1] >> 2) << 6) | size_t(p[0] >> 2)];
        c.b += p[0];
        c.g += p[1];
        c.r += p[2];
        ++c.n;
    });
    // Occupied cells only, with their sums and rounded mean colour; the cell array is released
    // right after.
    struct Used {
        uint32_t r, g, b, n;
        uint8_t mr, mg, mb;
    };
    std::vector<Used> used;
    for (const Cell& c : cells)
        if (c.n)
            used.push_back({c.r, c.g, c.b, c.n, uint8_t((c.r + c.n / 2) / c.n), uint8_t((c.g + c.n / 2) / c.n),
                            uint8_t((c.b + c.n / 2) / c.n)});
    cells = {};
    constexpr int kRounds = 8;
    std::vector<std::pair<uint64_t, uint32_t>> worst; // weighted error, cell
    // Each round assigns every occupied cell's mean to its nearest entry, moves entries to the
    // means of what they got, and rebuilds the green index for the next round.
    for (int round = 0; round < kRounds; ++round) {
        sums.Clear(palette_.size());
        worst.clear();
        for (uint32_t u = 0; u < used.size(); ++u) {
            const Used& c = used[u];
            // Search by the cell's mean, then weight by its pixel count.
            const size_t i = size_t(NeuronSearch(c.mb, c.mg, c.mr));
            sums.Add(i, c.b, c.g, c.r, c.n);
            const int dr = c.mr - palette_[i].r, dg = c.mg - palette_[i].g, db = c.mb - palette_[i].b;
            // The squared error of the cell's mean times its count ranks cells for reuse by idle
            // entries.
            worst.emplace_back(uint64_t(dr * dr + dg * dg + db * db) * c.n, u);
        }
        moveToMeans();
        // Entries no colour came to take the colours farthest from theirs.
        const size_t idle = std::min<size_t>(size_t(std::count(sums.n.begin(), sums.n.end(), 0)), worst.size());
        std::partial_sort(worst.begin(), worst.begin() + std::ptrdiff_t(idle), worst.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        // Idle entries take the mean colours of the worst cells in order, the largest error first.
        for (size_t i = 0, next = 0; i < palette_.size() && next < idle; ++i)
            if (sums.n[i] == 0) {
                const Used& c = used[worst[next++].second];
                palette_[i] = TRGB{c.mb, c.mg, c.mr};
            }
        BuildSearch();
    }
    // Two last rounds on the colours themselves (a cell's mean stands for
    // colours up to 4 levels apart), each colour searched once a round.
    std::vector<uint32_t> keys(size_t(1) << 16);
    std::vector<uint8_t> found(size_t(1) << 16);
    // Each round hashes the sampled colours into 2^16 direct-mapped slots so a repeated colour is
    // searched once a round; a colliding colour replaces the slot.
    for (int round = 0; round < 2; ++round) {
        sums.Clear(palette_.size());
        std::fill(keys.begin(), keys.end(), 0);
        // A finer sample than the cell rounds: at most 2^19 pixels.
        forSample(stepFor(19), [&](const uint8_t* p) {
            const uint32_t key = (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) | kKeyValid;
            const uint32_t slot = HashKey(key, 16);
            if (keys[slot] != key) {
                keys[slot] = key;
                found[slot] = uint8_t(NeuronSearch(p[0], p[1], p[2]));
            }
            // Exact colours are summed, one count a pixel.
            sums.Add(found[slot], p[0], p[1], p[2], 1);
        });
        moveToMeans();
        BuildSearch();
    }
}

// The nearest palette entry by squared distance: from the entries of the
// colour's green value outwards, each way until green alone is farther
// than the best found.
int TColorQuantizer::NeuronSearch(int b, int g, int r) const
{
    const int netSize = int(network_.size());
    int bestD = INT_MAX, best = 0;
    // i scans up from the start of the colour's green run and j down from the entry before it; the
    // loop ends when both directions have stopped.
    int i = greenIndex_[size_t(g)], j = i - 1;
    while (i < netSize || j >= 0) {
        if (i < netSize) {
            const Neuron& p = network_[size_t(i)];
            const int dg = p.g - g;
            // Entries are sorted by green, so once green alone is at least the best distance,
            // nothing farther this way can be nearer.
            if (dg * dg >= bestD) {
                i = netSize;
            } else {
                ++i;
                const int db = p.b - b, dr = p.r - r;
                const int d = dg * dg + db * db + dr * dr;
                if (d < bestD) {
                    bestD = d;
                    best = p.index;
                }
            }
        }
        if (j >= 0) {
            const Neuron& p = network_[size_t(j)];
            const int dg = g - p.g;
            if (dg * dg >= bestD) {
                j = -1;
            } else {
                --j;
                const int db = p.b - b, dr = p.r - r;
                const int d = dg * dg + db * db + dr * dr;
                if (d < bestD) {
                    bestD = d;
                    best = p.index;
                }
            }
        }
    }
    // Returns the neuron's palette index, not its sorted position; with no neurons it returns 0.
    return best;
}

int TColorQuantizer::NearestInPalette(const TRGB& c) const
{
    // Linear scan by squared distance; ties keep the lowest index.
    int best = 0, bestD = INT_MAX;
    for (size_t i = 0; i < palette_.size(); ++i) {
        const int dr = c.r - palette_[i].r, dg = c.g - palette_[i].g, db = c.b - palette_[i].b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = int(i);
        }
    }
    return best;
}

int TColorQuantizer::CachedLookup(const TRGB& c) const
{
    // Built on first use if no method prepared it.
    if (cacheKeys_.empty()) {
        cacheKeys_.assign(size_t(1) << kCacheBits, 0);
        cacheIndex_.assign(size_t(1) << kCacheBits, 0);
    }
    const uint32_t key = ColorKey(c) | kKeyValid;
    const uint32_t slot = HashKey(key, kCacheBits);
    // Direct-mapped: a colour hashing to an occupied slot replaces the previous entry.
    if (cacheKeys_[slot] == key)
        return cacheIndex_[slot];
    // NeuronSearch only for the network, whose green index exists; the Exact fallback searches the
    // whole palette.
    const int index = method_ == TMethod::NeuQuant ? NeuronSearch(c.b, c.g, c.r) : NearestInPalette(c);
    cacheKeys_[slot] = key;
    cacheIndex_[slot] = uint8_t(index);
    return index;
}

int TColorQuantizer::ColorIndex(const TRGB& c) const
{
    switch (method_) {
    case TMethod::GrayRamp:
        // The palette is the gray ramp, so entry r has value r.
        return c.r;
    case TMethod::BoxSplit:
        // Drops the low three bits to find the cell; each cell was given an index in BuildBoxes.
        return cellIndex_[size_t(CellOf(c.r >> 3, c.g >> 3, c.b >> 3))];
    case TMethod::Exact: {
        // Empty when the picture had too many colours or none; otherwise the probe ends at an
        // empty slot for colours not in the picture, such as dithered ones.
        if (!exactKeys_.empty()) {
            const uint32_t key = ColorKey(c) | kKeyValid;
            const uint32_t mask = uint32_t(exactKeys_.size() - 1);
            for (uint32_t slot = HashKey(key, 10); exactKeys_[slot] != 0; slot = (slot + 1) & mask)
                if (exactKeys_[slot] == key)
                    return exactIndex_[slot];
        }
        return CachedLookup(c);
    }
    case TMethod::NeuQuant:
        return CachedLookup(c);
    }
    return 0;
}

// Fills one index per pixel into rows |stride| bytes apart; the bitmap is read as 3 bytes a pixel.
// Pixels whose mask value is below hideBelow get hideIndex and take part in no error diffusion.
void TColorQuantizer::Dither(const TImageBitmap& bitmap, uint8_t* indices, size_t stride, const TImageMask* hide,
                             int hideBelow, uint8_t hideIndex) const
{
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0)
        return;
    // A mask of the wrong size is ignored rather than read out of range.
    if (hide && (hide->Width() != width || hide->Height() != height))
        hide = nullptr;
    // Errors in sixteenths, of this row and the next, with a pixel of
    // margin on both sides so the edges need no tests.
    const size_t cells = size_t(width + 2) * 3;
    // Three channels per pixel, in sixteenths; entry x + 1 holds pixel x.
    std::vector<int32_t> thisRow(cells, 0), nextRow(cells, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = bitmap.ScanLine(y);
        const uint8_t* mask = hide ? hide->ScanLine(y) : nullptr;
        uint8_t* out = indices + size_t(y) * stride;
        // nextRow holds the previous row's errors after the swap and is cleared before reuse.
        std::fill(nextRow.begin(), nextRow.end(), 0);
        // Even rows run left to right, odd rows right to left, so errors do not drift one way.
        const bool forward = (y & 1) == 0;
        const int step = forward ? 1 : -1;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t x = forward ? i : width - 1 - i;
            // A hidden pixel drops any error carried to it.
            if (mask && mask[x] < hideBelow) {
                out[x] = hideIndex;
                continue;
            }
            int32_t* here = thisRow.data() + size_t(x + 1) * 3;
            int wanted[3];
            for (int c = 0; c < 3; ++c) {
                // Rounded, and held to the colour cube.
                const int error = here[c] >= 0 ? (here[c] + 8) >> 4 : -((8 - here[c]) >> 4);
                // Errors round half away from zero: 24 sixteenths give 2, -24 give -2.
                wanted[c] = std::clamp(int(src[3 * x + c]) + error, 0, 255);
            }
            const TRGB want{uint8_t(wanted[0]), uint8_t(wanted[1]), uint8_t(wanted[2])};
            const int index = ColorIndex(want);
            out[x] = uint8_t(index);
            const TRGB& got = palette_[size_t(index)];
            // Wanted minus chosen, per channel in blue, green, red order.
            const int error[3] = {wanted[0] - got.b, wanted[1] - got.g, wanted[2] - got.r};
            int32_t* ahead = here + step * 3;
            int32_t* below = nextRow.data() + size_t(x + 1) * 3;
            for (int c = 0; c < 3; ++c) {
                ahead[c] += error[c] * 7;
                // Error spreads as 7 ahead, 3 behind below, 5 below and 1 ahead below, which sums
                // to 16 sixteenths; the margin cells absorb what falls off the edges.
                below[c - step * 3] += error[c] * 3;
                below[c] += error[c] * 5;
                below[c + step * 3] += error[c];
            }
        }
        // The next row's gathered errors become the current row's.
        std::swap(thisRow, nextRow);
    }
}

} // namespace vt
