/*
 * Prepares and tears down a display's root object, object pool and action queue, and keeps its
 * timelines in a list linked through the timelines themselves.
 */
#include "core/display.h"

#include "core/display_list.h"
#include "core/timeline.h"
#include "platform/memory.h"

namespace vorla {

bool DisplayInit(Display& display, Stage* stage) {
    display.stage = stage;
    PlacedObject& root = display.root;
    root = PlacedObject{};
    root.display = &display;
    root.matrix = kIdentityMatrix;
    root.colorTransform = kIdentityColorTransform;
    root.bounds = kEmptyRect;
    root.dragConstraint = kEmptyRect;
    root.visible = 1;
    BlockPoolInit(display.objectPool, sizeof(PlacedObject), kObjectsPerChunk);
    return ActionQueueInit(display.actionQueue);
}

void DisplayDestroy(Display& display) {
    // Must come before the pool is destroyed, because each removed object returns its block there;
    // the root itself is part of the display.
    RemoveChildren(display.root);
    BlockPoolDestroy(display.objectPool);
    ActionQueueDestroy(display.actionQueue);
}

void RegisterTimeline(Display& display, Timeline& timeline) {
    timeline.nextTimeline = display.timelines;
    display.timelines = &timeline;
}

void UnregisterTimeline(Display& display, Timeline& timeline) {
    // Walks the links rather than the nodes, so removing the head needs no special case.
    for (Timeline** link = &display.timelines; *link; link = &(*link)->nextTimeline) {
        if (*link == &timeline) {
            *link = timeline.nextTimeline;
            break;
        }
    }
    // A pass over the timelines may be under way: never let it step onto
    // a timeline that is going away.
    if (display.nextToAdvance == &timeline) display.nextToAdvance = timeline.nextTimeline;
    // Cleared last, since the unlinking and the nextToAdvance step above both read it.
    timeline.nextTimeline = nullptr;
    CancelActions(display.actionQueue, &timeline);
}

}  // namespace vorla
