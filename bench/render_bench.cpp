// Rendering speed against Cairo and AGG, workload by workload.
//
// Every workload (render_scenes.cpp) is a 550 x 400 scene over a white
// background, drawn three ways:
//   ours:  a generated movie in a Player, redrawn whole with
//          HostRender(player, true) into a 32-bit ARGB frame buffer, every
//          object's render cache released first so that its edges and paints
//          are built again (Cairo and AGG build their paths every draw too);
//          "cached" is the same redraw with the caches kept;
//   Cairo: an ARGB32 image surface, cairo_paint of the background, the paths
//          built and filled every draw (patterns made once);
//   AGG:   a BGRA buffer, renderer_base::clear, the paths built and
//          rasterized every draw; the fastest of its choices for the
//          workload (scanline_p8 or scanline_u8; render_scanlines_aa_solid
//          or renderer_scanline_aa_solid, scanline_bin with their bin
//          forms when aliased; span_allocator with span_gradient and
//          gradient_lut, or span_image_filter_rgba_bilinear / _nn; a clip
//          box on the stage or none) is picked by a few short rounds at the
//          start of each workload, and named in the table.
// Workloads: the 100 mixed paths of old (one shape); 20 / 200 / 2000 small
// icons; 20 / 200 / 2000 big overlapping paths (deep stacks, 10% of them
// translucent); 50 big opaque paths; 30 gradient ellipses (linear and
// radial, some translucent); a 256 x 256 bitmap scaled 1.7 times and turned
// 20 degrees, bilinear and nearest; 200 mixed paths without anti-aliasing;
// the background alone (beside a plain memset of the frame). Apart from the
// first, every path is a shape of its own, placed at its own depth.
//
// The ratio table:
//   taskset -c 14 build/bench/render_bench --table [--rounds=11] [--only=big]
//       [--dump=folder]   (each frame also written as <workload>_<who>.ppm)
// pins itself to the first CPU of its allowed set (so taskset chooses it),
// then for each workload runs interleaved rounds (the order turning every
// round) of about 20 ms per contestant: ours with the fast procedures, ours
// with the plain ones (render/render_paths.h; each player made, and each
// draw done, with its own choice in force), each also cached, Cairo and
// AGG. 11 rounds, fewer (at least 5) where they would take more than 12 s;
// --only keeps the workloads whose name holds the text. The whole table
// takes about a minute. Times are medians, in microseconds per frame;
// ratios are their time over ours, so above 1 means we are faster. A
// picture check follows: the mean difference per channel of our frame
// against Cairo's and AGG's (and theirs against each other, for scale), the
// share of pixels that are far from all around them in the other frame
// (with a note when one side stands out), and whether plain and fast wrote
// the same pixels. (The turned bitmap is placed half a pixel apart for
// Cairo and AGG, which sample pixel centres where we take corners.)
//
// Without --table it is a plain Google Benchmark run: BM_Ours/<workload>/
// rebuilt and /cached, BM_Cairo/<workload>, BM_Agg/<workload> (AGG's first
// variant), BM_Memset and BM_Redraw (a busy movie, whole screen against
// incremental). VORLA_RENDER_PATHS=plain (or fast, the default) chooses our
// procedures for those entries.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "bench/render_scenes.h"
#include "core/display.h"
#include "core/placed_object.h"
#include "core/tag_codes.h"
#include "platform/clock.h"
#include "player/host_api.h"
#include "player/player.h"
#include "render/render_paths.h"
#include "render/shape.h"

using namespace render_bench;
using vorla::RenderPaths;

namespace {

const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = AllScenes();
    return scenes;
}

// A player on a virtual clock of its own showing `movie` at 550 x 400 in
// format 7, made with `paths` in force.
struct Stage {
    vorla::Clock clock = vorla::VirtualClock(0);
    vorla::Player player{vorla::PlatformServices{&clock}};
    RenderPaths paths;

    Stage(const std::vector<uint8_t>& movie, bool antiAlias, RenderPaths renderPaths)
        : paths(renderPaths) {
        vorla::SetRenderPaths(paths);
        if (!antiAlias) vorla::HostSetQuality(player, false, false);
        vorla::HostAppendData(player, movie.data(), movie.size());
        vorla::HostSetWindowSize(player, kWidth, kHeight);
        vorla::HostEnsureFrameBuffer(player, vorla::kFormatArgb32);
        vorla::HostRender(player, true);
    }
    ~Stage() { vorla::HostReleaseFrameBuffer(player); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // One frame period of timer ticks.
    void NextFrame() {
        vorla::TimerCadence cadence;
        for (uint32_t n = vorla::HostTicksPerPeriod(player); n > 0; n--) {
            vorla::AdvanceClock(clock, vorla::NextTickMs(cadence, player));
            vorla::HostTimerTick(player);
        }
    }
};

void ReleaseCaches(vorla::PlacedObject& o) {
    vorla::ReleaseRenderCache(o);
    for (vorla::PlacedObject* c = o.firstChild; c; c = c->next)
        ReleaseCaches(*c);
}

// Our contestant: a scene's movie in a Player.
struct Ours {
    Stage stage;
    explicit Ours(const Scene& scene, RenderPaths paths)
        : stage(SceneMovie(scene), scene.antiAlias, paths) {}
    bool ok() const { return vorla::HostFrameBuffer(stage.player) != nullptr; }
    void Draw(bool rebuild) {
        vorla::SetRenderPaths(stage.paths);
        if (rebuild) ReleaseCaches(stage.player.displayState.root);
        vorla::HostRender(stage.player, true);
    }
    Picture Pixels() const {
        Picture out(size_t{kWidth} * kHeight);
        const vorla::FrameBuffer* fb = vorla::HostFrameBuffer(stage.player);
        if (!fb) return out;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                out[static_cast<size_t>(y) * kWidth + x] = vorla::FramePixel(*fb, x, y);
        return out;
    }
};

struct Memset {
    std::vector<uint8_t> frame = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4);
    void Draw() {
        // White, as the background of every scene.
        std::memset(frame.data(), 0xFF, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
};

// ---- Google Benchmark entries --------------------------------------------

void BM_Ours(benchmark::State& state, const Scene* scene, bool rebuild) {
    Ours ours(*scene, vorla::CurrentRenderPaths());
    if (!ours.ok()) {
        state.SkipWithError("no frame buffer");
        return;
    }
    for (auto _ : state)
        ours.Draw(rebuild);
    if (scene->Items() > 0)
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene->Items()));
    state.SetLabel(ours.stage.paths == RenderPaths::Plain ? "plain" : "fast");
}

void BM_Cairo(benchmark::State& state, const Scene* scene) {
    CairoScene cairo(*scene);
    for (auto _ : state)
        cairo.Draw();
    if (scene->Items() > 0)
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene->Items()));
}

void BM_Agg(benchmark::State& state, const Scene* scene) {
    AggScene agg(*scene, 0);
    for (auto _ : state)
        agg.Draw();
    if (scene->Items() > 0)
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene->Items()));
    state.SetLabel(agg.VariantName());
}

void BM_Memset(benchmark::State& state) {
    Memset m;
    for (auto _ : state)
        m.Draw();
}

// The 100 paths of the first workload as separate objects, and over them a
// 20-pixel square that moves 3 pixels right and 2 down every frame.
std::vector<uint8_t> BusyMovie(int frames) {
    using namespace vorla;
    MovieWriter w;
    w.frameRect = {0, kWidth * 20, 0, kHeight * 20};
    w.AddTag(TagBackground, BackgroundBody(0xFFFFFFFF));
    Scene paths = Scenes()[0];
    paths.oneShape = false;
    uint16_t id = 1;
    for (const QuadPath& p : paths.paths) {
        ShapeWriter s(true);
        s.AddFill(SolidFill(p.color));
        std::vector<PathPoint> points;
        for (size_t k = 0; k < p.anchors.size(); k++) {
            const Point2 c = p.controls[(k + p.anchors.size() - 1) % p.anchors.size()];
            points.push_back(PathPoint{p.anchors[k].x, p.anchors[k].y, Point{c.x, c.y}});
        }
        AddPath(s, points, 1);
        w.AddTag(TagShape3, ShapeBody(id, s));
        Place2 place;
        place.depth = id;
        place.characterId = id;
        place.matrix = kIdentityMatrix;
        w.AddTag(TagPlace2, Place2Body(place));
        id++;
    }
    w.AddTag(TagShape3,
             ShapeBody(500, Rectangle(Rect{0, 400, 0, 400}, SolidFill(0xFF2020E0), true)));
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

void BM_Redraw(benchmark::State& state) {
    Stage stage(BusyMovie(120), true, vorla::CurrentRenderPaths());
    const bool full = state.range(0) != 0;
    for (auto _ : state) {
        stage.NextFrame();
        vorla::HostRender(stage.player, full);
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(full ? "whole screen" : "incremental");
}

void RegisterEntries() {
    for (const Scene& s : Scenes()) {
        benchmark::RegisterBenchmark(("BM_Ours/" + s.name + "/rebuilt").c_str(), BM_Ours, &s, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Ours/" + s.name + "/cached").c_str(), BM_Ours, &s, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Cairo/" + s.name).c_str(), BM_Cairo, &s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Agg/" + s.name).c_str(), BM_Agg, &s)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_Memset", BM_Memset)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Redraw", BM_Redraw)
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond);
}

// ---- The ratio table -------------------------------------------------------

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One contestant of a workload: `calls` draws make a round of about the
// round length; each round's time per draw is kept.
struct Entry {
    std::function<void()> draw;
    int calls = 1;
    double single = 0;  // seconds per draw, from the calibration
    std::vector<double> samples;

    void Calibrate(double roundSeconds) {
        // The first draw builds what later ones reuse; a draw longer than a
        // round is timed by it alone.
        const Clock::time_point first = Clock::now();
        draw();
        single = Since(first);
        calls = 1;
        if (single >= roundSeconds) return;
        draw();
        int n = 0;
        const Clock::time_point start = Clock::now();
        do {
            draw();
            n++;
        } while (Since(start) < roundSeconds / 4);
        single = Since(start) / n;
        calls = std::max(1, static_cast<int>(roundSeconds / single + 0.5));
    }
    void Round() {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < calls; i++)
            draw();
        samples.push_back(Since(start) / calls);
    }
    double Median() const {
        if (samples.empty()) return 0;
        std::vector<double> s = samples;
        std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
        return s[s.size() / 2];
    }
};

// Rounds over the entries, the first of each round turning, so that no
// contestant always runs right after the same other one.
void Interleave(const std::vector<Entry*>& entries, int rounds) {
    for (int r = 0; r < rounds; r++)
        for (size_t k = 0; k < entries.size(); k++)
            entries[(r + k) % entries.size()]->Round();
}

struct Options {
    int rounds = 11;
    double roundSeconds = 0.02;
    double workloadBudget = 12;  // seconds of rounds per workload, at most
    std::string only;
    std::string dump;  // a folder for the frames as PPM files, or none
};

void WritePpm(const std::string& path, const Picture& picture) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> rgb;
    for (uint32_t p : picture) {
        rgb.push_back(static_cast<uint8_t>(p >> 16));
        rgb.push_back(static_cast<uint8_t>(p >> 8));
        rgb.push_back(static_cast<uint8_t>(p));
    }
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
}

struct Line {
    std::string name;
    int rounds = 0;
    double fast = 0, fastCached = 0, plain = 0, plainCached = 0, cairo = 0, agg = 0, memset = 0;
    std::string aggVariant;
    PictureDiff oursCairo, oursAgg, cairoAgg, plainFast;
};

Line MeasureWorkload(const Scene& scene, const Options& opt) {
    Line line;
    line.name = scene.name;
    Ours plain(scene, RenderPaths::Plain);
    Ours fast(scene, RenderPaths::Fast);
    CairoScene cairo(scene);

    // AGG's best choice for this workload: a few short rounds of each.
    std::vector<std::unique_ptr<AggScene>> aggs;
    std::vector<Entry> aggEntries(AggVariants(scene));
    std::vector<Entry*> aggList;
    for (int v = 0; v < AggVariants(scene); v++) {
        aggs.push_back(std::make_unique<AggScene>(scene, v));
        AggScene* a = aggs.back().get();
        aggEntries[v].draw = [a] { a->Draw(); };
        aggEntries[v].Calibrate(opt.roundSeconds / 2);
        aggList.push_back(&aggEntries[v]);
    }
    if (aggList.size() > 1) Interleave(aggList, 3);
    size_t best = 0;
    for (size_t v = 1; v < aggEntries.size(); v++)
        if (aggEntries[v].Median() < aggEntries[best].Median()) best = v;
    AggScene& agg = *aggs[best];
    line.aggVariant = agg.VariantName();

    Entry eFast{[&] { fast.Draw(true); }};
    Entry eCairo{[&] { cairo.Draw(); }};
    Entry eAgg{[&] { agg.Draw(); }};
    Entry eFastCached{[&] { fast.Draw(false); }};
    Entry ePlain{[&] { plain.Draw(true); }};
    Entry ePlainCached{[&] { plain.Draw(false); }};
    Memset memset;
    Entry eMemset{[&] { memset.Draw(); }};
    std::vector<Entry*> entries = {&eFast, &eCairo, &eAgg, &eFastCached, &ePlain, &ePlainCached};
    if (scene.Items() == 0) entries.push_back(&eMemset);
    double perRound = 0;
    for (Entry* e : entries) {
        e->Calibrate(opt.roundSeconds);
        perRound += e->calls * e->single;
    }
    // Slow workloads take fewer rounds, never fewer than 5.
    line.rounds = std::max(std::min(opt.rounds, 5),
                           std::min(opt.rounds, static_cast<int>(opt.workloadBudget / perRound)));
    Interleave(entries, line.rounds);
    line.fast = eFast.Median();
    line.fastCached = eFastCached.Median();
    line.plain = ePlain.Median();
    line.plainCached = ePlainCached.Median();
    line.cairo = eCairo.Median();
    line.agg = eAgg.Median();
    line.memset = eMemset.Median();

    fast.Draw(true);
    plain.Draw(true);
    cairo.Draw();
    agg.Draw();
    const Picture ours = fast.Pixels(), ourPlain = plain.Pixels(), theirs = cairo.Pixels(),
                  aggs2 = agg.Pixels();
    line.oursCairo = Compare(ours, theirs);
    line.oursAgg = Compare(ours, aggs2);
    line.cairoAgg = Compare(theirs, aggs2);
    line.plainFast = Compare(ourPlain, ours);
    if (!opt.dump.empty()) {
        const std::string base = opt.dump + "/" + scene.name;
        WritePpm(base + "_fast.ppm", ours);
        WritePpm(base + "_plain.ppm", ourPlain);
        WritePpm(base + "_cairo.ppm", theirs);
        WritePpm(base + "_agg.ppm", aggs2);
    }
    return line;
}

// Pins the process to the first CPU it may run on. Returns the CPU, or -1.
int PinToFirstCpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

int RunTable(const Options& opt) {
    const int cpu = PinToFirstCpu();
    if (cpu >= 0)
        std::printf(
            "Pinned to CPU %d (the first of the allowed set; choose it with taskset -c N).\n", cpu);
    else
        std::printf("Not pinned: sched_setaffinity failed.\n");
    std::printf(
        "Frames of 550 x 400, background included. Times: microseconds per frame, medians of\n"
        "interleaved rounds of about %.0f ms per contestant. Ratios: their time / ours (> 1: we\n"
        "are faster). fast / plain: our fast and plain procedures; cached: render caches kept.\n\n",
        opt.roundSeconds * 1000);
    std::printf("%-23s %-59s | %s\n", "", "microseconds per frame",
                "speed ratios: their time / ours (C Cairo, A AGG)");
    std::printf("%-16s %6s %9s %9s %9s %9s %9s %9s | %-13s | %-13s | %-13s | %6s | %s\n",
                "workload", "rounds", "fast", "f.cached", "plain", "p.cached", "cairo", "agg",
                "C/fast A/fast", "C/f.cch A/f.c", "C/plai A/pla", "pl/fa", "AGG drawn with");
    const Clock::time_point start = Clock::now();
    std::vector<Line> lines;
    for (const Scene& scene : Scenes()) {
        if (!opt.only.empty() && scene.name.find(opt.only) == std::string::npos) continue;
        const Line l = MeasureWorkload(scene, opt);
        auto us = [](double s) { return s * 1e6; };
        std::printf(
            "%-16s %6d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f | %6.2f %6.2f | %6.2f %6.2f | %6.2f "
            "%6.2f | %6.2f | %s\n",
            l.name.c_str(), l.rounds, us(l.fast), us(l.fastCached), us(l.plain), us(l.plainCached),
            us(l.cairo), us(l.agg), l.cairo / l.fast, l.agg / l.fast, l.cairo / l.fastCached,
            l.agg / l.fastCached, l.cairo / l.plain, l.agg / l.plain, l.plain / l.fast,
            l.aggVariant.c_str());
        std::fflush(stdout);
        lines.push_back(l);
    }
    for (const Line& l : lines)
        if (l.memset > 0)
            std::printf(
                "\n%s: memset of the frame %.1f us; ours / memset: fast %.2f, cached %.2f, plain "
                "%.2f, plain cached %.2f\n",
                l.name.c_str(), l.memset * 1e6, l.fast / l.memset, l.fastCached / l.memset,
                l.plain / l.memset, l.plainCached / l.memset);
    std::printf(
        "\nPicture check (fast frame): mean difference per channel (0..255) and share of pixels "
        "off by more than 64\nfrom all 9 pixels around them in the other frame\n%-16s %-16s %-16s "
        "%-16s %s\n",
        "workload", "ours/cairo", "ours/agg", "cairo/agg", "plain vs fast");
    for (const Line& l : lines) {
        auto cell = [](const PictureDiff& d) {
            char b[32];
            std::snprintf(b, sizeof b, "%5.2f %5.2f%%", d.meanAbs, d.farShare * 100);
            return std::string(b);
        };
        // One contestant far from both others while they agree: a scene
        // drawn wrongly on that side.
        auto odd = [](const PictureDiff& one, const PictureDiff& two, const PictureDiff& others) {
            const double far = std::min(one.farShare, two.farShare);
            return far > 0.01 && far > 4 * others.farShare;
        };
        const char* suspect = odd(l.oursCairo, l.oursAgg, l.cairoAgg) ? "   <- ours looks wrong"
                              : odd(l.oursCairo, l.cairoAgg, l.oursAgg)
                                  ? "   <- Cairo's looks wrong"
                              : odd(l.oursAgg, l.cairoAgg, l.oursCairo) ? "   <- AGG's looks wrong"
                                                                        : "";
        char same[48];
        if (l.plainFast.differing == 0)
            std::snprintf(same, sizeof same, "same pixels");
        else
            std::snprintf(same, sizeof same, "%zu pixels differ", l.plainFast.differing);
        std::printf("%-16s %-16s %-16s %-16s %s%s\n", l.name.c_str(), cell(l.oursCairo).c_str(),
                    cell(l.oursAgg).c_str(), cell(l.cairoAgg).c_str(), same, suspect);
    }
    std::printf("\nTotal %.1f s.\n", Since(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* paths = std::getenv("VORLA_RENDER_PATHS")) {
        if (std::strcmp(paths, "plain") == 0)
            vorla::SetRenderPaths(RenderPaths::Plain);
        else if (std::strcmp(paths, "fast") == 0)
            vorla::SetRenderPaths(RenderPaths::Fast);
        else
            std::fprintf(stderr, "VORLA_RENDER_PATHS=%s: expected plain or fast\n", paths);
    }
    bool table = false;
    Options opt;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--table")
            table = true;
        else if (a.rfind("--rounds=", 0) == 0)
            opt.rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.rfind("--only=", 0) == 0)
            opt.only = a.substr(7);
        else if (a.rfind("--dump=", 0) == 0)
            opt.dump = a.substr(7);
        else
            rest.push_back(argv[i]);
    }
    if (table) return RunTable(opt);
    RegisterEntries();
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
