#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/service_timer.h"

namespace vorla {
namespace {

using Bytes = std::vector<uint8_t>;

std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/" + name;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le(const Bytes& b, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; i--)
        v = v << 8 | b[at + i];
    return v;
}

struct Heard {
    std::vector<uint32_t> doneMs;
    static void Record(void* context, AudioBuffer& b) {
        static_cast<Heard*>(context)->doneMs.push_back(b.doneMs);
    }
};

// Little-endian 16-bit samples 1, 2, 3 ... from `first`.
Bytes Ramp(uint32_t frames, uint16_t first) {
    Bytes b;
    for (uint32_t i = 0; i < frames; i++) {
        b.push_back(static_cast<uint8_t>(first + i));
        b.push_back(static_cast<uint8_t>((first + i) >> 8));
    }
    return b;
}

void Append(Bytes& to, const Bytes& from, size_t bytes) {
    to.insert(to.end(), from.begin(), from.begin() + bytes);
}

// 11025 Hz mono 16-bit, 11.025 frames per millisecond. From its creation
// at 1000 ms the file hears: 10 ms before the first open (110 frames of
// silence), buffer A (441 frames, 40 ms), a drained queue for 7 ms,
// buffer B cut off by a close after 55 of its 100 frames, 100 ms closed, a
// reopen with buffer C of which 110 frames play before the file is
// finished at 1172 ms: 1292 frames in all, 172 ms x 11.025 rounded down.
struct Recording {
    Bytes file;
    Bytes expected;
    std::vector<uint32_t> doneMs;
    int32_t finish = 0;
};

Recording PlayTheSequence(const std::string& path) {
    Recording run;
    Clock clock = VirtualClock(1000);
    const AudioFormat format{11025, 1, 16};
    WavAudioFile* wav = WavAudioCreate(path.c_str(), clock, AudioFormat{22050, 2, 16});
    EXPECT_NE(wav, nullptr);
    if (!wav) return run;
    Heard heard;
    AudioDevice device{&kWavAudioDeviceProcs, &clock, Heard::Record, &heard, wav};
    const AudioDeviceProcs& p = *device.procs;
    Bytes a = Ramp(441, 1), b = Ramp(100, 1000), c = Ramp(200, 2000);
    AudioBuffer ba{a.data(), static_cast<uint32_t>(a.size())};
    AudioBuffer bb{b.data(), static_cast<uint32_t>(b.size())};
    AudioBuffer bc{c.data(), static_cast<uint32_t>(c.size())};
    const Bytes silence(4000, 0);

    AdvanceClock(clock, 10);
    EXPECT_EQ(p.open(device, format), 0);
    p.write(device, ba);
    AdvanceClock(clock, 40);
    p.update(device);  // 1050: A done
    AdvanceClock(clock, 7);
    p.update(device);  // 1057: idle
    p.write(device, bb);
    AdvanceClock(clock, 5);
    p.update(device);  // 1062: 55 frames of B
    p.close(device);
    AdvanceClock(clock, 100);
    EXPECT_LT(p.open(device, AudioFormat{22050, 2, 16}), 0);  // the file's format is fixed
    EXPECT_EQ(p.open(device, format), 0);
    p.write(device, bc);
    AdvanceClock(clock, 10);
    run.finish = WavAudioFinish(wav);
    // The device plays on without the file.
    AdvanceClock(clock, 100);
    p.update(device);
    p.close(device);
    run.doneMs = heard.doneMs;
    run.file = ReadFile(path);

    Append(run.expected, silence, 110 * 2);
    Append(run.expected, a, a.size());
    Append(run.expected, silence, 77 * 2);  // 57 ms: 628 frames
    Append(run.expected, b, 55 * 2);
    Append(run.expected, silence, 1103 * 2);  // 162 ms: 1786 frames
    Append(run.expected, c, 110 * 2);
    return run;
}

TEST(WavAudio, TheFileIsWhatWasHeardWithSilenceInTheGaps) {
    const std::string path = TempPath("heard.wav");
    const Recording run = PlayTheSequence(path);
    EXPECT_EQ(run.finish, 0);
    ASSERT_EQ(run.file.size(), 44u + 1896u * 2);
    EXPECT_EQ(std::string(run.file.begin(), run.file.begin() + 4), "RIFF");
    EXPECT_EQ(Le(run.file, 4, 4), run.file.size() - 8);
    EXPECT_EQ(std::string(run.file.begin() + 8, run.file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le(run.file, 16, 4), 16u);
    EXPECT_EQ(Le(run.file, 20, 2), 1u);  // PCM
    EXPECT_EQ(Le(run.file, 22, 2), 1u);  // mono
    EXPECT_EQ(Le(run.file, 24, 4), 11025u);
    EXPECT_EQ(Le(run.file, 28, 4), 22050u);  // bytes per second
    EXPECT_EQ(Le(run.file, 32, 2), 2u);      // block align
    EXPECT_EQ(Le(run.file, 34, 2), 16u);
    EXPECT_EQ(std::string(run.file.begin() + 36, run.file.begin() + 40), "data");
    EXPECT_EQ(Le(run.file, 40, 4), run.file.size() - 44);
    EXPECT_TRUE(Bytes(run.file.begin() + 44, run.file.end()) == run.expected);
    // A finished at 1050; B was cut off by the close; C finished after the
    // file went, at 1172 + 200 / 11.025 ms.
    EXPECT_EQ(run.doneMs, (std::vector<uint32_t>{1050, 1181}));

    const Recording again = PlayTheSequence(TempPath("heard_again.wav"));
    EXPECT_TRUE(again.file == run.file);
    std::remove(path.c_str());
    std::remove(TempPath("heard_again.wav").c_str());
}

// As the headless host plays: a ring of four buffers refilled by a service
// every 23 ms on the virtual clock. The ring never runs dry, so the file is
// one unbroken count of frames, and ten seconds make exactly 220500 of them.
TEST(WavAudio, ARingRefilledByTheServiceIsHeardWithoutAGap) {
    const std::string path = TempPath("ring.wav");
    Clock clock = VirtualClock(5);
    WavAudioFile* wav = WavAudioCreate(path.c_str(), clock, AudioFormat{22050, 2, 16});
    ASSERT_NE(wav, nullptr);
    struct Ring {
        AudioDevice device;
        uint16_t bytes[4][2048];  // 1024 stereo frames each
        AudioBuffer buffers[4];
        uint16_t next = 0;  // the count the next frame carries
        void Fill(AudioBuffer& b) {
            uint16_t* p = bytes[b.slot];
            for (int i = 0; i < 1024; i++, next++)
                p[2 * i] = p[2 * i + 1] = next;
            device.procs->write(device, b);
        }
        static void Service(void* context) {
            Ring& r = *static_cast<Ring*>(context);
            r.device.procs->update(r.device);
            for (AudioBuffer& b : r.buffers)
                if (b.done) r.Fill(b);
        }
    } ring{{&kWavAudioDeviceProcs, &clock, nullptr, nullptr, wav}};
    ASSERT_EQ(ring.device.procs->open(ring.device, AudioFormat{}), 0);
    for (uint32_t i = 0; i < 4; i++) {
        ring.buffers[i].data = reinterpret_cast<uint8_t*>(ring.bytes[i]);
        ring.buffers[i].bytes = sizeof ring.bytes[i];
        ring.buffers[i].slot = i;
        ring.Fill(ring.buffers[i]);
    }
    ServiceTimer* timer = StartServiceTimer(clock, 23, Ring::Service, &ring);
    ASSERT_NE(timer, nullptr);
    for (int i = 0; i < 100; i++)
        AdvanceClock(clock, 100);
    StopServiceTimer(timer);
    ASSERT_EQ(WavAudioFinish(wav), 0);
    ring.device.procs->close(ring.device);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 220500u * 4);
    size_t breaks = 0;
    for (uint32_t i = 0; i < 220500; i++) {
        const uint32_t left = Le(file, 44 + 4 * i, 2), right = Le(file, 46 + 4 * i, 2);
        if (left != (i & 0xFFFF) || right != left) breaks++;
    }
    EXPECT_EQ(breaks, 0u);
    std::remove(path.c_str());
}

// A file that no device ever opened holds the limit's format and silence
// for its whole life; 8-bit silence is 128.
TEST(WavAudio, NeverOpenedIsSilenceInTheLimitsFormat) {
    const std::string path = TempPath("silent.wav");
    Clock clock = VirtualClock(0x7FFFFFFFu - 100);
    WavAudioFile* wav = WavAudioCreate(path.c_str(), clock, AudioFormat{5512, 1, 8});
    ASSERT_NE(wav, nullptr);
    for (int i = 0; i < 3; i++)
        AdvanceClock(clock, 333);
    ASSERT_EQ(WavAudioFinish(wav), 0);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 5506);  // 999 ms x 5.512
    EXPECT_EQ(Le(file, 24, 4), 5512u);
    EXPECT_EQ(Le(file, 34, 2), 8u);
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), Bytes(5506, 0x80));
    std::remove(path.c_str());
}

TEST(WavAudio, SupportsWhatTheLimitAllows) {
    Clock clock = VirtualClock();
    const std::string path = TempPath("limit.wav");
    WavAudioFile* wav = WavAudioCreate(path.c_str(), clock, AudioFormat{22050, 1, 16});
    ASSERT_NE(wav, nullptr);
    AudioDevice device{&kWavAudioDeviceProcs, &clock, nullptr, nullptr, wav};
    const struct {
        AudioFormat format;
        bool supported;
    } cases[] = {
        {{44100, 1, 16}, false}, {{22050, 1, 16}, true},  {{22050, 2, 16}, false},
        {{11025, 1, 8}, true},   {{22050, 1, 12}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device.procs->supports(device, c.format), c.supported) << c.format.rate;
    EXPECT_LT(device.procs->open(device, AudioFormat{44100, 1, 16}), 0);
    EXPECT_EQ(WavAudioFinish(wav), 0);
    std::remove(path.c_str());
}

// A full disk: the writes fail, nothing crashes, and Finish says so.
TEST(WavAudio, WriteErrorsAreReportedByFinish) {
    EXPECT_EQ(WavAudioCreate("/nonexistent-dir/x.wav", RealClock(), AudioFormat{}), nullptr);
    Clock clock = VirtualClock();
    WavAudioFile* wav = WavAudioCreate("/dev/full", clock, AudioFormat{22050, 2, 16});
    ASSERT_NE(wav, nullptr) << "/dev/full is missing: mknod -m 666 /dev/full c 1 7";
    AudioDevice device{&kWavAudioDeviceProcs, &clock, nullptr, nullptr, wav};
    ASSERT_EQ(device.procs->open(device, AudioFormat{}), 0);
    Bytes data(4096, 7);
    AudioBuffer b{data.data(), static_cast<uint32_t>(data.size())};
    for (int i = 0; i < 20; i++) {
        device.procs->write(device, b);
        AdvanceClock(clock, 500);
        device.procs->update(device);
    }
    device.procs->close(device);
    EXPECT_LT(WavAudioFinish(wav), 0);
}

}  // namespace
}  // namespace vorla
