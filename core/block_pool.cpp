/*
 * Hands out fixed-size blocks from larger chunks, each block preceded by a pointer to its owning
 * chunk. A free block's own first word links it into its chunk's free list, so allocating pops
 * that list and freeing pushes onto it. The pool must be initialised first, and destroying it
 * releases the chunks whether or not their blocks were returned.
 */
#include "core/block_pool.h"

#include "platform/memory.h"

namespace vorla {

struct PoolChunk {
    PoolChunk* next;
    void* freeList;   // free blocks, linked through their first word
    uint32_t used;    // blocks handed out
    uint32_t serial;  // creation order, for the current-chunk rule
    // blocks follow, each: PoolChunk* owner, then blockSize bytes
};

namespace {

constexpr size_t kAlign = alignof(void*) > alignof(double) ? alignof(void*) : alignof(double);

// The mask works because kAlign is a power of two: with 8, 28 becomes 32 and 32 stays 32.
size_t RoundUp(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

// Distance from one block's owner word to the next.
size_t Stride(const BlockPool& pool) {
    // A free block holds the free-list link, so it is at least a pointer wide.
    size_t body = pool.blockSize < sizeof(void*) ? sizeof(void*) : pool.blockSize;
    // With 8-byte pointers and alignment, a 20-byte block takes 8 + 20 = 28 bytes, rounded up to
    // 32.
    return RoundUp(sizeof(PoolChunk*) + body);
}

uint8_t* FirstSlot(PoolChunk* chunk) {
    return reinterpret_cast<uint8_t*>(chunk) + RoundUp(sizeof(PoolChunk));
}

PoolChunk* NewChunk(BlockPool& pool) {
    if (pool.maxChunks != 0 && pool.chunkCount >= pool.maxChunks) return nullptr;
    size_t stride = Stride(pool);
    void* memory = MemAlloc(RoundUp(sizeof(PoolChunk)) + stride * pool.chunkBlocks);
    if (!memory) return nullptr;
    PoolChunk* chunk = static_cast<PoolChunk*>(memory);
    chunk->next = nullptr;
    chunk->used = 0;
    chunk->serial = pool.chunkCount++;
    chunk->freeList = nullptr;
    // Link the blocks so that the lowest address is handed out first.
    uint8_t* slot = FirstSlot(chunk) + stride * pool.chunkBlocks;
    // Walks down from the chunk's end, pushing each block on the front of the list, so the lowest
    // one is pushed last.
    for (uint32_t i = 0; i < pool.chunkBlocks; i++) {
        slot -= stride;
        *reinterpret_cast<PoolChunk**>(slot) = chunk;
        void* block = slot + sizeof(PoolChunk*);
        *static_cast<void**>(block) = chunk->freeList;
        chunk->freeList = block;
    }
    // Appending keeps the list in serial order, which lets the scan in PoolAlloc find the oldest
    // chunk with room.
    if (pool.last)
        pool.last->next = chunk;
    else
        pool.first = chunk;
    pool.last = chunk;
    return chunk;
}

// The chunk must have a free block, since the list head is read without a null check.
void* TakeBlock(PoolChunk* chunk) {
    void* block = chunk->freeList;
    chunk->freeList = *static_cast<void**>(block);
    chunk->used++;
    return block;
}

}  // namespace

void BlockPoolInit(BlockPool& pool, uint32_t blockSize, uint32_t chunkBlocks, uint32_t maxChunks) {
    pool.blockSize = blockSize;
    // At least one block per chunk, because PoolAlloc takes a block from a new chunk without
    // checking its free list.
    pool.chunkBlocks = chunkBlocks == 0 ? 1 : chunkBlocks;
    pool.maxChunks = maxChunks;
    pool.first = pool.last = pool.current = nullptr;
    pool.chunkCount = 0;
}

void BlockPoolDestroy(BlockPool& pool) {
    PoolChunk* chunk = pool.first;
    while (chunk) {
        PoolChunk* next = chunk->next;
        MemFree(chunk);
        chunk = next;
    }
    pool.first = pool.last = pool.current = nullptr;
    pool.chunkCount = 0;
}

void* PoolAlloc(BlockPool& pool) {
    if (pool.current && pool.current->freeList) return TakeBlock(pool.current);
    for (PoolChunk* chunk = pool.first; chunk; chunk = chunk->next) {
        if (chunk->freeList) {
            pool.current = chunk;
            return TakeBlock(chunk);
        }
    }
    PoolChunk* chunk = NewChunk(pool);
    if (!chunk) return nullptr;
    pool.current = chunk;
    return TakeBlock(chunk);
}

// The block must come from PoolAlloc and still be in use: its owner word is read directly, and a
// second free would link it into the list twice.
void PoolFree(BlockPool& pool, void* block) {
    if (!block) return;
    PoolChunk* chunk =
        *reinterpret_cast<PoolChunk**>(static_cast<uint8_t*>(block) - sizeof(PoolChunk*));
    *static_cast<void**>(block) = chunk->freeList;
    chunk->freeList = block;
    chunk->used--;
    if (!pool.current || chunk->serial < pool.current->serial) pool.current = chunk;
}

uint32_t PoolBlocksInUse(const BlockPool& pool) {
    uint32_t total = 0;
    for (const PoolChunk* chunk = pool.first; chunk; chunk = chunk->next)
        total += chunk->used;
    return total;
}

}  // namespace vorla
