#include "sound/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "authoring/sounds.h"
#include "core/character.h"
#include "core/model_procs.h"
#include "core/movie.h"
#include "core/sprites.h"
#include "stream_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// Frames of four samples, 16-bit mono: frame 0 holds 1..4, frame 1 has no
// block, frame 2 defines and starts an event sound and holds 5..8, frame 3
// holds 9..12.
std::vector<uint8_t> FourSampleFrames() {
    MovieWriter w;
    w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, 4));
    w.AddTag(TagStreamBlock, RawBlockBody({1, 2, 3, 4}));
    w.ShowFrame();
    w.ShowFrame();
    w.AddTag(TagSound, RawSoundBody(5, std::vector<int16_t>(2000, 100)));
    w.AddTag(TagStartSound, StartSoundBody(5));
    w.AddTag(TagStreamBlock, RawBlockBody({5, 6, 7, 8}));
    w.ShowFrame();
    w.AddTag(TagStreamBlock, RawBlockBody({9, 10, 11, 12}));
    w.ShowFrame();
    return w.Finish();
}

TEST(StreamFeeder, PlaysBlocksInFrameOrderWithSilenceForAFrameWithoutOne) {
    VirtualPlayer p;
    Feed(p, FourSampleFrames());
    ASSERT_EQ(p.currentFrame, 0);
    HandFeeder f(p, TagOffsets(p, TagStreamBlock)[0]);
    p.streamFrame = -1;
    EXPECT_EQ(FindCharacter(p, 5), nullptr);

    const std::vector<int16_t> out = f.Fill(16, 3);
    EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(f.channel->slotSamples[3], 16u);
    EXPECT_EQ(p.streamFrame, 3);
    // The frame's event sound was defined and started by the feeder, while
    // the picture is still on frame 0.
    Character* sound = FindCharacter(p, 5);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(IsPlaying(*p.mixer, sound->u.sound));
    EXPECT_EQ(p.currentFrame, 0);
    EXPECT_FALSE(p.streamFinished);

    // The end tag: one more frame of silence that counts, then the stream
    // has ended and plays on uncounted.
    EXPECT_EQ(f.Fill(12, 4), std::vector<int16_t>(12, 0));
    EXPECT_TRUE(p.streamFinished);
    EXPECT_EQ(f.channel->slotSamples[4], 4u);
    EXPECT_TRUE(f.channel->starved);
    EXPECT_EQ(FeedStream(*f.channel), 0);
}

TEST(StreamFeeder, AHeadWithoutSamplesPerFrameStillEndsEveryFill) {
    MovieWriter w;
    w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, 0));
    for (int i = 0; i < 3; i++) {
        w.AddTag(TagStreamBlock, RawBlockBody({7, 7}));
        w.ShowFrame();
    }
    VirtualPlayer p;
    Feed(p, w.Finish());
    HandFeeder f(p, TagOffsets(p, TagStreamBlock)[0]);
    EXPECT_EQ(f.Fill(300), std::vector<int16_t>(300, 0));
    EXPECT_EQ(f.Fill(300), std::vector<int16_t>(300, 0));
    EXPECT_EQ(StreamFrame(*f.channel, 0), 0);  // not attached
}

// 40 frames of one 4-sample block each at 10 frames a second.
struct LoadingMovie {
    MovieWriter w;
    std::vector<uint8_t> file;
    LoadingMovie() {
        w.frameRate = FrameRate(10);
        w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, 4));
        for (int16_t i = 0; i < 40; i++) {
            w.AddTag(TagStreamBlock, RawBlockBody({i, i, i, i}));
            w.ShowFrame();
        }
        file = w.Finish();
    }
    void FeedThrough(Movie& m, size_t& fed, int32_t frame) const {
        const size_t to = BytesThroughFrame(w, file, frame);
        AppendData(m, file.data() + fed, static_cast<uint32_t>(to - fed));
        fed = to;
    }
};

TEST(StreamFeeder, StallsWhileLoadingAndWaitsForTheBufferSecondsBeforeGoingOn) {
    LoadingMovie movie;
    VirtualPlayer p;
    p.soundBufferSeconds = 1;  // 10 frames at 100 ms
    size_t fed = 0;
    movie.FeedThrough(p, fed, 3);
    ASSERT_EQ(p.lastLoadedFrame, 3);
    HandFeeder f(p, TagOffsets(p, TagStreamBlock)[0]);
    p.streamFrame = -1;

    // Frames 0..3 play; then the data runs out: the feeder stalls and the
    // silence does not count as played.
    std::vector<int16_t> out = f.Fill(24, 0);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 16),
              (std::vector<int16_t>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 16, out.end()), std::vector<int16_t>(8, 0));
    EXPECT_EQ(f.channel->slotSamples[0], 16u);
    EXPECT_TRUE(f.channel->starved);
    EXPECT_TRUE(p.streamStarved);
    EXPECT_EQ(p.streamFrame, 3);

    // Going on needs frame 3 + 10 = 13 loaded.
    movie.FeedThrough(p, fed, 12);
    EXPECT_EQ(FeedStream(*f.channel), 0);
    EXPECT_TRUE(p.streamStarved);
    movie.FeedThrough(p, fed, 13);
    f.Fill(4, 1);
    EXPECT_FALSE(p.streamStarved);
    EXPECT_FALSE(f.channel->starved);
    EXPECT_EQ(f.channel->slotSamples[1], 4u);
    EXPECT_EQ(p.streamFrame, 4);
}

TEST(StreamFeeder, AStoppedRootStreamBuffersAgainUnlessTheMovieHasArrived) {
    LoadingMovie movie;
    {
        VirtualPlayer p;
        p.soundBufferSeconds = 1;
        size_t fed = 0;
        movie.FeedThrough(p, fed, 13);
        HandFeeder f(p, TagOffsets(p, TagStreamBlock)[5]);
        p.streamFrame = 4;
        p.streamStarved = true;
        EXPECT_EQ(FeedStream(*f.channel), 0);  // needs 4 + 10 = 14 loaded
        movie.FeedThrough(p, fed, 14);
        EXPECT_EQ(FeedStream(*f.channel), 1);
        EXPECT_FALSE(p.streamStarved);
    }
    {
        // Everything has arrived: no waiting, whatever the buffer time.
        VirtualPlayer p;
        p.soundBufferSeconds = 1000;
        Feed(p, movie.file);
        ASSERT_EQ(p.lastLoadedFrame, kAllFramesLoaded);
        HandFeeder f(p, TagOffsets(p, TagStreamBlock)[30]);
        p.streamFrame = 29;
        p.streamStarved = true;
        EXPECT_EQ(FeedStream(*f.channel), 1);
        EXPECT_EQ(p.streamFrame, 30);
    }
}

TEST(StreamFeeder, DataThatEndsInsideATagPlaysOnAsSilence) {
    MovieWriter w;
    w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, 4));
    w.AddTag(TagStreamBlock, RawBlockBody({3, 3, 3, 3}));
    w.ShowFrame();
    // A block whose header claims more than the file holds.
    w.tags.AddRaw({static_cast<uint8_t>(TagStreamBlock << 6 | 20), 0, 9, 9});
    VirtualPlayer p;
    Feed(p, w.Finish({.appendEnd = false}));
    ASSERT_EQ(p.lastLoadedFrame, kAllFramesLoaded);
    HandFeeder f(p, TagOffsets(p, TagStreamBlock)[0]);
    EXPECT_EQ(f.Fill(12), (std::vector<int16_t>{3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.channel->slotSamples[0], 12u);  // the cut-short stream moves on
    EXPECT_FALSE(f.channel->starved);
}

// 8-bit silence is 128.
TEST(StreamFeeder, EightBitStreamsPlayTheirOwnSilence) {
    MovieWriter w;
    w.AddTag(TagStreamHead, RawStreamHead(0x04, 3));  // 8-bit mono 11 kHz
    w.AddTag(TagStreamBlock, std::vector<uint8_t>{10, 20, 30});
    w.ShowFrame();
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    HandFeeder f(p, TagOffsets(p, TagStreamBlock)[0]);
    std::vector<uint8_t> out(6, 0x55);
    FillStreamBuffer(*f.channel, out.data(), 6, 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30, 128, 128, 128}));
}

// MPEG blocks without samples: a negative discard is that much silence, a
// zero one adds nothing (the next frame's block follows at once).
TEST(StreamFeeder, MpegBlocksWithoutSamplesPlayTheirNegativeDiscardAsSilence) {
    MovieWriter w;
    w.AddTag(TagStreamHead, RawStreamHead(kMpegMono22k, 576));
    w.AddTag(TagStreamBlock, MpegBlockBody(0, -5));
    w.ShowFrame();
    w.AddTag(TagStreamBlock, MpegBlockBody(0, 0));
    w.ShowFrame();
    w.AddTag(TagStreamBlock, {1});  // shorter than its two fields
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    HandFeeder f(p, TagOffsets(p, TagStreamBlock)[0]);
    p.streamFrame = -1;
    f.Fill(5, 0);
    EXPECT_EQ(f.channel->slotSamples[0], 5u);
    EXPECT_EQ(p.streamFrame, 0);
    // Frame 1 adds nothing, frame 2's short block reads a count of 1 (its
    // one byte) and no data; the end tag's frame then finds the discard of
    // frame 2 still pending, adds nothing either, and the ended stream plays
    // on uncounted.
    f.Fill(576, 1);
    EXPECT_EQ(p.streamFrame, 2);
    EXPECT_TRUE(p.streamFinished);
    EXPECT_EQ(f.channel->slotSamples[1], 1u);
    EXPECT_TRUE(f.channel->starved);
}

// ADPCM blocks are complete encodings each: the feeder starts the decoder
// afresh on every block.
TEST(StreamFeeder, AdpcmBlocksDecodeEachOnItsOwn) {
    std::vector<int16_t> tone(11025);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = static_cast<int16_t>((i * 731) % 20000 - 10000);
    const EncodedStream stream = AdpcmStream(PcmFromSamples(11025, false, tone), 3, FrameRate(12));
    MovieWriter w;
    AddStreamHead(w.tags, stream);
    for (size_t k = 0; k < stream.blocks.size(); k++) {
        AddStreamBlock(w.tags, stream, k);
        w.ShowFrame();
    }
    VirtualPlayer p;
    Feed(p, w.Finish());
    HandFeeder f(p, TagOffsets(p, TagStreamBlock)[0]);
    const uint32_t spf = stream.samplesPerFrame;
    std::vector<int16_t> expected;
    for (const StreamBlock& b : stream.blocks) {
        SoundDescriptor alone{};
        alone.format = stream.format;
        alone.sampleCount = spf;
        alone.data = b.data.data();
        alone.length = static_cast<uint32_t>(b.data.size());
        SoundDecoder* d = CreateSoundDecoder(alone);
        StartDecoder(*d, alone, true);
        std::vector<int16_t> part(spf);
        Decode(*d, reinterpret_cast<uint8_t*>(part.data()), spf);
        DestroySoundDecoder(d);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(f.Fill(static_cast<uint32_t>(expected.size())), expected);
}

bool AllSilent(const std::vector<int16_t>& v) {
    for (int16_t x : v)
        if (x != 0) return false;
    return true;
}

// Played through the player on the virtual clock with the null device.

constexpr uint16_t kSamplesPerFrame = 256;  // 23.2 ms at 11025 Hz: 43 frames a second

// `frames` frames at 12 frames a second, each with a block; `blockFrom`
// leaves the frames before it without one.
std::vector<uint8_t> StreamMovie(int frames, int blockFrom = 0) {
    MovieWriter w;
    w.frameRate = FrameRate(12);
    w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, kSamplesPerFrame));
    const std::vector<uint8_t> block = RawBlockBody(std::vector<int16_t>(kSamplesPerFrame, 1000));
    for (int i = 0; i < frames; i++) {
        if (i >= blockFrom) w.AddTag(TagStreamBlock, block);
        w.ShowFrame();
    }
    return w.Finish();
}

int32_t SoundFrame(const Player& p) {
    return p.streamChannel ? StreamFrame(*p.streamChannel, ClockNowMs(*p.clock)) : -1;
}

// One timer tick a frame period on: the frame is due.
void DueTick(Player& p) {
    AdvanceClock(*p.clock, p.framePeriod);
    HostTimerTick(p);
}

void PlayFor(Player& p, uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += p.framePeriod)
        TickFrame(p);
}

TEST(StreamPlayback, TheSoundSetsHowManyFramesThePictureAdvances) {
    VirtualPlayer p;
    p.looping = false;
    Feed(p, StreamMovie(400));
    DueTick(p);
    ASSERT_NE(p.streamChannel, nullptr);
    EXPECT_EQ(SoundFrame(p), 0);
    PlayFor(p, 3000);
    // The clock alone would have shown about 36 frames; the sound, after
    // the silent start-up buffers, more than twice as many.
    const int32_t sound = SoundFrame(p);
    EXPECT_GT(sound, 100);
    EXPECT_GE(p.currentFrame, sound - 1);
    EXPECT_LE(p.currentFrame, sound + 1);
    EXPECT_TRUE(StreamDrives(*p.streamChannel));
}

TEST(StreamPlayback, PlayingFromALaterFrameCountsFromThatFrame) {
    VirtualPlayer p;
    Feed(p, StreamMovie(100));
    Stop(p);
    GotoFrame(p, 10);
    Play(p);
    ASSERT_EQ(p.currentFrame, 10);
    EXPECT_EQ(p.streamChannel, nullptr);
    DueTick(p);
    ASSERT_NE(p.streamChannel, nullptr);
    EXPECT_EQ(SoundFrame(p), 10);
    EXPECT_EQ(p.currentFrame, 11);
    // The picture is ahead of the sound and waits for it.
    AdvanceClock(*p.clock, 1);
    HostTimerTick(p);
    EXPECT_EQ(p.currentFrame, 11);
}

TEST(StreamPlayback, AStreamThatStartsLateTakesOverFromTheClock) {
    VirtualPlayer p;
    p.looping = false;
    Feed(p, StreamMovie(300, 20));
    PlayFor(p, 1000);
    EXPECT_EQ(p.streamChannel, nullptr);
    EXPECT_LE(p.currentFrame, 13);  // the clock's pace
    for (int i = 0; i < 40 && !p.streamChannel; i++)
        DueTick(p);
    ASSERT_NE(p.streamChannel, nullptr);
    EXPECT_EQ(p.currentFrame, 20);
    EXPECT_EQ(SoundFrame(p), 19);
    PlayFor(p, 2000);
    EXPECT_GT(p.currentFrame, 20 + 60);  // the sound's pace
}

TEST(StreamPlayback, TheEndTagReleasesTheTimelineAndTheEndStopsTheStream) {
    VirtualPlayer p;
    p.looping = false;
    Feed(p, StreamMovie(60));
    bool endedAhead = false;
    for (int i = 0; i < 200 && p.playing; i++) {
        TickFrame(p);
        if (p.streamFinished && p.currentFrame < 59) endedAhead = true;
    }
    // The feeder met the end tag before the picture did, and the picture
    // went on to the end without the stream holding it.
    EXPECT_TRUE(endedAhead);
    EXPECT_EQ(p.currentFrame, 59);
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(p.streamChannel, nullptr);
}

TEST(StreamPlayback, StoppingForgetsTheChannelAndPlayingAgainStartsANewOne) {
    VirtualPlayer p;
    Feed(p, StreamMovie(200));
    PlayFor(p, 1000);
    ASSERT_NE(p.streamChannel, nullptr);
    Stop(p);
    EXPECT_EQ(p.streamChannel, nullptr);
    EXPECT_TRUE(p.streamStarved);  // a root stream buffers again
    const int32_t at = p.currentFrame;
    Play(p);
    DueTick(p);
    ASSERT_NE(p.streamChannel, nullptr);
    EXPECT_EQ(SoundFrame(p), at);
    PlayFor(p, 1000);
    EXPECT_GT(p.currentFrame, at + 20);  // the whole movie is there: no waiting
}

TEST(StreamPlayback, AStarvedStreamHoldsThePictureUntilTheDataCatchesUp) {
    MovieWriter w;
    w.frameRate = FrameRate(12);
    w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, kSamplesPerFrame));
    for (int i = 0; i < 400; i++) {
        w.AddTag(TagStreamBlock, RawBlockBody(std::vector<int16_t>(kSamplesPerFrame, 500)));
        w.ShowFrame();
    }
    const std::vector<uint8_t> file = w.Finish();
    VirtualPlayer p;
    p.soundBufferSeconds = 1;
    const size_t part = BytesThroughFrame(w, file, 30);
    AppendData(p, file.data(), static_cast<uint32_t>(part));
    PlayFor(p, 3000);
    ASSERT_NE(p.streamChannel, nullptr);
    EXPECT_TRUE(p.streamChannel->starved);
    const int32_t held = p.currentFrame;
    EXPECT_LE(held, 30);
    EXPECT_LE(SoundFrame(p), 31);
    PlayFor(p, 500);
    EXPECT_EQ(p.currentFrame, held);  // nothing more has arrived

    AppendData(p, file.data() + part, static_cast<uint32_t>(file.size() - part));
    PlayFor(p, 2000);
    EXPECT_FALSE(p.streamChannel->starved);
    EXPECT_GT(p.currentFrame, held + 50);
    EXPECT_LE(p.currentFrame, SoundFrame(p) + 1);
}

TEST(StreamPlayback, ClosingTheMovieStopsItsStream) {
    VirtualPlayer p;
    Feed(p, StreamMovie(100));
    PlayFor(p, 500);
    ASSERT_NE(p.streamChannel, nullptr);
    HostCloseMovie(p);
    EXPECT_EQ(p.streamChannel, nullptr);
    EXPECT_FALSE(p.timerRunning);
}

// A level's stream reads the level's data on the sound thread: unloading
// the level stops the stream while that data is still there.
const Movie* stoppingLevel = nullptr;
bool stoppedWithData = false;
TEST(StreamPlayback, UnloadingALevelStopsItsStreamBeforeItsDataGoes) {
    VirtualPlayer p;
    Feed(p, StreamMovie(100));
    Movie* level = GetLevel(p, 1, false);
    ASSERT_NE(level, nullptr);
    Feed(*level, StreamMovie(100));
    PlayFor(p, 500);
    ASSERT_NE(level->streamChannel, nullptr);

    const ModelProcs saved = Model();
    ModelProcs watching = saved;
    static void (*stop)(Timeline&) = saved.stopStreamSound;
    watching.stopStreamSound = [](Timeline& t) {
        if (&t == stoppingLevel) stoppedWithData = t.owner->buffer != nullptr;
        stop(t);
    };
    stoppingLevel = level;
    InstallModelProcs(watching);
    UnloadLevel(p, 1);
    InstallModelProcs(saved);
    EXPECT_TRUE(stoppedWithData);
}

TEST(StreamPlayback, AHeadWithoutSamplesPerFrameLeavesTheTimelineToTheClock) {
    MovieWriter w;
    w.frameRate = FrameRate(12);
    w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, 0));
    for (int i = 0; i < 60; i++) {
        w.AddTag(TagStreamBlock, RawBlockBody({1, 2, 3}));
        w.ShowFrame();
    }
    VirtualPlayer p;
    Feed(p, w.Finish());
    PlayFor(p, 1000);
    EXPECT_EQ(p.streamChannel, nullptr);
    EXPECT_GE(p.currentFrame, 10);
    EXPECT_LE(p.currentFrame, 13);
}

// Two streams: the first registered timeline whose stream drives (the
// sprite, registered after level 0) sets the number of frames; level 0,
// with a slower stream of its own, waits for its sound on each pass.
TEST(StreamPlayback, ATimelineThatIsNotTheMasterWaitsForItsOwnSound) {
    TagStream inner;
    inner.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, kSamplesPerFrame));
    for (int i = 0; i < 400; i++) {
        inner.AddTag(TagStreamBlock, RawBlockBody(std::vector<int16_t>(kSamplesPerFrame, 300)));
        inner.ShowFrame();
    }
    MovieWriter w;
    w.frameRate = FrameRate(12);
    w.AddTag(TagSprite, SpriteBody(1, inner));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, 1024));  // 10.8 frames a second
    for (int i = 0; i < 100; i++) {
        w.AddTag(TagStreamBlock, RawBlockBody(std::vector<int16_t>(1024, 200)));
        w.ShowFrame();
    }
    VirtualPlayer p;
    p.looping = false;
    Feed(p, w.Finish());
    PlacedObject* clip = At(p.rootObject, 1);
    ASSERT_NE(clip, nullptr);
    Timeline& sprite = *clip->timeline;
    PlayFor(p, 3000);
    ASSERT_NE(sprite.streamChannel, nullptr);
    ASSERT_NE(p.streamChannel, nullptr);
    EXPECT_EQ(p.displayState.timelines, &sprite);
    const int32_t spriteSound = StreamFrame(*sprite.streamChannel, ClockNowMs(*p.clock));
    EXPECT_GT(spriteSound, 100);
    EXPECT_GE(sprite.currentFrame, spriteSound - 1);
    EXPECT_LE(sprite.currentFrame, spriteSound + 1);
    // Level 0 keeps to its own sound, not to the master's pace.
    const int32_t levelSound = SoundFrame(p);
    EXPECT_GT(levelSound, 20);
    EXPECT_LE(p.currentFrame, levelSound + 1);
    EXPECT_GE(p.currentFrame, levelSound - 1);
}

// MPEG audio streams, from lame's tones.

Mp3File StreamTone() {
    SoundResult<Mp3File> r = ReadMp3File(std::string(VORLA_STREAM_MP3) + "/tone_22050_mono_4s.mp3");
    EXPECT_TRUE(r) << r.error;
    return r ? *r : Mp3File{};
}

// One MP3 frame (576 samples) a movie frame, every block with `discard`.
std::vector<uint8_t> OneFramePerBlock(const Mp3File& mp3, int16_t discard) {
    MovieWriter w;
    w.AddTag(TagStreamHead, RawStreamHead(mp3.Format(), 576, mp3.Latency()));
    for (const Mp3Frame& f : mp3.frames) {
        w.AddTag(TagStreamBlock,
                 MpegBlockBody(576, discard, mp3.bytes.data() + f.offset, f.length));
        w.ShowFrame();
    }
    return w.Finish();
}

// What the stream plays from block `from` on, starting afresh there.
std::vector<int16_t> PlayFromBlock(const std::vector<uint8_t>& movie, size_t from, uint32_t n) {
    VirtualPlayer p;
    Feed(p, movie);
    HandFeeder f(p, TagOffsets(p, TagStreamBlock)[from]);
    p.streamRestart = true;
    std::vector<int16_t> out;
    for (uint32_t at = 0; at < n; at += 1024) {
        std::vector<int16_t> part = f.Fill(1024);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A second stream head mid-stream changes the format under the playing
// channel: whatever it then plays, it reads nothing outside the movie's data
// (the sanitizer builds would see it).
TEST(StreamPlayback, AHeadThatChangesTheFormatMidStream) {
    const Mp3File mp3 = StreamTone();
    const EncodedStream adpcm = AdpcmStream(
        PcmFromSamples(44100, true, std::vector<int16_t>(2 * 44100, 1200)), 5, FrameRate(12));
    MovieWriter w;
    w.frameRate = FrameRate(12);
    w.AddTag(TagStreamHead, RawStreamHead(kRaw16Mono11k, 8));
    for (int i = 0; i < 30; i++) {
        if (i == 10) AddStreamHead(w.tags, adpcm);
        if (i == 20) w.AddTag(TagStreamHead, RawStreamHead(mp3.Format(), 576, mp3.Latency()));
        if (i < 10) w.AddTag(TagStreamBlock, RawBlockBody(std::vector<int16_t>(8, 700)));
        if (i >= 10 && i < 20) AddStreamBlock(w.tags, adpcm, static_cast<size_t>(i - 10));
        if (i >= 20) {
            const Mp3Frame& f = mp3.frames[static_cast<size_t>(i)];
            w.AddTag(TagStreamBlock,
                     MpegBlockBody(576, 100, mp3.bytes.data() + f.offset, f.length));
        }
        w.ShowFrame();
    }
    VirtualPlayer p;
    p.looping = false;
    Feed(p, w.Finish());
    for (int i = 0; i < 100 && p.playing; i++)
        TickFrame(p);
    EXPECT_EQ(p.currentFrame, 29);
}

TEST(MpegStream, ABlockDiscardTrimsOnlyTheBlockPlayingStartsAt) {
    const Mp3File mp3 = StreamTone();
    const std::vector<int16_t> plain = PlayFromBlock(OneFramePerBlock(mp3, 0), 30, 8192);
    const std::vector<int16_t> trimmed = PlayFromBlock(OneFramePerBlock(mp3, 300), 30, 8192);
    // The same sound, 300 samples earlier: the first block lost its first
    // 300 samples and no later block lost any.
    ASSERT_EQ(plain.size(), trimmed.size());
    EXPECT_EQ(std::vector<int16_t>(trimmed.begin(), trimmed.end() - 300),
              std::vector<int16_t>(plain.begin() + 300, plain.end()));
    EXPECT_FALSE(AllSilent(std::vector<int16_t>(plain.begin() + 2000, plain.end())));
}

// Play on a timeline that already plays (a frame action's play(), say)
// starts nothing: its MPEG stream decodes on as one bitstream, and no block
// after the first is trimmed.
TEST(MpegStream, PlayWhilePlayingLeavesTheStreamAlone) {
    const std::vector<uint8_t> movie = OneFramePerBlock(StreamTone(), 300);
    std::vector<int16_t> heard[2];
    for (int playAgain = 0; playAgain < 2; playAgain++) {
        VirtualPlayer p;
        Feed(p, movie);
        ASSERT_TRUE(p.playing);
        HandFeeder f(p, TagOffsets(p, TagStreamBlock)[30]);
        p.streamRestart = true;
        for (int k = 0; k < 8; k++) {
            if (playAgain && k == 2) Play(p);
            std::vector<int16_t> part = f.Fill(1024);
            heard[playAgain].insert(heard[playAgain].end(), part.begin(), part.end());
        }
    }
    EXPECT_EQ(heard[1], heard[0]);
    EXPECT_FALSE(AllSilent(heard[0]));
}

// What an authored MP3 soundtrack plays from block `from` on, starting
// afresh there.
std::vector<int16_t> Mp3SoundtrackFrom(const EncodedStream& stream, size_t from, uint32_t n) {
    MovieWriter w;
    w.frameRate = FrameRate(12);
    AddStreamHead(w.tags, stream);
    for (size_t k = 0; k < stream.blocks.size(); k++) {
        AddStreamBlock(w.tags, stream, k);
        w.ShowFrame();
    }
    return PlayFromBlock(w.Finish(), from, n);
}

// The blocks' sample counts and discards put every starting point at its
// frame's own place in the sound: played from frame 5, the soundtrack is
// what it is 5 frames into playing from the start.
TEST(MpegStream, AnMp3SoundtrackPlayedFromAnyFrameIsInPlace) {
    const EncodedStream stream = Mp3Stream(StreamTone(), FrameRate(12));
    const std::vector<int16_t> whole = Mp3SoundtrackFrom(stream, 0, 40960);
    for (size_t from : {size_t{5}, size_t{9}}) {
        const std::vector<int16_t> part = Mp3SoundtrackFrom(stream, from, 20480);
        const size_t at = from * stream.samplesPerFrame;
        // Past the decoder's first frames, where the fresh start differs,
        // the same samples (but for the last bit of the synthesis' rounding).
        int32_t worst = 0;
        for (size_t i = 4000; i < 16000; i++)
            worst = std::max(worst, std::abs(int32_t{part[i]} - whole[at + i]));
        EXPECT_LE(worst, 2) << from;
    }
}

TEST(MpegStream, AMovieWithAnMp3SoundtrackKeepsItsFramesInStepWithTheSound) {
    const Mp3File mp3 = StreamTone();
    const EncodedStream stream = Mp3Stream(mp3, FrameRate(12));
    MovieWriter w;
    w.frameRate = FrameRate(6);  // the clock alone would go at half the pace
    AddStreamHead(w.tags, stream);
    for (size_t k = 0; k < stream.blocks.size(); k++) {
        AddStreamBlock(w.tags, stream, k);
        w.ShowFrame();
    }
    VirtualPlayer p;
    p.looping = false;
    Feed(p, w.Finish());
    PlayFor(p, 3000);
    ASSERT_NE(p.streamChannel, nullptr);
    EXPECT_TRUE(StreamDrives(*p.streamChannel));
    const int32_t sound = SoundFrame(p);
    EXPECT_GT(sound, 28);  // 12 a second after the silent start-up buffers
    EXPECT_GE(p.currentFrame, sound - 1);
    EXPECT_LE(p.currentFrame, sound + 1);
}

}  // namespace
}  // namespace vorla
