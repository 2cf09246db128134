// Typing into input fields of a movie played by vxm render --events: the
// text reaches the bound variables, the "_changed" frame runs once for each
// key that changed the text, and Tab carries the typing to the next field;
// and the demo's own events file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/actions.h"
#include "authoring/display_tags.h"
#include "authoring/edit_text.h"
#include "authoring/fonts.h"
#include "authoring/movie_writer.h"
#include "core/tag_codes.h"
#include "vxm_runner.h"

namespace vorla {
namespace {

using namespace vorla::testing;
using ::testing::HasSubstr;

class FieldTypingTest : public ScratchDirTest {};

// A 200 x 100 pixel movie that stops on its first frame, with two input
// fields in Liberation Sans outlines: "name" at (10, 10) and the password
// field "secret" at (10, 50), each 180 x 24 pixels. Its second frame,
// labelled "name_changed", counts the changes of "name" in "changes".
std::vector<uint8_t> FormMovie(const FontData& font) {
    MovieWriter w;
    w.frameRect = {0, 4000, 0, 2000};
    w.AddTag(TagFont2, Font2Body(1, font));
    const struct {
        uint16_t id;
        const char* variable;
        bool password;
        int32_t y;
    } fields[] = {{2, "name", false, 10}, {3, "secret", true, 50}};
    for (const auto& f : fields) {
        EditTextTag tag;
        tag.id = f.id;
        tag.bounds = {0, 180 * 20, 0, 24 * 20};
        tag.outlines = true;
        tag.border = true;
        tag.password = f.password;
        tag.font = EditTextFont{1, 16 * 20};
        tag.variableName = f.variable;
        w.AddTag(TagEditText, EditTextBody(tag));
        Place2 place;
        place.depth = f.id;
        place.characterId = f.id;
        place.matrix = Translate(10 * 20, f.y * 20);
        w.AddTag(TagPlace2, Place2Body(place));
    }
    ActionWriter stop;
    stop.Stop();
    w.AddTag(TagActions, ActionsBody(stop));
    w.ShowFrame();
    w.AddTag(TagFrameLabel, FrameLabelBody("name_changed"));
    ActionWriter count;
    count.Push("changes").Push("changes").GetVar().Push(1.0f).Add().SetVar();
    w.AddTag(TagActions, ActionsBody(count));
    w.ShowFrame();
    return w.Finish();
}

TEST_F(FieldTypingTest, TypedTextReachesTheBoundVariables) {
    std::string printable;
    for (char c = ' '; c <= '~'; c++)
        printable += c;
    const FontResult<FontData> font = LoadFont(
        std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Regular.ttf", CodesOf(printable));
    ASSERT_TRUE(font) << font.error;
    const std::string movie = Write("form.vxm", FormMovie(*font));
    // A click focuses the name field; eight characters, a Backspace, Home
    // (no change) and one more change the text ten times; Tab moves on to
    // the password field, whose variable gets what was typed, not stars.
    const std::string events = Write("events.txt", [] {
        const std::string text =
            "100 move 100 22\n"
            "120 down 100 22\n"
            "140 up 100 22\n"
            "200 type Ann Leex\n"
            "300 key backspace\n"
            "350 key left\n"
            "400 key home\n"
            "450 type >\n"
            "500 key tab\n"
            "600 type pw\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    const VxmRun r = Vxm({"render", "--frames", "10", "--events", events, "--print-variables", "-o",
                          dir + "/frames", movie});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("/:name=>Ann Lee\n"));
    EXPECT_THAT(r.out, HasSubstr("/:changes=10\n"));
    EXPECT_THAT(r.out, HasSubstr("/:secret=pw\n"));
}

// The demo with the input scripts/play gives it: the count in words, the
// name typed into the form and echoed in its greeting, the password.
TEST_F(FieldTypingTest, TheDemosEventsCountTypeAndEcho) {
    const VxmRun r = Vxm({"render", "--frames", "72", "--events", VORLA_DEMO_EVENTS,
                          "--print-variables", "-o", dir + "/frames", VORLA_DEMO_MOVIE});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("/:status=Count: 3. Each click"));
    EXPECT_THAT(r.out, HasSubstr("/:clicks=3\n"));
    EXPECT_THAT(r.out, HasSubstr("/form:greeting=Hello, Ada Lovelace!\n"));
    EXPECT_THAT(r.out, HasSubstr("/form:name=Ada Lovelace\n"));
    EXPECT_THAT(r.out, HasSubstr("/form:secret=sesame\n"));
}

}  // namespace
}  // namespace vorla
