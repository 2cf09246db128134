// Sound decoders: each turns a descriptor's encoded samples into PCM frames
// at the sound's own rate and channel count. Uncompressed sounds copy,
// ADPCM sounds decode 2- to 5-bit codes with a block header every 4096
// frames, MPEG audio goes through the platform's decoder. Decoding never
// reads past the descriptor's data: what is missing plays as silence (or as
// zero bits, for ADPCM).
#pragma once

#include <cstdint>

#include "core/adpcm_tables.h"
#include "core/sound_descriptor.h"
#include "platform/mpeg_audio.h"

namespace vorla {

struct SoundDecoder;

struct SoundDecoderProcs {
    // Back to the first sample of `descriptor`. With `restart` clear an MPEG
    // decoder keeps the bitstream state it had (consecutive stream blocks
    // decode as one stream).
    void (*start)(SoundDecoder& decoder, const SoundDescriptor& descriptor, bool restart);
    // The next n frames into destination, or skipped when it is null.
    void (*decode)(SoundDecoder& decoder, uint8_t* destination, uint32_t n);
    void (*destroy)(SoundDecoder& decoder);
};

struct SoundDecoder {
    const SoundDecoderProcs* procs;
    const SoundDescriptor* descriptor = nullptr;
    // Uncompressed and ADPCM.
    uint32_t position = 0;  // frames (uncompressed) or bytes read (ADPCM)
    uint32_t frameBytes = 0;
    // ADPCM.
    uint32_t bits = 0;      // accumulator
    uint32_t bitCount = 0;  // valid bits in it
    uint32_t frameCounter = 0;
    int32_t codeSize = 0;  // 0 until read
    int32_t sample[2] = {};
    int32_t index[2] = {};
    // MPEG audio.
    MpegAudio* mpeg = nullptr;
    uint32_t inputPosition = 0;
    uint8_t* pcm = nullptr;  // kMpegPcmBytes
    uint32_t pcmFill = 0;
    uint32_t pcmRead = 0;
};

constexpr uint32_t kMpegPcmBytes = 8192;

// The format of the frames a decoder produces for a sound of `format`
// (only the low four bits): ADPCM and MPEG audio decode to 16-bit samples
// at the sound's rate and channel count, uncompressed sounds stay as stored.
inline uint8_t DecodedFormat(uint8_t format) {
    const uint32_t compression = SoundCompressionOf(format);
    const uint8_t low = format & 0x0F;
    return compression == kSoundAdpcm || compression == kSoundMpeg ? low | 2 : low;
}

// The decoder for the descriptor's compression (0 and 3 uncompressed, 1
// ADPCM, 2 MPEG audio), or null for another compression or out of memory.
// It comes zeroed apart from `procs` and `descriptor`; a kind that needs
// more state makes it in its start procedure and frees it in destroy.
// DestroySoundDecoder calls destroy and frees the decoder itself.
SoundDecoder* CreateSoundDecoder(const SoundDescriptor& descriptor);
void DestroySoundDecoder(SoundDecoder* decoder);

inline void StartDecoder(SoundDecoder& d, const SoundDescriptor& s, bool restart) {
    d.procs->start(d, s, restart);
}
inline void Decode(SoundDecoder& d, uint8_t* destination, uint32_t n) {
    d.procs->decode(d, destination, n);
}

// The procedure tables, one file each.
extern const SoundDecoderProcs kRawDecoderProcs;    // raw_decoder.cpp
extern const SoundDecoderProcs kAdpcmDecoderProcs;  // adpcm_decoder.cpp
extern const SoundDecoderProcs kMpegDecoderProcs;   // mpeg_decoder.cpp

}  // namespace vorla
