// The clock-paced buffer queue.
//
// Frames are played in whole units of rate x milliseconds: an update that
// finds d ms elapsed plays (d x rate + carry) / 1000 frames and keeps the
// remainder in `carry`, so no fraction is lost between updates. The phase
// restarts (carry 0) when a buffer reaches an idle device, since playing
// starts then. A buffer that finishes within an update finished at the
// first millisecond by which its last frame was due: with F frames played
// since the last update at lastMs, that is lastMs + ceil((F x 1000 -
// carry) / rate).
#include "platform/audio_queue_internal.h"

namespace vorla {

namespace {

constexpr uint32_t kMask = 0x7FFFFFFFu;

uint32_t BufferFrames(const AudioDevice& device, const AudioBuffer& buffer) {
    return buffer.bytes / AudioFrameBytes(device.format);
}

// Frames due between the last update and `nowMs`, and the remainder.
uint64_t FramesDue(const AudioDevice& device, uint32_t nowMs, uint32_t* carry) {
    const uint64_t elapsed = (nowMs - device.lastMs) & kMask;
    const uint64_t units = elapsed * device.format.rate + device.carry;
    if (carry) *carry = static_cast<uint32_t>(units % 1000);
    return units / 1000;
}

}  // namespace

bool AudioFormatValid(const AudioFormat& format) {
    return format.rate > 0 && (format.channels == 1 || format.channels == 2) &&
           (format.bits == 8 || format.bits == 16);
}

void QueueOpen(AudioDevice& device, const AudioFormat& format) {
    device.format = format;
    device.open = true;
    device.head = device.tail = nullptr;
    device.headFrames = 0;
    device.played = 0;
    device.carry = 0;
    device.lastMs = ClockNowMs(*device.clock);
}

int32_t QueueWrite(AudioDevice& device, AudioBuffer& buffer) {
    if (!device.open) return -1;
    // Playing starts when the buffer arrives at an idle device, not before.
    if (!device.head) {
        device.lastMs = ClockNowMs(*device.clock);
        device.carry = 0;
    }
    QueueAppend(device, buffer);
    return 0;
}

void QueueAppend(AudioDevice& device, AudioBuffer& buffer) {
    buffer.queued = true;
    buffer.done = false;
    buffer.next = nullptr;
    if (device.tail)
        device.tail->next = &buffer;
    else
        device.head = &buffer;
    device.tail = &buffer;
}

void QueueUpdate(AudioDevice& device, void (*finished)(AudioDevice& device, AudioBuffer& buffer)) {
    if (!device.open || !device.head) return;
    const uint32_t now = ClockNowMs(*device.clock);
    const uint32_t startMs = device.lastMs;
    const uint32_t startCarry = device.carry;
    uint32_t carry = 0;
    const uint64_t frames = FramesDue(device, now, &carry);
    device.lastMs = now;
    device.carry = carry;
    uint64_t consumed = 0;
    while (device.head) {
        AudioBuffer& b = *device.head;
        const uint32_t length = BufferFrames(device, b);
        const uint64_t left = length - device.headFrames;
        const uint64_t take = frames - consumed < left ? frames - consumed : left;
        device.headFrames += static_cast<uint32_t>(take);
        device.played += take;
        consumed += take;
        if (device.headFrames < length) break;
        const uint64_t units = consumed * 1000;
        const uint64_t wait =
            units > startCarry ? (units - startCarry + device.format.rate - 1) / device.format.rate
                               : 0;
        device.head = b.next;
        if (!device.head) device.tail = nullptr;
        device.headFrames = 0;
        b.next = nullptr;
        b.doneMs = static_cast<uint32_t>(startMs + wait) & kMask;
        if (finished) finished(device, b);
        b.queued = false;
        b.done = true;
        if (device.bufferDone) device.bufferDone(device.context, b);
    }
    if (!device.head) device.carry = 0;
}

void QueuePeek(const AudioDevice& device, uint32_t nowMs,
               void (*heard)(void* context, const uint8_t* bytes, uint32_t count), void* context) {
    if (!device.open || !device.head) return;
    // The head's frames played at earlier updates count as heard too.
    uint64_t frames = device.headFrames + FramesDue(device, nowMs, nullptr);
    const uint32_t frameBytes = AudioFrameBytes(device.format);
    for (const AudioBuffer* b = device.head; b && frames > 0; b = b->next) {
        const uint64_t length = BufferFrames(device, *b);
        const uint64_t take = frames < length ? frames : length;
        if (take > 0) heard(context, b->data, static_cast<uint32_t>(take * frameBytes));
        frames -= take;
    }
}

void QueueReset(AudioDevice& device) {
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

}  // namespace vorla
