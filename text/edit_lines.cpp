// Edit-field text storage and lines: codes to and from bytes, the
// line-breaking rule (with the Japanese sets), line breaking and the line
// queries editing and scripts use.
#include <cstring>

#include "core/display.h"
#include "core/placed_object.h"
#include "core/stage.h"
#include "platform/code_page.h"
#include "platform/memory.h"
#include "text/edit_text.h"

namespace vorla {

namespace {

bool InRange(uint16_t c, uint16_t lo, uint16_t hi) {
    return c >= lo && c <= hi;
}

bool OneOf(uint16_t c, const uint16_t* set, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (set[i] == c) return true;
    return false;
}

// Codes that may not be the last on a line. CanBreakAfter consults this set only for code page
// 932, where two-byte characters are stored as lead byte times 256 plus the second byte.
const uint16_t kNoLineEnd[] = {0x24,   0x28,   0x5B,   0x5C,   0x7B,   0xA2,   0x8165,
                               0x8167, 0x8169, 0x816B, 0x816D, 0x816F, 0x8171, 0x8173,
                               0x8175, 0x8177, 0x8179, 0x818F, 0x8190, 0x8192};

// Codes that may not begin a line. The set is completed by the runs of consecutive codes that
// NoLineStart tests as ranges, so a change has to consider both places.
const uint16_t kNoLineStart[] = {
    0x21,   0x25,   0x29,   0x2C,   0x2E,   0x3F,   0x5D,   0x7D,   0xA1,   0xDE,
    0xDF,   0x8158, 0x815B, 0x8166, 0x8168, 0x816A, 0x816C, 0x816E, 0x8170, 0x8172,
    0x8174, 0x8176, 0x8178, 0x817A, 0x8191, 0x8193, 0x81F1, 0x829F, 0x82A1, 0x82A3,
    0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342, 0x8344,
    0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396};

bool NoLineEnd(uint16_t c) {
    return OneOf(c, kNoLineEnd, sizeof kNoLineEnd / sizeof kNoLineEnd[0]);
}

bool NoLineStart(uint16_t c) {
    return OneOf(c, kNoLineStart, sizeof kNoLineStart / sizeof kNoLineStart[0]) ||
           InRange(c, 0xA3, 0xB0) || InRange(c, 0x8141, 0x814B) || InRange(c, 0x8152, 0x8155) ||
           InRange(c, 0x818B, 0x818E);
}

// Codes kept on the same line as a digit that follows them.
bool BeforeDigit(uint16_t c) {
    static const uint16_t set[] = {0x8160, 0x818F, 0x8190, 0x8191, 0x8192, 0x8197};
    return OneOf(c, set, sizeof set / sizeof set[0]) || InRange(c, 0x81E5, 0x81E8);
}

// Codes kept on the same line as a digit that precedes them.
bool AfterDigit(uint16_t c) {
    return InRange(c, 0x818B, 0x818E) || c == 0x8193 || InRange(c, 0x879F, 0x87B5) ||
           InRange(c, 0x87BD, 0x87C1);
}

bool IsDigit(uint16_t c) {
    return c >= '0' && c <= '9';
}

// Codes of `bytes` in the code page: a lead byte joins the byte after it,
// except in the last position.
int32_t CountCodes(const char* bytes, uint32_t codePage) {
    // SetFieldText sizes its buffer by this count and then decodes with the same lead-byte test.
    // The two must split the bytes alike, or its loop would run past the terminator or drop
    // characters. Checking b[1] keeps the step of two from jumping over the final 0.
    int32_t n = 0;
    for (const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes); *b; n++)
        b += (IsLeadByte(codePage, b[0]) && b[1]) ? 2 : 1;
    return n;
}

}  // namespace

// Makes room for `needed` entries by doubling from at least 16: with capacity 16 and 40 needed, it
// tries 32 and takes 64. Old entries are copied and new ones are left uninitialised. On false, the
// array and its capacity are unchanged and still usable.
bool ReserveInts(int32_t*& array, int32_t& capacity, int64_t needed) {
    if (needed <= capacity && array) return true;
    if (needed > (int64_t{1} << 28)) return false;
    int64_t grown = capacity > 16 ? capacity : 16;
    while (grown < needed)
        grown *= 2;
    int32_t* a = static_cast<int32_t*>(MemAlloc(static_cast<size_t>(grown) * sizeof(int32_t)));
    if (!a) return false;
    if (array && capacity > 0)
        std::memcpy(a, array, static_cast<size_t>(capacity) * sizeof(int32_t));
    MemFree(array);
    array = a;
    capacity = static_cast<int32_t>(grown);
    return true;
}

// Null for an object that is not an edit field; the kind check is what makes the cast of
// `editField` valid.
EditTextState* EditStateOf(const PlacedObject& object) {
    if (!object.character || object.character->kind != KindEditText) return nullptr;
    return static_cast<EditTextState*>(object.editField);
}

uint32_t FieldCodePage(const EditTextState& state) {
    const PlacedObject* o = state.object;
    if (o && o->display && o->display->stage) return o->display->stage->codePage;
    return kDefaultCodePage;
}

// Null counts as empty text. The new buffer is filled before the old one is freed, so a false
// return leaves the field as it was. The size limit keeps the code count within 32 bits.
bool SetFieldText(EditTextState& state, const char* bytes) {
    if (!bytes) bytes = "";
    const uint32_t codePage = FieldCodePage(state);
    const size_t byteCount = std::strlen(bytes);
    if (byteCount > static_cast<size_t>(INT32_MAX / 4)) return false;
    const int32_t n = CountCodes(bytes, codePage);
    uint16_t* text =
        static_cast<uint16_t*>(MemAlloc((static_cast<size_t>(n) + 1) * sizeof(uint16_t)));
    if (!text) return false;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    for (int32_t i = 0; i < n; i++) {
        if (IsLeadByte(codePage, b[0]) && b[1]) {
            // Bytes 0x82 0xA0 become the single code 0x82A0, which FieldText splits again with the
            // high byte first.
            text[i] = static_cast<uint16_t>(b[0] << 8 | b[1]);
            b += 2;
        } else {
            text[i] = *b++;
        }
    }
    text[n] = 0;
    MemFree(state.text);
    state.text = text;
    state.length = n;
    state.textCapacity = n + 1;
    if (state.anchor > n) state.anchor = n;
    if (state.caret > n) state.caret = n;
    if (state.anchor < 0) state.anchor = 0;
    if (state.caret < 0) state.caret = 0;
    // The lines stay those of the last layout until the next one; none may
    // reach past the new text meanwhile.
    if (state.lineStarts)
        for (int32_t i = 0; i <= state.lineCount; i++)
            if (state.lineStarts[i] > n) state.lineStarts[i] = n;
    return true;
}

// Returns a new buffer from MemAlloc that the caller owns, or null when out of memory. Empty text
// gives an empty string, not null.
char* FieldText(const EditTextState& state) {
    size_t bytes = 0;
    for (int32_t i = 0; i < state.length; i++)
        bytes += state.text[i] >= 256 ? 2 : 1;
    char* out = static_cast<char*>(MemAlloc(bytes + 1));
    if (!out) return nullptr;
    size_t k = 0;
    for (int32_t i = 0; i < state.length; i++) {
        const uint16_t c = state.text[i];
        if (c >= 256) out[k++] = static_cast<char>(c >> 8);
        out[k++] = static_cast<char>(c & 0xFF);
    }
    out[k] = 0;
    return out;
}

bool FieldTextDiffers(const EditTextState& state, const char* bytes) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes ? bytes : "");
    // The field's bytes as FieldText writes them: a 0 byte ends them. A
    // byte that differs stops before the other text's end can be passed.
    auto differs = [&b](uint8_t v, bool& ended) {
        if (v == 0) {
            ended = true;
            return *b != 0;
        }
        return *b++ != v;
    };
    bool ended = false;
    for (int32_t i = 0; i < state.length && !ended; i++) {
        const uint16_t c = state.text[i];
        if (c >= 256 && differs(static_cast<uint8_t>(c >> 8), ended)) return true;
        if (!ended && differs(static_cast<uint8_t>(c & 0xFF), ended)) return true;
    }
    // Reached with everything so far equal. Field text "ab" against "abc" leaves 'c' unread, so
    // the texts differ.
    return !ended && *b != 0;
}

// `n` is the code after `c`, or 0 at the end of the text. In code page 932 two neighbours below
// 128 still break only after a space or hyphen, so Latin words stay whole. Otherwise a break is
// allowed unless a set forbids it: '5' before 0x879F is refused by the digit rule.
bool CanBreakAfter(uint16_t c, uint16_t n, uint32_t codePage) {
    if (codePage != 932 || (c < 128 && n < 128)) return c == ' ' || c == '-';
    if (NoLineEnd(c) || NoLineStart(n)) return false;
    if (IsDigit(n) && BeforeDigit(c)) return false;
    if (IsDigit(c) && AfterDigit(n)) return false;
    return true;
}

void BreakLines(EditTextState& state, int32_t availableWidth) {
    BreakLines(state, availableWidth, state.indent, state.text);
}

// Fills `lineStarts` with lineCount + 1 ascending entries, the last being the text length; empty
// text gives one line with entries 0 and 0. `codes` must hold `length` codes, and `charWidths`,
// when set, as many widths. `lineCount` stays 0 until the closing entry is stored, so a failure
// there reports no lines.
void BreakLines(EditTextState& state, int32_t availableWidth, int32_t indent,
                const uint16_t* codes) {
    state.lineCount = 0;
    if (!codes) codes = state.text;
    if (!ReserveInts(state.lineStarts, state.lineCapacity, 2)) return;
    state.lineStarts[0] = 0;
    int32_t count = 1;  // entries
    const uint32_t codePage = FieldCodePage(state);
    const bool wrap = (state.flags & FlagWrap) != 0;
    const int32_t length = state.length;
    auto endLine = [&](int32_t nextStart) -> bool {
        if (!ReserveInts(state.lineStarts, state.lineCapacity, count + 2)) return false;
        state.lineStarts[count++] = nextStart;
        return true;
    };
    int64_t x = indent;
    int32_t lastBreak = -1;
    int32_t lineStart = 0;
    for (int32_t p = 0; p < length;) {
        const uint16_t c = codes[p];
        const uint16_t n = p + 1 < length ? codes[p + 1] : 0;
        if (c == 10 || c == 13) {
            if (!endLine(p + 1)) break;
            // The indent applies to the first line and to lines after a 13; lines after a 10 and
            // wrapped lines start at 0.
            x = c == 10 ? 0 : indent;
            lastBreak = -1;
            lineStart = p + 1;
            p++;
            continue;
        }
        x += state.charWidths ? state.charWidths[p] : 0;
        if (wrap && x > availableWidth) {
            // After the last break position when there is one, else before
            // c; a line never ends before its first character, so a single
            // character wider than the line gets a line of its own.
            int32_t next = lastBreak >= 0 ? lastBreak + 1 : p;
            // Each line must start beyond the previous one, or the loop would never finish.
            if (next <= lineStart) next = p + 1;
            if (next < length) {
                if (!endLine(next)) break;
                x = 0;
                lastBreak = -1;
                lineStart = next;
                // Goes back to measure the carried characters again. With width 100, no indent and
                // "ab cd" at 30 each, 'c' reaches 120, so the new line starts at 3 and `p` resumes
                // there.
                p = next;
                continue;
            }
        }
        // Recorded after the width test, so a character that overflows the line is not taken as
        // that line's break.
        if (CanBreakAfter(c, n, codePage)) lastBreak = p;
        p++;
    }
    if (!endLine(length)) return;
    state.lineCount = count - 1;
}

// Counts rows whose ascent fits: a height of 100, ascent 12 and line height 20 give 88 / 20 + 1 =
// 5. The result is 0 only for a zero line height, which FieldMouse relies on before dividing by
// it.
int32_t VisibleLineCount(const EditTextState& state) {
    if (state.lineHeight == 0) return 0;
    // In 64 bits: the difference of two coordinates, or a division by -1,
    // can pass the 32-bit range.
    const int64_t n =
        (int64_t{state.textRect.ymax} - state.ascent - state.textRect.ymin) / state.lineHeight + 1;
    if (n > INT32_MAX) return INT32_MAX;
    return n < 1 ? 1 : static_cast<int32_t>(n);
}

// The first line to show so that the last one is on the bottom row: 12 lines with 5 visible give
// 7.
int32_t MaxScroll(const EditTextState& state) {
    const int32_t m = state.lineCount - VisibleLineCount(state);
    return m > 0 ? m : 0;
}

// The last line starting at or before `position`, so a line's start belongs to that line and
// positions past the text to the last line. With no lines it returns 0 without reading
// `lineStarts`.
int32_t LineOf(const EditTextState& state, int32_t position) {
    int32_t line = 0;
    for (int32_t i = 1; i < state.lineCount; i++) {
        if (state.lineStarts[i] > position) break;
        line = i;
    }
    return line;
}

// For lines before the last this is the index of the line's final character, not one past it; for
// the last line it is the text length. With starts 0, 3, 5, position 1 gives 2 and position 4
// gives 5.
int32_t LineEnd(const EditTextState& state, int32_t position) {
    const int32_t line = LineOf(state, position);
    if (line + 1 >= state.lineCount) return state.length;
    return state.lineStarts[line + 1] - 1;
}

}  // namespace vorla
