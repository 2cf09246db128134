// Rendering a player's dirty areas into its frame buffer.
#pragma once

#include "player/redraw.h"

namespace vorla {

struct Player;

// Renders every dirty area into the frame buffer: background, the display
// tree, the focus rectangle. The host then shows `paintedArea`.
void RedrawDirty(Player& player);
// The bounds pass, then RedrawDirty; what a host calls before showing.
void UpdateScreen(Player& player);

}  // namespace vorla
