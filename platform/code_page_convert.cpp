// Code page conversion through iconv. Whole strings open a converter per
// call; single characters use one converter per thread. Either way players
// on different threads never share one.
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
char* Convert(iconv_t cd, const char* in, uint32_t length, const char* replacement, size_t skip,
              uint32_t* outLength) {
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

namespace {

// The converter to UTF-32 for the code page this thread asked for last,
// with the answers for single bytes, so that measuring text at every
// redraw opens no converter.
struct CodeConverter {
    uint32_t codePage = 0;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    uint32_t single[128] = {};  // bytes 0x80 to 0xFF; 0: not asked yet
    CodeConverter() = default;
    CodeConverter(const CodeConverter&) = delete;
    ~CodeConverter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    bool Select(uint32_t page) {
        if (page == codePage && cd != reinterpret_cast<iconv_t>(-1)) return true;
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        char name[16];
        CodePageName(page, name);
        cd = iconv_open("UTF-32LE", name);
        if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "CP1252");
        codePage = page;
        std::memset(single, 0, sizeof single);
        return cd != reinterpret_cast<iconv_t>(-1);
    }
    uint32_t Convert(const char* bytes, size_t n) {
        char* in = const_cast<char*>(bytes);
        size_t inLeft = n;
        uint8_t out[8];
        char* dst = reinterpret_cast<char*>(out);
        size_t dstLeft = sizeof out;
        const size_t done = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        // A sequence that is no character of its own (a lone lead byte, an
        // unmapped byte) has no glyph.
        if (done == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - dstLeft < 4)
            return 0xFFFD;
        return uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16 |
               uint32_t{out[3]} << 24;
    }
};

thread_local CodeConverter converter;

}  // namespace

uint32_t CodeToUnicode(uint32_t codePage, uint16_t code) {
    if (code < 128) return code;
    if (!converter.Select(codePage)) return 0xFFFD;
    if (code < 256) {
        uint32_t& known = converter.single[code - 128];
        if (!known) {
            const char b = static_cast<char>(code);
            known = converter.Convert(&b, 1);
        }
        return known;
    }
    const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return converter.Convert(bytes, 2);
}

}  // namespace vorla
