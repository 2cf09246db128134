// Releasing an object's render cache: its edges and paints go back to the
// display's pools whenever the object changes or goes away.
#include "core/display.h"
#include "core/placed_object.h"
#include "render/edge.h"
#include "render/paint.h"
#include "render/rasterizer.h"
#include "render/shape.h"

namespace vorla {

void ReleaseRenderCache(PlacedObject& object) {
    Display& display = *object.display;
    while (Edge* e = object.edges) {
        object.edges = e->next;
        PoolFree(display.edgePool, e);
    }
    RenderTarget* target = display.rasterizer ? &display.rasterizer->target : nullptr;
    while (Paint* p = object.paints) {
        object.paints = p->next;
        ReleasePaint(target, *p);
        PoolFree(display.paintPool, p);
    }
}

}  // namespace vorla
