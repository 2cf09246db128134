// Fuzzes streaming sound: the input becomes a movie with a stream head of
// the input's format (uncompressed, ADPCM or MPEG audio) and a stream block
// of input bytes in each frame, plus an event sound of the same data, and a
// player plays it on a virtual clock through the null device for a bounded
// number of frame periods, so that the feeder, the decoders and the mixer
// all see the data. The movie is loaded whole or in pieces as it plays, is
// sent back to frame 0 and played again, and once the player is gone every
// block must be back.
//
// Input: byte 0 the stream format (its compression taken modulo 4), bytes
// 1-2 the samples per frame, byte 3 the MPEG latency, byte 4 bit 0 load in
// pieces, bit 1 an event sound too, bits 2-3 the first frame with a block;
// then blocks, each a length byte and that many bytes (the last one cut
// short by the input's end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "authoring/movie_writer.h"
#include "core/tag_codes.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"

using namespace vorla;

namespace {

constexpr size_t kPrefix = 5;
constexpr size_t kMaxFrames = 48;

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> BuildMovie(const uint8_t* data, size_t size) {
    const uint8_t format = static_cast<uint8_t>((data[0] & 0x3F));
    const uint32_t samplesPerFrame = data[1] | data[2] << 8;
    const bool mpeg = (format >> 4) == 2;
    const uint32_t firstBlock = (data[4] >> 2) & 3;
    MovieWriter w;
    w.frameRate = FrameRate(12);
    std::vector<uint8_t> head = {0x0B, format};
    Put16(head, samplesPerFrame);
    if (mpeg) Put16(head, data[3] * 8u);
    w.AddTag(TagStreamHead, head);

    const uint8_t* p = data + kPrefix;
    const uint8_t* end = data + size;
    for (uint32_t frame = 0; frame < kMaxFrames && p < end; frame++) {
        const size_t want = *p++;
        const size_t n = static_cast<size_t>(end - p) < want ? static_cast<size_t>(end - p) : want;
        std::vector<uint8_t> block(p, p + n);
        p += n;
        if (frame == 1 && (data[4] & 2)) {
            // The same bytes as an event sound: id, format, sample count,
            // (MPEG) the seek, data; started at once.
            std::vector<uint8_t> sound;
            Put16(sound, 1);
            sound.push_back(format);
            Put16(sound, samplesPerFrame * 4);
            Put16(sound, 0);
            if (mpeg) Put16(sound, data[3]);
            sound.insert(sound.end(), block.begin(), block.end());
            w.AddTag(TagSound, sound);
            w.AddTag(TagStartSound, std::vector<uint8_t>{1, 0, 0});
        }
        if (frame >= firstBlock) w.AddTag(TagStreamBlock, block);
        w.ShowFrame();
    }
    return w.Finish();
}

void RunPeriod(Player& player) {
    TimerCadence cadence;
    for (uint32_t n = HostTicksPerPeriod(player); n > 0; n--) {
        AdvanceClock(*player.clock, NextTickMs(cadence, player));
        HostTimerTick(player);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix || size > 16384) return 0;
    const std::vector<uint8_t> movie = BuildMovie(data, size);
    const bool pieces = (data[4] & 1) != 0;
    const int64_t live = MemLiveBlocks();
    {
        Clock clock = VirtualClock(1000);
        Player player(PlatformServices{&clock, &kNullAudioDeviceProcs});
        size_t fed = 0;
        const size_t step = pieces ? 97 : movie.size();
        for (int period = 0; period < 40; period++) {
            if (fed < movie.size()) {
                const size_t n = movie.size() - fed < step ? movie.size() - fed : step;
                HostAppendData(player, movie.data() + fed, n);
                fed += n;
            }
            RunPeriod(player);
        }
        HostTogglePlay(player);
        HostStepFrame(player, -1000);
        HostTogglePlay(player);
        for (int period = 0; period < 10; period++)
            RunPeriod(player);
        HostCloseMovie(player);
        RunPeriod(player);
    }
    if (MemLiveBlocks() != live) std::abort();
    return 0;
}
