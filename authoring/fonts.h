// Embedded fonts and static text for movies.
//
// LoadFont reads a TrueType (or CFF) file through FreeType and turns the
// glyphs of a set of character codes into glyph shapes: outlines in a space
// where 1024 units are the em height (the face's units per em scaled to
// 1024, rounded to nearest), y pointing down with the baseline at 0. Each
// contour is a closed path drawn with fill 0 = 1, so the player fills the
// glyph by the non-zero rule whatever the contours' direction. TrueType's
// quadratic segments become curve edges one for one (FreeType supplies the
// on-points implied between two off-points); a cubic segment is split at
// equal parameter steps into kCubicPieces quadratics whose control point is
// where the piece's end tangents would meet in the mid-point approximation
// (3 (c1 + c2) - p0 - p3) / 4, which is within a unit of the cubic for
// glyph-sized curves.
//
// Codes are either ANSI code page 1252 bytes (looked up as the Unicode
// characters they stand for) or 16-bit Unicode codes. The glyphs are kept
// sorted by code, so the code table the font tags carry is ascending and a
// code's glyph index is its position in that order.
//
// Metrics (1024 units): ascent and descent as FreeType reports them (descent
// positive), each glyph's horizontal advance, and the face's kerning pairs
// between the requested glyphs (FreeType's kerning table; faces with
// kerning only in other tables give none).
//
// Font tag bodies. TagFont2's layout block is followed by the kerning pairs
// as further layout data: a u16 count, then per pair the two codes (bytes, or
// u16 with 16-bit codes) and a signed 16-bit adjustment in 1024 units.
//
// Static text: StaticTextBody lays runs of codes out with the fonts'
// advances scaled to the run's height, advance x height / 1024 rounded to
// nearest (kerning added to the advance of a pair's first glyph before
// scaling), and writes a TagText/TagText2 body whose bounds are those of
// the glyphs laid out (their outlines' boxes, scaled and placed), mapped by
// the text matrix. A run longer than 255 glyphs goes on in further records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/shapes.h"
#include "authoring/sounds.h"
#include "core/geometry.h"

namespace vorla {

// Whether a result holds a value, and why not when it does not.
template <typename T>
using FontResult = SoundResult<T>;

constexpr int kCubicPieces = 4;

// A cubic Bezier segment as kCubicPieces quadratic ones, in the cubic's own
// units; the last piece ends exactly at the cubic's end.
struct CurvePoint {
    double x;
    double y;
};
struct QuadraticPiece {
    CurvePoint control;
    CurvePoint end;
};
std::vector<QuadraticPiece> QuadraticsOfCubic(const std::array<CurvePoint, 4>& cubic);

// Font flag bits of TagFont2 (first byte).
enum : uint8_t {
    kFontFlagBold = 0x01,
    kFontFlagItalic = 0x02,
    kFontFlagWideCodes = 0x04,
    kFontFlagWideOffsets = 0x08,
    kFontFlagJapanese = 0x40,
    kFontFlagLayout = 0x80,
};
// Flag bits of TagFontInfo.
enum : uint8_t {
    kFontInfoWideCodes = 0x01,
    kFontInfoBold = 0x02,
    kFontInfoItalic = 0x04,
};

struct FontGlyph {
    uint16_t code = 0;
    // Closed contours in 1024 units (points as AddPath takes them: points[0]
    // is the move-to, its control that of the closing curve).
    std::vector<std::vector<PathPoint>> contours;
    int32_t advance = 0;         // 1024 units
    std::optional<Rect> bounds;  // of the outline's points; none for a blank glyph
    std::vector<uint8_t> shape;  // the glyph shape: bit-count byte and records
};

struct KerningPair {
    uint16_t left;  // codes
    uint16_t right;
    int32_t adjust;  // 1024 units, added to the left glyph's advance
};

struct FontData {
    std::string name;  // the face's family name
    bool bold = false;
    bool italic = false;
    bool wideCodes = false;  // codes are 16-bit Unicode, not code page 1252
    int32_t ascent = 0;      // 1024 units
    int32_t descent = 0;
    std::vector<FontGlyph> glyphs;  // ascending codes
    std::vector<KerningPair> kerning;

    // The glyph index of a code, or none.
    std::optional<uint16_t> GlyphIndex(uint16_t code) const;
    // The kerning adjustment of a pair, 0 without one.
    int32_t Kerning(uint16_t left, uint16_t right) const;
};

// The Unicode character a code page 1252 byte stands for (0 for the five
// bytes with none).
uint16_t UnicodeOfCp1252(uint8_t code);

// The glyph shape of contours in 1024 units.
std::vector<uint8_t> GlyphShape(const std::vector<std::vector<PathPoint>>& contours);

// Loads the glyphs of `codes` (duplicates are taken once). A file FreeType
// cannot open, more than 65535 codes, or a code without a glyph in the face
// gives an error. With wideCodes false every code must be below 256.
FontResult<FontData> LoadFont(const std::string& path, const std::vector<uint16_t>& codes,
                              bool wideCodes = false);
// The codes of the bytes of a string (code page 1252), or of a UTF-16 one.
std::vector<uint16_t> CodesOf(const std::string& text);
std::vector<uint16_t> CodesOf(const std::u16string& text);

// TagFont: id, u16 offset table, shapes. Throws std::length_error when the
// shapes do not fit 16-bit offsets.
std::vector<uint8_t> FontBody(uint16_t id, const FontData& font);
// TagFontInfo for a font written by FontBody.
std::vector<uint8_t> FontInfoBody(uint16_t id, const FontData& font);

struct Font2Options {
    bool wideOffsets = false;  // 32-bit offsets even when 16-bit ones fit
    bool japanese = false;
    bool layout = true;  // the layout block and the kerning after it
};
// TagFont2. 32-bit offsets are used when asked or when 16-bit ones do not
// fit; 16-bit codes when the font's codes are wide. The flags' second byte
// is 0. Names longer than 255 bytes (here and in FontInfoBody) are cut to
// 255; advances and kerning are clamped to 16 bits.
std::vector<uint8_t> Font2Body(uint16_t id, const FontData& font, const Font2Options& options = {});

// One run of static text: codes drawn from `font` (defined under fontId),
// starting at (x, y) on the baseline, in text space twips.
struct TextRun {
    uint16_t fontId = 0;
    const FontData* font = nullptr;
    uint16_t height = 240;  // twips
    RGBA color = 0xFF000000;
    int32_t x = 0;
    int32_t y = 0;
    std::vector<uint16_t> codes;
};

// Runs for lines of text, one below the other: the first baseline at y, each
// next one (ascent + descent) x height / 1024 + leading twips lower.
std::vector<TextRun> TextLines(uint16_t fontId, const FontData& font, uint16_t height, RGBA color,
                               int32_t x, int32_t y, const std::vector<std::string>& lines,
                               int32_t leading = 0);

struct StaticText {
    std::vector<uint8_t> body;  // the whole tag body, id first
    Rect bounds;                // as written in it
};

// A TagText body (withAlpha false: RGB colours) or a TagText2 body (RGBA).
// A code its run's font has no glyph for, or a run without a font, gives an
// error.
FontResult<StaticText> StaticTextBody(uint16_t id, const std::vector<TextRun>& runs, bool withAlpha,
                                      const Matrix& textMatrix = kIdentityMatrix);

}  // namespace vorla
