// Lead bytes of the East Asian double-byte code pages, and the code page a
// POSIX locale name implies. Movie text is bytes in one ANSI code page; a
// locale only helps when its codeset is byte-compatible with one of them.
#include "platform/code_page.h"

#include <cstddef>

namespace vorla {

bool IsLeadByte(uint32_t codePage, uint8_t b) {
    switch (codePage) {
        case 932:  // Shift-JIS: 0xA0-0xDF are one-byte katakana
            return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 936:  // GBK
        case 949:  // Unified Hangul
        case 950:  // Big5
            return b >= 0x81 && b <= 0xFE;
        default:
            return false;
    }
}

bool IsDoubleByteCodePage(uint32_t codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsKnownCodePage(uint32_t codePage) {
    return (codePage >= 1250 && codePage <= 1258) || codePage == 874 ||
           IsDoubleByteCodePage(codePage);
}

namespace {

char FoldLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Codeset names compare without case and without "-" and "_", as locale
// names spell them every way ("Shift_JIS", "SJIS", "euc-kr", "eucKR").
bool SameName(const char* begin, const char* end, const char* name) {
    const char* p = begin;
    for (;;) {
        while (p < end && (*p == '-' || *p == '_'))
            p++;
        if (p == end || *name == '\0') return p == end && *name == '\0';
        if (FoldLower(*p) != *name) return false;
        p++;
        name++;
    }
}

struct CodesetName {
    const char* name;  // lower case, no "-" or "_"
    uint32_t codePage;
};

// Only codesets whose bytes mean what the code page's bytes mean. EUC-JP
// is not Shift-JIS and UTF-8 is none of them, so both fall back.
constexpr CodesetName kCodesets[] = {
    {"sjis", 932},         {"shiftjis", 932},     {"cp932", 932},        {"windows31j", 932},
    {"gbk", 936},          {"gb2312", 936},       {"euccn", 936},        {"cp936", 936},
    {"euckr", 949},        {"cp949", 949},        {"uhc", 949},          {"big5", 950},
    {"cp950", 950},        {"iso88591", 1252},    {"iso88599", 1254},    {"tis620", 874},
    {"cp874", 874},        {"cp1250", 1250},      {"cp1251", 1251},      {"cp1252", 1252},
    {"cp1253", 1253},      {"cp1254", 1254},      {"cp1255", 1255},      {"cp1256", 1256},
    {"cp1257", 1257},      {"cp1258", 1258},      {"windows1250", 1250}, {"windows1251", 1251},
    {"windows1252", 1252}, {"windows1253", 1253}, {"windows1254", 1254}, {"windows1255", 1255},
    {"windows1256", 1256}, {"windows1257", 1257}, {"windows1258", 1258},
};

}  // namespace

// "language[_territory][.codeset][@modifier]". Without a codeset the C
// library's defaults for Chinese and Korean are double-byte code pages we
// know; for the others the default codeset gives nothing better.
uint32_t CodePageFromLocale(const char* locale, uint32_t fallback) {
    if (!locale) return fallback;
    const char* end = locale;
    while (*end != '\0' && *end != '@')
        end++;
    const char* dot = locale;
    while (dot < end && *dot != '.')
        dot++;
    if (dot < end) {
        for (const CodesetName& c : kCodesets) {
            if (SameName(dot + 1, end, c.name)) return c.codePage;
        }
        return fallback;
    }
    const char* underscore = locale;
    while (underscore < dot && *underscore != '_')
        underscore++;
    if (SameName(locale, underscore, "ko")) return 949;
    if (SameName(locale, underscore, "zh")) {
        if (SameName(underscore, dot, "tw") || SameName(underscore, dot, "hk")) return 950;
        return 936;
    }
    return fallback;
}

}  // namespace vorla
