// A periodic service timer on a clock: a procedure called every `periodMs`.
// On the real clock it runs on a thread of its own; on a virtual clock it is
// called from AdvanceClock, at exactly its due times, so that a headless run
// mixes and plays its sound the same way every time.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace vorla {

struct ServiceTimer;

// Null when out of memory or when no thread could be started.
ServiceTimer* StartServiceTimer(Clock& clock, uint32_t periodMs, void (*proc)(void* context),
                                void* context);
// Stops it; a call under way on the timer thread finishes first. Not to be
// called from inside the procedure.
void StopServiceTimer(ServiceTimer* timer);

}  // namespace vorla
