// The null device: an ideal sound card with no sound. It supports every
// format, accepts every buffer and plays the queue in order at exactly the
// format's rate on the clock it is given; with nothing queued, time passes
// unplayed.
#include "platform/audio.h"
#include "platform/audio_queue_internal.h"

namespace vorla {

namespace {

bool NullSupports(const AudioDevice&, const AudioFormat& format) {
    return AudioFormatValid(format);
}

int32_t NullOpen(AudioDevice& device, const AudioFormat& format) {
    if (device.open || !AudioFormatValid(format)) return -1;
    QueueOpen(device, format);
    return 0;
}

int32_t NullWrite(AudioDevice& device, AudioBuffer& buffer) {
    return QueueWrite(device, buffer);
}

void NullUpdate(AudioDevice& device) {
    QueueUpdate(device, nullptr);
}

// Counts from the last open; a reset does not set it back.
uint64_t NullPlayedFrames(const AudioDevice& device) {
    return device.played;
}

void NullReset(AudioDevice& device) {
    QueueReset(device);
}

void NullClose(AudioDevice& device) {
    QueueReset(device);
    device.open = false;
}

}  // namespace

const AudioDeviceProcs kNullAudioDeviceProcs = {NullSupports,     NullOpen,  NullWrite, NullUpdate,
                                                NullPlayedFrames, NullReset, NullClose};

}  // namespace vorla
