// Shape bodies to device-space edges and paints, built per placed object
// for its current device matrix and colour transform.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "render/edge.h"
#include "render/paint.h"

namespace vorla {

struct Display;
struct PlacedObject;
struct RenderTarget;
struct StrokeBuilder;

// Builds the edge list and paint list of a shape object (nothing when it
// already has them). `target` null: for a hit test, paints are not finished.
void BuildObjectEdges(PlacedObject& object, const Matrix& deviceMatrix,
                      const ColorTransform& colorTransform, const Rect& deviceBounds,
                      RenderTarget* target);

// Releases the object's edges and paints (back to the display's pools).
void ReleaseRenderCache(PlacedObject& object);

// Adds the four sides of `r` transformed by `m` as NonZero straight edges of
// `paint` (or as a stroked path of width 1 when `stroke` is given) to
// `edges`, taking them from the display's edge pool.
void AddRectangle(Display& display, const Rect& r, const Matrix& m, Paint* paint, Edge*& edges,
                  StrokeBuilder* stroke);

}  // namespace vorla
