#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "authoring/sounds.h"
#include "platform/memory.h"
#include "platform/mpeg_audio.h"
#include "sound/decoder.h"

namespace vorla {
namespace {

const std::string kDir = VORLA_STREAM_MP3;

Mp3File Tone(const char* name) {
    SoundResult<Mp3File> r = ReadMp3File(kDir + "/" + name);
    EXPECT_TRUE(r) << r.error;
    return r ? *r : Mp3File{};
}

// The whole file decoded straight through the platform decoder.
std::vector<int16_t> PlatformDecode(const std::vector<uint8_t>& bytes) {
    uint32_t status = 0;
    MpegAudio* m = MpegOpen(0, 0, 0, 1, &status);
    EXPECT_NE(m, nullptr);
    std::vector<int16_t> pcm;
    std::vector<uint8_t> buffer(kMpegPcmBytes);
    size_t at = 0;
    while (m) {
        uint32_t written = 0;
        status = MpegDecode(m, buffer.data(), kMpegPcmBytes, &written);
        if (status == kMpegOk && written > 0) {
            const int16_t* s = reinterpret_cast<const int16_t*>(buffer.data());
            pcm.insert(pcm.end(), s, s + written / 2);
        } else if ((status == kMpegNeedData || status == kMpegSearchingSync) && at < bytes.size()) {
            const uint32_t space = MpegInputSpace(m);
            const size_t left = bytes.size() - at;
            at +=
                MpegFeed(m, bytes.data() + at, static_cast<uint32_t>(space < left ? space : left));
        } else {
            break;
        }
    }
    MpegClose(m);
    return pcm;
}

struct Decoder {
    SoundDescriptor sound{};
    SoundDecoder* d = nullptr;
    uint32_t channels = 1;
    Decoder(const Mp3File& mp3, const std::vector<uint8_t>& data, uint32_t discard = 0) {
        sound.format = mp3.Format();
        sound.sampleCount = mp3.TotalSamples();
        sound.data = data.data();
        sound.length = static_cast<uint32_t>(data.size());
        sound.discard = discard;
        channels = mp3.stereo ? 2 : 1;
        d = CreateSoundDecoder(sound);
        StartDecoder(*d, sound, true);
    }
    ~Decoder() { DestroySoundDecoder(d); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    std::vector<int16_t> Take(uint32_t frames) {
        std::vector<int16_t> out(size_t{frames} * channels, 0x5555);
        Decode(*d, reinterpret_cast<uint8_t*>(out.data()), frames);
        return out;
    }
};

std::vector<int16_t> Slice(const std::vector<int16_t>& v, size_t from, size_t n) {
    return std::vector<int16_t>(v.begin() + static_cast<ptrdiff_t>(from),
                                v.begin() + static_cast<ptrdiff_t>(from + n));
}

bool AllZero(const std::vector<int16_t>& v) {
    for (int16_t s : v)
        if (s != 0) return false;
    return true;
}

TEST(MpegDecoder, DecodesWhatThePlatformDecodesInAnyPieces) {
    for (const char* name : {"tone_22050_mono_4s.mp3", "tone_44100_stereo.mp3"}) {
        SCOPED_TRACE(name);
        const Mp3File mp3 = Tone(name);
        const std::vector<int16_t> reference = PlatformDecode(mp3.bytes);
        const uint32_t channels = mp3.stereo ? 2 : 1;
        const uint32_t frames = static_cast<uint32_t>(reference.size() / channels);
        ASSERT_GT(frames, 0u);
        EXPECT_EQ(frames, mp3.TotalSamples());
        {
            Decoder whole(mp3, mp3.bytes);
            EXPECT_EQ(whole.Take(frames), reference);
            // Past the data: silence.
            EXPECT_TRUE(AllZero(whole.Take(700)));
        }
        Decoder pieces(mp3, mp3.bytes);
        std::vector<int16_t> out;
        for (uint32_t at = 0; at < frames; at += 333) {
            std::vector<int16_t> piece = pieces.Take(frames - at < 333 ? frames - at : 333);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(out, reference);
    }
}

// Skipping hops whole frames by their headers (no decoding) while the
// frames stay clear of the leading-discard margin, then decodes the rest of
// the skip. The count is exact to the sample. A skip short of a hop decodes
// all the way and so gives exactly the samples decoding gives; after a hop
// the decoder lacks the frames before its landing point (their share of the
// bit reservoir and of the synthesis overlap), and its samples settle to
// decoding's a few frames on.
TEST(MpegDecoder, SkippingLandsOnTheSamplesDecodingGives) {
    const Mp3File mp3 = Tone("tone_22050_mono_4s.mp3");
    const std::vector<int16_t> reference = PlatformDecode(mp3.bytes);
    const uint32_t margin = mp3.Latency();
    for (uint32_t skip : {100u, 576u}) {
        SCOPED_TRACE(skip);
        Decoder hop(mp3, mp3.bytes, margin);
        // Start already dropped the margin (decoded, not hopped).
        Decode(*hop.d, nullptr, skip);
        EXPECT_EQ(hop.Take(2000), Slice(reference, margin + skip, 2000));
    }
    // A deep skip hops even after the margin was decoded: the input is not
    // run ahead of the frames decoded, so the skip reads only the headers of
    // what it passes (an event sound looping from a late in point restarts
    // this way on every loop, in time that does not grow with the in point).
    for (uint32_t skip : {576u * 40 + 123, 576u * 100}) {
        SCOPED_TRACE(skip);
        Decoder hop(mp3, mp3.bytes, margin);
        Decode(*hop.d, nullptr, skip);
        ASSERT_GT(mp3.frames.size(), 110u);
        EXPECT_LE(hop.d->inputPosition, mp3.frames[skip / 576 + 4].offset);
        (void)hop.Take(576 * 8);
        EXPECT_EQ(hop.Take(2000), Slice(reference, margin + skip + 576 * 8, 2000));
    }
    // Without a margin the hop goes right up to the frame holding the skip's
    // end: the count still lands exactly, the samples settle a few frames on.
    Decoder bare(mp3, mp3.bytes, 0);
    const uint32_t skip = 576 * 40 + 123;
    Decode(*bare.d, nullptr, skip);
    std::vector<int16_t> out = bare.Take(576 * 8);
    const uint32_t rest = mp3.TotalSamples() - skip - 576 * 8;
    std::vector<int16_t> tail = bare.Take(rest);
    EXPECT_EQ(tail, Slice(reference, skip + 576 * 8, rest));
    EXPECT_TRUE(AllZero(bare.Take(100)));
}

TEST(MpegDecoder, ADamagedFrameIsPassedOverAndTheToneGoesOn) {
    const Mp3File mp3 = Tone("tone_22050_mono_4s.mp3");
    std::vector<uint8_t> bytes = mp3.bytes;
    const Mp3Frame& hit = mp3.frames[20];
    std::memset(bytes.data() + hit.offset, 0, 4);  // its header
    for (uint32_t i = 4; i < hit.length; i += 7)
        bytes[hit.offset + i] ^= 0xA5;
    Decoder d(mp3, bytes);
    const std::vector<int16_t> out = d.Take(mp3.TotalSamples());
    // The last whole second is the tone again.
    const std::vector<int16_t> last = Slice(out, out.size() - 22050 - 2000, 22050);
    int32_t peak = 0;
    for (int16_t s : last)
        peak = s > peak ? s : peak;
    EXPECT_GT(peak, 8000);
}

TEST(MpegDecoder, DataThatIsNoMpegAudioDecodesAsSilence) {
    const Mp3File mp3 = Tone("tone_22050_mono_4s.mp3");
    std::vector<uint8_t> noise(5000);
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24) & 0x7F;  // never a sync byte
    }
    Decoder d(mp3, noise);
    EXPECT_TRUE(AllZero(d.Take(20000)));
    Decode(*d.d, nullptr, 50000);
    EXPECT_TRUE(AllZero(d.Take(100)));

    // Random bytes with sync patterns in them: whatever comes out, the
    // decoder stays inside its data and ends.
    for (uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    for (int i = 0; i < 5000; i += 37)
        noise[i] = 0xFF;
    Decoder r(mp3, noise);
    r.Take(20000);
    Decode(*r.d, nullptr, 50000);
    r.Take(100);
}

TEST(MpegDecoder, WithoutItsBufferEverythingIsSilence) {
    const Mp3File mp3 = Tone("tone_22050_mono_4s.mp3");
    SoundDescriptor sound{};
    sound.format = mp3.Format();
    sound.data = mp3.bytes.data();
    sound.length = static_cast<uint32_t>(mp3.bytes.size());
    SoundDecoder* d = CreateSoundDecoder(sound);
    ASSERT_NE(d, nullptr);
    MemFailAt(1);  // the PCM buffer, made at the first start
    StartDecoder(*d, sound, true);
    MemFailAt(0);
    std::vector<int16_t> out(3000, 7);
    Decode(*d, reinterpret_cast<uint8_t*>(out.data()), 3000);
    EXPECT_TRUE(AllZero(out));
    DestroySoundDecoder(d);
}

}  // namespace
}  // namespace vorla
