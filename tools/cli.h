// Command-line parsing shared by the vxm commands.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace vorla::tools {

// Exit codes shared by every vxm command.
enum ExitCode : int {
    kExitOk = 0,
    kExitDamaged = 1,     // a movie, but incomplete or damaged
    kExitUsage = 2,       // bad command line
    kExitCannotRead = 3,  // missing file, directory, read error; or output that cannot be written
    kExitNotMovie = 4,    // no movie signature, or an unusable file header
};

#define EXIT_CODES_HELP                                                      \
    "exit codes:\n"                                                          \
    "  0  a complete, well-formed movie\n"                                   \
    "  1  a movie that is incomplete or damaged (truncated, a tag running\n" \
    "     past the end, bytes after the declared length)\n"                  \
    "  2  bad command line\n"                                                \
    "  3  the file cannot be read (missing, a directory, no permission),\n"  \
    "     or standard output cannot be written\n"                            \
    "  4  not a movie (no MXV signature, or an unusable file header)\n"

struct CommandLine {
    std::set<std::string> flags;                               // flags given, "--json"
    std::vector<std::pair<std::string, std::string>> options;  // "--frames", "10"
    std::vector<std::string> files;
    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
    // The last value given for an option, or `fallback`.
    std::string value(const std::string& option, const std::string& fallback = "") const;
};

// Parses argv[1..] of a subcommand. `flags` take no value, `options` take one
// ("--frames 10" or "--frames=10"); "--help" and "-h" are always accepted.
// Anything else starting with "-" is an error reported on err.
bool ParseCommandLine(int argc, char** argv, const std::set<std::string>& flags,
                      const std::set<std::string>& options, CommandLine& cl, std::ostream& err,
                      const std::string& command);

// What a command that takes exactly one FILE does with its command line.
struct FileCommand {
    const char* name;  // "info"
    const char* help;  // printed for --help
    std::set<std::string> flags;
    std::set<std::string> options;
};

// The most frames `vxm tree` and `vxm render` make in one run.
constexpr uint64_t kMaxFrames = 1000000;

// How a whole decimal number on the command line read.
enum class NumberParse { kOk, kNotNumber, kTooSmall, kTooLarge };

// Digits only, no sign; the value must lie in lo..hi.
NumberParse ParseNumber(const std::string& s, uint64_t lo, uint64_t hi, uint64_t& value);

// Checks a number option: on success `value` holds it; otherwise the message
// ("vxm tree: --frames needs a positive whole number, not 'x'", or "...
// --frames 2000000 is too large (at most 1000000)") goes to err. `what` is
// what it needs ("a positive whole number").
bool ReadNumberOption(const std::string& command, const std::string& option,
                      const std::string& text, uint64_t lo, uint64_t hi, const char* what,
                      uint64_t& value, std::ostream& err);

// "1 byte", "2 bytes".
std::string Bytes(uint64_t n);

// Parses the command line of a one-FILE command. Returns -1 when the command
// should run (cl then holds one file), or the exit code to return at once
// (after --help, or a usage error reported on err).
int ParseFileCommand(int argc, char** argv, const FileCommand& command, CommandLine& cl,
                     std::ostream& out, std::ostream& err);

}  // namespace vorla::tools
