// The desktop's opener, started directly with the URL as one argument, so
// no text of a movie ever reaches a shell.
#include "platform/browser.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace vorla {

namespace {

constexpr const char* kBrowsableSchemes[] = {
    "http:", "https:", "ftp:", "mailto:", "news:", "telnet:"};
constexpr const char* kSchemeHandlerSchemes[] = {"mailto:", "news:", "telnet:"};

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; text++, prefix++) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;  // prefixes are lower case
    }
    return true;
}

bool Spawn(void*, const char* const* argv) {
    pid_t pid = 0;
    // The opener is not waited for; its children outlive it.
    const int error =
        posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (error != 0) return false;
    // xdg-open returns once it has handed the URL over; it is reaped then,
    // by a thread of its own, so we neither wait nor leave a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool Launch(const char* url, const BrowserLauncher& launcher) {
    const char* argv[] = {"xdg-open", url, nullptr};
    return launcher.launch(launcher.context, argv);
}

bool Refuse(const char* url) {
    std::fprintf(stderr,
                 "vorla: not opening '%s': only http, https, ftp, mailto, news and telnet "
                 "URLs are handed to the desktop\n",
                 url);
    return false;
}

}  // namespace

const BrowserLauncher kSpawnLauncher = {nullptr, Spawn};

bool IsBrowsableUrl(const char* url) {
    if (!url) return false;
    for (const char* scheme : kBrowsableSchemes)
        if (StartsWithNoCase(url, scheme)) return true;
    return false;
}

bool OpenInBrowser(const char* url, const char* postData, const BrowserLauncher& launcher) {
    if (!IsBrowsableUrl(url)) return Refuse(url ? url : "");
    for (const char* scheme : kSchemeHandlerSchemes)
        if (std::strncmp(url, scheme, std::strlen(scheme)) == 0)
            return LaunchSchemeHandler(url, launcher);
    std::string target = url;
    if (postData) target += std::string("?") + postData;
    return Launch(target.c_str(), launcher);
}

bool LaunchSchemeHandler(const char* url, const BrowserLauncher& launcher) {
    if (!IsBrowsableUrl(url)) return Refuse(url ? url : "");
    return Launch(url, launcher);
}

}  // namespace vorla
