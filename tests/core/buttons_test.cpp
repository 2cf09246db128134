// Buttons: the looks each state shows, the tracking machine's transitions
// with the action blocks they queue, key conditions, sounds, resumption after
// a rebuild, and bodies that lie about their lengths.
#include "core/buttons.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "authoring/buttons.h"
#include "authoring/shapes.h"
#include "core/character.h"
#include "core/display_list.h"
#include "core/model_procs.h"
#include "stage_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// Action blocks are marked by a first byte no action code uses, so the
// queue shows which block is which without running any of them.
std::vector<uint8_t> Mark(uint8_t marker) {
    // The zero after the marker makes each block two bytes long, a length the hostile-body cases
    // rely on when they compute where to cut.
    return {marker, 0x00};
}

// Empties the queue while reading it, so each call returns just the blocks queued since the last
// drain, in queue order. A second call straight after gives an empty list.
std::vector<int> Marks(Player& p) {
    std::vector<int> marks;
    // The queue holds pointers into the button bodies, so those bodies must still be alive when
    // this runs.
    for (const uint8_t* block : DrainActions(p))
        marks.push_back(*block);
    return marks;
}

// Every transition n queues the block marked base + n.
std::vector<ButtonConditionEntry> AllTransitions(uint8_t base) {
    // Condition n has bit n set and no key, so the nine transitions take markers base to base + 8.
    // With base 0x40, IdleToHover (0) queues 0x40 and PressedToIdle (8) queues 0x48, which leaves
    // base + 9 free for a key condition.
    std::vector<ButtonConditionEntry> c;
    for (uint16_t n = 0; n <= PressedToIdle; n++)
        c.push_back({ButtonCondition(static_cast<uint16_t>(1u << n)), Mark(base + n)});
    return c;
}

// Shapes 1, 2 and 3 are the idle, hover and pressed looks, shape 4 the hit
// area.
std::vector<ButtonRecordEntry> Looks() {
    // Each record is a state flag, a character id and a depth. Id and depth are equal here, so a
    // shown id also names the record it came from.
    return {{kButtonShowIdle, 1, 1},
            {kButtonShowHover, 2, 2},
            {kButtonShowPressed, 3, 3},
            {kButtonHitArea, 4, 4}};
}

// The four shapes are identical rectangles, so the tests tell looks apart by character id and not
// by geometry.
void DefineShapes(TagStream& t) {
    for (uint16_t id = 1; id <= 4; id++)
        t.AddTag(TagShape, ShapeBody(id, Rectangle({0, 400, 0, 400}, SolidFill(kRed))));
}

// The character ids a button shows, in depth order.
std::vector<int> Look(const PlacedObject* button) {
    // Follows the sibling list from the first child. A null button gives an empty list, and a
    // child without a character shows up as -1 instead of being skipped, so a stray child still
    // fails a comparison.
    std::vector<int> ids;
    for (const PlacedObject* c = button ? button->firstChild : nullptr; c; c = c->next)
        ids.push_back(c->character ? c->character->id : -1);
    return ids;
}

// The expected result of Look for a button built from Looks(). ButtonAway shares the hover shape,
// so a drag off a pressed button changes the look from 3 to 2. Other values, such as ButtonNone,
// show nothing.
std::vector<int> LookOf(uint8_t state) {
    switch (state) {
        case ButtonIdle:
            return {1};
        case ButtonHover:
        case ButtonAway:
            return {2};
        case ButtonPressed:
            return {3};
        default:
            return {};
    }
}

// Buttons A (depth 1, blocks 0x40 + n, key 65), B (depth 2, 0x50 + n, key
// 65 too) and the track-as-menu M (depth 3, 0x60 + n, key 66).
class ButtonsTest : public ::testing::Test {
  protected:
    // Writes definitions and places nothing, so that each test can add its own definitions,
    // placements and frames before calling Play.
    void SetUp() override {
        DefineShapes(w.tags);
        auto a = AllTransitions(0x40);
        // The key condition has an empty transition mask, so no state change can queue 0x49; it
        // takes the first marker after the nine transitions. A and B share key 65 to make the
        // choice between them visible.
        a.push_back({ButtonCondition(0, 65), Mark(0x49)});
        auto b = AllTransitions(0x50);
        b.push_back({ButtonCondition(0, 65), Mark(0x59)});
        auto m = AllTransitions(0x60);
        m.push_back({ButtonCondition(0, 66), Mark(0x69)});
        w.AddTag(TagButton2, Button2Body(10, false, Looks(), a));
        w.AddTag(TagButton2, Button2Body(11, false, Looks(), b));
        w.AddTag(TagButton2, Button2Body(12, true, Looks(), m));
    }
    // Adds tags to the movie being written, so it has to come before the ShowFrame that should
    // display the buttons.
    void PlaceAll() {
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10)));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 11)));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 12)));
    }
    // Finishes the movie and feeds it to the player, so every tag a test needs must be written
    // before this call.
    void Play() {
        Feed(p, w.Finish());
        ASSERT_TRUE(p.started);
    }
    Display& D() { return p.displayState; }
    // Looks the object up afresh at each call. A frame jump can replace the object at a depth, so
    // a pointer kept from an earlier call may no longer be the placed one.
    PlacedObject* Button(uint16_t depth) { return At(p.rootObject, depth); }

    MovieWriter w;
    VirtualPlayer p;
};

TEST_F(ButtonsTest, NewButtonsStartIdle) {
    PlaceAll();
    w.ShowFrame();
    Play();
    for (uint16_t depth = 1; depth <= 3; depth++) {
        EXPECT_EQ(Button(depth)->buttonState, ButtonIdle);
        // One child is expected: of the four records the idle one is shown, and the hit area is
        // not part of the look.
        EXPECT_EQ(Look(Button(depth)), LookOf(ButtonIdle));
        // Looks hang at the button's depth plus the record's.
        EXPECT_EQ(Depths(Button(depth)), std::vector<int>{depth + 1});
    }
    // Starting in the idle state is not a transition, so no condition block may be queued by
    // placing a button.
    EXPECT_TRUE(Marks(p).empty());
}

// One call of TrackButtons and what must hold after it: the blocks it queued, in order, and the
// state of all three buttons, including those the pointer did not touch.
struct Step {
    int over;  // 0 none, else the depth of A, B or M
    bool down;
    std::vector<int> marks;
    std::array<uint8_t, 3> states;  // A, B, M afterwards
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// One-letter names keep each row of the scenario table on one line.
constexpr uint8_t I = ButtonIdle, H = ButtonHover, P = ButtonPressed, W = ButtonAway;

TEST_F(ButtonsTest, TrackingSequences) {
    // One call can run two transitions. In "press on one, release on another", the drag onto B
    // with the mouse down gives A 0x44 and leaves B idle; the release then queues 0x46 for A and
    // 0x50 for B together. The menu button differs: it is entered with the mouse down by 0x67
    // (IdleToPressed) and left by 0x68 (PressedToIdle), without passing through ButtonAway.
    const std::vector<Scenario> scenarios = {
        {"enter, press, release, leave",
         {{1, false, {0x40}, {H, I, I}},
          {1, true, {0x42}, {P, I, I}},
          {1, false, {0x43}, {H, I, I}},
          {0, false, {0x41}, {I, I, I}}}},
        {"press, drag off, back on, off, release outside",
         {{1, false, {0x40}, {H, I, I}},
          {1, true, {0x42}, {P, I, I}},
          {0, true, {0x44}, {W, I, I}},
          {1, true, {0x45}, {P, I, I}},
          {0, true, {0x44}, {W, I, I}},
          {0, false, {0x46}, {I, I, I}}}},
        {"a press outside enters nothing",
         {{0, true, {}, {I, I, I}}, {1, true, {}, {I, I, I}}, {1, false, {0x40}, {H, I, I}}}},
        {"from one button straight onto its neighbour",
         {{1, false, {0x40}, {H, I, I}}, {2, false, {0x41, 0x50}, {I, H, I}}}},
        {"press on one, release on another",
         {{1, false, {0x40}, {H, I, I}},
          {1, true, {0x42}, {P, I, I}},
          {2, true, {0x44}, {W, I, I}},
          {2, false, {0x46, 0x50}, {I, H, I}}}},
        {"a menu button is entered pressed and left to idle",
         {{0, true, {}, {I, I, I}},
          {3, true, {0x67}, {I, I, P}},
          {1, true, {0x68}, {I, I, I}},
          {3, true, {0x67}, {I, I, P}},
          {3, false, {0x63}, {I, I, H}}}},
    };
    PlaceAll();
    w.ShowFrame();
    Play();
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        for (size_t i = 0; i < s.steps.size(); i++) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = s.steps[i];
            // Step depth 0 becomes a null pointer, which tells the tracker that no button is under
            // the pointer.
            PlacedObject* over = step.over ? Button(static_cast<uint16_t>(step.over)) : nullptr;
            // The return value reports whether a transition ran. Every transition of these buttons
            // has a block, so an empty mark list must go with false, as when a press outside is
            // dragged onto A.
            EXPECT_EQ(TrackButtons(D(), over, step.down), !step.marks.empty());
            EXPECT_EQ(Marks(p), step.marks);
            for (uint16_t depth = 1; depth <= 3; depth++) {
                EXPECT_EQ(Button(depth)->buttonState, step.states[depth - 1]) << "depth " << depth;
                // Checked apart from the state, since a state could change without the children
                // being rebuilt.
                EXPECT_EQ(Look(Button(depth)), LookOf(step.states[depth - 1])) << "depth " << depth;
            }
        }
        // Back to nothing tracked between scenarios.
        TrackButtons(D(), nullptr, false);
        // The reset may itself queue blocks: a scenario that ends with A hovered leaves 0x41 here,
        // which would otherwise appear in the first step of the next one.
        DrainActions(p);
        // Fatal on purpose, because the next scenario's expected marks hold only when it starts
        // with nothing tracked.
        ASSERT_EQ(D().trackedButton, nullptr);
    }
}

// Two of the three conditions name PressedToHover, with an unrelated one between them, so the walk
// has to go on after a match and skip a mismatch. The last has two bits set and answers to two
// transitions.
TEST_F(ButtonsTest, ConditionBlocksQueueInRecordOrderWithTheButtonsTimeline) {
    w.AddTag(TagButton2, Button2Body(13, false, Looks(),
                                     {{ButtonCondition(1 << PressedToHover), Mark(0x70)},
                                      {ButtonCondition(1 << HoverToPressed), Mark(0x71)},
                                      {ButtonCondition(1 << PressedToHover | 1), Mark(0x72)}}));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(5, 13)));
    w.ShowFrame();
    Play();
    PlacedObject* b = Button(5);
    // Runs the transition directly, whatever state the button is in, so no pointer sequence is
    // needed first.
    RunButtonTransition(*b, PressedToHover);
    const uint8_t* block;
    const uint8_t* end;
    Timeline* timeline;
    // Takes the first block by hand, because Marks would discard the end pointer and the timeline
    // that are checked next.
    ASSERT_TRUE(DequeueActions(D().actionQueue, block, end, timeline));
    EXPECT_EQ(*block, 0x70);
    // The block runs on the timeline the button is placed on, here the player's own. The cast
    // converts to the base pointer that the queue stores.
    EXPECT_EQ(timeline, static_cast<Timeline*>(&p));
    // The end that comes with a block is the end of the whole tag body and not of the block, even
    // though another condition follows this one.
    EXPECT_EQ(end, b->character->dataEnd);
    EXPECT_EQ(Marks(p), (std::vector<int>{0x72}));
    // IdleToHover is bit 0, the 1 in the third condition's mask, so 0x72 is queued a second time
    // and by itself.
    RunButtonTransition(*b, IdleToHover);
    EXPECT_EQ(Marks(p), (std::vector<int>{0x72}));
}

// The first form has a single action block and no conditions, and its colours come from a separate
// tag that lists transforms in record order: the first belongs to the idle record, the second to
// the hover record.
TEST_F(ButtonsTest, OldFormQueuesOnlyOnReleaseAndTakesItsColoursFromTheColorTag) {
    ColorTransform idle = kIdentityColorTransform;
    idle.redMult = 128;
    ColorTransform hover = kIdentityColorTransform;
    hover.greenAdd = 40;
    w.AddTag(TagButton,
             ButtonBody(14, {{kButtonShowIdle, 1, 1}, {kButtonShowHover, 2, 2}}, Mark(0x74)));
    w.AddTag(TagButtonColor, ButtonColorBody(14, {idle, hover}));
    // A TagButton2 record carries its own colour transform, alpha included.
    ColorTransform faded = kIdentityColorTransform;
    faded.alphaMult = 100;
    w.AddTag(TagButton2,
             Button2Body(15, false, {{kButtonShowIdle, 1, 1, kIdentityMatrix, faded}}, {}));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(5, 14)));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(6, 15)));
    w.ShowFrame();
    Play();
    PlacedObject* b = Button(5);
    EXPECT_EQ(b->firstChild->colorTransform.redMult, 128);
    // Changes the look without running a transition. The first pass of the loop below would find
    // any block queued here, and it expects none.
    SetButtonState(*b, ButtonHover);
    EXPECT_EQ(Look(b), std::vector<int>{2});
    EXPECT_EQ(b->firstChild->colorTransform.greenAdd, 40);
    EXPECT_EQ(Button(6)->firstChild->colorTransform.alphaMult, 100);

    // Goes through all nine transitions, so that a block queued on a second one, for instance
    // AwayToIdle, would be noticed.
    for (uint8_t t = 0; t <= PressedToIdle; t++) {
        RunButtonTransition(*b, t);
        EXPECT_EQ(Marks(p), t == PressedToHover ? std::vector<int>{0x74} : std::vector<int>{})
            << "transition " << int{t};
    }
}

// A and B both answer to key 65. A is at depth 1 and B at depth 2, so 0x49 is queued and B's 0x59
// is not: the search ends at the first match. Key 66 belongs to M alone.
TEST_F(ButtonsTest, KeyConditionsFireTheFirstMatchingButtonInDepthOrder) {
    PlaceAll();
    w.ShowFrame();
    Play();
    EXPECT_TRUE(QueueButtonKey(D(), 65));
    EXPECT_EQ(Marks(p), std::vector<int>{0x49});
    EXPECT_TRUE(QueueButtonKey(D(), 66));
    EXPECT_EQ(Marks(p), std::vector<int>{0x69});
    EXPECT_FALSE(QueueButtonKey(D(), 67));
    // The transition conditions carry key 0, so comparing without this exception would match the
    // first of them.
    EXPECT_FALSE(QueueButtonKey(D(), 0));  // the code of conditions without a key
    EXPECT_TRUE(Marks(p).empty());
    // Nothing is tracked, and a key changes no state.
    EXPECT_EQ(Button(1)->buttonState, ButtonIdle);
}

TEST_F(ButtonsTest, GoingBackWhileHoveringKeepsTheHoverLook) {
    // Frame 0 places A; frame 1 moves it; frame 2 changes nothing.
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10)));
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(1, 200, 0)));
    w.ShowFrame();
    w.ShowFrame();
    Play();

    GotoFrame(p, 2);
    ASSERT_TRUE(TrackButtons(D(), Button(1), false));
    // Discards the 0x40 from entering A, so that the last check sees just what the jumps and the
    // exit queue.
    DrainActions(p);
    // Back to frame 1: the replayed button is placed where the old one is,
    // so the old one stays and is still the tracked one.
    PlacedObject* old = Button(1);
    // The replay of frames 0 and 1 ends with A at x = 200, which is where frame 2 shows it, so the
    // same object can be kept.
    GotoFrame(p, 1);
    EXPECT_EQ(Button(1), old);
    EXPECT_EQ(D().trackedButton, old);

    // Back to frame 0: the replayed button is placed elsewhere and replaces
    // the old one, and takes over its state and the tracking.
    GotoFrame(p, 0);
    // Fetched again because the placement differs now (x = 0 instead of 200), and the object in
    // old has been replaced.
    PlacedObject* now = Button(1);
    ASSERT_NE(now, nullptr);
    // Shows that the old button went away and was not left beside the new one.
    EXPECT_EQ(CountChildren(p.rootObject), 1);
    EXPECT_EQ(now->matrix.tx, 0);
    EXPECT_EQ(now->buttonState, ButtonHover);
    EXPECT_EQ(Look(now), LookOf(ButtonHover));
    EXPECT_EQ(D().trackedButton, now);
    EXPECT_EQ(D().trackedState, ButtonHover);
    // Still over it: nothing to do; leaving it is a normal exit.
    EXPECT_FALSE(TrackButtons(D(), now, false));
    EXPECT_TRUE(TrackButtons(D(), nullptr, false));
    // Just the exit block: taking over the hover state on the rebuilt button did not queue
    // IdleToHover again.
    EXPECT_EQ(Marks(p), std::vector<int>{0x41});
}

TEST_F(ButtonsTest, RemovingTheTrackedButtonResetsTracking) {
    PlaceAll();
    w.ShowFrame();
    w.AddTag(TagRemove2, Remove2Body(1));
    w.ShowFrame();
    Play();
    // Pressing takes two calls, because a non-menu button is entered only while the mouse is up:
    // first the hover, then the press.
    TrackButtons(D(), Button(1), false);
    TrackButtons(D(), Button(1), true);
    ASSERT_EQ(D().trackedState, ButtonPressed);
    DrainActions(p);
    GotoFrame(p, 1);
    EXPECT_EQ(D().trackedButton, nullptr);
    EXPECT_EQ(D().trackedState, ButtonIdle);
    EXPECT_EQ(D().trackedCharacter, nullptr);
    // The next button is entered from idle.
    EXPECT_TRUE(TrackButtons(D(), Button(2), false));
    // B's enter block is alone here: the removed A ran no transition on its way out, and nothing
    // of its pressed state carries over.
    EXPECT_EQ(Marks(p), std::vector<int>{0x50});
}

// Button 21 shows button B when idle (far to the right) and button A when
// hovered. Moving from 21 onto that A takes 21 back to idle, which removes
// A: there is nothing left to enter, and B, which took A's place in the
// tree but is not under the pointer, is not entered either.
TEST_F(ButtonsTest, LeavingAButtonForTheButtonInItsLookEntersNothing) {
    // Both inner buttons use record depth 2, so each appears at depth 5 + 2 = 7 under the outer
    // one and takes the other's place. B is moved 4000 to the right while the shapes are 400 wide,
    // which keeps it well away from where A was.
    w.AddTag(TagButton2,
             Button2Body(21, false,
                         {{kButtonShowIdle, 11, 2, Matrix{kFixedOne, 0, 0, kFixedOne, 4000, 0}},
                          {kButtonShowHover, 10, 2},
                          {kButtonHitArea, 4, 1}},
                         {}));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(5, 21)));
    w.ShowFrame();
    Play();
    PlacedObject* outer = Button(5);
    ASSERT_TRUE(TrackButtons(D(), outer, false));
    PlacedObject* inner = At(outer, 7);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->character->id, 10);
    // Returns true because button 21 went from hover to idle, although it has no conditions and so
    // queues nothing.
    EXPECT_TRUE(TrackButtons(D(), inner, false));
    EXPECT_EQ(outer->buttonState, ButtonIdle);
    ASSERT_NE(At(outer, 7), nullptr);
    EXPECT_EQ(At(outer, 7)->character->id, 11);
    EXPECT_EQ(At(outer, 7)->buttonState, ButtonIdle);
    EXPECT_EQ(D().trackedButton, nullptr);
    EXPECT_EQ(D().trackedState, ButtonIdle);
    // A and B have a block for every transition, so an empty queue proves that neither was entered
    // or left.
    EXPECT_TRUE(Marks(p).empty()) << "no button ran a transition";
}

TEST_F(ButtonsTest, AButtonShowingItselfStopsAtOneLevel) {
    // The idle record names the button's own id 20, so building the look without a stop would
    // recurse for ever.
    w.AddTag(TagButton2, Button2Body(20, false, {{kButtonShowIdle, 20, 1}}, {}));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 20)));
    w.ShowFrame();
    Play();
    PlacedObject* b = Button(1);
    ASSERT_EQ(Look(b), std::vector<int>{20});
    // The inner copy is placed as a child but given no state, and so it builds no look of its own.
    EXPECT_EQ(b->firstChild->buttonState, ButtonNone);
    EXPECT_EQ(b->firstChild->firstChild, nullptr);
}

// ---- Sounds -------------------------------------------------------------------

struct SoundStart {
    uint16_t id;
    uint8_t infoFlags;
};
// Shared by the whole file because RecordSound has no parameter through which a test could pass
// its own list; SetUp clears it before each test.
std::vector<SoundStart> sounds;

void RecordSound(Display&, const void*, Character& sound, const uint8_t* info,
                 const uint8_t* end) {
    ASSERT_LT(info, end);
    sounds.push_back({sound.id, *info});
}

class ButtonSoundsTest : public ButtonsTest {
  protected:
    void SetUp() override {
        ButtonsTest::SetUp();
        // Replaces one entry in a copy of the installed procedures, so everything else behaves as
        // in the other tests. The saved set is put back in TearDown, or later tests would go on
        // recording.
        saved = Model();
        ModelProcs procs = saved;
        procs.startEventSound = RecordSound;
        InstallModelProcs(procs);
        sounds.clear();
    }
    void TearDown() override { InstallModelProcs(saved); }
    ModelProcs saved;
};

TEST_F(ButtonSoundsTest, EachTransitionPlaysItsSlot) {
    w.AddTag(TagSound, SoundBody(20, 0x02, 4, {0, 0, 0, 0}));
    w.AddTag(TagSound, SoundBody(21, 0x02, 4, {0, 0, 0, 0}));
    // Slot 0 has an envelope and slot 2 an in point, so that finding the
    // later slots skips records of their true lengths; slot 3 names a shape.
    SoundInfoRecord withEnvelope;
    withEnvelope.flags = kSoundInfoHasEnvelope | kSoundInfoHasLoops;
    withEnvelope.loopCount = 2;
    withEnvelope.envelope = {{0, 1, 2}, {10, 3, 4}};
    SoundInfoRecord withInPoint;
    withInPoint.flags = kSoundInfoHasInPoint;
    withInPoint.inPoint = 7;
    w.AddTag(TagButtonSound,
             ButtonSoundBody(10, {ButtonSoundSlot{20, withEnvelope}, ButtonSoundSlot{},
                                  ButtonSoundSlot{21, withInPoint}, ButtonSoundSlot{1, {}}}));
    PlaceAll();
    w.ShowFrame();
    Play();
    // All three transitions that end in idle share slot 0. Comparing the flags as well as the id
    // shows that the info pointer is at the right record: a wrong length for slot 0's envelope and
    // loops would misplace slot 2. Slot 3 names shape 1, which is not a sound, so no row expects
    // it to play.
    const struct {
        uint8_t transition;
        int sound;  // -1: none
        uint8_t flags;
    } cases[] = {
        {HoverToIdle, 20, withEnvelope.flags},
        {AwayToIdle, 20, withEnvelope.flags},
        {PressedToIdle, 20, withEnvelope.flags},
        {IdleToHover, -1, 0},
        {IdleToPressed, -1, 0},
        {HoverToPressed, 21, withInPoint.flags},
        {PressedToHover, -1, 0},
        {PressedToAway, -1, 0},
        {AwayToPressed, -1, 0},
    };
    for (const auto& c : cases) {
        sounds.clear();
        RunButtonTransition(*Button(1), c.transition);
        if (c.sound < 0) {
            EXPECT_TRUE(sounds.empty()) << "transition " << int{c.transition};
        } else {
            ASSERT_EQ(sounds.size(), 1u) << "transition " << int{c.transition};
            EXPECT_EQ(sounds[0].id, c.sound);
            EXPECT_EQ(sounds[0].infoFlags, c.flags);
        }
    }
}

// ---- Hostile bodies --------------------------------------------------------------
// Each body is its own exactly sized allocation, so a read past its end is
// a fault the sanitizer build reports.

int CountRecords(const Character& c) {
    // The walk takes a plain function and an untyped pointer, so the count travels through that
    // pointer. Returning true asks for the next record, which makes the result the number of
    // records that could be read whole.
    int n = 0;
    ForEachButtonRecord(
        c,
        [](void* count, uint8_t, uint16_t, uint16_t, const Matrix&, const ColorTransform&) {
            ++*static_cast<int*>(count);
            return true;
        },
        &n);
    return n;
}

// Works on its own copy and returns it without the drop bytes that start at from; from + drop must
// not exceed the size.
std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t from, size_t drop) {
    v.erase(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + drop));
    return v;
}

TEST_F(ButtonsTest, HostileBodiesReadNothingPastTheirTag) {
    PlaceAll();
    w.ShowFrame();
    // The movie only supplies a running player and display. The bodies below are attached to
    // hand-made characters and do not pass through the tag loader.
    Play();
    const std::vector<ButtonRecordEntry> two = {{kButtonShowIdle, 1, 1, Translate(1000, -1000)},
                                                {kButtonShowHover, 2, 2, Translate(5000, 5000)}};
    // Both conditions answer to the same transition, so the queued markers show how far along the
    // list the walk got.
    const std::vector<ButtonConditionEntry> conditions = {
        {ButtonCondition(1 << PressedToHover), Mark(0x40)},
        {ButtonCondition(1 << PressedToHover), Mark(0x41)}};
    // After the id (and the flags byte of the second form).
    const std::vector<uint8_t> full2 = Button2Body(1, false, two, conditions);
    // Skips the two id bytes and the flags byte, as a character's data does, so that the offset to
    // the conditions comes first.
    const std::vector<uint8_t> body2(full2.begin() + 3, full2.end());
    const std::vector<uint8_t> full1 = ButtonBody(1, two, Mark(0x42));
    const std::vector<uint8_t> body1(full1.begin() + 2, full1.end());
    // The offset is little-endian and counts from its own first byte, so it serves directly as an
    // index into body2.
    const size_t records2 = static_cast<size_t>(body2[0] | body2[1] << 8);  // first condition
    // The body ends with the record list's 0 and then the two-byte block, which puts that 0 three
    // bytes from the end.
    const size_t end1 = body1.size() - 3;                                   // the 0 of the list

    std::vector<uint8_t> offsetPastEnd = body2;
    // Makes the offset 0xFFF0, far past the body. The records do not depend on it, so both are
    // still found while no condition is.
    offsetPastEnd[0] = 0xF0;
    offsetPastEnd[1] = 0xFF;
    std::vector<uint8_t> nextPastEnd = body2;
    // Overwrites the link from the first condition to the second. The first is still whole and
    // queues 0x40; then the walk has to stop.
    nextPastEnd[records2] = 0xFF;
    nextPastEnd[records2 + 1] = 0xFF;
    // A zero offset, then one record with its flags, id 1 and depth 1, and a matrix whose bits are
    // all ones and which runs out after two bytes. The record is incomplete and does not count.
    std::vector<uint8_t> wideMatrix = {0, 0, kButtonShowIdle, 1, 0, 1, 0, 0xFF, 0xFF};

    // A condition here is six bytes: a two-byte link, a two-byte mask and the block. Cutting at
    // records2 + 6 therefore keeps exactly the first one, and + 3 cuts through its mask. The three
    // bytes left by Cut are a record's flags and id without a depth.
    const struct {
        const char* name;
        uint8_t tagCode;
        std::vector<uint8_t> body;
        int records;
        std::vector<int> released;  // blocks queued by PressedToHover
    } cases[] = {
        {"whole, second form", TagButton2, body2, 2, {0x40, 0x41}},
        {"whole, first form", TagButton, body1, 2, {0x42}},
        {"empty", TagButton2, {}, 0, {}},
        {"only half the offset", TagButton2, {0x10}, 0, {}},
        {"cut inside the conditions",
         TagButton2,
         std::vector<uint8_t>(body2.begin(), body2.begin() + static_cast<long>(records2) + 6),
         2,
         {0x40}},
        {"cut inside a condition header",
         TagButton2,
         std::vector<uint8_t>(body2.begin(), body2.begin() + static_cast<long>(records2) + 3),
         2,
         {}},
        {"condition offset past the end", TagButton2, offsetPastEnd, 2, {}},
        {"next condition past the end", TagButton2, nextPastEnd, 2, {0x40}},
        {"matrix wider than the body", TagButton2, wideMatrix, 0, {}},
        {"cut inside the second record",
         TagButton2,
         std::vector<uint8_t>(body2.begin(), body2.begin() + 15),
         1,
         {}},
        {"first form without its terminating 0",
         TagButton,
         std::vector<uint8_t>(body1.begin(), body1.begin() + static_cast<long>(end1)),
         2,
         {}},
        {"first form cut in a record", TagButton, Cut(body1, 3, body1.size() - 3), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.body;  // exactly sized
        Character ch{};
        ch.owner = &p;
        ch.id = 1;
        ch.kind = KindButton;
        ch.tagCode = c.tagCode;
        ch.data = bytes.data();
        ch.dataEnd = bytes.data() + bytes.size();
        ch.bounds = kEmptyRect;
        EXPECT_EQ(CountRecords(ch), c.records);
        // This object is in no display tree. It gets the display, character and timeline that
        // running a transition and queuing its blocks need.
        PlacedObject b{};
        b.display = &D();
        b.character = &ch;
        b.timeline = &p;
        RunButtonTransition(b, PressedToHover);
        // Must run inside the loop: the queued pointers lead into bytes, which is freed at the end
        // of the iteration, and the drain leaves the queue empty for the next case.
        EXPECT_EQ(Marks(p), c.released);
    }
}

TEST_F(ButtonSoundsTest, SoundAndColourListsThatRunOutEndThere) {
    w.AddTag(TagSound, SoundBody(20, 0x02, 4, {0, 0, 0, 0}));
    PlaceAll();
    w.ShowFrame();
    Play();
    SoundInfoRecord envelope;
    envelope.flags = kSoundInfoHasEnvelope;
    envelope.envelope = {{0, 1, 2}, {10, 3, 4}};
    const std::vector<uint8_t> full =
        ButtonSoundBody(1, {ButtonSoundSlot{20, envelope}, ButtonSoundSlot{20, {}},
                            ButtonSoundSlot{}, ButtonSoundSlot{}});
    // Drops the button id, since the character keeps the pointers to what follows it.
    const std::vector<uint8_t> body(full.begin() + 2, full.end());
    ColorTransform red = kIdentityColorTransform;
    red.redAdd = 255;
    const std::vector<uint8_t> colorFull = ButtonColorBody(1, {red});
    const std::vector<uint8_t> colors(colorFull.begin() + 2, colorFull.end());

    // Slot 0 takes 20 bytes: id 2, flags 1, point count 1 and two envelope points of 8. Slot 1's
    // id fills bytes 20 and 21, so 22 bytes end just before its flags. Ten bytes end inside the
    // first envelope point, and then slot 0 must stay silent although its id and flags are
    // readable.
    const struct {
        const char* name;
        size_t soundBytes;
        bool slot0;  // leaving plays slot 0
        bool slot1;  // entering plays slot 1
    } cases[] = {
        {"whole", body.size(), true, true},
        {"the second slot's info missing", 22, true, false},
        {"the envelope cut", 10, false, false},
        {"half an id", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> sound(body.begin(), body.begin() + static_cast<long>(c.soundBytes));
        std::vector<uint8_t> color = colors;
        // Both records are idle ones and the action block is empty, so the sounds and colours are
        // all that this button can show.
        std::vector<uint8_t> records =
            ButtonBody(1, {{kButtonShowIdle, 1, 1}, {kButtonShowIdle, 2, 2}}, {});
        records.erase(records.begin(), records.begin() + 2);
        Character ch{};
        ch.owner = &p;
        ch.id = 1;
        ch.kind = KindButton;
        ch.tagCode = TagButton;
        ch.data = records.data();
        ch.dataEnd = records.data() + records.size();
        ch.bounds = kEmptyRect;
        // The sound and colour bodies have their own start and end pointers, separate from the
        // records, so each list has to stop at its own end.
        ch.u.button.soundBody = sound.data();
        ch.u.button.soundEnd = sound.data() + sound.size();
        ch.u.button.colorBody = color.data();
        ch.u.button.colorEnd = color.data() + color.size();
        PlacedObject b{};
        b.display = &D();
        b.character = &ch;
        b.timeline = &p;
        sounds.clear();
        RunButtonTransition(b, HoverToIdle);
        EXPECT_EQ(sounds.size(), c.slot0 ? 1u : 0u);
        sounds.clear();
        RunButtonTransition(b, IdleToHover);
        EXPECT_EQ(sounds.size(), c.slot1 ? 1u : 0u);

        // One colour record for two display records: the second keeps the
        // identity.
        std::vector<int16_t> adds;
        // Collects the red offset of each record in walk order, which shows which colour record
        // was paired with which display record.
        ForEachButtonRecord(
            ch,
            [](void* out, uint8_t, uint16_t, uint16_t, const Matrix&, const ColorTransform& ct) {
                static_cast<std::vector<int16_t>*>(out)->push_back(ct.redAdd);
                return true;
            },
            &adds);
        EXPECT_EQ(adds, (std::vector<int16_t>{255, 0}));
    }
}

}  // namespace
}  // namespace vorla
