// The ADPCM decoder.
//
// The data is one bitstream read most significant bit first. It opens with
// a 2-bit field: the code size minus 2 (codes of 2 to 5 bits). Frames come
// in blocks of 4096: the first frame of a block holds, per channel (left
// first), a 16-bit sample and a 6-bit step index that reset the predictor;
// every other frame holds one code per channel. A code's top bit is the
// sign and the rest its magnitude; the magnitude bits add halving fractions
// of the current step to the prediction and move the step index through the
// table of its code size. Output is 16-bit, mono or stereo as the format
// says.
//
// Skipping hops over whole blocks without decoding them: 4096 consecutive
// frames always hold one header and 4095 codes per channel, so their size
// in bits is known. Decoding first runs to a block boundary, so that the
// hop ends where a header will reset the predictor.
#include <cstring>

#include "sound/decoder.h"

namespace vorla {

namespace {

constexpr uint32_t kBlockFrames = 4096;
constexpr uint32_t kWorkBytes = 2048;

// The accumulator holds `bitCount` valid bits at its top; it is refilled a
// byte at a time while it holds 24 or fewer. Bytes past the data read as 0.
void Refill(SoundDecoder& d) {
    const SoundDescriptor& s = *d.descriptor;
    const uint32_t length = s.data ? s.length : 0;
    while (d.bitCount <= 24) {
        const uint32_t byte = d.position < length ? s.data[d.position++] : 0;
        d.bits |= byte << (24 - d.bitCount);
        d.bitCount += 8;
    }
}

// k = 1..16 bits.
uint32_t ReadBits(SoundDecoder& d, uint32_t k) {
    Refill(d);
    const uint32_t v = d.bits >> (32 - k);
    d.bits <<= k;
    d.bitCount -= k;
    return v;
}

void DiscardBits(SoundDecoder& d, uint64_t n) {
    if (n < d.bitCount) {
        d.bits <<= n;
        d.bitCount -= static_cast<uint32_t>(n);
        return;
    }
    n -= d.bitCount;
    d.bits = 0;
    d.bitCount = 0;
    const SoundDescriptor& s = *d.descriptor;
    const uint32_t length = s.data ? s.length : 0;
    const uint64_t at = d.position + (n >> 3);
    d.position = at < length ? static_cast<uint32_t>(at) : length;
    if (n & 7) ReadBits(d, static_cast<uint32_t>(n & 7));
}

inline void StoreSample(uint8_t* p, int32_t v) {
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
}

void DecodeFrames(SoundDecoder& d, uint8_t* out, uint32_t n) {
    const uint32_t channels = SoundStereo(d.descriptor->format) ? 2 : 1;
    const uint32_t codeSize = static_cast<uint32_t>(d.codeSize);
    const uint32_t signBit = 1u << (codeSize - 1);
    const int8_t* indexTable = AdpcmIndexTable(d.codeSize);
    for (uint32_t f = 0; f < n; f++) {
        if ((d.frameCounter & (kBlockFrames - 1)) == 0) {
            for (uint32_t c = 0; c < channels; c++) {
                d.sample[c] = static_cast<int16_t>(ReadBits(d, 16));
                d.index[c] = static_cast<int32_t>(ReadBits(d, 6));
                if (d.index[c] > 88) d.index[c] = 88;
            }
        } else {
            for (uint32_t c = 0; c < channels; c++) {
                const uint32_t code = ReadBits(d, codeSize);
                const uint32_t magnitude = code & (signBit - 1);
                const int32_t step = kAdpcmSteps[d.index[c]];
                int32_t diff = step >> (codeSize - 1);
                uint32_t shift = 0;
                for (uint32_t bit = signBit >> 1; bit; bit >>= 1, shift++)
                    if (magnitude & bit) diff += step >> shift;
                int32_t sample = d.sample[c] + ((code & signBit) ? -diff : diff);
                d.sample[c] = sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample;
                int32_t index = d.index[c] + indexTable[magnitude];
                d.index[c] = index < 0 ? 0 : index > 88 ? 88 : index;
            }
        }
        if (out) {
            for (uint32_t c = 0; c < channels; c++, out += 2)
                StoreSample(out, d.sample[c]);
        }
        d.frameCounter++;
    }
}

// Decodes n frames into a work area and drops them.
void DecodeAndDrop(SoundDecoder& d, uint32_t n) {
    uint8_t work[kWorkBytes];
    const uint32_t chunk = kWorkBytes / (SoundStereo(d.descriptor->format) ? 4 : 2);
    while (n > 0) {
        const uint32_t k = n < chunk ? n : chunk;
        DecodeFrames(d, work, k);
        n -= k;
    }
}

void AdpcmStart(SoundDecoder& d, const SoundDescriptor& descriptor, bool) {
    d.descriptor = &descriptor;
    d.position = 0;
    d.bits = 0;
    d.bitCount = 0;
    d.frameCounter = 0;
    d.codeSize = 0;
    d.sample[0] = d.sample[1] = 0;
    d.index[0] = d.index[1] = 0;
}

void AdpcmDecode(SoundDecoder& d, uint8_t* destination, uint32_t n) {
    if (!d.descriptor) return;
    if (d.codeSize == 0) d.codeSize = static_cast<int32_t>(ReadBits(d, 2)) + 2;
    if (destination) {
        DecodeFrames(d, destination, n);
        return;
    }
    const uint32_t phase = d.frameCounter & (kBlockFrames - 1);
    if (phase != 0 && n >= kBlockFrames - phase) {
        DecodeAndDrop(d, kBlockFrames - phase);
        n -= kBlockFrames - phase;
    }
    const uint64_t blocks = n / kBlockFrames;
    if (blocks > 0) {
        const uint64_t channels = SoundStereo(d.descriptor->format) ? 2 : 1;
        const uint64_t blockBits = static_cast<uint64_t>(d.codeSize) * (kBlockFrames - 1) + 22;
        DiscardBits(d, blocks * channels * blockBits);
    }
    DecodeAndDrop(d, n % kBlockFrames);
}

void AdpcmDestroy(SoundDecoder&) {}

}  // namespace

const SoundDecoderProcs kAdpcmDecoderProcs = {AdpcmStart, AdpcmDecode, AdpcmDestroy};

}  // namespace vorla
