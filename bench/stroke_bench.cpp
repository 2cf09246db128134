// Stroke building: the outline edges of a zigzag path with 1000 joins, as a
// thick stroke (40 device units, rounded joins and caps), a thin one (2
// units, straight joins) and a thick one whose segments are curves. Edges
// go back to the pool after each build, so every iteration measures the
// builder and the edge adder, not pool growth.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/display.h"
#include "player/player.h"
#include "render/stroke.h"

using namespace vorla;

namespace {

constexpr int32_t kJoins = 1000;

// kJoins + 1 segments alternating up and down, 28 units apart in x.
std::vector<Curve> Zigzag(bool curved) {
    std::vector<Curve> path;
    for (int32_t i = 0; i <= kJoins; i++) {
        const int32_t x0 = -14000 + i * 28, x1 = x0 + 28;
        const int32_t y0 = (i % 2) ? 300 : -300, y1 = -y0;
        if (curved) {
            path.push_back({x0, y0, x0 + 40, (y0 + y1) / 2, x1, y1, 0});
        } else {
            path.push_back({x0, y0, (x0 + x1) >> 1, (y0 + y1) >> 1, x1, y1, 1});
        }
    }
    return path;
}

void BuildStroke(benchmark::State& state, int32_t width, bool antiAlias, bool curved) {
    Player player;
    Display& display = player.displayState;
    const std::vector<Curve> path = Zigzag(curved);
    Paint paint{};
    uint64_t edges = 0;
    for (auto _ : state) {
        Edge* list = nullptr;
        StrokeBuilder b;
        StrokeBuilderInit(b, display, &list, antiAlias, false);
        BeginStroke(b, width, &paint);
        for (const Curve& c : path)
            AddStrokeSegment(b, c);
        EndStroke(b);
        while (list) {
            Edge* e = list;
            list = e->next;
            PoolFree(display.render->edgePool, e);
            edges++;
        }
    }
    state.counters["edges"] =
        benchmark::Counter(static_cast<double>(edges) / static_cast<double>(state.iterations()));
    state.counters["edges/s"] =
        benchmark::Counter(static_cast<double>(edges), benchmark::Counter::kIsRate);
}

void BM_StrokeZigzagThick(benchmark::State& state) {
    BuildStroke(state, 40, true, false);
}
void BM_StrokeZigzagThin(benchmark::State& state) {
    BuildStroke(state, 2, false, false);
}
void BM_StrokeZigzagThickCurves(benchmark::State& state) {
    BuildStroke(state, 40, true, true);
}

}  // namespace

BENCHMARK(BM_StrokeZigzagThick);
BENCHMARK(BM_StrokeZigzagThin);
BENCHMARK(BM_StrokeZigzagThickCurves);

BENCHMARK_MAIN();
