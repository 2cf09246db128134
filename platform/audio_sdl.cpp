// Placeholder until this piece lands; replaced by its implementation.
#include "platform/audio.h"

namespace vorla {

const AudioDeviceProcs kSdlAudioDeviceProcs = kNullAudioDeviceProcs;

bool SdlAudioAvailable(const char** why) {
    if (why) *why = "not built";
    return false;
}

}  // namespace vorla
