// The font writer on Debian's Liberation fonts: outlines against FreeType's
// own view of the same glyphs, metrics, kerning, the font tag layouts and the
// static text layout.
#include "authoring/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vorla {

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kSans = std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Regular.ttf";
const std::string kSansBold = std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Bold.ttf";

int32_t Scaled(long v, long upem) {
    return static_cast<int32_t>(std::lround(static_cast<double>(v) * 1024.0 / upem));
}

uint32_t U16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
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
    ~Face() {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    FT_Outline& Load(uint32_t ch) {
        EXPECT_EQ(FT_Load_Char(face, ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        return face->glyph->outline;
    }
    long Upem() const { return face->units_per_EM; }
};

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
        FT_Outline_Get_CBox(&ft.Load(static_cast<uint8_t>(ch)), &box);
        ASSERT_TRUE(g.bounds);
        EXPECT_EQ(g.bounds->xmin, Scaled(box.xMin, ft.Upem()));
        EXPECT_EQ(g.bounds->xmax, Scaled(box.xMax, ft.Upem()));
        EXPECT_EQ(g.bounds->ymin, -Scaled(box.yMax, ft.Upem()));
        EXPECT_EQ(g.bounds->ymax, -Scaled(box.yMin, ft.Upem()));
        EXPECT_EQ(g.contours.size(), ch == 'o' ? 2u : 1u);
        if (ch != 'o') {
            // A straight-sided stem: four corners, no curves.
            ASSERT_EQ(g.contours[0].size(), 4u);
            for (const PathPoint& p : g.contours[0])
                EXPECT_FALSE(p.control);
        }
    }
}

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
        const int end = o.contours[c];
        for (int i = start; i <= end; i++) {
            const int j = i == end ? start : i + 1;
            if (FT_CURVE_TAG(o.tags[i]) != FT_CURVE_TAG_CONIC ||
                FT_CURVE_TAG(o.tags[j]) != FT_CURVE_TAG_CONIC)
                continue;
            const Point mid{Scaled(o.points[i].x + o.points[j].x, 2 * ft.Upem()),
                            -Scaled(o.points[i].y + o.points[j].y, 2 * ft.Upem())};
            bool found = false;
            for (const Point& a : anchors)
                found |= std::abs(a.x - mid.x) <= 1 && std::abs(a.y - mid.y) <= 1;
            EXPECT_TRUE(found) << "implied point " << mid.x << "," << mid.y;
            implied++;
        }
        start = end + 1;
    }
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
    EXPECT_EQ(font.descent, -Scaled(ft.face->descender, ft.Upem()));
    EXPECT_GT(font.descent, 0);
    ASSERT_EQ(font.glyphs.size(), 4u);
    for (const FontGlyph& g : font.glyphs) {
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
    FontResult<FontData> narrow = LoadFont(kSans, {0x141});
    EXPECT_FALSE(narrow);
    EXPECT_NE(narrow.error.find("16-bit"), std::string::npos) << narrow.error;
    // Code page 1252: 0x80 is the euro sign.
    FontResult<FontData> euro = LoadFont(kSans, {0x80});
    ASSERT_TRUE(euro) << euro.error;
    EXPECT_EQ(euro->glyphs[0].code, 0x80);
}

}  // namespace

}  // namespace vorla
