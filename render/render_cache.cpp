// The render side of a stage, and releasing an object's render cache: its
// edges and paints go back to the stage's pools whenever the object changes
// or goes away.
#include "core/display.h"
#include "core/placed_object.h"
#include "platform/memory.h"
#include "render/edge.h"
#include "render/paint.h"
#include "render/rasterizer.h"
#include "render/screen.h"
#include "render/shape.h"

namespace vorla {

void StageRenderInit(StageRender& render) {
    render = StageRender{};
    BlockPoolInit(render.edgePool, sizeof(Edge), kEdgesPerChunk, kMaxEdgeChunks);
    BlockPoolInit(render.paintPool, sizeof(Paint), kPaintsPerChunk, kMaxPaintChunks);
}

void StageRenderDestroy(StageRender& render) {
    if (render.rasterizer) {
        RasterizerDelete(render.rasterizer);
        render.rasterizer = nullptr;
    }
    BlockPoolDestroy(render.edgePool);
    BlockPoolDestroy(render.paintPool);
}

Rasterizer* EnsureRasterizer(Display& display) {
    StageRender& render = *display.render;
    if (render.rasterizer) return render.rasterizer;
    Rasterizer* r = RasterizerNew();
    if (!r) return nullptr;
    render.rasterizer = r;
    return r;
}

void ReleaseRenderCache(PlacedObject& object) {
    // Without a render side nothing was ever built.
    StageRender* render = object.display->render;
    if (!render) return;
    while (Edge* e = object.edges) {
        object.edges = e->next;
        PoolFree(render->edgePool, e);
    }
    RenderTarget* target = render->rasterizer ? &render->rasterizer->target : nullptr;
    while (Paint* p = object.paints) {
        object.paints = p->next;
        ReleasePaint(target, *p);
        PoolFree(render->paintPool, p);
    }
}

}  // namespace vorla
