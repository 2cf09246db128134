// Static text objects to device-space edges and paints.
#pragma once

#include "core/geometry.h"

namespace vorla {

struct PlacedObject;
struct RenderTarget;

// Builds the edge and paint lists of a placed static text object for its
// device matrix and colour transform (nothing when it already has them or
// its movie is in error). `target` null: for a hit test, paints are not
// finished.
void BuildTextEdges(PlacedObject& object, const Matrix& deviceMatrix,
                    const ColorTransform& colorTransform, const Rect& deviceBounds,
                    RenderTarget* target);

}  // namespace vorla
