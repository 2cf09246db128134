// What a sound channel plays: the sample format byte and where the encoded
// samples lie. A sound character holds one over its tag body, a timeline's
// stream holds one that the stream feeder points at each block in turn;
// nothing is copied out of the movie buffer.
#pragma once

#include <cstdint>

namespace vorla {

// The format byte of sound definitions, stream heads and the mixer's output:
// bit 0 stereo, bit 1 16-bit signed (else 8-bit unsigned), bits 2-3 the rate
// code (5512, 11025, 22050, 44100 Hz), bits 4-7 the compression.
enum SoundCompression : uint8_t {
    kSoundRaw = 0,  // uncompressed, native order (taken as little endian)
    kSoundAdpcm = 1,
    kSoundMpeg = 2,       // MPEG audio layer III
    kSoundRawLittle = 3,  // uncompressed little endian
};

inline bool SoundStereo(uint8_t format) {
    return format & 1;
}
inline bool Sound16Bit(uint8_t format) {
    return format & 2;
}
inline uint32_t SoundRateCode(uint8_t format) {
    return (format >> 2) & 3;
}
inline uint32_t SoundCompressionOf(uint8_t format) {
    return format >> 4;
}
// Shift from 44 kHz units to the format's own rate: 3, 2, 1, 0.
inline uint32_t SoundRateShift(uint8_t format) {
    return 3 - SoundRateCode(format);
}
inline uint32_t SoundRateHz(uint8_t format) {
    static constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};
    return kRates[SoundRateCode(format)];
}
// Bytes of one frame (a sample per channel) as stored uncompressed.
inline uint32_t SoundFrameBytes(uint8_t format) {
    return (Sound16Bit(format) ? 2u : 1u) * (SoundStereo(format) ? 2u : 1u);
}
inline bool SoundPlayable(uint8_t format) {
    return SoundCompressionOf(format) <= kSoundRawLittle;
}

// Plain data (it sits in the character union); value-initialise it.
struct SoundDescriptor {
    uint8_t format;
    // Frames per channel; for a stream, frames per movie frame.
    uint32_t sampleCount;
    const uint8_t* data;  // encoded samples, inside the movie buffer
    uint32_t length;      // bytes at data
    // Leading samples to discard (MPEG audio: the sound's seek word, the
    // stream head's latency).
    uint32_t discard;
};

}  // namespace vorla
