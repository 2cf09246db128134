// Fuzzes the whole player as a host drives it: the input is a movie, loaded
// whole or streamed a few bytes per timer tick, played on the virtual clock
// for some frame periods and drawn into a small frame buffer after each,
// then sent back to frame 0 and played on again. The display is checked
// after every period (lifetime_checks.h), and once the player is gone every
// block must be back.
//
// Prefix: byte 0 bit 0 streams the movie, bits 1-3 choose the bytes per tick
// (1 to 128), bit 4 also loads it whole into level 1; byte 1 bits 0-2 the pixel format, bit 3 high
// quality; byte 2 the periods played before going back (1 to 32).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lifetime_checks.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"
#include "player/redraw.h"
#include "tools/headless_host.h"

using namespace vorla;

namespace {

constexpr size_t kPrefix = 3;

void Period(tools::HeadlessHost& host) {
    Player& player = host.player();
    host.RunFramePeriod();
    fuzz::CheckLifetimes(player);
    HostRender(player);
    fuzz::CheckLifetimes(player);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix || size - kPrefix > (1u << 20)) return 0;
    const uint8_t* movie = data + kPrefix;
    const size_t length = size - kPrefix;
    // Buffers of hundreds of megabytes are slow to run without reaching new
    // code (as in the tag stream target).
    if (length >= 8) {
        uint32_t declared = uint32_t{movie[4]} | uint32_t{movie[5]} << 8 |
                            uint32_t{movie[6]} << 16 | uint32_t{movie[7]} << 24;
        if (declared > (1u << 20) && declared <= kMaxMovieLength) return 0;
    }
    const bool streamed = (data[0] & 1) != 0;
    const uint32_t bytesPerTick = 1u << ((data[0] >> 1) & 7);
    const PixelFormat format = static_cast<PixelFormat>(data[1] & 7);
    const uint32_t periods = 1 + data[2] % 32;

    const int64_t live = MemLiveBlocks();
    {
        tools::HeadlessHost host;
        Player& player = host.player();
        HostSetQuality(player, (data[1] & 8) != 0, false);
        HostSetWindowSize(player, 40, 30);
        HostEnsureFrameBuffer(player, format);
        std::vector<uint8_t> bytes(movie, movie + length);
        if (streamed)
            host.StreamLevelZero(std::move(bytes), bytesPerTick);
        else
            host.LoadLevelZero(bytes);
        if (data[0] & 0x10) host.LoadLevel(1, std::vector<uint8_t>(movie, movie + length));
        fuzz::CheckLifetimes(player);
        for (uint32_t i = 0; i < periods; i++)
            Period(host);
        GotoFrame(player, 0);
        fuzz::CheckLifetimes(player);
        UpdateScreen(player);
        Play(player);
        for (uint32_t i = 0; i < 4; i++)
            Period(host);
        DropFrameBuffer(player);
    }
    fuzz::Require(MemLiveBlocks() == live);
    return 0;
}
