// Stroke outlines: a stroked path becomes edges that enclose the stroke's
// area, filled under the non-zero rule with the line style's paint.
//
// A builder is opened once per build (a shape, a morph, a rectangle or a
// text decoration) on an edge list; BeginStroke and EndStroke bracket every
// sub-path, and AddStrokeSegment takes its segments in path order, in device
// units. Strokes wider than 3 device units (always the case with
// anti-aliasing) get offset curves, rounded joins and rounded caps; thinner
// ones are 1 to 3 unit parallelograms with straight joins.
#pragma once

#include <cstdint>

#include "render/shape_parser.h"

namespace vorla {

// Stroke subdivision (curves halved before offsetting) nests at most this
// deep; the edge adder's own splits continue from there up to
// kMaxSplitDepth.
constexpr int32_t kMaxStrokeSplitDepth = 5;
// Widths beyond this many device units are held at it: far wider than any
// edge coordinate range, and small enough that offsets and arc radii stay
// within 32-bit arithmetic.
constexpr int32_t kMaxStrokeWidth = 1 << 24;

// One per build. The stroke builder owns the fields below this comment's
// struct body; callers only use the functions.
struct StrokeBuilder {
    EdgeAdder adder;  // where outline edges go (rule NonZero, paint 0 = the line paint)
    bool antiAlias;
    // The rest is the builder's working state.
    bool active;       // between BeginStroke (with a paint) and EndStroke
    int32_t width;     // w, device units
    int32_t half;      // w / 2, the offset distance of thick strokes
    bool thick;        // w > 3
    bool hasSegments;  // the sub-path has at least one segment
    // Offset sides and the path itself at the first segment's start and at
    // the last segment's end. For thin strokes left is the S1/E1 copy.
    Point leftStart, pathStart, rightStart;
    Point leftEnd, pathEnd, rightEnd;
    // Path start and end as the caller gave them, before the anti-aliased
    // snapping of straight segments to pixel centres: a closed path is
    // recognised by these.
    Point givenStart, givenEnd;
    // The last segment's end as given; x == INT32_MIN means none.
    Point lastEnd;
};

// Opens a builder over `edges` in `display`'s edge pool.
void StrokeBuilderInit(StrokeBuilder& builder, Display& display, Edge** edges, bool antiAlias,
                       bool farMode);

// Starts a sub-path of `width` device units in `paint` (a null paint: the
// segments until EndStroke add nothing).
void BeginStroke(StrokeBuilder& builder, int32_t width, Paint* paint);
// Adds one segment; a segment whose three points coincide adds nothing. A
// segment that does not start where the previous one ended ends the
// sub-path there (with caps) and starts a new one.
void AddStrokeSegment(StrokeBuilder& builder, const Curve& curve);
// Closes the sub-path: a join where it ends at its start, caps otherwise.
void EndStroke(StrokeBuilder& builder);

}  // namespace vorla
