// vxm tree and the headless host under it: movies built with the writer are
// played period by period and the printed tree is checked against what their
// tags place, move and remove.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "core/tag_codes.h"
#include "tools/headless_host.h"
#include "tools/vxm.h"
#include "vxm_runner.h"

namespace vorla {
namespace {

using namespace vorla::testing;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A JSON value, just enough to read the tree's lines back.
struct Json {
    // Type tells which one of the fields below holds the value; the others keep their defaults. A
    // default-built value is Null, the same as a parsed null.
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // A list of pairs rather than a map, because the tests compare the order of the keys as well
    // as their names. If a key came twice, both Has and operator[] would settle on the first.
    std::vector<std::pair<std::string, Json>> members;  // in document order

    bool Has(const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key) return true;
        return false;
    }
    // A missing key is a recorded failure but not an abort, and the result is a Null value, so a
    // chained lookup carries on. Asking that Null for another key records one more failure;
    // indexing it by number throws, since its items are empty.
    const Json& operator[](const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key) return m.second;
        // Static, so the returned reference stays valid after the call.
        static const Json missing;
        ADD_FAILURE() << "no key " << key;
        return missing;
    }
    // at() throws when the index is out of range, which ends the test as failed instead of reading
    // past the list.
    const Json& operator[](size_t i) const { return items.at(i); }
    // Drops any fraction, and gives 0 for a value that is not a number. Where null and 0 must be
    // told apart, as with timelineFrame, check type instead.
    int Int() const { return static_cast<int>(number); }
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const auto& m : members)
            keys.push_back(m.first);
        return keys;
    }
};

// A recursive descent parser: Value looks at the first character and calls Str, Word or itself,
// all moving the one position i_ forward. It keeps only a reference to the text, so the string
// must outlive the parser. After a failed Parse the value may be partly filled. Values are
// appended to what is passed in, so pass a fresh Json.
class JsonParser {
  public:
    explicit JsonParser(const std::string& s) : s_(s) {}
    // The whole input must be one value.
    bool Parse(Json& v) {
        if (!Value(v)) return false;
        // Blanks after the value are skipped before the end check, so a trailing newline is
        // accepted but a second value on the same line is not.
        Space();
        return i_ == s_.size();
    }

  private:
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n'))
            i_++;
    }
    // Skips blanks, then takes the character only if it matches. On a mismatch nothing but blanks
    // is consumed, so the caller can go on to try another character.
    bool Eat(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) {
            i_++;
            return true;
        }
        return false;
    }
    bool Word(const char* w, Json& v, Json::Type type, bool b) {
        size_t n = std::string(w).size();
        // Near the end of the input compare() sees a shorter piece, which does not match, so a
        // cut-off "tru" fails here. Only the word's own length is compared: "nullx" passes, and
        // the leftover x then fails the caller's check for a comma, a bracket or the end.
        if (s_.compare(i_, n, w) != 0) return false;
        i_ += n;
        v.type = type;
        v.boolean = b;
        return true;
    }
    // Expects the opening quote still unread, which is why Value does not step over it first. The
    // decoded text is appended to out.
    bool Str(std::string& out) {
        if (!Eat('"')) return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\') {
                // A backslash as the last character has nothing to escape, and reading on would go
                // past the end.
                if (++i_ >= s_.size()) return false;
                const char c = s_[i_];
                // Only n, t and r are translated; another escaped character stands for itself,
                // which is what a quote and a backslash need. For example, the two characters \"
                // add a single quote and do not end the string.
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
                if (c == 'u') return false;  // the tree never needs one
            } else {
                out += s_[i_];
            }
            i_++;
        }
        // The loop stops at the closing quote or at the end of the input. This returns true only
        // for the quote, and steps past it in the same expression.
        return i_++ < s_.size();
    }
    bool Value(Json& v) {
        Space();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == 'n') return Word("null", v, Json::Null, false);
        if (c == 't') return Word("true", v, Json::Bool, true);
        if (c == 'f') return Word("false", v, Json::Bool, false);
        if (c == '"') {
            v.type = Json::String;
            return Str(v.text);
        }
        if (c == '[') {
            i_++;
            v.type = Json::Array;
            // The empty array is handled first because the loop below wants a value in each round.
            // That also makes "[1,]" fail: after the comma, Value meets the bracket and stod
            // throws.
            if (Eat(']')) return true;
            do {
                // The element is added first and parsed in place. Nested calls append only to the
                // element's own lists, so the reference from back() stays good while they run.
                v.items.emplace_back();
                if (!Value(v.items.back())) return false;
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '{') {
            i_++;
            v.type = Json::Object;
            if (Eat('}')) return true;
            do {
                std::string key;
                // Str fails when there is no opening quote, so a key without quotes is refused
                // here.
                if (!Str(key) || !Eat(':')) return false;
                v.members.emplace_back(key, Json());
                if (!Value(v.members.back().second)) return false;
            } while (Eat(','));
            return Eat('}');
        }
        size_t end = 0;
        try {
            // Whatever matched no case above is tried as a number. stod throws when no number can
            // be read or it is out of range, so a stray character ends up in the catch and becomes
            // a plain parse failure. end receives how many characters were used and moves i_ past
            // them.
            v.number = std::stod(s_.substr(i_), &end);
        } catch (...) {
            return false;
        }
        v.type = Json::Number;
        i_ += end;
        return true;
    }

    const std::string& s_;
    size_t i_ = 0;
};

// A final newline does not add an empty line: "a\nb\n" gives two entries and "" gives none. Tests
// that expect exactly one line of error text therefore also fail when there is no text at all.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One parsed JSON object per output line.
std::vector<Json> Periods(const VxmRun& r) {
    std::vector<Json> periods;
    for (const std::string& line : Lines(r.out)) {
        Json v;
        // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. A
        // line that fails to parse is still added, so the index in the list stays equal to the
        // number of the output line.
        EXPECT_TRUE(JsonParser(line).Parse(v)) << line;
        EXPECT_EQ(v.type, Json::Object) << line;
        periods.push_back(v);
    }
    return periods;
}

// The object at `depth` among `list`, or null.
const Json* AtDepth(const Json& list, int depth) {
    // The result points into the list passed in, so the parsed periods must stay alive while it is
    // used.
    for (const Json& o : list.items)
        if (o["depth"].Int() == depth) return &o;
    return nullptr;
}

// Level 0's root object of a period.
const Json& LevelRoot(const Json& period, int level = 0) {
    // A level's root object sits at the depth equal to its level number, so finding a level is a
    // lookup by depth: level 2 is the object at depth 2.
    const Json* root = AtDepth(period["objects"], level);
    if (!root) {
        ADD_FAILURE() << "no level " << level;
        static const Json none;
        return none;
    }
    return *root;
}

// A square of 400 twips, which is 20 pixels. The tests below check where shapes are placed, and
// none reads their bounds back.
const Rect kBox = {0, 400, 0, 400};

// Puts a new character at a depth, with its position in twips. The same x and y come back as
// entries 4 and 5 of the printed matrix.
Place2 PlaceAt(uint16_t depth, uint16_t id, int32_t x, int32_t y) {
    Place2 p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = Translate(x, y);
    return p;
}

// Names no character: the move flag makes the tag change what already stands at that depth, so
// something must have been placed there by an earlier tag. The position is the new one, not an
// offset from the old.
Place2 MoveTo(uint16_t depth, int32_t x, int32_t y) {
    Place2 p;
    p.depth = depth;
    p.move = true;
    p.matrix = Translate(x, y);
    return p;
}

// A sprite of three frames whose shape at depth 1 moves 0, 10, 20 twips.
std::vector<uint8_t> MovingSprite(uint16_t id, uint16_t shapeId) {
    // The shape's x is ten times the sprite's frame number, so a test can check the position
    // against timelineFrame. After the third frame the sprite loops and the shape is back at 0.
    TagStream s;
    s.AddTag(TagPlace2, Place2Body(PlaceAt(1, shapeId, 0, 0)));
    s.ShowFrame();
    s.AddTag(TagPlace2, Place2Body(MoveTo(1, 10, 0)));
    s.ShowFrame();
    s.AddTag(TagPlace2, Place2Body(MoveTo(1, 20, 0)));
    s.ShowFrame();
    return SpriteBody(id, s);
}

using TreeTest = ScratchDirTest;

// Frame 0 places a shape, frame 1 moves it, frame 2 removes it and places
// another with a colour transform, frame 3 is empty; then the movie loops.
TEST_F(TreeTest, ObjectsAppearMoveAndDisappearAtTheirFramePeriods) {
    MovieWriter w;
    w.AddTag(TagShape, ShapeBody(1, kBox));
    w.AddTag(TagShape, ShapeBody(2, kBox));
    w.AddTag(TagPlace2, Place2Body(PlaceAt(1, 1, 100, 200)));
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(1, 300, 400)));
    w.ShowFrame();
    // Removal goes by depth alone. The new object gets depth 2 rather than reusing depth 1, so the
    // table below can check the removal and the placement separately.
    w.AddTag(TagRemove2, Remove2Body(1));
    Place2 tinted = PlaceAt(2, 2, 5, 6);
    // Nine values go in, but the tree prints only the last eight, from 128 to -20; the leading 0
    // does not show.
    tinted.colorTransform = ColorTransform{0, 128, 0, 256, 10, 256, 0, 256, -20};
    tinted.ratio = 7;
    w.AddTag(TagPlace2, Place2Body(tinted));
    w.ShowFrame();
    // A frame without tags leaves the stage as it was, so the tinted shape must still be there at
    // tick 3.
    w.ShowFrame();
    VxmRun r = Vxm({"tree", "--json", "--frames", "5", Write("a.vxm", w.Finish())});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<Json> p = Periods(r);
    // The tests index the periods without further checks, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(p.size(), 5u);

    // Tick 0 is start-up, showing frame 0; each tick after it is one frame
    // period, and the fourth period loops back to frame 0.
    std::vector<int> ticks, frames;
    for (const Json& period : p) {
        ticks.push_back(period["tick"].Int());
        frames.push_back(period["frame"].Int());
    }
    EXPECT_THAT(ticks, ElementsAre(0, 1, 2, 3, 4));
    EXPECT_THAT(frames, ElementsAre(0, 1, 2, 3, 0));

    // One row per object looked up: whether it is on the stage in that period and, if so, where.
    // In rows with present false the position is not read. The last two rows cover the loop: back
    // at frame 0 the first shape stands at its original 100, 200 and the tinted one is gone.
    struct Expect {
        size_t period;
        int depth;
        bool present;
        int tx, ty;
    } expects[] = {
        {0, 1, true, 100, 200}, {0, 2, false, 0, 0},    {1, 1, true, 300, 400},
        {1, 2, false, 0, 0},    {2, 1, false, 0, 0},    {2, 2, true, 5, 6},
        {3, 2, true, 5, 6},     {4, 1, true, 100, 200}, {4, 2, false, 0, 0},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE("tick " + std::to_string(e.period) + " depth " + std::to_string(e.depth));
        const Json* o = AtDepth(LevelRoot(p[e.period])["children"], e.depth);
        // Fails both when an expected object is missing and when a removed one is still there. A
        // null that was expected passes, so the next line must skip the row before the pointer is
        // used.
        ASSERT_EQ(o != nullptr, e.present);
        if (!o) continue;
        EXPECT_EQ((*o)["matrix"][4].Int(), e.tx);
        EXPECT_EQ((*o)["matrix"][5].Int(), e.ty);
    }
    // The pointer can be used unchecked because the row for period 2, depth 2 above has already
    // asserted that the object is there.
    const Json& shape = *AtDepth(LevelRoot(p[2])["children"], 2);
    EXPECT_EQ(shape["id"].Int(), 2);
    EXPECT_EQ(shape["kind"].text, "shape");
    // A shape placed without a name prints null. It gets no generated name such as the sprites
    // get.
    EXPECT_EQ(shape["name"].type, Json::Null);
    EXPECT_EQ(shape["ratio"].Int(), 7);
    EXPECT_EQ(shape["timelineFrame"].type, Json::Null);
    ASSERT_EQ(shape["colorTransform"].items.size(), 8u);
    std::vector<int> terms;
    for (const Json& t : shape["colorTransform"].items)
        terms.push_back(t.Int());
    EXPECT_THAT(terms, ElementsAre(128, 0, 256, 10, 256, 0, 256, -20));
    // An object placed without a colour transform prints null, not a transform that changes
    // nothing.
    EXPECT_EQ((*AtDepth(LevelRoot(p[0])["children"], 1))["colorTransform"].type, Json::Null);
}

// ElementsAre checks order as well as names, so adding, dropping or moving a key in the output
// breaks this test. The root, the sprite and the shape must all have the same twelve keys; a key
// that does not apply to an object is still printed.
TEST_F(TreeTest, JsonLinesHoldTheDocumentedKeysAtEveryLevel) {
    MovieWriter w;
    w.AddTag(TagShape, ShapeBody(1, kBox));
    w.AddTag(TagSprite, MovingSprite(5, 1));
    Place2 sprite = PlaceAt(3, 5, 0, 0);
    // The scale entries are in units of kFixedOne and print as 0.5 and 0.75, while the last two
    // are twips and print as they are. Halves and quarters are exact in binary, so the doubles can
    // be compared with EXPECT_EQ.
    sprite.matrix = Matrix{kFixedOne / 2, 0, 0, 3 * kFixedOne / 4, -7, 8};
    w.AddTag(TagPlace2, Place2Body(sprite));
    w.ShowFrame();
    w.ShowFrame();
    VxmRun r = Vxm({"tree", "--json", Write("a.vxm", w.Finish())});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Json> p = Periods(r);
    ASSERT_EQ(p.size(), 2u);  // the frame count by default
    const std::vector<std::string> objectKeys = {
        "depth", "id",        "kind",          "name",    "matrix",      "colorTransform",
        "ratio", "clipDepth", "timelineFrame", "playing", "buttonState", "children"};
    for (size_t i = 0; i < p.size(); i++) {
        EXPECT_THAT(p[i].Keys(), ElementsAre("tick", "time", "frame", "pendingActions", "objects"));
        EXPECT_EQ(p[i]["tick"].Int(), static_cast<int>(i));
        // 1000 / 12 is 83.3, cut to whole milliseconds, so the second period is at 83.
        EXPECT_EQ(p[i]["time"].Int(), 83 * static_cast<int>(i));  // 12 fps: 83 ms
        const Json& root = LevelRoot(p[i]);
        EXPECT_THAT(root.Keys(), ElementsAreArray(objectKeys));
        EXPECT_EQ(root["kind"].text, "level root");
        // The same number that the text form prints as 65534.
        EXPECT_EQ(root["id"].Int(), 0xFFFE);
        EXPECT_EQ(root["playing"].type, Json::Bool);
        const Json& s = root["children"][0];
        EXPECT_THAT(s.Keys(), ElementsAreArray(objectKeys));
        EXPECT_EQ(s["kind"].text, "sprite");
        EXPECT_EQ(s["children"][0]["kind"].text, "shape");
        EXPECT_THAT(s["children"][0].Keys(), ElementsAreArray(objectKeys));
        ASSERT_EQ(s["matrix"].items.size(), 6u);
        EXPECT_EQ(s["matrix"][0].number, 0.5);
        EXPECT_EQ(s["matrix"][3].number, 0.75);
        EXPECT_EQ(s["matrix"][4].Int(), -7);
        // The loop checks this in both periods: the sprite stays the same instance in the second
        // frame and is not given a new number.
        EXPECT_EQ(s["name"].text, "instance1");
    }
}

// Compares the whole text output, so a change in spacing or wording shows up here. The movie has
// one frame but runs for two periods: in the second the level root has stopped, while the sprite
// has gone on to its frame 1 and its shape to x 10.
TEST_F(TreeTest, TextShowsEveryObjectIndentedUnderItsParent) {
    MovieWriter w;
    w.frameRate = FrameRate(10);
    w.AddTag(TagShape, ShapeBody(1, kBox));
    w.AddTag(TagSprite, MovingSprite(5, 1));
    Place2 named = PlaceAt(2, 5, 40, 50);
    named.name = "walker";
    w.AddTag(TagPlace2, Place2Body(named));
    Place2 clip = PlaceAt(3, 1, 0, 0);
    clip.clipDepth = 6;
    clip.colorTransform = ColorTransform{0, 256, 0, 256, 0, 256, 0, 128, 0};
    w.AddTag(TagPlace2, Place2Body(clip));
    w.ShowFrame();
    VxmRun r = Vxm({"tree", "--frames", "2", Write("a.vxm", w.Finish())});
    ASSERT_EQ(r.code, 0) << r.err;
    // Children are indented two spaces more than their parent and listed by depth. The name and
    // colour parts appear only on objects that have them, and the frame part only on those with a
    // timeline; JSON prints null in such places.
    EXPECT_THAT(Lines(r.out),
                ElementsAre("tick 0, time 0 ms, frame 0, 0 actions pending",
                            "  depth 0  level root 65534  matrix [1 0 0 1 0 0]  ratio 0  clip "
                            "depth 0  frame 0 playing",
                            "    depth 2  sprite 5  name \"walker\"  matrix [1 0 0 1 40 50]  "
                            "ratio 0  clip depth 0  frame 0 playing",
                            "      depth 1  shape 1  matrix [1 0 0 1 0 0]  ratio 0  clip depth 0",
                            "    depth 3  shape 1  matrix [1 0 0 1 0 0]  colour [256 0 256 0 256 "
                            "0 128 0]  ratio 0  clip depth 6",
                            "tick 1, time 100 ms, frame 0, 0 actions pending",
                            "  depth 0  level root 65534  matrix [1 0 0 1 0 0]  ratio 0  clip "
                            "depth 0  frame 0 stopped",
                            "    depth 2  sprite 5  name \"walker\"  matrix [1 0 0 1 40 50]  "
                            "ratio 0  clip depth 0  frame 1 playing",
                            "      depth 1  shape 1  matrix [1 0 0 1 10 0]  ratio 0  clip depth 0",
                            "    depth 3  shape 1  matrix [1 0 0 1 0 0]  colour [256 0 256 0 256 "
                            "0 128 0]  ratio 0  clip depth 6"));
}

// Level 0 runs six frames; frame 1 places an unnamed sprite, a named one and
// an unnamed outer sprite of two frames holding the moving sprite. Each
// sprite counts its own frames from the period it appeared in.
TEST_F(TreeTest, SpriteTimelinesAdvanceOnTheirOwn) {
    MovieWriter w;
    w.AddTag(TagShape, ShapeBody(1, kBox));
    w.AddTag(TagSprite, MovingSprite(5, 1));
    // Only the outer sprite's first frame has a tag, so going back to that frame places the same
    // character at the same depth again.
    TagStream outer;
    outer.AddTag(TagPlace2, Place2Body(PlaceAt(1, 5, 0, 0)));
    outer.ShowFrame();
    outer.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(6, outer));
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(PlaceAt(1, 5, 0, 0)));
    Place2 named = PlaceAt(2, 5, 0, 0);
    named.name = "walker";
    w.AddTag(TagPlace2, Place2Body(named));
    w.AddTag(TagPlace2, Place2Body(PlaceAt(3, 6, 0, 0)));
    // The first of these five closes the frame holding the three placements, giving level 0 its 1
    // + 5 = 6 frames.
    for (int i = 0; i < 5; i++)
        w.ShowFrame();
    VxmRun r = Vxm({"tree", "--json", "--frames", "6", Write("a.vxm", w.Finish())});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Json> p = Periods(r);
    ASSERT_EQ(p.size(), 6u);

    std::vector<int> level, inner, innerX, named2, outerFrames, nested;
    for (const Json& period : p)
        level.push_back(period["frame"].Int());
    EXPECT_THAT(level, ElementsAre(0, 1, 2, 3, 4, 5));
    EXPECT_TRUE(LevelRoot(p[0])["children"].items.empty());
    // Starts at tick 1, when the sprites appear, so entry k of the lists below belongs to tick k +
    // 1.
    for (size_t i = 1; i < 6; i++) {
        const Json& children = LevelRoot(p[i])["children"];
        ASSERT_EQ(children.items.size(), 3u);
        const Json& a = *AtDepth(children, 1);
        inner.push_back(a["timelineFrame"].Int());
        innerX.push_back(a["children"][0]["matrix"][4].Int());
        named2.push_back((*AtDepth(children, 2))["timelineFrame"].Int());
        const Json& o = *AtDepth(children, 3);
        outerFrames.push_back(o["timelineFrame"].Int());
        nested.push_back(o["children"][0]["timelineFrame"].Int());
    }
    // The three-frame sprite shows frame (tick - 1) mod 3, so tick 4 is its frame 0 again. The
    // outer one below has two frames and is back at 0 on tick 3.
    EXPECT_THAT(inner, ElementsAre(0, 1, 2, 0, 1));
    EXPECT_THAT(innerX, ElementsAre(0, 10, 20, 0, 10));
    EXPECT_THAT(named2, ElementsAre(0, 1, 2, 0, 1));
    EXPECT_THAT(outerFrames, ElementsAre(0, 1, 0, 1, 0));
    // The outer sprite going back to its frame 0 keeps the unchanged inner
    // instance, which goes on counting.
    EXPECT_THAT(nested, ElementsAre(0, 1, 2, 0, 1));

    // Names in creation order: the outer sprite's own child is made while
    // the outer one is placed.
    const Json& children = LevelRoot(p[1])["children"];
    EXPECT_EQ((*AtDepth(children, 1))["name"].text, "instance1");
    EXPECT_EQ((*AtDepth(children, 2))["name"].text, "walker");
    EXPECT_EQ((*AtDepth(children, 3))["name"].text, "instance2");
    EXPECT_EQ((*AtDepth(children, 3))["children"][0]["name"].text, "instance3");
    // Shapes use up no number either, which is why the names above run 1, 2, 3 without a gap.
    EXPECT_EQ((*AtDepth(children, 1))["children"][0]["name"].type, Json::Null);
    // Back at level 0's frame 0 the sprites are gone.
    r = Vxm({"tree", "--json", "--frames", "7", Write("a.vxm", w.Finish())});
    // Tick 6 is the first past the six frames, so level 0 is back at frame 0. The temporary list
    // lives until the end of the statement, long enough for the reference that LevelRoot returns
    // into it.
    EXPECT_TRUE(LevelRoot(Periods(r).at(6))["children"].items.empty());
}

TEST_F(TreeTest, AOneFrameMovieStopsWhileItsSpriteLoops) {
    MovieWriter w;
    w.AddTag(TagShape, ShapeBody(1, kBox));
    w.AddTag(TagSprite, MovingSprite(5, 1));
    w.AddTag(TagPlace2, Place2Body(PlaceAt(1, 5, 0, 0)));
    w.ShowFrame();
    VxmRun r = Vxm({"tree", "--json", "--frames", "5", Write("a.vxm", w.Finish())});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<int> frames, sprite;
    std::vector<bool> playing;
    for (const Json& period : Periods(r)) {
        frames.push_back(period["frame"].Int());
        // Read from the root object, not from the period: frame alone stays 0 throughout and could
        // not show whether the level has stopped.
        playing.push_back(LevelRoot(period)["playing"].boolean);
        sprite.push_back(LevelRoot(period)["children"][0]["timelineFrame"].Int());
    }
    EXPECT_THAT(frames, ElementsAre(0, 0, 0, 0, 0));
    // Level 0 stops at the first advance past its only frame.
    EXPECT_THAT(playing, ElementsAre(true, false, false, false, false));
    // Stopping level 0 does not stop its children; the sprite goes on looping through its three
    // frames.
    EXPECT_THAT(sprite, ElementsAre(0, 1, 2, 0, 1));
}

TEST_F(TreeTest, FrameActionsRunAsTheirFramesAreShown) {
    MovieWriter w;
    w.AddTag(TagActions, {0x07, 0x00});  // a stop, then the end of the block
    w.ShowFrame();
    // An action block with nothing in it but its end. The stop on frame 0 keeps this frame from
    // being shown.
    w.AddTag(TagActions, {0x00});
    w.ShowFrame();
    // Three periods of a two-frame movie: without the stop the frames would read 0, 1, 0.
    VxmRun r = Vxm({"tree", "--json", "--frames", "3", Write("a.vxm", w.Finish())});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<int> pending, frames;
    for (const Json& period : Periods(r)) {
        pending.push_back(period["pendingActions"].Int());
        frames.push_back(period["frame"].Int());
    }
    // Frame 0's stop runs at start-up: nothing stays queued, nothing moves.
    EXPECT_THAT(pending, ElementsAre(0, 0, 0));
    EXPECT_THAT(frames, ElementsAre(0, 0, 0));
    r = Vxm({"tree", "--frames", "2", Write("a.vxm", w.Finish())});
    EXPECT_THAT(r.out, StartsWith("tick 0, time 0 ms, frame 0, 0 actions pending\n"));
    EXPECT_THAT(r.out, HasSubstr("\ntick 1, time 83 ms, frame 0, 0 actions pending\n"));
}

TEST_F(TreeTest, ASecondLevelPlaysAboveLevelZero) {
    MovieWriter base;
    base.AddTag(TagShape, ShapeBody(1, kBox));
    base.AddTag(TagPlace2, Place2Body(PlaceAt(1, 1, 0, 0)));
    for (int i = 0; i < 4; i++)
        base.ShowFrame();
    MovieWriter top;
    top.frameRate = FrameRate(1);  // only level 0's rate sets the pace
    top.AddTag(TagShape, ShapeBody(9, kBox));
    top.AddTag(TagPlace2, Place2Body(PlaceAt(4, 9, 70, 80)));
    top.ShowFrame();
    // The shape is there in frame 0 and gone in frame 1, so the number of children shows which
    // frame was really drawn, apart from the number reported.
    top.AddTag(TagRemove2, Remove2Body(4));
    top.ShowFrame();
    std::string basePath = Write("base.vxm", base.Finish());
    std::string topPath = Write("top.vxm", top.Finish());
    // No --frames here: the number of periods comes from level 0's four frames, not from the two
    // of the movie on level 2.
    VxmRun r = Vxm({"tree", "--json", "--level", "2=" + topPath, basePath});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Json> p = Periods(r);
    ASSERT_EQ(p.size(), 4u);
    // At start-up only level 0 is on the stage.
    ASSERT_EQ(p[0]["objects"].items.size(), 1u);
    EXPECT_EQ(p[0]["objects"][0]["depth"].Int(), 0);
    std::vector<int> topFrames, topChildren;
    for (size_t i = 1; i < p.size(); i++) {
        const Json& period = p[i];
        ASSERT_EQ(period["objects"].items.size(), 2u);
        // Level roots in depth order: level 0 below level 2.
        EXPECT_EQ(period["objects"][0]["depth"].Int(), 0);
        EXPECT_EQ(period["objects"][1]["depth"].Int(), 2);
        const Json& level2 = LevelRoot(period, 2);
        EXPECT_EQ(level2["kind"].text, "level root");
        topFrames.push_back(level2["timelineFrame"].Int());
        topChildren.push_back(static_cast<int>(level2["children"].items.size()));
    }
    // Level 2 shows its frame 0 at the first advance, a period after level
    // 0, then keeps level 0's pace.
    EXPECT_THAT(topFrames, ElementsAre(0, 1, 0));
    EXPECT_THAT(topChildren, ElementsAre(1, 0, 1));
    EXPECT_EQ(LevelRoot(p[1], 2)["children"][0]["id"].Int(), 9);
    EXPECT_EQ(LevelRoot(p[1], 2)["children"][0]["matrix"][4].Int(), 70);
}

// 20 bytes per tick are 200 bytes per period; frame 0 alone takes more
// than 600. Level 0 shows nothing until a frame has arrived whole and never
// runs ahead of the bytes that arrived.
TEST_F(TreeTest, BytesPerTickShowsFramesAsTheyArrive) {
    MovieWriter w;
    std::vector<uint32_t> frameEnds;  // offsets in the tag stream
    // The zero bytes only make the shape's tag longer, so that frame 0 takes several periods to
    // arrive.
    w.AddTag(TagShape, ShapeBody(1, kBox, std::vector<uint8_t>(600, 0)));
    w.AddTag(TagPlace2, Place2Body(PlaceAt(1, 1, 0, 0)));
    w.ShowFrame();
    // Taken right after ShowFrame, this is the offset at which the frame is complete.
    frameEnds.push_back(static_cast<uint32_t>(w.tags.Bytes().size()));
    for (uint16_t id = 2; id <= 4; id++) {
        w.AddTag(TagShape, ShapeBody(id, kBox, std::vector<uint8_t>(300, 0)));
        w.AddTag(TagPlace2, Place2Body(PlaceAt(id, id, 0, 0)));
        w.ShowFrame();
        frameEnds.push_back(static_cast<uint32_t>(w.tags.Bytes().size()));
    }
    std::vector<uint8_t> file = w.Finish();
    // What is left of the file without the tag stream and the 2 bytes after it is the length of
    // the header. Adding it turns an offset in the tag stream into one in the file.
    const uint32_t header = static_cast<uint32_t>(file.size() - w.tags.Bytes().size() - 2);
    VxmRun r =
        Vxm({"tree", "--json", "--frames", "15", "--bytes-per-tick", "20", Write("a.vxm", file)});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Json> p = Periods(r);
    ASSERT_EQ(p.size(), 15u);
    int last = -1;
    for (size_t i = 0; i < p.size(); i++) {
        SCOPED_TRACE("tick " + std::to_string(i));
        const uint32_t arrived =
            std::min<uint32_t>(static_cast<uint32_t>(file.size()), static_cast<uint32_t>(200 * i));
        // Starts at -1 and gains one for each frame that has arrived whole, so it ends as the
        // index of the last such frame: with two of them it is 1, with none -1.
        int complete = -1;
        for (uint32_t end : frameEnds)
            complete += header + end <= arrived;
        const int frame = p[i]["frame"].Int();
        if (complete < 0) {
            EXPECT_EQ(frame, -1);
        } else {
            EXPECT_GE(frame, 0);
        }
        // Only an upper limit: the level may lag behind the data but must not show a frame that is
        // still incomplete.
        EXPECT_LE(frame, complete);
        // While bytes are still missing the movie cannot have looped, so the frame must not go
        // down. Once the whole file is there, going back to 0 is correct.
        if (arrived < file.size()) {
            EXPECT_GE(frame, last);
        }
        last = frame;
        // What is on the stage is what the shown frame placed.
        if (frame >= 0) {
            // Each frame adds one shape at a new depth and removes none, so frame 2 has three
            // children.
            EXPECT_EQ(LevelRoot(p[i])["children"].items.size(), static_cast<size_t>(frame + 1));
        }
    }
    // At tick 3 exactly 600 bytes have arrived, just short of the first frame.
    EXPECT_EQ(p[3]["frame"].Int(), -1);
    // Once everything is there (tick 9) it plays one frame per period and
    // loops.
    std::vector<int> tail;
    for (size_t i = 9; i < p.size(); i++)
        tail.push_back(p[i]["frame"].Int());
    EXPECT_THAT(tail, ElementsAre(3, 0, 1, 2, 3, 0));

    // The first two ticks run at 10 ms, until the header arrives with the
    // second tick's bytes; the other eight are 8 or 9 ms of the 83 ms period.
    r = Vxm({"tree", "--frames", "2", "--bytes-per-tick", "20", Write("a.vxm", file)});
    EXPECT_THAT(r.out, StartsWith("tick 0, time 0 ms, frame -1, 0 actions pending\n"
                                  "tick 1, time 87 ms, frame -1, 0 actions pending, 200 of " +
                                  std::to_string(file.size()) + " bytes loaded\n"));
}

TEST_F(TreeTest, BadInputStopsWithOneLineAndAnExitCode) {
    MovieWriter w;
    w.ShowFrame();
    w.ShowFrame();
    std::vector<uint8_t> good = w.Finish();
    std::vector<uint8_t> notMovie = good;
    // Changing the first byte breaks the signature and leaves the rest as a well-formed movie.
    notMovie[0] = 'F';
    const std::string goodPath = Write("good.vxm", good);
    const std::string badPath = Write("bad.vxm", notMovie);
    const std::string missing = dir + "/missing.vxm";
    // The codes in the table fall into three groups: 2 for a wrong command line, 3 for a file that
    // cannot be read, 4 for one that is not a movie. Level 0 is refused for --level because FILE
    // itself is level 0, and 65536 is one more than 16 bits can hold.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;  // the start of the one line
    } cases[] = {
        {{missing}, 3, "vxm: " + missing + ": cannot read: No such file or directory"},
        {{dir}, 3, "vxm: " + dir + ": cannot read: is a directory"},
        {{badPath}, 4, "vxm: " + badPath + ": not a movie: no MXV signature"},
        {{"--level", "1=" + badPath, goodPath}, 4, "vxm: " + badPath + ": not a movie"},
        {{"--level", "1=" + missing, goodPath}, 3, "vxm: " + missing + ": cannot read"},
        {{"--frames", "0", goodPath}, 2, "vxm tree: --frames needs a positive whole number"},
        {{"--frames", "-3", goodPath}, 2, "vxm tree: --frames needs a positive whole number"},
        {{"--frames", "2x", goodPath}, 2, "vxm tree: --frames needs a positive whole number"},
        {{"--frames=", goodPath}, 2, "vxm tree: --frames needs a positive whole number"},
        {{"--frames", "99999999999", goodPath}, 2, "vxm tree: --frames 99999999999 is too large"},
        {{"--frames", "1000001", goodPath},
         2,
         "vxm tree: --frames 1000001 is too large (at most 1000000)"},
        {{"--bytes-per-tick", "99999999999999999999999", goodPath},
         2,
         "vxm tree: --bytes-per-tick 99999999999999999999999 is too large"},
        {{"--bytes-per-tick", "0", goodPath}, 2, "vxm tree: --bytes-per-tick needs a positive"},
        {{"--level", goodPath, goodPath}, 2, "vxm tree: --level needs N=FILE"},
        {{"--level", "0=" + goodPath, goodPath}, 2, "vxm tree: --level needs N=FILE"},
        {{"--level", "65536=" + goodPath, goodPath}, 2, "vxm tree: --level needs N=FILE"},
        {{"--level", "1=", goodPath}, 2, "vxm tree: --level needs N=FILE"},
        {{"--frames"}, 2, "vxm tree: --frames needs a value"},
        {{}, 2, "vxm tree: expected one FILE"},
        {{"--colour", goodPath}, 2, "vxm tree: unknown option --colour"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "tree");
        SCOPED_TRACE(::testing::PrintToString(args));
        VxmRun r = Vxm(args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_THAT(r.err, StartsWith(c.err));
        // Exactly one line: no text at all fails as well as a second message.
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        // Output stays empty even when the main file is good and only the --level file is bad, so
        // files must be loaded before the first period is printed.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(TreeTest, ATruncatedMoviePlaysWhatArrivedAndSaysSo) {
    MovieWriter w;
    w.AddTag(TagShape, ShapeBody(1, kBox));
    w.AddTag(TagPlace2, Place2Body(PlaceAt(1, 1, 0, 0)));
    w.ShowFrame();
    w.AddTag(TagShape, ShapeBody(2, kBox, std::vector<uint8_t>(100, 0)));
    w.ShowFrame();
    std::vector<uint8_t> file = w.Finish();
    // The 50 bytes take away the closing tags and the end of the second shape, whose 100 bytes of
    // filling make sure the cut falls inside it. Frame 0 stays whole.
    file.resize(file.size() - 50);
    const std::string path = Write("cut.vxm", file);
    VxmRun r = Vxm({"tree", "--json", "--frames", "3", path});
    // Unlike the errors with codes 2 to 4, this one still prints the periods; the exit code and
    // the line on stderr report the damage.
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, StartsWith("vxm: " + path + ": truncated"));
    EXPECT_EQ(Lines(r.err).size(), 1u);
    std::vector<int> frames;
    for (const Json& period : Periods(r))
        frames.push_back(period["frame"].Int());
    EXPECT_THAT(frames, ElementsAre(0, 0, 0));  // waits for frame 1, still playing
    // vxm info and vxm dump count the frame that arrived the same way.
    EXPECT_THAT(Vxm({"info", "--json", path}).out, HasSubstr("\"loadedFrames\": 0,"));
    const std::string dump = Vxm({"dump", path}).out;
    EXPECT_THAT(dump, HasSubstr("end of frame 0 --"));
    EXPECT_THAT(dump, ::testing::Not(HasSubstr("end of frame 1 --")));
    // One frame has arrived whole and the number is 0: it is the index of the last complete frame,
    // not a count.
    EXPECT_THAT(Vxm({"info", path}).out, HasSubstr("loaded frames    0\n"));
}

TEST_F(TreeTest, HelpNamesEveryOption) {
    VxmRun r = Vxm({"tree", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, StartsWith("usage: vxm tree "));
    // Only the spelling of these options is checked, so the text that describes them can change
    // freely.
    for (const char* option : {"--frames N", "--json", "--bytes-per-tick N", "--level N=FILE"})
        EXPECT_THAT(r.out, HasSubstr(option));
    EXPECT_THAT(Vxm({"--help"}).out, HasSubstr("  tree FILE"));
}

// A movie of empty frames, used only for timing. count must be larger than the number of periods a
// test runs, or the frame number loops to 0 and the comparisons fail.
std::vector<uint8_t> Frames(uint16_t rate, int count) {
    MovieWriter w;
    w.frameRate = rate;
    for (int i = 0; i < count; i++)
        w.ShowFrame();
    return w.Finish();
}

// Periods that are and are not multiples of 10 ms, and one below 10 ms.
TEST(HeadlessHostTest, LevelZeroAdvancesOncePerFramePeriod) {
    // The period is 1000 ms divided by the rate, cut to whole milliseconds, and the interval is a
    // tenth of that but at least 1 ms. 12 frames a second give 83 and 8 with ten ticks; 120 give
    // 8, where a tenth would be 0, so the interval is 1 ms with eight ticks.
    struct Case {
        uint16_t rate;
        uint32_t period, interval, ticks;
    } cases[] = {
        {FrameRate(10), 100, 10, 10},       {FrameRate(12), 83, 8, 10},
        {FrameRate(7), 142, 14, 10},        {FrameRate(30), 33, 3, 10},
        {FrameRate(0, 128), 2000, 200, 10}, {FrameRate(120), 8, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        tools::HeadlessHost host;
        // Until a movie is loaded there is no rate to follow, so the default interval holds.
        EXPECT_EQ(host.TimerIntervalMs(), vorla::kDefaultTimerIntervalMs);
        host.LoadLevelZero(Frames(c.rate, 40));
        ASSERT_TRUE(host.player().timerRunning);
        EXPECT_EQ(host.player().framePeriod, c.period);
        EXPECT_EQ(host.TimerIntervalMs(), c.interval);
        EXPECT_EQ(host.TicksPerPeriod(), c.ticks);
        EXPECT_EQ(host.player().currentFrame, 0);
        // Start off a period boundary: the frame count per period holds
        // wherever the ticks fall.
        host.TimerTick();
        host.TimerTick();
        host.TimerTick();
        const int32_t start = host.player().currentFrame;
        for (int period = 1; period <= 30; period++) {
            host.RunFramePeriod();
            // The highest frame reached stays below the movie's 40, so there is no loop to allow
            // for in this sum.
            ASSERT_EQ(host.player().currentFrame, start + period);
        }
        EXPECT_EQ(host.TickCount(), 3u + 30u * c.ticks);
        // The ticks of a period add up to the whole period, although ten times 8 ms is only 80 of
        // 83. At 12 frames a second the result is 30 * 83 + 249 / 10 = 2490 + 24 = 2514 ms.
        EXPECT_EQ(host.ElapsedMs(), 30 * c.period + (3 * c.period) / c.ticks);
    }
}

// Each host's clock is its own: two hosts in one process, their timer ticks
// interleaved, keep their own pace.
TEST(HeadlessHostTest, TwoHostsKeepTheirOwnTime) {
    tools::HeadlessHost a;
    tools::HeadlessHost b;
    a.LoadLevelZero(Frames(FrameRate(10), 40));  // 100 ms periods
    b.LoadLevelZero(Frames(FrameRate(12), 40));  // 83 ms
    for (int i = 0; i < 100; i++) {
        a.TimerTick();
        // The second host ticks on even rounds only: 50 ticks make five periods of 83 ms, or 415
        // ms, while the first host's 100 ticks make ten periods of 100 ms.
        if (i % 2 == 0) b.TimerTick();
    }
    EXPECT_EQ(a.ElapsedMs(), 1000u);
    EXPECT_EQ(b.ElapsedMs(), 5u * 83);
    EXPECT_EQ(a.player().currentFrame, 10);
    EXPECT_EQ(b.player().currentFrame, 5);
}

TEST(HeadlessHostTest, StreamedLevelZeroStartsOnItsFirstFrameThenKeepsThePace) {
    tools::HeadlessHost host;
    std::vector<uint8_t> file = Frames(FrameRate(12), 30);
    host.StreamLevelZero(file, 3);
    // Nothing is handed over when streaming is set up; the first 3 bytes go with the first tick.
    EXPECT_EQ(host.BytesWaiting(), file.size());
    host.TimerTick();
    EXPECT_EQ(host.ElapsedMs(), vorla::kDefaultTimerIntervalMs);  // no header yet
    EXPECT_EQ(host.BytesWaiting(), file.size() - 3);
    // Ends because the file is a real movie whose header arrives after a few ticks. With bytes
    // that are no movie the timer does not start and this loop would run forever.
    while (!host.player().timerRunning)
        host.TimerTick();
    EXPECT_EQ(host.player().currentFrame, 0);
    EXPECT_EQ(host.TimerIntervalMs(), 8u);
    // One frame whose ShowFrame arrives every tick, so the data is never
    // what holds level 0 back after the first periods.
    std::vector<int32_t> frames;
    for (int i = 0; i < 8; i++) {
        host.RunFramePeriod();
        frames.push_back(host.player().currentFrame);
    }
    // The first step is left out, because level 0 may still be catching up with the data there.
    // From then on the frame must go up by exactly one per period.
    for (size_t i = 2; i < frames.size(); i++)
        EXPECT_EQ(frames[i], frames[i - 1] + 1) << "period " << i;
}

TEST(HeadlessHostTest, BytesThatAreNoMovieNeverStartTheTimer) {
    tools::HeadlessHost host;
    // Enough bytes to hold a header, but without the signature, so they are turned down for their
    // content and not for being too few.
    host.LoadLevelZero(std::vector<uint8_t>(5000, 'x'));
    for (int i = 0; i < 5; i++)
        host.RunFramePeriod();
    EXPECT_FALSE(host.player().timerRunning);
    EXPECT_EQ(host.player().currentFrame, -1);
    // With no rate known, RunFramePeriod still returns: it runs ten ticks of the default interval,
    // so five calls make fifty such ticks.
    EXPECT_EQ(host.ElapsedMs(), 5 * 10 * vorla::kDefaultTimerIntervalMs);
}

}  // namespace
}  // namespace vorla
