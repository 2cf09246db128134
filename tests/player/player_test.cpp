#include "player/player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../core/stage_fixture.h"
#include "authoring/actions.h"
#include "core/character.h"
#include "core/display_list.h"
#include "core/sprites.h"
#include "platform/memory.h"

namespace vorla {
namespace {

using namespace vorla::testing;

class PlayerTest : public ::testing::Test {};

// Where the players' clocks stand when they are made.
constexpr uint32_t kStartMs = 1000;

// `frames` frames; frame i holds an action block that pushes the text of i
// and moves the square at depth 1 to x = 20 * i.
std::vector<uint8_t> CountingMovie(int frames, bool end = true) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 1, 500, 500)));  // never moves
    for (int i = 0; i < frames; i++) {
        if (i > 0) w.AddTag(TagPlace2, Place2Body(MoveTo(1, 20 * i, 0)));
        w.AddTag(TagActions, ActionsBody(ActionWriter().Push(std::to_string(i))));
        w.ShowFrame();
    }
    return w.Finish({.appendEnd = end});
}

// Which frames' action blocks are queued (the text each pushes).
std::vector<int> QueuedFrames(Player& p) {
    std::vector<int> frames;
    for (const uint8_t* b : DrainActions(p))
        frames.push_back(std::atoi(reinterpret_cast<const char*>(b) + 4));
    return frames;
}

// Which frames' action blocks ran, in order (the stack is emptied).
std::vector<int> RanFrames(Player& p) {
    std::vector<int> frames;
    for (uint32_t i = 0; i < p.script.stack.count; i++)
        frames.push_back(std::atoi(p.script.stack.entries[i]));
    ValueStackDestroy(p.script.stack);
    return frames;
}

TEST_F(PlayerTest, StartUpShowsFrameZeroAndStartsTheTimer) {
    VirtualPlayer p{kStartMs};
    Feed(p, CountingMovie(5));
    EXPECT_TRUE(p.started);
    EXPECT_TRUE(p.timerRunning);
    EXPECT_EQ(p.currentFrame, 0);
    EXPECT_EQ(p.nextFrameTime, 1000u);
    ASSERT_NE(p.rootObject, nullptr);
    EXPECT_EQ(p.rootObject->parent, &p.displayState.root);
    EXPECT_EQ(p.rootObject->character->kind, KindLevelRoot);
    EXPECT_NE(At(p.rootObject, 1), nullptr);
    EXPECT_EQ(RanFrames(p), std::vector<int>{0});
    EXPECT_EQ(QueuedFrames(p), std::vector<int>{});
}

TEST_F(PlayerTest, ByteAtATimeStartsOnceFrameZeroHasArrived) {
    std::vector<uint8_t> file = CountingMovie(3);
    VirtualPlayer p{kStartMs};
    size_t startedAt = 0;
    for (size_t i = 0; i < file.size(); i++) {
        AppendData(p, &file[i], 1);
        if (p.started && !startedAt) startedAt = i + 1;
    }
    Movie whole;
    Feed(whole, file);
    // Frame 0 ends with the first TagShowFrame: started exactly when it arrived.
    TagReader r;
    TagReaderInit(r, file.data(), whole.firstTagOffset);
    uint32_t firstFrameEnd = 0;
    while (ReadTagHeader(r, static_cast<uint32_t>(file.size())) >= 0 && !firstFrameEnd) {
        if (r.tagCode == TagShowFrame) firstFrameEnd = r.tagEnd;
        r.pos = r.tagEnd;
    }
    EXPECT_EQ(startedAt, firstFrameEnd);
    EXPECT_EQ(p.currentFrame, 0);
    EXPECT_EQ(RanFrames(p), std::vector<int>{0}) << "frame 0's actions run once";
}

TEST_F(PlayerTest, FramesAdvanceOnlyAsFarAsTheyHaveLoaded) {
    std::vector<uint8_t> file = CountingMovie(6);
    VirtualPlayer p{kStartMs};
    // Deliver until frame 2 is complete, and not a byte more.
    size_t at = 0;
    while (p.lastLoadedFrame < 2)
        AppendData(p, &file[at++], 1);
    ASSERT_TRUE(p.started);
    for (int i = 0; i < 10; i++)
        TickFrame(p);
    EXPECT_EQ(p.currentFrame, 2);
    EXPECT_TRUE(p.playing) << "waiting for data is not the end";
    AppendData(p, file.data() + at, static_cast<uint32_t>(file.size() - at));
    TickFrame(p);
    EXPECT_EQ(p.currentFrame, 3);
}

// `frames` empty frames at `fps` frames per second.
std::vector<uint8_t> EmptyFrames(int frames, int fps) {
    MovieWriter w;
    w.frameRate = FrameRate(fps);
    for (int i = 0; i < frames; i++)
        w.ShowFrame();
    return w.Finish();
}

// Also where the 31-bit millisecond clock wraps to 0 in the middle of the
// run, between one frame time and the next.
TEST_F(PlayerTest, TickAdvancesAtMostOncePerFramePeriod) {
    const std::vector<uint8_t> file = EmptyFrames(20, 20);  // 50 ms a frame
    for (uint32_t start : {1000u, 0x7FFFFFFFu - 120, 0x7FFFFFFFu - 75}) {
        SCOPED_TRACE(start);
        VirtualPlayer p{start};
        Feed(p, file);
        ASSERT_EQ(p.framePeriod, 50u);
        std::vector<int> advancedAt;
        for (int ms = 1; ms <= 200; ms++) {  // a tick every millisecond
            AdvanceClock(*p.clock, 1);
            const int32_t before = p.currentFrame;
            Tick(p, true);
            if (p.currentFrame != before) advancedAt.push_back(ms);
        }
        EXPECT_EQ(advancedAt, (std::vector<int>{1, 51, 101, 151}));
        EXPECT_EQ(p.currentFrame, 4);
        Tick(p, false);  // not from the timer: advances at once
        EXPECT_EQ(p.currentFrame, 5);
    }
}

// Each player times its frames on its own clock: moving one clock moves only
// that player, even where the two clocks stand at different times.
TEST_F(PlayerTest, PlayersOnSeparateClocksAdvanceIndependently) {
    const std::vector<uint8_t> file = EmptyFrames(20, 20);  // 50 ms a frame
    VirtualPlayer a{kStartMs};
    VirtualPlayer b{0x7FFFFFFFu - 20};
    Feed(a, file);
    Feed(b, file);
    ASSERT_EQ(a.currentFrame, 0);
    ASSERT_EQ(b.currentFrame, 0);
    for (int ms = 0; ms < 150; ms += 10) {
        AdvanceClock(*a.clock, 10);  // a runs, b's clock stands still
        Tick(a, true);
        Tick(b, true);
    }
    EXPECT_EQ(a.currentFrame, 3);  // at 10, 60 and 110 ms
    EXPECT_EQ(b.currentFrame, 1);  // its first tick came at its start time
    EXPECT_EQ(ClockNowMs(*b.clock), 0x7FFFFFFFu - 20);
    for (int ms = 0; ms < 100; ms += 10) {
        AdvanceClock(*b.clock, 10);  // now b runs, across its clock's wrap
        Tick(a, true);
        Tick(b, true);
    }
    EXPECT_EQ(a.currentFrame, 3);
    EXPECT_EQ(b.currentFrame, 3);  // at 50 and 100 ms after its start
}

TEST_F(PlayerTest, GoingBackReplaysQuietlyAndQueuesTheTargetFrameOnce) {
    VirtualPlayer p{kStartMs};
    Feed(p, CountingMovie(12));
    GotoFrame(p, 10);
    DrainActions(p);
    PlacedObject* moving = At(p.rootObject, 1);
    PlacedObject* still = At(p.rootObject, 2);
    GotoFrame(p, 3);
    EXPECT_EQ(p.currentFrame, 3);
    EXPECT_EQ(QueuedFrames(p), std::vector<int>{3}) << "no actions of frames 0 to 2";
    EXPECT_EQ(At(p.rootObject, 2), still) << "an unchanged shape keeps its identity";
    ASSERT_NE(At(p.rootObject, 1), nullptr);
    EXPECT_NE(At(p.rootObject, 1), moving) << "a shape that moved is the replayed one";
    EXPECT_EQ(At(p.rootObject, 1)->matrix.tx, 60);
    EXPECT_EQ(Depths(p.rootObject), (std::vector<int>{1, 2}));
    EXPECT_FALSE(p.playing);
    // Forward again with a rebuild: frames 4 to 6 are replayed quietly.
    GotoFrame(p, 7);
    EXPECT_EQ(QueuedFrames(p), std::vector<int>{7});
    EXPECT_EQ(At(p.rootObject, 1)->matrix.tx, 140);
}

TEST_F(PlayerTest, FrameCommandsAtTheEdges) {
    VirtualPlayer p{kStartMs};
    Feed(p, CountingMovie(4));
    GotoFrame(p, -5);
    EXPECT_EQ(p.currentFrame, 0);
    GotoFrame(p, 3);
    StepFrame(p, 1);  // past the last frame: stays at the end
    EXPECT_EQ(p.currentFrame, 3);
    Rewind(p);
    EXPECT_EQ(p.currentFrame, 0);
    // Play on a stopped, non-looping timeline at its end starts over.
    GotoFrame(p, 3);
    p.looping = false;
    Play(p);
    EXPECT_EQ(p.currentFrame, 0);
    EXPECT_TRUE(p.playing);
}

// A step asks the host to invalidate, but a request to draw at once that
// the host has not taken yet stays one.
TEST_F(PlayerTest, StepFrameNeverWeakensARefreshRequest) {
    VirtualPlayer p{kStartMs};
    Feed(p, CountingMovie(4));
    (void)HostRender(p, false);  // the host has shown everything
    StepFrame(p, 1);
    EXPECT_EQ(p.currentFrame, 1);
    EXPECT_EQ(HostRefreshRequest(p), Refresh::kInvalidate);
    Tick(p, false);  // asks to draw at once (the step stopped the movie)
    ASSERT_EQ(HostRefreshRequest(p), Refresh::kDrawNow);
    StepFrame(p, -1);
    EXPECT_EQ(p.currentFrame, 0);
    EXPECT_EQ(HostRefreshRequest(p), Refresh::kDrawNow);
}

TEST_F(PlayerTest, EndOfMovie) {
    {
        // Looping: back to frame 0 after the last frame.
        VirtualPlayer p{kStartMs};
        Feed(p, CountingMovie(3));
        for (int i = 0; i < 3; i++)
            TickFrame(p);
        EXPECT_EQ(p.currentFrame, 0);
        EXPECT_TRUE(p.playing);
    }
    {
        // A one-frame movie stops instead of re-seeking.
        VirtualPlayer p{kStartMs};
        Feed(p, CountingMovie(1));
        TickFrame(p);
        EXPECT_EQ(p.currentFrame, 0);
        EXPECT_FALSE(p.playing);
    }
    {
        // Without TagEnd the movie stays on its last frame and never loops.
        VirtualPlayer p{kStartMs};
        Feed(p, CountingMovie(3, false));
        for (int i = 0; i < 6; i++)
            TickFrame(p);
        EXPECT_EQ(p.currentFrame, 2);
        EXPECT_TRUE(p.playing);
    }
    {
        // Not looping: stops at the end.
        VirtualPlayer p{kStartMs};
        Feed(p, CountingMovie(3));
        p.looping = false;
        for (int i = 0; i < 5; i++)
            TickFrame(p);
        EXPECT_EQ(p.currentFrame, 2);
        EXPECT_FALSE(p.playing);
    }
}

TEST_F(PlayerTest, FindFrameLabel) {
    MovieWriter w;
    w.ShowFrame();
    w.AddTag(TagFrameLabel, FrameLabelBody("Scene2"));
    w.ShowFrame();
    w.ShowFrame();
    w.AddTag(TagFrameLabel, FrameLabelBody("last"));
    w.ShowFrame();
    std::vector<uint8_t> file = w.Finish();
    VirtualPlayer p{kStartMs};
    Feed(p, file);
    EXPECT_EQ(FindFrameLabel(p, "scene2"), 1);
    EXPECT_EQ(FindFrameLabel(p, "SCENE2"), 1);
    EXPECT_EQ(FindFrameLabel(p, "LAST"), 3);
    EXPECT_EQ(FindFrameLabel(p, "missing"), -1);
    EXPECT_EQ(p.currentFrame, 0) << "the scan does not move the timeline";
    GotoFrame(p, 1);
    EXPECT_STREQ(p.frameLabel, "Scene2");
    // A label that has not arrived yet is not found.
    VirtualPlayer partial{kStartMs};
    AppendData(partial, file.data(), static_cast<uint32_t>(file.size() - 12));
    EXPECT_EQ(FindFrameLabel(partial, "last"), -1);
}

TEST_F(PlayerTest, DictionaryRules) {
    MovieWriter w;
    w.AddTag(TagShape, ShapeBody(1, Rect{0, 100, 0, 100}));
    w.AddTag(TagShape, ShapeBody(1, Rect{0, 999, 0, 999}));    // ignored: id 1 exists
    w.AddTag(TagShape, ShapeBody(129, Rect{0, 200, 0, 200}));  // same chain as 1
    w.AddTag(TagShape, ShapeBody(257, Rect{0, 300, 0, 300}));
    w.ShowFrame();
    w.AddTag(TagFreeCharacter, FreeCharacterBody(129));
    w.ShowFrame();
    VirtualPlayer p{kStartMs};
    Feed(p, w.Finish());
    ASSERT_NE(FindCharacter(p, 1), nullptr);
    EXPECT_EQ(FindCharacter(p, 1)->bounds.xmax, 100);
    ASSERT_NE(FindCharacter(p, 129), nullptr);
    EXPECT_EQ(FindCharacter(p, 129)->bounds.xmax, 200);
    TickFrame(p);
    EXPECT_EQ(FindCharacter(p, 129), nullptr);
    EXPECT_NE(FindCharacter(p, 1), nullptr);
    EXPECT_NE(FindCharacter(p, 257), nullptr);
}

// Freeing a character that objects still show takes its id out of the
// dictionary at once (a new definition may reuse it) but keeps the character
// itself until its last object goes; the level root is the player's own and
// cannot be freed by a file.
TEST_F(PlayerTest, FreeingACharacterOnStageKeepsItForItsObjects) {
    int64_t live = MemLiveBlocks();
    {
        MovieWriter w;
        w.AddTag(TagShape, ShapeBody(1, Rect{0, 100, 0, 100}));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 1)));
        w.ShowFrame();
        w.AddTag(TagFreeCharacter, FreeCharacterBody(1));
        w.AddTag(TagFreeCharacter, FreeCharacterBody(kLevelRootId));
        w.AddTag(TagShape, ShapeBody(kLevelRootId, Rect{0, 900, 0, 900}));
        w.AddTag(TagShape, ShapeBody(2, Rect{0, 200, 0, 200}));
        w.AddTag(TagShape, ShapeBody(1, Rect{0, 300, 0, 300}));  // the id is free again
        w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 1)));
        w.ShowFrame();
        w.AddTag(TagRemove2, Remove2Body(1));
        w.ShowFrame();
        w.AddTag(TagRemove2, Remove2Body(2));
        w.ShowFrame();
        VirtualPlayer p{kStartMs};
        Feed(p, w.Finish());
        Character* old = At(p.rootObject, 1)->character;
        TickFrame(p);
        ASSERT_EQ(p.currentFrame, 1);
        EXPECT_EQ(p.rootObject->character->kind, KindLevelRoot);
        EXPECT_EQ(FindCharacter(p, kLevelRootId), p.rootObject->character)
            << "the level root stays defined";
        EXPECT_EQ(FindCharacter(p, 2)->bounds.xmax, 200);
        EXPECT_EQ(FindCharacter(p, 1)->bounds.xmax, 300);
        for (uint16_t depth : {1, 2}) {
            PlacedObject* o = At(p.rootObject, depth);
            EXPECT_EQ(o->character, old) << depth;
            EXPECT_EQ(o->character->id, 1) << depth;
            EXPECT_EQ(o->character->kind, KindShape) << depth;
            EXPECT_EQ(o->character->bounds.xmax, 100) << depth;
        }
        EXPECT_EQ(At(p.rootObject, 3)->character, FindCharacter(p, 1));
        // level root, the freed shape, shapes 2 and the new 1
        EXPECT_EQ(PoolBlocksInUse(p.characterPool), 4u);
        TickFrame(p);
        EXPECT_EQ(PoolBlocksInUse(p.characterPool), 4u) << "one object still shows it";
        TickFrame(p);
        EXPECT_EQ(PoolBlocksInUse(p.characterPool), 3u) << "freed with its last object";
        EXPECT_EQ(At(p.rootObject, 3)->character->bounds.xmax, 300);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST_F(PlayerTest, DefinitionsStoreWhatTheirTagsCarry) {
    MovieWriter w;
    w.AddTag(TagShape3, ShapeBody(1, Rect{-10, 10, -20, 20}, {7, 7}));
    w.AddTag(TagMorphShape, MorphShapeBody(2, Rect{0, 100, 0, 100}, Rect{50, 300, 60, 400}, {9}));
    w.AddTag(TagButton2, {3, 0, 1, 0x22, 0x44});  // id 3, track-as-menu flags 1
    w.AddTag(TagButton, {4, 0, 0x55});
    w.AddTag(TagButtonSound, {3, 0, 0xAA});
    w.AddTag(TagButtonSound, {3, 0, 0xBB});  // the first one stays
    w.AddTag(TagFont2, {5, 0, 0x05, 0x00, 3, 'A', 'b', 'c', 2, 0, 0xEE});
    w.AddTag(TagFontInfo, {5, 0, 0x11});
    w.AddTag(TagText, ShapeBody(6, Rect{0, 40, 0, 50}, {0x33}));
    w.AddTag(TagEditText, ShapeBody(7, Rect{0, 60, 0, 70}, {0x34}));
    w.AddTag(TagSound, SoundBody(8, 0x2E, 4410, {1, 2, 3}, 576));  // MPEG audio
    w.AddTag(TagSound, SoundBody(9, 0x0A, 100, {1, 2}));           // uncompressed
    w.AddTag(TagSound, SoundBody(10, 0x4A, 100, {1, 2}));          // not playable
    w.AddTag(TagBitsJpeg2, {11, 0, 0xFF, 0xD8}, TagForm::Long);
    w.AddTag(TagJpegTables, {0xFF, 0xD8, 0xFF, 0xD9});
    w.AddTag(TagJpegTables, {0xFF, 0xD8});  // later ones are ignored
    TagStream inner;
    inner.ShowFrame();
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(12, inner));
    w.ShowFrame();
    VirtualPlayer p{kStartMs};
    Feed(p, w.Finish());

    Character* shape = FindCharacter(p, 1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, KindShape);
    EXPECT_EQ(shape->tagCode, TagShape3);
    EXPECT_EQ(shape->bounds.ymin, -20);
    EXPECT_EQ(shape->data[0], 7);

    Character* morph = FindCharacter(p, 2);
    EXPECT_EQ(morph->kind, KindMorphShape);
    EXPECT_EQ(morph->bounds.xmax, 100);
    EXPECT_EQ(morph->u.morph.endBounds.ymax, 400);
    EXPECT_EQ(morph->data[0], 9);

    Character* button2 = FindCharacter(p, 3);
    EXPECT_EQ(button2->kind, KindButton);
    EXPECT_EQ(button2->u.button.trackAsMenu, 1);
    EXPECT_EQ(button2->data[0], 0x22) << "data starts after the flags byte";
    EXPECT_EQ(button2->u.button.soundBody[0], 0xAA);
    EXPECT_EQ(button2->u.button.colorBody, nullptr);
    EXPECT_EQ(FindCharacter(p, 4)->u.button.trackAsMenu, 0);
    EXPECT_EQ(FindCharacter(p, 4)->data[0], 0x55);

    Character* font = FindCharacter(p, 5);
    EXPECT_EQ(font->kind, KindFont);
    EXPECT_EQ(font->u.font.fontFlags, 5);
    EXPECT_EQ(font->u.font.glyphCount, 2);
    EXPECT_EQ(font->u.font.headerLength, 1 + 3 + 2);
    EXPECT_EQ(font->data[0], 0xEE);
    EXPECT_EQ(font->u.font.fontInfo[0], 0x11);

    EXPECT_EQ(FindCharacter(p, 6)->kind, KindText);
    EXPECT_EQ(FindCharacter(p, 6)->bounds.ymax, 50);
    EXPECT_EQ(FindCharacter(p, 7)->kind, KindEditText);
    EXPECT_EQ(FindCharacter(p, 7)->data[0], 0x34);

    Character* mp3 = FindCharacter(p, 8);
    ASSERT_NE(mp3, nullptr);
    EXPECT_EQ(mp3->u.sound.format, 0x2E);
    EXPECT_EQ(mp3->u.sound.sampleCount, 4410u);
    EXPECT_EQ(mp3->u.sound.discard, 576u);
    EXPECT_EQ(mp3->u.sound.length, 3u);
    EXPECT_EQ(mp3->data[0], 1);
    EXPECT_EQ(FindCharacter(p, 9)->u.sound.length, 2u);
    EXPECT_EQ(FindCharacter(p, 9)->u.sound.discard, 0u);
    EXPECT_EQ(FindCharacter(p, 10), nullptr) << "compression 4 defines nothing";

    Character* bitmap = FindCharacter(p, 11);
    EXPECT_EQ(bitmap->kind, KindBitmap);
    // The decoder re-reads the tag from its header.
    EXPECT_EQ(bitmap->data[0] | bitmap->data[1] << 8, TagBitsJpeg2 << 6 | 63);
    EXPECT_EQ(bitmap->u.bitmap.bodyLength, 6u + 4u);
    ASSERT_NE(p.jpegTables, nullptr);
    EXPECT_EQ(p.jpegTablesLength, 4u);

    Character* sprite = FindCharacter(p, 12);
    EXPECT_EQ(sprite->kind, KindSprite);
    EXPECT_EQ(sprite->u.sprite.frameCount, 2);
    EXPECT_EQ(sprite->u.sprite.streamLength, 6u);  // two show frames and the end
}

TEST_F(PlayerTest, CloseMovieEmptiesEverything) {
    int64_t live = MemLiveBlocks();
    {
        VirtualPlayer p{kStartMs};
        Feed(p, CountingMovie(3));
        Movie* level1 = GetLevel(p, 1, false);
        ASSERT_NE(level1, nullptr);
        Feed(*level1, CountingMovie(2));
        TickFrame(p);
        ASSERT_NE(level1->rootObject, nullptr);
        GotoFrame(p, 0);  // queues frame 0's actions again
        CloseMovie(p);
        EXPECT_EQ(p.nextLevel, nullptr);
        EXPECT_EQ(p.buffer, nullptr);
        EXPECT_FALSE(p.started);
        EXPECT_FALSE(p.timerRunning);
        EXPECT_EQ(p.displayState.root.firstChild, nullptr);
        EXPECT_EQ(PendingActions(p.displayState.actionQueue) > 0, true);
        EXPECT_TRUE(DrainActions(p).empty()) << "no action points into a freed buffer";
        // The player plays a new movie afterwards.
        Feed(p, CountingMovie(2));
        EXPECT_TRUE(p.started);
        EXPECT_EQ(p.currentFrame, 0);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST(ActionQueue, GrowsKeepsOrderAndDropsWhenFull) {
    ActionQueue q;
    ASSERT_TRUE(ActionQueueInit(q));
    Timeline a, b;
    static uint8_t blocks[5000];
    // Take a few out first so that the ring wraps before it grows.
    for (int i = 0; i < 10; i++)
        EnqueueActions(q, &blocks[i], &blocks[i] + 1, &a);
    const uint8_t* block;
    const uint8_t* end;
    Timeline* t;
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(DequeueActions(q, block, end, t));
    for (int i = 0; i < 5000; i++)
        EnqueueActions(q, &blocks[i], &blocks[i] + 1, i % 2 ? &b : &a);
    EXPECT_EQ(q.capacity, 4096u);
    EXPECT_EQ(PendingActions(q), 4096u);
    CancelActions(q, &b);
    for (int i = 0; i < 4096; i++) {
        ASSERT_TRUE(DequeueActions(q, block, end, t));
        if (i % 2) {
            EXPECT_EQ(block, nullptr);
        } else {
            EXPECT_EQ(block, &blocks[i]);
            EXPECT_EQ(end, &blocks[i] + 1);
            EXPECT_EQ(t, &a);
        }
    }
    EXPECT_FALSE(DequeueActions(q, block, end, t));
    ActionQueueDestroy(q);
}

TEST(ActionQueue, GrowthFailureKeepsWhatIsQueued) {
    ActionQueue q;
    ASSERT_TRUE(ActionQueueInit(q));
    Timeline a;
    static uint8_t blocks[40];
    for (int i = 0; i < 32; i++)
        EnqueueActions(q, &blocks[i], &blocks[i] + 1, &a);
    MemFailAt(1);
    EnqueueActions(q, &blocks[32], &blocks[32] + 1, &a);  // cannot grow: dropped
    MemFailAt(0);
    EXPECT_EQ(q.capacity, 32u);
    EXPECT_EQ(PendingActions(q), 32u);
    EnqueueActions(q, &blocks[33], &blocks[33] + 1, &a);  // grows now
    EXPECT_EQ(PendingActions(q), 33u);
    const uint8_t* block;
    const uint8_t* end;
    Timeline* t;
    for (int i = 0; i < 32; i++) {
        ASSERT_TRUE(DequeueActions(q, block, end, t));
        EXPECT_EQ(block, &blocks[i]);
    }
    ASSERT_TRUE(DequeueActions(q, block, end, t));
    EXPECT_EQ(block, &blocks[33]);
    ActionQueueDestroy(q);
}

}  // namespace
}  // namespace vorla
