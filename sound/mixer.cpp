// Placeholder until this piece lands; replaced by its implementation.
#include "sound/mixer.h"

#include "platform/memory.h"

namespace vorla {

SoundMixer::SoundMixer(const AudioDeviceProcs& procs, Clock& c, void* deviceContext)
    : device{&procs, &c}, clock(&c) {
    device.impl = deviceContext;
}
SoundMixer::~SoundMixer() {}
SoundChannel* NewSoundChannel() {
    return MemNew<SoundChannel>();
}
void RetainChannel(SoundChannel& c) {
    c.references++;
}
void ReleaseChannel(SoundChannel& c) {
    if (--c.references == 0) MemDelete(&c);
}
void StartChannel(SoundMixer&, SoundChannel&) {}
void StopChannel(SoundMixer&, SoundChannel&) {}
void StopSound(SoundMixer&, const SoundDescriptor&) {}
void StopTimeline(SoundMixer&, const void*) {}
void StopAll(SoundMixer&) {}
bool IsPlaying(SoundMixer&, const SoundDescriptor&) {
    return false;
}
void ServiceMixer(SoundMixer&) {}
void ReadChannelSoundInfo(SoundChannel&, const uint8_t*, const uint8_t*) {}
void StartEventSound(SoundMixer&, const void*, const SoundDescriptor&, const uint8_t*,
                     const uint8_t*) {}

}  // namespace vorla
