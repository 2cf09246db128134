/*
 * Serves process-wide milliseconds from either the steady clock or a counter moved by hand, chosen
 * by one atomic flag. Both sources are masked to 31 bits, so callers must take differences modulo
 * 2^31.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace vorla {

namespace {
std::atomic<bool> isVirtual{false};
std::atomic<uint32_t> virtualNow{0};
}  // namespace

uint32_t ClockNowMs() {
    if (isVirtual.load(std::memory_order_relaxed))
        return virtualNow.load(std::memory_order_relaxed) & 0x7FFFFFFFu;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<uint32_t>(ms) & 0x7FFFFFFFu;
}

void UseVirtualClock(uint32_t startMs) {
    virtualNow.store(startMs, std::memory_order_relaxed);
    isVirtual.store(true, std::memory_order_relaxed);
}

void AdvanceVirtualClock(uint32_t ms) {
    // The counter may overflow 32 bits; the mask applied on reading still gives the right time
    // modulo 2^31.
    virtualNow.fetch_add(ms, std::memory_order_relaxed);
}

void UseSystemClock() {
    isVirtual.store(false, std::memory_order_relaxed);
}

}  // namespace vorla
