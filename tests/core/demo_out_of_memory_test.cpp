// The demo movie played and drawn for 20 frame periods and sent back to
// frame 0, in a few pixel formats at both qualities, with allocation n made to fail for every n the
// run makes: loading, sprites, bitmaps, morphs, the rasterizer and the frame
// buffer all meet a failure somewhere. Nothing may crash, and once the player
// is gone every block must be back (the sanitizer build also checks for
// leaks).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/memory.h"
#include "player/redraw.h"
#include "stage_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr int kPeriods = 20;

std::vector<uint8_t> ReadDemo() {
    std::ifstream f(VORLA_DEMO_MOVIE, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Config {
    uint8_t format;
    bool highQuality;
};

// True when the run got through without reaching the injected failure.
bool PlayDemo(const std::vector<uint8_t>& movie, Config config, uint64_t failAt) {
    const uint64_t before = MemAllocCount();
    MemFailAt(failAt);
    {
        VirtualPlayer p;
        HostSetQuality(p, config.highQuality, false);
        // A small window keeps each run short; the view scales the whole
        // stage into it, so every object is still built and drawn.
        HostSetWindowSize(p, 110, 80);
        EnsureFrameBuffer(p, static_cast<PixelFormat>(config.format));
        Feed(p, movie);
        for (int i = 0; i < kPeriods; i++) {
            TickFrame(p);
            // A frame buffer that could not be made is tried again, as the
            // headless host does.
            EnsureFrameBuffer(p, static_cast<PixelFormat>(config.format));
            UpdateScreen(p);
        }
        // Back to the start: the rebuild merge meets failures too.
        GotoFrame(p, 0);
        UpdateScreen(p);
    }
    MemFailAt(0);
    return MemAllocCount() - before < failAt;
}

class DemoOutOfMemory : public ::testing::TestWithParam<Config> {};

TEST_P(DemoOutOfMemory, EveryAllocationOfTwentyPeriodsMayFail) {
    const Config config = GetParam();
    const std::vector<uint8_t> movie = ReadDemo();
    ASSERT_GT(movie.size(), 1000u) << VORLA_DEMO_MOVIE;
    const int64_t live = MemLiveBlocks();
    uint64_t n = 1;
    for (; n < 100000; n++) {
        const bool finished = PlayDemo(movie, config, n);
        ASSERT_EQ(MemLiveBlocks(), live) << "leak when allocation " << n << " failed";
        if (finished) break;
    }
    std::printf("allocations in one run: %llu\n", static_cast<unsigned long long>(n - 1));
    EXPECT_GT(n, 20u) << "the run allocates, so failures were injected";
    EXPECT_LT(n, 100000u);
}

INSTANTIATE_TEST_SUITE_P(PixelFormatsAndQualities, DemoOutOfMemory,
                         ::testing::Values(Config{7, true}, Config{7, false}, Config{3, true},
                                           Config{3, false}, Config{0, true}, Config{0, false}),
                         [](const ::testing::TestParamInfo<Config>& param) {
                             return "Format" + std::to_string(param.param.format) +
                                    (param.param.highQuality ? "High" : "Low");
                         });

}  // namespace
}  // namespace vorla
