// A clock that moves only when told to: the same playback on every run.
#include "platform/clock.h"

namespace vorla {

namespace {

uint32_t VirtualNowMs(const Clock& clock) {
    return clock.count & 0x7FFFFFFFu;
}

void VirtualAdvance(Clock& clock, uint32_t ms) {
    clock.count += ms;
}

}  // namespace

const ClockProcs kVirtualClockProcs = {VirtualNowMs, VirtualAdvance};

}  // namespace vorla
