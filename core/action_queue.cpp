/*
 * Holds pending action blocks in a ring of three parallel arrays, where one slot index names a
 * block, its end and its timeline. The head and tail counters run on without being reduced, so
 * their difference is the number waiting and the mask turns either into a slot. Enqueueing doubles
 * a full ring up to its limit, cancelling blanks entries in place, and dequeuing hands entries out
 * in order.
 */
#include "core/action_queue.h"

#include "platform/memory.h"

namespace vorla {

namespace {

struct Arrays {
    const uint8_t** blocks = nullptr;
    const uint8_t** ends = nullptr;
    Timeline** timelines = nullptr;
};

// Gives all three arrays or none: on a partial failure the ones obtained are freed and `a` is
// reset to nulls.
bool Allocate(uint32_t capacity, Arrays& a) {
    a.blocks = static_cast<const uint8_t**>(MemAlloc(capacity * sizeof(*a.blocks)));
    a.ends = static_cast<const uint8_t**>(MemAlloc(capacity * sizeof(*a.ends)));
    a.timelines = static_cast<Timeline**>(MemAlloc(capacity * sizeof(*a.timelines)));
    if (a.blocks && a.ends && a.timelines) return true;
    MemFree(a.blocks);
    MemFree(a.ends);
    MemFree(a.timelines);
    a = Arrays{};
    return false;
}

void Adopt(ActionQueue& queue, const Arrays& a) {
    queue.blocks = a.blocks;
    queue.ends = a.ends;
    queue.timelines = a.timelines;
}

}  // namespace

bool ActionQueueInit(ActionQueue& queue) {
    queue = ActionQueue{};
    Arrays a;
    if (!Allocate(kActionQueueInitial, a)) return false;
    Adopt(queue, a);
    queue.capacity = kActionQueueInitial;
    queue.mask = kActionQueueInitial - 1;
    return true;
}

void ActionQueueDestroy(ActionQueue& queue) {
    MemFree(queue.blocks);
    MemFree(queue.ends);
    MemFree(queue.timelines);
    queue = ActionQueue{};
}

void EnqueueActions(ActionQueue& queue, const uint8_t* block, const uint8_t* end,
                    Timeline* timeline) {
    uint32_t pending = queue.tail - queue.head;
    // If the larger arrays cannot be had, the old ring is left untouched and the check below drops
    // the block.
    if (pending == queue.capacity && queue.capacity * 2 <= kActionQueueMax) {
        Arrays a;
        uint32_t capacity = queue.capacity * 2;
        if (Allocate(capacity, a)) {
            // Re-index the pending entries from 0 in the larger ring.
            for (uint32_t i = 0; i < pending; i++) {
                // With capacity 32, head 40 and tail 72, i = 0 reads slot 8 and i = 24 wraps to
                // slot 0, so order is kept.
                uint32_t from = (queue.head + i) & queue.mask;
                a.blocks[i] = queue.blocks[from];
                a.ends[i] = queue.ends[from];
                a.timelines[i] = queue.timelines[from];
            }
            MemFree(queue.blocks);
            MemFree(queue.ends);
            MemFree(queue.timelines);
            Adopt(queue, a);
            queue.capacity = capacity;
            queue.mask = capacity - 1;
            queue.head = 0;
            queue.tail = pending;
        }
    }
    if (queue.tail - queue.head >= queue.capacity) return;  // full: dropped
    queue.blocks[queue.tail & queue.mask] = block;
    queue.ends[queue.tail & queue.mask] = end;
    queue.timelines[queue.tail & queue.mask] = timeline;
    queue.tail++;
}

void CancelActions(ActionQueue& queue, const Timeline* timeline) {
    // Compared with != because the counters may wrap past 32 bits, where a less-than test would
    // stop early.
    for (uint32_t i = queue.head; i != queue.tail; i++) {
        if (queue.timelines[i & queue.mask] == timeline) {
            queue.blocks[i & queue.mask] = nullptr;
            queue.ends[i & queue.mask] = nullptr;
            queue.timelines[i & queue.mask] = nullptr;
        }
    }
}

bool DequeueActions(ActionQueue& queue, const uint8_t*& block, const uint8_t*& end,
                    Timeline*& timeline) {
    if (queue.head == queue.tail) return false;
    block = queue.blocks[queue.head & queue.mask];
    end = queue.ends[queue.head & queue.mask];
    timeline = queue.timelines[queue.head & queue.mask];
    queue.head++;
    return true;
}

}  // namespace vorla
