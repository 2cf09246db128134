/*
 * Checks the script-visible properties of clips and of the stage by building a small movie,
 * feeding it to a player, and comparing what a write leaves in the objects with what a read
 * reports as text. The fixture makes a new player for each test, finds clips by path, and compares
 * the live memory blocks before and after, so a text that is not freed shows up as a failure.
 * Scripts give values in pixels, percent and degrees, while the objects hold twips (20 to a
 * pixel), 16.16 matrices and 8.8 multipliers, so many expectations pin down rounding. Later tests
 * cover duplicating, removing and dragging clips through the same fixture.
 */
#include "script/properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "../core/stage_fixture.h"
#include "core/character.h"
#include "core/display_list.h"
#include "core/model_procs.h"
#include "core/sprites.h"
#include "core/tag_codes.h"
#include "platform/memory.h"
#include "script/variables.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr uint16_t kSquare = 1;
constexpr uint16_t kClip = 12;
constexpr uint16_t kLeaf = 13;

// Builds a placement that also carries a name, which is what lets FindTarget reach the clip by
// path later. Without a matrix argument the clip sits at its parent's origin.
Place2 Named(uint16_t depth, uint16_t id, const char* name, const Matrix& m = kIdentityMatrix) {
    Place2 p = PlaceNew(depth, id);
    p.name = name;
    p.matrix = m;
    return p;
}

// A rotation by 90 degrees: (x, y) goes to (-y, x), then (tx, ty).
constexpr Matrix kTurned = {0, kFixedOne, -kFixedOne, 0, 2000, 0};
// Scaled, rotated and skewed.
constexpr Matrix kSkewed = {80000, 30000, -20000, 50000, 300, 400};

// Sprite 12 shows a 20-pixel square at its origin and a sprite "leaf" (the
// same square) 20 pixels to the right: 40 x 20 pixels in all. Level 0 holds
// it as "clip" at (50, 100) pixels, "turned" and "skewed"; three frames.
std::vector<uint8_t> ClipMovie() {
    // Definitions go in before the placements that use them: the square, then the leaf sprite,
    // then the clip sprite that places both. Positions are in twips, so Translate(400, 0) puts the
    // leaf 20 pixels to the right.
    MovieWriter w;
    DefineSquare(w.tags, kSquare);
    TagStream leaf;
    leaf.AddTag(TagPlace2, Place2Body(PlaceNew(1, kSquare)));
    leaf.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(kLeaf, leaf));
    TagStream clip;
    clip.AddTag(TagPlace2, Place2Body(PlaceNew(1, kSquare)));
    clip.AddTag(TagPlace2, Place2Body(Named(2, kLeaf, "leaf", Translate(400, 0))));
    clip.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(kClip, clip));
    w.AddTag(TagPlace2, Place2Body(Named(1, kClip, "clip", Translate(1000, 2000))));
    w.AddTag(TagPlace2, Place2Body(Named(2, kClip, "turned", kTurned)));
    w.AddTag(TagPlace2, Place2Body(Named(3, kClip, "skewed", kSkewed)));
    // Frames two and three add no tags of their own; they exist so that the frame count differs
    // from the single frame of the sprites.
    w.ShowFrame();
    w.ShowFrame();
    w.ShowFrame();
    return w.Finish();
}

std::string Take(char* text) {
    if (!text) return "<none>";
    std::string s = text;
    MemFree(text);
    return s;
}

class PropertiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The count is taken before the player exists, so that it can serve as the balance once
        // the player is gone.
        live = MemLiveBlocks();
        p = new VirtualPlayer;
        HostSetWindowSize(*p, 200, 200);
        Feed(*p, ClipMovie());
        RefreshBounds(p->displayState);  // no object is marked dirty to begin with
    }
    void TearDown() override {
        // The player has to be deleted before the count is compared, since its own blocks would
        // otherwise be counted as leaks.
        delete p;
        EXPECT_EQ(MemLiveBlocks(), live);
    }
    // Looks a path up from the level's root object; an empty path gives the level itself. The
    // result is null when nothing has that name, which some tests rely on.
    Timeline* T(const char* path) { return FindTarget(*p->rootObject, path); }
    // Reaches the placed object that carries the timeline's matrix, color and flags. The path must
    // exist, because the lookup result is dereferenced unchecked. The reference stays useful
    // across later writes, so tests fetch it once and watch it change.
    PlacedObject& O(const char* path) { return *T(path)->rootObject; }
    std::string Get(const char* path, int32_t index) {
        return Take(GetProperty(*p, T(path), index));
    }
    void Set(const char* path, int32_t index, const char* value) {
        SetProperty(*p, T(path), index, value);
    }
    // Only for properties that read as numbers: std::stod throws on other text.
    double Number(const char* path, int32_t index) { return std::stod(Get(path, index)); }

    int64_t live;
    VirtualPlayer* p;
};

TEST_F(PropertiesTest, PositionAlphaAndVisibility) {
    PlacedObject& clip = O("clip");
    EXPECT_EQ(Get("clip", PropX), "50");
    EXPECT_EQ(Get("clip", PropY), "100");

    // Both a word and an empty text are tried, because neither may be taken for 0, which would
    // move the clip to the edge.
    Set("clip", PropX, "abc");
    Set("clip", PropY, "");
    EXPECT_EQ(clip.matrix.tx, 1000);
    EXPECT_FALSE(clip.scriptControlled) << "text that is not a number changes nothing";

    Set("clip", PropX, "50");
    EXPECT_TRUE(clip.scriptControlled) << "even a write that changes nothing takes the clip over";
    EXPECT_FALSE(clip.dirty) << "but it does not mark it for redraw";

    Set("clip", PropX, "12.5");
    Set("clip", PropY, "-3.07");  // -61.4 twips
    EXPECT_EQ(clip.matrix.tx, 250);
    EXPECT_EQ(clip.matrix.ty, -61);
    EXPECT_TRUE(clip.dirty);
    EXPECT_EQ(Get("clip", PropX), "12.5");
    EXPECT_EQ(Get("clip", PropY), "-3.05");

    // Alpha: the low 16 bits of v * 2.56 as the 8.8 multiplier.
    PlacedObject& turned = O("turned");
    // For "33", 33 * 2.56 = 84.48 is cut to 84, which reads back as 84 / 2.56 = 32.8125. For
    // "20000", 51200 does not fit a signed 16-bit value and wraps to 51200 - 65536 = -14336, or
    // -5600 percent. The rows run in order on one object, so the "100" row also shows that the
    // neutral multiplier 256 clears the flag set by the row before it.
    struct Case {
        const char* value;
        int16_t stored;
        const char* read;
        uint32_t flags;
    } cases[] = {{"33", 84, "32.8125", kColorTransformHasMult},
                 {"100", 256, "100", 0},
                 {"-1", -2, "-0.78125", kColorTransformHasMult},
                 {"20000", -14336, "-5600", kColorTransformHasMult}};
    for (const Case& c : cases) {
        Set("turned", PropAlpha, c.value);
        EXPECT_EQ(turned.colorTransform.alphaMult, c.stored) << c.value;
        EXPECT_EQ(turned.colorTransform.flags, c.flags) << c.value;
        EXPECT_EQ(Get("turned", PropAlpha), c.read) << c.value;
    }
    EXPECT_TRUE(turned.scriptControlled);

    // Visibility marks for redraw and leaves the clip to its timeline.
    PlacedObject& skewed = O("skewed");
    EXPECT_EQ(Get("skewed", PropVisible), "1");
    Set("skewed", PropVisible, "0.0");
    EXPECT_FALSE(skewed.visible);
    EXPECT_TRUE(skewed.dirty);
    EXPECT_FALSE(skewed.scriptControlled);
    EXPECT_EQ(Get("skewed", PropVisible), "0");
    // Clears the mark left by the first write, so the next check sees only what the repeated write
    // does.
    RefreshBounds(p->displayState);
    Set("skewed", PropVisible, "0");
    EXPECT_FALSE(skewed.dirty);
    // The value is tested against zero before any cut to an integer: -0.5 would become 0 if it
    // were truncated first, yet it has to show the clip.
    Set("skewed", PropVisible, "-0.5");
    EXPECT_TRUE(skewed.visible);
}

// The scale and angle of this matrix are not round numbers: the first column is about 85440 long,
// or 130.37 percent. A plain read, write and recompute could therefore shift an entry by one unit.
// The writes follow each other on the same matrix, so a drift from one property would also fail
// the checks for the next.
TEST_F(PropertiesTest, WritingWhatIsReadKeepsTheMatrixBitForBit) {
    PlacedObject& skewed = O("skewed");
    for (int32_t index : {PropScaleX, PropScaleY, PropRotation, PropX, PropY}) {
        std::string read = Get("skewed", index);
        Set("skewed", index, read.c_str());
        const Matrix& m = skewed.matrix;
        EXPECT_EQ(m.a, kSkewed.a) << index;
        EXPECT_EQ(m.b, kSkewed.b) << index;
        EXPECT_EQ(m.c, kSkewed.c) << index;
        EXPECT_EQ(m.d, kSkewed.d) << index;
        EXPECT_EQ(m.tx, kSkewed.tx) << index;
        EXPECT_EQ(m.ty, kSkewed.ty) << index;
        EXPECT_FALSE(skewed.dirty) << index;
    }
    EXPECT_TRUE(skewed.scriptControlled);
}

// Scale and rotation: the column lengths and angles that the reads report.
struct Shape {
    double sx, sy, ax, ay;  // lengths in units of 1.0, angles in degrees
};
// The second column of a pure rotation is (-sin, cos), hence the minus sign on c: without skew, ax
// and ay come out equal. For the skewed matrix they are about 20.56 and 21.80 degrees, and that
// gap of 1.24 degrees is what a rotation has to preserve.
Shape ShapeOf(const Matrix& m) {
    return {std::hypot(m.a, m.b) / 65536, std::hypot(m.c, m.d) / 65536,
            std::atan2(m.b, m.a) * 180 / std::numbers::pi,
            std::atan2(-m.c, m.d) * 180 / std::numbers::pi};
}

TEST_F(PropertiesTest, ScaleAndRotationKeepWhatTheyDoNotName) {
    PlacedObject& turned = O("turned");
    Set("turned", PropScaleX, "200");
    // The first column points straight down the y axis, so doubling its length must land in b and
    // leave a near 0. The small tolerances allow for fixed-point rounding along the way.
    EXPECT_NEAR(turned.matrix.a, 0, 2);
    EXPECT_NEAR(turned.matrix.b, 2 * kFixedOne, 32);
    EXPECT_EQ(turned.matrix.c, -kFixedOne) << "the second column stays";
    EXPECT_EQ(turned.matrix.d, 0);
    Set("turned", PropScaleY, "50");
    EXPECT_NEAR(turned.matrix.c, -kFixedOne / 2, 16);
    EXPECT_NEAR(turned.matrix.d, 0, 2);
    EXPECT_NEAR(Number("turned", PropScaleX), 200, 0.05);
    EXPECT_NEAR(Number("turned", PropScaleY), 50, 0.05);
    EXPECT_NEAR(Number("turned", PropRotation), 90, 0.01);
    EXPECT_TRUE(turned.dirty);
    EXPECT_EQ(turned.matrix.tx, 2000);

    // Rotating keeps both scales and the angle between the columns.
    PlacedObject& skewed = O("skewed");
    Shape before = ShapeOf(skewed.matrix);
    // Each angle is applied to the result of the one before, while the comparison is with the
    // shape at the start, so errors that pile up over the five writes count too. std::remainder
    // folds differences into -180 to 180 degrees, which makes 720 equal to 0 and keeps angles near
    // the half turn from failing by a full circle.
    for (const char* angle : {"-45", "90", "180", "-179.5", "720"}) {
        Set("skewed", PropRotation, angle);
        Shape after = ShapeOf(skewed.matrix);
        EXPECT_NEAR(std::remainder(after.ax - std::stod(angle), 360), 0, 0.01) << angle;
        EXPECT_NEAR(after.sx, before.sx, 0.001) << angle;
        EXPECT_NEAR(after.sy, before.sy, 0.001) << angle;
        EXPECT_NEAR(std::remainder(after.ay - after.ax - (before.ay - before.ax), 360), 0, 0.02)
            << angle;
    }
    // Rescaling a rotated, skewed matrix keeps its angles.
    Shape rotated = ShapeOf(skewed.matrix);
    // A length has no sign, so the -50 shows up as a scale of 0.5 with the first column turned by
    // 180 degrees. The second column must keep its direction through both writes.
    Set("skewed", PropScaleX, "-50");
    Set("skewed", PropScaleY, "300");
    Shape scaled = ShapeOf(skewed.matrix);
    EXPECT_NEAR(std::remainder(scaled.ax - rotated.ax - 180, 360), 0, 0.01)
        << "a negative scale turns the column round";
    EXPECT_NEAR(scaled.sx, 0.5, 0.001);
    EXPECT_NEAR(scaled.sy, 3, 0.001);
    EXPECT_NEAR(std::remainder(scaled.ay - rotated.ay, 360), 0, 0.01);
}

// The size is worked out from the children each time rather than stored. With the leaf at 80
// pixels the content reaches 80 + 20 = 100 pixels, and the 150 percent scale makes that 150.
TEST_F(PropertiesTest, WidthAndHeightCoverTheChildrenInTheParentsSpace) {
    EXPECT_EQ(Get("clip", PropWidth), "40");
    EXPECT_EQ(Get("clip", PropHeight), "20");
    // Turned by 90 degrees: 20 wide and 40 high.
    EXPECT_EQ(Get("turned", PropWidth), "20");
    EXPECT_EQ(Get("turned", PropHeight), "40");
    EXPECT_EQ(Get("clip/leaf", PropWidth), "20");
    Set("clip", PropScaleX, "150");
    EXPECT_EQ(Get("clip", PropWidth), "60");
    // The leaf moves out to 100 pixels to the right of the clip: the width
    // follows.
    Set("clip/leaf", PropX, "80");
    EXPECT_EQ(Get("clip", PropWidth), "150");
    Set("clip", PropWidth, "10");
    Set("clip", PropHeight, "10");
    EXPECT_EQ(Get("clip", PropWidth), "150") << "read only";
}

TEST_F(PropertiesTest, FramesNamesAndTexts) {
    EXPECT_EQ(Get("", PropFrame), "1");
    EXPECT_EQ(Get("", PropFrameCount), "3");
    EXPECT_EQ(Get("", PropFramesLoaded), "3");
    EXPECT_EQ(Get("clip", PropFrameCount), "1");
    EXPECT_EQ(Get("clip", PropFramesLoaded), "1");
    Set("", PropFrame, "3");
    // Frames are counted from 0 inside the player and from 1 in scripts, so the first frame is 0
    // here and "1" in the property.
    EXPECT_EQ(p->currentFrame, 0) << "read only";

    EXPECT_EQ(Get("clip/leaf", PropPath), "/clip/leaf");
    Set("clip/leaf", PropPath, "/elsewhere");
    EXPECT_EQ(Get("clip/leaf", PropPath), "/clip/leaf");
    EXPECT_EQ(Get("clip", PropName), "clip");
    // A new name takes effect for lookups at once and the old one stops working. Lookup ignores
    // case, while the path reports the name as it was written.
    Set("clip", PropName, "Renamed 2");
    EXPECT_EQ(T("clip"), nullptr);
    ASSERT_NE(T("renamed 2"), nullptr);
    EXPECT_EQ(Get("renamed 2/leaf", PropPath), "/Renamed 2/leaf");
    EXPECT_EQ(Get("", PropName), "") << "the level root has no name";

    EXPECT_EQ(Get("turned", PropDropTarget), "");
    // The test stores this text without freeing it, as it does with the url below; the objects
    // holding them have to release them for the block count in TearDown to balance.
    O("turned").dropTarget = CopyText("/skewed");
    EXPECT_EQ(Get("turned", PropDropTarget), "/skewed");
    Set("turned", PropDropTarget, "/x");
    EXPECT_EQ(Get("turned", PropDropTarget), "/skewed");

    EXPECT_EQ(Get("turned", PropUrl), "");
    p->url = CopyText("file:///movies/clip.vxm");
    EXPECT_EQ(Get("turned", PropUrl), "file:///movies/clip.vxm") << "the defining movie's";

    // An index that names no property reads as "0" on a valid target, but a null target gives no
    // text whatever the index. The two writes at the end have no expectation of their own: they
    // must simply return without harm.
    EXPECT_EQ(Get("", 19), "0");
    EXPECT_EQ(Get("", -1), "0");
    EXPECT_EQ(Take(GetProperty(*p, nullptr, PropX)), "<none>");
    EXPECT_EQ(Take(GetProperty(*p, nullptr, 19)), "<none>");
    SetProperty(*p, nullptr, PropX, "1");
    Set("", 19, "1");
}

// A movie that is cut short knows its total of three frames already, but must not report them as
// loaded. After two finished frames the property reads "1", whereas the fully loaded movie in the
// test above reads "3".
TEST_F(PropertiesTest, FramesLoadedOfAMovieStillArriving) {
    VirtualPlayer q;
    std::vector<uint8_t> file = ClipMovie();
    // Up to just after the second frame's TagShowFrame (the last 4 bytes are
    // the third TagShowFrame and TagEnd).
    AppendData(q, file.data(), static_cast<uint32_t>(file.size() - 4));
    ASSERT_EQ(q.lastLoadedFrame, 1);
    EXPECT_EQ(Take(GetProperty(q, &q, PropFramesLoaded)), "1");
    EXPECT_EQ(Take(GetProperty(q, &q, PropFrameCount)), "3");
}

TEST_F(PropertiesTest, StageProperties) {
    Player& s = *p;
    HostSetQuality(s, true, false);
    // Zero turns quality down, values above 1.5 select the best, and the other numbers here, even
    // -1, give plain high quality; 1.5 itself still counts as 1. The order of rows matters: "x" is
    // not a number and expects the state left by "1.6".
    struct Case {
        const char* value;
        bool high, best;
        const char* read;
    } cases[] = {{"0", false, false, "0"}, {"2", true, true, "2"},   {"1.5", true, false, "1"},
                 {"-1", true, false, "1"}, {"1.6", true, true, "2"}, {"x", true, true, "2"}};
    for (const Case& c : cases) {
        SetProperty(s, &s, PropQuality, c.value);
        EXPECT_EQ(s.highQuality, c.high) << c.value;
        EXPECT_EQ(s.bestQuality, c.best) << c.value;
        EXPECT_EQ(s.displayState.deviceScale, c.high) << "the view follows " << c.value;
        EXPECT_EQ(Get("", PropQuality), c.read) << c.value;
    }

    EXPECT_EQ(Get("", PropFocusRect), "1");
    // Starts from an empty list, so that the counts below come from the focus rectangle writes
    // alone.
    ClearDirtyRects(s.displayState);
    SetProperty(s, &s, PropFocusRect, "0");
    EXPECT_FALSE(s.displayState.showFocusRect);
    EXPECT_EQ(s.displayState.dirtyCount, 0u) << "no focus rectangle to repaint";
    // The members run xmin, xmax, ymin, ymax. Now that there is a rectangle to draw, switching it
    // on has to mark that area; the check asks only that the marked area covers it, since it may
    // be larger.
    s.displayState.focusRect = Rect{40, 90, 10, 30};
    SetProperty(s, &s, PropFocusRect, "3");
    EXPECT_TRUE(s.displayState.showFocusRect);
    EXPECT_EQ(Get("", PropFocusRect), "1");
    ASSERT_EQ(s.displayState.dirtyCount, 1u);
    const Rect& dirty = s.displayState.dirtyUnion;
    EXPECT_TRUE(dirty.xmin <= 40 && dirty.xmax >= 90 && dirty.ymin <= 10 && dirty.ymax >= 30);

    // Read through a clip but written through the player: the setting is shared by the whole
    // player. Fractions are cut toward zero, so 7.9 becomes 7 and -2.5 becomes -2, and negative
    // values are kept.
    EXPECT_EQ(Get("clip", PropSoundBufferTime), "5");
    SetProperty(s, &s, PropSoundBufferTime, "7.9");
    EXPECT_EQ(s.soundBufferSeconds, 7);
    SetProperty(s, &s, PropSoundBufferTime, "-2.5");
    EXPECT_EQ(Get("", PropSoundBufferTime), "-2");
}

// Duplicating works below kScriptDepthBase as well, but removal works only from that depth upward.
// So "low", one below the limit, and "clip", placed by the movie at depth 1, both survive, while
// "high" goes at once. A negative depth or a null source creates nothing.
TEST_F(PropertiesTest, OnlyScriptDepthsCanBeRemoved) {
    Timeline* clip = T("clip");
    DuplicateClipAction(clip, "low", kScriptDepthBase - 1);
    DuplicateClipAction(clip, "high", kScriptDepthBase);
    DuplicateClipAction(clip, "none", -1);
    DuplicateClipAction(nullptr, "none", 20000);
    ASSERT_NE(T("low"), nullptr);
    ASSERT_NE(T("high"), nullptr);
    EXPECT_EQ(T("none"), nullptr);
    EXPECT_EQ(T("high")->rootObject->depth, kScriptDepthBase) << "exactly at the depth asked";
    EXPECT_EQ(T("high")->rootObject->parent, p->rootObject);

    RemoveClipAction(T("low"));
    RemoveClipAction(T("clip"));
    RemoveClipAction(nullptr);
    EXPECT_NE(T("low"), nullptr);
    EXPECT_NE(T("clip"), nullptr);
    RemoveClipAction(T("high"));
    EXPECT_EQ(T("high"), nullptr);
}

// Lives outside the test because the lambda that counts has no captures and can reach only a
// variable of this kind. The test resets it before use.
int dropTargetUpdates = 0;

TEST_F(PropertiesTest, DragStartAndStop) {
    // The installed procedures outlast the player, so the earlier set is kept and put back at the
    // end; otherwise later tests would run with the counting one.
    ModelProcs previous = Model();
    ModelProcs procs = previous;
    procs.updateDropTarget = [](Stage&) { dropTargetUpdates++; };
    InstallModelProcs(procs);
    dropTargetUpdates = 0;

    Player& s = *p;
    PlacedObject& turned = O("turned");
    s.lastMousePoint = {33, 44};
    // The four numbers are two opposite corners in pixels, (10, 20) and (5, 2), in either order.
    // They are sorted and turned into twips: x runs from 5 * 20 = 100 to 10 * 20 = 200, and y from
    // 2 * 20 = 40 to 20 * 20 = 400.
    StartDrag(s, T("turned"), true, true, 10, 20, 5, 2);
    EXPECT_EQ(s.draggedObject, &turned);
    EXPECT_TRUE(s.dragPending);
    EXPECT_EQ(s.lastDragPoint.x, 33);
    EXPECT_EQ(s.lastDragPoint.y, 44);
    EXPECT_TRUE(turned.scriptControlled);
    EXPECT_TRUE(turned.dragLockCenter);
    EXPECT_EQ(turned.dragConstraint.xmin, 100);
    EXPECT_EQ(turned.dragConstraint.xmax, 200);
    EXPECT_EQ(turned.dragConstraint.ymin, 40);
    EXPECT_EQ(turned.dragConstraint.ymax, 400);

    // A second drag replaces the first without stopping it.
    PlacedObject& clip = O("clip");
    s.lastMousePoint = {1, 2};
    StartDrag(s, T("clip"), false, false, 10, 20, 5, 2);
    // A null target is ignored altogether: the clip's drag goes on with its own settings. With
    // both flags off in the call before, the same four corner numbers leave the constraint empty.
    StartDrag(s, nullptr, true, true, 0, 0, 1, 1);
    EXPECT_EQ(s.draggedObject, &clip);
    EXPECT_EQ(s.lastDragPoint.x, 1);
    EXPECT_FALSE(clip.dragLockCenter);
    EXPECT_TRUE(RectIsEmpty(clip.dragConstraint));
    EXPECT_EQ(dropTargetUpdates, 0);

    int32_t x = clip.matrix.tx;
    // Ending the drag updates the drop target once, then leaves the clip where it is and still
    // under script control. The second call finds nothing dragged and must not update again.
    StopDrag(s);
    EXPECT_EQ(dropTargetUpdates, 1);
    EXPECT_EQ(s.draggedObject, nullptr);
    EXPECT_FALSE(s.dragPending);
    EXPECT_TRUE(clip.scriptControlled);
    EXPECT_EQ(clip.matrix.tx, x);
    StopDrag(s);
    EXPECT_EQ(dropTargetUpdates, 1) << "nothing is dragged";

    InstallModelProcs(previous);
}

}  // namespace
}  // namespace vorla
