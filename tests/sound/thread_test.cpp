// The stream feeder on the real clock's service thread against a movie that
// is still arriving on the player's thread: the feeder reads the movie's
// data up to the loaded length, reads how many frames have loaded, and
// defines and starts the event sounds of the frames it reads ahead, while
// this thread appends bytes and ticks through the host API. Built with
// ThreadSanitizer by scripts/test, where any access the mixer lock does not
// order is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "authoring/sounds.h"
#include "core/character.h"
#include "core/sprites.h"
#include "player/host_api.h"
#include "player/player.h"
#include "sound/mixer.h"
#include "sound/stream.h"

namespace vorla {
namespace {

constexpr uint16_t kFrames = 24;  // one second
constexpr uint16_t kFirstSound = 100;
constexpr int kSoundEvery = 3;  // frames

std::vector<int16_t> Tone(uint32_t frames, double hz, int16_t amplitude) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; i++)
        s[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / 22050));
    return s;
}

// A second of ADPCM stream at 24 frames a second, and every third frame a
// click of its own defined and started.
std::vector<uint8_t> StreamMovie() {
    MovieWriter w;
    w.frameRate = FrameRate(kFrames);
    const EncodedStream stream =
        AdpcmStream(PcmFromSamples(22050, false, Tone(22050, 440, 8000)), 4, w.frameRate);
    AddStreamHead(w.tags, stream);
    const EncodedSound click =
        UncompressedSound(PcmFromSamples(22050, false, Tone(300, 2000, 6000)));
    for (uint16_t k = 0; k < kFrames; k++) {
        if (k % kSoundEvery == 0) {
            const uint16_t id = static_cast<uint16_t>(kFirstSound + k / kSoundEvery);
            w.AddTag(TagSound, SoundBody(id, click));
            w.AddTag(TagStartSound, StartSoundBody(id, {}));
        }
        AddStreamBlock(w.tags, stream, k);
        w.ShowFrame();
    }
    return w.Finish();
}

// Whether level 0's stream channel sets the pace now, and the frame its
// sound has reached.
bool Driving(Player& player, int32_t& soundFrame) {
    SoundMixer& mixer = *player.mixer;
    LockMixer(mixer);
    const SoundChannel* c = player.streamChannel;
    const bool driving = c && StreamDrives(*c);
    if (driving) soundFrame = std::max(soundFrame, StreamFrame(*c, ClockNowMs(*player.clock)));
    UnlockMixer(mixer);
    return driving;
}

TEST(SoundThreads, TheFeederPlaysAStreamWhileTheMovieArrivesInPieces) {
    const std::vector<uint8_t> file = StreamMovie();
    Player player;  // the real clock and the null device: a service thread
    // Every frame loaded beyond the sound's is enough to play on, so the
    // feeder stalls and resumes again and again while the bytes come.
    player.soundBufferSeconds = 0;
    HostSetWindowSize(player, 100, 100);
    // Each render refills the sound ring from this thread, under the lock.
    ASSERT_TRUE(HostEnsureFrameBuffer(player, kFormatArgb32));

    // About 30 bytes a millisecond: the movie arrives over some half a
    // second, the sound plays for a second.
    const size_t chunk = file.size() / 500 + 1;
    size_t at = 0;
    int32_t lastFrame = -1, soundFrame = 0;
    bool drove = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // On until the picture has shown the last frame and the sound has
    // played past the middle (a slow machine may stall the sound often
    // while the bytes come; the clock moves the picture on meanwhile).
    while ((lastFrame < kFrames - 1 || soundFrame < kFrames / 2) &&
           std::chrono::steady_clock::now() < deadline) {
        if (at < file.size()) {
            const size_t n = std::min(chunk, file.size() - at);
            EXPECT_EQ(HostAppendData(player, file.data() + at, n), Result::kOk);
            at += n;
        }
        HostTimerTick(player);
        HostRender(player, true);
        drove = Driving(player, soundFrame) || drove;
        lastFrame = std::max(lastFrame, HostCurrentFrame(player));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(lastFrame, kFrames - 1);
    // The sound set the pace, and played into the last part of the movie.
    EXPECT_TRUE(drove);
    EXPECT_GE(soundFrame, kFrames / 2);
    // Every click was defined, by the feeder reading ahead or by the
    // picture, once.
    LockMixer(*player.mixer);  // the feeder may be reading on
    for (uint16_t id = kFirstSound; id < kFirstSound + kFrames / kSoundEvery; id++) {
        const Character* c = FindCharacter(player, id);
        EXPECT_TRUE(c && c->kind == KindSound) << id;
    }
    UnlockMixer(*player.mixer);

    // Closing stops the stream while the service thread runs on; then the
    // sound system shuts down with the thread perhaps in a service.
    HostCloseMovie(player);
    EXPECT_EQ(player.streamChannel, nullptr);
    LockMixer(*player.mixer);
    EXPECT_EQ(player.mixer->channels, nullptr);
    UnlockMixer(*player.mixer);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HostShutDownSound(player);
    EXPECT_EQ(player.mixer, nullptr);
}

// A looping streaming movie; with `clip`, frame 0 also places an empty
// sprite named "clip" to load movies into.
std::vector<uint8_t> LoopingStream(bool clip) {
    MovieWriter w;
    w.frameRate = FrameRate(kFrames);
    const EncodedStream stream =
        AdpcmStream(PcmFromSamples(22050, false, Tone(22050, 330, 6000)), 4, w.frameRate);
    AddStreamHead(w.tags, stream);
    if (clip) {
        TagStream inner;
        inner.ShowFrame();
        w.AddTag(TagSprite, SpriteBody(1, inner));
        Place2 place;
        place.depth = 1;
        place.characterId = 1;
        place.name = "clip";
        w.AddTag(TagPlace2, Place2Body(place));
    }
    for (uint16_t k = 0; k < kFrames; k++) {
        AddStreamBlock(w.tags, stream, k);
        w.ShowFrame();
    }
    return w.Finish();
}

// Ticks through the host API on the real clock for about `ms`.
void PlayRealTime(Player& player, int ms) {
    for (int i = 0; i < ms; i++) {
        HostTimerTick(player);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Movie* Load(Player& player, int32_t level, const char* target, const std::vector<uint8_t>& file) {
    Movie* movie = HostBeginLoad(player, UrlLoad{"m.vxm", level, target, nullptr, false}, nullptr);
    if (movie) HostAppendData(*movie, file.data(), file.size());
    return movie;
}

bool Streams(Player& player, const Timeline& t) {
    LockMixer(*player.mixer);
    const bool active = t.streamChannel && StreamActive(*t.streamChannel);
    UnlockMixer(*player.mixer);
    return active;
}

// Ticks on (the picture waits for the sound's start-up buffers) until both
// timelines' streams play, for at most ten seconds.
bool PlayUntilBothStream(Player& player, const Timeline& a, const Timeline& b) {
    for (int i = 0; i < 100; i++) {
        if (Streams(player, a) && Streams(player, b)) return true;
        PlayRealTime(player, 100);
    }
    return false;
}

// Movies whose streams the service thread is mixing go: the movie in a clip
// target replaced by another, a level loaded over and unloaded, level 0
// closed. Each stream stops before its movie's data is freed (the
// sanitizer builds see a feeder reading freed data).
TEST(SoundThreads, StreamsWhoseMoviesGoWhileTheyPlay) {
    Player player;
    HostSetWindowSize(player, 100, 100);
    const std::vector<uint8_t> main = LoopingStream(true);
    HostAppendData(player, main.data(), main.size());
    player.looping = false;  // the clip stays as it is
    const std::vector<uint8_t> other = LoopingStream(false);
    PlayRealTime(player, 100);
    ASSERT_TRUE(Streams(player, player));

    Movie* inClip = Load(player, -1, "clip", other);
    ASSERT_NE(inClip, nullptr);
    Movie* level = Load(player, 1, nullptr, other);
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(PlayUntilBothStream(player, *inClip, *level));

    // The clip's object now shows the loaded movie, still named "clip".
    inClip = Load(player, -1, "clip", other);
    ASSERT_NE(inClip, nullptr);
    level = Load(player, 1, nullptr, other);
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(PlayUntilBothStream(player, *inClip, *level));

    LockMixer(*player.mixer);  // as a script's unload runs, inside a tick
    UnloadLevel(player, 1);
    UnlockMixer(*player.mixer);
    PlayRealTime(player, 50);
    HostCloseMovie(player);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    LockMixer(*player.mixer);
    EXPECT_EQ(player.mixer->channels, nullptr);
    UnlockMixer(*player.mixer);
    HostShutDownSound(player);
}

}  // namespace
}  // namespace vorla
