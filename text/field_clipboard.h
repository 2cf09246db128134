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
