// Temporary: stands in until the interpreter and variables land.
#include "player/player.h"
#include "script/variables.h"

namespace vorla {

void RunActions(Player&) {}
char* AbsolutePath(const PlacedObject&) {
    return nullptr;
}

}  // namespace vorla
