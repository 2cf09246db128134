// The player's sounds through real movies on the headless host: event
// sounds from their frames and from buttons, what stops them, and sound
// characters whose movie data goes away while they play. The host's WAV
// device writes what is heard on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/actions.h"
#include "authoring/buttons.h"
#include "authoring/display_tags.h"
#include "authoring/sounds.h"
#include "core/buttons.h"
#include "core/character.h"
#include "sound/mixer.h"
#include "sound_fixture.h"
#include "tools/headless_host.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr int16_t kLevel = 10000;
constexpr uint32_t kSecond = 22050;  // output frames

// A movie at 10 frames a second on a 100 x 100 pixel stage.
MovieWriter SmallMovie() {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    w.frameRate = FrameRate(10);
    return w;
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorla-sound-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        wav = pattern;
    }
    void TearDown() override {
        host.reset();
        std::remove(wav.c_str());
    }

    // Plays `w` from its first frame, its sound into the WAV file.
    void Start(const MovieWriter& w) {
        host = std::make_unique<tools::HeadlessHost>(wav);
        ASSERT_EQ(host->AudioError(), "");
        HostSetWindowSize(player(), 100, 100);
        host->LoadLevelZero(w.Finish());
    }
    void Periods(int n) {
        for (int i = 0; i < n; i++)
            host->RunFramePeriod();
    }
    // The samples heard so far (the host's sound ends here).
    std::vector<int16_t> Heard() {
        std::string error;
        EXPECT_TRUE(host->FinishAudio(error)) << error;
        return WavSamples(ReadBytes(wav));
    }
    Player& player() { return host->player(); }
    const SoundDescriptor* Sound(const Movie& movie, uint16_t id) {
        const Character* c = FindCharacter(movie, id);
        return c && c->kind == KindSound ? &c->u.sound : nullptr;
    }
    // The owners of the channels playing `d` (or any sound, for null).
    std::vector<const void*> Owners(const SoundDescriptor* d = nullptr) {
        std::vector<const void*> owners;
        SoundMixer& mixer = *player().mixer;
        LockMixer(mixer);
        for (const SoundChannel* c = mixer.channels; c; c = c->next)
            if (!c->stopped && (!d || c->descriptor == d)) owners.push_back(c->owner);
        UnlockMixer(mixer);
        return owners;
    }

    std::string wav;
    std::unique_ptr<tools::HeadlessHost> host;
};

// The stereo frames of `samples` that are not silent: first and last.
std::pair<int64_t, int64_t> SoundSpan(const std::vector<int16_t>& samples) {
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < samples.size(); i++) {
        if (samples[i] == 0) continue;
        if (first < 0) first = static_cast<int64_t>(i / 2);
        last = static_cast<int64_t>(i / 2);
    }
    return {first, last};
}

TEST_F(SoundTest, AStartSoundTagPlaysWhenItsFrameIsShown) {
    MovieWriter w = SmallMovie();
    w.AddTag(TagSound, SoundBody(1, kMono22k, 2205, SquareWave(2205, kLevel)));
    w.ShowFrame();
    w.ShowFrame();
    w.AddTag(TagStartSound, StartSoundBody(1, {}));
    w.ShowFrame();
    w.ShowFrame();
    w.frameCount = 8;  // no loop back to frame 2 within the run
    for (int i = 0; i < 4; i++)
        w.ShowFrame();
    Start(w);
    Periods(6);
    EXPECT_EQ(player().currentFrame, 6);
    // Frame 1 shows at the first tick (10 ms), frame 2 a period later; the
    // device opens then and plays four silent buffers of 1024 frames before
    // the sound, which is heard whole, the same in both channels.
    const std::vector<int16_t> heard = Heard();
    ASSERT_EQ(heard.size(), 2u * kSecond * 6 / 10);
    const auto [first, last] = SoundSpan(heard);
    EXPECT_EQ(first, 2425 + 4096);  // 110 ms at 22050 Hz
    EXPECT_EQ(last, first + 2205 - 1);
    EXPECT_EQ(heard[2 * first], kLevel);
    EXPECT_EQ(heard[2 * first + 1], kLevel);
    EXPECT_EQ(heard[2 * (first + 25)], -kLevel);
}

// Going back replays the frames before the target quietly: the sound of
// frame 1 starts again only when frame 1 itself is the target.
TEST_F(SoundTest, SeekingBackStartsTheSoundsOfTheTargetFrameOnly) {
    MovieWriter w = SmallMovie();
    w.AddTag(TagSound, SoundBody(1, kMono22k, 2 * kSecond, SquareWave(2 * kSecond, kLevel)));
    w.ShowFrame();
    w.AddTag(TagStartSound, StartSoundBody(1, {}));
    for (int i = 0; i < 3; i++)
        w.ShowFrame();
    Start(w);
    const SoundDescriptor* sound = Sound(player(), 1);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(Owners(sound).empty());
    Periods(3);
    ASSERT_EQ(player().currentFrame, 3);
    EXPECT_EQ(Owners(sound), std::vector<const void*>{static_cast<Timeline*>(&player())});
    StopAll(*player().mixer);
    HostStepFrame(player(), -1);
    EXPECT_EQ(player().currentFrame, 2);
    EXPECT_TRUE(Owners(sound).empty());
    HostStepFrame(player(), -1);
    EXPECT_EQ(player().currentFrame, 1);
    EXPECT_EQ(Owners(sound).size(), 1u);
}

TEST_F(SoundTest, AButtonSoundPlaysWithTheDisplayAsItsOwner) {
    MovieWriter w = SmallMovie();
    w.AddTag(TagSound, SoundBody(1, kMono22k, kSecond, SquareWave(kSecond, kLevel)));
    DefineSquare(w.tags, 2, 40, kRed);
    w.AddTag(
        TagButton2,
        Button2Body(10, false, {{kButtonShowIdle | kButtonShowHover | kButtonHitArea, 2, 1}}, {}));
    // Entering the button (slot 1) plays the sound.
    std::array<ButtonSoundSlot, 4> slots;
    slots[1].soundId = 1;
    w.AddTag(TagButtonSound, ButtonSoundBody(10, slots));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10)));
    w.ShowFrame();
    Start(w);
    const SoundDescriptor* sound = Sound(player(), 1);
    HostMouseMove(player(), 80, 80, 0);
    EXPECT_TRUE(Owners(sound).empty());
    HostMouseMove(player(), 10, 10, 0);
    EXPECT_EQ(Owners(sound), std::vector<const void*>{&player().displayState});
    Periods(3);
    const auto [first, last] = SoundSpan(Heard());
    EXPECT_EQ(first, 4096);  // the device opened with the move, at 0 ms
}

// Silence (the stop-all-sounds action) stops every sound, a stream's
// included. The timeline keeps its stopped stream, which stays silent and
// no longer holds the picture, while the event sounds of later frames
// start as the frames are shown; Stop forgets the stream, and playing again
// restarts it at the next block.
TEST_F(SoundTest, SilenceAndStopStopTheSounds) {
    MovieWriter w = SmallMovie();
    w.AddTag(TagStreamHead, StreamHeadBody(kMono22k, kMono22k, 2205));
    w.AddTag(TagSound, SoundBody(1, kMono22k, 5 * kSecond, SquareWave(5 * kSecond, kLevel)));
    w.AddTag(TagSound, SoundBody(2, kMono22k, 5 * kSecond, SquareWave(5 * kSecond, kLevel)));
    w.AddTag(TagStartSound, StartSoundBody(1, {}));
    for (int frame = 0; frame < 30; frame++) {
        if (frame == 8) w.AddTag(TagActions, ActionsBody(ActionWriter().Silence()));
        if (frame == 12) w.AddTag(TagStartSound, StartSoundBody(2, {}));
        w.AddTag(TagStreamBlock, SquareWave(2205, 2000), TagForm::Long);
        w.ShowFrame();
    }
    Start(w);
    const SoundDescriptor* sound = Sound(player(), 1);
    Periods(4);
    ASSERT_NE(player().streamChannel, nullptr);
    EXPECT_EQ(Owners(sound).size(), 1u);
    EXPECT_EQ(Owners().size(), 2u);
    while (player().currentFrame < 8)
        host->TimerTick();
    EXPECT_TRUE(Owners().empty());
    Periods(8);
    ASSERT_GT(player().currentFrame, 12);
    EXPECT_TRUE(Owners(sound).empty());
    EXPECT_EQ(Owners(Sound(player(), 2)).size(), 1u);
    const SoundDescriptor* stream = &player().streamDescriptor;
    EXPECT_NE(player().streamChannel, nullptr);
    EXPECT_TRUE(Owners(stream).empty());

    // Stop leaves the event sound playing.
    HostTogglePlay(player());
    EXPECT_FALSE(player().playing);
    EXPECT_EQ(player().streamChannel, nullptr);
    EXPECT_TRUE(Owners(stream).empty());
    EXPECT_EQ(Owners().size(), 1u);
    HostTogglePlay(player());
    Periods(1);
    EXPECT_NE(player().streamChannel, nullptr);
    EXPECT_EQ(Owners(stream).size(), 1u);
}

// A sound character's data lies in its movie's buffer: whatever frees the
// character stops its channels first, and the mixer, mixing on, never reads
// the freed data (the sanitizer build would see it).
TEST_F(SoundTest, FreeingASoundStopsItsChannelsFirst) {
    MovieWriter level = SmallMovie();
    level.AddTag(TagStreamHead, StreamHeadBody(kMono22k, kMono22k, 2205));
    level.AddTag(TagSound, SoundBody(1, kMono22k, 5 * kSecond, SquareWave(5 * kSecond, kLevel)));
    level.AddTag(TagStartSound, StartSoundBody(1, {}));
    for (int frame = 0; frame < 20; frame++) {
        level.AddTag(TagStreamBlock, SquareWave(2205, 2000), TagForm::Long);
        level.ShowFrame();
    }
    const std::vector<uint8_t> levelFile = level.Finish();

    MovieWriter w = SmallMovie();
    w.AddTag(TagSound, SoundBody(7, kMono22k, 5 * kSecond, SquareWave(5 * kSecond, kLevel)));
    w.AddTag(TagStartSound, StartSoundBody(7, {}));
    w.ShowFrame();
    w.ShowFrame();
    w.AddTag(TagFreeCharacter, FreeCharacterBody(7));
    for (int frame = 2; frame < 20; frame++)
        w.ShowFrame();
    Start(w);
    ASSERT_TRUE(host->LoadLevel(1, levelFile));
    host->TimerTick();
    ASSERT_EQ(player().currentFrame, 1);
    EXPECT_EQ(Owners(Sound(player(), 7)).size(), 1u);
    Periods(2);
    // Frame 2 freed sound 7; level 1's sound and stream play on.
    EXPECT_EQ(Sound(player(), 7), nullptr);
    Movie* level1 = player().nextLevel;
    ASSERT_NE(level1, nullptr);
    EXPECT_EQ(Owners().size(), 2u);
    ASSERT_NE(level1->streamChannel, nullptr);

    // Level 1 made ready for a new movie: its buffer goes.
    ASSERT_EQ(HostLevel(player(), 1), level1);
    EXPECT_TRUE(Owners().empty());
    Periods(3);
    ASSERT_TRUE(host->LoadLevel(1, levelFile));
    Periods(3);
    EXPECT_EQ(Owners().size(), 2u);
    // Closing the movie frees every level.
    HostCloseMovie(player());
    EXPECT_TRUE(Owners().empty());
    Periods(3);
}

// The sound system shuts down with a sound and a stream playing: the
// timeline lets go of its stream, and the movie plays on without sound.
TEST_F(SoundTest, AfterTheSoundShutsDownTheMoviePlaysOnSilently) {
    MovieWriter w = SmallMovie();
    w.AddTag(TagStreamHead, StreamHeadBody(kMono22k, kMono22k, 2205));
    w.AddTag(TagSound, SoundBody(1, kMono22k, 5 * kSecond, SquareWave(5 * kSecond, kLevel)));
    w.AddTag(TagStartSound, StartSoundBody(1, {}));
    for (int frame = 0; frame < 20; frame++) {
        if (frame == 6) w.AddTag(TagStartSound, StartSoundBody(1, {}));
        w.AddTag(TagStreamBlock, SquareWave(2205, 2000), TagForm::Long);
        w.ShowFrame();
    }
    Start(w);
    Periods(4);
    ASSERT_NE(player().streamChannel, nullptr);
    const int32_t frame = player().currentFrame;
    const size_t heard = Heard().size();  // shuts the sound down
    EXPECT_EQ(player().mixer, nullptr);
    EXPECT_EQ(player().streamChannel, nullptr);
    Periods(4);
    EXPECT_EQ(player().currentFrame, frame + 4);  // the clock paces it now
    EXPECT_EQ(player().streamChannel, nullptr);
    EXPECT_EQ(ReadBytes(wav).size(), 44 + 2 * heard);  // the file was done
}

TEST_F(SoundTest, UnplayableSoundsDoNothing) {
    MovieWriter w = SmallMovie();
    const uint8_t unplayable = SoundFormatByte(4, 22050, true, false);
    w.AddTag(TagStreamHead, StreamHeadBody(unplayable, unplayable, 2205));
    w.AddTag(TagSound, SoundBody(1, unplayable, kSecond, SquareWave(kSecond, kLevel)));
    w.AddTag(TagStartSound, StartSoundBody(1, {}));
    for (int frame = 0; frame < 10; frame++) {
        w.AddTag(TagStreamBlock, SquareWave(2205, kLevel), TagForm::Long);
        w.ShowFrame();
    }
    Start(w);
    EXPECT_EQ(FindCharacter(player(), 1), nullptr);
    Periods(5);
    // The clock paces the frames, and nothing is heard.
    EXPECT_EQ(player().currentFrame, 5);
    EXPECT_EQ(player().streamChannel, nullptr);
    EXPECT_TRUE(Owners().empty());
    EXPECT_EQ(SoundSpan(Heard()).first, -1);
}

}  // namespace
}  // namespace vorla
