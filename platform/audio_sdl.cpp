// The SDL2 device: real output through whatever sound server or card SDL
// finds (audio subsystem only).
//
// SDL's callback thread pulls the written buffers from the queue in order
// and plays silence when the queue is empty. A buffer it has used up moves
// to a list of finished buffers with the clock's time; `update`, on the
// owner's thread, takes that list and reports each one. The queue, the
// finished list and the count of played frames are guarded by a mutex of
// the device's own, which the callback holds only while it copies: it never
// waits for the owner, so closing (which waits for SDL's thread) is safe
// under the owner's lock. The device's clock is read from SDL's thread, so
// it is the real clock.
//
// Capabilities: SDL converts any format to what the hardware plays, so
// every valid format opens. The answers to `supports` follow what the
// output device prefers, probed once: rates up to 22050 Hz always, higher
// rates when the device itself runs at least that fast; stereo when the
// device has two channels or more; 8 and 16 bits alike. Resampling up to a
// fast device loses nothing, while asking a slow one for 44.1 kHz only
// makes SDL throw half of it away.
#include <SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/audio.h"
#include "platform/audio_queue_internal.h"
#include "platform/memory.h"

namespace vorla {

namespace {

struct SdlState {
    AudioDevice* device = nullptr;
    SDL_AudioDeviceID id = 0;
    uint8_t silence = 0;
    std::mutex mutex;
    uint32_t headBytes = 0;  // bytes of the head buffer already played
    AudioBuffer* finished = nullptr;
    AudioBuffer* finishedTail = nullptr;
    std::atomic<uint64_t> played{0};
};

// SDL's initialisation and device list are not safe to use from several
// threads at once.
std::mutex& SdlLock() {
    static std::mutex lock;
    return lock;
}

// What the output device prefers (SdlLock).
bool gProbed = false;
int gPreferredRate = 44100;
int gPreferredChannels = 2;
char gWhy[256] = "";

bool ValidFormat(const AudioFormat& format) {
    return format.rate > 0 && (format.channels == 1 || format.channels == 2) &&
           (format.bits == 8 || format.bits == 16);
}

// Opens the default output device with whatever format it likes best and
// closes it again; with SdlLock held.
bool ProbeLocked() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        snprintf(gWhy, sizeof gWhy, "%s", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (id == 0) {
        snprintf(gWhy, sizeof gWhy, "%s", SDL_GetError());
    } else {
        SDL_CloseAudioDevice(id);
        gPreferredRate = have.freq;
        gPreferredChannels = have.channels;
        gWhy[0] = 0;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gProbed = true;
    return id != 0;
}

void Callback(void* userdata, Uint8* stream, int length) {
    SdlState& state = *static_cast<SdlState*>(userdata);
    AudioDevice& device = *state.device;
    const uint32_t frameBytes = AudioFrameBytes(device.format);
    uint32_t left = length > 0 ? static_cast<uint32_t>(length) : 0;
    uint64_t played = 0;
    std::lock_guard<std::mutex> guard(state.mutex);
    while (left > 0 && device.head) {
        AudioBuffer& b = *device.head;
        const uint32_t bytes = b.bytes / frameBytes * frameBytes;
        const uint32_t rest = bytes - state.headBytes;
        const uint32_t take = rest < left ? rest : left;
        memcpy(stream, b.data + state.headBytes, take);
        stream += take;
        left -= take;
        state.headBytes += take;
        played += take / frameBytes;
        if (state.headBytes < bytes) break;
        state.headBytes = 0;
        device.head = b.next;
        if (!device.head) device.tail = nullptr;
        b.next = nullptr;
        b.doneMs = ClockNowMs(*device.clock);
        if (state.finishedTail)
            state.finishedTail->next = &b;
        else
            state.finished = &b;
        state.finishedTail = &b;
    }
    if (left > 0) memset(stream, state.silence, left);
    state.played += played;
}

bool SdlSupports(const AudioDevice&, const AudioFormat& format) {
    if (!ValidFormat(format)) return false;
    std::lock_guard<std::mutex> guard(SdlLock());
    if (!gProbed) ProbeLocked();
    if (format.rate > 22050 && format.rate > static_cast<uint32_t>(gPreferredRate)) return false;
    return format.channels == 1 || gPreferredChannels >= 2;
}

// Frames per callback: about 20 ms, a power of two as SDL prefers.
uint16_t CallbackFrames(uint32_t rate) {
    uint32_t frames = 256;
    while (frames < 4096 && frames * 50 < rate)
        frames *= 2;
    return static_cast<uint16_t>(frames);
}

int32_t SdlOpen(AudioDevice& device, const AudioFormat& format) {
    if (device.open || !ValidFormat(format)) return -1;
    SdlState* state = MemNew<SdlState>();
    if (!state) return -1;
    state->device = &device;
    device.format = format;
    device.head = device.tail = nullptr;
    device.headFrames = 0;
    device.played = 0;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.rate);
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = format.channels;
    want.samples = CallbackFrames(format.rate);
    want.callback = Callback;
    want.userdata = state;
    SDL_AudioSpec have{};
    {
        std::lock_guard<std::mutex> guard(SdlLock());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            state->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (state->id == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    if (state->id == 0) {
        MemDelete(state);
        return -1;
    }
    state->silence = have.silence;
    device.impl = state;
    device.open = true;
    SDL_PauseAudioDevice(state->id, 0);
    return 0;
}

int32_t SdlWrite(AudioDevice& device, AudioBuffer& buffer) {
    SdlState* state = static_cast<SdlState*>(device.impl);
    if (!device.open || !state) return -1;
    std::lock_guard<std::mutex> guard(state->mutex);
    QueueAppend(device, buffer);
    return 0;
}

void SdlUpdate(AudioDevice& device) {
    SdlState* state = static_cast<SdlState*>(device.impl);
    if (!device.open || !state) return;
    AudioBuffer* finished;
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        finished = state->finished;
        state->finished = state->finishedTail = nullptr;
    }
    while (finished) {
        AudioBuffer& b = *finished;
        finished = b.next;  // before the owner writes it again
        b.next = nullptr;
        b.queued = false;
        b.done = true;
        if (device.bufferDone) device.bufferDone(device.context, b);
    }
}

uint64_t SdlPlayedFrames(const AudioDevice& device) {
    const SdlState* state = static_cast<const SdlState*>(device.impl);
    return state ? state->played.load() : device.played;
}

void GiveBack(AudioBuffer* list) {
    while (list) {
        AudioBuffer* next = list->next;
        list->next = nullptr;
        list->queued = false;
        list->done = true;
        list = next;
    }
}

void SdlReset(AudioDevice& device) {
    SdlState* state = static_cast<SdlState*>(device.impl);
    if (!state) return;
    std::lock_guard<std::mutex> guard(state->mutex);
    GiveBack(state->finished);
    GiveBack(device.head);
    state->finished = state->finishedTail = nullptr;
    device.head = device.tail = nullptr;
    state->headBytes = 0;
}

void SdlClose(AudioDevice& device) {
    SdlState* state = static_cast<SdlState*>(device.impl);
    if (!device.open || !state) return;
    // Waits for SDL's thread, which waits for nothing but our mutex.
    SDL_CloseAudioDevice(state->id);
    SdlReset(device);
    device.played = state->played;
    {
        std::lock_guard<std::mutex> guard(SdlLock());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    MemDelete(state);
    device.impl = nullptr;
    device.open = false;
}

}  // namespace

const AudioDeviceProcs kSdlAudioDeviceProcs = {SdlSupports,     SdlOpen,  SdlWrite, SdlUpdate,
                                               SdlPlayedFrames, SdlReset, SdlClose};

bool SdlAudioAvailable(const char** why) {
    std::lock_guard<std::mutex> guard(SdlLock());
    const bool available = ProbeLocked();
    if (why) *why = available ? "" : gWhy;
    return available;
}

}  // namespace vorla
