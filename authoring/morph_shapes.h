// Writing morph shape bodies: what follows a TagMorphShape's id and its two
// bounds rectangles (MorphShapeBody(id, start, end, rest) in display_tags.h
// wraps the result into the whole tag body).
//
// The body is the 32-bit offset of the end shape's records (counted from the
// byte after the offset), the morph fill and line style arrays (every value
// as a start and an end, colours always RGBA), then the start shape and the
// end shape, each as 4-bit fill and line index widths and shape records up
// to the end record. Both shapes are written with a ShapeWriter that has no
// head styles of its own: its style indices name the morph styles. Nothing
// checks that the two shapes have the same edge structure, so a test can
// write ones that do not.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "authoring/shapes.h"
#include "core/geometry.h"

namespace vorla {

struct MorphGradientStop {
    uint8_t startRatio;
    RGBA startColor;
    uint8_t endRatio;
    RGBA endColor;
};

struct MorphFillStyle {
    uint8_t type = kFillSolid;
    RGBA startColor = 0xFF000000;  // solid fills
    RGBA endColor = 0xFF000000;
    Matrix startMatrix = kIdentityMatrix;  // gradients and bitmaps
    Matrix endMatrix = kIdentityMatrix;
    std::vector<MorphGradientStop> stops;  // gradients; up to 255
    uint16_t bitmapId = 0;                 // bitmaps
};

MorphFillStyle MorphSolidFill(RGBA start, RGBA end);
MorphFillStyle MorphLinearGradient(const Matrix& start, const Matrix& end,
                                   std::vector<MorphGradientStop> stops);
MorphFillStyle MorphRadialGradient(const Matrix& start, const Matrix& end,
                                   std::vector<MorphGradientStop> stops);
MorphFillStyle MorphBitmapFill(uint16_t bitmapId, const Matrix& start, const Matrix& end,
                               bool clipped = false);

struct MorphLineStyle {
    uint16_t startWidth = 20;  // twips
    uint16_t endWidth = 20;
    RGBA startColor = 0xFF000000;
    RGBA endColor = 0xFF000000;
};

class MorphShapeWriter {
  public:
    // Each returns the style's 1-based index.
    uint32_t AddFill(const MorphFillStyle& fill);
    uint32_t AddLine(const MorphLineStyle& line);

    // The two shapes' records (styles set on them are ignored: never add
    // head styles there; the end shape's style indices are written but a
    // player ignores them).
    ShapeWriter& Start() { return start_; }
    ShapeWriter& End() { return end_; }

    // The body after the bounds: offset, arrays, start shape, end shape.
    std::vector<uint8_t> Finish() const;

    // What the start and the end drawing cover, twips, as
    // ShapeWriter::Bounds with the start or end widths of the morph's line
    // styles (a style 0 wide at both ends never draws; any other reaches at
    // least 2 pixels). A player interpolates these for every ratio, and an
    // in-between drawing stays inside: its points and widths move linearly.
    // MorphShapeBody(id, writer) declares them.
    Rect StartBounds() const;
    Rect EndBounds() const;

  private:
    Rect BoundsOf(const ShapeWriter& shape, bool end) const;

    std::vector<MorphFillStyle> fills_;
    std::vector<MorphLineStyle> lines_;
    ShapeWriter start_{true};
    ShapeWriter end_{true};
};

// A morph from rectangle `start` to rectangle `end` filled with `fill` (as
// fill 0) and optionally outlined with `line`: both shapes trace their
// corners in the same order (top left, top right, bottom right, bottom left).
MorphShapeWriter RectangleMorph(const Rect& start, const Rect& end, const MorphFillStyle& fill,
                                const std::optional<MorphLineStyle>& line = std::nullopt);
// Its encoding alone, for a definition whose bounds the caller states.
std::vector<uint8_t> MorphRectangles(const Rect& start, const Rect& end, const MorphFillStyle& fill,
                                     const std::optional<MorphLineStyle>& line = std::nullopt);

}  // namespace vorla
