// The null device: an ideal sound card with no sound. It supports every
// format, accepts every buffer and plays the queue in order at exactly the
// format's rate on the clock it is given; with nothing queued, time passes
// unplayed.
#include "platform/audio.h"

namespace vorla {

namespace {

bool NullSupports(const AudioDevice&, const AudioFormat& format) {
    return format.rate > 0 && (format.channels == 1 || format.channels == 2) &&
           (format.bits == 8 || format.bits == 16);
}

int32_t NullOpen(AudioDevice& device, const AudioFormat& format) {
    // The format check also guarantees a frame of at least one byte, which NullUpdate divides by.
    if (device.open || !NullSupports(device, format)) return -1;
    device.format = format;
    device.open = true;
    device.head = device.tail = nullptr;
    device.headFrames = 0;
    device.played = 0;
    device.carry = 0;
    device.lastMs = ClockNowMs(*device.clock);
    return 0;
}

int32_t NullWrite(AudioDevice& device, AudioBuffer& buffer) {
    if (!device.open) return -1;
    // Playing starts when the buffer arrives at an idle device, not before.
    if (!device.head) {
        device.lastMs = ClockNowMs(*device.clock);
        device.carry = 0;
    }
    buffer.queued = true;
    buffer.done = false;
    buffer.next = nullptr;
    if (device.tail)
        device.tail->next = &buffer;
    else
        device.head = &buffer;
    device.tail = &buffer;
    return 0;
}

void NullUpdate(AudioDevice& device) {
    if (!device.open || !device.head) return;
    const uint32_t now = ClockNowMs(*device.clock);
    // The mask keeps the difference right when the 31-bit clock wraps: from 0x7FFFFFF0 to 0x10 is
    // 0x20, or 32 ms.
    const uint64_t elapsed = (now - device.lastMs) & 0x7FFFFFFFu;
    device.lastMs = now;
    // Units are thousandths of a frame, and the remainder is carried so that rounding never
    // accumulates. At 22050 Hz, 33 ms gives 727650 units: 727 frames, carry 650; the next 33 ms
    // gives 728 frames, carry 300.
    const uint64_t units = elapsed * device.format.rate + device.carry;
    uint64_t frames = units / 1000;
    device.carry = static_cast<uint32_t>(units % 1000);
    const uint32_t frameBytes = AudioFrameBytes(device.format);
    while (device.head && frames > 0) {
        AudioBuffer& b = *device.head;
        // Counts whole frames only; an empty buffer has none left and completes as soon as the
        // loop reaches it.
        const uint32_t left = b.bytes / frameBytes - device.headFrames;
        const uint64_t take = frames < left ? frames : left;
        device.headFrames += static_cast<uint32_t>(take);
        device.played += take;
        frames -= take;
        if (device.headFrames < b.bytes / frameBytes) break;
        // The buffer is unlinked and its flags are settled before bufferDone runs, so the
        // procedure may queue it again at once; the loop then goes on with the frames still to be
        // played.
        device.head = b.next;
        if (!device.head) device.tail = nullptr;
        device.headFrames = 0;
        b.next = nullptr;
        b.queued = false;
        b.done = true;
        if (device.bufferDone) device.bufferDone(device.context, b);
    }
    if (!device.head) device.carry = 0;
}

// Counts from the last open; a reset does not set it back.
uint64_t NullPlayedFrames(const AudioDevice& device) {
    return device.played;
}

void NullReset(AudioDevice& device) {
    // The link is saved first because giving the buffer back clears it.
    for (AudioBuffer* b = device.head; b;) {
        AudioBuffer* next = b->next;
        b->next = nullptr;
        b->queued = false;
        b->done = true;
        b = next;
    }
    device.head = device.tail = nullptr;
    device.headFrames = 0;
    device.carry = 0;
}

void NullClose(AudioDevice& device) {
    // Buffers still queued are given back before the device closes, so it keeps no pointer to
    // them.
    NullReset(device);
    device.open = false;
}

}  // namespace

const AudioDeviceProcs kNullAudioDeviceProcs = {NullSupports,     NullOpen,  NullWrite, NullUpdate,
                                                NullPlayedFrames, NullReset, NullClose};

}  // namespace vorla
