#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vorla {

namespace {
std::atomic<uint64_t> allocCount{0};
std::atomic<uint64_t> failAtCount{0};  // absolute count that fails; 0 = never
std::atomic<int64_t> liveBlocks{0};
}  // namespace

namespace {

// Counts the attempt; false when this one is made to fail.
bool MayAllocate() {
    uint64_t n = allocCount.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t failAt = failAtCount.load(std::memory_order_relaxed);
    return failAt == 0 || n != failAt;
}

void* Counted(void* block) {
    if (block) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

}  // namespace

void* MemAlloc(size_t size) {
    if (!MayAllocate()) return nullptr;
    return Counted(std::malloc(size == 0 ? 1 : size));
}

void* MemAllocZeroed(size_t size) {
    if (!MayAllocate()) return nullptr;
    // calloc rather than malloc and a clearing write: a block it maps fresh
    // is known to be zero and is not touched.
    return Counted(std::calloc(size == 0 ? 1 : size, 1));
}

void MemFree(void* block) {
    if (!block) return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

char* CopyText(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(MemAlloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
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
