/*
 * Copies a player program with a movie appended into one output file, and finds the program to
 * copy when none is named. RunProjector works in stages, and a stage that fails ends the run with
 * a message and an exit code: the options are checked, the movie is loaded and must be there in
 * full, the player is settled, and only then is the output path handed to WriteProjectorFile.
 * FindPlayerProgram tries the folders around the running binary before PATH and puts each
 * candidate through IsExecutableFile.
 */
#include "tools/projector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/projector_file.h"
#include "tools/cli.h"
#include "tools/inspect.h"
#include "tools/movie_file.h"

namespace vorla::tools {

namespace {

const char kProjectorHelp[] =
    "usage: vxm projector MOVIE -o OUT [--player PATH]\n"
    "\n"
    "Writes OUT, a projector: a copy of the vorla program with the movie MOVIE\n"
    "appended, which plays that movie when started (without a file argument)\n"
    "and is executable as the program is. OUT is replaced when it exists. A\n"
    "program that carries a movie already (a projector itself) gives it up for\n"
    "MOVIE, so the new file holds one movie only.\n"
    "\n"
    "  -o OUT, --output OUT   the projector to write (required, once)\n"
    "  --player PATH          the vorla program to copy (default: vorla beside\n"
    "                         vxm, or the build's host/vorla beside vxm's\n"
    "                         folder, or vorla on PATH)\n"
    "  --help                 this text\n"
    "\n"
    "MOVIE may be - for standard input; it must be a complete movie.\n"
    "\n"
    "exit codes:\n"
    "  0  the projector is written\n"
    "  1  the movie is incomplete (shorter than its declared length)\n"
    "  2  bad command line\n"
    "  3  the movie or the program cannot be read (or no vorla program is\n"
    "     found), or OUT cannot be written\n"
    "  4  not a movie (no MXV signature, or an unusable file header)\n";

// stat follows symbolic links, so a link to a program passes. The regular-file test is needed
// because directories usually carry the execute bit as well, as search permission, and a folder
// named vorla would otherwise be accepted.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Empty when the link cannot be read, which sends FindPlayerProgram straight to PATH.
std::string SelfDirectory() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    // readlink adds no terminating null, so the string is built from the count it returned.
    std::string self(buffer, static_cast<size_t>(n));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? "" : self.substr(0, slash);
}

}  // namespace

std::string FindPlayerProgram() {
    const std::string here = SelfDirectory();
    if (!here.empty()) {
        for (const std::string& candidate : {here + "/vorla", here + "/../host/vorla"})
            if (IsExecutableFile(candidate)) {
                // Resolving the path removes the "/../" of the second candidate, so the player is
                // reported by its plain name. realpath allocates the result, hence the free, which
                // also accepts the null of a failed call.
                char* real = ::realpath(candidate.c_str(), nullptr);
                const std::string found = real ? real : candidate;
                std::free(real);
                return found;
            }
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // The bound includes dirs.size() so that an empty last entry gets its turn: "/usr/bin:" is
    // searched as "/usr/bin" and then ".", an empty entry standing for the current directory.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (IsExecutableFile(dir + "/vorla")) return dir + "/vorla";
        start = end + 1;
    }
    return "";
}

int RunProjector(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    const FileCommand command = {"projector", kProjectorHelp, {}, {"-o", "--output", "--player"}};
    const int early = ParseFileCommand(argc, argv, command, cl, out, err);
    if (early >= 0) return early;

    std::string output, player;
    bool haveOutput = false, havePlayer = false;
    for (const auto& [name, value] : cl.options) {
        const bool isOutput = name == "-o" || name == "--output";
        // -o and --output share one flag and one target, so "-o a --output b" is refused as given
        // twice.
        bool& have = isOutput ? haveOutput : havePlayer;
        std::string& target = isOutput ? output : player;
        const char* what = isOutput ? "-o OUT" : "--player PATH";
        if (have) {
            err << "vxm projector: " << what << " given twice ('" << target << "' and '" << value
                << "')\n";
            return kExitUsage;
        }
        if (value.empty()) {
            err << "vxm projector: " << name << " needs a file name\n";
            return kExitUsage;
        }
        have = true;
        target = value;
    }
    if (!haveOutput) {
        err << "vxm projector: -o OUT is required (see vxm projector --help)\n";
        return kExitUsage;
    }

    const std::string& path = cl.files[0];
    Movie movie;
    MovieFile file;
    if (!LoadMovieFile(path, movie, file)) {
        err << "vxm: " << path << ": cannot read: " << file.readError << "\n";
        return kExitCannotRead;
    }
    const std::string failure = DescribeLoadFailure(movie, file);
    // A movie can load without a failure and still be short: 900 bytes available of 1000 declared
    // ends here as truncated, with failure empty.
    if (!failure.empty() || movie.available < static_cast<uint32_t>(movie.declaredLength)) {
        const bool notMovie = IsNotMovie(movie);
        err << "vxm: " << path << ": " << (notMovie ? "not a movie: " : "truncated: ")
            << (failure.empty()
                    ? "only " + Bytes(file.bytes) + " of the " +
                          Bytes(static_cast<uint64_t>(movie.declaredLength)) + " it declares"
                    : failure)
            << "\n";
        return notMovie ? kExitNotMovie : kExitDamaged;
    }

    if (!havePlayer) {
        player = FindPlayerProgram();
        if (player.empty()) {
            err << "vxm projector: cannot find the vorla program (give --player PATH)\n";
            return kExitCannotRead;
        }
    }
    std::string error;
    // Only the declared length is appended; bytes the file holds beyond it stay out of the
    // projector.
    if (!WriteProjectorFile(player, movie.buffer, static_cast<size_t>(movie.declaredLength), output,
                            error)) {
        err << "vxm projector: " << error << "\n";
        return kExitCannotRead;
    }
    out << output << ": projector of " << path << " (" << Bytes(movie.declaredLength) << ") on "
        << player << "\n";
    return kExitOk;
}

}  // namespace vorla::tools
