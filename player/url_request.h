// What becomes of the URL requests a run of actions made: host commands go
// to the host, movies and variables are loaded into levels or clips (or a
// level is unloaded), and anything else opens in the browser.
#pragma once

#include "script/interpreter.h"

namespace vorla {

struct Player;

// Carries out one request, after the run that made it has finished.
void HandleUrlRequest(Player& player, const UrlRequest& request);

}  // namespace vorla
