// The clipboard as plain ANSI text (bytes of the player's code page, line
// ends as 13 10). Each player reaches one through its platform services:
// the desktop host gives the system's, everything else shares one
// in-process clipboard.
#pragma once

#include <cstdint>

namespace vorla {

struct ClipboardProcs {
    // Puts `length` bytes on the clipboard; false when it cannot be opened.
    bool (*setText)(void* context, const char* bytes, uint32_t length);
    // The clipboard's text, owned (MemAlloc) and NUL-terminated, with its
    // length; null when it cannot be opened or holds no text.
    char* (*getText)(void* context, uint32_t* length);
    bool (*hasText)(void* context);
};

// The in-process clipboard (its context is ignored); shared by every player
// that is given no other.
extern const ClipboardProcs kInProcessClipboardProcs;
// Empties the in-process clipboard (tests).
void ClearInProcessClipboard();

}  // namespace vorla
