#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"

namespace vorla {
namespace {

// Machines without a sound card or server (CI, this one) say so at once,
// with SDL's reason; nothing waits for a device that is not there.
TEST(SdlAudio, AvailabilityIsAnsweredWithAReason) {
    const char* why = nullptr;
    const bool available = SdlAudioAvailable(&why);
    ASSERT_NE(why, nullptr);
    if (!available) {
        EXPECT_NE(std::string(why), "");
    }
    EXPECT_EQ(SdlAudioAvailable(nullptr), available);
}

struct Reported {
    std::vector<uint32_t> slots;
    std::vector<uint32_t> doneMs;
    static void Record(void* context, AudioBuffer& b) {
        Reported& r = *static_cast<Reported*>(context);
        r.slots.push_back(b.slot);
        r.doneMs.push_back(b.doneMs);
    }
};

// SDL's dummy driver plays into nothing on a thread of SDL's own: the real
// callback path. A queued buffer is used up there and reported only by
// update, on this thread; reset gives the rest back unreported.
TEST(SdlAudio, DummyDriverPlaysTheQueueAndReportsInUpdate) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* why = nullptr;
    if (!SdlAudioAvailable(&why)) {
        unsetenv("SDL_AUDIODRIVER");
        GTEST_SKIP() << "SDL's dummy audio driver is not available: " << why;
    }
    Reported reported;
    AudioDevice device{&kSdlAudioDeviceProcs, &RealClock(), Reported::Record, &reported};
    const AudioDeviceProcs& p = *device.procs;
    const AudioFormat format{22050, 2, 16};
    EXPECT_TRUE(p.supports(device, AudioFormat{22050, 1, 16}));
    EXPECT_FALSE(p.supports(device, AudioFormat{22050, 3, 16}));
    ASSERT_EQ(p.open(device, format), 0);
    EXPECT_LT(p.open(device, format), 0);  // already open
    std::vector<uint8_t> bytes(441 * 4, 1);
    AudioBuffer first{bytes.data(), static_cast<uint32_t>(bytes.size()), 7};
    const uint32_t writtenMs = ClockNowMs(RealClock());
    ASSERT_EQ(p.write(device, first), 0);
    for (int i = 0; i < 10000 && p.playedFrames(device) < 441; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(p.playedFrames(device), 441u);
    EXPECT_TRUE(reported.slots.empty());  // played, but not yet reported
    EXPECT_FALSE(first.done);
    p.update(device);
    ASSERT_EQ(reported.slots, (std::vector<uint32_t>{7}));
    EXPECT_TRUE(first.done);
    EXPECT_FALSE(first.queued);
    EXPECT_LE(((reported.doneMs[0] - writtenMs) & 0x7FFFFFFFu), 10000u);

    // Buffers too long to finish soon: reset hands them back as done,
    // without reporting them.
    std::vector<uint8_t> longer(22050 * 4 * 30, 2);
    AudioBuffer second{longer.data(), static_cast<uint32_t>(longer.size()), 1};
    AudioBuffer third{longer.data(), static_cast<uint32_t>(longer.size()), 2};
    ASSERT_EQ(p.write(device, second), 0);
    ASSERT_EQ(p.write(device, third), 0);
    p.update(device);
    p.reset(device);
    EXPECT_TRUE(second.done && third.done);
    EXPECT_FALSE(second.queued || third.queued);
    p.update(device);
    EXPECT_EQ(reported.slots.size(), 1u);
    ASSERT_EQ(p.write(device, second), 0);
    p.close(device);  // with a buffer still playing
    EXPECT_TRUE(second.done);
    EXPECT_FALSE(device.open);
    EXPECT_LT(p.write(device, first), 0);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace vorla
