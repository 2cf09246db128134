#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/memory.h"
#include "render/color_table.h"

namespace vorla {
namespace {

int32_t Level(int32_t i) {
    return i == 15 ? 255 : 16 * i;
}

int32_t Distance(uint32_t entry, int32_t r, int32_t g, int32_t b) {
    return std::abs(r - static_cast<int32_t>(entry >> 16 & 0xFF)) +
           std::abs(g - static_cast<int32_t>(entry >> 8 & 0xFF)) +
           std::abs(b - static_cast<int32_t>(entry & 0xFF));
}

ColorTable MakeTable(const uint32_t* entries, uint32_t count) {
    ColorTable t{};
    t.count = count;
    for (uint32_t i = 0; i < count; ++i)
        t.entries[i] = entries[i];
    BuildInverseCube(t);
    return t;
}

// Levels 0, 128, 255 on every axis, in a scrambled order: every cell's
// nearest entry lies within 4 cells on each axis, so the cube must hold
// exactly the nearest entry (the lower index on a tie).
TEST(InverseCube, HoldsTheNearestEntryOfAGridPalette) {
    uint32_t entries[27];
    const uint32_t levels[3] = {128, 0, 255};
    for (uint32_t i = 0; i < 27; ++i) {
        entries[i] = levels[i % 3] << 16 | levels[i / 3 % 3] << 8 | levels[i / 9];
    }
    const ColorTable t = MakeTable(entries, 27);
    for (int32_t r = 0; r < 16; ++r) {
        for (int32_t g = 0; g < 16; ++g) {
            for (int32_t b = 0; b < 16; ++b) {
                uint32_t best = 0;
                for (uint32_t j = 1; j < 27; ++j) {
                    if (Distance(entries[j], Level(r), Level(g), Level(b)) <
                        Distance(entries[best], Level(r), Level(g), Level(b))) {
                        best = j;
                    }
                }
                ASSERT_EQ(t.cube[r * 256 + g * 16 + b], best) << r << " " << g << " " << b;
            }
        }
    }
}

// Most cells are more than 254 from both black and white; each still goes
// to the nearer of the two, not to the first one that reached it.
TEST(InverseCube, CellsFarFromEveryEntryStillGetTheNearest) {
    const uint32_t entries[] = {0x000000, 0xFFFFFF};
    const ColorTable t = MakeTable(entries, 2);
    EXPECT_EQ(t.cube[CubeIndex(0, 0, 0)], 0);
    EXPECT_EQ(t.cube[CubeIndex(255, 255, 255)], 1);
    EXPECT_EQ(t.cube[CubeIndex(112, 112, 112)], 0);  // 336 against 429
    EXPECT_EQ(t.cube[CubeIndex(128, 128, 128)], 1);  // 384 against 381
    EXPECT_EQ(t.cube[CubeIndex(255, 255, 0)], 1);    // yellow: 510 against 255
    EXPECT_EQ(t.cube[CubeIndex(255, 224, 0)], 1);    // 479 against 286
    EXPECT_EQ(t.cube[CubeIndex(0, 255, 0)], 0);      // green: 255 against 510
    EXPECT_EQ(t.cube[CubeIndex(0, 255, 255)], 1);    // cyan: 510 against 255
}

TEST(InverseCube, TiesKeepTheEarlierEntry) {
    const uint32_t entries[] = {0x336699, 0x336699, 0xFFFFFF};
    const ColorTable t = MakeTable(entries, 3);
    for (uint32_t i = 0; i < kCubeCells; ++i)
        ASSERT_NE(t.cube[i], 1) << i;
    EXPECT_EQ(t.cube[CubeIndex(0x33, 0x66, 0x99)], 0);
}

TEST(InverseCube, EmptyTableMapsEverythingToEntryZero) {
    const ColorTable t = MakeTable(nullptr, 0);
    for (uint32_t i = 0; i < kCubeCells; ++i)
        ASSERT_EQ(t.cube[i], 0);
}

TEST(ShareColorTable, EqualEntriesShareOneTable) {
    const int64_t live = MemLiveBlocks();
    const uint32_t a[] = {0x000000, 0x808080, 0xFFFFFF};
    const uint32_t sameRgb[] = {0xFF000000, 0x12808080, 0x00FFFFFF};  // alpha bytes differ only
    const uint32_t other[] = {0x000000, 0x808081, 0xFFFFFF};

    ColorTable* t1 = ShareColorTable(a, 3);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->refCount, 1);
    EXPECT_EQ(t1->count, 3u);
    EXPECT_EQ(t1->cube[CubeIndex(130, 130, 130)], 1);

    ColorTable* t2 = ShareColorTable(sameRgb, 3);
    EXPECT_EQ(t2, t1);
    EXPECT_EQ(t1->refCount, 2);

    ColorTable* t3 = ShareColorTable(other, 3);
    ColorTable* t4 = ShareColorTable(a, 2);  // a shorter table is another table
    EXPECT_NE(t3, t1);
    EXPECT_NE(t4, t1);
    EXPECT_NE(t4, t3);

    ReleaseColorTable(t2);
    EXPECT_EQ(t1->refCount, 1);
    ReleaseColorTable(t1);
    // Once released, an equal request builds a fresh table.
    ColorTable* t5 = ShareColorTable(a, 3);
    ASSERT_NE(t5, nullptr);
    EXPECT_EQ(t5->refCount, 1);
    ReleaseColorTable(t5);
    ReleaseColorTable(t3);
    ReleaseColorTable(t4);
    ReleaseColorTable(nullptr);
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST(ShareColorTable, AllocationFailureGivesNoTable) {
    const uint32_t a[] = {0x010203};
    MemFailAt(1);
    EXPECT_EQ(ShareColorTable(a, 1), nullptr);
    MemFailAt(0);
    ColorTable* t = ShareColorTable(a, 1);  // the failure listed nothing
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->refCount, 1);
    ReleaseColorTable(t);
}

}  // namespace
}  // namespace vorla
