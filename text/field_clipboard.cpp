// Edit fields and the clipboard. The clipboard holds the player's code-page
// bytes with 13 10 line ends, the fields codes with 13 alone: copying widens
// every 13, pasting drops 13 and turns 10 into 13 (so text from either line
// convention arrives as one break per line). Each player's stage names its
// clipboard; a field without one uses the in-process clipboard.
#include "text/field_clipboard.h"

#include <cstring>

#include "core/display.h"
#include "core/placed_object.h"
#include "core/stage.h"
#include "platform/clipboard.h"
#include "platform/code_page.h"
#include "platform/memory.h"
#include "text/edit_input.h"
#include "text/edit_text.h"

namespace vorla {

namespace {

// Pairs a function table with the context that its calls take as first argument, so the two must
// come from the same source.
struct Clipboard {
    const ClipboardProcs* procs;
    void* context;
};

// Falls back to the in-process clipboard when any link from the field to its stage is missing, or
// when the stage names no clipboard; callers therefore use the result without a null check.
Clipboard ClipboardOf(const EditTextState& state) {
    const PlacedObject* o = state.object;
    const Stage* stage = o && o->display ? o->display->stage : nullptr;
    if (stage && stage->clipboard) return {stage->clipboard, stage->clipboardContext};
    return {&kInProcessClipboardProcs, nullptr};
}

}  // namespace

// With a count of 0 the codes are never read, so a null pointer is fine then and the result is an
// empty string.
char* CodesToClipboardBytes(const uint16_t* codes, int32_t count, uint32_t* length) {
    // This pass sizes the buffer exactly, so its test must match the branches of the writing loop
    // below. Codes 65, 13, 0x8260 count 1 + 2 + 2 = 5 bytes, plus one for the final 0.
    size_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        n += (codes[i] == 13 || codes[i] >= 256) ? 2 : 1;
    char* out = static_cast<char*>(MemAlloc(n + 1));
    if (!out) return nullptr;
    size_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t c = codes[i];
        if (c == 13) {
            out[k++] = 13;
            out[k++] = 10;
        } else if (c >= 256) {
            out[k++] = static_cast<char>(c >> 8);
            out[k++] = static_cast<char>(c & 0xFF);
        } else {
            out[k++] = static_cast<char>(c);
        }
    }
    out[k] = 0;
    if (length) *length = static_cast<uint32_t>(k);
    return out;
}

uint16_t* ClipboardBytesToCodes(const char* bytes, uint32_t length, uint32_t codePage,
                                int32_t* count) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes ? bytes : "");
    const void* end = bytes ? std::memchr(bytes, 0, length) : nullptr;
    if (!bytes) length = 0;
    if (end) length = static_cast<uint32_t>(static_cast<const char*>(end) - bytes);
    // The limit keeps the code count within int32_t and the allocation below at no more than 2^30
    // bytes, which a 32-bit size_t still holds.
    if (length > static_cast<uint32_t>(INT32_MAX / 4)) return nullptr;
    // At most one code per byte.
    uint16_t* codes = static_cast<uint16_t*>(MemAlloc((size_t{length} + 1) * sizeof(uint16_t)));
    if (!codes) return nullptr;
    int32_t n = 0;
    uint32_t i = 0;
    // The next byte that is kept, after dropping 13s; -1 at the end.
    auto next = [&]() -> int32_t {
        // Dropping looks at the raw bytes only, so the 13 made from a 10 below survives: 65 13 10
        // 66 gives 65, 13, 66.
        while (i < length && b[i] == 13)
            ++i;
        if (i >= length) return -1;
        const uint8_t v = b[i++];
        return v == 10 ? 13 : v;
    };
    for (int32_t c = next(); c >= 0;) {
        if (IsLeadByte(codePage, static_cast<uint8_t>(c))) {
            const int32_t t = next();
            if (t < 0) {
                // A lead byte with nothing after it is kept as a code of its own.
                codes[n++] = static_cast<uint16_t>(c);
                break;
            }
            // Lead 0x82 and trail 0x60 join as 0x8260.
            codes[n++] = static_cast<uint16_t>(c << 8 | t);
            c = next();
            continue;
        }
        codes[n++] = static_cast<uint16_t>(c);
        c = next();
    }
    codes[n] = 0;
    if (count) *count = n;
    return codes;
}

void CopySelection(EditTextState& state) {
    // The anchor may lie on either side of the caret, so the ends are sorted first and then
    // clamped to the text.
    int32_t from = state.anchor < state.caret ? state.anchor : state.caret;
    int32_t to = state.anchor < state.caret ? state.caret : state.anchor;
    if (from < 0) from = 0;
    if (to > state.length) to = state.length;
    if (to < from) to = from;
    uint32_t length = 0;
    char* bytes =
        CodesToClipboardBytes(state.text ? state.text + from : nullptr, to - from, &length);
    if (!bytes) return;
    const Clipboard clipboard = ClipboardOf(state);
    clipboard.procs->setText(clipboard.context, bytes, length);
    // The buffer is freed here, so setText must not keep the pointer.
    MemFree(bytes);
}

void PasteText(EditTextState& state) {
    const Clipboard clipboard = ClipboardOf(state);
    uint32_t length = 0;
    // The returned buffer belongs to this function, which frees it once converted.
    char* bytes = clipboard.procs->getText(clipboard.context, &length);
    if (!bytes) return;  // no clipboard, or no text on it
    int32_t count = 0;
    uint16_t* codes = ClipboardBytesToCodes(bytes, length, FieldCodePage(state), &count);
    MemFree(bytes);
    if (!codes) return;
    InsertText(state, codes, count);
    MemFree(codes);
    state.caretAtLineEnd = false;
}

bool ClipboardHasText(const EditTextState& state) {
    const Clipboard clipboard = ClipboardOf(state);
    return clipboard.procs->hasText(clipboard.context);
}

// A selection in a read-only field gives select-all and copy, 0x12; in an editable password field
// it gives select-all and delete, 0x18, plus paste if the clipboard has text.
uint32_t EditMenuState(const EditTextState* field) {
    if (!field || (field->flags & FlagNoSelect)) return 0;
    const bool selected = field->anchor != field->caret;
    uint32_t bits = kEditMenuSelectAll;
    if (selected && !(field->flags & FlagPassword)) bits |= kEditMenuCopy;
    if (field->flags & FlagReadOnly) return bits;
    // Cut follows the copy bit, which also keeps it from password fields.
    if (bits & kEditMenuCopy) bits |= kEditMenuCut;
    if (selected) bits |= kEditMenuDelete;
    if (ClipboardHasText(*field)) bits |= kEditMenuPaste;
    return bits;
}

}  // namespace vorla
