// Editing a laid-out field: the key table, typed text within the maximum
// length and in overwrite mode, outline fonts that lack letters, two-byte
// characters, the mouse and its words, and scrolling after the caret and a
// dragging pointer. Fields are laid out by hand: every character 100 units
// wide, lines 100 high with an ascent of 80.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/character.h"
#include "edit_fixture.h"
#include "platform/clipboard.h"
#include "platform/memory.h"
#include "text/edit_input.h"
#include "text/edit_text.h"
#include "text_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr int32_t kCharWidth = 100;
constexpr int32_t kLineHeight = 100;
constexpr int32_t kAscent = 80;

// Holds one field state built by hand instead of by a layout, so each expected position can be
// worked out from widths of 100. The fixture owns the four arrays inside `s`; `s` starts zeroed,
// and `Make` must run before keys or mouse events have any effect.
class EditInputTest : public ::testing::Test {
  protected:
    // Insert mode is not part of `s`, so it is set here as well as in TearDown. The pointers chain
    // the state to its object, the object to the display, and the character to the player, which
    // is where a test's code page, device scale and fonts are set.
    void SetUp() override {
        SetInsertMode(true);
        object.display = &p.displayState;
        object.character = &character;
        character.kind = KindEditText;
        character.owner = &p;
        s.object = &object;
    }
    void TearDown() override {
        // Failing allocations are switched off first, in case a test stopped while they were
        // armed. Insert mode goes back to true because several tests end with it false and the
        // setting outlives the field.
        MemFailAt(0);
        SetInsertMode(true);
        MemFree(s.text);
        MemFree(s.lineStarts);
        MemFree(s.charWidths);
        MemFree(s.lineX);
    }

    // A field `chars` characters wide and `lines` lines high holding `text`.
    void Make(const std::string& text, uint16_t flags = 0, int32_t chars = 20, int32_t lines = 3) {
        // Sets flags, rectangles and text, then measures. It does not itself touch `maxLength`,
        // scroll positions or press state, so a test that calls it repeatedly sets those where
        // they matter.
        s.flags = flags;
        // The last line needs room for its ascent alone: 3 lines take 80 + 2 * 100 = 280 units,
        // not 300, and VisibleLineCount still gives 3.
        s.textRect = {0, chars * kCharWidth, 0, kAscent + (lines - 1) * kLineHeight};
        character.bounds = {-40, s.textRect.xmax + 40, -40, s.textRect.ymax + 40};
        // The text goes in before Lay, which sizes its arrays from `s.length`. A failed ASSERT
        // leaves just this helper; the test body carries on.
        ASSERT_TRUE(SetFieldText(s, text.c_str()));
        Lay();
    }

    // What a layout measures for the text as it now is.
    void Lay() {
        // Replaces the array of the previous call. On the first call the pointer is still null
        // from the zeroed state.
        MemFree(s.charWidths);
        // One entry more than the text has characters, so an empty field still gets a real array
        // and `widthCapacity` is at least 1.
        s.charWidths = static_cast<int32_t*>(MemAlloc((s.length + 1) * sizeof(int32_t)));
        ASSERT_NE(s.charWidths, nullptr);
        for (int32_t i = 0; i < s.length; i++)
            s.charWidths[i] = kCharWidth;
        s.widthCapacity = s.length + 1;
        s.ascent = kAscent;
        s.lineHeight = kLineHeight;
        // Wrapping compares the character widths with the width of the text area, so the widths
        // have to be filled in by now. With 5 characters across (500 units), "one two" breaks into
        // "one " and "two".
        BreakLines(s, s.textRect.xmax - s.textRect.xmin);
        // Even an empty text has to yield a line; tests start from Make("") and type into it.
        ASSERT_GT(s.lineCount, 0);
        // `lineX` is indexed by visible row, not by line of the text, so it is sized after the
        // line break is known. Each row starts at the left edge, as in a left-aligned field.
        const int32_t visible = VisibleLineCount(s);
        MemFree(s.lineX);
        s.lineX = static_cast<int32_t*>(MemAlloc(visible * sizeof(int32_t)));
        ASSERT_NE(s.lineX, nullptr);
        for (int32_t i = 0; i < visible; i++)
            s.lineX[i] = s.textRect.xmin;
        s.lineXCapacity = visible;
        s.lineXCount = visible;
        // Set last, once all the measurements agree with the text. While it is false, FieldKey and
        // FieldMouse do nothing.
        s.laidOut = true;
    }

    // Gives one char per character code, with '?' for codes of 256 and up, so indexes in the
    // result match caret positions.
    std::string Text() const {
        std::string t;
        for (int32_t i = 0; i < s.length; i++)
            t += s.text[i] < 256 ? static_cast<char>(s.text[i]) : '?';
        return t;
    }

    // The anchor is the fixed end and the caret the moving one, so the anchor may be the larger.
    // `caretAtLineEnd` keeps its value; tests that depend on it set it themselves.
    void Select(int32_t anchor, int32_t caret) {
        s.anchor = anchor;
        s.caret = caret;
    }

    // Reading the bytes as unsigned keeps those from 0x80 up positive key codes. No Lay runs
    // between keys, so later keys work with the measurements taken before the first.
    void Type(const std::string& keys) {
        for (unsigned char c : keys)
            FieldKey(s, c, 0);
    }

    // Hands the whole string to InsertText in one call, as a paste would, bypassing the key table.
    // Control codes such as 13 and 10 therefore arrive as text.
    bool Insert(const std::string& codes) {
        std::vector<uint16_t> c(codes.begin(), codes.end());
        return InsertText(s, c.data(), static_cast<int32_t>(c.size()));
    }

    // A TagFont2 (id 1) with a square glyph for each code, sorted.
    void DefineFont(std::vector<uint16_t> codes) {
        Font2 f;
        f.codes = codes;
        for (size_t i = 0; i < codes.size(); i++)
            f.glyphs.push_back(SquareGlyph());
        // The font is loaded by playing a one-frame movie, and `fontId` is set after the lookup
        // shows that the player knows character 1.
        MovieWriter w;
        w.AddTag(TagFont2, Font2Body(f));
        w.ShowFrame();
        Feed(p, w.Finish());
        ASSERT_NE(FindCharacter(p, 1), nullptr);
        s.fontId = 1;
    }

    // Declared first and so destroyed last: `object` and `character` hold pointers into the
    // player.
    VirtualPlayer p;
    Character character{};
    PlacedObject object{};
    EditTextState s{};
};

// The selection is removed before the room is counted. With "abcd", maximum 3 and "bc" selected, 2
// characters remain, so one of "xyz" fits and the result is "axd". A text already over its maximum
// is not cut; it just takes nothing more.
TEST_F(EditInputTest, MaximumLengthAndOverwrite) {
    struct Case {
        const char* text;
        uint16_t maxLength;
        bool insert;
        int32_t anchor, caret;
        const char* typed;
        bool asKeys;  // typed key by key, else inserted at once (a paste)
        const char* expected;
        int32_t caretAfter;
    } cases[] = {
        {"abcd", 5, true, 4, 4, "xyz", false, "abcdx", 5},
        {"abcd", 0, true, 2, 2, "xyz", true, "abxyzcd", 5},
        {"abcd", 3, true, 1, 3, "xyz", false, "axd", 2},
        {"abcd", 3, true, 0, 0, "x", true, "abcd", 0},
        {"abcd", 0, false, 1, 1, "XY", true, "aXYd", 3},
        {"abcd", 4, false, 4, 4, "xy", true, "abcd", 4},
        {"abcd", 0, false, 3, 3, "XYZ", false, "abcXYZ", 6},
        {"abcd", 6, false, 3, 3, "XYZW", false, "abcXYZ", 6},
        {"abcd", 0, false, 1, 3, "X", true, "aX", 2},  // the selection goes first
    };
    for (const Case& c : cases) {
        Make(c.text);
        s.maxLength = c.maxLength;
        // In overwrite mode a character replaces the one after the caret and appends at the end of
        // the text. In the last case "bc" goes first, leaving "ad", and then X replaces "d",
        // giving "aX".
        SetInsertMode(c.insert);
        Select(c.anchor, c.caret);
        if (c.asKeys) {
            Type(c.typed);
        } else {
            // True does not mean that everything went in: "xyz" cut down to "x" by the maximum
            // length still succeeds.
            EXPECT_TRUE(Insert(c.typed));
        }
        EXPECT_EQ(Text(), c.expected) << c.text << " + " << c.typed;
        EXPECT_EQ(s.caret, c.caretAfter) << c.typed;
        // After an edit the selection is empty, the text ends in a zero that `length` does not
        // count, and the capacity includes room for that zero.
        EXPECT_EQ(s.anchor, s.caret) << c.typed;
        EXPECT_EQ(s.text[s.length], 0) << c.typed;
        EXPECT_GE(s.textCapacity, s.length + 1) << c.typed;
    }
}

// X at position 1 overwrites "b" and moves the caret to 2. After the second toggle Y is inserted
// there, pushing "cd" along instead of replacing "c".
TEST_F(EditInputTest, InsertKeyTogglesOverwriteForEveryField) {
    Make("abcd");
    s.caret = s.anchor = 1;
    FieldKey(s, kFieldKeyInsert, 0);
    EXPECT_FALSE(InsertMode());
    Type("X");
    EXPECT_EQ(Text(), "aXcd");
    FieldKey(s, kFieldKeyInsert, 0);
    EXPECT_TRUE(InsertMode());
    Type("Y");
    EXPECT_EQ(Text(), "aXYcd");
}

// A letter the font lacks is tried in upper case and dropped if that is missing too; line breaks
// need no glyph. From "Hi x!" and a line break, with a font of "!", "H" and "I", the "i" becomes
// "I", while the space and "x" disappear.
TEST_F(EditInputTest, OutlineFieldsKeepOnlyWhatTheFontDraws) {
    struct Case {
        std::vector<uint16_t> font;
        const char* typed;
        bool asKeys;
        const char* expected;
    } cases[] = {
        {{'!', 'H', 'I'}, "hi", true, "HI"},
        {{'!', 'H', 'I'}, "Hi x!\r\n", false, "HI!\r\n"},
        {{'H', 'I', 'h'}, "hi", true, "hI"},
        {{}, "a\rb", true, "\r"},
    };
    for (const Case& c : cases) {
        // Each case defines its own font under id 1, so each gets its own player, and `owner` has
        // to point at it for the font to be found.
        VirtualPlayer fresh;
        character.owner = &fresh;
        Font2 f;
        f.codes = c.font;
        for (size_t i = 0; i < c.font.size(); i++)
            f.glyphs.push_back(SquareGlyph());
        MovieWriter w;
        w.AddTag(TagFont2, Font2Body(f));
        w.ShowFrame();
        Feed(fresh, w.Finish());
        s.fontId = 1;
        Make("", FlagOutlines | FlagFont | FlagMultiline);
        if (c.asKeys) {
            Type(c.typed);
        } else {
            EXPECT_TRUE(Insert(c.typed));
        }
        EXPECT_EQ(Text(), c.expected) << c.typed;
    }
    // The last `fresh` died with its pass of the loop, so the pointer returns to the player that
    // lives as long as the fixture.
    character.owner = &p;
}

// A missing font counts as having no glyphs: the letters are dropped, the 13 stays, and the
// insertion still reports success.
TEST_F(EditInputTest, OutlineFieldWithoutItsFontTakesOnlyLineBreaks) {
    Make("", FlagOutlines | FlagFont | FlagMultiline);
    s.fontId = 7;  // not defined
    EXPECT_TRUE(Insert("ab\rc"));
    EXPECT_EQ(Text(), "\r");
}

// Under code page 932 the bytes 0x82 and 0xA0 join into the single code 0x82A0, high byte first,
// for a length of 2. Under 1252 they are two characters, for a length of 3. FieldText gives back
// the same bytes in both cases.
TEST_F(EditInputTest, ShiftJisLeadAndTrailBytesMakeOneCharacter) {
    for (uint32_t codePage : {932u, 1252u}) {
        p.codePage = codePage;
        Make("a");
        s.caret = s.anchor = 1;
        FieldKey(s, 0x82, 0);
        if (codePage == 932) {
            EXPECT_EQ(s.length, 1) << "the lead byte waits";
            EXPECT_EQ(s.pendingLeadByte, 0x82);
        }
        // Left and then Right bring the caret back to where it was, so the trail byte lands in the
        // same place under both code pages.
        FieldKey(s, kFieldKeyLeft, 0);  // a key leaves the lead byte waiting
        FieldKey(s, kFieldKeyRight, 0);
        FieldKey(s, 0xA0, 0);
        char* bytes = FieldText(s);
        ASSERT_NE(bytes, nullptr);
        EXPECT_STREQ(bytes, "a\x82\xA0") << codePage;
        // The bytes from FieldText belong to the caller.
        MemFree(bytes);
        EXPECT_EQ(s.length, codePage == 932 ? 2 : 3) << codePage;
        if (codePage == 932) {
            EXPECT_EQ(s.text[1], 0x82A0);
        }
        EXPECT_EQ(s.pendingLeadByte, 0);
    }
}

// 18 and 19 are stored like letters instead of acting as commands, and 0x20AC goes in whole as one
// 16-bit code, not split into two bytes.
TEST_F(EditInputTest, CodesAboveTheKeysAreCharacters) {
    Make("");
    FieldKey(s, 18, 0);
    FieldKey(s, 19, 0);
    FieldKey(s, 0x20AC, 0);
    ASSERT_EQ(s.length, 3);
    EXPECT_EQ(s.text[0], 18);
    EXPECT_EQ(s.text[1], 19);
    EXPECT_EQ(s.text[2], 0x20AC);
}

// Control with Right stops at word ends (2, 5, 8) and with Left at word starts (6, 3, 0), so the
// two directions do not visit the same positions. At either end of the text the caret stays put.
TEST_F(EditInputTest, ControlArrowsMoveByWords) {
    Make("ab cd ef");
    std::vector<int32_t> right, left;
    for (int i = 0; i < 4; i++) {
        FieldKey(s, kFieldKeyRight, kModifierControl);
        right.push_back(s.caret);
    }
    for (int i = 0; i < 4; i++) {
        FieldKey(s, kFieldKeyLeft, kModifierControl);
        left.push_back(s.caret);
    }
    EXPECT_EQ(right, (std::vector<int32_t>{2, 5, 8, 8}));
    EXPECT_EQ(left, (std::vector<int32_t>{6, 3, 0, 0}));
    EXPECT_EQ(s.anchor, 0);

    // Shift extends from anchor 0: the word move reaches 2 and the single step 3. The plain Left
    // then steps one back from the caret to 2 and drops the selection; it does not jump to the
    // selection's start.
    FieldKey(s, kFieldKeyRight, kModifierControl | kModifierShift);
    FieldKey(s, kFieldKeyRight, kModifierShift);
    EXPECT_EQ(s.anchor, 0);
    EXPECT_EQ(s.caret, 3);
    FieldKey(s, kFieldKeyLeft, 0);
    EXPECT_EQ(s.anchor, 2);
    EXPECT_EQ(s.caret, 2);
}

// Position 4 is both the end of "one " and the start of "two". `caretAtLineEnd` decides which line
// the caret is on, and so where Home and End lead from it.
TEST_F(EditInputTest, HomeAndEndOnWrappedLines) {
    // Wide enough for "one t": "one " and "two".
    Make("one two", FlagWrap | FlagMultiline, 5);
    ASSERT_EQ(s.lineCount, 2);
    s.caret = s.anchor = 1;
    FieldKey(s, kFieldKeyEnd, 0);
    EXPECT_EQ(s.caret, 4);
    EXPECT_TRUE(s.caretAtLineEnd) << "after the space, at the end of the first line";
    FieldKey(s, kFieldKeyEnd, 0);
    EXPECT_EQ(s.caret, 4);
    EXPECT_TRUE(s.caretAtLineEnd);
    FieldKey(s, kFieldKeyHome, 0);
    EXPECT_EQ(s.caret, 0) << "the start of the line the caret ends";
    EXPECT_FALSE(s.caretAtLineEnd);

    // Relies on the Home before it having cleared the flag, so that the same position now belongs
    // to the second line.
    s.caret = s.anchor = 4;
    FieldKey(s, kFieldKeyHome, 0);
    EXPECT_EQ(s.caret, 4) << "without the flag, 4 starts the second line";
    FieldKey(s, kFieldKeyEnd, kModifierShift);
    EXPECT_EQ(s.caret, 7);
    EXPECT_EQ(s.anchor, 4);
    EXPECT_FALSE(s.caretAtLineEnd) << "the last line's end is no word end";
    FieldKey(s, kFieldKeyHome, kModifierControl);
    EXPECT_EQ(s.caret, 0);
    FieldKey(s, kFieldKeyEnd, kModifierControl);
    EXPECT_EQ(s.caret, 7);
}

// The lines start at 0, 4 and 10, and the text ends at 12. The column is the distance from the
// line's start: from 7, column 3, Up gives position 3. All three lines are visible, so a page move
// reaches the start or the end of the text.
TEST_F(EditInputTest, UpAndDownKeepTheColumn) {
    // Lines "abc\r", "defgh\r", "ij".
    Make("abc\rdefgh\rij", FlagMultiline);
    ASSERT_EQ(s.lineCount, 3);
    struct Case {
        int32_t from;
        int32_t code;
        uint32_t modifiers;
        int32_t anchor, caret;
    } cases[] = {
        {2, kFieldKeyUp, 0, 2, 2},       // the first line keeps the column
        {7, kFieldKeyUp, 0, 3, 3},       // column 3 of a short line: before its 13
        {1, kFieldKeyDown, 0, 5, 5},     //
        {8, kFieldKeyDown, 0, 12, 12},   // column 4 of "ij": its end
        {11, kFieldKeyDown, 0, 12, 12},  // the last line goes to the end
        {1, kFieldKeyDown, kModifierShift, 1, 5},
        {7, kFieldKeyPageUp, 0, 0, 0},
        {7, kFieldKeyPageDown, kModifierShift, 7, 12},
    };
    for (const Case& c : cases) {
        Select(c.from, c.from);
        FieldKey(s, c.code, c.modifiers);
        EXPECT_EQ(s.anchor, c.anchor) << c.from << " key " << c.code;
        EXPECT_EQ(s.caret, c.caret) << c.from << " key " << c.code;
        EXPECT_TRUE(s.scrollToCaret);
    }
}

// The flag puts position 4 on the first line, which has no line above. Column 4 there would be the
// start of "two" once the flag is cleared, so the caret stops at 3.
TEST_F(EditInputTest, UpFromTheEndOfAWrappedLineStaysOnIt) {
    Make("one two", FlagWrap, 5);
    s.caret = s.anchor = 4;
    s.caretAtLineEnd = true;
    FieldKey(s, kFieldKeyUp, 0);
    EXPECT_EQ(s.caret, 3);
    EXPECT_FALSE(s.caretAtLineEnd);
}

// A selection takes precedence over the character or word a key would otherwise delete, and it
// works in either direction: 5 to 2 and 2 to 5 remove the same text. The caret ends at the lower
// position. The delete and cut commands need a selection, unlike the Delete and Backspace keys.
TEST_F(EditInputTest, DeletingKeys) {
    struct Case {
        int32_t anchor, caret;
        int32_t code;
        uint32_t modifiers;
        const char* expected;
        int32_t caretAfter;
    } cases[] = {
        {0, 0, kFieldKeyDelete, 0, "b cd", 0},
        {0, 0, kFieldKeyDelete, kModifierControl, " cd", 0},  // to the next word end
        {3, 3, kFieldKeyDelete, kModifierControl, "ab ", 3},
        {0, 0, kFieldKeyDelete, kModifierControl | kModifierShift, "ab cd", 0},
        {1, 4, kFieldKeyDelete, kModifierControl, "ad", 1},  // the selection only
        {5, 5, kFieldKeyDelete, 0, "ab cd", 5},
        {3, 3, kFieldKeyBackspace, 0, "abcd", 2},
        {0, 0, kFieldKeyBackspace, 0, "ab cd", 0},
        {5, 2, kFieldKeyBackspace, 0, "ab", 2},
        {1, 3, kFieldCommandDelete, 0, "acd", 1},
        {2, 2, kFieldCommandDelete, 0, "ab cd", 2},
        {4, 1, kFieldCommandCut, 0, "ad", 1},
    };
    for (const Case& c : cases) {
        Make("ab cd");
        Select(c.anchor, c.caret);
        FieldKey(s, c.code, c.modifiers);
        EXPECT_EQ(Text(), c.expected) << c.anchor << "-" << c.caret << " key " << c.code;
        EXPECT_EQ(s.caret, c.caretAfter) << c.code;
        EXPECT_EQ(s.anchor, s.caret) << c.code;
        EXPECT_EQ(s.text[s.length], 0);
    }
}

TEST_F(EditInputTest, ReadOnlyFieldsOnlyAskToShowTheCaret) {
    Make("abc", FlagReadOnly | FlagMultiline);
    for (int32_t code : std::initializer_list<int32_t>{
             kFieldKeyDelete, kFieldCommandDelete, kFieldKeyBackspace, kFieldCommandCut,
             kFieldCommandPaste, kFieldKeyEnter, int32_t{'x'}, 0x82}) {
        // Selection and flags are set again for each code, with `scrollToCaret` cleared, so the
        // final checks show what that one key did.
        Select(1, 2);
        s.caretAtLineEnd = true;
        s.scrollToCaret = false;
        FieldKey(s, code, 0);
        EXPECT_EQ(Text(), "abc") << code;
        EXPECT_EQ(s.anchor, 1) << code;
        EXPECT_EQ(s.caret, 2) << code;
        EXPECT_TRUE(s.caretAtLineEnd) << code;
        EXPECT_TRUE(s.scrollToCaret) << code;
    }
    EXPECT_EQ(s.pendingLeadByte, 0);
    FieldKey(s, kFieldKeyRight, 0);
    EXPECT_EQ(s.caret, 3) << "moving the caret is not editing";
    // Selecting all puts the anchor at the end and the caret at the start.
    FieldKey(s, kFieldCommandSelectAll, 0);
    EXPECT_EQ(s.anchor, 3);
    EXPECT_EQ(s.caret, 0);
}

// With the caret at 0 after selecting everything, the horizontal scroll returns from 4 to 0 as
// well.
TEST_F(EditInputTest, SelectAllEnterAndPasswordCut) {
    Make("abcdef");
    s.hScroll = 4;
    s.caret = s.anchor = 2;
    FieldKey(s, kFieldCommandSelectAll, 0);
    EXPECT_EQ(s.anchor, 6);
    EXPECT_EQ(s.caret, 0);
    EXPECT_EQ(s.hScroll, 0);

    s.caret = s.anchor = 3;
    FieldKey(s, kFieldKeyEnter, 0);
    EXPECT_EQ(Text(), "abcdef") << "a single-line field";
    // Changing the flag alone is enough: the same Enter at position 3 now stores one code 13.
    s.flags |= FlagMultiline;
    FieldKey(s, kFieldKeyEnter, 0);
    EXPECT_EQ(Text(), "abc\rdef");

    Make("secret", FlagPassword);
    Select(0, 6);
    FieldKey(s, kFieldCommandCut, 0);
    EXPECT_EQ(Text(), "secret") << "a password cannot be cut";
}

// What the in-process clipboard holds, as text.
std::string Clipboard() {
    uint32_t length = 0;
    // The clipboard returns its length separately and a buffer that the caller frees; null stands
    // for an empty clipboard.
    char* bytes = kInProcessClipboardProcs.getText(nullptr, &length);
    std::string text = bytes ? std::string(bytes, length) : "<none>";
    MemFree(bytes);
    return text;
}

TEST_F(EditInputTest, ClipboardCommands) {
    // The clipboard is shared by the whole process, so the test empties it before and after.
    ClearInProcessClipboard();
    Make("abcd", FlagMultiline);
    s.maxLength = 5;
    s.caret = s.anchor = 4;
    ASSERT_TRUE(kInProcessClipboardProcs.setText(nullptr, "xyz", 3));
    FieldKey(s, kFieldCommandPaste, 0);
    EXPECT_EQ(Text(), "abcdx");

    // A line break goes out as 13 10 and comes back as one 13; the cut
    // selection is gone and pasting replaces the selection.
    Make("ab\rcd", FlagMultiline);
    Select(1, 4);
    FieldKey(s, kFieldCommandCut, 0);
    EXPECT_EQ(Clipboard(), "b\r\nc");
    EXPECT_EQ(Text(), "ad");
    Select(0, 2);
    FieldKey(s, kFieldCommandPaste, 0);
    EXPECT_EQ(Text(), "b\rc");
    EXPECT_EQ(s.caret, 3);

    // Copy wants a selection, and never copies a password.
    Make("secret", FlagPassword);
    s.caret = s.anchor = 2;
    FieldKey(s, kFieldCommandCopy, 0);
    Select(0, 6);
    FieldKey(s, kFieldCommandCopy, 0);
    EXPECT_EQ(Clipboard(), "b\r\nc");
    // The text and the selection are the same as before, so the password flag alone was holding
    // the copy back.
    s.flags = 0;
    FieldKey(s, kFieldCommandCopy, 0);
    EXPECT_EQ(Clipboard(), "secret");
    EXPECT_EQ(Text(), "secret");
    ClearInProcessClipboard();
}

// Events before a layout are dropped, not queued: neither text nor caret changes, and no scroll to
// the caret is requested.
TEST_F(EditInputTest, KeysWaitForALayout) {
    Make("abc");
    s.laidOut = false;
    s.caret = s.anchor = 1;
    FieldKey(s, 'x', 0);
    FieldKey(s, kFieldKeyRight, 0);
    FieldMouse(s, {250, 50}, true, 0, 0);
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(s.caret, 1);
    EXPECT_FALSE(s.scrollToCaret);
}

// The recorded lines cover 11 characters while the text now has 2. Positions taken from those
// lines must be limited to the current length, or the caret could index past the text. The checks
// ask for that range, not for exact positions.
TEST_F(EditInputTest, EditsAfterALayoutStayInsideTheText) {
    // Lines measured for "ab cd", 13, "ef gh", then the text shrinks before the
    // next layout.
    Make("ab cd\ref gh", FlagMultiline);
    s.caret = s.anchor = 9;
    ASSERT_TRUE(SetFieldText(s, "ab"));
    for (int32_t code : std::initializer_list<int32_t>{kFieldKeyEnd, kFieldKeyDown, kFieldKeyUp,
                                                       kFieldKeyHome, kFieldKeyDelete}) {
        FieldKey(s, code, 0);
        EXPECT_GE(s.caret, 0) << code;
        EXPECT_LE(s.caret, s.length) << code;
        EXPECT_LE(s.anchor, s.length) << code;
    }
    FieldMouse(s, {1000, 150}, true, 0, 0);
    EXPECT_LE(s.caret, s.length);
}

// A double click is a press at the same point soon after the last release. The press at 1300 comes
// 200 ms after the release at 1100, and the hyphen ends the word, so 0 to 4 is selected.
TEST_F(EditInputTest, DoubleClickSelectsTheWordWithoutItsHyphen) {
    Make("well-known");
    const Point inWell = {150, 50};  // on "e": the caret goes before "l"
    FieldMouse(s, inWell, true, 0, 1000);
    EXPECT_EQ(s.caret, 2);
    FieldMouse(s, inWell, false, 0, 1100);
    FieldMouse(s, inWell, true, 0, 1300);
    EXPECT_EQ(s.anchor, 0);
    EXPECT_EQ(s.caret, 4);
    // Despite its name, the field holds the time of the release at 1100, and the second press at
    // 1300 leaves it unchanged.
    EXPECT_EQ(s.lastPressTime, 1100u);
    EXPECT_FALSE(s.pressed) << "the double click starts no press";
    FieldMouse(s, inWell, false, 0, 1350);
    EXPECT_EQ(s.anchor, 0) << "a release without a press keeps the word";
    EXPECT_EQ(s.caret, 4);
    EXPECT_FALSE(s.pressed);

    // A move that stays at the press point is no second click.
    FieldMouse(s, {350, 50}, true, 0, 1400);
    FieldMouse(s, {350, 50}, true, 0, 1410);
    EXPECT_EQ(s.anchor, 4);
    EXPECT_EQ(s.caret, 4);
    FieldMouse(s, inWell, false, 0, 1420);
    EXPECT_EQ(s.anchor, 4);
    EXPECT_EQ(s.caret, 2);

    // 500 ms after the last release, or somewhere else: a plain click.
    FieldMouse(s, inWell, true, 0, 1920);
    EXPECT_EQ(s.anchor, 2);
    FieldMouse(s, inWell, false, 0, 1950);
    FieldMouse(s, {740, 50}, true, 0, 2000);
    FieldMouse(s, {740, 50}, false, 0, 2050);
    EXPECT_EQ(s.anchor, 7);
    EXPECT_EQ(s.caret, 7);

    // "known" stops at the end of the text; a line break ends a word too.
    FieldMouse(s, {740, 50}, true, 0, 2100);
    EXPECT_EQ(s.anchor, 5);
    EXPECT_EQ(s.caret, 10);
    Make("ab\rcd", FlagMultiline);
    FieldMouse(s, {50, 50}, true, 0, 5000);
    FieldMouse(s, {50, 50}, false, 0, 5010);
    FieldMouse(s, {50, 50}, true, 0, 5020);
    EXPECT_EQ(s.anchor, 0);
    EXPECT_EQ(s.caret, 2);
}

// Under FlagPassword neither the space nor the hyphen separates words, so the whole text from 0 to
// 8 is one word for the arrows and for the double click.
TEST_F(EditInputTest, APasswordFieldHidesItsWordsFromWordMovesAndDoubleClicks) {
    Make("ab cd-ef", FlagPassword);
    FieldKey(s, kFieldKeyRight, kModifierControl);
    EXPECT_EQ(s.caret, 8) << "no word end inside the stars";
    FieldKey(s, kFieldKeyLeft, kModifierControl);
    EXPECT_EQ(s.caret, 0);
    FieldMouse(s, {150, 50}, true, 0, 1000);
    FieldMouse(s, {150, 50}, false, 0, 1100);
    FieldMouse(s, {150, 50}, true, 0, 1200);
    EXPECT_EQ(s.anchor, 0);
    EXPECT_EQ(s.caret, 8);
}

// A zeroed state holds point 0,0 and time 0, which this press at time 100 would match on both
// counts. The state therefore has to record separately whether any press has happened.
TEST_F(EditInputTest, TheFirstPressIsNoDoubleClickAnywhereAnyTime) {
    // A fresh field has seen no press: one at the window's corner on a
    // clock that has just started places the caret, as any other would.
    Make("ab cd");
    s.caret = s.anchor = 4;
    FieldMouse(s, {0, 0}, true, 0, 100);
    EXPECT_TRUE(s.pressed);
    EXPECT_TRUE(s.dragging);
    EXPECT_EQ(s.anchor, 0);
    EXPECT_EQ(s.caret, 0);
    FieldMouse(s, {0, 0}, false, 0, 150);
    FieldMouse(s, {0, 0}, true, 0, 200);
    EXPECT_EQ(s.anchor, 0) << "the second press is one";
    EXPECT_EQ(s.caret, 2);
}

// A character's left half puts the caret before it and its right half after it, the exact middle
// counting as right: 49 gives 0 and 50 gives 1. Rows are 100 units high, so y 150 lies in the
// second.
TEST_F(EditInputTest, MousePicksRowAndPositionByHalfWidths) {
    Make("one two", FlagWrap, 5);  // "one " and "two"
    struct Case {
        Point point;
        int32_t caret;
        bool atLineEnd;
    } cases[] = {
        {{49, 50}, 0, false},
        {{50, 50}, 1, false},
        {{240, 10}, 2, false},
        // Past the middle of "e" the caret goes after the space ending the
        // line, and past the line's end too.
        {{260, 10}, 4, true},
        {{9000, 10}, 4, true},
        {{140, 150}, 5, false},
        {{150, 150}, 6, false},
        {{9000, 150}, 7, false},
        {{140, -500}, 1, false},  // above: the first visible row
        {{150, 9000}, 7, false},  // below the text: its end
    };
    for (const Case& c : cases) {
        // Starts each case with the button up, so the point counts as a new press and not as a
        // drag.
        s.pressed = false;
        FieldMouse(s, c.point, true, 0, 0);
        FieldMouse(s, c.point, false, 0, 10000);
        EXPECT_EQ(s.caret, c.caret) << c.point.x << "," << c.point.y;
        EXPECT_EQ(s.caretAtLineEnd, c.atLineEnd) << c.point.x << "," << c.point.y;
    }

    // Hidden lines and characters count.
    Make("abcdefgh\rijklmnop\rqrstuvwx\ryz", FlagMultiline, 4, 2);
    s.vScroll = 1;
    s.hScroll = 3;
    FieldMouse(s, {140, 150}, true, 0, 20000);
    EXPECT_EQ(s.caret, 18 + 3 + 1);
}

// Releasing the button moves the caret too: x 650 is the middle of the seventh character, which
// gives 7, not the 5 of the last move.
TEST_F(EditInputTest, DragSelectsAndShiftExtends) {
    Make("abcdefgh");
    FieldMouse(s, {150, 50}, true, 0, 100);
    EXPECT_TRUE(s.pressed);
    EXPECT_TRUE(s.dragging);
    FieldMouse(s, {450, 50}, true, 0, 150);
    EXPECT_EQ(s.anchor, 2);
    EXPECT_EQ(s.caret, 5);
    FieldMouse(s, {650, 50}, false, 0, 200);
    EXPECT_FALSE(s.pressed);
    EXPECT_FALSE(s.dragging);
    EXPECT_EQ(s.anchor, 2);
    EXPECT_EQ(s.caret, 7);

    FieldMouse(s, {50, 50}, true, kModifierShift, 1000);
    FieldMouse(s, {50, 50}, false, kModifierShift, 1010);
    EXPECT_EQ(s.anchor, 2) << "shift keeps the anchor";
    EXPECT_EQ(s.caret, 1);

    // With FlagNoSelect a press is ignored altogether: the caret stays and no drag begins.
    s.flags |= FlagNoSelect;
    FieldMouse(s, {750, 50}, true, 0, 3000);
    EXPECT_EQ(s.caret, 1);
    EXPECT_FALSE(s.pressed);
}

TEST_F(EditInputTest, OutlineFieldsMapTheMouseThroughTheirMatrix) {
    // Twips to pixels (1/20), or to quarter pixels (1/5) for a display that
    // draws in them; the point comes in window pixels either way.
    for (bool quarterPixels : {false, true}) {
        Make("abcdefgh", FlagOutlines);
        s.pressed = false;
        p.displayState.deviceScale = quarterPixels;
        // 22 window pixels are 22 * 20 = 440 twips. In quarter pixels they are 88 device units,
        // and 88 * 5 is again 440, so x falls in the left half of the fifth character both times.
        const Fixed scale = quarterPixels ? kFixedOne / 5 : kFixedOne / 20;
        s.lastMatrix = {scale, 0, 0, scale, 0, 0};
        FieldMouse(s, {22, 2}, true, 0, 0);  // (440, 40) twips
        FieldMouse(s, {22, 2}, false, 0, 1000);
        EXPECT_EQ(s.caret, 4) << quarterPixels;
        FieldMouse(s, {22, 7}, true, 0, 2000);  // 140 twips down: below the only line
        EXPECT_EQ(s.caret, 8) << quarterPixels;
        FieldMouse(s, {22, 7}, false, 0, 2100);
    }
}

// Each line is a letter and a 13, so line n starts at 2n. Scrolling moves no further than needed:
// a caret below the view ends on the bottom row (7 - 2 = 5), one above it on the top row (2), and
// one inside it changes nothing.
TEST_F(EditInputTest, ScrollToCaretVertically) {
    std::string ten;
    for (char c = 'a'; c < 'a' + 10; c++)
        ten += std::string(1, c) + (c < 'a' + 9 ? "\r" : "");
    Make(ten, FlagMultiline);  // three lines show
    ASSERT_EQ(VisibleLineCount(s), 3);
    s.caret = 14;  // line 7
    ScrollToCaret(s);
    EXPECT_EQ(s.vScroll, 5);
    s.caret = 12;  // line 6: still shown
    ScrollToCaret(s);
    EXPECT_EQ(s.vScroll, 5);
    s.caret = 4;  // line 2
    ScrollToCaret(s);
    EXPECT_EQ(s.vScroll, 2);
}

// A caret past the right edge moves the view just far enough: 8 - 5 = 3. Going left, a quarter of
// 500 is 125 units, which takes two characters, so caret 5 gives 3 and caret 1 stops at 0. A
// wrapped field does not scroll sideways.
TEST_F(EditInputTest, ScrollToCaretHorizontally) {
    struct Case {
        int32_t hScroll, caret;
        uint16_t flags;
        int32_t expected;
    } cases[] = {
        {0, 8, 0, 3},  // caret 8 in a 5-character field: 5 characters before it show
        {0, 4, 0, 0},  // shown already
        {7, 5, 0, 3},  // back a quarter of the width
        {1, 1, 0, 0},  //
        {0, 8, FlagWrap, 0},
    };
    for (const Case& c : cases) {
        Make("abcdefghij", c.flags, 5, 1);
        s.hScroll = c.hScroll;
        s.caret = s.anchor = c.caret;
        ScrollToCaret(s);
        EXPECT_EQ(s.hScroll, c.expected) << c.hScroll << " caret " << c.caret;
    }
}

TEST_F(EditInputTest, DragAutoScrollFollowsThePointer) {
    std::string six = "abcdef\rb\rc\rd\re\rf";
    Make(six, FlagMultiline, 4, 2);  // MaxScroll 4
    // Six lines with two visible leave 4 as the highest first line.
    ASSERT_EQ(MaxScroll(s), 4);
    s.dragging = true;
    s.caret = 3;
    s.lastMouse = {100, 500};  // below
    // Each call scrolls by one line, so six calls would pass the end; the result stops at
    // MaxScroll.
    for (int i = 0; i < 6; i++)
        DragAutoScroll(s);
    EXPECT_EQ(s.vScroll, 4);
    s.lastMouse = {100, -50};  // above
    DragAutoScroll(s);
    EXPECT_EQ(s.vScroll, 3);
    s.caret = 0;
    DragAutoScroll(s);
    EXPECT_EQ(s.vScroll, 3) << "nothing above the start";

    // Sideways on the first line (its last character is position 6).
    s.caret = 2;
    s.lastMouse = {900, 50};
    // Eight steps of one character stop at 6, the position of the line's 13, so the view does not
    // run past the line the caret is on.
    for (int i = 0; i < 8; i++)
        DragAutoScroll(s);
    EXPECT_EQ(s.hScroll, 6);
    s.lastMouse = {-10, 50};
    DragAutoScroll(s);
    EXPECT_EQ(s.hScroll, 5);

    // The pointer is beyond both the right and the bottom edge, yet without a drag neither scroll
    // value moves.
    s.dragging = false;
    s.lastMouse = {900, 500};
    DragAutoScroll(s);
    EXPECT_EQ(s.hScroll, 5);
    EXPECT_EQ(s.vScroll, 3);
}

// Makes the first allocation fail, then the second, and so on until Insert completes. After each
// failure the text and the selection must be intact, so the replaced "b" may not be removed before
// the new text is sure to fit.
TEST_F(EditInputTest, OutOfMemoryDropsTheEdit) {
    DefineFont({'H', 'I', 'a', 'b', 'c'});
    Make("abc", FlagOutlines | FlagFont);
    bool failed = false;
    for (uint64_t n = 1; n < 10; n++) {
        Select(1, 2);
        MemFailAt(n);
        const bool done = Insert("HI");
        // Disarmed right after the call, so the failure hits nothing but the insertion.
        MemFailAt(0);
        if (done) break;
        failed = true;
        EXPECT_EQ(Text(), "abc") << n;
        EXPECT_EQ(s.anchor, 1);
        EXPECT_EQ(s.caret, 2);
    }
    // Proves that at least one allocation was really made to fail; otherwise the checks in the
    // loop would not have run.
    EXPECT_TRUE(failed);
    EXPECT_EQ(Text(), "aHIc");
    EXPECT_EQ(s.caret, 3);
}

// The same through a real layout of an outline field (edit_fixture.h: 20
// twips a pixel, characters 10 pixels apart from 2 pixels in, rows 12
// pixels high from 2 pixels down).
class EditInputLayoutTest : public EditFieldTest {};

// "b" covers pixels 12 to 22, so x 18 is in its right half and gives 2. The second row covers
// pixels 14 to 26 and its line starts at 3; x 8 is past the middle of the first character there,
// giving 4.
TEST_F(EditInputLayoutTest, TheMouseAndKeysMeetTheLayout) {
    EditTextTag tag = OutlineField();
    tag.multiline = true;
    EditTextState& s = Show(tag);
    SetText("ab\rcd");
    Layout();
    ASSERT_TRUE(s.laidOut);
    FieldMouse(s, {18, 5}, true, 0, 1000);  // past the middle of "b"
    FieldMouse(s, {18, 5}, false, 0, 1010);
    EXPECT_EQ(s.caret, 2);
    FieldMouse(s, {8, 17}, true, 0, 2000);  // on "d" of the second row
    FieldMouse(s, {8, 17}, false, 0, 2010);
    EXPECT_EQ(s.caret, 4);
    FieldKey(s, 'X', 0);
    EXPECT_EQ(TextOf(s), "ab\rcXd");
    // The typed X changed the second line, so it is measured again before Up works out the column:
    // 5 - 3 = 2.
    Layout();
    FieldKey(s, kFieldKeyUp, 0);
    EXPECT_EQ(s.caret, 2) << "column 2 of the first line: before its 13";
}

TEST_F(EditInputLayoutTest, TheLayoutScrollsToTheCaretAndTheMouseFollows) {
    EditTextState& s = Show(OutlineField());
    SetText("abcdefghijklmnop");  // 16 characters, 9 of them show
    s.caret = s.anchor = 16;
    // This only asks for the scroll; the next layout carries it out and clears the flag. The text
    // area is 96 pixels wide and holds 9 whole characters of 10, so the view starts at 16 - 9 = 7.
    s.scrollToCaret = true;
    Layout();
    EXPECT_FALSE(s.scrollToCaret);
    EXPECT_EQ(s.hScroll, 7);
    FieldMouse(s, {3, 5}, true, 0, 1000);
    EXPECT_EQ(s.caret, 7) << "the first character shown";
    // The button has not been released since the press at 1000, so this is a drag: the anchor
    // stays at 7 and the caret goes to the end of the text.
    FieldMouse(s, {200, 5}, true, 0, 1100);  // dragged out to the right
    EXPECT_EQ(s.anchor, 7);
    EXPECT_EQ(s.caret, 16);
}

}  // namespace
}  // namespace vorla
