/*
 * Turns the arguments of a vxm subcommand into a CommandLine and words the usage errors.
 * ParseFileCommand is the entry for one-file commands: it runs ParseCommandLine, then deals with
 * --help and the file count. Option values stay text until a command passes them to
 * ReadNumberOption, which checks them through ParseNumber. Errors go to the err stream, and the
 * caller learns of them by false or by an exit code.
 */
#include "tools/cli.h"

namespace vorla::tools {

// Writes value only on kOk. The scan goes on after an overflow, so a long run of digits ending in
// a letter is reported as not a number and not as too large.
NumberParse ParseNumber(const std::string& s, uint64_t lo, uint64_t hi, uint64_t& value) {
    if (s.empty()) return NumberParse::kNotNumber;
    uint64_t v = 0;
    bool overflow = false;
    for (char c : s) {
        if (c < '0' || c > '9') return NumberParse::kNotNumber;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap. With v =
        // 1844674407370955161, digit 5 just fits in 64 bits and digit 6 does not.
        if (v > (UINT64_MAX - digit) / 10) overflow = true;
        if (!overflow) v = v * 10 + digit;
    }
    if (overflow || v > hi) return NumberParse::kTooLarge;
    if (v < lo) return NumberParse::kTooSmall;
    value = v;
    return NumberParse::kOk;
}

bool ReadNumberOption(const std::string& command, const std::string& option,
                      const std::string& text, uint64_t lo, uint64_t hi, const char* what,
                      uint64_t& value, std::ostream& err) {
    switch (ParseNumber(text, lo, hi, value)) {
        case NumberParse::kOk:
            return true;
        case NumberParse::kTooLarge:
            err << "vxm " << command << ": " << option << " " << text << " is too large (at most "
                << hi << ")\n";
            return false;
        // Covers kTooSmall too: with a lower limit of 1, "0" gets the message that says what the
        // option needs.
        default:
            err << "vxm " << command << ": " << option << " needs " << what << ", not '" << text
                << "'\n";
            return false;
    }
}

std::string Bytes(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string CommandLine::value(const std::string& option, const std::string& fallback) const {
    std::string result = fallback;
    for (const auto& [name, v] : options)
        if (name == option) result = v;
    return result;
}

bool ParseCommandLine(int argc, char** argv, const std::set<std::string>& flags,
                      const std::set<std::string>& options, CommandLine& cl, std::ostream& err,
                      const std::string& command) {
    bool onlyFiles = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // A lone "-" counts as a file, since it stands for standard input.
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            cl.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        // Parsing goes on after --help, so a later unknown option is still an error.
        if (arg == "--help" || arg == "-h") {
            cl.flags.insert("--help");
            continue;
        }
        std::string name = arg, value;
        // Splits at the first '=', so a value may contain more of them. A flag given with a value,
        // such as --json=1, matches no flag and ends as an unknown option.
        size_t eq = arg.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (flags.count(name) && !inlineValue) {
            cl.flags.insert(name);
        } else if (options.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    err << "vxm " << command << ": " << name << " needs a value\n";
                    return false;
                }
                // The next argument is taken whatever it looks like, even with a leading '-', and
                // the loop then skips it.
                value = argv[++i];
            }
            cl.options.emplace_back(name, value);
        } else {
            err << "vxm " << command << ": unknown option " << arg << " (see vxm " << command
                << " --help)\n";
            return false;
        }
    }
    return true;
}

int ParseFileCommand(int argc, char** argv, const FileCommand& command, CommandLine& cl,
                     std::ostream& out, std::ostream& err) {
    if (!ParseCommandLine(argc, argv, command.flags, command.options, cl, err, command.name))
        return kExitUsage;
    // Comes before the file count, so --help works without a FILE.
    if (cl.has("--help")) {
        out << command.help;
        return kExitOk;
    }
    if (cl.files.size() != 1) {
        err << "vxm " << command.name << ": expected one FILE (see vxm " << command.name
            << " --help)\n";
        return kExitUsage;
    }
    return -1;
}

}  // namespace vorla::tools
