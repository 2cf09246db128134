// Bitmap fill throughput.
//
// A 256 x 256 32-bit bitmap, tiled, scaled 1.7 and rotated 20 degrees,
// fills the whole 550 x 400 frame buffer (32-bit) through the rasterizer:
// bilinear (smoothing on) and nearest, with and without anti-aliasing. An
// unscaled fill (the direct copy) is measured beside them. Items are pixels,
// so the rate is pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/character.h"
#include "platform/memory.h"
#include "render/frame_buffer.h"
#include "render/paint.h"
#include "render/rasterizer.h"

using namespace vorla;

namespace {

constexpr int32_t kWidth = 550;
constexpr int32_t kHeight = 400;
constexpr int32_t kSide = 256;

// Holds everything one case draws with. The members point at one another: fb at frame, bitmap at
// pixels, character at bitmap, paint at character and both edges at paint. A copy would still
// point into the first object, and resizing a vector could leave its pointer dangling, so both
// vectors are sized before their addresses are taken and the object stays in place.
struct Bench {
    Rasterizer& rasterizer = *RasterizerNew();
    std::vector<uint32_t> frame;
    FrameBuffer fb{};
    std::vector<uint32_t> pixels;
    BitmapPixels bitmap{};
    Character character{};
    Paint paint{};
    Edge edges[2]{};

    Bench(bool smoothing, bool antiAlias, bool unscaled) {
        frame.assign(static_cast<size_t>(kWidth) * kHeight, 0);
        fb.format = kFormatArgb32;
        fb.bitsPerPixel = 32;
        fb.width = kWidth;
        fb.height = kHeight;
        fb.stride = FrameStride(kWidth, 32);
        fb.bits = reinterpret_cast<uint8_t*>(frame.data());
        fb.notOwned = true;

        pixels.resize(static_cast<size_t>(kSide) * kSide);
        uint32_t seed = 12345;
        for (uint32_t& p : pixels) {
            // The fixed seed gives each run the same opaque noise. The shift by 8 skips the low
            // bits, which repeat quickly in a generator of this kind.
            seed = seed * 1103515245u + 12345u;
            p = 0xFF000000u | (seed >> 8 & 0xFFFFFF);
        }
        bitmap.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        bitmap.format = Bitmap32;
        bitmap.width = kSide;
        bitmap.height = kSide;
        bitmap.stride = 4 * kSide;
        character.kind = KindBitmap;
        character.u.bitmap.pixels = &bitmap;

        rasterizer.target.smoothing = smoothing;
        BeginRender(rasterizer, &fb, Rect{0, kWidth, 0, kHeight}, antiAlias);
        paint.kind = PaintBitmap;
        paint.fillType = 0x40;  // tiled, smoothing allowed
        paint.bitmap = &character;
        paint.colorTransform = ColorTransform{0, 256, 0, 256, 0, 256, 0, 256, 0};
        paint.color = ChannelColor{0, 0, 255, 255};
        paint.orderKey = 1;
        // 1.7 x at 20 degrees: 1.7 cos 20 = 1.5975, 1.7 sin 20 = 0.5814.
        paint.matrix = unscaled ? Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0}
                                : Matrix{104692, 38105, -38105, 104692, 40, -30};
        // Anti-aliased drawing uses coordinates 4 times finer each way, so this matrix and the
        // edges below must share the factor: the right edge is at 2200 and the bottom at 1600,
        // otherwise at 550 and 400.
        const Fixed device = antiAlias ? 4 * kFixedOne : kFixedOne;
        FinishPaint(rasterizer.target, paint, Matrix{device, 0, 0, device, 0, 0});
        const int32_t s = antiAlias ? 4 : 1;
        // Two vertical edges, left and right, enclose the whole frame. Each control point lies
        // halfway down its own line.
        for (int i = 0; i < 2; ++i) {
            Edge& e = edges[i];
            e.x0 = e.cx = e.x1 = static_cast<int16_t>(i ? kWidth * s : 0);
            e.y0 = 0;
            e.y1 = static_cast<int16_t>(kHeight * s);
            e.cy = static_cast<int16_t>(kHeight * s / 2);
            e.straight = 1;
            e.rule = EvenOdd;
            e.direction = 1;
            e.paint0 = &paint;
            // Links edges[1] to edges[0], which ends the list, so Draw has to pass edges[1] as the
            // head.
            e.next = i ? &edges[0] : nullptr;
        }
    }
    // The paint is released first, while the target it was finished for still exists.
    ~Bench() {
        ReleasePaint(&rasterizer.target, paint);
        RasterizerDelete(&rasterizer);
    }

    void Draw() {
        BeginRender(rasterizer, &fb, Rect{0, kWidth, 0, kHeight}, rasterizer.target.antiAlias);
        AddObjectEdges(rasterizer, &edges[1], &paint, nullptr);
        Rasterize(rasterizer);
    }
};

// The setup runs before the timed loop, so only drawing is measured. Each iteration counts 550 x
// 400 = 220000 pixels.
void Run(benchmark::State& state, bool smoothing, bool antiAlias, bool unscaled) {
    Bench b(smoothing, antiAlias, unscaled);
    for (auto _ : state) {
        b.Draw();
        benchmark::DoNotOptimize(b.frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_BitmapBilinear(benchmark::State& s) {
    Run(s, true, false, false);
}
void BM_BitmapBilinearAntiAliased(benchmark::State& s) {
    Run(s, true, true, false);
}
void BM_BitmapNearest(benchmark::State& s) {
    Run(s, false, false, false);
}
void BM_BitmapNearestAntiAliased(benchmark::State& s) {
    Run(s, false, true, false);
}
// Smoothing is on as in BM_BitmapBilinear, so the paint's matrix is the only difference between
// the two.
void BM_BitmapDirectCopy(benchmark::State& s) {
    Run(s, true, false, true);
}

}  // namespace

BENCHMARK(BM_BitmapBilinear);
BENCHMARK(BM_BitmapBilinearAntiAliased);
BENCHMARK(BM_BitmapNearest);
BENCHMARK(BM_BitmapNearestAntiAliased);
BENCHMARK(BM_BitmapDirectCopy);

BENCHMARK_MAIN();
