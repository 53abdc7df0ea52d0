// Internal: runs a row loop in bands on the worker threads.
#pragma once

#include "common.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace vt::imaging::detail {

// The band limits ParallelRows uses for |rows| rows: bands[i] ... bands[i + 1].
inline std::vector<int32_t> Bands(int32_t rows, int32_t minRows = 16)
{
    int threads = WorkerThreads();
    if (rows < 2 * minRows)
        threads = 1;
    threads = std::max(1, std::min<int>(threads, rows));
    std::vector<int32_t> bands;
    for (int t = 0; t <= threads; ++t)
        bands.push_back(int32_t(int64_t(rows) * t / threads));
    return bands;
}

// Calls fn(begin, end) for every band, one thread a band.
template <typename Fn>
void RunBands(const std::vector<int32_t>& bands, Fn&& fn)
{
    const size_t n = bands.size() - 1;
    if (n == 1) {
        fn(bands[0], bands[1]);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(n - 1);
    for (size_t t = 1; t < n; ++t)
        pool.emplace_back([&fn, &bands, t] { fn(bands[t], bands[t + 1]); });
    fn(bands[0], bands[1]);
    for (auto& th : pool)
        th.join();
}

// Calls fn(begin, end) on disjoint bands covering [0, rows). Bands are run on
// at most WorkerThreads() threads; work of fewer than 2 x |minRows| rows stays
// on the calling thread. fn must write only the rows of its band.
template <typename Fn>
void ParallelRows(int32_t rows, Fn&& fn, int32_t minRows = 16)
{
    if (rows <= 0)
        return;
    RunBands(Bands(rows, minRows), fn);
}

// Bytes one pixel takes in a byte-aligned format (0 for Bilevel1 and None).
inline int BytesPerPixel(TPixelFormat f)
{
    switch (f) {
    case TPixelFormat::Palette8:
    case TPixelFormat::Gray8: return 1;
    case TPixelFormat::Gray16: return 2;
    case TPixelFormat::Rgb24: return 3;
    default: return 0;
    }
}

inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int32_t x, bool white)
{
    const uint8_t m = uint8_t(0x80 >> (x & 7));
    if (white)
        row[x >> 3] |= m;
    else
        row[x >> 3] &= uint8_t(~m);
}

// Rounds and clamps a filter sum to a channel value.
inline uint8_t ToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return uint8_t(int(v + 0.5f));
}

// Gives |to| (same size) a copy of |from|'s alpha plane, if it has one.
void CopyAlpha(const TImageBitmap& from, TImageBitmap& to);

// Allocates |out| like |src| (size, format, palette) but with another size.
bool AllocateLike(TImageBitmap& out, const TImageBitmap& src, int32_t width, int32_t height);

// Writes the pixels of |result| (same size and format as |bitmap|, Rgb24) into
// |bitmap| inside |rect|, blended by the selection mask when there is one.
void BlendRow(uint8_t* dst, const uint8_t* result, int32_t x0, int32_t x1, const uint8_t* maskRow);

} // namespace vt::imaging::detail
