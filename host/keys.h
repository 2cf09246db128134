// Keys and typed text as the movie sees them: movie key codes for the
// keys that have one, modifier bits, and characters in the player's code
// page.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <string>

namespace vorla::host {

// The movie key code of a Qt key (1 left ... 19 Escape), or 0.
int32_t MovieKeyCode(int qtKey);
// Bit 0 Shift, bit 1 Control.
uint32_t MovieModifiers(Qt::KeyboardModifiers modifiers);
// The bytes of typed `text` in `codePage`, each of which the player is
// given as one character (the field joins a two-byte character's lead and
// trail itself). A character the code page lacks becomes "?". Control
// characters are left out: keys that have a meaning arrive as key codes,
// and the ones Control+letter or Escape type would otherwise reach the
// field as those codes (Control+C as Home) or as invisible characters.
std::string CodePageBytes(const QString& text, uint32_t codePage);
// The edit command Control+X, C or V stands for (9 cut, 10 copy, 11 paste),
// or 0.
int32_t EditCommandKey(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace vorla::host
