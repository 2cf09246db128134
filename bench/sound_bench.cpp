// Sound mixing and decoding speed.
//
// The mixer plays through a device that finishes every buffer as soon as it
// is asked, so each service mixes the whole ring: eight channels of mixed
// formats (uncompressed at every rate and width, ADPCM, envelopes) into
// 22050 Hz 16-bit stereo. Reported: output frames mixed per second of one
// core, and the real-time factor (seconds of audio mixed per second).
// ADPCM decoding is measured on its own, in frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "sound/decoder.h"
#include "sound/mixer.h"

using namespace vorla;

namespace {

struct InstantDevice {
    std::vector<AudioBuffer*> queued;
    uint64_t frames = 0;
    uint32_t frameBytes = 4;
};

InstantDevice& Of(const AudioDevice& d) {
    return *static_cast<InstantDevice*>(d.impl);
}

const AudioDeviceProcs kInstantProcs = {
    [](const AudioDevice&, const AudioFormat&) { return true; },
    [](AudioDevice& d, const AudioFormat& f) -> int32_t {
        Of(d).frameBytes = AudioFrameBytes(f);
        d.open = true;
        return 0;
    },
    [](AudioDevice& d, AudioBuffer& b) -> int32_t {
        b.queued = true;
        b.done = false;
        Of(d).queued.push_back(&b);
        Of(d).frames += b.bytes / Of(d).frameBytes;
        return 0;
    },
    [](AudioDevice& d) {
        std::vector<AudioBuffer*> done;
        done.swap(Of(d).queued);
        for (AudioBuffer* b : done) {
            b->queued = false;
            b->done = true;
            if (d.bufferDone) d.bufferDone(d.context, *b);
        }
    },
    [](const AudioDevice& d) { return Of(d).frames; },
    [](AudioDevice& d) {
        for (AudioBuffer* b : Of(d).queued) {
            b->queued = false;
            b->done = true;
        }
        Of(d).queued.clear();
    },
    [](AudioDevice& d) { d.open = false; },
};

struct BenchSound {
    std::vector<uint8_t> bytes;
    SoundDescriptor descriptor{};
};

// One second of noise in `format` (ADPCM: random codes, which any bytes are).
BenchSound MakeSound(uint8_t format, std::mt19937& rng) {
    BenchSound s;
    const uint32_t frames = SoundRateHz(format);
    const uint32_t bytes = SoundCompressionOf(format) == kSoundAdpcm
                               ? frames * (SoundStereo(format) ? 2 : 1) * 5 / 8 + 64
                               : frames * SoundFrameBytes(format);
    s.bytes.resize(bytes);
    for (uint8_t& b : s.bytes)
        b = static_cast<uint8_t>(rng());
    s.descriptor = {format, frames, s.bytes.data(), bytes, 0};
    return s;
}

constexpr uint8_t Fmt(uint32_t rate, bool wide, bool stereo, uint32_t compression = 0) {
    return static_cast<uint8_t>(compression << 4 | rate << 2 | (wide ? 2 : 0) | (stereo ? 1 : 0));
}

void BM_MixEightChannels(benchmark::State& state) {
    std::mt19937 rng(5);
    std::vector<BenchSound> sounds;
    for (uint8_t format :
         {Fmt(3, true, true), Fmt(2, true, false), Fmt(1, false, false), Fmt(0, false, true),
          Fmt(2, false, false, kSoundAdpcm), Fmt(3, false, true, kSoundAdpcm), Fmt(2, true, true),
          Fmt(1, true, true, kSoundRawLittle)})
        sounds.push_back(MakeSound(format, rng));
    Clock clock = VirtualClock(0);
    InstantDevice device;
    {
        SoundMixer mixer(kInstantProcs, clock, &device);
        for (size_t i = 0; i < sounds.size(); i++) {
            SoundChannel* c = NewSoundChannel();
            c->descriptor = &sounds[i].descriptor;
            c->loops = 65535;
            if (i >= 6) {  // two with a moving envelope
                c->envelope.count = 3;
                c->envelope.points[0] = {0, 0, 32768};
                c->envelope.points[1] = {441000, 32768, 0};
                c->envelope.points[2] = {882000, 0, 32768};
            }
            StartChannel(mixer, *c);
            ReleaseChannel(*c);
        }
        for (int i = 0; i < 40; i++)  // the ring grows to its full size
            ServiceMixer(mixer);
        const uint64_t start = device.frames;
        for (auto _ : state)
            ServiceMixer(mixer);
        const double frames = static_cast<double>(device.frames - start);
        state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        state.counters["realtime"] =
            benchmark::Counter(frames / 22050.0, benchmark::Counter::kIsRate);
        state.counters["ring"] = mixer.bufferCount;
    }
}
BENCHMARK(BM_MixEightChannels);

void BM_AdpcmDecode(benchmark::State& state) {
    std::mt19937 rng(9);
    const bool stereo = state.range(0) != 0;
    BenchSound s = MakeSound(Fmt(3, false, stereo, kSoundAdpcm), rng);
    s.bytes[0] = static_cast<uint8_t>((s.bytes[0] & 0x3F) | 2 << 6);  // 4-bit codes
    SoundDecoder* decoder = CreateSoundDecoder(s.descriptor);
    std::vector<uint8_t> out(1024 * 4);
    uint64_t frames = 0;
    for (auto _ : state) {
        StartDecoder(*decoder, s.descriptor, true);
        for (uint32_t done = 0; done < s.descriptor.sampleCount; done += 1024) {
            Decode(*decoder, out.data(), 1024);
            frames += 1024;
        }
        benchmark::DoNotOptimize(out.data());
    }
    DestroySoundDecoder(decoder);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmDecode)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
