// MP3 stream decoding speed through the sound decoder: output sample frames
// per second (items) and the real-time factor, for ten-second tones made by
// lame at build time.
//   decode  the whole sound in buffers of 1024 frames, as a mix takes it;
//   stream  a movie of one stream block per frame at 12 frames a second,
//           played by the feeder into the mixer's buffer size (the feeder's
//           tag reading and each block's decoder start included);
//   skip    the whole sound skipped right after the start: the input stands on
//           a frame header, so frames are hopped by their headers;
//   skip_after_latency
//           the same after a start that dropped the head's latency by
//           decoding: the decoder has then taken a whole input chunk, which
//           ends inside a frame, and the skip decodes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/movie_writer.h"
#include "authoring/sounds.h"
#include "core/movie.h"
#include "core/tag_codes.h"
#include "player/host_api.h"
#include "player/player.h"
#include "sound/decoder.h"
#include "sound/mixer.h"
#include "sound/stream.h"

using namespace vorla;

namespace {

constexpr uint32_t kPiece = 1024;

const Mp3File* Load(benchmark::State& state, const char* name) {
    static Mp3File files[2];
    static bool loaded[2];
    const int i = std::string(name).find("44100") != std::string::npos ? 0 : 1;
    if (!loaded[i]) {
        SoundResult<Mp3File> r = ReadMp3File(std::string(VORLA_BENCH_MP3_DIR) + "/" + name);
        if (!r) {
            state.SkipWithError(r.error.c_str());
            return nullptr;
        }
        files[i] = *r;
        loaded[i] = true;
    }
    return &files[i];
}

SoundDescriptor Describe(const Mp3File& mp3) {
    SoundDescriptor s{};
    s.format = mp3.Format();
    s.sampleCount = mp3.TotalSamples();
    s.data = mp3.bytes.data();
    s.length = static_cast<uint32_t>(mp3.bytes.size());
    return s;
}

void Report(benchmark::State& state, uint64_t frames, uint32_t rate) {
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, const char* name) {
    const Mp3File* mp3 = Load(state, name);
    if (!mp3) return;
    const SoundDescriptor sound = Describe(*mp3);
    SoundDecoder* d = CreateSoundDecoder(sound);
    std::vector<uint8_t> out(kPiece * 4);
    uint64_t frames = 0;
    for (auto _ : state) {
        StartDecoder(*d, sound, true);
        for (uint32_t at = 0; at < sound.sampleCount; at += kPiece)
            vorla::Decode(*d, out.data(), kPiece);
        frames += sound.sampleCount;
        benchmark::DoNotOptimize(out.data());
    }
    DestroySoundDecoder(d);
    Report(state, frames, mp3->rateHz);
}

void Skip(benchmark::State& state, const char* name, bool afterLatency) {
    const Mp3File* mp3 = Load(state, name);
    if (!mp3) return;
    SoundDescriptor sound = Describe(*mp3);
    if (afterLatency) sound.discard = mp3->Latency();
    SoundDecoder* d = CreateSoundDecoder(sound);
    uint64_t frames = 0;
    for (auto _ : state) {
        StartDecoder(*d, sound, true);
        vorla::Decode(*d, nullptr, sound.sampleCount);
        frames += sound.sampleCount;
    }
    DestroySoundDecoder(d);
    Report(state, frames, mp3->rateHz);
}

void Stream(benchmark::State& state, const char* name) {
    const Mp3File* mp3 = Load(state, name);
    if (!mp3) return;
    const EncodedStream stream = Mp3Stream(*mp3, FrameRate(12));
    MovieWriter w;
    AddStreamHead(w.tags, stream);
    for (size_t k = 0; k < stream.blocks.size(); k++) {
        AddStreamBlock(w.tags, stream, k);
        w.ShowFrame();
    }
    const std::vector<uint8_t> file = w.Finish();
    Clock clock = VirtualClock();
    Player player(PlatformServices{&clock, &kNullAudioDeviceProcs});
    HostAppendData(player, file.data(), file.size());
    uint32_t firstBlock = 0;
    {
        TagReader r;
        TagReaderInit(r, player.reader.data, player.firstTagOffset);
        while (ReadTagHeader(r, player.available) >= 0 && r.tagCode != TagStreamBlock)
            r.pos = r.tagEnd;
        firstBlock = r.tagStart;
    }
    const uint32_t channels = mp3->stereo ? 2 : 1;
    const uint32_t perBuffer = kMixerSpan >> SoundRateShift(mp3->Format());
    std::vector<uint8_t> out(size_t{perBuffer} * 2 * channels);
    uint64_t frames = 0;
    for (auto _ : state) {
        SoundChannel* c = NewSoundChannel();
        c->descriptor = &player.streamDescriptor;
        c->streamOwner = &player;
        c->streamPull = FeedStream;
        c->decoder = CreateSoundDecoder(player.streamDescriptor);
        player.streamFeederPos = firstBlock;
        player.streamFrame = -1;
        player.streamFinished = false;
        player.streamRestart = true;
        while (!player.streamFinished) {
            FillStreamBuffer(*c, out.data(), perBuffer, 0);
            frames += perBuffer;
        }
        ReleaseChannel(*c);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, frames, mp3->rateHz);
}

}  // namespace

BENCHMARK_CAPTURE(Decode, stereo_44100, "tone_44100_stereo_10s.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, mono_22050, "tone_22050_mono_10s.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stream, stereo_44100, "tone_44100_stereo_10s.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stream, mono_22050, "tone_22050_mono_10s.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Skip, stereo_44100, "tone_44100_stereo_10s.mp3", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Skip, mono_22050, "tone_22050_mono_10s.mp3", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Skip, after_latency_stereo_44100, "tone_44100_stereo_10s.mp3", true)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
