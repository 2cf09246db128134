#include "platform/memory.h"

#include <gtest/gtest.h>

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
    MemFree(nullptr);
    EXPECT_EQ(MemLiveBlocks(), before);
}

}  // namespace
}  // namespace vorla
