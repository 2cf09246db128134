// Handing a URL to the desktop: the default handler (xdg-open) opens web
// pages in the browser and mail, news and telnet URLs in their programs.
// Only schemes that name a remote resource or a message are handed over; a
// movie must not make the desktop open a local file or run a program.
#pragma once

namespace vorla {

// Starts `argv` (argv[0] the program, looked up in PATH, null-terminated)
// without a shell; false when it cannot be started. Tests record instead.
struct BrowserLauncher {
    void* context = nullptr;
    bool (*launch)(void* context, const char* const* argv) = nullptr;
};

// posix_spawnp, not waited for.
extern const BrowserLauncher kSpawnLauncher;

// Whether `url` has a scheme we hand over: "http:", "https:", "ftp:",
// "mailto:", "news:" or "telnet:" (ASCII case ignored).
bool IsBrowsableUrl(const char* url);

// `url`, followed by "?" and `postData` when there is some, in the browser;
// "mailto:", "news:" and "telnet:" URLs go to LaunchSchemeHandler (without
// the data). A URL we do not hand over is refused with one line on stderr.
// False when refused or the launcher failed.
bool OpenInBrowser(const char* url, const char* postData,
                   const BrowserLauncher& launcher = kSpawnLauncher);
// `url` to the program the desktop has for its scheme.
bool LaunchSchemeHandler(const char* url, const BrowserLauncher& launcher = kSpawnLauncher);

}  // namespace vorla
