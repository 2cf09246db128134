#include "core/display.h"

#include "core/display_list.h"
#include "core/timeline.h"
#include "platform/memory.h"
#include "render/edge.h"
#include "render/paint.h"
#include "render/rasterizer.h"

namespace vorla {

bool DisplayInit(Display& display, Player* player) {
    display.player = player;
    PlacedObject& root = display.root;
    root = PlacedObject{};
    root.display = &display;
    root.matrix = kIdentityMatrix;
    root.colorTransform = kIdentityColorTransform;
    root.bounds = kEmptyRect;
    root.dragConstraint = kEmptyRect;
    root.visible = 1;
    BlockPoolInit(display.edgePool, sizeof(Edge), kEdgesPerChunk, kMaxEdgeChunks);
    BlockPoolInit(display.objectPool, sizeof(PlacedObject), kObjectsPerChunk);
    BlockPoolInit(display.paintPool, sizeof(Paint), kPaintsPerChunk, kMaxPaintChunks);
    return ActionQueueInit(display.actionQueue);
}

void DisplayDestroy(Display& display) {
    RemoveChildren(display.root);
    if (display.rasterizer) {
        RasterizerDestroy(*display.rasterizer);
        MemDelete(display.rasterizer);
        display.rasterizer = nullptr;
    }
    BlockPoolDestroy(display.edgePool);
    BlockPoolDestroy(display.objectPool);
    BlockPoolDestroy(display.paintPool);
    ActionQueueDestroy(display.actionQueue);
}

void RegisterTimeline(Display& display, Timeline& timeline) {
    timeline.nextTimeline = display.timelines;
    display.timelines = &timeline;
}

void UnregisterTimeline(Display& display, Timeline& timeline) {
    for (Timeline** link = &display.timelines; *link; link = &(*link)->nextTimeline) {
        if (*link == &timeline) {
            *link = timeline.nextTimeline;
            break;
        }
    }
    // A pass over the timelines may be under way: never let it step onto
    // a timeline that is going away.
    if (display.nextToAdvance == &timeline) display.nextToAdvance = timeline.nextTimeline;
    timeline.nextTimeline = nullptr;
    CancelActions(display.actionQueue, &timeline);
}

}  // namespace vorla
