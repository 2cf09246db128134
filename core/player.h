// The player: level 0's movie, the stage it shows, the other levels, and the
// timer-driven frame advance of everything registered with the stage.
#pragma once

#include <cstdint>

#include "core/display.h"
#include "core/movie.h"

namespace vorla {

enum ScaleMode : int32_t {
    kScaleFit = 0,   // fit the shown area into the window, keeping proportions
    kScaleNone = 3,  // one twip per twentieth of a pixel
};

struct BitmapPixels;

// The decoded bitmaps of all of a player's levels, kept within a limit by the
// bitmap layer (bitmap/bitmap.h), which alone reads and writes these fields.
struct BitmapMemory {
    uint64_t limit = 0;   // pixel bytes; 0: the bitmap layer's default
    uint64_t used = 0;    // pixel bytes of the decoded stores
    uint32_t render = 0;  // the render under way: what it draws is kept
    // Stores that can be released, most recently drawn first.
    BitmapPixels* newest = nullptr;
    BitmapPixels* oldest = nullptr;
};

// Where the text of a finished variables load goes: the variable parser of
// the target timeline.
using VariableTextHandler = void (*)(Timeline& target, const char* text, void* context);

struct Player : Movie {
    Display displayState;
    bool highQuality = true;
    bool bestQuality = false;
    bool menuEnabled = true;
    int32_t soundBufferSeconds = 5;
    int32_t scaleMode = kScaleFit;
    Rect zoomRect = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};  // twips; empty: all
    int32_t busy = 0;  // re-entry count of the action runner
    uint32_t nextFrameTime = 0;
    bool started = false;
    bool timerRunning = false;
    // Input.
    int32_t lastMouseState = -1;
    Point lastMousePoint = {0, 0};
    PlacedObject* focusedField = nullptr;
    PlacedObject* draggedObject = nullptr;
    bool dragPending = false;
    bool handScrolling = false;
    VariableTextHandler variableTextHandler = nullptr;
    void* variableTextContext = nullptr;
    BitmapMemory bitmapMemory;

    Player();
    ~Player();
};

// Called by the host timer; advances every registered timeline when level 0's
// frame period has passed (or at once when not fromTimer).
void Tick(Player& player, bool fromTimer);

// After data arrived on level 0 while not started: show frame 0, and start
// the timer once it is shown or the whole file is there.
void StartLevelZero(Player& player);

// Closes every level and resets level 0.
void CloseMovie(Player& player);

// Host step commands.
void Rewind(Player& player);
void StepFrame(Player& player, int32_t delta);

}  // namespace vorla
