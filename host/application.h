// The desktop player's one Application: a Player and the host state of the
// main window that shows it. The window (main_window.h) drives the player
// through the host API only.
#pragma once

#include <cstdint>
#include <string>

#include "host/ui_text.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "player/player.h"

namespace vorla::host {

struct Application {
    // The player reads `clock` (the real clock, or a virtual one in tests)
    // and plays no sound. Its fields use the desktop's clipboard.
    explicit Application(Clock& clock = RealClock());
    // The player runs on `services`: its clock and its sound output, and
    // the desktop's clipboard unless they name one other than the default.
    explicit Application(const PlatformServices& services);

    Player player;
    // The movie came from the program's own file; decided once at start-up.
    bool projector = false;
    bool fullScreen = false;
    bool resizePending = false;
    // Resize the window to the movie once its header is known: set at
    // construction and by every open.
    bool sizeToMovie = true;
    // The program's own file (Start's executable path): a projector's file,
    // and what Create Projector copies.
    std::string programPath = "/proc/self/exe";
    // The language of the menus and dialogs.
    Language language = LanguageFromEnvironment();
    // Client coordinates of the last right-button press (the context menu's
    // zoom commands use it).
    int32_t clickX = 0;
    int32_t clickY = 0;
};

// vorla's sound output, chosen once at start-up from `setting` (the
// VORLA_AUDIO environment variable, or null when unset): "null" is the null
// device, without a word; anything else is SDL2, unless SDL can open no
// output on this machine: then the null device, and `note` holds the one
// line to tell the user ("vorla: no sound output (...); playing without
// sound"). `note` is empty otherwise.
const AudioDeviceProcs& ChooseAudioDevice(const char* setting, std::string& note);

// The sound system's shut-down at the end of the application's life: the
// player's mixer stops every sound and closes its device before the window
// and the application go.
struct SoundSystem {
    explicit SoundSystem(Player& player);
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    Player& player;
};

}  // namespace vorla::host
