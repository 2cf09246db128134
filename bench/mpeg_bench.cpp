// MP3 decoding speed through the feed interface the sound decoder uses:
// output sample frames per second (items), and the real-time factor (seconds
// of sound decoded per second of work), for a 44.1 kHz stereo and a 22.05
// kHz mono tone made by lame at build time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mpeg_audio.h"

using namespace vorla;

namespace {

std::vector<uint8_t> Load(const char* name) {
    std::ifstream in(std::string(VORLA_BENCH_MP3_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Decodes the whole file; the output bytes.
uint64_t DecodeAll(MpegAudio* mpeg, const std::vector<uint8_t>& file) {
    static uint8_t out[8192];
    uint64_t bytes = 0;
    size_t at = 0;
    for (;;) {
        uint32_t written = 0;
        const uint32_t status = MpegDecode(mpeg, out, sizeof out, &written);
        bytes += written;
        if (status == kMpegOk) continue;
        if (status != kMpegNeedData && status != kMpegSearchingSync) return bytes;
        if (at == file.size()) {
            MpegEndOfInput(mpeg);
            continue;
        }
        const uint32_t space = MpegInputSpace(mpeg);
        const size_t left = file.size() - at;
        at += MpegFeed(mpeg, file.data() + at, static_cast<uint32_t>(space < left ? space : left));
    }
}

void DecodeMp3(benchmark::State& state, const char* name, uint32_t rate, uint32_t channels) {
    const std::vector<uint8_t> file = Load(name);
    if (file.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    uint32_t status = 0;
    MpegAudio* mpeg = MpegOpen(0, 0, 0, 1, &status);
    if (!mpeg) {
        state.SkipWithError("no MPEG decoder");
        return;
    }
    uint64_t frames = 0;
    for (auto _ : state) {
        MpegReset(mpeg);
        frames += DecodeAll(mpeg, file) / (2 * channels);
    }
    MpegClose(mpeg);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(DecodeMp3, stereo_44100, "tone_44100_stereo_10s.mp3", 44100, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeMp3, mono_22050, "tone_22050_mono_10s.mp3", 22050, 1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
