// Out of memory at every allocation of a decode, for each tag kind: no
// leak, no crash, and either no pixels or a whole store.
#include <gtest/gtest.h>

#include "bitmap_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

struct Case {
    const char* name;
    std::vector<BitmapTag> tags;
};

std::vector<Case> Cases() {
    const RgbaImage image = Gradient(10, 6);
    return {
        {"lossless8",
         {{TagBitsLossless, BitsLosslessBody(1, RgbaImage::Filled(5, 5, 0xFF00FF00), 3, false)}}},
        {"lossless32", {{TagBitsLossless2, BitsLosslessBody(1, image, 5, true)}}},
        {"jpeg2", {{TagBitsJpeg2, BitsJpeg2Body(1, image, 80)}}},
        {"jpeg3", {{TagBitsJpeg3, BitsJpeg3Body(1, image, 80)}}},
        {"jpeg", {{TagJpegTables, JpegTablesBody(80)}, {TagBitsJpeg, BitsJpegBody(1, image, 80)}}},
    };
}

TEST(BitmapMemory, EveryFailedAllocationIsHandled) {
    for (const Case& k : Cases()) {
        SCOPED_TRACE(k.name);
        uint64_t allocations = 0;
        {
            auto p = PlayBitmaps(k.tags);
            const uint64_t before = MemAllocCount();
            ASSERT_NE(DecodeBitmap(*BitmapCharacter(*p, 1)), nullptr);
            allocations = MemAllocCount() - before;
        }
        ASSERT_GT(allocations, 1u);
        for (uint64_t i = 1; i <= allocations; i++) {
            SCOPED_TRACE(::testing::Message() << "failing allocation " << i);
            const int64_t live = MemLiveBlocks();
            {
                auto p = PlayBitmaps(k.tags);
                Character* c = BitmapCharacter(*p, 1);
                MemFailAt(i);
                BitmapPixels* s = DecodeBitmap(*c);
                MemFailAt(0);
                if (s) {
                    EXPECT_NE(s->pixels, nullptr);
                    EXPECT_EQ(s->busy, 0);
                }
                // Asking again never crashes, whatever the first try left.
                DecodeBitmap(*c);
            }
            EXPECT_EQ(MemLiveBlocks(), live);
        }
    }
}

TEST(BitmapMemory, FreeingTheCharacterReleasesItsPixels) {
    const int64_t live = MemLiveBlocks();
    {
        auto p = PlayBitmaps({{TagBitsLossless, BitsLosslessBody(1, Gradient(4, 4), 5, false)}});
        const int64_t loaded = MemLiveBlocks();
        ASSERT_NE(DecodeBitmap(*BitmapCharacter(*p, 1)), nullptr);
        EXPECT_GT(MemLiveBlocks(), loaded);
        FreeCharacter(*p, 1);
        EXPECT_EQ(MemLiveBlocks(), loaded);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

}  // namespace
}  // namespace vorla
