#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/audio.h"

namespace vorla {
namespace {

struct Done {
    std::vector<uint32_t> slots;
    std::vector<uint32_t> times;  // doneMs
    static void Record(void* context, AudioBuffer& b) {
        static_cast<Done*>(context)->slots.push_back(b.slot);
        static_cast<Done*>(context)->times.push_back(b.doneMs);
    }
};

struct NullDevice : ::testing::Test {
    Clock clock = VirtualClock(0x7FFFFFFFu - 30);  // playing crosses the wrap
    Done done;
    AudioDevice device{&kNullAudioDeviceProcs, &clock, Done::Record, &done};
    uint8_t bytes[3][4096] = {};
    AudioBuffer buffers[3];

    void SetUp() override {
        for (uint32_t i = 0; i < 3; i++) {
            buffers[i].data = bytes[i];
            buffers[i].slot = i;
        }
    }
    // The clock moves first, since the device works out from it what has played. One long step can
    // complete several buffers.
    void Update(uint32_t ms) {
        AdvanceClock(clock, ms);
        device.procs->update(device);
    }
};

// 22050 Hz stereo 16-bit: a 1024-frame buffer lasts 1024 / 22.05 ms, about
// 46.4 ms; buffers complete in order at exactly that rate, with no drift,
// and each one's doneMs is the millisecond its last frame was due (47, 93,
// 140 ms after the start), not the time of the update that saw it.
TEST_F(NullDevice, PlaysTheQueueInOrderAtTheFormatsRate) {
    const AudioFormat format;  // 22050 Hz, stereo, 16-bit
    ASSERT_EQ(device.procs->open(device, format), 0);
    for (AudioBuffer& b : buffers) {
        b.bytes = 1024 * AudioFrameBytes(format);
        ASSERT_EQ(device.procs->write(device, b), 0);
    }
    Update(46);
    EXPECT_EQ(device.procs->playedFrames(device), 1014u);  // 46 x 22.05
    EXPECT_TRUE(done.slots.empty());
    EXPECT_TRUE(buffers[0].queued);
    Update(1);
    EXPECT_EQ(done.slots, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(buffers[0].done);
    EXPECT_FALSE(buffers[0].queued);
    Update(93);  // 140 ms in all: 3087 frames, more than the queue holds
    EXPECT_EQ(done.slots, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(device.procs->playedFrames(device), 3072u);
    EXPECT_EQ(done.times, (std::vector<uint32_t>{16, 62, 109}));  // across the wrap
    // An idle device plays nothing; a buffer written later starts then.
    Update(500);
    buffers[0].bytes = 441 * AudioFrameBytes(format);
    ASSERT_EQ(device.procs->write(device, buffers[0]), 0);
    Update(19);
    EXPECT_EQ(done.slots.size(), 3u);
    Update(1);
    EXPECT_EQ(done.slots, (std::vector<uint32_t>{0, 1, 2, 0}));
    EXPECT_EQ(done.times.back(), 629u);  // written at 609, 20 ms long
    device.procs->close(device);
}

TEST_F(NullDevice, ResetGivesEveryBufferBackUnplayed) {
    const AudioFormat format{11025, 1, 8};
    ASSERT_TRUE(device.procs->supports(device, format));
    ASSERT_EQ(device.procs->open(device, format), 0);
    for (AudioBuffer& b : buffers) {
        b.bytes = 4096;
        ASSERT_EQ(device.procs->write(device, b), 0);
    }
    Update(10);
    device.procs->reset(device);
    for (const AudioBuffer& b : buffers) {
        EXPECT_TRUE(b.done);
        EXPECT_FALSE(b.queued);
    }
    // Three buffers of 4096 / 11.025 ms need about 1115 ms, so 2000 ms would complete any still
    // queued. The count stays at the first 10 ms, 110 frames.
    Update(2000);
    EXPECT_TRUE(done.slots.empty());
    EXPECT_EQ(device.procs->playedFrames(device), 110u);
    device.procs->close(device);
    EXPECT_LT(device.procs->write(device, buffers[0]), 0);
}

TEST_F(NullDevice, RefusesWhatNoDeviceCouldPlay) {
    // Each format has one bad field: a rate of 0, three channels, 12 bits.
    for (const AudioFormat& f :
         {AudioFormat{0, 2, 16}, AudioFormat{22050, 3, 16}, AudioFormat{22050, 2, 12}}) {
        EXPECT_FALSE(device.procs->supports(device, f));
        EXPECT_LT(device.procs->open(device, f), 0);
    }
}

}  // namespace
}  // namespace vorla
