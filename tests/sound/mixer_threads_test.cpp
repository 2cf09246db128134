// The mixer on the real clock: its service runs on the timer's thread while
// this thread starts and stops sounds and finally destroys the mixer with
// sounds playing. Run under the thread sanitizer, this shows the lock
// covering what both threads touch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "sound/mixer.h"
#include "sound_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

TEST(MixerThreads, StartsAndStopsWhileTheServiceMixes) {
    std::vector<uint8_t> bytes = Bytes16(std::vector<int32_t>(20000, 3000));
    const SoundDescriptor a{Fmt(2, true, false), 10000, bytes.data(), 20000, 0};
    const SoundDescriptor b{Fmt(1, true, true), 2000, bytes.data(), 8000, 0};
    RecordingDevice device;
    auto mixer = std::make_unique<SoundMixer>(kRecordingDeviceProcs, RealClock(), &device);
    const uint8_t loop[] = {kSoundInfoHasLoops, 50, 0};
    const uint8_t stop[] = {0x20};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        StartEventSound(*mixer, &round, a, loop, loop + sizeof loop);
        StartEventSound(*mixer, nullptr, b, nullptr, nullptr);
        if (round % 3 == 0) StartEventSound(*mixer, nullptr, a, stop, stop + 1);
        if (round % 5 == 0) StopTimeline(*mixer, &round);
        LockMixer(*mixer);
        (void)IsPlaying(*mixer, b);
        UnlockMixer(*mixer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        round++;
    }
    {
        LockMixer(*mixer);
        EXPECT_TRUE(mixer->open);
        EXPECT_TRUE(mixer->timer);
        UnlockMixer(*mixer);
    }
    mixer.reset();  // sounds still playing, the service still running
    EXPECT_EQ(device.opens, device.closes);
    EXPECT_GT(device.written.size(), 4u);
}

}  // namespace
}  // namespace vorla
