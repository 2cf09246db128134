// The sound mixer: every playing sound of a player, decoded in its own
// format, converted to the output format, shaped by its envelope and summed
// with saturation into a ring of output buffers that the platform's audio
// device plays. The device opens when the first channel starts and closes
// after a whole ring of silence; a service every 23 ms (on the clock's
// service timer) refills the buffers the device has finished.
//
// Threads: start and stop requests come from the player's thread, the
// service (mixing, and with it decoding and the stream feeder) runs on the
// service timer's thread, and the device reports finished buffers through
// its update procedure, which the mixer only calls under its lock. The lock
// is re-entrant: the stream feeder starts event sounds from inside a mix.
// The player also holds it around everything that reads or changes the
// movie model (player/host_api.cpp), since the feeder defines sound
// characters in the dictionary from the service thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/sound_descriptor.h"
#include "core/tag_reader.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/service_timer.h"
#include "sound/decoder.h"

namespace vorla {

struct SoundMixer;
struct Timeline;

constexpr uint32_t kMixerMaxBuffers = 32;
constexpr uint32_t kMixerStartBuffers = 4;
constexpr uint32_t kMixerScratchSlots = 8;
constexpr uint32_t kMixerSpan = 2048;        // one output buffer in 44 kHz units
constexpr uint8_t kMixerInitialFormat = 11;  // stereo, 16-bit, 22050 Hz

struct SoundEnvelope {
    uint32_t count = 0;  // 0: none
    SoundEnvelopePoint points[kMaxEnvelopePoints];
};

// Channel start flags (the sound info record's bits 4 and 5).
enum : uint8_t {
    kSoundStartNoMultiple = 1,  // not when this sound is already playing
    kSoundStartStop = 2,        // stop this sound instead of starting it
};

// The stream feeder: refills a streaming channel's block (sound/stream.h).
// 1 when data will come or the stream has ended, 0 when stalled.
using StreamPull = int32_t (*)(struct SoundChannel& channel);

struct SoundChannel {
    SoundMixer* mixer = nullptr;  // while attached
    SoundChannel* next = nullptr;
    // The starter's and the list's; starters on either thread drop theirs
    // while a purge under the lock may drop the list's.
    std::atomic<uint32_t> references{1};
    bool stopped = false;
    const void* owner = nullptr;  // the timeline (or display) that started it
    const SoundDescriptor* descriptor = nullptr;
    SoundEnvelope envelope;
    uint8_t startFlags = 0;
    int32_t loops = 0;
    uint32_t inPoint = 0;
    uint32_t outPoint = 0x7FFFFFFF;
    int32_t position = 0;  // frames at the sound's own rate
    int32_t end = 0;
    uint32_t envelopePosition = 0;  // 44 kHz units since the start
    uint8_t previousFrame[4] = {};
    bool havePrevious = false;
    SoundDecoder* decoder = nullptr;
    // The decoder as it stood at the in point, for starting loops again
    // without decoding up to it (uncompressed and ADPCM sounds, whose state
    // is plain data).
    SoundDecoder loopStart{};
    bool haveLoopStart = false;

    // Streaming channels only (sound/stream.h).
    StreamPull streamPull = nullptr;
    Timeline* streamOwner = nullptr;
    // Per output buffer slot: the stream frames mixed into it that count as
    // played once the device has finished it.
    uint32_t slotSamples[kMixerMaxBuffers] = {};
    // Read by StreamFrame on the player's thread; written when the device
    // reports a buffer finished.
    std::atomic<uint64_t> samplesPlayed{0};
    std::atomic<uint32_t> lastFinishedMs{0};
    uint32_t blockSamplesLeft = 0;
    int32_t samplesToDiscard = 0;  // the current block's discard field
    bool discardPending = false;
    bool fadeIn = true;
    bool silence = false;
    bool starved = false;
};

struct SoundMixer {
    // The device backend and the clock that paces it and the service; the
    // backend's own state (a WAV file, say) is `deviceContext`.
    SoundMixer(const AudioDeviceProcs& procs, Clock& clock, void* deviceContext = nullptr);
    // Stops every channel, closes the device and frees the buffers.
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    uint8_t outputFormat = kMixerInitialFormat;
    AudioDevice device;
    Clock* clock;
    bool open = false;
    bool firstOpen = true;
    SoundChannel* channels = nullptr;  // start order
    uint32_t bufferCount = kMixerStartBuffers;
    uint32_t span = kMixerSpan;
    uint32_t bufferMs = 46;
    uint32_t framesPerBuffer = 0;
    uint32_t bufferBytes = 0;
    uint32_t allocatedFrames = 0;  // frames per buffer the memory was made for
    AudioBuffer buffers[kMixerMaxBuffers];
    bool prepared[kMixerMaxBuffers] = {};
    uint8_t* scratch[kMixerScratchSlots] = {};  // span x 4 bytes each
    uint32_t idleCount = 0;
    ServiceTimer* timer = nullptr;
    std::recursive_mutex lock;
};

// Channels. A starter makes a channel with NewSoundChannel (one reference,
// its own), fills it and calls StartChannel, then drops its reference.
SoundChannel* NewSoundChannel();  // null when out of memory
void RetainChannel(SoundChannel& channel);
void ReleaseChannel(SoundChannel& channel);  // frees it with its last reference

void StartChannel(SoundMixer& mixer, SoundChannel& channel);
void StopChannel(SoundMixer& mixer, SoundChannel& channel);
void StopSound(SoundMixer& mixer, const SoundDescriptor& descriptor);
void StopTimeline(SoundMixer& mixer, const void* owner);
void StopAll(SoundMixer& mixer);
bool IsPlaying(SoundMixer& mixer, const SoundDescriptor& descriptor);

// The mixer lock, for the player's model work (see above).
inline void LockMixer(SoundMixer& mixer) {
    mixer.lock.lock();
}
inline void UnlockMixer(SoundMixer& mixer) {
    mixer.lock.unlock();
}

// The 23 ms service: let the device report what it finished, rewrite those
// buffers with a fresh mix, grow the ring when it ran nearly dry, close the
// device after a ring of silence. Called by the service timer.
void ServiceMixer(SoundMixer& mixer);
// The service's refill alone, for a thread that may hold the mixer lock: the
// renderer calls it every 32 rows so that a long render (which runs under
// the lock, keeping the service thread out) does not drain the ring. It
// never closes the device: closing waits for the service thread, which may
// be waiting for that very lock. The next service closes an idle device.
void RefillMixer(SoundMixer& mixer);

// Mixing pieces, exposed for tests and benchmarks. Formats are SoundFormat
// bytes (only their low four bits count here).
// Converts `frames` frames in place from `from` to `to`; returns the frame
// count after conversion. `previous` is the frame before the first (for
// rate doubling). The buffer holds at least the converted frames.
uint32_t ConvertSamples(uint8_t* samples, uint32_t frames, uint8_t from, uint8_t to,
                        const uint8_t* previous);
// Applies the envelope to `units` 44 kHz units of samples in `format`,
// starting at 44 kHz position `position`.
void ApplyEnvelope(const SoundEnvelope& envelope, uint8_t* samples, uint32_t units,
                   uint32_t position, uint8_t format);
// Sums `count` buffers of `bytes` into `out` with saturation.
void CombineBuffers(uint8_t* out, uint8_t* const* buffers, uint32_t count, uint32_t bytes,
                    bool sixteenBit);

// The sound info record at `info` (ending before `end`) into the channel:
// start flags, in and out points, loops and envelope. A record cut short
// reads zeros past its end.
void ReadChannelSoundInfo(SoundChannel& channel, const uint8_t* info, const uint8_t* end);

// An event sound: a channel owned by `owner` plays `descriptor` as the sound
// info record says (a start-sound tag, a button's sound).
void StartEventSound(SoundMixer& mixer, const void* owner, const SoundDescriptor& descriptor,
                     const uint8_t* info, const uint8_t* end);

}  // namespace vorla
