// A clock that moves only when told to: the same playback on every run.
//
// Advancing walks time forward through the service timers on the clock:
// the earliest due timer is called with the clock standing at its due time
// (timers due together in the order they were started), then the next, up
// to the end of the step. The list is searched afresh before every call, so
// a procedure may start or stop timers, its own included.
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/service_timer_internal.h"

namespace vorla {

namespace {

uint32_t VirtualNowMs(const Clock& clock) {
    return clock.count & 0x7FFFFFFFu;
}

void VirtualAdvance(Clock& clock, uint32_t ms) {
    uint32_t left = ms;
    for (;;) {
        ServiceTimer* first = nullptr;
        uint32_t wait = 0;
        for (ServiceTimer* t = clock.timers; t; t = t->next) {
            if (t->inCall || t->stopping) continue;
            // Due times are never behind the count, so the distance is exact
            // across the wrap of the 32-bit count.
            const uint32_t distance = t->dueMs - clock.count;
            if (distance <= left && (!first || distance < wait)) {
                first = t;
                wait = distance;
            }
        }
        if (!first) break;
        clock.count += wait;
        left -= wait;
        first->inCall = true;
        first->proc(first->context);
        first->inCall = false;
        if (!first->stopping) {
            first->dueMs += first->periodMs;
            continue;
        }
        for (ServiceTimer** link = &clock.timers; *link; link = &(*link)->next) {
            if (*link == first) {
                *link = first->next;
                break;
            }
        }
        MemDelete(first);
    }
    clock.count += left;
}

}  // namespace

const ClockProcs kVirtualClockProcs = {VirtualNowMs, VirtualAdvance};

}  // namespace vorla
