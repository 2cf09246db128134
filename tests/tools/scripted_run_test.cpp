// Movies whose actions load other movies and variables, set variables and
// quit, played through vxm tree and vxm render as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/actions.h"
#include "authoring/buttons.h"
#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "core/buttons.h"
#include "core/tag_codes.h"
#include "vxm_runner.h"

namespace vorla {
namespace {

using namespace vorla::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr Rect kBox = {0, 400, 0, 400};

// A movie of `frames` frames with a sprite named "clip" and the given
// actions on frame 0 (and on frame 1 when given).
std::vector<uint8_t> Movie(const ActionWriter& frame0, const ActionWriter* frame1 = nullptr,
                           int frames = 2) {
    MovieWriter w;
    w.frameRect = {0, 400, 0, 400};
    w.AddTag(TagShape, ShapeBody(1, kBox));
    TagStream inner;
    Place2 shape;
    shape.depth = 1;
    shape.characterId = 1;
    inner.AddTag(TagPlace2, Place2Body(shape));
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(2, inner));
    Place2 clip;
    clip.depth = 1;
    clip.characterId = 2;
    clip.name = "clip";
    w.AddTag(TagPlace2, Place2Body(clip));
    w.AddTag(TagActions, ActionsBody(frame0));
    w.ShowFrame();
    for (int i = 1; i < frames; i++) {
        if (i == 1 && frame1) w.AddTag(TagActions, ActionsBody(*frame1));
        w.ShowFrame();
    }
    return w.Finish();
}

ActionWriter SetVariables(const std::vector<std::pair<std::string, std::string>>& pairs) {
    ActionWriter a;
    for (const auto& [name, value] : pairs)
        a.Push(name).Push(value).SetVar();
    return a;
}

class ScriptedRunTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        std::filesystem::create_directory(dir + "/sub");
    }
    std::string Text(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

TEST_F(ScriptedRunTest, AFrameActionLoadsAMovieRelativeToItselfIntoLevelOne) {
    ActionWriter second = SetVariables({{"loaded", "yes"}});
    Write("sub/second.vxm", Movie(second, nullptr, 1));
    ActionWriter load;
    load.FetchUrl("second.vxm", "_level1").Stop();
    const std::string main = Write("sub/main.vxm", Movie(load));

    VxmRun r = Vxm({"tree", "--frames", "2", "--print-variables", main});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Level 1 is there from the start and shows its first frame with the
    // next advance; its own frame action then sets its variable.
    EXPECT_THAT(r.out, HasSubstr("tick 1, time 83 ms, frame 0, 0 actions pending\n"
                                 "  depth 0  level root 65534"));
    EXPECT_THAT(r.out, HasSubstr("\n  depth 1  level root 65534"));
    EXPECT_THAT(r.out, HasSubstr("\n_level1:loaded=yes\n"));

    // A file that is not there is a note; the run goes on without it.
    ActionWriter missing;
    missing.FetchUrl("nothing.vxm", "_level1").Stop();
    r = Vxm({"tree", "--frames", "2", Write("sub/missing.vxm", Movie(missing))});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.err, StartsWith("vxm: cannot load URL: file://" + dir + "/sub/nothing.vxm: "));
    EXPECT_THAT(r.out, Not(HasSubstr("depth 1  level root")));
}

TEST_F(ScriptedRunTest, VariablesFromAFileLandInTheTargetClip) {
    Text("sub/vars.txt", "score=12&name=Ann+Lee");
    ActionWriter load;
    load.Push("vars.txt").Push("/clip").FetchUrlExpr(0xC0).Stop();
    const std::string main = Write("sub/main.vxm", Movie(load));
    VxmRun r = Vxm({"tree", "--frames", "1", "--print-variables", main});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\n/clip:score=12\n/clip:name=Ann Lee\n"));

    // In JSON the variables go with the object that shows their timeline.
    r = Vxm({"tree", "--frames", "1", "--json", "--print-variables", main});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"name\": \"clip\""));
    EXPECT_THAT(r.out, HasSubstr("\"buttonState\": null, \"variables\": [{\"name\": \"score\", "
                                 "\"value\": \"12\"}, {\"name\": \"name\", \"value\": \"Ann "
                                 "Lee\"}], \"children\": ["));
    EXPECT_THAT(r.out, HasSubstr("\"variables\": []"));  // level 0 has none
    EXPECT_THAT(r.out, Not(HasSubstr("/clip:")));        // no text lines in JSON
    r = Vxm({"tree", "--frames", "1", "--json", main});
    EXPECT_THAT(r.out, Not(HasSubstr("\"variables\"")));
}

TEST_F(ScriptedRunTest, PrintedVariablesAreExactAndEscaped) {
    ActionWriter a = SetVariables({{"plain", "text"},
                                   {"back\\slash", "a\\b"},
                                   {"lines", "1\n2\r3\t4"},
                                   {"bytes", "\x01\x1F\x7F\x80\xE9~ "}});
    a.Push("sum").Push(1.5f).Push(2.25f).Add().SetVar();
    a.Push("/clip:inner").Push("x").SetVar();
    const std::string main = Write("m.vxm", Movie(a));
    const std::string expected =
        "/:plain=text\n"
        "/:back\\\\slash=a\\\\b\n"
        "/:lines=1\\n2\\r3\\t4\n"
        "/:bytes=\\x01\\x1F\\x7F\\x80\\xE9~ \n"
        "/:sum=3.75\n"
        "/clip:inner=x\n";
    VxmRun r = Vxm({"render", "--frames", "1", "--print-variables", "-o", dir + "/f", main});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith(expected + "wrote 1 frame of 20x20 pixels"));
    r = Vxm({"tree", "--frames", "1", "--print-variables", main});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::EndsWith("\n" + expected));
}

TEST_F(ScriptedRunTest, QuitEndsTheRunAfterTheTickItCameIn) {
    ActionWriter none;
    ActionWriter quit;
    quit.Push("counted").Push("1").SetVar().FetchUrl("QXCommand:quit", "");
    const std::string main = Write("m.vxm", Movie(none, &quit, 4));
    VxmRun r = Vxm({"tree", "--frames", "10", "--print-variables", main});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "host command: quit\n");
    // Frame 1 comes with the first timer tick of the period; the period
    // ends there.
    EXPECT_THAT(r.out, HasSubstr("tick 1, time 8 ms, frame 1"));
    EXPECT_THAT(r.out, Not(HasSubstr("tick 2")));
    EXPECT_THAT(r.out, ::testing::EndsWith("\n/:counted=1\n"));

    r = Vxm({"render", "--frames", "10", "-o", dir + "/f", main});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "host command: quit\n");
    EXPECT_THAT(r.out, StartsWith("wrote 2 frames of"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/f/00002.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/f/00003.png"));

    // Other host commands are only reported.
    ActionWriter other;
    other.FetchUrl("QXCommand:allowscale", "false").FetchUrl("qxcommand:exec", "app arg");
    r = Vxm({"tree", "--frames", "3", Write("o.vxm", Movie(none, &other, 4))});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "host command: allowscale false\nhost command: exec app arg\n");
    EXPECT_THAT(r.out, HasSubstr("tick 2"));
}

TEST_F(ScriptedRunTest, AMovieThatLoadsItselfIntoLevelZeroKeepsPlaying) {
    // Each load starts the movie again, whose first frame asks for the next:
    // the host takes one such load at a time instead of nesting them.
    ActionWriter self;
    self.Push("n").Push("n").GetVar().Push(1.0f).Add().SetVar().FetchUrl("self.vxm", "_level0");
    const std::string main = Write("self.vxm", Movie(self));
    VxmRun r = Vxm({"tree", "--frames", "3", "--print-variables", main});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("tick 2,"));
    EXPECT_THAT(r.out, ::testing::EndsWith("\n/:n=1\n"));  // a fresh movie each time
}

TEST_F(ScriptedRunTest, ScriptedInputDrivesAButton) {
    // A 100-pixel frame with a button whose hit area is the 20-pixel square
    // at the top left; a release over it, the key "a" and Escape set
    // variables.
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    for (uint16_t id = 1; id <= 3; id++)
        w.AddTag(TagShape, ShapeBody(id, Rectangle(kBox, SolidFill(0xFF000000u | id))));
    auto set = [](const char* name, const char* value) {
        return ActionsBody(SetVariables({{name, value}}));
    };
    w.AddTag(TagButton2, Button2Body(10, false,
                                     {{kButtonShowIdle, 1, 1},
                                      {kButtonShowHover, 2, 1},
                                      {kButtonShowPressed, 3, 1},
                                      {kButtonHitArea, 1, 1}},
                                     {{ButtonCondition(1 << PressedToHover), set("clicked", "yes")},
                                      {ButtonCondition(0, 'a'), set("typed", "a")},
                                      {ButtonCondition(0, 19), set("escaped", "yes")}}));
    Place2 button;
    button.depth = 1;
    button.characterId = 10;
    w.AddTag(TagPlace2, Place2Body(button));
    w.ShowFrame();
    const std::string movie = Write("b.vxm", w.Finish());
    // A period is 83 ms; each event shows in the tick that follows it.
    const std::string events = Text("ev.txt",
                                    "# over the button, press, release\n"
                                    "0 move 5 5\n"
                                    "100 down 5 5\n"
                                    "200 up 5 5\n"
                                    "300 move 90 90  # off it\n"
                                    "400 type a\n"
                                    "500 key escape\n"
                                    "590 move 5 5\n"
                                    "600 down 5 5\n"
                                    "700 move 90 90  # held: away\n"
                                    "800 up 90 90\n");
    VxmRun r = Vxm({"tree", "--frames", "11", "--events", events, "--print-variables", movie});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> states;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("button 10");
        if (at != std::string::npos) states.push_back(line.substr(line.find("state ") + 6));
    }
    EXPECT_THAT(states, ::testing::ElementsAre("up", "over", "down", "over", "up", "up", "up", "up",
                                               "down", "over (away)", "up"));
    EXPECT_THAT(r.out, ::testing::EndsWith("\n/:clicked=yes\n/:typed=a\n/:escaped=yes\n"));

    r = Vxm({"tree", "--frames", "3", "--json", "--events", events, movie});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"kind\": \"button\""));
    std::vector<std::string> json;
    std::istringstream periods(r.out);
    for (std::string line; std::getline(periods, line);) {
        const size_t at = line.find("\"buttonState\": \"");
        const size_t from = at + 16;
        json.push_back(at == std::string::npos ? ""
                                               : line.substr(from, line.find('"', from) - from));
    }
    EXPECT_THAT(json, ::testing::ElementsAre("up", "over", "down"));
}

}  // namespace
}  // namespace vorla
