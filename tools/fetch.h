// Downloading a whole movie before a command looks at it: vxm info, render
// and tree take an http://, https:// or ftp:// URL wherever they take FILE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/loader.h"

namespace vorla::tools {

// "http://", "https://" or "ftp://" (ASCII case ignored).
bool IsNetworkUrl(const std::string& text);

// Everything `url` delivers, through the loader. False on failure, with
// `message` the line to print: "An error occurred while attempting to open
// the URL URL (reason)". A server whose content type is not a movie's fails
// too (vxm opens no browser).
bool FetchUrl(const std::string& url, std::vector<uint8_t>& bytes, std::string& message,
              const LoaderOptions& options = {});

}  // namespace vorla::tools
