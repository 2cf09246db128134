/*
 * Builds small movies in memory, feeds them to a virtual player and checks the display list they
 * produce: which object sits at which depth, what a move changes and what survives a jump back.
 * MovieWriter gathers definition and placement tags, ShowFrame closes a frame, and the finished
 * bytes go to Feed, after which frame 0 can be inspected at once. TickFrame then runs the next
 * frame's tags, while GotoFrame or the end of the movie causes frame 0 to be replayed and merged
 * with the objects already there. Object pointers taken before a step and compared after it tell
 * whether an object was kept or replaced.
 */
#include "core/display_list.h"

#include <gtest/gtest.h>

#include "core/character.h"
#include "core/display.h"
#include "core/sprites.h"
#include "platform/memory.h"
#include "stage_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// Gives each test a fresh player and the bytes of the movie it runs. Cases that need a player per
// row, or a second movie in a level, build their own beside it.
class DisplayListTest : public ::testing::Test {
  protected:
    // Plays a movie whose frames are given as tag streams appended in turn.
    void Play(MovieWriter& w) {
        file = w.Finish();
        Feed(p, file);
        // Feeding alone must start the movie, since tests read frame 0 straight after Play without
        // calling TickFrame.
        ASSERT_TRUE(p.started);
    }
    PlacedObject* Root() { return p.rootObject; }

    VirtualPlayer p;
    std::vector<uint8_t> file;
};

// Depth 5 is filled twice, by character 1 and then 2, and neither placement pushes the other out.
// The removal that names only a depth takes character 2, the newer; the one that names character 1
// and depth 5 then empties the depth, leaving {3}.
TEST_F(DisplayListTest, PlacingAtAUsedDepthAddsAndRemoveTakesTheNewerFirst) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    DefineSquare(w.tags, 2);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(5, 1)));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(5, 2)));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 1)));
    w.ShowFrame();
    w.AddTag(TagRemove2, Remove2Body(5));
    w.ShowFrame();
    w.AddTag(TagRemove, RemoveBody(1, 5));
    w.AddTag(TagRemove2, Remove2Body(9));  // nothing there: ignored
    w.ShowFrame();
    Play(w);
    EXPECT_EQ(Depths(Root()), (std::vector<int>{3, 5, 5}));
    EXPECT_EQ(Root()->firstChild->next->character->id, 2) << "the newer object comes first";
    TickFrame(p);
    EXPECT_EQ(Depths(Root()), (std::vector<int>{3, 5}));
    EXPECT_EQ(At(Root(), 5)->character->id, 1);
    TickFrame(p);
    EXPECT_EQ(Depths(Root()), (std::vector<int>{3}));
}

// One object at depth 1 is followed through four frames: placed, shifted to x 300, told to become
// a sprite, and told to become another shape. Each move carries only some fields, so the others
// show what is left alone.
TEST_F(DisplayListTest, MovesChangeOnlyWhatTheyCarry) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    DefineSquare(w.tags, 2);
    TagStream inner;
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(3, inner));
    Place2 first = PlaceNew(1, 1, 100, 100);
    first.name = "square";
    first.ratio = 7;
    w.AddTag(TagPlace2, Place2Body(first));
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(1, 300, 0)));
    w.AddTag(TagPlace2, Place2Body(MoveTo(8, 1, 1)));  // nothing at depth 8
    w.ShowFrame();
    Place2 toSprite;
    toSprite.depth = 1;
    toSprite.move = true;
    toSprite.characterId = 3;
    w.AddTag(TagPlace2, Place2Body(toSprite));
    w.ShowFrame();
    // Copied from the sprite move, so depth 1 and the move flag carry over; only the character and
    // the ratio differ.
    Place2 toShape = toSprite;
    toShape.characterId = 2;
    toShape.ratio = 9;
    w.AddTag(TagPlace2, Place2Body(toShape));
    w.ShowFrame();
    Play(w);
    // Taken in frame 0 and used in all later frames without a new lookup. This works because moves
    // edit the object in place, which the next frame's pointer comparison confirms for a plain
    // shift.
    PlacedObject* o = At(Root(), 1);
    ASSERT_NE(o, nullptr);
    TickFrame(p);
    EXPECT_EQ(At(Root(), 1), o);
    EXPECT_EQ(o->matrix.tx, 300);
    EXPECT_EQ(o->ratio, 7);
    EXPECT_EQ(NameOf(o), "square");
    EXPECT_EQ(CountChildren(Root()), 1);
    TickFrame(p);
    EXPECT_EQ(o->character->id, 1) << "a move never turns a shape into a sprite";
    TickFrame(p);
    EXPECT_EQ(o->character->id, 2) << "a shape may become another shape";
    EXPECT_EQ(o->ratio, 9);
    EXPECT_EQ(o->matrix.tx, 300) << "no matrix in the move: unchanged";
}

TEST_F(DisplayListTest, AScriptControlledObjectIgnoresMoves) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(1, 300, 0)));
    w.ShowFrame();
    Play(w);
    // Must be set after frame 0 has created the object and before the tick that runs the move; the
    // x of 0 then shows that the move to 300 was passed over.
    At(Root(), 1)->scriptControlled = 1;
    TickFrame(p);
    EXPECT_EQ(At(Root(), 1)->matrix.tx, 0);
}

TEST_F(DisplayListTest, NamesAndClipDepthFromPlace2) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    TagStream inner;
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(2, inner));
    Place2 clip = PlaceNew(1, 1);
    clip.name = "mask";
    clip.clipDepth = 4;
    w.AddTag(TagPlace2, Place2Body(clip));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 2)));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 1)));
    // A name given in the placement uses up no number: the unnamed sprite at depth 2 is instance1,
    // and the one at depth 5, after this, is still instance2.
    Place2 named = PlaceNew(4, 2);
    named.name = "kept";
    w.AddTag(TagPlace2, Place2Body(named));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(5, 2)));
    w.ShowFrame();
    Play(w);
    EXPECT_EQ(NameOf(At(Root(), 1)), "mask");
    EXPECT_EQ(At(Root(), 1)->clipDepth, 4) << "read from the bytes after the name's zero";
    EXPECT_EQ(NameOf(At(Root(), 2)), "instance1");
    EXPECT_EQ(At(Root(), 3)->name, nullptr) << "shapes get no generated name";
    EXPECT_EQ(NameOf(At(Root(), 4)), "kept");
    EXPECT_EQ(NameOf(At(Root(), 5)), "instance2");
    // Names keep counting across levels.
    Movie* level = GetLevel(p, 1, false);
    MovieWriter w1;
    // Id 1 is the square in level 0 but a sprite here. The generated name checked below is given
    // to sprites only, so it also shows that the level looked up its own character.
    w1.AddTag(TagSprite, SpriteBody(1, inner));
    w1.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w1.ShowFrame();
    Feed(*level, w1.Finish());
    TickFrame(p);
    EXPECT_EQ(NameOf(At(level->rootObject, 1)), "instance3");
}

TEST_F(DisplayListTest, PlaceWithAndWithoutColorTransform) {
    // Starts from identity so that only two terms differ. A multiplier of 256 is 1.0, so 128
    // halves red.
    ColorTransform ct = kIdentityColorTransform;
    ct.redMult = 128;
    ct.blueAdd = 10;
    MovieWriter w;
    DefineSquare(w.tags, 1);
    w.AddTag(TagPlace, PlaceBody(1, 1, Translate(40, 60)));
    w.AddTag(TagPlace, PlaceBody(1, 2, Translate(0, 0), ct));
    w.AddTag(TagPlace, PlaceBody(77, 3, Translate(0, 0)));  // no such character
    w.ShowFrame();
    Play(w);
    EXPECT_EQ(Depths(Root()), (std::vector<int>{1, 2}));
    EXPECT_EQ(At(Root(), 1)->matrix.ty, 60);
    EXPECT_TRUE(ColorTransformEqual(At(Root(), 1)->colorTransform, kIdentityColorTransform));
    EXPECT_EQ(At(Root(), 2)->colorTransform.redMult, 128);
    EXPECT_EQ(At(Root(), 2)->colorTransform.blueAdd, 10);
}

// The rebuild merge, through a backwards jump from frame 1 to frame 0.
// Frame 0 places the objects; frame 1 changes them in the way each case
// needs; going back replays frame 0 and merges.
TEST_F(DisplayListTest, RebuildMergeKeepsWhatDidNotChange) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    DefineSquare(w.tags, 2);
    TagStream inner;
    // Several inner frames let the sprite stand at frame 1 after one tick. With a single frame it
    // would still be at 0, and a reset could not be told from a sprite left alone.
    for (int i = 0; i < 5; i++)
        inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(3, inner));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));  // unchanged shape
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 1)));  // shape that moves
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 3)));  // sprite that moves
    w.AddTag(TagPlace2, Place2Body(PlaceNew(4, 1)));  // shape replaced by another
    w.AddTag(TagPlace2, Place2Body(PlaceNew(5, 3)));  // unchanged sprite
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(2, 99, 0)));
    w.AddTag(TagPlace2, Place2Body(MoveTo(3, 99, 0)));
    // Removing first and then placing makes a new object at depth 4. A move with a new character
    // would have changed the old one in place.
    w.AddTag(TagRemove2, Remove2Body(4));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(4, 2)));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(6, 1)));  // only in frame 1
    w.ShowFrame();
    Play(w);
    TickFrame(p);
    ASSERT_EQ(p.currentFrame, 1);
    // Looked up after frame 1 has run and before the jump, so these are the objects the merge has
    // to choose between.
    PlacedObject* unchanged = At(Root(), 1);
    PlacedObject* movedShape = At(Root(), 2);
    PlacedObject* movedSprite = At(Root(), 3);
    PlacedObject* replaced = At(Root(), 4);
    PlacedObject* sprite = At(Root(), 5);
    int32_t spriteFrame = sprite->timeline->currentFrame;
    ASSERT_EQ(spriteFrame, 1);
    // A script-made clip at a high depth.
    PlaceInfo info = EmptyPlaceInfo();
    // Added directly rather than by a tag, so the replay of frame 0 has nothing to match it. It
    // must still survive, while the object at depth 6, equally absent from frame 0, must go.
    info.character = FindCharacter(p, 1);
    info.flags = kPlaceCharacter;
    info.depth = kScriptDepthBase + 1;
    PlacedObject* scripted = AddObject(*Root(), info);

    GotoFrame(p, 0);
    EXPECT_EQ(Depths(Root()), (std::vector<int>{1, 2, 3, 4, 5, kScriptDepthBase + 1}));
    EXPECT_EQ(At(Root(), 1), unchanged);
    EXPECT_NE(At(Root(), 2), movedShape) << "a changed shape is the replayed one";
    EXPECT_EQ(At(Root(), 2)->matrix.tx, 0);
    EXPECT_EQ(At(Root(), 3), movedSprite) << "a changed sprite keeps its identity";
    EXPECT_EQ(movedSprite->matrix.tx, 0) << "and takes the replayed placement";
    EXPECT_NE(At(Root(), 4), replaced);
    EXPECT_EQ(At(Root(), 4)->character->id, 1);
    EXPECT_EQ(At(Root(), 5), sprite);
    EXPECT_EQ(sprite->timeline->currentFrame, spriteFrame) << "its inner frame is not reset";
    EXPECT_EQ(At(Root(), kScriptDepthBase + 1), scripted);
    // Only the surviving sprite timelines (and level 0) are registered.
    int registered = 0;
    for (Timeline* t = p.displayState.timelines; t; t = t->nextTimeline)
        registered++;
    // Level 0 and the sprites at depths 3 and 5. The replay makes its own copies of those two
    // sprites, and a higher count would mean that a discarded copy was still in the list.
    EXPECT_EQ(registered, 3);
}

TEST_F(DisplayListTest, ScriptControlledSpriteKeepsItsPlacementThroughARebuild) {
    MovieWriter w;
    TagStream inner;
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(3, inner));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 3)));
    w.ShowFrame();
    w.ShowFrame();
    Play(w);
    TickFrame(p);
    PlacedObject* s = At(Root(), 1);
    // Differs from the placement in frame 0, which has x 0. Without the script flag set next, the
    // merge would put the sprite back to 0, as it does for the moved sprite in the test above.
    s->matrix.tx = 555;
    s->scriptControlled = 1;
    GotoFrame(p, 0);
    EXPECT_EQ(At(Root(), 1), s);
    EXPECT_EQ(s->matrix.tx, 555);
}

// A movie loaded into a sprite target is sprite-like: when the parent's
// timeline loops, the replayed sprite at its depth does not replace it as
// long as the ratios agree; it then takes the replayed placement unless a
// script controls it.
TEST_F(DisplayListTest, ALoadedMovieSurvivesALoopOfItsParent) {
    struct Case {
        const char* what;
        bool moveRatio;  // frame 1 also changes the target's ratio
        bool scripted;
        bool kept;
        int32_t tx;  // of the object at depth 4 after the loop
    } cases[] = {
        {"a changed placement is replayed", false, false, true, 0},
        {"a script keeps its placement", false, true, true, 30},
        {"a different ratio ends it", true, false, false, 0},
    };
    // Counted before any player exists. The inner braces end each case's player and writers before
    // the count is compared, so a block left over is reported against the case that kept it.
    const int64_t live = MemLiveBlocks();
    for (const Case& c : cases) {
        {
            MovieWriter w;
            TagStream inner;
            inner.ShowFrame();
            w.AddTag(TagSprite, SpriteBody(10, inner));
            Place2 target = PlaceNew(4, 10);
            target.name = "target";
            w.AddTag(TagPlace2, Place2Body(target));
            w.ShowFrame();
            Place2 move = MoveTo(4, 30, 0);
            // Frame 0 gives the target no ratio, so after this move the old object and the
            // replayed one disagree, which is what ends the loaded movie.
            if (c.moveRatio) move.ratio = 7;
            w.AddTag(TagPlace2, Place2Body(move));
            w.ShowFrame();
            VirtualPlayer player;
            Feed(player, w.Finish());
            // The target exists only once the parent has been fed and frame 0 has run, so the load
            // has to come after Feed.
            Movie* loaded = LoadIntoTarget(*FindTarget(*player.rootObject, "target"));
            ASSERT_NE(loaded, nullptr);
            MovieWriter m;
            DefineSquare(m.tags, 1);
            m.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
            // Five frames are more than the two ticks below can use up, so the loaded movie cannot
            // wrap round, and its frame 1 at the end means that it was not restarted.
            for (int i = 0; i < 5; i++)
                m.ShowFrame();
            Feed(*loaded, m.Finish());
            PlacedObject* o = At(player.rootObject, 4);
            TickFrame(player);
            ASSERT_EQ(player.currentFrame, 1) << c.what;
            if (c.scripted) o->scriptControlled = 1;
            TickFrame(player);  // the end: back to frame 0
            ASSERT_EQ(player.currentFrame, 0) << c.what;
            // Looked up again because the old object may be gone. In the case that is not kept,
            // the earlier pointers are only compared, not followed.
            PlacedObject* now = At(player.rootObject, 4);
            ASSERT_NE(now, nullptr) << c.what;
            EXPECT_EQ(now == o, c.kept) << c.what;
            EXPECT_EQ(now->matrix.tx, c.tx) << c.what;
            EXPECT_EQ(CountChildren(player.rootObject), 1) << c.what;
            if (c.kept) {
                EXPECT_EQ(now->timeline, loaded) << c.what;
                EXPECT_EQ(loaded->currentFrame, 1) << c.what << ": it played on";
                EXPECT_NE(At(now, 1), nullptr) << c.what;
            } else {
                EXPECT_EQ(now->character->kind, KindSprite) << c.what;
                for (Timeline* t = player.displayState.timelines; t; t = t->nextTimeline)
                    EXPECT_NE(t, loaded) << c.what << ": the loaded movie went";
            }
        }
        EXPECT_EQ(MemLiveBlocks(), live) << c.what;
    }
}

// Objects sharing a depth meet the replayed ones in list order (the newer
// first): each old object is matched with the replayed object in the same
// place, and one left without a partner goes.
TEST_F(DisplayListTest, EqualDepthsInTheRebuildMerge) {
    // Before the jump the list is character 2 at x 40, character 1, the added shape, then the
    // sprite, at depths {2, 2, 3, 3}. The replay gives character 2 at x 0, character 1 and a
    // sprite, at {2, 2, 3}. Pairing by position keeps only character 1: the first pair differs in
    // matrix, the third pairs a shape with a sprite, and the fourth object has no partner.
    MovieWriter w;
    DefineSquare(w.tags, 1);
    DefineSquare(w.tags, 2);
    TagStream inner;
    inner.ShowFrame();
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(3, inner));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 1)));  // older at depth 2
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 2)));  // newer at depth 2: first
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 3)));  // a sprite alone at 3
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(2, 40, 0)));  // moves the newer one
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 1)));    // a shape above the sprite
    w.ShowFrame();
    Play(w);
    // The newer object heads its depth, so the older one is second. At would not be precise enough
    // here, as two objects share the depth.
    PlacedObject* older = Root()->firstChild->next;
    ASSERT_EQ(older->character->id, 1);
    PlacedObject* sprite = At(Root(), 3);
    TickFrame(p);
    ASSERT_EQ(p.currentFrame, 1);
    PlacedObject* newer = Root()->firstChild;
    ASSERT_EQ(newer->matrix.tx, 40);
    ASSERT_EQ(Depths(Root()), (std::vector<int>{2, 2, 3, 3}));

    GotoFrame(p, 0);
    ASSERT_EQ(Depths(Root()), (std::vector<int>{2, 2, 3}));
    PlacedObject* first = Root()->firstChild;
    EXPECT_NE(first, newer) << "the moved shape is the replayed one";
    EXPECT_EQ(first->character->id, 2);
    EXPECT_EQ(first->matrix.tx, 0);
    EXPECT_EQ(first->next, older) << "the unchanged one keeps its identity";
    // The shape added above the sprite met the replayed sprite first; the
    // old sprite instance, left without a partner, went.
    PlacedObject* third = first->next->next;
    EXPECT_NE(third, sprite);
    EXPECT_EQ(third->character->id, 3);
    // The inner movie has two frames, so a fresh instance at frame 0 is distinct from one that has
    // already advanced.
    EXPECT_EQ(third->timeline->currentFrame, 0);
    int registered = 0;
    for (Timeline* t = p.displayState.timelines; t; t = t->nextTimeline)
        registered++;
    EXPECT_EQ(registered, 2) << "level 0 and the replayed sprite";
}

TEST_F(DisplayListTest, BoundsPassDirtiesOldAndNewBounds) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w.ShowFrame();
    // 2000 twips at 20 to the pixel, far enough for the old and new places of the square to be
    // told apart.
    w.AddTag(TagPlace2, Place2Body(MoveTo(1, 2000, 0)));  // 100 pixels right
    w.ShowFrame();
    SetWindowSize(p, 550, 400);
    Play(w);
    Display& d = p.displayState;
    // The object's bounds are read only after this pass, which works them out in view space; they
    // must equal the character's own bounds put through the view matrix.
    PrepareDirtyRects(d);
    PlacedObject* o = At(Root(), 1);
    Rect before = o->bounds;
    ASSERT_FALSE(RectIsEmpty(before));
    Rect expected = RectTransform(d.viewMatrix, FindCharacter(p, 1)->bounds);
    EXPECT_TRUE(RectNear(before, expected, 0));
    // Drops what the first placement added. Otherwise the old place could seem covered because of
    // that earlier pass, not because of the move.
    ClearDirtyRects(d);
    o->drawn = 1;  // as if it had been painted
    TickFrame(p);
    PrepareDirtyRects(d);
    EXPECT_FALSE(o->dirty);
    EXPECT_FALSE(o->drawn);
    EXPECT_NE(o->bounds.xmin, before.xmin);
    // Both the old and the new place are covered by the dirty area.
    auto covered = [&](const Rect& r) {
        // Two opposite corners must lie in the same dirty rectangle, edges included. An area
        // covered only by several rectangles together would not count.
        for (uint32_t i = 0; i < d.dirtyCount; i++)
            if (RectContains(d.dirtyRects[i], Point{r.xmin, r.ymin}) &&
                RectContains(d.dirtyRects[i], Point{r.xmax, r.ymax}))
                return true;
        return false;
    };
    EXPECT_TRUE(covered(before));
    EXPECT_TRUE(covered(o->bounds));
}

TEST_F(DisplayListTest, MorphBoundsFollowTheRatioAndObjectBoundsUniteChildren) {
    MovieWriter w;
    // Rectangles are given as xmin, xmax, ymin, ymax. A ratio of 0x8000 is 32768/65535, just over
    // a half, so xmin goes from 0 to 50, xmax from 100 to 200, and ymax to a little over 100.5.
    w.AddTag(TagMorphShape, MorphShapeBody(1, Rect{0, 100, 0, 100}, Rect{100, 300, 0, 101}));
    Place2 half = PlaceNew(1, 1);
    half.ratio = 0x8000;
    w.AddTag(TagPlace2, Place2Body(half));
    w.ShowFrame();
    Play(w);
    PlacedObject* o = At(Root(), 1);
    Rect r = ObjectBounds(*o, kIdentityMatrix);
    EXPECT_EQ(r.xmin, 50);
    EXPECT_EQ(r.xmax, 200);
    EXPECT_EQ(r.ymax, 101) << "100.5 rounds up";
    EXPECT_EQ(InterpolateByRatio(0, 100, 0), 0);
    // The scale ends at 0xFFFF, not 0x10000, so the largest 16-bit ratio lands exactly on the end
    // value.
    EXPECT_EQ(InterpolateByRatio(0, 100, 0xFFFF), 100);
    EXPECT_EQ(InterpolateByRatio(100, 0, 0x8000), 50);
    // The level root has no bounds of its own; its children's count.
    Rect level = ObjectBounds(*Root(), kIdentityMatrix);
    EXPECT_EQ(level.xmin, 50);
    EXPECT_EQ(level.xmax, 200);
}

}  // namespace
}  // namespace vorla
