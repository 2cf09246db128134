#include "host/local_load.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/url.h"

namespace vorla::host {

std::string UrlFromUserText(const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!text.empty() && text.find("://") == std::string::npos && fs::exists(text, ec)) {
        const fs::path absolute = fs::absolute(text, ec);
        if (!ec) return UrlFromPath(absolute.lexically_normal().string());
    }
    return UrlFromPath(text);
}

bool IsFileUrl(const std::string& url) {
    return SplitUrl(url.substr(0, url.find('?'))).kind == UrlKind::kFile;
}

bool LoadLocalFile(Player& player, const UrlLoad& load, const std::string& resolvedUrl,
                   Result* result) {
    // A query names variables for the new movie, not a part of the name.
    const std::string path = SplitUrl(resolvedUrl.substr(0, resolvedUrl.find('?'))).path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    Movie* stream = HostBeginLoad(player, load, resolvedUrl.c_str());
    if (!stream) {
        std::fclose(f);
        return false;
    }
    unsigned char block[kHostBlockSize];
    size_t n;
    Result last = Result::kIncomplete;
    // An error is final and the movie ignores what follows, so reading
    // stops there (a device or pipe that never ends would hold the window).
    while (!IsError(last) && (n = std::fread(block, 1, sizeof block, f)) > 0)
        last = HostAppendData(*stream, block, n);
    if (result) *result = last;
    std::fclose(f);
    HostFinishLoad(player, stream);
    return true;
}

}  // namespace vorla::host
