// URL requests from actions. The target text decides where a request goes:
// a level name ("_level2") or, with the sprite-target flag, a clip path
// receives a movie or variables; an empty URL for a level unloads it; any
// other target (a browser window name) sends the URL to the browser.
#include "player/url_request.h"

#include "core/display.h"
#include "core/names.h"
#include "core/sprites.h"
#include "player/host_api.h"
#include "player/player.h"

namespace vorla {

namespace {

constexpr char kHostCommandPrefix[] = "QXCommand:";

// Empties a clip before a movie is loaded into it; a level root empties by
// unloading its level.
void EmptyClipOrLevel(Player& player, Timeline& clip) {
    const PlacedObject* root = clip.rootObject;
    if (root && root->parent == &player.displayState.root) {
        UnloadLevel(player, clip.levelNumber);
        return;
    }
    EmptyTarget(clip);
}

}  // namespace

void HandleUrlRequest(Player& player, const UrlRequest& request) {
    const HostServices& host = *player.host;
    const char* url = request.url ? request.url : "";
    const char* target = request.target ? request.target : "";
    if (StartsWithName(url, kHostCommandPrefix)) {
        host.hostCommand(host.context, url + sizeof kHostCommandPrefix - 1, target);
        return;
    }

    const bool spriteTarget = (request.flags & kUrlSpriteTarget) != 0;
    const bool loadVariables = (request.flags & kUrlLoadVariables) != 0;
    const int32_t level = ParseLevelName(target);
    if (level < 0 && !spriteTarget) {
        host.openInBrowser(host.context, url, request.postData);
        return;
    }
    if (spriteTarget) {
        Timeline* clip = player.rootObject ? FindTarget(*player.rootObject, target) : nullptr;
        if (!clip) return;
        if (!loadVariables) EmptyClipOrLevel(player, *clip);
    }
    // Only a level is unloaded by an empty URL; a clip always loads.
    if (*url || loadVariables || spriteTarget) {
        const UrlLoad load = {url, spriteTarget ? -1 : level, spriteTarget ? target : nullptr,
                              request.postData, loadVariables};
        host.loadUrl(host.context, load);
        return;
    }
    UnloadLevel(player, level);  // level 0 closes the movie
}

}  // namespace vorla
