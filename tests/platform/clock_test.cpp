#include "platform/clock.h"

#include <gtest/gtest.h>

namespace vorla {
namespace {

// The clock counts milliseconds in 31 bits: past 0x7FFFFFFF it starts again
// at 0, wherever the count underneath stands.
TEST(Clock, VirtualTimeWrapsAt31Bits) {
    Clock clock = VirtualClock(0x7FFFFFF0u);
    EXPECT_EQ(ClockNowMs(clock), 0x7FFFFFF0u);
    AdvanceClock(clock, 0xF);
    EXPECT_EQ(ClockNowMs(clock), 0x7FFFFFFFu);
    AdvanceClock(clock, 1);
    EXPECT_EQ(ClockNowMs(clock), 0u);
    AdvanceClock(clock, 0x25);
    EXPECT_EQ(ClockNowMs(clock), 0x25u);
    // A start beyond 31 bits, and a count that wraps its 32 bits.
    clock = VirtualClock(0xFFFFFFFEu);
    EXPECT_EQ(ClockNowMs(clock), 0x7FFFFFFEu);
    AdvanceClock(clock, 3);
    EXPECT_EQ(ClockNowMs(clock), 1u);
}

TEST(Clock, VirtualClocksAreIndependent) {
    Clock a = VirtualClock(10);
    Clock b = VirtualClock(10);
    AdvanceClock(a, 5);
    EXPECT_EQ(ClockNowMs(a), 15u);
    EXPECT_EQ(ClockNowMs(b), 10u);
}

// The real clock ignores being moved and stays within 31 bits.
TEST(Clock, RealClockMovesByItself) {
    Clock& clock = RealClock();
    const uint32_t before = ClockNowMs(clock);
    AdvanceClock(clock, 0x40000000u);
    const uint32_t after = ClockNowMs(clock);
    EXPECT_LE(after, 0x7FFFFFFFu);
    EXPECT_LT((after - before) & 0x7FFFFFFFu, 60000u);
}

}  // namespace
}  // namespace vorla
