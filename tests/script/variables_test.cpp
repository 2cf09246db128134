/*
 * Checks how scripts address, read, write, encode and decode the variables kept on each timeline,
 * and how assignments reach edit fields. The path and field tests build a player with movies in
 * levels 0 and 2, tick it once so that the placed objects exist, and then pick objects by depth;
 * the others start from an empty player. Field behaviour comes from hooks with static state,
 * installed for the lifetime of one local object. The fixture compares live block counts around
 * each test body, so owned text returned by the functions under test has to be freed, which Take
 * does.
 */
#include "script/variables.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/character.h"
#include "core/sprites.h"
#include "core/tag_codes.h"
#include "platform/memory.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// Both movies define the same ids through DefineSprites, so an id alone does not tell which level
// an object belongs to; the tests select by level and depth instead.
constexpr uint16_t kEmptySprite = 10;
constexpr uint16_t kOuterSprite = 11;
constexpr uint16_t kField = 20;
constexpr uint16_t kSquare = 21;

// The name is what paths match and, with FakeFields installed, also what an edit field gives as
// its variable reference.
Place2 Named(uint16_t depth, uint16_t id, const char* name) {
    Place2 p = PlaceNew(depth, id);
    p.name = name;
    return p;
}

// Sprite 11 holds a sprite "inner", two edit fields (one showing the level's
// "score" ("/:score") and one showing its own "score") and a shape. The fake
// edit-field hooks below take a field's variable reference from its name.
void DefineSprites(TagStream& t) {
    // One shown frame and no children: enough for a timeline that can hold variables and be the
    // end of a path.
    TagStream empty;
    empty.ShowFrame();
    t.AddTag(TagSprite, SpriteBody(kEmptySprite, empty));
    t.AddTag(TagEditText, ShapeBody(kField, Rect{0, 400, 0, 400}));
    DefineSquare(t, kSquare);
    // Depths 1 to 4 are the second number in the depth lists passed to Clip and Object, so
    // renumbering them changes which object the tests pick.
    TagStream outer;
    outer.AddTag(TagPlace2, Place2Body(Named(1, kEmptySprite, "inner")));
    outer.AddTag(TagPlace2, Place2Body(Named(2, kField, "/:score")));
    outer.AddTag(TagPlace2, Place2Body(Named(3, kField, "score")));
    outer.AddTag(TagPlace2, Place2Body(PlaceNew(4, kSquare)));
    outer.ShowFrame();
    t.AddTag(TagSprite, SpriteBody(kOuterSprite, outer));
}

// Level 0: "a" (sprite 11), "b", a sprite named "_level1", a field showing
// "score", and sprite 11 placed without a name. Level 2: "a" (sprite 11)
// and "c".
struct TwoLevels {
    // The player itself serves as level 0: it is passed wherever a Movie or a Timeline is
    // expected.
    VirtualPlayer p;
    // Not freed here. The block count in TearDown holds only if destroying the player releases its
    // levels as well.
    Movie* level2 = nullptr;

    // Both movies are fed before the single tick, so one TickFrame shows the first frame of each.
    // Without the tick there would be no root objects for Clip and Object to start from.
    TwoLevels() {
        MovieWriter w;
        DefineSprites(w.tags);
        w.AddTag(TagPlace2, Place2Body(Named(1, kOuterSprite, "a")));
        w.AddTag(TagPlace2, Place2Body(Named(2, kEmptySprite, "b")));
        w.AddTag(TagPlace2, Place2Body(Named(3, kEmptySprite, "_level1")));
        w.AddTag(TagPlace2, Place2Body(Named(4, kField, "score")));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(5, kOuterSprite)));
        w.ShowFrame();
        Feed(p, w.Finish());
        level2 = GetLevel(p, 2, false);
        MovieWriter w2;
        DefineSprites(w2.tags);
        w2.AddTag(TagPlace2, Place2Body(Named(1, kOuterSprite, "a")));
        w2.AddTag(TagPlace2, Place2Body(Named(2, kEmptySprite, "c")));
        w2.ShowFrame();
        Feed(*level2, w2.Finish());
        TickFrame(p);
    }
    // Each depth selects a child of the object found so far: {1, 1} goes from the root to "a" and
    // on to "inner". The result is the timeline of the last object, or null if that object was not
    // found.
    Timeline* Clip(Movie& level, std::initializer_list<uint16_t> depths) {
        PlacedObject* o = level.rootObject;
        for (uint16_t d : depths)
            o = At(o, d);
        return o ? o->timeline : nullptr;
    }
    // The same walk as Clip, but it stops at the object, which is what fields, shapes and name
    // checks need.
    PlacedObject* Object(Movie& level, std::initializer_list<uint16_t> depths) {
        PlacedObject* o = level.rootObject;
        for (uint16_t d : depths)
            o = At(o, d);
        return o;
    }
};

std::string Take(char* text) {
    if (!text) return "<none>";
    std::string s = text;
    MemFree(text);
    return s;
}

// Every variable of a timeline as "name=value;" in list order.
std::string List(const Timeline& t) {
    // Nothing is escaped, so a name or value containing "=" or ";" appears as it is; expected
    // strings must be written the same way.
    std::string s;
    for (const Variable* v = t.variablesHead; v; v = v->next)
        s += std::string(v->name) + "=" + v->value + ";";
    return s;
}

// A leak check around each test. Locals of the test body are destroyed before TearDown runs, so
// players belong in the body; one kept as a fixture member would still be alive at the comparison.
class VariablesTest : public ::testing::Test {
  protected:
    void SetUp() override { live = MemLiveBlocks(); }
    void TearDown() override { EXPECT_EQ(MemLiveBlocks(), live); }
    int64_t live;
};

// A null current target means level 0. A leading "/" goes to the root of the current target's own
// level, so "/b" from level 2 finds nothing although level 0 has a "b". "_levelN" selects a level
// only as the first part without a slash: "_level1" fails because there is no level 1, while
// "/_level1" finds the sprite of that name.
TEST_F(VariablesTest, PathsResolveFromTheCurrentTarget) {
    TwoLevels s;
    Player& p = s.p;
    // Clip reads the level's root object at once, so its absence has to end the test here.
    ASSERT_NE(s.level2->rootObject, nullptr);
    Timeline* a = s.Clip(p, {1});
    Timeline* inner = s.Clip(p, {1, 1});
    Timeline* b = s.Clip(p, {2});
    Timeline* named1 = s.Clip(p, {3});
    Timeline* a2 = s.Clip(*s.level2, {1});
    Timeline* inner2 = s.Clip(*s.level2, {1, 1});
    Timeline* c2 = s.Clip(*s.level2, {2});
    Movie* level3 = GetLevel(p, 3, false);  // no frame shown yet: no root object
    struct Case {
        Timeline* current;
        const char* path;
        Timeline* expected;
    } cases[] = {
        {nullptr, "", &p},
        {nullptr, "a/inner", inner},
        {nullptr, "A/INNER", inner},
        {inner, "", inner},
        {inner, "..", a},
        {inner, "../..", &p},
        {inner, "/b", b},
        {inner2, "/", s.level2},
        {inner2, "/c", c2},
        {inner2, "/b", nullptr},
        {inner2, "_level0", &p},
        {inner2, "_level0/b", b},
        {a, "_level2/a/inner", inner2},
        {nullptr, "_LEVEL2/A", a2},
        {nullptr, "_level1", nullptr},
        {nullptr, "/_level1", named1},
        {a, "_level1", nullptr},
        {nullptr, "a/_level1", nullptr},
        {nullptr, "missing", nullptr},
        {level3, "", level3},
        {level3, "a", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePath(p, c.current, c.path), c.expected) << c.path;

    // "a/_level1" looks for a child of a named "_level1".
    PlacedObject* innerObject = s.Object(p, {1, 1});
    // The object owns its name, so the old block is freed before the pointer is replaced;
    // otherwise it would show up in the fixture's count.
    MemFree(innerObject->name);
    innerObject->name = CopyText("_level1");
    EXPECT_EQ(ResolvePath(p, nullptr, "a/_level1"), inner);
}

// Text before the first colon is a path from the base, and what follows is the name, further
// colons included: "a:b:c" gives timeline "a" and name "b:c". With no colon, or nothing before it,
// the base itself is used, and a null base is level 0.
TEST_F(VariablesTest, ReferencesSplitAtTheFirstColon) {
    TwoLevels s;
    Player& p = s.p;
    Timeline* a = s.Clip(p, {1});
    Timeline* inner = s.Clip(p, {1, 1});
    // A path longer than the stack buffer still resolves.
    std::string longPath = "a";
    // Each "/inner/.." goes down and back up, so the path still means "a". After 67 rounds it has
    // 604 characters, and the last step then enters "inner".
    while (longPath.size() < 600)
        longPath += "/inner/..";
    longPath += "/inner:v";
    struct Case {
        Timeline* base;
        std::string reference;
        Timeline* timeline;
        const char* name;
    } cases[] = {
        {nullptr, "v", &p, "v"},
        {a, "v", a, "v"},
        {a, "inner:v", inner, "v"},
        {inner, "/:v", &p, "v"},
        {inner, ":v", inner, "v"},
        {nullptr, "a:b:c", a, "b:c"},
        {nullptr, "a/inner:", inner, ""},
        {nullptr, longPath, inner, "v"},
        {a, "missing:v", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = nullptr;
        EXPECT_EQ(SplitReference(p, c.reference.c_str(), c.base, &name), c.timeline) << c.reference;
        // When the path does not resolve, just the null timeline is checked; the name pointer is
        // left unspecified.
        if (c.name) {
            EXPECT_STREQ(name, c.name) << c.reference;
        }
    }
}

// Names match without regard to case, and the spelling of the first assignment stays: "Score" then
// "SCORE" leaves "Score=2" in its original place. A reference with a path stores on the timeline
// it names, so "/:bonus" set from "a" lands on level 0, and one whose path fails is dropped.
TEST_F(VariablesTest, VariablesAreStoredPerTimelineInCreationOrder) {
    TwoLevels s;
    Player& p = s.p;
    Timeline* a = s.Clip(p, {1});
    Timeline* inner2 = s.Clip(*s.level2, {1, 1});
    SetVariable(p, nullptr, "Score", "1", true);
    SetVariable(p, nullptr, "lives", "3", true);
    SetVariable(p, nullptr, "SCORE", "2", true);  // the same variable
    SetVariable(p, a, "/:bonus", "x", true);
    SetVariable(p, a, "here", "", true);
    SetVariable(p, inner2, "/:score", "level2", true);
    SetVariable(p, a, "missing:v", "lost", true);
    EXPECT_EQ(List(p), "Score=2;lives=3;bonus=x;");
    EXPECT_EQ(List(*a), "here=;");
    EXPECT_EQ(List(*s.level2), "score=level2;");

    EXPECT_EQ(Take(GetVariable(p, nullptr, "score")), "2");
    EXPECT_EQ(Take(GetVariable(p, a, "_level0:LIVES")), "3");
    EXPECT_EQ(Take(GetVariable(p, inner2, "/:score")), "level2");
    EXPECT_EQ(Take(GetVariable(p, a, "here")), "");
    EXPECT_EQ(Take(GetVariable(p, a, "score")), "<none>");
    EXPECT_EQ(Take(GetVariable(p, a, "missing:score")), "<none>");
    EXPECT_NE(FindVariable(p, "BONUS"), nullptr);

    // Names with a "." are not variables for scripts.
    SetVariable(p, nullptr, "x.y", "1", true);
    EXPECT_EQ(FindVariable(p, "x.y"), nullptr);
    StoreVariable(p, p, "x.y", "stored", true);  // taken literally
    EXPECT_EQ(Take(GetVariable(p, nullptr, "x.y")), "<none>");
    // The stored name is in the list and found by a direct lookup ignoring case, even though
    // GetVariable does not return it.
    EXPECT_NE(FindVariable(p, "X.Y"), nullptr);
}

TEST_F(VariablesTest, AllocationFailuresDropTheVariable) {
    // Each round arms the failure at a later allocation and uses a fresh player, so an earlier
    // drop cannot carry over. "kept" is stored before arming and must survive with its old or new
    // value, while "a" and "b" may each be absent.
    for (uint64_t n = 1; n <= 8; n++) {
        VirtualPlayer p;
        StoreVariable(p, p, "kept", "1", true);
        MemFailAt(n);
        DecodeVariables(p, p, "a=1&kept=2&b=3");
        MemFailAt(0);
        // Whatever was dropped, the rest is intact and in order.
        EXPECT_TRUE(std::regex_match(List(p), std::regex("kept=[12];(a=1;)?(b=3;)?")))
            << n << ": " << List(p);
    }
}

// Level 0 paths start with "/", and other levels start with "_levelN" and no slash before it. An
// object with no name, such as the shape at depth 4, is written as "?".
TEST_F(VariablesTest, AbsolutePaths) {
    TwoLevels s;
    Player& p = s.p;
    struct Case {
        PlacedObject* object;
        const char* path;
    } cases[] = {
        {p.rootObject, "/"},
        {s.Object(p, {1}), "/a"},
        {s.Object(p, {1, 1}), "/a/inner"},
        {s.Object(p, {1, 2}), "/a//:score"},  // a field's name as it stands
        {s.Object(p, {1, 4}), "/a/?"},
        {s.Object(p, {5, 1}), "/instance1/inner"},  // sprites placed without a name get one
        {s.level2->rootObject, "_level2"},
        {s.Object(*s.level2, {1, 1}), "_level2/a/inner"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.object, nullptr) << c.path;
        EXPECT_EQ(Take(AbsolutePath(*c.object)), c.path);
    }
    Movie* level12 = GetLevel(p, 12, false);
    // Level 12 has been fed no movie, so its root is placed by hand. The number also checks that a
    // level with two digits is written in full.
    ASSERT_TRUE(PlaceLevelRoot(*level12));
    EXPECT_EQ(Take(AbsolutePath(*level12->rootObject)), "_level12");
}

// Pairs follow list order, joined by "&", and an empty value keeps its "=". A space becomes "+",
// and the other bytes here that are not letters or digits become "%" with two upper-case hex
// digits, even "-", "_" and ".".
TEST_F(VariablesTest, EncodeVariables) {
    VirtualPlayer p;
    EXPECT_EQ(Take(EncodeVariables(p)), "");
    StoreVariable(p, p, "a b", "1&2", true);
    EXPECT_EQ(Take(EncodeVariables(p)), "a+b=1%262");
    StoreVariable(p, p, "Zz9", "", true);
    StoreVariable(p, p, "k", "~-_.\xE9\x01/", true);
    EXPECT_EQ(Take(EncodeVariables(p)), "a+b=1%262&Zz9=&k=%7E%2D%5F%2E%E9%01%2F");
}

// In "x=%4&y=1" the broken escape swallows "%", "4" and "&", so no second pair begins: the rest,
// "y=1", becomes the value of x, its "=" being ordinary text by then.
TEST_F(VariablesTest, DecodeVariables) {
    struct Case {
        const char* text;
        const char* variables;
    } cases[] = {
        {"x=%41%2", "x=A;"},
        {"x=%4", "x=;"},
        {"x=1%", "x=1;"},
        {"%7a=%7A%7e", "z=z~;"},
        {"a+b=c+d", "a b=c d;"},
        {"x=a%zzb", "x=azb;"},   // "%" and a non-digit go
        {"x=a%4zb", "x=ab;"},    // "%", a digit and a non-digit go
        {"x=%4&y=1", "x=y=1;"},  // ... even when that is the separator
        {"x=%&y=1", "x=y=1;"},
        {"=v&k=1", "k=1;"},    // no name: skipped
        {"k&m=2", "k=;m=2;"},  // no "=": an empty value
        {"x=1&x=2", "x=2;"},
        {"X=1&x=2", "X=2;"},
        {"x=a=b", "x=a=b;"},
        {"x.y=1&p:q=2", "x.y=1;p:q=2;"},  // names literally
        {"&&=&", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        VirtualPlayer p;
        DecodeVariables(p, p, c.text);
        EXPECT_EQ(List(p), c.variables) << c.text;
    }

    // Every byte survives an encode and decode.
    VirtualPlayer p;
    // Zero is left out because it ends a C string. The name holds ".", ":", "=" and "&" too, which
    // works since storing and decoding take names literally and encoding escapes the separators. A
    // second player ensures the result comes from the encoded text alone.
    std::string all;
    for (int b = 1; b < 256; b++)
        all += static_cast<char>(b);
    StoreVariable(p, p, all.c_str(), all.c_str(), true);
    std::string encoded = Take(EncodeVariables(p));
    VirtualPlayer q;
    DecodeVariables(q, q, encoded.c_str());
    EXPECT_EQ(List(q), all + "=" + all + ";");
}

// Edit fields whose variable reference is their object's name, with the
// text and scroll state kept here.
struct FakeFields {
    // The hooks are lambdas without captures, so the state they share has to be static.
    static inline std::map<PlacedObject*, std::string> text;
    static inline std::map<PlacedObject*, int32_t> scroll;
    // One entry per setText call, in call order, so tests can check both which fields changed and
    // in what sequence.
    static inline std::vector<PlacedObject*> updated;
    // Counted from 0 like the scroll hook, so scripts read it as 6.
    static inline int32_t maxScroll = 5;
    EditFieldHooks previous;

    // The current hooks are saved before the new ones go in. The maps are static and keyed by
    // object address, so entries of an earlier test must be cleared or a new object at the same
    // address could inherit them.
    FakeFields() : previous(EditFields()) {
        text.clear();
        scroll.clear();
        updated.clear();
        EditFieldHooks hooks;
        hooks.variableOf = [](PlacedObject& o) -> const char* { return o.name; };
        // A field not seen before counts as showing empty text, because the map creates its entry
        // on first use.
        hooks.textDiffers = [](PlacedObject& o, const char* t) { return text[&o] != t; };
        hooks.setText = [](PlacedObject& o, const char* t) {
            text[&o] = t;
            updated.push_back(&o);
        };
        hooks.scroll = [](PlacedObject& o) { return scroll[&o]; };
        hooks.maxScroll = [](PlacedObject&) { return maxScroll; };
        hooks.setScroll = [](PlacedObject& o, int32_t line) { scroll[&o] = line; };
        InstallEditFieldHooks(hooks);
    }
    // Tests declare this after the player, so the previous hooks are back in place before the
    // player is destroyed.
    ~FakeFields() { InstallEditFieldHooks(previous); }
};

// The fields bound to level 0's "score" lie at depths 1/2, 4 and 5/2, and the walk visits them in
// that order. The false and true passed last to SetVariable decide whether the focused field is
// skipped or updated.
TEST_F(VariablesTest, AssignmentsReachTheFieldsThatShowTheVariable) {
    TwoLevels s;
    Player& p = s.p;
    FakeFields fields;
    PlacedObject* levelField = s.Object(p, {4});
    PlacedObject* inA = s.Object(p, {1, 2});        // "/:score" inside a
    PlacedObject* aOwn = s.Object(p, {1, 3});       // a's own "score"
    PlacedObject* inUnnamed = s.Object(p, {5, 2});  // "/:score" inside the unnamed clip
    PlacedObject* inLevel2 = s.Object(*s.level2, {1, 2});
    using Updated = std::vector<PlacedObject*>;

    SetVariable(p, nullptr, "SCORE", "10", true);
    EXPECT_EQ(FakeFields::updated, (Updated{inA, levelField, inUnnamed})) << "display order";
    EXPECT_EQ(FakeFields::text[levelField], "10");

    FakeFields::updated.clear();
    SetVariable(p, nullptr, "score", "10", true);
    EXPECT_TRUE(FakeFields::updated.empty()) << "fields already showing the text are left alone";

    FakeFields::updated.clear();
    p.focusedField = levelField;
    SetVariable(p, s.Clip(p, {1, 1}), "/:score", "11", false);
    EXPECT_EQ(FakeFields::updated, (Updated{inA, inUnnamed})) << "typing in the focused field";
    SetVariable(p, nullptr, "score", "12", true);
    EXPECT_EQ(FakeFields::text[levelField], "12");

    FakeFields::updated.clear();
    // Each "score" belongs to its own timeline: setting that of "a" changes its own field but not
    // the "/:score" field beside it, and level 2's reaches only the field inside level 2.
    SetVariable(p, s.Clip(p, {1}), "score", "own", true);
    SetVariable(p, s.level2, "score", "two", true);
    EXPECT_EQ(FakeFields::updated, (Updated{aOwn, inLevel2}));

    FakeFields::updated.clear();
    DecodeVariables(p, p, "score=13&other=1");
    EXPECT_EQ(FakeFields::updated, (Updated{inA, levelField, inUnnamed}))
        << "loaded variables update the focused field too";
    p.focusedField = nullptr;
}

// The hooks count lines from 0 and scripts from 1, so a stored scroll of 2 reads as "3". Two
// fields show level 0's score, and the one inside "a" answers because the walk meets it first; the
// other would give "5".
TEST_F(VariablesTest, ScrollOfTheFirstBoundField) {
    TwoLevels s;
    Player& p = s.p;
    FakeFields fields;
    PlacedObject* inA = s.Object(p, {1, 2});  // first in the walk bound to level 0's score
    PlacedObject* levelField = s.Object(p, {4});
    FakeFields::scroll[inA] = 2;
    FakeFields::scroll[levelField] = 4;
    EXPECT_EQ(Take(GetVariable(p, nullptr, "score.scroll")), "3");
    EXPECT_EQ(Take(GetVariable(p, nullptr, "score.SCROLL")), "3");
    EXPECT_EQ(Take(GetVariable(p, nullptr, "_level0:Score.MaxScroll")), "6");
    EXPECT_EQ(Take(GetVariable(p, nullptr, "score.other")), "<none>");
    EXPECT_EQ(Take(GetVariable(p, nullptr, "unbound.scroll")), "<none>");
    EXPECT_EQ(Take(GetVariable(p, s.Clip(p, {1}), "score.scroll")), "1") << "a's own field";

    // Lines count from 1 and are clamped; a value that is not an integer
    // leaves the field alone (9 stays).
    struct Case {
        // The expected line is the value less 1, held within 0 to 5: "4" gives 3 and "99" gives 5.
        // The lowest 32-bit integer must also end at 0 and not wrap to a high line when 1 is taken
        // off.
        const char* value;
        int32_t line;
    } cases[] = {{"4", 3},           {"+1", 0},  {"0", 0},   {"-7", 0}, {"99", 5},
                 {"-2147483648", 0}, {"abc", 9}, {"2.5", 9}, {"", 9}};
    for (const Case& c : cases) {
        // 9 lies outside the 0 to 5 range, so finding it afterwards proves that nothing was
        // written, not even a clamped value.
        FakeFields::scroll[inA] = 9;
        SetVariable(p, nullptr, "score.Scroll", c.value, true);
        EXPECT_EQ(FakeFields::scroll[inA], c.line) << c.value;
    }
    FakeFields::scroll[inA] = 1;
    SetVariable(p, nullptr, "score.maxscroll", "3", true);
    SetVariable(p, nullptr, "unbound.scroll", "3", true);
    EXPECT_EQ(FakeFields::scroll[inA], 1) << "maxscroll is read only";
    // Assigning to a scroll property creates no variable under the name before the dot, and the
    // second bound field keeps its scroll throughout.
    EXPECT_EQ(FindVariable(p, "score"), nullptr);
    EXPECT_EQ(FakeFields::scroll[levelField], 4);
}

}  // namespace
}  // namespace vorla
