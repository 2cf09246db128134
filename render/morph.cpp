// Morph shape bodies to device-space edges and paints at the object's ratio.
//
// A morph body carries one set of styles, each with a start and an end
// value, and two record streams with the same edge structure: the start
// shape and, at a stored offset, the end shape. Two shape parsers walk the
// streams in step. The start parser owns the styles and its style changes
// govern; the end parser only supplies the end-shape Curve of each edge
// (its move-tos keep its pen right, its other style fields are ignored).
// Both parsers transform by the device matrix, so the six device
// coordinates of the two Curves are interpolated directly, as are every
// style matrix element, colour channel, gradient ratio and line width:
// s + (e - s) * t / 65536, rounded to nearest. The in-between Curve is then
// added like a shape's edge and, when a line is active, to its stroke.
#include "render/morph.h"

#include <new>

#include "bitmap/bitmap.h"
#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/movie.h"
#include "core/placed_object.h"
#include "platform/memory.h"
#include "render/morph_parser.h"
#include "render/render_target.h"
#include "render/shape_parser.h"
#include "render/stroke.h"

namespace vorla {

namespace {

// The fewest bytes one morph style can take: a gradient with no stops (type,
// two one-byte matrices, stop count); a line style (two widths, two RGBA
// colours). A count that cannot fit in the data left names styles that are
// not there.
constexpr uint32_t kMinMorphFillBytes = 4;
constexpr uint32_t kMinMorphLineBytes = 12;

constexpr uint8_t kFillGradientBit = 0x10;
constexpr uint8_t kFillBitmapBit = 0x40;

uint16_t Channel(uint16_t s, uint16_t e, uint16_t t) {
    return static_cast<uint16_t>(InterpolateByRatio(s, e, t));
}

uint32_t Byte(RGBA c, uint32_t shift) {
    return (c >> shift) & 0xFF;
}

// Start and end colour, interpolated per channel, transformed, premultiplied.
void ReadMorphSolid(ShapeParser& p, Paint& paint, uint16_t t) {
    const ChannelColor s = ReadChannelColor(p.reader, true);
    const ChannelColor e = ReadChannelColor(p.reader, true);
    ChannelColor c = MorphColor(s, e, t);
    ColorTransformApply(p.colorTransform, &c, 1);
    paint.kind = PaintSolid;
    Premultiply(paint, c);
}

void ReadMorphGradient(ShapeParser& p, Paint& paint, uint16_t t) {
    TagReader& r = p.reader;
    paint.kind = PaintGradient;
    const Matrix s = ReadMatrix(r);
    const Matrix e = ReadMatrix(r);
    paint.matrix = MorphMatrix(s, e, t);
    // A Paint holds 8 stops: the first 8 are kept, the rest read and
    // skipped, as for shapes.
    const uint32_t n = ReadU8(r);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t startRatio = ReadU8(r);
        const RGBA startColor = ReadRGBA(r);
        const uint8_t endRatio = ReadU8(r);
        const RGBA endColor = ReadRGBA(r);
        if (kept == kMaxGradientStops) continue;
        if (Byte(startColor, 24) != 255 || Byte(endColor, 24) != 255) paint.transparent = 1;
        paint.stopRatios[kept] = static_cast<uint8_t>(InterpolateByRatio(startRatio, endRatio, t));
        paint.stopColors[kept] = MorphRGBA(startColor, endColor, t);
        kept++;
    }
    paint.stopCount = static_cast<uint8_t>(kept);
    const ColorTransform& ct = p.colorTransform;
    if (ct.flags != 0) {
        for (uint32_t i = 0; i < kept; i++)
            paint.stopColors[i] = ColorTransformApply(ct, paint.stopColors[i]);
        if (((ct.flags & kColorTransformHasMult) && ct.alphaMult < 256) ||
            ((ct.flags & kColorTransformHasAdd) && ct.alphaAdd < 0)) {
            paint.transparent = 1;
        }
    }
}

// The bitmap keeps its start placement at every ratio.
void ReadMorphBitmap(ShapeParser& p, Paint& paint) {
    TagReader& r = p.reader;
    const uint16_t id = ReadU16(r);
    paint.matrix = ReadMatrix(r);
    ReadMatrix(r);
    // Opaque red unless the id names a bitmap (the paint falls back to it
    // when the bitmap has no pixels).
    paint.kind = PaintSolid;
    paint.color = ChannelColor{0, 0, 255, 255};
    Character* c = p.owner ? FindCharacter(*p.owner, id) : nullptr;
    if (!c || c->kind != KindBitmap) return;
    paint.kind = PaintBitmap;
    paint.bitmap = c;
    paint.colorTransform = p.colorTransform;
    DecodeBitmap(*c);
}

void ReadMorphFill(ShapeParser& p, Paint& paint, uint16_t t) {
    const uint8_t type = ReadU8(p.reader);
    paint.fillType = type;
    if (type & kFillGradientBit) {
        ReadMorphGradient(p, paint, t);
    } else if (type & kFillBitmapBit) {
        ReadMorphBitmap(p, paint);
    } else {
        ReadMorphSolid(p, paint, t);
    }
}

// ---- The walk ---------------------------------------------------------------

struct MorphWalk {
    ShapeParser& start;
    ShapeParser& end;
    StrokeBuilder& stroke;
    uint16_t ratio;
    bool endDone;  // the end reader met its end record
    bool strokeActive;
};

void SelectMorphFills(ShapeParser& p) {
    Paint* p0 = FillSlot(p, p.fill0Index);
    Paint* p1 = FillSlot(p, p.fill1Index);
    // One Paint on both sides toggles once.
    if (p1 == p0) p1 = nullptr;
    if (!p0) {
        p0 = p1;
        p1 = nullptr;
    }
    p.fill.paint0 = p0;
    p.fill.paint1 = p1;
    p.fill.rule = p1 ? TwoSided : EvenOdd;
    p.fillsActive = p0 != nullptr;
}

void EndMorphLine(MorphWalk& w) {
    if (w.strokeActive) EndStroke(w.stroke);
    w.strokeActive = false;
}

void SelectMorphLine(MorphWalk& w) {
    EndMorphLine(w);
    const ShapeParser& p = w.start;
    if (p.lineIndex > p.lineCount) return;
    const LineSlot& slot = p.lineSlots[p.lineIndex];
    // A morph line of width 0 draws nothing (a shape line of width 0 is the
    // thinnest line).
    if (!slot.paint || slot.width <= 0) return;
    BeginStroke(w.stroke, slot.width, slot.paint);
    w.strokeActive = true;
}

// The end shape's Curve for the start shape's next edge: its style changes
// are passed over. An end shape with fewer edges than the start shape
// supplies the start Curve itself from then on, so the start shape is still
// drawn whole at ratio 0.
Curve EndCurve(MorphWalk& w, const Curve& startCurve) {
    while (!w.endDone) {
        Curve c;
        const int32_t record = ReadShapeRecord(w.end, c);
        if (record == kEdgeRecord) return c;
        if (record == kEndRecord) w.endDone = true;
    }
    return startCurve;
}

void WalkMorphRecords(MorphWalk& w) {
    ShapeParser& p = w.start;
    for (;;) {
        Curve c;
        const int32_t record = ReadShapeRecord(p, c);
        if (record == kEdgeRecord) {
            const Curve m = MorphCurve(c, EndCurve(w, c), w.ratio);
            if (p.fillsActive) AddFillEdge(p, m);
            if (w.strokeActive) AddStrokeSegment(w.stroke, m);
            continue;
        }
        if (record == kEndRecord) {
            EndMorphLine(w);
            return;
        }
        if (record & (kStyleFill0 | kStyleFill1)) SelectMorphFills(p);
        if (record & (kStyleMoveTo | kStyleLine)) SelectMorphLine(w);
    }
}

}  // namespace

// ---- Interpolation ----------------------------------------------------------

ChannelColor MorphColor(const ChannelColor& s, const ChannelColor& e, uint16_t t) {
    return {Channel(s.blue, e.blue, t), Channel(s.green, e.green, t), Channel(s.red, e.red, t),
            Channel(s.alpha, e.alpha, t)};
}

RGBA MorphRGBA(RGBA s, RGBA e, uint16_t t) {
    RGBA out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t v = InterpolateByRatio(static_cast<int32_t>(Byte(s, shift)),
                                             static_cast<int32_t>(Byte(e, shift)), t);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

Matrix MorphMatrix(const Matrix& s, const Matrix& e, uint16_t t) {
    return {InterpolateByRatio(s.a, e.a, t),   InterpolateByRatio(s.b, e.b, t),
            InterpolateByRatio(s.c, e.c, t),   InterpolateByRatio(s.d, e.d, t),
            InterpolateByRatio(s.tx, e.tx, t), InterpolateByRatio(s.ty, e.ty, t)};
}

Curve MorphCurve(const Curve& s, const Curve& e, uint16_t t) {
    Curve c = {InterpolateByRatio(s.x0, e.x0, t),
               InterpolateByRatio(s.y0, e.y0, t),
               InterpolateByRatio(s.cx, e.cx, t),
               InterpolateByRatio(s.cy, e.cy, t),
               InterpolateByRatio(s.x1, e.x1, t),
               InterpolateByRatio(s.y1, e.y1, t),
               static_cast<uint8_t>(s.straight && e.straight)};
    if (c.straight) {
        // The rounding of the three points apart can put the control a unit
        // off the midpoint: a straight piece carries the exact midpoint, or
        // it would be stored as a curve that was never split to height.
        c.cx = static_cast<int32_t>((int64_t{c.x0} + c.x1) >> 1);
        c.cy = static_cast<int32_t>((int64_t{c.y0} + c.y1) >> 1);
    }
    return c;
}

// ---- Style arrays -----------------------------------------------------------

bool ReadMorphStyleArrays(ShapeParser& p, uint16_t t) {
    StyleReaders readers;
    readers.minFillBytes = kMinMorphFillBytes;
    readers.minLineBytes = kMinMorphLineBytes;
    readers.context = &t;
    readers.readFill = [](ShapeParser& parser, Paint& paint, void* ratio) {
        ReadMorphFill(parser, paint, *static_cast<uint16_t*>(ratio));
    };
    readers.readLine = [](ShapeParser& parser, Paint& paint, void* ratio) -> int32_t {
        const uint16_t at = *static_cast<uint16_t*>(ratio);
        const uint16_t startWidth = ReadU16(parser.reader);
        const uint16_t endWidth = ReadU16(parser.reader);
        ReadMorphSolid(parser, paint, at);
        return InterpolateByRatio(startWidth, endWidth, at);
    };
    return ReadStyleSlots(p, readers);
}

// ---- Entry point ------------------------------------------------------------

void BuildMorphEdges(PlacedObject& object, const Matrix& deviceMatrix,
                     const ColorTransform& colorTransform, const Rect& deviceBounds,
                     RenderTarget* target) {
    if (object.edges || object.paints) return;
    Character* ch = object.character;
    if (!ch || ch->kind != KindMorphShape || !ch->data || !object.display) return;
    Movie* owner = ch->owner;
    if (!owner || !owner->buffer) return;
    // Like a shape body, a morph body ends only at its end records: reads
    // stop at what the movie has received.
    uint32_t limit = owner->available;
    if (owner->bufferSize != 0 && owner->bufferSize < limit) limit = owner->bufferSize;
    const uintptr_t base = reinterpret_cast<uintptr_t>(owner->buffer);
    const uintptr_t at = reinterpret_cast<uintptr_t>(ch->data);
    if (at < base || at - base > limit) return;
    Display& display = *object.display;
    const uint16_t t = object.ratio;
    const bool farMode = NeedsFarMode(deviceBounds);

    ShapeParser start;
    ShapeParserInit(start, display, owner->buffer, static_cast<uint32_t>(at - base), limit,
                    deviceMatrix, colorTransform, &object.edges, &object.paints);
    start.target = target;
    start.owner = owner;
    start.hasAlpha = true;
    // Morph bodies have no new-styles records (their styles come in start
    // and end pairs); glyph mode makes such a record end the walk. The
    // morph walk chooses its own fill rules, so nothing else changes.
    start.glyphMode = true;
    start.fill.farMode = farMode;

    // The end offset counts from the byte after it; an offset beyond the
    // data puts the end reader at the limit, where it reads an end record.
    const uint32_t offset = ReadU32(start.reader);
    const uint64_t endAt = uint64_t{start.reader.pos} + offset;
    ShapeParser end;
    ShapeParserInit(end, display, owner->buffer,
                    endAt < limit ? static_cast<uint32_t>(endAt) : limit, limit, deviceMatrix,
                    colorTransform, &object.edges, &object.paints);
    end.hasAlpha = true;
    end.glyphMode = true;
    end.fillBits = ReadUBits(end.reader, 4);
    end.lineBits = ReadUBits(end.reader, 4);

    StrokeBuilder stroke;
    StrokeBuilderInit(stroke, display, &object.edges,
                      target ? target->antiAlias : display.deviceScale, farMode);

    bool ok = true;
    if (object.clipDepth != 0) {
        // One mask for every fill.
        if (NewClipMask(start))
            start.clipArrays = true;
        else
            ok = false;
    }
    if (ok && ReadMorphStyleArrays(start, t)) {
        AlignBits(start.reader);
        start.fillBits = ReadUBits(start.reader, 4);
        start.lineBits = ReadUBits(start.reader, 4);
        MorphWalk walk = {start, end, stroke, t, false, false};
        WalkMorphRecords(walk);
    }
    ShapeParserEnd(end);
    ShapeParserEnd(start);
}

}  // namespace vorla
