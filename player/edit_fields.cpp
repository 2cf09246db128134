// Edit fields on the stage.
//
// A placed edit-text object gets its field state at once and shows its
// variable; a rebuild binds the fields it placed or took over when it has
// merged its lists. The state goes with the object. Before a seek the
// focused field's depth, variable and selection are remembered: when the
// seek removes the field and places it again, binding the new one gives it
// the focus back. The remembered field's name is copied only when that
// field goes, so a seek that keeps it costs nothing.
#include "player/edit_fields.h"

#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/names.h"
#include "core/placed_object.h"
#include "core/timeline.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"
#include "text/edit_text.h"

namespace vorla {

namespace {

// Every stage is a Player's (only the player installs these entries).
Player* PlayerOf(const PlacedObject& o) {
    return o.display && o.display->stage ? static_cast<Player*>(o.display->stage) : nullptr;
}

void ForgetSeekFocus(SeekFocus& r) {
    MemFree(r.name);
    r.name = nullptr;
    r.field = nullptr;
    r.active = false;
}

// The remembered field's variable name: its own while it lives, else the copy.
const char* SeekFocusName(const SeekFocus& r) {
    if (r.field) {
        const EditTextState* s = EditStateOf(*r.field);
        return s && s->variableName ? s->variableName : "";
    }
    return r.name ? r.name : "";
}

int32_t Clamp(int32_t v, int32_t hi) {
    return v < 0 ? 0 : v > hi ? hi : v;
}

// A field bound during a seek that matches the remembered one takes the
// focus, with the selection it had.
void RestoreSeekFocus(Player& player, PlacedObject& field, EditTextState& s) {
    SeekFocus& r = player.seekFocus;
    if (!r.active || field.depth != r.depth) return;
    if (!NamesEqual(SeekFocusName(r), s.variableName ? s.variableName : "")) return;
    if (player.focusedField && player.focusedField != &field) DropFieldFocus(player);
    player.focusedField = &field;
    player.fieldSelecting = r.selecting;
    // The text may have changed: positions stay inside it.
    s.anchor = Clamp(r.anchor, s.length);
    s.caret = Clamp(r.caret, s.length);
    s.pressed = r.pressed;
    InvalidateObject(field);
}

void Bind(Player& player, PlacedObject& field) {
    EditTextState* s = EditStateOf(field);
    if (!s) return;
    BindEditText(player, *s);
    RestoreSeekFocus(player, field, *s);
}

}  // namespace

bool IsEditField(const PlacedObject& o) {
    return EditStateOf(o) != nullptr;
}

bool FieldSelectable(const PlacedObject& o) {
    const EditTextState* s = EditStateOf(o);
    return s && !(s->flags & FlagNoSelect);
}

EditTextState* FocusedFieldState(const Player& player) {
    return player.focusedField ? EditStateOf(*player.focusedField) : nullptr;
}

void PlaceEditField(PlacedObject& field, bool bind) {
    Player* player = PlayerOf(field);
    if (!player || field.editField) return;
    // Out of memory the object stays a field without a state: it is never
    // drawn and takes no input.
    field.editField = CreateEditTextState(field);
    if (bind) Bind(*player, field);
}

void BindEditField(PlacedObject& field) {
    if (Player* player = PlayerOf(field)) Bind(*player, field);
}

void ReleaseEditField(PlacedObject& field) {
    EditTextState* s = EditStateOf(field);
    if (Player* player = PlayerOf(field)) {
        SeekFocus& r = player->seekFocus;
        if (r.active && r.field == &field) {
            // The name outlives the field for the rest of the seek; without
            // room for it no field can match.
            r.name = CopyText(s && s->variableName ? s->variableName : "");
            r.field = nullptr;
            if (!r.name) r.active = false;
        }
        if (player->focusedField == &field) {
            player->focusedField = nullptr;
            player->fieldSelecting = false;
            player->caretPhase = false;
        }
    }
    FreeEditTextState(s);
    field.editField = nullptr;
}

void SeekBegins(Timeline& timeline) {
    if (!timeline.display || !timeline.display->stage) return;
    Player& player = *static_cast<Player*>(timeline.display->stage);
    SeekFocus& r = player.seekFocus;
    if (r.nesting++ > 0) return;
    ForgetSeekFocus(r);
    const EditTextState* s = FocusedFieldState(player);
    if (!s) return;
    r.active = true;
    r.field = player.focusedField;
    r.depth = player.focusedField->depth;
    r.anchor = s->anchor;
    r.caret = s->caret;
    r.pressed = s->pressed;
    r.selecting = player.fieldSelecting;
}

void SeekEnds(Timeline& timeline) {
    if (!timeline.display || !timeline.display->stage) return;
    SeekFocus& r = static_cast<Player*>(timeline.display->stage)->seekFocus;
    if (r.nesting > 0 && --r.nesting == 0) ForgetSeekFocus(r);
}

void DropFieldFocus(Player& player) {
    PlacedObject* field = player.focusedField;
    player.caretPhase = false;
    if (!field) return;
    if (EditTextState* s = EditStateOf(*field)) s->anchor = s->caret = 0;
    InvalidateObject(*field);
    player.focusedField = nullptr;
    player.fieldSelecting = false;
}

void CaretTick(Player& player) {
    if (!player.focusedField) return;
    player.caretPhase = !player.caretPhase;
    InvalidateObject(*player.focusedField);
    RequestRefresh(player.displayState, Refresh::kDrawNow);
}

void ReportCaret(Player& player, bool drawn, Point top, int32_t height) {
    if (!player.focusedField) {
        if (!player.hostCaretShown) return;
        player.hostCaretShown = false;
        player.hostCaret = kEmptyRect;
        if (player.host->setCaret) player.host->setCaret(player.host->context, kEmptyRect, false);
        return;
    }
    // While the caret blinks off the host keeps the last place it had.
    if (!drawn) return;
    const Rect r = {top.x, top.x + 1, top.y, top.y + (height > 0 ? height : 1)};
    if (player.hostCaretShown && r.xmin == player.hostCaret.xmin &&
        r.xmax == player.hostCaret.xmax && r.ymin == player.hostCaret.ymin &&
        r.ymax == player.hostCaret.ymax)
        return;
    player.hostCaret = r;
    player.hostCaretShown = true;
    if (player.host->setCaret) player.host->setCaret(player.host->context, r, true);
}

}  // namespace vorla
