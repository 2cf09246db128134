// The sound mixer.
//
// Every playing sound is a channel in a list kept in start order. An output
// buffer covers `span` (2048) units of 44.1 kHz time; mixing one fills a
// scratch buffer per channel with span >> shift frames at the channel's own
// rate (decoded, looped, or fetched by the stream feeder), converts it in
// place to the output format by halving or doubling the rate, changing the
// sample width and the channel count, shapes it with the channel's volume
// envelope and sums all scratch buffers with saturation into the output
// buffer. At most eight channels get a scratch buffer; later ones advance
// unheard.
//
// The output buffers form a ring that the device plays in the order they
// were written. Opening the device writes the whole ring, the first few
// buffers silent so that the device has a cushion before the first mix.
// The service runs every half buffer: it lets the device report what it
// finished (the completion callback credits streaming channels with the
// frames of that buffer) and rewrites every finished buffer with a new mix.
// A service that finds nearly the whole ring drained grows the ring by one
// buffer; after more than a ring's worth of silent mixes the device closes.
#include "sound/mixer.h"

#include <cstring>

#include "platform/memory.h"
#include "sound/decoder.h"
#include "sound/stream.h"

namespace vorla {

namespace {

constexpr uint32_t kScratchBytes = kMixerSpan * 4;
constexpr uint32_t kFirstOpenSilentBuffers = 4;
constexpr uint32_t kReopenSilentBuffers = 2;
constexpr int32_t kLargestPosition = 0x7FFFFFFF;

using Lock = std::lock_guard<std::recursive_mutex>;

inline int32_t Load16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, int32_t v) {
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
}
inline int32_t Clamp16(int32_t v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}
inline int32_t Clamp8(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

inline uint8_t SilenceByte(uint8_t format) {
    return Sound16Bit(format) ? 0 : 128;
}

// Frame positions from 44 kHz units, kept within the channel's int range.
inline int32_t FramesFromUnits(uint32_t units, uint32_t shift) {
    const uint32_t frames = units >> shift;
    return frames > static_cast<uint32_t>(kLargestPosition) ? kLargestPosition
                                                            : static_cast<int32_t>(frames);
}

// ---- Format conversion -----------------------------------------------------

// Average of two samples of one channel: integer division for 16-bit,
// a shift for 8-bit.
inline void AverageFrame(uint8_t* out, const uint8_t* a, const uint8_t* b, bool stereo, bool wide) {
    const uint32_t samples = stereo ? 2 : 1;
    for (uint32_t c = 0; c < samples; c++) {
        if (wide) {
            Store16(out + 2 * c, (Load16(a + 2 * c) + Load16(b + 2 * c)) / 2);
        } else {
            out[c] = static_cast<uint8_t>((a[c] + b[c]) >> 1);
        }
    }
}

uint32_t HalveRate(uint8_t* s, uint32_t frames, bool stereo, bool wide) {
    const uint32_t fb = (wide ? 2u : 1u) * (stereo ? 2u : 1u);
    const uint32_t out = (frames + 1) / 2;
    for (uint32_t j = 0; j < out; j++) {
        const uint8_t* a = s + 2 * j * fb;
        if (stereo) {
            // The odd last frame has no partner and stands for itself.
            const uint8_t* b = 2 * j + 1 < frames ? a + fb : a;
            uint8_t mixed[4];
            AverageFrame(mixed, a, b, true, wide);
            std::memcpy(s + j * fb, mixed, fb);
        } else {
            std::memmove(s + j * fb, a, fb);
        }
    }
    return out;
}

// Backwards, so that the buffer can hold the result in place: frame k
// becomes the pair (average of frames k-1 and k, frame k), frame -1 being
// `previous`.
uint32_t DoubleRate(uint8_t* s, uint32_t frames, bool stereo, bool wide, const uint8_t* previous) {
    const uint32_t fb = (wide ? 2u : 1u) * (stereo ? 2u : 1u);
    for (uint32_t k = frames; k-- > 0;) {
        uint8_t current[4], before[4], between[4];
        std::memcpy(current, s + k * fb, fb);
        if (k > 0)
            std::memcpy(before, s + (k - 1) * fb, fb);
        else
            std::memcpy(before, previous ? previous : current, fb);
        AverageFrame(between, before, current, stereo, wide);
        std::memcpy(s + 2 * k * fb, between, fb);
        std::memcpy(s + (2 * k + 1) * fb, current, fb);
    }
    return frames * 2;
}

void WidenSamples(uint8_t* s, uint32_t samples) {
    for (uint32_t i = samples; i-- > 0;)
        Store16(s + 2 * i, (s[i] - 128) * 256);
}

void NarrowSamples(uint8_t* s, uint32_t samples) {
    for (uint32_t i = 0; i < samples; i++)
        s[i] = static_cast<uint8_t>((Load16(s + 2 * i) >> 8) - 128);
}

void MonoToStereo(uint8_t* s, uint32_t frames, bool wide) {
    const uint32_t b = wide ? 2 : 1;
    for (uint32_t k = frames; k-- > 0;) {
        uint8_t sample[2];
        std::memcpy(sample, s + k * b, b);
        std::memcpy(s + 2 * k * b, sample, b);
        std::memcpy(s + (2 * k + 1) * b, sample, b);
    }
}

void StereoToMono(uint8_t* s, uint32_t frames, bool wide) {
    for (uint32_t k = 0; k < frames; k++) {
        if (wide)
            Store16(s + 2 * k, (Load16(s + 4 * k) + Load16(s + 4 * k + 2)) / 2);
        else
            s[k] = static_cast<uint8_t>((s[2 * k] + s[2 * k + 1]) >> 1);
    }
}

// ---- Envelopes -------------------------------------------------------------

// Multiplies `frames` frames by levels in 15-bit fixed point that move by
// their slopes each frame.
void ScaleFrames(uint8_t* s, uint32_t frames, int64_t left, int64_t leftSlope, int64_t right,
                 int64_t rightSlope, bool stereo, bool wide) {
    constexpr int64_t kUnity = int64_t{32768} << 15;
    const uint32_t fb = (wide ? 2u : 1u) * (stereo ? 2u : 1u);
    if (leftSlope == 0 && rightSlope == 0) {
        if (left == kUnity && right == kUnity) return;
        if (left == 0 && right == 0) {
            std::memset(s, wide ? 0 : 128, size_t{frames} * fb);
            return;
        }
    }
    const uint32_t channels = stereo ? 2 : 1;
    for (uint32_t f = 0; f < frames; f++) {
        for (uint32_t c = 0; c < channels; c++) {
            const int64_t level = c == 0 ? left : right;
            const int32_t gain = level <= 0 ? 0 : static_cast<int32_t>(level >> 15);
            if (wide) {
                uint8_t* p = s + 2 * c;
                Store16(p, Clamp16(static_cast<int32_t>(int64_t{Load16(p)} * gain / 32768)));
            } else {
                uint8_t* p = s + c;
                *p = static_cast<uint8_t>(
                    Clamp8(static_cast<int32_t>(int64_t{*p - 128} * gain / 32768) + 128));
            }
        }
        left += leftSlope;
        right += rightSlope;
        s += fb;
    }
}

}  // namespace

uint32_t ConvertSamples(uint8_t* samples, uint32_t frames, uint8_t from, uint8_t to,
                        const uint8_t* previous) {
    from &= 0x0F;
    to &= 0x0F;
    if (from == to || frames == 0) return frames;
    const bool stereo = SoundStereo(from);
    bool wide = Sound16Bit(from);
    uint32_t rate = SoundRateCode(from);
    const uint32_t outRate = SoundRateCode(to);
    for (; rate > outRate; rate--)
        frames = HalveRate(samples, frames, stereo, wide);
    for (; rate < outRate; rate++)
        frames = DoubleRate(samples, frames, stereo, wide, previous);
    const uint32_t channels = stereo ? 2 : 1;
    if (!wide && Sound16Bit(to)) {
        WidenSamples(samples, frames * channels);
        wide = true;
    } else if (wide && !Sound16Bit(to)) {
        NarrowSamples(samples, frames * channels);
        wide = false;
    }
    if (!stereo && SoundStereo(to))
        MonoToStereo(samples, frames, wide);
    else if (stereo && !SoundStereo(to))
        StereoToMono(samples, frames, wide);
    return frames;
}

void ApplyEnvelope(const SoundEnvelope& envelope, uint8_t* samples, uint32_t units,
                   uint32_t position, uint8_t format) {
    const uint32_t count =
        envelope.count < kMaxEnvelopePoints ? envelope.count : kMaxEnvelopePoints;
    if (count == 0) return;
    const SoundEnvelopePoint* points = envelope.points;
    const uint32_t shift = SoundRateShift(format);
    const bool stereo = SoundStereo(format);
    const bool wide = Sound16Bit(format);
    const uint32_t fb = SoundFrameBytes(format);
    uint32_t frames = units >> shift;
    uint32_t p = position;
    while (frames > 0) {
        // The segment p lies in: between points i-1 and i, or before the
        // first, or after the last.
        uint32_t i = 0;
        while (i < count && points[i].position <= p)
            i++;
        int64_t left, right, leftSlope = 0, rightSlope = 0;
        uint32_t segment;
        if (i == count) {
            left = int64_t{points[count - 1].leftLevel} << 15;
            right = int64_t{points[count - 1].rightLevel} << 15;
            segment = frames;
        } else if (i == 0) {
            left = int64_t{points[0].leftLevel} << 15;
            right = int64_t{points[0].rightLevel} << 15;
            segment = (points[0].position - p) >> shift;
        } else {
            const SoundEnvelopePoint& a = points[i - 1];
            const SoundEnvelopePoint& b = points[i];
            const uint32_t length = (b.position - a.position) >> shift;
            if (length == 0) {
                // Shorter than a frame: the later level holds at once.
                p = b.position;
                continue;
            }
            leftSlope = (int64_t{b.leftLevel} - a.leftLevel) * 32768 / length;
            rightSlope = (int64_t{b.rightLevel} - a.rightLevel) * 32768 / length;
            const int64_t into = (p - a.position) >> shift;
            left = (int64_t{a.leftLevel} << 15) + into * leftSlope;
            right = (int64_t{a.rightLevel} << 15) + into * rightSlope;
            segment = (b.position - p) >> shift;
        }
        if (segment == 0) {
            p = points[i].position;  // less than a frame before the next point
            continue;
        }
        if (!stereo) {
            left = (left + right) / 2;
            leftSlope = (leftSlope + rightSlope) / 2;
        }
        const uint32_t take = segment < frames ? segment : frames;
        ScaleFrames(samples, take, left, leftSlope, right, rightSlope, stereo, wide);
        samples += size_t{take} * fb;
        frames -= take;
        p += take << shift;
    }
}

void CombineBuffers(uint8_t* out, uint8_t* const* buffers, uint32_t count, uint32_t bytes,
                    bool sixteenBit) {
    if (count == 0) {
        std::memset(out, sixteenBit ? 0 : 128, bytes);
        return;
    }
    if (count == 1) {
        if (out != buffers[0]) std::memmove(out, buffers[0], bytes);
        return;
    }
    if (sixteenBit) {
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            int32_t sum = 0;
            for (uint32_t k = 0; k < count; k++)
                sum += Load16(buffers[k] + i);
            Store16(out + i, Clamp16(sum));
        }
    } else {
        const int32_t bias = 128 * static_cast<int32_t>(count - 1);
        for (uint32_t i = 0; i < bytes; i++) {
            int32_t sum = 0;
            for (uint32_t k = 0; k < count; k++)
                sum += buffers[k][i];
            out[i] = static_cast<uint8_t>(Clamp8(sum - bias));
        }
    }
}

// ---- Channels --------------------------------------------------------------

SoundChannel* NewSoundChannel() {
    return MemNew<SoundChannel>();
}

void RetainChannel(SoundChannel& channel) {
    channel.references.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseChannel(SoundChannel& channel) {
    if (channel.references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    DestroySoundDecoder(channel.decoder);
    channel.decoder = nullptr;
    MemDelete(&channel);
}

namespace {

// Unlinks the stopped channels and drops the list's reference to each.
void Purge(SoundMixer& mixer) {
    SoundChannel** link = &mixer.channels;
    while (*link) {
        SoundChannel* c = *link;
        if (!c->stopped) {
            link = &c->next;
            continue;
        }
        *link = c->next;
        c->next = nullptr;
        c->stopped = false;
        c->mixer = nullptr;
        ReleaseChannel(*c);
    }
}

bool AnyActive(const SoundMixer& mixer) {
    for (const SoundChannel* c = mixer.channels; c; c = c->next)
        if (!c->stopped) return true;
    return false;
}

// ---- Mixing ----------------------------------------------------------------

const SoundEnvelope& StreamFadeIn() {
    static const SoundEnvelope fade = [] {
        SoundEnvelope e;
        e.count = 2;
        e.points[0] = {0, 0, 0};
        e.points[1] = {kMixerSpan < 11025 ? kMixerSpan : 11025, 32768, 32768};
        return e;
    }();
    return fade;
}

// Loop restarts of one channel within one buffer that seek by decoding
// again from the sound's start (MPEG audio): a loop of a few frames from a
// late in point would otherwise cost more than real time. Past it the rest
// of the buffer is silent and the loops go on in the next one; no loop of a
// real sound is that short.
constexpr uint32_t kSeekingRestartsPerBuffer = 8;

// An event channel's n frames: decoded up to its end, started again from
// the in point while loops remain, silence after the last.
void FillEventChannel(SoundChannel& c, uint8_t* scratch, uint32_t n, uint8_t format) {
    const uint32_t fb = SoundFrameBytes(format);
    const uint32_t shift = SoundRateShift(c.descriptor->format);
    uint32_t seekingRestarts = 0;
    while (n > 0) {
        const int64_t left = int64_t{c.end} - c.position;
        if (left <= 0) {
            if (c.loops > 1 && !c.haveLoopStart && seekingRestarts == kSeekingRestartsPerBuffer) {
                if (scratch) std::memset(scratch, SilenceByte(format), size_t{n} * fb);
                break;
            }
            if (!c.haveLoopStart) seekingRestarts++;
            if (--c.loops <= 0) {
                if (scratch) std::memset(scratch, SilenceByte(format), size_t{n} * fb);
                c.stopped = true;
                break;
            }
            c.position = FramesFromUnits(c.inPoint, shift);
            if (c.haveLoopStart) {
                *c.decoder = c.loopStart;
            } else {
                StartDecoder(*c.decoder, *c.descriptor, true);
                if (c.position > 0) Decode(*c.decoder, nullptr, static_cast<uint32_t>(c.position));
            }
            continue;
        }
        const uint32_t d = left < n ? static_cast<uint32_t>(left) : n;
        Decode(*c.decoder, scratch, d);
        if (scratch) scratch += size_t{d} * fb;
        c.position += static_cast<int32_t>(d);
        n -= d;
    }
}

// Mixes the next span of every active channel into `out` (the buffer of
// ring slot `slot`).
void MixBuffer(SoundMixer& mixer, uint32_t slot, uint8_t* out) {
    uint8_t* used[kMixerScratchSlots];
    uint32_t k = 0;
    bool idle = true;
    for (SoundChannel* c = mixer.channels; c; c = c->next) {
        if (c->stopped) continue;
        idle = false;
        uint8_t* scratch = nullptr;
        if (k < kMixerScratchSlots) {
            if (!mixer.scratch[k])
                mixer.scratch[k] = static_cast<uint8_t*>(MemAlloc(kScratchBytes));
            if (mixer.scratch[k]) {
                scratch = mixer.scratch[k];
                used[k++] = scratch;
            }
        }
        const uint8_t format = DecodedFormat(c->descriptor->format);
        const uint32_t fb = SoundFrameBytes(format);
        const uint32_t n = mixer.span >> SoundRateShift(format);
        if (c->streamPull) {
            FillStreamBuffer(*c, scratch, n, slot);
            if (c->fadeIn) {
                c->fadeIn = false;
                if (scratch) ApplyEnvelope(StreamFadeIn(), scratch, mixer.span, 0, format);
            }
        } else {
            FillEventChannel(*c, scratch, n, format);
        }
        if (scratch) {
            uint8_t last[4];
            std::memcpy(last, scratch + size_t{n - 1} * fb, fb);
            if (!c->havePrevious) {
                std::memcpy(c->previousFrame, scratch, fb);
                c->havePrevious = true;
            }
            ConvertSamples(scratch, n, format, mixer.outputFormat, c->previousFrame);
            std::memcpy(c->previousFrame, last, fb);
        }
        if (c->envelope.count > 0) {
            if (scratch)
                ApplyEnvelope(c->envelope, scratch, mixer.span, c->envelopePosition,
                              mixer.outputFormat);
            c->envelopePosition += mixer.span;
        }
    }
    mixer.idleCount = idle ? mixer.idleCount + 1 : 0;
    CombineBuffers(out, used, k, mixer.bufferBytes, Sound16Bit(mixer.outputFormat));
}

// ---- The device --------------------------------------------------------------

void BufferDone(void* context, AudioBuffer& buffer) {
    SoundMixer& mixer = *static_cast<SoundMixer*>(context);
    const uint32_t slot = buffer.slot;
    if (slot >= kMixerMaxBuffers) return;
    for (SoundChannel* c = mixer.channels; c; c = c->next) {
        c->samplesPlayed.fetch_add(c->slotSamples[slot], std::memory_order_relaxed);
        c->slotSamples[slot] = 0;
        c->lastFinishedMs.store(buffer.doneMs, std::memory_order_relaxed);
    }
}

void ServiceProc(void* context) {
    ServiceMixer(*static_cast<SoundMixer*>(context));
}

bool AllocateSlot(SoundMixer& mixer, uint32_t i) {
    AudioBuffer& b = mixer.buffers[i];
    if (!b.data) b.data = static_cast<uint8_t*>(MemAlloc(mixer.bufferBytes));
    b.bytes = mixer.bufferBytes;
    b.slot = i;
    return b.data != nullptr;
}

void FreeBuffers(SoundMixer& mixer) {
    for (uint32_t i = 0; i < kMixerMaxBuffers; i++) {
        MemFree(mixer.buffers[i].data);
        mixer.buffers[i].data = nullptr;
        mixer.prepared[i] = false;
    }
    mixer.allocatedFrames = 0;
}

// Fills slot i with silence or a mix and queues it on the device.
void WriteBuffer(SoundMixer& mixer, uint32_t i, bool silent) {
    AudioBuffer& b = mixer.buffers[i];
    if (!b.data) return;
    mixer.prepared[i] = false;
    if (silent)
        std::memset(b.data, SilenceByte(mixer.outputFormat), mixer.bufferBytes);
    else
        MixBuffer(mixer, i, b.data);
    b.bytes = mixer.bufferBytes;
    b.slot = i;
    b.done = false;
    if (mixer.device.procs->write(mixer.device, b) == 0) mixer.prepared[i] = true;
}

// The output format lowered to what the device plays.
uint8_t LowerOutputFormat(const SoundMixer& mixer) {
    const AudioDevice& device = mixer.device;
    auto lacks = [&](uint32_t rate, uint8_t channels) {
        return !device.procs->supports(device, AudioFormat{rate, channels, 16});
    };
    uint32_t rate = SoundRateCode(mixer.outputFormat);
    uint8_t low = mixer.outputFormat & 3;
    if (lacks(44100, 1) && rate > 2) rate = 2;
    if (lacks(22050, 1) && rate > 1) rate = 1;
    if (lacks(22050, 2)) low &= ~1u;
    if (lacks(22050, 1)) low &= ~2u;
    return static_cast<uint8_t>(low | rate << 2);
}

void OpenDevice(SoundMixer& mixer) {
    if (mixer.open) return;
    mixer.outputFormat = LowerOutputFormat(mixer);
    const uint8_t f = mixer.outputFormat;
    const AudioFormat format{SoundRateHz(f), static_cast<uint8_t>(SoundStereo(f) ? 2 : 1),
                             static_cast<uint8_t>(Sound16Bit(f) ? 16 : 8)};
    if (mixer.device.procs->open(mixer.device, format) < 0) return;
    mixer.open = true;
    mixer.idleCount = 0;

    const uint32_t frames = mixer.span >> SoundRateShift(f);
    const uint32_t bytes = frames * SoundFrameBytes(f);
    if (frames != mixer.allocatedFrames || bytes != mixer.bufferBytes) FreeBuffers(mixer);
    mixer.framesPerBuffer = frames;
    mixer.bufferBytes = bytes;
    mixer.allocatedFrames = frames;
    // Slots an earlier open could not allocate are tried again.
    for (uint32_t i = 0; i < mixer.bufferCount; i++)
        AllocateSlot(mixer, i);
    for (uint32_t i = 0; i < kMixerMaxBuffers; i++) {
        mixer.buffers[i].bytes = bytes;
        mixer.buffers[i].slot = i;
        mixer.buffers[i].done = false;
        mixer.prepared[i] = false;
    }

    if (!mixer.buffers[0].data || !mixer.buffers[1].data) {
        mixer.device.procs->close(mixer.device);
        mixer.open = false;
        return;
    }
    const uint32_t silent = mixer.firstOpen ? kFirstOpenSilentBuffers : kReopenSilentBuffers;
    for (uint32_t i = 0; i < mixer.bufferCount; i++)
        WriteBuffer(mixer, i, i < silent);
    mixer.timer = StartServiceTimer(*mixer.clock, mixer.bufferMs / 2, ServiceProc, &mixer);
    if (!mixer.timer) {
        // Nothing would ever refill the ring: no sound would be heard and a
        // stream would never count a sample, holding its movie still. Fail
        // as an open without buffers does; nothing has been heard yet.
        mixer.device.procs->reset(mixer.device);
        for (uint32_t i = 0; i < kMixerMaxBuffers; i++)
            mixer.prepared[i] = false;
        mixer.device.procs->close(mixer.device);
        mixer.open = false;
        return;
    }
    mixer.firstOpen = false;
}

// Closes the device; with `onlyIdle` only while no channel plays and more
// than a ring of silence has been mixed (a channel may have started since
// the service decided). The buffers stay for the next open. The service
// timer stops outside the lock: its procedure may be the caller, and a call
// under way on its thread needs the lock to finish.
void CloseDevice(SoundMixer& mixer, bool onlyIdle) {
    ServiceTimer* timer = nullptr;
    {
        Lock lock(mixer.lock);
        if (!mixer.open) return;
        if (onlyIdle && (mixer.idleCount <= mixer.bufferCount || AnyActive(mixer))) return;
        timer = mixer.timer;
        mixer.timer = nullptr;
        mixer.device.procs->reset(mixer.device);
        for (uint32_t i = 0; i < kMixerMaxBuffers; i++)
            mixer.prepared[i] = false;
        mixer.device.procs->close(mixer.device);
        mixer.open = false;
    }
    if (timer) StopServiceTimer(timer);
}

}  // namespace

// ---- The mixer -----------------------------------------------------------------

SoundMixer::SoundMixer(const AudioDeviceProcs& procs, Clock& c, void* deviceContext)
    : device{&procs, &c}, clock(&c) {
    device.bufferDone = BufferDone;
    device.context = this;
    device.impl = deviceContext;
}

SoundMixer::~SoundMixer() {
    StopAll(*this);
    CloseDevice(*this, false);
    FreeBuffers(*this);
    for (uint8_t*& s : scratch) {
        MemFree(s);
        s = nullptr;
    }
}

void StartChannel(SoundMixer& mixer, SoundChannel& channel) {
    if (!channel.descriptor) return;
    Lock lock(mixer.lock);
    if (channel.mixer) return;  // already playing
    if (!channel.decoder) channel.decoder = CreateSoundDecoder(*channel.descriptor);
    if (!channel.decoder) return;
    if (channel.streamPull) {
        for (uint32_t& s : channel.slotSamples)
            s = 0;
        channel.lastFinishedMs.store(ClockNowMs(*mixer.clock), std::memory_order_relaxed);
    } else {
        const SoundDescriptor& sound = *channel.descriptor;
        if (channel.startFlags & kSoundStartStop) {
            StopSound(mixer, sound);
            return;
        }
        if ((channel.startFlags & kSoundStartNoMultiple) && IsPlaying(mixer, sound)) return;
        const uint32_t shift = SoundRateShift(sound.format);
        const int32_t out = FramesFromUnits(channel.outPoint, shift);
        const int32_t count = sound.sampleCount > static_cast<uint32_t>(kLargestPosition)
                                  ? kLargestPosition
                                  : static_cast<int32_t>(sound.sampleCount);
        channel.position = FramesFromUnits(channel.inPoint, shift);
        channel.end = out < count ? out : count;
        channel.envelopePosition = 0;
        if (channel.position >= channel.end) return;
        StartDecoder(*channel.decoder, sound, true);
        if (channel.position > 0)
            Decode(*channel.decoder, nullptr, static_cast<uint32_t>(channel.position));
        // A short loop far into a sound would otherwise decode its way to
        // the in point on every pass, thousands of times per buffer.
        const SoundDecoderProcs* procs = channel.decoder->procs;
        channel.haveLoopStart = procs == &kRawDecoderProcs || procs == &kAdpcmDecoderProcs;
        if (channel.haveLoopStart) channel.loopStart = *channel.decoder;
    }
    channel.havePrevious = false;

    Purge(mixer);
    channel.mixer = &mixer;
    channel.stopped = false;
    channel.next = nullptr;
    RetainChannel(channel);
    SoundChannel** link = &mixer.channels;
    while (*link)
        link = &(*link)->next;
    *link = &channel;
    if (!mixer.open) OpenDevice(mixer);
    if (!mixer.open) StopAll(mixer);
}

void StopChannel(SoundMixer& mixer, SoundChannel& channel) {
    Lock lock(mixer.lock);
    if (channel.mixer == &mixer) channel.stopped = true;
    Purge(mixer);
}

void StopSound(SoundMixer& mixer, const SoundDescriptor& descriptor) {
    Lock lock(mixer.lock);
    for (SoundChannel* c = mixer.channels; c; c = c->next)
        if (c->descriptor == &descriptor) c->stopped = true;
    Purge(mixer);
}

void StopTimeline(SoundMixer& mixer, const void* owner) {
    Lock lock(mixer.lock);
    for (SoundChannel* c = mixer.channels; c; c = c->next)
        if (c->owner == owner) c->stopped = true;
    Purge(mixer);
}

void StopAll(SoundMixer& mixer) {
    Lock lock(mixer.lock);
    for (SoundChannel* c = mixer.channels; c; c = c->next)
        c->stopped = true;
    Purge(mixer);
}

bool IsPlaying(SoundMixer& mixer, const SoundDescriptor& descriptor) {
    Lock lock(mixer.lock);
    for (const SoundChannel* c = mixer.channels; c; c = c->next)
        if (!c->stopped && c->descriptor == &descriptor) return true;
    return false;
}

namespace {

// Rewrites what the device finished and grows a drained ring; whether more
// than a ring of silence has been mixed.
bool Refill(SoundMixer& mixer) {
    Lock lock(mixer.lock);
    if (!mixer.open) return false;
    mixer.device.procs->update(mixer.device);
    uint32_t rewritten = 0;
    // A second pass catches buffers that finished during the first.
    for (int pass = 0; pass < 2; pass++) {
        for (uint32_t i = 0; i < mixer.bufferCount; i++) {
            const AudioBuffer& b = mixer.buffers[i];
            if (!b.data || !(b.done || !mixer.prepared[i])) continue;
            WriteBuffer(mixer, i, false);
            rewritten++;
        }
    }
    if (rewritten + 1 >= mixer.bufferCount && mixer.bufferCount < kMixerMaxBuffers) {
        // A slot whose memory cannot be had stays empty (the service and
        // the writes pass it by) until the next open tries again.
        const uint32_t slot = mixer.bufferCount++;
        AllocateSlot(mixer, slot);
        mixer.prepared[slot] = false;
        mixer.buffers[slot].done = false;
    }
    return mixer.idleCount > mixer.bufferCount;
}

}  // namespace

void ServiceMixer(SoundMixer& mixer) {
    if (Refill(mixer)) CloseDevice(mixer, true);
}

void RefillMixer(SoundMixer& mixer) {
    Refill(mixer);
}

}  // namespace vorla
