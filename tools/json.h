// Just enough JSON output for the tools' machine-readable modes.
#pragma once

#include <string>

namespace vorla::tools {

// s as a JSON string literal, quotes included. Movie strings are bytes in
// the player's code page, Windows-1252 unless set otherwise; JSON text is
// UTF-8, so each byte from 0x80 up becomes the character 1252 gives it (the
// five bytes 1252 leaves undefined stay the control characters of the same
// number, as Windows maps them).
std::string JsonString(const std::string& s);

// A finite double in the shortest form that reads back exactly.
std::string JsonNumber(double value);

}  // namespace vorla::tools
