// Glyph lookups read the font tag's body directly. The body's layout after
// the glyph offset table is found through the table itself: entry n (a
// TagFont2's glyph count) is the code table's offset, and the layout block
// follows the code table. Nothing in the body is trusted: each read first
// checks that its bytes lie before the body's end.
#include "text/fonts.h"

#include "core/tag_codes.h"
#include "core/tag_reader.h"
#include "render/shape_parser.h"

namespace vorla {

namespace {

// Bytes from the glyph table to the body's end (0 for a broken character).
uint32_t BodyLength(const Character& font) {
    if (!font.data || !font.dataEnd || font.dataEnd < font.data) return 0;
    return static_cast<uint32_t>(font.dataEnd - font.data);
}

uint32_t U16At(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

bool Inside(const Character& font, uint64_t at, uint64_t bytes) {
    return at + bytes <= BodyLength(font);
}

// Where the code table starts and how wide its entries are; false when the
// table would pass the body's end.
bool CodeTable(const Character& font, uint32_t& start, uint32_t& entryBytes) {
    const uint32_t n = font.u.font.glyphCount;
    if (n == 0) return false;
    start = GlyphOffset(font, n);
    if (start == kNoGlyphOffset) return false;
    entryBytes = (font.u.font.fontFlags & kFontWideCodes) ? 2 : 1;
    return Inside(font, start, uint64_t{n} * entryBytes);
}

// Offset of the layout block (after the code table), or kNoGlyphOffset.
uint32_t LayoutBlock(const Character& font) {
    uint32_t start, entryBytes;
    if (!CodeTable(font, start, entryBytes)) return kNoGlyphOffset;
    const uint32_t at = start + font.u.font.glyphCount * entryBytes;
    // Ascent, descent, the unused word, then one advance per glyph.
    if (!Inside(font, at, 6 + uint64_t{font.u.font.glyphCount} * 2)) return kNoGlyphOffset;
    return at;
}

int32_t Scale(uint32_t value, int32_t height) {
    return static_cast<int32_t>(int64_t{value} * height / 1024);
}

}  // namespace

uint32_t GlyphOffset(const Character& font, uint32_t index) {
    uint32_t offset;
    if (font.u.font.fontFlags & kFontWideOffsets) {
        if (!Inside(font, uint64_t{index} * 4, 4)) return kNoGlyphOffset;
        const uint8_t* p = font.data + uint64_t{index} * 4;
        offset = U16At(p) | U16At(p + 2) << 16;
    } else {
        if (!Inside(font, uint64_t{index} * 2, 2)) return kNoGlyphOffset;
        offset = U16At(font.data + uint64_t{index} * 2);
    }
    return offset < BodyLength(font) ? offset : kNoGlyphOffset;
}

uint16_t GlyphForCode(const Character& font, uint32_t code) {
    uint32_t start, entryBytes;
    if (!CodeTable(font, start, entryBytes)) return kNoGlyph;
    const uint8_t* table = font.data + start;
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(font.u.font.glyphCount) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) >> 1;
        const uint32_t entry = entryBytes == 2 ? U16At(table + 2 * mid) : table[mid];
        if (code == entry) return static_cast<uint16_t>(mid);
        if (code < entry)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return kNoGlyph;
}

FontMetricsResult FontMetrics(const Character& font, int32_t height) {
    const uint32_t at = LayoutBlock(font);
    if (at == kNoGlyphOffset) return {0, 0};
    return {Scale(U16At(font.data + at), height), Scale(U16At(font.data + at + 2), height)};
}

int32_t GlyphAdvance(const Character& font, uint32_t index, int32_t height) {
    const uint32_t at = LayoutBlock(font);
    if (at == kNoGlyphOffset || index >= font.u.font.glyphCount) return 0;
    return Scale(U16At(font.data + at + 6 + 2 * index), height);
}

FontNameResult FontName(const Character& font) {
    FontNameResult result = {"", 0, false, false, false};
    if (font.tagCode == TagFont2 && font.data && font.u.font.headerLength >= 3) {
        // The name-length byte lies headerLength bytes before the table.
        const uint8_t* lengthByte = font.data - font.u.font.headerLength;
        const uint32_t length = *lengthByte;
        if (length + 3u != font.u.font.headerLength) return result;
        const uint16_t flags = font.u.font.fontFlags;
        result = {reinterpret_cast<const char*>(lengthByte + 1), length, (flags & kFontBold) != 0,
                  (flags & kFontItalic) != 0, (flags & kFontJapanese) != 0};
        return result;
    }
    const uint8_t* info = font.u.font.fontInfo;
    const uint8_t* end = font.u.font.fontInfoEnd;
    if (!info || !end || end <= info) return result;
    const uint32_t length = info[0];
    // The name and the flags byte after it must lie inside the tag.
    if (uint64_t{length} + 2 > static_cast<uint64_t>(end - info)) return result;
    const uint8_t flags = info[1 + length];
    result = {reinterpret_cast<const char*>(info + 1), length, (flags & 0x02) != 0,
              (flags & 0x04) != 0, false};
    return result;
}

void DrawGlyph(Display& display, const Character& font, uint32_t index, const Matrix& glyphMatrix,
               Paint* paint, Edge** edges, Paint** paints, bool farMode) {
    if (!paint) return;
    const uint32_t offset = GlyphOffset(font, index);
    if (offset == kNoGlyphOffset) return;
    ShapeParser p;
    ShapeParserInit(p, display, font.data, offset, BodyLength(font), glyphMatrix,
                    kIdentityColorTransform, edges, paints);
    p.glyphMode = true;
    p.fill.farMode = farMode;
    p.fillBits = ReadUBits(p.reader, 4);
    p.lineBits = ReadUBits(p.reader, 4);
    // Every fill index the width can name is the one paint (the built-in
    // slots hold 255; wider indexes name nothing). No lines: strokes draw
    // nothing.
    uint32_t fills = (1u << p.fillBits) - 1;
    if (fills >= kBuiltInSlots) fills = kBuiltInSlots - 1;
    for (uint32_t i = 1; i <= fills; i++)
        p.fillSlots[i] = paint;
    p.fillCount = fills;
    WalkShapeRecords(p);
    ShapeParserEnd(p);
}

}  // namespace vorla
