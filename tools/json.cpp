/*
 * Builds the JSON string literals and numbers that the tools print. JsonString works byte by byte,
 * escaping what JSON does not allow in a string and passing bytes from 0x80 up through AppendUtf8.
 * JsonNumber leaves the choice of digits to std::to_chars.
 */
#include "tools/json.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace vorla::tools {

namespace {

// Unicode of the Windows-1252 bytes 0x80 to 0x9F; from 0xA0 on the byte is
// its own code point.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes two or three bytes, so cp must lie from 0x80 to 0xFFFF: 0xE9 becomes C3 A9 and 0x20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
    } else {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    }
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // With a signed char, bytes from 0x80 up would be negative and land in the c < 0x20 branch.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else if (c >= 0x80) {
                    AppendUtf8(out, c < 0xA0 ? kCp1252High[c - 0x80] : c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value) {
    char buf[32];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero; result.ptr marks the end.
    return std::string(buf, result.ptr);
}

}  // namespace vorla::tools
