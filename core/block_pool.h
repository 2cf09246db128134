// A pool of fixed-size blocks for high-volume records (characters, placed
// objects, edges, colour records).
//
// Blocks live in chunks of a fixed number of blocks, each chunk taken from
// MemAlloc. Every block is preceded by a pointer to its chunk, so freeing
// needs no search. A chunk keeps its own free list and use count. Allocation
// prefers the current chunk, then the first chunk in the list with a free
// block, then a new chunk appended to the list. Freeing into a chunk created
// before the current one makes it current, so allocations drift back towards
// the oldest chunks. Chunks are only released when the pool is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorla {

struct PoolChunk;

struct BlockPool {
    uint32_t blockSize;    // bytes a caller may use in each block
    uint32_t chunkBlocks;  // blocks per chunk
    PoolChunk* first;      // chunks in creation order
    PoolChunk* last;
    PoolChunk* current;
    uint32_t chunkCount;
    uint32_t maxChunks;  // 0: no limit
};

// maxChunks bounds the pool (0: only memory does): a full pool gives null,
// like a failed allocation.
void BlockPoolInit(BlockPool& pool, uint32_t blockSize, uint32_t chunkBlocks,
                   uint32_t maxChunks = 0);
// Frees every chunk; blocks still in use become invalid.
void BlockPoolDestroy(BlockPool& pool);

// An uninitialised block, or null when a new chunk cannot be allocated.
void* PoolAlloc(BlockPool& pool);
// Returns a block to its chunk; null is ignored.
void PoolFree(BlockPool& pool, void* block);

// Blocks in use across all chunks (for tests and statistics).
uint32_t PoolBlocksInUse(const BlockPool& pool);

}  // namespace vorla
