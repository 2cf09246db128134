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

// n / d rounded half up in magnitude, d > 0.
inline int64_t RoundedDiv(int64_t n, int64_t d) {
    const bool negative = n < 0;
    const uint64_t m = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t q = m / static_cast<uint64_t>(d);
    if (2 * (m % static_cast<uint64_t>(d)) >= static_cast<uint64_t>(d)) ++q;
    return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

// RoundedDiv, faster, with the same quotient and rounding: operands
// that fit 32 bits take the 32-bit division; others below 2^52 the double
// one, whose truncated quotient is off by at most one, set right by the
// remainder; the rest the 64-bit division.
inline int64_t RoundedDivFast(int64_t n, int64_t d) {
    const bool negative = n < 0;
    const uint64_t m = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t ud = static_cast<uint64_t>(d);
    uint64_t q;
    uint64_t rem;
    if ((m | ud) >> 32 == 0) {
        const uint32_t m32 = static_cast<uint32_t>(m);
        const uint32_t d32 = static_cast<uint32_t>(ud);
        q = m32 / d32;
        rem = m32 - static_cast<uint32_t>(q) * d32;
    } else if ((m | ud) >> 52 == 0) {
        q = static_cast<uint64_t>(static_cast<double>(m) / static_cast<double>(ud));
        int64_t left = static_cast<int64_t>(m - q * ud);
        if (left < 0) {
            q--;
            left += static_cast<int64_t>(ud);
        } else if (left >= static_cast<int64_t>(ud)) {
            q++;
            left -= static_cast<int64_t>(ud);
        }
        rem = static_cast<uint64_t>(left);
    } else {
        q = m / ud;
        rem = m % ud;
    }
    if (2 * rem >= ud) ++q;
    return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

}  // namespace vorla
