// Edit fields in a playing movie: the state made when a field is placed and
// freed when it goes (the focus with it), Tab and the mouse giving fields
// the focus, typed keys written back to the variable with the "_changed"
// frame's actions, the focus kept over a seek, the caret's blinking on the
// headless host's clock and its place told to the host, the edit commands,
// and device-font fields drawn in their place among the shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "../text/edit_fixture.h"
#include "authoring/actions.h"
#include "authoring/buttons.h"
#include "authoring/edit_text.h"
#include "core/buttons.h"
#include "core/display_list.h"
#include "platform/memory.h"
#include "player/edit_fields.h"
#include "player/focus.h"
#include "player/host_api.h"
#include "player/input.h"
#include "script/variables.h"
#include "text/edit_text.h"
#include "text/field_clipboard.h"
#include "tools/headless_host.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr int32_t kTab = 18;
constexpr int32_t kEnter = 13;
constexpr int32_t kLeft = 1;

std::string Variable(Player& p, const char* name) {
    char* v = GetVariable(p, nullptr, name);
    std::string s = v ? v : "(none)";
    MemFree(v);
    return s;
}

std::string Shown(const EditTextState& s) {
    char* t = FieldText(s);
    std::string out = t ? t : "(out of memory)";
    MemFree(t);
    return out;
}

void Type(Player& p, const std::string& text) {
    for (unsigned char c : text)
        HostCharacter(p, c);
}

// Frame 0 of a movie with the block font and `field` at depth 1 (placed at
// `y` pixels down); the caller adds the rest of the frame.
void BeginFieldMovie(MovieWriter& w, const EditTextTag& field, int32_t y = 0) {
    w.AddTag(TagFont2, BlockFontBody());
    w.AddTag(TagEditText, EditTextBody(field));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, field.id, 0, y * 20)));
}

void AddStop(MovieWriter& w) {
    ActionWriter stop;
    stop.Stop();
    w.AddTag(TagActions, ActionsBody(stop));
}

class EditFieldPlayerTest : public ::testing::Test {
  protected:
    void Start() {
        ASSERT_TRUE(ShowOnSmallStage(p, w));
        HostRender(p);  // a field takes keys once it has been laid out
    }
    PlacedObject* Field() { return At(p.rootObject, 1); }
    EditTextState& State() { return *EditStateOf(*Field()); }
    bool Key(int32_t key, uint32_t modifiers = 0) { return HostKeyDown(p, key, modifiers); }

    MovieWriter w;
    VirtualPlayer p;
};

TEST_F(EditFieldPlayerTest, APlacedFieldShowsItsVariableAndGoesWithItsObject) {
    EditTextTag tag = OutlineField("name");
    tag.initialText = "hello";
    BeginFieldMovie(w, tag);
    AddStop(w);
    w.ShowFrame();
    w.AddTag(TagRemove2, Remove2Body(1));
    w.ShowFrame();
    Start();
    ASSERT_NE(Field(), nullptr);
    ASSERT_NE(EditStateOf(*Field()), nullptr);
    EXPECT_EQ(Shown(State()), "hello");
    EXPECT_EQ(Variable(p, "name"), "hello");  // the initial text made it

    // Focused, blinking and mid-selection when its frame removes it.
    ASSERT_TRUE(Key(kTab));
    ASSERT_EQ(p.focusedField, Field());
    HostCaretTick(p);
    HostMouseDown(p, 5, 5, 0);
    ASSERT_TRUE(p.fieldSelecting);
    HostStepFrame(p, 1);
    EXPECT_EQ(Field(), nullptr);
    EXPECT_EQ(p.focusedField, nullptr);
    EXPECT_FALSE(p.fieldSelecting);
    EXPECT_EQ(p.keyboardFocus.object, nullptr);
    // Nothing is left pointing at it (the sanitizer build would see it).
    HostMouseMove(p, 6, 6, 0);
    HostMouseUp(p, 6, 6, 0);
    HostCaretTick(p);
    EXPECT_FALSE(Key('x'));
    EXPECT_EQ(HostEditMenuState(p), 0u);
    HostRender(p);
    EXPECT_EQ(Variable(p, "name"), "hello");
}

TEST_F(EditFieldPlayerTest, TabSelectsAFieldsWholeTextAndGoesOnByItsPosition) {
    DefineSquare(w.tags, 5, 10, kBlack);
    w.AddTag(TagButton2, Button2Body(6, false, {{kButtonShowIdle | kButtonHitArea, 5, 1}}, {}));
    EditTextTag tag = OutlineField("name");
    tag.bounds = {0, 2000, 0, 400};
    tag.initialText = "abc";
    BeginFieldMovie(w, tag, 20);
    // A read-only field above it is never focused by the keyboard.
    EditTextTag shown = OutlineField("other");
    shown.id = 3;
    shown.readOnly = true;
    shown.bounds = {0, 1000, 0, 200};
    w.AddTag(TagEditText, EditTextBody(shown));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 3)));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 6, 0, 60 * 20)));
    AddStop(w);
    w.ShowFrame();
    Start();
    PlacedObject* button = At(p.rootObject, 3);

    ASSERT_TRUE(Key(kTab));
    EXPECT_EQ(p.keyboardFocus.object, Field());
    EXPECT_EQ(p.focusedField, Field());
    EXPECT_EQ(State().anchor, 0);
    EXPECT_EQ(State().caret, 3);
    // A focused field takes the keys: Enter is the field's, not the host's.
    EXPECT_TRUE(Key(kEnter));
    EXPECT_TRUE(Key(kLeft));
    EXPECT_EQ(State().caret, 2);
    ASSERT_TRUE(Key(kTab));
    EXPECT_EQ(p.keyboardFocus.object, button);
    EXPECT_EQ(p.focusedField, nullptr);
    EXPECT_EQ(State().anchor, 0);  // the field lost its selection
    EXPECT_EQ(State().caret, 0);
    EXPECT_EQ(button->buttonState, ButtonHover);

    // A click puts the field in charge of the keys; Tab goes on from the
    // field's own place, not from the button focused before.
    HostMouseDown(p, 30, 25, 0);
    HostMouseUp(p, 30, 25, 0);
    EXPECT_EQ(p.focusedField, Field());
    EXPECT_FALSE(p.fieldSelecting);
    ASSERT_TRUE(Key(kTab));
    EXPECT_EQ(p.keyboardFocus.object, button);
    // Backwards from the button: the field again, all selected.
    ASSERT_TRUE(Key(kTab, 1));
    EXPECT_EQ(p.focusedField, Field());
    EXPECT_EQ(State().caret, 3);
}

TEST_F(EditFieldPlayerTest, TheMouseFindsSelectableFieldsByTheirRectangle) {
    EditTextTag tag = OutlineField("a");
    tag.bounds = {0, 1000, 0, 400};
    BeginFieldMovie(w, tag);
    EditTextTag noSelect = OutlineField("b");
    noSelect.id = 3;
    noSelect.noSelect = true;
    noSelect.bounds = {0, 1000, 0, 400};
    w.AddTag(TagEditText, EditTextBody(noSelect));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 3, 0, 40 * 20)));
    w.ShowFrame();
    Start();
    // Empty fields: anywhere inside the rectangle counts, ink or not.
    EXPECT_EQ(FindButtonOrField(p, {45, 15}), Field());
    EXPECT_EQ(FindButtonOrField(p, {55, 15}), nullptr);
    EXPECT_EQ(FindButtonOrField(p, {10, 45}), nullptr);  // no-select
    HostMouseDown(p, 10, 45, 0);
    EXPECT_EQ(p.focusedField, nullptr);
}

// The field bound to "name" at depth 1; frame 1, labelled "name_changed"
// and never shown, counts the changes in "count".
void ChangedFrameMovie(MovieWriter& w, const EditTextTag& field = OutlineField("name")) {
    BeginFieldMovie(w, field);
    AddStop(w);
    w.ShowFrame();
    w.AddTag(TagFrameLabel, FrameLabelBody("name_changed"));
    ActionWriter count;
    count.Push("count").Push("count").GetVar().Push(1.0f).Add().SetVar();
    w.AddTag(TagActions, ActionsBody(count));
    w.ShowFrame();
}

TEST_F(EditFieldPlayerTest, EveryChangingKeyWritesTheVariableAndRunsTheChangedFrame) {
    ChangedFrameMovie(w);
    Start();
    ASSERT_TRUE(Key(kTab));
    const struct {
        const char* typed;  // characters, or a key when empty
        int32_t key;
        const char* name;
        const char* count;
    } steps[] = {
        {"a", 0, "a", "1"},   {"b", 0, "ab", "2"}, {"", kLeft, "ab", "2"}, {"", 3, "ab", "2"},
        {"x", 0, "xab", "3"}, {"", 8, "ab", "4"},  {"", 8, "ab", "4"},  // backspace at the start
                                                                        // changes nothing
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string("typed '") + s.typed + "' key " + std::to_string(s.key));
        if (*s.typed)
            Type(p, s.typed);
        else
            EXPECT_TRUE(Key(s.key));
        EXPECT_EQ(Variable(p, "name"), s.name);
        EXPECT_EQ(Variable(p, "count"), s.count);
        EXPECT_EQ(p.currentFrame, 0);  // the label's frame is not shown
    }
    // A script changing the variable shows in the field and runs nothing.
    SetVariable(p, nullptr, "name", "zz", true);
    EXPECT_EQ(Shown(State()), "zz");
    EXPECT_EQ(Variable(p, "count"), "4");
}

TEST_F(EditFieldPlayerTest, TheFocusSurvivesASeekThatPlacesTheFieldAgain) {
    BeginFieldMovie(w, OutlineField("name"));
    AddStop(w);
    w.ShowFrame();
    // Frame 1 moves the field, so going back replaces it with a new object.
    w.AddTag(TagPlace2, Place2Body(MoveTo(1, 0, 200)));
    AddStop(w);
    w.ShowFrame();
    Start();
    HostStepFrame(p, 1);
    HostRender(p);
    ASSERT_TRUE(Key(kTab));
    Type(p, "abc");
    ASSERT_TRUE(Key(kLeft, 1));  // shift: the selection grows to "c"
    ASSERT_EQ(State().anchor, 3);
    ASSERT_EQ(State().caret, 2);
    HostStepFrame(p, -1);
    EXPECT_EQ(p.currentFrame, 0);
    ASSERT_NE(Field(), nullptr);
    EXPECT_EQ(Field()->matrix.ty, 0);
    EXPECT_EQ(p.focusedField, Field());
    EXPECT_EQ(Shown(State()), "abc");
    EXPECT_EQ(State().anchor, 3);
    EXPECT_EQ(State().caret, 2);
    EXPECT_FALSE(p.seekFocus.active);
    EXPECT_EQ(p.seekFocus.nesting, 0);
    // Typing goes on in the new field.
    HostRender(p);
    Type(p, "d");
    EXPECT_EQ(Variable(p, "name"), "abd");
}

struct CaretCall {
    Rect rect;
    bool shown;
};
std::vector<CaretCall> caretCalls;
void RecordCaret(void*, const Rect& r, bool shown) {
    caretCalls.push_back({r, shown});
}

TEST_F(EditFieldPlayerTest, TheCaretBlinksAndTheHostKnowsWhereItIs) {
    caretCalls.clear();
    HostServices host = kNoHostServices;
    host.setCaret = RecordCaret;
    HostAttach(p, host);
    BeginFieldMovie(w, OutlineField("name"));
    AddStop(w);
    w.ShowFrame();
    Start();
    ASSERT_TRUE(Key(kTab));  // empty: the caret stands at the text's left
    HostRender(p);
    EXPECT_TRUE(caretCalls.empty());
    EXPECT_EQ(PixelAt(p, 2, 5), kWhite);
    HostCaretTick(p);
    HostRender(p);
    EXPECT_EQ(PixelAt(p, 2, 5), kRed);
    ASSERT_EQ(caretCalls.size(), 1u);
    EXPECT_TRUE(caretCalls[0].shown);
    EXPECT_EQ(caretCalls[0].rect.xmin, 2);
    EXPECT_EQ(caretCalls[0].rect.ymin, 2);
    EXPECT_GT(caretCalls[0].rect.ymax, 2);
    // Off, then on again in the same place: the host hears nothing new.
    HostCaretTick(p);
    HostRender(p);
    EXPECT_EQ(PixelAt(p, 2, 5), kWhite);
    HostCaretTick(p);
    HostRender(p);
    EXPECT_EQ(caretCalls.size(), 1u);
    // Typing moves it; a click outside takes the focus and the caret away.
    Type(p, "a");
    HostRender(p);
    ASSERT_EQ(caretCalls.size(), 2u);
    EXPECT_EQ(caretCalls[1].rect.xmin, 12);
    HostMouseDown(p, 50, 90, 0);
    HostRender(p);
    ASSERT_EQ(caretCalls.size(), 3u);
    EXPECT_FALSE(caretCalls[2].shown);
    HostAttach(p, kNoHostServices);
}

TEST(EditFieldHeadless, TheCaretBlinksEvery400MsOfTheVirtualClock) {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    BeginFieldMovie(w, OutlineField("name"));
    AddStop(w);
    w.ShowFrame();
    tools::HeadlessHost host;
    Player& p = host.player();
    HostSetWindowSize(p, 100, 100);
    ASSERT_TRUE(HostEnsureFrameBuffer(p, kFormatArgb32));
    host.LoadLevelZero(w.Finish());
    HostRender(p);
    ASSERT_TRUE(HostKeyDown(p, kTab, 0));
    std::vector<uint32_t> flips;
    bool phase = p.caretPhase;
    while (host.ElapsedMs() < 1300) {
        host.TimerTick();
        if (p.caretPhase != phase) flips.push_back(host.ElapsedMs());
        phase = p.caretPhase;
    }
    ASSERT_EQ(flips.size(), 3u);
    for (size_t i = 0; i < flips.size(); i++) {
        EXPECT_GE(flips[i], 400 * (i + 1));
        EXPECT_LT(flips[i], 400 * (i + 1) + HostTimerIntervalMs(p) + 1);
    }
}

// Scripted input on the headless host, rendered once a frame period as
// `vxm render` does: a wrapped multi-line field takes a whole line typed
// between two renders, Enter included.
TEST(EditFieldHeadless, ScriptedTypingReachesTheBoundVariable) {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    EditTextTag tag = OutlineField("name");
    tag.multiline = true;
    tag.wrap = true;
    ChangedFrameMovie(w, tag);
    tools::HeadlessHost host;
    Player& p = host.player();
    HostSetWindowSize(p, 100, 100);
    ASSERT_TRUE(HostEnsureFrameBuffer(p, kFormatArgb32));
    using Kind = tools::InputEvent::Kind;
    std::vector<tools::InputEvent> events(4);
    events[0].time = 100, events[0].kind = Kind::kKey, events[0].key = kTab;
    events[1].time = 200, events[1].kind = Kind::kType, events[1].text = "one two three";
    events[2].time = 200, events[2].kind = Kind::kKey, events[2].key = kEnter;
    events[3].time = 300, events[3].kind = Kind::kType, events[3].text = "four";
    host.SetEvents(events);
    host.LoadLevelZero(w.Finish());
    for (int i = 0; i < 6; i++) {
        HostRender(p);
        host.RunFramePeriod();
    }
    EXPECT_EQ(Variable(p, "name"), "one two three\rfour");
    EXPECT_EQ(Variable(p, "count"), "18");
}

TEST_F(EditFieldPlayerTest, EditCommandsReachTheFocusedFieldAndItsVariable) {
    ChangedFrameMovie(w);
    Start();
    EXPECT_EQ(HostEditMenuState(p), 0u);
    EXPECT_FALSE(HostEditCommand(p, 9));  // no field has the focus
    ASSERT_TRUE(Key(kTab));
    Type(p, "abc");
    EXPECT_TRUE(HostEditCommand(p, 12));  // select all
    EXPECT_EQ(HostEditMenuState(p) & (kEditMenuCut | kEditMenuCopy | kEditMenuDelete),
              kEditMenuCut | kEditMenuCopy | kEditMenuDelete);
    EXPECT_TRUE(HostEditCommand(p, 9));  // cut
    EXPECT_EQ(Variable(p, "name"), "");
    EXPECT_TRUE(HostEditMenuState(p) & kEditMenuPaste);
    EXPECT_TRUE(HostEditCommand(p, 11));  // paste
    EXPECT_EQ(Variable(p, "name"), "abc");
    EXPECT_EQ(Variable(p, "count"), "5");  // three letters, the cut, the paste
    EXPECT_FALSE(HostEditCommand(p, 8));   // not a command
    EXPECT_FALSE(HostEditCommand(p, 13));
}

// A device-font field with a border between a red square below it and a
// blue one above it: the field paints over the first and under the second.
TEST_F(EditFieldPlayerTest, ADeviceFontFieldIsDrawnInItsPlaceAmongTheShapes) {
    for (bool highQuality : {false, true}) {
        SCOPED_TRACE(highQuality ? "high quality" : "low quality");
        MovieWriter movie;
        DefineSquare(movie.tags, 4, 40, kRed);
        DefineSquare(movie.tags, 5, 20, kBlue);
        EditTextTag tag;
        tag.id = 3;
        tag.bounds = {0, 1200, 0, 600};
        tag.border = true;
        tag.initialText = "";
        movie.AddTag(TagEditText, EditTextBody(tag));
        movie.AddTag(TagPlace2, Place2Body(PlaceNew(1, 4)));
        movie.AddTag(TagPlace2, Place2Body(PlaceNew(2, 3, 200, 200)));
        movie.AddTag(TagPlace2, Place2Body(PlaceNew(3, 5, 800, 400)));
        movie.ShowFrame();
        VirtualPlayer q;
        ASSERT_TRUE(ShowOnSmallStage(q, movie, highQuality));
        EXPECT_TRUE(q.displayState.deviceText);
        EXPECT_EQ(PixelAt(q, 5, 5), kRed);      // the square below, outside the field
        EXPECT_EQ(PixelAt(q, 20, 20), kWhite);  // the field's white, over the red
        EXPECT_EQ(PixelAt(q, 10, 20), kBlack);  // its frame
        EXPECT_EQ(PixelAt(q, 50, 30), kBlue);   // the square above it
        EXPECT_TRUE(EditStateOf(*At(q.rootObject, 2))->laidOut);
    }
}

// Every allocation of focusing, typing, the write-back, a seek and the
// redraws may fail: nothing crashes and nothing is left behind.
TEST(EditFieldMemory, FocusTypingAndSeekingSurviveAnyFailedAllocation) {
    auto movie = [] {
        MovieWriter w;
        DefineSquare(w.tags, 5, 10, kBlack);
        w.AddTag(TagButton2, Button2Body(6, false, {{kButtonShowIdle | kButtonHitArea, 5, 1}}, {}));
        BeginFieldMovie(w, OutlineField("name"));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 6, 0, 60 * 20)));
        AddStop(w);
        w.ShowFrame();
        w.AddTag(TagPlace2, Place2Body(MoveTo(1, 0, 200)));
        AddStop(w);
        w.ShowFrame();
        w.AddTag(TagFrameLabel, FrameLabelBody("name_changed"));
        ActionWriter count;
        count.Push("count").Push("count").GetVar().Push(1.0f).Add().SetVar();
        w.AddTag(TagActions, ActionsBody(count));
        w.ShowFrame();
        return w;
    };
    auto run = [](Player& p) {
        HostKeyDown(p, kTab, 0);
        Type(p, "ab");
        HostKeyDown(p, kLeft, 0);
        HostStepFrame(p, 1);
        HostRender(p);
        HostKeyDown(p, 'c', 0);
        HostStepFrame(p, -1);
        HostCaretTick(p);
        HostRender(p);
        HostKeyDown(p, kTab, 0);
        HostKeyDown(p, kEnter, 0);
        HostKeyDown(p, kTab, 1);
        HostRender(p);
    };
    uint64_t allocations = 0;
    {
        VirtualPlayer p;
        MovieWriter w = movie();
        ASSERT_TRUE(ShowOnSmallStage(p, w));
        HostRender(p);
        const uint64_t before = MemAllocCount();
        run(p);
        allocations = MemAllocCount() - before;
        EXPECT_EQ(Variable(p, "name"), "acb");
        EXPECT_EQ(Variable(p, "count"), "3");
    }
    ASSERT_GT(allocations, 0u);
    for (uint64_t n = 1; n <= allocations; n++) {
        const int64_t live = MemLiveBlocks();
        {
            VirtualPlayer p;
            MovieWriter w = movie();
            ASSERT_TRUE(ShowOnSmallStage(p, w));
            HostRender(p);
            MemFailAt(n);
            run(p);
            MemFailAt(0);
        }
        EXPECT_EQ(MemLiveBlocks(), live) << "allocation " << n;
    }
}

}  // namespace
}  // namespace vorla
