// The millisecond clock every engine timing reads, as a table of procedures:
// the system's monotonic clock, or a virtual clock that tests and headless
// runs move by hand so that playback is reproducible. Each player reads its
// own clock, so players on different clocks share a process.
#pragma once

#include <cstdint>

namespace vorla {

struct Clock;
struct ServiceTimer;

struct ClockProcs {
    // Milliseconds, masked to 31 bits.
    uint32_t (*nowMs)(const Clock& clock);
    // Moves the clock on; null where time moves by itself.
    void (*advance)(Clock& clock, uint32_t ms);
};

struct Clock {
    const ClockProcs* procs;
    uint32_t count = 0;  // the virtual clock's time; the real one keeps none
    // The service timers a virtual clock calls as it advances, in start
    // order (platform/service_timer.h); the real clock's run on threads.
    ServiceTimer* timers = nullptr;
};

extern const ClockProcs kRealClockProcs;     // clock_real.cpp
extern const ClockProcs kVirtualClockProcs;  // clock_virtual.cpp

// The system clock; it has no state, so every player may share it.
Clock& RealClock();
// A virtual clock standing at `startMs`.
inline Clock VirtualClock(uint32_t startMs = 0) {
    return Clock{&kVirtualClockProcs, startMs};
}

inline uint32_t ClockNowMs(const Clock& clock) {
    return clock.procs->nowMs(clock);
}
// Nothing on a clock that moves by itself.
inline void AdvanceClock(Clock& clock, uint32_t ms) {
    if (clock.procs->advance) clock.procs->advance(clock, ms);
}

}  // namespace vorla
