// Edit fields and the clipboard, and what the edit menu offers for the
// focused field.
#pragma once

#include <cstdint>

namespace vorla {

struct EditTextState;

// The selection to the clipboard as ANSI text (13 becomes 13 10).
void CopySelection(EditTextState& state);
// The clipboard's text into the field at the caret (13 dropped, 10 turned
// into 13) through InsertText.
void PasteText(EditTextState& state);
bool ClipboardHasText(const EditTextState& state);

// The clipboard's form of `count` codes: 13 as 13 10, a code of 256 or
// more as its high then its low byte, any other as one byte; owned
// (MemAlloc), NUL-terminated, its length (without the 0) in `length`. Null
// when out of memory.
char* CodesToClipboardBytes(const uint16_t* codes, int32_t count, uint32_t* length);
// The codes of clipboard text (up to `length` bytes or its first 0): every
// 13 dropped, every 10 turned into 13, then a lead byte of `codePage`
// joined with the byte after it. Owned (MemAlloc) with their count in
// `count`; null when out of memory.
uint16_t* ClipboardBytesToCodes(const char* bytes, uint32_t length, uint32_t codePage,
                                int32_t* count);

// Edit menu availability bits.
enum : uint32_t {
    kEditMenuCut = 0x01,
    kEditMenuCopy = 0x02,
    kEditMenuPaste = 0x04,
    kEditMenuDelete = 0x08,
    kEditMenuSelectAll = 0x10,
};
// The bits for the focused field (null: none).
uint32_t EditMenuState(const EditTextState* field);

}  // namespace vorla
