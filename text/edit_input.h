// Editing the focused field: keys and edit commands, typed text (two-byte
// characters, maximum length, overwrite), deleting, and the mouse placing
// the caret and selecting, with the scrolling that follows the caret.
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace vorla {

struct EditTextState;

// Modifier bits of keys and mouse events.
enum : uint32_t {
    kModifierShift = 0x1,
    kModifierControl = 0x2,
};

// Field key codes (movie key codes; every other code is a character).
enum : int32_t {
    kFieldKeyLeft = 1,
    kFieldKeyRight = 2,
    kFieldKeyHome = 3,
    kFieldKeyEnd = 4,
    kFieldKeyInsert = 5,
    kFieldKeyDelete = 6,
    kFieldCommandDelete = 7,
    kFieldKeyBackspace = 8,
    kFieldCommandCut = 9,
    kFieldCommandCopy = 10,
    kFieldCommandPaste = 11,
    kFieldCommandSelectAll = 12,
    kFieldKeyEnter = 13,
    kFieldKeyUp = 14,
    kFieldKeyDown = 15,
    kFieldKeyPageUp = 16,
    kFieldKeyPageDown = 17,
};

// The process-wide insert mode (true: insert, false: overwrite).
bool InsertMode();
void SetInsertMode(bool insert);

// Whether the character at `position` ends a word.
bool EndsWord(const EditTextState& state, int32_t position);

// A key or edit command for the field (ignored until it is laid out).
void FieldKey(EditTextState& state, int32_t code, uint32_t modifiers);
// The mouse at `point` (window pixels): held 1 for a press or a move with
// the button down, 0 for the release. `now` is the millisecond clock.
void FieldMouse(EditTextState& state, Point point, bool held, uint32_t modifiers, uint32_t now);

// Inserts `count` codes at the caret (replacing the selection). False when
// out of memory (the edit is dropped).
bool InsertText(EditTextState& state, const uint16_t* codes, int32_t count);
void DeleteSelection(EditTextState& state);
void DeleteForward(EditTextState& state);
void DeleteBackward(EditTextState& state);

// Run by the layout: bring the caret into view, and, while the mouse drags
// a selection, scroll towards the pointer.
void ScrollToCaret(EditTextState& state);
void DragAutoScroll(EditTextState& state);

}  // namespace vorla
