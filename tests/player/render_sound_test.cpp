// A render runs under the mixer lock, which keeps the sound service thread
// out for as long as it takes; every 32 rows it refills the ring itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/sounds.h"
#include "platform/services.h"
#include "player/host_api.h"
#include "player/player.h"
#include "sound/mixer.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// The null device, counting the buffers queued on it.
int gWrites = 0;
const AudioDeviceProcs kCountingProcs = {
    kNullAudioDeviceProcs.supports,
    kNullAudioDeviceProcs.open,
    [](AudioDevice& d, AudioBuffer& b) {
        gWrites++;
        return kNullAudioDeviceProcs.write(d, b);
    },
    kNullAudioDeviceProcs.update,
    kNullAudioDeviceProcs.playedFrames,
    kNullAudioDeviceProcs.reset,
    kNullAudioDeviceProcs.close,
};

struct CountingPlayer : private OwnClock, Player {
    CountingPlayer()
        : OwnClock{VirtualClock(0)},
          Player(PlatformServices{&ownClock, &kCountingProcs, nullptr}) {}
};

TEST(RenderSound, ARenderRefillsWhatTheDeviceFinished) {
    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));  // every row is drawn
    const EncodedSound sound =
        UncompressedSound(PcmFromSamples(22050, false, std::vector<int16_t>(22050, 1000)));
    w.AddTag(TagSound, SoundBody(2, sound));
    w.AddTag(TagStartSound, StartSoundBody(2, {}));
    w.ShowFrame();
    CountingPlayer p;
    gWrites = 0;
    ASSERT_TRUE(ShowOnSmallStage(p, w));
    ASSERT_TRUE(p.mixer && p.mixer->open);
    const int atOpen = gWrites;
    EXPECT_EQ(atOpen, 4);
    // The first buffer (2048 units, 46.4 ms) has played; the service, every
    // 23 ms, last ran before it ended.
    AdvanceClock(*p.clock, 50);
    EXPECT_EQ(gWrites, atOpen);
    HostRender(p, true);
    EXPECT_EQ(gWrites, atOpen + 1);
}

}  // namespace
}  // namespace vorla
