// What the player does with a URL request a movie's actions made, once the
// run that made it is over: a host command, a movie or variables load into a
// level or a clip, or a page for the browser.
#pragma once

#include "script/interpreter.h"

namespace vorla {

struct Player;

void HandleUrlRequest(Player& player, const UrlRequest& request);

}  // namespace vorla
