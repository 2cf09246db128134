#include "render/morph.h"

namespace vorla {

void BuildMorphEdges(PlacedObject& object, const Matrix& deviceMatrix,
                     const ColorTransform& colorTransform, const Rect& deviceBounds,
                     RenderTarget* target) {
    (void)object;
    (void)deviceMatrix;
    (void)colorTransform;
    (void)deviceBounds;
    (void)target;
}

}  // namespace vorla
