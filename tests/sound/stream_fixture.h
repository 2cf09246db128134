// Movies with a streaming soundtrack for the sound tests: stream heads and
// blocks as raw tag bodies, and a feeder driven by hand over a player's
// level 0 (a channel of the test's own, filled directly, never attached).
#pragma once

#include <cstdint>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/tag_reader.h"
#include "sound/decoder.h"
#include "sound/mixer.h"
#include "sound/stream.h"

namespace vorla::testing {

// Format bytes: compression << 4 | rate code << 2 | 16-bit << 1 | stereo.
constexpr uint8_t kRaw16Mono11k = 0x06;
constexpr uint8_t kRaw16Stereo22k = 0x0B;
constexpr uint8_t kMpegMono22k = 0x2A;

inline void PutU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline std::vector<uint8_t> RawStreamHead(uint8_t format, uint16_t samplesPerFrame,
                                          uint16_t latency = 0) {
    std::vector<uint8_t> b = {kRaw16Stereo22k, format};
    PutU16(b, samplesPerFrame);
    if (SoundCompressionOf(format) == kSoundMpeg) PutU16(b, latency);
    return b;
}

// An uncompressed 16-bit block (interleaved when stereo).
inline std::vector<uint8_t> RawBlockBody(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b;
    for (int16_t s : samples)
        PutU16(b, static_cast<uint16_t>(s));
    return b;
}

inline std::vector<uint8_t> MpegBlockBody(uint16_t count, int16_t discard,
                                          const uint8_t* data = nullptr, size_t length = 0) {
    std::vector<uint8_t> b;
    PutU16(b, count);
    PutU16(b, static_cast<uint16_t>(discard));
    if (data) b.insert(b.end(), data, data + length);
    return b;
}

// TagSound: an uncompressed 16-bit mono 11 kHz sound.
inline std::vector<uint8_t> RawSoundBody(uint16_t id, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b;
    PutU16(b, id);
    b.push_back(kRaw16Mono11k);
    const uint32_t n = static_cast<uint32_t>(samples.size());
    PutU16(b, n & 0xFFFF);
    PutU16(b, n >> 16);
    std::vector<uint8_t> data = RawBlockBody(samples);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// TagStartSound with an empty sound info record.
inline std::vector<uint8_t> StartSoundBody(uint16_t id) {
    std::vector<uint8_t> b;
    PutU16(b, id);
    b.push_back(0);
    return b;
}

// Offsets of the tags with `code` in the timeline's received data.
inline std::vector<uint32_t> TagOffsets(const Timeline& t, int32_t code) {
    std::vector<uint32_t> at;
    TagReader r;
    TagReaderInit(r, t.reader.data, t.firstTagOffset);
    while (ReadTagHeader(r, t.available) >= 0) {
        if (r.tagCode == code) at.push_back(r.tagStart);
        if (r.tagCode == TagEnd) break;
        r.pos = r.tagEnd;
    }
    return at;
}

// The file bytes up to and including the ShowFrame of frame `frame` of a
// movie whose tags are `w.tags` (Finish appending a 2-byte TagEnd).
inline size_t BytesThroughFrame(const MovieWriter& w, const std::vector<uint8_t>& file,
                                int32_t frame) {
    const std::vector<uint8_t>& tags = w.tags.Bytes();
    const size_t tagsAt = file.size() - tags.size() - 2;
    TagReader r;
    TagReaderInit(r, tags.data(), 0);
    int32_t shown = -1;
    while (ReadTagHeader(r, static_cast<uint32_t>(tags.size())) >= 0) {
        if (r.tagCode == TagShowFrame && ++shown == frame) return tagsAt + r.tagEnd;
        r.pos = r.tagEnd;
    }
    return file.size();
}

// A stream channel of the test's own over a timeline, its feeder at `pos`:
// Fill plays it straight into a buffer, as a mix would.
struct HandFeeder {
    Timeline& t;
    SoundChannel* channel;
    HandFeeder(Timeline& timeline, uint32_t pos) : t(timeline), channel(NewSoundChannel()) {
        channel->descriptor = &t.streamDescriptor;
        channel->owner = &t;
        channel->streamOwner = &t;
        channel->streamPull = FeedStream;
        channel->decoder = CreateSoundDecoder(t.streamDescriptor);
        t.streamFeederPos = pos;
        t.streamFrame = t.currentFrame;
        t.streamFinished = false;
    }
    ~HandFeeder() { ReleaseChannel(*channel); }
    HandFeeder(const HandFeeder&) = delete;
    HandFeeder& operator=(const HandFeeder&) = delete;

    // `frames` frames of 16-bit samples (interleaved when stereo).
    std::vector<int16_t> Fill(uint32_t frames, uint32_t slot = 0) {
        const uint32_t per = SoundStereo(t.streamDescriptor.format) ? 2 : 1;
        std::vector<int16_t> out(size_t{frames} * per, 0x5555);
        FillStreamBuffer(*channel, reinterpret_cast<uint8_t*>(out.data()), frames, slot);
        return out;
    }
};

}  // namespace vorla::testing
