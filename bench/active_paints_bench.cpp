// Paint stacks: 4, 20, 50, 200 and 2000 big overlapping polygons (a quarter
// of them transparent) drawn into a 400 x 300 32-bit frame buffer, aliased
// and anti-aliased, with the plain active-paint list and with the fast one
// (the list's top over a heap of buried paints); and the same stacks with
// their upper half in a clip layer, whose opaque paints do not block. The
// scene is built once; every iteration is one whole render.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "render/pixel_format.h"
#include "render/rasterizer.h"
#include "render/render_paths.h"

using namespace vorla;

namespace {

constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;

// A linear congruential generator whose state wraps modulo 2^32. The low bits of such a state
// repeat after short cycles, so Next drops the lowest eight before Below takes a remainder.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // The result lies in 0 to n - 1, so n must be positive; zero would divide by zero.
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
};

// One AddObjectEdges call's arguments. The pointers lead into the Scene's deques; clip is null for
// a paint outside the clip layer.
struct Object {
    Edge* edges;
    Paint* paint;
    Paint* clip;
};

struct Scene {
    // Edges and objects keep pointers to these elements. A deque leaves its elements in place when
    // it grows at the end; a vector would move them and leave those pointers dangling.
    std::deque<Paint> paints;
    std::deque<Edge> edges;
    std::vector<Object> objects;

    // Prepends one straight edge to the list, stored with y0 above y1. From (300, 200) to (100,
    // 50) it stores (100, 50) to (300, 200), direction -1 and middle point (200, 125).
    void Line(Edge*& list, int32_t ax, int32_t ay, int32_t bx, int32_t by, Paint* p) {
        // A horizontal side adds no edge, so an outline may have fewer than four.
        if (ay == by) return;
        Edge& e = edges.emplace_back();
        e = Edge{};
        e.direction = 1;
        if (by < ay) {
            int32_t t = ax;
            ax = bx;
            bx = t;
            t = ay;
            ay = by;
            by = t;
            e.direction = -1;
        }
        // Coordinates must fit 16 bits after scaling; the largest here is 439 * 4 = 1756.
        e.x0 = static_cast<int16_t>(ax);
        e.y0 = static_cast<int16_t>(ay);
        e.x1 = static_cast<int16_t>(bx);
        e.y1 = static_cast<int16_t>(by);
        e.cx = static_cast<int16_t>((ax + bx) >> 1);
        e.cy = static_cast<int16_t>((ay + by) >> 1);
        e.straight = 1;
        e.rule = EvenOdd;
        e.paint0 = p;
        e.next = list;
        list = &e;
    }

    // Paints are finished for the target BeginRender attached.
    // Clipped: the upper half of the stack lies in a clip layer whose mask
    // is a diamond over the middle of the frame.
    void Build(RenderTarget& target, int32_t count, bool antiAlias, bool clipped) {
        // The fixed seed gives every run the same stack. The mask draws no random numbers and
        // scaling follows the draws, so clipped and anti-aliased stacks hold the same polygons as
        // the plain ones.
        Random rnd{12345};
        // Anti-aliased edges use four units per pixel on both axes, so pixel 380 becomes 1520.
        const int32_t scale = antiAlias ? 4 : 1;
        Paint* clip = nullptr;
        for (int32_t i = 0; i < count; i++) {
            // With 200 paints the mask comes before paint 100, and paints 100 to 199 are clipped
            // by it.
            if (clipped && i == count / 2) {
                Paint& mask = paints.emplace_back();
                mask = Paint{};
                mask.kind = PaintClipMask;
                mask.transparent = 1;
                FinishPaint(target, mask, kIdentityMatrix);
                const int32_t xs[4] = {200, 380, 200, 20};
                const int32_t ys[4] = {10, 150, 290, 150};
                Edge* list = nullptr;
                for (int32_t k = 0; k < 4; k++)
                    Line(list, xs[k] * scale, ys[k] * scale, xs[(k + 1) % 4] * scale,
                         ys[(k + 1) % 4] * scale, &mask);
                // The mask goes in ahead of the paints it clips, making 201 objects for a stack of
                // 200.
                objects.push_back({list, &mask, kClipChainEnd});
                clip = &mask;
            }
            Paint& p = paints.emplace_back();
            p = Paint{};
            p.kind = PaintSolid;
            const bool transparent = rnd.Below(4) == 0;
            const uint16_t alpha = transparent ? 128 : 255;
            // No channel exceeds alpha, as premultiplied colour requires. The braces also fix the
            // order of the three draws; function arguments would leave it to the compiler.
            p.color = ChannelColor{static_cast<uint16_t>(rnd.Below(alpha + 1)),
                                   static_cast<uint16_t>(rnd.Below(alpha + 1)),
                                   static_cast<uint16_t>(rnd.Below(alpha + 1)), alpha};
            p.transparent = transparent;
            p.orderKey = 1;
            FinishPaint(target, p, kIdentityMatrix);
            // A big quadrilateral: each corner in its own quarter of a frame
            // a little larger than the buffer.
            const int32_t xs[4] = {-40 + rnd.Below(200), 240 + rnd.Below(200), 240 + rnd.Below(200),
                                   -40 + rnd.Below(200)};
            // Left corners have x up to 159 and right ones from 240; upper corners have y up to
            // 119 and lower ones from 180. All polygons therefore cover x 160 to 239, y 120 to
            // 179, where the stack reaches its full depth.
            const int32_t ys[4] = {-30 + rnd.Below(150), -30 + rnd.Below(150), 180 + rnd.Below(150),
                                   180 + rnd.Below(150)};
            Edge* list = nullptr;
            for (int32_t k = 0; k < 4; k++)
                Line(list, xs[k] * scale, ys[k] * scale, xs[(k + 1) % 4] * scale,
                     ys[(k + 1) % 4] * scale, &p);
            objects.push_back({list, &p, clip});
        }
    }
};

void DrawStack(benchmark::State& state, RenderPaths paths, bool antiAlias, bool clipped = false) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    // The path choice outlives this call, so it is saved here and put back at the end.
    const RenderPaths saved = CurrentRenderPaths();
    SetRenderPaths(paths);
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0);
    FrameBuffer fb{};
    fb.format = kFormatArgb32;
    fb.bitsPerPixel = 32;
    fb.width = kWidth;
    fb.height = kHeight;
    fb.stride = FrameStride(kWidth, 32);
    fb.bits = reinterpret_cast<uint8_t*>(pixels.data());
    // The vector owns the pixels.
    fb.notOwned = true;
    Rasterizer* r = RasterizerNew();
    // This first call only attaches the target that Build needs to finish the paints; the timed
    // loop begins each render anew.
    BeginRender(*r, &fb, {0, kWidth, 0, kHeight}, antiAlias);
    Scene scene;
    scene.Build(r->target, count, antiAlias, clipped);
    for (auto _ : state) {
        BeginRender(*r, &fb, {0, kWidth, 0, kHeight}, antiAlias);
        for (const Object& o : scene.objects)
            AddObjectEdges(*r, o.edges, o.paint, o.clip);
        Rasterize(*r);
        benchmark::DoNotOptimize(pixels.data());
    }
    // Counts the 120000 frame pixels once per render, however many paints cover them, so the rate
    // falls as stacks deepen.
    state.counters["px/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    RasterizerDelete(r);
    SetRenderPaths(saved);
}

void BM_StackPlain(benchmark::State& s) {
    DrawStack(s, RenderPaths::Plain, false);
}
void BM_StackFast(benchmark::State& s) {
    DrawStack(s, RenderPaths::Fast, false);
}
void BM_StackPlainAA(benchmark::State& s) {
    DrawStack(s, RenderPaths::Plain, true);
}
void BM_StackFastAA(benchmark::State& s) {
    DrawStack(s, RenderPaths::Fast, true);
}

void BM_StackClippedPlain(benchmark::State& s) {
    DrawStack(s, RenderPaths::Plain, false, true);
}
void BM_StackClippedFast(benchmark::State& s) {
    DrawStack(s, RenderPaths::Fast, false, true);
}

}  // namespace

// Each Arg is a paint count, read as state.range(0).
BENCHMARK(BM_StackPlain)
    ->Arg(4)
    ->Arg(20)
    ->Arg(50)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackFast)
    ->Arg(4)
    ->Arg(20)
    ->Arg(50)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackPlainAA)
    ->Arg(4)
    ->Arg(20)
    ->Arg(50)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackFastAA)
    ->Arg(4)
    ->Arg(20)
    ->Arg(50)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

// Only deep stacks run clipped, with 100 or 1000 paints inside the layer.
BENCHMARK(BM_StackClippedPlain)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackClippedFast)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
