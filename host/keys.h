// Keys and typed text as the movie sees them: movie key codes for the
// keys that have one, modifier bits, and characters in the player's code
// page.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <vector>

namespace vorla::host {

// The movie key code of a Qt key (1 left ... 19 Escape), or 0.
int32_t MovieKeyCode(int qtKey);
// Bit 0 Shift, bit 1 Control.
uint32_t MovieModifiers(Qt::KeyboardModifiers modifiers);
// Each character of `text` in `codePage`: one byte, or lead * 256 + trail
// for a double-byte character. Characters the code page lacks are dropped.
std::vector<uint16_t> CodePageCharacters(const QString& text, uint32_t codePage);

}  // namespace vorla::host
