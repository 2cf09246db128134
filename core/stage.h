// The stage a player shows: level 0's movie, the display, the other levels,
// the view settings and the input state the model keeps. The player (one
// layer up, player/player.h) adds the frame timer and the drawing; the model
// below it only ever sees a Stage.
#pragma once

#include <cstdint>

#include "core/display.h"
#include "core/movie.h"
#include "platform/clipboard.h"

namespace vorla {

enum class ScaleMode : int32_t {
    kFit = 0,   // fit the shown area into the window, keeping proportions
    kNone = 3,  // one twip per twentieth of a pixel
};

struct BitmapPixels;
struct SoundMixer;

// An object the keyboard navigates to (a button or an edit field, or none)
// with its focus bounds in device space.
struct FocusTarget {
    PlacedObject* object = nullptr;
    Rect bounds = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
};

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

struct Stage : Movie {
    Display displayState;
    bool highQuality = true;
    bool bestQuality = false;
    bool menuEnabled = true;
    int32_t soundBufferSeconds = 5;
    // The player's sound mixer (sound/mixer.h), owned by the player; null
    // before it is made and after it is shut down.
    SoundMixer* mixer = nullptr;
    ScaleMode scaleMode = ScaleMode::kFit;
    Rect zoomRect = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};  // twips; empty: all
    bool started = false;
    bool timerRunning = false;
    // Text bytes are in this ANSI code page (platform/code_page.h).
    uint32_t codePage = 1252;
    // The clipboard edit fields copy to and paste from.
    const ClipboardProcs* clipboard = &kInProcessClipboardProcs;
    void* clipboardContext = nullptr;
    // Input (window pixels).
    int32_t lastMouseState = -1;  // -1 outside or unknown, 0 up, 1 down
    Point lastMousePoint = {0, 0};
    // The edit field that receives keys, and whether the mouse is selecting
    // in it (from its press to its release).
    PlacedObject* focusedField = nullptr;
    bool fieldSelecting = false;
    // Keyboard navigation: where Tab and the arrows start from, and a copy
    // taken before each step (Tab starts from it when the focus is gone).
    // Kept here so that removing an object forgets it at once.
    FocusTarget keyboardFocus;
    FocusTarget savedFocus;
    PlacedObject* draggedObject = nullptr;
    bool dragPending = false;
    Point lastDragPoint = {0, 0};
    bool handScrolling = false;
    Point panPoint = {0, 0};
    bool mouseCaptured = false;
    // The host's left button is down (between its press and its release).
    bool mouseButtonHeld = false;
    // The URL of the main movie, which relative URLs are resolved against
    // (owned, or null).
    char* baseUrl = nullptr;
    VariableTextHandler variableTextHandler = nullptr;
    void* variableTextContext = nullptr;
    BitmapMemory bitmapMemory;

    Stage();
    ~Stage();
};

// Closes every level and resets level 0.
void CloseMovie(Stage& stage);

}  // namespace vorla
