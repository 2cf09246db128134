// A periodic service timer on a clock: a procedure called every `periodMs`,
// the first call one period after the start. On the real clock it runs on a
// thread of its own; on a virtual clock it is called from AdvanceClock, at
// exactly its due times, so that a headless run mixes and plays its sound
// the same way every time. A virtual clock and its timers belong to one
// thread, and the clock must stay where it is while timers run on it.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace vorla {

struct ServiceTimer;

// Null when out of memory or when no thread could be started. May be called
// from inside a timer's procedure.
ServiceTimer* StartServiceTimer(Clock& clock, uint32_t periodMs, void (*proc)(void* context),
                                void* context);
// Stops it: no call starts after this. From inside its own procedure it
// returns at once and the timer is freed when the procedure returns. From
// elsewhere it waits for a call under way to finish, so the caller must not
// hold a lock that the procedure takes.
void StopServiceTimer(ServiceTimer* timer);

}  // namespace vorla
