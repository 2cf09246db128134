// The platform services a player runs on, chosen when it is made: the real
// clock and the null sound device unless the host gives others.
#pragma once

#include "platform/audio.h"
#include "platform/clock.h"

namespace vorla {

struct PlatformServices {
    Clock* clock = &RealClock();  // outlives the player
    const AudioDeviceProcs* audio = &kNullAudioDeviceProcs;
};

}  // namespace vorla
