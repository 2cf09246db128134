#include "platform/mpeg_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vorla {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Fixture(const char* name) {
    std::ifstream in(std::string(VORLA_MP3_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Decoded {
    std::vector<int16_t> pcm;
    uint32_t last = kMpegOk;  // the status that ended decoding
    int calls = 0;
};

// Feeds `input` through the instance in pieces of at most `piece` bytes, as
// the sound decoder does: decode until more input is wanted, then feed what
// fits; at the end, end of input and decode what is left.
void DecodeInto(MpegAudio* mpeg, const Bytes& input, uint32_t piece, Decoded& d) {
    size_t at = 0;
    uint8_t out[8192];
    for (;;) {
        uint32_t written = 0;
        const uint32_t status = MpegDecode(mpeg, out, sizeof out, &written);
        d.calls++;
        ASSERT_LT(d.calls, 100000) << "decoding does not end";
        ASSERT_EQ(written % 2, 0u);
        d.pcm.insert(d.pcm.end(), reinterpret_cast<int16_t*>(out),
                     reinterpret_cast<int16_t*>(out + written));
        d.last = status;
        if (status == kMpegOk || status == kMpegCrcError || status == kMpegNoMainData) continue;
        if (status != kMpegNeedData && status != kMpegSearchingSync) return;
        if (at == input.size()) {
            MpegEndOfInput(mpeg);
            continue;
        }
        uint32_t n = MpegInputSpace(mpeg);
        if (n > piece) n = piece;
        if (n > input.size() - at) n = static_cast<uint32_t>(input.size() - at);
        const uint32_t taken = MpegFeed(mpeg, input.data() + at, n);
        ASSERT_GT(taken, 0u);
        at += taken;
    }
}

Decoded Decode(const Bytes& input, uint32_t piece = 1000) {
    uint32_t status = 0;
    MpegAudio* mpeg = MpegOpen(0, 0, 0, 1, &status);
    EXPECT_NE(mpeg, nullptr);
    EXPECT_EQ(status, kMpegOk);
    Decoded d;
    if (mpeg) DecodeInto(mpeg, input, piece, d);
    MpegClose(mpeg);
    return d;
}

// Hops over the frames by their headers: how many there are, and whether
// they tile the file exactly.
uint32_t CountFrames(const Bytes& file, uint32_t* samplesPerFrame) {
    uint32_t frames = 0;
    size_t at = 0;
    uint32_t samples = 0, length = 0;
    while (at + 4 <= file.size() && MpegFrameHeader(&file[at], &samples, &length)) {
        *samplesPerFrame = samples;
        at += length;
        frames++;
    }
    EXPECT_EQ(at, file.size()) << "the frames do not tile the file";
    return frames;
}

// The share of the signal's energy at `frequency` (Goertzel over a window).
double ToneShare(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate,
                 double frequency, size_t from, size_t frames) {
    const double w = 2 * M_PI * frequency / rate;
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = from; i < from + frames; i++) {
        const double x = pcm[i * channels];
        energy += x * x;
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return energy > 0 ? 2 * power / frames / energy : 0;
}

struct ToneCase {
    const char* file;
    uint32_t rate, channels;
    double seconds, frequency;
};

// Every version and channel count decodes through the feed interface to
// every frame's samples (lame's delay and padding included: the frames
// hold more than the tone) and sounds like the tone.
TEST(MpegAudio, DecodesTheFixturesToTheirToneAndLength) {
    for (const ToneCase& c : {ToneCase{"tone_44100_stereo.mp3", 44100, 2, 0.5, 1000},
                              ToneCase{"tone_22050_mono.mp3", 22050, 1, 1, 500},
                              ToneCase{"tone_11025_mono.mp3", 11025, 1, 1, 300}}) {
        SCOPED_TRACE(c.file);
        const Bytes file = Fixture(c.file);
        ASSERT_FALSE(file.empty());
        uint32_t samplesPerFrame = 0;
        const uint32_t frames = CountFrames(file, &samplesPerFrame);
        EXPECT_EQ(samplesPerFrame, c.rate == 44100 ? 1152u : 576u);
        const Decoded d = Decode(file);
        EXPECT_EQ(d.last, kMpegEndOfData);
        const size_t decoded = d.pcm.size() / c.channels;
        EXPECT_EQ(d.pcm.size() % c.channels, 0u);
        // Within a frame of what the frames hold, and no less than the tone.
        EXPECT_LE(decoded, size_t{frames} * samplesPerFrame);
        EXPECT_GE(decoded, size_t{frames - 1} * samplesPerFrame);
        EXPECT_GE(decoded, static_cast<size_t>(c.seconds * c.rate));
        // The middle of the sound is the tone, in every channel.
        const size_t window = c.rate / 10;
        ASSERT_GT(decoded, 3 * window);
        EXPECT_GT(
            ToneShare(d.pcm, c.channels, c.rate, c.frequency, decoded / 2 - window / 2, window),
            0.9);
        if (c.channels == 2) {
            const std::vector<int16_t> right(d.pcm.begin() + 1, d.pcm.end());
            EXPECT_GT(ToneShare(right, 2, c.rate, c.frequency, decoded / 2 - window / 2, window),
                      0.9);
        }
        // Feeding a byte at a time gives the same samples.
        if (c.rate == 11025) {
            EXPECT_TRUE(Decode(file, 1).pcm == d.pcm);
        }
    }
}

// The input the instance holds is bounded; reset drops it together with
// the synthesis state, so decoding afterwards is that of a new instance.
TEST(MpegAudio, InputIsBoundedAndResetStartsAfresh) {
    const Bytes file = Fixture("tone_22050_mono.mp3");
    ASSERT_GT(file.size(), 5000u);
    uint32_t status = 0;
    MpegAudio* mpeg = MpegOpen(0, 0, 0, 1, &status);
    ASSERT_NE(mpeg, nullptr);
    const uint32_t space = MpegInputSpace(mpeg);
    EXPECT_GE(space, 4096u);
    EXPECT_LE(space, 65536u);
    Bytes big(space + 100, 0);
    EXPECT_EQ(MpegFeed(mpeg, big.data(), static_cast<uint32_t>(big.size())), space);
    EXPECT_EQ(MpegInputSpace(mpeg), 0u);
    EXPECT_EQ(MpegFeed(mpeg, big.data(), 10), 0u);
    MpegReset(mpeg);
    EXPECT_EQ(MpegInputSpace(mpeg), space);

    // Half the sound, then a reset, then the whole sound from its start.
    Decoded first;
    DecodeInto(mpeg, Bytes(file.begin(), file.begin() + file.size() / 2), 1000, first);
    EXPECT_GT(first.pcm.size(), 0u);
    MpegReset(mpeg);
    Decoded again;
    DecodeInto(mpeg, file, 1000, again);
    MpegClose(mpeg);
    EXPECT_TRUE(again.pcm == Decode(file).pcm);
}

// The end of input holds for now only: once the end of the data has been
// reported, more input (the next block of a stream) decodes on.
TEST(MpegAudio, InputAfterTheEndOfDataDecodesOn) {
    const Bytes file = Fixture("tone_22050_mono.mp3");
    uint32_t samples = 0, length = 0;
    ASSERT_TRUE(MpegFrameHeader(file.data(), &samples, &length));
    const size_t half = [&] {
        size_t at = 0;
        while (at < file.size() / 2 && MpegFrameHeader(&file[at], &samples, &length))
            at += length;
        return at;
    }();
    uint32_t status = 0;
    MpegAudio* mpeg = MpegOpen(0, 0, 0, 1, &status);
    ASSERT_NE(mpeg, nullptr);
    Decoded first;
    DecodeInto(mpeg, Bytes(file.begin(), file.begin() + half), 1000, first);
    EXPECT_EQ(first.last, kMpegEndOfData);
    Decoded second;
    DecodeInto(mpeg, Bytes(file.begin() + half, file.end()), 1000, second);
    MpegClose(mpeg);
    EXPECT_GT(second.pcm.size(), first.pcm.size() / 2) << "the second half decoded as nothing";
}

TEST(MpegAudio, RefusesWhatItCannotDo) {
    uint32_t status = 0;
    EXPECT_EQ(MpegOpen(0, 0, 0, 2, &status), nullptr);  // only 16-bit output
    EXPECT_EQ(status, kMpegWrongParameter);
    uint32_t written = 1;
    uint8_t out[16];
    EXPECT_EQ(MpegDecode(nullptr, out, sizeof out, &written), kMpegInvalidInstance);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(MpegInputSpace(nullptr), 0u);
    EXPECT_EQ(MpegFeed(nullptr, out, 4), 0u);
    MpegAudio* mpeg = MpegOpen(0, 0, 0, 1, &status);
    ASSERT_NE(mpeg, nullptr);
    EXPECT_EQ(MpegDecode(mpeg, out, 3, &written), kMpegBufferTooSmall);
    EXPECT_EQ(MpegDecode(mpeg, nullptr, 8192, &written), kMpegWrongParameter);
    EXPECT_EQ(MpegDecode(mpeg, out, sizeof out, &written), kMpegSearchingSync);
    MpegClose(mpeg);
}

TEST(MpegAudio, FrameHeaders) {
    const struct {
        uint8_t header[4];
        bool valid;
        uint32_t samples, length;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, true, 1152, 417},  // MPEG-1, 128 kbit/s, 44100 Hz
        {{0xFF, 0xFB, 0x92, 0x00}, true, 1152, 418},  // padded
        {{0xFF, 0xFA, 0xE4, 0xC4}, true, 1152, 960},  // 320 kbit/s, 48000 Hz, no CRC bit
        {{0xFF, 0xFB, 0x18, 0x00}, true, 1152, 144},  // 32 kbit/s, 32000 Hz
        {{0xFF, 0xF3, 0x80, 0x00}, true, 576, 208},   // MPEG-2, 64 kbit/s, 22050 Hz
        {{0xFF, 0xF3, 0xEA, 0x00}, true, 576, 721},   // 160 kbit/s, 16000 Hz, padded
        {{0xFF, 0xE3, 0x18, 0x00}, true, 576, 72},    // MPEG-2.5, 8 kbit/s, 8000 Hz
        {{0xFF, 0xE3, 0x40, 0x00}, true, 576, 208},   // 32 kbit/s, 11025 Hz
        {{0xFF, 0xFD, 0x90, 0x00}, false},            // layer II
        {{0xFF, 0xFF, 0x90, 0x00}, false},            // layer I
        {{0xFF, 0xF9, 0x90, 0x00}, false},            // layer bits 00
        {{0xFF, 0xFB, 0x00, 0x00}, false},            // free bit rate
        {{0xFF, 0xFB, 0xF0, 0x00}, false},            // bit rate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, false},            // sample rate index 3
        {{0xFF, 0xEB, 0x90, 0x00}, false},            // reserved version
        {{0xFF, 0x7B, 0x90, 0x00}, false},            // sync cut short
        {{0xFE, 0xFB, 0x90, 0x00}, false},
    };
    for (const auto& c : cases) {
        uint32_t samples = 0, length = 0;
        SCOPED_TRACE(testing::Message() << std::hex << int{c.header[1]} << " " << int{c.header[2]});
        EXPECT_EQ(MpegFrameHeader(c.header, &samples, &length), c.valid);
        if (c.valid) {
            EXPECT_EQ(samples, c.samples);
            EXPECT_EQ(length, c.length);
        }
    }
}

// Hostile input: random bytes, frames cut short or cut in half end with a
// status and no crash; a damaged frame costs about that frame, not the rest.
TEST(MpegAudio, GarbageAndDamagedFramesEndQuietly) {
    std::mt19937 random(12);
    Bytes noise(200000);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    const Decoded d = Decode(noise, 4000);
    EXPECT_TRUE(d.last == kMpegEndOfData || d.last == kMpegSyncLost || d.last == kMpegDecoderError)
        << std::hex << d.last;

    const Bytes file = Fixture("tone_22050_mono.mp3");
    uint32_t samples = 0, length = 0;
    ASSERT_TRUE(MpegFrameHeader(file.data(), &samples, &length));
    const size_t frames = file.size() / length;  // constant bit rate, no padding at 22050
    ASSERT_GT(frames, 20u);
    const size_t whole = Decode(file).pcm.size();

    // Frame 10 loses its second half.
    Bytes cut(file.begin(), file.begin() + 10 * length + length / 2);
    cut.insert(cut.end(), file.begin() + 11 * length, file.end());
    const Decoded c = Decode(cut);
    EXPECT_EQ(c.last, kMpegEndOfData);
    EXPECT_GE(c.pcm.size(), whole - 3 * samples);
    EXPECT_LE(c.pcm.size(), whole);

    // Only half a frame, and a stream cut off inside its last frame.
    EXPECT_TRUE(Decode(Bytes(file.begin(), file.begin() + length / 2)).pcm.empty());
    const Decoded tail = Decode(Bytes(file.begin(), file.end() - length / 2));
    EXPECT_EQ(tail.last, kMpegEndOfData);
    EXPECT_GE(tail.pcm.size(), whole - 2 * samples);

    // Random bytes in the middle of good frames.
    Bytes spliced(file.begin(), file.begin() + 5 * length);
    spliced.insert(spliced.end(), noise.begin(), noise.begin() + 3000);
    spliced.insert(spliced.end(), file.begin() + 5 * length, file.end());
    const Decoded s = Decode(spliced);
    EXPECT_GE(s.pcm.size(), whole - 3 * samples);

    // A tag header claiming far more than the input can hold: the input
    // keeps flowing (no wait for a tag that never fits) and it ends.
    Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    tagged.insert(tagged.end(), noise.begin(), noise.begin() + 50000);
    tagged.insert(tagged.end(), file.begin(), file.end());
    const Decoded t = Decode(tagged, 4000);
    EXPECT_EQ(t.last, kMpegEndOfData);
    EXPECT_GT(t.pcm.size(), whole / 2);
}

}  // namespace
}  // namespace vorla
