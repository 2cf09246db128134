// The queue that carries action blocks from the tag dispatcher and the
// buttons to the interpreter: a ring of (block, timeline) pairs shared by
// every timeline of a player, in the order the blocks were met. Each block
// also carries the end of the tag body that holds it, which no read of the
// block may pass.
#pragma once

#include <cstdint>

namespace vorla {

struct Timeline;

constexpr uint32_t kActionQueueInitial = 32;
constexpr uint32_t kActionQueueMax = 4096;

struct ActionQueue {
    const uint8_t** blocks = nullptr;  // first action of each block, inside a movie buffer
    const uint8_t** ends = nullptr;    // end of the tag body holding each block
    Timeline** timelines = nullptr;
    uint32_t capacity = 0;  // a power of two
    uint32_t mask = 0;
    uint32_t head = 0;  // next to run
    uint32_t tail = 0;  // next free
};

// Allocates the initial arrays; false when out of memory (the queue then
// stays empty and drops every block).
bool ActionQueueInit(ActionQueue& queue);
void ActionQueueDestroy(ActionQueue& queue);

// Appends a block, growing the ring up to kActionQueueMax entries; a block
// that finds the ring full is dropped.
void EnqueueActions(ActionQueue& queue, const uint8_t* block, const uint8_t* end,
                    Timeline* timeline);
// Clears every pending entry of `timeline` (its slot stays, holding none).
void CancelActions(ActionQueue& queue, const Timeline* timeline);

// Entries waiting to run (cleared ones included).
inline uint32_t PendingActions(const ActionQueue& queue) {
    return queue.tail - queue.head;
}

// Takes the next entry; false when the queue is empty. A cleared entry comes
// out with a null block.
bool DequeueActions(ActionQueue& queue, const uint8_t*& block, const uint8_t*& end,
                    Timeline*& timeline);

}  // namespace vorla
