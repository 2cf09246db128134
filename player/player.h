// The player: the stage on top of every subsystem. It owns the render side
// of its stage and drives it all from the frame timer.
#pragma once

#include <cstdint>

#include "core/stage.h"
#include "platform/services.h"
#include "render/screen.h"
#include "script/interpreter.h"

namespace vorla {

struct HostServices;

// The focused edit field as a seek found it: a field the seek places again
// at the same depth, bound to the same variable, takes the focus back with
// this selection. Seeks nest (a sprite seeking inside a rebuild); the
// outermost one records and clears.
struct SeekFocus {
    int32_t nesting = 0;
    bool active = false;
    PlacedObject* field = nullptr;  // the focused field, while it lives
    char* name = nullptr;           // its variable name, copied once it is gone
    uint16_t depth = 0;
    int32_t anchor = 0;
    int32_t caret = 0;
    bool pressed = false;
    bool selecting = false;
};

struct Player : Stage {
    // The edge and paint pools, rasterizer and frame buffer of the stage.
    StageRender renderState;
    int32_t busy = 0;  // re-entry count of the action runner
    uint32_t nextFrameTime = 0;
    const HostServices* host;  // player/host_api.h; no-ops until a host attaches
    // Chosen at construction: the clock times the frames and paces the
    // sound mixer (Stage::mixer), which the player makes on the services'
    // audio backend.
    Clock* clock;
    // The action interpreter's stack and state.
    ScriptState script;
    // Edit fields: the caret's blink phase (the focused field shows its
    // caret while it is on), the caret the host was last told of (window
    // pixels), and the focus kept over a seek.
    bool caretPhase = false;
    Rect hostCaret = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
    bool hostCaretShown = false;
    SeekFocus seekFocus;
    // Modifier keys held during the mouse event being handled (bit 0 Shift,
    // bit 1 Control).
    uint32_t mouseModifiers = 0;

    explicit Player(const PlatformServices& services = {});
    ~Player();
};

// Called by the host timer; advances every registered timeline when level 0's
// frame period has passed (or at once when not fromTimer).
void Tick(Player& player, bool fromTimer);

// After data arrived on level 0 while not started: show frame 0, and start
// the timer once it is shown or the whole file is there.
void StartLevelZero(Player& player);

// Runs the queued actions (script/interpreter.h) and hands their URL
// requests to the host.
void RunActions(Player& player);

// The sound system's shut-down: every channel stops, the device closes and
// the mixer goes; from then on nothing plays. The destructor does it too.
// Never called with the mixer lock held (player/host_api.cpp).
void ShutDownSound(Player& player);

// The frame timer stops (the movie is closed): the host hears of it, and
// the streaming sound of every timeline stops with it.
void StopFrameTimer(Player& player);

// Host step commands.
void Rewind(Player& player);
void StepFrame(Player& player, int32_t delta);

}  // namespace vorla
