// The millisecond clock every engine timing reads: the system's monotonic
// clock, or a virtual clock that tests and headless runs move by hand so that
// playback is reproducible.
#pragma once

#include <cstdint>

namespace vorla {

// Milliseconds, masked to 31 bits.
uint32_t ClockNowMs();

// Switches to a virtual clock starting at `startMs`; it moves only through
// AdvanceVirtualClock.
void UseVirtualClock(uint32_t startMs = 0);
void AdvanceVirtualClock(uint32_t ms);
// Back to the system clock.
void UseSystemClock();

}  // namespace vorla
