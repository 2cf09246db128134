/*
 * Builds morph shape data, in which each style value is stored as a start and end pair and two
 * separate drawings supply the edges. Callers add styles first, use the returned indices while
 * drawing into Start and End, and then call Finish. Finish joins the style arrays and both record
 * streams behind an offset to the end shape. The bounds are computed separately from the same
 * drawings and line styles, so they reflect what has been added at the time of the call.
 */
#include "authoring/morph_shapes.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "authoring/bit_writer.h"
#include "authoring/records.h"

namespace vorla {

namespace {

// Writes a count as one byte up to 254, and from 255 on as the byte 255 followed by a 16-bit word.
// 254 therefore takes one byte and 255 takes three. `what` completes the error text for counts
// above 65535.
void WriteCount(BitWriter& w, size_t count, const char* what) {
    if (count > 0xFFFF) throw std::length_error(std::string("MorphShapeWriter: too many ") + what);
    // 255 itself must take the long form, since that byte value is the marker for it.
    if (count < 255) {
        w.WriteU8(static_cast<uint8_t>(count));
    } else {
        w.WriteU8(255);
        w.WriteU16(static_cast<uint16_t>(count));
    }
}

// A ShapeWriter without head styles writes two zero counts, then the index
// widths and the records: the shape part of a morph body is what follows
// the counts.
std::vector<uint8_t> ShapeRecords(const ShapeWriter& shape) {
    std::vector<uint8_t> body = shape.Finish();
    // A nonzero count here means head styles were added to the shape. Cutting two bytes would then
    // leave style data where the index widths belong, so this throws instead.
    if (body.size() < 2 || body[0] != 0 || body[1] != 0)
        throw std::logic_error("MorphShapeWriter: a morph's shapes have no styles of their own");
    body.erase(body.begin(), body.begin() + 2);
    return body;
}

}  // namespace

MorphFillStyle MorphSolidFill(RGBA start, RGBA end) {
    MorphFillStyle f;
    f.type = kFillSolid;
    f.startColor = start;
    f.endColor = end;
    return f;
}

MorphFillStyle MorphLinearGradient(const Matrix& start, const Matrix& end,
                                   std::vector<MorphGradientStop> stops) {
    MorphFillStyle f;
    f.type = kFillLinearGradient;
    f.startMatrix = start;
    f.endMatrix = end;
    f.stops = std::move(stops);
    return f;
}

MorphFillStyle MorphRadialGradient(const Matrix& start, const Matrix& end,
                                   std::vector<MorphGradientStop> stops) {
    // Both gradient kinds carry the same matrices and stops, so only the type differs.
    MorphFillStyle f = MorphLinearGradient(start, end, std::move(stops));
    f.type = kFillRadialGradient;
    return f;
}

MorphFillStyle MorphBitmapFill(uint16_t bitmapId, const Matrix& start, const Matrix& end,
                               bool clipped) {
    MorphFillStyle f;
    f.type = clipped ? kFillClippedBitmap : kFillBitmap;
    f.bitmapId = bitmapId;
    f.startMatrix = start;
    f.endMatrix = end;
    return f;
}

uint32_t MorphShapeWriter::AddFill(const MorphFillStyle& fill) {
    fills_.push_back(fill);
    // The size after the push is the 1-based index of the new style, which leaves 0 free to mean
    // no style.
    return static_cast<uint32_t>(fills_.size());
}

uint32_t MorphShapeWriter::AddLine(const MorphLineStyle& line) {
    lines_.push_back(line);
    return static_cast<uint32_t>(lines_.size());
}

// Takes the hull of the shape's edges and grows it by the largest reach among the morph's line
// styles. Each style added counts, whether or not an edge of this shape uses it, so the result may
// be larger than the drawing but does not depend on tracking line use.
Rect MorphShapeWriter::BoundsOf(const ShapeWriter& shape, bool end) const {
    const std::optional<Rect> hull = shape.EdgeHull();
    // Without edges there is nothing to grow, so line styles alone do not produce an area.
    if (!hull) return Rect{0, 0, 0, 0};
    int32_t reach = 0;
    for (const MorphLineStyle& l : lines_) {
        // Skipped only when both widths are 0. A line going from 0 to 40 still appears between the
        // ends, so it has to count towards the start bounds too.
        if (l.startWidth == 0 && l.endWidth == 0) continue;
        // The player interpolates the two rectangles, so each end's reach
        // must hold at every width in between: LineReach steps up at 2
        // pixels, and its largest step is what any width reaches at least.
        const int32_t w = end ? l.endWidth : l.startWidth;
        reach = std::max({reach, LineReach(w), 2 * kThinnestLineTwips});
    }
    return GrowBy(*hull, reach);
}

Rect MorphShapeWriter::StartBounds() const {
    return BoundsOf(start_, false);
}

Rect MorphShapeWriter::EndBounds() const {
    return BoundsOf(end_, true);
}

std::vector<uint8_t> MorphShapeWriter::Finish() const {
    // The styles go into a writer of their own because the offset that precedes them in the body
    // needs their encoded size.
    BitWriter styles;
    WriteCount(styles, fills_.size(), "fill styles");
    for (const MorphFillStyle& f : fills_) {
        styles.WriteU8(f.type);
        // The type's bits choose the layout: 0x10 for gradients, then 0x40 for bitmaps, and
        // anything else is written as a pair of solid colours.
        if (f.type & 0x10) {
            // The stop count is a single byte with no long form, unlike the style counts, so 255
            // is the limit.
            if (f.stops.size() > 255) throw std::length_error("MorphShapeWriter: too many stops");
            WriteMatrix(styles, f.startMatrix);
            WriteMatrix(styles, f.endMatrix);
            styles.WriteU8(static_cast<uint8_t>(f.stops.size()));
            for (const MorphGradientStop& s : f.stops) {
                styles.WriteU8(s.startRatio);
                WriteRGBA(styles, s.startColor);
                styles.WriteU8(s.endRatio);
                WriteRGBA(styles, s.endColor);
            }
        } else if (f.type & 0x40) {
            styles.WriteU16(f.bitmapId);
            WriteMatrix(styles, f.startMatrix);
            WriteMatrix(styles, f.endMatrix);
        } else {
            WriteRGBA(styles, f.startColor);
            WriteRGBA(styles, f.endColor);
        }
    }
    WriteCount(styles, lines_.size(), "line styles");
    for (const MorphLineStyle& l : lines_) {
        styles.WriteU16(l.startWidth);
        styles.WriteU16(l.endWidth);
        WriteRGBA(styles, l.startColor);
        WriteRGBA(styles, l.endColor);
    }
    const std::vector<uint8_t> start = ShapeRecords(start_);
    const std::vector<uint8_t> end = ShapeRecords(end_);

    BitWriter w;
    // The offset runs from the byte after this field to the end shape, thus over the styles and
    // the start shape: 30 bytes of styles and 12 of start records give 42. Size is read before
    // Take hands the style bytes over.
    w.WriteU32(static_cast<uint32_t>(styles.Size() + start.size()));
    w.WriteBytes(styles.Take());
    w.WriteBytes(start);
    w.WriteBytes(end);
    return w.Take();
}

MorphShapeWriter RectangleMorph(const Rect& start, const Rect& end, const MorphFillStyle& fill,
                                const std::optional<MorphLineStyle>& line) {
    MorphShapeWriter w;
    const uint32_t f = w.AddFill(fill);
    // Index 0 means no outline, which cannot clash with a real style because AddLine counts from
    // 1.
    const uint32_t l = line ? w.AddLine(*line) : 0;
    // Both paths get the same style indices and visit the corners in the same order, so each start
    // edge pairs with its counterpart in the end shape. Changing the order in one alone would make
    // the sides cross over during the morph.
    AddPath(w.Start(),
            {{start.xmin, start.ymin},
             {start.xmax, start.ymin},
             {start.xmax, start.ymax},
             {start.xmin, start.ymax}},
            f, 0, l);
    AddPath(
        w.End(),
        {{end.xmin, end.ymin}, {end.xmax, end.ymin}, {end.xmax, end.ymax}, {end.xmin, end.ymax}}, f,
        0, l);
    return w;
}

std::vector<uint8_t> MorphRectangles(const Rect& start, const Rect& end, const MorphFillStyle& fill,
                                     const std::optional<MorphLineStyle>& line) {
    return RectangleMorph(start, end, fill, line).Finish();
}

}  // namespace vorla
