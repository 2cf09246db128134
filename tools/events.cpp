// Reading events files and handing their events to a player.
#include "tools/events.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "player/host_api.h"

namespace vorla::tools {

namespace {

struct KeyName {
    const char* name;
    int32_t code;
};

// No name has code 0, which KeyCodeOfName returns for an unknown name.
constexpr KeyName kKeyNames[] = {
    {"left", 1},    {"right", 2},     {"home", 3},   {"end", 4},     {"insert", 5},
    {"delete", 6},  {"backspace", 8}, {"enter", 13}, {"up", 14},     {"down", 15},
    {"pageup", 16}, {"pagedown", 17}, {"tab", 18},   {"escape", 19},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The words of `s` split at blanks.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i]))
            i++;
        size_t start = i;
        while (i < s.size() && !IsBlank(s[i]))
            i++;
        // Trailing blanks leave start at the end of the string; without this test they would add
        // an empty word.
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// A decimal number with an optional minus sign, |value| <= limit.
bool ReadInteger(const std::string& s, int64_t limit, bool allowSign, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (allowSign && i < s.size() && s[i] == '-') {
        negative = true;
        i++;
    }
    // Refuses an empty string and a lone minus sign.
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Checked after each digit, so v never exceeds the limit before the next multiplication
        // and a long run of digits cannot overflow. On failure value is left alone.
        if (v > limit) return false;
    }
    value = negative ? -v : v;
    return true;
}

// Parses one line that is neither blank nor a comment. An empty result is
// success; otherwise the message.
std::string ParseLine(const std::string& line, InputEvent& event) {
    size_t i = 0;
    // Needs no end test, because ParseEvents passes only lines that hold a non-blank character.
    while (IsBlank(line[i]))
        i++;
    size_t timeEnd = i;
    while (timeEnd < line.size() && !IsBlank(line[timeEnd]))
        timeEnd++;
    const std::string time = line.substr(i, timeEnd - i);
    int64_t t = 0;
    if (!ReadInteger(time, kMaxEventTime, false, t))
        return "'" + time + "' is not a time (whole milliseconds from 0 to " +
               std::to_string(kMaxEventTime) + ")";
    event.time = static_cast<uint32_t>(t);

    i = timeEnd;
    while (i < line.size() && IsBlank(line[i]))
        i++;
    size_t wordEnd = i;
    while (wordEnd < line.size() && !IsBlank(line[wordEnd]))
        wordEnd++;
    const std::string kind = line.substr(i, wordEnd - i);
    // Handled before comments are cut off, so "100 type a#b" types "a#b". Only one blank is
    // dropped: a second one belongs to the text.
    if (kind == "type") {
        // The text is the rest of the line after one blank, taken as it is.
        if (wordEnd + 1 >= line.size()) return "type needs TEXT after one space";
        event.kind = InputEvent::Kind::kType;
        event.text = line.substr(wordEnd + 1);
        return "";
    }

    std::string rest = line.substr(wordEnd);
    // Without a '#', find returns npos and substr keeps the whole rest.
    rest = rest.substr(0, rest.find('#'));
    const std::vector<std::string> args = Words(rest);
    if (kind == "move" || kind == "down" || kind == "up") {
        event.kind = kind == "move"   ? InputEvent::Kind::kMove
                     : kind == "down" ? InputEvent::Kind::kDown
                                      : InputEvent::Kind::kUp;
        if (args.size() != 2) return kind + " needs X and Y (window pixels)";
        int64_t x = 0, y = 0;
        // The first word goes to x and the second to y. Both are range-checked before they are
        // narrowed to 32 bits.
        for (int n = 0; n < 2; n++)
            if (!ReadInteger(args[n], kMaxEventCoordinate, true, n == 0 ? x : y))
                return "'" + args[n] + "' is not a pixel position (a whole number from -" +
                       std::to_string(kMaxEventCoordinate) + " to " +
                       std::to_string(kMaxEventCoordinate) + ")";
        event.x = static_cast<int32_t>(x);
        event.y = static_cast<int32_t>(y);
        return "";
    }
    if (kind == "leave") {
        event.kind = InputEvent::Kind::kLeave;
        if (!args.empty()) return "leave takes nothing more, not '" + args[0] + "'";
        return "";
    }
    if (kind == "key") {
        event.kind = InputEvent::Kind::kKey;
        if (args.empty()) return "key needs a NAME or a key code";
        event.key = KeyCodeOfName(args[0]);
        int64_t code = 0;
        // Names are tried first, then numbers, so "enter" and "13" mean the same key. Code 0 is
        // refused because it marks an unknown name.
        if (event.key == 0) {
            if (!ReadInteger(args[0], kMaxKeyCode, false, code) || code < 1)
                return "unknown key '" + args[0] +
                       "' (left, right, home, end, insert, delete, backspace, enter, up, down, "
                       "pageup, pagedown, tab, escape, or a key code from 1 to " +
                       std::to_string(kMaxKeyCode) + ")";
            event.key = static_cast<int32_t>(code);
        }
        for (size_t n = 1; n < args.size(); n++) {
            // Shift is bit 1 and ctrl bit 2, so both together add 3, in either order. The bits
            // already set reveal a repeated word.
            const uint32_t bit = args[n] == "shift" ? 1u : args[n] == "ctrl" ? 2u : 0u;
            if (bit == 0) return "unknown key modifier '" + args[n] + "' (shift or ctrl)";
            if (event.modifiers & bit) return args[n] + " given twice";
            event.modifiers |= bit;
        }
        return "";
    }
    // Reached when a line holds only a time, or a time followed by a comment.
    if (kind.empty() || kind[0] == '#') return "a time needs an event after it";
    return "unknown event '" + kind + "' (move, down, up, leave, key or type)";
}

}  // namespace

int32_t KeyCodeOfName(const std::string& name) {
    for (const KeyName& k : kKeyNames)
        if (name == k.name) return k.code;
    return 0;
}

// Appends to events and stops at the first bad line, so on failure the events before that line
// remain in the vector. Equal times are accepted and keep their order in the file.
bool ParseEvents(std::istream& in, const std::string& name, std::vector<InputEvent>& events,
                 std::string& error) {
    std::string line;
    uint64_t number = 0;
    uint64_t previousLine = 0;
    while (std::getline(in, line)) {
        number++;
        // Done before the blank test, so an empty line with a Windows ending is skipped like any
        // other.
        if (!line.empty() && line.back() == '\r') line.pop_back();  // written on Windows
        size_t first = 0;
        while (first < line.size() && IsBlank(line[first]))
            first++;
        if (first == line.size() || line[first] == '#') continue;
        InputEvent event;
        std::string message = ParseLine(line, event);
        if (message.empty() && !events.empty() && event.time < events.back().time)
            message = "time " + std::to_string(event.time) + " is before the " +
                      std::to_string(events.back().time) + " of line " +
                      std::to_string(previousLine) + " (times never go back)";
        if (!message.empty()) {
            error = "vxm: " + name + ":" + std::to_string(number) + ": " + message;
            return false;
        }
        events.push_back(event);
        // Remembers the line of the last event and not simply the line above, since blank lines
        // and comments may lie between.
        previousLine = number;
    }
    return true;
}

bool ReadEventsFile(const std::string& path, std::vector<InputEvent>& events, std::string& error,
                    bool& cannotRead) {
    // Stays true until the text has been read, so the caller can tell a file that cannot be read
    // from one with a bad line in it.
    cannotRead = true;
    std::error_code ec;
    // Checked first because on some systems opening a directory as a stream succeeds and only
    // reading fails. A missing path gives false here and is reported by the open below.
    if (std::filesystem::is_directory(path, ec)) {
        error = "vxm: cannot read events file " + path + ": it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "vxm: cannot read events file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    // An empty file inserts nothing and sets the fail bit on text; ParseEvents then reads no line
    // and succeeds with no events.
    text << in.rdbuf();
    if (in.bad()) {
        error = "vxm: cannot read events file " + path;
        return false;
    }
    cannotRead = false;
    return ParseEvents(text, path, events, error);
}

// Passes the event on at once and does not look at its time, so waiting for the right moment is up
// to the caller.
void DeliverEvent(Player& player, const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::kMove:
            HostMouseMove(player, event.x, event.y, 0);
            break;
        case InputEvent::Kind::kDown:
            HostMouseDown(player, event.x, event.y, 0);
            break;
        case InputEvent::Kind::kUp:
            HostMouseUp(player, event.x, event.y, 0);
            break;
        case InputEvent::Kind::kLeave:
            HostMouseLeave(player, true);
            break;
        case InputEvent::Kind::kKey:
            // One key event is a full press: down and up with the same modifiers, with nothing in
            // between.
            HostKeyDown(player, event.key, event.modifiers);
            HostKeyUp(player, event.key, event.modifiers);
            break;
        case InputEvent::Kind::kType:
            // Sends one character for each byte, without key down or up. The unsigned type keeps
            // bytes from 0x80 up positive: 0xE9 arrives as 233, not -23.
            for (unsigned char c : event.text)
                HostCharacter(player, c);
            break;
    }
}

}  // namespace vorla::tools
