// Small value types shared by the view logic (no Qt).
#pragma once

#include <algorithm>
#include <cstdint>

namespace vt {

// A point in continuous image coordinates: pixel (x, y) covers the square
// [x, x + 1) x [y, y + 1), its centre is (x + 0.5, y + 0.5).
struct TPointD {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const TPointD&, const TPointD&) = default;
};

struct TPointI {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const TPointI&, const TPointI&) = default;
};

// Pixel rectangle; right and bottom are exclusive (width = right - left).
struct TRectI {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    TRectI Intersected(const TRectI& o) const
    {
        return TRectI{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    TRectI United(const TRectI& o) const
    {
        if (Empty())
            return o;
        if (o.Empty())
            return *this;
        return TRectI{std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    friend bool operator==(const TRectI&, const TRectI&) = default;
};

// Rectangle in continuous coordinates (right and bottom are the far edges).
struct TRectD {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    bool Empty() const { return !(right > left) || !(bottom > top); }
    TRectD Normalized() const
    {
        return TRectD{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    friend bool operator==(const TRectD&, const TRectD&) = default;
};

} // namespace vt
