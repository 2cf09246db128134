// Keyboard focus among buttons: Tab order and its ties, the arrows'
// choice of the next button, Enter pressing the focused button (and the
// focus moving on when that removes it), the yellow frame, and the focus
// forgotten when its button goes.
#include "player/focus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/actions.h"
#include "authoring/buttons.h"
#include "core/buttons.h"
#include "core/display_list.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/input.h"
#include "script/variables.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr int32_t kTab = 18;
constexpr int32_t kEnter = 13;
constexpr int32_t kLeft = 1, kRight = 2, kUp = 14, kDown = 15;

// Shape 1: a 10-pixel red square, the idle look and hit area of button
// 10; button 11 is the same with `actions` on release.
void DefineButtons(MovieWriter& w, const std::vector<uint8_t>& actions = {}) {
    DefineSquare(w.tags, 1, 10, kRed);
    const std::vector<ButtonRecordEntry> records = {{kButtonShowIdle | kButtonHitArea, 1, 1},
                                                    {kButtonShowHover, 1, 1}};
    w.AddTag(TagButton2, Button2Body(10, false, records, {}));
    w.AddTag(TagButton2,
             Button2Body(11, false, records, {{ButtonCondition(1 << PressedToHover), actions}}));
}

// Places button `id` at depth `depth`, its top left at pixel (x, y).
void PlaceButton(MovieWriter& w, uint16_t depth, int32_t x, int32_t y, uint16_t id = 10) {
    w.AddTag(TagPlace2, Place2Body(PlaceNew(depth, id, x * 20, y * 20)));
}

class FocusTest : public ::testing::Test {
  protected:
    void Start() { ASSERT_TRUE(ShowOnSmallStage(p, w)); }
    PlacedObject* ButtonAt(uint16_t depth) { return At(p.rootObject, depth); }
    PlacedObject* Focused() const { return p.keyboardFocus.object; }
    bool Key(int32_t key, uint32_t modifiers = 0) { return HostKeyDown(p, key, modifiers); }
    // The button at `depth` takes the focus, as navigation gives it.
    void FocusOn(uint16_t depth) {
        p.keyboardFocus = FocusTarget{ButtonAt(depth), FocusBounds(p, *ButtonAt(depth))};
        FocusObject(p, ButtonAt(depth));
    }

    MovieWriter w;
    VirtualPlayer p;
};

TEST_F(FocusTest, TabOrderReadsByPositionAndEqualKeysAreSteppedOver) {
    DefineButtons(w);
    // Keys xmin / 3 + ymin * 2: 20, 20, 80, 35.
    PlaceButton(w, 1, 0, 10);
    PlaceButton(w, 2, 60, 0);
    PlaceButton(w, 3, 0, 40);
    PlaceButton(w, 4, 45, 10);
    w.ShowFrame();
    Start();
    for (uint16_t depth = 1; depth <= 4; depth++)
        ASSERT_EQ(TabKey(FocusBounds(p, *ButtonAt(depth))),
                  std::vector<int64_t>({20, 20, 80, 35})[depth - 1]);

    // Tab from nothing takes the first; from key 20 the next strictly
    // greater key is 35, so the second 20 is stepped over.
    const std::vector<uint16_t> forward = {1, 4, 3, 1};
    for (uint16_t depth : forward) {
        EXPECT_TRUE(Key(kTab));
        EXPECT_EQ(Focused(), ButtonAt(depth)) << "Tab to depth " << depth;
    }
    // Backwards from 20 wraps to the last; the tie is reached from 35.
    const std::vector<uint16_t> backward = {3, 4, 2, 3};
    for (uint16_t depth : backward) {
        EXPECT_TRUE(Key(kTab, 1u));
        EXPECT_EQ(Focused(), ButtonAt(depth)) << "Shift+Tab to depth " << depth;
    }
}

TEST_F(FocusTest, AFocusedButtonHoversInsideTheYellowFrame) {
    DefineButtons(w);
    PlaceButton(w, 1, 20, 20);
    w.ShowFrame();
    Start();
    EXPECT_EQ(PixelAt(p, 21, 21), kRed);
    ASSERT_TRUE(Key(kTab));
    PlacedObject* b = ButtonAt(1);
    EXPECT_EQ(b->buttonState, ButtonHover);
    const Rect& frame = p.displayState.focusRect;
    EXPECT_EQ(frame.xmin, 20);
    EXPECT_EQ(frame.ymax, 30);
    HostRender(p);
    EXPECT_EQ(PixelAt(p, 21, 21), 0xFF00FFFFu);  // the frame, 3 pixels wide
    EXPECT_EQ(PixelAt(p, 25, 25), kRed);
    // The script turns the frame off; the focus stays.
    p.displayState.showFocusRect = false;
    AddDirtyRect(p.displayState, frame);
    HostRender(p);
    EXPECT_EQ(PixelAt(p, 21, 21), kRed);
}

TEST_F(FocusTest, WithoutAnythingFocusableTabIsTheHosts) {
    DefineSquare(w.tags, 1, 10, kRed);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w.ShowFrame();
    Start();
    EXPECT_FALSE(Key(kTab));
    EXPECT_FALSE(Key(kTab, 1u));
    EXPECT_EQ(Focused(), nullptr);
    // Arrows and Enter without a focus are the host's too.
    EXPECT_FALSE(Key(kDown));
    EXPECT_FALSE(Key(kEnter));
}

// Pixel layout of the arrow cases (10-pixel buttons):
//   1 at (40, 40) starts; 2 at (40, 80) straight below, far; 3 at (60, 55)
//   below and to the right, closer; 4 at (10, 40) to the left; 5 at (45, 5)
//   above, overlapping in x; 6 at (80, 20) up and right; 7 at (75, 42) to
//   the right, level with 1.
TEST_F(FocusTest, ArrowsPreferWhatLiesStraightThatWay) {
    DefineButtons(w);
    const int32_t at[][2] = {{40, 40}, {40, 80}, {60, 55}, {10, 40}, {45, 5}, {80, 20}, {75, 42}};
    for (uint16_t i = 0; i < 7; i++)
        PlaceButton(w, static_cast<uint16_t>(i + 1), at[i][0], at[i][1]);
    w.ShowFrame();
    Start();
    const struct {
        int32_t key;
        uint16_t to;
    } cases[] = {
        {kDown, 2},  // straight below beats the closer one off to the side
        {kUp, 5},    // overlapping beats up-and-right
        {kLeft, 4},
        {kRight, 7},  // level with it beats the closer one below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        FocusOn(1);
        ASSERT_FALSE(RectIsEmpty(p.displayState.focusRect));
        EXPECT_TRUE(Key(c.key));
        EXPECT_EQ(Focused(), ButtonAt(c.to));
        EXPECT_EQ(ButtonAt(c.to)->buttonState, ButtonHover);
        EXPECT_EQ(ButtonAt(1)->buttonState, ButtonIdle);
    }
    // Going down with nothing overlapping: of two candidates the one that
    // does not lie wholly below wins, even when the other is nearer.
    RemoveObject(*p.rootObject, 2);
    FocusOn(1);
    EXPECT_TRUE(Key(kDown));
    EXPECT_EQ(Focused(), ButtonAt(7));
    // Nothing further down: the focus stays, and shows again.
    FocusOn(3);
    EXPECT_TRUE(Key(kDown));
    EXPECT_EQ(Focused(), ButtonAt(3));
    EXPECT_EQ(ButtonAt(3)->buttonState, ButtonHover);
    EXPECT_FALSE(RectIsEmpty(p.displayState.focusRect));
}

TEST_F(FocusTest, TheMouseTakesArrowsAndEnterBackUntilTheNextTab) {
    DefineButtons(w);
    PlaceButton(w, 1, 10, 10);
    PlaceButton(w, 2, 10, 50);
    w.ShowFrame();
    Start();
    ASSERT_TRUE(Key(kTab));
    HostMouseMove(p, 15, 55, 0);  // onto the other button
    EXPECT_TRUE(RectIsEmpty(p.displayState.focusRect));
    EXPECT_FALSE(Key(kDown));
    EXPECT_FALSE(Key(kEnter));
    EXPECT_TRUE(Key(kTab));
    EXPECT_FALSE(RectIsEmpty(p.displayState.focusRect));
}

std::string VariableText(Player& p, const char* name) {
    char* v = GetVariable(p, nullptr, name);
    std::string s = v ? v : "(none)";
    MemFree(v);
    return s;
}

TEST_F(FocusTest, EnterAndSpacePressTheFocusedButtonEachTime) {
    ActionWriter count;
    count.Push("n").Push("n").GetVar().Push(1.0f).Add().SetVar();
    DefineButtons(w, count.Finish());
    PlaceButton(w, 1, 10, 10, 11);
    w.ShowFrame();
    Start();
    HostMouseMove(p, 90, 90, 0);  // the pointer rests elsewhere
    ASSERT_TRUE(Key(kTab));
    EXPECT_TRUE(Key(kEnter));
    EXPECT_EQ(VariableText(p, "n"), "1");
    // A tick with the pointer elsewhere leaves the focus on the button.
    TickFrame(p);
    EXPECT_EQ(Focused(), ButtonAt(1));
    HostCharacter(p, ' ');
    EXPECT_EQ(VariableText(p, "n"), "2");
    EXPECT_EQ(ButtonAt(1)->buttonState, ButtonHover);
    EXPECT_FALSE(RectIsEmpty(p.displayState.focusRect));
}

TEST_F(FocusTest, EnterOnAButtonThatRemovesItselfMovesTheFocusOn) {
    ActionWriter next;
    next.GotoFrame(1);
    DefineButtons(w, next.Finish());
    PlaceButton(w, 1, 10, 10, 11);
    PlaceButton(w, 2, 10, 60);
    PlaceButton(w, 3, 60, 60);
    w.ShowFrame();
    w.AddTag(TagRemove2, Remove2Body(1));
    w.ShowFrame();
    Start();
    ASSERT_TRUE(Key(kTab));
    ASSERT_EQ(Focused(), ButtonAt(1));
    EXPECT_TRUE(Key(kEnter));
    EXPECT_EQ(p.currentFrame, 1);
    EXPECT_EQ(ButtonAt(1), nullptr);
    EXPECT_EQ(Focused(), ButtonAt(2));
    EXPECT_EQ(ButtonAt(2)->buttonState, ButtonHover);
    const Rect expected = FocusBounds(p, *ButtonAt(2));
    EXPECT_EQ(p.displayState.focusRect.xmin, expected.xmin);
    EXPECT_EQ(p.displayState.focusRect.ymin, expected.ymin);
}

TEST_F(FocusTest, RemovingTheFocusedButtonForgetsItAndRepaintsItsFrame) {
    DefineButtons(w);
    PlaceButton(w, 1, 10, 10);
    PlaceButton(w, 2, 60, 60);
    w.ShowFrame();
    Start();
    ASSERT_TRUE(Key(kTab));
    HostRender(p);
    ASSERT_EQ(PixelAt(p, 11, 11), 0xFF00FFFFu);
    const Rect frame = p.displayState.focusRect;
    p.savedFocus = p.keyboardFocus;
    RemoveObject(*p.rootObject, 1);
    EXPECT_EQ(Focused(), nullptr);
    EXPECT_EQ(p.savedFocus.object, nullptr);
    EXPECT_TRUE(RectIsEmpty(p.displayState.focusRect));
    EXPECT_TRUE(RectContains(p.displayState.dirtyUnion, Point{frame.xmin, frame.ymin}));
    EXPECT_TRUE(RectContains(p.displayState.dirtyUnion, Point{frame.xmax - 1, frame.ymax - 1}));
    HostRender(p);
    EXPECT_EQ(PixelAt(p, 11, 11), kWhite);
    // Arrows are the host's now; Tab starts afresh.
    EXPECT_FALSE(Key(kRight));
    EXPECT_TRUE(Key(kTab));
    EXPECT_EQ(Focused(), ButtonAt(2));
}

}  // namespace
}  // namespace vorla
