#include "tools/cli.h"

namespace vorla::tools {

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
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            cl.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            cl.flags.insert("--help");
            continue;
        }
        std::string name = arg, value;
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
