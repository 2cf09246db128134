// The one allocate/free pair every engine allocation goes through.
//
// Tests can make the Nth allocation from now fail, to walk every
// out-of-memory path, and can read how many blocks are live to see leaks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorla {

// Uninitialised memory, or null when the allocation fails (or is made to fail).
void* MemAlloc(size_t size);
// Memory that reads as zero, or null, counted and failed like MemAlloc. Large
// blocks are fresh pages the system hands over zeroed, so the pages nobody
// writes cost nothing; freed with MemFree.
void* MemAllocZeroed(size_t size);
// Frees memory from MemAlloc; null is ignored.
void MemFree(void* block);
// An owned copy of a NUL-terminated text (MemFree it); null for null or
// when out of memory.
char* CopyText(const char* text);

// Test switch: the nth allocation from now fails (1 = the next one); 0 turns
// failure injection off. Only the one allocation fails; later ones succeed.
void MemFailAt(uint64_t n);
// Allocations attempted since start (failed ones included).
uint64_t MemAllocCount();
// Blocks allocated and not yet freed.
int64_t MemLiveBlocks();

}  // namespace vorla

#include <new>
#include <utility>

namespace vorla {

// Engine objects with constructors live in MemAlloc memory too.
template <typename T, typename... Args>
T* MemNew(Args&&... args) {
    void* p = MemAlloc(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void MemDelete(T* object) {
    if (!object) return;
    object->~T();
    MemFree(object);
}

}  // namespace vorla
