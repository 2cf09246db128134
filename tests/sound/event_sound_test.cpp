// Event sounds started by a movie's start-sound tags on a player.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/character.h"
#include "sound/mixer.h"
#include "sound_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

std::vector<uint8_t> SoundBody(uint16_t id, uint8_t format, uint32_t frames) {
    BitWriter w;
    w.WriteU16(id);
    w.WriteU8(format);
    w.WriteU32(frames);
    w.WriteBytes(std::vector<uint8_t>(frames * SoundFrameBytes(format), 0x40));
    return w.Take();
}

std::vector<uint8_t> StartSoundBody(uint16_t id, uint8_t flags) {
    BitWriter w;
    w.WriteU16(id);
    SoundInfoRecord info;
    info.flags = flags;
    WriteSoundInfo(w, info);
    return w.Take();
}

int Playing(SoundMixer& m) {
    int n = 0;
    for (SoundChannel* c = m.channels; c; c = c->next)
        n += !c->stopped;
    return n;
}

// Frame 0 starts sound 1 unless it plays; frame 1 asks again (no second
// channel), frame 2 starts it regardless, frame 3 stops it. Sound 2 has a
// compression nobody plays and defines nothing.
TEST(EventSound, StartSoundTagsWithTheNoMultipleAndStopFlags) {
    MovieWriter w;
    w.AddTag(TagSound, SoundBody(1, Fmt(2, true, false), 40000));
    w.AddTag(TagSound, SoundBody(2, Fmt(2, true, false, 4), 100));
    w.AddTag(TagStartSound, StartSoundBody(1, 0x10));
    w.AddTag(TagStartSound, StartSoundBody(2, 0));
    w.ShowFrame();
    w.AddTag(TagStartSound, StartSoundBody(1, 0x10));
    w.ShowFrame();
    w.AddTag(TagStartSound, StartSoundBody(1, 0));
    w.ShowFrame();
    w.AddTag(TagStartSound, StartSoundBody(1, 0x20));
    w.ShowFrame();
    w.ShowFrame();
    VirtualPlayer p{1000};
    Feed(p, w.Finish());
    ASSERT_TRUE(p.mixer);
    const Character* sound = FindCharacter(p, 1);
    ASSERT_TRUE(sound);
    EXPECT_FALSE(FindCharacter(p, 2));
    EXPECT_EQ(Playing(*p.mixer), 1);
    EXPECT_TRUE(IsPlaying(*p.mixer, sound->u.sound));
    EXPECT_TRUE(p.mixer->open);
    EXPECT_EQ(p.mixer->channels->owner, static_cast<const Timeline*>(&p));
    TickFrame(p);
    EXPECT_EQ(Playing(*p.mixer), 1);
    TickFrame(p);
    EXPECT_EQ(Playing(*p.mixer), 2);
    TickFrame(p);
    EXPECT_EQ(Playing(*p.mixer), 0);
    EXPECT_FALSE(IsPlaying(*p.mixer, sound->u.sound));
}

}  // namespace
}  // namespace vorla
