// The sound writer: tag body layouts, WAV reading, the ADPCM encoder against
// a decoder written here from the format's rules and against the player's
// decoder, stream blocks, and MP3 frame finding and splitting on files put
// together frame by frame and on files lame made at build time.
#include "authoring/sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/adpcm_tables.h"
#include "core/tag_codes.h"
#include "platform/mpeg_audio.h"
#include "sound/decoder.h"

namespace vorla {

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutText(Bytes& b, const char* s) {
    while (*s)
        b.push_back(static_cast<uint8_t>(*s++));
}

// ---- Tag bodies ----

TEST(SoundTagBodies, LayoutsByteForByte) {
    const SoundInfoRecord full =
        SoundInfoOf({.inPoint = 0x01020304,
                     .outPoint = 0x0A0B0C0D,
                     .loops = 3,
                     .envelope = std::vector<SoundEnvelopePoint>{{0x100, 0, 32768}},
                     .noMultiple = true});
    std::array<ButtonSoundSlot, 4> slots{};
    slots[kButtonSoundPress] = {9, SoundInfoOf({.stop = true})};
    const StreamBlock mpegBlock{0x0240, -3, {0xAA, 0xBB}};
    struct Case {
        const char* what;
        Bytes body;
        Bytes expected;
    } cases[] = {
        {"start sound, every field",
         StartSoundBody(7, full),
         {7, 0, 0x1F, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 3, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0x80}},
        {"start sound, no fields", StartSoundBody(0x1234, SoundInfoOf({})), {0x34, 0x12, 0}},
        {"button sound: id 0 is two bytes, then the press slot",
         ButtonSoundBody(0x0102, slots),
         {2, 1, 0, 0, 0, 0, 9, 0, 0x20, 0, 0}},
        {"sound, uncompressed: no seek word",
         SoundBody(5, EncodedSound{0x3A, 0x00010002, 77, {0xEE}}),
         {5, 0, 0x3A, 2, 0, 1, 0, 0xEE}},
        {"sound, MPEG audio: the seek word",
         SoundBody(5, EncodedSound{0x2A, 100, 1105, {0xEE}}),
         {5, 0, 0x2A, 100, 0, 0, 0, 0x51, 0x04, 0xEE}},
        {"stream head, ADPCM: no latency",
         StreamHeadBody(0x0A, 0x1A, 1838, 1105),
         {0x0A, 0x1A, 0x2E, 0x07}},
        {"stream head, MPEG audio: the latency",
         StreamHeadBody(0x0A, 0x2A, 1838, 1105),
         {0x0A, 0x2A, 0x2E, 0x07, 0x51, 0x04}},
        {"stream block, MPEG audio: count and signed discard",
         StreamBlockBody(0x2A, mpegBlock),
         {0x40, 0x02, 0xFD, 0xFF, 0xAA, 0xBB}},
        {"stream block, uncompressed: the data alone",
         StreamBlockBody(0x3A, mpegBlock),
         {0xAA, 0xBB}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.body, c.expected) << c.what;
}

TEST(SoundTagBodies, FormatBytesAndRates) {
    EXPECT_EQ(SoundFormatByte(3, 5512, false, false), 0x30);
    EXPECT_EQ(SoundFormatByte(1, 11025, true, true), 0x17);
    EXPECT_EQ(SoundFormatByte(2, 44100, true, false), 0x2E);
    EXPECT_THROW(SoundFormatByte(0, 48000, true, false), std::invalid_argument);
    // round(rate / fps) for 8.8 frame rates.
    struct {
        uint32_t rate;
        uint16_t fps;
        uint16_t expected;
    } rates[] = {{22050, FrameRate(12), 1838},       // 1837.5 rounds up
                 {44100, FrameRate(12), 3675},       //
                 {11025, FrameRate(24), 459},        // 459.375
                 {5512, FrameRate(12), 459},         // 459.33
                 {44100, FrameRate(12, 128), 3528},  // 12.5 fps
                 {22050, FrameRate(60), 368}};       // 367.5
    for (const auto& r : rates)
        EXPECT_EQ(StreamSamplesPerFrame(r.rate, r.fps), r.expected) << r.rate << " " << r.fps;
    EXPECT_THROW(StreamSamplesPerFrame(22050, 0), std::invalid_argument);
    EXPECT_THROW(StreamSamplesPerFrame(44100, 32), std::invalid_argument);  // 1/8 fps
}

// ---- WAV ----

struct WavSpec {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    Bytes samples;
    uint32_t claimedDataSize = 0;  // 0: the true size
    bool extraChunk = false;       // an odd-sized chunk before the data
    uint16_t subFormat = 0;        // the extensible form's sub-format, when not 0
};

Bytes Wav(const WavSpec& s) {
    Bytes b;
    PutText(b, "RIFF");
    Put32(b, 0);
    PutText(b, "WAVE");
    PutText(b, "fmt ");
    Put32(b, s.subFormat ? 40 : 16);
    Put16(b, s.formatTag);
    Put16(b, s.channels);
    Put32(b, s.rate);
    const uint32_t align = s.channels * s.bits / 8u;
    Put32(b, s.rate * align);
    Put16(b, align);
    Put16(b, s.bits);
    if (s.subFormat) {
        Put16(b, 22);      // extension size
        Put16(b, s.bits);  // valid bits
        Put32(b, 0);       // channel mask
        Put16(b, s.subFormat);
        b.insert(b.end(), 14, 0x5A);  // the rest of the GUID
    }
    if (s.extraChunk) {
        PutText(b, "LIST");
        Put32(b, 3);
        PutText(b, "abc");
        b.push_back(0);  // padding to an even size
    }
    PutText(b, "data");
    Put32(b, s.claimedDataSize ? s.claimedDataSize : static_cast<uint32_t>(s.samples.size()));
    b.insert(b.end(), s.samples.begin(), s.samples.end());
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; i++)
        b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return b;
}

TEST(WavReading, FormatsAndSamples) {
    // 8-bit mono: the bytes stand, centred on 128.
    SoundResult<PcmSound> mono8 =
        ParseWav(Wav({.rate = 11025, .bits = 8, .samples = {128, 255, 0}, .extraChunk = true}));
    ASSERT_TRUE(mono8) << mono8.error;
    EXPECT_EQ(mono8->Format(), 0x34);
    EXPECT_EQ(mono8->frames, 3u);
    EXPECT_EQ(mono8->Samples16(), (std::vector<int16_t>{0, 127 * 256, -128 * 256}));
    EncodedSound raw = UncompressedSound(*mono8);
    EXPECT_EQ(raw.format, 0x34);
    EXPECT_EQ(raw.sampleCount, 3u);
    EXPECT_EQ(raw.data, (Bytes{128, 255, 0}));

    // 16-bit stereo at 44100: two frames and a stray byte, which is dropped.
    SoundResult<PcmSound> stereo16 = ParseWav(
        Wav({.channels = 2, .rate = 44100, .samples = {1, 0, 0xFF, 0xFF, 0, 0x80, 0xFF, 0x7F, 9}}));
    ASSERT_TRUE(stereo16) << stereo16.error;
    EXPECT_EQ(stereo16->Format(), 0x3F);
    EXPECT_EQ(stereo16->frames, 2u);
    EXPECT_EQ(stereo16->Samples16(), (std::vector<int16_t>{1, -1, -32768, 32767}));

    // WAVE_FORMAT_EXTENSIBLE with a PCM sub-format.
    SoundResult<PcmSound> e =
        ParseWav(Wav({.formatTag = 0xFFFE, .rate = 5512, .samples = {1, 2}, .subFormat = 1}));
    ASSERT_TRUE(e) << e.error;
    EXPECT_EQ(e->Format(), 0x32);
    EXPECT_EQ(e->frames, 1u);
}

TEST(WavReading, UnusableFilesAreRefusedWithAReason) {
    Bytes noData = Wav({.samples = {}});
    noData.resize(36);  // cut before the data chunk
    struct {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF/WAVE"},
        {"empty", {}, "not a RIFF/WAVE"},
        {"48 kHz", Wav({.rate = 48000, .samples = {0, 0}}), "48000 Hz"},
        {"24-bit", Wav({.bits = 24, .samples = {0, 0, 0}}), "24-bit"},
        {"3 channels", Wav({.channels = 3, .samples = {0, 0, 0, 0, 0, 0}}), "3 channels"},
        {"float samples", Wav({.formatTag = 3, .bits = 16, .samples = {0, 0}}), "format 3"},
        {"no data chunk", noData, "without a data chunk"},
        {"data past the end", Wav({.samples = {0, 0}, .claimedDataSize = 100}), "past the end"},
    };
    for (const auto& c : cases) {
        SoundResult<PcmSound> r = ParseWav(c.bytes);
        EXPECT_FALSE(r) << c.what;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
    }
    SoundResult<PcmSound> missing = ReadWavFile("/nonexistent/tone.wav");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("/nonexistent/tone.wav"), std::string::npos);
}

// ---- ADPCM ----

// The decoder as the format describes it: MSB-first bits, a 2-bit code size,
// a block header every 4096 frames, sign + magnitude codes.
class AdpcmReference {
  public:
    explicit AdpcmReference(const Bytes& data) : data_(data) {}

    // With `input`, also counts the codes for which another code would have
    // rebuilt a sample nearer the input, from the decoder's own state: an
    // encoder that tracks the decoder exactly never leaves one.
    std::vector<int16_t> Decode(bool stereo, size_t frames,
                                const std::vector<int16_t>* input = nullptr) {
        const int size = static_cast<int>(Read(2)) + 2;
        const int8_t* table = AdpcmIndexTable(size);
        const size_t channels = stereo ? 2 : 1;
        int32_t sample[2] = {0, 0}, index[2] = {0, 0};
        std::vector<int16_t> out;
        for (size_t f = 0; f < frames; f++) {
            for (size_t c = 0; c < channels; c++) {
                if (f % 4096 == 0) {
                    sample[c] = static_cast<int16_t>(Read(16));
                    index[c] = static_cast<int32_t>(Read(6));
                } else {
                    const uint32_t code = Read(size);
                    const int32_t next = Rebuild(sample[c], index[c], code, size);
                    if (input) {
                        const int32_t target = (*input)[out.size()];
                        for (uint32_t other = 0; other < (1u << size); other++)
                            if (std::abs(Rebuild(sample[c], index[c], other, size) - target) <
                                std::abs(next - target)) {
                                worse++;
                                break;
                            }
                    }
                    sample[c] = next;
                    index[c] = std::clamp(index[c] + table[code & ((1u << (size - 1)) - 1)], 0, 88);
                }
                out.push_back(static_cast<int16_t>(sample[c]));
            }
        }
        return out;
    }
    size_t worse = 0;
    size_t BitsRead() const { return bit_; }

  private:
    static int32_t Rebuild(int32_t sample, int32_t index, uint32_t code, int size) {
        const uint32_t sign = 1u << (size - 1);
        const uint32_t magnitude = code & (sign - 1);
        const int32_t step = kAdpcmSteps[index];
        int32_t diff = step >> (size - 1);
        for (int bit = size - 2; bit >= 0; bit--)
            if (magnitude & (1u << bit)) diff += step >> (size - 2 - bit);
        return std::clamp((code & sign) ? sample - diff : sample + diff, -32768, 32767);
    }

    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++, bit_++) {
            const size_t byte = bit_ / 8;
            const uint32_t b = byte < data_.size() ? (data_[byte] >> (7 - bit_ % 8)) & 1 : 0;
            v = v << 1 | b;
        }
        return v;
    }
    const Bytes& data_;
    size_t bit_ = 0;
};

// A sine sweep, different on each channel, with a jump at frame 4096.
std::vector<int16_t> TestSignal(size_t frames, bool stereo) {
    std::vector<int16_t> s;
    for (size_t f = 0; f < frames; f++) {
        const double t = static_cast<double>(f);
        const double left = 12000 * std::sin(t * (0.02 + t * 2e-6));
        s.push_back(static_cast<int16_t>(f == 4096 ? 31111 : std::lround(left)));
        if (stereo) s.push_back(static_cast<int16_t>(std::lround(9000 * std::sin(t * 0.05 + 1))));
    }
    return s;
}

// Over the samples [from, to) (all by default).
double RmsError(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from = 0,
                size_t to = SIZE_MAX) {
    double sum = 0;
    to = std::min(to, a.size());
    for (size_t i = from; i < to; i++)
        sum += std::pow(static_cast<double>(a[i] - b[i]), 2);
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(AdpcmEncoder, DecodesCloserWithMoreBitsAndRestoresBlockHeaders) {
    const size_t frames = 2 * 4096 + 300;
    for (bool stereo : {false, true}) {
        const std::vector<int16_t> input = TestSignal(frames, stereo);
        const size_t channels = stereo ? 2 : 1;
        double previous = 1e9;
        // RMS bounds on a signal of amplitude 12000, loose enough for any
        // sound encoder and tight enough that a sign or step mix-up fails.
        const double bounds[] = {200, 90, 50, 25};
        for (int size = 2; size <= 5; size++) {
            PcmSound pcm = PcmFromSamples(22050, stereo, input);
            EncodedSound sound = AdpcmSound(pcm, size);
            EXPECT_EQ(sound.format, stereo ? 0x1B : 0x1A);
            EXPECT_EQ(sound.sampleCount, frames);
            // Exactly: the code size, three headers and codes for the rest,
            // padded to whole bytes.
            const size_t bits = 2 + channels * (3 * 22 + (frames - 3) * size);
            EXPECT_EQ(sound.data.size(), (bits + 7) / 8) << size;

            AdpcmReference decoder(sound.data);
            const std::vector<int16_t> out = decoder.Decode(stereo, frames, &input);
            EXPECT_EQ(decoder.BitsRead(), bits);
            EXPECT_EQ(decoder.worse, 0u) << "code size " << size;
            for (size_t header : {size_t{0}, size_t{4096}, size_t{8192}})
                for (size_t c = 0; c < channels; c++)
                    EXPECT_EQ(out[header * channels + c], input[header * channels + c])
                        << "header at " << header << ", code size " << size;
            // Before the jump at the second header: the step adapts to it
            // after.
            const double rms = RmsError(input, out, 0, 4096 * channels);
            // And once the step has grown back after the jump.
            EXPECT_LT(RmsError(input, out, (4096 + 256) * channels), 1.6 * bounds[size - 2]);
            EXPECT_LT(rms, bounds[size - 2]) << "code size " << size << " stereo " << stereo;
            EXPECT_LT(rms, previous) << "code size " << size;
            previous = rms;
        }
    }
}

TEST(AdpcmEncoder, ClampsAtFullScaleAsTheDecoderDoes) {
    // A sine clipped flat at both rails: rebuilt samples past the rails are
    // clamped, and an encoder that kept the unclamped value would drift
    // away from what the decoder plays.
    std::vector<int16_t> input;
    for (int i = 0; i < 3000; i++)
        input.push_back(static_cast<int16_t>(
            std::clamp<long>(std::lround(45000 * std::sin(i * 0.03)), -32768, 32767)));
    double previous = 1e9;
    for (int size = 2; size <= 5; size++) {
        Bytes data = AdpcmEncode(input, false, size);
        AdpcmReference decoder(data);
        std::vector<int16_t> out = decoder.Decode(false, input.size(), &input);
        EXPECT_EQ(decoder.worse, 0u) << size;
        // The codec itself is slow to grow its step after a flat stretch,
        // so the bounds are loose.
        const double rms = RmsError(input, out);
        EXPECT_LT(rms, 12000 >> (size - 2)) << size;
        EXPECT_LT(rms, previous) << size;
        previous = rms;
    }
    EXPECT_THROW(AdpcmEncode(input, false, 6), std::invalid_argument);
    EXPECT_THROW(AdpcmEncode(input, false, 1), std::invalid_argument);
    EXPECT_THROW(AdpcmEncode({1, 2, 3}, true, 4), std::invalid_argument);
}

// ---- Streams of uncompressed and ADPCM blocks ----

TEST(SampleStreams, BlocksOfSamplesPerFramePaddedWithSilence) {
    // 11025 Hz at 24 fps: 459 frames a block; 1000 frames make 3 blocks, the
    // last holding 82 frames and 377 of silence.
    std::vector<int16_t> input;
    for (int i = 0; i < 1000; i++)
        input.push_back(static_cast<int16_t>(i * 7 - 3000));
    PcmSound pcm = PcmFromSamples(11025, false, input);
    EncodedStream raw = UncompressedStream(pcm, FrameRate(24));
    EXPECT_EQ(raw.format, 0x36);
    EXPECT_EQ(raw.playbackFormat, 0x06);
    EXPECT_EQ(raw.samplesPerFrame, 459);
    ASSERT_EQ(raw.blocks.size(), 3u);
    for (const StreamBlock& b : raw.blocks)
        EXPECT_EQ(b.data.size(), 459u * 2);
    EXPECT_EQ(Bytes(raw.blocks[2].data.begin(), raw.blocks[2].data.begin() + 164),
              Bytes(pcm.data.begin() + 918 * 2, pcm.data.end()));
    EXPECT_EQ(Bytes(raw.blocks[2].data.begin() + 164, raw.blocks[2].data.end()), Bytes(754, 0));

    // 8-bit silence is 128.
    PcmSound pcm8;
    pcm8.rateHz = 5512;
    pcm8.sixteenBit = false;
    pcm8.frames = 3;
    pcm8.data = {1, 2, 3};
    EncodedStream raw8 = UncompressedStream(pcm8, FrameRate(12));
    ASSERT_EQ(raw8.blocks.size(), 1u);
    EXPECT_EQ(raw8.blocks[0].data.size(), 459u);
    EXPECT_EQ(raw8.blocks[0].data[3], 128);

    // ADPCM: every block decodes on its own into its share of the input.
    EncodedStream adpcm = AdpcmStream(pcm, 4, FrameRate(24));
    EXPECT_EQ(adpcm.format, 0x16);
    ASSERT_EQ(adpcm.blocks.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        std::vector<int16_t> out = AdpcmReference(adpcm.blocks[k].data).Decode(false, 459);
        EXPECT_EQ(out[0], input[k * 459]) << "block " << k << " starts with a header";
        for (size_t i = 0; i < 459 && k * 459 + i < input.size(); i++)
            EXPECT_NEAR(out[i], input[k * 459 + i], 200) << "block " << k << " frame " << i;
    }
    EXPECT_NEAR(AdpcmReference(adpcm.blocks[2].data).Decode(false, 459).back(), 0, 200)
        << "the padding decodes to silence";
    EXPECT_TRUE(UncompressedStream(PcmFromSamples(11025, false, {}), FrameRate(24)).blocks.empty());
}

// ---- MP3 ----

// A Layer III frame header: MPEG-2 (22050 Hz) by default.
uint32_t Mp3HeaderWord(uint32_t version, uint32_t bitrateIndex, uint32_t rateIndex, bool padding,
                       bool mono) {
    return 0xFFE00000u | version << 19 | 1u << 17 | 1u << 16 | bitrateIndex << 12 |
           rateIndex << 10 | (padding ? 1u : 0) << 9 | (mono ? 3u : 0) << 6;
}

void PutFrame(Bytes& b, uint32_t header, uint32_t length, uint8_t fill) {
    for (int i = 3; i >= 0; i--)
        b.push_back(static_cast<uint8_t>(header >> (8 * i)));
    b.insert(b.end(), length - 4, fill);
}

// An MPEG-2 mono frame at 22050 Hz, 32 kbit/s: 72000 * 32 / 22050 = 104
// bytes, 105 with padding.
constexpr uint32_t kMono32 = 4;

struct BuiltMp3 {
    Bytes bytes;
    std::vector<Mp3Frame> frames;  // the sound frames, as the parser should find them
};

// ID3v2 (holding a false sync), an Info frame with a LAME tag (delay 600),
// `count` frames with every third one padded, junk between two of them,
// and an ID3v1 tag at the end.
BuiltMp3 TestMp3(uint32_t count) {
    BuiltMp3 m;
    Bytes& b = m.bytes;
    PutText(b, "ID3");
    b.insert(b.end(), {3, 0, 0, 0, 0, 0, 12});
    b.insert(b.end(), {0xFF, 0xF3, 0x48, 0xC4, 0, 0, 0, 0, 0, 0, 0, 0});
    // Info frame: header, 9 bytes of side information, "Info", flags 0,
    // then the LAME tag.
    const size_t info = b.size();
    PutFrame(b, Mp3HeaderWord(2, kMono32, 0, false, true), 104, 0);
    const char* tag = "Info\0\0\0\0LAME3.100";
    for (int i = 0; i < 17; i++)
        b[info + 13 + i] = static_cast<uint8_t>(tag[i]);
    const size_t lame = info + 13 + 8;
    b[lame + 21] = 600 >> 4;
    b[lame + 22] = (600 & 15) << 4 | 0x3;
    b[lame + 23] = 0x21;  // padding 0x321
    for (uint32_t i = 0; i < count; i++) {
        if (i == 5) b.insert(b.end(), {0x00, 0xFF, 0xF3, 0x12, 0xC0});  // junk, a false sync
        const bool padded = i % 3 == 2;
        m.frames.push_back({static_cast<uint32_t>(b.size()), padded ? 105u : 104u});
        PutFrame(b, Mp3HeaderWord(2, kMono32, 0, padded, true), padded ? 105 : 104,
                 static_cast<uint8_t>(i));
    }
    PutText(b, "TAG");
    b.insert(b.end(), 125, 0xFF);
    return m;
}

TEST(Mp3Reading, FindsTheSoundFramesAndTheLameDelay) {
    BuiltMp3 built = TestMp3(40);
    SoundResult<Mp3File> mp3 = ParseMp3(built.bytes);
    ASSERT_TRUE(mp3) << mp3.error;
    EXPECT_EQ(mp3->rateHz, 22050u);
    EXPECT_FALSE(mp3->stereo);
    EXPECT_EQ(mp3->samplesPerFrame, 576u);
    EXPECT_EQ(mp3->Format(), 0x2A);
    ASSERT_EQ(mp3->frames.size(), built.frames.size());
    for (size_t i = 0; i < built.frames.size(); i++) {
        EXPECT_EQ(mp3->frames[i].offset, built.frames[i].offset) << i;
        EXPECT_EQ(mp3->frames[i].length, built.frames[i].length) << i;
    }
    EXPECT_EQ(mp3->encoderDelay, 600u);
    EXPECT_EQ(mp3->encoderPadding, 0x321u);
    EXPECT_EQ(mp3->Latency(), 1129);

    EncodedSound sound = Mp3Sound(*mp3);
    EXPECT_EQ(sound.format, 0x2A);
    EXPECT_EQ(sound.seek, 1129);
    EXPECT_EQ(sound.sampleCount, 40u * 576 - 1129);
    Bytes frames;
    for (const Mp3Frame& f : built.frames)
        frames.insert(frames.end(), built.bytes.begin() + f.offset,
                      built.bytes.begin() + f.offset + f.length);
    EXPECT_EQ(sound.data, frames);
    EXPECT_EQ(Mp3Sound(*mp3, 0).sampleCount, 40u * 576);
}

TEST(Mp3Reading, HeadersOfEachVersion) {
    struct {
        uint32_t version, bitrateIndex, rateIndex;
        bool padding, mono;
        uint32_t rate, samples, length;
        bool stereo;
    } cases[] = {
        // MPEG-1 at 44100, 128 kbit/s: 144000 * 128 / 44100 = 417 (+1).
        {3, 9, 0, false, false, 44100, 1152, 417, true},
        {3, 9, 0, true, false, 44100, 1152, 418, true},
        // MPEG-2.5 at 11025, 8 kbit/s: 72000 * 8 / 11025 = 52.
        {0, 1, 0, false, true, 11025, 576, 52, false},
        // MPEG-2 at 22050, 160 kbit/s stereo: 522.
        {2, 14, 0, false, false, 22050, 576, 522, true},
    };
    for (const auto& c : cases) {
        Bytes b;
        for (int i = 0; i < 3; i++)
            PutFrame(b, Mp3HeaderWord(c.version, c.bitrateIndex, c.rateIndex, c.padding, c.mono),
                     c.length, 0x11);
        SoundResult<Mp3File> mp3 = ParseMp3(b);
        ASSERT_TRUE(mp3) << mp3.error;
        EXPECT_EQ(mp3->rateHz, c.rate);
        EXPECT_EQ(mp3->samplesPerFrame, c.samples);
        EXPECT_EQ(mp3->stereo, c.stereo);
        ASSERT_EQ(mp3->frames.size(), 3u) << c.rate << " " << c.length;
        EXPECT_EQ(mp3->frames[2].offset, 2 * c.length);
        EXPECT_FALSE(mp3->encoderDelay);
        EXPECT_EQ(mp3->Latency(), 1105) << "lame's usual delay without a LAME tag";
    }

    // Refused: a rate with no rate code, no frames at all; a last frame cut
    // short is left out.
    Bytes at48;
    for (int i = 0; i < 3; i++)
        PutFrame(at48, Mp3HeaderWord(3, 9, 1, false, false), 384, 0);
    SoundResult<Mp3File> r48 = ParseMp3(at48);
    EXPECT_FALSE(r48);
    EXPECT_NE(r48.error.find("48000 Hz"), std::string::npos) << r48.error;
    SoundResult<Mp3File> junk = ParseMp3(Bytes(500, 0xFF));
    EXPECT_FALSE(junk);
    EXPECT_NE(junk.error.find("no MPEG audio"), std::string::npos) << junk.error;
    Bytes cut;
    for (int i = 0; i < 3; i++)
        PutFrame(cut, Mp3HeaderWord(2, kMono32, 0, false, true), 104, 0);
    cut.resize(cut.size() - 1);
    SoundResult<Mp3File> shortened = ParseMp3(cut);
    ASSERT_TRUE(shortened);
    EXPECT_EQ(shortened->frames.size(), 2u);
}

// The splitting rules, checked on any MP3 and frame rate.
void CheckSplit(const Mp3File& mp3, const EncodedStream& stream) {
    const uint64_t s = stream.samplesPerFrame;
    const uint64_t latency = stream.latency;
    size_t frame = 0;
    uint64_t done = 0;
    Bytes all, carried;
    for (const Mp3Frame& f : mp3.frames)
        all.insert(all.end(), mp3.bytes.begin() + f.offset,
                   mp3.bytes.begin() + f.offset + f.length);
    for (size_t k = 0; k < stream.blocks.size(); k++) {
        const StreamBlock& b = stream.blocks[k];
        const uint64_t start = done;
        // Count the block's frames by their lengths.
        size_t bytes = 0;
        while (bytes < b.data.size() && frame < mp3.frames.size())
            bytes += mp3.frames[frame++].length;
        ASSERT_EQ(bytes, b.data.size()) << "block " << k << " ends inside a frame";
        done = uint64_t{frame} * mp3.samplesPerFrame;
        EXPECT_EQ(b.sampleCount, done - start) << "block " << k;
        if (frame < mp3.frames.size()) {
            EXPECT_GE(done, (k + 1) * s) << "block " << k << " stops short of its frame's end";
        }
        if (b.sampleCount > 0) {
            EXPECT_LT(done - mp3.samplesPerFrame, (k + 1) * s) << "block " << k << " runs on";
            const int64_t expected = std::clamp<int64_t>(
                static_cast<int64_t>(k * s + latency - start), 0, b.sampleCount);
            EXPECT_EQ(b.discard, expected) << "block " << k;
        } else {
            EXPECT_GE(start, (k + 1) * s) << "empty block " << k << " while samples were due";
            EXPECT_EQ(b.discard, 0);
        }
        carried.insert(carried.end(), b.data.begin(), b.data.end());
    }
    EXPECT_EQ(frame, mp3.frames.size());
    EXPECT_EQ(carried, all) << "every frame's bytes in exactly one block, in order";
    ASSERT_FALSE(stream.blocks.empty());
    EXPECT_GT(stream.blocks.back().sampleCount, 0) << "no empty block after the last frame";
}

TEST(Mp3Streams, BlocksCoverTheirFramesWithDiscards) {
    SoundResult<Mp3File> mp3 = ParseMp3(TestMp3(60).bytes);
    ASSERT_TRUE(mp3) << mp3.error;
    EXPECT_EQ(Mp3Stream(*mp3, FrameRate(12)).latency, 1129) << "the file's own";
    EncodedStream stream = Mp3Stream(*mp3, FrameRate(12), 1105);
    EXPECT_EQ(stream.format, 0x2A);
    EXPECT_EQ(stream.playbackFormat, 0x0A);
    EXPECT_EQ(stream.samplesPerFrame, 1838);
    EXPECT_EQ(stream.latency, 1105);
    // 1838 samples a movie frame, 576 an MP3 frame: 4, 3, 3 ... frames, and
    // the discards place the start of frame k's sound (k * 1838 + 1105).
    struct {
        uint16_t count;
        int16_t discard;
    } expected[] = {{2304, 1105}, {1728, 639}, {1728, 749}, {1728, 859}, {1728, 969}, {2304, 1079}};
    for (size_t k = 0; k < std::size(expected); k++) {
        EXPECT_EQ(stream.blocks[k].sampleCount, expected[k].count) << k;
        EXPECT_EQ(stream.blocks[k].discard, expected[k].discard) << k;
    }
    CheckSplit(*mp3, stream);

    // More movie frames than MP3 frames: empty blocks between.
    EncodedStream fast = Mp3Stream(*mp3, FrameRate(60));
    size_t empty = 0;
    for (const StreamBlock& b : fast.blocks)
        empty += b.sampleCount == 0;
    EXPECT_GT(empty, 0u);
    CheckSplit(*mp3, fast);

    // No latency: block 0 drops nothing, later blocks never drop below zero.
    EncodedStream plain = Mp3Stream(*mp3, FrameRate(10), 0);
    EXPECT_EQ(plain.blocks[0].discard, 0);
    CheckSplit(*mp3, plain);

    MovieWriter movie;
    AddStreamHead(movie.tags, stream);
    AddStreamBlock(movie.tags, stream, 1);
    AddStreamBlock(movie.tags, stream, stream.blocks.size());  // past the end: nothing
    const Bytes& tags = movie.tags.Bytes();
    ASSERT_EQ(tags.size(), 2 + 6 + 6 + 4 + stream.blocks[1].data.size());
    EXPECT_EQ(tags[0], (TagStreamHead2 << 6 | 6) & 0xFF);
    EXPECT_EQ(tags[8] | tags[9] << 8, TagStreamBlock << 6 | 0x3F) << "long form";
}

// ---- Against the player's decoders and lame's files ----

std::string Fixture(const char* name) {
    return std::string(VORLA_SOUND_FIXTURES) + "/" + name;
}

// Frames through the player's sound decoder, after skipping `skip`.
std::vector<int16_t> PlayerDecode(const EncodedSound& sound, uint32_t skip, uint32_t frames) {
    SoundDescriptor d{};
    d.format = sound.format;
    d.sampleCount = sound.sampleCount;
    d.data = sound.data.data();
    d.length = static_cast<uint32_t>(sound.data.size());
    SoundDecoder* decoder = CreateSoundDecoder(d);
    EXPECT_NE(decoder, nullptr);
    if (!decoder) return {};
    StartDecoder(*decoder, d, true);
    if (skip) Decode(*decoder, nullptr, skip);
    std::vector<int16_t> out(size_t{frames} * (SoundStereo(sound.format) ? 2 : 1));
    Decode(*decoder, reinterpret_cast<uint8_t*>(out.data()), frames);
    DestroySoundDecoder(decoder);
    return out;
}

TEST(AdpcmEncoder, ThePlayersDecoderPlaysWhatTheEncoderMeant) {
    const size_t frames = 2 * 4096 + 300;
    for (bool stereo : {false, true}) {
        const std::vector<int16_t> input = TestSignal(frames, stereo);
        const size_t channels = stereo ? 2 : 1;
        for (int size = 2; size <= 5; size++) {
            EncodedSound sound = AdpcmSound(PcmFromSamples(44100, stereo, input), size);
            const std::vector<int16_t> meant =
                AdpcmReference(sound.data).Decode(stereo, frames, &input);
            EXPECT_EQ(PlayerDecode(sound, 0, frames), meant) << size << " " << stereo;
            // Skipping hops over whole blocks, then decodes the rest.
            const uint32_t skip = 4096 + 1000;
            const std::vector<int16_t> after = PlayerDecode(sound, skip, frames - skip);
            EXPECT_EQ(after, std::vector<int16_t>(meant.begin() + skip * channels, meant.end()))
                << size << " " << stereo;
        }
    }
}

TEST(WavReading, TheBuildsToneFile) {
    SoundResult<PcmSound> wav = ReadWavFile(Fixture("tone_11025_stereo.wav"));
    ASSERT_TRUE(wav) << wav.error;
    EXPECT_EQ(wav->Format(), 0x37);
    EXPECT_EQ(wav->frames, 2756u);  // round(0.25 s x 11025)
    const std::vector<int16_t> s = wav->Samples16();
    for (size_t n : {size_t{0}, size_t{5}, size_t{2755}}) {
        const long expected = std::lround(16384.0 * std::sin(2 * M_PI * 600 * n / 11025.0));
        EXPECT_EQ(s[2 * n], expected) << n;
        EXPECT_EQ(s[2 * n + 1], expected) << n;
    }
    EncodedSound raw = UncompressedSound(*wav);
    EXPECT_EQ(raw.sampleCount, 2756u);
    EXPECT_EQ(raw.data.size(), 2756u * 4);
}

// The whole file through the platform's MPEG audio decoder.
std::vector<int16_t> DecodeMp3(const Bytes& bytes) {
    uint32_t status = 0;
    MpegAudio* mpeg = MpegOpen(0, 0, 0, 1, &status);
    EXPECT_NE(mpeg, nullptr);
    if (!mpeg) return {};
    std::vector<int16_t> out;
    std::vector<uint8_t> pcm(8192);
    size_t fed = 0;
    bool ended = false;
    for (int guard = 0; guard < 100000; guard++) {
        uint32_t written = 0;
        status = MpegDecode(mpeg, pcm.data(), 8192, &written);
        const int16_t* samples = reinterpret_cast<const int16_t*>(pcm.data());
        out.insert(out.end(), samples, samples + written / 2);
        if (status == kMpegNeedData || status == kMpegSearchingSync) {
            if (fed < bytes.size()) {
                const uint32_t n = std::min<uint32_t>(MpegInputSpace(mpeg),
                                                      static_cast<uint32_t>(bytes.size() - fed));
                fed += MpegFeed(mpeg, bytes.data() + fed, n);
            } else if (!ended) {
                MpegEndOfInput(mpeg);
                ended = true;
            } else {
                break;
            }
        } else if (status != kMpegOk && status != kMpegCrcError && status != kMpegNoMainData) {
            break;
        } else if (written == 0 && ended) {
            break;
        }
    }
    MpegClose(mpeg);
    return out;
}

TEST(Mp3Streams, LamesFilesSplitFrameByFrame) {
    struct {
        const char* file;
        uint32_t rate;
        bool stereo;
        uint32_t samplesPerFrame;
        double seconds;
    } files[] = {{"tone_22050_mono.mp3", 22050, false, 576, 1},
                 {"tone_44100_stereo.mp3", 44100, true, 1152, 0.5},
                 {"tone_11025_mono.mp3", 11025, false, 576, 1}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        SoundResult<Mp3File> mp3 = ReadMp3File(Fixture(f.file));
        ASSERT_TRUE(mp3) << mp3.error;
        EXPECT_EQ(mp3->rateHz, f.rate);
        EXPECT_EQ(mp3->stereo, f.stereo);
        EXPECT_EQ(mp3->samplesPerFrame, f.samplesPerFrame);
        EXPECT_EQ(mp3->Format(), SoundFormatByte(2, f.rate, true, f.stereo));
        // lame was told to write frames only: they tile the file, and the
        // platform's header reading agrees on every one.
        uint32_t at = 0;
        for (const Mp3Frame& frame : mp3->frames) {
            EXPECT_EQ(frame.offset, at);
            uint32_t samples = 0, length = 0;
            ASSERT_TRUE(MpegFrameHeader(&mp3->bytes[frame.offset], &samples, &length));
            EXPECT_EQ(samples, f.samplesPerFrame);
            EXPECT_EQ(length, frame.length);
            at += frame.length;
        }
        EXPECT_EQ(at, mp3->bytes.size());
        // The tone, lame's delay before it and at most a few frames of
        // padding after.
        const uint32_t tone = static_cast<uint32_t>(std::lround(f.seconds * f.rate));
        EXPECT_GE(mp3->TotalSamples(), tone + 1105);
        EXPECT_LE(mp3->TotalSamples(), tone + 1105 + 3 * f.samplesPerFrame);
        for (uint16_t fps : {FrameRate(12), FrameRate(30), FrameRate(60), FrameRate(7, 64)})
            CheckSplit(*mp3, Mp3Stream(*mp3, fps));
    }
}

TEST(Mp3Streams, TheLatencyFindsTheStartOfTheSound) {
    // The tone starts from silence (its sample 2 is the first above 4000):
    // after dropping the latency the decoded sound starts where the tone
    // did, to within a few samples, and lasts the tone's length.
    SoundResult<Mp3File> mp3 = ReadMp3File(Fixture("tone_22050_mono.mp3"));
    ASSERT_TRUE(mp3) << mp3.error;
    EncodedSound sound = Mp3Sound(*mp3);
    EXPECT_EQ(sound.seek, 1105);
    const std::vector<int16_t> pcm = DecodeMp3(sound.data);
    ASSERT_EQ(pcm.size(), mp3->TotalSamples());
    size_t onset = 0;
    while (onset < pcm.size() && std::abs(pcm[onset]) < 4000)
        onset++;
    EXPECT_NEAR(static_cast<double>(onset), 1105.0 + 2, 4) << "first loud sample";
    size_t last = pcm.size();
    while (last > 0 && std::abs(pcm[last - 1]) < 4000)
        last--;
    EXPECT_NEAR(static_cast<double>(last - sound.seek), 22050.0, 8) << "the tone's length";
}

}  // namespace

}  // namespace vorla
