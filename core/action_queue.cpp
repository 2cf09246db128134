#include "core/action_queue.h"

#include "platform/memory.h"

namespace vorla {

namespace {

bool Allocate(uint32_t capacity, const uint8_t**& blocks, Timeline**& timelines) {
    blocks = static_cast<const uint8_t**>(MemAlloc(capacity * sizeof(*blocks)));
    timelines = static_cast<Timeline**>(MemAlloc(capacity * sizeof(*timelines)));
    if (blocks && timelines) return true;
    MemFree(blocks);
    MemFree(timelines);
    blocks = nullptr;
    timelines = nullptr;
    return false;
}

}  // namespace

bool ActionQueueInit(ActionQueue& queue) {
    queue = ActionQueue{};
    if (!Allocate(kActionQueueInitial, queue.blocks, queue.timelines)) return false;
    queue.capacity = kActionQueueInitial;
    queue.mask = kActionQueueInitial - 1;
    return true;
}

void ActionQueueDestroy(ActionQueue& queue) {
    MemFree(queue.blocks);
    MemFree(queue.timelines);
    queue = ActionQueue{};
}

void EnqueueActions(ActionQueue& queue, const uint8_t* block, Timeline* timeline) {
    uint32_t pending = queue.tail - queue.head;
    if (pending == queue.capacity && queue.capacity * 2 <= kActionQueueMax) {
        const uint8_t** blocks;
        Timeline** timelines;
        uint32_t capacity = queue.capacity * 2;
        if (Allocate(capacity, blocks, timelines)) {
            // Re-index the pending entries from 0 in the larger ring.
            for (uint32_t i = 0; i < pending; i++) {
                uint32_t from = (queue.head + i) & queue.mask;
                blocks[i] = queue.blocks[from];
                timelines[i] = queue.timelines[from];
            }
            MemFree(queue.blocks);
            MemFree(queue.timelines);
            queue.blocks = blocks;
            queue.timelines = timelines;
            queue.capacity = capacity;
            queue.mask = capacity - 1;
            queue.head = 0;
            queue.tail = pending;
        }
    }
    if (queue.tail - queue.head >= queue.capacity) return;  // full: dropped
    queue.blocks[queue.tail & queue.mask] = block;
    queue.timelines[queue.tail & queue.mask] = timeline;
    queue.tail++;
}

void CancelActions(ActionQueue& queue, const Timeline* timeline) {
    for (uint32_t i = queue.head; i != queue.tail; i++) {
        if (queue.timelines[i & queue.mask] == timeline) {
            queue.blocks[i & queue.mask] = nullptr;
            queue.timelines[i & queue.mask] = nullptr;
        }
    }
}

bool DequeueActions(ActionQueue& queue, const uint8_t*& block, Timeline*& timeline) {
    if (queue.head == queue.tail) return false;
    block = queue.blocks[queue.head & queue.mask];
    timeline = queue.timelines[queue.head & queue.mask];
    queue.head++;
    return true;
}

}  // namespace vorla
