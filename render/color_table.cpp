// Shared colour tables and their inverse colour cubes.
//
// The cube maps a colour, quantised to 4 bits per channel, to the nearest
// entry of the table. It is filled by growing a box around every entry's own
// cell, radius 3 first and one more per pass, until every cell has been
// reached: each pass offers every cell in the box to the entry and keeps the
// entry if it is nearer (channel differences summed) than what the cell
// holds. Entries are tried in order and only a strictly nearer one replaces,
// so ties go to the earlier entry.
//
// Distances are kept whole (up to 765). Capping them at 254 to fit a byte
// would make every cell that is more than 254 from all entries go to
// whichever entry reached it first: with black and white only, yellow would
// map to black, and error diffusion would run away from there.
#include "render/color_table.h"

#include "core/arith.h"
#include "platform/memory.h"

namespace vorla {

namespace {

// Tables in use, so that frame buffers with the same palette share one cube.
ColorTable* gSharedTables = nullptr;

constexpr uint16_t kUnfilled = 0xFFFF;

// The colour a cube cell stands for: 16 steps per axis, the last one white.
int32_t CellLevel(int32_t i) {
    return i == 15 ? 255 : 16 * i;
}

bool SameEntries(const ColorTable& table, const uint32_t* entries, uint32_t count) {
    if (table.count != count) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if ((table.entries[i] ^ entries[i]) & 0x00FFFFFFu) return false;
    }
    return true;
}

}  // namespace

void BuildInverseCube(ColorTable& table) {
    uint16_t distance[kCubeCells];
    for (uint32_t i = 0; i < kCubeCells; ++i) {
        distance[i] = kUnfilled;
        table.cube[i] = 0;
    }
    const uint32_t count = table.count < kMaxColorEntries ? table.count : kMaxColorEntries;
    uint32_t unfilled = kCubeCells;
    for (int32_t radius = 3; radius <= 15 && unfilled > 0; ++radius) {
        for (uint32_t j = 0; j < count; ++j) {
            const int32_t red = static_cast<int32_t>(table.entries[j] >> 16 & 0xFF);
            const int32_t green = static_cast<int32_t>(table.entries[j] >> 8 & 0xFF);
            const int32_t blue = static_cast<int32_t>(table.entries[j] & 0xFF);
            const int32_t rc = red >> 4, gc = green >> 4, bc = blue >> 4;
            const int32_t r0 = rc - radius < 0 ? 0 : rc - radius;
            const int32_t r1 = rc + radius > 15 ? 15 : rc + radius;
            const int32_t g0 = gc - radius < 0 ? 0 : gc - radius;
            const int32_t g1 = gc + radius > 15 ? 15 : gc + radius;
            const int32_t b0 = bc - radius < 0 ? 0 : bc - radius;
            const int32_t b1 = bc + radius > 15 ? 15 : bc + radius;
            for (int32_t r = r0; r <= r1; ++r) {
                const int32_t dr = Abs(CellLevel(r) - red);
                for (int32_t g = g0; g <= g1; ++g) {
                    const int32_t dg = Abs(CellLevel(g) - green);
                    for (int32_t b = b0; b <= b1; ++b) {
                        const int32_t d = dr + dg + Abs(CellLevel(b) - blue);
                        const int32_t cell = r * 256 + g * 16 + b;
                        if (d < distance[cell]) {
                            if (distance[cell] == kUnfilled) --unfilled;
                            distance[cell] = static_cast<uint16_t>(d);
                            table.cube[cell] = static_cast<uint8_t>(j);
                        }
                    }
                }
            }
        }
    }
}

ColorTable* ShareColorTable(const uint32_t* entries, uint32_t count) {
    if (count > kMaxColorEntries) count = kMaxColorEntries;
    if (count > 0 && !entries) return nullptr;
    for (ColorTable* t = gSharedTables; t; t = t->next) {
        if (SameEntries(*t, entries, count)) {
            ++t->refCount;
            return t;
        }
    }
    auto* table = static_cast<ColorTable*>(MemAlloc(sizeof(ColorTable)));
    if (!table) return nullptr;
    table->refCount = 1;
    table->count = count;
    // Unused entries read as black, so a stray index in a frame buffer reads
    // something defined.
    for (uint32_t i = 0; i < kMaxColorEntries; ++i) {
        table->entries[i] = i < count ? entries[i] & 0x00FFFFFFu : 0;
    }
    BuildInverseCube(*table);
    table->next = gSharedTables;
    gSharedTables = table;
    return table;
}

void ReleaseColorTable(ColorTable* table) {
    if (!table) return;
    if (--table->refCount > 0) return;
    for (ColorTable** link = &gSharedTables; *link; link = &(*link)->next) {
        if (*link == table) {
            *link = table->next;
            break;
        }
    }
    MemFree(table);
}

}  // namespace vorla
