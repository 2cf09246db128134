// --print-variables: the variables of every timeline after a headless run,
// one line each as PATH:NAME=VALUE.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vorla {
struct PlacedObject;
struct Player;
}  // namespace vorla

namespace vorla::tools {

struct ShownVariable {
    const PlacedObject* root;  // the object showing the variable's timeline
    std::string path;          // its absolute path
    std::string name;
    std::string value;
};

// Every variable, timelines in display order, each timeline's in creation
// order.
std::vector<ShownVariable> CollectVariables(const Player& player);

// Bytes as a line shows them: backslash as \\, newline, return and tab as
// \n, \r, \t, every other byte below 32 or above 126 as \xHH.
std::string EscapeVariableText(const std::string& text);

// One line per variable: PATH:NAME=VALUE, each part escaped.
void PrintVariables(const Player& player, std::ostream& out);

}  // namespace vorla::tools
