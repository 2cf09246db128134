// Scripted input for headless runs: an events file lists mouse and key
// events at times on the virtual clock, one a line, and the headless host
// hands each to the player through the same host API calls a window makes.
//
//   # comment                 blank lines and comments are skipped
//   T move X Y                the pointer moves (with the button held between
//   T down X Y                a down and its up); X, Y in window pixels
//   T up X Y
//   T leave                   the pointer left the window
//   T key NAME [shift] [ctrl] a special key by name, or a movie key code
//   T type TEXT               each byte of TEXT (the rest of the line after
//                             one space) typed as a character
//
// T is milliseconds of virtual time from the start of the run, never less
// than the line before.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vorla {
struct Player;
}

namespace vorla::tools {

struct InputEvent {
    enum class Kind { kMove, kDown, kUp, kLeave, kKey, kType };
    uint32_t time = 0;  // virtual milliseconds
    Kind kind = Kind::kMove;
    int32_t x = 0;
    int32_t y = 0;
    int32_t key = 0;         // movie key code
    uint32_t modifiers = 0;  // bit 0 Shift, bit 1 Control
    std::string text;        // kType
};

// The largest T and the largest |X|, |Y| an events file may name.
constexpr uint32_t kMaxEventTime = 0x7FFFFFFF;
constexpr int32_t kMaxEventCoordinate = 1000000;
// Decimal key codes a line may give.
constexpr int32_t kMaxKeyCode = 255;

// The movie key code of a special key's name ("left" 1 ... "escape" 19), or
// 0 for a name that is none.
int32_t KeyCodeOfName(const std::string& name);

// Parses the events in `in`. False at the first malformed line, with
// "vxm: NAME:LINE: what is wrong" in `error` (NAME is how the file is called
// in messages).
bool ParseEvents(std::istream& in, const std::string& name, std::vector<InputEvent>& events,
                 std::string& error);
// Reads and parses the file at `path`. False with the message in `error`;
// `cannotRead` tells a file that cannot be read from a malformed one.
bool ReadEventsFile(const std::string& path, std::vector<InputEvent>& events, std::string& error,
                    bool& cannotRead);

// Hands one event to the player through the host API.
void DeliverEvent(Player& player, const InputEvent& event);

}  // namespace vorla::tools
