// The player's side of edit fields: their state is made when a field is
// placed and freed when it goes, the focused field keeps the focus over a
// seek that places it again, the caret blinks, and the caret's position
// reaches the host (for the input method's composition window).
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace vorla {

struct EditTextState;
struct PlacedObject;
struct Player;
struct Timeline;

// The model's edit-field entries (core/model_procs.h).
void PlaceEditField(PlacedObject& field, bool bind);
void BindEditField(PlacedObject& field);
void ReleaseEditField(PlacedObject& field);
void SeekBegins(Timeline& timeline);
void SeekEnds(Timeline& timeline);

// The focused field's state, or null.
EditTextState* FocusedFieldState(const Player& player);
// An edit field with a state that the mouse may select in (not no-select).
bool FieldSelectable(const PlacedObject& object);
// Whether the object is an edit field with a state.
bool IsEditField(const PlacedObject& object);

// The focused field (if any) gives up its selection and the caret's blink
// phase, is drawn again, and no field has the focus.
void DropFieldFocus(Player& player);

// The caret timer: the focused field's caret shows or hides.
void CaretTick(Player& player);

// After a redraw: tells the host where the focused field's caret is (window
// pixels), or that there is none, when that changed. `drawn` says whether
// the redraw drew the focused field's caret at `top`, `height` pixels high.
void ReportCaret(Player& player, bool drawn, Point top, int32_t height);

}  // namespace vorla
