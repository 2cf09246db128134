// Samples for test movies, and reading back the WAV files a headless run
// writes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/sound_descriptor.h"

namespace vorla::testing {

// Uncompressed little-endian 16-bit mono at 22050 Hz: one sample a frame at
// the mixer's output rate, so what is stored is what is heard (doubled to
// both channels).
constexpr uint8_t kMono22k = kSoundRawLittle << 4 | 2 << 2 | 2;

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
