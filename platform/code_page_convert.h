// Movie text bytes in an ANSI code page to and from Unicode (UTF-8), where
// text meets the system's fonts and clipboard. Bytes the code page cannot
// map become U+FFFD one way and "?" the other.
#pragma once

#include <cstdint>

namespace vorla {

// UTF-8 of `length` bytes of `codePage` text, owned (MemAlloc) and
// NUL-terminated; null when out of memory.
char* CodePageToUtf8(uint32_t codePage, const char* bytes, uint32_t length);
// `codePage` bytes of `length` bytes of UTF-8, owned and NUL-terminated,
// with their count in `outLength`; null when out of memory.
char* Utf8ToCodePage(uint32_t codePage, const char* utf8, uint32_t length, uint32_t* outLength);

// The Unicode code point of one field character code (a byte, or lead *
// 256 + trail of a two-byte character); U+FFFD when it maps to none.
uint32_t CodeToUnicode(uint32_t codePage, uint16_t code);

}  // namespace vorla
