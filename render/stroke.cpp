// Stroke outlines.
//
// A stroke is drawn as the area it covers: its outline goes to the edge list
// as NonZero edges of the line paint, in one consistent orientation, so the
// inside winds once (or more where the stroke crosses itself, which still
// fills) and the outside never.
//
// Thick strokes (w > 3 device units; always with anti-aliasing, where w is
// at least one pixel of 4 quarter units): each segment is offset by the
// normal (dy, -dx) scaled to w / 2 to a left and a right side. Straight
// sides are lines; curved sides are single quadratics whose control point
// is the input's longer tangent scaled by the ratio of the offset chord to
// the input chord, after curves that bend too much for that are halved (at
// most 5 levels, sharing the edge adder's depth counter). Consecutive
// segments meet in rounded joins (arcs of at most 45 degrees per quadratic
// piece around the joint, on the outer side of the turn; the inner side is
// a straight line that the non-zero rule covers). An open path gets a
// half-circle cap at either end, a closed one a join where it closes.
//
// Thin strokes (1 to 3 units, only without anti-aliasing): each segment is
// a parallelogram one to three units across in its minor direction (rows
// for mostly horizontal segments, columns for mostly vertical ones), so a
// line of w units covers exactly w pixels across; corners and ends are
// straight.
//
// All point arithmetic saturates to 32 bits: hostile widths and
// coordinates bend the outline but never wrap it across the plane.
#include "render/stroke.h"

#include "core/arith.h"
#include "render/device_units.h"

namespace vorla {

namespace {

constexpr Fixed kDegree = kFixedOne;
constexpr Fixed kCapSweep = 180 * kDegree;
constexpr Fixed kMaxPieceSweep = 45 * kDegree;
// The offset chord over the input chord, held below this (16.16): beyond it
// a curve is so short against the width that the ratio says nothing, and
// the product with a tangent must stay within 64 bits.
constexpr Fixed kMaxOffsetScale = 256 * kFixedOne;

Point SatPoint(int64_t x, int64_t y) {
    return {Saturate32(x), Saturate32(y)};
}

bool Same(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}

Point StartOf(const Curve& c) {
    return {c.x0, c.y0};
}
Point ControlOf(const Curve& c) {
    return {c.cx, c.cy};
}
Point EndOf(const Curve& c) {
    return {c.x1, c.y1};
}

// (|dx| + |dy| - min(|dx|, |dy|)) / 2: half the larger difference.
int64_t ApproxDistance(Point a, Point b) {
    const int64_t dx = Abs<int64_t>(int64_t{b.x} - a.x);
    const int64_t dy = Abs<int64_t>(int64_t{b.y} - a.y);
    return (dx + dy - Min<int64_t>(dx, dy)) / 2;
}

// The octagonal norm |dx| + |dy| - min / 2.
int64_t OctagonalNorm(int64_t dx, int64_t dy) {
    dx = Abs<int64_t>(dx);
    dy = Abs<int64_t>(dy);
    return dx + dy - Min<int64_t>(dx, dy) / 2;
}

// Halves both terms until they fit the 31-bit geometry helpers; returns how
// often.
int32_t Reduce(int64_t& x, int64_t& y) {
    int32_t shift = 0;
    while (Abs<int64_t>(x) >= (int64_t{1} << 30) || Abs<int64_t>(y) >= (int64_t{1} << 30)) {
        x >>= 1;
        y >>= 1;
        shift++;
    }
    return shift;
}

int64_t Length(Point a, Point b) {
    int64_t dx = int64_t{b.x} - a.x;
    int64_t dy = int64_t{b.y} - a.y;
    const int32_t shift = Reduce(dx, dy);
    return int64_t{VectorLength({static_cast<int32_t>(dx), static_cast<int32_t>(dy)})} << shift;
}

// The angle of b - a in Fixed degrees.
Fixed Angle(Point a, Point b) {
    int64_t dx = int64_t{b.x} - a.x;
    int64_t dy = int64_t{b.y} - a.y;
    Reduce(dx, dy);
    return VectorAngle(Point{static_cast<int32_t>(dx), static_cast<int32_t>(dy)});
}

// o + radius (cos, sin)(angle).
Point Polar(Point o, int32_t radius, Fixed angle) {
    return SatPoint(o.x + MultiplyShift(int64_t{radius} * FixedCos(angle), 16),
                    o.y + MultiplyShift(int64_t{radius} * FixedSin(angle), 16));
}

// The normal (dy, -dx) of the direction b - a, of length `half`; (0, 0) for
// an empty direction. The direction is first brought to about 2^15 so that
// its angle is precise, and the target length is raised by the same kind of
// power of two and rounded back, so that VectorSetLength's 16.16 scale is
// close to 1 and loses nothing for short lengths.
Point Normal(Point a, Point b, int32_t half) {
    int64_t x = int64_t{b.y} - a.y;
    int64_t y = int64_t{a.x} - b.x;
    if (x == 0 && y == 0) return {0, 0};
    while (Abs<int64_t>(x) >= (1 << 16) || Abs<int64_t>(y) >= (1 << 16)) {
        x >>= 1;
        y >>= 1;
    }
    while (Abs<int64_t>(x) < (1 << 15) && Abs<int64_t>(y) < (1 << 15)) {
        x <<= 1;
        y <<= 1;
    }
    int32_t target = half;
    int32_t shift = 0;
    while (target < (1 << 15) && shift < 16) {
        target <<= 1;
        shift++;
    }
    Point v = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    VectorSetLength(v, target);
    if (shift > 0) {
        const int32_t round = 1 << (shift - 1);
        v.x = (v.x + round) >> shift;
        v.y = (v.y + round) >> shift;
    }
    return v;
}

Point Plus(Point p, Point n) {
    return SatPoint(int64_t{p.x} + n.x, int64_t{p.y} + n.y);
}
Point Minus(Point p, Point n) {
    return SatPoint(int64_t{p.x} - n.x, int64_t{p.y} - n.y);
}

// The midpoint, as the shape parser makes it for straight pieces.
Point Mid(Point a, Point b) {
    return {static_cast<int32_t>((int64_t{a.x} + b.x) >> 1),
            static_cast<int32_t>((int64_t{a.y} + b.y) >> 1)};
}

Curve Straight(Point a, Point b) {
    const Point m = Mid(a, b);
    return {a.x, a.y, m.x, m.y, b.x, b.y, 1};
}

Curve Quadratic(Point a, Point c, Point b) {
    return {a.x, a.y, c.x, c.y, b.x, b.y, 0};
}

void SplitHalf(const Curve& c, Curve& a, Curve& b) {
    const Point ac = Mid(StartOf(c), ControlOf(c));
    const Point cb = Mid(ControlOf(c), EndOf(c));
    const Point m = Mid(ac, cb);
    a = {c.x0, c.y0, ac.x, ac.y, m.x, m.y, c.straight};
    b = {m.x, m.y, cb.x, cb.y, c.x1, c.y1, c.straight};
}

// The flatness measure of the shape parser: how far the control point
// strays from the chord's midpoint.
int64_t Flatness(const Curve& c) {
    const int64_t d = Abs<int64_t>(((int64_t{c.x0} + c.x1) >> 1) - c.cx);
    const int64_t e = Abs<int64_t>(((int64_t{c.y0} + c.y1) >> 1) - c.cy);
    return d + e - Min<int64_t>(d, e) / 2;
}

int32_t Sign(int64_t v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// ---- Output -----------------------------------------------------------------

void Line(StrokeBuilder& b, Point from, Point to) {
    if (Same(from, to)) return;
    AddEdge(b.adder, Straight(from, to));
}

// The arc generator: from a to b around o, turning through decreasing
// angles, as quadratic pieces of at most 45 degrees whose control points lie
// on the radius that puts each piece's ends on the circle. Sweeps of a
// degree or less and sweeps beyond 180 degrees (the inner side of a turn)
// are a straight line; so is any arc whose ends lie within 3 units.
void Arc(StrokeBuilder& b, Point from, Point to, Point o, bool cap) {
    if (ApproxDistance(from, to) <= 3) {
        Line(b, from, to);
        return;
    }
    Fixed start = Angle(o, from);
    Fixed sweep = kCapSweep;  // a cap's ends lie opposite each other
    if (!cap) {
        const Fixed end = Angle(o, to);
        // Both are in (-180, 180], so one turn brings the start above.
        if (start < end) start += kAngle360;
        sweep = start - end;
    }
    if (sweep <= kDegree || sweep > kCapSweep) {
        Line(b, from, to);
        return;
    }
    const int32_t n = (sweep + 44 * kDegree) / kMaxPieceSweep;
    const Fixed step = sweep / n;
    const int32_t radius = FixedDiv(b.half, FixedCos(step / 2));
    Point piece = from;
    Point control = Polar(o, radius, start - step / 2);
    for (int32_t k = 1; k < n; k++) {
        const Point next = Polar(o, radius, start - step / 2 - k * step);
        const Point mid = Mid(control, next);
        AddEdge(b.adder, Quadratic(piece, control, mid));
        piece = mid;
        control = next;
    }
    AddEdge(b.adder, Quadratic(piece, control, to));
}

// ---- Thick strokes ----------------------------------------------------------

// The offset of the input curve `c` from a to b: a quadratic whose control
// point continues the input's longer tangent, scaled as the chord is.
Curve OffsetCurve(const Curve& c, Point a, Point b) {
    const int64_t chord = Length(StartOf(c), EndOf(c));
    Fixed k = kFixedOne;
    if (chord > 0) {
        const int64_t offsetChord = Length(a, b);
        // Both lengths fit 31 bits once halved together.
        int64_t num = offsetChord;
        int64_t den = chord;
        while (num > INT32_MAX || den > INT32_MAX) {
            num >>= 1;
            den >>= 1;
        }
        k = den > 0 ? FixedDiv(static_cast<int32_t>(num), static_cast<int32_t>(den))
                    : kMaxOffsetScale;
        if (k > kMaxOffsetScale || k < 0) k = kMaxOffsetScale;
    }
    const int64_t sx = int64_t{c.cx} - c.x0, sy = int64_t{c.cy} - c.y0;
    const int64_t ex = int64_t{c.cx} - c.x1, ey = int64_t{c.cy} - c.y1;
    Point control;
    if (OctagonalNorm(sx, sy) >= OctagonalNorm(ex, ey)) {
        control = SatPoint(a.x + MultiplyShift(sx * k, 16), a.y + MultiplyShift(sy * k, 16));
    } else {
        control = SatPoint(b.x + MultiplyShift(ex * k, 16), b.y + MultiplyShift(ey * k, 16));
    }
    return Quadratic(a, control, b);
}

Curve Reversed(const Curve& c) {
    return {c.x1, c.y1, c.cx, c.cy, c.x0, c.y0, c.straight};
}

// Joins the new segment's sides to the previous ones, or makes it the
// first; then remembers its end.
void JoinThick(StrokeBuilder& b, Point p, Point start, Point r, Point q, Point end, Point s) {
    if (b.hasSegments) {
        Arc(b, p, b.leftEnd, b.pathEnd, false);
        Arc(b, b.rightEnd, r, b.pathEnd, false);
    } else {
        b.leftStart = p;
        b.pathStart = start;
        b.rightStart = r;
        b.hasSegments = true;
    }
    b.leftEnd = q;
    b.pathEnd = end;
    b.rightEnd = s;
}

void ThickSegment(StrokeBuilder& b, const Curve& c) {
    const Point start = StartOf(c);
    const Point control = ControlOf(c);
    const Point end = EndOf(c);
    if (!c.straight && b.adder.depth < kMaxStrokeSplitDepth) {
        const int64_t bend = ApproxDistance(control, Mid(start, end));
        if (bend > 6 && ApproxDistance(start, end) < 2 * bend) {
            Curve first, second;
            SplitHalf(c, first, second);
            b.adder.depth++;
            ThickSegment(b, first);
            ThickSegment(b, second);
            b.adder.depth--;
            return;
        }
    }
    // Halves of a tiny curve can collapse to a point: they add nothing.
    if (Same(start, end) && Same(start, control)) return;
    // A straight piece carries its midpoint as control, so its normal comes
    // from the control as a curve's does, and both ends share it.
    const Point n0 = Normal(start, Same(control, start) ? end : control, b.half);
    Point n1 = n0;
    if (!c.straight) {
        n1 = Same(control, end) ? Normal(start, end, b.half) : Normal(control, end, b.half);
    }
    const Point p = Plus(start, n0);
    const Point q = Plus(end, n1);
    const Point r = Minus(start, n0);
    const Point s = Minus(end, n1);
    if (c.straight) {
        Line(b, q, p);
        Line(b, r, s);
    } else {
        AddEdge(b.adder, Reversed(OffsetCurve(c, p, q)));
        AddEdge(b.adder, OffsetCurve(c, r, s));
    }
    JoinThick(b, p, start, r, q, end, s);
}

// With anti-aliasing, long vertical and horizontal lines of 1 or 3 pixels
// are centred on a pixel, and lines of 2 pixels on a pixel border, so that
// they cover whole pixels instead of two half-covered ones.
void SnapToPixels(const StrokeBuilder& b, Curve& c) {
    if (!c.straight) return;
    const bool odd = b.width == 4 || b.width == 12;
    if (!odd && b.width != 8) return;
    auto snap = [odd](int32_t v) {
        if (odd) return static_cast<int32_t>((int64_t{v} & ~int64_t{3}) + 2);
        return Saturate32((int64_t{v} + 2) & ~int64_t{3});
    };
    if (c.x0 == c.x1 && Abs<int64_t>(int64_t{c.y1} - c.y0) > 12) {
        c.x0 = c.cx = c.x1 = snap(c.x0);
    } else if (c.y0 == c.y1 && Abs<int64_t>(int64_t{c.x1} - c.x0) > 12) {
        c.y0 = c.cy = c.y1 = snap(c.y0);
    }
}

// ---- Thin strokes -----------------------------------------------------------

// How the thin offsets move the two copies of a segment's points: copy 1
// (S1, E1) by (dx1, dy1), copy 2 (S2, E2) by (dx2, dy2). Decided by the
// chord from a to b.
struct ThinShift {
    int32_t dx1, dy1, dx2, dy2;
};

ThinShift ThinShiftFor(int32_t width, Point a, Point b) {
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    const bool horizontal = Abs<int64_t>(dx) >= Abs<int64_t>(dy);
    ThinShift s = {0, 0, 0, 0};
    if (width <= 1) {
        if (horizontal) {
            if (dx >= 0)
                s.dy2 = 1;  // moving right
            else
                s.dy1 = 1;
        } else {
            if (dy < 0)
                s.dx2 = 1;  // moving up
            else
                s.dx1 = 1;
        }
        return s;
    }
    // Copy 1 goes to the side of the normal (dy, -dx), copy 2 the other
    // way, twice as far for 3 units.
    const int32_t far = width >= 3 ? 2 : 1;
    if (horizontal) {
        const int32_t o = dx > 0 ? -1 : 1;
        s.dy1 = o;
        s.dy2 = -o * far;
    } else {
        const int32_t m = dy < 0 ? -1 : 1;
        s.dx1 = m;
        s.dx2 = -m * far;
    }
    return s;
}

Point Shifted(Point p, int32_t dx, int32_t dy) {
    return SatPoint(int64_t{p.x} + dx, int64_t{p.y} + dy);
}

void JoinThin(StrokeBuilder& b, Point s1, Point start, Point s2, Point e1, Point end, Point e2) {
    if (b.hasSegments) {
        Line(b, s1, b.leftEnd);
        Line(b, b.rightEnd, s2);
    } else {
        b.leftStart = s1;
        b.pathStart = start;
        b.rightStart = s2;
        b.hasSegments = true;
    }
    b.leftEnd = e1;
    b.pathEnd = end;
    b.rightEnd = e2;
}

void ThinLine(StrokeBuilder& b, const Curve& c) {
    const Point start = StartOf(c);
    const Point end = EndOf(c);
    const ThinShift t = ThinShiftFor(b.width, start, end);
    const Point s1 = Shifted(start, t.dx1, t.dy1), e1 = Shifted(end, t.dx1, t.dy1);
    const Point s2 = Shifted(start, t.dx2, t.dy2), e2 = Shifted(end, t.dx2, t.dy2);
    Line(b, e1, s1);
    Line(b, s2, e2);
    JoinThin(b, s1, start, s2, e1, end, e2);
}

void ThinCurve(StrokeBuilder& b, const Curve& c) {
    const Point start = StartOf(c);
    const Point control = ControlOf(c);
    const Point end = EndOf(c);
    if (Flatness(c) > 2 && b.adder.depth < kMaxStrokeSplitDepth) {
        const int64_t sx = int64_t{c.cx} - c.x0, sy = int64_t{c.cy} - c.y0;
        const int64_t ex = int64_t{c.x1} - c.cx, ey = int64_t{c.y1} - c.cy;
        const bool startVertical = Abs<int64_t>(sx) < Abs<int64_t>(sy);
        const bool endVertical = Abs<int64_t>(ex) < Abs<int64_t>(ey);
        const bool turnsY = sy != 0 && Sign(sy) * Sign(ey) < 0;
        const bool turnsX = sx != 0 && Sign(sx) * Sign(ex) < 0;
        if (startVertical != endVertical || turnsY || turnsX) {
            Curve first, second;
            SplitHalf(c, first, second);
            b.adder.depth++;
            ThinCurve(b, first);
            ThinCurve(b, second);
            b.adder.depth--;
            return;
        }
    }
    if (Same(start, end) && Same(start, control)) return;
    const ThinShift t = ThinShiftFor(b.width, start, end);
    const Point s1 = Shifted(start, t.dx1, t.dy1), e1 = Shifted(end, t.dx1, t.dy1);
    const Point s2 = Shifted(start, t.dx2, t.dy2), e2 = Shifted(end, t.dx2, t.dy2);
    AddEdge(b.adder, Quadratic(e1, Shifted(control, t.dx1, t.dy1), s1));
    AddEdge(b.adder, Quadratic(s2, Shifted(control, t.dx2, t.dy2), e2));
    JoinThin(b, s1, start, s2, e1, end, e2);
}

// ---- Sub-paths --------------------------------------------------------------

// Caps or the closing join; afterwards the builder takes a new sub-path of
// the same width and paint.
void CloseSubPath(StrokeBuilder& b) {
    if (b.hasSegments) {
        const bool closed = Same(b.givenStart, b.givenEnd);
        if (b.thick) {
            if (closed) {
                Arc(b, b.leftStart, b.leftEnd, b.pathEnd, false);
                Arc(b, b.rightEnd, b.rightStart, b.pathEnd, false);
            } else {
                Arc(b, b.leftStart, b.rightStart, b.pathStart, true);
                Arc(b, b.rightEnd, b.leftEnd, b.pathEnd, true);
            }
        } else if (closed) {
            Line(b, b.leftStart, b.leftEnd);
            Line(b, b.rightEnd, b.rightStart);
        } else {
            Line(b, b.leftStart, b.rightStart);
            Line(b, b.rightEnd, b.leftEnd);
        }
    }
    b.hasSegments = false;
    b.lastEnd = {INT32_MIN, 0};
}

}  // namespace

void StrokeBuilderInit(StrokeBuilder& builder, Display& display, Edge** edges, bool antiAlias,
                       bool farMode) {
    builder = StrokeBuilder{};
    builder.adder.display = &display;
    builder.adder.edges = edges;
    builder.adder.rule = NonZero;
    builder.adder.farMode = farMode;
    builder.adder.depth = 0;
    builder.antiAlias = antiAlias;
    builder.lastEnd = {INT32_MIN, 0};
}

void BeginStroke(StrokeBuilder& b, int32_t width, Paint* paint) {
    const int32_t least = DeviceScale(b.antiAlias);  // one pixel
    int32_t w = width > least ? width : least;
    if (w > kMaxStrokeWidth) w = kMaxStrokeWidth;
    b.width = w;
    b.half = w / 2;
    b.thick = w > 3;
    b.adder.paint0 = paint;
    b.adder.paint1 = nullptr;
    b.adder.rule = NonZero;
    b.active = paint != nullptr;
    b.hasSegments = false;
    b.lastEnd = {INT32_MIN, 0};
}

void AddStrokeSegment(StrokeBuilder& b, const Curve& curve) {
    if (!b.active) return;
    const Point start = StartOf(curve);
    const Point end = EndOf(curve);
    if (Same(start, end) && Same(start, ControlOf(curve))) return;
    // Joins assume the segment continues the path; one that does not starts
    // a sub-path of its own.
    if (b.lastEnd.x != INT32_MIN && !Same(b.lastEnd, start)) CloseSubPath(b);
    if (!b.hasSegments) b.givenStart = start;
    b.givenEnd = end;
    Curve c = curve;
    if (b.thick) {
        if (b.antiAlias) SnapToPixels(b, c);
        ThickSegment(b, c);
    } else if (c.straight) {
        ThinLine(b, c);
    } else {
        ThinCurve(b, c);
    }
    b.lastEnd = end;
}

void EndStroke(StrokeBuilder& b) {
    if (b.active) CloseSubPath(b);
    b.active = false;
    b.hasSegments = false;
    b.lastEnd = {INT32_MIN, 0};
}

}  // namespace vorla
