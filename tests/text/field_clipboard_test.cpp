// Edit fields and the clipboard: line ends and two-byte characters both
// ways, copying through the stage's clipboard (or the in-process one), and
// what the edit menu offers.
#include "text/field_clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/placed_object.h"
#include "platform/clipboard.h"
#include "platform/memory.h"
#include "text/edit_text.h"

namespace vorla {
namespace {

using namespace vorla::testing;
using Codes = std::vector<uint16_t>;

// Returns a copy of the converted bytes and frees the converter's block, which the caller owns.
// The closing 0 sits at b[length] and is not counted in length.
std::string ToBytes(const Codes& codes) {
    uint32_t length = 99;
    char* b = CodesToClipboardBytes(codes.data(), static_cast<int32_t>(codes.size()), &length);
    EXPECT_TRUE(b);
    if (!b) return "";
    EXPECT_EQ(b[length], 0);
    std::string out(b, length);
    MemFree(b);
    return out;
}

// Here n counts codes, not bytes: in 932 a lead byte and the byte after it make one code.
Codes ToCodes(const std::string& bytes, uint32_t codePage = 1252) {
    int32_t n = -1;
    uint16_t* c =
        ClipboardBytesToCodes(bytes.data(), static_cast<uint32_t>(bytes.size()), codePage, &n);
    EXPECT_TRUE(c);
    if (!c) return {};
    EXPECT_EQ(c[n], 0);
    Codes out(c, c + n);
    MemFree(c);
    return out;
}

TEST(ClipboardConversion, LineEndsAndTwoByteCharacters) {
    EXPECT_EQ(ToBytes({'a', 13, 'b'}), std::string("a\r\nb"));
    EXPECT_EQ(ToCodes("a\r\nb"), (Codes{'a', 13, 'b'}));
    // A lone 10 is a line break too; a lone 13 is dropped.
    EXPECT_EQ(ToCodes("a\nb\rc\r\r\n"), (Codes{'a', 13, 'b', 'c', 13}));
    // Only 13 widens to two bytes; a 10 already in the field goes out as it is. A code above 0xFF
    // is written high byte first, so 0x82A0 becomes 0x82, 0xA0, while 0xE9 stays one byte.
    EXPECT_EQ(ToBytes({'x', 10, 0x82A0, 0xE9}), std::string("x\n\x82\xA0\xE9"));
    // 0xE9 is a lead byte in 932 as well, but nothing follows it here, so it stays a code of its
    // own.
    EXPECT_EQ(ToCodes("x\x82\xA0\xE9", 932), (Codes{'x', 0x82A0, 0xE9}));
    EXPECT_EQ(ToCodes("x\x82\xA0", 1252), (Codes{'x', 0x82, 0xA0}));
    // A lead byte joins the byte after the dropped 13; at the end it stays alone.
    EXPECT_EQ(ToCodes("\x82\r\xA0\x83", 932), (Codes{0x82A0, 0x83}));
    // The text ends at its first 0.
    EXPECT_EQ(ToCodes(std::string("ab\0c", 4)), (Codes{'a', 'b'}));
    // Empty input still gives a block holding just the closing 0, not null; both helpers fail the
    // test on null.
    EXPECT_EQ(ToBytes({}), "");
    EXPECT_EQ(ToCodes(""), Codes{});
}

TEST(ClipboardConversion, OutOfMemoryGivesNothing) {
    const uint16_t codes[] = {'a', 13};
    // The failure is armed anew before each conversion, and the closing MemFailAt(0) disarms it so
    // that later tests can allocate.
    MemFailAt(1);
    EXPECT_EQ(CodesToClipboardBytes(codes, 2, nullptr), nullptr);
    MemFailAt(1);
    EXPECT_EQ(ClipboardBytesToCodes("ab", 2, 1252, nullptr), nullptr);
    MemFailAt(0);
}

// The returned state owns its text through a plain pointer, so each caller pairs it with a
// FreeText. It has no object, and so no stage: copying from it ends up in the in-process
// clipboard.
EditTextState Field(const char* text, int32_t anchor, int32_t caret, uint16_t flags = 0) {
    EditTextState s{};
    s.flags = flags;
    EXPECT_TRUE(SetFieldText(s, text));
    s.anchor = anchor;
    s.caret = caret;
    return s;
}

// Holds the state by reference, so it frees whatever buffer s.text points to at the end of the
// scope, even if a paste has replaced the first one.
struct FreeText {
    EditTextState& s;
    ~FreeText() { MemFree(s.text); }
};

// The "(none)" result tells a clipboard that holds nothing from one that holds an empty text.
std::string InProcessText() {
    uint32_t length = 0;
    char* t = kInProcessClipboardProcs.getText(nullptr, &length);
    if (!t) return "(none)";
    std::string out(t, length);
    MemFree(t);
    return out;
}

TEST(CopySelection, TheSelectionEitherWayRoundWithWideLineEnds) {
    ClearInProcessClipboard();
    // Positions 1 to 4 cover 'a', 13 and 'b'; the 13 leaves as two bytes, so three codes become
    // four bytes.
    EditTextState s = Field("xa\rby", 4, 1);  // caret before the anchor
    FreeText release{s};
    CopySelection(s);
    EXPECT_EQ(InProcessText(), "a\r\nb");
    s.anchor = 0;
    s.caret = 99;  // past the end: up to the end
    CopySelection(s);
    EXPECT_EQ(InProcessText(), "xa\r\nby");
    EXPECT_TRUE(ClipboardHasText(s));
    ClearInProcessClipboard();
    EXPECT_FALSE(ClipboardHasText(s));
}

// A clipboard of the stage's own that records what it is given.
struct FakeClipboard {
    std::string text;
    bool has = false;
    int sets = 0;
};

bool FakeSet(void* context, const char* bytes, uint32_t length) {
    auto& f = *static_cast<FakeClipboard*>(context);
    f.text.assign(bytes, length);
    f.has = true;
    f.sets++;
    return true;
}
// The block comes from MemAlloc because the receiver releases it with MemFree. The has flag alone
// decides whether there is text, so a test can empty the clipboard without touching the string.
char* FakeGet(void* context, uint32_t* length) {
    auto& f = *static_cast<FakeClipboard*>(context);
    if (!f.has) return nullptr;
    char* t = static_cast<char*>(MemAlloc(f.text.size() + 1));
    std::memcpy(t, f.text.c_str(), f.text.size() + 1);
    if (length) *length = static_cast<uint32_t>(f.text.size());
    return t;
}
bool FakeHas(void* context) {
    return static_cast<FakeClipboard*>(context)->has;
}
const ClipboardProcs kFakeProcs = {FakeSet, FakeGet, FakeHas};

TEST(CopySelection, GoesToTheStagesClipboard) {
    ClearInProcessClipboard();
    VirtualPlayer p;
    FakeClipboard fake;
    p.clipboard = &kFakeProcs;
    p.clipboardContext = &fake;
    p.codePage = 932;
    PlacedObject object{};
    // The field reaches the clipboard and the code page by way of its object, the object's display
    // and that display's stage, hence the check of the stage link below.
    object.display = &p.displayState;
    ASSERT_EQ(p.displayState.stage, &p);
    EditTextState s{};
    s.object = &object;
    ASSERT_TRUE(SetFieldText(s, "\x82\xA0z"));  // two codes in 932
    FreeText release{s};
    EXPECT_EQ(s.length, 2);
    s.anchor = 0;
    s.caret = 2;
    EXPECT_FALSE(ClipboardHasText(s));
    CopySelection(s);
    EXPECT_EQ(fake.text, "\x82\xA0z");
    EXPECT_TRUE(ClipboardHasText(s));
    EXPECT_EQ(InProcessText(), "(none)");
    // Pasting from an empty clipboard changes nothing.
    fake.has = false;
    // Serves as a marker: a paste that inserts text clears this flag, so finding it still set
    // shows that the empty paste left the state alone.
    s.caretAtLineEnd = true;
    PasteText(s);
    EXPECT_TRUE(s.caretAtLineEnd);
    EXPECT_EQ(s.length, 2);
    // Pasting replaces the selection with the stage's text in its code page.
    fake.text = "\x82\xA0\r\n!";
    fake.has = true;
    s.anchor = 1;
    s.caret = 2;
    // The selection is the 'z' at 1 to 2. The clipboard's five bytes become three codes, 0x82A0,
    // 13 and '!', so the length is 1 + 3 = 4 and the caret lands behind them.
    PasteText(s);
    EXPECT_EQ(Codes(s.text, s.text + s.length), (Codes{0x82A0, 0x82A0, 13, '!'}));
    EXPECT_EQ(s.caret, 4);
    EXPECT_FALSE(s.caretAtLineEnd);
    EXPECT_EQ(fake.sets, 1);
}

TEST(EditMenuState, WhatTheFieldOffers) {
    constexpr uint32_t kAll =
        kEditMenuCut | kEditMenuCopy | kEditMenuPaste | kEditMenuDelete | kEditMenuSelectAll;
    // Read-only drops the entries that change the text, password drops cut and copy, and no-select
    // leaves nothing, not even select all. Paste also needs text on the clipboard; cut, copy and
    // delete need a selection.
    struct Case {
        uint16_t flags;
        bool selected;
        bool clipboard;
        uint32_t bits;
    } cases[] = {
        {0, false, false, kEditMenuSelectAll},
        {0, false, true, kEditMenuSelectAll | kEditMenuPaste},
        {0, true, true, kAll},
        {0, true, false, kAll & ~kEditMenuPaste},
        {FlagReadOnly, true, true, kEditMenuCopy | kEditMenuSelectAll},
        {FlagReadOnly, false, true, kEditMenuSelectAll},
        {FlagPassword, true, true, kEditMenuSelectAll | kEditMenuPaste | kEditMenuDelete},
        {FlagPassword, true, false, kEditMenuSelectAll | kEditMenuDelete},
        {FlagPassword | FlagReadOnly, true, true, kEditMenuSelectAll},
        {FlagNoSelect, true, true, 0},
    };
    for (const Case& c : cases) {
        ClearInProcessClipboard();
        if (c.clipboard) kInProcessClipboardProcs.setText(nullptr, "t", 1);
        // Anchor 1 with caret 3 selects two characters; equal positions mean no selection.
        EditTextState s = Field("hello", 1, c.selected ? 3 : 1, c.flags);
        FreeText release{s};
        EXPECT_EQ(EditMenuState(&s), c.bits)
            << "flags " << c.flags << " selected " << c.selected << " clipboard " << c.clipboard;
    }
    EXPECT_EQ(EditMenuState(nullptr), 0u);
    ClearInProcessClipboard();
}

}  // namespace
}  // namespace vorla
