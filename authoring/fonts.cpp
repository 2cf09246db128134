/*
 * Turns a font file's outlines into glyph shapes and writes font, font info and static text bodies
 * from them. LoadFont has FreeType walk each requested glyph through the callbacks, which collect
 * scaled contours in a Decomposer; GlyphShape then encodes those contours. The body writers take
 * the resulting FontData, whose glyph order supplies the glyph indices, and TextLines builds runs
 * for StaticTextBody. Glyph data is in units of 1024 to the em with y down, and becomes twips only
 * when text is laid out. LoadFont and StaticTextBody report failures as an error string, while
 * FontBody throws.
 */
#include "authoring/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "authoring/bit_writer.h"
#include "authoring/records.h"

namespace vorla {

namespace {

// Font units to 1024 units, rounded to nearest.
int32_t Scale(long v, long unitsPerEm) {
    // Halves round away from zero: 1001 units of a 2048-unit em are 500.5 and become 501, and
    // -1001 becomes -501.
    return static_cast<int32_t>(std::lround(static_cast<double>(v) * 1024.0 / unitsPerEm));
}

// Collects one glyph's contours and reaches the callbacks as their user pointer. Points are stored
// scaled, but pen stays in font units because CubicTo needs the unrounded start of its curve.
struct Decomposer {
    long unitsPerEm;
    std::vector<std::vector<PathPoint>> contours;
    Point pen{0, 0};  // font units, y up

    Point Map(const FT_Vector* v) const {
        // FreeType's y grows upwards, so it is negated: (512, 700) in a 1024-unit em becomes (512,
        // -700).
        return {Scale(v->x, unitsPerEm), -Scale(v->y, unitsPerEm)};
    }
    // Appends to the newest contour, so MoveTo must have opened one first. The control belongs to
    // the edge that arrives at this point; without one the edge is straight.
    void Add(Point to, std::optional<Point> control) {
        contours.back().push_back({to.x, to.y, control});
    }
};

Decomposer* Of(void* user) {
    return static_cast<Decomposer*>(user);
}

int MoveTo(const FT_Vector* to, void* user) {
    Decomposer* d = Of(user);
    d->contours.emplace_back();
    d->Add(d->Map(to), std::nullopt);
    d->pen = {static_cast<int32_t>(to->x), static_cast<int32_t>(to->y)};
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    Decomposer* d = Of(user);
    d->Add(d->Map(to), std::nullopt);
    d->pen = {static_cast<int32_t>(to->x), static_cast<int32_t>(to->y)};
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    Decomposer* d = Of(user);
    d->Add(d->Map(to), d->Map(control));
    d->pen = {static_cast<int32_t>(to->x), static_cast<int32_t>(to->y)};
    return 0;
}

// A PathPoint has room for one control, so a cubic is split into quadratic pieces. They are
// computed in font units and scaled afterwards, which keeps the rounding to 1024 units out of the
// approximation.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    Decomposer* d = Of(user);
    const std::array<CurvePoint, 4> cubic = {
        CurvePoint{static_cast<double>(d->pen.x), static_cast<double>(d->pen.y)},
        CurvePoint{static_cast<double>(c1->x), static_cast<double>(c1->y)},
        CurvePoint{static_cast<double>(c2->x), static_cast<double>(c2->y)},
        CurvePoint{static_cast<double>(to->x), static_cast<double>(to->y)}};
    const std::vector<QuadraticPiece> pieces = QuadraticsOfCubic(cubic);
    for (size_t i = 0; i < pieces.size(); i++) {
        FT_Vector ctl{std::lround(pieces[i].control.x), std::lround(pieces[i].control.y)};
        // The last piece ends on the given point itself, so a closing curve lands exactly on the
        // contour's start and FoldClosingSegment can recognise it.
        FT_Vector end = *to;
        if (i + 1 < pieces.size())
            end = {std::lround(pieces[i].end.x), std::lround(pieces[i].end.y)};
        d->Add(d->Map(&end), d->Map(&ctl));
    }
    d->pen = {static_cast<int32_t>(to->x), static_cast<int32_t>(to->y)};
    return 0;
}

// FreeType ends each contour at its start point; that last segment becomes
// the closing edge (points[0]'s control), so AddPath does not add another.
void FoldClosingSegment(std::vector<PathPoint>& c) {
    // A lone point has no closing segment, and comparing it with itself would remove it.
    if (c.size() < 2) return;
    const PathPoint& last = c.back();
    if (last.x == c[0].x && last.y == c[0].y) {
        // The control is copied before the pop, since last refers to the element being removed. A
        // square given as five points, the fifth equal to the first, keeps four.
        c[0].control = last.control;
        c.pop_back();
    }
}

std::string Hex(uint16_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", code);
    return buf;
}

// A narrow code keeps its low byte only, so codes must fit beforehand; LoadFont refuses codes
// above 255 for a narrow font.
void WriteCode(BitWriter& w, uint16_t code, bool wide) {
    if (wide) {
        w.WriteU16(code);
    } else {
        w.WriteU8(static_cast<uint8_t>(code));
    }
}

void WriteName(BitWriter& w, const std::string& name) {
    // The length is a single byte, so a 300-byte name is cut to its first 255 bytes.
    const size_t n = std::min<size_t>(name.size(), 255);
    w.WriteU8(static_cast<uint8_t>(n));
    w.WriteBytes(name.data(), n);
}

// Converts glyph units to twips for a font height, rounding halves away from zero so that mirrored
// values stay mirrored. At height 240, 3 units give (720 + 512) / 1024 = 1 and -3 give -1. The
// 64-bit product cannot overflow.
int32_t ScaleToHeight(int32_t units, uint16_t height) {
    const int64_t v = static_cast<int64_t>(units) * height;
    return static_cast<int32_t>(v >= 0 ? (v + 512) / 1024 : -((-v + 512) / 1024));
}

Point Transform(const Matrix& m, int32_t x, int32_t y) {
    // The matrix factors are 16.16 fixed point, so the sum is shifted back by 16 before the
    // translation is added. The shift rounds down: with a factor of 0x8000, x = 3 gives 1 and x =
    // -3 gives -2.
    const int64_t px = (static_cast<int64_t>(m.a) * x + static_cast<int64_t>(m.c) * y) >> 16;
    const int64_t py = (static_cast<int64_t>(m.b) * x + static_cast<int64_t>(m.d) * y) >> 16;
    return {static_cast<int32_t>(px + m.tx), static_cast<int32_t>(py + m.ty)};
}

}  // namespace

std::vector<QuadraticPiece> QuadraticsOfCubic(const std::array<CurvePoint, 4>& p) {
    // Each piece of the cubic at [t0, t1] is approximated by the quadratic
    // through its end points with control (3 (q1 + q2) - q0 - q3) / 4, q0..q3
    // being the piece's own cubic control points.
    auto at = [&p](double t) {
        const double u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        return CurvePoint{w0 * p[0].x + w1 * p[1].x + w2 * p[2].x + w3 * p[3].x,
                          w0 * p[0].y + w1 * p[1].y + w2 * p[2].y + w3 * p[3].y};
    };
    auto slope = [&p](double t) {
        const double u = 1 - t;
        const double w0 = 3 * u * u, w1 = 6 * u * t, w2 = 3 * t * t;
        return CurvePoint{w0 * (p[1].x - p[0].x) + w1 * (p[2].x - p[1].x) + w2 * (p[3].x - p[2].x),
                          w0 * (p[1].y - p[0].y) + w1 * (p[2].y - p[1].y) + w2 * (p[3].y - p[2].y)};
    };
    std::vector<QuadraticPiece> pieces;
    for (int i = 0; i < kCubicPieces; i++) {
        const double t0 = static_cast<double>(i) / kCubicPieces;
        const double t1 = static_cast<double>(i + 1) / kCubicPieces;
        // A cubic's slope at an end is three times the step to the neighbouring control point,
        // divided by the length of the t interval, so slope times h gives back that step. With a
        // single piece h would be 1/3 and q1 would come out as p[1].
        const double h = (t1 - t0) / 3;
        const CurvePoint q0 = at(t0);
        // Takes the stated end point instead of evaluating the polynomial, so floating-point error
        // cannot move the end of the curve.
        const CurvePoint q3 = i + 1 == kCubicPieces ? p[3] : at(t1);
        const CurvePoint s0 = slope(t0);
        const CurvePoint s1 = slope(t1);
        const CurvePoint q1{q0.x + s0.x * h, q0.y + s0.y * h};
        const CurvePoint q2{q3.x - s1.x * h, q3.y - s1.y * h};
        pieces.push_back(
            {{(3 * (q1.x + q2.x) - q0.x - q3.x) / 4, (3 * (q1.y + q2.y) - q0.y - q3.y) / 4}, q3});
    }
    return pieces;
}

std::optional<uint16_t> FontData::GlyphIndex(uint16_t code) const {
    // The binary search needs glyphs sorted by code, as LoadFont leaves them. The position found
    // is the index that text records store.
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                               [](const FontGlyph& g, uint16_t c) { return g.code < c; });
    if (it == glyphs.end() || it->code != code) return std::nullopt;
    return static_cast<uint16_t>(it - glyphs.begin());
}

// Gives the first matching pair's adjustment in 1024ths of an em. LoadFont stores no pair whose
// kerning is 0, so a pair that is not found counts as 0.
int32_t FontData::Kerning(uint16_t left, uint16_t right) const {
    for (const KerningPair& k : kerning)
        if (k.left == left && k.right == right) return k.adjust;
    return 0;
}

uint16_t UnicodeOfCp1252(uint8_t code) {
    static const uint16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // Codes outside 0x80 to 0x9F stand for themselves, while 0x92 picks entry 18, which is 0x2019.
    // A 0 entry marks a code without a character, which LoadFont reports as a missing glyph.
    if (code >= 0x80 && code < 0xA0) return kHigh[code - 0x80];
    return code;
}

std::vector<uint8_t> GlyphShape(const std::vector<std::vector<PathPoint>>& contours) {
    ShapeWriter w;
    bool first = true;
    for (const std::vector<PathPoint>& c : contours) {
        if (c.empty()) continue;
        // The first contour sets fill 0; later ones keep it and only move.
        StyleChange change;
        change.moveTo = Point{c[0].x, c[0].y};
        if (first) change.fill0 = 1;
        first = false;
        w.Change(change);
        // Running i up to c.size() wraps round to point 0, so the last edge closes the contour,
        // curved if c[0] has a control. With three points the edges end at points 1, 2 and 0.
        for (size_t i = 1; i <= c.size(); i++) {
            const PathPoint& p = c[i % c.size()];
            if (p.control) {
                w.CurveTo(p.control->x, p.control->y, p.x, p.y);
            } else {
                w.LineTo(p.x, p.y);
            }
        }
    }
    std::vector<uint8_t> bytes = w.Finish();
    // A glyph has no style arrays: drop the two empty counts, and make the
    // fill index 1 bit wide even for a blank glyph.
    bytes.erase(bytes.begin(), bytes.begin() + 2);
    // This byte holds both index widths, fills in the high four bits: 0x10 means 1 bit for fills
    // and 0 for lines. first is still true when no contour had a point.
    if (contours.empty() || first) bytes[0] = 0x10;
    return bytes;
}

std::vector<uint16_t> CodesOf(const std::string& text) {
    std::vector<uint16_t> codes;
    // Reading through unsigned char keeps bytes from 0x80 up positive: 0xE9 gives 0x00E9, where a
    // signed char would give 0xFFE9.
    for (unsigned char ch : text)
        codes.push_back(ch);
    return codes;
}

std::vector<uint16_t> CodesOf(const std::u16string& text) {
    return std::vector<uint16_t>(text.begin(), text.end());
}

// Loads the whole request or nothing: the first code that cannot be loaded ends the call with an
// error. On success the glyphs are sorted by code without duplicates, whatever order was
// requested.
FontResult<FontData> LoadFont(const std::string& path, const std::vector<uint16_t>& requested,
                              bool wideCodes) {
    FontResult<FontData> result;
    std::vector<uint16_t> codes = requested;
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    // The count has to fit the u16 that Font2Body writes. With duplicates gone, only a request for
    // all 65536 codes exceeds it.
    if (codes.size() > 65535) {
        result.error = "too many glyphs for one font: " + std::to_string(codes.size());
        return result;
    }
    // The list is sorted, so its last code is the largest and speaks for the rest.
    if (!wideCodes && !codes.empty() && codes.back() > 255) {
        result.error = "code " + Hex(codes.back()) + " needs a font with 16-bit codes";
        return result;
    }
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        result.error = "FreeType could not start";
        return result;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(lib);
        result.error = "cannot open font file " + path;
        return result;
    }
    // Error exits from here on must go through fail, which releases the face before the library
    // that owns it.
    auto fail = [&](std::string message) {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        result.error = std::move(message);
        return result;
    };
    // Scale divides by the em size, so a face without one is refused before the first call.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return fail(path + " has no outlines");
    const long upem = face->units_per_EM;
    FontData font;
    font.name = face->family_name ? face->family_name : "";
    font.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    font.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    font.wideCodes = wideCodes;
    font.ascent = Scale(face->ascender, upem);
    // FreeType normally gives the descender as a negative number; turning the sign makes descent a
    // distance below the baseline, so -400 of 2048 becomes 200.
    font.descent = -Scale(face->descender, upem);

    // Runs in step with codes, so that the kerning loop can look up a pair by position.
    std::vector<FT_UInt> indices;
    for (uint16_t code : codes) {
        const uint32_t uni = wideCodes ? code : UnicodeOfCp1252(static_cast<uint8_t>(code));
        // Index 0 is FreeType's missing glyph, so a code without a character and one the face
        // lacks both end in the error below.
        const FT_UInt gi = uni ? FT_Get_Char_Index(face, uni) : 0;
        if (gi == 0) return fail(path + " has no glyph for code " + Hex(code));
        // Without scaling, outline and metrics arrive in font units and no character size has to
        // be set. The next load reuses the glyph slot, so what is needed is copied out within this
        // pass.
        if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) !=
                0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return fail(path + " cannot load the outline for code " + Hex(code));
        Decomposer d{upem, {}, {0, 0}};
        FT_Outline_Funcs funcs{};
        funcs.move_to = MoveTo;
        funcs.line_to = LineTo;
        funcs.conic_to = ConicTo;
        funcs.cubic_to = CubicTo;
        if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0)
            return fail(path + " has a broken outline for code " + Hex(code));
        FontGlyph g;
        g.code = code;
        for (std::vector<PathPoint>& c : d.contours) {
            FoldClosingSegment(c);
            for (const PathPoint& p : c) {
                // A quadratic curve stays inside the triangle of its ends and control, so
                // including the control encloses the edge, if sometimes loosely. A glyph without
                // contours, such as a space, keeps no bounds.
                Rect r{p.x, p.x, p.y, p.y};
                if (p.control) {
                    r.xmin = std::min(r.xmin, p.control->x);
                    r.xmax = std::max(r.xmax, p.control->x);
                    r.ymin = std::min(r.ymin, p.control->y);
                    r.ymax = std::max(r.ymax, p.control->y);
                }
                if (!g.bounds) {
                    g.bounds = r;
                } else {
                    g.bounds->xmin = std::min(g.bounds->xmin, r.xmin);
                    g.bounds->xmax = std::max(g.bounds->xmax, r.xmax);
                    g.bounds->ymin = std::min(g.bounds->ymin, r.ymin);
                    g.bounds->ymax = std::max(g.bounds->ymax, r.ymax);
                }
            }
        }
        g.contours = std::move(d.contours);
        g.advance = Scale(face->glyph->metrics.horiAdvance, upem);
        g.shape = GlyphShape(g.contours);
        font.glyphs.push_back(std::move(g));
        indices.push_back(gi);
    }
    if (FT_HAS_KERNING(face)) {
        // Both orders of a pair are asked for, as their kerning can differ; 200 glyphs mean 40000
        // lookups. A pair whose lookup fails is left out and so counts as 0.
        for (size_t i = 0; i < codes.size(); i++) {
            for (size_t j = 0; j < codes.size(); j++) {
                FT_Vector k;
                if (FT_Get_Kerning(face, indices[i], indices[j], FT_KERNING_UNSCALED, &k) != 0)
                    continue;
                if (k.x != 0) font.kerning.push_back({codes[i], codes[j], Scale(k.x, upem)});
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    result.value = std::move(font);
    return result;
}

std::vector<uint8_t> FontBody(uint16_t id, const FontData& font) {
    BitWriter w;
    w.WriteU16(id);
    // Offsets count from the start of the offset table, just after the id, so the first equals the
    // table's size. Shapes of 10, 12 and 8 bytes get offsets 6, 16 and 28.
    size_t offset = 2 * font.glyphs.size();
    for (const FontGlyph& g : font.glyphs) {
        if (offset > 0xFFFF) throw std::length_error("FontBody: glyphs too large for u16 offsets");
        w.WriteU16(static_cast<uint16_t>(offset));
        offset += g.shape.size();
    }
    for (const FontGlyph& g : font.glyphs)
        w.WriteBytes(g.shape);
    return w.Take();
}

std::vector<uint8_t> FontInfoBody(uint16_t id, const FontData& font) {
    BitWriter w;
    w.WriteU16(id);
    WriteName(w, font.name);
    w.WriteU8((font.wideCodes ? kFontInfoWideCodes : 0) | (font.bold ? kFontInfoBold : 0) |
              (font.italic ? kFontInfoItalic : 0));
    // No count is written; the codes follow glyph order, matching the shapes FontBody writes from
    // the same data.
    for (const FontGlyph& g : font.glyphs)
        WriteCode(w, g.code, font.wideCodes);
    return w.Take();
}

std::vector<uint8_t> Font2Body(uint16_t id, const FontData& font, const Font2Options& options) {
    const size_t n = font.glyphs.size();
    size_t shapes = 0;
    for (const FontGlyph& g : font.glyphs)
        shapes += g.shape.size();
    // The sum is the largest offset a narrow table would hold, the one past the last shape, so
    // testing it covers the others.
    const bool wide = options.wideOffsets || 2 * (n + 1) + shapes > 0xFFFF;
    uint8_t flags = (font.bold ? kFontFlagBold : 0) | (font.italic ? kFontFlagItalic : 0) |
                    (font.wideCodes ? kFontFlagWideCodes : 0) | (wide ? kFontFlagWideOffsets : 0) |
                    (options.japanese ? kFontFlagJapanese : 0) |
                    (options.layout ? kFontFlagLayout : 0);
    BitWriter w;
    w.WriteU16(id);
    w.WriteU8(flags);
    w.WriteU8(0);
    WriteName(w, font.name);
    w.WriteU16(static_cast<uint16_t>(n));
    size_t offset = (wide ? 4 : 2) * (n + 1);
    // The extra entry marks the end of the shapes, where the codes begin. Two glyphs of 10 and 20
    // bytes give the narrow offsets 6, 16 and 36.
    for (size_t i = 0; i <= n; i++) {
        if (wide) {
            w.WriteU32(static_cast<uint32_t>(offset));
        } else {
            w.WriteU16(static_cast<uint16_t>(offset));
        }
        if (i < n) offset += font.glyphs[i].shape.size();
    }
    for (const FontGlyph& g : font.glyphs)
        w.WriteBytes(g.shape);
    for (const FontGlyph& g : font.glyphs)
        WriteCode(w, g.code, font.wideCodes);
    if (options.layout) {
        // Clamping replaces the wrap-around of a plain cast: an ascent of -5 becomes 0, not 65531.
        auto u16 = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); };
        auto s16 = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
        w.WriteU16(u16(font.ascent));
        w.WriteU16(u16(font.descent));
        w.WriteU16(0);
        for (const FontGlyph& g : font.glyphs)
            w.WriteS16(s16(g.advance));
        // Pairs after the first 65535 are dropped, so the u16 count agrees with the entries that
        // follow.
        const size_t pairs = std::min<size_t>(font.kerning.size(), 0xFFFF);
        w.WriteU16(static_cast<uint16_t>(pairs));
        for (size_t i = 0; i < pairs; i++) {
            WriteCode(w, font.kerning[i].left, font.wideCodes);
            WriteCode(w, font.kerning[i].right, font.wideCodes);
            w.WriteS16(s16(font.kerning[i].adjust));
        }
    }
    return w.Take();
}

std::vector<TextRun> TextLines(uint16_t fontId, const FontData& font, uint16_t height, RGBA color,
                               int32_t x, int32_t y, const std::vector<std::string>& lines,
                               int32_t leading) {
    std::vector<TextRun> runs;
    // Ascent and descent are added before scaling, so the line step is rounded once. With 900 and
    // 200 at height 240 it is 258 twips, plus the leading.
    const int32_t step = ScaleToHeight(font.ascent + font.descent, height) + leading;
    for (const std::string& line : lines) {
        // The run keeps a pointer to font, so the FontData must outlive the runs. An empty line
        // also gets a run and moves y on.
        runs.push_back({fontId, &font, height, color, x, y, CodesOf(line)});
        y += step;
    }
    return runs;
}

// Works in two passes, because the header states the bounds and bit widths before the first
// record. The first pass checks the runs, resolves glyphs and advances and gathers those figures;
// the second writes the records.
FontResult<StaticText> StaticTextBody(uint16_t id, const std::vector<TextRun>& runs, bool withAlpha,
                                      const Matrix& textMatrix) {
    FontResult<StaticText> result;
    struct Entry {
        uint32_t glyph;
        int32_t advance;
    };
    std::vector<std::vector<Entry>> entries(runs.size());
    uint32_t maxGlyph = 0;
    int32_t maxAdvanceBits = 0;
    std::optional<Rect> box;
    for (size_t r = 0; r < runs.size(); r++) {
        const TextRun& run = runs[r];
        if (!run.font) {
            result.error = "text run " + std::to_string(r) + " has no font";
            return result;
        }
        auto inRange = [](int32_t v) { return v >= -32768 && v <= 32767; };
        if (!inRange(run.y)) {
            result.error = "text run " + std::to_string(r) + " lies beyond 32767 twips";
            return result;
        }
        int32_t pen = run.x;
        // The i == 0 case lets an empty run through once, so that its starting x is checked before
        // the break below.
        for (size_t i = 0; i < run.codes.size() || i == 0; i++) {
            // Records start every 255 glyphs, each stating the pen's x.
            if (i % 255 == 0 && !inRange(pen)) {
                result.error = "text run " + std::to_string(r) + " reaches beyond 32767 twips";
                return result;
            }
            if (i == run.codes.size()) break;
            const std::optional<uint16_t> gi = run.font->GlyphIndex(run.codes[i]);
            if (!gi) {
                result.error = "the font of text run " + std::to_string(r) +
                               " has no glyph for code " + Hex(run.codes[i]);
                return result;
            }
            const FontGlyph& g = run.font->glyphs[*gi];
            int32_t units = g.advance;
            // Kerning is folded into the left glyph's advance before rounding: 600 units with -40
            // at height 240 give 131 twips. The last glyph of a run has no right neighbour and
            // keeps its plain advance.
            if (i + 1 < run.codes.size())
                units += run.font->Kerning(run.codes[i], run.codes[i + 1]);
            const int32_t advance = ScaleToHeight(units, run.height);
            if (g.bounds) {
                const Rect gb{pen + ScaleToHeight(g.bounds->xmin, run.height),
                              pen + ScaleToHeight(g.bounds->xmax, run.height),
                              run.y + ScaleToHeight(g.bounds->ymin, run.height),
                              run.y + ScaleToHeight(g.bounds->ymax, run.height)};
                if (!box) {
                    box = gb;
                } else {
                    box->xmin = std::min(box->xmin, gb.xmin);
                    box->xmax = std::max(box->xmax, gb.xmax);
                    box->ymin = std::min(box->ymin, gb.ymin);
                    box->ymax = std::max(box->ymax, gb.ymax);
                }
            }
            entries[r].push_back({*gi, advance});
            maxGlyph = std::max<uint32_t>(maxGlyph, *gi);
            // One width serves all the advances, so the widest decides: 131 needs 9 bits, sign
            // included.
            maxAdvanceBits =
                std::max<int32_t>(maxAdvanceBits, static_cast<int32_t>(SBitsNeeded(advance)));
            // Adds the rounded advance that will be written, so the second pass reaches the same
            // pen positions as those checked here.
            pen += advance;
        }
    }
    Rect bounds{0, 0, 0, 0};
    if (box) {
        // All four corners are transformed because a rotation or skew can make any of them the
        // extreme one. Text without outlines keeps empty bounds at the origin.
        const Point corners[4] = {Transform(textMatrix, box->xmin, box->ymin),
                                  Transform(textMatrix, box->xmax, box->ymin),
                                  Transform(textMatrix, box->xmin, box->ymax),
                                  Transform(textMatrix, box->xmax, box->ymax)};
        bounds = {corners[0].x, corners[0].x, corners[0].y, corners[0].y};
        for (const Point& c : corners) {
            bounds.xmin = std::min(bounds.xmin, c.x);
            bounds.xmax = std::max(bounds.xmax, c.x);
            bounds.ymin = std::min(bounds.ymin, c.y);
            bounds.ymax = std::max(bounds.ymax, c.y);
        }
    }
    const uint32_t glyphBits = UBitsNeeded(maxGlyph);
    const uint32_t advanceBits = static_cast<uint32_t>(maxAdvanceBits);

    BitWriter w;
    w.WriteU16(id);
    WriteRect(w, bounds);
    WriteMatrix(w, textMatrix);
    w.WriteU8(static_cast<uint8_t>(glyphBits));
    w.WriteU8(static_cast<uint8_t>(advanceBits));
    const FontData* font = nullptr;
    uint16_t fontId = 0;
    uint16_t height = 0;
    std::optional<RGBA> color;
    for (size_t r = 0; r < runs.size(); r++) {
        const TextRun& run = runs[r];
        const std::vector<Entry>& es = entries[r];
        int32_t pen = run.x;
        size_t i = 0;
        // The body runs at least once, so an empty run still writes a record with a count of 0.
        do {
            // Font, height and colour carry over from record to record, across runs too, and are
            // stated again only when they change.
            const bool newFont =
                !font || font != run.font || fontId != run.fontId || height != run.height;
            // Without alpha the top byte is forced to 0xFF, so runs that differ only in alpha do
            // not restate the colour.
            const RGBA rgba = withAlpha ? run.color : (run.color | 0xFF000000u);
            const bool newColor = !color || *color != rgba;
            const bool first = i == 0;
            // Every record states the pen's x (the flags byte is never 0);
            // the first of a run also its baseline.
            uint8_t flags =
                0x01 | (first ? 0x02 : 0) | (newFont ? 0x08 : 0) | (newColor ? 0x04 : 0);
            // The very first record has flags 0x0F, and a continuation within a run has 0x01.
            w.WriteU8(flags);
            if (newFont) w.WriteU16(run.fontId);
            if (newColor) {
                if (withAlpha) {
                    WriteRGBA(w, rgba);
                } else {
                    WriteRGB(w, rgba);
                }
            }
            w.WriteS16(static_cast<int16_t>(pen));
            if (first) w.WriteS16(static_cast<int16_t>(run.y));
            // The height shares the font's flag but is written after the position, apart from the
            // font id.
            if (newFont) w.WriteU16(run.height);
            font = run.font;
            fontId = run.fontId;
            height = run.height;
            color = rgba;
            // The count is one byte, so 300 glyphs become records of 255 and 45, the second
            // starting at the pen reached by the first.
            const size_t count = std::min<size_t>(es.size() - i, 255);
            w.WriteU8(static_cast<uint8_t>(count));
            for (size_t k = 0; k < count; k++) {
                w.WriteUBits(es[i + k].glyph, glyphBits);
                w.WriteSBits(es[i + k].advance, advanceBits);
                pen += es[i + k].advance;
            }
            w.FlushBits();
            i += count;
        } while (i < es.size());
    }
    // A 0 in place of a flags byte ends the records.
    w.WriteU8(0);
    result.value = StaticText{w.Take(), bounds};
    return result;
}

}  // namespace vorla
