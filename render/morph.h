// Morph shapes: a start and an end shape with the same structure, drawn at
// any ratio between them by interpolating every coordinate and style.
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace vorla {

struct PlacedObject;
struct RenderTarget;

// The morph counterpart of BuildObjectEdges, at the object's ratio.
void BuildMorphEdges(PlacedObject& object, const Matrix& deviceMatrix,
                     const ColorTransform& colorTransform, const Rect& deviceBounds,
                     RenderTarget* target);

}  // namespace vorla
