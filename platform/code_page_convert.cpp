// Code page conversion through iconv. Each call opens its own converter, so
// players on different threads never share one.
#include "platform/code_page_convert.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/memory.h"

namespace vorla {

namespace {

// iconv's name of a Windows code page.
void CodePageName(uint32_t codePage, char (&name)[16]) {
    std::snprintf(name, sizeof name, "CP%u", static_cast<unsigned>(codePage));
}

// Converts with `cd`; an input sequence it cannot take is replaced by
// `replacement` and skipped by `skip` bytes. Owned result or null.
char* Convert(iconv_t cd, const char* in, uint32_t length, const char* replacement,
              size_t skip, uint32_t* outLength) {
    // UTF-8 takes at most 3 bytes per input byte of a code page; a code
    // page at most 2 bytes per UTF-8 byte.
    const size_t capacity = size_t{length} * 4 + 4;
    char* out = static_cast<char*>(MemAlloc(capacity));
    if (!out) return nullptr;
    char* src = const_cast<char*>(in);
    size_t srcLeft = length;
    char* dst = out;
    size_t dstLeft = capacity - 1;
    const size_t replacementLength = std::strlen(replacement);
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG || dstLeft < replacementLength) break;
        // An unmappable or cut sequence: mark it and go on after it.
        std::memcpy(dst, replacement, replacementLength);
        dst += replacementLength;
        dstLeft -= replacementLength;
        const size_t step = skip < srcLeft ? skip : srcLeft;
        src += step;
        srcLeft -= step;
    }
    *dst = 0;
    if (outLength) *outLength = static_cast<uint32_t>(dst - out);
    return out;
}

// Length of the UTF-8 sequence starting with byte b (1 for a stray byte).
size_t Utf8SequenceLength(uint8_t b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

char* CodePageToUtf8(uint32_t codePage, const char* bytes, uint32_t length) {
    char name[16];
    CodePageName(codePage, name);
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    char* out = Convert(cd, bytes, length, "\xEF\xBF\xBD", 1, nullptr);
    iconv_close(cd);
    return out;
}

char* Utf8ToCodePage(uint32_t codePage, const char* utf8, uint32_t length, uint32_t* outLength) {
    char name[16];
    CodePageName(codePage, name);
    iconv_t cd = iconv_open(name, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("CP1252", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    // Skipping an unmappable character skips its whole UTF-8 sequence.
    char* out = nullptr;
    {
        const size_t capacity = size_t{length} * 2 + 4;
        out = static_cast<char*>(MemAlloc(capacity));
        if (out) {
            char* in = const_cast<char*>(utf8);
            size_t inLeft = length;
            char* dst = out;
            size_t dstLeft = capacity - 1;
            while (inLeft > 0) {
                if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
                if (errno == E2BIG || dstLeft < 1) break;
                *dst++ = '?';
                dstLeft--;
                size_t step = Utf8SequenceLength(static_cast<uint8_t>(*in));
                if (step > inLeft) step = inLeft;
                in += step;
                inLeft -= step;
            }
            *dst = 0;
            if (outLength) *outLength = static_cast<uint32_t>(dst - out);
        }
    }
    iconv_close(cd);
    return out;
}

uint32_t CodeToUnicode(uint32_t codePage, uint16_t code) {
    char bytes[2];
    uint32_t n = 0;
    if (code >= 256) bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code & 0xFF);
    if (code < 128) return code;
    char* utf8 = CodePageToUtf8(codePage, bytes, n);
    if (!utf8) return 0xFFFD;
    const uint8_t* u = reinterpret_cast<const uint8_t*>(utf8);
    uint32_t cp = 0xFFFD;
    if (u[0] < 0x80) cp = u[0];
    else if ((u[0] & 0xE0) == 0xC0 && u[1]) cp = (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
    else if ((u[0] & 0xF0) == 0xE0 && u[1] && u[2])
        cp = (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
    else if ((u[0] & 0xF8) == 0xF0 && u[1] && u[2] && u[3])
        cp = (u[0] & 0x07u) << 18 | (u[1] & 0x3Fu) << 12 | (u[2] & 0x3Fu) << 6 | (u[3] & 0x3Fu);
    MemFree(utf8);
    // A byte that is not a character of its own (a lone lead byte) has no glyph.
    return cp;
}

}  // namespace vorla
