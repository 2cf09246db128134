// Placeholder until this piece lands; replaced by its implementation.
#include "sound/stream.h"

namespace vorla {

void StartStream(SoundMixer&, Stage&, Timeline&, uint32_t) {}
void StopStream(SoundMixer&, Timeline&) {}
int32_t FeedStream(SoundChannel&) {
    return 1;
}
void FillStreamBuffer(SoundChannel&, uint8_t*, uint32_t, uint32_t) {}
int32_t StreamFrame(const SoundChannel&, uint32_t) {
    return 0;
}
bool StreamDrives(const SoundChannel&) {
    return false;
}
bool StreamActive(const SoundChannel&) {
    return false;
}

}  // namespace vorla
