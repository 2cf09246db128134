// Sound tags for test movies, and reading back the WAV files a headless run
// writes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/bit_writer.h"
#include "authoring/records.h"
#include "core/sound_descriptor.h"

namespace vorla::testing {

// A SoundFormat byte.
constexpr uint8_t SoundFormatByte(uint32_t compression, uint32_t rateCode, bool sixteenBit,
                                  bool stereo) {
    return static_cast<uint8_t>(compression << 4 | rateCode << 2 | (sixteenBit ? 2 : 0) |
                                (stereo ? 1 : 0));
}
// Uncompressed little-endian 16-bit mono at 22050 Hz: one sample a frame at
// the mixer's output rate, so what is stored is what is heard (doubled to
// both channels).
constexpr uint8_t kMono22k = SoundFormatByte(kSoundRawLittle, 2, true, false);

// `frames` 16-bit little-endian samples of a square wave of `amplitude`,
// its sign changing every `halfPeriod` samples, starting high.
inline std::vector<uint8_t> SquareWave(uint32_t frames, int16_t amplitude,
                                       uint32_t halfPeriod = 25) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames; i++) {
        const int16_t s = (i / halfPeriod) % 2 ? static_cast<int16_t>(-amplitude) : amplitude;
        out.push_back(static_cast<uint8_t>(s));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return out;
}

// TagStartSound (or what a button sound entry holds): the id, then the
// sound info record.
inline std::vector<uint8_t> StartBody(uint16_t id, const SoundInfoRecord& info = {}) {
    BitWriter w;
    w.WriteU16(id);
    WriteSoundInfo(w, info);
    return w.Take();
}

// TagStreamHead: the preferred format (unused), the stream format and the
// samples per frame.
inline std::vector<uint8_t> StreamHead(uint8_t format, uint16_t samplesPerFrame) {
    BitWriter w;
    w.WriteU8(format);
    w.WriteU8(format);
    w.WriteU16(samplesPerFrame);
    return w.Take();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The 16-bit samples after a WAV file's 44-byte header (both channels
// interleaved); empty when the file is shorter.
inline std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < wav.size(); i += 2)
        samples.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
    return samples;
}

// The first stereo frame of `samples` that is not silent, or -1.
inline int64_t FirstSoundFrame(const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); i++)
        if (samples[i] != 0) return static_cast<int64_t>(i / 2);
    return -1;
}

}  // namespace vorla::testing
