// Colour tables of the palette pixel formats, shared between frame buffers
// with the same entries, each with an inverse colour cube that maps a colour
// to the nearest entry.
#pragma once

#include <cstdint>

namespace vorla {

constexpr uint32_t kMaxColorEntries = 256;
constexpr uint32_t kCubeCells = 4096;  // 16 x 16 x 16

struct ColorTable {
    ColorTable* next;  // in the list of shared tables
    int32_t refCount;
    uint32_t count;
    uint32_t entries[kMaxColorEntries];  // 0x00RRGGBB
    uint8_t cube[kCubeCells];            // (r >> 4) * 256 + (g >> 4) * 16 + (b >> 4) -> index
};

// Cube cell of an 8-bit colour.
constexpr uint32_t CubeIndex(uint32_t red, uint32_t green, uint32_t blue) {
    return (red >> 4) * 256 + (green >> 4) * 16 + (blue >> 4);
}

// A table equal to `entries` (same count, same red, green and blue of every
// entry) from the process-wide shared list with its count raised, or a new
// listed one with its cube built; null when it cannot be allocated. More
// than kMaxColorEntries entries are cut to that many.
ColorTable* ShareColorTable(const uint32_t* entries, uint32_t count);
// Drops one reference; the last one unlists and frees the table. Null is
// ignored.
void ReleaseColorTable(ColorTable* table);
// Fills table.cube from table.entries and table.count: every cell holds the
// entry nearest to the cell's colour (sum of channel differences).
void BuildInverseCube(ColorTable& table);

}  // namespace vorla
