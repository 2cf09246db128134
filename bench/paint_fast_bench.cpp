// The paints' plain procedures against their SSE2 ones, on 550-pixel rows
// (the demo stage's width): a transparent solid over a row, linear and
// radial gradients (composed opaque and over), and bitmaps of each format
// scaled 1.7 times and rotated 20 degrees, sampled bilinear and nearest,
// with and without alpha and colour tables. Pixels per second are the
// composed pixels. Run pinned: taskset -c 10 build/bench/paint_fast_bench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/character.h"
#include "platform/memory.h"
#include "render/bitmap_paint.h"
#include "render/paint.h"
#include "render/pixel_format.h"

namespace {

using namespace vorla;

constexpr int32_t kRow = 550;
constexpr int32_t kRows = 16;

struct Setup {
    std::vector<uint8_t> bits;
    FrameBuffer fb{};
    RenderTarget target;
    BitmapPixels pixels{};
    Character character{};
    Paint paint{};
    std::vector<WorkPixel> row = std::vector<WorkPixel>(kRow);
    std::vector<WorkPixel> background = std::vector<WorkPixel>(kRow);

    explicit Setup(bool fast) {
        fb.format = kFormatArgb32;
        fb.bitsPerPixel = 32;
        fb.width = kRow;
        fb.height = kRows;
        fb.stride = FrameStride(kRow, 32);
        fb.notOwned = true;
        bits.assign(static_cast<size_t>(fb.stride) * kRows, 0);
        fb.bits = bits.data();
        BlockPoolInit(target.rampPool, kRampBytes, kRampsPerChunk);
        BlockPoolInit(target.tablePool, kColorTablesBytes, kColorTablesPerChunk);
        AttachTarget(target, &fb);
        target.fastPaths = fast;
        uint32_t seed = 12345;
        for (WorkPixel& p : background) {
            seed = seed * 1103515245 + 12345;
            const uint32_t a = seed >> 24;
            p = MakeWorkPixel((seed >> 8 & 0xFF) * a / 255, (seed >> 16 & 0xFF) * a / 255, a / 2,
                              a);
        }
    }
    Setup(const Setup&) = delete;
    ~Setup() {
        ReleasePaint(&target, paint);
        EndTargetRender(target);
        BlockPoolDestroy(target.rampPool);
        BlockPoolDestroy(target.tablePool);
        MemFree(pixels.pixels);
        MemFree(pixels.palette);
    }

    void Run(benchmark::State& state) {
        for (auto _ : state) {
            for (int32_t y = 0; y < kRows; ++y) {
                SelectRow(target, y);
                std::memcpy(row.data(), background.data(), kRow * sizeof(WorkPixel));
                paint.compose(target, paint, 0, kRow, row.data());
                benchmark::DoNotOptimize(row.data());
            }
        }
        state.SetItemsProcessed(state.iterations() * kRow * kRows);
    }
};

bool Fast(const benchmark::State& state) {
    return state.range(0) != 0;
}

void OverSolid(benchmark::State& state) {
    Setup s(Fast(state));
    s.paint.kind = PaintSolid;
    s.paint.color = {60, 90, 30, 128};
    s.paint.transparent = 1;
    FinishPaint(s.target, s.paint, kIdentityMatrix);
    s.Run(state);
}

// range(1): 0 linear, 1 radial, 2 linear turned a quarter (constant along
// rows); range(2): transparent stops.
void Gradient(benchmark::State& state) {
    Setup s(Fast(state));
    Paint& p = s.paint;
    p.kind = PaintGradient;
    p.fillType = state.range(1) == 1 ? 0x12 : 0x10;
    // The gradient square (32768 twips) across the stage, turned 20 degrees.
    const double k = 0.34, angle = (state.range(1) == 2 ? 90 : 20) * M_PI / 180;
    p.matrix = {static_cast<Fixed>(std::cos(angle) * k * 65536),
                static_cast<Fixed>(std::sin(angle) * k * 65536),
                static_cast<Fixed>(-std::sin(angle) * k * 65536),
                static_cast<Fixed>(std::cos(angle) * k * 65536),
                5500,
                4000};
    const uint32_t alpha = state.range(2) ? 160u : 255u;
    p.stopCount = 3;
    p.stopRatios[0] = 0;
    p.stopRatios[1] = 128;
    p.stopRatios[2] = 255;
    p.stopColors[0] = 0xFF2040 | alpha << 24;
    p.stopColors[1] = 0x20FF80 | alpha << 24;
    p.stopColors[2] = 0x4020FF | 255u << 24;
    p.transparent = alpha < 255;
    FinishPaint(s.target, p, {kFixedOne / 20, 0, 0, kFixedOne / 20, 0, 0});
    s.Run(state);
}

// range(1): bitmap format; range(2): 1 bilinear, 0 nearest; range(3): 0
// opaque, 1 with alpha, 2 with alpha and a colour transform, 3 opaque with
// a tint (colour tables on premultiplied channels); range(4): turned 20
// degrees, or not turned.
void BitmapRows(benchmark::State& state) {
    Setup s(Fast(state));
    BitmapPixels& b = s.pixels;
    b.format = static_cast<uint8_t>(state.range(1));
    b.width = 256;
    b.height = 256;
    b.stride = BitmapStride(b.format, b.width);
    b.hasAlpha = state.range(3) == 1 || state.range(3) == 2;
    const size_t bytes = static_cast<size_t>(b.stride) * b.height;
    b.pixels = static_cast<uint8_t*>(MemAlloc(bytes));
    uint32_t seed = 777;
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245 + 12345;
        b.pixels[i] = static_cast<uint8_t>(seed >> 16);
    }
    if (b.format == Bitmap32 && b.hasAlpha) {
        for (size_t i = 0; i + 3 < bytes; i += 4)
            for (int c = 0; c < 3; ++c)
                b.pixels[i + c] = static_cast<uint8_t>(b.pixels[i + c] * b.pixels[i + 3] / 255);
    }
    if (b.format == Bitmap8) {
        b.paletteCount = 256;
        b.palette = static_cast<uint32_t*>(MemAlloc(4 * 256));
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t a = b.hasAlpha ? i : 255;
            b.palette[i] = a << 24 | (i * 7 & 0xFF) * a / 255 << 16 |
                           (i * 13 & 0xFF) * a / 255 << 8 | (i * 29 & 0xFF) * a / 255;
        }
    }
    s.character.kind = KindBitmap;
    s.character.u.bitmap.pixels = &b;
    Paint& p = s.paint;
    p.kind = PaintBitmap;
    p.fillType = 0x40;  // tiled, smoothed when the target smooths
    p.bitmap = &s.character;
    p.colorTransform = kIdentityColorTransform;
    if (state.range(3) == 2) {
        p.colorTransform.flags = 3;
        p.colorTransform.redMult = 200;
        p.colorTransform.alphaMult = 220;
        p.colorTransform.blueAdd = 30;
    }
    if (state.range(3) == 3) {
        p.colorTransform.flags = 3;
        p.colorTransform.redMult = 200;
        p.colorTransform.greenAdd = -40;
    }
    s.target.smoothing = state.range(2) != 0;
    // 1.7 device pixels per bitmap pixel (20 twips each), turned 20 degrees.
    const double k = 1.7 * 20, angle = (state.range(4) ? 20 : 0) * M_PI / 180;
    p.matrix = {static_cast<Fixed>(std::cos(angle) * k * 65536),
                static_cast<Fixed>(std::sin(angle) * k * 65536),
                static_cast<Fixed>(-std::sin(angle) * k * 65536),
                static_cast<Fixed>(std::cos(angle) * k * 65536),
                300,
                -200};
    FinishPaint(s.target, p, {kFixedOne / 20, 0, 0, kFixedOne / 20, 0, 0});
    s.Run(state);
}

void PlainFast(benchmark::internal::Benchmark* b) {
    b->ArgName("fast")->Arg(0)->Arg(1);
}

BENCHMARK(OverSolid)->Apply(PlainFast);
BENCHMARK(Gradient)->ArgNames({"fast", "kind", "alpha"})->ArgsProduct({{0, 1}, {0, 1, 2}, {0, 1}});
BENCHMARK(BitmapRows)
    ->ArgNames({"fast", "format", "bilinear", "alpha", "turned"})
    ->ArgsProduct({{0, 1}, {Bitmap8, Bitmap16, Bitmap32}, {1, 0}, {0, 1, 2, 3}, {1, 0}});

}  // namespace

BENCHMARK_MAIN();
