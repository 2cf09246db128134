// The font writer on Debian's Liberation fonts: outlines against FreeType's
// own view of the same glyphs, metrics, kerning, the font tag layouts and the
// static text layout.
#include "authoring/fonts.h"

#include "authoring/bit_writer.h"
#include "authoring/records.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorla {

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the font writer in two ways. Tests on real font files load the same glyph through
// LoadFont and through FreeType in raw font units, then convert FreeType's numbers to the writer's
// 1024-unit, y-down space before comparing. Tests on tag layouts use a tiny hand-built font
// instead, so that the expected bytes can be written out in full. The code-table test joins the
// two: it searches the bytes made from a real font with a bisection like the player's. The last
// test needs no font and samples cubic curves against their quadratic pieces.
const std::string kSans = std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Regular.ttf";
const std::string kSansBold = std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Bold.ttf";

// Converts font units to 1024 units per em, rounding halves away from zero: with an em of 2048,
// 1409 gives 704.5 and so 705. That rounding is symmetric, so negating the result equals scaling
// the negated value, which the y flips below depend on.
int32_t Scaled(long v, long upem) {
    return static_cast<int32_t>(std::lround(static_cast<double>(v) * 1024.0 / upem));
}

// Reads a little-endian word. There is no bounds check, so `at + 1` must lie inside the bytes.
uint32_t U16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// U16 returns an unsigned 32-bit value, so shifting the high half by 16 cannot overflow a signed
// int.
uint32_t U32(const Bytes& b, size_t at) {
    return U16(b, at) | (U16(b, at + 2) << 16);
}

// FreeType's face, unscaled, for comparisons.
struct Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit Face(const std::string& path) {
        EXPECT_EQ(FT_Init_FreeType(&lib), 0);
        EXPECT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
    }
    // The face belongs to the library, so it has to be released first.
    ~Face() {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    // Loads the glyph into the face's single slot and returns that slot's outline in font units.
    // The next Load overwrites both the outline and the slot's metrics, so finish with one glyph
    // before loading another.
    FT_Outline& Load(uint32_t ch) {
        EXPECT_EQ(FT_Load_Char(face, ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        return face->glyph->outline;
    }
    long Upem() const { return face->units_per_EM; }
};

// Loads the glyphs for the characters of `text`. A failed load is recorded as a test failure and
// yields an empty font, so callers check the glyph count where they must not index into nothing.
FontData Load(const std::string& text, const std::string& path = kSans) {
    FontResult<FontData> r = LoadFont(path, CodesOf(text));
    EXPECT_TRUE(r) << r.error;
    return r ? *r : FontData{};
}

TEST(Fonts, SimpleGlyphBoundsMatchFreeTypeBoxScaledWithYDown) {
    Face ft(kSans);
    for (char ch : std::string("lIo")) {
        SCOPED_TRACE(ch);
        FontData font = Load(std::string(1, ch));
        ASSERT_EQ(font.glyphs.size(), 1u);
        const FontGlyph& g = font.glyphs[0];
        FT_BBox box;
        // The control box encloses off-points as well as the curve itself. For the straight-sided
        // letters the two are the same.
        FT_Outline_Get_CBox(&ft.Load(static_cast<uint8_t>(ch)), &box);
        ASSERT_TRUE(g.bounds);
        EXPECT_EQ(g.bounds->xmin, Scaled(box.xMin, ft.Upem()));
        EXPECT_EQ(g.bounds->xmax, Scaled(box.xMax, ft.Upem()));
        // Flipping y swaps the roles of the limits: a top at 1466 in an em of 2048 becomes ymin
        // -733.
        EXPECT_EQ(g.bounds->ymin, -Scaled(box.yMax, ft.Upem()));
        EXPECT_EQ(g.bounds->ymax, -Scaled(box.yMin, ft.Upem()));
        // An 'o' has an outer and an inner outline; the other two letters are a single one.
        EXPECT_EQ(g.contours.size(), ch == 'o' ? 2u : 1u);
        if (ch != 'o') {
            // A straight-sided stem: four corners, no curves.
            ASSERT_EQ(g.contours[0].size(), 4u);
            // Four entries for four corners also means that the contour does not repeat its first
            // point to close itself.
            for (const PathPoint& p : g.contours[0])
                EXPECT_FALSE(p.control);
        }
    }
}

// In a TrueType outline two neighbouring off-points imply an on-point halfway between them, which
// the font file does not store. The test finds such pairs in FreeType's points and looks for each
// midpoint among the anchors the writer produced.
TEST(Fonts, ImpliedOnPointsSitBetweenTwoOffPoints) {
    Face ft(kSans);
    FontData font = Load("o");
    const FT_Outline& o = ft.Load('o');
    std::vector<Point> anchors;
    for (const std::vector<PathPoint>& c : font.glyphs[0].contours)
        for (const PathPoint& p : c)
            anchors.push_back({p.x, p.y});
    int implied = 0;
    int start = 0;
    for (int c = 0; c < o.n_contours; c++) {
        // FreeType stores the index of a contour's last point, inclusive, so the next contour
        // starts one after it.
        const int end = o.contours[c];
        for (int i = start; i <= end; i++) {
            // The last point is paired with the first, because the contour is closed and an
            // implied point may sit across the seam.
            const int j = i == end ? start : i + 1;
            if (FT_CURVE_TAG(o.tags[i]) != FT_CURVE_TAG_CONIC ||
                FT_CURVE_TAG(o.tags[j]) != FT_CURVE_TAG_CONIC)
                continue;
            // Doubling the em does the halving inside the single rounding: x values 100 and 301 in
            // an em of 2048 give 401 x 1024 / 4096 = 100.25, so 100.
            const Point mid{Scaled(o.points[i].x + o.points[j].x, 2 * ft.Upem()),
                            -Scaled(o.points[i].y + o.points[j].y, 2 * ft.Upem())};
            // One unit of difference is accepted, since rounding the two off-points first and
            // averaging them afterwards can land one away from rounding once.
            bool found = false;
            for (const Point& a : anchors)
                found |= std::abs(a.x - mid.x) <= 1 && std::abs(a.y - mid.y) <= 1;
            EXPECT_TRUE(found) << "implied point " << mid.x << "," << mid.y;
            implied++;
        }
        start = end + 1;
    }
    // Without this the loop could pass by never meeting a pair of off-points.
    EXPECT_GT(implied, 0);
    // Every off-point of the face is a curve's control point.
    int curves = 0;
    for (const std::vector<PathPoint>& c : font.glyphs[0].contours)
        for (const PathPoint& p : c)
            curves += p.control.has_value();
    int offPoints = 0;
    for (int i = 0; i < o.n_points; i++)
        offPoints += FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_CONIC;
    EXPECT_EQ(curves, offPoints);
}

TEST(Fonts, MetricsAreFreeTypesScaledTo1024) {
    Face ft(kSans);
    FontData font = Load("AVo ");
    EXPECT_EQ(font.name, "Liberation Sans");
    EXPECT_FALSE(font.bold);
    EXPECT_EQ(font.ascent, Scaled(ft.face->ascender, ft.Upem()));
    // FreeType's descender is negative below the baseline, while the writer keeps it as a positive
    // distance.
    EXPECT_EQ(font.descent, -Scaled(ft.face->descender, ft.Upem()));
    EXPECT_GT(font.descent, 0);
    ASSERT_EQ(font.glyphs.size(), 4u);
    for (const FontGlyph& g : font.glyphs) {
        // Called for its side effect: it fills the glyph slot whose advance the next line reads.
        ft.Load(g.code);
        EXPECT_EQ(g.advance, Scaled(ft.face->glyph->metrics.horiAdvance, ft.Upem())) << g.code;
    }
    // The space is blank: no bounds, a shape of only the bit counts and the end.
    const FontGlyph& space = font.glyphs[*font.GlyphIndex(' ')];
    EXPECT_FALSE(space.bounds);
    EXPECT_EQ(space.shape, (Bytes{0x10, 0x00}));
    EXPECT_TRUE(Load("B", kSansBold).bold);
}

TEST(Fonts, KerningOfAV) {
    Face ft(kSans);
    ASSERT_TRUE(FT_HAS_KERNING(ft.face));
    FontData font = Load("AV");
    FT_Vector k;
    ASSERT_EQ(FT_Get_Kerning(ft.face, FT_Get_Char_Index(ft.face, 'A'),
                             FT_Get_Char_Index(ft.face, 'V'), FT_KERNING_UNSCALED, &k),
              0);
    // A zero here would let the comparison below pass without showing that any kerning was read.
    ASSERT_NE(k.x, 0);
    EXPECT_EQ(font.Kerning('A', 'V'), Scaled(k.x, ft.Upem()));
    EXPECT_LT(font.Kerning('A', 'V'), 0);
    EXPECT_EQ(font.Kerning('A', 'A'), 0);
}

TEST(Fonts, ErrorsAreReported) {
    FontResult<FontData> missing = LoadFont("/nonexistent/font.ttf", CodesOf("a"));
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("/nonexistent/font.ttf"), std::string::npos);
    // U+4E00 is not in Liberation Sans.
    FontResult<FontData> noGlyph = LoadFont(kSans, {0x41, 0x4E00}, true);
    EXPECT_FALSE(noGlyph);
    EXPECT_NE(noGlyph.error.find("4E00"), std::string::npos) << noGlyph.error;
    // The wide flag is left off here, so a code above 0xFF is refused with an error that points to
    // 16-bit codes.
    FontResult<FontData> narrow = LoadFont(kSans, {0x141});
    EXPECT_FALSE(narrow);
    EXPECT_NE(narrow.error.find("16-bit"), std::string::npos) << narrow.error;
    // Code page 1252: 0x80 is the euro sign.
    FontResult<FontData> euro = LoadFont(kSans, {0x80});
    ASSERT_TRUE(euro) << euro.error;
    // The glyph keeps the single-byte code it was asked for, not the euro's Unicode value.
    EXPECT_EQ(euro->glyphs[0].code, 0x80);
}

// A font made by hand, so that sizes and layouts are known exactly.
FontData HandFont() {
    FontData f;
    f.name = "Hand";
    f.ascent = 900;
    f.descent = 200;
    FontGlyph a;
    a.code = 'a';
    a.advance = 512;
    // The order is xmin, xmax, ymin, ymax, with negative y above the baseline.
    a.bounds = Rect{0, 400, -600, 0};
    // The two shapes differ in length, three bytes and four, so a wrong offset or a swapped glyph
    // shows up in the expected bytes.
    a.shape = {0x10, 0xAA, 0x00};
    FontGlyph b;
    b.code = 'b';
    b.advance = 1024;
    b.bounds = Rect{0, 1024, -1024, 0};
    b.shape = {0x10, 0xBB, 0xBB, 0x00};
    f.glyphs = {a, b};
    // A quarter of an em tighter, which halves the advance of 'a' when a 'b' follows.
    f.kerning = {{'a', 'b', -256}};
    return f;
}

// The bisection search the player runs over a code table.
uint32_t GlyphForCode(const Bytes& table, size_t at, uint32_t n, bool wide, uint32_t code) {
    // The entries must ascend. Searching 'b' in {a, b} looks at index 0, moves lo to 1 and finds
    // it there. With n = 0, hi starts at -1 and the loop is skipped, giving 0xFFFF, the answer for
    // an absent code.
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(n) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) >> 1;
        const uint32_t entry = wide ? U16(table, at + 2 * mid) : table[at + mid];
        if (code == entry) return static_cast<uint32_t>(mid);
        if (code < entry) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return 0xFFFF;
}

TEST(Fonts, GlyphShapeIsOneFillWithMoveAndFill0Only) {
    FontData font = Load("o");
    const Bytes& s = font.glyphs[0].shape;
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0], 0x10);  // 1 fill bit, no line bits
    // First record: a style change (0) with flags move-to and fill 0 (00011).
    EXPECT_EQ(s[1] >> 2, 0x03);
}

TEST(Fonts, FontBodyOffsetsAndFontInfo) {
    const FontData f = HandFont();
    const Bytes body = FontBody(7, f);
    // After the id come offsets counted from the start of the offset table: two 2-byte entries
    // make the first shape start at 4, and its three bytes put the second at 7.
    EXPECT_EQ(body, (Bytes{7, 0, 4, 0, 7, 0, 0x10, 0xAA, 0x00, 0x10, 0xBB, 0xBB, 0x00}));
    FontData wide = f;
    wide.wideCodes = true;
    wide.bold = true;
    EXPECT_EQ(FontInfoBody(7, f), (Bytes{7, 0, 4, 'H', 'a', 'n', 'd', 0, 'a', 'b'}));
    // Wide codes and bold together set the flags to 0x03, and each code then takes two bytes.
    EXPECT_EQ(FontInfoBody(7, wide), (Bytes{7, 0, 4, 'H', 'a', 'n', 'd', 0x03, 'a', 0, 'b', 0}));
}

TEST(Fonts, Font2BodyLayout) {
    const FontData f = HandFont();
    const Bytes head = {9, 0, 0x80, 0, 4, 'H', 'a', 'n', 'd', 2, 0};
    const Bytes shapes = {0x10, 0xAA, 0x00, 0x10, 0xBB, 0xBB, 0x00};
    // Ascent 900 is 0x0384, low byte first, then descent 200 and a zero word. The advances 512 and
    // 1024 follow, then one kerning pair whose -256 is stored as 0xFF00.
    const Bytes layout = {0x84, 0x03, 200, 0, 0,   0,   0x00, 0x02,
                          0x00, 0x04, 1,   0, 'a', 'b', 0x00, 0xFF};
    Bytes narrow = head;
    // Unlike the older font tag, this table has one extra entry that leads to the codes: three
    // 2-byte entries give 6, then 6 + 3 = 9 and 9 + 4 = 13.
    for (uint8_t v : {6, 0, 9, 0, 13, 0})
        narrow.push_back(v);
    narrow.insert(narrow.end(), shapes.begin(), shapes.end());
    narrow.insert(narrow.end(), {'a', 'b'});
    narrow.insert(narrow.end(), layout.begin(), layout.end());
    EXPECT_EQ(Font2Body(9, f), narrow);

    Bytes wideOffsets = head;
    wideOffsets[2] = 0x88;
    // The same table with 4-byte entries is 12 bytes long, so each offset moves up by 6.
    for (uint8_t v : {12, 0, 0, 0, 15, 0, 0, 0, 19, 0, 0, 0})
        wideOffsets.push_back(v);
    wideOffsets.insert(wideOffsets.end(), shapes.begin(), shapes.end());
    wideOffsets.insert(wideOffsets.end(), {'a', 'b'});
    wideOffsets.insert(wideOffsets.end(), layout.begin(), layout.end());
    EXPECT_EQ(Font2Body(9, f, {.wideOffsets = true}), wideOffsets);

    Bytes plain = head;
    plain[2] = 0x41;  // bold, Japanese, no layout block
    for (uint8_t v : {6, 0, 9, 0, 13, 0})
        plain.push_back(v);
    plain.insert(plain.end(), shapes.begin(), shapes.end());
    plain.insert(plain.end(), {'a', 'b'});
    FontData bold = f;
    bold.bold = true;
    EXPECT_EQ(Font2Body(9, bold, {.japanese = true, .layout = false}), plain);
}

TEST(Fonts, Font2TakesWideOffsetsWhenShapesOutgrowSixteenBits) {
    FontData f = HandFont();
    f.glyphs[0].shape.assign(40000, 0);
    f.glyphs[1].shape.assign(40000, 0);
    const Bytes body = Font2Body(1, f, {.layout = false});
    // The wide-offset flag is set although no option asked for it: with 2-byte entries the code
    // table would start at 80006, past 65535.
    EXPECT_EQ(body[2], 0x08);
    // Id, flags, name length, the four letters of the name and the glyph count.
    const size_t table = 2 + 2 + 1 + 4 + 2;
    EXPECT_EQ(U32(body, table), 12u);
    EXPECT_EQ(U32(body, table + 4), 40012u);
    EXPECT_EQ(U32(body, table + 8), 80012u);
    EXPECT_EQ(body.size(), table + 80012 + 2);
    // TagFont has only 16-bit offsets: a third shape would start past them.
    EXPECT_NO_THROW(FontBody(1, f));
    // The table grows to 6 bytes, so the third shape would start at 80006. With two glyphs the
    // last start is 40004, which fits even though the body is longer than 65535 bytes.
    f.glyphs.push_back(f.glyphs[1]);
    EXPECT_THROW(FontBody(1, f), std::length_error);
}

TEST(Fonts, CodeTableIsSortedAndFoundByBisection) {
    struct Case {
        std::vector<uint16_t> codes;
        bool wide;
    };
    const Case cases[] = {
        {CodesOf("zebra Quick"), false},
        {{0x20AC, 0x41, 0x3A9, 0x62, 0xE9}, true},  // euro, A, omega, b, e acute
    };
    for (const Case& c : cases) {
        FontResult<FontData> r = LoadFont(kSans, c.codes, c.wide);
        ASSERT_TRUE(r) << r.error;
        const Bytes body = Font2Body(2, *r);
        // The name has a variable length, so the glyph count sits at 5 plus that length and the
        // offset table two bytes later.
        const uint32_t n = U16(body, 5 + r->name.size());
        const size_t table = 7 + r->name.size();
        EXPECT_EQ(body[2] & 0x04, c.wide ? 0x04 : 0);
        // The entry after the last glyph's holds the code table's offset. Reading it as 16 bits
        // assumes shapes small enough for narrow offsets.
        const size_t codes = table + U16(body, table + 2 * n);
        uint32_t previous = 0;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t code = c.wide ? U16(body, codes + 2 * i) : body[codes + i];
            // The first code has no predecessor. Strict ascent for the rest also rules out
            // duplicates.
            if (i > 0) {
                EXPECT_LT(previous, code);
            }
            previous = code;
            EXPECT_EQ(GlyphForCode(body, codes, n, c.wide, code), i);
            EXPECT_EQ(r->GlyphIndex(static_cast<uint16_t>(code)), i);
            // Entry i of the offset table leads to glyph i's shape.
            const size_t at = table + U16(body, table + 2 * i);
            const Bytes& shape = r->glyphs[i].shape;
            EXPECT_TRUE(std::equal(shape.begin(), shape.end(), body.begin() + at));
        }
        // Neither case contains '!', so the search must run out and report it as absent.
        EXPECT_EQ(GlyphForCode(body, codes, n, c.wide, '!'), 0xFFFFu);
    }
}

TEST(Fonts, StaticTextBodyLayout) {
    const FontData f = HandFont();
    TextRun run{3, &f, 200, 0xFF336699, 10, 300, CodesOf("ab")};
    FontResult<StaticText> text = StaticTextBody(5, {run}, false);
    ASSERT_TRUE(text) << text.error;
    // Advances: (512 - 256) x 200 / 1024 = 50 (kerned), 1024 x 200 / 1024 = 200.
    // Bounds: "a" from x 10 to 10 + 78, "b" from 60 to 260, up to 200 above
    // the baseline.
    const Rect bounds{10, 260, 100, 300};
    EXPECT_EQ(text->bounds.xmin, bounds.xmin);
    EXPECT_EQ(text->bounds.xmax, bounds.xmax);
    EXPECT_EQ(text->bounds.ymin, bounds.ymin);
    EXPECT_EQ(text->bounds.ymax, bounds.ymax);
    BitWriter w;
    w.WriteU16(5);
    WriteRect(w, bounds);
    w.WriteU8(0x00);  // identity matrix: no scale, no rotation, 0-bit translation
    Bytes expected = w.Take();
    // An advance of 200 needs 9 bits with its sign, and one bit tells two glyphs apart. Two glyphs
    // thus take 20 bits, padded to three bytes; the final 0 ends the records.
    const Bytes rest = {1,    9,                 // glyph index bits, advance bits
                        0x0F, 3,    0,           // font, colour, x, y
                        0x99, 0x66, 0x33,        // RGB
                        10,   0,    0x2C, 0x01,  // x 10, y 300
                        200,  0,    2,           // height 200, 2 glyphs
                        0x0C, 0xAC, 0x80,        // 0|000110010 1|011001000
                        0};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(text->body, expected);

    // TagText2 writes the alpha too.
    FontResult<StaticText> text2 = StaticTextBody(5, {run}, true);
    ASSERT_TRUE(text2);
    EXPECT_EQ(text2->body.size(), expected.size() + 1);
    // The 17 counts the expected bytes from the record's flags onward. Flags, a 2-byte font id and
    // three colour bytes come before the alpha, hence + 6.
    EXPECT_EQ(text2->body[expected.size() - 17 + 6], 0xFF);
}

TEST(Fonts, StaticTextLinesAndLongRuns) {
    const FontData f = HandFont();
    // Line step (900 + 200) x 100 / 1024 = 107 (rounded) + 3 of leading.
    std::vector<TextRun> runs = TextLines(1, f, 100, 0xFF000000, 0, 500, {"ab", "ba"}, 3);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].y, 610);
    FontResult<StaticText> text = StaticTextBody(1, runs, true);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bounds.ymin, 500 - 100);
    EXPECT_EQ(text->bounds.ymax, 610);
    // The second line's record only moves the pen: x and y, same style.
    const Bytes& b = text->body;
    // Counts back from the end: the closing zero, then flags, x, y, the glyph count and two 9-bit
    // glyphs packed into three bytes.
    const size_t second = b.size() - 1 - (1 + 2 + 2 + 1 + 3);
    EXPECT_EQ(b[second], 0x03);
    EXPECT_EQ(U16(b, second + 3), 610u);

    // 300 glyphs: a record of 255, then one of 45 that states where its pen is.
    TextRun longRun{1, &f, 100, 0xFF000000, 0, 0, std::vector<uint16_t>(300, 'b')};
    FontResult<StaticText> many = StaticTextBody(1, {longRun}, false);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->bounds.xmax, 300 * 100);
    const Bytes& m = many->body;
    // Each glyph takes 1 index bit and 8 advance bits, so 45 of them fill 405 bits, rounded up to
    // 51 bytes.
    const size_t tail = m.size() - 1 - ((45 * 9 + 7) / 8) - 4;  // flags, x, count
    EXPECT_EQ(m[tail], 0x01);
    EXPECT_EQ(U16(m, tail + 1), 255u * 100);
    // A pen beyond what a record's 16-bit offset holds is an error.
    longRun.height = 1024;
    // At this height each 'b' advances 1024, so the second record would start at 255 x 1024 =
    // 261120.
    FontResult<StaticText> far = StaticTextBody(1, {longRun}, false);
    EXPECT_FALSE(far);
    EXPECT_NE(far.error.find("32767"), std::string::npos) << far.error;
    // So is a code the font has no glyph for.
    FontResult<StaticText> unknown =
        StaticTextBody(1, {{1, &f, 100, 0, 0, 0, CodesOf("abc")}}, false);
    EXPECT_FALSE(unknown);
    EXPECT_NE(unknown.error.find("0063"), std::string::npos) << unknown.error;
}

TEST(Fonts, CubicsBecomeCloseQuadratics) {
    // A quadratic raised to a cubic comes back as quadratics on the same curve.
    const CurvePoint q0{0, 0}, qc{600, 900}, q2{1200, 0};
    // Raising the degree puts each inner control two thirds of the way from an end to the
    // quadratic's control: (400, 600) and (800, 600) here.
    const std::array<CurvePoint, 4> raised = {
        q0, CurvePoint{(q0.x + 2 * qc.x) / 3, (q0.y + 2 * qc.y) / 3},
        CurvePoint{(q2.x + 2 * qc.x) / 3, (q2.y + 2 * qc.y) / 3}, q2};
    // A quarter circle of radius 2048 (a glyph's size).
    const double k = 0.5522847498 * 2048;
    const std::array<CurvePoint, 4> arc = {CurvePoint{2048, 0}, CurvePoint{2048, k},
                                           CurvePoint{k, 2048}, CurvePoint{0, 2048}};
    for (const auto& cubic : {raised, arc}) {
        const std::vector<QuadraticPiece> pieces = QuadraticsOfCubic(cubic);
        ASSERT_EQ(pieces.size(), static_cast<size_t>(kCubicPieces));
        // The end point must match exactly, not just closely, so that the next edge of a contour
        // starts where this one stops.
        EXPECT_EQ(pieces.back().end.x, cubic[3].x);
        EXPECT_EQ(pieces.back().end.y, cubic[3].y);
        // A piece stores only its control and end; its start is the end of the piece before, so
        // `from` moves on only after the piece has been sampled.
        CurvePoint from = cubic[0];
        double worst = 0;
        for (int i = 0; i < kCubicPieces; i++) {
            const QuadraticPiece& q = pieces[static_cast<size_t>(i)];
            for (int s = 0; s <= 8; s++) {
                const double u = s / 8.0;
                // Same parameter on both: the piece covers [i, i + 1] / pieces.
                const double t = (i + u) / kCubicPieces;
                const double qx =
                    (1 - u) * (1 - u) * from.x + 2 * u * (1 - u) * q.control.x + u * u * q.end.x;
                const double qy =
                    (1 - u) * (1 - u) * from.y + 2 * u * (1 - u) * q.control.y + u * u * q.end.y;
                const double v = 1 - t;
                const double cx = v * v * v * cubic[0].x + 3 * v * v * t * cubic[1].x +
                                  3 * v * t * t * cubic[2].x + t * t * t * cubic[3].x;
                const double cy = v * v * v * cubic[0].y + 3 * v * v * t * cubic[1].y +
                                  3 * v * t * t * cubic[2].y + t * t * t * cubic[3].y;
                // The distance at equal parameters is never less than the distance to the nearest
                // point of the other curve, so the limit below is on the strict side.
                worst = std::max(worst, std::hypot(qx - cx, qy - cy));
            }
            from = q.end;
        }
        EXPECT_LT(worst, 1.0);
    }
}

}  // namespace

}  // namespace vorla
