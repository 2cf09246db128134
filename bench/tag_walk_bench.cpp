// Tag stream throughput: walking tag headers over a large movie, and loading
// that movie in 1024-byte blocks (copy plus the loaded-frames scan).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "authoring/movie_writer.h"
#include "core/movie.h"
#include "core/tag_codes.h"
#include "core/tag_reader.h"

using namespace vorla;

namespace {

// About 32 MiB with a frame every 20 tags: mostly short tags as in real
// movies with long ones mixed in, or short tags only (the most headers per
// byte, the walk's worst case).
std::vector<uint8_t> MakeMovie(bool shortOnly) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> shortLen(0, 62), longLen(63, 4000), pick(0, 9);
    MovieWriter w;
    TagStream& t = w.tags;
    size_t total = 0;
    for (int i = 0; total < (32u << 20); i++) {
        if (i % 20 == 19) {
            t.ShowFrame();
            continue;
        }
        bool isShort = shortOnly || pick(rng) < 8;
        size_t len = static_cast<size_t>(isShort ? shortLen(rng) : longLen(rng));
        t.AddTag(TagPlace2, std::vector<uint8_t>(len, 0x33));
        total += len + 2;
    }
    return w.Finish();
}

const std::vector<uint8_t>& LargeMovie(bool shortOnly) {
    static const std::vector<uint8_t> mixed = MakeMovie(false);
    static const std::vector<uint8_t> shortTags = MakeMovie(true);
    return shortOnly ? shortTags : mixed;
}

void BM_ReadTagHeaderWalk(benchmark::State& state) {
    const std::vector<uint8_t>& file = LargeMovie(state.range(0) != 0);
    Movie movie;
    AppendData(movie, file.data(), static_cast<uint32_t>(file.size()));
    uint64_t tags = 0;
    for (auto _ : state) {
        TagReader r;
        TagReaderInit(r, movie.buffer, movie.firstTagOffset);
        while (ReadTagHeader(r, movie.available) >= 0) {
            tags++;
            r.pos = r.tagEnd;
        }
        benchmark::DoNotOptimize(r.pos);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["tags"] = static_cast<double>(tags / state.iterations());
}
BENCHMARK(BM_ReadTagHeaderWalk)
    ->ArgName("shortTagsOnly")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_AppendData1024(benchmark::State& state) {
    const std::vector<uint8_t>& file = LargeMovie(state.range(0) != 0);
    const uint32_t size = static_cast<uint32_t>(file.size());
    for (auto _ : state) {
        Movie movie;
        for (uint32_t at = 0; at < size; at += 1024)
            AppendData(movie, file.data() + at, size - at < 1024 ? size - at : 1024);
        benchmark::DoNotOptimize(movie.lastLoadedFrame);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_AppendData1024)
    ->ArgName("shortTagsOnly")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
