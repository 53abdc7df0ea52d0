// Internal: runs a row loop in bands on the worker threads.
#pragma once

#include "common.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace vt::imaging::detail {

// Calls fn(begin, end) on disjoint bands covering [0, rows). Bands are run on
// at most WorkerThreads() threads; work of fewer than |minRows| rows stays on
// the calling thread. fn must write only the rows of its band.
template <typename Fn>
void ParallelRows(int32_t rows, Fn&& fn, int32_t minRows = 16)
{
    if (rows <= 0)
        return;
    int threads = WorkerThreads();
    if (rows < 2 * minRows)
        threads = 1;
    threads = std::min<int>(threads, rows);
    if (threads <= 1) {
        fn(int32_t(0), rows);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    const int64_t total = rows;
    for (int t = 1; t < threads; ++t) {
        const int32_t b = int32_t(total * t / threads);
        const int32_t e = int32_t(total * (t + 1) / threads);
        pool.emplace_back([&fn, b, e] { fn(b, e); });
    }
    fn(int32_t(0), int32_t(total / threads));
    for (auto& th : pool)
        th.join();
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
