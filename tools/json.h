// Just enough JSON output for the tools' machine-readable modes.
#pragma once

#include <string>

namespace vorla::tools {

// s as a JSON string literal, quotes included.
std::string JsonString(const std::string& s);

// A finite double in the shortest form that reads back exactly.
std::string JsonNumber(double value);

}  // namespace vorla::tools
