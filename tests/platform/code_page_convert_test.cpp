// Code page bytes to Unicode and back through iconv.
#include "platform/code_page_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"

namespace vorla {
namespace {

TEST(CodeToUnicode, SingleAndDoubleByteCodes) {
    struct Case {
        uint32_t codePage;
        uint16_t code;
        uint32_t unicode;
    } cases[] = {
        {1252, 'A', 'A'},      {1252, 0x80, 0x20AC},  // euro sign
        {1252, 0xE9, 0xE9},    {1251, 0xC0, 0x0410},  // Cyrillic A
        {932, 0x82A0, 0x3042},                        // hiragana a
        {932, 0x8341, 0x30A2},                        // katakana a
        {932, 0xB1, 0xFF71},                          // half-width katakana a
        {932, 0x82, 0xFFFD},                          // a lead byte alone is no character
        {1252, 0x80, 0x20AC},                         // back to 1252 after 932 on the same thread
        {936, 0xB0A1, 0x554A},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeToUnicode(c.codePage, c.code), c.unicode)
            << c.codePage << " " << std::hex << c.code;
}

std::string Take(char* s) {
    std::string out = s ? s : "(null)";
    MemFree(s);
    return out;
}

TEST(CodePageConvert, StringsBothWays) {
    // "MS P" and ゴシック in Shift-JIS.
    const std::string sjis = "MS P\x83\x53\x83\x56\x83\x62\x83\x4E";
    const std::string utf8 = "MS P\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
    EXPECT_EQ(Take(CodePageToUtf8(932, sjis.data(), static_cast<uint32_t>(sjis.size()))), utf8);
    uint32_t n = 0;
    EXPECT_EQ(Take(Utf8ToCodePage(932, utf8.data(), static_cast<uint32_t>(utf8.size()), &n)), sjis);
    EXPECT_EQ(n, sjis.size());
    // What the code page lacks becomes "?", a byte it cannot map U+FFFD.
    const std::string euroKana = "\xE2\x82\xAC\xE3\x82\xA2";
    EXPECT_EQ(Take(Utf8ToCodePage(1252, euroKana.data(), 6, &n)), "\x80?");
    EXPECT_EQ(Take(CodePageToUtf8(932, "a\x82", 2)), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vorla
