// Out of memory at every allocation of a decode, for each tag kind: no
// leak, no crash, and either no pixels or a whole store.
#include <gtest/gtest.h>

#include "bitmap_fixture.h"
#include "core/model_procs.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// The tags stand in stream order with the bitmap under test last, and it defines character 1.
// Where there are two, the first holds the shared JPEG tables. AMovieWithoutAPlayerFreesItsPixels
// finds both by these positions.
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
        // A clean run counts the allocations of one decode. The count starts after PlayBitmaps, so
        // those made by loading the movie are left out.
        uint64_t allocations = 0;
        {
            auto p = PlayBitmaps(k.tags);
            const uint64_t before = MemAllocCount();
            ASSERT_NE(DecodeBitmap(*BitmapCharacter(*p, 1)), nullptr);
            allocations = MemAllocCount() - before;
        }
        // Without this the loop below could run zero times and pass having tested nothing.
        ASSERT_GT(allocations, 1u);
        for (uint64_t i = 1; i <= allocations; i++) {
            SCOPED_TRACE(::testing::Message() << "failing allocation " << i);
            // Taken before the player exists, so the check at the end covers the player's teardown
            // as well as the decode.
            const int64_t live = MemLiveBlocks();
            {
                auto p = PlayBitmaps(k.tags);
                Character* c = BitmapCharacter(*p, 1);
                // Armed only once the movie is loaded and the character found, so failure i falls
                // on the decode's own i-th allocation. MemFailAt(0) disarms it before the checks
                // and the second decode.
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
        // The baseline includes the loaded movie. Freeing the character must bring the count back
        // to exactly this, while the player is still alive.
        const int64_t loaded = MemLiveBlocks();
        ASSERT_NE(DecodeBitmap(*BitmapCharacter(*p, 1)), nullptr);
        EXPECT_GT(MemLiveBlocks(), loaded);
        FreeCharacter(*p, 1);
        EXPECT_EQ(MemLiveBlocks(), loaded);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

// A movie read without a player (the toolkit's readers, a fuzz target) still
// frees what decoding made. The model's table is emptied first, as in a
// process that never made a player.
TEST(BitmapMemory, AMovieWithoutAPlayerFreesItsPixels) {
    for (const Case& k : Cases()) {
        SCOPED_TRACE(k.name);
        InstallModelProcs(
            ModelProcs{[](PlacedObject&) {}, [](Character&) {}, [](Movie&) {}, [](Stage&) {}});
        TagStream t;
        for (const BitmapTag& tag : k.tags)
            t.AddTag(tag.code, tag.body, TagForm::Long);
        const std::vector<uint8_t>& bytes = t.Bytes();
        const int64_t live = MemLiveBlocks();
        {
            Movie movie;
            // The test doesn't free this buffer itself. The count at the end balances only if the
            // Movie releases it along with the pixels when it goes out of scope.
            movie.buffer = static_cast<uint8_t*>(MemAlloc(bytes.size()));
            ASSERT_NE(movie.buffer, nullptr);
            std::memcpy(movie.buffer, bytes.data(), bytes.size());
            movie.bufferSize = movie.available = static_cast<uint32_t>(bytes.size());
            constexpr uint32_t kLongHeader = 6;
            // Offset of the last tag's header. With bodies of 20 and 100 bytes the stream has 132,
            // and 132 - 100 - 6 = 26, just past the first tag's 6 + 20.
            const uint32_t last =
                static_cast<uint32_t>(bytes.size() - k.tags.back().body.size()) - kLongHeader;
            if (k.tags.size() > 1) {
                movie.jpegTables = movie.buffer + kLongHeader;
                movie.jpegTablesLength = static_cast<uint32_t>(k.tags[0].body.size());
            }
            Character* c = AddCharacter(movie, 1);
            ASSERT_NE(c, nullptr);
            c->kind = KindBitmap;
            c->tagCode = static_cast<uint8_t>(k.tags.back().code);
            // The character's data begins at the tag header, unlike jpegTables, which begins at
            // the body. The length set below therefore counts the 6 header bytes too.
            c->data = movie.buffer + last;
            c->u.bitmap.bodyLength = static_cast<uint32_t>(bytes.size()) - last;
            ASSERT_NE(DecodeBitmap(*c), nullptr);
        }
        EXPECT_EQ(MemLiveBlocks(), live);
    }
}

}  // namespace
}  // namespace vorla
