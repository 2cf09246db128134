// The wave-output device the sound mixer plays through, as a table of
// procedures, one file per backend. The mixer queues a ring of buffers; the
// device plays them in order and marks each done when it has been played,
// calling the owner's done procedure (a real device does so on its own
// thread; the owner may only touch its per-buffer counters there).
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace vorla {

// PCM output: `rate` frames per second, `channels` 1 or 2, `bits` 8
// (unsigned) or 16 (signed, little-endian).
struct AudioFormat {
    uint32_t rate = 22050;
    uint8_t channels = 2;
    uint8_t bits = 16;
};

inline uint32_t AudioFrameBytes(const AudioFormat& format) {
    return format.channels * format.bits / 8u;
}

// One output buffer: the owner fills `data` and `bytes` and names its ring
// slot in `slot`; the device owns it from AudioWrite until `done` is set.
struct AudioBuffer {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    uint32_t slot = 0;
    bool queued = false;          // written and not yet done
    bool done = false;            // played (or dropped by a reset)
    AudioBuffer* next = nullptr;  // the device's queue
};

struct AudioDevice;

struct AudioDeviceProcs {
    // Whether the device plays `format` as it is.
    bool (*supports)(const AudioDevice& device, const AudioFormat& format);
    // 0, or negative when the device cannot be opened.
    int32_t (*open)(AudioDevice& device, const AudioFormat& format);
    // Queues `buffer` behind those already written; 0, or negative when the
    // device is not open.
    int32_t (*write)(AudioDevice& device, AudioBuffer& buffer);
    // Lets the device complete what it has played by now. A device with its
    // own thread completes buffers there and does nothing here.
    void (*update)(AudioDevice& device);
    // Frames played since open.
    uint64_t (*playedFrames)(const AudioDevice& device);
    // Stops playing: every queued buffer is marked done (without the done
    // procedure) and given back.
    void (*reset)(AudioDevice& device);
    void (*close)(AudioDevice& device);
};

extern const AudioDeviceProcs kNullAudioDeviceProcs;  // audio_null.cpp

struct AudioDevice {
    const AudioDeviceProcs* procs;
    Clock* clock;  // what paces a device without hardware behind it
    // Called for every buffer played to its end.
    void (*bufferDone)(void* context, AudioBuffer& buffer) = nullptr;
    void* context = nullptr;

    // State of queue-based backends.
    AudioFormat format;
    bool open = false;
    AudioBuffer* head = nullptr;
    AudioBuffer* tail = nullptr;
    uint32_t headFrames = 0;  // frames of the head buffer already played
    uint64_t played = 0;
    uint32_t lastMs = 0;
    uint32_t carry = 0;  // frames x 1000 left over from the last update
};

}  // namespace vorla
