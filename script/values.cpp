// Conversions between the action language's texts and numbers, and its
// text operations.
//
// Numbers print with at most 15 significant digits. The decimal exponent k
// is estimated from the binary one, the value is scaled by 10^-k to lie in
// [1, 10), and 16 digits are peeled off one by one; the 16th rounds the
// 15th, the carry moving left over "." and "-" into a spare leading "0"
// (the placeholder) that is dropped again when no carry reached it. Scaling
// in both directions uses PowerOfTen, the same inexact squaring from 10 or
// 0.1, so a text like "0.00001" comes back as the same text.
#include "script/values.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/code_page.h"
#include "platform/memory.h"

namespace vorla {

double PowerOfTen(int32_t k) {
    double base = k >= 0 ? 10.0 : 0.1;
    double result = 1.0;
    uint32_t m = k >= 0 ? static_cast<uint32_t>(k) : 0u - static_cast<uint32_t>(k);
    while (m != 0) {
        if (m & 1) result *= base;
        base *= base;
        m >>= 1;
    }
    return result;
}

int32_t TruncateToInteger(double x) {
    // The range test comes first: converting a double outside int64 is
    // undefined, and NaN fails both comparisons.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 0;
    const int64_t wide = static_cast<int64_t>(x);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

namespace {

// Decimal digits of n (with "-"), unterminated; returns the length.
uint32_t WriteInteger(int32_t n, char* out) {
    char digits[10];
    uint32_t count = 0;
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    uint32_t length = 0;
    if (n < 0) out[length++] = '-';
    while (count > 0)
        out[length++] = digits[--count];
    return length;
}

uint32_t WriteWord(const char* word, char* out) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(word));
    std::memcpy(out, word, length + 1);
    return length;
}

// Successive digits of a value scaled into [1, 10).
struct DigitSource {
    double f;
    char Next() {
        const int32_t d = TruncateToInteger(f);
        f = (f - d) * 10.0;
        return static_cast<char>('0' + d);
    }
};

}  // namespace

uint32_t FormatNumber(double x, char* out) {
    if (std::isnan(x)) return WriteWord("NaN", out);
    if (std::isinf(x)) return WriteWord(x < 0 ? "-Infinity" : "Infinity", out);

    char* p = out;
    if (x < 0) {
        *p++ = '-';
        x = -x;
    }
    char* const numberStart = p;

    // x = m * 2^e with 0.5 <= m < 1, from the exponent field. Subnormals
    // have a zero field and a power of ten too small to divide by, so they
    // take their true exponent and are scaled by 10^16 on both sides;
    // otherwise they would print as "e-309".
    int32_t e = 0;
    int32_t scale = 0;
    if (x != 0) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const int32_t field = static_cast<int32_t>((bits >> 52) & 0x7FF);
        if (field != 0) {
            e = field - 1022;
        } else {
            std::frexp(x, &e);
            scale = 16;
        }
    }
    const double scaled = scale != 0 ? x * PowerOfTen(scale) : x;
    const double estimate = (e - 1) * 0.301029995663981;
    int32_t k = static_cast<int32_t>(estimate < 0 ? estimate - 0.5 : estimate + 0.5);
    DigitSource digits{scaled / PowerOfTen(k + scale)};
    if (TruncateToInteger(digits.f) == 0) {
        k--;
        digits.f = scaled / PowerOfTen(k + scale);
        // Powers of ten far from 1 are inexact, so a value next to one of
        // them can fall below the larger and reach 10 over the smaller; it
        // would print ":" as its first digit.
        if (digits.f >= 10) {
            k++;
            digits.f /= 10;
        }
    }

    int32_t exponent = 0;
    *p++ = '0';  // the placeholder
    if (k < 0 && k > -6) {
        *p++ = '0';
        *p++ = '.';
        for (int32_t i = 0; i < -1 - k; i++)
            *p++ = '0';
        for (int32_t i = 0; i < 15; i++)
            *p++ = digits.Next();
    } else if (k >= 15) {
        *p++ = digits.Next();
        *p++ = '.';
        for (int32_t i = 0; i < 14; i++)
            *p++ = digits.Next();
        exponent = k;
    } else {
        const char first = digits.Next();
        if (first != '0') *p++ = first;
        if (k > 0) {
            for (int32_t i = 0; i < k; i++)
                *p++ = digits.Next();
        } else {
            exponent = k;
        }
        *p++ = '.';
        const int32_t fraction = k >= 1 && k <= 13 ? 14 - k : (k == 14 ? 0 : 14);
        for (int32_t i = 0; i < fraction; i++)
            *p++ = digits.Next();
    }

    // The placeholder is a "0", so the carry stops there at the latest.
    if (digits.Next() >= '5') {
        for (ptrdiff_t i = p - numberStart - 1; i >= 0; i--) {
            if (numberStart[i] < '0') continue;
            if (numberStart[i] == '9') {
                numberStart[i] = '0';
                continue;
            }
            numberStart[i]++;
            break;
        }
    }

    while (p > numberStart && p[-1] == '0')
        p--;
    if (p > numberStart && p[-1] == '.') p--;
    if (exponent != 0) {
        *p++ = 'e';
        p += WriteInteger(exponent, p);
    }
    *p = '\0';

    uint32_t length = static_cast<uint32_t>(p - out);
    if (numberStart[0] == '0' && numberStart[1] != '.') {
        std::memmove(numberStart, numberStart + 1, static_cast<size_t>(p - numberStart));
        length--;
    }
    return length;
}

char* NumberToText(double x) {
    char buffer[kNumberTextSize];
    FormatNumber(x, buffer);
    return CopyText(buffer);
}

char* IntegerToText(int32_t n) {
    char buffer[12];
    buffer[WriteInteger(n, buffer)] = '\0';
    return CopyText(buffer);
}

bool TextToInteger(const char* text, int32_t& value) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    uint32_t accumulated = 0;
    while (*p >= '0' && *p <= '9')
        accumulated = accumulated * 10 + static_cast<uint32_t>(*p++ - '0');
    if (*p != '\0') return false;
    value = static_cast<int32_t>(negative ? 0u - accumulated : accumulated);
    return true;
}

bool TextToNumber(const char* text, double& value) {
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    } else if (*p == '+') {
        p++;
    }
    if (*p == '\0') return false;

    double d = 0;
    uint32_t exponent = 0;  // wraps like the 32-bit counter it stands for
    while (*p >= '0' && *p <= '9')
        d = d * 10 + (*p++ - '0');
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') {
            d = d * 10 + (*p++ - '0');
            exponent--;
        }
    }
    if (*p == 'e' || *p == 'E') {
        int32_t written;
        if (!TextToInteger(p + 1, written)) return false;
        exponent += static_cast<uint32_t>(written);
    } else if (*p != '\0') {
        return false;
    }
    value = PowerOfTen(static_cast<int32_t>(exponent)) * (negative ? -d : d);
    return true;
}

namespace {

// The byte after the character at p: a lead byte takes its follower along,
// unless the text ends right after it.
const char* NextCharacter(const char* p, bool multibyte, uint32_t codePage) {
    if (multibyte && IsLeadByte(codePage, static_cast<uint8_t>(*p)) && p[1] != '\0') return p + 2;
    return p + 1;
}

char* CopyBytes(const char* begin, size_t count) {
    char* text = static_cast<char*>(MemAlloc(count + 1));
    if (!text) return nullptr;
    std::memcpy(text, begin, count);
    text[count] = '\0';
    return text;
}

}  // namespace

int32_t TextLength(const char* text, bool multibyte, uint32_t codePage) {
    if (!multibyte) return static_cast<int32_t>(std::strlen(text));
    int32_t count = 0;
    for (const char* p = text; *p != '\0'; p = NextCharacter(p, true, codePage))
        count++;
    return count;
}

char* TextSlice(const char* text, int32_t start, int32_t count, bool multibyte, uint32_t codePage) {
    const int32_t n = TextLength(text, multibyte, codePage);
    if (start < 0) {
        start = 0;
    } else if (start > n) {
        start = n;
    }
    if (count < 0 || count > n - start) count = n - start;
    if (!multibyte) return CopyBytes(text + start, static_cast<size_t>(count));
    const char* begin = text;
    for (int32_t i = 0; i < start; i++)
        begin = NextCharacter(begin, true, codePage);
    const char* end = begin;
    for (int32_t i = 0; i < count; i++)
        end = NextCharacter(end, true, codePage);
    return CopyBytes(begin, static_cast<size_t>(end - begin));
}

int32_t CharCode(const char* text, bool multibyte, uint32_t codePage) {
    const uint8_t first = static_cast<uint8_t>(text[0]);
    if (multibyte && IsLeadByte(codePage, first)) {
        return first * 256 + static_cast<uint8_t>(text[1]);
    }
    return first;
}

char* CodeToText(int32_t code, bool multibyte) {
    char bytes[3] = {static_cast<char>(code & 0xFF), '\0', '\0'};
    if (multibyte && code > 255) {
        bytes[0] = static_cast<char>((code >> 8) & 0xFF);
        bytes[1] = static_cast<char>(code & 0xFF);
    }
    return CopyText(bytes);  // a zero byte ends the text early
}

char* JoinText(const char* a, const char* b) {
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    char* text = static_cast<char*>(MemAlloc(la + lb + 1));
    if (!text) return nullptr;
    std::memcpy(text, a, la);
    std::memcpy(text + la, b, lb + 1);
    return text;
}

namespace {

int32_t ShiftRightArithmetic(uint32_t x, int bits) {
    return static_cast<int32_t>(x) >> bits;
}

// An integer hash that spreads the register's bits; the arithmetic is
// signed 32-bit with wrap-around, done unsigned so nothing overflows.
uint32_t Scramble(uint32_t state) {
    uint32_t x = state * 71u;
    x = (x ^ (x << 13)) - static_cast<uint32_t>(ShiftRightArithmetic(x, 21));
    x = x + ((x * (x * x * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
    x = (x ^ (x << 13)) - static_cast<uint32_t>(ShiftRightArithmetic(x, 21));
    return x;
}

}  // namespace

int32_t RandomBelow(RandomState& random, int32_t n, uint32_t clockMs) {
    if (random.state == 0) {
        // A zero register never leaves zero, and a virtual clock reads 0 at
        // the start, so that reading seeds 1 instead.
        random.state = clockMs & 0x7FFFFFFFu;
        if (random.state == 0) random.state = 1;
    }
    random.state = (random.state & 1) ? (random.state >> 1) ^ 0xA3000000u : random.state >> 1;
    const uint32_t x = Scramble(random.state);
    if (n <= 0) return 0;
    return static_cast<int32_t>((x & 0x7FFFFFFFu) % static_cast<uint32_t>(n));
}

}  // namespace vorla
