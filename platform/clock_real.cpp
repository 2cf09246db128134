// The system's monotonic clock.
#include <chrono>

#include "platform/clock.h"

namespace vorla {

namespace {

uint32_t RealNowMs(const Clock&) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // The time wraps to 0 about every 24.8 days, so only masked differences between two readings
    // are meaningful.
    return static_cast<uint32_t>(ms) & 0x7FFFFFFFu;
}

}  // namespace

const ClockProcs kRealClockProcs = {RealNowMs, nullptr};

Clock& RealClock() {
    // Built on the first call and shared by all later ones.
    static Clock clock{&kRealClockProcs};
    return clock;
}

}  // namespace vorla
