#include "platform/memory.h"

#include <atomic>
#include <cstdlib>

namespace vorla {

namespace {
std::atomic<uint64_t> allocCount{0};
std::atomic<uint64_t> failAtCount{0};  // absolute count that fails; 0 = never
std::atomic<int64_t> liveBlocks{0};
}  // namespace

void* MemAlloc(size_t size) {
    uint64_t n = allocCount.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t failAt = failAtCount.load(std::memory_order_relaxed);
    if (failAt != 0 && n == failAt) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void MemFree(void* block) {
    if (!block) return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void MemFailAt(uint64_t n) {
    failAtCount.store(n == 0 ? 0 : allocCount.load(std::memory_order_relaxed) + n,
                      std::memory_order_relaxed);
}

uint64_t MemAllocCount() {
    return allocCount.load(std::memory_order_relaxed);
}

int64_t MemLiveBlocks() {
    return liveBlocks.load(std::memory_order_relaxed);
}

}  // namespace vorla
