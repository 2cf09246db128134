// Writing shape bodies: the style arrays and shape records that follow a
// shape's id and bounds. ShapeBody(id, bounds, shape) in display_tags.h
// wraps the result into a whole TagShape/TagShape2/TagShape3 body.
//
// Records are kept as given and encoded by Finish, because the fill and line
// index widths are written after each style array, before the records that
// use them: each width is the fewest bits that hold every index written
// while that array is in effect. Edge fields get the fewest bits that hold
// their values (at most 17 signed bits, i.e. deltas of +-65535 twips; longer
// straight edges are written as several, longer curves throw
// std::out_of_range). Move-to positions take up to 31 signed bits.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/geometry.h"

namespace vorla {

enum : uint8_t {
    kFillSolid = 0x00,
    kFillLinearGradient = 0x10,
    kFillRadialGradient = 0x12,
    kFillBitmap = 0x40,         // repeating
    kFillClippedBitmap = 0x41,  // edges clamped
};

struct GradientStop {
    uint8_t ratio;
    RGBA color;
};

struct FillStyle {
    uint8_t type = kFillSolid;
    RGBA color = 0xFF000000;          // solid fills
    Matrix matrix = kIdentityMatrix;  // gradients and bitmaps
    std::vector<GradientStop> stops;  // gradients; up to 255
    uint16_t bitmapId = 0;            // bitmaps
};

FillStyle SolidFill(RGBA color);
FillStyle LinearGradient(const Matrix& matrix, std::vector<GradientStop> stops);
FillStyle RadialGradient(const Matrix& matrix, std::vector<GradientStop> stops);
FillStyle BitmapFill(uint16_t bitmapId, const Matrix& matrix, bool clipped = false);

struct LineStyle {
    uint16_t width = 20;  // twips
    RGBA color = 0xFF000000;
};

// The narrowest stroke a line style draws, twips: one pixel at 1:1 (a
// width of 0 included).
constexpr int32_t kThinnestLineTwips = 20;

// How far a line `width` twips wide reaches from its path at 1:1: half its
// width, but at least one pixel, and two from 2 pixels wide on: a line up
// to 3 pixels wide is drawn without anti-aliasing as whole pixels beside
// the path, up to all of its width on one side.
int32_t LineReach(int32_t width);

// `r` grown by `margin` on every side, clamped to 32 bits.
Rect GrowBy(const Rect& r, int32_t margin);

// A style-change record: only the fields that are set are written. Fill and
// line indices are 1-based (0 means none); nothing checks them against the
// arrays, so a test can name styles that do not exist.
struct StyleChange {
    std::optional<Point> moveTo;  // absolute, twips
    std::optional<uint32_t> fill0;
    std::optional<uint32_t> fill1;
    std::optional<uint32_t> line;
    // New style arrays: the record's own indices are read before them, with
    // the widths of the arrays they replace.
    bool newStyles = false;
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
};

class ShapeWriter {
  public:
    // withAlpha: colours are RGBA (TagShape3); otherwise RGB.
    explicit ShapeWriter(bool withAlpha = false) : alpha_(withAlpha) {}

    // The head style arrays; each returns the style's index. Only before the
    // first record (std::logic_error otherwise).
    uint32_t AddFill(const FillStyle& fill);
    uint32_t AddLine(const LineStyle& line);

    // Records. Positions are absolute twips; the writer tracks the pen.
    ShapeWriter& Change(const StyleChange& change);
    ShapeWriter& MoveTo(int32_t x, int32_t y);
    ShapeWriter& SetFill0(uint32_t index);
    ShapeWriter& SetFill1(uint32_t index);
    ShapeWriter& SetLine(uint32_t index);
    ShapeWriter& NewStyles(std::vector<FillStyle> fills, std::vector<LineStyle> lines);
    ShapeWriter& LineTo(int32_t x, int32_t y);
    ShapeWriter& CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);
    // A line back to the last move-to position (nothing when already there).
    ShapeWriter& Close();
    // Edge records as deltas from the pen.
    ShapeWriter& StraightEdge(int32_t dx, int32_t dy);
    ShapeWriter& CurvedEdge(int32_t controlDx, int32_t controlDy, int32_t anchorDx,
                            int32_t anchorDy);

    Point Pen() const { return pen_; }
    bool WithAlpha() const { return alpha_; }

    // What the drawing covers, twips: the hull of every edge's end points
    // and control points (a quadratic never leaves it), grown by the
    // LineReach of the widest line style of the shape.
    // {0, 0, 0, 0} without edges. ShapeBody(id, writer) declares these.
    Rect Bounds() const;
    // The hull of the edges alone, without strokes; nothing without edges.
    std::optional<Rect> EdgeHull() const;

    // The body: arrays, index widths, records and the end record.
    std::vector<uint8_t> Finish() const;

  private:
    struct Record {
        enum Kind { Style, Straight, Curved } kind;
        StyleChange change;
        int32_t d[4];
    };
    bool alpha_;
    std::vector<FillStyle> fills_;
    std::vector<LineStyle> lines_;
    std::vector<Record> records_;
    Point pen_ = {0, 0};
    Point start_ = {0, 0};
};

// A closed path through absolute points, twips: each point is reached by a
// straight edge, or by a curve when it has a control point.
struct PathPoint {
    int32_t x;
    int32_t y;
    std::optional<Point> control;
};

// Adds a closed sub-path: move to points[0] with the given fills and line,
// then edges through the rest and back to points[0].
void AddPath(ShapeWriter& w, const std::vector<PathPoint>& points, uint32_t fill0,
             uint32_t fill1 = 0, uint32_t line = 0);

// One rectangle or ellipse filled with `fill` (as fill 0), optionally
// outlined with `line`. The ellipse is 8 quadratic curves around its centre.
ShapeWriter Rectangle(const Rect& r, const FillStyle& fill, bool withAlpha = false,
                      const std::optional<LineStyle>& line = std::nullopt);
ShapeWriter Ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const FillStyle& fill,
                    bool withAlpha = false, const std::optional<LineStyle>& line = std::nullopt);
// Their encodings alone, for a definition whose bounds the caller states.
std::vector<uint8_t> RectangleShape(const Rect& r, const FillStyle& fill, bool withAlpha = false,
                                    const std::optional<LineStyle>& line = std::nullopt);
std::vector<uint8_t> EllipseShape(int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                                  const FillStyle& fill, bool withAlpha = false,
                                  const std::optional<LineStyle>& line = std::nullopt);
// Adds the ellipse's 8 curves as a closed sub-path starting at (cx + rx, cy).
void AddEllipse(ShapeWriter& w, int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint32_t fill0,
                uint32_t fill1 = 0, uint32_t line = 0);

}  // namespace vorla
