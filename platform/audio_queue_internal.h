// The buffer queue of the devices paced by a clock (the null device and the
// WAV file): buffers play in order at exactly the format's rate, starting
// when a buffer reaches an idle device.
#pragma once

#include <cstdint>

#include "platform/audio.h"

namespace vorla {

// Links `buffer` behind the queued ones, marked queued and not done; every
// backend's write ends with it.
void QueueAppend(AudioDevice& device, AudioBuffer& buffer);
// Rates above zero, mono or stereo, 8 or 16 bits.
bool AudioFormatValid(const AudioFormat& format);

// Opens the queue for `format` (already checked) at the clock's now.
void QueueOpen(AudioDevice& device, const AudioFormat& format);
// Appends `buffer`; 0, or negative when the device is not open.
int32_t QueueWrite(AudioDevice& device, AudioBuffer& buffer);
// Plays the queue up to the clock's now. Every buffer played to its end
// gets its doneMs, is handed to `finished` (when given), then marked done
// and reported through bufferDone.
void QueueUpdate(AudioDevice& device, void (*finished)(AudioDevice& device, AudioBuffer& buffer));
// Hands `heard`, in order, the bytes of the queued buffers played by
// `nowMs` (the head's from its start), without changing the queue.
void QueuePeek(const AudioDevice& device, uint32_t nowMs,
               void (*heard)(void* context, const uint8_t* bytes, uint32_t count), void* context);
// Marks every queued buffer done, without reporting it, and empties the queue.
void QueueReset(AudioDevice& device);

}  // namespace vorla
