/*
 * Collects a player's variables through a host callback into a vector, then writes them out with
 * the path, name and value of each escaped, so a newline inside a value cannot split its line.
 */
#include "tools/variables_print.h"

#include <cstdio>

#include "player/host_api.h"

namespace vorla::tools {

std::vector<ShownVariable> CollectVariables(const Player& player) {
    std::vector<ShownVariable> shown;
    HostForEachVariable(
        player,
        [](void* context, const PlacedObject& root, const char* path, const char* name,
           const char* value) {
            // The text is copied into strings here, but root remains a borrowed pointer that must
            // not be used once its object is gone.
            static_cast<std::vector<ShownVariable>*>(context)->push_back(
                {&root, path, name, value});
        },
        &shown);
    return shown;
}

std::string EscapeVariableText(const std::string& text) {
    std::string out;
    // Unsigned bytes keep values from 128 up positive: 0xE9 arrives as 233, exceeds 126 and
    // becomes \xE9.
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 32 || c > 126) {
                    // An escape needs four characters plus the terminator, so eight bytes suffice.
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

void PrintVariables(const Player& player, std::ostream& out) {
    for (const ShownVariable& v : CollectVariables(player))
        out << EscapeVariableText(v.path) << ":" << EscapeVariableText(v.name) << "="
            << EscapeVariableText(v.value) << "\n";
}

}  // namespace vorla::tools
