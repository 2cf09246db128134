// Rendering speed.
//
// Fill throughput: the same 100 random closed paths of quadratic curves
// (seeded, opaque colours, even-odd fill) at 550 x 400, anti-aliased, drawn
// by our rasterizer into a 32-bit frame buffer, by Cairo into an ARGB32
// image surface (each quadratic raised to a cubic), and by AGG's scanline
// rasterizer into a BGRA buffer. Ours is measured twice: with the edges
// built from the shape body every time (what Cairo and AGG do with their
// paths), and over edges already built (what a frame does for an object
// that did not change). Items are paths.
//
// Redraw: a generated movie of 100 such shapes as separate objects with one
// small square moving over them, played frame by frame through a Player:
// the whole screen redrawn every frame against only what changed.
//
// The *Ratios benchmarks time the contestants against each other in one
// run and report how many times faster ours is.
#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/tag_codes.h"
#include "platform/clock.h"
#include "player/host_api.h"
#include "player/player.h"
#include "player/redraw.h"
#include "render/rasterizer.h"
#include "render/shape.h"

using namespace vorla;

namespace {

constexpr int kWidth = 550;
constexpr int kHeight = 400;
constexpr int kPaths = 100;

struct Point2 {
    int32_t x, y;  // twips
};

// A closed path: segment i runs from anchor i through control i to anchor
// i + 1 (the last back to anchor 0).
struct QuadPath {
    std::vector<Point2> anchors;
    std::vector<Point2> controls;
    RGBA color;  // opaque
};

std::vector<QuadPath> RandomPaths(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<QuadPath> paths;
    for (int p = 0; p < count; p++) {
        QuadPath path;
        const double cx = unit(rng) * kWidth, cy = unit(rng) * kHeight;
        const double radius = 10 + unit(rng) * 90;
        const int n = 3 + static_cast<int>(unit(rng) * 5);
        std::vector<double> angles(n);
        for (double& a : angles)
            a = unit(rng) * 2 * std::numbers::pi;
        std::sort(angles.begin(), angles.end());
        auto at = [&](double angle, double r) {
            return Point2{static_cast<int32_t>(std::lround((cx + r * std::cos(angle)) * 20)),
                          static_cast<int32_t>(std::lround((cy + r * std::sin(angle)) * 20))};
        };
        for (int i = 0; i < n; i++) {
            const double next = i + 1 < n ? angles[i + 1] : angles[0] + 2 * std::numbers::pi;
            path.anchors.push_back(at(angles[i], radius * (0.4 + 0.6 * unit(rng))));
            path.controls.push_back(at((angles[i] + next) / 2, radius * (0.3 + unit(rng))));
        }
        path.color = 0xFF000000u | (rng() & 0xFFFFFF);
        paths.push_back(path);
    }
    return paths;
}

// A shape body (after the id and bounds) filling each path with its own
// solid style, even-odd.
std::vector<uint8_t> EncodePaths(const std::vector<QuadPath>& paths) {
    ShapeWriter w;
    for (const QuadPath& p : paths)
        w.AddFill(SolidFill(p.color));
    for (size_t i = 0; i < paths.size(); i++) {
        const QuadPath& p = paths[i];
        StyleChange start;
        start.moveTo = Point{p.anchors[0].x, p.anchors[0].y};
        start.fill0 = static_cast<uint32_t>(i + 1);
        w.Change(start);
        for (size_t k = 0; k < p.anchors.size(); k++) {
            const Point2 c = p.controls[k];
            const Point2 a = p.anchors[(k + 1) % p.anchors.size()];
            w.CurveTo(c.x, c.y, a.x, a.y);
        }
    }
    return w.Finish();
}

Rect BoundsOf(const std::vector<QuadPath>& paths) {
    Rect r = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    for (const QuadPath& p : paths)
        for (const auto* list : {&p.anchors, &p.controls})
            for (const Point2& q : *list) {
                r.xmin = std::min(r.xmin, q.x);
                r.xmax = std::max(r.xmax, q.x);
                r.ymin = std::min(r.ymin, q.y);
                r.ymax = std::max(r.ymax, q.y);
            }
    return r;
}

const std::vector<QuadPath>& Paths() {
    static const std::vector<QuadPath> paths = RandomPaths(kPaths, 20240611);
    return paths;
}

MovieWriter StageMovie() {
    MovieWriter w;
    w.frameRect = {0, kWidth * 20, 0, kHeight * 20};
    w.AddTag(TagBackground, BackgroundBody(0xFFFFFFFF));
    return w;
}

// One shape holding every path, placed once.
std::vector<uint8_t> FillMovie() {
    MovieWriter w = StageMovie();
    w.AddTag(TagShape, ShapeBody(1, BoundsOf(Paths()), EncodePaths(Paths())));
    Place2 place;
    place.characterId = 1;
    place.matrix = kIdentityMatrix;
    w.AddTag(TagPlace2, Place2Body(place));
    w.ShowFrame();
    return w.Finish();
}

// Every path a shape of its own at its own depth, and over them a 20-pixel
// square that moves 3 pixels right and 2 down every frame.
std::vector<uint8_t> BusyMovie(int frames) {
    MovieWriter w = StageMovie();
    for (int i = 0; i < kPaths; i++) {
        const std::vector<QuadPath> one = {Paths()[i]};
        w.AddTag(TagShape,
                 ShapeBody(static_cast<uint16_t>(i + 1), BoundsOf(one), EncodePaths(one)));
        Place2 place;
        place.depth = static_cast<uint16_t>(i + 1);
        place.characterId = static_cast<uint16_t>(i + 1);
        place.matrix = kIdentityMatrix;
        w.AddTag(TagPlace2, Place2Body(place));
    }
    QuadPath square;
    square.anchors = {{0, 0}, {400, 0}, {400, 400}, {0, 400}};
    square.controls = {{200, 0}, {400, 200}, {200, 400}, {0, 200}};
    square.color = 0xFF2020E0;
    w.AddTag(TagShape, ShapeBody(500, Rect{0, 400, 0, 400}, EncodePaths({square})));
    for (int f = 0; f < frames; f++) {
        Place2 place;
        place.depth = 1000;
        place.move = f > 0;
        if (f == 0) place.characterId = 500;
        place.matrix = Translate(400 + f * 60, 400 + f * 40);
        w.AddTag(TagPlace2, Place2Body(place));
        w.ShowFrame();
    }
    return w.Finish();
}

// A player on a virtual clock of its own showing `movie` at 550 x 400 in
// format 7.
struct Stage {
    Clock clock = VirtualClock(0);
    Player player{PlatformServices{&clock}};
    explicit Stage(const std::vector<uint8_t>& movie) {
        HostAppendData(player, movie.data(), movie.size());
        HostSetWindowSize(player, kWidth, kHeight);
        HostEnsureFrameBuffer(player, kFormatArgb32);
        HostRender(player);
    }
    ~Stage() { HostReleaseFrameBuffer(player); }
    // One frame period of timer ticks.
    void NextFrame() {
        TimerCadence cadence;
        for (uint32_t n = HostTicksPerPeriod(player); n > 0; n--) {
            AdvanceClock(clock, NextTickMs(cadence, player));
            HostTimerTick(player);
        }
    }
};

PlacedObject* FirstShape(PlacedObject& o) {
    if (o.character && o.character->kind == KindShape) return &o;
    for (PlacedObject* c = o.firstChild; c; c = c->next)
        if (PlacedObject* s = FirstShape(*c)) return s;
    return nullptr;
}

// Our rasterizer over the one-shape movie.
struct VorlaFill {
    Stage stage{FillMovie()};
    PlacedObject* shape = FirstShape(stage.player.displayState.root);
    Rasterizer* rasterizer = stage.player.renderState.rasterizer;
    FrameBuffer* fb = stage.player.renderState.frameBuffer;
    Matrix deviceMatrix = {};

    VorlaFill() {
        if (shape) deviceMatrix = MatrixConcat(shape->matrix, stage.player.displayState.viewMatrix);
    }
    bool ok() const { return shape && rasterizer && fb && shape->edges; }
    void Draw(bool rebuild) {
        BeginRender(*rasterizer, fb, Rect{0, kWidth, 0, kHeight}, true);
        if (rebuild) {
            ReleaseRenderCache(*shape);
            BuildObjectEdges(*shape, deviceMatrix, kIdentityColorTransform, shape->bounds,
                             &rasterizer->target);
        }
        AddObjectEdges(*rasterizer, shape->edges, shape->paints, nullptr);
        Rasterize(*rasterizer);
    }
};

double Channel(RGBA c, int shift) {
    return ((c >> shift) & 0xFF) / 255.0;
}

struct CairoFill {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    ~CairoFill() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void Draw() {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        for (const QuadPath& p : Paths()) {
            cairo_new_path(cr);
            double x = p.anchors[0].x / 20.0, y = p.anchors[0].y / 20.0;
            cairo_move_to(cr, x, y);
            for (size_t k = 0; k < p.anchors.size(); k++) {
                const Point2 c = p.controls[k];
                const Point2 a = p.anchors[(k + 1) % p.anchors.size()];
                const double qx = c.x / 20.0, qy = c.y / 20.0, ex = a.x / 20.0, ey = a.y / 20.0;
                // The cubic with the same curve: controls two thirds of the
                // way from each end to the quadratic's control.
                cairo_curve_to(cr, x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y),
                               ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey), ex, ey);
                x = ex;
                y = ey;
            }
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, Channel(p.color, 0), Channel(p.color, 8),
                                 Channel(p.color, 16));
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
    }
};

struct AggFill {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4, 0);
    agg::rendering_buffer buffer{pixels.data(), kWidth, kHeight, kWidth * 4};
    agg::pixfmt_bgra32 format{buffer};
    agg::renderer_base<agg::pixfmt_bgra32> base{format};
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_u8 scanline;
    void Draw() {
        rasterizer.filling_rule(agg::fill_even_odd);
        for (const QuadPath& p : Paths()) {
            agg::path_storage path;
            path.move_to(p.anchors[0].x / 20.0, p.anchors[0].y / 20.0);
            for (size_t k = 0; k < p.anchors.size(); k++) {
                const Point2 c = p.controls[k];
                const Point2 a = p.anchors[(k + 1) % p.anchors.size()];
                path.curve3(c.x / 20.0, c.y / 20.0, a.x / 20.0, a.y / 20.0);
            }
            path.close_polygon();
            agg::conv_curve<agg::path_storage> curves(path);
            rasterizer.reset();
            rasterizer.add_path(curves);
            agg::render_scanlines_aa_solid(
                rasterizer, scanline, base,
                agg::rgba8(p.color & 0xFF, p.color >> 8 & 0xFF, p.color >> 16 & 0xFF, 255));
        }
    }
};

void BM_FillVorla(benchmark::State& state) {
    VorlaFill fill;
    if (!fill.ok()) {
        state.SkipWithError("the shape produced no edges");
        return;
    }
    const bool rebuild = state.range(0) != 0;
    for (auto _ : state)
        fill.Draw(rebuild);
    state.SetItemsProcessed(state.iterations() * kPaths);
    state.SetLabel(rebuild ? "edges built each time" : "edges cached");
}
BENCHMARK(BM_FillVorla)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_FillCairo(benchmark::State& state) {
    CairoFill fill;
    for (auto _ : state)
        fill.Draw();
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_FillCairo)->Unit(benchmark::kMicrosecond);

void BM_FillAgg(benchmark::State& state) {
    AggFill fill;
    for (auto _ : state)
        fill.Draw();
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_FillAgg)->Unit(benchmark::kMicrosecond);

// Seconds per call of `draw`: the best of 5 rounds of at least 0.2 s each,
// so that one slow round (another process, a page fault) does not decide.
double SecondsPerCall(const std::function<void()>& draw) {
    using Clock = std::chrono::steady_clock;
    draw();
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        int calls = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            draw();
            calls++;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.2);
        best = std::min(best, elapsed / calls);
    }
    return best;
}

void BM_FillRatios(benchmark::State& state) {
    VorlaFill vorla;
    CairoFill cairo;
    AggFill agg;
    if (!vorla.ok()) {
        state.SkipWithError("the shape produced no edges");
        return;
    }
    for (auto _ : state) {
        const double ours = SecondsPerCall([&] { vorla.Draw(true); });
        const double cached = SecondsPerCall([&] { vorla.Draw(false); });
        const double c = SecondsPerCall([&] { cairo.Draw(); });
        const double a = SecondsPerCall([&] { agg.Draw(); });
        state.counters["vorla_paths_per_s"] = kPaths / ours;
        state.counters["vorla_cached_paths_per_s"] = kPaths / cached;
        state.counters["cairo_paths_per_s"] = kPaths / c;
        state.counters["agg_paths_per_s"] = kPaths / a;
        state.counters["x_faster_than_cairo"] = c / ours;
        state.counters["x_faster_than_agg"] = a / ours;
        state.counters["cached_x_faster_than_cairo"] = c / cached;
        state.counters["cached_x_faster_than_agg"] = a / cached;
    }
}
BENCHMARK(BM_FillRatios)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kBusyFrames = 120;

struct Busy {
    Stage stage{BusyMovie(kBusyFrames)};
    void Frame(bool full) {
        stage.NextFrame();
        HostRender(stage.player, full);
    }
};

void BM_Redraw(benchmark::State& state) {
    Busy busy;
    const bool full = state.range(0) != 0;
    for (auto _ : state)
        busy.Frame(full);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(full ? "whole screen" : "incremental");
}
BENCHMARK(BM_Redraw)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_RedrawRatios(benchmark::State& state) {
    Busy busy;
    for (auto _ : state) {
        const double full = SecondsPerCall([&] { busy.Frame(true); });
        const double incremental = SecondsPerCall([&] { busy.Frame(false); });
        state.counters["full_frames_per_s"] = 1 / full;
        state.counters["incremental_frames_per_s"] = 1 / incremental;
        state.counters["incremental_x_faster"] = full / incremental;
    }
}
BENCHMARK(BM_RedrawRatios)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
