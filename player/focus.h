// Keyboard focus: Tab and Shift+Tab step through the stage's buttons and
// editable fields in a reading order taken from their positions, the arrow
// keys move to the nearest one in their direction, and Enter or space
// presses and releases a focused button as a click would. A focused button
// shows its hover look inside the yellow focus frame; a focused field takes
// the typed keys, and every key it takes writes the field back to its
// variable and runs the field's "_changed" frame when the text changed.
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace vorla {

struct PlacedObject;
struct Player;

// Movie key codes the focus reacts to.
enum : int32_t {
    kKeyTab = 18,
    kKeySpace = 32,
};

// Directions of FocusDirection.
enum : int32_t {
    kFocusUp = 0,
    kFocusDown = 1,
    kFocusRight = 2,
    kFocusLeft = 3,
};

// Buttons and edit fields that are not read-only.
bool IsFocusable(const PlacedObject& object);
// The object's bounds in device space through its own and every ancestor's
// matrix and the view: an edit field's character bounds, the union of a
// button's hit-area records.
Rect FocusBounds(const Player& player, const PlacedObject& object);
// The reading-order key of focus bounds: xmin / 3 + ymin * 2.
int64_t TabKey(const Rect& focusBounds);

// Tab, the arrows, Enter and space for the keyboard focus; true when the
// key was taken.
bool KeyFocus(Player& player, int32_t key, uint32_t modifiers);
void FocusNext(Player& player);
void FocusPrevious(Player& player);
void FocusDirection(Player& player, int32_t direction);
void PressFocused(Player& player);
// Drives the button tracking from the keyboard: `object` (a button, an edit
// field, or null for none) is under the pointer, with the button `down`.
void Highlight(Player& player, PlacedObject* object, bool down, bool drawNow);
// Gives `object` (or nothing) the keyboard focus.
void FocusObject(Player& player, PlacedObject* object);

// After the focused field took a key: its text goes to its variable and,
// when that changed it, the actions of the frame labelled after the
// variable with "_changed" run (the frame's timeline does not move).
void AfterFieldKey(Player& player, PlacedObject& field);

}  // namespace vorla
