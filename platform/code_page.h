// The ANSI code page that movie text is written in. It is a setting of each
// player (default 1252, Western European); the four double-byte code pages
// of East Asia (932 Japanese, 936 Simplified Chinese, 949 Korean, 950
// Traditional Chinese) have lead bytes that start two-byte characters.
#pragma once

#include <cstdint>

namespace vorla {

constexpr uint32_t kDefaultCodePage = 1252;

// Whether byte `b` starts a two-byte character in `codePage`; always false
// for single-byte code pages.
bool IsLeadByte(uint32_t codePage, uint8_t b);
// Whether the code page has two-byte characters at all.
bool IsDoubleByteCodePage(uint32_t codePage);
// Whether we know the code page (1250 to 1258, 874, 932, 936, 949, 950).
bool IsKnownCodePage(uint32_t codePage);

// The code page a locale name such as "ja_JP.SJIS" or "zh_TW.Big5" implies,
// or `fallback` when it names none we know (UTF-8 locales, "C", null).
uint32_t CodePageFromLocale(const char* locale, uint32_t fallback);

}  // namespace vorla
