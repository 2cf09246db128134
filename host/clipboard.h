// vorla's clipboard: the desktop's, through Qt. Fields hand it bytes of the
// player's code page (line ends already as 13 10) and take bytes back; the
// text crosses to and from the desktop as Unicode, converted through the
// code page and otherwise unchanged.
#pragma once

#include "platform/clipboard.h"

namespace vorla {
struct Player;
}

namespace vorla::host {

// The context is the Player whose code page the text is in. Without a Qt
// application every call fails (nothing set, no text).
extern const ClipboardProcs kQtClipboardProcs;

}  // namespace vorla::host
