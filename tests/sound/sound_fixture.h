// A mixer on a virtual clock playing through a recording device: the null
// device's timing, a capability list the test chooses, and a copy of every
// buffer in the order it was queued, which is the order it is heard.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "authoring/bit_writer.h"
#include "authoring/records.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "sound/mixer.h"

namespace vorla::testing {

struct RecordingDevice {
    std::function<bool(const AudioFormat&)> supports;  // every format when empty
    bool failOpen = false;
    // Reports nothing finished while set, then everything played meanwhile
    // at once: a device that reports in bursts, or a service that ran late.
    bool holdUpdates = false;
    int opens = 0;
    int closes = 0;
    AudioFormat format;
    std::vector<std::vector<uint8_t>> written;

    static RecordingDevice& Of(const AudioDevice& d) {
        return *static_cast<RecordingDevice*>(d.impl);
    }
};

inline const AudioDeviceProcs kRecordingDeviceProcs = {
    [](const AudioDevice& d, const AudioFormat& f) {
        RecordingDevice& r = RecordingDevice::Of(d);
        return r.supports ? r.supports(f) : kNullAudioDeviceProcs.supports(d, f);
    },
    [](AudioDevice& d, const AudioFormat& f) -> int32_t {
        RecordingDevice& r = RecordingDevice::Of(d);
        if (r.failOpen) return -1;
        r.opens++;
        r.format = f;
        return kNullAudioDeviceProcs.open(d, f);
    },
    [](AudioDevice& d, AudioBuffer& b) -> int32_t {
        RecordingDevice::Of(d).written.emplace_back(b.data, b.data + b.bytes);
        return kNullAudioDeviceProcs.write(d, b);
    },
    [](AudioDevice& d) {
        if (!RecordingDevice::Of(d).holdUpdates) kNullAudioDeviceProcs.update(d);
    },
    [](const AudioDevice& d) { return kNullAudioDeviceProcs.playedFrames(d); },
    [](AudioDevice& d) { kNullAudioDeviceProcs.reset(d); },
    [](AudioDevice& d) {
        RecordingDevice::Of(d).closes++;
        kNullAudioDeviceProcs.close(d);
    },
};

// Format bytes: rate code 0..3 (5512 to 44100 Hz), 16-bit, stereo.
constexpr uint8_t Fmt(uint32_t rate, bool wide, bool stereo, uint32_t compression = 0) {
    return static_cast<uint8_t>(compression << 4 | rate << 2 | (wide ? 2 : 0) | (stereo ? 1 : 0));
}

inline std::vector<uint8_t> Bytes16(const std::vector<int32_t>& samples) {
    std::vector<uint8_t> b(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) {
        const int16_t s = static_cast<int16_t>(samples[i]);
        std::memcpy(&b[2 * i], &s, 2);
    }
    return b;
}

inline std::vector<int32_t> Samples16(const uint8_t* p, size_t bytes) {
    std::vector<int32_t> s(bytes / 2);
    for (size_t i = 0; i < s.size(); i++) {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        s[i] = v;
    }
    return s;
}

struct MixerFixture : ::testing::Test {
    struct Sound {
        std::vector<uint8_t> bytes;
        SoundDescriptor descriptor{};
    };

    Clock clock = VirtualClock(1000);
    RecordingDevice device;
    std::deque<Sound> sounds;  // outlive the mixer, which is made after them
    SoundMixer mixer{kRecordingDeviceProcs, clock, &device};

    const SoundDescriptor& AddSound(uint8_t format, std::vector<uint8_t> bytes,
                                    uint32_t sampleCount = 0) {
        Sound& s = sounds.emplace_back();
        s.bytes = std::move(bytes);
        s.descriptor.format = format;
        s.descriptor.data = s.bytes.data();
        s.descriptor.length = static_cast<uint32_t>(s.bytes.size());
        s.descriptor.sampleCount =
            sampleCount ? sampleCount
                        : static_cast<uint32_t>(s.bytes.size() / SoundFrameBytes(format));
        return s.descriptor;
    }
    // A 16-bit mono sound at 22050 Hz (one frame per output frame).
    const SoundDescriptor& Mono16(const std::vector<int32_t>& samples) {
        return AddSound(Fmt(2, true, false), Bytes16(samples));
    }
    const SoundDescriptor& Constant16(int32_t value, uint32_t frames) {
        return Mono16(std::vector<int32_t>(frames, value));
    }

    // Starts `sound` as a start-sound tag would, with this sound info.
    void Play(const SoundDescriptor& sound, const SoundInfoRecord& info = {}) {
        BitWriter w;
        WriteSoundInfo(w, info);
        std::vector<uint8_t> record = w.Take();
        StartEventSound(mixer, this, sound, record.data(), record.data() + record.size());
    }

    // Time passes; the service runs as its timer would (the timer itself
    // when the clock drives one).
    void Step(uint32_t ms = 23) {
        AdvanceClock(clock, ms);
        if (!mixer.timer) ServiceMixer(mixer);
    }
    void Run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 23)
            Step();
    }

    int Channels() {
        int n = 0;
        for (SoundChannel* c = mixer.channels; c; c = c->next)
            n++;
        return n;
    }
    // The left samples of everything queued, at 16-bit stereo output.
    std::vector<int32_t> Left(size_t fromBuffer = 0) {
        std::vector<int32_t> left;
        for (size_t i = fromBuffer; i < device.written.size(); i++) {
            std::vector<int32_t> s = Samples16(device.written[i].data(), device.written[i].size());
            for (size_t k = 0; k < s.size(); k += 2)
                left.push_back(s[k]);
        }
        return left;
    }
    bool Silent(const std::vector<uint8_t>& buffer) {
        const uint8_t silence = Sound16Bit(mixer.outputFormat) ? 0 : 128;
        for (uint8_t b : buffer)
            if (b != silence) return false;
        return true;
    }
};

}  // namespace vorla::testing
