/*
 * Checks code page lookups against tables of expected answers: which bytes open a two-byte
 * character, which code page numbers are known, and which code page a locale name leads to. The
 * tests share no state, and each puts the failing row or number in its message.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace vorla {
namespace {

TEST(CodePage, LeadByteRanges) {
    struct Case {
        uint32_t codePage;
        int firstLead, lastLead;  // one range per row; -1 for none
        int secondFirst, secondLast;
    };
    // A range of -1 to -1 matches nothing, because `b` runs from 0 to 255. So 1252 expects false
    // for all 256 bytes, while 932 expects true from 0x81 to 0x9F and again from 0xE0 to 0xFC.
    const Case cases[] = {
        {932, 0x81, 0x9F, 0xE0, 0xFC}, {936, 0x81, 0xFE, -1, -1}, {949, 0x81, 0xFE, -1, -1},
        {950, 0x81, 0xFE, -1, -1},     {1252, -1, -1, -1, -1},    {1251, -1, -1, -1, -1},
        {874, -1, -1, -1, -1},         {65001, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        for (int b = 0; b < 256; b++) {
            const bool expected =
                (b >= c.firstLead && b <= c.lastLead) || (b >= c.secondFirst && b <= c.secondLast);
            EXPECT_EQ(IsLeadByte(c.codePage, static_cast<uint8_t>(b)), expected)
                << c.codePage << " byte " << b;
        }
        // A code page counts as double-byte exactly when its row has a first range.
        EXPECT_EQ(IsDoubleByteCodePage(c.codePage), c.firstLead >= 0) << c.codePage;
    }
}

TEST(CodePage, KnownCodePages) {
    for (uint32_t cp : {874u, 932u, 936u, 949u, 950u, 1250u, 1252u, 1258u}) {
        EXPECT_TRUE(IsKnownCodePage(cp)) << cp;
    }
    // 1249 and 1259 are the numbers just outside 1250 and 1258, which are accepted above.
    for (uint32_t cp : {0u, 437u, 1249u, 1259u, 65001u})
        EXPECT_FALSE(IsKnownCodePage(cp)) << cp;
}

TEST(CodePage, FromLocale) {
    struct Case {
        const char* locale;
        uint32_t codePage;
    };
    const Case cases[] = {
        {"ja_JP.SJIS", 932},
        {"ja_JP.Shift_JIS", 932},
        {"ja_JP.CP932", 932},
        {"ja_JP.eucJP", 7},  // EUC-JP bytes are not Shift-JIS
        {"ja_JP.UTF-8", 7},
        {"zh_CN.GBK", 936},
        {"zh_CN.gb2312", 936},
        {"zh_CN", 936},
        {"zh_TW.Big5", 950},
        {"zh_TW", 950},
        {"zh_HK", 950},
        {"ko_KR.euckr", 949},
        {"ko_KR.EUC-KR", 949},
        {"ko_KR", 949},
        {"de_DE.ISO-8859-1", 1252},
        {"de_DE.iso88591@euro", 1252},
        {"tr_TR.ISO-8859-9", 1254},
        {"th_TH.TIS-620", 874},
        {"ru_RU.CP1251", 1251},
        {"pl_PL.windows-1250", 1250},
        {"ru_RU.KOI8-R", 7},
        {"en_US.UTF-8", 7},
        {"en_US", 7},
        {"de_DE@euro", 7},
        {"C", 7},
        {"POSIX", 7},
        {"C.UTF-8", 7},
        {"", 7},
        {".", 7},
        {nullptr, 7},
    };
    // The 7 passed in is the fallback, so a row with 7 expects the locale to settle nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(CodePageFromLocale(c.locale, 7), c.codePage) << (c.locale ? c.locale : "null");
    }
}

}  // namespace
}  // namespace vorla
