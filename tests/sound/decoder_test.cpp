#include "sound/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "authoring/bit_writer.h"
#include "sound_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// Sound data alone in a heap block of its exact size, so that the
// sanitizer build catches any read past it, with its decoder.
struct Decoded {
    std::unique_ptr<uint8_t[]> data;
    SoundDescriptor descriptor{};
    SoundDecoder* decoder = nullptr;

    Decoded(uint8_t format, const std::vector<uint8_t>& bytes, uint32_t sampleCount = 0) {
        data.reset(new uint8_t[bytes.size() ? bytes.size() : 1]);
        if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
        descriptor = {format, sampleCount, bytes.empty() ? nullptr : data.get(),
                      static_cast<uint32_t>(bytes.size()), 0};
        decoder = CreateSoundDecoder(descriptor);
        if (decoder) StartDecoder(*decoder, descriptor, true);
    }
    ~Decoded() { DestroySoundDecoder(decoder); }

    std::vector<uint8_t> Bytes(uint32_t frames) {
        std::vector<uint8_t> out(frames * SoundFrameBytes(DecodedFormat(descriptor.format)), 0xEE);
        Decode(*decoder, out.data(), frames);
        return out;
    }
    std::vector<int32_t> Samples(uint32_t frames) {
        std::vector<uint8_t> b = Bytes(frames);
        return Samples16(b.data(), b.size());
    }
    void Skip(uint32_t frames) { Decode(*decoder, nullptr, frames); }
    void Restart() { StartDecoder(*decoder, descriptor, true); }
};

TEST(DecoderFactory, OneKindPerCompression) {
    const SoundDecoderProcs* expected[] = {&kRawDecoderProcs, &kAdpcmDecoderProcs,
                                           &kMpegDecoderProcs, &kRawDecoderProcs};
    SoundDescriptor d{};
    for (uint32_t compression = 0; compression < 16; compression++) {
        SCOPED_TRACE(compression);
        d.format = Fmt(2, true, false, compression);
        SoundDecoder* decoder = CreateSoundDecoder(d);
        if (compression < 4) {
            ASSERT_TRUE(decoder);
            EXPECT_EQ(decoder->procs, expected[compression]);
            EXPECT_EQ(decoder->descriptor, &d);
        } else {
            EXPECT_FALSE(decoder);
        }
        DestroySoundDecoder(decoder);
    }
    EXPECT_EQ(DecodedFormat(Fmt(1, false, true, kSoundAdpcm)), Fmt(1, true, true));
    EXPECT_EQ(DecodedFormat(Fmt(0, false, false, kSoundMpeg)), Fmt(0, true, false));
    EXPECT_EQ(DecodedFormat(Fmt(3, false, true, kSoundRawLittle)), Fmt(3, false, true));
}

// Frames as stored (16-bit little endian); past the data, silence, and a
// partial last frame is past the data.
TEST(RawDecoder, CopiesFramesThenSilence) {
    Decoded wide(Fmt(2, true, true, kSoundRawLittle), {0x01, 0x02, 0xFF, 0xFF, 0x10, 0x20, 0x30});
    EXPECT_EQ(wide.Samples(3), (std::vector<int32_t>{0x0201, -1, 0, 0, 0, 0}));
    wide.Restart();
    wide.Skip(1);
    EXPECT_EQ(wide.decoder->position, 1u);
    EXPECT_EQ(wide.Samples(1), (std::vector<int32_t>{0, 0}));  // the partial frame

    Decoded narrow(Fmt(1, false, false), {7, 200});
    EXPECT_EQ(narrow.Bytes(4), (std::vector<uint8_t>{7, 200, 128, 128}));
    // Far past the data, nothing is read and the position saturates.
    narrow.Skip(0xFFFFFFF0u);
    narrow.Skip(0x100);
    EXPECT_EQ(narrow.decoder->position, 0xFFFFFFFFu);
    EXPECT_EQ(narrow.Bytes(2), (std::vector<uint8_t>{128, 128}));

    Decoded empty(Fmt(1, true, false), {});
    EXPECT_EQ(empty.Samples(2), (std::vector<int32_t>{0, 0}));
}

// Code size 2, mono: the header frame (1000, index 10), then codes 01, 10
// and 00. Step 19: +19>>1 +19 = 1028, index 12; step 23: -(23>>1) = 1017,
// index 11; step 21: +(21>>1) = 1027.
std::vector<uint8_t> CodeSizeTwo() {
    BitWriter w;
    w.WriteUBits(0, 2);
    w.WriteUBits(1000, 16);
    w.WriteUBits(10, 6);
    w.WriteUBits(0b01, 2);
    w.WriteUBits(0b10, 2);
    w.WriteUBits(0b00, 2);
    return w.Take();
}

TEST(AdpcmDecoder, CodeSizeTwo) {
    Decoded d(Fmt(1, false, false, kSoundAdpcm), CodeSizeTwo());
    EXPECT_EQ(d.Samples(4), (std::vector<int32_t>{1000, 1028, 1017, 1027}));
    EXPECT_EQ(d.decoder->codeSize, 2);
    EXPECT_EQ(d.decoder->index[0], 10);
}

// Code size 5, stereo, left first. Left: -500 at index 0, then 01111
// (7>>4 + 7 + 3 + 1 + 0 = 11, index 16), 10000 (-(34>>4), index 15) and
// 00000 (+(31>>4), index 14). Right: 32000 at index 63 (step 3024), then
// 01000 (+189 + 3024, clamped; index 64), 11111 (-(207 + 3327 + 1663 + 831
// + 415), index 80) and 01111 (clamped again, index 96 clamped to 88).
TEST(AdpcmDecoder, CodeSizeFiveStereo) {
    BitWriter w;
    w.WriteUBits(3, 2);
    w.WriteSBits(-500, 16);
    w.WriteUBits(0, 6);
    w.WriteUBits(32000, 16);
    w.WriteUBits(63, 6);
    for (uint32_t codes : {0b01111'01000u, 0b10000'11111u, 0b00000'01111u})
        w.WriteUBits(codes, 10);
    Decoded d(Fmt(3, false, true, kSoundAdpcm), w.Take());
    EXPECT_EQ(d.Samples(4),
              (std::vector<int32_t>{-500, 32000, -489, 32767, -491, 26324, -490, 32767}));
    EXPECT_EQ(d.decoder->index[0], 14);
    EXPECT_EQ(d.decoder->index[1], 88);
}

// Frame 4096 is a block header again: its sample and index replace the
// predictor's, whether the frames before were decoded or skipped.
TEST(AdpcmDecoder, TheBlockHeaderAtFrame4096) {
    BitWriter w;
    w.WriteUBits(0, 2);
    w.WriteUBits(0, 16);
    w.WriteUBits(0, 6);
    for (int i = 1; i < 4096; i++)
        w.WriteUBits(0b01, 2);
    w.WriteSBits(-1234, 16);
    w.WriteUBits(5, 6);
    w.WriteUBits(0b00, 2);  // step 12: +6
    const std::vector<uint8_t> bytes = w.Take();

    Decoded d(Fmt(1, false, false, kSoundAdpcm), bytes);
    const std::vector<int32_t> all = d.Samples(4098);
    EXPECT_EQ(all[4095], 32767);
    EXPECT_EQ(all[4096], -1234);
    EXPECT_EQ(all[4097], -1228);

    d.Restart();
    d.Skip(4096);
    EXPECT_EQ(d.decoder->frameCounter, 0u);  // hops leave the block phase alone
    EXPECT_EQ(d.Samples(2), (std::vector<int32_t>{-1234, -1228}));
}

// Skipping, by block hops and decoding the rest, leaves the decoder where
// decoding would have: the frames after any skip are the same, from the
// start of a block or from within one, for every code size.
TEST(AdpcmDecoder, SkippingMatchesDecoding) {
    std::mt19937 rng(12);
    std::vector<uint8_t> bytes(30000);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    const uint32_t total = 3 * 4096 + 700;
    for (bool stereo : {false, true}) {
        for (uint32_t codeSize = 2; codeSize <= 5; codeSize++) {
            SCOPED_TRACE(::testing::Message() << "stereo " << stereo << " code size " << codeSize);
            bytes[0] = static_cast<uint8_t>((bytes[0] & 0x3F) | (codeSize - 2) << 6);
            Decoded d(Fmt(2, false, stereo, kSoundAdpcm), bytes);
            const std::vector<int32_t> all = d.Samples(total);
            const uint32_t channels = stereo ? 2 : 1;
            auto from = [&](uint32_t frame) {
                return std::vector<int32_t>(all.begin() + frame * channels,
                                            all.begin() + (frame + 200) * channels);
            };
            for (uint32_t skip : {0u, 1u, 1023u, 4095u, 4096u, 4097u, 8192u + 5u, 12000u}) {
                SCOPED_TRACE(skip);
                d.Restart();
                d.Skip(skip);
                EXPECT_EQ(d.Samples(200), from(skip));
            }
            // From within a block: to its end, a hop, and the rest.
            d.Restart();
            d.Samples(100);
            d.Skip(9000);
            EXPECT_EQ(d.Samples(200), from(9100));
            d.Restart();
            d.Samples(4000);
            d.Skip(4096);
            EXPECT_EQ(d.Samples(200), from(8096));
        }
    }
}

// Missing bytes read as zero bits: the codes after the cut are all 00.
TEST(AdpcmDecoder, TruncatedDataReadsZeroBits) {
    std::vector<uint8_t> bytes = CodeSizeTwo();
    bytes.resize(3);  // the header frame and nothing more
    Decoded d(Fmt(1, false, false, kSoundAdpcm), bytes);
    EXPECT_EQ(d.Samples(4), (std::vector<int32_t>{1000, 1009, 1017, 1025}));
    d.Skip(100000);
    EXPECT_EQ(d.decoder->position, 3u);

    // No data at all: code size 2, a zero header, then codes 00 (+7>>1).
    Decoded empty(Fmt(1, false, true, kSoundAdpcm), {});
    EXPECT_EQ(empty.Samples(3), (std::vector<int32_t>{0, 0, 3, 3, 6, 6}));
}

}  // namespace
}  // namespace vorla
