// Sound tags and the encoders behind them (see sounds.h for the stream and
// MP3 rules).
//
// ADPCM: per channel the decoder keeps a predicted sample and an index into
// the 89 step sizes. A block header (every 4096 frames) sets both; every
// other frame carries a code of sign + magnitude bits, the magnitude
// selecting a difference built from the current step (step >> (size - 1),
// plus step for the top magnitude bit, step >> 1 for the next, ...), and
// moving the index by the code size's table. The encoder tries every code,
// keeps the one whose rebuilt (clamped) sample is nearest the input, and
// moves its own predictor and index exactly as the decoder will.
#include "authoring/sounds.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "authoring/bit_writer.h"
#include "authoring/display_tags.h"
#include "core/adpcm_tables.h"
#include "core/sound_descriptor.h"
#include "core/tag_codes.h"

namespace vorla {

namespace {

// Does no bounds check, so the caller must know that p + 1 is inside b. ParseWav checks its chunk
// ranges first, and Samples16 relies on data holding two bytes for each 16-bit sample.
uint16_t U16At(const std::vector<uint8_t>& b, size_t p) {
    return static_cast<uint16_t>(b[p] | b[p + 1] << 8);
}
uint32_t U32At(const std::vector<uint8_t>& b, size_t p) {
    return static_cast<uint32_t>(b[p]) | static_cast<uint32_t>(b[p + 1]) << 8 |
           static_cast<uint32_t>(b[p + 2]) << 16 | static_cast<uint32_t>(b[p + 3]) << 24;
}
// MPEG frame headers and the info tags' flags are stored high byte first, unlike the RIFF fields
// read by U32At. The caller must have four readable bytes at p.
uint32_t U32BigAt(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// Checks the range for each character, so it may be asked about any position, even one past the
// end, and then answers false. This lets FrameFollows probe for tags near the end of a file
// without a length check of its own.
bool TagAt(const std::vector<uint8_t>& b, size_t p, const char* id) {
    for (size_t i = 0; id[i]; i++)
        if (p + i >= b.size() || b[p + i] != static_cast<uint8_t>(id[i])) return false;
    return true;
}

template <typename T>
SoundResult<T> Failure(std::string message) {
    // The value stays empty, which is what makes the result test false.
    SoundResult<T> r;
    r.error = std::move(message);
    return r;
}

std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The bitstream stores the code size minus 2 in two bits, so 2 to 5 are the sizes it can express.
void CheckCodeSize(int codeSize) {
    if (codeSize < 2 || codeSize > 5)
        throw std::invalid_argument("ADPCM code size must be 2 to 5 bits");
}

// ---- ADPCM ----

struct AdpcmChannel {
    // The last rebuilt sample, or the exact sample right after a block header. Encoding keeps it
    // within 16 bits by clamping.
    int32_t predictor = 0;
    // Position in the 89 step sizes, 0 to 88.
    int32_t index = 0;
};

// The difference the decoder adds or subtracts for `magnitude`.
int32_t AdpcmDifference(int32_t step, uint32_t magnitude, int codeSize) {
    // The base term is added even for magnitude 0, so a code never means exactly no change unless
    // this shift gives 0. With 4-bit codes, step 16 and magnitude 5 (binary 101) the sum is 16 >>
    // 3 = 2, plus 16 for the top bit, plus 16 >> 2 = 4 for the lowest, which makes 22.
    int32_t diff = step >> (codeSize - 1);
    for (int bit = codeSize - 2, shift = 0; bit >= 0; bit--, shift++)
        if (magnitude & (1u << bit)) diff += step >> shift;
    return diff;
}

// Searches all 2^codeSize codes, then updates the channel as the decoder will. Samples of one
// channel must therefore be passed in order, each exactly once, since every call depends on the
// state the last one left.
uint32_t EncodeAdpcmSample(AdpcmChannel& c, int32_t target, int codeSize, const int8_t* table) {
    const int32_t step = kAdpcmSteps[c.index];
    const uint32_t sign = 1u << (codeSize - 1);
    uint32_t best = 0;
    int32_t bestValue = 0;
    int64_t bestError = std::numeric_limits<int64_t>::max();
    for (uint32_t magnitude = 0; magnitude < sign; magnitude++) {
        const int32_t diff = AdpcmDifference(step, magnitude, codeSize);
        for (uint32_t negative = 0; negative < 2; negative++) {
            // The clamp belongs inside the search: near the ends of the range several codes
            // rebuild to the same limit, and the error has to be measured on the value the decoder
            // will really produce.
            const int32_t value =
                std::clamp(negative ? c.predictor - diff : c.predictor + diff, -32768, 32767);
            const int64_t error = std::llabs(static_cast<int64_t>(target) - value);
            // The strict comparison keeps the first code found on a tie, so the smaller magnitude
            // wins, and the positive sign before the negative.
            if (error < bestError) {
                bestError = error;
                bestValue = value;
                best = magnitude | (negative ? sign : 0);
            }
        }
    }
    c.predictor = bestValue;
    // The table is indexed by magnitude alone, so the sign bit is masked off first. The clamp
    // keeps the index inside the step table for the next sample.
    c.index = std::clamp(c.index + table[best & (sign - 1)], 0, 88);
    return best;
}

// The 6-bit index field reaches index 63.
constexpr int32_t kMaxHeaderIndex = 63;

// A first step index for a fresh encoding: the smallest step that covers the
// distance to the next sample.
int32_t InitialAdpcmIndex(const std::vector<int16_t>& s, size_t frames, size_t channels,
                          size_t channel) {
    // With fewer than two frames there is no next sample to measure against.
    if (frames < 2) return 0;
    // The samples are interleaved, so s[channels + channel] is this channel in frame 1. The
    // subtraction is done in int, where the largest distance, 65535, does not overflow.
    const int32_t distance = std::abs(s[channels + channel] - s[channel]);
    int32_t index = 0;
    // The search stops at the highest index the header can hold, even when that step is still
    // smaller than the distance.
    while (index < kMaxHeaderIndex && kAdpcmSteps[index] < distance)
        index++;
    return index;
}

// Interleaved samples of frames [first, first + count), padded with silence.
std::vector<int16_t> SliceFrames(const std::vector<int16_t>& s, size_t channels, size_t first,
                                 size_t count) {
    // The result has the full count whatever the input holds, so frames past the end of s stay
    // zero and each stream block comes out equally long.
    std::vector<int16_t> out(count * channels, 0);
    const size_t available = s.size() / channels;
    for (size_t f = first; f < first + count && f < available; f++)
        for (size_t c = 0; c < channels; c++)
            out[(f - first) * channels + c] = s[f * channels + c];
    return out;
}

// ---- MP3 frame headers ----

struct Mp3Header {
    uint32_t version = 0;  // the header's field: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    uint32_t rateHz = 0;
    uint32_t samples = 0;
    // Bytes from this header to the next one, the header itself included.
    uint32_t length = 0;
    bool stereo = false;
    // When set, a two-byte checksum sits between the header and the side information and shifts
    // what follows.
    bool crc = false;

    // Bitrate, padding and checksum are left out on purpose of the test's result: they may change
    // from frame to frame, as in a variable bitrate file, without changing the decoded format.
    bool Matches(const Mp3Header& o) const {
        return version == o.version && rateHz == o.rateHz && stereo == o.stereo;
    }
};

// Needs four readable bytes at p. A result means only that the fields are usable; four bytes of
// other data can pass by chance, which is why ParseMp3 also looks at what follows the frame.
std::optional<Mp3Header> DecodeMp3Header(const uint8_t* p) {
    static constexpr uint16_t kKbps1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                            112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr uint16_t kKbps2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                            64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr uint32_t kRates1[3] = {44100, 48000, 32000};
    const uint32_t h = U32BigAt(p);
    if ((h >> 21) != 0x7FF) return std::nullopt;
    const uint32_t version = (h >> 19) & 3;
    const uint32_t layer = (h >> 17) & 3;
    const uint32_t bitrateIndex = (h >> 12) & 15;
    const uint32_t rateIndex = (h >> 10) & 3;
    // Version 1 is reserved and a layer field of 1 means Layer III. Bitrate index 0 is the free
    // format, whose length cannot be worked out from the header, and index 15 and rate index 3 are
    // invalid. Rejecting them here also keeps the table lookup for rates in range and the division
    // below away from zero.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    const bool mpeg1 = version == 3;
    Mp3Header r;
    r.version = version;
    // The lower versions halve and quarter the MPEG-1 rates: 44100 becomes 22050 for MPEG-2 and
    // 11025 for MPEG-2.5.
    r.rateHz = kRates1[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    r.samples = mpeg1 ? 1152 : 576;
    const uint32_t kbps = mpeg1 ? kKbps1[bitrateIndex] : kKbps2[bitrateIndex];
    // The factor is samples per frame / 8 * 1000. At 128 kbps and 44100 Hz, 144000 * 128 / 44100
    // rounds down to 417 bytes, or 418 when the padding bit is set. The rounding down matters,
    // because one byte too many would miss the next header.
    r.length = (mpeg1 ? 144000 : 72000) * kbps / r.rateHz + ((h >> 9) & 1);
    // Channel mode 3 is mono; the other three modes, joint stereo among them, carry two channels.
    r.stereo = ((h >> 6) & 3) != 3;
    // The protection bit is inverted: 0 means a checksum is present.
    r.crc = ((h >> 16) & 1) == 0;
    return r;
}

// A Xing/Info or VBRI frame: the encoder's summary, not sound. Reads the
// LAME tag's delay and padding into `mp3` when it has one.
bool IsInfoFrame(const std::vector<uint8_t>& b, size_t pos, const Mp3Header& h, Mp3File& mp3) {
    // ParseMp3 has already checked that the whole frame lies in the file, so staying below end
    // also keeps the reads below inside b.
    const size_t end = pos + h.length;
    // VBRI stands at a fixed 32 bytes after the 4-byte header, whatever the channel mode, while
    // Xing and Info come after side information of varying size.
    if (pos + 36 + 4 <= end && TagAt(b, pos + 36, "VBRI")) return true;
    const size_t side = h.version == 3 ? (h.stereo ? 32 : 17) : (h.stereo ? 17 : 9);
    const size_t x = pos + 4 + (h.crc ? 2 : 0) + side;
    if (x + 8 > end || !(TagAt(b, x, "Xing") || TagAt(b, x, "Info"))) return false;
    // The flags tell which optional fields are present. Each one moves the LAME tag along, from 8
    // bytes after the identifier with none of them to 120 with all four.
    const uint32_t flags = U32BigAt(&b[x + 4]);
    size_t lame = x + 8;
    if (flags & 1) lame += 4;    // frame count
    if (flags & 2) lame += 4;    // byte count
    if (flags & 4) lame += 100;  // seek table
    if (flags & 8) lame += 4;    // quality
    if (lame + 24 <= end &&
        (TagAt(b, lame, "LAME") || TagAt(b, lame, "Lavc") || TagAt(b, lame, "Lavf"))) {
        // Delay and padding are two 12-bit numbers packed in three bytes. The bytes 24 04 50 in
        // hex give a delay of 0x240 = 576 and a padding of 0x450 = 1104.
        mp3.encoderDelay = static_cast<uint32_t>(b[lame + 21] << 4 | b[lame + 22] >> 4);
        mp3.encoderPadding = static_cast<uint32_t>((b[lame + 22] & 15) << 8 | b[lame + 23]);
    }
    // The frame counts as a summary even without a LAME tag; the delay then stays unset and
    // Latency falls back to its usual value.
    return true;
}

// The sync word of a frame that matches `first`, or of any frame without one.
bool FrameFollows(const std::vector<uint8_t>& b, size_t pos, const Mp3Header& h) {
    // The end of the file or the start of a known tag is as good a sign as another frame, so the
    // last frame of a file can still be believed after a gap.
    if (pos == b.size() || TagAt(b, pos, "TAG") || TagAt(b, pos, "APETAGEX") ||
        TagAt(b, pos, "ID3"))
        return true;
    if (pos + 4 > b.size()) return false;
    std::optional<Mp3Header> next = DecodeMp3Header(&b[pos]);
    return next && next->Matches(h);
}

// Skips several tags in a row if need be. The position returned can lie past the end when a tag
// claims more bytes than the file has; the scan in ParseMp3 then simply finds nothing.
size_t SkipId3v2(const std::vector<uint8_t>& b, size_t pos) {
    while (pos + 10 <= b.size() && TagAt(b, pos, "ID3")) {
        uint32_t size = 0;
        for (size_t i = 6; i < 10; i++)
            size = size << 7 | (b[pos + i] & 0x7F);
        // The size holds 7 bits per byte, so 00 00 02 01 means 257, and it leaves out the 10-byte
        // header. Flag 0x10 announces a footer of 10 more bytes.
        pos += 10 + size + ((b[pos + 5] & 0x10) ? 10 : 0);
    }
    return pos;
}

}  // namespace

SoundInfoRecord SoundInfoOf(const SoundStart& start) {
    SoundInfoRecord r;
    // Presence decides, not the value: an in point of 0 still sets its flag. Setting flag and
    // field together keeps the two in step for the record's writer.
    if (start.inPoint) {
        r.flags |= kSoundInfoHasInPoint;
        r.inPoint = *start.inPoint;
    }
    if (start.outPoint) {
        r.flags |= kSoundInfoHasOutPoint;
        r.outPoint = *start.outPoint;
    }
    if (start.loops) {
        r.flags |= kSoundInfoHasLoops;
        r.loopCount = *start.loops;
    }
    if (start.envelope) {
        r.flags |= kSoundInfoHasEnvelope;
        r.envelope = *start.envelope;
    }
    if (start.noMultiple) r.flags |= kSoundInfoNoMultiple;
    if (start.stop) r.flags |= kSoundInfoStop;
    return r;
}

std::vector<uint8_t> StartSoundBody(uint16_t soundId, const SoundInfoRecord& info) {
    BitWriter w;
    w.WriteU16(soundId);
    WriteSoundInfo(w, info);
    return w.Take();
}

// Exact matches only; no rate is rounded to a near one. Callers use the empty result as their test
// for an unsupported rate.
std::optional<uint8_t> SoundRateCodeOf(uint32_t rateHz) {
    switch (rateHz) {
        case 5512:
            return 0;
        case 11025:
            return 1;
        case 22050:
            return 2;
        case 44100:
            return 3;
        default:
            return std::nullopt;
    }
}

uint8_t SoundFormatByte(uint8_t compression, uint32_t rateHz, bool sixteenBit, bool stereo) {
    std::optional<uint8_t> code = SoundRateCodeOf(rateHz);
    if (!code) throw std::invalid_argument("no rate code for " + std::to_string(rateHz) + " Hz");
    if (compression > 15) throw std::invalid_argument("compression must be 0 to 15");
    // From the top: four bits of compression, two of rate code, one for 16-bit, one for stereo.
    // Compression 3 at 22050 Hz, 16-bit mono, is 48 + 8 + 2 = 58, or 0x3A.
    return static_cast<uint8_t>(compression << 4 | *code << 2 | (sixteenBit ? 2 : 0) |
                                (stereo ? 1 : 0));
}

uint8_t PcmSound::Format() const {
    return SoundFormatByte(kSoundRawLittle, rateHz, sixteenBit, stereo);
}

// Relies on data holding frames * channels samples of the stated width, as ParseWav and
// PcmFromSamples leave it. An 8-bit 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
std::vector<int16_t> PcmSound::Samples16() const {
    const size_t count = static_cast<size_t>(frames) * (stereo ? 2 : 1);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; i++)
        out[i] = sixteenBit ? static_cast<int16_t>(U16At(data, 2 * i))
                            : static_cast<int16_t>((data[i] - 128) * 256);
    return out;
}

PcmSound PcmFromSamples(uint32_t rateHz, bool stereo, const std::vector<int16_t>& interleaved) {
    // Refusing the rate here means that Format will not throw later for a sound built this way.
    if (!SoundRateCodeOf(rateHz))
        throw std::invalid_argument("no rate code for " + std::to_string(rateHz) + " Hz");
    if (stereo && interleaved.size() % 2)
        throw std::invalid_argument("stereo samples come in pairs");
    PcmSound pcm;
    pcm.rateHz = rateHz;
    pcm.stereo = stereo;
    pcm.sixteenBit = true;
    pcm.frames = static_cast<uint32_t>(interleaved.size() / (stereo ? 2 : 1));
    pcm.data.reserve(interleaved.size() * 2);
    // The bytes are split by hand, low one first, so the layout does not depend on the machine's
    // own byte order.
    for (int16_t v : interleaved) {
        pcm.data.push_back(static_cast<uint8_t>(v & 0xFF));
        pcm.data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return pcm;
}

SoundResult<PcmSound> ParseWav(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || !TagAt(b, 0, "RIFF") || !TagAt(b, 8, "WAVE"))
        return Failure<PcmSound>("not a RIFF/WAVE file");
    std::optional<size_t> fmt, data;
    uint32_t fmtSize = 0, dataSize = 0;
    // The position is 64-bit because a chunk size can be close to 4 GiB, and adding it to a 32-bit
    // position could wrap and send the walk backwards. The loop needs a complete 8-byte chunk
    // header to go on.
    for (uint64_t pos = 12; pos + 8 <= b.size();) {
        const uint32_t size = U32At(b, pos + 4);
        // The first chunk of each kind counts and later ones are ignored. The two may come in
        // either order, so nothing is interpreted until the walk is over.
        if (TagAt(b, pos, "fmt ") && !fmt) {
            fmt = pos + 8;
            fmtSize = size;
        } else if (TagAt(b, pos, "data") && !data) {
            data = pos + 8;
            dataSize = size;
        }
        // RIFF pads a chunk of odd size with one byte that its size does not count.
        pos += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    if (!fmt) return Failure<PcmSound>("WAV file without a fmt chunk");
    if (!data) return Failure<PcmSound>("WAV file without a data chunk");
    if (fmtSize < 16 || *fmt + 16 > b.size()) return Failure<PcmSound>("WAV fmt chunk too short");
    // The walk records a chunk without checking that its body is there, so the claimed size has to
    // be tested before the copy below.
    if (*data + static_cast<uint64_t>(dataSize) > b.size())
        return Failure<PcmSound>("WAV data chunk runs past the end of the file");
    uint16_t tag = U16At(b, *fmt);
    const uint16_t channels = U16At(b, *fmt + 2);
    const uint32_t rate = U32At(b, *fmt + 4);
    const uint16_t blockAlign = U16At(b, *fmt + 12);
    const uint16_t bits = U16At(b, *fmt + 14);
    // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format.
    if (tag == 0xFFFE && fmtSize >= 26 && *fmt + 26 <= b.size()) tag = U16At(b, *fmt + 24);
    if (tag != 1)
        return Failure<PcmSound>("WAV format " + std::to_string(tag) +
                                 " is not supported: only PCM samples are");
    if (channels != 1 && channels != 2)
        return Failure<PcmSound>("WAV with " + std::to_string(channels) +
                                 " channels: only mono and stereo are supported");
    if (bits != 8 && bits != 16)
        return Failure<PcmSound>("WAV with " + std::to_string(bits) +
                                 "-bit samples: only 8 and 16 bits are supported");
    if (!SoundRateCodeOf(rate))
        return Failure<PcmSound>("WAV at " + std::to_string(rate) +
                                 " Hz: only 5512, 11025, 22050 and 44100 Hz are supported");
    // Past this check blockAlign is 1, 2 or 4, so the division below cannot meet a zero from the
    // file.
    if (blockAlign != channels * bits / 8)
        return Failure<PcmSound>("WAV block align " + std::to_string(blockAlign) +
                                 " does not match its channels and bits");
    PcmSound pcm;
    pcm.rateHz = rate;
    pcm.stereo = channels == 2;
    pcm.sixteenBit = bits == 16;
    // The division drops a partial frame: 10 bytes of 16-bit stereo give 2 frames, and 8 bytes are
    // copied.
    pcm.frames = dataSize / blockAlign;
    pcm.data.assign(b.begin() + static_cast<ptrdiff_t>(*data),
                    b.begin() + static_cast<ptrdiff_t>(*data + size_t{pcm.frames} * blockAlign));
    SoundResult<PcmSound> r;
    r.value = std::move(pcm);
    return r;
}

SoundResult<PcmSound> ReadWavFile(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = ReadFile(path);
    if (!bytes) return Failure<PcmSound>("cannot read " + path);
    SoundResult<PcmSound> r = ParseWav(*bytes);
    if (!r) r.error = path + ": " + r.error;
    return r;
}

std::vector<uint8_t> SoundBody(uint16_t id, const EncodedSound& sound) {
    return SoundBody(id, sound.format, sound.sampleCount, sound.data, sound.seek);
}

EncodedSound UncompressedSound(const PcmSound& pcm) {
    return EncodedSound{pcm.Format(), pcm.frames, 0, pcm.data};
}

// Writes frame by frame with the channels alternating inside each frame. 5000 mono frames at 4
// bits take 2 bits of code size, two block headers of 22 bits and 4998 codes, 20038 bits in all,
// hence 2505 bytes. Empty input gives just the code-size header.
std::vector<uint8_t> AdpcmEncode(const std::vector<int16_t>& s, bool stereo, int codeSize) {
    CheckCodeSize(codeSize);
    const size_t channels = stereo ? 2 : 1;
    if (s.size() % channels) throw std::invalid_argument("stereo samples come in pairs");
    const size_t frames = s.size() / channels;
    const int8_t* table = AdpcmIndexTable(codeSize);
    BitWriter w;
    w.WriteUBits(static_cast<uint32_t>(codeSize - 2), 2);
    // Lives across blocks: the step index reached at the end of one block carries on into the next
    // header.
    AdpcmChannel state[2];
    for (size_t f = 0; f < frames; f++) {
        for (size_t c = 0; c < channels; c++) {
            const int16_t x = s[f * channels + c];
            // All channels get their header in the same frame, at frames 0, 4096, 8192 and so on.
            // The header's sample stands for that frame, so no code is written for it.
            if (f % 4096 == 0) {
                // The header carries the exact sample, so error built up over the last block ends
                // here.
                state[c].predictor = x;
                // The first header has no history and estimates an index from the signal. Later
                // ones keep the index reached, capped at 63 in the encoder's own state too, since
                // the decoder will see nothing but the 6-bit field.
                state[c].index = f == 0 ? InitialAdpcmIndex(s, frames, channels, c)
                                        : std::min(state[c].index, kMaxHeaderIndex);
                w.WriteSBits(x, 16);
                w.WriteUBits(static_cast<uint32_t>(state[c].index), 6);
            } else {
                w.WriteUBits(EncodeAdpcmSample(state[c], x, codeSize, table),
                             static_cast<uint32_t>(codeSize));
            }
        }
    }
    return w.Take();
}

EncodedSound AdpcmSound(const PcmSound& pcm, int codeSize) {
    CheckCodeSize(codeSize);
    EncodedSound sound;
    // The format says 16-bit even for an 8-bit source, because Samples16 widens the samples before
    // they are encoded.
    sound.format = SoundFormatByte(kSoundAdpcm, pcm.rateHz, true, pcm.stereo);
    sound.sampleCount = pcm.frames;
    sound.data = AdpcmEncode(pcm.Samples16(), pcm.stereo, codeSize);
    return sound;
}

uint8_t Mp3File::Format() const {
    return SoundFormatByte(kSoundMpeg, rateHz, true, stereo);
}

uint16_t Mp3File::Latency() const {
    // The synthesis filter bank of a Layer III decoder delays its output by
    // 529 samples on top of what the encoder added; a file without a LAME
    // tag is taken to have lame's usual 576.
    return static_cast<uint16_t>(encoderDelay.value_or(576) + 529);
}

// Walks the file once, jumping a whole frame after each hit and a single byte after each miss.
// Frames are recorded as offsets into the bytes kept in the result, not as pointers, so they stay
// valid when the Mp3File is moved or copied.
SoundResult<Mp3File> ParseMp3(std::vector<uint8_t> bytes) {
    Mp3File mp3;
    mp3.bytes = std::move(bytes);
    const std::vector<uint8_t>& b = mp3.bytes;
    std::optional<Mp3Header> first;
    bool chained = false;  // pos follows a frame just taken
    bool sawFrame = false;
    for (size_t pos = SkipId3v2(b, 0); pos + 4 <= b.size();) {
        std::optional<Mp3Header> h = DecodeMp3Header(&b[pos]);
        // The order matters: the header must exist before its fields are used, and the length
        // check makes sure that IsInfoFrame and the later copies stay inside the file.
        const bool fits = h && (!first || h->Matches(*first)) && pos + h->length <= b.size();
        // Outside a run of frames a sync word may be chance: believe it when
        // another frame (or the end) follows.
        if (!fits || (!chained && !FrameFollows(b, pos + h->length, *h))) {
            // Moving one byte at a time finds a frame at any offset. Clearing chained makes the
            // next candidate prove itself again.
            pos++;
            chained = false;
            continue;
        }
        // The first frame accepted sets the format for the rest, even when it turns out to be an
        // info frame that is not kept.
        if (!first) first = h;
        if (sawFrame || !IsInfoFrame(b, pos, *h, mp3))
            mp3.frames.push_back(
                Mp3Frame{static_cast<uint32_t>(pos), static_cast<uint32_t>(h->length)});
        // Set even when the frame was left out, so that only the very first frame is tested for
        // being a summary.
        sawFrame = true;
        pos += h->length;
        chained = true;
    }
    // A file with nothing but an info frame also ends here. Past this point first is known to be
    // set.
    if (mp3.frames.empty()) return Failure<Mp3File>("no MPEG audio Layer III frames found");
    if (first->rateHz != 11025 && first->rateHz != 22050 && first->rateHz != 44100)
        return Failure<Mp3File>("MP3 at " + std::to_string(first->rateHz) +
                                " Hz: only 11025, 22050 and 44100 Hz can be carried");
    mp3.rateHz = first->rateHz;
    mp3.stereo = first->stereo;
    mp3.samplesPerFrame = first->samples;
    SoundResult<Mp3File> r;
    r.value = std::move(mp3);
    return r;
}

SoundResult<Mp3File> ReadMp3File(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = ReadFile(path);
    if (!bytes) return Failure<Mp3File>("cannot read " + path);
    SoundResult<Mp3File> r = ParseMp3(std::move(*bytes));
    if (!r) r.error = path + ": " + r.error;
    return r;
}

EncodedSound Mp3Sound(const Mp3File& mp3, std::optional<uint16_t> seek) {
    EncodedSound sound;
    sound.format = mp3.Format();
    sound.seek = seek ? *seek : mp3.Latency();
    const uint32_t total = mp3.TotalSamples();
    // Both numbers are unsigned, so a seek longer than the sound must give 0 instead of wrapping.
    // 100 frames of 1152 samples with a seek of 1105 leave 115200 - 1105 = 114095.
    sound.sampleCount = total > sound.seek ? total - sound.seek : 0;
    for (const Mp3Frame& f : mp3.frames)
        sound.data.insert(sound.data.end(), mp3.bytes.begin() + f.offset,
                          mp3.bytes.begin() + f.offset + f.length);
    return sound;
}

uint16_t StreamSamplesPerFrame(uint32_t rateHz, uint16_t frameRate) {
    if (frameRate == 0) throw std::invalid_argument("a stream needs a frame rate above 0");
    // Adding half the divisor rounds to the nearest count. 11025 Hz at 12 fps (3072 in 8.8) is
    // 918.75 samples and gives 919. The 64-bit product leaves room for any 32-bit rate.
    const uint64_t perFrame = (uint64_t{rateHz} * 256 + frameRate / 2) / frameRate;
    if (perFrame == 0 || perFrame > 65535)
        throw std::invalid_argument("samples per frame must be 1 to 65535");
    return static_cast<uint16_t>(perFrame);
}

namespace {

EncodedStream StreamFor(uint8_t format, uint32_t rateHz, bool stereo, uint16_t frameRate) {
    EncodedStream stream;
    // Playback is stated as 16-bit whatever the source; the stream's own format byte still tells
    // how the blocks are stored.
    stream.playbackFormat = SoundFormatByte(kSoundRaw, rateHz, true, stereo);
    stream.format = format;
    stream.samplesPerFrame = StreamSamplesPerFrame(rateHz, frameRate);
    return stream;
}

}  // namespace

EncodedStream UncompressedStream(const PcmSound& pcm, uint16_t frameRate) {
    EncodedStream stream = StreamFor(pcm.Format(), pcm.rateHz, pcm.stereo, frameRate);
    const size_t frameBytes = SoundFrameBytes(pcm.Format());
    // StreamSamplesPerFrame never returns 0, which the loop below needs in order to advance.
    const size_t blockBytes = stream.samplesPerFrame * frameBytes;
    // 8-bit samples are unsigned and centred on 128, so zero bytes would be a full negative swing
    // rather than silence.
    const uint8_t silence = pcm.sixteenBit ? 0 : 128;
    for (size_t at = 0; at < pcm.data.size(); at += blockBytes) {
        StreamBlock block;
        const size_t n = std::min(blockBytes, pcm.data.size() - at);
        block.data.assign(pcm.data.begin() + static_cast<ptrdiff_t>(at),
                          pcm.data.begin() + static_cast<ptrdiff_t>(at + n));
        // Changes only the last block. 2000 frames at 1838 a block leave 162 for the second, which
        // gets 1676 frames of silence.
        block.data.resize(blockBytes, silence);
        stream.blocks.push_back(std::move(block));
    }
    return stream;
}

EncodedStream AdpcmStream(const PcmSound& pcm, int codeSize, uint16_t frameRate) {
    CheckCodeSize(codeSize);
    EncodedStream stream = StreamFor(SoundFormatByte(kSoundAdpcm, pcm.rateHz, true, pcm.stereo),
                                     pcm.rateHz, pcm.stereo, frameRate);
    const std::vector<int16_t> samples = pcm.Samples16();
    const size_t channels = pcm.stereo ? 2 : 1;
    for (size_t first = 0; first < pcm.frames; first += stream.samplesPerFrame) {
        StreamBlock block;
        // Each slice is encoded from a fresh state, so a player can start at any block. A slice
        // longer than 4096 frames has further block headers inside it.
        block.data = AdpcmEncode(SliceFrames(samples, channels, first, stream.samplesPerFrame),
                                 pcm.stereo, codeSize);
        stream.blocks.push_back(std::move(block));
    }
    return stream;
}

// At 44100 Hz and 12 fps a movie frame lasts 3675 samples. Block 0 takes four MP3 frames (4608
// samples) and, with latency 1105, discards 1105. Block 1 takes three more to reach 8064, past
// 7350; its sound starts at 3675 + 1105 = 4780, so it discards 4780 - 4608 = 172.
EncodedStream Mp3Stream(const Mp3File& mp3, uint16_t frameRate, std::optional<uint16_t> latency) {
    EncodedStream stream = StreamFor(mp3.Format(), mp3.rateHz, mp3.stereo, frameRate);
    stream.latency = latency ? *latency : mp3.Latency();
    const uint64_t perFrame = stream.samplesPerFrame;
    const uint64_t perMp3Frame = mp3.samplesPerFrame;
    size_t next = 0;    // the next MP3 frame
    uint64_t done = 0;  // samples of the frames before it
    for (uint64_t k = 0; next < mp3.frames.size(); k++) {
        StreamBlock block;
        const uint64_t blockStart = done;
        // The target is computed from k and not from the last block's end, so the surplus of one
        // block shortens a later one and sound and picture do not drift apart. When done already
        // reaches the target, the block stays empty.
        while (next < mp3.frames.size() && done < (k + 1) * perFrame) {
            const Mp3Frame& f = mp3.frames[next++];
            block.data.insert(block.data.end(), mp3.bytes.begin() + f.offset,
                              mp3.bytes.begin() + f.offset + f.length);
            done += perMp3Frame;
        }
        const uint64_t samples = done - blockStart;
        if (samples > 65535)
            throw std::length_error("an MP3 stream block would carry more than 65535 samples");
        block.sampleCount = static_cast<uint16_t>(samples);
        // An empty block keeps its discard of 0, as there is nothing in it to drop.
        if (samples > 0) {
            // Where this movie frame's sound starts in the decoded output.
            const int64_t start = static_cast<int64_t>(k * perFrame + stream.latency);
            const int64_t discard = start - static_cast<int64_t>(blockStart);
            // The sound's start can lie beyond the block: at 22050 Hz and 60 fps block 0 holds one
            // frame of 576 samples, so a latency of 1105 is cut to 576. The 32767 limit is what
            // the signed 16-bit field can hold.
            block.discard = static_cast<int16_t>(
                std::clamp<int64_t>(discard, 0, std::min<int64_t>(samples, 32767)));
        }
        stream.blocks.push_back(std::move(block));
    }
    return stream;
}

std::vector<uint8_t> StreamHeadBody(uint8_t playbackFormat, uint8_t format,
                                    uint16_t samplesPerFrame, uint16_t latency) {
    BitWriter w;
    w.WriteU8(playbackFormat);
    w.WriteU8(format);
    w.WriteU16(samplesPerFrame);
    // The latency field exists for MPEG audio alone; other formats end after the sample count.
    if (SoundCompressionOf(format) == kSoundMpeg) w.WriteU16(latency);
    return w.Take();
}

std::vector<uint8_t> StreamHeadBody(const EncodedStream& stream) {
    return StreamHeadBody(stream.playbackFormat, stream.format, stream.samplesPerFrame,
                          stream.latency);
}

std::vector<uint8_t> StreamBlockBody(uint8_t format, const StreamBlock& block) {
    BitWriter w;
    // The format must be that of the stream's head, since it decides whether the body starts with
    // these four bytes.
    if (SoundCompressionOf(format) == kSoundMpeg) {
        w.WriteU16(block.sampleCount);
        w.WriteS16(block.discard);
    }
    w.WriteBytes(block.data);
    return w.Take();
}

void AddStreamHead(TagStream& tags, const EncodedStream& stream, uint32_t code) {
    if (code != TagStreamHead && code != TagStreamHead2)
        throw std::invalid_argument("a stream head is TagStreamHead or TagStreamHead2");
    tags.AddTag(code, StreamHeadBody(stream));
}

void AddStreamBlock(TagStream& tags, const EncodedStream& stream, size_t k) {
    // A movie may have more frames than the sound has blocks, so a caller can pass each frame
    // number without checking it.
    if (k >= stream.blocks.size()) return;
    tags.AddTag(TagStreamBlock, StreamBlockBody(stream.format, stream.blocks[k]), TagForm::Long);
}

}  // namespace vorla
