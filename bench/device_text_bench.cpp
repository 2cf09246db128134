// Device-font text speed: what a device-font edit field does at every
// redraw, on Liberation Sans through fontconfig and FreeType. Layout: the
// font opened (a cache hit after the first time), the widths of 12 lines of
// 45 characters measured, the font closed. Draw: the same 12 lines drawn
// into a 550 x 400 frame buffer (32-bit, 8-bit or 1-bit palette,
// anti-aliased or not) over its background. Items are lines (strings) laid
// out or drawn.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/frame_buffer.h"
#include "render/screen.h"
#include "text/device_text.h"

using namespace vorla;

namespace {

constexpr int kLines = 12;
const std::string kLine = "The quick brown fox jumps over the lazy dog. ";

FieldFont Liberation() {
    FieldFont f{};
    std::strcpy(f.face, "Liberation Sans");
    f.faceCodePage = 1252;
    return f;
}

std::vector<uint16_t> LineCodes() {
    return std::vector<uint16_t>(kLine.begin(), kLine.end());
}

void BM_DeviceTextLayout(benchmark::State& state) {
    const int32_t pixels = static_cast<int32_t>(state.range(0));
    const FieldFont font = Liberation();
    const std::vector<uint16_t> codes = LineCodes();
    std::vector<int32_t> widths(codes.size());
    for (auto _ : state) {
        DeviceFont* f = OpenDeviceFont(font, pixels, true);
        if (!f) {
            state.SkipWithError("no font");
            return;
        }
        for (int line = 0; line < kLines; ++line)
            DeviceTextWidths(*f, codes.data(), static_cast<int32_t>(codes.size()), 1252,
                             widths.data());
        benchmark::DoNotOptimize(widths.data());
        CloseDeviceFont(f);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_DeviceTextLayout)->Arg(12)->Arg(24);

// Arguments: pixel height, pixel format, anti-aliased.
void BM_DeviceTextDraw(benchmark::State& state) {
    const int32_t pixels = static_cast<int32_t>(state.range(0));
    const PixelFormat format = static_cast<PixelFormat>(state.range(1));
    const bool antiAlias = state.range(2) != 0;
    FrameBuffer fb{};
    if (!CreateFrameBuffer(fb, 550, 400, format, true)) {
        state.SkipWithError("no frame buffer");
        return;
    }
    const Rect all = {0, 550, 0, 400};
    FillDeviceRect(fb, all, all, 0xFF336699);
    DeviceFont* f = OpenDeviceFont(Liberation(), pixels, antiAlias);
    if (!f) {
        ReleaseFrameBuffer(fb);
        state.SkipWithError("no font");
        return;
    }
    const std::vector<uint16_t> codes = LineCodes();
    const int32_t lineHeight = DeviceFontHeight(*f);
    // Every draw starts from the background, as a redraw does.
    const size_t bytes = static_cast<size_t>(fb.stride) * static_cast<size_t>(fb.height);
    const std::vector<uint8_t> background(fb.bits, fb.bits + bytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(fb.bits, background.data(), bytes);
        state.ResumeTiming();
        for (int line = 0; line < kLines; ++line)
            DrawDeviceText(*f, fb, all, 4, 4 + DeviceFontAscent(*f) + line * lineHeight,
                           codes.data(), static_cast<int32_t>(codes.size()), 1252,
                           line & 1 ? 0xFF000000 : 0xFFFFFFFF);
        benchmark::DoNotOptimize(fb.bits);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    CloseDeviceFont(f);
    ReleaseFrameBuffer(fb);
}
BENCHMARK(BM_DeviceTextDraw)
    ->Args({12, kFormatArgb32, 1})
    ->Args({12, kFormatArgb32, 0})
    ->Args({24, kFormatArgb32, 1})
    ->Args({12, kFormatIndexed8, 1})
    ->Args({12, kFormatIndexed1, 0});

}  // namespace

BENCHMARK_MAIN();
