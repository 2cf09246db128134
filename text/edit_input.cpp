// Editing the focused field.
//
// Keys move the caret by characters, words (a word ends at a character
// after which a line may break), lines and pages, and edit through the
// delete, clipboard and insert paths. Typed text is filtered to what an
// outline font can draw (letters fall back to the other case), then
// inserted or written over the text, within the field's maximum length. The
// mouse maps its point into the field, picks the row by the line height and
// the position by half-character widths, selects a word on a double click
// and drags a selection, scrolling towards the pointer while it is outside.
//
// The line tables are those of the last layout, and edits change the text
// before the next layout measures it again, so every position taken from
// them is clamped to the text as it now is.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/character.h"
#include "core/display.h"
#include "core/placed_object.h"
#include "platform/code_page.h"
#include "platform/memory.h"
#include "text/edit_input.h"
#include "text/edit_text.h"
#include "text/field_clipboard.h"
#include "text/fonts.h"

namespace vorla {

namespace {

// The longest text an edit makes (the bytes of a field's text stay within
// 32-bit sizes, as in SetFieldText).
constexpr int64_t kMaxFieldLength = INT32_MAX / 4;
constexpr uint32_t kDoubleClickMs = 500;

// One flag for the process; players on other threads may read it while
// one toggles it.
std::atomic<bool> gInsertMode{true};

int32_t ClampPosition(const EditTextState& s, int64_t p) {
    if (p < 0) return 0;
    if (p > s.length) return s.length;
    return static_cast<int32_t>(p);
}

void ClampSelection(EditTextState& s) {
    if (s.length < 0 || !s.text) s.length = 0;
    s.anchor = ClampPosition(s, s.anchor);
    s.caret = ClampPosition(s, s.caret);
}

uint16_t CodeAt(const EditTextState& s, int32_t i) {
    return (s.text && i >= 0 && i < s.length) ? s.text[i] : 0;
}

bool IsLineBreak(uint16_t c) {
    return c == 13 || c == 10;
}

// The width the last layout measured, 0 for a character it did not.
int32_t WidthAt(const EditTextState& s, int64_t i) {
    if (!s.charWidths || i < 0 || i >= s.length || i >= s.widthCapacity) return 0;
    return s.charWidths[i];
}

int32_t LineStart(const EditTextState& s, int32_t line) {
    if (!s.lineStarts || line < 0 || line > s.lineCount) return 0;
    return ClampPosition(s, s.lineStarts[line]);
}

int32_t LineStartOf(const EditTextState& s, int32_t position) {
    return LineStart(s, LineOf(s, position));
}

int32_t LineEndOf(const EditTextState& s, int32_t position) {
    return ClampPosition(s, LineEnd(s, position));
}

// Caret to p; the anchor follows unless the selection is being extended.
void Place(EditTextState& s, int64_t p, bool extend) {
    s.caret = ClampPosition(s, p);
    if (!extend) s.anchor = s.caret;
}

// Right over characters that end a word, then over those that do not.
int32_t NextWordEnd(const EditTextState& s, int32_t p) {
    while (p < s.length && EndsWord(s, p))
        p++;
    while (p < s.length && !EndsWord(s, p))
        p++;
    return p;
}

// Left over positions after a word end, then over those that are not.
int32_t PreviousWordStart(const EditTextState& s, int32_t p) {
    while (p > 0 && EndsWord(s, p - 1))
        p--;
    while (p > 0 && !EndsWord(s, p - 1))
        p--;
    return p;
}

// Removes [lo, hi) with the terminating 0.
void RemoveRange(EditTextState& s, int32_t lo, int32_t hi) {
    if (!s.text || lo >= hi) return;
    std::memmove(s.text + lo, s.text + hi,
                 static_cast<size_t>(s.length - hi + 1) * sizeof(uint16_t));
    s.length -= hi - lo;
}

// The embedded font an outline field draws with, or null.
const Character* FieldFont(const EditTextState& s) {
    if (!(s.flags & FlagFont)) return nullptr;
    const PlacedObject* o = s.object;
    if (!o || !o->character || !o->character->owner) return nullptr;
    const Character* font = FindCharacter(*o->character->owner, s.fontId);
    return (font && font->kind == KindFont) ? font : nullptr;
}

bool HasGlyph(const Character* font, uint16_t code) {
    return font && GlyphForCode(*font, code) != kNoGlyph;
}

bool IsLetter(uint16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool Outlines(const EditTextState& s) {
    return (s.flags & FlagOutlines) != 0;
}

// Where the mouse selects: for outline fields the character bounds inset
// by 40 twips (what the layout takes as the text area), else the text area
// in pixels.
Rect MouseArea(const EditTextState& s) {
    const PlacedObject* o = s.object;
    if (Outlines(s) && o && o->character) {
        const Rect& b = o->character->bounds;
        if (b.xmin != kRectEmpty && b.xmin <= b.xmax && b.ymin <= b.ymax) {
            Rect r = b;
            RectInset(40, r);
            if (r.xmin != kRectEmpty) return r;
        }
    }
    return s.textRect;
}

// A window-pixel point in the field's own units.
Point MapMouse(const EditTextState& s, Point p) {
    if (!Outlines(s)) return p;
    const PlacedObject* o = s.object;
    if (o && o->display && o->display->deviceScale) {
        p.x = static_cast<int32_t>(static_cast<uint32_t>(p.x) * 4u);
        p.y = static_cast<int32_t>(static_cast<uint32_t>(p.y) * 4u);
    }
    return MatrixTransformPoint(MatrixInvert(s.lastMatrix), p);
}

}  // namespace

bool InsertMode() {
    return gInsertMode.load(std::memory_order_relaxed);
}

void SetInsertMode(bool insert) {
    gInsertMode.store(insert, std::memory_order_relaxed);
}

bool EndsWord(const EditTextState& state, int32_t position) {
    if (!state.text || position < 0 || position >= state.length) return false;
    // A password field is one word of stars: word moves and double clicks
    // must not show where its hidden spaces are.
    if (state.flags & FlagPassword) return false;
    return CanBreakAfter(state.text[position], CodeAt(state, position + 1), FieldCodePage(state));
}

bool InsertText(EditTextState& s, const uint16_t* codes, int32_t count) {
    ClampSelection(s);
    if (count < 0 || !codes) count = 0;

    // Outline fields take only what their font can draw.
    uint16_t* kept = nullptr;
    const uint16_t* in = codes;
    int32_t n = count;
    if (Outlines(s) && count > 0) {
        kept = static_cast<uint16_t*>(MemAlloc(static_cast<size_t>(count) * sizeof(uint16_t)));
        if (!kept) return false;
        const Character* font = FieldFont(s);
        n = 0;
        for (int32_t i = 0; i < count; i++) {
            const uint16_t c = codes[i];
            if (IsLineBreak(c) || HasGlyph(font, c)) {
                kept[n++] = c;
            } else if (IsLetter(c) && HasGlyph(font, c ^ 0x20)) {
                kept[n++] = static_cast<uint16_t>(c ^ 0x20);
            }
        }
        in = kept;
    }

    // The sizes once the selection has gone, so that a failed allocation
    // leaves the field as it was.
    const int32_t at = std::min(s.anchor, s.caret);
    const int64_t base = s.length - (std::max(s.anchor, s.caret) - at);
    const int64_t max = s.maxLength;
    int64_t k = n;
    int64_t newLength;
    if (gInsertMode.load(std::memory_order_relaxed)) {
        if (max != 0 && base + n > max) k = std::max<int64_t>(0, max - base);
        newLength = base + k;
    } else {
        if (max != 0 && at + k > max) k = std::max<int64_t>(0, max - at);
        newLength = std::max<int64_t>(base, at + k);
    }
    if (newLength > kMaxFieldLength) {
        MemFree(kept);
        return false;
    }
    if (!s.text || newLength + 1 > s.textCapacity) {
        const size_t size = static_cast<size_t>(newLength + 1);
        uint16_t* grown = static_cast<uint16_t*>(MemAlloc(size * sizeof(uint16_t)));
        if (!grown) {
            MemFree(kept);
            return false;
        }
        const size_t old = s.text ? static_cast<size_t>(s.length) + 1 : 0;
        if (old) std::memcpy(grown, s.text, old * sizeof(uint16_t));
        std::fill(grown + old, grown + size, uint16_t{0});
        MemFree(s.text);
        s.text = grown;
        s.textCapacity = static_cast<int32_t>(size);
        if (!old) s.length = 0;
    }

    s.caretAtLineEnd = false;
    DeleteSelection(s);
    const int32_t written = static_cast<int32_t>(k);
    if (gInsertMode.load(std::memory_order_relaxed)) {
        std::memmove(s.text + at + written, s.text + at,
                     static_cast<size_t>(s.length - at) * sizeof(uint16_t));
        s.length += written;
    } else {
        s.length = static_cast<int32_t>(newLength);
    }
    if (written) std::memcpy(s.text + at, in, static_cast<size_t>(written) * sizeof(uint16_t));
    s.text[s.length] = 0;
    s.caret = at + written;
    s.anchor = s.caret;
    MemFree(kept);
    return true;
}

void DeleteSelection(EditTextState& s) {
    ClampSelection(s);
    if (s.anchor == s.caret) return;
    const int32_t lo = std::min(s.anchor, s.caret);
    RemoveRange(s, lo, std::max(s.anchor, s.caret));
    s.anchor = s.caret = lo;
}

void DeleteForward(EditTextState& s) {
    ClampSelection(s);
    if (s.anchor != s.caret) {
        DeleteSelection(s);
    } else if (s.caret < s.length) {
        RemoveRange(s, s.caret, s.caret + 1);
    }
}

void DeleteBackward(EditTextState& s) {
    ClampSelection(s);
    if (s.anchor != s.caret) {
        DeleteSelection(s);
    } else if (s.caret > 0) {
        RemoveRange(s, s.caret - 1, s.caret);
        s.caret--;
        s.anchor--;
    }
    s.caretAtLineEnd = false;
}

void FieldKey(EditTextState& s, int32_t code, uint32_t modifiers) {
    if (!s.laidOut) return;
    ClampSelection(s);
    const bool shift = (modifiers & kModifierShift) != 0;
    const bool control = (modifiers & kModifierControl) != 0;
    const bool readOnly = (s.flags & FlagReadOnly) != 0;
    const bool password = (s.flags & FlagPassword) != 0;
    // Keys that only edit ask for the caret to be shown in a read-only
    // field, and do nothing else.
    if (readOnly && (code >= kFieldKeyDelete && code <= kFieldKeyBackspace)) {
        s.scrollToCaret = true;
        return;
    }
    if (readOnly && (code == kFieldCommandCut || code == kFieldCommandPaste ||
                     code == kFieldKeyEnter || code < 1 || code > kFieldKeyPageDown)) {
        s.scrollToCaret = true;
        return;
    }

    bool clearLineEnd = true;
    switch (code) {
        case kFieldKeyLeft:
            Place(s, control ? PreviousWordStart(s, s.caret) : s.caret - 1, shift);
            break;
        case kFieldKeyRight:
            Place(s, control ? NextWordEnd(s, s.caret) : int64_t{s.caret} + 1, shift);
            break;
        case kFieldKeyHome:
            if (s.caretAtLineEnd && s.caret > 0) s.caret--;
            Place(s, control ? 0 : LineStartOf(s, s.caret), shift);
            break;
        case kFieldKeyEnd:
            clearLineEnd = false;
            if (s.caretAtLineEnd) break;
            if (control) {
                Place(s, s.length, shift);
            } else {
                int32_t p = LineEndOf(s, s.caret);
                if (EndsWord(s, p)) {
                    p++;
                    s.caretAtLineEnd = true;
                }
                Place(s, p, shift);
            }
            break;
        case kFieldKeyInsert:
            clearLineEnd = false;
            gInsertMode.store(!gInsertMode.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
            break;
        case kFieldKeyDelete:
            if (!control) {
                DeleteForward(s);
            } else if (!shift) {
                if (s.anchor == s.caret) s.caret = NextWordEnd(s, s.caret);
                DeleteForward(s);
            }
            break;
        case kFieldCommandDelete:
            DeleteSelection(s);
            break;
        case kFieldKeyBackspace:
            DeleteBackward(s);
            break;
        case kFieldCommandCut:
            if (password) break;
            CopySelection(s);
            DeleteSelection(s);
            break;
        case kFieldCommandCopy:
            clearLineEnd = false;
            if (s.anchor != s.caret && !password) CopySelection(s);
            break;
        case kFieldCommandPaste:
            DeleteSelection(s);
            PasteText(s);
            break;
        case kFieldCommandSelectAll:
            clearLineEnd = false;
            s.anchor = s.length;
            s.caret = 0;
            s.hScroll = 0;
            break;
        case kFieldKeyEnter:
            if (s.flags & FlagMultiline) {
                const uint16_t cr = 13;
                InsertText(s, &cr, 1);
            }
            break;
        case kFieldKeyUp:
        case kFieldKeyDown: {
            if (s.caretAtLineEnd && s.caret > 0) s.caret--;
            const int32_t line = LineOf(s, s.caret);
            const int32_t column = s.caret - LineStart(s, line);
            int32_t start;
            if (code == kFieldKeyUp) {
                start = line > 0 ? LineStart(s, line - 1) : 0;
            } else {
                start = std::min(LineEndOf(s, s.caret) + 1, s.length);
            }
            Place(s, std::min<int64_t>(int64_t{start} + column, LineEndOf(s, start)), shift);
            break;
        }
        case kFieldKeyPageUp:
            Place(s, 0, shift);
            break;
        case kFieldKeyPageDown:
            Place(s, s.length, shift);
            break;
        default: {
            // A character. Codes that a field cannot hold are ignored.
            clearLineEnd = false;
            if (code <= 0 || code > 0xFFFF) break;
            const uint8_t low = static_cast<uint8_t>(code & 0xFF);
            if (s.pendingLeadByte == 0 && IsLeadByte(FieldCodePage(s), low)) {
                s.pendingLeadByte = low;
                break;
            }
            uint16_t c = static_cast<uint16_t>(code);
            if (s.pendingLeadByte != 0) {
                c = static_cast<uint16_t>(s.pendingLeadByte * 256 + code);
                s.pendingLeadByte = 0;
            }
            InsertText(s, &c, 1);
            break;
        }
    }
    if (clearLineEnd) s.caretAtLineEnd = false;
    s.scrollToCaret = true;
}

void FieldMouse(EditTextState& s, Point point, bool held, uint32_t modifiers, uint32_t now) {
    if (!s.laidOut || (s.flags & FlagNoSelect)) return;
    ClampSelection(s);
    const Rect area = MouseArea(s);
    const bool shift = (modifiers & kModifierShift) != 0;
    s.caretAtLineEnd = false;

    // A second press where the last one ended, soon after it (a move with
    // the button held comes while a press is tracked, and is no click; a
    // field that has seen no press has no last point to match).
    if (held && !s.pressed && s.pressSeen && point.x == s.lastMouse.x && point.y == s.lastMouse.y &&
        now - s.lastPressTime < kDoubleClickMs) {
        // The word around the caret, up to a word end or a line break.
        s.anchor = s.caret;
        while (s.caret < s.length && !EndsWord(s, s.caret) && !IsLineBreak(CodeAt(s, s.caret)))
            s.caret++;
        while (s.anchor > 0 && !EndsWord(s, s.anchor - 1) && !IsLineBreak(CodeAt(s, s.anchor - 1)))
            s.anchor--;
        return;
    }
    // A release reaches the field only to end its press: one without a
    // tracked press (after a double click) leaves the selection alone.
    if (!held && !s.pressed) {
        s.dragging = false;
        return;
    }
    s.dragging = held;
    s.lastMouse = point;
    s.lastPressTime = now;
    s.pressSeen = true;

    const Point q = MapMouse(s, point);
    const int32_t visible = VisibleLineCount(s);
    if (visible == 0 || !s.lineStarts) return;
    int64_t row = (int64_t{q.y} - area.ymin) / s.lineHeight;
    row = std::clamp<int64_t>(row, 0, visible - 1);
    const int64_t line = std::clamp<int64_t>(int64_t{s.vScroll} + row, 0, s.lineCount);
    const int32_t start = LineStart(s, static_cast<int32_t>(line));
    const int32_t e = LineEndOf(s, start);
    int32_t p = static_cast<int32_t>(std::min<int64_t>(int64_t{start} + std::max(s.hScroll, 0), e));

    // lineX holds one entry per visible row, from the first line drawn
    // (the last line when vScroll is past the text).
    int64_t first = s.vScroll > s.lineCount ? int64_t{s.lineCount} - 1 : s.vScroll;
    if (first < 0) first = 0;
    const int64_t visibleRow = line - first;
    const int32_t rows = std::min(s.lineXCount, s.lineXCapacity);
    int64_t x = (s.lineX && visibleRow >= 0 && visibleRow < rows) ? s.lineX[visibleRow]
                                                                  : int64_t{s.textRect.xmin};
    while (p < e) {
        const int32_t w = WidthAt(s, p);
        if (q.x < x + w / 2) break;
        x += w;
        if (x > area.xmax) break;
        p++;
    }
    if (p == e && EndsWord(s, e)) {
        s.caretAtLineEnd = true;
        p = e + 1;
    }

    s.caret = ClampPosition(s, p);
    if (!s.pressed) {
        s.pressed = true;
        if (!shift) s.anchor = s.caret;
    } else if (!held) {
        s.pressed = false;
    }
}

void ScrollToCaret(EditTextState& s) {
    ClampSelection(s);
    const int32_t line = LineOf(s, s.caret);
    const int32_t visible = VisibleLineCount(s);
    if (line < s.vScroll) {
        s.vScroll = line;
    } else if (visible > 0 && int64_t{line} - s.vScroll >= visible) {
        s.vScroll = line - visible + 1;
    }

    if (s.flags & FlagWrap) return;
    const int32_t start = LineStart(s, line);
    const int32_t column = s.caret - start;
    if (s.hScroll < 0) s.hScroll = 0;
    const int64_t left = s.textRect.xmin;
    const int64_t right = s.textRect.xmax;
    if (s.hScroll < column) {
        int64_t x = left;
        for (int64_t i = int64_t{start} + s.hScroll; i < s.caret; i++)
            x += WidthAt(s, i);
        while (x > right && s.hScroll < column) {
            x -= WidthAt(s, int64_t{start} + s.hScroll);
            s.hScroll++;
        }
    } else {
        s.hScroll = column;
        int64_t x = left;
        const int64_t quarter = left + (right - left) / 4;
        while (x < quarter && s.hScroll > 0) {
            s.hScroll--;
            x += WidthAt(s, int64_t{start} + s.hScroll);
        }
    }
}

void DragAutoScroll(EditTextState& s) {
    if (!s.dragging) return;
    ClampSelection(s);
    const Point q = MapMouse(s, s.lastMouse);
    const Rect area = MouseArea(s);
    if (q.y < area.ymin && s.caret > 0) {
        if (s.vScroll > 0) s.vScroll--;
    } else if (q.y > area.ymax && s.caret < s.length) {
        if (s.vScroll < s.lineCount - 1) s.vScroll++;
    }
    s.vScroll = std::min(s.vScroll, MaxScroll(s));
    if (s.vScroll < 0) s.vScroll = 0;

    if ((s.flags & FlagWrap) || s.align != 0) return;
    const int32_t start = LineStartOf(s, s.caret);
    const int32_t width = LineEndOf(s, s.caret) - start;
    const int32_t column = s.caret - start;
    if (q.x > area.xmax && column < width) {
        if (s.hScroll < width) s.hScroll++;
    } else if (q.x < area.xmin && column > 0) {
        if (s.hScroll > 0) s.hScroll--;
    }
}

}  // namespace vorla
