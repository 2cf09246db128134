// Mouse and keys on the stage: what lies under the pointer (buttons and
// edit fields), the button tracking each event drives, the clip a script is
// dragging, panning a zoomed view by hand, and the cursor. Points are window
// pixels. Every entry point does nothing until level 0 has started.
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace vorla {

struct Player;
struct PlacedObject;
struct Stage;

// The topmost button (through its hit-area records) or selectable edit
// field under `point`, or null.
PlacedObject* FindButtonOrField(Player& player, Point point);

void MouseTrack(Player& player, Point point, bool down, bool drawNow);
void MouseMove(Player& player, Point point, bool buttonDown);
void MouseDown(Player& player, Point point);
void MouseUp(Player& player, Point point);
// The pointer left the window (`left`), or only the mouse capture was lost.
void MouseLeave(Player& player, bool left);
// A movie key code (1 left arrow ... 19 Escape, or a character code) with
// modifiers (bit 0 Shift, bit 1 Control): a button's key condition, the
// keyboard focus, or the focused edit field takes it. True when the movie
// took the key, so the host gives it no meaning of its own.
bool KeyEvent(Player& player, int32_t code, uint32_t modifiers);

// The dragged clip follows `point`.
void DragUpdate(Player& player, Point point);
// The dragged clip's drop target: the clip under the pointer beneath it.
void UpdateDropTarget(Stage& stage);

// Input work of a frame tick: a pending drag, then tracking the buttons
// again under a pointer that did not move.
void TickInput(Player& player);

// The cursor the stage wants now (host cursor numbers of HostServices).
int32_t StageCursor(const Player& player);
// Tells the host the cursor the stage wants.
void UpdateCursor(Player& player);

}  // namespace vorla
