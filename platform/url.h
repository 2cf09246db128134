// URL text as the loader reads it: resolving a relative URL against the
// main movie's, splitting a URL into its scheme, host and path, and turning
// a command-line path into a URL. Pure text work, no I/O.
#pragma once

#include <string>

namespace vorla {

enum class UrlKind {
    kHttp,
    kFtp,
    kFile,
};

struct SplitUrlResult {
    UrlKind kind = UrlKind::kHttp;
    std::string host;  // HTTP and FTP: up to the first "/"
    std::string path;  // HTTP and FTP: from that "/"; file: the local path
};

// `relative` against `base`; a URL with a scheme comes back unchanged.
std::string ResolveUrl(const std::string& relative, const std::string& base);
SplitUrlResult SplitUrl(const std::string& url);
// A path or address typed by a user, as a URL ("file:///...", "http://...").
std::string UrlFromPath(const std::string& text);

}  // namespace vorla
