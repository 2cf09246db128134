#include "host/host_commands.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/host_api.h"

extern char** environ;

namespace vorla::host {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

// realpath() as a string; empty when the path does not resolve.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string result = real;
    std::free(real);
    return result;
}

void Refuse(const std::string& name, const char* why) {
    std::fprintf(stderr, "vorla: exec ignored: %s%s%s\n", name.c_str(), name.empty() ? "" : ": ",
                 why);
}

// Why `name` may not name a program in the commands folder, or null.
const char* BadName(const std::string& name) {
    if (name.empty()) return "no program named";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return "a program name holds no path separator";
    if (name.find("..") != std::string::npos || name == ".") return "not a program name";
    return nullptr;
}

void* Reap(void* pid) {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(reinterpret_cast<intptr_t>(pid)), &status, 0) < 0 &&
           errno == EINTR) {
    }
    return nullptr;
}

// Started programs are waited for on a thread of their own, so none stays
// behind as a zombie and vorla needs no SIGCHLD handler. Should no thread
// start, the child is looked for again at the next exec.
void ReapLater(pid_t pid) {
    static pid_t unreaped[16];
    for (pid_t& p : unreaped)
        if (p > 0 && ::waitpid(p, nullptr, WNOHANG) == p) p = 0;
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        started = pthread_create(&thread, &attr, Reap,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0;
        pthread_attr_destroy(&attr);
    }
    if (started) return;
    for (pid_t& p : unreaped)
        if (p == 0) {
            p = pid;
            return;
        }
}

void Exec(const ExecPolicy& policy, const char* argument) {
    std::string name = argument ? argument : "";
    name = name.substr(0, name.find(' '));
    if (policy.projectorPath.empty()) {
        Refuse(name, "programs run only from a projector");
        return;
    }
    if (const char* why = BadName(name)) {
        Refuse(name, why);
        return;
    }
    const std::string projector = RealPath(policy.projectorPath);
    const size_t slash = projector.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "" : RealPath(projector.substr(0, slash) + "/commands");
    if (folder.empty()) {
        Refuse(name, "there is no folder \"commands\" beside the projector");
        return;
    }
    // A link in the folder counts only when it leads to a file inside it.
    const std::string program = RealPath(folder + "/" + name);
    if (program.empty() || program.compare(0, folder.size() + 1, folder + "/") != 0) {
        Refuse(name, "no such program in the folder \"commands\" beside the projector");
        return;
    }
    struct stat st;
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(program.c_str(), X_OK) != 0) {
        Refuse(name, "not an executable file");
        return;
    }

    // No shell and no search: the file itself, without arguments, with
    // vorla's environment and a clear signal mask, and none of vorla's open
    // files beyond the standard three.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_t* fileActions = nullptr;
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    if (posix_spawn_file_actions_init(&actions) == 0) {
        fileActions = &actions;
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
#endif
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), fileActions, &attr, argv, environ);
    if (fileActions) posix_spawn_file_actions_destroy(fileActions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        std::fprintf(stderr, "vorla: exec failed: %s: %s\n", name.c_str(), std::strerror(error));
        return;
    }
    ReapLater(pid);
}

}  // namespace

bool ArgumentIsTrue(const char* argument) {
    if (!argument) return false;
    double value = 0;
    if (HostTextToNumber(argument, value)) return value != 0;
    return EqualsIgnoringCase(argument, "true") || EqualsIgnoringCase(argument, "yes");
}

void RunHostCommand(HostCommandTarget& target, const ExecPolicy& policy, const char* command,
                    const char* argument) {
    if (!command) return;
    if (EqualsIgnoringCase(command, "quit")) {
        target.Quit();
    } else if (EqualsIgnoringCase(command, "fullscreen")) {
        target.SetFullScreen(ArgumentIsTrue(argument));
    } else if (EqualsIgnoringCase(command, "allowscale")) {
        target.AllowScale(ArgumentIsTrue(argument));
    } else if (EqualsIgnoringCase(command, "showmenu")) {
        target.ShowMenu(ArgumentIsTrue(argument));
    } else if (EqualsIgnoringCase(command, "exec")) {
        Exec(policy, argument);
    }
}

}  // namespace vorla::host
