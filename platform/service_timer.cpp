// Periodic service timers.
//
// On the real clock each timer has a thread that sleeps until the next due
// time and calls the procedure; due times lie on a fixed grid (start +
// k x period), so a slow call delays the next one without the error adding
// up, and calls missed while a call overran are skipped, not caught up.
// On a virtual clock there is no thread: the timer joins the clock's list
// and the clock's advance calls it at its due times (clock_virtual.cpp).
//
// Stopping from inside the procedure only marks the timer; whoever runs
// the call (the thread, or the virtual clock's walk) frees it once the
// procedure has returned. Stopping from elsewhere wakes the thread and
// joins it, so a call under way finishes first.
#include <chrono>

#include "platform/memory.h"
#include "platform/service_timer.h"
#include "platform/service_timer_internal.h"

namespace vorla {

namespace {

// The timer whose procedure this thread is running, if any.
thread_local ServiceTimer* tRunning = nullptr;

void* RunTimer(void* argument) {
    ServiceTimer* timer = static_cast<ServiceTimer*>(argument);
    using Steady = std::chrono::steady_clock;
    const Steady::duration period = std::chrono::milliseconds(timer->periodMs);
    Steady::time_point due = Steady::now() + period;
    std::unique_lock<std::mutex> lock(timer->mutex);
    for (;;) {
        if (timer->wake.wait_until(lock, due, [timer] { return timer->stopping; })) break;
        lock.unlock();
        tRunning = timer;
        timer->proc(timer->context);
        tRunning = nullptr;
        lock.lock();
        if (timer->stopping) break;
        due += period;
        const Steady::time_point now = Steady::now();
        if (due <= now) due += ((now - due) / period + 1) * period;
    }
    const bool self = timer->selfStopped;
    lock.unlock();
    if (self) {
        // Nobody joins a timer that stopped itself.
        pthread_detach(pthread_self());
        MemDelete(timer);
    }
    return nullptr;
}

}  // namespace

ServiceTimer* StartServiceTimer(Clock& clock, uint32_t periodMs, void (*proc)(void* context),
                                void* context) {
    if (!proc) return nullptr;
    ServiceTimer* timer = MemNew<ServiceTimer>();
    if (!timer) return nullptr;
    timer->clock = &clock;
    timer->periodMs = periodMs > 0 ? periodMs : 1;
    timer->proc = proc;
    timer->context = context;
    if (clock.procs == &kVirtualClockProcs) {
        timer->dueMs = clock.count + timer->periodMs;
        ServiceTimer** link = &clock.timers;
        while (*link)
            link = &(*link)->next;
        *link = timer;
        return timer;
    }
    if (pthread_create(&timer->thread, nullptr, RunTimer, timer) != 0) {
        MemDelete(timer);
        return nullptr;
    }
    return timer;
}

void StopServiceTimer(ServiceTimer* timer) {
    if (!timer) return;
    Clock& clock = *timer->clock;
    if (clock.procs == &kVirtualClockProcs) {
        if (timer->inCall) {
            timer->stopping = true;  // the walk frees it after the call
            return;
        }
        for (ServiceTimer** link = &clock.timers; *link; link = &(*link)->next) {
            if (*link == timer) {
                *link = timer->next;
                break;
            }
        }
        MemDelete(timer);
        return;
    }
    if (tRunning == timer) {
        std::lock_guard<std::mutex> guard(timer->mutex);
        timer->stopping = true;
        timer->selfStopped = true;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(timer->mutex);
        timer->stopping = true;
    }
    timer->wake.notify_one();
    pthread_join(timer->thread, nullptr);
    MemDelete(timer);
}

}  // namespace vorla
