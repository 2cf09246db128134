#include "core/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "platform/memory.h"

namespace vorla {
namespace {

class BlockPoolTest : public ::testing::Test {
  protected:
    void SetUp() override { BlockPoolInit(pool, 20, 4); }
    void TearDown() override { BlockPoolDestroy(pool); }
    BlockPool pool;
};

TEST_F(BlockPoolTest, BlocksAreDistinctAlignedAndWritable) {
    std::set<uintptr_t> seen;
    std::vector<void*> blocks;
    for (int i = 0; i < 10; i++) {
        void* b = PoolAlloc(pool);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(void*), 0u);
        std::memset(b, 0xAB, 20);  // the sanitizer build catches overlap or overrun
        EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(b)).second);
        blocks.push_back(b);
    }
    EXPECT_EQ(pool.chunkCount, 3u);  // 4 blocks per chunk
    EXPECT_EQ(PoolBlocksInUse(pool), 10u);
}

TEST_F(BlockPoolTest, FreeingIntoAnOlderChunkMakesItCurrent) {
    std::vector<void*> blocks;
    for (int i = 0; i < 12; i++)
        blocks.push_back(PoolAlloc(pool));  // three full chunks
    // Free one block in the newest chunk, then one in the oldest: the oldest
    // becomes current and serves the next allocation.
    PoolFree(pool, blocks[10]);
    PoolFree(pool, blocks[1]);
    EXPECT_EQ(PoolAlloc(pool), blocks[1]);
    // With the current chunk full, the first chunk in the list with room wins.
    EXPECT_EQ(PoolAlloc(pool), blocks[10]);
    // All full again: a fourth chunk is appended.
    EXPECT_NE(PoolAlloc(pool), nullptr);
    EXPECT_EQ(pool.chunkCount, 4u);
}

TEST_F(BlockPoolTest, FreeingIntoANewerChunkKeepsTheCurrentOne) {
    std::vector<void*> blocks;
    for (int i = 0; i < 8; i++)
        blocks.push_back(PoolAlloc(pool));  // two full chunks
    PoolFree(pool, blocks[0]);              // chunk 0 becomes current
    PoolFree(pool, blocks[5]);              // chunk 1 is newer: current stays chunk 0
    EXPECT_EQ(PoolAlloc(pool), blocks[0]);
    EXPECT_EQ(PoolAlloc(pool), blocks[5]);
}

TEST_F(BlockPoolTest, ChunksStayUntilThePoolIsDestroyed) {
    int64_t live = MemLiveBlocks();
    std::vector<void*> blocks;
    for (int i = 0; i < 8; i++)
        blocks.push_back(PoolAlloc(pool));
    for (void* b : blocks)
        PoolFree(pool, b);
    EXPECT_EQ(PoolBlocksInUse(pool), 0u);
    EXPECT_EQ(MemLiveBlocks(), live + 2);
    BlockPoolDestroy(pool);
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST_F(BlockPoolTest, ANewChunkThatCannotBeAllocatedGivesNull) {
    for (int i = 0; i < 4; i++)
        ASSERT_NE(PoolAlloc(pool), nullptr);
    MemFailAt(1);
    EXPECT_EQ(PoolAlloc(pool), nullptr);
    MemFailAt(0);
    EXPECT_EQ(pool.chunkCount, 1u);
    EXPECT_NE(PoolAlloc(pool), nullptr);  // the pool still works afterwards
}

}  // namespace
}  // namespace vorla

namespace vorla {
namespace {

TEST(BlockPoolLimit, AFullPoolGivesNullAndRecoversWhenBlocksReturn) {
    BlockPool pool;
    BlockPoolInit(pool, 8, 2, 2);  // at most 4 blocks
    void* blocks[4];
    for (void*& b : blocks) ASSERT_NE(b = PoolAlloc(pool), nullptr);
    EXPECT_EQ(PoolAlloc(pool), nullptr);
    EXPECT_EQ(pool.chunkCount, 2u);
    PoolFree(pool, blocks[3]);
    EXPECT_EQ(PoolAlloc(pool), blocks[3]);
    BlockPoolDestroy(pool);
}

}  // namespace
}  // namespace vorla
