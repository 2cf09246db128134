// Action interpreter throughput in actions per second: a loop that counts
// down a variable, joins texts and computes with numbers, storing each
// result in a variable; and the same arithmetic on the stack alone. Each
// run executes one list of a few ten thousand actions on a started player
// (below the halt limit of a run).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "authoring/actions.h"
#include "authoring/movie_writer.h"
#include "core/action_queue.h"
#include "platform/clock.h"
#include "player/host_api.h"
#include "player/player.h"

using namespace vorla;

namespace {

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
