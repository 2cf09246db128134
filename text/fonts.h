// Font characters: glyph lookups in the font tag's body and glyph outlines
// turned into edges.
//
// A font's `data` points at its glyph offset table and `dataEnd` at the end
// of the defining tag's body. Every lookup stays inside that range: an
// offset, a code table or a layout block that would reach past it gives the
// "not found" answer (kNoGlyphOffset, kNoGlyph, zero metrics and advances).
#pragma once

#include <cstdint>

#include "core/character.h"
#include "core/geometry.h"
#include "render/edge.h"
#include "render/paint.h"

namespace vorla {

struct Display;

constexpr uint32_t kNoGlyphOffset = 0xFFFFFFFFu;
constexpr uint16_t kNoGlyph = 0xFFFF;

// Font flag bits (the first byte of a TagFont2's flags).
enum : uint16_t {
    kFontBold = 0x01,
    kFontItalic = 0x02,
    kFontWideCodes = 0x04,
    kFontWideOffsets = 0x08,
    kFontJapanese = 0x40,
    kFontHasLayout = 0x80,
};

// Byte offset of glyph `index`'s shape from the glyph offset table; also
// entry n of a TagFont2's table (the code table). kNoGlyphOffset when the
// entry or the offset it holds lies outside the body.
uint32_t GlyphOffset(const Character& font, uint32_t index);

// The glyph for a character code by bisection of the sorted code table;
// kNoGlyph when absent (always for TagFont fonts, whose count is 0).
uint16_t GlyphForCode(const Character& font, uint32_t code);

struct FontMetricsResult {
    int32_t ascent;
    int32_t descent;
};
// Ascent and descent of the layout block scaled to `height` twips.
FontMetricsResult FontMetrics(const Character& font, int32_t height);
// Glyph `index`'s advance scaled to `height` twips.
int32_t GlyphAdvance(const Character& font, uint32_t index, int32_t height);

struct FontNameResult {
    const char* name;  // not terminated; `length` bytes inside the movie buffer
    uint32_t length;
    bool bold;
    bool italic;
    bool japanese;
};
// The font's own name and style (TagFont2), else its TagFontInfo's, else
// an empty name with no style.
FontNameResult FontName(const Character& font);

// Adds the outline of glyph `index` mapped by `glyphMatrix` (glyph units to
// device units) to `edges`: every fill is `paint` with the non-zero rule,
// lines draw nothing. Nothing without a paint or for a glyph outside the
// body.
void DrawGlyph(Display& display, const Character& font, uint32_t index, const Matrix& glyphMatrix,
               Paint* paint, Edge** edges, Paint** paints, bool farMode);

}  // namespace vorla
