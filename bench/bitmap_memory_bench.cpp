// Peak memory of playing movies whose bitmaps are large, as `vxm render`
// plays them (the headless host, a 32-bit frame buffer, one render per frame
// period), without writing any files.
//
// Each case runs in a child process of its own, so that one case's heap
// cannot lower or raise the next one's figures. The child resets its peak
// resident size, plays the movie and reports the peak (VmHWM) and how far it
// rose above the resident size it started from:
//   added_MiB  what playing the movie added (the figure to compare)
//   peak_MiB   the child's whole peak, the benchmark program included
//
// Cases:
//   eight_lossless_4096  eight TagBitsLossless images each claiming 4096 x
//                        4096 pixels with a stream of a few bytes, each
//                        filling a shape on stage (the file is under 1 KB)
//   eight_jpeg_4096      the same with JPEG images whose stream ends after
//                        the frame header: the decoder writes every row
//   demo                 examples/demo.vxm, every frame
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/bitmaps.h"
#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "core/tag_codes.h"
#include "player/host_api.h"
#include "player/player.h"
#include "player/redraw.h"
#include "tools/headless_host.h"

using namespace vorla;

namespace {

constexpr uint32_t kClaimedSide = 4096;
constexpr uint32_t kPeriods = 4;

// The smallest complete JPEG header for a 4096 x 4096 baseline image with
// three components, then the start of a scan and nothing more.
std::vector<uint8_t> TruncatedJpeg() {
    const RgbaImage tiny = RgbaImage::Filled(8, 8, 0xFF808080);
    std::vector<uint8_t> jpeg = JpegStream(tiny, 50);
    // The frame header (SOF0) holds height and width after its length and
    // precision bytes.
    for (size_t i = 0; i + 8 < jpeg.size(); i++) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = kClaimedSide >> 8;
            jpeg[i + 6] = kClaimedSide & 0xFF;
            jpeg[i + 7] = kClaimedSide >> 8;
            jpeg[i + 8] = kClaimedSide & 0xFF;
        }
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            // Keep the scan header, drop the entropy-coded data.
            const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
            jpeg.resize(i + 2 + length);
            break;
        }
    }
    return jpeg;
}

// Eight claimed 4096 x 4096 bitmaps, each filling a 100 x 100 pixel square
// at its own size (one bitmap pixel per twip), all on stage in frame 1.
std::vector<uint8_t> HugeBitmapsMovie(bool jpeg) {
    MovieWriter w;
    w.frameRect = {0, 550 * 20, 0, 400 * 20};
    const std::vector<uint8_t> truncated = jpeg ? TruncatedJpeg() : std::vector<uint8_t>{};
    for (uint16_t i = 0; i < 8; i++) {
        const uint16_t id = static_cast<uint16_t>(1 + i);
        if (jpeg)
            w.AddTag(TagBitsJpeg2, BitsJpeg2Body(id, truncated), TagForm::Long);
        else
            w.AddTag(TagBitsLossless,
                     LosslessBodyFromStream(id, 5, kClaimedSide, kClaimedSide, 0, {0, 1, 2, 3}),
                     TagForm::Long);
        const Rect r = {0, 2000, 0, 2000};
        w.AddTag(TagShape, ShapeBody(static_cast<uint16_t>(100 + id), r,
                                     RectangleShape(r, BitmapFill(id, kIdentityMatrix))));
        Place2 place;
        place.depth = id;
        place.characterId = static_cast<uint16_t>(100 + id);
        place.matrix = Translate((i % 4) * 2400 + 400, (i / 4) * 2400 + 400);
        w.AddTag(TagPlace2, Place2Body(place));
    }
    w.ShowFrame();
    return w.Finish();
}

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A field of /proc/self/status in KiB, or -1.
long StatusKiB(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

void Play(const std::vector<uint8_t>& bytes, uint32_t periods) {
    tools::HeadlessHost host;
    Player& player = host.player();
    host.LoadLevelZero(bytes);
    const Rect& r = player.frameRect;
    HostSetWindowSize(player, (r.xmax - r.xmin) / 20, (r.ymax - r.ymin) / 20);
    if (!HostEnsureFrameBuffer(player, kFormatArgb32)) return;
    for (uint32_t i = 0; i < periods; i++) {
        host.RunFramePeriod();
        if (!HostEnsureFrameBuffer(player, kFormatArgb32)) return;
        HostRender(player);
    }
    HostReleaseFrameBuffer(player);
}

struct Peak {
    long added = -1;  // KiB
    long peak = -1;   // KiB
};

// Plays `bytes` in a child process and returns its memory figures.
Peak PlayInChild(const std::vector<uint8_t>& bytes, uint32_t periods) {
    int fds[2];
    Peak result;
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // "5" resets the peak resident size to the current one.
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        Peak p;
        const long start = StatusKiB("VmRSS");
        Play(bytes, periods);
        p.peak = StatusKiB("VmHWM");
        p.added = p.peak >= 0 && start >= 0 ? p.peak - start : -1;
        const ssize_t written = write(fds[1], &p, sizeof p);
        _exit(written == sizeof p ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0) {
        if (read(fds[0], &result, sizeof result) != sizeof result) result = Peak{};
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return result;
}

void Report(benchmark::State& state, const std::vector<uint8_t>& bytes, uint32_t periods) {
    Peak peak;
    for (auto _ : state)
        peak = PlayInChild(bytes, periods);
    state.counters["added_MiB"] = static_cast<double>(peak.added) / 1024.0;
    state.counters["peak_MiB"] = static_cast<double>(peak.peak) / 1024.0;
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    if (peak.peak < 0) state.SkipWithError("the child reported no figures");
}

void BM_EightLossless4096(benchmark::State& state) {
    Report(state, HugeBitmapsMovie(false), kPeriods);
}

void BM_EightJpeg4096(benchmark::State& state) {
    Report(state, HugeBitmapsMovie(true), kPeriods);
}

void BM_Demo(benchmark::State& state) {
    const std::vector<uint8_t> demo = ReadFile(VORLA_DEMO_MOVIE);
    if (demo.size() < 8) {
        state.SkipWithError("examples/demo.vxm is missing (build the demo_movie target)");
        return;
    }
    // Every frame once; the frame count comes from the movie header.
    uint32_t frames = 0;
    {
        Player p;
        AppendData(p, demo.data(), static_cast<uint32_t>(demo.size()));
        frames = p.frameCount ? p.frameCount : 1;
    }
    Report(state, demo, frames);
}

}  // namespace

BENCHMARK(BM_EightLossless4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EightJpeg4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Demo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
