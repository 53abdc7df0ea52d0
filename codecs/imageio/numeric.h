// Conversions of numbers read from files, which may hold any value.
#pragma once

#include <cmath>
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

} // namespace vt
