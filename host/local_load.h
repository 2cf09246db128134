// Movies and variables from local files, read at once on the window's
// thread in 1024-byte blocks, as the loader does for file URLs.
#pragma once

#include <string>

#include "player/host_api.h"

namespace vorla::host {

// The text a user gave (a path, relative or absolute, or a URL) as a URL:
// an existing file named by a relative path is taken from the current
// directory.
std::string UrlFromUserText(const std::string& text);

// Whether `url` (already resolved) names a local file.
bool IsFileUrl(const std::string& url);

// Reads the file of `resolvedUrl` into the movie `load` names. False when
// the file cannot be opened (nothing has changed then) or the load's
// target is gone. `result` gets what the movie made of the bytes (kIncomplete
// for an empty file).
bool LoadLocalFile(Player& player, const UrlLoad& load, const std::string& resolvedUrl,
                   Result* result = nullptr);

}  // namespace vorla::host
