// Hand-made font and static text bodies for the text tests: glyph shapes
// written record by record, TagFont/TagFont2/TagFontInfo and TagText bodies
// laid out field by field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/bit_writer.h"
#include "authoring/records.h"

namespace vorla::testing {

// Signed bits that hold v.
inline uint32_t BitsFor(int32_t v) {
    uint32_t n = 1;
    while (v < -(1 << (n - 1)) || v >= (1 << (n - 1)))
        n++;
    return n;
}

// A glyph outline: a closed polygon through absolute glyph-unit points,
// fill 1 on its right-hand side, written as the glyph shape format (index
// widths byte, records, end record).
inline std::vector<uint8_t> PolygonGlyph(const std::vector<Point>& points) {
    BitWriter w;
    w.WriteU8(0x10);  // one fill bit, no line bits
    w.WriteUBits(0, 1);
    w.WriteUBits(0x01 | 0x04, 5);  // move-to, fill 1
    const uint32_t m = std::max(BitsFor(points[0].x), BitsFor(points[0].y));
    w.WriteUBits(m, 5);
    w.WriteSBits(points[0].x, m);
    w.WriteSBits(points[0].y, m);
    w.WriteUBits(1, 1);
    for (size_t i = 1; i <= points.size(); i++) {
        const Point a = points[i - 1];
        const Point b = points[i % points.size()];
        const int32_t dx = b.x - a.x;
        const int32_t dy = b.y - a.y;
        const uint32_t n = std::max<uint32_t>(2, std::max(BitsFor(dx), BitsFor(dy)));
        w.WriteUBits(1, 1);  // edge
        w.WriteUBits(1, 1);  // straight
        w.WriteUBits(n - 2, 4);
        w.WriteUBits(1, 1);  // general line
        w.WriteSBits(dx, n);
        w.WriteSBits(dy, n);
    }
    w.WriteUBits(0, 6);  // end record
    return w.Take();
}

// The em square standing on the baseline: (0, -1024) to (1024, 0).
inline std::vector<uint8_t> SquareGlyph() {
    return PolygonGlyph({{0, -1024}, {1024, -1024}, {1024, 0}, {0, 0}});
}
// A triangle with its right angle at the origin, reaching up and right.
inline std::vector<uint8_t> TriangleGlyph() {
    return PolygonGlyph({{0, -1024}, {1024, 0}, {0, 0}});
}

struct Font2 {
    uint16_t id = 1;
    uint16_t flags = 0;
    std::string name = "Square";
    std::vector<std::vector<uint8_t>> glyphs;
    std::vector<uint16_t> codes;  // one per glyph
    bool layout = false;
    uint16_t ascent = 0, descent = 0;
    std::vector<uint16_t> advances;
};

inline std::vector<uint8_t> Font2Body(const Font2& f) {
    const bool wideOffsets = f.flags & 0x08;
    const bool wideCodes = f.flags & 0x04;
    const uint32_t n = static_cast<uint32_t>(f.glyphs.size());
    BitWriter w;
    w.WriteU16(f.id);
    w.WriteU16(static_cast<uint16_t>(f.flags | (f.layout ? 0x80 : 0)));
    w.WriteU8(static_cast<uint8_t>(f.name.size()));
    w.WriteBytes(f.name.data(), f.name.size());
    w.WriteU16(static_cast<uint16_t>(n));
    uint32_t at = (n + 1) * (wideOffsets ? 4 : 2);
    auto entry = [&](uint32_t v) {
        wideOffsets ? w.WriteU32(v) : w.WriteU16(static_cast<uint16_t>(v));
    };
    for (const auto& g : f.glyphs) {
        entry(at);
        at += static_cast<uint32_t>(g.size());
    }
    entry(at);  // the code table
    for (const auto& g : f.glyphs)
        w.WriteBytes(g);
    for (uint16_t c : f.codes)
        wideCodes ? w.WriteU16(c) : w.WriteU8(static_cast<uint8_t>(c));
    if (f.layout) {
        w.WriteU16(f.ascent);
        w.WriteU16(f.descent);
        w.WriteU16(0);
        for (uint16_t a : f.advances)
            w.WriteU16(a);
    }
    return w.Take();
}

// TagFont: id, u16 offset table, glyph shapes.
inline std::vector<uint8_t> Font1Body(uint16_t id,
                                      const std::vector<std::vector<uint8_t>>& glyphs) {
    BitWriter w;
    w.WriteU16(id);
    uint32_t at = static_cast<uint32_t>(glyphs.size()) * 2;
    for (const auto& g : glyphs) {
        w.WriteU16(static_cast<uint16_t>(at));
        at += static_cast<uint32_t>(g.size());
    }
    for (const auto& g : glyphs)
        w.WriteBytes(g);
    return w.Take();
}

inline std::vector<uint8_t> FontInfoBody(uint16_t id, const std::string& name, uint8_t flags,
                                         const std::vector<uint8_t>& codes) {
    BitWriter w;
    w.WriteU16(id);
    w.WriteU8(static_cast<uint8_t>(name.size()));
    w.WriteBytes(name.data(), name.size());
    w.WriteU8(flags);
    w.WriteBytes(codes);
    return w.Take();
}

struct GlyphEntry {
    uint32_t index;
    int32_t advance;
};

struct TextRecord {
    std::optional<uint16_t> font;  // with height
    uint16_t height = 0;
    std::optional<RGBA> color;
    std::optional<int16_t> x, y;
    std::vector<GlyphEntry> glyphs;
};

struct Text {
    uint16_t id = 2;
    Rect bounds = {0, 2000, 0, 2000};
    Matrix matrix = kIdentityMatrix;
    uint8_t glyphBits = 4;
    uint8_t advanceBits = 12;
    bool withAlpha = false;  // TagText2
    std::vector<TextRecord> records;
};

inline std::vector<uint8_t> TextBody(const Text& t) {
    BitWriter w;
    w.WriteU16(t.id);
    WriteRect(w, t.bounds);
    WriteMatrix(w, t.matrix);
    w.WriteU8(t.glyphBits);
    w.WriteU8(t.advanceBits);
    for (const TextRecord& r : t.records) {
        uint8_t flags = 0x80;
        if (r.font) flags |= 0x08;
        if (r.color) flags |= 0x04;
        if (r.x) flags |= 0x01;
        if (r.y) flags |= 0x02;
        w.WriteU8(flags);
        if (r.font) w.WriteU16(*r.font);
        if (r.color) t.withAlpha ? WriteRGBA(w, *r.color) : WriteRGB(w, *r.color);
        if (r.x) w.WriteS16(*r.x);
        if (r.y) w.WriteS16(*r.y);
        if (r.font) w.WriteU16(r.height);
        w.WriteU8(static_cast<uint8_t>(r.glyphs.size()));
        for (const GlyphEntry& g : r.glyphs) {
            w.WriteUBits(g.index, t.glyphBits);
            w.WriteSBits(g.advance, t.advanceBits);
        }
        w.FlushBits();
    }
    w.WriteU8(0);
    return w.Take();
}

}  // namespace vorla::testing
