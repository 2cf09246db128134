/*
 * Picks the vxm command from the first argument and hands the rest to that command's Run function,
 * passing its exit code back. Help and version are answered here. Everything is written to the two
 * streams passed in, and VxmMain checks the output stream once the command has finished, so a
 * failed write replaces the command's own result.
 */
#include "tools/vxm.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/cli.h"
#include "tools/headless_host.h"
#include "tools/inspect.h"
#include "tools/movie_file.h"
#include "tools/projector.h"
#include "tools/render.h"

namespace vorla::tools {

namespace {

const char kHelp[] =
    "usage: vxm COMMAND [OPTIONS] FILE\n"
    "\n"
    "The Vorla toolkit for VXM movies.\n"
    "\n"
    "commands:\n"
    "  info FILE    what the movie holds: header, frames, tag counts, completeness\n"
    "  dump FILE    every tag, one line each, with sprite contents indented\n"
    "  tree FILE    play the movie headless and print the display tree at\n"
    "               start-up and after every frame period\n"
    "  render -o DIR FILE\n"
    "               play the movie headless and write its start-up frame, then\n"
    "               one after every frame period, as DIR/00001.png, ...\n"
    "  projector MOVIE -o OUT\n"
    "               write OUT, the vorla program with MOVIE appended: an\n"
    "               executable that plays it\n"
    "\n"
    "  vxm COMMAND --help   help for one command (or vxm help COMMAND)\n"
    "  vxm --version        the version\n"
    "\n" EXIT_CODES_HELP;

int Dispatch(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) {
        // A missing command is a usage error, so the help goes to err; asked for by name, it goes
        // to out with success.
        err << kHelp;
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "help" && argc >= 3) {
        // "vxm help render" is "vxm render --help".
        if (argc > 3) {
            err << "vxm help: expected one COMMAND (see vxm --help)\n";
            return kExitUsage;
        }
        // A writable array, since argv elements are char* and a string literal is const. "vxm help
        // help" recurses twice, reaches "--help" as the command and prints the general help.
        char helpFlag[] = "--help";
        char* helpArgv[] = {argv[0], argv[2], helpFlag, nullptr};
        return Dispatch(3, helpArgv, out, err);
    }
    if (command == "--help" || command == "-h" || command == "help") {
        out << kHelp;
        return kExitOk;
    }
    if (command == "--version") {
        out << "vxm " VORLA_VERSION "\n";
        return kExitOk;
    }
    // Shifting by one puts the command name where the program name was, so each command sees its
    // own options from argv[1].
    if (command == "info") return RunInfo(argc - 1, argv + 1, out, err);
    if (command == "dump") return RunDump(argc - 1, argv + 1, out, err);
    if (command == "tree") return RunTree(argc - 1, argv + 1, out, err);
    if (command == "render") return RunRender(argc - 1, argv + 1, out, err);
    if (command == "projector") return RunProjector(argc - 1, argv + 1, out, err);
    err << "vxm: unknown command '" << command << "' (see vxm --help)\n";
    return kExitUsage;
}

}  // namespace

int VxmMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    int code = Dispatch(argc, argv, out, err);
    // A full disk or a closed pipe behind standard output only shows when
    // the buffered text is flushed; the result a caller reads must not claim
    // success then.
    errno = 0;
    out.flush();
    if (out.fail()) {
        // Saved before writing to err, which may change errno. It stays zero when the flush set no
        // error, and the message then gives no reason.
        const int error = errno;
        err << "vxm: cannot write standard output" << (error ? ": " : "")
            << (error ? std::strerror(error) : "") << "\n";
        return kExitCannotRead;
    }
    return code;
}

}  // namespace vorla::tools
