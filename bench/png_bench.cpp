// PNG encoding of the demo's frames with a few filter and zlib choices, to
// pick what vxm render writes with: time per frame, and the bytes per frame
// as a counter. The frames are the demo played on the headless host, each
// kept as rendered.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "player/host_api.h"
#include "player/redraw.h"
#include "tools/headless_host.h"
#include "tools/png_writer.h"

using namespace vorla;

namespace {

// Plays the demo once into pixel copies shared by the benchmarks here, then times encoding or row
// conversion over them, one frame per iteration, wrapping at the end. An empty set means the demo
// could not be prepared, so users test for that before indexing.
struct Frames {
    std::vector<FrameBuffer> buffers;
    std::vector<std::vector<uint8_t>> bits;
};

// Built on the first call, which callers make before their timed loop. The lambda returns early
// with no frames if the header or the frame buffer fails.
const Frames& DemoFrames() {
    static const Frames frames = [] {
        Frames f;
        std::ifstream in(VORLA_DEMO_MOVIE, std::ios::binary);
        std::vector<uint8_t> movie((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        tools::HeadlessHost host;
        Player& player = host.player();
        host.LoadLevelZero(movie);
        HostSetWindowSize(player, 550, 400);
        if (!player.headerParsed || !HostEnsureFrameBuffer(player, kFormatArgb32)) return f;
        for (uint32_t i = 0; i < player.frameCount; i++) {
            // Frame 0 is rendered as loaded, so n frames take n - 1 periods.
            if (i > 0) host.RunFramePeriod();
            HostRender(player);
            const FrameBuffer& fb = *HostFrameBuffer(player);
            // Copied because the next render reuses the host's buffer. With 2200 bytes per row and
            // 400 rows, a copy takes 880,000 bytes.
            f.bits.emplace_back(fb.bits, fb.bits + static_cast<size_t>(fb.stride) * fb.height);
            f.buffers.push_back(fb);
        }
        HostReleaseFrameBuffer(player);
        // The saved headers still point into the released buffer, so each is aimed at its own
        // copy. Moving a Frames keeps these pointers valid; copying one would leave them on the
        // original's pixels.
        for (size_t i = 0; i < f.buffers.size(); i++) {
            f.buffers[i].bits = f.bits[i].data();
            f.buffers[i].colorTable = nullptr;
            f.buffers[i].notOwned = true;
        }
        return f;
    }();
    return frames;
}

void Encode(benchmark::State& state, tools::PngOptions options) {
    const Frames& frames = DemoFrames();
    if (frames.buffers.empty()) {
        state.SkipWithError("the demo movie did not load");
        return;
    }
    std::vector<uint8_t> png;
    size_t bytes = 0, encoded = 0, i = 0;
    for (auto _ : state) {
        const std::string error = tools::EncodePng(frames.buffers[i], options, png);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        bytes += png.size();
        encoded++;
        i = (i + 1) % frames.buffers.size();
    }
    // A mean over encodings, not distinct frames: 100 iterations over 40 frames count the first 20
    // three times and the rest twice.
    state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(encoded);
}

void BM_PngChosen(benchmark::State& state) {
    Encode(state, tools::kFramePngOptions);
}
BENCHMARK(BM_PngChosen)->Unit(benchmark::kMillisecond);

// Filters (libpng's heuristic over all five, then each alone) at level 1,
// and levels and strategies for the Up filter.
void BM_PngFilter(benchmark::State& state) {
    // Parallel to names: the first argument indexes both, so their order must match.
    static const int filters[] = {PNG_ALL_FILTERS, PNG_FILTER_NONE, PNG_FILTER_SUB,
                                  PNG_FILTER_UP,   PNG_FILTER_AVG,  PNG_FILTER_PAETH};
    static const char* names[] = {"heuristic", "none", "sub", "up", "average", "paeth"};
    const int64_t i = state.range(0);
    state.SetLabel(names[i]);
    Encode(state, {filters[i], static_cast<int>(state.range(1)), Z_DEFAULT_STRATEGY});
}
// Six runs at level 1, plus the heuristic again at level 6.
BENCHMARK(BM_PngFilter)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1}})
    ->Args({0, 6})
    ->Unit(benchmark::kMillisecond);

void BM_PngUpLevel(benchmark::State& state) {
    const int strategy = static_cast<int>(state.range(1));
    state.SetLabel(strategy == Z_RLE ? "rle" : strategy == Z_FILTERED ? "filtered" : "default");
    // The level is the first argument here, but the second in BM_PngFilter.
    Encode(state, {PNG_FILTER_UP, static_cast<int>(state.range(0)), strategy});
}
BENCHMARK(BM_PngUpLevel)
    ->ArgsProduct({{1, 3, 6}, {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE}})
    ->Unit(benchmark::kMillisecond);

// The conversion to RGB rows alone, which every encoding includes.
void BM_RgbRows(benchmark::State& state) {
    const Frames& frames = DemoFrames();
    if (frames.buffers.empty()) {
        state.SkipWithError("the demo movie did not load");
        return;
    }
    // One row at three bytes per pixel, 1650 for a width of 550, reused for all rows; frame 0 can
    // set the size because the frames share one width.
    std::vector<uint8_t> rgb(static_cast<size_t>(frames.buffers[0].width) * 3);
    size_t i = 0;
    for (auto _ : state) {
        const FrameBuffer& fb = frames.buffers[i];
        for (int32_t y = 0; y < fb.height; y++)
            FrameRowRgb(fb, y, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
        i = (i + 1) % frames.buffers.size();
    }
}
BENCHMARK(BM_RgbRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
