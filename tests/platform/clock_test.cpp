#include "platform/clock.h"

#include <gtest/gtest.h>

namespace vorla {
namespace {

// The clock counts milliseconds in 31 bits: past 0x7FFFFFFF it starts again
// at 0, wherever the count underneath stands.
TEST(Clock, VirtualTimeWrapsAt31Bits) {
    UseVirtualClock(0x7FFFFFF0u);
    EXPECT_EQ(ClockNowMs(), 0x7FFFFFF0u);
    AdvanceVirtualClock(0xF);
    EXPECT_EQ(ClockNowMs(), 0x7FFFFFFFu);
    AdvanceVirtualClock(1);
    EXPECT_EQ(ClockNowMs(), 0u);
    AdvanceVirtualClock(0x25);
    EXPECT_EQ(ClockNowMs(), 0x25u);
    // A start beyond 31 bits, and a count that wraps its 32 bits.
    UseVirtualClock(0xFFFFFFFEu);
    EXPECT_EQ(ClockNowMs(), 0x7FFFFFFEu);
    AdvanceVirtualClock(3);
    EXPECT_EQ(ClockNowMs(), 1u);
    UseSystemClock();
    EXPECT_LE(ClockNowMs(), 0x7FFFFFFFu);
}

}  // namespace
}  // namespace vorla
