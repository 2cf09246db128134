// The interpreter on real movies: lists built with the action writer, played
// on a player at start-up, by the frame timer, or run by hand.
#include "script/interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/actions.h"
#include "core/sprites.h"
#include "platform/memory.h"

namespace vorla {
namespace {

using namespace vorla::testing;
using ::testing::ElementsAre;

// The stack, bottom first; emptied.
std::vector<std::string> TakeStack(Player& p) {
    std::vector<std::string> values;
    // The entries are copied into strings before the stack is destroyed below, so the result does
    // not depend on the player's memory.
    for (uint32_t i = 0; i < p.script.stack.count; i++)
        values.push_back(p.script.stack.entries[i]);
    // Destroying the stack leaves it empty but usable. A test can therefore call this twice and
    // see in the second result just what was pushed in between.
    ValueStackDestroy(p.script.stack);
    return values;
}

// A movie whose frame 0 runs `actions`, followed by `more` frames that
// only show.
std::vector<uint8_t> OneFrame(const ActionWriter& actions, int more = 0) {
    MovieWriter w;
    w.AddTag(TagActions, ActionsBody(actions));
    w.ShowFrame();
    // The added frames carry no actions. They give the playhead, or a wait for a frame, somewhere
    // to point beyond frame 0.
    for (int i = 0; i < more; i++)
        w.ShowFrame();
    return w.Finish();
}

// What frame 0's actions leave on the stack.
std::vector<std::string> StackAfter(const ActionWriter& actions) {
    VirtualPlayer p;
    // Feeding the whole file also starts the player, and frame 0's list runs during that start, so
    // no tick is needed before the stack is read.
    Feed(p, OneFrame(actions));
    return TakeStack(p);
}

// Sprite 1: two empty frames, so that it plays and can be stopped.
void DefineClip(MovieWriter& w) {
    TagStream s;
    s.ShowFrame();
    s.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(1, s));
}

// The placed character is number 1, so the movie needs a definition of sprite 1 first, as
// DefineClip writes it. The name given here is the path by which action lists and Clip find the
// instance.
void PlaceClip(MovieWriter& w, uint16_t depth, const std::string& name) {
    Place2 place = PlaceNew(depth, 1);
    place.name = name;
    w.AddTag(TagPlace2, Place2Body(place));
}

// The path is resolved from level 0's root. A clip that is not on the stage gives a null pointer,
// so a test that dereferences the result relies on the clip having been placed.
Timeline* Clip(Player& p, const char* path) {
    return FindTarget(*p.rootObject, path);
}

// The offset of the end of frame n (its TagShowFrame) in a movie file.
size_t FrameEnd(const std::vector<uint8_t>& file, int n) {
    // This second movie is fed the file just to learn where the first tag starts; the walk below
    // then reads the raw bytes itself.
    Movie whole;
    Feed(whole, file);
    TagReader r;
    TagReaderInit(r, file.data(), whole.firstTagOffset);
    int frames = 0;
    while (ReadTagHeader(r, static_cast<uint32_t>(file.size())) >= 0) {
        // The count moves on show-frame tags alone, because the second operand is evaluated after
        // the first matches. Counting is from 0: for n = 1 the first such tag compares 0 and the
        // second compares 1 and returns.
        if (r.tagCode == TagShowFrame && frames++ == n) return r.tagEnd;
        // Going straight to the tag's end steps over its body, so the show-frame tags inside a
        // sprite definition are not counted as frames of the main timeline.
        r.pos = r.tagEnd;
    }
    // A movie with n frames or fewer yields the whole file, so a caller that asks for too late a
    // frame delivers everything.
    return file.size();
}

// ---------------------------------------------------------------------------
// Values and operators.

struct StackCase {
    // This text is printed when the case fails; it has no effect on the run.
    const char* what;
    std::function<void(ActionWriter&)> actions;
    std::vector<std::string> stack;
};

// Values on the stack are texts, and operators that calculate convert them and write the result
// back as text with up to 15 significant digits: 1 / 3 gives 0.333333333333333, and the
// single-precision 0.1 shows its rounding error as 0.100000001490116. Each expected list reads
// from the bottom of the stack up.
TEST(Interpreter, OperatorsOnTexts) {
    const std::vector<StackCase> cases = {
        {"float 0.1 is pushed at single precision",
         [](ActionWriter& a) { a.Push(0.1f); },
         {"0.100000001490116"}},
        {"float 3", [](ActionWriter& a) { a.Push(3.0f); }, {"3"}},
        {"an unknown push type pushes nothing",
         [](ActionWriter& a) {
             // The data after type byte 2 is laid out like the text of a type 0 push. The empty
             // result shows that the type byte decides, and that an unknown type is not taken for
             // text.
             a.Record(0x96, {2, 'x', 0});
         },
         {}},
        {"text that is no number adds as 0",
         [](ActionWriter& a) { a.Push("abc").Push("2").Add(); },
         {"2"}},
        {"join keeps the order pushed",
         [](ActionWriter& a) { a.Push("abc").Push("2").Join(); },
         {"abc2"}},
        {"subtract and divide take the first pushed first",
         [](ActionWriter& a) { a.Push("10").Push("4").Subtract().Push("7").Push("2").Divide(); },
         {"6", "3.5"}},
        {"1 / 3", [](ActionWriter& a) { a.Push("1").Push("3").Divide(); }, {"0.333333333333333"}},
        {"division by zero in any spelling",
         [](ActionWriter& a) {
             // Zero, 0.0, -0 and a text that is no number all read as 0, so each of the four
             // divisions leaves its own error text and the list carries on after it.
             a.Push("1").Push("0").Divide().Push("1").Push("0.0").Divide();
             a.Push("1").Push("-0").Divide().Push("1").Push("x").Divide();
         },
         {"#ERROR#", "#ERROR#", "#ERROR#", "#ERROR#"}},
        {"#ERROR# reads 0 afterwards",
         [](ActionWriter& a) { a.Push("1").Push("0").Divide().Push("5").Add(); },
         {"5"}},
        {"and truncates, not tests the number",
         [](ActionWriter& a) { a.Push("0.5").Push("1").And().Push("2.5").Push("-1").And(); },
         {"0", "1"}},
        {"or truncates", [](ActionWriter& a) { a.Push("0.9").Push("0").Or(); }, {"0"}},
        {"not compares the number untruncated",
         [](ActionWriter& a) { a.Push("0.5").Not().Push("abc").Not(); },
         {"0", "1"}},
        {"and, or, not on an empty stack", [](ActionWriter& a) { a.Or(); }, {"0"}},
        {"and on an empty stack", [](ActionWriter& a) { a.And(); }, {"0"}},
        {"not on an empty stack", [](ActionWriter& a) { a.Not(); }, {"1"}},
        {"numeric comparisons",
         [](ActionWriter& a) {
             // The first operand pushed is the left one: 1 < 2 gives 1 and 2 < 1 gives 0. Equality
             // compares the numbers read, so 2 equals 2.0, and abc, which reads as 0, equals 0.
             a.Push("1").Push("2").NumLess().Push("2").Push("1").NumLess();
             a.Push("2").Push("2.0").NumEqual().Push("abc").Push("0").NumEqual();
         },
         {"1", "0", "1", "1"}},
        {"text comparisons: exact bytes, unsigned order, prefix first",
         [](ActionWriter& a) {
             a.Push("A").Push("a").TextEqual().Push("ab").Push("abc").TextLess();
             // As an unsigned byte 0xE9 is 233 and sorts after z, which is 122. Compared as signed
             // chars it would be -23 and both of these results would flip.
             a.Push("z").Push("\xE9").TextLess().Push("\xE9").Push("z").TextLess();
         },
         {"0", "1", "1", "0"}},
        {"length and slice count from 1",
         [](ActionWriter& a) {
             // Start 2 and count 3 take the second to fourth characters of hello, which is ell. In
             // the line after it, start 0 begins at the first character and the count of -1 takes
             // all that remains.
             a.Push("hello").TextLength().Push("hello").Push("2").Push("3").TextSlice();
             a.Push("hello").Push("0").Push("-1").TextSlice();
         },
         {"5", "ell", "hello"}},
        {"truncate toward zero", [](ActionWriter& a) { a.Push("-2.9").Truncate(); }, {"-2"}},
        {"character codes",
         [](ActionWriter& a) {
             // A code is reduced to its low byte: 321 is 256 + 65 and gives A. For 256 the low
             // byte is 0, which ends the text at once and gives the empty text.
             a.Push("A").CharCode().Push("").CharCode().Push("321").CodeChar();
             a.Push("256").CodeChar();
         },
         {"65", "0", "A", ""}},
        {"random below 0 or 1 is 0",
         [](ActionWriter& a) { a.Push("0").Random().Push("-5").Random().Push("1").Random(); },
         {"0", "0", "0"}},
        {"discards of both kinds",
         [](ActionWriter& a) { a.Push("a").Push("b").Push("c").Discard().DiscardAlt(); },
         {"a"}},
        {"an empty stack pops empty texts", [](ActionWriter& a) { a.Join().Join(); }, {""}},
        {"unknown codes are passed over by their length",
         [](ActionWriter& a) {
             // A code below 0x80 is a single byte, one from 0x80 up is followed by a two-byte
             // length. The data of the 0xC0 record begins with 0x96, the code of a push, so an
             // interpreter that did not skip by the length would start reading a push in the
             // middle of it.
             a.Op(0x01).Record(0xC0, {0x96, 0, 0}).Push("after");
         },
         {"after"}},
    };
    // Each case gets its own writer and its own player, so neither values nor variables carry over
    // from one row to the next.
    for (const StackCase& c : cases) {
        ActionWriter a;
        c.actions(a);
        EXPECT_EQ(StackAfter(a), c.stack) << c.what;
    }
}

// Frame 0 leaves one text on the stack and frame 1 joins it to a second one. If the stack were
// emptied between runs, the join would pop an empty text for its left side and give just "behind".
TEST(Interpreter, TheStackOutlivesRuns) {
    MovieWriter w;
    w.AddTag(TagActions, ActionsBody(ActionWriter().Push("left")));
    w.ShowFrame();
    w.AddTag(TagActions, ActionsBody(ActionWriter().Push("behind").Join()));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    TickFrame(p);
    EXPECT_THAT(TakeStack(p), ElementsAre("leftbehind"));
}

TEST(Interpreter, ElapsedCountsFromThePlayersCreation) {
    VirtualPlayer p{5000};
    // The clock reads 5250 when the list runs, so the expected 250 is the difference from the
    // reading at creation and not the clock's own value.
    AdvanceClock(*p.clock, 250);
    Feed(p, OneFrame(ActionWriter().Elapsed()));
    EXPECT_THAT(TakeStack(p), ElementsAre("250"));
}

// ---------------------------------------------------------------------------
// Jumps.

TEST(Interpreter, JumpsCountFromTheNextRecord) {
    ActionWriter a;
    ActionWriter::Label skip = a.NewLabel(), done = a.NewLabel(), loop = a.NewLabel();
    // A condition of 1 takes the jump and one of 0 in the next statement does not, which is why
    // "kept" is pushed. The jump by 0 lands on the record right after itself, so it changes
    // nothing and "zero offset" follows.
    a.Push("1").JumpIf(skip).Push("not skipped");
    a.Bind(skip).Push("0").JumpIf(done).Push("kept").JumpBy(0).Push("zero offset");
    a.Bind(done);
    // s = s + n for n = 3, 2, 1 with a backward jump.
    a.Push("n").Push("3").SetVar().Push("s").Push("").SetVar();
    // SetVar takes the value from the top and the name below it, so the name s is pushed first and
    // waits under the join. The passes build "3", "32" and "321", and the loop ends when n reaches
    // 0.
    a.Bind(loop).Push("s").Push("s").GetVar().Push("n").GetVar().Join().SetVar();
    a.Push("n").Push("n").GetVar().Push("1").Subtract().SetVar();
    a.Push("n").GetVar().JumpIf(loop);
    a.Push("s").GetVar();
    EXPECT_THAT(StackAfter(a), ElementsAre("kept", "zero offset", "321"));
}

// A text joined to itself doubles on every pass: past a mebibyte the join
// gives "" instead of taking all memory.
TEST(Interpreter, JoinsStopDoublingAtTheLimit) {
    // The text starts with one character and n counts the passes down, so after k passes it has
    // 2^k characters as long as no join is refused.
    auto doubled = [](int times) {
        ActionWriter a;
        ActionWriter::Label loop = a.NewLabel();
        a.Push("s").Push("x").SetVar().Push("n").Push(std::to_string(times)).SetVar();
        a.Bind(loop).Push("s").Push("s").GetVar().Push("s").GetVar().Join().SetVar();
        a.Push("n").Push("n").GetVar().Push("1").Subtract().SetVar();
        a.Push("n").GetVar().JumpIf(loop);
        a.Push("s").GetVar().TextLength();
        return StackAfter(a);
    };
    EXPECT_THAT(doubled(20), ElementsAre("1048576"));
    // Twenty passes reach 2^20 = 1048576 characters, which is still allowed. Pass 21 would give
    // twice that and yields the empty text instead; passes 22 to 24 then double nothing, so the
    // length stays 0.
    EXPECT_THAT(doubled(24), ElementsAre("0"));
}

TEST(Interpreter, AnEndlessLoopHaltsScriptingForGood) {
    struct Calls {
        std::vector<std::string> commands;
    } calls;
    HostServices host = kNoHostServices;
    host.context = &calls;
    // The lambda captures nothing, so the list it writes to has to arrive through the context
    // pointer set above.
    host.hostCommand = [](void* context, const char* command, const char*) {
        static_cast<Calls*>(context)->commands.push_back(command);
    };
    MovieWriter w;
    // A jump record is 5 bytes long: code, two length bytes and two offset bytes. Offsets count
    // from the record after it, so -5 lands on the jump's own first byte. The request and the push
    // come before the loop, so both have taken effect when the run is cut off.
    w.AddTag(TagActions, ActionsBody(ActionWriter()
                                         .FetchUrl("QXCommand:before", "")
                                         .Push("before")
                                         .Record(0x80, {})
                                         .JumpBy(-5)  // onto itself, for ever
                                         .Push("after")));
    w.ShowFrame();
    w.AddTag(TagActions, ActionsBody(ActionWriter().Push("frame 1")));
    w.ShowFrame();
    VirtualPlayer p;
    HostAttach(p, host);
    Feed(p, w.Finish());
    EXPECT_TRUE(p.script.halted);
    // The busy count has to return to 0 even when the run is broken off.
    EXPECT_EQ(p.busy, 0);
    EXPECT_THAT(TakeStack(p), ElementsAre("before"));
    EXPECT_THAT(calls.commands, ElementsAre("before")) << "requests of the halted run go out";
    // Nothing runs again: later frames' lists are thrown away unrun.
    TickFrame(p);
    // The halt concerns scripting alone: the playhead still advances to frame 1, and that frame's
    // list is queued and then discarded.
    EXPECT_EQ(p.currentFrame, 1);
    EXPECT_EQ(PendingActions(p.displayState.actionQueue), 0u);
    GotoFrame(p, 0);
    // Going to the frame queues its list without running it, which shows that the empty queue
    // after RunActions comes from the list being thrown away and not from nothing having been
    // queued.
    EXPECT_GT(PendingActions(p.displayState.actionQueue), 0u);
    RunActions(p);
    EXPECT_EQ(PendingActions(p.displayState.actionQueue), 0u);
    EXPECT_TRUE(TakeStack(p).empty());
    EXPECT_THAT(calls.commands, ElementsAre("before"));
}

// ---------------------------------------------------------------------------
// Frames.

TEST(Interpreter, FrameControlOnTheOwningTimeline) {
    struct Case {
        const char* what;
        std::function<void(ActionWriter&)> actions;
        // The expected frame counts from 0. Expressions count from 1, so "3" ends on frame 2, and
        // "+2" after the colon ends on frame 1.
        int frame;
        bool playing;
    };
    const std::vector<Case> cases = {
        {"step back at frame 0 stays and stops", [](ActionWriter& a) { a.StepBack(); }, 0, false},
        {"step forward stops on the next frame", [](ActionWriter& a) { a.StepForward(); }, 1,
         false},
        {"goto counts from 0", [](ActionWriter& a) { a.GotoFrame(3); }, 3, false},
        {"goto past the end stays at the last frame", [](ActionWriter& a) { a.GotoFrame(60); }, 4,
         false},
        {"stop, then play", [](ActionWriter& a) { a.Stop().Play(); }, 0, true},
        {"a label", [](ActionWriter& a) { a.GotoLabel("THREE"); }, 3, false},
        {"a missing label does nothing", [](ActionWriter& a) { a.GotoLabel("nine"); }, 0, true},
        {"an expression counts from 1 and may play",
         [](ActionWriter& a) { a.Push("3").GotoExpr(true); }, 2, true},
        {"an expression naming a label", [](ActionWriter& a) { a.Push("three").GotoExpr(false); },
         3, false},
        {"frame number 0 names no frame", [](ActionWriter& a) { a.Push("0").GotoExpr(false); }, 0,
         true},
        {"a path before the colon", [](ActionWriter& a) { a.Push("/:+2").GotoExpr(false); }, 1,
         false},
        {"a path that does not resolve",
         [](ActionWriter& a) { a.Push("nowhere:2").GotoExpr(false); }, 0, true},
    };
    for (const Case& c : cases) {
        ActionWriter a;
        c.actions(a);
        MovieWriter w;
        w.AddTag(TagActions, ActionsBody(a));
        // The movie has frames 0 to 4, so a goto to 60 ends on 4. The label goes in before the
        // frame's show-frame tag and so belongs to frame 3; the case that asks for THREE finds it,
        // since labels match without regard to letter case.
        for (int i = 0; i < 5; i++) {
            if (i == 3) w.AddTag(TagFrameLabel, FrameLabelBody("three"));
            w.ShowFrame();
        }
        VirtualPlayer p;
        // No tick follows, so any move of the playhead comes from the list itself. A case that
        // does nothing is recognised by frame 0 with playback still on.
        Feed(p, w.Finish());
        EXPECT_EQ(p.currentFrame, c.frame) << c.what;
        EXPECT_EQ(p.playing, c.playing) << c.what;
    }
}

TEST(Interpreter, WaitsForFramesThatHaveNotArrived) {
    struct Case {
        const char* what;
        std::function<void(ActionWriter&)> wait;
        int loaded;  // frames delivered before start-up: 0 .. loaded
        std::vector<std::string> stack;
    };
    // The second number of a wait is how many of the following records are skipped when the frame
    // has not arrived. With frames 0 to 4 loaded, waiting for frame 5 with a skip of 2 passes over
    // "first" and "second". The reference "6" counts from 1 and names the same frame 5.
    const std::vector<Case> cases = {
        {"frame 5 with the marker at 4", [](ActionWriter& a) { a.WaitFrame(5, 2); }, 4, {"third"}},
        {"frame 5 with the marker at 5",
         [](ActionWriter& a) { a.WaitFrame(5, 2); },
         5,
         {"first", "second", "third"}},
        {"by reference, counted from 1",
         [](ActionWriter& a) { a.Push("6").WaitFrameExpr(1); },
         4,
         {"second", "third"}},
        {"a reference that does not resolve skips nothing",
         [](ActionWriter& a) { a.Push("nolabel").WaitFrameExpr(1); },
         4,
         {"first", "second", "third"}},
        {"the skip passes over the end of the list",
         [](ActionWriter& a) { a.WaitFrame(5, 200); },
         4,
         {}},
    };
    for (const Case& c : cases) {
        ActionWriter a;
        c.wait(a);
        a.Push("first").Push("second").Push("third");
        const std::vector<uint8_t> file = OneFrame(a, 6);
        VirtualPlayer p;
        // The file has frames 0 to 6, and the data is cut just after the show-frame tag of the
        // chosen frame. The player starts on this partial data, so frame 0's list runs while later
        // frames are still outstanding.
        AppendData(p, file.data(), static_cast<uint32_t>(FrameEnd(file, c.loaded)));
        ASSERT_EQ(p.lastLoadedFrame, c.loaded);
        ASSERT_TRUE(p.started);
        EXPECT_EQ(TakeStack(p), c.stack) << c.what;
    }
}

// A reference may name another level's frame; what has arrived is still
// asked of the current target's movie. Level 1 has arrived whole, level 0
// only up to frame 1.
TEST(Interpreter, AWaitByReferenceAsksTheCurrentTargetsMovie) {
    MovieWriter w;
    w.AddTag(TagActions, ActionsBody(ActionWriter().Stop()));
    w.ShowFrame();
    // The reference names frame 3. Level 0 has arrived up to frame 1, so the first wait skips one
    // push. After the target change the same reference is checked against level 1, which has
    // frames 0 to 4, and nothing is skipped.
    w.AddTag(TagActions, ActionsBody(ActionWriter()
                                         .Push("_level1:4")
                                         .WaitFrameExpr(1)
                                         .Push("not skipped")
                                         .Push("_level1:4")
                                         .Target("_level1")
                                         .WaitFrameExpr(1)
                                         .Push("level 1 has it")));
    w.ShowFrame();
    for (int i = 0; i < 4; i++)
        w.ShowFrame();
    const std::vector<uint8_t> file = w.Finish();
    VirtualPlayer p;
    AppendData(p, file.data(), static_cast<uint32_t>(FrameEnd(file, 1)));
    ASSERT_EQ(p.lastLoadedFrame, 1);
    Movie* level1 = GetLevel(p, 1, false);
    ASSERT_NE(level1, nullptr);
    MovieWriter one;
    for (int i = 0; i < 5; i++)
        one.ShowFrame();
    Feed(*level1, one.Finish());
    // Level 1 gets its root object on this tick, and the list needs that to resolve _level1 as a
    // target. Level 0 stays on frame 0 because its first list stopped it.
    TickFrame(p);
    ASSERT_NE(level1->rootObject, nullptr);
    TakeStack(p);
    // Frame 1's list is queued here, after level 1 is ready, so the waits see both movies in the
    // intended state.
    GotoFrame(p, 1);
    RunActions(p);
    EXPECT_THAT(TakeStack(p), ElementsAre("level 1 has it"));
}

// Frame 0 calls the frame labelled "sub", whose list calls itself.
TEST(Interpreter, CallsNestTo256LevelsAndEachResumesAfterItsCall) {
    // The count is taken before the inner block and compared after it, when the player and the
    // writer are gone. A block still live then was leaked by the calls.
    const int64_t live = MemLiveBlocks();
    {
        MovieWriter w;
        w.AddTag(TagActions,
                 ActionsBody(ActionWriter().Stop().Push("sub").CallFrame().Push("done")));
        w.ShowFrame();
        w.AddTag(TagFrameLabel, FrameLabelBody("sub"));
        w.AddTag(TagActions,
                 ActionsBody(ActionWriter().Push("in").Push("sub").CallFrame().Push("out")));
        w.AddTag(TagActions, ActionsBody(ActionWriter().Push("second list")));
        w.ShowFrame();
        VirtualPlayer p;
        Feed(p, w.Finish());
        EXPECT_EQ(p.currentFrame, 0) << "a call does not move the playhead";
        std::vector<std::string> expected;
        // Levels 2 to 256 enter "sub"; the deepest call does not nest. Each
        // level's queue holds both lists of the frame: the second runs once
        // the first has unwound through the levels below.
        std::function<void(int)> level = [&](int depth) {
            // Frame 0's list is level 1, so 255 levels enter the called frame. At level 256 the
            // nested call does nothing and its list goes on to "out". With three texts a level and
            // the final "done", the stack ends with 255 * 3 + 1 = 766 entries.
            expected.push_back("in");
            if (depth < kMaxCallDepth) level(depth + 1);
            expected.push_back("out");
            expected.push_back("second list");
        };
        level(2);
        expected.push_back("done");
        EXPECT_EQ(TakeStack(p), expected);
    }
    EXPECT_EQ(MemLiveBlocks(), live) << "every level's queue is freed";
}

// ---------------------------------------------------------------------------
// Targets.

TEST(Interpreter, ATargetThatDoesNotResolveActsOnNothing) {
    MovieWriter w;
    // An unresolved target affects the two kinds of action differently: play finds no timeline and
    // is dropped, while reading x still finds the variable set before the target changed.
    w.AddTag(TagActions, ActionsBody(ActionWriter()
                                         .Push("x")
                                         .Push("level 0's")
                                         .SetVar()
                                         .Stop()
                                         .Target("nowhere")
                                         .Play()
                                         .Push("x")
                                         .GetVar()));
    w.ShowFrame();
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    EXPECT_FALSE(p.playing) << "play had no timeline to act on";
    EXPECT_THAT(TakeStack(p), ElementsAre("level 0's"));
}

TEST(Interpreter, AnOverrideInACalledFrameStaysThere) {
    MovieWriter w;
    DefineClip(w);
    PlaceClip(w, 1, "clip");
    PlaceClip(w, 2, "other");
    // This clip is not targeted by either list. That it still plays at the end shows that the
    // clips start out playing, so the stopped ones were stopped by the actions.
    PlaceClip(w, 3, "control");
    // Level 0 targets "clip" and calls level 0's frame "sub"; the called
    // list starts without an override, sets its own, and the caller's stop
    // then still goes to "clip".
    w.AddTag(
        TagActions,
        ActionsBody(ActionWriter().Target("clip").Push("/:sub").CallFrame().Stop().Target("").Push(
            "back")));
    w.ShowFrame();
    w.AddTag(TagFrameLabel, FrameLabelBody("sub"));
    // The first stop comes before this list sets a target. Had the caller's target carried over,
    // it would have stopped "clip" and left level 0 playing. Had this list's target carried back,
    // the caller's stop would have gone to "other" and "clip" would still play.
    w.AddTag(TagActions, ActionsBody(ActionWriter().Stop().Target("other").Stop()));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    EXPECT_FALSE(p.playing) << "the called list's own stop is level 0's";
    EXPECT_FALSE(Clip(p, "clip")->playing);
    EXPECT_FALSE(Clip(p, "other")->playing);
    EXPECT_TRUE(Clip(p, "control")->playing);
    EXPECT_THAT(TakeStack(p), ElementsAre("back"));
}

TEST(Interpreter, TargetPathsResolveFromTheOwningTimeline) {
    MovieWriter w;
    DefineClip(w);
    PlaceClip(w, 1, "a");
    PlaceClip(w, 2, "b");
    // The second target names "b" from level 0, not from inside "a".
    w.AddTag(TagActions,
             ActionsBody(
                 ActionWriter().Target("a").Target("b").Stop().Push("a").TargetFromStack().Stop()));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    EXPECT_FALSE(Clip(p, "a")->playing);
    EXPECT_FALSE(Clip(p, "b")->playing);
    EXPECT_TRUE(p.playing);
}

// Clip, property and drag actions take their operands in table order.
TEST(Interpreter, ClipsPropertiesAndDragsPopInOrder) {
    MovieWriter w;
    DefineClip(w);
    PlaceClip(w, 1, "clip");
    // Operands are pushed in reading order and popped from the end: source, new name and depth for
    // a copy; clip, property and value for a property; the four bounds, two flags and the clip for
    // a drag. The three property reads leave "12.5", "1" and, for the clip that does not exist,
    // the empty text.
    w.AddTag(TagActions, ActionsBody(ActionWriter()
                                         .Push("clip")
                                         .Push("copy")
                                         .Push("16385")
                                         .DuplicateClip()
                                         .Push("clip")
                                         .Push("never")
                                         .Push("-1")
                                         .DuplicateClip()
                                         .Push("copy")
                                         .Push("0")
                                         .Push("12.5")
                                         .SetProp()
                                         .Push("copy")
                                         .Push("0")
                                         .GetProp()
                                         .Push("clip")
                                         .Push("4")
                                         .GetProp()
                                         .Push("nowhere")
                                         .Push("4")
                                         .GetProp()
                                         .Push("clip")
                                         .RemoveClip()
                                         .Push("1")
                                         .Push("2")
                                         .Push("30")
                                         .Push("40")
                                         .Push("1")
                                         .Push("1")
                                         .Push("copy")
                                         .DragStart()));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    EXPECT_THAT(TakeStack(p), ElementsAre("12.5", "1", ""));
    EXPECT_THAT(Depths(p.rootObject), ElementsAre(1, 16385)) << "no copy at depth -1";
    PlacedObject* copy = At(p.rootObject, 16385);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(NameOf(copy), "copy");
    // Actions give positions in pixels and the matrix holds twentieths of a pixel, so 12.5 becomes
    // 250.
    EXPECT_EQ(copy->matrix.tx, 250);
    EXPECT_EQ(p.draggedObject, copy);
    EXPECT_TRUE(copy->dragLockCenter);
    // The bounds are pushed as left, top, right and bottom, 1, 2, 30 and 40, and are scaled by 20
    // like the position. Swapping two of them would show, as all four differ.
    EXPECT_EQ(copy->dragConstraint.xmin, 20);
    EXPECT_EQ(copy->dragConstraint.xmax, 600);
    EXPECT_EQ(copy->dragConstraint.ymin, 40);
    EXPECT_EQ(copy->dragConstraint.ymax, 800);
    // A clip at a depth the timeline placed is not removed by an action;
    // the copy is.
    ActionWriter remove;
    remove.Push("copy").RemoveClip().DragStop();
    // An entry without a list has to be passed over, and the real entry queued after it still has
    // to run.
    EnqueueActions(p.displayState.actionQueue, nullptr, nullptr, nullptr);  // a cleared entry
    // The queue receives pointers to the start and end of these bytes, so the vector stays in
    // scope until RunActions has returned.
    const std::vector<uint8_t> list = remove.Finish();
    EnqueueActions(p.displayState.actionQueue, list.data(), list.data() + list.size(), &p);
    RunActions(p);
    EXPECT_THAT(Depths(p.rootObject), ElementsAre(1));
    EXPECT_EQ(p.draggedObject, nullptr);
}

TEST(Interpreter, QualityTogglesTheView) {
    VirtualPlayer p;
    HostSetQuality(p, true, false);
    // The toggle below is expected to turn this off, so the test first makes sure that it is on;
    // otherwise the later check would pass without any change.
    ASSERT_TRUE(p.displayState.deviceScale);
    Feed(p, OneFrame(ActionWriter().ToggleQuality()));
    EXPECT_FALSE(p.highQuality);
    EXPECT_FALSE(p.displayState.deviceScale) << "the view follows at once";
}

// A clip whose action sends level 0 to a frame without the clip: the rest
// of the clip's list must not run on its freed timeline.
TEST(Interpreter, AListWhoseTimelineGoesStopsThere) {
    const int64_t live = MemLiveBlocks();
    {
        TagStream s;
        // Going to frame 1 removes the clip that owns this list. The push after it and the stop,
        // which would act on the clip again once the target is cleared, must both be dropped.
        s.AddTag(TagActions, ActionsBody(ActionWriter()
                                             .Push("in clip")
                                             .Target("/")
                                             .GotoFrame(1)
                                             .Push("after the goto")
                                             .Target("")
                                             .Stop()));
        s.ShowFrame();
        MovieWriter w;
        w.AddTag(TagSprite, SpriteBody(1, s));
        w.AddTag(TagActions, ActionsBody(ActionWriter().Stop()));
        Place2 place = PlaceNew(1, 1);
        place.name = "clip";
        w.AddTag(TagPlace2, Place2Body(place));
        w.ShowFrame();
        w.AddTag(TagRemove2, Remove2Body(1));
        // Just the list of the removed clip is cut short. This one is queued by the goto and still
        // runs, so the stack ends with "in clip" and "frame 1".
        w.AddTag(TagActions, ActionsBody(ActionWriter().Push("frame 1")));
        w.ShowFrame();
        VirtualPlayer p;
        Feed(p, w.Finish());
        EXPECT_EQ(p.currentFrame, 1);
        EXPECT_EQ(Clip(p, "clip"), nullptr);
        EXPECT_THAT(TakeStack(p), ElementsAre("in clip", "frame 1"));
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

// ---------------------------------------------------------------------------
// URL requests.

struct Request {
    std::string url, target;
    // Kept apart from the text, because a POST with an empty body and a request without a body are
    // different results and both have an empty post text.
    bool hasPost;
    std::string post;
    int flags;
    bool operator==(const Request&) const = default;
};
// Record gets no argument that leads back to the test, so it reports through these globals.
// RequestsOf clears the list before each run.
std::vector<Request> requests;
int32_t busyWhenCarriedOut;
std::string topWhenCarriedOut;
// Points to a player local to RequestsOf, so it is valid just while that function runs.
Player* requestPlayer;

void Record(Stage&, const UrlRequest& r) {
    requests.push_back(
        {r.url, r.target, r.postData != nullptr, r.postData ? r.postData : "", r.flags});
    busyWhenCarriedOut = requestPlayer->busy;
    const ValueStack& stack = requestPlayer->script.stack;
    topWhenCarriedOut = stack.count ? stack.entries[stack.count - 1] : "";
}

// Runs `actions` as frame 1's list (frame 0 stops) and records the requests.
std::vector<Request> RequestsOf(const ActionWriter& actions,
                                const std::function<void(MovieWriter&)>& stage = nullptr) {
    MovieWriter w;
    // The caller's additions go into frame 0 ahead of its stop, so clips placed there are on the
    // stage when frame 1's list runs.
    if (stage) stage(w);
    w.AddTag(TagActions, ActionsBody(ActionWriter().Stop()));
    w.ShowFrame();
    w.AddTag(TagActions, ActionsBody(actions));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    GotoFrame(p, 1);
    requests.clear();
    requestPlayer = &p;
    // The value -1 means that Record was not called. The check after the run expects it exactly
    // when no request was made, and 0 otherwise: requests are carried out after the player has
    // stopped being busy.
    busyWhenCarriedOut = -1;
    // The recorder is installed after start-up and before the run, so it receives the requests of
    // frame 1's list.
    p.script.urlRequest = Record;
    RunActions(p, p.script, p.busy);
    EXPECT_EQ(busyWhenCarriedOut, requests.empty() ? -1 : 0);
    return requests;
}

TEST(Interpreter, AtMost32RequestsARunInTheOrderMade) {
    ActionWriter a;
    // These are u0 to u32, already one more than a run keeps. The requests kept are u0 to u31; the
    // 33rd and the one made from the stack are dropped, yet the list itself runs on to its last
    // push.
    for (int i = 0; i < 33; i++)
        a.FetchUrl("u" + std::to_string(i), "t");
    a.Push("u").Push("t").FetchUrlExpr(0);  // the 34th
    a.Push("the list's last action");
    std::vector<Request> made = RequestsOf(a);
    EXPECT_EQ(topWhenCarriedOut, "the list's last action") << "requests wait for the run's end";
    ASSERT_EQ(made.size(), 32u);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(made[i], (Request{"u" + std::to_string(i), "t", false, "", 0}));
}

TEST(Interpreter, RequestTargetsAndFlags) {
    auto clips = [](MovieWriter& w) {
        DefineClip(w);
        PlaceClip(w, 1, "clip");
    };
    struct Case {
        const char* target;
        int flags;
        std::vector<Request> made;
    };
    // Flag 0x40 asks for the target to be resolved as a timeline. A clip keeps the flag and gets
    // its full path, while a level clears it: "/" with 0x41 becomes _level0 with 0x01. A target
    // that is neither makes no request. Without the flag the text passes through unchanged, as
    // "nowhere" does.
    const std::vector<Case> cases = {
        {"/", 0x41, {{"m.vxm", "_level0", false, "", 0x01}}},
        {"_level2", 0x40, {{"m.vxm", "_level2", false, "", 0x00}}},
        {"_LEVEL3/", 0xC0, {{"m.vxm", "_LEVEL3/", false, "", 0x80}}},
        {"clip", 0x40, {{"m.vxm", "/clip", false, "", 0x40}}},
        {"", 0x40, {{"m.vxm", "_level0", false, "", 0x00}}},
        {"nowhere", 0x40, {}},
        {"nowhere", 0x00, {{"m.vxm", "nowhere", false, "", 0x00}}},
        {"_level0/clip", 0x40, {{"m.vxm", "/clip", false, "", 0x40}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RequestsOf(ActionWriter().Push("m.vxm").Push(c.target).FetchUrlExpr(
                                 static_cast<uint8_t>(c.flags)),
                             clips),
                  c.made)
            << c.target << " " << c.flags;
}

TEST(Interpreter, RequestsSendTheTargetsVariables) {
    auto withVariables = [](const char* url, int method) {
        ActionWriter a;
        // The values are chosen to need encoding: the space in "1 2" becomes a plus sign, and the
        // ampersand becomes %26 so that it is not read as a separator between variables.
        a.Push("a").Push("1 2").SetVar().Push("b").Push("&").SetVar();
        a.Push(url).Push("").FetchUrlExpr(static_cast<uint8_t>(method));
        return a;
    };
    // An address with a bare host gets a slash before the question mark; one that already has a
    // path, and a relative name, get just the question mark.
    EXPECT_THAT(RequestsOf(withVariables("http://host", 1)),
                ElementsAre(Request{"http://host/?a=1+2&b=%26", "", false, "", 1}));
    EXPECT_THAT(RequestsOf(withVariables("http://host/x.cgi", 1)),
                ElementsAre(Request{"http://host/x.cgi?a=1+2&b=%26", "", false, "", 1}));
    EXPECT_THAT(RequestsOf(withVariables("http://host", 2)),
                ElementsAre(Request{"http://host", "", true, "a=1+2&b=%26", 2}));
    // The low bits pick the method, so 0x81 also appends the variables, and the higher flag stays
    // in the request.
    EXPECT_THAT(RequestsOf(withVariables("data.txt", 0x81)),
                ElementsAre(Request{"data.txt?a=1+2&b=%26", "", false, "", 0x81}));
    // Without variables GET leaves the URL alone and POST sends nothing.
    EXPECT_THAT(RequestsOf(ActionWriter().Push("http://host").Push("").FetchUrlExpr(1)),
                ElementsAre(Request{"http://host", "", false, "", 1}));
    // Method 2 keeps its post data as an empty text instead of null, so the request can still be
    // told from a GET.
    EXPECT_THAT(RequestsOf(ActionWriter().Push("http://host").Push("").FetchUrlExpr(2)),
                ElementsAre(Request{"http://host", "", true, "", 2}));
}

TEST(Interpreter, HostCommandsReachTheHost) {
    struct Calls {
        std::vector<std::string> seen;
    } calls;
    HostServices host = kNoHostServices;
    host.context = &calls;
    host.hostCommand = [](void* context, const char* command, const char* arguments) {
        static_cast<Calls*>(context)->seen.push_back(std::string(command) + "|" + arguments);
    };
    VirtualPlayer p;
    // The host has to be attached before the movie is fed, because feeding already runs frame 0's
    // list and carries out its requests.
    HostAttach(p, host);
    Feed(p, OneFrame(ActionWriter()
                         .FetchUrl("QXCommand:fullscreen", "true")
                         .FetchUrl("qxcommand:quit", "")
                         .FetchUrl("http://host/page.html", "_blank")));
    // The command prefix matches in any letter case and is cut off before the call. The last
    // request has an ordinary address and so does not appear among the commands.
    EXPECT_THAT(calls.seen, ElementsAre("fullscreen|true", "quit|"));
}

// ---------------------------------------------------------------------------
// Lists that would leave their tag body.

// Each broken list is followed by a tag whose bytes, read as actions, push
// "leak"; its own run pushes "leak" once.
TEST(Interpreter, ReadsStayInsideTheTagBody) {
    const ActionWriter sentinel = ActionWriter().Push("leak");
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        std::vector<std::string> stack;
    };
    // A complete push of "a": code, length 3 in two bytes, type 0, the letter and its NUL. There
    // is no closing 0, so a list made of this alone ends where its body ends.
    const std::vector<uint8_t> pushA = {0x96, 3, 0, 0, 'a', 0};
    // Each broken tail follows a whole push, so the "a" in the result shows that the list ran
    // normally up to the damaged record.
    auto with = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = pushA;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // With the push before it, a jump record ends at byte 11. An offset of 2 leads to byte 13,
    // past the next tag's two header bytes and into the sentinel, which would then push "leak"
    // twice. The bytes 0xF0 0xFF are -16 and lead to byte -5, before the body. In both cases the
    // list ends instead.
    const std::vector<Case> cases = {
        {"no closing 0", pushA, {"a"}},
        {"a length past the end", with({0x96, 20, 0, 0, 'b', 0}), {"a"}},
        {"half a length", with({0x96, 3}), {"a"}},
        {"only a code", with({0x96}), {"a"}},
        {"a string without its NUL", with({0x96, 3, 0, 0, 'b', 'c'}), {"a"}},
        {"a float cut short", with({0x96, 1, 0, 1, 0, 0}), {"a"}},
        {"an operand past the end", with({0x81, 0, 0, 1}), {"a"}},
        // Past the body's end (2 header bytes) into the sentinel's body.
        {"a jump forward out of the body", with({0x99, 2, 0, 2, 0}), {"a"}},
        {"a jump back out of the body", with({0x99, 2, 0, 0xF0, 0xFF, 0}), {"a"}},
        {"a jump onto the body's end", with({0x99, 2, 0, 0, 0}), {"a"}},
        {"a wait skipping past the end", with({0x8A, 3, 0, 0xFF, 0x7F, 9}), {"a"}},
    };
    for (const Case& c : cases) {
        MovieWriter w;
        w.AddTag(TagActions, c.body);
        w.AddTag(TagActions, ActionsBody(sentinel));
        w.ShowFrame();
        w.ShowFrame();  // where an operand read from past the body would go
        std::vector<std::string> expected = c.stack;
        expected.push_back("leak");
        VirtualPlayer p;
        Feed(p, w.Finish());
        EXPECT_EQ(TakeStack(p), expected) << c.what;
        // None of these lists may move the playhead, so any other frame here means that bytes
        // outside the body were taken as an operand.
        EXPECT_EQ(p.currentFrame, 0) << c.what;
    }
}

TEST(Interpreter, CalledListsStayInsideTheirBodies) {
    MovieWriter w;
    w.AddTag(TagActions, ActionsBody(ActionWriter().Stop().Push("2").CallFrame()));
    w.ShowFrame();
    // The same push and forward jump as in the test above, now run through a call. The call's "2"
    // counts from 1 and so names this frame. "leak" has to appear once, from the second list's own
    // run.
    w.AddTag(TagActions, {0x96, 3, 0, 0, 'a', 0, 0x99, 2, 0, 2, 0});
    w.AddTag(TagActions, ActionsBody(ActionWriter().Push("leak")));
    w.ShowFrame();
    VirtualPlayer p;
    Feed(p, w.Finish());
    EXPECT_THAT(TakeStack(p), ElementsAre("a", "leak"));
}

// ---------------------------------------------------------------------------
// Actions on the frame timer.

TEST(Interpreter, AStopOnTheLastFrameEndsALoopingMovie) {
    MovieWriter w;
    for (int i = 0; i < 3; i++) {
        ActionWriter a;
        a.Push(std::to_string(i));
        if (i == 2) a.Stop();
        w.AddTag(TagActions, ActionsBody(a));
        w.ShowFrame();
    }
    VirtualPlayer p;
    Feed(p, w.Finish());
    // Without looping the movie would end on frame 2 anyway and the checks below would prove
    // nothing about the stop.
    ASSERT_TRUE(p.looping);
    // Six ticks are more than a full round of three frames, so a stop that failed would show as a
    // second "0" on the stack.
    for (int i = 0; i < 6; i++)
        TickFrame(p);
    EXPECT_EQ(p.currentFrame, 2);
    EXPECT_FALSE(p.playing);
    EXPECT_THAT(TakeStack(p), ElementsAre("0", "1", "2"));
}

TEST(Interpreter, FrameActionsRunOncePerFrameInTickOrder) {
    auto counting = [](const std::string& name, int frames) {
        MovieWriter w;
        for (int i = 0; i < frames; i++) {
            w.AddTag(TagActions, ActionsBody(ActionWriter().Push(name + std::to_string(i))));
            w.ShowFrame();
        }
        return w.Finish();
    };
    VirtualPlayer p;
    Feed(p, counting("a", 3));
    Movie* level1 = GetLevel(p, 1, false);
    ASSERT_NE(level1, nullptr);
    Feed(*level1, counting("b", 2));
    // Feeding level 0 runs a0 at once, while level 1 starts with the first tick. The four ticks
    // then add b0 a1, b1 a2, b0 a0 and b1 a1: level 1 wraps after two frames and level 0 after
    // three, both on the third tick.
    for (int i = 0; i < 4; i++)
        TickFrame(p);
    // Level 1 came last, so it advances first in each pass; each pass's
    // lists run once the pass is over, and looping back runs frame 0 again.
    EXPECT_THAT(TakeStack(p), ElementsAre("a0", "b0", "a1", "b1", "a2", "b0", "a0", "b1", "a1"));
}

}  // namespace
}  // namespace vorla
