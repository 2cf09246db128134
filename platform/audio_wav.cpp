// Placeholder until this piece lands; replaced by its implementation.
#include "platform/audio.h"

namespace vorla {

const AudioDeviceProcs kWavAudioDeviceProcs = kNullAudioDeviceProcs;

WavAudioFile* WavAudioCreate(const char*, Clock&, const AudioFormat&) {
    return nullptr;
}
int32_t WavAudioFinish(WavAudioFile*) {
    return -1;
}

}  // namespace vorla
