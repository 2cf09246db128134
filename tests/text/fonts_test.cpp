// Font lookups on fonts defined by hand-written tags: offset tables of both
// widths, the code table's bisection, metrics scaling, names, and bodies
// whose offsets and counts point past their end.
#include <gtest/gtest.h>

#include "../core/stage_fixture.h"
#include "core/character.h"
#include "text/fonts.h"
#include "text_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

class FontsTest : public ::testing::Test {
  protected:
    // Closes the movie with a frame and feeds it to p, so every tag must be added before the call.
    // Further fonts of the same movie are then fetched with FindCharacter.
    const Character& Load(MovieWriter& w, uint16_t id = 1) {
        w.ShowFrame();
        Feed(p, w.Finish());
        const Character* c = FindCharacter(p, id);
        EXPECT_TRUE(c && c->kind == KindFont);
        // The check above does not stop the test, so a missing font still needs an object that
        // outlives the call to refer to.
        static const Character none{};
        return c ? *c : none;
    }
    VirtualPlayer p;
};

// The codes ascend, as the bisection requires, and code i belongs to glyph i. In flags, 0x08 makes
// Font2Body write four-byte offsets and 0x04 two-byte codes.
Font2 ThreeGlyphs(uint16_t flags) {
    Font2 f;
    f.flags = flags;
    f.glyphs = {SquareGlyph(), TriangleGlyph(), SquareGlyph()};
    f.codes = {0x20, 0x41, 0x61};
    return f;
}

TEST_F(FontsTest, OffsetsAndCodeTableOfBothOffsetWidths) {
    const uint32_t square = static_cast<uint32_t>(SquareGlyph().size());
    const uint32_t triangle = static_cast<uint32_t>(TriangleGlyph().size());
    for (uint16_t flags : {uint16_t{0}, uint16_t{0x08}}) {
        MovieWriter w;
        w.AddTag(TagFont2, Font2Body(ThreeGlyphs(flags)));
        // Both rounds define font 1, so each gets a player of its own.
        VirtualPlayer fresh;
        w.ShowFrame();
        Feed(fresh, w.Finish());
        const Character& f = *FindCharacter(fresh, 1);
        // Offsets count from the start of the offset table. Three glyphs need four entries, the
        // last naming the code table, so the first glyph starts at 4 * 2 = 8 or 4 * 4 = 16.
        const uint32_t table = 4 * (flags ? 4 : 2);
        EXPECT_EQ(GlyphOffset(f, 0), table) << flags;
        EXPECT_EQ(GlyphOffset(f, 1), table + square) << flags;
        EXPECT_EQ(GlyphOffset(f, 3), table + 2 * square + triangle) << "the code table";
        EXPECT_EQ(GlyphForCode(f, 0x61), 2) << flags;
        // The last entry is 3; the bytes where entry 4 would stand already belong to the first
        // glyph's outline.
        EXPECT_EQ(GlyphOffset(f, 4), kNoGlyphOffset) << "an entry past the body";
    }
}

TEST_F(FontsTest, GlyphForCodeBisectsByteAndWideTables) {
    MovieWriter w;
    w.AddTag(TagFont2, Font2Body(ThreeGlyphs(0)));
    Font2 wide = ThreeGlyphs(0x04);
    wide.id = 2;
    wide.codes = {0x41, 0x141, 0x3042};
    w.AddTag(TagFont2, Font2Body(wide));
    const Character& narrow = Load(w);
    const Character& wideFont = *FindCharacter(p, 2);
    // The hits cover the first, middle and last code of each table, the misses a code below the
    // first and codes between two entries. 0x141 must miss in the byte table although its low byte
    // equals the 0x41 stored there.
    struct Case {
        const Character* font;
        uint32_t code;
        uint16_t glyph;
    } cases[] = {
        {&narrow, 0x41, 1},          {&narrow, 0x20, 0},        {&narrow, 0x61, 2},
        {&narrow, 0x141, kNoGlyph},  {&narrow, 0x42, kNoGlyph}, {&narrow, 0x00, kNoGlyph},
        {&wideFont, 0x141, 1},       {&wideFont, 0x3042, 2},    {&wideFont, 0x41, 0},
        {&wideFont, 0x61, kNoGlyph},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlyphForCode(*c.font, c.code), c.glyph) << std::hex << c.code;
}

TEST_F(FontsTest, FontOneHasNoCodesAndTakesItsFirstFontInfo) {
    MovieWriter w;
    w.AddTag(TagFont, Font1Body(1, {SquareGlyph(), TriangleGlyph()}));
    w.AddTag(TagFontInfo, FontInfoBody(1, "First", 0x02, {0x41, 0x42}));
    w.AddTag(TagFontInfo, FontInfoBody(1, "Second", 0x04, {0x61, 0x62}));
    const Character& f = Load(w);
    // Two glyphs make a table of two u16 entries, so the first outline starts at byte 4. Unlike
    // TagFont2, this table has no extra entry for a code table.
    EXPECT_EQ(GlyphOffset(f, 0), 4u);
    EXPECT_EQ(GlyphForCode(f, 0x41), kNoGlyph) << "static text addresses glyphs by index";
    const FontNameResult name = FontName(f);
    EXPECT_EQ(std::string(name.name, name.length), "First") << "the second info is ignored";
    EXPECT_TRUE(name.bold);
    EXPECT_FALSE(name.italic);
    EXPECT_FALSE(name.japanese);
}

TEST_F(FontsTest, FontTwoNamesItselfWithItsFlags) {
    MovieWriter w;
    // These bits belong to the TagFont2 flags word; the flags byte of TagFontInfo is laid out
    // differently.
    Font2 f = ThreeGlyphs(0x01 | 0x02 | 0x40);
    f.name = "Gothic";
    w.AddTag(TagFont2, Font2Body(f));
    const FontNameResult name = FontName(Load(w));
    EXPECT_EQ(std::string(name.name, name.length), "Gothic");
    EXPECT_TRUE(name.bold && name.italic && name.japanese);
}

TEST_F(FontsTest, MetricsAndAdvancesScaleToTheHeightTruncating) {
    MovieWriter w;
    Font2 f = ThreeGlyphs(0);
    // Makes Font2Body set flag 0x80 and append ascent, descent, a zero word and one advance per
    // glyph behind the code table.
    f.layout = true;
    f.ascent = 900;
    f.descent = 200;
    f.advances = {512, 1000, 0xFFFF};
    w.AddTag(TagFont2, Font2Body(f));
    Font2 bare = ThreeGlyphs(0);
    bare.id = 2;
    w.AddTag(TagFont2, Font2Body(bare));
    const Character& font = Load(w);
    const FontMetricsResult m = FontMetrics(font, 400);
    EXPECT_EQ(m.ascent, 351);  // 900 * 400 / 1024 = 351.56
    EXPECT_EQ(m.descent, 78);  // 78.125
    EXPECT_EQ(GlyphAdvance(font, 0, 400), 200);
    EXPECT_EQ(GlyphAdvance(font, 1, 400), 390);  // 390.6
    // At height 1024 the scale is 1, so the stored value comes back unchanged; read as signed it
    // would be -1.
    EXPECT_EQ(GlyphAdvance(font, 2, 1024), 0xFFFF) << "advances are unsigned";
    EXPECT_EQ(GlyphAdvance(font, 3, 400), 0) << "no such glyph";
    // Without a layout block nothing is read past the code table.
    const Character& noLayout = *FindCharacter(p, 2);
    EXPECT_EQ(FontMetrics(noLayout, 400).ascent, 0);
    EXPECT_EQ(GlyphAdvance(noLayout, 0, 400), 0);
}

TEST_F(FontsTest, CountsAndOffsetsPastTheBodyFindNothing) {
    // A glyph count far beyond the body: the offset table's entry n and the
    // code table lie outside it.
    BitWriter big;
    // Written by hand because Font2Body keeps counts and offsets consistent. With 5000 glyphs,
    // entry n would lie 10000 bytes into a table of which only four bytes exist.
    big.WriteU16(1);
    big.WriteU16(0);
    big.WriteU8(0);
    big.WriteU16(5000);
    big.WriteU16(4);
    big.WriteU16(0x41);
    // Entry n inside the body, but the code table it names runs past the end.
    BitWriter cut;
    cut.WriteU16(2);
    cut.WriteU16(0);
    cut.WriteU8(0);
    cut.WriteU16(3);
    // Four entries of two bytes fill bytes 0 to 7, so entry 3 names byte 8, the first one behind
    // the table. Only one code byte follows where three glyphs need three.
    for (uint16_t v : {8, 8, 8, 8})
        cut.WriteU16(v);
    cut.WriteU8(0x20);
    // A glyph offset pointing past the body.
    BitWriter far;
    far.WriteU16(3);
    // The only offset is 16384, while the body ends two bytes after the id.
    far.WriteU16(0x4000);
    MovieWriter w;
    w.AddTag(TagFont2, big.Take());
    w.AddTag(TagFont2, cut.Take());
    w.AddTag(TagFont, far.Take());
    const Character& a = Load(w);
    EXPECT_EQ(GlyphForCode(a, 0x41), kNoGlyph);
    EXPECT_EQ(FontMetrics(a, 1024).ascent, 0);
    EXPECT_EQ(GlyphAdvance(a, 0, 1024), 0);
    const Character& b = *FindCharacter(p, 2);
    EXPECT_EQ(GlyphOffset(b, 3), 8u);
    // 0x20 does stand at the table's first place, yet the lookup fails: a code table must fit
    // whole before it is searched.
    EXPECT_EQ(GlyphForCode(b, 0x20), kNoGlyph) << "a code table that passes the end";
    EXPECT_EQ(GlyphOffset(*FindCharacter(p, 3), 0), kNoGlyphOffset);
}

}  // namespace
}  // namespace vorla
