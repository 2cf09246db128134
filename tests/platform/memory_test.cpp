/*
 * Exercises the counting allocator: failures injected by allocation number, the live-block and
 * allocation counts, and zeroed blocks. The armed failure and the counts outlast a single call, so
 * tests that arm a failure disarm it with MemFailAt(0) before they end, and counts are compared
 * with a value read beforehand.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vorla {
namespace {

TEST(Memory, FailAtMakesExactlyTheNthAllocationFail) {
    MemFailAt(3);
    void* a = MemAlloc(16);
    void* b = MemAlloc(16);
    void* c = MemAlloc(16);
    void* d = MemAlloc(16);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    // The failure is spent once: c was request three after arming, and request four succeeds
    // again.
    EXPECT_NE(d, nullptr);
    MemFree(a);
    MemFree(b);
    MemFree(d);
    MemFailAt(0);
}

TEST(Memory, FailAtZeroTurnsInjectionOff) {
    MemFailAt(1);
    MemFailAt(0);
    void* a = MemAlloc(1);
    EXPECT_NE(a, nullptr);
    MemFree(a);
}

TEST(Memory, LiveBlocksCountsWhatIsNotFreed) {
    int64_t before = MemLiveBlocks();
    void* a = MemAlloc(0);  // a zero-size request still yields a block to free
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(MemLiveBlocks(), before + 1);
    MemFree(a);
    // Freeing null must leave the count alone, or it would end one below the starting value.
    MemFree(nullptr);
    EXPECT_EQ(MemLiveBlocks(), before);
}

// Zeroed blocks read zero even where a freed block of the same size was
// written, and are counted and failed like any other allocation.
TEST(Memory, ZeroedBlocksReadZeroAndAreCountedAndFailedAlike) {
    for (size_t size : {size_t{24}, size_t{4096}, size_t{1} << 20, size_t{64} << 20}) {
        SCOPED_TRACE(size);
        void* dirty = MemAlloc(size);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xAB, size);
        MemFree(dirty);
        const int64_t live = MemLiveBlocks();
        const uint64_t count = MemAllocCount();
        uint8_t* block = static_cast<uint8_t*>(MemAllocZeroed(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(MemAllocCount(), count + 1);
        EXPECT_EQ(MemLiveBlocks(), live + 1);
        size_t nonZero = 0;
        // A stride of 61 keeps the 64 MiB case quick but can miss the end: for 4096 bytes the last
        // index read is 4087, so byte 4095 gets its own check.
        for (size_t i = 0; i < size; i += 61)
            nonZero += block[i] != 0;
        EXPECT_EQ(block[size - 1], 0);
        EXPECT_EQ(nonZero, 0u);
        MemFree(block);
        EXPECT_EQ(MemLiveBlocks(), live);
    }
    // Counting starts at this call, so the loop's allocations do not matter: a is one, b is two.
    MemFailAt(2);
    void* a = MemAllocZeroed(8);
    void* b = MemAlloc(8);
    void* c = MemAllocZeroed(8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr) << "one count for both kinds";
    EXPECT_NE(c, nullptr);
    MemFree(a);
    MemFree(c);
    MemFailAt(1);
    EXPECT_EQ(MemAllocZeroed(8), nullptr);
    MemFailAt(0);
    void* d = MemAllocZeroed(0);
    EXPECT_NE(d, nullptr);
    MemFree(d);
}

}  // namespace
}  // namespace vorla
