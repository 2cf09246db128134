// Edit fields: the tag body (every group, and bodies cut short), binding to
// variables, line breaking (wrapping, forced breaks, the Japanese rules),
// scrolling and ".maxscroll", and the outline drawing of lines, alignment,
// selection, caret and border.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/character.h"
#include "core/timeline.h"
#include "edit_fixture.h"
#include "platform/memory.h"
#include "script/variables.h"
#include "text/device_text.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// ---------------------------------------------------------------------------
// The tag body.

// A state read from a body as it stands (the character's data after the
// bounds, its end the body's end).
struct Parsed {
    // The reader works in place: character.data points into this vector and object.character at
    // the member below. A Parsed must therefore stay where it was built, and the bytes must not
    // change while its state is in use.
    std::vector<uint8_t> body;
    Character character{};
    PlacedObject object{};
    EditTextState* state = nullptr;

    // Walks the start of the tag as a placed field would see it: the 16-bit id, then the bounds,
    // and leaves the rest for CreateEditTextState. The reader's end is set to the vector's size,
    // since the body stands alone without a tag header.
    explicit Parsed(std::vector<uint8_t> bytes) : body(std::move(bytes)) {
        TagReader r;
        TagReaderInit(r, body.data(), 0);
        r.tagEnd = static_cast<uint32_t>(body.size());
        ReadU16(r);
        character.bounds = ReadRect(r);
        character.kind = KindEditText;
        // The position is clamped to the size, so a body that ends within the id or the bounds
        // gives an empty range instead of a pointer past dataEnd.
        character.data = body.data() + std::min<size_t>(r.pos, body.size());
        character.dataEnd = body.data() + body.size();
        object.character = &character;
        state = CreateEditTextState(object);
    }
    // This also runs with a null state, when creation failed or was refused, so FreeEditTextState
    // has to accept null.
    ~Parsed() { FreeEditTextState(state); }
};

// Each number differs from its neighbours and from the default, so a group read at the wrong
// offset or into the wrong field shows up. The colour has alpha 0x80 to set it apart from the
// opaque black default, and the negative leading checks that the value is read as signed.
EditTextTag EveryGroup() {
    EditTextTag t;
    t.font = EditTextFont{7, 300};
    t.color = RGBA{0x80112233};
    t.maxLength = 12;
    t.layout = EditTextLayout{2, 10, 20, 30, -5};
    t.variableName = "/clip:name";
    t.initialText = "hello";
    t.readOnly = t.password = t.multiline = t.wrap = t.outlines = t.border = t.noSelect = true;
    t.extraFlags = 0x0400;  // a bit without effect is kept
    return t;
}

TEST(EditTextBody, EveryGroupIsRead) {
    Parsed p(EditTextBody(EveryGroup()));
    ASSERT_TRUE(p.state);
    const EditTextState& s = *p.state;
    // 0x39FF covers the groups and behaviours switched on in EveryGroup. With 0x0400 the word is
    // 0x3DFF, so the flags are stored as they stand in the body and not rebuilt from the bits that
    // are known.
    EXPECT_EQ(s.flags, 0x39FF | 0x0400);
    EXPECT_EQ(s.fontId, 7);
    EXPECT_EQ(s.tagHeight, 300);
    EXPECT_EQ(s.color, RGBA{0x80112233});
    EXPECT_EQ(s.maxLength, 12);
    EXPECT_EQ(s.align, 2);
    EXPECT_EQ(s.leftMargin, 10);
    EXPECT_EQ(s.rightMargin, 20);
    EXPECT_EQ(s.indent, 30);
    EXPECT_EQ(s.leading, -5);
    EXPECT_STREQ(s.variableName, "/clip:name");
    EXPECT_STREQ(s.initialText, "hello");
    EXPECT_EQ(s.length, 0) << "the text starts empty";
    ASSERT_TRUE(s.text);
    EXPECT_EQ(s.text[0], 0);
}

// The variable name has no flag of its own: flags are 0 here and "v" is still read, directly after
// the flags word. An absent initial text is null rather than an empty string.
TEST(EditTextBody, WithoutGroupsTheDefaultsHold) {
    EditTextTag t;
    t.variableName = "v";
    Parsed p(EditTextBody(t));
    ASSERT_TRUE(p.state);
    EXPECT_EQ(p.state->flags, 0);
    EXPECT_EQ(p.state->color, kBlack) << "opaque black without a colour";
    EXPECT_EQ(p.state->align, 0);
    EXPECT_EQ(p.state->maxLength, 0);
    EXPECT_STREQ(p.state->variableName, "v");
    EXPECT_EQ(p.state->initialText, nullptr);
}

// Every cut of a full body reads what is whole and drops the rest with its
// flag: each group is there exactly when all of its bytes are.
TEST(EditTextBody, ABodyCutShortKeepsOnlyWholeGroups) {
    const std::vector<uint8_t> full = EditTextBody(EveryGroup());
    // The uncut body is parsed once only to learn where the flags word begins, so the offsets
    // below don't depend on how many bytes the bounds take.
    const Parsed whole(full);
    const size_t flagsAt = static_cast<size_t>(whole.character.data - whole.body.data());
    // Sizes in body order: flags 2, font id and height 4, colour 4, maximum length 2, layout 9
    // (one byte of alignment and four 16-bit values), then the name with its zero byte. Counted
    // from flagsAt the ends are 6, 10, 12, 21 and 32. "hello" and its zero byte bring the full
    // body to 38.
    const size_t fontEnd = flagsAt + 2 + 4, colorEnd = fontEnd + 4, maxEnd = colorEnd + 2,
                 layoutEnd = maxEnd + 9, nameEnd = layoutEnd + std::strlen("/clip:name") + 1;
    // The first round has no byte of the flags word at all. A state is still made then, with the
    // defaults everywhere.
    for (size_t n = flagsAt; n <= full.size(); n++) {
        // The cut is copied into a vector of exactly n bytes, so that a read past the cut leaves
        // the allocation and does not quietly find the rest of the full body.
        Parsed p(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(n)));
        ASSERT_TRUE(p.state) << n;
        const EditTextState& s = *p.state;
        SCOPED_TRACE(n);
        EXPECT_EQ((s.flags & FlagFont) != 0, n >= fontEnd);
        EXPECT_EQ(s.fontId, n >= fontEnd ? 7 : 0);
        EXPECT_EQ((s.flags & FlagColor) != 0, n >= colorEnd);
        EXPECT_EQ(s.color, n >= colorEnd ? RGBA{0x80112233} : kBlack);
        EXPECT_EQ(s.maxLength, n >= maxEnd ? 12 : 0);
        EXPECT_EQ(s.leading, n >= layoutEnd ? -5 : 0);
        EXPECT_EQ((s.flags & FlagLayout) != 0, n >= layoutEnd);
        // The two strings differ when cut: a name without its zero byte becomes the empty string,
        // while a cut initial text becomes null and loses its flag.
        EXPECT_STREQ(s.variableName, n >= nameEnd ? "/clip:name" : "");
        EXPECT_EQ(s.initialText != nullptr, n == full.size());
        EXPECT_EQ((s.flags & FlagInitialText) != 0, n == full.size());
        // Behaviour bits stay whenever the flags word is there.
        EXPECT_EQ((s.flags & FlagPassword) != 0, n >= flagsAt + 2);
    }
}

// Two ways to have no edit text: a character of another kind, and an object without a character,
// as the root is here.
TEST(EditTextBody, OnlyEditTextObjectsGetAState) {
    Character shape{};
    shape.kind = KindShape;
    PlacedObject o{};
    o.character = &shape;
    EXPECT_EQ(CreateEditTextState(o), nullptr);
    PlacedObject root{};
    EXPECT_EQ(CreateEditTextState(root), nullptr);
}

TEST(EditTextBody, OutOfMemoryGivesNoStateAndLeaksNothing) {
    const std::vector<uint8_t> body = EditTextBody(EveryGroup());
    // Round n makes the nth allocation fail. Creation may need fewer than n, in which case a state
    // comes back, and it must then be complete up to its last group. A state is either whole or
    // null.
    for (uint64_t n = 1; n <= 6; n++) {
        // Taken before the inner scope and compared after it, so that Parsed's destructor has run
        // and whatever is still live was leaked.
        const int64_t live = MemLiveBlocks();
        MemFailAt(n);
        {
            Parsed p(body);
            MemFailAt(0);
            if (p.state) {
                EXPECT_STREQ(p.state->initialText, "hello");
            }
        }
        EXPECT_EQ(MemLiveBlocks(), live) << n;
    }
}

// ---------------------------------------------------------------------------
// Text storage.

TEST(EditTextStorage, TextDiffersComparesBytesAndStopsAtTheEnd) {
    EditTextState s{};
    uint16_t codes[] = {'a', 0x8140, 0};
    s.text = codes;
    s.length = 2;
    // A code above 0xFF stands for two bytes, high byte first: 'a', 0x8140 compares as 61 81 40. A
    // text that is only a prefix of the other counts as different, whichever of the two is
    // shorter.
    EXPECT_FALSE(FieldTextDiffers(s, "a\x81\x40"));
    EXPECT_TRUE(FieldTextDiffers(s, "a\x81"));
    EXPECT_TRUE(FieldTextDiffers(s, "a\x81\x40x"));
    EXPECT_TRUE(FieldTextDiffers(s, ""));
    // A code whose byte is 0 ends the text as bytes (as FieldText writes
    // it): the comparison stops there, never reading past the other text.
    uint16_t zero[] = {'a', 0, 'b', 0};
    s.text = zero;
    s.length = 3;
    EXPECT_FALSE(FieldTextDiffers(s, "a"));
    EXPECT_TRUE(FieldTextDiffers(s, "ab"));
    // 0x8100 writes its high byte 81 and then a 0, which ends the text in the middle of the code.
    // The 'x' after it is not reached.
    uint16_t lowZero[] = {0x8100, 'x', 0};
    s.text = lowZero;
    s.length = 2;
    EXPECT_FALSE(FieldTextDiffers(s, "\x81"));
    s.text = nullptr;
}

// The first text has 13 codes and lines starting at 0, 4 and 8. Replacing it with two codes must
// pull the anchor from 9, the caret from 13 and the old line starts back to 2, because code that
// runs before the next layout still indexes the text with them.
TEST(EditTextStorage, NewTextKeepsPositionsAndLinesInsideIt) {
    EditTextState s{};
    ASSERT_TRUE(SetFieldText(s, "one\rtwo\rthree"));
    std::vector<int32_t> widths(static_cast<size_t>(s.length), 1);
    // Borrowed from the vector, so it is set to null at the end and not handed to MemFree. Only
    // the text and the line starts are released there.
    s.charWidths = widths.data();
    BreakLines(s, 100);
    s.anchor = 9;
    s.caret = 13;
    ASSERT_TRUE(SetFieldText(s, "ab"));
    EXPECT_EQ(s.anchor, 2);
    EXPECT_EQ(s.caret, 2);
    // Until the next layout the old lines stay, but none reaches past the
    // text.
    for (int32_t i = 0; i <= s.lineCount; i++)
        EXPECT_LE(s.lineStarts[i], 2) << i;
    s.charWidths = nullptr;
    MemFree(s.text);
    MemFree(s.lineStarts);
}

// ---------------------------------------------------------------------------
// Line breaking.

// A state over `text` (bytes, code page 1252 unless a stage gives one) with
// the given widths (one each when empty).
struct Lined {
    // The text and line starts are allocated by the code under test and freed in the destructor.
    // The widths belong to the vector and are only lent to the state.
    EditTextState s{};
    std::vector<int32_t> widths;

    // The object has to be in the state before SetFieldText, because the code page found through
    // it decides how bytes pair into codes. The default widths are counted in codes after that
    // pairing: eight bytes of Japanese text give four widths.
    Lined(const std::string& text, std::vector<int32_t> w = {}, PlacedObject* object = nullptr) {
        s.object = object;
        EXPECT_TRUE(SetFieldText(s, text.c_str()));
        widths = w.empty() ? std::vector<int32_t>(static_cast<size_t>(s.length), 1) : w;
        s.charWidths = widths.data();
    }
    ~Lined() {
        s.charWidths = nullptr;
        MemFree(s.text);
        MemFree(s.lineStarts);
    }
    // Replaces the whole flags word, so passing 0 turns wrapping off. The line starts stay in the
    // state after the call, and tests that care about positions read them from there.
    std::vector<std::string> Break(int32_t width, uint16_t flags = FlagWrap, int32_t indent = 0) {
        s.flags = flags;
        s.indent = indent;
        BreakLines(s, width);
        return Lines(s);
    }
};

using Strings = std::vector<std::string>;

// Traces with a width of 1 for each character: "one two" in 5 holds "one t", the w overflows, and
// the last break is after the space, giving "one " and "two". "well-known" in 7 holds "well-kn"
// and goes back to just after the hyphen. With an indent of 1 in a width of 4 the first line holds
// three characters and the next one four.
TEST(BreakLines, WrapsAtTheLastBreakOrBeforeTheCharacterThatOverflows) {
    struct Case {
        const char* text;
        std::vector<int32_t> widths;
        int32_t width;
        int32_t indent;
        Strings lines;
    } cases[] = {
        // Just wide enough for "one t": the space stays on the first line.
        {"one two", {}, 5, 0, {"one ", "two"}},
        {"well-known", {}, 7, 0, {"well-", "known"}},
        // No break position: before the overflowing character.
        {"abcdefgh", {}, 3, 0, {"abc", "def", "gh"}},
        // Wider than the line: a line of its own, and the text goes on.
        {"aXb", {1, 10, 1}, 5, 0, {"a", "X", "b"}},
        {"X", {10}, 5, 0, {"X"}},
        {"XX", {10, 10}, 5, 0, {"X", "X"}},
        {"", {}, 5, 0, {""}},
        // The indent counts on the first line only (after a wrap x is 0).
        {"aaaaaaa", {}, 4, 1, {"aaa", "aaaa"}},
    };
    for (const Case& c : cases) {
        Lined l(c.text, c.widths);
        EXPECT_EQ(l.Break(c.width, FlagWrap, c.indent), c.lines) << c.text;
    }
}

// Line-end codes belong to the line they end. They differ in what follows: 13 starts a new
// paragraph, which is indented again, while after 10 the next line starts at 0.
TEST(BreakLines, ReturnAndLineFeedEndLinesAndOnlyReturnKeepsTheIndent) {
    Lined l("a\rb\nc");
    EXPECT_EQ(l.Break(100, 0), (Strings{"a\r", "b\n", "c"}));
    // With indent 2 in a 4 wide field the lines after 13 hold two
    // characters before wrapping, the lines after 10 four.
    Lined wrapped("aaaa\raaaa\naaaa");
    // The first "aa" fills 2 + 2 = 4 and wraps. The rest starts at 0, so "aa" and the 13 fit. The
    // indent then applies again and the pattern repeats up to the 10, after which "aaaa" fits in
    // one line.
    EXPECT_EQ(wrapped.Break(4, FlagWrap, 2), (Strings{"aa", "aa\r", "aa", "aa\n", "aaaa"}));
    Lined trailing("ab\r");
    // A return at the end of the text opens an empty last line. Its start and the closing entry of
    // lineStarts are both 3, the length of the text, so the array has lineCount + 1 valid entries.
    EXPECT_EQ(trailing.Break(100, 0), (Strings{"ab\r", ""}));
    EXPECT_EQ(trailing.s.lineStarts[trailing.s.lineCount], 3);
}

TEST(BreakLines, WithoutWrapOnlyLineEndsBreak) {
    Lined l("one two three");
    EXPECT_EQ(l.Break(3, 0), (Strings{"one two three"}));
}

// c is the code before the possible break and n the one after it. Under 1252 only c matters here,
// a space or a hyphen. Under 932 either side can forbid the break: 0x8169 holds on to what
// follows, 0x8142 to what comes before, and 0x8160 only to a following digit. The rows with n = 0
// show that c's own rule still holds with no character after it.
TEST(CanBreakAfter, SpacesAndHyphensOutsideJapanese) {
    struct Case {
        uint16_t c, n;
        uint32_t codePage;
        bool can;
    } cases[] = {
        {' ', 'a', 1252, true},
        {'-', 'a', 1252, true},
        {'a', ' ', 1252, false},
        {0x8169, 0x82A0, 1252, false},
        {' ', 'a', 932, true},
        {'a', 'b', 932, false},
        // Japanese text: anywhere but by the rules.
        {0x82A0, 0x82A0, 932, true},
        {'a', 0x82A0, 932, true},
        {0x8169, 0x82A0, 932, false},
        {0x82A0, 0x8142, 932, false},
        {0x24, 0x82A0, 932, false},
        {0x82A0, 0xA5, 932, false},
        {0x818F, '5', 932, false},
        {0x818F, 0x82A0, 932, false},
        {0x8160, '5', 932, false},
        {0x8160, 0x82A0, 932, true},
        {'5', 0x818B, 932, false},
        {'5', 0x87A0, 932, false},
        {'5', 0x82A0, 932, true},
        {0x82A0, 0, 932, true},
        {0x8169, 0, 932, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanBreakAfter(c.c, c.n, c.codePage), c.can)
            << std::hex << c.c << " " << c.n << " " << std::dec << c.codePage;
}

// Both texts are broken at a width of 2, where the plain break would fall after the second
// character. The rules forbid that one, so the line goes back to the break after the first.
TEST(BreakLines, JapaneseTextKeepsBracketsAndStopsWithTheirNeighbours) {
    VirtualPlayer p;
    p.codePage = 932;
    PlacedObject o{};
    o.display = &p.displayState;
    // a-hiragana, opening bracket, a, a: the bracket goes with the next one.
    Lined bracket("\x82\xA0\x81\x69\x82\xA0\x82\xA0", {}, &o);
    // Eight bytes become four codes only under code page 932, which shows that it was found
    // through the object's display before any line is broken.
    ASSERT_EQ(bracket.s.length, 4);
    // The first two codes fill the line, but no break may follow the bracket, so it moves down.
    // The second line is then the bracket and one character, 1 to 3, and the last character stands
    // alone.
    bracket.Break(2);
    EXPECT_EQ(std::vector<int32_t>(bracket.s.lineStarts, bracket.s.lineStarts + 4),
              (std::vector<int32_t>{0, 1, 3, 4}));
    // a, a, ideographic full stop: the stop never starts a line.
    Lined stop("\x82\xA0\x82\xA0\x81\x42", {}, &o);
    stop.Break(2);
    ASSERT_EQ(stop.s.lineCount, 2);
    EXPECT_EQ(stop.s.lineStarts[1], 1);
}

// ---------------------------------------------------------------------------
// Line queries.

TEST(EditLines, VisibleLinesMaxScrollAndLineQueries) {
    // A line counts as visible when its baseline lies within the rectangle: (bottom - top -
    // ascent) / lineHeight + 1. For 40 to 840 that is 600 / 250 + 1 = 3, for 940 still 3, and for
    // 990 exactly 750 / 250 + 1 = 4. The result is at least 1, except that a line height of 0
    // gives 0, and the last two rows need more than 32 bits on the way.
    struct Case {
        int32_t top, bottom, ascent, lineHeight, visible;
    } cases[] = {
        {40, 840, 200, 250, 3},
        {40, 940, 200, 250, 3},
        {40, 990, 200, 250, 4},
        {40, 100, 200, 250, 1},
        {40, 840, 200, 0, 0},
        {INT32_MIN, 0, 0, -1, 1},
        {-(1 << 30), 1 << 30, -(1 << 30), 1, INT32_MAX},
    };
    for (const Case& c : cases) {
        EditTextState s{};
        s.textRect = {0, 100, c.top, c.bottom};
        s.ascent = c.ascent;
        s.lineHeight = c.lineHeight;
        EXPECT_EQ(VisibleLineCount(s), c.visible) << c.top << " " << c.bottom;
    }
    // Ten codes in five lines starting at 0, 2, 4, 7 and 9. Three lines fit, so the largest first
    // line is 5 - 3 = 2. A position past the length, such as 11, belongs to the last line.
    Lined l("a\rb\rcc\rd\re");
    l.Break(100, 0);
    l.s.textRect = {0, 100, 40, 840};
    l.s.ascent = 200;
    l.s.lineHeight = 250;
    EXPECT_EQ(MaxScroll(l.s), 2);
    EXPECT_EQ(LineOf(l.s, 0), 0);
    EXPECT_EQ(LineOf(l.s, 1), 0);
    EXPECT_EQ(LineOf(l.s, 2), 1);
    EXPECT_EQ(LineOf(l.s, 11), 4);
    EXPECT_EQ(LineEnd(l.s, 4), 6) << "the last character of the line, its 13";
    EXPECT_EQ(LineEnd(l.s, 9), 10) << "the last line ends at the length";
}

// ---------------------------------------------------------------------------
// Binding.

// Level 0 holds "clip" (a sprite) and the field; `variables` are set on
// level 0 ("x") and in the clip ("/clip:y") before the field binds.
class BindTest : public EditFieldTest {
  protected:
    // Shows the field unbound and then binds it by hand, so that the test decides which variables
    // exist at that moment. The clip is placed in the same movie because a path such as "/clip:y"
    // needs its target to be there.
    EditTextState& ShowBound(const std::string& variable, const char* initial, bool setVariables) {
        bindOnShow = false;
        EditTextTag t = OutlineField(variable);
        if (initial) t.initialText = initial;
        // The variables exist before the field is placed.
        EditTextState& s = Show(t, 0, 0, [](MovieWriter& w) {
            TagStream inner;
            inner.ShowFrame();
            w.AddTag(TagSprite, SpriteBody(9, inner));
            Place2 clip = PlaceNew(2, 9);
            clip.name = "clip";
            w.AddTag(TagPlace2, Place2Body(clip));
        });
        // This has to come after Show, which sets up the movie and its clip, and before
        // BindEditText, which looks the variable up.
        if (setVariables) {
            SetVariable(P(), nullptr, "x", "level value", true);
            SetVariable(P(), nullptr, "/clip:y", "clip value", true);
        }
        // Starts from an empty text, so that whatever a test reads afterwards was put there by
        // BindEditText.
        ClearText();
        BindEditText(P(), s);
        return s;
    }
    void ClearText() { SetFieldText(*state, ""); }
    std::string Variable(const char* reference) {
        char* v = GetVariable(P(), nullptr, reference);
        std::string out = v ? v : "<none>";
        MemFree(v);
        return out;
    }
};

TEST_F(BindTest, AnExistingVariableGivesTheText) {
    EXPECT_EQ(TextOf(ShowBound("x", "initial", true)), "level value");
    EXPECT_EQ(Variable("x"), "level value") << "the variable keeps its value";
}

TEST_F(BindTest, APathPrefixNamesTheClipsVariable) {
    EXPECT_EQ(TextOf(ShowBound("/clip:y", nullptr, true)), "clip value");
}

// The clip exists but has no z. The initial text is shown and also stored there, so scripts can
// read it at once.
TEST_F(BindTest, TheInitialTextCreatesAMissingVariable) {
    EXPECT_EQ(TextOf(ShowBound("/clip:z", "start", false)), "start");
    EXPECT_EQ(Variable("/clip:z"), "start");
}

// Three ways to have nothing to bind to: a path without a target, no variable name at all, and a
// path with nothing after the colon. The text is shown in each case and no variable may appear as
// a side effect.
TEST_F(BindTest, WithoutAVariableTheInitialTextIsShownAlone) {
    EXPECT_EQ(TextOf(ShowBound("/nowhere:z", "start", false)), "start");
    EXPECT_EQ(Variable("/nowhere:z"), "<none>");
    EXPECT_EQ(TextOf(ShowBound("", "start", false)), "start");
    EXPECT_EQ(TextOf(ShowBound("/clip:", "start", false)), "start") << "an empty name";
    EXPECT_EQ(Variable("/clip:"), "<none>");
}

TEST_F(BindTest, ScriptsUpdateTheBoundFieldAndMarkItForRedraw) {
    EditTextState& s = ShowBound("x", nullptr, true);
    // Drawing first clears the field's dirty mark, so the check at the end can only see the one
    // set by the variable's change.
    UpdateScreen(P());
    SetVariable(P(), nullptr, "X", "changed", true);
    EXPECT_EQ(TextOf(s), "changed") << "names compare without case";
    EXPECT_TRUE(field->dirty);
}

// ---------------------------------------------------------------------------
// Layout and drawing.

constexpr RGBA kNothing = kPaleBlue;

// The field's text starts 40 twips in, at pixel 2, and a character advances 200 twips, which is 10
// pixels: a begins at 2, b at 12, the space at 22 and c at 32. The baseline is at 40 + 200 = 240
// twips, row 12, which is why that row is already empty.
TEST_F(EditFieldTest, CharactersArePlacedAlongTheLineInTheTextColour) {
    Show(OutlineField());
    SetText("ab c");
    Render();
    EXPECT_TRUE(state->laidOut);
    EXPECT_EQ(Pixel(4, 7), kRed) << "a";
    EXPECT_EQ(Pixel(9, 7), kNothing) << "the rest of a's advance";
    EXPECT_EQ(Pixel(14, 7), kRed) << "b";
    EXPECT_EQ(Pixel(24, 7), kNothing) << "the space";
    EXPECT_EQ(Pixel(34, 7), kRed) << "c";
    EXPECT_EQ(Pixel(4, 1), kNothing) << "above the first line's top";
    EXPECT_EQ(Pixel(4, 12), kNothing) << "below the baseline";
    EXPECT_EQ(state->lineX[0], 40);
    EXPECT_EQ(state->ascent, 200);
    EXPECT_EQ(state->lineHeight, 240);
    EXPECT_EQ(state->fontHeight, 200);
}

TEST_F(EditFieldTest, TheFieldsMatrixAndLinesPlaceTheText) {
    EditTextTag t = OutlineField();
    t.multiline = true;
    Show(t, 200, 400);  // 10 pixels right, 20 down
    SetText("a\rb");
    Render();
    EXPECT_EQ(Pixel(14, 27), kRed) << "line 1";
    EXPECT_EQ(Pixel(14, 39), kRed) << "line 2, 240 twips lower";
    EXPECT_EQ(Pixel(4, 7), kNothing);
}

// The widths are those of the star, 100 twips or 5 pixels, and not of the letters. The stars
// therefore start at pixels 2, 7 and so on, and caret and selection, which build on the widths,
// agree with what is shown.
TEST_F(EditFieldTest, PasswordsShowStarsWithTheirWidths) {
    EditTextTag t = OutlineField();
    t.password = true;
    Show(t);
    SetText("hello");
    Render();
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(state->charWidths[i], 100) << i;
    EXPECT_EQ(Pixel(3, 7), kRed) << "a star at 2..4";
    EXPECT_EQ(Pixel(6, 7), kNothing);
    EXPECT_EQ(Pixel(8, 7), kRed) << "the next 5 pixels on";
    EXPECT_EQ(TextOf(*state), "hello") << "the text itself is kept";
}

TEST_F(EditFieldTest, CodesWithoutGlyphsHaveNoWidth) {
    Show(OutlineField());
    SetText("a#b");
    Render();
    EXPECT_EQ(state->charWidths[1], 0);
    EXPECT_EQ(Pixel(14, 7), kRed) << "b follows a directly";
}

// The text area runs from 40 to 1960 and "ab" is 400 wide. Right alignment gives 1960 - 400 =
// 1560, centring 40 + (1920 - 400) / 2 = 800. With margins of 100 and 200 the area is 140 to 1760,
// so the results are 140, 1360 and 140 + (1620 - 400) / 2 = 750. Alignment 3 is placed like 0.
TEST_F(EditFieldTest, AlignmentShiftsLinesWithinTheMargins) {
    struct Case {
        uint8_t align;
        uint16_t left, right;
        int32_t x;
    } cases[] = {
        {0, 0, 0, 40},      {1, 0, 0, 1560},     {2, 0, 0, 800},     {3, 0, 0, 40},
        {0, 100, 200, 140}, {1, 100, 200, 1360}, {2, 100, 200, 750},
    };
    for (const Case& c : cases) {
        EditTextTag t = OutlineField();
        t.layout = EditTextLayout{c.align, c.left, c.right, 0, 0};
        Show(t);
        SetText("ab");
        Layout();
        EXPECT_EQ(state->lineX[0], c.x) << int{c.align} << " " << c.left;
    }
}

// The indent of 100 twips moves the start from 40 to 140, pixel 7, at the start of the text and
// after 13. After 10 the line is back at 40, pixel 2.
TEST_F(EditFieldTest, ParagraphStartsAreIndentedAndLineFeedsAreNot) {
    EditTextTag t = OutlineField();
    t.multiline = true;
    t.bounds = {0, 2000, 0, 2000};
    t.layout = EditTextLayout{0, 0, 0, 100, 0};
    Show(t);
    SetText("a\rb\nc");
    Render();
    ASSERT_EQ(state->lineCount, 3);
    EXPECT_EQ(state->lineX[0], 140);
    EXPECT_EQ(state->lineX[1], 140);
    EXPECT_EQ(state->lineX[2], 40);
    EXPECT_EQ(Pixel(9, 7), kRed) << "a at 7..11";
    EXPECT_EQ(Pixel(9, 19), kRed) << "b";
    EXPECT_EQ(Pixel(4, 32), kRed) << "c at 2..6";
}

TEST_F(EditFieldTest, WithoutWrapALineStopsAtTheRightMarginAndScrolls) {
    Show(OutlineField());
    SetText("abcdefghij");
    Render();
    EXPECT_EQ(Pixel(84, 7), kRed) << "the 9th character ends at 92";
    EXPECT_EQ(Pixel(94, 7), kNothing) << "the 10th would pass 98";
    // The horizontal scroll counts characters, not twips. Two are skipped at the start of the line
    // while lineX stays at 40, so the rest moves left by their widths and j now fits, from 72 to
    // 82.
    state->hScroll = 2;
    Render();
    EXPECT_EQ(Pixel(74, 7), kRed) << "c to j: eight characters";
    EXPECT_EQ(Pixel(84, 7), kNothing);
    EXPECT_EQ(state->lineX[0], 40);
}

// The scroll of 3 applies to every line alike. It uses up "ab" and its return, and leaves d, e and
// f on the second line. The caret after b lies in the hidden part and is held at the left edge
// instead of going left of the field.
TEST_F(EditFieldTest, AHorizontalScrollHidesAllOfAShorterLine) {
    EditTextTag t = OutlineField();
    t.multiline = true;
    Show(t);
    SetText("ab\rabcdef");
    state->hScroll = 3;
    state->caret = state->anchor = 2;
    Render(true);
    EXPECT_EQ(Pixel(4, 7), kNothing) << "the first line shows nothing";
    EXPECT_EQ(Pixel(14, 7), kNothing);
    EXPECT_EQ(Pixel(2, 7), kRed) << "but the caret at its end, at the left";
    ASSERT_TRUE(context.caretDrawn);
    EXPECT_EQ(context.caretTop.x, 2);
    EXPECT_EQ(Pixel(4, 19), kRed) << "d, e, f on the second";
    EXPECT_EQ(Pixel(24, 19), kRed);
    EXPECT_EQ(Pixel(34, 19), kNothing);
}

TEST_F(EditFieldTest, TheSelectionIsBlackWithWhiteText) {
    Show(OutlineField());
    SetText("abc");
    // The anchor lies after the caret, as when selecting backwards. The selection is the range
    // between them in either order, here just the character at index 1, whose advance covers
    // pixels 12 to 22.
    state->anchor = 2;
    state->caret = 1;
    Render();
    EXPECT_EQ(Pixel(4, 7), kRed);
    EXPECT_EQ(Pixel(14, 7), kWhite) << "b in the selected-text paint";
    EXPECT_EQ(Pixel(19, 7), kBlack) << "the highlight over b's advance";
    EXPECT_EQ(Pixel(22, 7), kRed) << "c is not selected";
    EXPECT_EQ(Pixel(19, 12), kNothing) << "to the top + font height only";
    EXPECT_EQ(Pixel(19, 2), kBlack) << "from the line top";
    EXPECT_EQ(Pixel(19, 1), kNothing);
}

// The selection runs over the return, so the first line's highlight is 240 twips high, from row 2
// to row 14, and joins the one below without a gap. On the line where the selection ends it is
// only as high as the font.
TEST_F(EditFieldTest, ASelectionGoingOnPastTheLineFillsTheWholeLineHeight) {
    EditTextTag t = OutlineField();
    t.multiline = true;
    Show(t);
    SetText("ab\rcd");
    state->anchor = 1;
    state->caret = 4;
    Render();
    EXPECT_EQ(Pixel(19, 13), kBlack) << "line 1 down to top + line height (row 14)";
    EXPECT_EQ(Pixel(19, 15), kNothing);
    EXPECT_EQ(Pixel(4, 20), kWhite) << "c selected";
    EXPECT_EQ(Pixel(14, 20), kRed) << "d not";
}

// The caret after "ab" stands at 2 + 2 * 10 = 22. A read-only field draws none even when asked to,
// and caretDrawn must say so too.
TEST_F(EditFieldTest, TheCaretIsDrawnOnlyWhenVisibleAndEditable) {
    for (bool readOnly : {false, true}) {
        for (bool visible : {false, true}) {
            EditTextTag t = OutlineField();
            t.readOnly = readOnly;
            Show(t);
            SetText("ab");
            state->caret = state->anchor = 2;
            Render(visible);
            const bool drawn = visible && !readOnly;
            EXPECT_EQ(Pixel(22, 7), drawn ? kRed : kNothing) << readOnly << visible;
            EXPECT_EQ(context.caretDrawn, drawn);
            if (drawn) {
                EXPECT_EQ(context.caretTop.x, 22);
                EXPECT_EQ(context.caretTop.y, 2);
                EXPECT_EQ(context.caretPixelHeight, 10);
                EXPECT_EQ(Pixel(22, 11), kRed) << "down to top + font height";
                EXPECT_EQ(Pixel(22, 12), kNothing);
            }
        }
    }
}

// Position 5 is both the end of "abcd " and the start of "efg". caretAtLineEnd decides between
// them: set, the caret is on the first line at 2 + 5 * 10 = 52, clear, it is at the start of the
// second, one line height of 12 pixels lower.
TEST_F(EditFieldTest, TheCaretGoesOnTheFirstLineThatHoldsIt) {
    EditTextTag t = OutlineField();
    t.wrap = true;
    t.bounds = {0, 1080, 0, 1000};  // a text area of 1000 twips: "abcd " and "efg"
    Show(t);
    SetText("abcd efg");
    struct Case {
        int32_t caret;
        bool atLineEnd;
        int32_t x, y;
    } cases[] = {
        {0, false, 2, 2},
        {5, false, 2, 14},
        {5, true, 52, 2},
        {8, false, 32, 14},
    };
    for (const Case& c : cases) {
        state->caret = state->anchor = c.caret;
        state->caretAtLineEnd = c.atLineEnd;
        Render(true);
        EXPECT_TRUE(context.caretDrawn) << c.caret;
        EXPECT_EQ(context.caretTop.x, c.x) << c.caret;
        EXPECT_EQ(context.caretTop.y, c.y) << c.caret;
    }
}

// The field is moved by 200 twips, so its frame lies on column 10 and row 10, and column 9 is
// outside. Background, frame and text share pixels, so their order matters: the text must come out
// on top.
TEST_F(EditFieldTest, ABorderFillsTheFieldWhiteInsideABlackFrame) {
    EditTextTag t = OutlineField();
    t.border = true;
    Show(t, 200, 200);
    SetText("a");
    Render();
    EXPECT_EQ(Pixel(50, 30), kWhite);
    EXPECT_EQ(Pixel(10, 30), kBlack) << "left side";
    EXPECT_EQ(Pixel(50, 10), kBlack) << "top";
    EXPECT_EQ(Pixel(9, 30), kNothing);
    EXPECT_EQ(Pixel(14, 17), kRed) << "the text above the background";
}

TEST_F(EditFieldTest, TheTextColourPassesThroughTheColourTransform) {
    Show(OutlineField());
    SetText("a");
    // Red dropped, blue added: red text draws blue.
    field->colorTransform = ColorTransform{
        kColorTransformHasMult | kColorTransformHasAdd, 256, 0, 0, 0, 256, 0, 256, 255};
    Render();
    EXPECT_EQ(Pixel(4, 7), kBlue);
}

// A field used as a mask clips what it covers to its glyphs (and to its
// background where it has a border).
TEST_F(EditFieldTest, AFieldAsAClipLayerMasksByItsGlyphs) {
    // The square below goes in at depth 2, the field's clip depth, which puts it under the field's
    // mask.
    fieldClipDepth = 2;
    Show(OutlineField(), 0, 0, [](MovieWriter& w) {
        DefineSquare(w.tags, 9, 100, kBlue);
        w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 9)));
    });
    SetText("ab");
    VirtualPlayer& p = P();
    FrameBuffer& fb = *p.renderState.frameBuffer;
    // Gives the frame a known colour, so that pixels the mask keeps out read as kNothing
    // afterwards.
    FillDeviceRect(fb, Rect{0, 100, 0, 100}, Rect{0, 100, 0, 100}, kPaleBlue);
    Rasterizer* r = EnsureRasterizer(p.displayState);
    ASSERT_TRUE(r);
    // Drops the edges and paints kept from earlier drawing, so that the layout below has to build
    // the field's own for this target.
    ReleaseRenderCache(*field);
    r->target.compositeOverFrameBuffer = true;
    BeginRender(*r, &fb, Rect{0, 100, 0, 100}, false);
    context = EditLayoutContext{};
    context.target = &r->target;
    LayoutEditText(*state, FieldMatrix(), field->colorTransform, EditLayoutMode::kOutline, context);
    // These paints serve as the square's clip chain below. Without them the square would be added
    // with no mask, and the pixel checks would mean nothing.
    ASSERT_TRUE(field->paints);
    // As the drawing walk does: the square clipped by the field's mask,
    // then the mask itself.
    PlacedObject* square = At(p.rootObject, 2);
    ASSERT_TRUE(square);
    ReleaseRenderCache(*square);
    BuildObjectEdges(*square, MatrixConcat(square->matrix, p.displayState.viewMatrix),
                     square->colorTransform, square->bounds, &r->target);
    // The last argument is the chain of masks an object is clipped by. The square gets the field's
    // paints and the field itself the end of the chain, as nothing clips it.
    AddObjectEdges(*r, square->edges, square->paints, field->paints);
    AddObjectEdges(*r, field->edges, field->paints, kClipChainEnd);
    Rasterize(*r);
    r->target.compositeOverFrameBuffer = false;
    // Edges and paints are in use until Rasterize returns, so they are released only now.
    ReleaseRenderCache(*field);
    ReleaseRenderCache(*square);
    EXPECT_EQ(Pixel(4, 7), kBlue) << "the square through a";
    EXPECT_EQ(Pixel(14, 7), kBlue) << "and b";
    EXPECT_EQ(Pixel(9, 7), kNothing);
    EXPECT_EQ(Pixel(50, 50), kNothing);
}

// The first field has no font group, the second names an id that no font has. Neither can be
// measured, so nothing is drawn.
TEST_F(EditFieldTest, OutlineFieldsWithoutAFontAreNotLaidOut) {
    EditTextTag noFont = OutlineField();
    noFont.font.reset();
    EditTextTag missing = OutlineField();
    missing.font->id = 77;
    for (const EditTextTag& t : {noFont, missing}) {
        Show(t);
        SetText("ab");
        // Set beforehand so that the false below proves that the layout clears the mark, and not
        // just that it was never set.
        state->laidOut = true;
        Render();
        EXPECT_FALSE(state->laidOut);
        EXPECT_EQ(Pixel(4, 7), kNothing);
    }
}

// Lines are 240 twips apart with an ascent of 200, so (800 - 200) / 240 + 1 = 3 are visible and
// the largest first line is 10 - 3 = 7. Scripts count from 1 and vScroll from 0: maxscroll reads
// 8, a scroll of 5 is stored as 4, and 100 is held at 7, which reads back as 8.
TEST_F(EditFieldTest, MaxScrollAndScrollThroughVariables) {
    EditTextTag t = OutlineField("lines");
    t.multiline = true;
    t.bounds = {0, 2000, 0, 880};  // a text area 800 twips high: 3 lines
    Show(t);
    SetVariable(P(), nullptr, "lines", "0\r1\r2\r3\r4\r5\r6\r7\r8\r9", true);
    Layout();
    ASSERT_EQ(state->lineCount, 10);
    EXPECT_EQ(VisibleLineCount(*state), 3);
    EXPECT_EQ(MaxScroll(*state), 7);
    auto read = [&](const char* reference) {
        char* v = GetVariable(P(), nullptr, reference);
        std::string out = v ? v : "<none>";
        MemFree(v);
        return out;
    };
    EXPECT_EQ(read("lines.maxscroll"), "8");
    EXPECT_EQ(read("lines.scroll"), "1");
    UpdateScreen(P());
    ASSERT_FALSE(field->dirty);
    SetVariable(P(), nullptr, "lines.scroll", "5", true);
    EXPECT_EQ(state->vScroll, 4);
    EXPECT_TRUE(field->dirty);
    SetVariable(P(), nullptr, "lines.SCROLL", "100", true);
    EXPECT_EQ(read("lines.scroll"), "8") << "held at the largest first line";
    Render();
    EXPECT_EQ(Pixel(4, 7), kRed) << "line 7 shows first";
    EXPECT_EQ(state->lineX[0], 40);
}

// vScroll is set directly here and so skips the limit that the scroll variable applies. The layout
// must cope by itself and start at the last line, index 1, instead of reading past the line
// starts.
TEST_F(EditFieldTest, AScrollPastTheTextDrawsFromItsLastLine) {
    EditTextTag t = OutlineField();
    t.multiline = true;
    Show(t);
    SetText("a\rb");
    state->vScroll = 5;
    Render();
    EXPECT_TRUE(state->laidOut);
    EXPECT_EQ(Pixel(4, 7), kRed) << "b on the first row";
    EXPECT_EQ(Pixel(4, 19), kNothing);
}

TEST_F(EditFieldTest, OutOfMemoryDuringLayoutIsSafe) {
    EditTextTag t = OutlineField();
    t.border = true;
    t.wrap = true;
    Show(t);
    SetText("one two three four five six seven");
    state->anchor = 2;
    state->caret = 9;
    // A complete layout first, whose line count is the reference for the rounds below.
    Render(true);
    const int32_t lines = state->lineCount;
    // Every allocation of a layout fails once, until a layout needs fewer.
    for (uint64_t n = 1;; n++) {
        // Fresh measured arrays each time, so that their allocations are
        // among those that fail.
        MemFree(state->lineStarts);
        MemFree(state->charWidths);
        MemFree(state->lineX);
        state->lineStarts = state->charWidths = state->lineX = nullptr;
        // The capacities go back to 0 together with the pointers. Otherwise the layout would take
        // the null arrays for ones that are already large enough.
        state->lineCapacity = state->widthCapacity = state->lineXCapacity = 0;
        const uint64_t before = MemAllocCount();
        MemFailAt(n);
        Layout();
        MemFailAt(0);
        // A failed allocation may leave the field not laid out, but a layout that claims success
        // must have the right number of lines.
        if (state->laidOut) {
            EXPECT_EQ(state->lineCount, lines) << n;
        }
        // Fewer than n allocations were made, so the nth was never reached and every earlier one
        // has had its turn. The limit of 100 keeps the loop from running on if the count never
        // settles.
        if (MemAllocCount() - before < n) break;
        ASSERT_LT(n, 100u);
    }
    Render(true);
    EXPECT_TRUE(state->laidOut);
    EXPECT_EQ(Pixel(4, 7), kRed);
}

// ---------------------------------------------------------------------------
// Device-font fields, drawn with Liberation Sans (font 3 names it) at 20
// pixels.

constexpr uint16_t kSansId = 3;

// Only an id and a name are given, no glyphs, so such a field gets its shapes from the system's
// font of that name.
void DefineSans(MovieWriter& w) {
    Font2 sans;
    sans.id = kSansId;
    sans.name = "Liberation Sans";
    w.AddTag(TagFont2, Font2Body(sans));
}

// 400 twips at 20 twips a pixel make the 20 pixels used throughout these tests. Clearing outlines
// is what sends the field to a device font.
EditTextTag DeviceField() {
    EditTextTag t = OutlineField();
    t.outlines = false;
    t.font = EditTextFont{kSansId, 400};
    return t;
}

class DeviceFieldTest : public EditFieldTest {
  protected:
    // False (and the test skipped) when the system has no face at all.
    bool ShowDevice(const EditTextTag& t, int32_t x = 0, int32_t y = 0, bool highQuality = false) {
        Show(t, x, y, DefineSans);
        // The frame buffer is made again right after the change of quality, so that the finer
        // coordinates are in force before any layout runs.
        if (highQuality) {
            HostSetQuality(P(), true, false);
            EXPECT_TRUE(EnsureFrameBuffer(P(), kFormatArgb32));
        }
        // Opens the font the field itself would select, which is possible only once Show has made
        // the state, and closes it again: this is only a probe.
        DeviceFont* f = OpenDeviceFont(SelectFieldFont(*state), 20, false);
        if (!f) return false;
        CloseDeviceFont(f);
        return true;
    }
    // Whether any pixel of the rectangle (xmax, ymax exclusive) is `c`, or
    // anything but the background when `c` is 0.
    bool Any(Rect r, RGBA c = 0) const {
        for (int32_t y = r.ymin; y < r.ymax; y++)
            for (int32_t x = r.xmin; x < r.xmax; x++) {
                const RGBA px = Pixel(x, y);
                // A colour of 0 is the wildcard, so this cannot be used to look for a pixel whose
                // value is 0.
                if (c ? px == c : px != kNothing) return true;
            }
        return false;
    }
};

// A macro and not a function because GTEST_SKIP returns from the function it stands in, which has
// to be the test body itself.
#define SKIP_WITHOUT_FONTS(shown) \
    if (!(shown)) GTEST_SKIP() << "no device font can be opened"

// Device-font layout works in pixels, not twips: 200 twips are 10 pixels, and the inset of 2 makes
// 12. The metrics are checked as ranges, since they depend on the face the system offers.
TEST_F(DeviceFieldTest, TextIsDrawnInPixelsOfTheTextArea) {
    SKIP_WITHOUT_FONTS(ShowDevice(DeviceField(), 200, 200));
    SetText("HH");
    RenderDevice();
    ASSERT_TRUE(state->laidOut);
    EXPECT_EQ(state->fontHeight, 20);
    EXPECT_EQ(state->textRect.xmin, 12) << "inset 2 pixels, then moved 10";
    EXPECT_EQ(state->textRect.ymin, 12);
    EXPECT_EQ(state->lineX[0], 12);
    EXPECT_GT(state->ascent, 10);
    EXPECT_GE(state->lineHeight, 20);
    const int32_t width = state->charWidths[0] + state->charWidths[1];
    EXPECT_EQ(state->charWidths[0], state->charWidths[1]);
    EXPECT_GT(width, 20);
    const int32_t baseline = 12 + state->ascent;
    EXPECT_TRUE(Any({12, 12 + width, baseline - 10, baseline}, kRed)) << "solid stems of H";
    EXPECT_FALSE(Any({0, 100, 0, 10})) << "nothing above the field";
    EXPECT_FALSE(Any({12 + width + 2, 100, 10, 60})) << "nothing after the text";
}

// The expected widths are measured from stars with the same font and size. "Wil" mixes wide and
// narrow letters, so measuring the text itself would give other numbers in a proportional face.
TEST_F(DeviceFieldTest, PasswordsMeasureStars) {
    EditTextTag t = DeviceField();
    t.password = true;
    SKIP_WITHOUT_FONTS(ShowDevice(t));
    SetText("Wil");
    RenderDevice();
    ASSERT_TRUE(state->laidOut);
    DeviceFont* f = OpenDeviceFont(SelectFieldFont(*state), 20, true);
    ASSERT_TRUE(f);
    const uint16_t stars[] = {'*', '*', '*'};
    int32_t widths[3] = {};
    ASSERT_TRUE(DeviceTextWidths(*f, stars, 3, 1252, widths));
    CloseDeviceFont(f);
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(state->charWidths[i], widths[i]) << i;
}

TEST_F(DeviceFieldTest, BorderSelectionAndCaretInPixels) {
    EditTextTag t = DeviceField();
    t.border = true;
    SKIP_WITHOUT_FONTS(ShowDevice(t, 200, 200));
    SetText("HHH");
    state->anchor = 1;
    state->caret = 2;
    RenderDevice(true);
    ASSERT_TRUE(state->laidOut);
    EXPECT_EQ(Pixel(10, 30), kBlack) << "the frame's left column";
    EXPECT_EQ(Pixel(50, 10), kBlack) << "its top row";
    EXPECT_EQ(Pixel(50, 59), kBlack) << "its bottom row, inside the bounds";
    EXPECT_EQ(Pixel(50, 60), kNothing);
    EXPECT_EQ(Pixel(90, 40), kWhite) << "the background";
    // Position 1 is one advance right of the text's start and position 2 another one on. They are
    // taken from the measured widths because the face is not fixed.
    const int32_t x1 = 12 + state->charWidths[0];
    const int32_t x2 = x1 + state->charWidths[1];
    const int32_t top = 12;
    // The highlight: black where the selected H has no ink, white ink.
    EXPECT_TRUE(Any({x1, x2, top, top + 20}, kBlack));
    EXPECT_TRUE(Any({x1, x2, top, top + 20}, kWhite));
    // The caret is drawn in red at x2, and the rectangle stops short of that column, so it doesn't
    // disturb this check.
    EXPECT_FALSE(Any({x1, x2, top, top + 20}, kRed));
    EXPECT_TRUE(Any({12, x1, top, top + 20}, kRed)) << "the first H in the text colour";
    EXPECT_EQ(Pixel(x1, top + 20), kWhite) << "down to top + font height only";
    // The caret at 2, the end of the selection, in the text colour.
    ASSERT_TRUE(context.caretDrawn);
    EXPECT_EQ(context.caretTop.x, x2);
    EXPECT_EQ(context.caretTop.y, top);
    EXPECT_EQ(context.caretPixelHeight, 20);
    EXPECT_EQ(Pixel(x2, top + 1), kRed);
    EXPECT_EQ(Pixel(x2, top + 19), kRed);
}

// With high quality the display has a deviceScale, but the layout's values must stay whole pixels:
// the same 12, 12 and 20 as without it.
TEST_F(DeviceFieldTest, AntiAliasedCoordinatesGiveTheSamePixelLayout) {
    SKIP_WITHOUT_FONTS(ShowDevice(DeviceField(), 200, 200, true));
    SetText("ab");
    RenderDevice();
    ASSERT_TRUE(state->laidOut);
    EXPECT_TRUE(P().displayState.deviceScale);
    EXPECT_EQ(state->textRect.xmin, 12);
    EXPECT_EQ(state->textRect.ymin, 12);
    EXPECT_EQ(state->fontHeight, 20);
}

// Three cases a device font is refused for: a matrix with skew, one that mirrors, and a height
// under a pixel. laidOut is set before the first two calls, so that the false after them comes
// from the layout itself.
TEST_F(DeviceFieldTest, SkewedOrTinyFieldsAreNotLaidOut) {
    SKIP_WITHOUT_FONTS(ShowDevice(DeviceField()));
    SetText("ab");
    Matrix skewed = FieldMatrix();
    skewed.c = 1000;
    context = EditLayoutContext{};
    state->laidOut = true;
    LayoutEditText(*state, skewed, field->colorTransform, EditLayoutMode::kDeviceFont, context);
    EXPECT_FALSE(state->laidOut);
    Matrix mirrored = FieldMatrix();
    mirrored.a = -mirrored.a;
    state->laidOut = true;
    LayoutEditText(*state, mirrored, field->colorTransform, EditLayoutMode::kDeviceFont, context);
    EXPECT_FALSE(state->laidOut);
    // 10 twips at 20 twips a pixel: below one pixel.
    state->tagHeight = 10;
    RenderDevice();
    EXPECT_FALSE(state->laidOut);
    EXPECT_FALSE(Any({0, 100, 0, 100}));
}

TEST_F(DeviceFieldTest, OutOfMemoryIsSafe) {
    SKIP_WITHOUT_FONTS(ShowDevice(DeviceField()));
    SetText("Hello world");
    RenderDevice(true);  // the context: frame buffer, clip, caret
    for (uint64_t n = 1;; n++) {
        MemFree(state->charWidths);
        MemFree(state->lineX);
        state->charWidths = state->lineX = nullptr;
        state->widthCapacity = state->lineXCapacity = 0;
        const uint64_t before = MemAllocCount();
        MemFailAt(n);
        // Called directly with the context that RenderDevice filled above, so the allocations that
        // fail are those of the layout and not of the drawing around it.
        LayoutEditText(*state, FieldMatrix(), field->colorTransform, EditLayoutMode::kDeviceFont,
                       context);
        MemFailAt(0);
        if (MemAllocCount() - before < n) break;
        ASSERT_LT(n, 100u);
    }
    // With failures off again the same field must draw normally, so no failed round left it in a
    // state it cannot leave.
    RenderDevice();
    EXPECT_TRUE(state->laidOut);
    EXPECT_TRUE(Any({2, 98, 2, 30}, kRed));
}

}  // namespace
}  // namespace vorla
