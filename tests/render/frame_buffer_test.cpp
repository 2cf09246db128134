// Frame buffers: layout, colour tables, limits, and a player's buffer that
// follows its client area and format.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "core/display.h"
#include "platform/memory.h"
#include "player/player.h"
#include "render/color_table.h"
#include "render/frame_buffer.h"
#include "render/palettes.h"
#include "render/screen.h"

namespace vorla {
namespace {

// Packs as 0xRRGGBB with the top byte zero. The channels are not masked, so each must stay within
// 0 to 255 or it spills into its neighbour.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 16 | g << 8 | b;
}

TEST(FrameBufferTest, StrideHoldsEveryRowInWholeWords) {
    for (uint8_t format = 0; format < kPixelFormats; format++) {
        // Widths up to 70 pass two whole 32-bit words even at one bit per pixel, so every possible
        // amount of row padding comes up.
        for (int32_t width = 1; width <= 70; width++) {
            FrameBuffer fb{};
            ASSERT_TRUE(CreateFrameBuffer(fb, width, 3, static_cast<PixelFormat>(format), false));
            const int64_t rowBits = int64_t{width} * kBitsPerPixel[format];
            EXPECT_EQ(fb.stride % 4, 0);
            EXPECT_GE(int64_t{fb.stride} * 8, rowBits) << int{format} << " " << width;
            // Together with the check above this makes the stride the smallest whole number of
            // words that fits. At 33 pixels of 1 bit, 8 bytes hold 64 bits: at least 33 and below
            // 65.
            EXPECT_LT(int64_t{fb.stride} * 8, rowBits + 32) << int{format} << " " << width;
            EXPECT_EQ(fb.stride, FrameStride(width, kBitsPerPixel[format]));
            EXPECT_EQ(fb.bitsPerPixel, kBitsPerPixel[format]);
            ReleaseFrameBuffer(fb);
        }
    }
    EXPECT_EQ(FrameStride(5, 24), 16);  // 15 bytes of pixels
    EXPECT_EQ(FrameStride(33, 1), 8);   // 33 bits
    // 550 pixels of 4 bytes already end on a word boundary, so nothing is added.
    EXPECT_EQ(FrameStride(550, 32), 2200);
}

TEST(FrameBufferTest, NewBitsAreZeroAndRowsAddressBothWays) {
    for (bool bottomUp : {false, true}) {
        FrameBuffer fb{};
        // Nine 24-bit pixels take 27 bytes and the stride is 28, so each row has a padding byte.
        // The loop below runs over stride times height and so checks that padding too.
        ASSERT_TRUE(CreateFrameBuffer(fb, 9, 5, kFormatBgr24, bottomUp));
        for (int32_t i = 0; i < fb.stride * fb.height; i++)
            ASSERT_EQ(fb.bits[i], 0) << i;
        EXPECT_EQ(fb.bottomUp, bottomUp);
        // Offset of the row stored last in memory. Bottom-up buffers keep picture row 0 there, so
        // stepping down the picture moves back through memory by one stride.
        const int32_t lastStored = (fb.height - 1) * fb.stride;
        EXPECT_EQ(FrameRow(fb, 0), fb.bits + (bottomUp ? lastStored : 0));
        EXPECT_EQ(FrameRow(fb, fb.height - 1), fb.bits + (bottomUp ? 0 : lastStored));
        EXPECT_EQ(FrameRow(fb, 1) - FrameRow(fb, 2), bottomUp ? fb.stride : -fb.stride);
        ReleaseFrameBuffer(fb);
    }
}

TEST(FrameBufferTest, ColorCubePaletteIsSixteenGreysThenTheCubeWithoutItsGreys) {
    uint32_t p[kColorCubePaletteSize];
    ColorCubePalette(p);
    // Stops at 15 because the last grey breaks the pattern: 16 * 15 would be 240, but entry 15 has
    // to be full white.
    for (uint32_t i = 0; i < 15; i++)
        EXPECT_EQ(p[i], Rgb(16 * i, 16 * i, 16 * i)) << i;
    EXPECT_EQ(p[15], 0xFFFFFFu);
    // Red varies fastest, then green, then blue; (0, 0, 0) is skipped first.
    EXPECT_EQ(p[16], Rgb(51, 0, 0));
    // A cube colour's index is red + 6 * green + 36 * blue in levels 0 to 5, less the greys
    // skipped before it, plus 16. Here 5 - 1 + 16 = 20.
    EXPECT_EQ(p[20], Rgb(255, 0, 0));
    EXPECT_EQ(p[21], Rgb(0, 51, 0));
    EXPECT_EQ(p[22], Rgb(51, 51, 0));
    // Cube colour 42 (red 0, green 1, blue 1) comes after one skipped grey;
    // the next, (51, 51, 51), is skipped too.
    EXPECT_EQ(p[57], Rgb(0, 51, 51));
    EXPECT_EQ(p[58], Rgb(102, 51, 51));
    // Cube colour 3 + 30 + 180 = 213 with five greys skipped before it: 213 - 5 + 16 = 224. The
    // sixth grey, white, would be colour 215, so the palette ends at 225.
    EXPECT_EQ(p[224], Rgb(153, 255, 255));
    EXPECT_EQ(p[225], Rgb(204, 255, 255));

    // Every cube colour but its six greys, each once, and nothing else.
    std::set<uint32_t> cube(p + 16, p + kColorCubePaletteSize);
    // A set drops repeats, so 210 distinct values (216 less 6 greys) also show that no entry
    // occurs twice.
    EXPECT_EQ(cube.size(), 210u);
    const uint32_t levels[6] = {0, 51, 102, 153, 204, 255};
    for (uint32_t r : levels)
        for (uint32_t g : levels)
            for (uint32_t b : levels)
                EXPECT_EQ(cube.count(Rgb(r, g, b)), r == g && g == b ? 0u : 1u);
}

TEST(FrameBufferTest, PaletteFormatsGetTheirTables) {
    struct Case {
        uint8_t format;
        uint32_t count;
        uint32_t last;
    };
    // The 8-bit palette is the one whose last entry is not white: its white sits at index 15,
    // among the greys.
    for (const Case& c : {Case{0, 2, 0xFFFFFF}, Case{1, 4, 0xFFFFFF}, Case{2, 16, 0xFFFFFF},
                          Case{3, 226, Rgb(204, 255, 255)}}) {
        FrameBuffer fb{};
        ASSERT_TRUE(CreateFrameBuffer(fb, 8, 8, static_cast<PixelFormat>(c.format), false));
        ASSERT_NE(fb.colorTable, nullptr);
        const ColorTable& t = *fb.colorTable;
        EXPECT_EQ(t.count, c.count);
        // Zeroed bits show black; black and white are reachable exactly.
        EXPECT_EQ(t.entries[0] & 0xFFFFFF, 0u);
        // The top byte is masked off because only red, green and blue are compared.
        EXPECT_EQ(t.entries[c.count - 1] & 0xFFFFFF, c.last);
        EXPECT_EQ(t.cube[CubeIndex(0, 0, 0)], 0);
        // Goes through the cube instead of a fixed index, since white's position differs between
        // the palettes.
        EXPECT_EQ(t.entries[t.cube[CubeIndex(255, 255, 255)]] & 0xFFFFFF, 0xFFFFFFu);
        // The reference t points into the shared table, so every check on it has to come before
        // this release.
        ReleaseFrameBuffer(fb);
    }
    // The 1-bit tile mixes cube entry 0 and the last one: black, then white.
    FrameBuffer mono{};
    ASSERT_TRUE(CreateFrameBuffer(mono, 8, 8, kFormatIndexed1, false));
    EXPECT_EQ(mono.colorTable->cube[kCubeCells - 1], 1);
    ReleaseFrameBuffer(mono);
    // Sixteen colours keep pure red and blue.
    FrameBuffer sixteen{};
    ASSERT_TRUE(CreateFrameBuffer(sixteen, 8, 8, kFormatIndexed4, false));
    const ColorTable& t = *sixteen.colorTable;
    EXPECT_EQ(t.entries[t.cube[CubeIndex(255, 0, 0)]] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(t.entries[t.cube[CubeIndex(0, 0, 255)]] & 0xFFFFFF, 0x0000FFu);
    ReleaseFrameBuffer(sixteen);
    // From format 4 on, pixels hold their colour directly, so there must be no table.
    for (uint8_t format = 4; format < kPixelFormats; format++) {
        FrameBuffer fb{};
        ASSERT_TRUE(CreateFrameBuffer(fb, 8, 8, static_cast<PixelFormat>(format), false));
        EXPECT_EQ(fb.colorTable, nullptr);
        ReleaseFrameBuffer(fb);
    }
}

TEST(FrameBufferTest, UnusableSizesAndFormatsAreRefused) {
    const int64_t live = MemLiveBlocks();
    struct Case {
        int32_t width, height;
        uint8_t format;
    };
    // Zero and negative sides, one past the limit on each axis, a size whose area overflows 32
    // bits, and a format number one past the last. The indexed formats among them would also show
    // a colour table left behind by a refusal.
    for (const Case& c : {Case{0, 10, 7}, Case{10, 0, 7}, Case{-1, 10, 7}, Case{10, -5, 3},
                          Case{kMaxFrameSide + 1, 1, 0}, Case{1, kMaxFrameSide + 1, 7},
                          Case{INT32_MAX, INT32_MAX, 7}, Case{10, 10, 8}}) {
        FrameBuffer fb{};
        EXPECT_FALSE(
            CreateFrameBuffer(fb, c.width, c.height, static_cast<PixelFormat>(c.format), false))
            << c.width << "x" << c.height << " format " << int{c.format};
        EXPECT_EQ(fb.bits, nullptr);
        EXPECT_EQ(fb.colorTable, nullptr);
        EXPECT_EQ(fb.width, 0);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
    FrameBuffer widest{};
    // The limit itself is allowed. A single row keeps the allocation small.
    EXPECT_TRUE(CreateFrameBuffer(widest, kMaxFrameSide, 1, kFormatArgb32, false));
    EXPECT_EQ(widest.stride, kMaxFrameSide * 4);
    ReleaseFrameBuffer(widest);
}

TEST(FrameBufferTest, ReleaseFreesBitsAndDropsTheSharedTable) {
    const int64_t live = MemLiveBlocks();
    FrameBuffer a{}, b{};
    ASSERT_TRUE(CreateFrameBuffer(a, 16, 16, kFormatIndexed8, false));
    ASSERT_TRUE(CreateFrameBuffer(b, 32, 8, kFormatIndexed8, true));
    // Size and row order differ, but the format is the same, so both buffers use the same palette
    // and hold one reference each to a single table.
    ASSERT_EQ(a.colorTable, b.colorTable);
    EXPECT_EQ(a.colorTable->refCount, 2);
    ReleaseFrameBuffer(a);
    EXPECT_EQ(a.bits, nullptr);
    EXPECT_EQ(a.colorTable, nullptr);
    EXPECT_EQ(b.colorTable->refCount, 1);
    ReleaseFrameBuffer(b);
    ReleaseFrameBuffer(b);  // twice is harmless
    EXPECT_EQ(MemLiveBlocks(), live);

    // Bits the frame buffer does not own stay where they are.
    uint8_t outside[64] = {};
    FrameBuffer borrowed{};
    borrowed.bits = outside;
    // The bits are a local array, so trying to free them would corrupt the heap.
    borrowed.notOwned = true;
    ReleaseFrameBuffer(borrowed);
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST(FrameBufferTest, OutOfMemoryLeavesNothingBehind) {
    // Each allocation in turn fails (the colour table, then the bits) until
    // the buffer can be made.
    const int64_t live = MemLiveBlocks();
    uint64_t failures = 0;
    // Failing allocation n, for n = 1, 2 and so on, reaches each allocation in turn. The loop ends
    // at the first n that creation gets past.
    for (uint64_t n = 1;; n++) {
        FrameBuffer fb{};
        MemFailAt(n);
        const bool made = CreateFrameBuffer(fb, 20, 20, kFormatIndexed8, false);
        // Disarms the failure before anything else runs, so it cannot hit a later allocation.
        MemFailAt(0);
        if (made) {
            ReleaseFrameBuffer(fb);
            break;
        }
        failures++;
        EXPECT_EQ(fb.bits, nullptr);
        EXPECT_EQ(fb.colorTable, nullptr);
        EXPECT_EQ(MemLiveBlocks(), live) << n;
        // Ends the test if creation never succeeds, as the loop has no other bound.
        ASSERT_LT(n, 10u);
    }
    // One failure for the table and one for the bits, at the least.
    EXPECT_GE(failures, 2u);
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST(FrameBufferTest, PlayerBufferFollowsClientAreaAndFormat) {
    const int64_t live = MemLiveBlocks();
    {
        Player player;
        Display& d = player.displayState;
        SetWindowSize(player, 40, 30);
        // Clears what is dirty so far, so the area checked below comes from making the buffer.
        ClearDirtyRects(d);
        ASSERT_TRUE(EnsureFrameBuffer(player, kFormatArgb32));
        FrameBuffer* fb = d.render->frameBuffer;
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(fb->width, 40);
        EXPECT_EQ(fb->height, 30);
        EXPECT_EQ(fb->format, 7);
        EXPECT_FALSE(fb->bottomUp);
        // Quarter pixels in high quality; all of it waits to be drawn.
        EXPECT_EQ(d.screenBounds.xmax, 160);
        EXPECT_EQ(d.screenBounds.ymax, 120);
        EXPECT_EQ(d.dirtyUnion.xmin, 0);
        EXPECT_EQ(d.dirtyUnion.xmax, 160);
        EXPECT_EQ(d.dirtyUnion.ymin, 0);
        EXPECT_EQ(d.dirtyUnion.ymax, 120);

        // Nothing changed: the same buffer, nothing dirtied.
        uint8_t* bits = fb->bits;
        ClearDirtyRects(d);
        ASSERT_TRUE(EnsureFrameBuffer(player, kFormatArgb32));
        EXPECT_EQ(d.render->frameBuffer->bits, bits);
        EXPECT_EQ(d.dirtyCount, 0u);

        // Another format or size makes a new buffer and dirties everything.
        ASSERT_TRUE(EnsureFrameBuffer(player, kFormatIndexed8));
        EXPECT_EQ(d.render->frameBuffer->format, 3);
        ASSERT_NE(d.render->frameBuffer->colorTable, nullptr);
        // The dirty area was emptied before the previous call, so this full width comes from the
        // format change alone.
        EXPECT_EQ(d.dirtyUnion.xmax, 160);
        SetWindowSize(player, 64, 16);
        ASSERT_TRUE(EnsureFrameBuffer(player, kFormatIndexed8));
        EXPECT_EQ(d.render->frameBuffer->width, 64);
        EXPECT_EQ(d.render->frameBuffer->height, 16);
        // Four units to a pixel: 64 * 4 = 256.
        EXPECT_EQ(d.screenBounds.xmax, 256);

        // A window with no area has no frame buffer.
        SetWindowSize(player, 0, 16);
        // The call fails and also drops the 64 x 16 buffer, so no stale picture stays behind.
        EXPECT_FALSE(EnsureFrameBuffer(player, kFormatIndexed8));
        EXPECT_EQ(d.render->frameBuffer, nullptr);
        SetWindowSize(player, 8, 8);
        ASSERT_TRUE(EnsureFrameBuffer(player, kFormatRgb565));
        DropFrameBuffer(player);
        EXPECT_EQ(d.render->frameBuffer, nullptr);
        // Dropping with no buffer present must do nothing.
        DropFrameBuffer(player);
        // A buffer can be made again after a drop. This format also has a colour table, which the
        // final block count covers.
        ASSERT_TRUE(EnsureFrameBuffer(player, kFormatIndexed1));
        DropFrameBuffer(player);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

}  // namespace
}  // namespace vorla
