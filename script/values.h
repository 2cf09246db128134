// Values of the action language. Every value is a text (an owned,
// NUL-terminated byte string in the player's code page); numbers exist only
// while an action computes, as doubles. This file holds the conversions
// between the two, the integer conversions, the text operations with their
// two-byte-character forms, and the random source.
//
// Texts returned here are MemAlloc'd (free them with MemFree); a null result
// means the allocation failed, which callers treat as a missing value.
#pragma once

#include <cstdint>

namespace vorla {

// The text of a number: at most 15 significant digits, fixed notation from
// 1e-5 up to 15 integer digits, exponent notation ("1e15", "1.5e-7")
// outside. Infinities and not-a-number, which arithmetic can produce but no
// movie format defines, read "Infinity", "-Infinity" and "NaN".
char* NumberToText(double x);
// Writes what NumberToText returns into `out` (at least kNumberTextSize
// bytes); returns the length.
constexpr uint32_t kNumberTextSize = 40;
uint32_t FormatNumber(double x, char* out);

// "0", or an optional "-" and the decimal digits of |n|.
char* IntegerToText(int32_t n);

// Optional sign, digits, optional "." and digits, optional exponent; nothing
// else (no blanks, no hexadecimal, no "inf"). False when the text is not a
// number.
bool TextToNumber(const char* text, double& value);
// Optional sign, one or more digits, the end; accumulation wraps at 32 bits.
bool TextToInteger(const char* text, int32_t& value);
// Truncates toward zero to 64 bits and keeps the low 32 as signed; values
// outside the 64-bit range (and not-a-number) give 0.
int32_t TruncateToInteger(double x);
// 10^k by squaring from 10 or from the double nearest 0.1; both conversions
// use it, which is what lets "0.00001" survive a round trip.
double PowerOfTen(int32_t k);

// Length in bytes, or with `multibyte` in characters of `codePage` (a lead
// byte and its follower count once; a lead byte before the end counts once).
int32_t TextLength(const char* text, bool multibyte, uint32_t codePage);
// `count` characters (bytes) from character `start` (0-based), clamped to
// the text; a negative count means to the end.
char* TextSlice(const char* text, int32_t start, int32_t count, bool multibyte, uint32_t codePage);
// The first byte, or with `multibyte` first * 256 + second for a lead byte.
int32_t CharCode(const char* text, bool multibyte, uint32_t codePage);
// The text of a character code: one byte (empty for 0); with `multibyte` a
// code above 255 gives two bytes.
char* CodeToText(int32_t code, bool multibyte);

// Joined copy of a followed by b.
char* JoinText(const char* a, const char* b);

// The random source: a 32-bit Galois shift register seeded from the clock
// on first use, scrambled on output.
struct RandomState {
    uint32_t state = 0;  // 0: not seeded yet
};
// An integer in 0 .. n - 1, or 0 when n <= 0 (the register still steps).
// `clockMs` seeds an unseeded register.
int32_t RandomBelow(RandomState& random, int32_t n, uint32_t clockMs);

}  // namespace vorla
