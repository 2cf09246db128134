// Events files: the lines vxm render and vxm tree accept, the message a
// malformed one gives, and that a bad file stops the command before
// anything plays.
#include "tools/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/movie_writer.h"
#include "tools/headless_host.h"
#include "vxm_runner.h"

namespace vorla {
namespace {

using namespace vorla::testing;
using tools::InputEvent;
using Kind = tools::InputEvent::Kind;

// Feeds the text through a string stream, so the parser tests need no file on disk. The name
// ev.txt is fixed here, and the expected messages below start with "vxm: ev.txt:" followed by the
// line number. The result says whether the whole text was accepted; the message comes back in
// error.
bool Parse(const std::string& text, std::vector<InputEvent>& events, std::string& error) {
    std::istringstream in(text);
    return tools::ParseEvents(in, "ev.txt", events, error);
}

// Each line is parsed alone and must give exactly one event. All fields are compared, so the ones
// an event does not use must come out as zero or empty text: "7 leave" has no position, key or
// modifiers.
TEST(EventsTest, GoodLines) {
    struct Case {
        const char* line;
        Kind kind;
        // 2147483647 is the last time accepted; the table of malformed lines has 2147483648
        // refused.
        uint32_t time;
        int32_t x, y, key;
        // Bits: shift is 1 and ctrl is 2, so "escape ctrl shift" gives 3 whichever is written
        // first.
        uint32_t modifiers;
        // A carriage return at the end of the line is dropped, but a trailing blank stays. Bytes
        // above 127 pass through as they are: \xE9 remains a single byte.
        const char* text;
    } cases[] = {
        {"0 move 10 20", Kind::kMove, 0, 10, 20, 0, 0, ""},
        {"  15\tdown   -3 4  # pressed", Kind::kDown, 15, -3, 4, 0, 0, ""},
        {"2147483647 up 0 0", Kind::kUp, 2147483647, 0, 0, 0, 0, ""},
        {"7 leave", Kind::kLeave, 7, 0, 0, 0, 0, ""},
        {"1 key left", Kind::kKey, 1, 0, 0, 1, 0, ""},
        {"1 key backspace shift", Kind::kKey, 1, 0, 0, 8, 1, ""},
        {"1 key escape ctrl shift", Kind::kKey, 1, 0, 0, 19, 3, ""},
        {"1 key pagedown", Kind::kKey, 1, 0, 0, 17, 0, ""},
        {"1 key 65", Kind::kKey, 1, 0, 0, 65, 0, ""},
        {"1 key 255 ctrl", Kind::kKey, 1, 0, 0, 255, 2, ""},
        // The text is the rest of the line after one space, # and blanks too.
        {"3 type hello, world", Kind::kType, 3, 0, 0, 0, 0, "hello, world"},
        {"3 type  #1 ", Kind::kType, 3, 0, 0, 0, 0, " #1 "},
        {"3 type \xE9t\xE9\r", Kind::kType, 3, 0, 0, 0, 0, "\xE9t\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<InputEvent> events;
        std::string error;
        ASSERT_TRUE(Parse(c.line, events, error)) << error;
        // An assertion that ends the test, because events[0] below must exist.
        ASSERT_EQ(events.size(), 1u);
        const InputEvent& e = events[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.time, c.time);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.key, c.key);
        EXPECT_EQ(e.modifiers, c.modifiers);
        EXPECT_EQ(e.text, c.text);
    }
}

TEST(EventsTest, EveryKeyNameHasItsMovieCode) {
    // The codes have gaps (7 and 9 to 12 have no name here), so they cannot be derived from a
    // position in the list.
    const std::pair<const char*, int32_t> names[] = {
        {"left", 1},    {"right", 2},     {"home", 3},   {"end", 4},    {"insert", 5},
        {"delete", 6},  {"backspace", 8}, {"enter", 13}, {"up", 14},    {"down", 15},
        {"pageup", 16}, {"pagedown", 17}, {"tab", 18},   {"escape", 19}};
    for (const auto& [name, code] : names)
        EXPECT_EQ(tools::KeyCodeOfName(name), code) << name;
    // 0 is the answer for an unknown name. It cannot be mistaken for a key, since "key 0" is
    // refused as well.
    EXPECT_EQ(tools::KeyCodeOfName("space"), 0);
}

TEST(EventsTest, CommentsBlankLinesAndOrder) {
    std::vector<InputEvent> events;
    std::string error;
    // Seven lines, three events. Two events share time 0, which is allowed because a time may
    // repeat but not decrease, and they keep the order of the file. The carriage return after the
    // second one must not count as an extra argument.
    ASSERT_TRUE(Parse("# clicks\n\n   \n0 move 1 1\n  # indented\n0 down 1 1\r\n40 up 1 1\n",
                      events, error))
        << error;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::kMove);
    EXPECT_EQ(events[1].kind, Kind::kDown);
    EXPECT_EQ(events[2].kind, Kind::kUp);
    EXPECT_EQ(events[2].time, 40u);
}

TEST(EventsTest, AMalformedLineIsNamedWithItsFileAndLine) {
    struct Case {
        const char* text;
        // The start of the expected message, compared as a prefix, so some rows leave out the hint
        // that ends it.
        const char* error;
    } cases[] = {
        {"move 1 2", "vxm: ev.txt:1: 'move' is not a time"},
        {"# ok\n-5 move 1 2", "vxm: ev.txt:2: '-5' is not a time"},
        {"2147483648 leave", "vxm: ev.txt:1: '2147483648' is not a time"},
        {"10", "vxm: ev.txt:1: a time needs an event after it"},
        {"10 # nothing", "vxm: ev.txt:1: a time needs an event after it"},
        {"10 jump 1 2", "vxm: ev.txt:1: unknown event 'jump' (move, down, up, leave, key or type)"},
        {"10 MOVE 1 2", "vxm: ev.txt:1: unknown event 'MOVE'"},
        {"10 move 1", "vxm: ev.txt:1: move needs X and Y (window pixels)"},
        {"10 down 1 2 3", "vxm: ev.txt:1: down needs X and Y"},
        {"10 up 1 y", "vxm: ev.txt:1: 'y' is not a pixel position"},
        {"10 move 1.5 2", "vxm: ev.txt:1: '1.5' is not a pixel position"},
        {"10 move 1000001 2", "vxm: ev.txt:1: '1000001' is not a pixel position"},
        {"10 leave now", "vxm: ev.txt:1: leave takes nothing more, not 'now'"},
        {"10 key", "vxm: ev.txt:1: key needs a NAME or a key code"},
        {"10 key space", "vxm: ev.txt:1: unknown key 'space'"},
        {"10 key 0", "vxm: ev.txt:1: unknown key '0'"},
        {"10 key 256", "vxm: ev.txt:1: unknown key '256'"},
        {"10 key left alt", "vxm: ev.txt:1: unknown key modifier 'alt' (shift or ctrl)"},
        {"10 key left shift shift", "vxm: ev.txt:1: shift given twice"},
        {"10 type", "vxm: ev.txt:1: type needs TEXT after one space"},
        {"10 type ", "vxm: ev.txt:1: type needs TEXT after one space"},
        {"10 move 1 1\n\n9 leave",
         "vxm: ev.txt:3: time 9 is before the 10 of line 1 (times never go back)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<InputEvent> events;
        std::string error;
        EXPECT_FALSE(Parse(c.text, events, error));
        EXPECT_THAT(error, ::testing::StartsWith(c.error));
    }
}

class EventsFileTest : public ScratchDirTest {
  protected:
    // The smallest movie these tests need: one empty frame of 200 x 200 twips, which is 10 x 10
    // pixels at 20 twips to the pixel.
    std::string Movie() {
        MovieWriter w;
        w.frameRect = {0, 200, 0, 200};
        w.ShowFrame();
        return Write("m.vxm", w.Finish());
    }
    std::string Text(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// Two kinds of failure with different exit codes: 2 when the events file is read but a line is
// malformed, 3 when it cannot be read at all.
TEST_F(EventsFileTest, ABadFileStopsTheCommandBeforeAnythingPlays) {
    const std::string movie = Movie();
    const std::string bad = Text("bad.txt", "0 move 1 1\n5 click 1 1\n");
    // Not created here, so its absence after the run proves that render stopped before making its
    // output directory.
    const std::string out = dir + "/frames";
    VxmRun r = Vxm({"render", "--events", bad, "-o", out, movie});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err,
              "vxm: " + bad + ":2: unknown event 'click' (move, down, up, leave, key or type)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));

    r = Vxm({"tree", "--events", bad, movie});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, ::testing::HasSubstr(bad + ":2: unknown event"));
    EXPECT_EQ(r.out, "");

    r = Vxm({"tree", "--events", dir + "/missing.txt", movie});
    EXPECT_EQ(r.code, 3);
    EXPECT_THAT(r.err, ::testing::StartsWith("vxm: cannot read events file " + dir +
                                             "/missing.txt: No such file"));
    // On Linux a directory can be opened for reading and fails later, when it is read, so this
    // case is checked apart from the missing file.
    r = Vxm({"tree", "--events", dir, movie});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "vxm: cannot read events file " + dir + ": it is a directory\n");

    // A good file plays.
    r = Vxm({"tree", "--events", Text("good.txt", "0 move 1 1\n"), movie});
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST(EventsDeliveryTest, EachEventComesAtTheFirstTickThatReachesItsTime) {
    MovieWriter w;  // 12 frames a second: ticks end at 8, 16, ..., 83 ms
    w.frameRect = {0, 2000, 0, 2000};
    w.ShowFrame();
    tools::HeadlessHost host;
    // 100 x 100 pixels match the frame's 2000 x 2000 twips, so the movie is shown at its own size.
    HostSetWindowSize(host.player(), 100, 100);
    std::vector<InputEvent> events;
    std::string error;
    ASSERT_TRUE(
        Parse("0 move 1 1\n16 move 2 2\n17 move 3 3\n17 move 4 4\n83 move 5 5\n", events, error))
        << error;
    // Handed over before the first tick, so that the event at time 0 is already waiting when that
    // tick ends at 8 ms.
    host.SetEvents(events);
    host.LoadLevelZero(w.Finish());
    std::vector<std::pair<uint32_t, int32_t>> seen;  // tick end, pointer x
    // Ticks are about 8.3 ms apart, so eleven of them run to 91 ms, one past the tick that
    // delivers the last event.
    for (int i = 0; i < 11; i++) {
        host.TimerTick();
        seen.emplace_back(host.ElapsedMs(), host.player().lastMousePoint.x);
    }
    // An event whose time equals a tick's end belongs to that tick: 16 arrives at 16, while 17
    // waits for 24. Both events at 17 are delivered there and the later one decides the position,
    // hence 4 and not 3. With nothing due, the pointer stays where it was, until 83 brings 5.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int32_t>>{{8, 1},
                                                               {16, 2},
                                                               {24, 4},  // both, in order
                                                               {33, 4},
                                                               {41, 4},
                                                               {49, 4},
                                                               {58, 4},
                                                               {66, 4},
                                                               {74, 4},
                                                               {83, 5},
                                                               {91, 5}}));
}

// The accepted pages include both ends of the known set, 874 and 1258. Among those refused are
// 1249, just below the 1250 range, and 65001, which is UTF-8. A refused page is a command line
// error, exit code 2, and the message quotes the argument as it was given.
TEST_F(EventsFileTest, CodePagesAreChecked) {
    const std::string movie = Movie();
    for (const char* page : {"932", "1252", "874", "1258"})
        EXPECT_EQ(Vxm({"tree", "--codepage", page, movie}).code, 0) << page;
    for (const char* page : {"65001", "1249", "0", "x", ""}) {
        VxmRun r = Vxm({"render", "--codepage", page, "-o", dir + "/f", movie});
        EXPECT_EQ(r.code, 2) << page;
        EXPECT_EQ(r.err, std::string("vxm render: --codepage needs a code page we know (874, 932, "
                                     "936, 949, 950, or 1250 to 1258), not '") +
                             page + "'\n");
    }
}

// Both commands take events, so each help text must also describe the line format of the events
// file, not just name the option.
TEST_F(EventsFileTest, HelpNamesTheNewOptions) {
    for (const char* command : {"render", "tree"}) {
        const std::string help = Vxm({command, "--help"}).out;
        for (const char* text : {"--events FILE", "--print-variables", "--codepage N",
                                 "T key NAME [shift] [ctrl]", "T type TEXT", "host command:"})
            EXPECT_THAT(help, ::testing::HasSubstr(text)) << command;
    }
    EXPECT_THAT(Vxm({"tree", "--help"}).out, ::testing::HasSubstr("\"buttonState\""));
}

}  // namespace
}  // namespace vorla
