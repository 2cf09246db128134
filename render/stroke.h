// Stroke outlines: a stroked path becomes edges that enclose the stroke's
// area, filled under the non-zero rule with the line style's paint.
#pragma once

#include <cstdint>

#include "render/shape_parser.h"

namespace vorla {

// One per shape build. The stroke builder owns the fields below this
// comment's struct body; callers only use the functions.
struct StrokeBuilder {
    EdgeAdder adder;  // where outline edges go (rule NonZero, paint 0 = the line paint)
    bool antiAlias;
    // The rest is the builder's working state.
};

// Opens a builder over `edges` in `display`'s edge pool.
void StrokeBuilderInit(StrokeBuilder& builder, Display& display, Edge** edges, bool antiAlias,
                       bool farMode);

void BeginStroke(StrokeBuilder& builder, int32_t width, Paint* paint);
void AddStrokeSegment(StrokeBuilder& builder, const Curve& curve);
void EndStroke(StrokeBuilder& builder);

}  // namespace vorla
