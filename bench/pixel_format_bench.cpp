// The pixel-format procedures, plain against fast, on a 550-pixel row: solid
// spans, row writers (fed in working rows of kWorkRowPixels, as the
// rasterizer feeds them) and background readers, in every format; and a
// whole 550 x 400 32-bit solid fill against memset; and a background-only
// frame through a Player. Run pinned to one core:
//   taskset -c 11 build/bench/pixel_format_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "authoring/movie_writer.h"
#include "core/tag_codes.h"
#include "platform/clock.h"
#include "player/host_api.h"
#include "player/player.h"
#include "render/color_table.h"
#include "render/pixel_format.h"
#include "render/render_paths.h"

namespace vorla {
namespace {

// Pixels per row. The length benchmarks take their starts modulo kRow - n + 1, so a registered
// length above kRow would break them.
constexpr int32_t kRow = 550;
constexpr int32_t kRows = 400;

// A frame buffer with a render target attached to it. The bits vector owns the memory, fb points
// into it and target is attached to fb, so the three must stay together at one address for the
// whole benchmark.
struct Frame {
    std::vector<uint8_t> bits;
    FrameBuffer fb{};
    RenderTarget target;
    ColorTable* table = nullptr;

    Frame(PixelFormat format, int32_t height, bool fast, uint8_t mapping = 1) {
        if (IsPaletteFormat(format)) {
            // The generator has a fixed seed, so the plain and fast runs of a format search and
            // write through the same palette. True-colour formats skip this and leave the table
            // null.
            std::mt19937 rng(7);
            std::vector<uint32_t> e(format == kFormatIndexed1 ? 2 : 1u << kBitsPerPixel[format]);
            for (uint32_t& c : e)
                c = rng() & 0xFFFFFF;
            table = ShareColorTable(e.data(), static_cast<uint32_t>(e.size()));
        }
        fb.format = format;
        fb.bitsPerPixel = kBitsPerPixel[format];
        fb.width = kRow;
        fb.height = height;
        // The stride comes first because the buffer size is taken from it: stride times height,
        // which includes whatever padding FrameStride adds to a row.
        fb.stride = FrameStride(kRow, fb.bitsPerPixel);
        fb.colorTable = table;
        bits.assign(static_cast<size_t>(fb.stride) * height, 0);
        fb.bits = bits.data();
        target.fastPaths = fast;
        target.mappingMethod = mapping;
        target.compositeOverFrameBuffer = true;
        // Nothing here assigns target.rowWriter directly, yet RowWriter calls it, so it has to be
        // in place once the target is attached and its row selected.
        AttachTarget(target, &fb);
        // The one-row benchmarks never select a row themselves and rely on this call.
        SelectRow(target, 0);
    }
    // A copy would have fb.bits and the target pointing into the source object.
    Frame(const Frame&) = delete;
    // Rendering on the target ends before the colour table that its frame buffer refers to is
    // released.
    ~Frame() {
        EndTargetRender(target);
        ReleaseColorTable(table);
    }
};

// One row of translucent pixels, the same on every call because the seed is fixed, so all writers
// and readers compared work on equal input.
std::vector<WorkPixel> RandomRow() {
    std::mt19937 rng(11);
    std::vector<WorkPixel> row(kRow);
    for (WorkPixel& p : row) {
        const uint32_t a = rng() % 256;
        // Channels are premultiplied, so none exceeds its alpha: a channel of 200 with alpha 128
        // becomes 200 * 128 / 255 = 100.
        p = MakeWorkPixel(rng() % 256 * a / 255, rng() % 256 * a / 255, rng() % 256 * a / 255, a);
    }
    return row;
}

// Makes an opaque paint whose directSpan the callers then run. The pattern is built for the target
// of f, so f must be attached already, and a later change of colour needs MakeSolidPattern again,
// as in SolidFrame.
Paint SolidPaint(Frame& f) {
    Paint paint{};
    paint.kind = PaintSolid;
    paint.color = {40, 120, 200, 255};
    MakeSolidPattern(f.target, paint);
    return paint;
}

void SolidSpan(benchmark::State& state, PixelFormat format, bool fast) {
    Frame f(format, 1, fast);
    Paint paint = SolidPaint(f);
    for (auto _ : state) {
        paint.directSpan(f.target, paint, 0, kRow);
        // Handing out the pointer and then clobbering memory makes the compiler treat the written
        // pixels as read, so it can't drop the stores being timed.
        benchmark::DoNotOptimize(f.bits.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

void RowWriter(benchmark::State& state, PixelFormat format, bool fast, uint8_t mapping) {
    Frame f(format, 1, fast, mapping);
    const std::vector<WorkPixel> row = RandomRow();
    for (auto _ : state) {
        // The last run is cut at the row's end. With working rows of 256 pixels, say, the runs
        // would be 0 to 256, 256 to 512 and 512 to 550. The writer gets a pointer to the run's
        // first pixel, not to the row's.
        for (int32_t x = 0; x < kRow; x += kWorkRowPixels) {
            const int32_t end = x + kWorkRowPixels < kRow ? x + kWorkRowPixels : kRow;
            f.target.rowWriter(f.target, x, end, row.data() + x);
        }
        benchmark::DoNotOptimize(f.bits.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

void ReadBackground(benchmark::State& state, PixelFormat format, bool fast) {
    Frame f(format, 1, fast);
    const std::vector<WorkPixel> source = RandomRow();
    // The row is filled by the same writer whatever `fast` says, so both readers decode the same
    // stored pixels.
    FormatProcs(format).rowWriter(f.target, 0, kRow, source.data());
    const BackgroundReader read = FormatProcsFor(format, fast).backgroundReader;
    WorkPixel row[kWorkRowPixels];
    for (auto _ : state) {
        for (int32_t x = 0; x < kRow; x += kWorkRowPixels) {
            const int32_t end = x + kWorkRowPixels < kRow ? x + kWorkRowPixels : kRow;
            read(f.target, x, end, row);
            // This sits inside the inner loop because every run overwrites the same small buffer;
            // after the loop, only the last run would count as used.
            benchmark::DoNotOptimize(row);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

// Solid spans of state.range(0) pixels, 64 of them at starts that take
// every alignment, spread over two rows: the short spans of aliased shapes
// and anti-aliased interiors.
// `portable`: the fast spans that need no SSE2.
void SolidSpanLength(benchmark::State& state, PixelFormat format, bool fast, bool portable) {
    Frame f(format, 2, fast);
    Paint paint = SolidPaint(f);
    // Replaces only the span procedure; the pattern is still the one MakeSolidPattern made for a
    // target with fast paths on.
    if (portable) paint.directSpan = PortableFastFormatProcs(format).solidSpan;
    const auto n = static_cast<int32_t>(state.range(0));
    int32_t starts[64];
    // Every span ends inside the row: for n = 144 the starts lie in 0 to 406, and 406 + 144 = 550.
    // For n = 550 the modulus is 1, so all 64 spans start at 0.
    for (int32_t k = 0; k < 64; ++k)
        starts[k] = (k * 37) % (kRow - n + 1);
    for (auto _ : state) {
        for (int32_t k = 0; k < 64; ++k) {
            // Only two selections per 64 spans, one for each half, which keeps their share of the
            // timed work small.
            if (k == 0 || k == 32) SelectRow(f.target, k / 32);
            paint.directSpan(f.target, paint, starts[k], starts[k] + n);
        }
        benchmark::DoNotOptimize(f.bits.data());
        benchmark::ClobberMemory();
    }
    // Items are spans here, not pixels, so rates of different lengths compare as cost per call.
    state.SetItemsProcessed(state.iterations() * 64);
}

// Row writers and background readers on runs of state.range(0) pixels, 64
// of them at starts that take every alignment: the runs of anti-aliased
// edge pixels.
void RunLength(benchmark::State& state, PixelFormat format, bool fast, bool reader) {
    Frame f(format, 2, fast);
    const std::vector<WorkPixel> source = RandomRow();
    // Gives the readers pixels to decode. All runs stay on row 0, which the Frame constructor
    // selected.
    FormatProcs(format).rowWriter(f.target, 0, kRow, source.data());
    const PixelFormatProcs& procs = FormatProcsFor(format, fast);
    const auto n = static_cast<int32_t>(state.range(0));
    int32_t starts[64];
    for (int32_t k = 0; k < 64; ++k)
        starts[k] = (k * 37) % (kRow - n + 1);
    // Holds one run, so the lengths registered for this benchmark must not exceed kWorkRowPixels.
    WorkPixel row[kWorkRowPixels];
    for (auto _ : state) {
        for (int32_t k = 0; k < 64; ++k) {
            const int32_t x = starts[k];
            if (reader) {
                procs.backgroundReader(f.target, x, x + n, row);
            } else {
                procs.rowWriter(f.target, x, x + n, source.data() + x);
            }
        }
        benchmark::DoNotOptimize(row);
        benchmark::DoNotOptimize(f.bits.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

// A background-only 32-bit frame: one solid span per row.
void SolidFrame(benchmark::State& state, bool fast, bool white) {
    Frame f(kFormatArgb32, kRows, fast);
    Paint paint = SolidPaint(f);
    if (white) {
        paint.color = {255, 255, 255, 255};
        // The pattern made in SolidPaint belongs to the old colour and has to be rebuilt.
        MakeSolidPattern(f.target, paint);
    }
    for (auto _ : state) {
        for (int32_t y = 0; y < kRows; ++y) {
            // Selecting the row is part of the timed work, as each of the 400 spans goes to a row
            // of its own.
            SelectRow(f.target, y);
            paint.directSpan(f.target, paint, 0, kRow);
        }
        benchmark::DoNotOptimize(f.bits.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow * kRows);
}

// What a 32-bit solid row costs at best: memset of its bytes.
void MemsetRow(benchmark::State& state) {
    Frame f(kFormatArgb32, 1, false);
    for (auto _ : state) {
        // Covers 4 * 550 = 2200 bytes, the pixels alone, without any padding of the row.
        std::memset(f.bits.data(), 0x5A, 4 * kRow);
        benchmark::DoNotOptimize(f.bits.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

void MemsetFrame(benchmark::State& state) {
    Frame f(kFormatArgb32, kRows, false);
    for (auto _ : state) {
        // Clears the whole allocation, so any row padding is included, while the item count covers
        // only the 550 * 400 = 220000 pixels.
        std::memset(f.bits.data(), 0x5A, f.bits.size());
        benchmark::DoNotOptimize(f.bits.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow * kRows);
}

// A background-only movie played through a Player, the whole screen redrawn
// every time, in `format`: what a frame with nothing on the stage costs.
void BackgroundFrame(benchmark::State& state, PixelFormat format, bool fast) {
    // The choice of render paths is global, so it is saved here, set before the player is made,
    // and put back only after the inner block has destroyed the player.
    const RenderPaths before = CurrentRenderPaths();
    SetRenderPaths(fast ? RenderPaths::Fast : RenderPaths::Plain);
    {
        MovieWriter w;
        // The stage is given in twips, 20 to a pixel: 11000 by 8000 for 550 x 400.
        w.frameRect = {0, kRow * 20, 0, kRows * 20};
        w.AddTag(TagBackground, BackgroundBody(0xFF3366CC));
        w.ShowFrame();
        const std::vector<uint8_t> movie = w.Finish();
        // Declared before the player, which is given its address, so that it is destroyed after
        // it. Nothing advances it during the benchmark.
        Clock clock = VirtualClock(0);
        Player player{PlatformServices{&clock}};
        HostAppendData(player, movie.data(), movie.size());
        HostSetWindowSize(player, kRow, kRows);
        HostEnsureFrameBuffer(player, format);
        // An untimed first render, so that work done once per player stays out of the loop.
        HostRender(player, true);
        for (auto _ : state)
            HostRender(player, true);
        state.SetItemsProcessed(state.iterations() * kRow * kRows);
        HostReleaseFrameBuffer(player);
    }
    SetRenderPaths(before);
}

// Indexed by the value of PixelFormat, so the order must follow that enumeration; kFormatArgb32 is
// 7 and gives "32bit". A format added without a name would leave a null pointer here, which
// std::string must not be built from.
const char* const kFormatNames[kPixelFormats] = {"1bit", "2bit", "4bit",  "8bit",
                                                 "555",  "565",  "24bit", "32bit"};

// Builds the list of benchmarks at run time, since names and arguments come from loops over
// formats and paths. A name reads as benchmark, format, procedures, for example
// "SolidSpan/565/fast".
int Register() {
    for (uint8_t i = 0; i < kPixelFormats; ++i) {
        const auto format = static_cast<PixelFormat>(i);
        for (bool fast : {false, true}) {
            const std::string suffix = std::string(kFormatNames[i]) + (fast ? "/fast" : "/plain");
            benchmark::RegisterBenchmark(("SolidSpan/" + suffix).c_str(), SolidSpan, format, fast);
        }
    }
    benchmark::RegisterBenchmark("SolidSpan/32bit/memset", MemsetRow);
    for (const PixelFormat format : {kFormatRgb565, kFormatBgr24, kFormatArgb32}) {
        for (bool reader : {false, true}) {
            for (bool fast : {false, true}) {
                const std::string name = std::string(reader ? "ReaderLength/" : "WriterLength/") +
                                         kFormatNames[format] + (fast ? "/fast" : "/plain");
                auto* b =
                    benchmark::RegisterBenchmark(name.c_str(), RunLength, format, fast, reader);
                for (int64_t n : {1, 2, 3, 4, 5, 8, 13})
                    b->Arg(n);
            }
        }
    }
    for (const PixelFormat format : {kFormatRgb565, kFormatIndexed8, kFormatArgb32}) {
        // Kind 0 passes fast = false and portable = false, kind 1 passes true and true, and kind 2
        // passes true and false. The portable case therefore also runs on a target with fast paths
        // on.
        for (int kind = 0; kind < 3; ++kind) {
            const char* const kKinds[3] = {"/plain", "/portable", "/fast"};
            const std::string name =
                std::string("SolidSpanLength/") + kFormatNames[format] + kKinds[kind];
            auto* b = benchmark::RegisterBenchmark(name.c_str(), SolidSpanLength, format,
                                                   kind != 0, kind == 1);
            for (int64_t n : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 550})
                b->Arg(n);
        }
    }
    for (uint8_t i = 0; i < kPixelFormats; ++i) {
        const auto format = static_cast<PixelFormat>(i);
        for (uint8_t mapping : {1, 2}) {
            // The mapping method only tells palette formats apart, as ordered or diffused; other
            // formats are registered once, under a name without that suffix.
            if (mapping == 2 && !IsPaletteFormat(format)) continue;
            for (bool fast : {false, true}) {
                const std::string suffix =
                    std::string(kFormatNames[i]) +
                    (IsPaletteFormat(format) ? (mapping == 1 ? "-ordered" : "-diffused") : "") +
                    (fast ? "/fast" : "/plain");
                benchmark::RegisterBenchmark(("RowWriter/" + suffix).c_str(), RowWriter, format,
                                             fast, mapping);
            }
        }
    }
    for (uint8_t i = 0; i < kPixelFormats; ++i) {
        const auto format = static_cast<PixelFormat>(i);
        for (bool fast : {false, true}) {
            const std::string suffix = std::string(kFormatNames[i]) + (fast ? "/fast" : "/plain");
            benchmark::RegisterBenchmark(("BackgroundReader/" + suffix).c_str(), ReadBackground,
                                         format, fast);
        }
    }
    benchmark::RegisterBenchmark("SolidFrame550x400/32bit/plain", SolidFrame, false, false);
    benchmark::RegisterBenchmark("SolidFrame550x400/32bit/fast", SolidFrame, true, false);
    benchmark::RegisterBenchmark("SolidFrame550x400/32bit-white/plain", SolidFrame, false, true);
    benchmark::RegisterBenchmark("SolidFrame550x400/32bit-white/fast", SolidFrame, true, true);
    benchmark::RegisterBenchmark("SolidFrame550x400/memset", MemsetFrame);
    for (const PixelFormat format : {kFormatRgb565, kFormatBgr24, kFormatArgb32}) {
        for (bool fast : {false, true}) {
            const std::string name = std::string("BackgroundFrame550x400/") + kFormatNames[format] +
                                     (fast ? "/fast" : "/plain");
            benchmark::RegisterBenchmark(name.c_str(), BackgroundFrame, format, fast);
        }
    }
    return 0;
}

// Its initializer runs the registration during static initialization, before main looks for
// benchmarks to run. The value itself carries nothing.
const int kRegistered = Register();

}  // namespace
}  // namespace vorla

BENCHMARK_MAIN();
