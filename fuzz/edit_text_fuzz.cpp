// Fuzz target for edit fields: a TagEditText body and a TagFont2 body from
// the input make a field that is laid out in outline mode and then edited
// by a sequence of keys, typed text, mouse events, text changes, scrolls
// and layouts, some of them with an allocation made to fail. After every
// step the text and selection must still describe each other.
//
// Prefix (8 bytes): byte 0 flags (bit 0: the display works in quarter
// pixels; bit 1: code page 932, else 1252; bit 2: start in overwrite mode;
// bit 3: finish paints for a render target; bit 4: far mode); bytes 1-2:
// the font body's length (what follows a TagFont2's id, little-endian, cut
// to what there is); bytes 3-4: the edit text body's length (what follows
// its id and bounds); bytes 5-6: the bounds' width and height in 100-twip
// steps (plus one); byte 7: the zoom (1 + its low 3 bits, in 1/8 steps)
// and, in its high bits, a translation. The font has id 1. Each body is
// copied into a block of exactly its size, so any read past it is caught.
//
// Events, each an operation byte and its arguments (missing bytes read as
// 0): by the operation's value modulo 12, 0 a key (code: next byte modulo
// 20, modifiers: bits 4-5), 1 a character (16-bit code), 2 InsertText (a
// count byte modulo 32, then 16-bit codes), 3 the mouse (signed x and y in
// pixels, held: bit 4, modifiers: bits 5-6, then a byte of 8 ms steps), 4 a
// layout, 5 SetFieldText (a count byte modulo 16, then the bytes), 6 the
// scroll positions (two bytes), 7 a delete (next byte modulo 3), 8
// ScrollToCaret, 9 DragAutoScroll, 10 the next event's nth allocation fails
// (next byte modulo 8, plus one), 11 the insert mode toggled.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/character.h"
#include "core/tag_codes.h"
#include "core/tag_reader.h"
#include "edge_checks.h"
#include "platform/clipboard.h"
#include "platform/memory.h"
#include "player/player.h"
#include "render/render_target.h"
#include "render/screen.h"
#include "render/shape.h"
#include "text/edit_input.h"
#include "text/edit_text.h"

using namespace vorla;

namespace {

constexpr size_t kPrefix = 8;

uint8_t* Copy(const uint8_t* data, size_t length) {
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(length ? length : 1));
    if (block && length) std::memcpy(block, data, length);
    return block;
}

// What the TagFont2 handler records: flags, the name skipped, the count.
void ReadFont2Head(Character& font, const uint8_t* body, uint32_t length) {
    TagReader r;
    TagReaderInit(r, body, 0);
    r.tagEnd = length;
    font.u.font.fontFlags = ReadU16(r);
    const uint32_t nameStart = r.pos;
    const uint8_t nameLength = ReadU8(r);
    for (uint32_t i = 0; i < nameLength; i++)
        ReadU8(r);
    font.u.font.glyphCount = ReadU16(r);
    font.u.font.headerLength = static_cast<uint16_t>(r.pos - nameStart);
    font.data = body + (r.pos < length ? r.pos : length);
}

struct Input {
    const uint8_t* at;
    const uint8_t* end;
    bool done() const { return at >= end; }
    uint8_t U8() { return at < end ? *at++ : 0; }
    uint16_t U16() {
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | U8() << 8);
    }
};

// What every edit must leave: a text of `length` codes ended by 0 and a
// selection inside it.
void CheckState(const EditTextState& s) {
    if (s.length < 0 || (s.length > 0 && !s.text)) std::abort();
    if (s.text && (s.textCapacity < s.length + 1 || s.text[s.length] != 0)) std::abort();
    if (s.anchor < 0 || s.anchor > s.length || s.caret < 0 || s.caret > s.length) std::abort();
}

void Layout(EditTextState& s, PlacedObject& object, const Matrix& m, uint8_t flags) {
    RenderTarget target;
    EditLayoutContext context;
    context.target = (flags & 8) ? &target : nullptr;
    context.farMode = (flags & 16) != 0;
    context.deviceScale = (flags & 1) != 0;
    context.caretVisible = true;
    LayoutEditText(s, m, kIdentityColorTransform, EditLayoutMode::kOutline, context);
    fuzz::CheckEdges(object.edges);
    ReleaseRenderCache(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix || size - kPrefix > (1u << 16)) return 0;
    const uint8_t flags = data[0];
    size_t fontLength = data[1] | data[2] << 8;
    if (fontLength > size - kPrefix) fontLength = size - kPrefix;
    size_t editLength = data[3] | data[4] << 8;
    if (editLength > size - kPrefix - fontLength) editLength = size - kPrefix - fontLength;
    Input events = {data + kPrefix + fontLength + editLength, data + size};

    ClearInProcessClipboard();
    SetInsertMode((flags & 4) == 0);
    Player player;
    player.codePage = (flags & 2) ? 932 : 1252;
    player.displayState.deviceScale = (flags & 1) != 0;
    uint8_t* fontBody = Copy(data + kPrefix, fontLength);
    uint8_t* editBody = Copy(data + kPrefix + fontLength, editLength);
    Character* font = AddCharacter(player, 1);
    Character* edit = AddCharacter(player, 2);
    if (fontBody && editBody && font && edit) {
        font->kind = KindFont;
        font->tagCode = TagFont2;
        font->dataEnd = fontBody + fontLength;
        ReadFont2Head(*font, fontBody, static_cast<uint32_t>(fontLength));
        edit->kind = KindEditText;
        edit->tagCode = TagEditText;
        edit->data = editBody;
        edit->dataEnd = editBody + editLength;
        edit->bounds = {0, (data[5] + 1) * 100, 0, (data[6] + 1) * 100};

        PlacedObject object = {};
        object.display = &player.displayState;
        object.character = edit;
        object.visible = 1;
        EditTextState* s = CreateEditTextState(object);
        if (s) {
            object.editField = s;
            // What binding without a variable shows.
            if (s->initialText) SetFieldText(*s, s->initialText);
            const Fixed zoom = ((data[7] & 7) + 1) * (kFixedOne / 8);
            const Fixed scale = FixedMul(zoom, (flags & 1) ? kFixedOne / 5 : kFixedOne / 20);
            const Matrix m = {scale, 0, 0, scale, (data[7] >> 3) * 40, (data[7] >> 3) * 20};
            Layout(*s, object, m, flags);
            CheckState(*s);
            uint32_t now = 1000;
            uint64_t failAt = 0;
            for (int steps = 0; !events.done() && steps < 4096; steps++) {
                const uint8_t op = events.U8();
                if (failAt) MemFailAt(failAt);
                switch (op % 12) {
                    case 0:
                        FieldKey(*s, events.U8() % 20, (op >> 4) & 3);
                        break;
                    case 1:
                        FieldKey(*s, events.U16(), 0);
                        break;
                    case 2: {
                        uint16_t codes[32];
                        const int32_t n = events.U8() % 32;
                        for (int32_t i = 0; i < n; i++)
                            codes[i] = events.U16();
                        InsertText(*s, codes, n);
                        break;
                    }
                    case 3: {
                        const Point p = {static_cast<int8_t>(events.U8()),
                                         static_cast<int8_t>(events.U8())};
                        now += events.U8() * 8u;
                        FieldMouse(*s, p, (op >> 4) & 1, (op >> 5) & 3, now);
                        break;
                    }
                    case 4:
                        Layout(*s, object, m, flags);
                        break;
                    case 5: {
                        char bytes[16];
                        const int n = events.U8() % 16;
                        for (int i = 0; i < n; i++) {
                            bytes[i] = static_cast<char>(events.U8());
                        }
                        bytes[n] = 0;
                        SetFieldText(*s, bytes);
                        break;
                    }
                    case 6:
                        s->vScroll = events.U8();
                        s->hScroll = events.U8();
                        break;
                    case 7: {
                        const uint8_t which = events.U8() % 3;
                        if (which == 0) DeleteSelection(*s);
                        if (which == 1) DeleteForward(*s);
                        if (which == 2) DeleteBackward(*s);
                        break;
                    }
                    case 8:
                        ScrollToCaret(*s);
                        break;
                    case 9:
                        DragAutoScroll(*s);
                        break;
                    case 10:
                        MemFailAt(0);
                        failAt = events.U8() % 8 + 1;
                        continue;
                    case 11:
                        SetInsertMode(!InsertMode());
                        break;
                }
                MemFailAt(0);
                failAt = 0;
                CheckState(*s);
            }
            MemFailAt(0);
            Layout(*s, object, m, flags);
            CheckState(*s);
            object.editField = nullptr;
            FreeEditTextState(s);
        }
        ReleaseRenderCache(object);
    }
    MemFree(fontBody);
    MemFree(editBody);
    SetInsertMode(true);
    return 0;
}
