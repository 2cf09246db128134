// The platform services a player runs on, chosen when it is made: the real
// clock, the null sound device and the in-process clipboard unless the
// host gives others. The
// player's sound mixer plays through the audio backend on the same clock.
#pragma once

#include "platform/audio.h"
#include "platform/clipboard.h"
#include "platform/clock.h"

namespace vorla {

struct PlatformServices {
    Clock* clock = &RealClock();  // outlives the player
    const AudioDeviceProcs* audio = &kNullAudioDeviceProcs;
    void* audioContext = nullptr;  // the backend's own state (a WavAudioFile)
    // Edit fields copy and paste through this clipboard.
    const ClipboardProcs* clipboard = &kInProcessClipboardProcs;
    void* clipboardContext = nullptr;
};

}  // namespace vorla
