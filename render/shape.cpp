// Shape bodies to device-space edges and paints.
//
// A shape body is a fill style array, a line style array, two 4-bit index
// widths and a bit stream of records: edges (straight or quadratic, as pen
// deltas in twips) and style changes (move-to, fill 0, fill 1, line, new
// style arrays). Every style becomes one Paint; every edge is transformed
// point by point into device units and stored as quadratic Edges without
// flattening. The edge adder only splits:
//   - a curve whose control point lies outside its ends' y range is split
//     at its y extremum (control points 1-2 units outside are snapped onto
//     the nearer end instead, which also absorbs the rounding of that
//     split), so every piece is monotonic in y;
//   - curves taller than 256 units are halved, so the rasterizer's forward
//     differences stay precise;
//   - in far mode (an object reaching outside +-32000 device units) pieces
//     wholly above or below +-16000 are dropped, pieces wholly left or right
//     of +-16000 collapse to vertical lines at +-32000 (keeping their
//     direction, so the paints to their right still change state), and the
//     rest are halved until they fit.
// Splits nest at most 16 deep; a piece that needs more is dropped.
//
// Line styles get their Paints and device widths here; their outlines come
// from a stroke builder on the same edge list, which the walk hands every
// sub-path's segments.
#include "render/shape.h"

#include "bitmap/bitmap.h"

#include <new>

#include "core/arith.h"
#include "core/character.h"
#include "core/display.h"
#include "core/movie.h"
#include "core/placed_object.h"
#include "core/tag_codes.h"
#include "platform/memory.h"
#include "render/screen.h"
#include "render/shape_parser.h"
#include "render/stroke.h"

namespace vorla {

namespace {

// The fewest bytes one style can take: a gradient with no stops (type,
// one-byte matrix, stop count); a line style (width, RGB colour). A count
// that cannot fit in the data left names styles that are not there.
constexpr uint32_t kMinFillStyleBytes = 3;
constexpr uint32_t kMinLineStyleBytes = 5;

constexpr uint8_t kFillGradientBit = 0x10;  // 0x12 radial, any other linear
constexpr uint8_t kFillBitmapBit = 0x40;

// ---- Curves -----------------------------------------------------------------

// The arithmetic-shift half of a sum, without overflow.
int32_t Half(int32_t a, int32_t b) {
    return static_cast<int32_t>((int64_t{a} + b) >> 1);
}

// p + (q - p) * t, t in 16.16 between 0 and 1.0.
int32_t Lerp(int32_t p, int32_t q, Fixed t) {
    return static_cast<int32_t>(p + MultiplyShift((int64_t{q} - p) * t, 16));
}

Curve StraightCurve(Point a, Point b) {
    return {a.x, a.y, Half(a.x, b.x), Half(a.y, b.y), b.x, b.y, 1};
}

// de Casteljau at t = 1/2: every new point is the shifted half of a sum.
void SplitHalf(const Curve& c, Curve& a, Curve& b) {
    const int32_t ax = Half(c.x0, c.cx), ay = Half(c.y0, c.cy);
    const int32_t bx = Half(c.cx, c.x1), by = Half(c.cy, c.y1);
    const int32_t mx = Half(ax, bx), my = Half(ay, by);
    a = {c.x0, c.y0, ax, ay, mx, my, c.straight};
    b = {mx, my, bx, by, c.x1, c.y1, c.straight};
}

void SplitAt(const Curve& c, Fixed t, Curve& a, Curve& b) {
    const int32_t ax = Lerp(c.x0, c.cx, t), ay = Lerp(c.y0, c.cy, t);
    const int32_t bx = Lerp(c.cx, c.x1, t), by = Lerp(c.cy, c.y1, t);
    const int32_t mx = Lerp(ax, bx, t), my = Lerp(ay, by, t);
    a = {c.x0, c.y0, ax, ay, mx, my, c.straight};
    b = {mx, my, bx, by, c.x1, c.y1, c.straight};
}

// The t of the curve's y extremum, (y0 - cy) / (y0 + y1 - 2 cy), in path
// order. Both terms have the same sign and the numerator is the smaller, so
// halving both until the divisor fits 32 bits keeps the ratio.
Fixed ExtremumT(const Curve& c) {
    int64_t num = int64_t{c.y0} - c.cy;
    int64_t den = int64_t{c.y0} + c.y1 - 2 * int64_t{c.cy};
    while (den > INT32_MAX || den < -INT32_MAX) {
        num >>= 1;
        den >>= 1;
    }
    return FixedDiv(static_cast<Fixed>(num), static_cast<Fixed>(den));
}

struct Box {
    int32_t xmin, xmax, ymin, ymax;
};

Box BoxOf(const Curve& c) {
    return {Min(Min(c.x0, c.cx), c.x1), Max(Max(c.x0, c.cx), c.x1), Min(Min(c.y0, c.cy), c.y1),
            Max(Max(c.y0, c.cy), c.y1)};
}

bool OutsideEdgeRange(const Box& b) {
    return b.xmin < -kFarLimit || b.xmax > kFarLimit || b.ymin < -kFarLimit || b.ymax > kFarLimit;
}

bool BeyondReach(const Box& b) {
    return b.ymax < -kFarReach || b.ymin > kFarReach;
}

// A piece far left or right becomes a vertical line at x: its coverage
// change still happens in the right rows, and x fits an Edge.
void Collapse(Curve& c, int32_t x) {
    c.x0 = c.cx = c.x1 = x;
    c.y0 = Max(c.y0, -kFarLimit);
    c.y1 = Min(c.y1, kFarLimit);
    c.cy = Half(c.y0, c.y1);
    c.straight = 1;
}

int32_t Flatness(const Edge& e) {
    int32_t d = Half(e.x0, e.x1) - e.cx;
    int32_t f = Half(e.y0, e.y1) - e.cy;
    if (d < 0) d = -d;
    if (f < 0) f = -f;
    return d + f - Min(d, f) / 2;
}

// Both halves one level deeper; a piece that would need a 17th level is
// dropped.
void AddHalves(EdgeAdder& adder, const Curve& a, const Curve& b) {
    if (adder.depth >= kMaxSplitDepth) return;
    adder.depth++;
    AddEdge(adder, a);
    AddEdge(adder, b);
    adder.depth--;
}

// `c` has y0 < y1.
void StoreEdge(EdgeAdder& adder, Curve c, int8_t direction) {
    // Only a far piece kept at the split limit can still reach outside; the
    // clamp is monotonic, so y0 <= cy <= y1 survives it. A straight piece
    // takes the midpoint of its clamped ends as control: clamping the ends
    // alone would bend it into a curve far taller than curves may be.
    c.x0 = Clamp(c.x0, -kFarLimit, kFarLimit);
    c.x1 = Clamp(c.x1, -kFarLimit, kFarLimit);
    c.y0 = Clamp(c.y0, -kFarLimit, kFarLimit);
    c.y1 = Clamp(c.y1, -kFarLimit, kFarLimit);
    if (c.straight) {
        c.cx = Half(c.x0, c.x1);
        c.cy = Half(c.y0, c.y1);
    } else {
        c.cx = Clamp(c.cx, -kFarLimit, kFarLimit);
        c.cy = Clamp(c.cy, -kFarLimit, kFarLimit);
    }
    if (c.y0 >= c.y1) return;
    Edge* e = static_cast<Edge*>(PoolAlloc(adder.display->render->edgePool));
    if (!e) {
        // A full pool drops the piece; the build goes on, and whoever drew
        // it learns from the count that the outline is incomplete.
        adder.display->render->edgesDropped++;
        return;
    }
    e->next = *adder.edges;
    *adder.edges = e;
    e->bucketNext = nullptr;
    e->paint0 = adder.paint0;
    e->paint1 = adder.paint1;
    e->x0 = static_cast<int16_t>(c.x0);
    e->y0 = static_cast<int16_t>(c.y0);
    e->cx = static_cast<int16_t>(c.cx);
    e->cy = static_cast<int16_t>(c.cy);
    e->x1 = static_cast<int16_t>(c.x1);
    e->y1 = static_cast<int16_t>(c.y1);
    e->straight = Flatness(*e) <= 1;
    e->rule = adder.rule;
    e->direction = direction;
}

// ---- Paints -----------------------------------------------------------------

void ReadSolidColor(ShapeParser& p, Paint& paint) {
    ChannelColor c = ReadChannelColor(p.reader, p.hasAlpha);
    ColorTransformApply(p.colorTransform, &c, 1);
    paint.kind = PaintSolid;
    Premultiply(paint, c);
}

void ReadGradient(ShapeParser& p, Paint& paint) {
    TagReader& r = p.reader;
    paint.kind = PaintGradient;
    paint.matrix = ReadMatrix(r);
    // A Paint holds 8 stops: the first 8 are kept, the rest read and
    // skipped, so the gradient still spans the ratios of the kept stops.
    const uint32_t n = ReadU8(r);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t ratio = ReadU8(r);
        const RGBA color = p.hasAlpha ? ReadRGBA(r) : ReadRGB(r);
        if (kept == kMaxGradientStops) continue;
        paint.stopRatios[kept] = ratio;
        paint.stopColors[kept] = color;
        kept++;
    }
    paint.stopCount = static_cast<uint8_t>(kept);
    for (uint32_t i = 0; i < kept; i++)
        if ((paint.stopColors[i] >> 24) < 255) paint.transparent = 1;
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

void ReadBitmapFill(ShapeParser& p, Paint& paint) {
    TagReader& r = p.reader;
    const uint16_t id = ReadU16(r);
    paint.matrix = ReadMatrix(r);
    // Opaque red is what a fill draws when its bitmap is missing or has no
    // pixels (the paint falls back to it when it is finished).
    paint.kind = PaintSolid;
    paint.color = ChannelColor{0, 0, 255, 255};
    Character* c = p.owner ? FindCharacter(*p.owner, id) : nullptr;
    if (!c || c->kind != KindBitmap) return;
    paint.kind = PaintBitmap;
    paint.bitmap = c;
    paint.colorTransform = p.colorTransform;
    DecodeBitmap(*c);
}

void ReadFillStyle(ShapeParser& p, Paint& paint) {
    const uint8_t type = ReadU8(p.reader);
    paint.fillType = type;
    if (type & kFillGradientBit) {
        // Radial and linear gradients read alike; the type byte tells them
        // apart when the Paint is finished.
        ReadGradient(p, paint);
    } else if (type & kFillBitmapBit) {
        ReadBitmapFill(p, paint);
    } else {
        ReadSolidColor(p, paint);
    }
}

// ---- Style selection --------------------------------------------------------

void SelectFills(ShapeParser& p) {
    Paint* p0 = FillSlot(p, p.fill0Index);
    Paint* p1 = FillSlot(p, p.fill1Index);
    if (!p0) {
        p0 = p1;
        p1 = nullptr;
    }
    p.fill.paint0 = p0;
    p.fill.paint1 = p1;
    p.fill.rule = p1 ? TwoSided : p.glyphMode ? NonZero : EvenOdd;
    p.fillsActive = p0 != nullptr;
}

void EndLine(ShapeParser& p) {
    // Caps, or the closing join of a sub-path that ends where it began.
    if (p.strokeActive && p.stroke) EndStroke(*p.stroke);
    p.strokeActive = false;
}

void SelectLine(ShapeParser& p) {
    EndLine(p);
    const LineSlot* slot = p.lineIndex <= p.lineCount ? &p.lineSlots[p.lineIndex] : nullptr;
    if (!slot || !slot->paint) return;
    p.strokeActive = true;
    if (p.stroke) BeginStroke(*p.stroke, slot->width, slot->paint);
}

Point Add(Point p, int32_t dx, int32_t dy) {
    // Pen positions wrap at 32 bits like the rest of the geometry.
    return {static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(dx)),
            static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(dy))};
}

}  // namespace

// ---- Shared with the morph build ------------------------------------------

uint32_t Remaining(const TagReader& r) {
    return r.pos < r.tagEnd ? r.tagEnd - r.pos : 0;
}

// A zeroed Paint from the display's pool, linked into the owner's list. The
// clip mask of a clipping layer stays the list's head: the rasterizer hands
// the list head on as the clip chain of the clipped objects.
Paint* NewPaint(ShapeParser& p) {
    void* block = PoolAlloc(p.display->render->paintPool);
    if (!block) return nullptr;
    Paint* paint = new (block) Paint{};
    paint->colorStamp = kNoColorStamp;
    if (p.clipMask) {
        paint->next = p.clipMask->next;
        p.clipMask->next = paint;
    } else {
        paint->next = *p.paints;
        *p.paints = paint;
    }
    return paint;
}

Paint* NewClipMask(ShapeParser& p) {
    Paint* mask = NewPaint(p);
    if (!mask) return nullptr;
    mask->kind = PaintClipMask;
    mask->orderKey = 0;
    mask->transparent = 1;
    // Never drawn, but finished like every other paint, so that a cache
    // built for drawing can be told from one built by a hit test.
    FinishIfDrawing(p, *mask);
    p.clipMask = mask;
    return mask;
}

void Premultiply(Paint& paint, ChannelColor c) {
    if (c.alpha != 255) {
        const uint32_t a = c.alpha + 1u;
        c.red = static_cast<uint16_t>((c.red * a) >> 8);
        c.green = static_cast<uint16_t>((c.green * a) >> 8);
        c.blue = static_cast<uint16_t>((c.blue * a) >> 8);
        paint.transparent = 1;
    }
    paint.color = c;
}

void FinishIfDrawing(ShapeParser& p, Paint& paint) {
    if (p.target) FinishPaint(*p.target, paint, p.matrix);
}

// 8-bit count; 255 escapes to a 16-bit count.
uint32_t ReadStyleCount(TagReader& r) {
    uint32_t count = ReadU8(r);
    if (count == 255) count = ReadU16(r);
    return count;
}

bool Fail(ShapeParser& p) {
    p.failed = true;
    return false;
}

Paint* FillSlot(const ShapeParser& p, uint32_t index) {
    // An index beyond the array names no style.
    return index <= p.fillCount ? p.fillSlots[index] : nullptr;
}

// ---- Edge adder -------------------------------------------------------------

void AddEdge(EdgeAdder& adder, const Curve& curve) {
    // Path order throughout, so halves keep their direction. Copied field
    // by field: the curve was just stored that way, and one wide load over
    // several narrow stores would wait for all of them.
    Curve c;
    c.x0 = curve.x0;
    c.y0 = curve.y0;
    c.cx = curve.cx;
    c.cy = curve.cy;
    c.x1 = curve.x1;
    c.y1 = curve.y1;
    c.straight = curve.straight;
    const Box outer = BoxOf(c);
    const bool far = adder.farMode || OutsideEdgeRange(outer);
    // A far piece wholly beyond the reach would be dropped below, and so
    // would every piece split from it (they lie inside its box): drop it
    // before splitting.
    if (far && BeyondReach(outer)) return;
    if (!c.straight) {
        const int32_t lo = Min(c.y0, c.y1);
        const int32_t hi = Max(c.y0, c.y1);
        if (c.cy < lo && int64_t{lo} - c.cy < 3) {
            c.cy = lo;
        } else if (c.cy > hi && int64_t{c.cy} - hi < 3) {
            c.cy = hi;
        } else if (c.cy < lo || c.cy > hi) {
            Curve a, b;
            SplitAt(c, ExtremumT(c), a, b);
            AddHalves(adder, a, b);
            return;
        }
        if (int64_t{hi} - lo > kMaxCurveHeight) {
            Curve a, b;
            SplitHalf(c, a, b);
            AddHalves(adder, a, b);
            return;
        }
    }
    Curve e = c;
    int8_t direction = 1;
    if (e.y1 < e.y0) {
        e = {c.x1, c.y1, c.cx, c.cy, c.x0, c.y0, c.straight};
        direction = -1;
    }
    if (e.y0 == e.y1) return;  // horizontal pieces never change coverage
    if (far) {
        const Box box = BoxOf(e);
        if (BeyondReach(box)) return;
        if (OutsideEdgeRange(box)) {
            if (box.xmax < -kFarReach) {
                Collapse(e, -kFarLimit);
            } else if (box.xmin > kFarReach) {
                Collapse(e, kFarLimit);
            } else if (adder.depth < kMaxSplitDepth) {
                Curve a, b;
                SplitHalf(c, a, b);
                AddHalves(adder, a, b);
                return;
            }
            // Otherwise kept as it is (StoreEdge clamps it).
        }
    }
    StoreEdge(adder, e, direction);
}

// ---- Parser -----------------------------------------------------------------

void ShapeParserInit(ShapeParser& p, Display& display, const uint8_t* data, uint32_t pos,
                     uint32_t end, const Matrix& matrix, const ColorTransform& colorTransform,
                     Edge** edges, Paint** paints) {
    TagReaderInit(p.reader, data, pos);
    p.reader.tagEnd = end;
    p.display = &display;
    p.target = nullptr;
    p.owner = nullptr;
    p.matrix = matrix;
    p.colorTransform = colorTransform;
    p.hasAlpha = false;
    p.glyphMode = false;
    p.clipArrays = false;
    p.clipMask = nullptr;
    p.failed = false;
    p.paints = paints;
    p.fillBits = 0;
    p.lineBits = 0;
    p.fillCount = 0;
    p.fillSlots = p.builtInFills;
    p.fillSlots[0] = nullptr;
    p.lineCount = 0;
    p.lineSlots = p.builtInLines;
    p.lineSlots[0] = {nullptr, 0};
    p.styleBase = 0;
    p.fill0Index = 0;
    p.fill1Index = 0;
    p.lineIndex = 0;
    p.fillsActive = false;
    p.fill = {&display, edges, nullptr, nullptr, EvenOdd, false, 0};
    p.strokeActive = false;
    p.stroke = nullptr;
    p.pen = {0, 0};
    p.devicePen = MatrixTransformPoint(matrix, p.pen);
}

void ShapeParserEnd(ShapeParser& p) {
    if (p.fillSlots != p.builtInFills) MemFree(p.fillSlots);
    if (p.lineSlots != p.builtInLines) MemFree(p.lineSlots);
    p.fillSlots = p.builtInFills;
    p.lineSlots = p.builtInLines;
    p.fillCount = 0;
    p.lineCount = 0;
}

bool ReadStyleSlots(ShapeParser& p, const StyleReaders& readers) {
    TagReader& r = p.reader;
    AlignBits(r);
    // Until the array is complete, no slot beyond 0 is valid.
    p.fillCount = 0;
    p.lineCount = 0;
    const uint32_t fills = ReadStyleCount(r);
    if (uint64_t{fills} * readers.minFillBytes > Remaining(r)) return Fail(p);
    if (!SizeSlots(p.fillSlots, p.builtInFills, fills)) return Fail(p);
    p.fillSlots[0] = nullptr;
    for (uint32_t i = 1; i <= fills; i++) {
        // The head arrays of a clipping layer are read only to get past
        // them: every fill is the mask.
        Paint scratch{};
        Paint* paint = p.clipArrays ? &scratch : NewPaint(p);
        if (!paint) return Fail(p);
        paint->orderKey = p.styleBase + i;
        readers.readFill(p, *paint, readers.context);
        if (p.clipArrays) {
            p.fillSlots[i] = p.clipMask;
        } else {
            FinishIfDrawing(p, *paint);
            p.fillSlots[i] = paint;
        }
        p.fillCount = i;
    }

    const uint32_t lines = ReadStyleCount(r);
    if (uint64_t{lines} * readers.minLineBytes > Remaining(r)) return Fail(p);
    if (!SizeSlots(p.lineSlots, p.builtInLines, lines)) return Fail(p);
    p.lineSlots[0] = {nullptr, 0};
    for (uint32_t i = 1; i <= lines; i++) {
        Paint scratch{};
        Paint* paint = p.clipArrays ? &scratch : NewPaint(p);
        if (!paint) return Fail(p);
        paint->orderKey = p.styleBase + fills + i;
        const int32_t width = readers.readLine(p, *paint, readers.context);
        if (p.clipArrays) {
            p.lineSlots[i] = {nullptr, 0};  // a clipping shape draws no strokes
        } else {
            FinishIfDrawing(p, *paint);
            p.lineSlots[i] = {paint, MatrixTransformWidth(p.matrix, width)};
        }
        p.lineCount = i;
    }
    return true;
}

bool ReadStyleArrays(ShapeParser& p) {
    StyleReaders readers;
    readers.minFillBytes = kMinFillStyleBytes;
    readers.minLineBytes = kMinLineStyleBytes;
    readers.readFill = [](ShapeParser& parser, Paint& paint, void*) {
        ReadFillStyle(parser, paint);
    };
    readers.readLine = [](ShapeParser& parser, Paint& paint, void*) -> int32_t {
        const uint16_t width = ReadU16(parser.reader);
        ReadSolidColor(parser, paint);
        return width;
    };
    if (!ReadStyleSlots(p, readers)) return false;
    AlignBits(p.reader);
    p.fillBits = ReadUBits(p.reader, 4);
    p.lineBits = ReadUBits(p.reader, 4);
    return true;
}

namespace {

// The bit fields of one record through the reader's own reads, or through
// a cursor when the longest record surely fits in what is left of the tag.
struct ReaderBits {
    TagReader& reader;
    uint32_t U(uint32_t n) { return ReadUBits(reader, n); }
    int32_t S(uint32_t n) { return ReadSBits(reader, n); }
};

struct CursorBits {
    BitCursor cursor;
    uint32_t U(uint32_t n) { return CursorUBits(cursor, n); }
    int32_t S(uint32_t n) { return CursorSBits(cursor, n); }
};

// The longest record: a style change with every field (type and flags,
// a move-to of two 31-bit values, three 15-bit indices).
constexpr uint32_t kMaxRecordBits = 6 + 5 + 2 * 31 + 3 * 15;

// ReadShapeRecord up to the new style arrays, which are read whole bytes
// at a time by the reader.
template <typename Bits>
int32_t ReadRecordBits(ShapeParser& p, Curve& c, Bits& bits) {
    if (bits.U(1)) {
        const uint32_t straight = bits.U(1);
        const uint32_t n = bits.U(4) + 2;
        c.x0 = p.devicePen.x;
        c.y0 = p.devicePen.y;
        if (straight) {
            int32_t dx = 0;
            int32_t dy = 0;
            if (bits.U(1)) {
                dx = bits.S(n);
                dy = bits.S(n);
            } else if (bits.U(1)) {
                dy = bits.S(n);
            } else {
                dx = bits.S(n);
            }
            p.pen = Add(p.pen, dx, dy);
            p.devicePen = MatrixTransformPoint(p.matrix, p.pen);
            c = StraightCurve({c.x0, c.y0}, p.devicePen);
        } else {
            const int32_t cdx = bits.S(n);
            const int32_t cdy = bits.S(n);
            const int32_t adx = bits.S(n);
            const int32_t ady = bits.S(n);
            const Point control = Add(p.pen, cdx, cdy);
            p.pen = Add(control, adx, ady);
            const Point deviceControl = MatrixTransformPoint(p.matrix, control);
            p.devicePen = MatrixTransformPoint(p.matrix, p.pen);
            c.cx = deviceControl.x;
            c.cy = deviceControl.y;
            c.x1 = p.devicePen.x;
            c.y1 = p.devicePen.y;
            c.straight = 0;
        }
        return kEdgeRecord;
    }
    const uint32_t flags = bits.U(5);
    if (flags == 0) return kEndRecord;
    if (flags & kStyleMoveTo) {
        const uint32_t m = bits.U(5);
        const int32_t x = bits.S(m);
        const int32_t y = bits.S(m);
        p.pen = {x, y};
        p.devicePen = MatrixTransformPoint(p.matrix, p.pen);
    }
    if (flags & kStyleFill0) p.fill0Index = bits.U(p.fillBits);
    if (flags & kStyleFill1) p.fill1Index = bits.U(p.fillBits);
    if (flags & kStyleLine) p.lineIndex = bits.U(p.lineBits);
    return static_cast<int32_t>(flags);
}

}  // namespace

int32_t ReadShapeRecord(ShapeParser& p, Curve& c) {
    int32_t record;
    if (CanOpenBitCursor(p.reader, kMaxRecordBits)) {
        CursorBits bits{OpenBitCursor(p.reader)};
        record = ReadRecordBits(p, c, bits);
        CloseBitCursor(p.reader, bits.cursor);
    } else {
        ReaderBits bits{p.reader};
        record = ReadRecordBits(p, c, bits);
    }
    if (record == kEdgeRecord || record == kEndRecord) return record;
    if (record & kStyleNewStyles) {
        // Glyph outlines have no style arrays to replace: the outline ends.
        if (p.glyphMode) return kEndRecord;
        p.styleBase += p.fillCount + p.lineCount;
        // Arrays that cannot be read end the shape; what was built stays.
        if (!ReadStyleArrays(p)) return kEndRecord;
    }
    return record;
}

void AddFillEdge(ShapeParser& p, const Curve& c) {
    AddEdge(p.fill, c);
}

void WalkShapeRecords(ShapeParser& p) {
    for (;;) {
        Curve c;
        const int32_t record = ReadShapeRecord(p, c);
        if (record == kEdgeRecord) {
            if (p.fillsActive) AddFillEdge(p, c);
            if (p.strokeActive && p.stroke) AddStrokeSegment(*p.stroke, c);
            continue;
        }
        if (record == kEndRecord) {
            EndLine(p);
            return;
        }
        if (record & (kStyleFill0 | kStyleFill1)) SelectFills(p);
        // A bare move-to also ends and restarts the line, so each sub-path
        // gets its own caps.
        if (record & (kStyleMoveTo | kStyleLine)) SelectLine(p);
    }
}

// ---- Entry points -----------------------------------------------------------

void BuildObjectEdges(PlacedObject& object, const Matrix& deviceMatrix,
                      const ColorTransform& colorTransform, const Rect& deviceBounds,
                      RenderTarget* target) {
    if (object.edges || object.paints) return;
    Character* ch = object.character;
    if (!ch || ch->kind != KindShape || !ch->data || !object.display) return;
    Movie* owner = ch->owner;
    if (!owner || !owner->buffer) return;
    // The body has no length of its own: it ends at its end record. Reads
    // stop at what the movie has received, so a body without one can never
    // take a read outside the buffer.
    uint32_t limit = owner->available;
    if (owner->bufferSize != 0 && owner->bufferSize < limit) limit = owner->bufferSize;
    const uintptr_t base = reinterpret_cast<uintptr_t>(owner->buffer);
    const uintptr_t at = reinterpret_cast<uintptr_t>(ch->data);
    if (at < base || at - base > limit) return;

    ShapeParser p;
    ShapeParserInit(p, *object.display, owner->buffer, static_cast<uint32_t>(at - base), limit,
                    deviceMatrix, colorTransform, &object.edges, &object.paints);
    p.target = target;
    p.owner = owner;
    p.hasAlpha = ch->tagCode == TagShape3;
    p.fill.farMode = NeedsFarMode(deviceBounds);
    // Strokes go to the same edge list with the same far flag. A hit test
    // has no target: it takes the display's device scale, which is what the
    // device matrix was made for, so that hits on a line match its drawing.
    StrokeBuilder stroke;
    const bool antiAlias = target ? target->antiAlias : object.display->deviceScale;
    StrokeBuilderInit(stroke, *object.display, &object.edges, antiAlias, p.fill.farMode);
    p.stroke = &stroke;
    if (object.clipDepth != 0) {
        // One mask for every fill of the head arrays.
        if (!NewClipMask(p)) return;
        p.clipArrays = true;
    }
    if (ReadStyleArrays(p)) {
        // Arrays that a new-styles record brings are used as read.
        p.clipArrays = false;
        WalkShapeRecords(p);
    }
    ShapeParserEnd(p);
}

void AddRectangle(Display& display, const Rect& r, const Matrix& m, Paint* paint, Edge*& edges,
                  StrokeBuilder* stroke) {
    if (RectIsEmpty(r) || !paint) return;
    const Point topLeft = MatrixTransformPoint(m, {r.xmin, r.ymin});
    const Point bottomLeft = MatrixTransformPoint(m, {r.xmin, r.ymax});
    const Point bottomRight = MatrixTransformPoint(m, {r.xmax, r.ymax});
    const Point topRight = MatrixTransformPoint(m, {r.xmax, r.ymin});
    if (stroke) {
        // A frame: the four sides as one closed path of width 1, into the
        // list and pool given here whatever the builder was opened on.
        EdgeAdder saved = stroke->adder;
        stroke->adder.display = &display;
        stroke->adder.edges = &edges;
        BeginStroke(*stroke, 1, paint);
        AddStrokeSegment(*stroke, StraightCurve(topLeft, bottomLeft));
        AddStrokeSegment(*stroke, StraightCurve(bottomLeft, bottomRight));
        AddStrokeSegment(*stroke, StraightCurve(bottomRight, topRight));
        AddStrokeSegment(*stroke, StraightCurve(topRight, topLeft));
        EndStroke(*stroke);
        stroke->adder = saved;
        return;
    }
    EdgeAdder adder = {&display, &edges, paint, nullptr, NonZero, false, 0};
    AddEdge(adder, StraightCurve(topLeft, bottomLeft));
    AddEdge(adder, StraightCurve(bottomLeft, bottomRight));
    AddEdge(adder, StraightCurve(bottomRight, topRight));
    AddEdge(adder, StraightCurve(topRight, topLeft));
}

}  // namespace vorla
