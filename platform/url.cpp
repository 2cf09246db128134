// URL text for the loader. Resolution is textual: a relative URL replaces
// the last segment of the base's path, each "../" removes one more, and a
// leading "/" keeps only the host.
//
// Local files are POSIX paths here. A path becomes "file://" followed by the
// path itself, its leading "/" included ("/home/a b/m.vxm" is
// "file:///home/a%20b/m.vxm"), and reading a file URL gives the path back
// with its leading "/"; there are no drive letters and no "\" separators.
#include "platform/url.h"

#include <cstddef>

namespace vorla {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; i++) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Removes the last segment of the path that starts at `pathStart`: a
// trailing "/" first, then back to the previous "/".
void RemoveSegment(std::string& url, size_t pathStart) {
    if (url.size() > pathStart && url.back() == '/') url.pop_back();
    while (url.size() > pathStart && url.back() != '/')
        url.pop_back();
}

}  // namespace

std::string ResolveUrl(const std::string& relative, const std::string& base) {
    const size_t scheme = relative.find_first_of(":/?");
    if (scheme != std::string::npos && relative[scheme] == ':') return relative;

    std::string url = base;
    size_t pathStart = 0;
    const size_t authority = url.find("//");
    if (authority != std::string::npos) {
        // The host ends at the next "/", or at a "?" when the base has no
        // path ("http://host?x"); there the path's "/" is put in.
        const size_t end = url.find_first_of("/?", authority + 2);
        if (end != std::string::npos && url[end] == '/') {
            pathStart = end + 1;
        } else {
            const size_t at = end == std::string::npos ? url.size() : end;
            url = url.substr(0, at) + "/" + url.substr(at);
            pathStart = at + 1;
        }
    } else if (!url.empty() && url[0] == '/') {
        pathStart = 1;  // a local path keeps its root
    }

    if (!relative.empty() && relative[0] == '/') {
        url.resize(pathStart);
        url.append(relative, 1, std::string::npos);
        return url;
    }
    const size_t query = url.find('?', pathStart);
    if (query != std::string::npos) url.resize(query);
    RemoveSegment(url, pathStart);
    size_t from = 0;
    while (relative.compare(from, 3, "../") == 0) {
        from += 3;
        RemoveSegment(url, pathStart);
    }
    url.append(relative, from, std::string::npos);
    return url;
}

SplitUrlResult SplitUrl(const std::string& url) {
    SplitUrlResult result;
    size_t rest = 0;
    if (StartsWithNoCase(url, "http://")) {
        rest = 7;
    } else if (StartsWithNoCase(url, "https://")) {
        rest = 8;
    } else if (StartsWithNoCase(url, "ftp://")) {
        result.kind = UrlKind::kFtp;
        rest = 6;
    } else if (StartsWithNoCase(url, "file://")) {
        result.kind = UrlKind::kFile;
        rest = 7;
    }

    if (result.kind != UrlKind::kFile) {
        const size_t slash = url.find('/', rest);
        result.host =
            url.substr(rest, slash == std::string::npos ? std::string::npos : slash - rest);
        if (slash != std::string::npos) result.path = url.substr(slash);
        return result;
    }

    // A bad "%" ends the path, and so does "%00": a path is handed to the
    // file system as C text, where the byte would cut it short anyway.
    bool barSeen = false;
    for (size_t i = rest; i < url.size(); i++) {
        char c = url[i];
        if (c == '|' && !barSeen) {
            barSeen = true;
            c = ':';
        } else if (c == '%') {
            const int high = i + 1 < url.size() ? HexValue(url[i + 1]) : -1;
            const int low = i + 2 < url.size() ? HexValue(url[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0)) break;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        result.path.push_back(c);
    }
    return result;
}

std::string UrlFromPath(const std::string& text) {
    if (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://") ||
        StartsWithNoCase(text, "ftp://") || StartsWithNoCase(text, "file://")) {
        return text;
    }
    if (text.empty() || (text[0] != '/' && text[0] != '.')) return "http://" + text;

    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '/' || c == '-' || c == '_';
        if (plain) {
            url.push_back(c);
        } else {
            const unsigned char byte = static_cast<unsigned char>(c);
            url.push_back('%');
            url.push_back(kHex[byte >> 4]);
            url.push_back(kHex[byte & 15]);
        }
    }
    return url;
}

}  // namespace vorla
