#include "player/url_request.h"

#include "core/names.h"
#include "player/host_api.h"
#include "player/player.h"

namespace vorla {

namespace {

constexpr char kHostCommandPrefix[] = "QXCommand:";

}  // namespace

void HandleUrlRequest(Player& player, const UrlRequest& request) {
    // Loads come with the loader; host commands go to the host now.
    if (StartsWithName(request.url, kHostCommandPrefix))
        player.host->hostCommand(player.host->context, request.url + sizeof kHostCommandPrefix - 1,
                                 request.target);
}

}  // namespace vorla
