// The small integer helpers every layer shares: the lesser and the greater
// of two values, the magnitude, a value held within bounds, and a 64-bit
// value saturated to 32 bits. The arguments share one type of at least 32
// bits, so that no call narrows or widens without saying so, as in
// Clamp<int64_t>(v, 0, limit).
#pragma once

#include <cstdint>
#include <type_traits>

namespace vorla {

template <typename T>
concept ArithWord = std::is_integral_v<T> && sizeof(T) >= sizeof(int32_t);

template <ArithWord T>
constexpr T Min(T a, T b) {
    return a < b ? a : b;
}

template <ArithWord T>
constexpr T Max(T a, T b) {
    return a > b ? a : b;
}

// The most negative value has no magnitude in its type: callers keep clear
// of it.
template <ArithWord T>
constexpr T Abs(T v) {
    return v < 0 ? -v : v;
}

template <ArithWord T>
constexpr T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

constexpr int32_t Saturate32(int64_t v) {
    return static_cast<int32_t>(Clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace vorla
