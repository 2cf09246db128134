// Mouse input on a player through the host API: buttons found by their hit
// areas, the looks a press sequence shows on screen, the cursor and the
// capture, buttons moving under a still pointer, dragged clips in a scaled
// view, and panning a zoomed view by hand.
#include "player/input.h"

#include <gtest/gtest.h>

#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/buttons.h"
#include "authoring/shapes.h"
#include "core/buttons.h"
#include "core/display_list.h"
#include "player/host_api.h"

namespace vorla {
namespace {

using namespace vorla::testing;


// Shapes 1, 2, 3: 40-pixel idle (red), hover (green) and pressed (blue)
// looks; shape 4: a 10-pixel hit area. Button 10 shows them.
void DefineButton(MovieWriter& w) {
    DefineSquare(w.tags, 1, 40, kRed);
    DefineSquare(w.tags, 2, 40, kGreen);
    DefineSquare(w.tags, 3, 40, kBlue);
    DefineSquare(w.tags, 4, 10, kBlack);
    w.AddTag(TagButton2, Button2Body(10, false,
                                     {{kButtonShowIdle, 1, 1},
                                      {kButtonShowHover, 2, 1},
                                      {kButtonShowPressed, 3, 1},
                                      {kButtonHitArea, 4, 1}},
                                     {}));
}

std::vector<int32_t> cursors;
void RecordCursor(void*, int32_t cursor) {
    cursors.push_back(cursor);
}

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cursors.clear();
        host = kNoHostServices;
        host.setCursor = RecordCursor;
        HostAttach(p, host);
    }
    // The 100 x 100 pixel stage of the fixture: 20 twips a pixel.
    void Start(bool highQuality = false) { ASSERT_TRUE(ShowOnSmallStage(p, w, highQuality)); }
    PlacedObject* ButtonAt(uint16_t depth) { return At(p.rootObject, depth); }

    MovieWriter w;
    VirtualPlayer p;
    HostServices host;
};

TEST_F(InputTest, ButtonsAreHitByTheirHitAreaOnly) {
    for (bool highQuality : {false, true}) {
        SCOPED_TRACE(highQuality ? "high quality" : "low quality");
        MovieWriter movie;
        DefineButton(movie);
        // A second button overlaps the first one's hit area from (15, 15).
        movie.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10, 200, 200)));
        movie.AddTag(TagPlace2, Place2Body(PlaceNew(2, 10, 300, 300)));
        movie.ShowFrame();
        VirtualPlayer q;
        ASSERT_TRUE(ShowOnSmallStage(q, movie, highQuality));
        PlacedObject* first = At(q.rootObject, 1);
        PlacedObject* second = At(q.rootObject, 2);
        const struct {
            Point point;
            PlacedObject* found;
        } cases[] = {
            {{12, 12}, first},     // in the hit area
            {{17, 17}, second},    // where both are: the topmost
            {{40, 40}, nullptr},   // inside the idle look, outside any hit area
            {{5, 5}, nullptr},     // nothing there
            {{120, 12}, nullptr},  // off the screen
            // So far off that four times it would wrap round onto the button.
            {{0x40000000 + 12, 12}, nullptr},
            {{12, -0x40000000 + 12}, nullptr},
        };
        for (const auto& c : cases)
            EXPECT_EQ(FindButtonOrField(q, c.point), c.found) << c.point.x << "," << c.point.y;
        second->visible = 0;
        EXPECT_EQ(FindButtonOrField(q, {17, 17}), first);
    }
}

TEST_F(InputTest, APressSequenceShowsEachLookAndSetsCursorAndCapture) {
    DefineButton(w);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10, 200, 200)));
    w.ShowFrame();
    Start();
    PlacedObject* b = ButtonAt(1);
    auto lookAt = [&]() {
        HostRender(p);
        return PixelAt(p, 30, 30);
    };
    EXPECT_EQ(lookAt(), kRed);

    const struct {
        const char* event;
        int32_t x, y;
        uint8_t state;
        RGBA look;
        bool captured;
        int32_t cursor;  // the cursor the host was given last
    } steps[] = {
        {"move", 40, 40, ButtonIdle, kRed, false, 0},  // over the look, not the hit area
        {"move", 12, 12, ButtonHover, kGreen, false, 1},
        {"down", 12, 12, ButtonPressed, kBlue, true, 1},
        {"move", 80, 80, ButtonAway, kGreen, true, 1},  // held: dragged off
        {"move", 13, 13, ButtonPressed, kBlue, true, 1},
        {"up", 13, 13, ButtonHover, kGreen, false, 1},
        {"leave", 0, 0, ButtonIdle, kRed, false, 0},
        {"move", 12, 12, ButtonHover, kGreen, false, 1},
        {"down", 12, 12, ButtonPressed, kBlue, true, 1},
        {"up", 90, 90, ButtonAway, kGreen, false, 1},  // released off it
        {"move", 90, 90, ButtonIdle, kRed, false, 0},
    };
    bool held = false;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.event) + " " + std::to_string(s.x) + "," + std::to_string(s.y));
        cursors.clear();
        const std::string e = s.event;
        if (e == "move") HostMouseMove(p, s.x, s.y, 0);
        if (e == "down") HostMouseDown(p, s.x, s.y, 0), held = true;
        if (e == "up") HostMouseUp(p, s.x, s.y, 0), held = false;
        if (e == "leave") HostMouseLeave(p, true);
        EXPECT_EQ(b->buttonState, s.state);
        EXPECT_EQ(lookAt(), s.look);
        EXPECT_EQ(p.mouseCaptured, s.captured);
        EXPECT_EQ(cursors.empty() ? -1 : cursors.back(), s.cursor);
        EXPECT_EQ(StageCursor(p), s.state == ButtonIdle ? 0 : 1);
        if (e == "leave") {
            EXPECT_EQ(p.lastMouseState, -1);
        } else {
            EXPECT_EQ(p.lastMouseState, held ? 1 : 0);
            EXPECT_EQ(p.lastMousePoint.x, s.x);
        }
    }
    // A point off the screen forgets the pointer; losing the capture makes
    // it known and up.
    HostMouseMove(p, 500, 10, 0);
    EXPECT_EQ(p.lastMouseState, -1);
    HostMouseLeave(p, false);
    EXPECT_EQ(p.lastMouseState, 0);
}

TEST_F(InputTest, AButtonMovingUnderAStillPointerReactsOnTheNextTick) {
    DefineButton(w);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10, 1200, 1200)));
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(1, 200, 200)));
    w.ShowFrame();
    w.AddTag(TagRemove2, Remove2Body(1));
    w.ShowFrame();
    Start();
    HostMouseMove(p, 12, 12, 0);
    ASSERT_EQ(ButtonAt(1)->buttonState, ButtonIdle);
    TickFrame(p);
    EXPECT_EQ(p.currentFrame, 1);
    EXPECT_EQ(ButtonAt(1)->buttonState, ButtonHover);
    EXPECT_EQ(cursors.back(), 1);
    // The button goes from under the pointer: the hand goes with it.
    TickFrame(p);
    EXPECT_EQ(p.currentFrame, 2);
    EXPECT_EQ(p.displayState.trackedButton, nullptr);
    EXPECT_EQ(cursors.back(), 0);
}

// A clip (sprite 31, depth 1) inside a sprite (30) placed at twice the size
// and 320 twips to the right, on a 200-pixel window over a 3200-twip frame:
// a window pixel is 8 twips of the clip's parent, which starts 20 pixels in.
class DragTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        MovieWriter w;
        w.frameRect = {0, 3200, 0, 3200};
        DefineSquare(w.tags, 1, 10, kRed);
        TagStream inner;
        inner.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
        inner.ShowFrame();
        w.AddTag(TagSprite, SpriteBody(31, inner));
        TagStream outer;
        outer.AddTag(TagPlace2, Place2Body(PlaceNew(1, 31, 100, 100)));
        outer.ShowFrame();
        w.AddTag(TagSprite, SpriteBody(30, outer));
        Place2 big = PlaceNew(1, 30);
        big.matrix = Matrix{2 * kFixedOne, 0, 0, 2 * kFixedOne, 320, 0};
        w.AddTag(TagPlace2, Place2Body(big));
        w.ShowFrame();
        HostSetQuality(p, GetParam(), false);
        HostSetWindowSize(p, 200, 200);
        Feed(p, w.Finish());
        ASSERT_TRUE(p.started);
        clip = At(At(p.rootObject, 1), 1);
        ASSERT_NE(clip, nullptr);
    }
    // What starting a drag leaves behind.
    void Drag(bool lockCenter, Rect constraint = kEmptyRect) {
        p.draggedObject = clip;
        p.dragPending = true;
        p.lastDragPoint = p.lastMousePoint;
        clip->dragLockCenter = lockCenter;
        clip->dragConstraint = constraint;
    }
    Point Origin() const { return {clip->matrix.tx, clip->matrix.ty}; }

    VirtualPlayer p;
    PlacedObject* clip = nullptr;
};

TEST_P(DragTest, LockCentreFollowsThePointerFromTheNextTick) {
    HostMouseMove(p, 50, 60, 0);
    Drag(true);
    EXPECT_EQ(Origin().x, 100);  // nothing moves before the tick
    TickFrame(p);
    EXPECT_FALSE(p.dragPending);
    EXPECT_EQ(Origin().x, 240);
    EXPECT_EQ(Origin().y, 480);
    HostMouseMove(p, 30, 10, 0);
    EXPECT_EQ(Origin().x, 80);
    EXPECT_EQ(Origin().y, 80);
    // Invalidated: its square is found where it now is.
    RefreshBounds(p.displayState);
    EXPECT_EQ(At(clip, 1)->bounds.xmin, GetParam() ? 4 * 30 : 30);
}

TEST_P(DragTest, AConstraintClampsAndThePointerKeepsItsOffset) {
    HostMouseMove(p, 50, 60, 0);
    Drag(true, Rect{0, 160, 0, 200});
    HostMouseMove(p, 50, 60, 0);
    EXPECT_EQ(Origin().x, 160);
    EXPECT_EQ(Origin().y, 200);
    // The pointer counts as where the clamped origin puts it.
    EXPECT_EQ(p.lastDragPoint.x, 40);
    EXPECT_EQ(p.lastDragPoint.y, 25);

    p.draggedObject = nullptr;
    HostMouseMove(p, 30, 40, 0);
    clip->matrix.tx = 100;
    clip->matrix.ty = 100;
    Drag(false, Rect{0, 180, 0, 1000});
    const struct {
        int32_t x;
        int32_t originX;
        int32_t lastX;
    } moves[] = {
        {35, 140, 35},  // 5 pixels: 40 twips
        {45, 180, 40},  // clamped: the pointer is taken 5 pixels back
        {42, 180, 40},  // still beyond the edge
        {38, 164, 38},  // back inside: the clip follows at once
    };
    for (const auto& m : moves) {
        HostMouseMove(p, m.x, 40, 0);
        EXPECT_EQ(Origin().x, m.originX) << "pointer at " << m.x;
        EXPECT_EQ(Origin().y, 100);
        EXPECT_EQ(p.lastDragPoint.x, m.lastX) << "pointer at " << m.x;
    }
}

INSTANTIATE_TEST_SUITE_P(Quality, DragTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& quality) {
                             return quality.param ? "High" : "Low";
                         });

TEST_F(InputTest, TheDropTargetIsTheClipUnderTheDraggedOne) {
    // A sprite "target" at 0..40 pixels, a plain shape at 50..90, and the
    // dragged sprite over the target.
    DefineSquare(w.tags, 1, 40, kRed);
    TagStream inner;
    inner.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(30, inner));
    Place2 target = PlaceNew(1, 30);
    target.name = "target";
    w.AddTag(TagPlace2, Place2Body(target));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 1, 1000, 0)));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 30)));
    w.ShowFrame();
    Start();
    PlacedObject* dragged = At(p.rootObject, 3);
    const struct {
        Point point;
        const char* target;  // null: none
    } cases[] = {{{10, 10}, "/target"}, {{60, 10}, "/"}, {{95, 95}, nullptr}};
    for (const auto& c : cases) {
        p.draggedObject = nullptr;
        HostMouseMove(p, c.point.x, c.point.y, 0);
        p.draggedObject = dragged;
        UpdateDropTarget(p);
        EXPECT_EQ(dragged->visible, 1);
        if (c.target)
            EXPECT_STREQ(dragged->dropTarget, c.target);
        else
            EXPECT_EQ(dragged->dropTarget, nullptr);
    }
    p.draggedObject = nullptr;
}

TEST_F(InputTest, HandScrollingPansAZoomedViewWithinTheFrame) {
    for (bool highQuality : {false, true}) {
        SCOPED_TRACE(highQuality ? "high quality" : "low quality");
        // 16 twips a pixel over the whole frame, 8 once zoomed in.
        MovieWriter movie;
        movie.frameRect = {0, 1600, 0, 1600};
        DefineSquare(movie.tags, 1, 10, kRed);
        movie.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
        movie.ShowFrame();
        VirtualPlayer q;
        HostAttach(q, host);
        HostSetQuality(q, highQuality, false);
        HostSetWindowSize(q, 100, 100);
        Feed(q, movie.Finish());
        ASSERT_TRUE(q.started);
        EXPECT_EQ(StageCursor(q), 0);
        ZoomBy(q, 0x8000, nullptr);  // twice as close: 400..1200 shown
        ASSERT_EQ(q.zoomRect.xmin, 400);
        ASSERT_EQ(q.zoomRect.xmax, 1200);
        EXPECT_EQ(StageCursor(q), 3);

        HostMouseDown(q, 50, 50, 0);
        EXPECT_TRUE(q.handScrolling);
        EXPECT_TRUE(q.mouseCaptured);
        HostMouseMove(q, 40, 50, 0);  // 10 pixels: 80 twips to the right
        EXPECT_EQ(q.zoomRect.xmin, 480);
        EXPECT_EQ(q.zoomRect.xmax, 1280);
        EXPECT_EQ(q.zoomRect.ymin, 400);
        EXPECT_EQ(HostRefreshRequest(q), Refresh::kDrawNow);
        // Far past the frame's right and top edges: stopped at them.
        HostMouseMove(q, -500, 5000, 0);
        EXPECT_EQ(q.zoomRect.xmin, 800);
        EXPECT_EQ(q.zoomRect.xmax, 1600);
        EXPECT_EQ(q.zoomRect.ymin, 0);
        EXPECT_EQ(q.zoomRect.ymax, 800);
        HostMouseUp(q, -500, 5000, 0);
        EXPECT_FALSE(q.handScrolling);
        EXPECT_FALSE(q.mouseCaptured);
        const Rect after = q.zoomRect;
        HostMouseMove(q, 50, 50, 0);
        EXPECT_EQ(q.zoomRect.xmin, after.xmin);
    }
}

TEST_F(InputTest, NothingHappensBeforeTheMovieStarts) {
    DefineButton(w);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10, 200, 200)));
    w.ShowFrame();
    const std::vector<uint8_t> file = w.Finish();
    // Only the header: not started.
    HostSetWindowSize(p, 100, 100);
    AppendData(p, file.data(), 8);
    ASSERT_FALSE(p.started);
    HostMouseMove(p, 12, 12, 0);
    HostMouseDown(p, 12, 12, 0);
    EXPECT_EQ(p.lastMouseState, -1);
    EXPECT_TRUE(cursors.empty());
}

}  // namespace
}  // namespace vorla
