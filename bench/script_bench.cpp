// Number and text conversion of the action language: NumberToText (which
// allocates its result), FormatNumber (the same text into a buffer) and
// TextToNumber, each over a spread of integers, fractions, large and tiny
// values.
//
// The interpreter in actions per second: a loop that counts down a
// variable, joins texts and computes with numbers, storing each result in a
// variable; and the same kind of arithmetic on the stack alone. Each run
// executes one list of some thousand actions on a started player (below
// the halt limit of a run).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "authoring/actions.h"
#include "authoring/movie_writer.h"
#include "core/action_queue.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"
#include "script/values.h"

using namespace vorla;

namespace {

const std::vector<double>& Values() {
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(5);
        std::uniform_int_distribution<int> integer(-100000, 100000);
        std::uniform_real_distribution<double> unit(0, 1);
        std::uniform_int_distribution<int> exponent(-30, 30);
        std::vector<double> v;
        for (int i = 0; i < 4096; i++) {
            switch (i % 4) {
                case 0:
                    v.push_back(integer(rng));
                    break;
                case 1:
                    v.push_back(unit(rng) * 100);
                    break;
                case 2:
                    v.push_back(unit(rng) * 1e20);
                    break;
                default:
                    v.push_back((unit(rng) - 0.5) * PowerOfTen(exponent(rng)));
                    break;
            }
        }
        return v;
    }();
    return values;
}

const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (double x : Values()) {
            char buffer[kNumberTextSize];
            FormatNumber(x, buffer);
            t.push_back(buffer);
        }
        return t;
    }();
    return texts;
}

void BM_NumberToText(benchmark::State& state) {
    const std::vector<double>& values = Values();
    size_t i = 0;
    for (auto _ : state) {
        char* text = NumberToText(values[i++ % values.size()]);
        benchmark::DoNotOptimize(text);
        MemFree(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToText);

void BM_FormatNumber(benchmark::State& state) {
    const std::vector<double>& values = Values();
    char buffer[kNumberTextSize];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatNumber(values[i++ % values.size()], buffer));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatNumber);

void BM_TextToNumber(benchmark::State& state) {
    const std::vector<std::string>& texts = Texts();
    size_t i = 0;
    for (auto _ : state) {
        double x = 0;
        benchmark::DoNotOptimize(TextToNumber(texts[i++ % texts.size()].c_str(), x));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextToNumber);

constexpr int kIterations = 1000;

struct Loop {
    std::vector<uint8_t> list;
    int64_t actions;
};

// n counts down from kIterations; each pass stores n - 1, "item " joined
// with n, and n * 3 + 0.5.
Loop VariablesLoop() {
    ActionWriter a;
    ActionWriter::Label loop = a.NewLabel();
    a.Push("n").Push(std::to_string(kIterations)).SetVar();
    a.Bind(loop);
    a.Push("n").Push("n").GetVar().Push("1").Subtract().SetVar();
    a.Push("s").Push("item ").Push("n").GetVar().Join().SetVar();
    a.Push("t").Push("n").GetVar().Push("3").Multiply().Push("0.5").Add().SetVar();
    a.Push("n").GetVar().JumpIf(loop);
    return {a.Finish(), 3 + 23 * int64_t{kIterations}};
}

// A running sum on the stack: no variables, only pushes, arithmetic and
// a join per pass.
Loop StackLoop() {
    ActionWriter a;
    a.Push("0");
    for (int i = 0; i < kIterations; i++)
        a.Push(static_cast<float>(i))
            .Add()
            .Push("1.25")
            .Multiply()
            .Push("x")
            .Join()
            .Push("0")
            .Add();
    a.Discard();
    return {a.Finish(), 2 + 8 * int64_t{kIterations}};
}

void Run(benchmark::State& state, const Loop& loop) {
    Clock clock = VirtualClock(0);
    Player player(PlatformServices{&clock});
    MovieWriter w;
    w.AddTag(TagActions, {0x07, 0x00});  // stop
    w.ShowFrame();
    const std::vector<uint8_t> movie = w.Finish();
    HostAppendData(player, movie.data(), movie.size());
    const uint8_t* start = loop.list.data();
    const uint8_t* end = start + loop.list.size();
    for (auto _ : state) {
        EnqueueActions(player.displayState.actionQueue, start, end, &player);
        RunActions(player);
    }
    if (player.script.halted) state.SkipWithError("the list ran into the halt limit");
    state.SetItemsProcessed(state.iterations() * loop.actions);
}

void BM_VariablesLoop(benchmark::State& state) {
    static const Loop loop = VariablesLoop();
    Run(state, loop);
}
BENCHMARK(BM_VariablesLoop)->Unit(benchmark::kMillisecond);

void BM_StackArithmetic(benchmark::State& state) {
    static const Loop loop = StackLoop();
    Run(state, loop);
}
BENCHMARK(BM_StackArithmetic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
