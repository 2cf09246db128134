/*
 * Builds shape bodies in two stages: calls on a ShapeWriter queue style and edge records, then
 * Finish turns the queue into bits. The convenience calls end in Change, StraightEdge or
 * CurvedEdge, which append the records and move pen_. LineTo and CurveTo derive their deltas from
 * pen_, and Close compares it with start_, so the pen must stay in step with the queue. EdgeHull
 * and Bounds replay the same queue without changing it. AddPath and AddEllipse work through the
 * public calls, and Rectangle and Ellipse add their styles first, because head styles are refused
 * once a record exists.
 */
#include "authoring/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

#include "authoring/bit_writer.h"
#include "authoring/records.h"

namespace vorla {

namespace {

// Edge coordinates are nb + 2 bits with a 4-bit nb.
constexpr uint32_t kMaxEdgeBits = 17;
constexpr int32_t kMaxEdgeDelta = (1 << 16) - 1;
constexpr uint32_t kMaxMoveBits = 31;
constexpr uint32_t kMaxIndexBits = 15;

void WriteColor(BitWriter& w, RGBA color, bool alpha) {
    if (alpha) {
        WriteRGBA(w, color);
    } else {
        WriteRGB(w, color);
    }
}

// A count byte of 255 announces a 16-bit count, so 255 itself must take the long form: 254 styles
// give one byte, 255 styles give the byte 255 and then 255 again in 16 bits.
void WriteCount(BitWriter& w, size_t count, const char* what) {
    if (count > 0xFFFF) throw std::length_error(std::string("ShapeWriter: too many ") + what);
    if (count < 255) {
        w.WriteU8(static_cast<uint8_t>(count));
    } else {
        w.WriteU8(255);
        w.WriteU16(static_cast<uint16_t>(count));
    }
}

// Serves both the head arrays and those inside a style-change record. In the second case the
// record's bits may have stopped in mid-byte, so the flush must come before the first count.
void WriteArrays(BitWriter& w, const std::vector<FillStyle>& fills,
                 const std::vector<LineStyle>& lines, bool alpha) {
    w.FlushBits();
    WriteCount(w, fills.size(), "fill styles");
    for (const FillStyle& f : fills) {
        w.WriteU8(f.type);
        // Bit 0x10 covers gradient types 0x10 and 0x12, bit 0x40 bitmap types 0x40 and 0x41. A
        // type with neither bit is written as a plain colour.
        if (f.type & 0x10) {
            if (f.stops.size() > 255) throw std::length_error("ShapeWriter: too many stops");
            WriteMatrix(w, f.matrix);
            w.WriteU8(static_cast<uint8_t>(f.stops.size()));
            for (const GradientStop& s : f.stops) {
                w.WriteU8(s.ratio);
                WriteColor(w, s.color, alpha);
            }
        } else if (f.type & 0x40) {
            w.WriteU16(f.bitmapId);
            WriteMatrix(w, f.matrix);
        } else {
            WriteColor(w, f.color, alpha);
        }
    }
    WriteCount(w, lines.size(), "line styles");
    for (const LineStyle& l : lines) {
        w.WriteU16(l.width);
        WriteColor(w, l.color, alpha);
    }
}

// One width serves every index of a group: a largest index of 5 needs 3 bits. The width goes into
// a 4-bit field, hence the limit of 15.
uint32_t IndexBits(uint32_t largest) {
    uint32_t bits = UBitsNeeded(largest);
    if (bits > kMaxIndexBits) throw std::out_of_range("ShapeWriter: style index beyond 32767");
    return bits;
}

// Finds one width for all values of an edge. It starts at 2 because records store n - 2 in 4 bits,
// so n runs from 2 to 17. For 100 and -3 the larger need is 8 signed bits, and 6 is stored.
uint32_t EdgeBits(std::initializer_list<int32_t> values) {
    uint32_t n = 2;
    for (int32_t v : values)
        n = std::max(n, SBitsNeeded(v));
    if (n > kMaxEdgeBits) throw std::out_of_range("ShapeWriter: edge delta beyond 65535 twips");
    return n;
}

// Clamped to the 32-bit range (a rectangle record clamps further).
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

Point ToPoint(double x, double y) {
    return {static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
}

}  // namespace

// Width 0 is drawn as 20 and reaches 20, since half of it is only 10. Width 40 reaches 40 and
// width 100 reaches 50: half the width takes over once the width passes 80. The + 1 rounds the
// half of an odd width up.
int32_t LineReach(int32_t width) {
    const int32_t drawn = std::max(width, kThinnestLineTwips);
    const int32_t thin =
        drawn < 2 * kThinnestLineTwips ? kThinnestLineTwips : 2 * kThinnestLineTwips;
    return std::max((drawn + 1) / 2, thin);
}

// The sums are made in 64 bits, so a side near the int32 limit is clamped instead of overflowing:
// 2147483640 grown by 20 becomes 2147483647.
Rect GrowBy(const Rect& r, int32_t margin) {
    return Rect{Clamp32(int64_t{r.xmin} - margin), Clamp32(int64_t{r.xmax} + margin),
                Clamp32(int64_t{r.ymin} - margin), Clamp32(int64_t{r.ymax} + margin)};
}

FillStyle SolidFill(RGBA color) {
    FillStyle f;
    f.type = kFillSolid;
    f.color = color;
    return f;
}

FillStyle LinearGradient(const Matrix& matrix, std::vector<GradientStop> stops) {
    FillStyle f;
    f.type = kFillLinearGradient;
    f.matrix = matrix;
    f.stops = std::move(stops);
    return f;
}

FillStyle RadialGradient(const Matrix& matrix, std::vector<GradientStop> stops) {
    FillStyle f = LinearGradient(matrix, std::move(stops));
    f.type = kFillRadialGradient;
    return f;
}

FillStyle BitmapFill(uint16_t bitmapId, const Matrix& matrix, bool clipped) {
    FillStyle f;
    f.type = clipped ? kFillClippedBitmap : kFillBitmap;
    f.bitmapId = bitmapId;
    f.matrix = matrix;
    return f;
}

// The size after the push is the new style's index, so the first fill is 1 and 0 stays free for
// none. Once a record is queued, further styles have to come through NewStyles.
uint32_t ShapeWriter::AddFill(const FillStyle& fill) {
    if (!records_.empty()) throw std::logic_error("ShapeWriter: head styles after a record");
    fills_.push_back(fill);
    return static_cast<uint32_t>(fills_.size());
}

uint32_t ShapeWriter::AddLine(const LineStyle& line) {
    if (!records_.empty()) throw std::logic_error("ShapeWriter: head styles after a record");
    lines_.push_back(line);
    return static_cast<uint32_t>(lines_.size());
}

// A field set to 0 still counts as set, since the tests look at the optional and not at its value.
// Index sizes are not checked here; Finish throws when one needs more than 15 bits.
ShapeWriter& ShapeWriter::Change(const StyleChange& change) {
    // With no field set, the record would be a 0 bit and five 0 flags, the same six bits Finish
    // writes as the end, and a reader would stop there.
    if (!change.moveTo && !change.fill0 && !change.fill1 && !change.line && !change.newStyles)
        throw std::invalid_argument("ShapeWriter: an empty style change is the end record");
    if (change.moveTo) {
        const Point p = *change.moveTo;
        if (std::max(SBitsNeeded(p.x), SBitsNeeded(p.y)) > kMaxMoveBits)
            throw std::out_of_range("ShapeWriter: move-to beyond 31 bits");
        pen_ = start_ = p;
    }
    Record r{Record::Style, change, {}};
    records_.push_back(std::move(r));
    return *this;
}

ShapeWriter& ShapeWriter::MoveTo(int32_t x, int32_t y) {
    StyleChange c;
    c.moveTo = Point{x, y};
    return Change(c);
}

ShapeWriter& ShapeWriter::SetFill0(uint32_t index) {
    StyleChange c;
    c.fill0 = index;
    return Change(c);
}

ShapeWriter& ShapeWriter::SetFill1(uint32_t index) {
    StyleChange c;
    c.fill1 = index;
    return Change(c);
}

ShapeWriter& ShapeWriter::SetLine(uint32_t index) {
    StyleChange c;
    c.line = index;
    return Change(c);
}

ShapeWriter& ShapeWriter::NewStyles(std::vector<FillStyle> fills, std::vector<LineStyle> lines) {
    StyleChange c;
    c.newStyles = true;
    c.fills = std::move(fills);
    c.lines = std::move(lines);
    return Change(c);
}

// Records a line as pieces whose deltas add up exactly to dx and dy. For dx 131071 and dy 0 the
// rounded-up division gives 3 pieces, cut at 43690, 87380 and 131071. A zero-length edge still
// leaves one record.
ShapeWriter& ShapeWriter::StraightEdge(int32_t dx, int32_t dy) {
    // Long edges become several, each within the 17-bit fields.
    const int64_t longest = std::max(std::llabs(dx), std::llabs(dy));
    const int64_t pieces = std::max<int64_t>(1, (longest + kMaxEdgeDelta - 1) / kMaxEdgeDelta);
    int64_t doneX = 0;
    int64_t doneY = 0;
    for (int64_t i = 1; i <= pieces; i++) {
        // Each cut is taken from the full length and the piece is the distance from the previous
        // cut, so rounding does not build up and the last cut is exactly dx, dy.
        const int64_t toX = int64_t{dx} * i / pieces;
        const int64_t toY = int64_t{dy} * i / pieces;
        Record r{Record::Straight,
                 {},
                 {static_cast<int32_t>(toX - doneX), static_cast<int32_t>(toY - doneY), 0, 0}};
        records_.push_back(std::move(r));
        doneX = toX;
        doneY = toY;
    }
    pen_ = {static_cast<int32_t>(int64_t{pen_.x} + dx), static_cast<int32_t>(int64_t{pen_.y} + dy)};
    return *this;
}

// The control point is measured from the pen, the anchor from the control point. The range check
// runs before the record is stored, so a bad curve fails at its own call and not later in Finish.
ShapeWriter& ShapeWriter::CurvedEdge(int32_t controlDx, int32_t controlDy, int32_t anchorDx,
                                     int32_t anchorDy) {
    EdgeBits({controlDx, controlDy, anchorDx, anchorDy});  // throws when out of range
    Record r{Record::Curved, {}, {controlDx, controlDy, anchorDx, anchorDy}};
    records_.push_back(std::move(r));
    pen_ = {pen_.x + controlDx + anchorDx, pen_.y + controlDy + anchorDy};
    return *this;
}

ShapeWriter& ShapeWriter::LineTo(int32_t x, int32_t y) {
    return StraightEdge(x - pen_.x, y - pen_.y);
}

ShapeWriter& ShapeWriter::CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
    return CurvedEdge(cx - pen_.x, cy - pen_.y, x - cx, y - cy);
}

// start_ changes only on a move-to, so with several sub-paths this closes the latest one. Before
// the first move-to the start is 0, 0.
ShapeWriter& ShapeWriter::Close() {
    if (pen_.x != start_.x || pen_.y != start_.y) LineTo(start_.x, start_.y);
    return *this;
}

// Replays the records from 0, 0, following positions as the pen did. A move-to adds no point by
// itself; its position counts only when an edge leaves it, so a trailing move does not widen the
// hull. The first point becomes the hull, which keeps the origin out unless an edge touches it.
std::optional<Rect> ShapeWriter::EdgeHull() const {
    std::optional<Rect> hull;
    auto add = [&hull](int64_t x, int64_t y) {
        const int32_t px = static_cast<int32_t>(x);
        const int32_t py = static_cast<int32_t>(y);
        if (!hull) {
            hull = Rect{px, px, py, py};
            return;
        }
        hull->xmin = std::min(hull->xmin, px);
        hull->xmax = std::max(hull->xmax, px);
        hull->ymin = std::min(hull->ymin, py);
        hull->ymax = std::max(hull->ymax, py);
    };
    int64_t x = 0;
    int64_t y = 0;
    for (const Record& r : records_) {
        switch (r.kind) {
            case Record::Style:
                if (r.change.moveTo) {
                    x = r.change.moveTo->x;
                    y = r.change.moveTo->y;
                }
                break;
            case Record::Straight:
                add(x, y);
                x += r.d[0];
                y += r.d[1];
                add(x, y);
                break;
            case Record::Curved:
                add(x, y);
                add(x + r.d[0], y + r.d[1]);
                x += r.d[0] + r.d[2];
                y += r.d[1] + r.d[3];
                add(x, y);
                break;
        }
    }
    return hull;
}

// A 2000 twip square from 0, 0 with a 20 twip line gives -20 to 2020 on both axes. Without line
// styles the reach stays 0 and the hull comes back as it is.
Rect ShapeWriter::Bounds() const {
    const std::optional<Rect> hull = EdgeHull();
    if (!hull) return Rect{0, 0, 0, 0};
    // Every style counts, whichever edges it strokes: never too small.
    int32_t reach = 0;
    auto consider = [&reach](const std::vector<LineStyle>& lines) {
        for (const LineStyle& l : lines)
            reach = std::max(reach, LineReach(l.width));
    };
    consider(lines_);
    for (const Record& r : records_)
        if (r.kind == Record::Style && r.change.newStyles) consider(r.change.lines);
    return GrowBy(*hull, reach);
}

// Leaves the queue unchanged, so it can be called again or followed by more records. Each time
// arrays are written, the widths lambda scans ahead for the indices that will use them. Say fills
// 1 and 2 are used, then new styles, then fill 5: fill indices take 2 bits up to and including the
// new-styles record and 3 bits after it.
std::vector<uint8_t> ShapeWriter::Finish() const {
    // The widths in effect from record `from` on: the largest indices up to
    // and including the next new-styles record, whose own indices are read
    // before its arrays.
    auto widths = [this](size_t from, uint32_t& fillBits, uint32_t& lineBits) {
        uint32_t fill = 0;
        uint32_t line = 0;
        for (size_t i = from; i < records_.size(); i++) {
            const Record& r = records_[i];
            if (r.kind != Record::Style) continue;
            if (r.change.fill0) fill = std::max(fill, *r.change.fill0);
            if (r.change.fill1) fill = std::max(fill, *r.change.fill1);
            if (r.change.line) line = std::max(line, *r.change.line);
            if (r.change.newStyles) break;
        }
        fillBits = IndexBits(fill);
        lineBits = IndexBits(line);
    };

    BitWriter w;
    uint32_t fillBits = 0;
    uint32_t lineBits = 0;
    WriteArrays(w, fills_, lines_, alpha_);
    widths(0, fillBits, lineBits);
    w.WriteUBits(fillBits, 4);
    w.WriteUBits(lineBits, 4);
    for (size_t i = 0; i < records_.size(); i++) {
        const Record& r = records_[i];
        switch (r.kind) {
            case Record::Style: {
                const StyleChange& c = r.change;
                uint32_t flags = (c.moveTo ? 0x01 : 0) | (c.fill0 ? 0x02 : 0) |
                                 (c.fill1 ? 0x04 : 0) | (c.line ? 0x08 : 0) |
                                 (c.newStyles ? 0x10 : 0);
                w.WriteUBits(0, 1);
                w.WriteUBits(flags, 5);
                if (c.moveTo) {
                    uint32_t m = std::max(SBitsNeeded(c.moveTo->x), SBitsNeeded(c.moveTo->y));
                    w.WriteUBits(m, 5);
                    w.WriteSBits(c.moveTo->x, m);
                    w.WriteSBits(c.moveTo->y, m);
                }
                if (c.fill0) w.WriteUBits(*c.fill0, fillBits);
                if (c.fill1) w.WriteUBits(*c.fill1, fillBits);
                if (c.line) w.WriteUBits(*c.line, lineBits);
                if (c.newStyles) {
                    WriteArrays(w, c.fills, c.lines, alpha_);
                    // The widths may change only after this record's own indices are written. The
                    // scan starts at i + 1 because those indices belong to the replaced arrays.
                    widths(i + 1, fillBits, lineBits);
                    w.WriteUBits(fillBits, 4);
                    w.WriteUBits(lineBits, 4);
                }
                break;
            }
            case Record::Straight: {
                const int32_t dx = r.d[0];
                const int32_t dy = r.d[1];
                w.WriteUBits(1, 1);  // edge
                w.WriteUBits(1, 1);  // straight
                // An axis-aligned edge leaves out its zero component: a delta of 100, 0 takes 2 +
                // 4 + 1 + 1 + 8 = 16 bits, where the general form would take 23. A zero-length
                // edge ends up in the horizontal form with dx 0.
                if (dx != 0 && dy != 0) {
                    const uint32_t n = EdgeBits({dx, dy});
                    w.WriteUBits(n - 2, 4);
                    w.WriteUBits(1, 1);  // general
                    w.WriteSBits(dx, n);
                    w.WriteSBits(dy, n);
                } else if (dx == 0 && dy != 0) {
                    const uint32_t n = EdgeBits({dy});
                    w.WriteUBits(n - 2, 4);
                    w.WriteUBits(0, 1);
                    w.WriteUBits(1, 1);  // vertical
                    w.WriteSBits(dy, n);
                } else {
                    const uint32_t n = EdgeBits({dx});
                    w.WriteUBits(n - 2, 4);
                    w.WriteUBits(0, 1);
                    w.WriteUBits(0, 1);  // horizontal
                    w.WriteSBits(dx, n);
                }
                break;
            }
            case Record::Curved: {
                const uint32_t n = EdgeBits({r.d[0], r.d[1], r.d[2], r.d[3]});
                w.WriteUBits(1, 1);  // edge
                w.WriteUBits(0, 1);  // curved
                w.WriteUBits(n - 2, 4);
                for (int32_t v : r.d)
                    w.WriteSBits(v, n);
                break;
            }
        }
    }
    w.WriteUBits(0, 1);
    w.WriteUBits(0, 5);  // end
    return w.Take();
}

// The control of points[0] bends the closing edge, not the first one, because an edge belongs to
// the point it reaches. All three style fields are set even when 0, so no style of an earlier path
// carries over. An empty list adds nothing, not even a move.
void AddPath(ShapeWriter& w, const std::vector<PathPoint>& points, uint32_t fill0, uint32_t fill1,
             uint32_t line) {
    if (points.empty()) return;
    StyleChange c;
    c.moveTo = Point{points[0].x, points[0].y};
    c.fill0 = fill0;
    c.fill1 = fill1;
    c.line = line;
    w.Change(c);
    auto reach = [&w](const PathPoint& p) {
        if (p.control) {
            w.CurveTo(p.control->x, p.control->y, p.x, p.y);
        } else {
            w.LineTo(p.x, p.y);
        }
    };
    for (size_t i = 1; i < points.size(); i++)
        reach(points[i]);
    reach(points[0]);
}

void AddEllipse(ShapeWriter& w, int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint32_t fill0,
                uint32_t fill1, uint32_t line) {
    // Eight 45-degree arcs; each control point lies on the bisecting ray at
    // radius r / cos(22.5 degrees), where the two end tangents meet.
    const double step = std::numbers::pi / 4;
    // About 1.0824. With both radii 1000 around 0, 0, the point at 45 degrees is 707, 707 and its
    // control, at 22.5 degrees, is 1000, 414.
    const double reach = 1 / std::cos(step / 2);
    std::vector<PathPoint> points;
    for (int k = 0; k < 8; k++) {
        const double a = k * step;
        const double m = a - step / 2;
        Point p = ToPoint(cx + rx * std::cos(a), cy + ry * std::sin(a));
        Point control = ToPoint(cx + rx * reach * std::cos(m), cy + ry * reach * std::sin(m));
        points.push_back({p.x, p.y, k == 0 ? std::optional<Point>() : control});
    }
    // The closing arc, from 315 degrees back to 0, carries the first point's
    // control.
    const double m = 2 * std::numbers::pi - step / 2;
    points[0].control = ToPoint(cx + rx * reach * std::cos(m), cy + ry * reach * std::sin(m));
    AddPath(w, points, fill0, fill1, line);
}

// The styles go in before AddPath, whose first record closes the head arrays. Without a line the
// index is 0, meaning none. The writer is returned unfinished, so a caller can add records or ask
// for Bounds before encoding.
ShapeWriter Rectangle(const Rect& r, const FillStyle& fill, bool withAlpha,
                      const std::optional<LineStyle>& line) {
    ShapeWriter w(withAlpha);
    const uint32_t f = w.AddFill(fill);
    const uint32_t l = line ? w.AddLine(*line) : 0;
    AddPath(w, {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}}, f, 0, l);
    return w;
}

ShapeWriter Ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const FillStyle& fill,
                    bool withAlpha, const std::optional<LineStyle>& line) {
    ShapeWriter w(withAlpha);
    const uint32_t f = w.AddFill(fill);
    const uint32_t l = line ? w.AddLine(*line) : 0;
    AddEllipse(w, cx, cy, rx, ry, f, 0, l);
    return w;
}

std::vector<uint8_t> RectangleShape(const Rect& r, const FillStyle& fill, bool withAlpha,
                                    const std::optional<LineStyle>& line) {
    return Rectangle(r, fill, withAlpha, line).Finish();
}

std::vector<uint8_t> EllipseShape(int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                                  const FillStyle& fill, bool withAlpha,
                                  const std::optional<LineStyle>& line) {
    return Ellipse(cx, cy, rx, ry, fill, withAlpha, line).Finish();
}

}  // namespace vorla
