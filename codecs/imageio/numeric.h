// Conversions of numbers read from files, which may hold any value.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vt {

// |v| truncated toward zero and clamped to the range of T; NaN gives 0.
// A plain cast of an out-of-range floating-point value is undefined.
template <class T>
constexpr T SaturateCast(double v)
{
    if (!(v == v))
        return T(0);
    if (v <= double(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}

// A sample of 0..|max| on the 0..255 scale, rounded to the nearest level
// ((v x 255 + 32767) / 65535 for 16-bit samples); |v| at most |max|, and
// |max| below 2^55.
constexpr uint8_t ScaleTo8(uint64_t v, uint64_t max)
{
    return uint8_t((v * 255 + max / 2) / max);
}

} // namespace vt
