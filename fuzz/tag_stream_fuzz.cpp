// Fuzzes the loader and the tag reader: the input is delivered as a movie in
// two ways (whole, and in small chunks) which must agree, then every complete
// tag is read with every common record from its body, following sprite
// bodies into their own tag streams. Then a player plays the movie: every
// frame is shown and drawn into a small frame buffer, the timeline goes back
// to frame 0 and on again, and the display's objects and characters are
// checked after every step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/movie.h"
#include "core/tag_codes.h"
#include "core/tag_reader.h"
#include "lifetime_checks.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"
#include "player/redraw.h"

using namespace vorla;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Reads each common record from the start of the tag's body with a fresh
// reader; every read must stay inside the tag.
void ReadRecords(const uint8_t* data, uint32_t bodyStart, uint32_t tagEnd) {
    auto fresh = [&]() {
        TagReader r;
        TagReaderInit(r, data, bodyStart);
        r.tagEnd = tagEnd;
        return r;
    };
    TagReader r = fresh();
    ReadRect(r);
    ReadMatrix(r);
    ReadColorTransform(r, false);
    ReadColorTransform(r, true);
    ReadRGB(r);
    ReadRGBA(r);
    ReadChannelColor(r, true);
    SoundInfo info;
    ReadSoundInfo(r, &info);
    Check(info.envelopeCount <= kMaxEnvelopePoints);
    Check(r.pos <= tagEnd);

    r = fresh();
    ReadSoundInfo(r, nullptr);
    const char* s = ReadString(r);
    Check(s != nullptr);
    char* copy = CopyString(r);
    MemFree(copy);
    uint8_t bytes[64];
    Check(ReadBytes(r, bytes, sizeof bytes) <= sizeof bytes);
    Check(r.pos <= tagEnd);

    // Bit fields of every width until the body runs out.
    r = fresh();
    for (uint32_t n = 0; r.pos < tagEnd; n = (n + 7) % 33) {
        ReadSBits(r, n);
        ReadUBits(r, n);
        ReadU16(r);
    }
    Check(r.pos == tagEnd);
}

void WalkStream(const uint8_t* data, uint32_t start, uint32_t available, int depth) {
    TagReader r;
    TagReaderInit(r, data, start);
    while (ReadTagHeader(r, available) >= 0) {
        Check(r.tagEnd <= available && r.pos <= r.tagEnd);
        ReadRecords(data, r.pos, r.tagEnd);
        if (r.tagCode == TagSprite && r.tagEnd - r.pos >= 4 && depth < 8)
            WalkStream(data, r.pos + 4, r.tagEnd, depth + 1);
        if (r.tagCode == TagEnd) break;
        r.pos = r.tagEnd;
    }
}

// The most frames one run shows before and after going back.
constexpr int32_t kMaxFramesPlayed = 48;

void PlayAndDraw(const uint8_t* input, uint32_t n) {
    const int64_t live = MemLiveBlocks();
    {
        Clock clock = VirtualClock(0);
        Player player{PlatformServices{&clock}};
        const uint8_t last = n ? input[n - 1] : 0;
        HostSetQuality(player, (last & 0x10) != 0, false);
        HostSetWindowSize(player, 40, 30);
        EnsureFrameBuffer(player, static_cast<PixelFormat>(last % 8));
        AppendData(player, input, n);
        fuzz::CheckLifetimes(player);
        UpdateScreen(player);
        for (int32_t i = 0; i < kMaxFramesPlayed && player.playing; i++) {
            Tick(player, false);
            fuzz::CheckLifetimes(player);
            UpdateScreen(player);
        }
        GotoFrame(player, 0);
        fuzz::CheckLifetimes(player);
        UpdateScreen(player);
        Play(player);
        for (int32_t i = 0; i < 4; i++) {
            Tick(player, false);
            fuzz::CheckLifetimes(player);
            UpdateScreen(player);
        }
    }
    Check(MemLiveBlocks() == live);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    // Buffers of hundreds of megabytes make each run slow under the sanitizers
    // without reaching new code; declared lengths past the limit still run,
    // since they allocate nothing.
    if (size >= 8) {
        uint32_t declared = uint32_t{input[4]} | uint32_t{input[5]} << 8 |
                            uint32_t{input[6]} << 16 | uint32_t{input[7]} << 24;
        if (declared > (1u << 20) && declared <= kMaxMovieLength) return 0;
    }

    Movie whole;
    AppendData(whole, input, n);

    Movie chunked;
    const uint32_t step = size > 0 ? 1 + input[size - 1] % 13 : 1;
    for (uint32_t at = 0; at < n; at += step) {
        uint32_t len = n - at < step ? n - at : step;
        AppendData(chunked, input + at, len);
    }
    Check(whole.result == chunked.result);
    Check(whole.available == chunked.available);
    Check(whole.headerParsed == chunked.headerParsed);
    Check(whole.lastLoadedFrame == chunked.lastLoadedFrame);
    if (whole.headerParsed) {
        Check(whole.firstTagOffset == chunked.firstTagOffset);
        Check(whole.frameCount == chunked.frameCount);
        Check(whole.framePeriod == chunked.framePeriod);
    }

    // A movie cut short: the loaded-frames scan runs over what has arrived.
    if (whole.headerParsed && whole.available == n && n > 1) {
        Movie partial;
        AppendData(partial, input, n / 2);
        AppendData(partial, input + n / 2, n - n / 2 - 1);
        Check(partial.lastLoadedFrame != kAllFramesLoaded);
        if (partial.headerParsed)
            WalkStream(partial.buffer, partial.firstTagOffset, partial.available, 0);
    }

    if (whole.headerParsed) WalkStream(whole.buffer, whole.firstTagOffset, whole.available, 0);
    if (whole.headerParsed) PlayAndDraw(input, n);
    return 0;
}
