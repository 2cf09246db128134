#include "script/values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/memory.h"

namespace vorla {
namespace {

// Owned text from the conversions, as a std::string (freed here).
std::string Take(char* text) {
    EXPECT_NE(text, nullptr);
    if (!text) return "<null>";
    std::string s(text);
    MemFree(text);
    return s;
}

std::string Format(double x) {
    char buffer[kNumberTextSize];
    const uint32_t length = FormatNumber(x, buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    return buffer;
}

// The text a number text gives after one trip through a number.
std::string Reformat(const std::string& text) {
    double x = 0;
    EXPECT_TRUE(TextToNumber(text.c_str(), x)) << text;
    return Format(x);
}

TEST(NumberToText, Layouts) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {3, "3"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {-2.0 / 3, "-0.666666666666667"},
        {10, "10"},
        {12345.678, "12345.678"},
        {1e14, "100000000000000"},
        {1e15, "1e15"},
        {-1e15, "-1e15"},
        {123456789012345678.0, "1.23456789012346e17"},
        {0.0000015, "1.5e-6"},
        {1.5e-7, "1.5e-7"},
        {0.00007, "0.00007"},
        {static_cast<double>(0.1f), "0.100000001490116"},
        {1e21, "1e21"},
        {INT32_MIN, "-2147483648"},
        // The rounding digit carries over "." and into the placeholder.
        {999999999999999.4, "999999999999999"},
        {0.9999999999999999, "1"},
        {-0.9999999999999999, "-1"},
        {99.99999999999999, "100"},
        {9.9999999999999992e22, "1e23"},
        // The powers of ten below 1 are inexact: the double nearest 1e-5 is
        // just under PowerOfTen(-5), and prints below it.
        {1e-5, "9.99999999999999e-6"},
        {DBL_MAX, "1.79769313486231e308"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Take(NumberToText(c.x)), c.text) << c.x;
        EXPECT_EQ(Format(c.x), c.text) << c.x;
    }
}

// Values next to an inexact power of ten used to yield a first digit of 10,
// and subnormals a power of ten too small to scale by.
TEST(NumberToText, DigitsStayDigitsAtTheEndsOfTheRange) {
    EXPECT_EQ(Format(10 * PowerOfTen(-297)), "1e-296");
    EXPECT_EQ(Reformat("10e227"), "1e228");
    EXPECT_EQ(Format(5e-324), "4.9406564584123e-324");
    EXPECT_EQ(Format(-4.9e-320), "-4.90014307545332e-320");
    std::mt19937_64 rng(3);
    for (int i = 0; i < 200000; i++) {
        double x;
        const uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        if (i % 2) x = PowerOfTen(static_cast<int32_t>(bits % 617) - 308);
        const std::string text = Format(x);
        ASSERT_EQ(text.find_first_not_of("-0123456789.e"), std::string::npos) << x << " " << text;
        ASSERT_LE(text.size(), kNumberTextSize - 1);
    }
}

TEST(NumberToText, FormatNumberDoesNotAllocate) {
    const uint64_t before = MemAllocCount();
    for (double x : {0.0, 1.0 / 3, 1e300, -1.5e-7, 5e-324})
        Format(x);
    EXPECT_EQ(MemAllocCount(), before);
}

TEST(NumberToText, OutOfMemoryGivesNoText) {
    MemFailAt(1);
    EXPECT_EQ(NumberToText(1.5), nullptr);
    MemFailAt(1);
    EXPECT_EQ(IntegerToText(7), nullptr);
    MemFailAt(0);
}

TEST(IntegerToText, SignAndDigits) {
    EXPECT_EQ(Take(IntegerToText(0)), "0");
    EXPECT_EQ(Take(IntegerToText(7)), "7");
    EXPECT_EQ(Take(IntegerToText(-120)), "-120");
    EXPECT_EQ(Take(IntegerToText(INT32_MAX)), "2147483647");
    EXPECT_EQ(Take(IntegerToText(INT32_MIN)), "-2147483648");
}

TEST(TextToNumber, AcceptsAndRejects) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"0", true, 0},       {"42", true, 42},   {"-7", true, -7},     {"+7", true, 7},
        {"1e+3", true, 1000}, {"2E2", true, 200}, {"15e-1", true, 1.5}, {"-.5", true, -0.5},
        {".", true, 0},       {"5.", true, 5},    {"e5", true, 0},      {"", false, 0},
        {"-", false, 0},      {"+", false, 0},    {"1e", false, 0},     {"1e+", false, 0},
        {"1e3x", false, 0},   {" 1", false, 0},   {"1 ", false, 0},     {"1,5", false, 0},
        {"12abc", false, 0},  {"+-1", false, 0},  {"0x10", false, 0},   {"inf", false, 0},
    };
    for (const Case& c : cases) {
        double value = -99;
        EXPECT_EQ(TextToNumber(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(value, -99) << "a failure leaves the value alone";
        }
    }
}

// The digits accumulate as an integer that one power of ten scales, so the
// fraction picks up the error of PowerOfTen(-n) rather than the nearest
// double; the same power on the way back cancels it for short texts.
TEST(TextToNumber, ScalesByTheSamePowersOfTen) {
    double x = 0;
    ASSERT_TRUE(TextToNumber("0.00001", x));
    EXPECT_EQ(x, PowerOfTen(-5));
    EXPECT_EQ(Format(x), "0.00001");
    ASSERT_TRUE(TextToNumber("0.9382", x));
    EXPECT_EQ(x, 9382 * PowerOfTen(-4));
    EXPECT_EQ(Format(x), "0.938200000000001");
    // Out-of-range exponents overflow to infinity or 0; the counter wraps
    // at 32 bits like the integers it is read from.
    ASSERT_TRUE(TextToNumber("1e400", x));
    EXPECT_EQ(x, std::numeric_limits<double>::infinity());
    ASSERT_TRUE(TextToNumber("1e-400", x));
    EXPECT_EQ(x, 0);
    ASSERT_TRUE(TextToNumber("-1.5e-2147483648", x));
    EXPECT_EQ(x, -std::numeric_limits<double>::infinity());
}

TEST(TextToInteger, SignDigitsAndWrap) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"+12", true, 12},
        {"-12", true, -12},
        {"007", true, 7},
        {"2147483647", true, INT32_MAX},
        {"2147483648", true, INT32_MIN},
        {"-2147483648", true, INT32_MIN},
        {"4294967297", true, 1},
        {"", false, 0},
        {"-", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {" 1", false, 0},
        {"12a", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = -99;
        EXPECT_EQ(TextToInteger(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : -99) << '"' << c.text << '"';
    }
}

TEST(TruncateToInteger, LowWordOf64Bits) {
    struct Case {
        double x;
        int32_t value;
    };
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {5000000000.0, 705032704},
        {4294967296.5, 0},
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MAX},
        {9223372036854774784.0, -1024},  // the largest double below 2^63
        {-9223372036854775808.0, 0},
        {9223372036854775808.0, 0},  // 2^63 is outside
        {1e300, 0},
        {-1e300, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TruncateToInteger(c.x), c.value) << c.x;
}

TEST(PowerOfTen, SquaresFromTenOrTheNearestTenth) {
    EXPECT_EQ(PowerOfTen(0), 1.0);
    EXPECT_EQ(PowerOfTen(1), 10.0);
    EXPECT_EQ(PowerOfTen(22), 1e22);
    EXPECT_EQ(PowerOfTen(-1), 0.1);
    const double tenth = 0.1;
    EXPECT_EQ(PowerOfTen(-2), tenth * tenth);
    // 0.1^5 by squaring: 0.1 * ((0.1 * 0.1) * (0.1 * 0.1)), not the double nearest 1e-5.
    EXPECT_EQ(PowerOfTen(-5), tenth * ((tenth * tenth) * (tenth * tenth)));
    EXPECT_NE(PowerOfTen(-5), 1e-5);
    EXPECT_EQ(PowerOfTen(400), std::numeric_limits<double>::infinity());
    EXPECT_EQ(PowerOfTen(INT32_MIN), 0.0);
}

// Where the text survives a trip through a number and back: integers,
// texts with a few decimals, short mantissas at moderate exponents, and
// large values whose powers of ten are exact.
TEST(NumberRoundTrip, TextsSurvive) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 100000; i++) {
        const int64_t n = static_cast<int64_t>(rng() % 1000000000000000ull) * (i % 2 ? -1 : 1);
        const std::string text = std::to_string(n);
        ASSERT_EQ(Format(static_cast<double>(n)), text);
        ASSERT_EQ(Reformat(text), text);
    }
    for (int i = 0; i < 100000; i++) {
        const int decimals = 1 + static_cast<int>(rng() % 3);
        const uint64_t m = rng() % 30000000;
        std::string text = std::to_string(m);
        if (text.size() <= static_cast<size_t>(decimals)) {
            text.insert(0, static_cast<size_t>(decimals) + 1 - text.size(), '0');
        }
        text.insert(text.size() - static_cast<size_t>(decimals), ".");
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
        if (i % 2 && text != "0") text.insert(0, "-");
        ASSERT_EQ(Reformat(text), text);
    }
    for (int exponent = -30; exponent <= 30; exponent++) {
        for (int m = 1; m <= 99; m++) {
            const std::string text = Reformat(std::to_string(m) + "e" + std::to_string(exponent));
            ASSERT_EQ(Reformat(text), text);
        }
    }
    std::uniform_real_distribution<double> mantissa(1, 10);
    for (int i = 0; i < 100000; i++) {
        const double x = mantissa(rng) * PowerOfTen(12 + static_cast<int32_t>(rng() % 10));
        const std::string text = Format(i % 2 ? -x : x);
        ASSERT_EQ(Reformat(text), text);
    }
}

TEST(TextLength, BytesOrCharacters) {
    // "a", a Shift-JIS character, a half-width katakana, a lone lead byte.
    const char* text = "a\x82\xA0\xB1\x82";
    EXPECT_EQ(TextLength(text, false, 932), 5);
    EXPECT_EQ(TextLength(text, true, 932), 4);
    EXPECT_EQ(TextLength(text, true, 936), 3);  // 0xB1 leads in GBK
    EXPECT_EQ(TextLength(text, true, 1252), 5);
    EXPECT_EQ(TextLength("", true, 932), 0);
}

TEST(TextSlice, ClampsToTheText) {
    struct Case {
        int32_t start, count;
        const char* slice;
    };
    const Case cases[] = {
        {1, -1, "ello"}, {9, 2, ""},  {-3, 2, "he"}, {0, 99, "hello"},
        {4, 1, "o"},     {5, -1, ""}, {2, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Take(TextSlice("hello", c.start, c.count, false, 1252)), c.slice)
            << c.start << " " << c.count;
        EXPECT_EQ(Take(TextSlice("hello", c.start, c.count, true, 932)), c.slice)
            << c.start << " " << c.count;
    }
}

TEST(TextSlice, StepsOverTwoByteCharacters) {
    const char* text = "a\x82\xA0\xB1\x82";
    struct Case {
        int32_t start, count;
        const char* slice;
    };
    const Case cases[] = {
        {1, 1, "\x82\xA0"}, {1, 2, "\x82\xA0\xB1"}, {2, -1, "\xB1\x82"},
        {3, 1, "\x82"},     {0, 2, "a\x82\xA0"},    {4, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Take(TextSlice(text, c.start, c.count, true, 932)), c.slice)
            << c.start << " " << c.count;
    }
    // Without the flag, or in a single-byte code page, bytes are characters.
    EXPECT_EQ(Take(TextSlice(text, 1, 1, false, 932)), "\x82");
    EXPECT_EQ(Take(TextSlice(text, 1, 1, true, 1252)), "\x82");
    MemFailAt(1);
    EXPECT_EQ(TextSlice(text, 0, 1, true, 932), nullptr);
    MemFailAt(0);
}

TEST(CharacterCodes, OneAndTwoBytes) {
    EXPECT_EQ(CharCode("A", false, 932), 65);
    EXPECT_EQ(CharCode("", true, 932), 0);
    EXPECT_EQ(CharCode("\xE9t", false, 1252), 0xE9);
    EXPECT_EQ(CharCode("\x82\xA0", false, 932), 0x82);
    EXPECT_EQ(CharCode("\x82\xA0", true, 932), 0x82A0);
    EXPECT_EQ(CharCode("\x82\xA0", true, 1252), 0x82);
    EXPECT_EQ(CharCode("\x82", true, 932), 0x8200);

    EXPECT_EQ(Take(CodeToText(65, false)), "A");
    EXPECT_EQ(Take(CodeToText(0x141, false)), "A");  // the low byte
    EXPECT_EQ(Take(CodeToText(0, false)), "");
    EXPECT_EQ(Take(CodeToText(256, false)), "");
    EXPECT_EQ(Take(CodeToText(0x82A0, true)), "\x82\xA0");
    EXPECT_EQ(Take(CodeToText(0x8200, true)), "\x82");
    EXPECT_EQ(Take(CodeToText(0xE9, true)), "\xE9");
}

TEST(JoinText, Concatenates) {
    EXPECT_EQ(Take(JoinText("ab", "cd")), "abcd");
    EXPECT_EQ(Take(JoinText("", "")), "");
    MemFailAt(1);
    EXPECT_EQ(JoinText("a", "b"), nullptr);
    MemFailAt(0);
}

// Expected values come from a separate model of the register and the
// scramble in arbitrary-precision arithmetic wrapped to signed 32 bits.
TEST(RandomBelow, RegisterAndScramble) {
    RandomState random;
    EXPECT_EQ(RandomBelow(random, 1000, 12345), 806);
    EXPECT_EQ(RandomBelow(random, 1000, 99999), 55);  // seeded once only
    EXPECT_EQ(RandomBelow(random, 0, 0), 0);
    EXPECT_EQ(RandomBelow(random, -5, 0), 0);
    EXPECT_EQ(RandomBelow(random, 1000, 0), 721);  // the two above stepped too
    EXPECT_EQ(RandomBelow(random, INT32_MAX, 0), 963761187);
    EXPECT_EQ(random.state, 3747086528u);

    RandomState high;  // the seed keeps 31 bits of the clock
    EXPECT_EQ(RandomBelow(high, 1000, 0x80000000u | 777), 582);
    EXPECT_EQ(high.state, 2734686596u);
}

// A virtual clock reads 0 at the start; the register is seeded with 1 then,
// since a zero register would give the same number for ever.
TEST(RandomBelow, ClockZeroSeedsOne) {
    RandomState random;
    const int32_t expected[] = {54, 80, 89, 33, 38, 34, 37, 60};
    for (int32_t value : expected)
        EXPECT_EQ(RandomBelow(random, 100, 0), value);
    EXPECT_EQ(random.state, 21364736u);
    // Each player has its own register: the same start repeats.
    RandomState other;
    EXPECT_EQ(RandomBelow(other, 100, 0), 54);
}

}  // namespace
}  // namespace vorla
