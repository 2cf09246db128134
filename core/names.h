// Name comparison as movies expect it: only ASCII a-z fold to upper case,
// every other byte must match exactly.
#pragma once

#include <cstddef>

namespace vorla {

inline char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline bool NamesEqual(const char* a, const char* b) {
    for (;; a++, b++) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        if (*a == 0) return true;
    }
}

// Whether the first n bytes of a equal b (b exactly n bytes long).
inline bool NamesEqualN(const char* a, size_t n, const char* b) {
    for (size_t i = 0; i < n; i++)
        if (b[i] == 0 || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return b[n] == 0;
}

// Whether s starts with prefix, ASCII case ignored.
inline bool StartsWithName(const char* s, const char* prefix) {
    for (; *prefix; s++, prefix++)
        if (FoldAscii(*s) != FoldAscii(*prefix)) return false;
    return true;
}

}  // namespace vorla
