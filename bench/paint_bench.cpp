// The desktop player's paint path under Qt's offscreen platform: frames per
// second of showing the demo's frame buffer in the main window (the image
// over the buffer, converted where the format needs it, drawn into the
// window's backing store), at the demo's own 550 x 400 and at 1920 x 1080,
// for the true-colour formats a screen gets and two palette formats.
// "paint" repaints a frame already rendered; "render+paint" first redraws
// the whole stage into the frame buffer, as a frame where everything moved.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "host/application.h"
#include "host/main_window.h"
#include "player/host_api.h"

namespace {

using vorla::PixelFormat;

struct Window {
    Window(int width, int height, PixelFormat format) : window(app) {
        window.SetFrameFormat(format);
        window.Start(VORLA_DEMO_MOVIE, "");
        window.resize(width, height);
        window.show();
        QApplication::processEvents();
        window.repaint();
    }
    vorla::host::Application app;
    vorla::host::MainWindow window;
};

void Paint(benchmark::State& state, bool render) {
    Window w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
             static_cast<PixelFormat>(state.range(2)));
    for (auto _ : state) {
        if (render) vorla::HostRender(w.app.player, true);
        w.window.repaint();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Paint(benchmark::State& state) {
    Paint(state, false);
}
void BM_RenderAndPaint(benchmark::State& state) {
    Paint(state, true);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "format"});
    for (int format : {7, 6, 3, 2})
        for (auto [w, h] : {std::pair{550, 400}, std::pair{1920, 1080}})
            b->Args({w, h, format});
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_Paint)->Apply(Sizes);
BENCHMARK(BM_RenderAndPaint)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
