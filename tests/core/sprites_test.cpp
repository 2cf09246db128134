/*
 * Checks how sprite instances, levels and loaded movies are created, found by path, duplicated and
 * removed, by playing small movies built in memory. A MovieWriter collects the tags, Feed hands
 * the finished bytes to a VirtualPlayer, TickFrame moves its virtual clock on by one frame period,
 * and At or FindTarget picks out the object or timeline to inspect. Feeding level 0 already shows
 * its frame 0, so tests look at it before the first tick. Where memory matters, the player lives
 * in an inner block, and the live block count is compared with the fixture's starting count once
 * that block has destroyed it.
 */
#include "core/sprites.h"

#include <gtest/gtest.h>

#include <string>

#include "core/character.h"
#include "core/display_list.h"
#include "platform/memory.h"
#include "stage_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

class SpritesTest : public ::testing::Test {
  protected:
    // Taken before the test body builds a movie or player, so a later equal count means that
    // everything allocated in between was given back.
    void SetUp() override { live = MemLiveBlocks(); }
    int64_t live;
};

// A sprite (id 10) of `frames` frames that moves a square at depth 1 one
// pixel right per frame.
void DefineCounterSprite(TagStream& t, uint16_t id = 10, int frames = 3) {
    // The square always takes id 1 in the stream it is written to. Tests rely on that id when they
    // look up or place a plain shape beside the sprite.
    DefineSquare(t, 1);
    TagStream inner;
    inner.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    for (int i = 0; i < frames; i++) {
        // Frame 0 needs no move because the placement above is already at 0. Positions are in
        // twips, 20 to a pixel, so three frames put the square at 0, 20 and 40.
        if (i) inner.AddTag(TagPlace2, Place2Body(MoveTo(1, 20 * i, 0)));
        inner.ShowFrame();
    }
    t.AddTag(TagSprite, SpriteBody(id, inner));
}

// A placement that FindTarget can reach, since paths are resolved by instance name.
Place2 Named(uint16_t depth, uint16_t id, const char* name) {
    Place2 p = PlaceNew(depth, id);
    p.name = name;
    return p;
}

TEST_F(SpritesTest, InstancesPlayIndependentlyOfEachOtherAndOfTheirParent) {
    MovieWriter w;
    DefineCounterSprite(w.tags);
    w.AddTag(TagPlace2, Place2Body(Named(1, 10, "a")));
    w.AddTag(TagPlace2, Place2Body(Named(2, 10, "b")));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    PlacedObject* a = At(p.rootObject, 1);
    PlacedObject* b = At(p.rootObject, 2);
    ASSERT_NE(a->timeline, b->timeline);
    EXPECT_EQ(a->timeline->currentFrame, 0) << "frame 0 shows at once";
    EXPECT_EQ(a->timeline->owner, &p);
    TickFrame(p);
    EXPECT_FALSE(p.playing) << "the one-frame parent stopped";
    EXPECT_EQ(a->timeline->currentFrame, 1) << "the sprite moves on regardless";
    // Stopped at frame 1, so the next tick separates the two instances: a goes on to 2 while b
    // stays.
    Stop(*b->timeline);
    TickFrame(p);
    EXPECT_EQ(a->timeline->currentFrame, 2);
    EXPECT_EQ(b->timeline->currentFrame, 1);
    // The third tick takes a past its last frame, 2, and back to 0. The square must return to its
    // frame 0 position as well, not stay at the 40 twips of frame 2.
    TickFrame(p);
    EXPECT_EQ(a->timeline->currentFrame, 0) << "a sprite loops on its own";
    EXPECT_EQ(At(a, 1)->matrix.tx, 0);
}

TEST_F(SpritesTest, TargetPaths) {
    MovieWriter w;
    DefineCounterSprite(w.tags);
    TagStream outerStream;
    outerStream.AddTag(TagPlace2, Place2Body(Named(1, 10, "inner")));
    outerStream.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(11, outerStream));
    w.AddTag(TagPlace2, Place2Body(Named(1, 11, "a")));
    w.AddTag(TagPlace2, Place2Body(Named(2, 10, "b")));
    // An ordinary clip that bears a level's name, to show which of the two a path picks.
    w.AddTag(TagPlace2, Place2Body(Named(3, 10, "_level1")));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    Movie* level1 = GetLevel(p, 1, false);
    MovieWriter w1;
    DefineCounterSprite(w1.tags);
    w1.AddTag(TagPlace2, Place2Body(Named(1, 10, "c")));
    w1.ShowFrame();
    Feed(*level1, w1.Finish());
    // The level's objects are inspected only after this tick. The assertion below guards the case
    // table, which reads through the level's root object.
    TickFrame(p);
    ASSERT_NE(level1->rootObject, nullptr);

    PlacedObject* a = At(p.rootObject, 1);
    PlacedObject* inner = At(a, 1);
    PlacedObject* b = At(p.rootObject, 2);
    // Paths are resolved from `start`. An empty path is the start's own timeline, a leading slash
    // goes to the root, and each ".." climbs one parent, so "../../b" from inner passes a and the
    // root before it finds b. Names ignore case. A bare "_level1" means the level even though a
    // clip has that name, and "/_level1" reaches the clip. Climbing above the root gives null.
    struct Case {
        PlacedObject* start;
        const char* path;
        Timeline* expected;
    } cases[] = {
        {inner, "/", &p},
        {inner, "", inner->timeline},
        {p.rootObject, "a", a->timeline},
        {p.rootObject, "_level0/a", a->timeline},
        {p.rootObject, "_LEVEL0/A", a->timeline},
        {p.rootObject, "_vorla0/a/inner", inner->timeline},
        {a, "../b", b->timeline},
        {inner, "../../b", b->timeline},
        {inner, "/b", b->timeline},
        {p.rootObject, "/_level1", At(p.rootObject, 3)->timeline},
        {p.rootObject, "_level1", level1},
        {p.rootObject, "_level1/c", At(level1->rootObject, 1)->timeline},
        {p.rootObject, "_level2", nullptr},
        {p.rootObject, "missing", nullptr},
        {p.rootObject, "a/missing", nullptr},
        {p.rootObject, "../..", nullptr},
        {b, "1", nullptr},  // shapes are never targets
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTarget(*c.start, c.path), c.expected) << c.path;
}

TEST_F(SpritesTest, ParseLevelName) {
    // Digits are read up to the first other character, so "_level7x9" gives 7, and a prefix with
    // no digits gives 0. Without a full prefix the result is -1, and a number too large for 32
    // bits stops at INT32_MAX instead of wrapping.
    struct Case {
        const char* s;
        int32_t level;
    } cases[] = {{"_level0", 0}, {"_LEVEL12", 12}, {"_vorla3", 3},
                 {"_level", 0},  {"_level7x9", 7}, {"level1", -1},
                 {"_lev", -1},   {"", -1},         {"_level99999999999999", INT32_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseLevelName(c.s), c.level) << c.s;
}

// A movie whose square stands at x twips in both of its frames, so ticks do not change the
// position and x tells which movie an object came from.
std::vector<uint8_t> OneSquareMovie(int32_t x) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1, x, 0)));
    w.ShowFrame();
    w.ShowFrame();
    return w.Finish();
}

TEST_F(SpritesTest, LevelsStackAndReplace) {
    {
        VirtualPlayer p;
        Feed(p, OneSquareMovie(0));
        // Levels 1 and 3 are made without a level 2: numbers may have gaps, and the root list
        // holds each level at the depth equal to its number.
        Movie* one = GetLevel(p, 1, false);
        Feed(*one, OneSquareMovie(100));
        Movie* three = GetLevel(p, 3, false);
        Feed(*three, OneSquareMovie(300));
        TickFrame(p);
        EXPECT_EQ(Depths(&p.displayState.root), (std::vector<int>{0, 1, 3}));
        // Loading level 1 again replaces what it showed.
        EXPECT_EQ(GetLevel(p, 1, false), one);
        // The level keeps its address but loses its objects and data, so `one` can be fed again
        // while anything found inside it has to be looked up afresh.
        EXPECT_EQ(one->rootObject, nullptr);
        EXPECT_EQ(one->buffer, nullptr);
        Feed(*one, OneSquareMovie(111));
        TickFrame(p);
        EXPECT_EQ(At(one->rootObject, 1)->matrix.tx, 111);
        // keep leaves a level as it is.
        EXPECT_EQ(GetLevel(p, 3, true), three);
        EXPECT_NE(three->rootObject, nullptr);
        UnloadLevel(p, 3);
        EXPECT_EQ(Depths(&p.displayState.root), (std::vector<int>{0, 1}));
        // Loading into level 0 closes every other level.
        EXPECT_EQ(GetLevel(p, 0, false), &p);
        EXPECT_EQ(p.nextLevel, nullptr);
        // Level 0 loses its own content too, so the root list is empty rather than holding just
        // depth 0.
        EXPECT_EQ(p.displayState.root.firstChild, nullptr);
        // 70000 is above 65535, the largest 16-bit value. The call must refuse it and not wrap
        // round to level 4464.
        EXPECT_EQ(GetLevel(p, 70000, false), nullptr) << "no such level number";
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST_F(SpritesTest, LoadingIntoASpriteTarget) {
    {
        MovieWriter w;
        DefineCounterSprite(w.tags);
        // The depth, name and matrix are all distinctive, because the loaded movie and later the
        // empty clip have to take them over from the sprite.
        Place2 target = Named(4, 10, "target");
        target.matrix = Translate(70, 80);
        w.AddTag(TagPlace2, Place2Body(target));
        w.ShowFrame();
        VirtualPlayer p;
        Feed(p, w.Finish());
        Timeline* t = FindTarget(*p.rootObject, "target");
        ASSERT_NE(t, nullptr);
        Movie* loaded = LoadIntoTarget(*t);
        ASSERT_NE(loaded, nullptr);
        // The object is looked up again because loading changes what stands at this depth. From
        // here on its timeline is the loaded movie and no longer `t`.
        PlacedObject* o = At(p.rootObject, 4);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->character->kind, KindLoadedMovie);
        EXPECT_EQ(NameOf(o), "target");
        EXPECT_EQ(o->matrix.tx, 70);
        EXPECT_EQ(o->timeline, loaded);
        // A loaded movie is its own owner, unlike a sprite instance, whose timeline belongs to the
        // movie that defined it. Its level number is the depth it was loaded at.
        EXPECT_EQ(loaded->owner, loaded);
        EXPECT_EQ(loaded->levelNumber, 4);
        EXPECT_EQ(FindTarget(*p.rootObject, "target"), loaded);
        Feed(*loaded, OneSquareMovie(5));
        // This tick brings the loaded movie to its frame 0, not past it.
        TickFrame(p);
        EXPECT_EQ(loaded->currentFrame, 0);
        ASSERT_NE(At(o, 1), nullptr);
        // Both movies define a shape 1, so the id alone could not tell whose dictionary was used.
        // The character's owner does.
        EXPECT_EQ(At(o, 1)->character->owner, loaded) << "its own dictionary";
        // Emptying the target leaves an empty clip with the same placement.
        EmptyTarget(*loaded);
        PlacedObject* empty = At(p.rootObject, 4);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->character->id, kEmptyClipId);
        EXPECT_EQ(NameOf(empty), "target");
        EXPECT_EQ(empty->matrix.ty, 80);
        EXPECT_EQ(empty->firstChild, nullptr);
        // A second load, then removing the object destroys the loaded movie.
        Movie* again = LoadIntoTarget(*FindTarget(*p.rootObject, "target"));
        ASSERT_NE(again, nullptr);
        Feed(*again, OneSquareMovie(6));
        // The movie is removed with its data fed but without a tick in between, so teardown is
        // also exercised on a movie that has not been ticked since loading.
        RemoveObject(*p.rootObject, 4);
        EXPECT_EQ(FindTarget(*p.rootObject, "target"), nullptr);
    }
    EXPECT_EQ(MemLiveBlocks(), live) << "the loaded movies and the empty clip are freed";
}

TEST_F(SpritesTest, DuplicateAndRemoveClips) {
    MovieWriter w;
    DefineCounterSprite(w.tags);
    w.AddTag(TagPlace2, Place2Body(Named(1, 10, "a")));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    // Moves the original to frame 1, so that a copy starting at 0 can be told from one that
    // inherits the original's position.
    TickFrame(p);
    Timeline* a = FindTarget(*p.rootObject, "a");
    ASSERT_EQ(a->currentFrame, 1);
    // A plain shape is put at the depth the copy will take. The duplicate has to clear that depth
    // first: a count of 3 below would mean both objects were left there.
    PlaceInfo occupant = EmptyPlaceInfo();
    occupant.character = FindCharacter(p, 1);
    occupant.flags = kPlaceCharacter;
    occupant.depth = kScriptDepthBase;
    AddObject(*p.rootObject, occupant);

    DuplicateClip(*a, "copy", kScriptDepthBase);
    PlacedObject* copy = At(p.rootObject, kScriptDepthBase);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(CountChildren(p.rootObject), 2) << "the occupant was removed first";
    EXPECT_EQ(NameOf(copy), "copy");
    EXPECT_EQ(copy->ratio, 0xFFFF);
    EXPECT_EQ(copy->timeline->currentFrame, 0) << "the copy starts at its frame 0";
    // The player itself is a level's timeline, so this call must add nothing and the child count
    // stays at 2.
    DuplicateClip(p, "levels are not clips", kScriptDepthBase + 5);
    EXPECT_EQ(CountChildren(p.rootObject), 2);

    RemoveClip(*a);  // placed by the timeline: stays
    EXPECT_NE(At(p.rootObject, 1), nullptr);
    // The copy was made by DuplicateClip and can be removed this way, in contrast to the clip at
    // depth 1 just above.
    RemoveClip(*copy->timeline);
    EXPECT_EQ(At(p.rootObject, kScriptDepthBase), nullptr);
}

// The parent's timeline moving a loaded movie's depth with a shape id keeps
// the loaded movie: its object owns the movie, which must go with it.
TEST_F(SpritesTest, AMoveNeverTakesALoadedMoviesCharacter) {
    {
        MovieWriter w;
        DefineCounterSprite(w.tags);
        w.AddTag(TagPlace2, Place2Body(Named(4, 10, "target")));
        w.ShowFrame();
        // A move that also names a character asks to swap what is at the depth. It runs in frame
        // 1, after the movie has been loaded there, and carries a new position so that the two
        // effects can be checked apart.
        Place2 move = MoveTo(4, 30, 0);
        move.characterId = 1;
        w.AddTag(TagPlace2, Place2Body(move));
        w.ShowFrame();
        VirtualPlayer p;
        Feed(p, w.Finish());
        Movie* loaded = LoadIntoTarget(*FindTarget(*p.rootObject, "target"));
        ASSERT_NE(loaded, nullptr);
        Feed(*loaded, OneSquareMovie(5));
        TickFrame(p);
        ASSERT_EQ(p.currentFrame, 1);
        PlacedObject* o = At(p.rootObject, 4);
        EXPECT_EQ(o->character->kind, KindLoadedMovie);
        EXPECT_EQ(o->timeline, loaded);
        EXPECT_EQ(o->matrix.tx, 30) << "the rest of the move applies";
        RemoveObject(*p.rootObject, 4);
        // The list is searched by comparing addresses only. `loaded` must not be read through
        // here, because its object has just been removed.
        for (Timeline* t = p.displayState.timelines; t; t = t->nextTimeline)
            EXPECT_NE(t, loaded) << "the loaded movie went with its object";
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

// Copies of an empty clip share its player-made character, which must go
// back to the pool exactly once, with the last of them.
TEST_F(SpritesTest, DuplicatesOfAnEmptyClip) {
    {
        MovieWriter w;
        DefineCounterSprite(w.tags);
        w.AddTag(TagPlace2, Place2Body(Named(1, 10, "a")));
        w.ShowFrame();
        VirtualPlayer p;
        Feed(p, w.Finish());
        // Counted after the feed, so it covers the characters the movie defines and leaves out the
        // empty clip's character, which is made later.
        const uint32_t defined = PoolBlocksInUse(p.characterPool);
        EmptyTarget(*FindTarget(*p.rootObject, "a"));
        Timeline* empty = FindTarget(*p.rootObject, "a");
        ASSERT_NE(empty, nullptr);
        ASSERT_EQ(empty->rootObject->character->id, kEmptyClipId);
        DuplicateClip(*empty, "b", kScriptDepthBase);
        DuplicateClip(*empty, "c", kScriptDepthBase + 1);
        PlacedObject* b = At(p.rootObject, kScriptDepthBase);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->character->kind, KindSprite);
        // Duplicating onto the clip's own depth replaces the clip by its copy.
        DuplicateClip(*FindTarget(*p.rootObject, "c"), "d", kScriptDepthBase + 1);
        EXPECT_EQ(NameOf(At(p.rootObject, kScriptDepthBase + 1)), "d");
        // The three are the emptied clip at depth 1, b and d.
        EXPECT_EQ(CountChildren(p.rootObject), 3);
        // The copies go first and the emptied clip last. The character may return to the pool only
        // with the third removal, which brings the count back to `defined`.
        RemoveClip(*b->timeline);
        RemoveObject(*p.rootObject, kScriptDepthBase + 1);
        RemoveObject(*p.rootObject, 1);
        EXPECT_EQ(PoolBlocksInUse(p.characterPool), defined);
        Character* x = AddCharacter(p, 100);
        Character* y = AddCharacter(p, 101);
        EXPECT_NE(x, y) << "a block freed twice is handed out twice";
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST_F(SpritesTest, VariablesSinks) {
    // Filled in through the context pointer, since the handler captures nothing. It is declared
    // outside the block below so that it outlives the player holding its address.
    struct Received {
        Timeline* target = nullptr;
        std::string text;
        int calls = 0;
    } got;
    auto handler = [](Timeline& target, const char* text, void* context) {
        Received* r = static_cast<Received*>(context);
        r->target = &target;
        // Copied during the call, so the later comparisons do not depend on how long the passed
        // text stays valid.
        r->text = text;
        r->calls++;
    };
    {
        MovieWriter w;
        DefineCounterSprite(w.tags);
        w.AddTag(TagPlace2, Place2Body(Named(1, 10, "box")));
        w.ShowFrame();
        VirtualPlayer p;
        p.variableTextHandler = handler;
        p.variableTextContext = &got;
        Feed(p, w.Finish());

        Movie* sink = CreateVariablesSink(p, 0, "box");
        std::string text(5000, 'x');  // grows the buffer more than once
        // The text is 5004 bytes. In steps of 700 that makes seven full pieces and a last one of
        // 104, and the eight appends must still lead to a single handler call with the joined
        // text.
        text = "a=1&" + text;
        for (size_t at = 0; at < text.size(); at += 700)
            AppendData(*sink, reinterpret_cast<const uint8_t*>(text.data()) + at,
                       static_cast<uint32_t>(std::min<size_t>(700, text.size() - at)));
        FinishVariablesSink(p, sink);
        EXPECT_EQ(got.calls, 1);
        EXPECT_EQ(got.target, FindTarget(*p.rootObject, "box"));
        EXPECT_EQ(got.text, text);

        // A level that does not exist yet gets made, with a root to hold
        // the variables.
        sink = CreateVariablesSink(p, 2, nullptr);
        // Three bytes without a terminating null: the handler must still receive a proper C
        // string.
        AppendData(*sink, reinterpret_cast<const uint8_t*>("b=2"), 3);
        FinishVariablesSink(p, sink);
        EXPECT_EQ(got.calls, 2);
        EXPECT_EQ(got.text, "b=2");
        ASSERT_NE(p.nextLevel, nullptr);
        EXPECT_EQ(got.target, p.nextLevel);
        EXPECT_NE(p.nextLevel->rootObject, nullptr);

        // A path that is a level name but no clip reaches that level.
        sink = CreateVariablesSink(p, 0, "_level2");
        // Finished with nothing appended. This is the third handler call, which the counts below
        // build on.
        FinishVariablesSink(p, sink);
        EXPECT_EQ(got.target, p.nextLevel);
        EXPECT_EQ(got.text, "") << "an empty load is still handed over";

        // The sink is created and finished even though its path leads nowhere, so the block count
        // at the end also covers its release.
        sink = CreateVariablesSink(p, 0, "nowhere");
        FinishVariablesSink(p, sink);
        EXPECT_EQ(got.calls, 3) << "a path that names nothing loads nothing";
        FinishVariablesSink(p, &p);  // not a sink: nothing happens
        EXPECT_EQ(got.calls, 3);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST_F(SpritesTest, ASpriteThatPlacesItselfIsBounded) {
    {
        // Sprite 10 places itself; sprite 11 places 12, which places 11.
        MovieWriter w;
        TagStream self;
        // Two copies of itself, so unchecked nesting would double the number of instances at each
        // step down.
        self.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10)));
        self.AddTag(TagPlace2, Place2Body(PlaceNew(2, 10)));
        self.ShowFrame();
        w.AddTag(TagSprite, SpriteBody(10, self));
        TagStream a, b;
        // Sprite 11 names 12 before 12 is defined. That works because the instances are placed
        // after all the definitions, at the end of the movie.
        a.AddTag(TagPlace2, Place2Body(PlaceNew(1, 12)));
        a.ShowFrame();
        b.AddTag(TagPlace2, Place2Body(PlaceNew(1, 11)));
        b.ShowFrame();
        w.AddTag(TagSprite, SpriteBody(11, a));
        w.AddTag(TagSprite, SpriteBody(12, b));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10)));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 11)));
        w.ShowFrame();
        VirtualPlayer p;
        Feed(p, w.Finish());
        PlacedObject* s = At(p.rootObject, 1);
        ASSERT_NE(s->timeline, nullptr);
        EXPECT_EQ(CountChildren(s), 2);
        // An object that gets no timeline of its own points to the one enclosing it, so this
        // pointer is not null and must not be taken for a sign of a separate instance.
        EXPECT_EQ(At(s, 1)->timeline, s->timeline) << "the inner copy has no timeline of its own";
        EXPECT_EQ(At(s, 1)->firstChild, nullptr);
        // From the root this goes through sprite 11 at depth 2, then 12, then 11 again. The cycle
        // is cut at the second 11, which exists as an object but places nothing.
        PlacedObject* cycle = At(At(At(p.rootObject, 2), 1), 1);
        ASSERT_NE(cycle, nullptr);
        EXPECT_EQ(cycle->character->id, 11);
        EXPECT_EQ(cycle->firstChild, nullptr);
        // Playing on must neither nest further nor fail when the sprites run their frame again.
        // There is nothing to compare afterwards except the block count.
        for (int i = 0; i < 3; i++)
            TickFrame(p);
    }
    {
        // A chain of 200 distinct sprites, each placing the next.
        MovieWriter w;
        const int kChain = 200;
        // Defined from the last to the first, so each sprite names one that is already in the
        // dictionary. Sprite 200 places nothing and ends the chain.
        for (int id = kChain; id >= 1; id--) {
            TagStream t;
            if (id < kChain)
                t.AddTag(TagPlace2, Place2Body(PlaceNew(1, static_cast<uint16_t>(id + 1))));
            t.ShowFrame();
            w.AddTag(TagSprite, SpriteBody(static_cast<uint16_t>(id), t));
        }
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
        w.ShowFrame();
        VirtualPlayer p;
        Feed(p, w.Finish());
        int depth = 0;
        // Follows first children from sprite 1 down. No sprite repeats, so a check for cycles
        // alone would let all 200 through, and it is the nesting limit that stops the chain. The
        // extra one in the expected count is the object placed at the limit, which has no
        // children.
        for (PlacedObject* o = At(p.rootObject, 1); o; o = o->firstChild)
            depth++;
        EXPECT_EQ(depth, kMaxSpriteNesting + 1) << "the deepest instance has no timeline";
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

}  // namespace
}  // namespace vorla
