// The frame buffer of a player and the render of its dirty areas.
#pragma once

#include <cstdint>

#include "render/frame_buffer.h"

namespace vorla {

struct Player;

// Allocates `fb` for width x height pixels in `format` (memory the engine
// owns; palette formats get their colour table). False when out of memory
// or the size is unusable; `fb` is then empty.
bool CreateFrameBuffer(FrameBuffer& fb, int32_t width, int32_t height, uint8_t format,
                       bool bottomUp);
void ReleaseFrameBuffer(FrameBuffer& fb);

// Gives the player a frame buffer of its client area in `format` (replacing
// one of another size or format), then updates the view and dirties it all.
bool EnsureFrameBuffer(Player& player, uint8_t format);
// Frees the player's frame buffer.
void DropFrameBuffer(Player& player);

// Renders every dirty area into the frame buffer: background, the display
// tree, the focus rectangle. The host then shows `paintedArea`.
void RedrawDirty(Player& player);
// The bounds pass, then RedrawDirty; what a host calls before showing.
void UpdateScreen(Player& player);

}  // namespace vorla
