// The commands a movie sends its host ("QXCommand:NAME" URL requests, the
// request's target being the argument): quit, fullscreen, allowscale,
// showmenu and exec. Names and arguments ignore ASCII case.
//
// "exec" runs a program only in projector mode and only one that lies in
// the folder "commands" beside the projector file, named without a path
// separator or "..": it is started from its full path with posix_spawn,
// without arguments and never through a shell. Anywhere else it does
// nothing and says so on stderr.
#pragma once

#include <string>

namespace vorla::host {

// What the window does for the commands.
class HostCommandTarget {
  public:
    virtual ~HostCommandTarget() = default;
    virtual void Quit() = 0;
    virtual void SetFullScreen(bool on) = 0;
    // Fit the window (true) or show at 100% (false).
    virtual void AllowScale(bool allow) = 0;
    // The menu bar is given back (true) or saved and removed (false); the
    // context menu shrinks to the About item while it is off.
    virtual void ShowMenu(bool show) = 0;
};

// The truth of an argument: a number that is not 0, or "true" or "yes";
// false for anything else, and for no argument (null).
bool ArgumentIsTrue(const char* argument);

// Where "exec" may look: the projector's own file (empty when vorla does
// not run as a projector).
struct ExecPolicy {
    std::string projectorPath;
};

// Carries out one command; unknown names do nothing.
void RunHostCommand(HostCommandTarget& target, const ExecPolicy& policy, const char* command,
                    const char* argument);

}  // namespace vorla::host
