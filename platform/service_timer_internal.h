// The service timer's state, shared by the timer code and the virtual
// clock, which walks its timers as it advances.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace vorla {

struct ServiceTimer {
    Clock* clock = nullptr;
    uint32_t periodMs = 1;
    void (*proc)(void* context) = nullptr;
    void* context = nullptr;
    bool stopping = false;  // no further calls; freed by whoever sees it last

    // On a virtual clock: the link in Clock::timers (start order), the
    // clock's count at the next call, and whether the call is under way.
    ServiceTimer* next = nullptr;
    uint32_t dueMs = 0;
    bool inCall = false;

    // On the real clock: the thread, and what wakes it to stop.
    pthread_t thread{};
    std::mutex mutex;
    std::condition_variable wake;
    bool selfStopped = false;  // stopped from inside its own procedure
};

}  // namespace vorla
