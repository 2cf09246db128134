// The wave-output device the sound mixer plays through, as a table of
// procedures, one file per backend: SDL2 (real output), a WAV file on the
// clock, and a null device. The mixer queues a ring of buffers; the device
// plays them in order and marks each done when it has been played. The
// owner hears of finished buffers only from `update`, on the thread that
// calls it (a device with a thread of its own records them there and
// reports them at the next update), with the time each one finished.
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
    uint32_t doneMs = 0;          // the clock when it finished playing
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
    // Reports (through bufferDone) every buffer played to its end by now.
    void (*update)(AudioDevice& device);
    // Frames played since open.
    uint64_t (*playedFrames)(const AudioDevice& device);
    // Stops playing: every queued buffer is marked done (without the done
    // procedure) and given back.
    void (*reset)(AudioDevice& device);
    void (*close)(AudioDevice& device);
};

extern const AudioDeviceProcs kNullAudioDeviceProcs;  // audio_null.cpp
extern const AudioDeviceProcs kSdlAudioDeviceProcs;   // audio_sdl.cpp, on the real clock
extern const AudioDeviceProcs kWavAudioDeviceProcs;   // audio_wav.cpp

struct AudioDevice {
    const AudioDeviceProcs* procs;
    Clock* clock;  // what paces a device without hardware behind it
    // Called from update for every buffer played to its end.
    void (*bufferDone)(void* context, AudioBuffer& buffer) = nullptr;
    void* context = nullptr;
    void* impl = nullptr;  // the backend's own state (WavAudioFile, SDL state)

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

// Whether SDL can open an audio output device on this machine; when not,
// *why (when given) says what failed, until the next call. The device is
// closed again.
bool SdlAudioAvailable(const char** why);

// A WAV file that hears the mixer on `clock`: buffers complete when the
// clock has passed their length, and time with nothing playing (a closed
// device, a drained queue) is written as silence, so the file is the output
// as heard from its creation on. `limit` is what the device supports (the
// mixer lowers its output to it); the file takes the format of the first
// open. Null when the file cannot be created.
struct WavAudioFile;
WavAudioFile* WavAudioCreate(const char* path, Clock& clock, const AudioFormat& limit);
// Writes silence up to the clock's now, completes the header and closes the
// file; 0, or negative on a write error. Frees it in every case.
int32_t WavAudioFinish(WavAudioFile* file);

}  // namespace vorla
